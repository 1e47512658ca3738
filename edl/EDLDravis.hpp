#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "edl/EDLDocument.hpp"
#include "edl/EDLEvent.hpp"

// An EDL as one video track "V1": clips from its video events, end to end in
// event order, and markers from its marker comments (C:, M:, D: fields).
namespace tovrin::edl::EDLDravis {

// A segment's note: absent, or a text. Notes are mostly a comment line of a
// few dozen bytes ("LOC: 01:00:05:00 RED  Clip 7"), so up to 38 bytes are
// held in place, in the 40 bytes of a std::optional<std::string>, which
// holds 15 and allocates for anything longer, once for every such segment
// of a list. A longer text is kept on the heap.
class SegmentNote {
public:
    static constexpr std::size_t inlineCapacity = 38;

    SegmentNote() noexcept { bytes_[tagByte] = absentTag; }
    SegmentNote(std::nullopt_t) noexcept : SegmentNote() {}
    SegmentNote(std::string_view text) : SegmentNote() { assign(text); }
    SegmentNote(const std::string& text) : SegmentNote(std::string_view(text)) {}
    SegmentNote(const char* text) : SegmentNote(std::string_view(text)) {}
    SegmentNote(const std::optional<std::string>& text) : SegmentNote() {
        if (text) assign(*text);
    }
    SegmentNote(const SegmentNote& other) : SegmentNote() {
        if (other) assign(*other);
    }
    SegmentNote(SegmentNote&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[tagByte] = absentTag;
    }
    SegmentNote& operator=(const SegmentNote& other) {
        if (this != &other) *this = SegmentNote(other);
        return *this;
    }
    SegmentNote& operator=(SegmentNote&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.bytes_[tagByte] = absentTag;
        }
        return *this;
    }
    ~SegmentNote() { release(); }

    bool has_value() const noexcept { return bytes_[tagByte] != absentTag; }
    explicit operator bool() const noexcept { return has_value(); }
    // The text; empty when absent.
    std::string_view operator*() const noexcept {
        const unsigned char tag = bytes_[tagByte];
        if (tag <= inlineCapacity) return {reinterpret_cast<const char*>(bytes_), tag};
        if (tag != heapTag) return {};
        const char* pointer = nullptr;
        std::size_t size = 0;
        std::memcpy(&pointer, bytes_, sizeof pointer);
        std::memcpy(&size, bytes_ + sizeof pointer, sizeof size);
        return {pointer, size};
    }
    std::optional<std::string> toOptional() const {
        if (!has_value()) return std::nullopt;
        return std::optional<std::string>(std::in_place, **this);
    }

    friend bool operator==(const SegmentNote& a, const SegmentNote& b) noexcept {
        return a.has_value() == b.has_value() && *a == *b;
    }
    friend bool operator==(const SegmentNote& a, std::nullopt_t) noexcept { return !a; }
    friend bool operator==(const SegmentNote& a, std::string_view b) noexcept { return a && *a == b; }
    friend bool operator==(const SegmentNote& a, const std::string& b) noexcept { return a == std::string_view(b); }
    friend bool operator==(const SegmentNote& a, const char* b) noexcept { return a == std::string_view(b); }
    friend bool operator==(const SegmentNote& a, const std::optional<std::string>& b) noexcept {
        return b ? a == std::string_view(*b) : !a;
    }
    friend std::ostream& operator<<(std::ostream& out, const SegmentNote& note) {
        return note ? out << '"' << *note << '"' : out << "(none)";
    }

private:
    // bytes_[39] tells the forms apart: 0...38 is the length of a text held
    // in place; heapTag marks a heap text, whose pointer fills bytes 0...7
    // and whose length bytes 8...15; absentTag marks no text.
    static constexpr std::size_t tagByte = inlineCapacity + 1;
    static constexpr unsigned char heapTag = 0x80;
    static constexpr unsigned char absentTag = 0xFF;

    // Into an absent note.
    void assign(std::string_view text) {
        const std::size_t size = text.size();
        if (size <= inlineCapacity) {
            std::memcpy(bytes_, text.data(), size);
            bytes_[tagByte] = static_cast<unsigned char>(size);
            return;
        }
        char* pointer = new char[size];
        std::memcpy(pointer, text.data(), size);
        std::memcpy(bytes_, &pointer, sizeof pointer);
        std::memcpy(bytes_ + sizeof pointer, &size, sizeof size);
        bytes_[tagByte] = heapTag;
    }
    void release() noexcept {
        if (bytes_[tagByte] == heapTag) {
            char* pointer = nullptr;
            std::memcpy(&pointer, bytes_, sizeof pointer);
            delete[] pointer;
        }
        bytes_[tagByte] = absentTag;
    }

    alignas(8) unsigned char bytes_[inlineCapacity + 2];
};

struct Segment {
    std::string name;                 // FROM CLIP NAME, else the reel
    std::int32_t durationFrames = 0;  // record out - record in, at least 1
    std::int32_t sourceStartFrames = 0;
    SegmentNote note;  // segmentNote of the event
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
