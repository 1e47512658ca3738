#pragma once

#include <numeric>
#include <string>

#include "otio/MarkerColor.hpp"
#include "otio/OTIOBuilders.hpp"
#include "platform/Unicode.hpp"
#include "testing/OtioValidate.hpp"
#include "xmeml/FCPDravis.hpp"

namespace tovrin::xmeml::testing {

// The OTIO colour an xmeml marker colour should read back as: the eleven
// OTIO names in any case, violet as purple, anything else green.
inline std::string expectedOtioColor(const std::string& xmemlColor) {
    const std::string lower = platform::toLower(xmemlColor);
    if (lower == "violet") return std::string(otio::MarkerColor::purple);
    return std::string(otio::MarkerColor::fromLowercaseName(lower).value_or(otio::MarkerColor::green));
}

// What OpenTimelineIO should see in the export of `timeline`: one track when
// it has segments or markers; each gap and clip with its name, source range
// (a clip's start at the rate its frames count in, the duration at the
// sequence's), media URL; each marker on the track with its range at the
// sequence's rate. The file's rate falls back to 25 as the exporter's does.
inline tovrin::testing::OtioView expectedOtioView(const FCPDravis::Timeline& timeline) {
    using namespace tovrin::testing;
    const double rate = timeline.fps > 0.0 ? timeline.fps : 25.0;
    OtioView view;
    view.root = "Timeline.1";
    view.timelineName = timeline.name;
    view.globalStart = OtioTime{0.0, rate};
    const FCPDravis::Track& track = timeline.track;
    if (!otio::trackIsWritten(track.segments.size(), track.markers.size())) return view;

    OtioTrack& written = view.tracks.emplace_back();
    written.kind = track.kind;
    written.name = track.name;
    double frames = 0.0;
    for (const FCPDravis::Segment& segment : track.segments) {
        OtioItem& item = written.items.emplace_back();
        const bool isClip = segment.kind == FCPDravis::SegmentKind::clip;
        ++(isClip ? written.clips : written.gaps);
        item.schema = isClip ? "Clip" : "Gap";
        item.name = segment.name;
        const double startRate = isClip && segment.sourceFps ? *segment.sourceFps : rate;
        const double start = isClip ? static_cast<double>(segment.sourceStartFrames) : 0.0;
        item.sourceRange = OtioRange{{start, startRate}, {static_cast<double>(segment.durationFrames), rate}};
        item.reference = isClip ? "ExternalReference.1" : "-";
        item.url = isClip ? segment.mediaPath.value_or("") : "";
        frames += segment.durationFrames;
    }
    if (!track.segments.empty()) view.duration = OtioTime{frames, rate};
    for (const FCPDravis::Marker& marker : track.markers) {
        OtioMarker& read = written.markers.emplace_back();
        read.name = marker.name;
        read.range = OtioRange{{static_cast<double>(marker.frameIn), rate},
                               {otio::markedRangeDuration(marker.length, false), rate}};
        read.color = expectedOtioColor(marker.color);
        read.comment = marker.comment;
    }
    return view;
}

}  // namespace tovrin::xmeml::testing
