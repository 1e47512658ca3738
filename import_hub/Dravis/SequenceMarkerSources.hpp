#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/Hash.hpp"

namespace tovrin::hub::Dravis {

// How many markers of each source one composition holds.
struct SequenceMarkerSources {
    // A marker track label and how many markers carry it. Identified by
    // `label`.
    struct TrackLabelChoice {
        std::string label;
        int markerCount = 0;

        // "V1 (3)"
        std::string displayLabel() const;

        friend bool operator==(const TrackLabelChoice&, const TrackLabelChoice&) = default;
    };

    int locatorCount = 0;
    int eventCount = 0;
    int sequenceCount = 0;
    int clipCount = 0;
    int subCapCount = 0;
    int unlabeledCount = 0;
    std::vector<TrackLabelChoice> trackLabels;

    friend bool operator==(const SequenceMarkerSources&, const SequenceMarkerSources&) = default;
};

}  // namespace tovrin::hub::Dravis

template <>
struct std::hash<tovrin::hub::Dravis::SequenceMarkerSources::TrackLabelChoice> {
    std::size_t operator()(const tovrin::hub::Dravis::SequenceMarkerSources::TrackLabelChoice& c) const noexcept {
        return tovrin::platform::hashValues(c.label, c.markerCount);
    }
};
