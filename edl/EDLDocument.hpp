#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "edl/EDLEvent.hpp"
#include "edl/EDLStorage.hpp"

namespace tovrin::edl {

// A parsed edit decision list.
struct EDLDocument {
    // First, so that it is released after the events that use it.
    EDLStorage storage;
    std::optional<std::string> title;  // the last "TITLE:" line; may be empty
    std::optional<bool> isDropFrame;   // the last "FCM:" line naming a mode
    std::optional<double> fpsHint;     // never set by the parser
    std::vector<EDLEvent> events;      // in file order
    std::optional<std::filesystem::path> fileURL;

    friend bool operator==(const EDLDocument&, const EDLDocument&) = default;
};

}  // namespace tovrin::edl
