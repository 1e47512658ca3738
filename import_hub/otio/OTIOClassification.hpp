#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin::hub {

// What an OTIO document is, before anything is converted: a companion project
// or any other timeline, and a one-line summary for display.
struct OTIOClassification {
    bool isDravisProject = false;
    std::optional<std::int64_t> projectProtocolVersion;  // as the file declares it, project or not
    bool projectCompatible = true;                       // openable as a project by this hub
    std::string summary;                                 // "2 video · 7 segs · ≈7 markers"
    std::optional<double> referenceFPS;                  // as declared, 0 and negatives included
    int videoTrackCount = 0;
    int markerEstimate = 0;  // marker objects anywhere in the track stack

    friend bool operator==(const OTIOClassification&, const OTIOClassification&) = default;
};

}  // namespace tovrin::hub
