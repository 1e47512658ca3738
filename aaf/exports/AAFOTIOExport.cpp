/*
 * Turns an AAF composition into the text of an OTIO project. exportOTIO polls for cancellation and
 * reports progress around export_, which builds the timeline and hands it to exportTimeline. That
 * has Builder::buildRoot assemble a JSON tree, then serialises the tree and copies the counts into
 * the result. buildRoot makes one child per segment and one JSON marker per marker, and passes
 * them with the metadata to the shared project builders. No state is kept between calls.
 */
#include "aaf/exports/AAFOTIOExport.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "aaf/AAFError.hpp"
#include "aaf/mobgraph/AAFFrames.hpp"
#include "otio/CompanionOTIOProject.hpp"
#include "otio/MarkerColor.hpp"
#include "otio/OTIODravisKeys.hpp"
#include "otio/Timecode.hpp"
#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::aaf::AAFOTIOExport {

namespace {

namespace K = otio::OTIODravisKeys;
namespace Project = otio::CompanionOTIOProject;
using otio::Json;

constexpr std::string_view kProjectNote =
    "Dravis: single track export from AAF; all composition markers on Track.markers (not on clips).";

// Texts of the file enter the JSON mended to UTF-8, so the writer never
// refuses one. The shared builders mend what they are given; the keys this
// writer sets itself are mended here.
std::string safe(std::string_view text) {
    return platform::sanitizeUtf8(text);
}

// Absent stays absent and does not become an empty text.
std::optional<std::string> safeOptional(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return safe(*text);
}

// The view points into the argument's own string, so that optional must outlive the result.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// The test has to stay in this form: written as `fps <= 0.0 ? 25.0 : fps` it would let NaN through
// as a rate.
double rateOf(double fps) {
    return fps > 0.0 ? fps : 25.0;  // NaN compares false
}

}  // namespace

