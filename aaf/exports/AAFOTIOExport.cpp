#include "aaf/exports/AAFOTIOExport.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "aaf/AAFError.hpp"
#include "aaf/mobgraph/AAFFrames.hpp"
#include "otio/MarkerColor.hpp"
#include "otio/OTIODravisKeys.hpp"
#include "otio/Timecode.hpp"
#include "platform/JsonWriter.hpp"
#include "platform/PlatformError.hpp"
#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::aaf::AAFOTIOExport {

namespace {

namespace K = otio::OTIODravisKeys;
using otio::Json;

constexpr std::string_view kProjectNote =
    "Dravis: single track export from AAF; all composition markers on Track.markers (not on clips).";
constexpr std::string_view kEmptyMediaPool = R"({"clips":[],"schema":1})";

// Texts of the file enter the JSON mended to UTF-8, so the writer never
// refuses one.
std::string safe(std::string_view text) {
    return platform::sanitizeUtf8(text);
}

std::string key(std::string_view name) {
    return std::string(name);
}

double rateOf(double fps) {
    return fps > 0.0 ? fps : 25.0;  // NaN compares false
}

Json segmentMetadata(const platform::RandomSource& random, double timelineDurationFrames,
                     const std::optional<std::string>& note) {
    Json dravis = Json::object();
    dravis[key(K::segmentId)] = otio::freshIdText(random);
    dravis[key(K::timelineDurationFrames)] = timelineDurationFrames;
    dravis[key(K::diffKind)] = K::diffKindUnknown;
    dravis[key(K::segmentColor)] = K::segmentColorGray;
    if (note) dravis[key(K::note)] = safe(*note);
    return dravis;
}

otio::TimeRange range(double start, double startRate, double duration, double durationRate) {
    return otio::TimeRange{.start = otio::RationalTime(start, otio::Rate(startRate)),
                           .duration = otio::RationalTime(duration, otio::Rate(durationRate))};
}

}  // namespace

namespace Builder {

Json makeTimeJSON(double start, double duration, double rate) {
    return otio::timeRange(range(start, rate, duration, rate));
}

Json makeGapJSON(std::string_view name, const std::optional<std::string>& note, double duration, double rate,
                 const platform::RandomSource& random) {
    return otio::gap(safe(name), otio::RationalTime(duration, otio::Rate(rate)),
                     segmentMetadata(random, duration, note));
}

Json makeClipJSON(const AAFDravis::Segment& segment, double rate, double editRate,
                  const platform::RandomSource& random) {
    if (segment.kind == AAFDravis::SegmentKind::gap) {
        return makeGapJSON(segment.name, segment.note, static_cast<double>(segment.durationFrames), rate, random);
    }
    const std::int32_t duration = std::max(segment.durationFrames, 0);
    const std::int32_t start = segment.sourceStartFrames;
    // Clip media counts the source start in the media's frames when its rate
    // differs from the timeline's: the start and the media's available range
    // are then labelled with that rate, so that readers place them right.
    const bool mediaFrames = convertsStart(segment.sourceFps, editRate);
    const double startRate = mediaFrames ? *segment.sourceFps : rate;

    Json reference;
    if (segment.mediaPath && !segment.mediaPath->empty()) {
        const std::int32_t available =
            addFrames(start, mediaFrames ? convertedFrames(segment.durationFrames, segment.sourceFps, editRate)
                                         : segment.durationFrames);
        const std::string path = safe(*segment.mediaPath);
        reference = otio::externalReference(otio::lastPathComponent(path), path,
                                            range(0.0, startRate, std::max(available, 1), startRate), Json::object());
    } else {
        reference = otio::missingReference();
    }
    return otio::clip(safe(segment.name), range(start, startRate, duration, rate), std::move(reference),
                      segmentMetadata(random, duration, segment.note));
}

Json makeMarkerJSON(const AAFDravis::Marker& marker, double rate) {
    const bool subCap = marker.kind == AAFDravis::MarkerKind::subCap;
    std::optional<std::string> provenance;
    if (marker.provenance) provenance = marker.provenance->encodeJSON();
    const std::string_view otioColor =
        otio::MarkerColor::fromLowercaseName(mapColorName(marker.color)).value_or(otio::MarkerColor::blue);
    return otio::marker(safe(marker.name), safe(marker.comment), otioColor,
                        range(marker.frameIn, rate, otio::markedRangeDuration(marker.length, subCap), rate),
                        otio::markerMetadata(safe(marker.id), platform::toLower(safe(marker.color)),
                                             subCap ? K::markerKindSubCap : K::markerKindLocator, provenance));
}

std::string encodeMediaPool(const AAFDravis::Timeline& timeline) {
    Json clips = Json::array();
    std::unordered_set<std::string_view> seen;
    for (const AAFDravis::Segment& segment : timeline.track.segments) {
        if (!segment.mediaPath || segment.mediaPath->empty() || !seen.insert(*segment.mediaPath).second) continue;
        const std::string path = safe(*segment.mediaPath);
        clips.push_back({{"name", otio::lastPathComponent(path)}, {"path", path}});
    }
    try {
        return platform::writeJson(Json{{"clips", std::move(clips)}, {"schema", 1}}, platform::JsonStyle::compact);
    } catch (const platform::PlatformError&) {
        return std::string(kEmptyMediaPool);
    } catch (const nlohmann::json::exception&) {
        return std::string(kEmptyMediaPool);
    }
}

Built buildRoot(const AAFDravis::Timeline& timeline, const platform::RandomSource& random) {
    const double rate = rateOf(timeline.fps);
    const AAFDravis::Track& track = timeline.track;

    Json children = Json::array();
    for (const AAFDravis::Segment& segment : track.segments) {
        children.push_back(makeClipJSON(segment, rate, timeline.fps, random));
    }
    otio::TrackMetadata trackInfo;
    trackInfo.frameRate = rate;
    trackInfo.isDropFrame = timeline.isDropFrame;
    trackInfo.trackOffsetFrames = static_cast<double>(track.trackOffsetFrames);
    trackInfo.sourceTrackIndex = track.sourceTrackIndex;
    trackInfo.startTimecode = timeline.startTimecode;
    Json trackMetadata = otio::trackMetadata(trackInfo, random);
    Json markers = Json::array();
    for (const AAFDravis::Marker& marker : track.markers) markers.push_back(makeMarkerJSON(marker, rate));

    const bool written = otio::trackIsWritten(track.segments.size(), track.markers.size());
    std::optional<Json> trackJSON;
    if (written) {
        trackJSON = otio::track(safe(track.name), safe(track.kind), std::move(children), std::move(markers),
                                std::move(trackMetadata));
    }

    Json project = otio::projectMetadata({std::string(kProjectNote), track.sourceTrackIndex, rate});
    project[key(K::mediaPool)] = encodeMediaPool(timeline);
    project[key(K::sourceFormat)] = K::sourceFormatAAF;
    project[key(K::compositionPath)] = safe(timeline.compositionPath);

    Built built;
    built.root = otio::timeline(safe(timeline.name), otio::RationalTime(0.0, otio::Rate(rate)),
                                otio::stack(std::move(trackJSON)), std::move(project));
    built.trackCount = written ? 1 : 0;
    built.segmentCount = static_cast<int>(std::min<std::size_t>(track.segments.size(), INT32_MAX));
    built.markerCount = static_cast<int>(std::min<std::size_t>(track.markers.size(), INT32_MAX));
    built.fps = rate;
    built.startTimecode = timeline.startTimecode;
    return built;
}

}  // namespace Builder

