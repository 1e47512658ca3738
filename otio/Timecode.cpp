#include "otio/Timecode.hpp"

#include <cstdio>

namespace tovrin::otio {

namespace {

// The nominal rates of the NTSC family, 29.97, 59.94 and 119.88 fps.
bool dropsFrameNumbers(std::int64_t nominalRate) noexcept {
    return nominalRate == 30 || nominalRate == 60 || nominalRate == 120;
}

}  // namespace

std::string timecodeText(std::int32_t frames, std::int64_t fps, bool dropFrame) {
    // 64-bit throughout: the drop-frame correction can push the count past
    // the 32-bit range near its top.
    std::int64_t count = frames < 0 ? 0 : frames;
    const std::int64_t rate = fps < 2 ? 1 : fps;

    if (dropFrame && dropsFrameNumbers(rate)) {
        const std::int64_t dropped = rate / 15;  // 2 at 30, 4 at 60, 8 at 120
        const std::int64_t perMinute = rate * 60 - dropped;
        const std::int64_t perTenMinutes = rate * 600 - dropped * 9;
        const std::int64_t tens = count / perTenMinutes;
        const std::int64_t rest = count % perTenMinutes;
        // The first minute of each ten keeps every number; each later minute
        // of the block skips `dropped` numbers at its start.
        std::int64_t skipped = dropped * 9 * tens;
        if (rest >= dropped) {
            skipped += dropped * ((rest - dropped) / perMinute);
        }
        count += skipped;
    }

    const std::int64_t seconds = count / rate;
    const std::int64_t frame = count % rate;
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = (seconds / 60) % 60;

    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%s%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds % 60), dropFrame ? ";" : ":",
                  static_cast<long long>(frame));
    return text;
}

std::optional<std::int64_t> timecodeFrames(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                           std::int64_t frames, std::int64_t fps, bool dropFrame) {
    std::int64_t wholeMinutes = 0, count = 0;
    if (__builtin_mul_overflow(hours, 60, &wholeMinutes) ||
        __builtin_add_overflow(wholeMinutes, minutes, &wholeMinutes))
        return std::nullopt;
    if (__builtin_mul_overflow(wholeMinutes, 60, &count) || __builtin_add_overflow(count, seconds, &count) ||
        __builtin_mul_overflow(count, fps, &count) || __builtin_add_overflow(count, frames, &count))
        return std::nullopt;
    if (dropFrame && dropsFrameNumbers(fps)) {
        // M − M div 10 never overflows, and it times d stays within range
        // whenever M itself did.
        std::int64_t skipped = 0;
        if (__builtin_mul_overflow(fps / 15, wholeMinutes - wholeMinutes / 10, &skipped) ||
            __builtin_sub_overflow(count, skipped, &count))
            return std::nullopt;
    }
    return count;
}

}  // namespace tovrin::otio
