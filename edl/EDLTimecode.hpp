#pragma once

#include <cstdint>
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
};
Rate rate(bool dropFrame, double fps);
std::optional<std::int32_t> frames(std::string_view timecode, const Rate& rate);

}  // namespace tovrin::edl::EDLTimecode
