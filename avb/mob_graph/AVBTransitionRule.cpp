/*
 * Plain frame arithmetic: an overlap is read from a transition's properties, limited to the room
 * before it, then taken off the visible ends of the members on either side.
 */
#include "avb/mob_graph/AVBTransitionRule.hpp"

#include <algorithm>

#include "avb/mob_graph/MobGraphReading.hpp"

namespace tovrin::avb::AVBTransitionRule {

Overlap overlapOf(const AVBPropertyMap& transition) {
    Overlap overlap;
    overlap.length = std::max<std::int64_t>(0, mobgraph::int32Of(transition, "length").value_or(0));
    const auto cut = mobgraph::int32Of(transition, "cutpoint");
    overlap.cutpoint = cut ? std::clamp<std::int64_t>(*cut, 0, overlap.length) : overlap.length;
    return overlap;
}

std::vector<bool> applyingTransitions(const std::vector<bool>& isTransition) {
    std::vector<bool> applies(isTransition.size(), false);
    // Starting at 1 and testing i + 1 keeps both neighbours in range, and an empty list never
    // computes size() - 1.
    for (std::size_t i = 1; i + 1 < isTransition.size(); ++i)
        applies[i] = isTransition[i] && !isTransition[i - 1] && !isTransition[i + 1];
    return applies;
}

Overlap clampOverlap(Overlap overlap, std::int64_t previousEnd, std::int64_t sequenceStart) {
    const std::int64_t room = std::max<std::int64_t>(0, previousEnd - sequenceStart);
    overlap.length = std::min(overlap.length, room);
    overlap.cutpoint = std::clamp<std::int64_t>(overlap.cutpoint, 0, overlap.length);
    return overlap;
}

Window visibleWindow(std::int64_t memberStart, std::int64_t memberEnd, std::int64_t cutBefore, const Overlap& after) {
    // With memberEnd 100, length 10 and cutpoint 4, the window ends at 100 - 6 = 94.
    return {memberStart + cutBefore, memberEnd - (after.length - after.cutpoint)};
}

}  // namespace tovrin::avb::AVBTransitionRule
