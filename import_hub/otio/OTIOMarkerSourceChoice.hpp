#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Hash.hpp"

namespace tovrin::hub {

// One of the four places an OTIO conversion can take markers from, with how
// many it holds. Identified by `id`.
struct OTIOMarkerSourceChoice {
    static constexpr std::string_view sequenceID = "sequence";
    static constexpr std::string_view selectedTrackID = "selectedTrack";
    static constexpr std::string_view selectedTrackClipsID = "selectedTrackClips";
    static constexpr std::string_view otherTracksID = "otherTracks";

    std::string id;
    std::string displayName;
    int markerCount = 0;
    bool isAvailable = true;

    // "Sequence (5)"
    std::string displayLabel() const { return displayName + " (" + std::to_string(markerCount) + ")"; }

    friend bool operator==(const OTIOMarkerSourceChoice&, const OTIOMarkerSourceChoice&) = default;
};

}  // namespace tovrin::hub

template <>
struct std::hash<tovrin::hub::OTIOMarkerSourceChoice> {
    std::size_t operator()(const tovrin::hub::OTIOMarkerSourceChoice& c) const noexcept {
        return tovrin::platform::hashValues(c.id, c.displayName, c.markerCount, c.isAvailable);
    }
};
