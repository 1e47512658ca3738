#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "avb/AVBValue.hpp"

namespace tovrin::avb {

class Kelmar;

// The value viewer's texts: a hex dump of bytes and an outline of a value.
namespace AVBHexDump {

constexpr std::int64_t defaultBytesPerLine = 16;

// Lines of "%08x  <hex> |<text>|"; a buffer cut at `maxBytes` (unless
// unlimited) ends with "… (N more bytes)". A non-positive width gives "".
std::string dump(std::span<const std::uint8_t> bytes, std::int64_t bytesPerLine, std::int64_t maxBytes, bool unlimited);
// One dump line; "" when it starts at or past the end, or for a negative
// line or non-positive width.
std::string lines(std::span<const std::uint8_t> bytes, std::int64_t line, std::int64_t bytesPerLine);
// An indented outline, two spaces per level.
std::string describe(std::int64_t indent, const AVBValue& value);
std::vector<std::string> describeEntry(std::string_view key, const AVBValue& value, std::int64_t indent);

}  // namespace AVBHexDump

// The inspector's numbers; a missing or unreadable object counts nothing.
namespace AVBInspectCounts {

// Distinct TMBC objects reachable from the chunk (TMCS lists included).
std::uint64_t markerCount(Kelmar& document, std::uint32_t index);
std::uint64_t trackMarkerCount(Kelmar& document, std::uint32_t index, std::int64_t trackIndex);
// The segments the track's mob-graph listing holds (AVBMobGraph::segmentCount),
// the number the sheet shows for the same track.
std::uint64_t trackSegmentCount(Kelmar& document, std::uint32_t index, std::int64_t trackIndex);
std::optional<std::string> trackMediaKindLabel(Kelmar& document, std::uint32_t index, std::int64_t trackIndex);

}  // namespace AVBInspectCounts

}  // namespace tovrin::avb
