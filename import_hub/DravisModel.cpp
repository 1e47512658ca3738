/*
 * Converts segment and marker kinds to fixed texts and back. Matching is exact and case-sensitive,
 * so "Clip" gives nothing, and the caller chooses the fallback, as the timeline mappings do with
 * value_or.
 */
#include "import_hub/DravisModel.hpp"

namespace tovrin::hub::DravisModel {

std::string_view rawValue(SegmentKind kind) {
    return kind == SegmentKind::clip ? "clip" : "gap";
}

std::optional<SegmentKind> segmentKindFromRawValue(std::string_view raw) {
    if (raw == "clip") return SegmentKind::clip;
    if (raw == "gap") return SegmentKind::gap;
    return std::nullopt;
}

std::string_view rawValue(MarkerKind kind) {
    return kind == MarkerKind::locator ? "locator" : "subCap";
}

std::optional<MarkerKind> markerKindFromRawValue(std::string_view raw) {
    if (raw == "locator") return MarkerKind::locator;
    if (raw == "subCap") return MarkerKind::subCap;
    return std::nullopt;
}

}  // namespace tovrin::hub::DravisModel
