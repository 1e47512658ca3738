#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edl/EDLDocument.hpp"
#include "edl/EDLEvent.hpp"

// An EDL as one video track "V1": clips from its video events, end to end in
// event order, and markers from its marker comments (C:, M:, D: fields).
namespace tovrin::edl::EDLDravis {

struct Segment {
    std::string name;                 // FROM CLIP NAME, else the reel
    std::int32_t durationFrames = 0;  // record out - record in, at least 1
    std::int32_t sourceStartFrames = 0;
    std::optional<std::string> note;  // segmentNote of the event
    // record in - startFrames: where the event sits on the record side, so a
    // reader can tell the holes between events that the segments, laid end
    // to end, do not show. Equality leaves it out: it says where a segment
    // lies, not what it is.
    std::int32_t recordStartFrames = 0;
    friend bool operator==(const Segment& a, const Segment& b) {
        return a.name == b.name && a.durationFrames == b.durationFrames && a.sourceStartFrames == b.sourceStartFrames &&
               a.note == b.note;
    }
};

struct Marker {
    std::string id;            // "edl-<event number>-<markers before it>"
    std::int32_t frameIn = 0;  // record in - startFrames, at least 0
    std::int32_t length = 1;   // the D field, at least 1
    std::string name;          // the M field
    std::string comment;       // the marker comment's note
    std::string color;         // the C field, as written
    friend bool operator==(const Marker&, const Marker&) = default;
};

struct Track {
    int index = 0;
    std::string name = "V1";
    std::string kind = "video";
    std::vector<Segment> segments;
    std::vector<Marker> markers;
    friend bool operator==(const Track&, const Track&) = default;
};

struct Timeline {
    std::string compositionID;
    std::string name;  // the trimmed title, else "EDL"
    double fps = 25.0;
    std::optional<std::string> startTimecode;  // record in of the start event
    bool isDropFrame = false;
    std::int32_t startFrames = 0;  // smallest record in of video and marker events
    Track track;
    friend bool operator==(const Timeline&, const Timeline&) = default;
};

// The one entry of trackList.
struct TrackEntry {
    int index = 0;
    std::string name;
    std::string kind;
    int segmentCount = 0;
    friend bool operator==(const TrackEntry&, const TrackEntry&) = default;
};

// The id of an EDL's only composition: "edl".
std::string compositionID();

// `fps` when given, else the document's hint, else 25. Events whose needed
// timecodes do not convert, and video events that do not run forward,
// contribute nothing.
Timeline timeline(const EDLDocument& document, std::optional<double> fps, std::string compositionID);
Timeline buildTimeline(const EDLDocument& document, std::optional<double> fps, std::string compositionID);
std::vector<TrackEntry> trackList(const EDLDocument& document, std::optional<double> fps);
// No segment and at least one marker.
bool isMarkerOnly(const EDLDocument& document, std::optional<double> fps);

// V anywhere (V, AA/V, V2), or B, or B/...
bool isVideoChannel(std::string_view channels);
bool hasMarkerComment(const EDLEvent& event);
// SOURCE FILE, else the first plain free note that is not a FROM CLIP NAME,
// SOURCE FILE or FINAL CUT PRO REEL line.
std::optional<std::string> segmentNote(const EDLEvent& event);

}  // namespace tovrin::edl::EDLDravis
