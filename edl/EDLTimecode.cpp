/*
 * Turns timecode text into frame counts where the header's inline reader does not. A frame rate
 * and drop-frame mode are first condensed into a Rate, which is then passed to each conversion, so
 * a list pays for the rate's rounding and case choice once. Timecodes of another size or with
 * unexpected bytes come to frameCountOfAnyForm, which uses the same Rate with overflow checks.
 * Failure travels as noFrames and becomes an empty optional only in frames.
 */
#include "edl/EDLTimecode.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "edl/EDLText.hpp"

namespace tovrin::edl::EDLTimecode {

namespace {

// Checked 64-bit arithmetic: any overflow leaves `ok` false.
struct Checked {
    // Once false it stays false, and the short circuit skips later operations, which then return
    // 0. A chain of sums can therefore run to its end and be tested once.
    bool ok = true;
    std::int64_t add(std::int64_t a, std::int64_t b) {
        std::int64_t r = 0;
        ok = ok && !__builtin_add_overflow(a, b, &r);
        return r;
    }
    std::int64_t sub(std::int64_t a, std::int64_t b) {
        std::int64_t r = 0;
        ok = ok && !__builtin_sub_overflow(a, b, &r);
        return r;
    }
    std::int64_t mul(std::int64_t a, std::int64_t b) {
        std::int64_t r = 0;
        ok = ok && !__builtin_mul_overflow(a, b, &r);
        return r;
    }
};

}  // namespace

std::vector<std::string_view> splitFields(std::string_view timecode) {
    std::vector<std::string_view> fields;
    text::forEachTimecodeField(timecode, [&](std::string_view field) {
        fields.push_back(field);
        return true;
    });
    return fields;
}

Rate rate(bool dropFrame, double fps) {
    Rate result;
    // The default directSize matches no text, so each timecode at this rate goes to
    // frameCountOfAnyForm, which answers noFrames.
    if (!std::isfinite(fps)) return result;
    result.finite = true;
    double rounded = std::round(fps);
    if (rounded < 1.0) rounded = 1.0;
    // Above 2^62 any non-zero second overflows anyway; a bound keeps the
    // conversion defined.
    constexpr double largest = 4611686018427387904.0;
    const std::int64_t nominal = rounded >= largest ? std::int64_t{1} << 62 : static_cast<std::int64_t>(rounded);

    result.base = nominal;
    // A drop-frame flag at 24 frames a second matches neither case and leaves dropPerMinute at 0.
    // A nominal 29 counts on base 30.
    if (dropFrame && (nominal == 29 || nominal == 30 || std::fabs(fps - 29.97) < 0.02)) {
        result.base = 30;
        result.dropPerMinute = 2;
    } else if (dropFrame && (nominal == 60 || std::fabs(fps - 59.94) < 0.02)) {
        result.base = 60;
        result.dropPerMinute = 4;
    }
    // Two-digit fields at such a rate cannot overflow 64 bits: the count is
    // worked out directly. At most 99:99:99:99, 362439 seconds, its count
    // fits in 32 bits at up to 5925 frames a second.
    constexpr std::int64_t largestDirectBase = 1'000'000;
    constexpr std::int64_t largestFittingBase = (std::numeric_limits<std::int32_t>::max() - 99) / 362439;
    // From 5926 to a million, directLimit keeps its 32-bit default and rejects larger counts;
    // above a million, directSize keeps its default and the checked path is taken.
    if (result.base <= largestDirectBase) result.directSize = 11;
    if (result.base <= largestFittingBase) result.directLimit = std::numeric_limits<std::int64_t>::max();
    return result;
}

std::optional<std::int32_t> frames(std::string_view timecode, bool dropFrame, double fps) {
    return frames(timecode, rate(dropFrame, fps));
}

std::int64_t frameCountOfAnyForm(std::string_view timecode, const Rate& rate) {
    std::array<std::int64_t, 4> values{};
    if (text::isTwoDigitTimecode(timecode)) {
        for (std::size_t k = 0; k < values.size(); ++k) {
            values[k] = (timecode[3 * k] - '0') * 10 + (timecode[3 * k + 1] - '0');
        }
    } else {
        std::size_t count = 0;
        bool readable = true;
        text::forEachTimecodeField(timecode, [&](std::string_view field) {
            // A fifth field has already raised count to 5, so the test below rejects the text and
            // values is never written past its end.
            if (++count > values.size()) return false;
            const auto value = text::readInteger(field);
            if (value) values[count - 1] = *value;
            readable = readable && value.has_value();
            return true;
        });
        if (count != 4 || !readable) return noFrames;
    }
    if (!rate.finite) return noFrames;
    const auto [hours, minutes, seconds, frameField] = values;

    Checked c;
    const std::int64_t totalMinutes = c.add(c.mul(60, hours), minutes);
    // Every tenth minute skips no numbers: 01:00:00:00 has 60 - 6 = 54 dropping minutes, giving
    // 108000 - 2 * 54 = 107892 at base 30.
    const std::int64_t droppingMinutes = c.sub(totalMinutes, totalMinutes / 10);
    const std::int64_t wholeSeconds = c.add(c.add(c.mul(3600, hours), c.mul(60, minutes)), seconds);
    // Fields are not held to their usual ranges: 00:00:01:45 at base 30 counts as 75.
    std::int64_t result = c.add(c.mul(wholeSeconds, rate.base), frameField);
    if (rate.dropPerMinute != 0) result = c.sub(result, c.mul(rate.dropPerMinute, droppingMinutes));
    // noFrames lies outside 32 bits, so no accepted count can be mistaken for it.
    if (!c.ok || result < std::numeric_limits<std::int32_t>::min() ||
        result > std::numeric_limits<std::int32_t>::max()) {
        return noFrames;
    }
    return result;
}

}  // namespace tovrin::edl::EDLTimecode
