#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin::otio {

// The timecode text of a frame number, "HH:MM:SS:FF", shared by every exporter
// and marker list.
//
// - Frames below 0 count as 0; a frame rate below 2 counts as 1, so every
//   frame is then one second.
// - Hours are not wrapped at 24 and take more than two digits when needed.
// - With `dropFrame` set the separator before the frames is ";". At the
//   nominal rates 30, 60 and 120 (29.97, 59.94 and 119.88 fps) the count also
//   drops frame numbers the way SMPTE drop-frame timecode does: 2 (at 30), 4
//   (at 60) or 8 (at 120) numbers at the start of every minute except each
//   tenth, so frame 107892 at 30 is 01:00:00;00. At any other rate the flag
//   changes only the separator.
//
// Callers with a fractional rate round it to the nominal integer first.
std::string timecodeText(std::int32_t frames, std::int64_t fps, bool dropFrame);

// The frame number that the fields of a timecode name, the inverse of
// `timecodeText`: ((hours × 60 + minutes) × 60 + seconds) × fps + frames. With
// `dropFrame` at the nominal rates 30, 60 and 120 the numbers that drop-frame
// counting skips are taken out again, d × (M − M div 10) for the M = hours × 60
// + minutes whole minutes before the label (d = 2 at 30, 4 at 60, 8 at 120), so
// 00:01:00;02 at 30 is frame 1800 and the skipped labels ;00 and ;01 of minute 1
// give 1798 and 1799. At other rates the flag changes nothing. Fields are taken
// as they are (negative or past their usual range included); none when a step
// leaves the 64-bit range.
std::optional<std::int64_t> timecodeFrames(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                           std::int64_t frames, std::int64_t fps, bool dropFrame);

}  // namespace tovrin::otio
