#pragma once

namespace tovrin::otio {

// Frames (or samples) per second: the rate an OTIO time counts in. A type of
// its own, built only explicitly, so that a rate and a frame count can never
// trade places in a call.
class Rate {
public:
    constexpr explicit Rate(double framesPerSecond) noexcept : fps_(framesPerSecond) {}

    constexpr double fps() const noexcept { return fps_; }

    friend constexpr bool operator==(Rate, Rate) noexcept = default;

private:
    double fps_;
};

}  // namespace tovrin::otio
