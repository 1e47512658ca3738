#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "otio/OTIOBuilders.hpp"

// The markers of the companion timeline and what the file said of each.
namespace tovrin::aaf::AAFDravis {

enum class MarkerKind : std::uint8_t { locator, subCap };

std::string_view rawValue(MarkerKind kind) noexcept;
std::optional<MarkerKind> markerKindFromRaw(std::string_view text) noexcept;

// A colour of three 16-bit components as the file stores it.
struct RGB {
    std::int64_t red = 0;
    std::int64_t green = 0;
    std::int64_t blue = 0;
    friend bool operator==(const RGB&, const RGB&) = default;
};

// What the file said about a marker: the comment-marker attributes, user
// comments, the slots it describes and its colours.
struct MarkerProvenance {
    std::string trackLabel;
    std::string source;
    std::optional<std::string> externalId;
    std::optional<std::string> originalColor;
    std::optional<std::string> user;
    std::optional<std::string> date;
    std::optional<std::string> time;
    std::map<std::string, std::string> crm;  // "_ATN_CRM_*" attributes, texts as read
    std::map<std::string, std::string> userComments;
    std::string className;  // "DescriptiveMarker" or "CommentMarker"
    std::int32_t position = 0;
    std::vector<std::int32_t> describedSlots;
    std::optional<std::int32_t> attachedSlotID;
    std::optional<std::int32_t> attachedPhysicalTrackNumber;
    std::optional<RGB> commentMarkerColorRGB;
    std::optional<RGB> commentMarkerColorExtendedRGB;
    // Event.Comment when it holds text: the comment the editor shows, which
    // the description prefers to the "_ATN_CRM_COM" attribute.
    std::optional<std::string> eventComment;
    // The marker's own Component.Length, in its slot's edit units, when the
    // file stores one (DaVinci Resolve does); "<null>" in the description
    // otherwise.
    std::optional<std::int32_t> componentLength;
    // The label of the track its first described slot holds ("V2", "A1",
    // "TC1"), when that slot is a track of the mob.
    std::optional<std::string> describedTrackLabel;

    // The marker as an AAF description: ClassName, Comment, the attributes
    // (three of them as integers), DescribedSlots as "[3, 5]", Length (the
    // stored one, else "<null>"), MediaKind, Name, Position, DataDefinition,
    // and the attached
    // slot, dates, user, colours and user comments when present.
    otio::Json aafDescription() const;
    // The compact, key-sorted provenance text, the description under
    // "vendorNamespaces" / "AAF"; "{}" when it cannot be written.
    std::string encodeJSON() const;

    friend bool operator==(const MarkerProvenance&, const MarkerProvenance&) = default;
};

struct Marker {
    std::string id;
    std::int32_t frameIn = 0;
    std::int32_t length = 1;
    std::string name;
    std::string comment;
    std::string color;
    MarkerKind kind = MarkerKind::locator;
    std::optional<MarkerProvenance> provenance;

    friend bool operator==(const Marker&, const Marker&) = default;
};

}  // namespace tovrin::aaf::AAFDravis

// Every field in order; a provenance leaves its two colours out.
template <>
struct std::hash<tovrin::aaf::AAFDravis::MarkerProvenance> {
    std::size_t operator()(const tovrin::aaf::AAFDravis::MarkerProvenance& provenance) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::AAFDravis::Marker> {
    std::size_t operator()(const tovrin::aaf::AAFDravis::Marker& marker) const noexcept;
};
