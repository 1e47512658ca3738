#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "otio/ExportResult.hpp"
#include "otio/OTIOBuilders.hpp"
#include "platform/Random.hpp"

namespace tovrin::aaf {
class Ostrel;
}

// The companion OTIO project of an AAF composition: one timeline whose stack
// holds the flattened track (when it has a segment or a marker) with every
// marker on the track, "dravis" metadata throughout, "sourceFormat" "AAF" and
// the composition's object path. The AAF flavour of the shared project
// format: times count in the track's edit rate, which falls back to 25 for a
// rate of 0, below 0 or not a number; "referenceFPS", "frameRate" and the
// result's fps are that rate too, or the composition's frame rate for a
// track counted in audio samples;
// clip durations below 0 are written as 0, a clip with a media path gets an
// external reference with its available range and one without a missing
// reference, the media pool is a compact JSON text of distinct paths, and
// marker colours follow the AAF table (default blue).
namespace tovrin::aaf::AAFOTIOExport {

using Result = otio::ExportResult;

// The pieces of the project as JSON trees. `random` mints "trackId" and
// "segmentId"; tests pass a deterministic source.
namespace Builder {

struct Built {
    otio::Json root;
    int trackCount = 0;
    int segmentCount = 0;
    int markerCount = 0;
    double fps = 25.0;
    std::optional<std::string> startTimecode;
};

// Never fails; a value the JSON writer cannot write fails later, when the
// root is serialised.
Built buildRoot(const AAFDravis::Timeline& timeline, const platform::RandomSource& random = platform::systemRandom());

// TimeRange.1 of (start, duration), both at `rate`.
otio::Json makeTimeJSON(double start, double duration, double rate);
otio::Json makeGapJSON(std::string_view name, const std::optional<std::string>& note, double duration, double rate,
                       const platform::RandomSource& random);
// A clip, or a gap for a gap segment. `editRate` is the rate the timeline's
// frames count in, which tells whether the clip's source start counts the
// media's frames.
otio::Json makeClipJSON(const AAFDravis::Segment& segment, double rate, double editRate,
                        const platform::RandomSource& random);
otio::Json makeMarkerJSON(const AAFDravis::Marker& marker, double rate);
// {"clips":[{"name","path"}...],"schema":1} of the distinct media paths in
// segment order, compact; `{"clips":[],"schema":1}` when it cannot be written.
std::string encodeMediaPool(const AAFDravis::Timeline& timeline);

}  // namespace Builder

// One of red, green, blue, cyan, magenta, yellow, black, white, pink, orange
// (gold too) and purple (violet too), compared without regard to case; blue
// for anything else.
std::string mapColorName(std::string_view color);

// The project of a timeline already built, pretty-printed with sorted keys.
// Throws the JSON writer's error (platform::PlatformError).
Result exportTimeline(const AAFDravis::Timeline& timeline,
                      const platform::RandomSource& random = platform::systemRandom());

// Flattens the chosen track (AAFDravis::flattenTrack, with its errors) and
// writes it. `export` is a keyword, hence the underscore.
Result export_(const Ostrel& document, std::string_view compositionPath, const AAFDravis::Options& options,
               const platform::RandomSource& random = platform::systemRandom());

// The timecode text at a whole rate (below 2 counting 1): negative frames
// count as 0, and with `drop` at 30, 60 or 120 the frames are counted as drop
// frame.
std::string formatTimecode(std::int32_t frames, std::int64_t fps, bool drop);

}  // namespace tovrin::aaf::AAFOTIOExport

namespace tovrin::aaf::AAFDravis {

// The import hub's export: ("Writing OTIO", 0, 2), the timeline built without
// callbacks, the project written, ("Writing OTIO", 2, 2). The cancel test is
// polled on entry and after writing; a true answer throws
// AAFError::cancelled() and drops the result.
otio::ExportResult exportOTIO(const Ostrel& document, std::string_view compositionPath, const Options& options,
                              const ProgressCallback& progress = {}, const CancelTest& cancel = {},
                              const platform::RandomSource& random = platform::systemRandom());

}  // namespace tovrin::aaf::AAFDravis
