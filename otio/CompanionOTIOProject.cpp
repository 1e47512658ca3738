/*
 * Builds the JSON of a one-track OTIO project from plain records. A writer makes its gaps and
 * clips, whose metadata comes from segmentMetadata, and its markers, gathers them into the arrays
 * of a Project and passes that to projectRoot, which nests them in track, stack and timeline. The
 * functions share no state: the rate and the random source arrive with the call.
 */
#include "otio/CompanionOTIOProject.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "otio/OTIODravisKeys.hpp"
#include "platform/JsonWriter.hpp"
#include "platform/PlatformError.hpp"
#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::otio::CompanionOTIOProject {

namespace K = OTIODravisKeys;

namespace {

// Texts of a file reach the writer as UTF-8, so it never refuses one.
std::string clean(std::string_view text) {
    return platform::sanitizeUtf8(text);
}

}  // namespace

Json segmentMetadata(double timelineDurationFrames, std::optional<std::string_view> note,
                     const platform::RandomSource& random) {
    Json dravis = Json::object();
    dravis[std::string(K::segmentId)] = freshIdText(random);
    dravis[std::string(K::timelineDurationFrames)] = timelineDurationFrames;
    dravis[std::string(K::diffKind)] = K::diffKindUnknown;
    dravis[std::string(K::segmentColor)] = K::segmentColorGray;
    if (note) dravis[std::string(K::note)] = clean(*note);
    return dravis;
}

// One durationFrames feeds both the range and the metadata, so the two agree.
Json gapSegment(std::string_view name, std::optional<std::string_view> note, double durationFrames, Rate rate,
                const platform::RandomSource& random) {
    return gap(clean(name), RationalTime(durationFrames, rate), segmentMetadata(durationFrames, note, random));
}

Json clipSegment(const ClipSegment& clip, Rate rate, const platform::RandomSource& random) {
    // The clamp serves the source range and the metadata only. The available range below starts
    // from the raw count: start 100 and duration -5 write a duration of 0 but 95 available frames.
    const double duration = static_cast<double>(std::max<std::int32_t>(0, clip.durationFrames));
    const Rate sourceRate = clip.sourceRate.value_or(rate);
    Json metadata = segmentMetadata(duration, clip.note, random);
    if (clip.effectName) metadata[std::string(K::effectName)] = clean(*clip.effectName);
    Json reference;
    if (clip.mediaPath && !clip.mediaPath->empty()) {
        // The media's whole range as far as the clip knows it, never empty,
        // in the frames of the media's rate: the clip's timeline frames are
        // counted at that rate before they are added to its source start.
        std::int64_t frames = clip.durationFrames;
        // With 50 timeline frames at 25 fps and media at 50 fps, frames becomes 100; a source
        // start of 10 then gives 110 available. The rate checks rule out a division by zero, and
        // the clamp keeps the product within what llround can return.
        if (sourceRate != rate && sourceRate.fps() > 0 && rate.fps() > 0)
            frames = std::llround(
                std::clamp(static_cast<double>(clip.durationFrames) * sourceRate.fps() / rate.fps(), -4e9, 4e9));
        const std::int64_t sum = static_cast<std::int64_t>(clip.sourceStartFrames) + frames;
        // Summed in 64 bits, so two large Int32 values cannot overflow before the clamp. Start 0
        // with duration 0 gives 1.
        const std::int64_t available = std::clamp<std::int64_t>(sum, 1, std::numeric_limits<std::int32_t>::max());
        const std::string path = clean(*clip.mediaPath);
        reference = externalReference(lastPathComponent(path), path,
                                      TimeRange{.start = RationalTime(0.0, sourceRate),
                                                .duration = RationalTime(static_cast<double>(available), sourceRate)},
                                      Json::object());
    } else {
        reference = missingReference();
    }
    // The two halves may count at different rates: the start in media frames, the duration in
    // timeline frames.
    const TimeRange sourceRange{.start = RationalTime(static_cast<double>(clip.sourceStartFrames), sourceRate),
                                .duration = RationalTime(duration, rate)};
    // The otio:: prefix is needed because the parameter hides the builder of the same name.
    Json written = otio::clip(clean(clip.name), sourceRange, std::move(reference), std::move(metadata));
    if (!clip.enabled) written["enabled"] = false;
    return written;
}

Json marker(const Marker& marker, Rate rate) {
    // Holds the cleaned copy in a local, so the text stays alive during the markerMetadata call.
    const std::optional<std::string> provenance =
        marker.provenance ? std::optional<std::string>(clean(*marker.provenance)) : std::nullopt;
    const TimeRange markedRange{.start = RationalTime(static_cast<double>(marker.frameIn), rate),
                                .duration = RationalTime(markedRangeDuration(marker.length, marker.isSubCap), rate)};
    return otio::marker(clean(marker.name), clean(marker.comment), marker.otioColor, markedRange,
                        markerMetadata(clean(marker.id), clean(platform::toLower(marker.color)),
                                       marker.isSubCap ? K::markerKindSubCap : K::markerKindLocator, provenance));
}

std::string mediaPoolText(nlohmann::ordered_json clips) {
    // The ordered type keeps the members of each clip entry as the caller placed them; a plain
    // nlohmann::json object would sort them by key.
    nlohmann::ordered_json pool = nlohmann::ordered_json::object();
    pool["clips"] = std::move(clips);
    pool["schema"] = 1;
    try {
        return platform::writeJson(pool, platform::JsonStyle::compact);
    } catch (const platform::PlatformError&) {
        // One entry that cannot be written costs the whole pool, not just itself, but the export
        // can go on with a valid text.
        return std::string(emptyMediaPoolText);
    } catch (const nlohmann::json::exception&) {
        return std::string(emptyMediaPoolText);
    }
}

Built projectRoot(Project project) {
    // Decided before the moves below, which may leave both arrays empty. A default Project holds
    // null for both, which counts as size 0, so it gets a timeline without a track and a
    // trackCount of 0.
    const bool written = trackIsWritten(project.children.size(), project.markers.size());
    std::optional<Json> trackObject;
    if (written) {
        trackObject = track(clean(project.trackName), clean(project.trackKind), std::move(project.children),
                            std::move(project.markers), std::move(project.trackMetadata));
    }
    Built built;
    built.trackCount = written ? 1 : 0;
    built.root = timeline(clean(project.name), RationalTime(0.0, project.rate), stack(std::move(trackObject)),
                          std::move(project.projectMetadata));
    return built;
}

}  // namespace tovrin::otio::CompanionOTIOProject
