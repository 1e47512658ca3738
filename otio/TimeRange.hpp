#pragma once

#include "otio/RationalTime.hpp"

namespace tovrin::otio {

// A start and a duration, each with its own rate: a clip's source start
// counts media frames at the media's rate while its duration counts the
// timeline's. Written with the members named, `TimeRange{.start = s,
// .duration = d}`, so the two cannot be swapped unnoticed (designators out of
// order do not compile).
struct TimeRange {
    RationalTime start;
    RationalTime duration;

    friend constexpr bool operator==(const TimeRange&, const TimeRange&) noexcept = default;
};

}  // namespace tovrin::otio
