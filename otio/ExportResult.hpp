#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::otio {

// What every companion-project export hands back: the JSON bytes and the
// figures the caller reports. The AVB, AAF and xmeml exporters' results are
// this one type.
struct ExportResult {
    std::vector<std::uint8_t> json;  // UTF-8 JSON text
    int trackCount = 0;              // tracks written into the stack (0 or 1)
    int segmentCount = 0;            // segments of the track, gaps included
    int markerCount = 0;             // markers of the track
    double fps = 0.0;                // the rate used throughout the file
    std::optional<std::string> startTimecode;

    friend bool operator==(const ExportResult&, const ExportResult&) = default;
};

}  // namespace tovrin::otio
