#include "edl/EDLTimecode.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "edl/EDLText.hpp"

namespace tovrin::edl::EDLTimecode {

namespace {

// Checked 64-bit arithmetic: any overflow leaves `ok` false.
struct Checked {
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
    if (!std::isfinite(fps)) return result;
    result.finite = true;
    double rounded = std::round(fps);
    if (rounded < 1.0) rounded = 1.0;
    // Above 2^62 any non-zero second overflows anyway; a bound keeps the
    // conversion defined.
    constexpr double largest = 4611686018427387904.0;
    const std::int64_t nominal = rounded >= largest ? std::int64_t{1} << 62 : static_cast<std::int64_t>(rounded);

    result.base = nominal;
    if (dropFrame && (nominal == 29 || nominal == 30 || std::fabs(fps - 29.97) < 0.02)) {
        result.base = 30;
        result.dropPerMinute = 2;
    } else if (dropFrame && (nominal == 60 || std::fabs(fps - 59.94) < 0.02)) {
        result.base = 60;
        result.dropPerMinute = 4;
    }
    return result;
}

std::optional<std::int32_t> frames(std::string_view timecode, bool dropFrame, double fps) {
    return frames(timecode, rate(dropFrame, fps));
}

namespace {

// Any other timecode than the direct case of frames: fields of any width,
// checked arithmetic. Kept apart so the common case pays for none of it.
[[gnu::noinline]] std::optional<std::int32_t> generalFrames(std::string_view timecode, const Rate& rate) {
    std::array<std::int64_t, 4> values{};
    if (text::isTwoDigitTimecode(timecode)) {
        for (std::size_t k = 0; k < values.size(); ++k) {
            values[k] = (timecode[3 * k] - '0') * 10 + (timecode[3 * k + 1] - '0');
        }
    } else {
        std::size_t count = 0;
        bool readable = true;
        text::forEachTimecodeField(timecode, [&](std::string_view field) {
            if (++count > values.size()) return false;
            const auto value = text::readInteger(field);
            if (value) values[count - 1] = *value;
            readable = readable && value.has_value();
            return true;
        });
        if (count != 4 || !readable) return std::nullopt;
    }
    if (!rate.finite) return std::nullopt;
    const auto [hours, minutes, seconds, frameField] = values;

    Checked c;
    const std::int64_t totalMinutes = c.add(c.mul(60, hours), minutes);
    const std::int64_t droppingMinutes = c.sub(totalMinutes, totalMinutes / 10);
    const std::int64_t wholeSeconds = c.add(c.add(c.mul(3600, hours), c.mul(60, minutes)), seconds);
    std::int64_t result = c.add(c.mul(wholeSeconds, rate.base), frameField);
    if (rate.dropPerMinute != 0) result = c.sub(result, c.mul(rate.dropPerMinute, droppingMinutes));
    if (!c.ok || result < std::numeric_limits<std::int32_t>::min() ||
        result > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(result);
}

}  // namespace

std::optional<std::int32_t> frames(std::string_view timecode, const Rate& rate) {
    // Two-digit fields at a rate of at most a million frames a second cannot
    // overflow 64 bits: the count is worked out directly.
    constexpr std::int64_t largestDirectBase = 1'000'000;
    if (timecode.size() != 11 || !rate.finite || rate.base > largestDirectBase) return generalFrames(timecode, rate);
    // Bytes 0...7 ("HH:MM:SS") and 3...10 ("MM:SS:FF") share one layout:
    // digits at 0, 1, 3, 4, 6 and 7, separators at 2 and 5. Each word is
    // xored so that a digit becomes 0...9 and a separator 0 (":") or 1 (";");
    // any byte above that, or at or above 0x80, leaves its top bit set once
    // its limit is added. No byte below 0x80 carries into the next, so one
    // check covers both words and every byte of them.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t separators = 0x0000FF0000FF0000ull;  // bytes 2 and 5
    constexpr std::uint64_t toValues = (ones * '0' & ~separators) | (ones * ':' & separators);
    constexpr std::uint64_t aboveLimits = (ones * (0x80 - 10) & ~separators) | (ones * (0x80 - 2) & separators);
    const auto valuesAt = [&](std::size_t offset) {
        std::uint64_t word;
        std::memcpy(&word, timecode.data() + offset, sizeof word);
        if (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
        return word ^ toValues;
    };
    const std::uint64_t front = valuesAt(0);
    const std::uint64_t back = valuesAt(3);
    if ((((front + aboveLimits) | front | (back + aboveLimits) | back) & (ones * 0x80)) != 0) {
        return generalFrames(timecode, rate);
    }
    // Ten times each byte plus the next leaves every field's value in the
    // byte of its first digit (at most 99, so no byte carries into the next).
    const auto pairs = [](std::uint64_t values) { return values * 10 + (values >> 8); };
    const std::uint64_t frontPairs = pairs(front);
    const auto byteAt = [](std::uint64_t bytes, int index) {
        return static_cast<std::int64_t>((bytes >> (8 * index)) & 0xFF);
    };
    const std::int64_t totalMinutes = 60 * byteAt(frontPairs, 0) + byteAt(frontPairs, 3);
    std::int64_t result = (60 * totalMinutes + byteAt(frontPairs, 6)) * rate.base + byteAt(pairs(back), 6);
    // Never negative: divided without the sign's correction.
    const auto tens = static_cast<std::int64_t>(static_cast<std::uint64_t>(totalMinutes) / 10);
    result -= rate.dropPerMinute * (totalMinutes - tens);
    if (result < std::numeric_limits<std::int32_t>::min() || result > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(result);
}

}  // namespace tovrin::edl::EDLTimecode
