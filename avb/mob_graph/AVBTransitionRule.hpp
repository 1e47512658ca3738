#pragma once

#include <cstdint>
#include <vector>

#include "avb/AVBPropertyMap.hpp"

// How a transition ("TNFX") between two members of a sequence places them.
// The transition overlaps the member before it and the member after it, as in
// AAF: it takes no time of its own, and the member after it starts `length`
// frames before the member before it ends. The overlap is shown cut at X =
// (end of the member before) − length + cutpoint:
//
//   before:  |S1 ..................... E1)
//   after:                 |S2 = E1 − Lt ......... E2)
//   shown:   |S1 ........ X)|X ...................... E2)     X = S2 + C
//
// A transition that is the first or last member of its sequence, or stands
// beside another transition, is ignored: no time, no cut.
namespace tovrin::avb::AVBTransitionRule {

struct Overlap {
    std::int64_t length = 0;    // Lt, never negative
    std::int64_t cutpoint = 0;  // C, within 0…Lt

    friend bool operator==(const Overlap&, const Overlap&) = default;
};

// "length" (below 0 counts as 0) and "cutpoint" (clamped to 0…length; missing
// means the transition's end), both by the Int32 reading.
Overlap overlapOf(const AVBPropertyMap& transition);

// For each member, whether it is a transition that applies: one with a member
// before and after it, neither of them a transition.
std::vector<bool> applyingTransitions(const std::vector<bool>& isTransition);

// The overlap as it applies after a member that ends at `previousEnd`: the
// position never moves back past the sequence's own start, so a longer
// transition is cut to the frames between, and the cut point clamped again.
Overlap clampOverlap(Overlap overlap, std::int64_t previousEnd, std::int64_t sequenceStart);

// The frames of a member that stays visible: from its start plus the cut point
// of the transition before it, to its end less the part of the transition
// after it that lies past that transition's cut point. `end` < `start` means
// an empty window.
struct Window {
    std::int64_t start = 0;
    std::int64_t end = 0;

    bool holds(std::int64_t frame) const noexcept { return frame >= start && frame < end; }
};
Window visibleWindow(std::int64_t memberStart, std::int64_t memberEnd, std::int64_t cutBefore, const Overlap& after);

}  // namespace tovrin::avb::AVBTransitionRule
