#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

// EDL timecodes ("01:00:00:00", "01:00:00;00") as frame counts.
namespace tovrin::edl::EDLTimecode {

// The texts between ":" and ";" separators, empty pieces dropped; views into
// `timecode`. The separators are interchangeable.
std::vector<std::string_view> splitFields(std::string_view timecode);

// The frame count of hours, minutes, seconds and frames at `fps`.
//
// - Exactly four fields, each a decimal integer (optional sign, ASCII digits),
//   without fixed widths or upper bounds; else none.
// - The nominal rate is `fps` rounded half away from zero, at least 1.
// - `dropFrame` counts SMPTE drop frame at 29.97 (nominal 29 or 30, or within
//   0.02 of 29.97: 2 numbers skipped per minute but every tenth) and at 59.94
//   (nominal 60 or within 0.02: 4 skipped); at other rates it is ignored.
// - None when `fps` is not finite or the count does not fit in 32 bits: a
//   wrapped count would put an event somewhere it never was.
std::optional<std::int32_t> frames(std::string_view timecode, bool dropFrame, double fps);

// The counting rule of `frames` for one rate and mode, worked out once for
// the many timecodes of a list.
struct Rate {
    bool finite = false;  // a non-finite rate converts nothing
    std::int64_t base = 1;
    std::int64_t dropPerMinute = 0;
    // The size of the timecodes frameCount reads inline at this rate: 11,
    // "HH:MM:SS:FF", or one that no text has; and the largest count it takes
    // from that reading: the top of 32 bits, or the top of 64 where every
    // such count fits in 32. One comparison each, made for every timecode.
    std::size_t directSize = std::numeric_limits<std::size_t>::max();
    std::int64_t directLimit = std::numeric_limits<std::int32_t>::max();
};
Rate rate(bool dropFrame, double fps);

// frames at one rate as a plain number: the count, or noFrames for none. A
// list's many timecodes are read through it, so that no optional is built
// and taken apart for each. The form nearly every list writes,
// "HH:MM:SS:FF" at a rate of at most a million frames a second, is read
// inline; any other timecode takes frameCountOfAnyForm.
inline constexpr std::int64_t noFrames = std::numeric_limits<std::int64_t>::min();
// frameCount for any timecode: fields of any width, checked arithmetic.
std::int64_t frameCountOfAnyForm(std::string_view timecode, const Rate& rate);
// frameCount for a timecode of rate.directSize bytes, for a caller that has
// already told its size. Always inlined, as frameCount.
[[gnu::always_inline]] inline std::int64_t frameCountOfDirectSize(std::string_view timecode, const Rate& rate) {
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
        return frameCountOfAnyForm(timecode, rate);
    }
    // Ten times each byte plus the next leaves every field's value in the
    // byte of its first digit (at most 99, so no byte carries into the next).
    const auto pairs = [](std::uint64_t values) { return values * 10 + (values >> 8); };
    const std::uint64_t frontPairs = pairs(front);
    // The hours (byte 0), minutes (byte 3) and seconds (byte 6) times
    // 3600 << 52 + 60 << 28 + 1 << 4 leave the whole seconds, at most 362439,
    // in the bits from 52 to 70 of the double-width product: what lies below
    // stays under 2^41, and what lies above starts at bit 76. One multiply
    // where hours, minutes and seconds would take several steps each.
    __extension__ using Wide = unsigned __int128;
    constexpr std::uint64_t hoursMinutesSeconds = 0x00FF0000FF0000FFull;
    constexpr std::uint64_t toSeconds =
        (std::uint64_t{3600} << 52) | (std::uint64_t{60} << 28) | (std::uint64_t{1} << 4);
    const auto wholeSeconds = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(Wide{frontPairs & hoursMinutesSeconds} * toSeconds >> 52) & 0xFFFFFF);
    const auto frameField = static_cast<std::int64_t>((pairs(back) >> 48) & 0xFF);
    std::int64_t result = wholeSeconds * rate.base + frameField;
    if (rate.dropPerMinute != 0) {
        // The hours (byte 0) and minutes (byte 3) times 1 + 60 << 24 leave
        // 60 * hours + minutes, at most 6039, in the bits from 24 on; the
        // bits below hold the hours alone, so nothing carries into it.
        constexpr std::uint64_t hoursAndMinutes = 0xFF0000FFull;
        const auto totalMinutes = static_cast<std::int64_t>(
            ((frontPairs & hoursAndMinutes) * ((std::uint64_t{60} << 24) + 1) >> 24) & 0xFFFFFF);
        // Never negative: divided without the sign's correction.
        const auto tens = static_cast<std::int64_t>(static_cast<std::uint64_t>(totalMinutes) / 10);
        result -= rate.dropPerMinute * (totalMinutes - tens);
    }
    // Nor is the count: fewer frames are dropped than its minutes hold.
    if (result > rate.directLimit) return noFrames;
    return result;
}

// Always inlined: a caller that reads it in several places of one loop
// would otherwise get a call for each.
[[gnu::always_inline]] inline std::int64_t frameCount(std::string_view timecode, const Rate& rate) {
    if (timecode.size() != rate.directSize) return frameCountOfAnyForm(timecode, rate);
    return frameCountOfDirectSize(timecode, rate);
}

// frames at one rate.
inline std::optional<std::int32_t> frames(std::string_view timecode, const Rate& rate) {
    const std::int64_t count = frameCount(timecode, rate);
    if (count == noFrames) return std::nullopt;
    return static_cast<std::int32_t>(count);
}

}  // namespace tovrin::edl::EDLTimecode
