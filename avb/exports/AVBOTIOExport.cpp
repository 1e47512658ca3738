/*
 * Exports one track of a composition as an OTIO project for Dravis. A Builder first flattens the
 * chosen track into an AVBDravis::Timeline, and buildProject then turns that timeline into the
 * JSON root and the reported figures, which resultOf serialises. The two stages can be run apart:
 * buildTimeline stops after the first and exportTimeline starts from the second, while exportOTIO
 * runs both with progress and cancellation. The random source is handed through both stages for
 * the ids they make.
 */
#include "avb/exports/AVBOTIOExport.hpp"

#include <array>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "avb/AVBError.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBSubCap.hpp"
#include "avb/exports/CompanionBuilder.hpp"
#include "otio/CompanionOTIOProject.hpp"
#include "otio/MarkerColor.hpp"
#include "otio/OTIODravisKeys.hpp"
#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb::AVBOTIOExport {

namespace {

namespace K = otio::OTIODravisKeys;
namespace P = otio::CompanionOTIOProject;

constexpr std::string_view kProjectNote =
    "Dravis: single track export; all composition markers on Track.markers (not on clips).";

// Checks the class before a builder walks the object, so an index that points at some other kind
// of chunk fails here with its class code in the message.
const AVBChunk& composition(const Builder& builder, std::uint32_t index) {
    const AVBChunk& chunk = builder.reader.get(index);
    if (chunk.classId != AVBClassId("CMPO"))
        throw AVBError::invalidPropertyValue("Expected CMPO, got " + AVBChunkReader::classCode(chunk));
    return chunk;
}

// The view points into the string passed in and owns nothing, so that optional must outlive every
// use of the result. Passing a temporary is fine only within the same full expression.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

// Reduces a colour word to a smaller set of names, ignoring case but otherwise needing an exact
// match: "Forest" gives "green", "Gold" gives "orange", and an unlisted word or an empty text
// gives "blue". The array size must equal the number of rows. A larger size would leave empty
// pairs at the end, and an empty colour would then match one and return an empty name.
std::string_view mapColorName(std::string_view color) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> words{{
        {"red", "red"},
        {"green", "green"},
        {"forest", "green"},
        {"blue", "blue"},
        {"denim", "blue"},
        {"cyan", "cyan"},
        {"magenta", "magenta"},
        {"yellow", "yellow"},
        {"black", "black"},
        {"white", "white"},
        {"grey", "white"},
        {"gray", "white"},
        {"pink", "pink"},
        {"orange", "orange"},
        {"gold", "orange"},
        {"purple", "purple"},
        {"violet", "purple"},
    }};
    const std::string lower = platform::toLower(color);
    for (const auto& [word, name] : words)
        if (word == lower) return name;
    return "blue";
}

std::string_view mapOTIOMarkerColor(std::string_view color) {
    return otio::mapOTIOMarkerColor(color);
}

std::string encodeMediaPool(const AVBDravis::Timeline& timeline, const platform::RandomSource& random) {
    nlohmann::ordered_json clips = nlohmann::ordered_json::array();
    std::unordered_set<std::string> seen;
    for (const AVBDravis::Segment& segment : timeline.track.segments) {
        // Segments without a path have nothing to list in the pool.
        if (!segment.mediaPath || segment.mediaPath->empty()) continue;
        // One entry per material: its group id, else its file id, else its path.
        const std::string& key = segment.mediaGroupUUID  ? *segment.mediaGroupUUID
                                 : segment.mediaFileUUID ? *segment.mediaFileUUID
                                                         : *segment.mediaPath;
        // The first segment of a material supplies the path and label. If two segments share a
        // group id but have different paths, only the first path is listed. Testing here, before
        // the entry is made, also means that a repeat draws no id from the random source.
        if (!seen.insert(key).second) continue;
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["uuid"] = otio::freshIdText(random);
        // The texts are cleaned because nlohmann's default dump throws on invalid UTF-8. The
        // duplicate test above uses the raw key, so cleaning cannot merge two materials.
        entry["mobKey"] = platform::sanitizeUtf8(key);
        entry["path"] = platform::sanitizeUtf8(*segment.mediaPath);
        entry["label"] = platform::sanitizeUtf8(otio::lastPathComponent(*segment.mediaPath));
        clips.push_back(std::move(entry));
    }
    return P::mediaPoolText(std::move(clips));
}

