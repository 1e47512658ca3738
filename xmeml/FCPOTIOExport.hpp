#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "otio/ExportResult.hpp"
#include "platform/Random.hpp"
#include "xmeml/FCPDocument.hpp"
#include "xmeml/FCPDravis.hpp"

// Writes a flattened xmeml track as a companion OTIO project: one timeline,
// one stack with at most one track holding the gaps and clips, every marker
// on the track, and "dravis" metadata throughout. The xmeml flavour of the
// shared project format: the file rate falls back to 25 for a rate of 0 or
// below, a clip's source start carries the media rate its frames count in
// (the sequence rate otherwise), durations are written unclamped, every clip gets an external
// reference (an empty URL without media), the media pool is an object of
// distinct paths, and marker colours follow the xmeml table (default green).
namespace tovrin::xmeml::FCPOTIOExport {

using Result = otio::ExportResult;

// Throws the JSON writer's error (platform::PlatformError) for a value it
// cannot write, such as an infinite rate. `random` mints the track, segment
// and asset ids; tests pass a deterministic source.
Result exportTimeline(const FCPDravis::Timeline& timeline,
                      const platform::RandomSource& random = platform::systemRandom());

// Flattens the sequence's chosen track (FCPDravis::timeline, with its
// errors) and writes it. `export` is a keyword, hence the underscore.
Result export_(const FCPDocument& document, std::string_view sequenceID, const FCPDravis::Options& options,
               const platform::RandomSource& random = platform::systemRandom());

// The shared timecode text (otio/Timecode.hpp): drop frame counted at the
// nominal rates 30, 60 and 120.
std::string timecodeText(std::int32_t frames, std::int64_t fps, bool dropFrame);

}  // namespace tovrin::xmeml::FCPOTIOExport

namespace tovrin::xmeml::FCPDravis {

// The same operation as FCPOTIOExport::export_.
otio::ExportResult exportOTIO(const FCPDocument& document, std::string_view sequenceID, const Options& options,
                              const platform::RandomSource& random = platform::systemRandom());

}  // namespace tovrin::xmeml::FCPDravis
