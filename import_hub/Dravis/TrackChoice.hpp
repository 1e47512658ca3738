#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Hash.hpp"

namespace tovrin::hub::Dravis {

// One track of a composition that can be flattened. Identified by `index`,
// which goes back as Options::selectedTrackIndex.
struct TrackChoice {
    int index = 0;
    std::string name;  // "V1"
    std::string kind;  // as the toolkit names it: "Video", "Audio", "video"
    int segmentCount = 0;

    // "V1 · Video · 12 segs"
    std::string displayLabel() const;

    friend bool operator==(const TrackChoice&, const TrackChoice&) = default;
};

}  // namespace tovrin::hub::Dravis

template <>
struct std::hash<tovrin::hub::Dravis::TrackChoice> {
    std::size_t operator()(const tovrin::hub::Dravis::TrackChoice& c) const noexcept {
        return tovrin::platform::hashValues(c.index, c.name, c.kind, c.segmentCount);
    }
};