// Builds the children, track metadata, markers and project metadata in turn, then hands them to
// projectRoot. The random source is shared by these steps, so with a repeatable source a change in
// their order can change which object gets which id.
ProjectBuilt buildProject(const AVBDravis::Timeline& timeline, const platform::RandomSource& random) {
    // A timeline built here always has a positive rate; one made elsewhere
    // without one is written at 25 rather than refused by the writer.
    const double fps = std::isfinite(timeline.fps) && timeline.fps > 0 ? timeline.fps : 25.0;
    const otio::Rate rate(fps);
    const AVBDravis::Track& track = timeline.track;

    otio::Json children = otio::Json::array();
    for (const AVBDravis::Segment& segment : track.segments) {
        if (segment.kind == AVBDravis::SegmentKind::gap) {
            children.push_back(P::gapSegment(segment.name, view(segment.note),
                                             static_cast<double>(segment.durationFrames), rate, random));
            continue;
        }
        // Stays empty for a missing, infinite, NaN, zero or negative source rate, so a Rate is
        // only ever made from a positive finite number. The infinity test is the one that needs
        // isfinite, since NaN already fails the comparison with zero.
        std::optional<otio::Rate> sourceRate;
        if (segment.sourceFps && std::isfinite(*segment.sourceFps) && *segment.sourceFps > 0)
            sourceRate = otio::Rate(*segment.sourceFps);
        children.push_back(P::clipSegment({.name = segment.name,
                                           .note = view(segment.note),
                                           .durationFrames = segment.durationFrames,
                                           .sourceStartFrames = segment.sourceStartFrames,
                                           .sourceRate = sourceRate,
                                           .mediaPath = view(segment.mediaPath),
                                           .enabled = segment.enabled},
                                          rate, random));
    }

    otio::TrackMetadata trackInfo;
    trackInfo.frameRate = fps;
    trackInfo.isDropFrame = timeline.isDropFrame;
    trackInfo.trackOffsetFrames = static_cast<double>(track.trackOffsetFrames);
    trackInfo.sourceTrackIndex = track.sourceTrackIndex;
    trackInfo.startTimecode = timeline.startTimecode;
    otio::Json trackMetadata = otio::trackMetadata(trackInfo, random);

    otio::Json markers = otio::Json::array();
    // Markers keep their frameIn as the timeline holds it. They go to the track as a whole, so no
    // conversion into a clip's source time is done here.
    for (const AVBDravis::Marker& marker : track.markers) {
        // Held in a local because the marker argument below takes only a view of it. The encoded
        // text has to live until P::marker returns.
        const std::optional<std::string> provenance =
            marker.provenance ? std::optional<std::string>(marker.provenance->encodeJSON()) : std::nullopt;
        markers.push_back(P::marker({.id = marker.id,
                                     .name = marker.name,
                                     .comment = marker.comment,
                                     .color = marker.color,
                                     .otioColor = otio::mapOTIOMarkerColor(mapColorName(marker.color)),
                                     .frameIn = marker.frameIn,
                                     .length = marker.length,
                                     .isSubCap = marker.kind == AVBDravis::MarkerKind::subCap,
                                     .provenance = view(provenance)},
                                    rate));
    }

    otio::Json project = otio::projectMetadata({std::string(kProjectNote), track.sourceTrackIndex, fps});
    // The pool is stored as one string value, not as a nested JSON array, so a reader has to parse
    // that text separately.
    project[std::string(K::mediaPool)] = encodeMediaPool(timeline, random);

    P::Built built = P::projectRoot({.name = timeline.name,
                                     .rate = rate,
                                     .trackName = track.name,
                                     .trackKind = track.kind,
                                     .trackMetadata = std::move(trackMetadata),
                                     .children = std::move(children),
                                     .markers = std::move(markers),
                                     .projectMetadata = std::move(project)});
    // The segment count includes gaps: two clips with a gap between them give 3. The rate reported
    // is the one written, so a timeline without a usable rate reports 25.
    return ProjectBuilt{std::move(built.root),
                        built.trackCount,
                        static_cast<int>(track.segments.size()),
                        static_cast<int>(track.markers.size()),
                        fps,
                        timeline.startTimecode};
}

