#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xmeml/FCPMarker.hpp"
#include "xmeml/FCPRate.hpp"

namespace tovrin::xmeml {

// A clip item of a track. Positions are sequence frames, in and out source
// frames. FCP7 and Premiere write -1 for an edge that meets a transition.
struct FCPClipItem {
    std::string id;
    std::string name;
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::int32_t sourceIn = 0;
    std::int32_t sourceOut = 0;
    std::optional<std::string> mediaPath;  // pathurl text unchanged, or a path-like name
    std::optional<FCPRate> mediaRate;
    std::vector<FCPMarker> markers;

    friend bool operator==(const FCPClipItem&, const FCPClipItem&) = default;
};

}  // namespace tovrin::xmeml
