#include "xmeml/FCPOTIOExport.hpp"

#include <unordered_map>
#include <unordered_set>

#include "otio/MarkerColor.hpp"
#include "otio/OTIOBuilders.hpp"
#include "otio/OTIODravisKeys.hpp"
#include "otio/OTIOWrite.hpp"
#include "otio/Timecode.hpp"
#include "platform/JsonStreamWriter.hpp"
#include "platform/Unicode.hpp"
#include "xmeml/TextKey.hpp"

namespace tovrin::xmeml::FCPOTIOExport {

namespace {

namespace K = otio::OTIODravisKeys;
namespace OTIOWrite = otio::OTIOWrite;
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

using Out = platform::JsonStreamWriter<std::vector<std::uint8_t>>;

// Writes the project straight into its output buffer, with no document tree.
// Ids are drawn in the order the project has always drawn them (every
// segment, the track, then the media pool's assets), though the file lists
// the pool first, so that a fixed random source gives the same file.
class Writer {
public:
    Writer(const FCPDravis::Timeline& timeline, const platform::RandomSource& random)
        : timeline_(timeline), random_(random), rate_(timeline.fps > 0.0 ? timeline.fps : 25.0) {}

    void write(Out& out) {
        const FCPDravis::Track& track = timeline_.track;
        segmentIds_.reserve(track.segments.size());
        for (std::size_t i = 0; i < track.segments.size(); ++i) {
            segmentIds_.push_back(platform::Uuid::random(random_));
        }
        otio::TrackMetadata trackInfo;
        trackInfo.frameRate = rate_.fps();
        trackInfo.isDropFrame = timeline_.isDropFrame;
        trackInfo.trackOffsetFrames = static_cast<double>(track.trackOffsetFrames);
        trackInfo.sourceTrackIndex = track.sourceTrackIndex;
        trackInfo.startTimecode = timeline_.startTimecode;
        const Json trackMetadata = otio::trackMetadata(trackInfo, random_);

        Json project = otio::projectMetadata({std::string(projectNote), track.sourceTrackIndex, rate_.fps()});
        project[std::string(K::mediaPool)] = makeMediaPool();
        project[std::string(K::sourceFormat)] = K::sourceFormatXMEML;
        project[std::string(K::sequenceId)] = timeline_.sequenceID;

        const bool written = otio::trackIsWritten(track.segments.size(), track.markers.size());
        trackCount = written ? 1 : 0;
        OTIOWrite::timeline(
            out, timeline_.name, otio::RationalTime(0.0, rate_),
            [&](Out& stack) {
                OTIOWrite::stack(stack, [&](Out& tracks) {
                    tracks.beginArray();
                    if (written) writeTrack(tracks, trackMetadata);
                    tracks.endArray();
                });
            },
            OTIOWrite::jsonValue(project));
    }

    otio::Rate rate() const { return rate_; }
    int trackCount = 0;

private:
    void writeTrack(Out& out, const Json& trackMetadata) {
        const FCPDravis::Track& track = timeline_.track;
        OTIOWrite::track(
            out, track.name, track.kind,
            [&](Out& children) {
                children.beginArray();
                for (std::size_t i = 0; i < track.segments.size(); ++i) {
                    writeSegment(children, track.segments[i], segmentIds_[i]);
                }
                children.endArray();
            },
            [&](Out& markers) {
                markers.beginArray();
                for (const FCPDravis::Marker& marker : track.markers) writeMarker(markers, marker);
                markers.endArray();
            },
            OTIOWrite::jsonValue(trackMetadata));
    }

    void writeSegment(Out& out, const FCPDravis::Segment& segment, const platform::Uuid& id) {
        idText_.clear();
        id.appendText(idText_);
        const otio::RationalTime duration(static_cast<double>(segment.durationFrames), rate_);
        if (segment.kind == FCPDravis::SegmentKind::gap) {
            OTIOWrite::gap(out, segment.name, duration, [&](Out& dravis) {
                dravis.beginObject();
                dravis.key(K::segmentId);
                dravis.string(idText_);
                dravis.endObject();
            });
            return;
        }
        // The start counts media frames, so it carries the media's rate when
        // that differs from the sequence's; the duration counts the
        // sequence's frames. Labelling the start with the sequence rate would
        // place every reader's in-point wrongly by the ratio of the two.
        const otio::Rate startRate = segment.sourceFps ? otio::Rate(*segment.sourceFps) : rate_;
        const otio::TimeRange sourceRange{
            .start = otio::RationalTime(static_cast<double>(segment.sourceStartFrames), startRate),
            .duration = duration};
        // Always an external reference, with an empty URL when there is no
        // media.
        OTIOWrite::clip(
            out, segment.name, sourceRange,
            [&](Out& reference) {
                OTIOWrite::externalReference(reference, segment.name, segment.mediaPath.value_or(""), std::nullopt,
                                             nullptr);
            },
            [&](Out& dravis) {
                dravis.beginObject();
                if (segment.mediaPath) {
                    dravis.key(K::mediaPath);
                    dravis.string(*segment.mediaPath);
                }
                dravis.key(K::segmentId);
                dravis.string(idText_);
                dravis.endObject();
            });
    }

    void writeMarker(Out& out, const FCPDravis::Marker& marker) {
        std::optional<std::string> provenance;
        if (marker.provenance) {
            provenance = marker.provenance->jsonString();
        }
        const otio::TimeRange markedRange{
            .start = otio::RationalTime(static_cast<double>(marker.frameIn), rate_),
            .duration = otio::RationalTime(otio::markedRangeDuration(marker.length, false), rate_)};
        const Colour& colour = colourOf(marker.color);
        OTIOWrite::marker(out, marker.name, marker.comment, colour.otio, markedRange, [&](Out& dravis) {
            OTIOWrite::markerMetadata(dravis, marker.id, colour.lowercase, K::markerKindLocator, provenance);
        });
    }

    // A marker's colour as OTIO names it and in lower case; a timeline has a
    // handful of colours over many markers, so each is worked out once.
    struct Colour {
        std::string_view otio;
        std::string lowercase;
    };
    const Colour& colourOf(const std::string& color) {
        auto found = colours_.find(color);
        if (found == colours_.end()) {
            found = colours_.emplace(color, Colour{otioColorName(color), platform::toLower(color)}).first;
        }
        return found->second;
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
    otio::Rate rate_;
    std::vector<platform::Uuid> segmentIds_;
    std::string idText_;
    std::unordered_map<std::string, Colour> colours_;
};

// More than a segment or marker takes once written (a clip about 1.6 kB), so
// the buffer does not grow and copy itself; pages never written are never
// made resident.
constexpr std::size_t bytesPerItem = 2048;
constexpr std::size_t bytesOfSkeleton = 4096;

}  // namespace

Result exportTimeline(const FCPDravis::Timeline& timeline, const platform::RandomSource& random) {
    Result result;
    result.json.reserve(bytesOfSkeleton +
                        bytesPerItem * (timeline.track.segments.size() + timeline.track.markers.size()));
    Out out(result.json, platform::JsonStyle::pretty);
    Writer writer(timeline, random);
    writer.write(out);
    result.trackCount = writer.trackCount;
    result.segmentCount = static_cast<int>(timeline.track.segments.size());
    result.markerCount = static_cast<int>(timeline.track.markers.size());
    result.fps = writer.rate().fps();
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
