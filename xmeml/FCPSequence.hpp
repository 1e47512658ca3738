/*
 * Plain data for one sequence: identity, timing and start timecode, with its video and audio
 * tracks held in separate lists.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xmeml/FCPMarker.hpp"
#include "xmeml/FCPRate.hpp"
#include "xmeml/FCPTrack.hpp"

namespace tovrin::xmeml {

struct FCPSequence {
    std::string id;  // the "id" attribute, or a fresh UUID text without one
    std::string name;
    std::optional<std::string> uuid;
    std::int32_t duration = 0;
    FCPRate rate;
    std::optional<std::string> startTimecode;
    std::int32_t startFrames = 0;
    bool isDropFrame = false;
    std::vector<FCPTrack> videoTracks;
    std::vector<FCPTrack> audioTracks;
    std::vector<FCPMarker> markers;

    // Compares ids too, so two parses that mint random ids give unequal sequences.
    friend bool operator==(const FCPSequence&, const FCPSequence&) = default;
};

}  // namespace tovrin::xmeml
