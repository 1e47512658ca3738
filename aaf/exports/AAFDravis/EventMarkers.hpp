#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aaf/AAFObject.hpp"
#include "aaf/exports/AAFDravis/Marker.hpp"
#include "otio/OTIOBuilders.hpp"

namespace tovrin::aaf {
class Ostrel;
}

namespace tovrin::aaf::AAFDravis {

// The locators of a mob: every CommentMarker and DescriptiveMarker that a
// slot holds, event slots and timeline slots alike, with the Avid
// comment-marker attributes ("_ATN_CRM_*") and their provenance, sorted by
// frameIn (equal frames in slot order, then component order). Never fails:
// what cannot be read takes its fallback.
//
// - A marker in a timeline slot without a Position stands where the
//   components before it end.
// - Its name is "_ATN_CRM_MARKNAME", else its comment; its length
//   "_ATN_CRM_LENGTH", else its own Length, else 1; its colour the colour
//   attributes, else the Avid colour nearest to its stored levels
//   (CommentMarkerColor, then the extended one), else Blue.
// - Its track label is "_ATN_CRM_TRK", else the label of the track its first
//   described slot holds (of a NestedScope's tracks, the one the marker's
//   own slot's PhysicalTrackNumber counts to), else "V1".
// - With `timelineRate`, positions and lengths counted at another slot rate
//   are converted to it, rounded half away from zero.
//
// Avid gives the comment-marker properties dynamic pids, which each file
// declares in its dictionary; the collector reads those declarations first
// (names compared without regard to ASCII case) and only falls back to the
// usual pids (0xFFD3, 0xFFD7-0xFFDB) when the file declares no property by
// name at all.
std::vector<Marker> collectEventMarkers(const Ostrel& document, std::string_view compositionPath,
                                        std::optional<double> timelineRate = std::nullopt);

// An integer for "_ATN_CRM_LENGTH", "_ATN_CRM_LONG_CREATE_DATE" and
// "_ATN_CRM_LONG_MOD_DATE" when the text is a decimal integer, else the text.
otio::Json attributeValue(std::string_view name, std::string_view text);
// The property's UTF-16 text; absent when missing or empty.
std::optional<std::string> readStringProperty(const AAFObject& object, std::uint16_t pid);
// Three unsigned 16-bit components; absent when missing or under 6 bytes.
std::optional<RGB> readColorRGB(const AAFObject& object, std::uint16_t pid);

}  // namespace tovrin::aaf::AAFDravis
