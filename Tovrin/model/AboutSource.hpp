#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/DateText.hpp"

namespace tovrin {

// Where the About view takes what it tells about the running program, so
// tests can put any value, or none, in each place.
struct AboutSource {
    // The application's display name; an empty one is still a name.
    std::optional<std::string> displayName;
    std::optional<std::string> applicationName;
    std::optional<std::string> version;
    std::optional<std::string> revision;
    std::optional<std::string> configuration;
    // The desktop file's name.
    std::optional<std::string> applicationID;
    std::optional<std::string> copyright;
    std::optional<std::string> author;
    std::optional<std::string> authorSiteURL;
    std::optional<std::string> authorChatURL;
    std::string authorChatTitle = "Chat";
    // When the running executable was last written.
    std::function<std::optional<platform::TimePoint>()> executableModified;
    // A time in the user's locale, short date and time.
    std::function<std::string(platform::TimePoint)> formatDateTime;
    // The running executable's ELF machine number.
    std::function<std::optional<std::uint16_t>()> executableMachine;
    // The machine the system runs on, as `uname` names it.
    std::function<std::optional<std::string>()> runningMachine;
    // The C library and Qt versions the program was compiled against: "2.36", "6.4".
    std::string glibcVersion;
    std::string qtVersion;
    // Opens a web address; what comes of it is not looked at.
    std::function<void(const std::string& url)> openURL;
};

// The running program's values. The opener is left empty: it belongs to the
// user interface.
AboutSource systemAboutSource();

// The machine number of an ELF header (the first 20 bytes of a file at
// least); none for anything shorter or not ELF.
std::optional<std::uint16_t> elfMachine(std::span<const std::uint8_t> header);

}  // namespace tovrin
