#pragma once

#include <optional>
#include <string_view>

namespace tovrin::hub::Dravis {

// The kind of file a hub document came from. Raw values are the case names.
enum class Format {
    avb,     // Avid bins
    aaf,     // AAF compound files and MXF files
    fcpxml,  // xmeml of Final Cut Pro 7 and Premiere
    otio,    // OpenTimelineIO JSON and zipped archives
    edl,     // edit decision lists
};

std::string_view rawValue(Format format);
// Exact, case-sensitive: "AVB", "fcp" and "mxf" give none.
std::optional<Format> formatFromRawValue(std::string_view raw);

}  // namespace tovrin::hub::Dravis
