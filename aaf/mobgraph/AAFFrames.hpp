#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

// Frame counts, positions and lengths are signed 32-bit; sums and products
// that would leave that range stop at its ends instead.
namespace tovrin::aaf {

constexpr std::int32_t clampToInt32(std::int64_t value) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

constexpr std::int32_t addFrames(std::int32_t a, std::int64_t b) noexcept {
    // Past ±2^40 the sum is clamped whatever `a` is; bounding `b` there first
    // keeps the 64-bit addition itself from overflowing.
    constexpr std::int64_t bound = std::int64_t{1} << 40;
    return clampToInt32(static_cast<std::int64_t>(a) + std::clamp(b, -bound, bound));
}

// A real frame count rounded half away from zero, clamped to the 32-bit
// range; none for NaN.
inline std::optional<std::int32_t> roundToFrames(double value) noexcept {
    if (std::isnan(value)) return std::nullopt;
    const double rounded = std::round(value);
    if (rounded >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (rounded <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

// Whether clip media converts a source start from the edit rate to the media
// rate: both known and above 0, and more than 0.001 apart.
inline bool convertsStart(std::optional<double> sourceFps, double editRate) noexcept {
    constexpr double tolerance = 0.001;
    return sourceFps && *sourceFps > 0 && editRate > 0 && std::abs(*sourceFps - editRate) > tolerance;
}

// Frames at the edit rate counted at the media rate when clip media converts
// between them (frames × sourceFps ÷ editRate, rounded half away from zero).
inline std::int32_t convertedFrames(std::int32_t frames, std::optional<double> sourceFps, double editRate) noexcept {
    if (!convertsStart(sourceFps, editRate)) return frames;
    return roundToFrames(static_cast<double>(frames) * *sourceFps / editRate).value_or(frames);
}

}  // namespace tovrin::aaf