// Copies the figures into the builder's state, but the finished root is only in the returned
// value; state.root is not touched here.
Builder::Built Builder::buildRoot(const AVBDravis::Timeline& timeline) {
    Built built = buildProject(timeline, random);
    state.trackCount = built.trackCount;
    state.segmentCount = built.segmentCount;
    state.markerCount = built.markerCount;
    state.fps = built.fps;
    state.startTimecode = built.startTimecode;
    return built;
}

std::string Builder::encodeMediaPool(const AVBDravis::Timeline& timeline) {
    // The namespace must be spelled out, since the unqualified name would find this member first,
    // which takes no random source.
    return AVBOTIOExport::encodeMediaPool(timeline, random);
}

namespace {

Result resultOf(ProjectBuilt built) {
    Result result;
    result.json = otio::serializeProject(built.root);
    result.trackCount = built.trackCount;
    result.segmentCount = built.segmentCount;
    result.markerCount = built.markerCount;
    result.fps = built.fps;
    result.startTimecode = std::move(built.startTimecode);
    return result;
}

}  // namespace

std::vector<DravisTrackChoice> listTracks(const Kelmar& document, std::uint32_t index, const ProgressCallback& progress,
                                          const CancelTest& cancel) {
    Builder builder(document, platform::systemRandom());
    // The class check runs while the arguments are evaluated, so a wrong index throws before any
    // track is examined or progress reported.
    return builder.makeTrackChoices(index, composition(builder, index), progress, cancel);
}

DravisSubCapInfo getSubCapInfo(const Kelmar& document, std::uint32_t index) {
    // Extracts every caption just to count them, so it costs as much as a full caption read.
    return {static_cast<std::int64_t>(AVBSubCap::extractCaptions(document, index).size())};
}

AVBDravis::Timeline buildTimeline(const Kelmar& document, std::uint32_t index, const DravisOptions& options,
                                  const ProgressCallback& progress, const CancelTest& cancel,
                                  const platform::RandomSource& random) {
    Builder builder(document, random);
    const AVBChunk& chunk = composition(builder, index);
    return builder.flattenTrack(index, chunk, AVBOTIOAvidExport::compositionName(chunk, index),
                                options.selectedTrackIndex, options.includeSubCapAsMarkers, progress, cancel);
}

// Takes a timeline that already exists, so no document is read and there is nothing to cancel or
// report on the way.
Result exportTimeline(const AVBDravis::Timeline& timeline, const platform::RandomSource& random) {
    return resultOf(buildProject(timeline, random));
}

Result exportOTIO(const Kelmar& document, std::uint32_t index, const DravisOptions& options,
                  const ProgressCallback& progress, const CancelTest& cancel, const platform::RandomSource& random) {
    const AVBDravis::Timeline timeline = buildTimeline(document, index, options, progress, cancel, random);
    // This is the last cancellation test; once writing starts it runs to the end. Both callbacks
    // may be empty, so each is tested before it is called.
    if (cancel && cancel()) throw AVBError::cancelled();
    if (progress) progress("Writing OTIO", 1, 2);
    Result result = resultOf(buildProject(timeline, random));
    if (progress) progress("Writing OTIO", 2, 2);
    return result;
}

}  // namespace tovrin::avb::AVBOTIOExport

namespace tovrin::avb::AVBDravis {

otio::ExportResult exportOTIO(const Kelmar& document, std::uint32_t composition,
                              const AVBOTIOExport::DravisOptions& options,
                              const AVBOTIOExport::ProgressCallback& progress, const AVBOTIOExport::CancelTest& cancel,
                              const platform::RandomSource& random) {
    return AVBOTIOExport::exportOTIO(document, composition, options, progress, cancel, random);
}

}  // namespace tovrin::avb::AVBDravis
