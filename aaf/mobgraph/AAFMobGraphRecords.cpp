#include <cmath>
#include <cstdio>

#include "aaf/mobgraph/AAFMobGraph.hpp"

namespace tovrin::aaf {

std::string AAFMobGraph::Hop::id() const {
    std::string text = std::to_string(step);
    text += '|';
    text += fromPath.value_or("-");
    text += '|';
    text += toPath.value_or("-");
    text += '|';
    text += label;
    return text;
}

std::string AAFMobGraph::Segment::id() const {
    std::string text = std::to_string(timelineStart);
    text += '|';
    text += atomPath;
    text += '|';
    text += rawValue(kind);
    text += '|';
    text += std::to_string(lengthFrames);
    return text;
}

std::string AAFMobGraph::CompositionTiming::summary() const {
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

std::string AAFMobGraph::TrackChoice::title() const {
    return name + " \u00B7 " + kind + " \u00B7 " + std::to_string(segmentCount) +
           (segmentCount == 1 ? " seg" : " segs");
}

std::string_view rawValue(AAFMobGraph::SegmentKind kind) noexcept {
    return kind == AAFMobGraph::SegmentKind::clip ? "clip" : "gap";
}

std::string_view rawValue(AAFMobGraph::SegmentStatus status) noexcept {
    switch (status) {
        case AAFMobGraph::SegmentStatus::ok:
            return "ok";
        case AAFMobGraph::SegmentStatus::warn:
            return "warn";
        case AAFMobGraph::SegmentStatus::fail:
            return "fail";
    }
    return "fail";
}

std::optional<AAFMobGraph::SegmentKind> segmentKindFromRaw(std::string_view text) noexcept {
    if (text == "clip") return AAFMobGraph::SegmentKind::clip;
    if (text == "gap") return AAFMobGraph::SegmentKind::gap;
    return std::nullopt;
}

std::optional<AAFMobGraph::SegmentStatus> segmentStatusFromRaw(std::string_view text) noexcept {
    if (text == "ok") return AAFMobGraph::SegmentStatus::ok;
    if (text == "warn") return AAFMobGraph::SegmentStatus::warn;
    if (text == "fail") return AAFMobGraph::SegmentStatus::fail;
    return std::nullopt;
}

}  // namespace tovrin::aaf
