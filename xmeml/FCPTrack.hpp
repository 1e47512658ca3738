#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xmeml/FCPClipItem.hpp"

namespace tovrin::xmeml {

enum class FCPTrackKind { video, audio };

// "video" or "audio".
const char* rawValue(FCPTrackKind kind) noexcept;

// A transition item of a track, kept only for the edges it gives the clip
// items beside it (they carry -1 there). It is not a clip item and is not
// browsed.
struct FCPTransitionItem {
    std::int32_t start = 0;
    std::int32_t end = 0;
    // Indices into the track's clipItems of the items standing directly
    // before and after it among the track's items (clip, transition and
    // generator items); none when another kind of item, or nothing, stands
    // there.
    std::optional<std::size_t> clipBefore;
    std::optional<std::size_t> clipAfter;

    friend bool operator==(const FCPTransitionItem&, const FCPTransitionItem&) = default;
};

struct FCPTrack {
    FCPTrackKind kind = FCPTrackKind::video;
    int index = 0;  // 0-based among the tracks of its kind
    std::vector<FCPClipItem> clipItems;
    std::vector<FCPTransitionItem> transitionItems;

    // "video-0" for the first video track, "audio-2" for the third audio track.
    std::string id() const;

    friend bool operator==(const FCPTrack&, const FCPTrack&) = default;
};

}  // namespace tovrin::xmeml
