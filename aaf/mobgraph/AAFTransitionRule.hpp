#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "aaf/AAFObject.hpp"

// How a Transition in a Sequence takes its time. It overlaps the component
// before it and the one after it instead of following them: a Sequence's
// Length is the sum of its other components' lengths less the transitions'.
//
//     previous  |==========X----|          X = previous end - Lt + C
//     transition        |<- Lt ->|         C = CutPoint within Lt
//     next              |----X==========|
//
// Each side stays visible up to the cut X. Only a transition between two
// components that are not transitions counts; one that is first or last, or
// next to another transition, takes no time and cuts nothing.
namespace tovrin::aaf::AAFTransitionRule {

bool isTransition(const AAFObject* component) noexcept;

// For each component, whether it is a transition that counts. Missing
// components (null) are not transitions.
std::vector<bool> activeTransitions(std::span<const AAFObject* const> components);

struct Cut {
    std::int32_t length = 0;    // Lt: frames the running position moves back
    std::int32_t cutPoint = 0;  // C, within 0...length
    // Frames hidden at the tail of the component before, and at the head of
    // the component after.
    std::int32_t tail() const noexcept { return length - cutPoint; }
    std::int32_t head() const noexcept { return cutPoint; }
};

// Lt is the transition's Length (below 0 counts as 0), cut to the frames that
// stand before it in its Sequence; C is CutPoint clamped to 0...Lt, or Lt when
// it is missing or unreadable.
Cut cut(const AAFObject& transition, std::int64_t framesBefore) noexcept;

}  // namespace tovrin::aaf::AAFTransitionRule
