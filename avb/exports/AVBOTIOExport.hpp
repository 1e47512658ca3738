#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avb/exports/AVBDravis.hpp"
#include "otio/ExportResult.hpp"
#include "platform/Random.hpp"

// What the AVB toolkit's OTIO exports hand back (the Avid-flavoured document
// and the companion project alike), and the toolkit's entry for the companion
// application Dravis: a composition's media tracks, its SubCap captions and
// marker sources, its chosen track flattened into the single-track timeline
// of AVBDravis.hpp, and that timeline written as the companion OTIO project.
//
// The long operations take a progress report and a cancel test, both
// optional, called on the caller's thread; a true cancel test ends the
// operation with AVBError::cancelled() and no partial result.
namespace tovrin::avb {
class Kelmar;
}

namespace tovrin::avb::AVBOTIOExport {

using Result = otio::ExportResult;

using ProgressCallback = std::function<void(std::string_view stage, int completed, std::optional<int> total)>;
using CancelTest = std::function<bool()>;

struct DravisOptions {
    std::int64_t selectedTrackIndex = 0;  // into listTracks' list; clamped when out of range
    bool includeSubCapAsMarkers = false;

    friend bool operator==(const DravisOptions&, const DravisOptions&) = default;
};

// One media track offered for export.
struct DravisTrackChoice {
    std::int64_t index = 0;  // position in the media-track list
    std::string name;        // "V1", "A1", "V2": video and other tracks counted apart
    std::string kind;        // "Video" or "Audio"
    std::int64_t segmentCount = 0;

    // "V1 · Video · 12 segs" ("seg" for one).
    std::string displayLabel() const;
    std::int64_t id() const noexcept { return index; }
    friend bool operator==(const DravisTrackChoice&, const DravisTrackChoice&) = default;
};

struct DravisSubCapInfo {
    std::int64_t count = 0;

    friend bool operator==(const DravisSubCapInfo&, const DravisSubCapInfo&) = default;
};

struct DravisMarkerSources {
    struct TrackLabelChoice {
        std::string label;  // trimmed, never empty
        std::int64_t markerCount = 0;

        const std::string& id() const noexcept { return label; }
        friend bool operator==(const TrackLabelChoice&, const TrackLabelChoice&) = default;
    };

    std::int64_t locatorCount = 0;
    std::int64_t subCapCount = 0;
    std::int64_t unlabeledCount = 0;
    std::vector<TrackLabelChoice> trackLabels;  // in the localized standard order of their labels

    friend bool operator==(const DravisMarkerSources&, const DravisMarkerSources&) = default;
};

// The effect classes whose first track with content stands for them.
bool isEffectClassCode(std::string_view classId) noexcept;

// The composition's media tracks: every track whose component is picture or
// sound, or of no labelled kind and a sequence, source clip or effect.
// Reports ("Listing tracks", i, n). Throws the composition's load error,
// "Expected CMPO, got " and its class, "CMPO has no tracks", a component's
// load error, the walk's errors and cancelled.
std::vector<DravisTrackChoice> listTracks(const Kelmar& document, std::uint32_t composition,
                                          const ProgressCallback& progress = {}, const CancelTest& cancel = {});

// The number of SubCap captions; AVBSubCap::extractCaptions' errors.
DravisSubCapInfo getSubCapInfo(const Kelmar& document, std::uint32_t composition);

// The chosen track with its media resolved, every marker of the composition
// and, when asked, its SubCap captions as markers. Reports the four stages
// "Flattening track", "Collecting markers", "Resolving media" and "Ready".
// The random source makes the ids of markers stored without one.
AVBDravis::Timeline buildTimeline(const Kelmar& document, std::uint32_t composition, const DravisOptions& options,
                                  const ProgressCallback& progress = {}, const CancelTest& cancel = {},
                                  const platform::RandomSource& random = platform::systemRandom());

// How many markers the composition has, by the track label they carry.
DravisMarkerSources getMarkerSources(const Kelmar& document, std::uint32_t composition);
DravisMarkerSources collectMarkerSources(const Kelmar& document, std::uint32_t composition,
                                         const platform::RandomSource& random = platform::systemRandom());

// Stable, by frameIn.
void sortMarkersByFrameIn(std::vector<AVBDravis::Marker>& markers);
std::vector<DravisMarkerSources::TrackLabelChoice> makeTrackLabelChoices(
    const std::map<std::string, std::int64_t>& counts);
void sortTrackLabelChoices(std::vector<DravisMarkerSources::TrackLabelChoice>& choices);

// The composition's chosen track as the companion OTIO project, pretty-printed
// with sorted keys: flattens (buildTimeline's stages), then reports
// ("Writing OTIO", 1, 2) and ("Writing OTIO", 2, 2). The random source makes
// every "trackId", "segmentId" and media-pool "uuid", and the ids of markers
// stored without one.
Result exportOTIO(const Kelmar& document, std::uint32_t composition, const DravisOptions& options,
                  const ProgressCallback& progress = {}, const CancelTest& cancel = {},
                  const platform::RandomSource& random = platform::systemRandom());

// The project of a timeline already flattened, without progress.
Result exportTimeline(const AVBDravis::Timeline& timeline,
                      const platform::RandomSource& random = platform::systemRandom());

// A colour word to the lower-case OTIO colour name the companion project
// uses ("forest" gives "green", "grey" "white"); "blue" for any other word.
std::string_view mapColorName(std::string_view color);
// otio::mapOTIOMarkerColor, under the name the AAF toolkit's text knows.
std::string_view mapOTIOMarkerColor(std::string_view color);

}  // namespace tovrin::avb::AVBOTIOExport

namespace tovrin::avb::AVBDravis {

// The same operation as AVBOTIOExport::exportOTIO.
otio::ExportResult exportOTIO(const Kelmar& document, std::uint32_t composition,
                              const AVBOTIOExport::DravisOptions& options,
                              const AVBOTIOExport::ProgressCallback& progress = {},
                              const AVBOTIOExport::CancelTest& cancel = {},
                              const platform::RandomSource& random = platform::systemRandom());

}  // namespace tovrin::avb::AVBDravis

template <>
struct std::hash<tovrin::avb::AVBOTIOExport::DravisTrackChoice> {
    std::size_t operator()(const tovrin::avb::AVBOTIOExport::DravisTrackChoice& choice) const noexcept;
};
template <>
struct std::hash<tovrin::avb::AVBOTIOExport::DravisMarkerSources::TrackLabelChoice> {
    std::size_t operator()(
        const tovrin::avb::AVBOTIOExport::DravisMarkerSources::TrackLabelChoice& choice) const noexcept;
};
