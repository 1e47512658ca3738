#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "avb/AVBChunk.hpp"

// The timing facts every export of a composition needs: its start timecode
// and rate, where each component begins, which object holds which, and
// timecode text both ways. Free functions over a const document: an object
// that cannot be loaded is skipped and a property of another case counts as
// its default, so none of them throws.
namespace tovrin::avb {

class Kelmar;

// "HH:MM:SS:FF", or ";" before the frames for drop frame, counted the
// drop-frame way at 30, 60 and 120 (frame 107892 at 30 is 01:00:00;00). Frames
// below 0 count as 0, a rate below 2 as 1; hours are not wrapped.
std::string formatTimecode(std::int32_t frames, std::int64_t fps, bool dropFrame);

// The composition's first "TCCP" track: "start", "fps" (below 2 becomes 1)
// and "flags" ≠ 0, each an `int` or a `uint` of at most 2147483647 (else 0,
// 25 and 0). (0, 25, no drop) without a timecode track.
struct TimecodeTrack {
    std::int32_t startFrames = 0;
    std::int32_t fps = 25;
    bool dropFrame = false;

    friend bool operator==(const TimecodeTrack&, const TimecodeTrack&) = default;
};
TimecodeTrack readTimecodeTrack(const Kelmar& document, const AVBChunk& composition);

// Object index to the frame it starts at, from the composition's frame 0; of
// several starts of one object the first found is kept.
using ComponentStarts = std::unordered_map<std::uint32_t, std::int32_t>;

// Walks every track except timecode and edge-code tracks from frame 0.
ComponentStarts mapComponentStarts(const Kelmar& document, const AVBChunk& composition);
// Records the starts at and below one component. Sequences place their
// members one after another; a transition between two members moves the next
// member back by its length (a member's start is its start before the cut).
// Each object is walked once, and nesting past 1024 levels is not followed.
void walkComponentStarts(const Kelmar& document, std::uint32_t index, std::int32_t start, ComponentStarts& starts);
// The frames a component advances a sequence by: its `int` "length" (0 when
// it has none or cannot be loaded). A transition takes no time of its own:
// 0, the sequence walk moves back by its length instead.
std::int32_t componentTimelineLength(const Kelmar& document, std::uint32_t index);

// Object index to the first object, breadth first from the roots, that refers to it.
struct ParentLink {
    std::uint32_t index = 0;
    std::string classId;

    friend bool operator==(const ParentLink&, const ParentLink&) = default;
};
using ParentMap = std::unordered_map<std::uint32_t, ParentLink>;
ParentMap buildParentMap(const Kelmar& document, std::uint32_t root, const std::vector<std::uint32_t>& extraRoots);
// The nearest ancestor of a positioned class, climbing at most 24 parents and
// stopping at a "CMPO" or "TCCP"; never the object itself.
std::optional<std::uint32_t> findEnclosingComponent(std::uint32_t index, const ParentMap& parents);

// A timecode ("01:00:00:10", ";" accepted as ":") or a plain frame count of 0
// or more. With `dropFrame` at 30, 60 or 120 the timecode counts drop frame, the
// inverse of `formatTimecode`. None for text it cannot read and for a frame
// number outside the Int32 range.
std::optional<std::int32_t> parseTimecodeFrames(std::string_view text, std::int64_t fps, bool dropFrame);

// The class codes whose components get a start, and those whose "components"
// are walked at the holder's own start.
bool isPositionedClass(std::string_view classId);
bool isNestingClass(std::string_view classId);

}  // namespace tovrin::avb
