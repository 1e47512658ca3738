#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin::xmeml {

// A sequence or clip-item marker. xmeml markers carry no identity, so `id`
// is a fresh UUID text minted by each parse.
struct FCPMarker {
    std::string id;
    std::string name;
    std::string comment;
    std::int32_t inFrame = 0;
    std::int32_t outFrame = -1;  // -1 when missing, empty or invalid
    std::optional<std::string> color;

    friend bool operator==(const FCPMarker&, const FCPMarker&) = default;
};

}  // namespace tovrin::xmeml
