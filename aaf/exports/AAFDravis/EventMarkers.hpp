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

// The locators of a mob's event slots: every CommentMarker and
// DescriptiveMarker, with the Avid comment-marker attributes ("_ATN_CRM_*")
// and their provenance, sorted by frameIn (equal frames in slot order, then
// component order). Never fails: what cannot be read takes its fallback.
//
// Avid gives the comment-marker properties dynamic pids, which each file
// declares in its dictionary; the collector reads those declarations first
// (names compared without regard to ASCII case) and only falls back to the
// usual pids (0xFFD3, 0xFFD7-0xFFDB) when the file declares none of them.
std::vector<Marker> collectEventMarkers(const Ostrel& document, std::string_view compositionPath);

// An integer for "_ATN_CRM_LENGTH", "_ATN_CRM_LONG_CREATE_DATE" and
// "_ATN_CRM_LONG_MOD_DATE" when the text is a decimal integer, else the text.
otio::Json attributeValue(std::string_view name, std::string_view text);
// The property's UTF-16 text; absent when missing or empty.
std::optional<std::string> readStringProperty(const AAFObject& object, std::uint16_t pid);
// Three unsigned 16-bit components; absent when missing or under 6 bytes.
std::optional<RGB> readColorRGB(const AAFObject& object, std::uint16_t pid);

}  // namespace tovrin::aaf::AAFDravis