std::string mapColorName(std::string_view color) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> table{{
        {"red", "red"},
        {"green", "green"},
        {"blue", "blue"},
        {"cyan", "cyan"},
        {"magenta", "magenta"},
        {"yellow", "yellow"},
        {"black", "black"},
        {"white", "white"},
        {"pink", "pink"},
        {"orange", "orange"},
        {"gold", "orange"},
        {"purple", "purple"},
        {"violet", "purple"},
    }};
    const std::string lower = platform::toLower(color);
    for (const auto& [word, name] : table) {
        if (lower == word) return std::string(name);
    }
    return "blue";
}

Result exportTimeline(const AAFDravis::Timeline& timeline, const platform::RandomSource& random) {
    Builder::Built built = Builder::buildRoot(timeline, random);
    Result result;
    result.json = otio::serializeProject(built.root);
    result.trackCount = built.trackCount;
    result.segmentCount = built.segmentCount;
    result.markerCount = built.markerCount;
    result.fps = built.fps;
    result.startTimecode = std::move(built.startTimecode);
    return result;
}

Result export_(const Ostrel& document, std::string_view compositionPath, const AAFDravis::Options& options,
               const platform::RandomSource& random) {
    return exportTimeline(AAFDravis::buildTimeline(document, compositionPath, options), random);
}

std::string formatTimecode(std::int32_t frames, std::int64_t fps, bool drop) {
    return otio::timecodeText(frames, fps, drop);
}

}  // namespace tovrin::aaf::AAFOTIOExport

namespace tovrin::aaf::AAFDravis {

otio::ExportResult exportOTIO(const Ostrel& document, std::string_view compositionPath, const Options& options,
                              const ProgressCallback& progress, const CancelTest& cancel,
                              const platform::RandomSource& random) {
    if (cancel && cancel()) throw AAFError::cancelled();
    if (progress) progress("Writing OTIO", 0, 2);
    otio::ExportResult result = AAFOTIOExport::export_(document, compositionPath, options, random);
    if (cancel && cancel()) throw AAFError::cancelled();
    if (progress) progress("Writing OTIO", 2, 2);
    return result;
}

}  // namespace tovrin::aaf::AAFDravis
