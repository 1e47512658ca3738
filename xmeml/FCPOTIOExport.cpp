#include "xmeml/FCPOTIOExport.hpp"

#include <unordered_set>

#include "otio/MarkerColor.hpp"
#include "otio/OTIOBuilders.hpp"
#include "otio/OTIODravisKeys.hpp"
#include "otio/Timecode.hpp"
#include "platform/Unicode.hpp"
#include "xmeml/TextKey.hpp"

namespace tovrin::xmeml::FCPOTIOExport {

namespace {

namespace K = otio::OTIODravisKeys;
using otio::Json;

constexpr std::string_view projectNote =
    "Dravis: single track export from FCP7/Premiere xmeml; markers on Track.markers.";

// The xmeml colour words to OTIO marker colours; anything else is green.
std::string_view otioColorName(std::string_view color) {
    const std::string lower = platform::toLower(color);
    if (lower == "violet") {
        return otio::MarkerColor::purple;
    }
    const std::optional<std::string_view> known = otio::MarkerColor::fromLowercaseName(lower);
    return known.value_or(otio::MarkerColor::green);
}

class Builder {
public:
    Builder(const FCPDravis::Timeline& timeline, const platform::RandomSource& random)
        : timeline_(timeline), random_(random), fps_(timeline.fps > 0.0 ? timeline.fps : 25.0) {}

    Json build() {
        const FCPDravis::Track& track = timeline_.track;

        Json children = Json::array();
        for (const FCPDravis::Segment& segment : track.segments) {
            children.push_back(segment.kind == FCPDravis::SegmentKind::gap ? makeGap(segment) : makeClip(segment));
        }
        Json markers = Json::array();
        for (const FCPDravis::Marker& marker : track.markers) {
            markers.push_back(makeMarker(marker));
        }

        otio::TrackMetadata trackInfo;
        trackInfo.frameRate = fps_;
        trackInfo.isDropFrame = timeline_.isDropFrame;
        trackInfo.trackOffsetFrames = static_cast<double>(track.trackOffsetFrames);
        trackInfo.sourceTrackIndex = track.sourceTrackIndex;
        trackInfo.startTimecode = timeline_.startTimecode;
        Json trackObject = otio::track(track.name, track.kind, std::move(children), std::move(markers),
                                       otio::trackMetadata(trackInfo, random_));

        const bool written = otio::trackIsWritten(track.segments.size(), track.markers.size());
        trackCount = written ? 1 : 0;
        Json stack = otio::stack(written ? std::optional<Json>(std::move(trackObject)) : std::nullopt);

        Json project = otio::projectMetadata({std::string(projectNote), track.sourceTrackIndex, fps_});
        project[std::string(K::mediaPool)] = makeMediaPool();
        project[std::string(K::sourceFormat)] = K::sourceFormatXMEML;
        project[std::string(K::sequenceId)] = timeline_.sequenceID;
        return otio::timeline(timeline_.name, fps_, std::move(stack), std::move(project));
    }

    double fps() const { return fps_; }
    int trackCount = 0;

private:
    Json segmentMetadata() {
        Json dravis = Json::object();
        dravis[std::string(K::segmentId)] = otio::freshIdText(random_);
        return dravis;
    }

    Json makeGap(const FCPDravis::Segment& segment) {
        return otio::gap(segment.name, static_cast<double>(segment.durationFrames), fps_, segmentMetadata());
    }

    Json makeClip(const FCPDravis::Segment& segment) {
        Json metadata = segmentMetadata();
        if (segment.mediaPath) {
            metadata[std::string(K::mediaPath)] = *segment.mediaPath;
        }
        // Always an external reference, with an empty URL when there is no
        // media; the segment's own rate is not written.
        Json reference = otio::externalReference(segment.name, segment.mediaPath.value_or(""), nullptr, std::nullopt);
        return otio::clip(segment.name, static_cast<double>(segment.sourceStartFrames),
                          static_cast<double>(segment.durationFrames), fps_, std::move(reference), std::move(metadata));
    }

    Json makeMarker(const FCPDravis::Marker& marker) {
        std::optional<std::string> provenance;
        if (marker.provenance) {
            provenance = marker.provenance->jsonString();
        }
        Json metadata =
            otio::markerMetadata(marker.id, platform::toLower(marker.color), K::markerKindLocator, provenance);
        return otio::marker(marker.name, marker.comment, otioColorName(marker.color),
                            static_cast<double>(marker.frameIn), otio::markedRangeDuration(marker.length, false), fps_,
                            std::move(metadata));
    }

    // One asset per distinct media path, in segment order, named after the
    // first clip that uses it.
    Json makeMediaPool() {
        Json assets = Json::array();
        std::unordered_set<std::string> seen;
        for (const FCPDravis::Segment& segment : timeline_.track.segments) {
            if (segment.kind != FCPDravis::SegmentKind::clip || !segment.mediaPath || segment.mediaPath->empty()) {
                continue;
            }
            if (!seen.insert(detail::canonicalKey(*segment.mediaPath)).second) {
                continue;
            }
            Json asset = Json::object();
            asset["assetId"] = otio::freshIdText(random_);
            asset["name"] = segment.name;
            asset["path"] = *segment.mediaPath;
            assets.push_back(std::move(asset));
        }
        Json pool = Json::object();
        pool["assets"] = std::move(assets);
        return pool;
    }

    const FCPDravis::Timeline& timeline_;
    const platform::RandomSource& random_;
    double fps_;
};

}  // namespace

Result exportTimeline(const FCPDravis::Timeline& timeline, const platform::RandomSource& random) {
    Builder builder(timeline, random);
    const Json root = builder.build();
    Result result;
    result.json = otio::serializeProject(root);
    result.trackCount = builder.trackCount;
    result.segmentCount = static_cast<int>(timeline.track.segments.size());
    result.markerCount = static_cast<int>(timeline.track.markers.size());
    result.fps = builder.fps();
    result.startTimecode = timeline.startTimecode;
    return result;
}

Result export_(const FCPDocument& document, std::string_view sequenceID, const FCPDravis::Options& options,
               const platform::RandomSource& random) {
    return exportTimeline(FCPDravis::timeline(document, sequenceID, options), random);
}

std::string timecodeText(std::int32_t frames, std::int64_t fps, bool dropFrame) {
    return otio::timecodeText(frames, fps, dropFrame);
}

}  // namespace tovrin::xmeml::FCPOTIOExport

namespace tovrin::xmeml::FCPDravis {

otio::ExportResult exportOTIO(const FCPDocument& document, std::string_view sequenceID, const Options& options,
                              const platform::RandomSource& random) {
    return FCPOTIOExport::export_(document, sequenceID, options, random);
}

}  // namespace tovrin::xmeml::FCPDravis
