/*
 * Collects what the About sheet shows from the build information, the Qt application object and
 * the running system. `systemAboutSource` reads the names and build texts at once, so the
 * application's properties must be set before it is called. The file time, date format and machine
 * queries are stored as callbacks and run only when called, with failed queries reported as no
 * value.
 */
#include "Tovrin/model/AboutSource.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <exception>

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QVariant>

#include "Tovrin/model/BuildInfo.hpp"
#include "platform/FileIO.hpp"

namespace tovrin {

namespace {

// On Linux this link leads to the running program's file, wherever it was started from.
constexpr const char* executablePath = "/proc/self/exe";

// Turns an empty text into no value, so that the fallbacks for absent values apply.
std::optional<std::string> given(std::string_view value) {
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

// A text property of the application object (the display and desktop-file
// names belong to the GUI application, which this library does not link).
std::optional<std::string> applicationProperty(const char* name) {
    // Without an application object, or with a property that is unset or not a string, there is no
    // value.
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application) return std::nullopt;
    const QVariant value = application->property(name);
    if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

}  // namespace

// Needs 20 bytes, the end of `e_machine`. The bytes 3E 00 in little-endian order give 62, and 00
// B7 in big-endian order give 183. Any other data encoding is refused, as the byte order would be
// unknown.
std::optional<std::uint16_t> elfMachine(std::span<const std::uint8_t> header) {
    // e_ident: 0x7F 'E' 'L' 'F', class, data (1 little-endian, 2 big-endian),
    // ...; e_type at 16 and e_machine at 18, two bytes each in that order.
    if (header.size() < 20) return std::nullopt;
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return std::nullopt;
    const bool little = header[5] == 1;
    if (!little && header[5] != 2) return std::nullopt;
    const unsigned first = header[18], second = header[19];
    return static_cast<std::uint16_t>(little ? first | second << 8 : first << 8 | second);
}

AboutSource systemAboutSource() {
    AboutSource source;
    source.displayName = applicationProperty("applicationDisplayName");
    source.applicationName = given(QCoreApplication::applicationName().toStdString());
    source.version = given(BuildInfo::version());
    source.revision = given(BuildInfo::revision());
    source.configuration = given(BuildInfo::configuration());
    if (auto desktop = applicationProperty("desktopFileName")) source.applicationID = given(*desktop);
    source.copyright = given(BuildInfo::copyright());
    source.author = given(BuildInfo::author());
    source.authorSiteURL = given(BuildInfo::authorSiteURL());
    source.authorChatURL = given(BuildInfo::authorChatURL());
    // An empty title leaves the member's initial value in place.
    if (!BuildInfo::authorChatTitle().empty()) source.authorChatTitle = std::string(BuildInfo::authorChatTitle());
    source.executableModified = []() -> std::optional<platform::TimePoint> {
        struct stat status {};
        if (::stat(executablePath, &status) != 0) return std::nullopt;
        // Seconds and nanoseconds are added before the conversion to keep the fraction. The count
        // is from the Unix epoch, as `formatDateTime` expects.
        return platform::TimePoint(std::chrono::duration_cast<platform::TimePoint::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    };
    source.formatDateTime = [](platform::TimePoint time) {
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
        return QLocale::system()
            .toString(QDateTime::fromMSecsSinceEpoch(milliseconds), QLocale::ShortFormat)
            .toStdString();
    };
    source.executableMachine = []() -> std::optional<std::uint16_t> {
        try {
            // The 64 bytes asked for more than cover the 20 that `elfMachine` needs. A read that
            // throws becomes no value below.
            return elfMachine(platform::readFilePrefix(executablePath, 64));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    source.runningMachine = []() -> std::optional<std::string> {
        struct utsname names {};
        if (::uname(&names) != 0) return std::nullopt;
        // The machine name comes from the kernel, as text, unlike the number read from the
        // executable.
        return std::string(names.machine);
    };
    // These macros are fixed at compile time, so they name the versions built against, not those
    // found at run time.
    source.glibcVersion = std::to_string(__GLIBC__) + "." + std::to_string(__GLIBC_MINOR__);
    source.qtVersion = std::to_string(QT_VERSION_MAJOR) + "." + std::to_string(QT_VERSION_MINOR);
    return source;
}

}  // namespace tovrin
