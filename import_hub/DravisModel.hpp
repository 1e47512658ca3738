#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import_hub/Dravis/Format.hpp"
#include "otio/ExportResult.hpp"
#include "platform/Hash.hpp"

// The one single-track timeline every source format is mapped onto: one
// flattened track of a composition, its clips and gaps end to end, and its
// markers. Plain values; every field mutable.
namespace tovrin::hub::DravisModel {

enum class SegmentKind { clip, gap };
std::string_view rawValue(SegmentKind kind);
std::optional<SegmentKind> segmentKindFromRawValue(std::string_view raw);

// Segments carry no start: each starts where the one before it ends, the
// first at frame 0 of the track.
struct Segment {
    SegmentKind kind = SegmentKind::clip;
    std::string name;
    std::int32_t durationFrames = 0;     // timeline frames
    std::int32_t sourceStartFrames = 0;  // in-point in the source media
    std::optional<double> sourceFps;
    std::optional<std::string> mediaPath;       // POSIX path
    std::optional<std::string> mediaFileUUID;   // for AAF the file's UMID
    std::optional<std::string> mediaGroupUUID;  // for AAF the material UMID
    std::optional<std::int32_t> mediaDurationFrames;
    std::optional<std::string> note;

    friend bool operator==(const Segment&, const Segment&) = default;
};

enum class MarkerKind { locator, subCap };
std::string_view rawValue(MarkerKind kind);
std::optional<MarkerKind> markerKindFromRawValue(std::string_view raw);

// Identified by `id`.
struct Marker {
    std::string id;
    std::int32_t frameIn = 0;  // from the start of the track, not the start timecode
    std::int32_t length = 0;   // 0 or 1 for a point marker
    std::string name;
    std::string comment;
    std::string color;  // as the source names it
    MarkerKind kind = MarkerKind::locator;
    std::optional<std::string> provenanceJSON;  // a JSON object; "trackLabel" is read back

    friend bool operator==(const Marker&, const Marker&) = default;
};

struct Track {
    int index = 0;  // the source track's index that was flattened
    std::string name;
    std::string kind;  // "Video", "Audio", or "video" for an EDL
    std::vector<Segment> segments;
    std::vector<Marker> markers;

    friend bool operator==(const Track&, const Track&) = default;
};

struct Timeline {
    Dravis::Format format = Dravis::Format::avb;
    std::string compositionID;
    std::string name;
    double fps = 0.0;
    std::optional<std::string> startTimecode;  // "HH:MM:SS:FF", ";" before the frames for drop frame
    bool isDropFrame = false;
    std::int32_t startFrames = 0;
    Track track;

    friend bool operator==(const Timeline&, const Timeline&) = default;
};

// What the companion OTIO export hands back.
using OTIOResult = otio::ExportResult;

}  // namespace tovrin::hub::DravisModel

template <>
struct std::hash<tovrin::hub::DravisModel::Segment> {
    std::size_t operator()(const tovrin::hub::DravisModel::Segment& s) const noexcept {
        return tovrin::platform::hashValues(s.kind, s.name, s.durationFrames, s.sourceStartFrames, s.sourceFps,
                                            s.mediaPath, s.mediaFileUUID, s.mediaGroupUUID, s.mediaDurationFrames,
                                            s.note);
    }
};

template <>
struct std::hash<tovrin::hub::DravisModel::Marker> {
    std::size_t operator()(const tovrin::hub::DravisModel::Marker& m) const noexcept {
        return tovrin::platform::hashValues(m.id, m.frameIn, m.length, m.name, m.comment, m.color, m.kind,
                                            m.provenanceJSON);
    }
};

template <>
struct std::hash<tovrin::hub::DravisModel::Track> {
    std::size_t operator()(const tovrin::hub::DravisModel::Track& t) const noexcept {
        std::size_t seed = tovrin::platform::hashValues(t.index, t.name, t.kind);
        for (const auto& segment : t.segments) tovrin::platform::hashCombine(seed, segment);
        for (const auto& marker : t.markers) tovrin::platform::hashCombine(seed, marker);
        return seed;
    }
};

template <>
struct std::hash<tovrin::hub::DravisModel::Timeline> {
    std::size_t operator()(const tovrin::hub::DravisModel::Timeline& t) const noexcept {
        return tovrin::platform::hashValues(t.format, t.compositionID, t.name, t.fps, t.startTimecode, t.isDropFrame,
                                            t.startFrames, t.track);
    }
};