namespace Builder {

// Both numbers count in the same rate: start 48 and duration 24 at rate 24 give a range that
// begins at second 2 and lasts one second.
Json makeTimeJSON(double start, double duration, double rate) {
    const otio::Rate r(rate);
    return otio::timeRange(
        otio::TimeRange{.start = otio::RationalTime(start, r), .duration = otio::RationalTime(duration, r)});
}

Json makeGapJSON(std::string_view name, const std::optional<std::string>& note, double duration, double rate,
                 const platform::RandomSource& random) {
    return Project::gapSegment(name, view(note), duration, otio::Rate(rate), random);
}

// buildRoot passes a `rate` that has been through rateOf but an `editRate` that is timeline.fps as
// it stands, so the two differ when that rate is 0, negative or NaN.
Json makeClipJSON(const AAFDravis::Segment& segment, double rate, double editRate,
                  const platform::RandomSource& random) {
    // A gap passes on just its name, note and length; the other fields of the segment are not
    // looked at.
    if (segment.kind == AAFDravis::SegmentKind::gap) {
        return makeGapJSON(segment.name, segment.note, static_cast<double>(segment.durationFrames), rate, random);
    }
    Project::ClipSegment clip;
    clip.name = segment.name;
    clip.note = view(segment.note);
    clip.durationFrames = segment.durationFrames;
    clip.sourceStartFrames = segment.sourceStartFrames;
    // Clip media counts the source start in the media's frames when its rate
    // differs from the timeline's; the start then carries that rate.
    if (convertsStart(segment.sourceFps, editRate)) clip.sourceRate = otio::Rate(*segment.sourceFps);
    clip.mediaPath = view(segment.mediaPath);
    clip.enabled = segment.enabled;
    clip.effectName = view(segment.effectName);
    return Project::clipSegment(clip, otio::Rate(rate), random);
}

Json makeMarkerJSON(const AAFDravis::Marker& marker, double rate) {
    // Declared outside the `if` because out.provenance is a view into this text, which has to live
    // until Project::marker returns.
    std::optional<std::string> provenance;
    if (marker.provenance) provenance = marker.provenance->encodeJSON();
    Project::Marker out;
    out.id = marker.id;
    out.name = marker.name;
    out.comment = marker.comment;
    out.color = marker.color;
    // The marker keeps its own colour word in out.color, and just otioColor goes through the
    // table: "Gold" stays "Gold" there, while otioColor is derived from "orange".
    out.otioColor = otio::mapOTIOMarkerColor(mapColorName(marker.color));
    out.frameIn = marker.frameIn;
    out.length = marker.length;
    out.isSubCap = marker.kind == AAFDravis::MarkerKind::subCap;
    out.provenance = view(provenance);
    return Project::marker(out, otio::Rate(rate));
}

std::string encodeMediaPool(const AAFDravis::Timeline& timeline) {
    nlohmann::ordered_json clips = nlohmann::ordered_json::array();
    // Holds views into the segments' own paths, which stay unchanged during the loop.
    std::unordered_set<std::string_view> seen;
    for (const AAFDravis::Segment& segment : timeline.track.segments) {
        // The order of the tests matters: the path is dereferenced after the check that it exists,
        // and insert runs last, its `second` being false for a path already met. Paths A, B, A
        // thus give two entries, A then B. Paths are compared as stored, before mending.
        if (!segment.mediaPath || segment.mediaPath->empty() || !seen.insert(*segment.mediaPath).second) continue;
        const std::string path = safe(*segment.mediaPath);
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        // Taken from the mended path, so that name and path agree in the JSON.
        entry["name"] = otio::lastPathComponent(path);
        entry["path"] = path;
        clips.push_back(std::move(entry));
    }
    return Project::mediaPoolText(std::move(clips));
}

Built buildRoot(const AAFDravis::Timeline& timeline, const platform::RandomSource& random) {
    // Times count in the track's edit rate, so that a sound track counted in
    // samples stays exact; the project's frame rate is the composition's
    // when the edit rate counts samples.
    const double rate = rateOf(timeline.fps);
    // For a sound track with fps 48000 and timecodeFps 25, `rate` stays 48000 and places segments
    // and markers, while `frameRate` becomes 25 and goes to the metadata and the result.
    const double frameRate = AAFDravis::isFrameRate(rate) ? rate : rateOf(timeline.timecodeFps);
    const AAFDravis::Track& track = timeline.track;

    Json children = Json::array();
    for (const AAFDravis::Segment& segment : track.segments) {
        children.push_back(makeClipJSON(segment, rate, timeline.fps, random));
    }
    otio::TrackMetadata trackInfo;
    trackInfo.frameRate = frameRate;
    trackInfo.isDropFrame = timeline.isDropFrame;
    trackInfo.trackOffsetFrames = static_cast<double>(track.trackOffsetFrames);
    trackInfo.sourceTrackIndex = track.sourceTrackIndex;
    trackInfo.startTimecode = safeOptional(timeline.startTimecode);
    Json markers = Json::array();
    for (const AAFDravis::Marker& marker : track.markers) markers.push_back(makeMarkerJSON(marker, rate));

    // The shared keys come first, and the AAF keys are then set on the same object. The media pool
    // goes in as a string holding JSON, not as a nested object.
    Json project = otio::projectMetadata({std::string(kProjectNote), track.sourceTrackIndex, frameRate});
    project[std::string(K::mediaPool)] = encodeMediaPool(timeline);
    project[std::string(K::sourceFormat)] = K::sourceFormatAAF;
    project[std::string(K::compositionPath)] = safe(timeline.compositionPath);

    // children, markers and project are moved from here on, which is why the counts below are read
    // from the track and not from these arrays.
    Project::Built root = Project::projectRoot({.name = timeline.name,
                                                .rate = otio::Rate(rate),
                                                .trackName = track.name,
                                                .trackKind = track.kind,
                                                .trackMetadata = otio::trackMetadata(trackInfo, random),
                                                .children = std::move(children),
                                                .markers = std::move(markers),
                                                .projectMetadata = std::move(project)});
    Built built;
    built.root = std::move(root.root);
    built.trackCount = root.trackCount;
    // Clamped while still a size_t, since a larger size would not fit the int.
    built.segmentCount = static_cast<int>(std::min<std::size_t>(track.segments.size(), INT32_MAX));
    built.markerCount = static_cast<int>(std::min<std::size_t>(track.markers.size(), INT32_MAX));
    built.fps = frameRate;
    // The result carries the timecode as the timeline has it; the mended text went to the track
    // metadata.
    built.startTimecode = timeline.startTimecode;
    return built;
}

}  // namespace Builder

// Matches the whole word after lowering its case: "Violet" gives "purple", but "dark red" matches
// no entry and gives "blue".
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
    // The writer can throw here, in which case the caller gets no partly filled result.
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
    // The temporary timeline lives until exportTimeline has returned, so the views the builders
    // take into it stay valid. Errors from buildTimeline pass straight through.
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
    // Both callbacks default to empty, so each is tested before it is called.
    if (cancel && cancel()) throw AAFError::cancelled();
    if (progress) progress("Writing OTIO", 0, 2);
    otio::ExportResult result = AAFOTIOExport::export_(document, compositionPath, options, random);
    // Polled before the last progress call, so a cancelled export does not report 2 of 2. There is
    // no poll during the export itself, so a cancel made then takes effect here, once the work is
    // done.
    if (cancel && cancel()) throw AAFError::cancelled();
    if (progress) progress("Writing OTIO", 2, 2);
    return result;
}

}  // namespace tovrin::aaf::AAFDravis
