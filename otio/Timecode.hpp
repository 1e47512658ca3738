#pragma once

#include <cstdint>
#include <string>

namespace tovrin::otio {

// The timecode text of a frame number, "HH:MM:SS:FF", shared by every exporter
// and marker list.
//
// - Frames below 0 count as 0; a frame rate below 2 counts as 1, so every
//   frame is then one second.
// - Hours are not wrapped at 24 and take more than two digits when needed.
// - With `dropFrame` set the separator before the frames is ";". At the
//   nominal rates 30 and 60 (29.97 and 59.94 fps) the count also drops frame
//   numbers the way SMPTE drop-frame timecode does: 2 (at 30) or 4 (at 60)
//   numbers at the start of every minute except each tenth, so frame 107892
//   at 30 is 01:00:00;00. At any other rate the flag changes only the
//   separator.
//
// Callers with a fractional rate round it to the nominal integer first.
std::string timecodeText(std::int32_t frames, std::int64_t fps, bool dropFrame);

}  // namespace tovrin::otio
