#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The marker colour names of OpenTimelineIO ("RED", "GREEN", ...). Each writer
// keeps its own table from its format's colour words to these names and its
// own default; only the names themselves are shared.
namespace tovrin::otio::MarkerColor {

inline constexpr std::string_view pink = "PINK";
inline constexpr std::string_view red = "RED";
inline constexpr std::string_view orange = "ORANGE";
inline constexpr std::string_view yellow = "YELLOW";
inline constexpr std::string_view green = "GREEN";
inline constexpr std::string_view cyan = "CYAN";
inline constexpr std::string_view blue = "BLUE";
inline constexpr std::string_view purple = "PURPLE";
inline constexpr std::string_view magenta = "MAGENTA";
inline constexpr std::string_view black = "BLACK";
inline constexpr std::string_view white = "WHITE";

// The OTIO name of one of the eleven lower-case colour names ("red" gives
// "RED"); none for any other text, which the caller maps to its own default.
// The comparison is exact: no trimming, no case folding.
std::optional<std::string_view> fromLowercaseName(std::string_view name);

// The basic Avid colour word of a colour text, as both marker files write it:
// the whole text lower-cased and looked up among the eight words' synonyms
// ("PINK" gives "Magenta", "Orange" "Red", "grey" "Black"); any other text
// with its first character upper-cased and the rest lower-cased ("light
// BLUE" gives "Light blue"), untrimmed; the empty text gives "Red".
std::string normalizeColorName(std::string_view text);

// The basic Avid marker colour ("Red", "Green", "Blue", "Cyan", "Magenta",
// "Yellow", "Black" or "White") nearest to a colour that a file stores as
// three levels, measured against the levels Media Composer stores with each:
// 16-bit levels, or 8-bit ones (every level at most 255) as other editors
// write them, so DaVinci Resolve's #e12401 is Red and #9013fe Magenta. Levels
// outside 0...65535 count as the nearer end; a tie goes to the colour listed
// first above.
std::string_view nearestAvidColor(std::int64_t red, std::int64_t green, std::int64_t blue);

}  // namespace tovrin::otio::MarkerColor

namespace tovrin::otio {

// The OTIO marker colour of a colour name in any letter case: the name
// lower-cased, then `MarkerColor::fromLowercaseName`; anything else, the
// empty text included, is "BLUE". The Avid-derived writers (AVB, AAF) put
// their own colour-word table in front of it.
std::string_view mapOTIOMarkerColor(std::string_view color);

}  // namespace tovrin::otio
