#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edl/EDLComment.hpp"
#include "edl/EDLStorage.hpp"
#include "edl/EDLString.hpp"
#include "edl/EDLTransition.hpp"

namespace tovrin::edl {

// One event line ("001  AX  V  C  01:00:00:00 01:00:05:00 01:00:00:00
// 01:00:05:00") with the comment lines that follow it.
//
// The comments of a parsed document's events, and their texts, lie in the
// document's storage (see EDLDocument): a copy of an event owns its own, a
// moved one still uses the document's.
struct EDLEvent {
    EDLEvent() = default;
    using Comments = std::vector<EDLComment, EDLArenaAllocator<EDLComment>>;

    // An event whose comment list takes its memory from `storage`.
    explicit EDLEvent(EDLArena* storage) : comments(Comments::allocator_type(storage)) {}
    // As above, with the seven strings made forOverwrite (see EDLString):
    // the maker writes each of them before anything else is done with the
    // event, its destruction included.
    EDLEvent(EDLArena* storage, EDLString::ForOverwrite) noexcept
        : number(EDLString::forOverwrite),
          reel(EDLString::forOverwrite),
          channels(EDLString::forOverwrite),
          sourceIn(EDLString::forOverwrite),
          sourceOut(EDLString::forOverwrite),
          recordIn(EDLString::forOverwrite),
          recordOut(EDLString::forOverwrite),
          comments(Comments::allocator_type(storage)) {}

    // The transition comes last: what the timeline reads of every event (the
    // channels, the timecodes and the comments) then lies together, in
    // fewer cache lines of a list far larger than the cache.
    EDLString number;    // first token, as written ("001")
    EDLString reel;      // second token
    EDLString channels;  // third token ("V", "A2", "AA/V", "B")
    EDLString sourceIn;  // the four timecodes, as written
    EDLString sourceOut;
    EDLString recordIn;
    EDLString recordOut;
    Comments comments;                      // in file order
    EDLTransition transition;               // fourth token
    std::optional<std::int64_t> transitionDuration;  // fifth token, when it reads

    // The first comment with a "C", "M" or "D" field, if any. Inline, as the
    // timeline asks it of every event and a comment without fields is told
    // by one test, so a call would cost more than the walk.
    const EDLComment* markerComment() const {
        for (const EDLComment& comment : comments) {
            if (comment.isMarker()) return &comment;
        }
        return nullptr;
    }
    std::optional<std::string> fromClipName() const { return commentValue("FROM CLIP NAME"); }
    std::optional<std::string> sourceFile() const { return commentValue("SOURCE FILE"); }
    // The first value of `key` among the comments, each tried as the whole
    // line and then as its note (see keyedValue).
    std::optional<std::string> commentValue(std::string_view key) const;
    // commentValue as a view into this event's comments.
    std::optional<std::string_view> commentView(std::string_view key) const;

    // For "* KEY: value" (key case-insensitive, "*" optional): the value,
    // trimmed and in its own case; none when it is empty or the key differs.
    static std::optional<std::string> keyedValue(std::string_view text, std::string_view key);
    // keyedValue as a view into `text`.
    static std::optional<std::string_view> keyedView(std::string_view text, std::string_view key);
    // keyedView in two steps, for a text tried with several keys: the line
    // the keys are compared with (trimmed, one "*" and the spaces after it
    // dropped), then the value of one key on that line.
    static std::string_view keyedLine(std::string_view text);
    static std::optional<std::string_view> keyedLineView(std::string_view line, std::string_view key);

    friend bool operator==(const EDLEvent&, const EDLEvent&) = default;
};

}  // namespace tovrin::edl
