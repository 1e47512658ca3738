/*
 * Works out how a transition overlaps its neighbours. activeTransitions marks the components that
 * count; cut sizes a single transition from its own properties and the frames before it, without
 * checking that it counts.
 */
#include "aaf/mobgraph/AAFTransitionRule.hpp"

#include <algorithm>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/mobgraph/AAFFrames.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"

namespace tovrin::aaf::AAFTransitionRule {

bool isTransition(const AAFObject* component) noexcept {
    return component && AAFClassIDs::matches(*component, AAFClassIDs::transition);
}

std::vector<bool> activeTransitions(std::span<const AAFObject* const> components) {
    std::vector<bool> active(components.size(), false);
    // Both ends stay false. Writing the bound as i + 1 keeps an empty list from wrapping below
    // zero.
    for (std::size_t i = 1; i + 1 < components.size(); ++i) {
        active[i] = isTransition(components[i]) && !isTransition(components[i - 1]) && !isTransition(components[i + 1]);
    }
    return active;
}

Cut cut(const AAFObject& transition, std::int64_t framesBefore) noexcept {
    const std::int64_t own = std::max<std::int32_t>(componentLength(transition), 0);
    // With a Length of 10 and 6 frames before it, length is 6, and a stored cut point of 8 becomes
    // 6.
    const auto length = static_cast<std::int32_t>(std::clamp<std::int64_t>(framesBefore, 0, own));
    std::int32_t cutPoint = length;
    if (const AAFProperty* stored = property(transition, AAFPropertyPID::cutPoint)) {
        if (const auto value = integerFromData(stored->data)) {
            cutPoint = std::clamp(clampToInt32(*value), 0, length);
        }
    }
    return Cut{length, cutPoint};
}

}  // namespace tovrin::aaf::AAFTransitionRule
