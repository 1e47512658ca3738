#pragma once

#include "otio/Rate.hpp"

namespace tovrin::otio {

// A point or a length in time as OTIO writes it: a value counted at a rate
// ("55396 frames at 25 per second"). The value is written as given, so a
// frame count keeps the rate it was counted in; converting to another rate is
// always asked for by name.
class RationalTime {
public:
    constexpr RationalTime(double value, Rate rate) noexcept : value_(value), rate_(rate) {}

    constexpr double value() const noexcept { return value_; }
    constexpr Rate rate() const noexcept { return rate_; }

    // The same instant counted at `rate`: value × new rate ÷ old rate. A rate
    // of 0 on either side leaves the value unscaled rather than dividing by it.
    constexpr RationalTime rescaledTo(Rate rate) const noexcept { return {valueRescaledTo(rate), rate}; }
    constexpr double valueRescaledTo(Rate rate) const noexcept {
        if (rate == rate_ || rate_.fps() == 0.0 || rate.fps() == 0.0) return value_;
        return value_ * rate.fps() / rate_.fps();
    }
    constexpr double toSeconds() const noexcept { return rate_.fps() == 0.0 ? 0.0 : value_ / rate_.fps(); }

    // The same value at the same rate: what is written, not merely the same
    // instant (25@25 and 50@50 differ).
    friend constexpr bool operator==(RationalTime, RationalTime) noexcept = default;

private:
    double value_;
    Rate rate_;
};

}  // namespace tovrin::otio
