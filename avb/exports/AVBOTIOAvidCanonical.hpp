#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// An OpenTimelineIO document read back at a coarse grain, so that two
// timelines can be compared: the timeline's name and rate, the items of its
// first track and the markers of every track and item. Reads the Avid
// metadata the Avid-flavoured export writes ("AAF" blocks with "Position" and
// the attribute list) and falls back on plain OTIO fields.
namespace tovrin::avb::AVBOTIOAvidExport {

struct Canonical {
    struct Seg {
        std::string schema;  // "Gap", "Clip" or the item's whole schema text
        std::string name;
        double sourceStart = 0;
        double duration = 0;
        friend bool operator==(const Seg&, const Seg&) = default;
    };
    struct Marker {
        std::int64_t position = 0;  // frames
        std::string color;          // upper case
        std::string markName;
        std::string comment;
        friend bool operator==(const Marker&, const Marker&) = default;
    };

    std::string name;  // an export suffix (".Exported…", ".Exp") removed
    double rate = 25.0;
    std::vector<Seg> v1;
    std::vector<Marker> markers;  // by position, one per position

    friend bool operator==(const Canonical&, const Canonical&) = default;
};

// Throws invalidPropertyValue: the JSON reader's "Invalid JSON at byte N",
// "OTIO root is not an object" or "OTIO has no tracks". Every other missing
// or mistyped value takes its default.
Canonical parseCanonical(std::span<const std::uint8_t> bytes);
Canonical canonicalFromRoot(const nlohmann::json& root);
Canonical readCanonical(const nlohmann::json& root);

// How a marker's "marked_range" becomes a frame of its track. OpenTimelineIO
// gives the marker of an item in the item's source time: `offset` is the
// item's start on the track less its source start, both counted at `rate`,
// the rate the marked start is converted to first. A track's own markers
// count in the track's time: no rate, no offset.
struct MarkerTime {
    double rate = 0;  // 0: the marked start is taken as it is
    double offset = 0;
};

// A marker: at its "AAF" "Position", else its "marked_range" start in the
// track's frames, rounded, else `fallback`.
Canonical::Marker readCanonicalMarker(const nlohmann::json& marker, std::int64_t fallback, const MarkerTime& time = {});
std::int64_t canonicalMarkerPosition(const nlohmann::json* aaf, const nlohmann::json& marker, std::int64_t fallback,
                                     const MarkerTime& time = {});

// A finite number as a double; none for anything else.
std::optional<double> numberAsDouble(const nlohmann::json& value);
// An integer, or a finite double rounded half away from zero, within int64;
// none for anything else.
std::optional<std::int64_t> numberAsInt(const nlohmann::json& value);

// Stable, by position; then the first marker of each position.
void sortCanonicalMarkers(std::vector<Canonical::Marker>& markers);
std::vector<Canonical::Marker> dedupeCanonicalMarkers(std::vector<Canonical::Marker> markers);

}  // namespace tovrin::avb::AVBOTIOAvidExport
