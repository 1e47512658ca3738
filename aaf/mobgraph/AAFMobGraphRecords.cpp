/*
 * Builds the id and display texts of the records from their own fields, and maps the two
 * enumerations to raw texts and back. The raw texts are shared: Segment::id contains the kind's
 * text and the record hashes feed both. Changing one therefore alters those results, and the
 * matching FromRaw function must change with it.
 */
#include <cmath>
#include <cstdio>

#include "aaf/mobgraph/AAFMobGraphRecords.hpp"

namespace tovrin::aaf::mobgraph {

// The detail is left out, so hops that differ only there share an id.
std::string Hop::id() const {
    std::string text = std::to_string(step);
    text += '|';
    text += fromPath.value_or("-");
    text += '|';
    text += toPath.value_or("-");
    text += '|';
    text += label;
    return text;
}

std::string Segment::id() const {
    std::string text = std::to_string(timelineStart);
    text += '|';
    text += atomPath;
    text += '|';
    text += rawValue(kind);
    text += '|';
    text += std::to_string(lengthFrames);
    return text;
}

std::string CompositionTiming::summary() const {
    std::string rate = "?";
    if (std::isfinite(fps)) {
        // std::round rounds halves away from zero.
        const double rounded = std::max(std::round(fps), 1.0);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", rounded);
        rate = buffer;
    }
    return rate + " fps \u00B7 len " + std::to_string(lengthFrames) + "f \u00B7 start " + std::to_string(startFrames) +
           "f";
}

std::string TrackChoice::title() const {
    // Only a count of exactly 1 takes the singular; 0 gives "0 segs".
    return name + " \u00B7 " + kind + " \u00B7 " + std::to_string(segmentCount) +
           (segmentCount == 1 ? " seg" : " segs");
}

std::string_view rawValue(SegmentKind kind) noexcept {
    return kind == SegmentKind::clip ? "clip" : "gap";
}

std::string_view rawValue(SegmentStatus status) noexcept {
    switch (status) {
        case SegmentStatus::ok:
            return "ok";
        case SegmentStatus::warn:
            return "warn";
        case SegmentStatus::fail:
            return "fail";
    }
    // Reached only by a value outside the enumerators, which then reads as a failure.
    return "fail";
}

// The inverse of rawValue; an unknown text gives nullopt, not a default kind.
std::optional<SegmentKind> segmentKindFromRaw(std::string_view text) noexcept {
    if (text == "clip") return SegmentKind::clip;
    if (text == "gap") return SegmentKind::gap;
    return std::nullopt;
}

std::optional<SegmentStatus> segmentStatusFromRaw(std::string_view text) noexcept {
    if (text == "ok") return SegmentStatus::ok;
    if (text == "warn") return SegmentStatus::warn;
    if (text == "fail") return SegmentStatus::fail;
    return std::nullopt;
}

}  // namespace tovrin::aaf::mobgraph
