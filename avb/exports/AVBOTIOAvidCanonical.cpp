/*
 * Reads an OTIO JSON tree into a Canonical value. parseCanonical turns bytes into the tree and
 * hands it on to readCanonical, which walks the tracks once for the items and their markers, and
 * again for the markers the tracks hold themselves. The helpers pass plain pointers into the tree,
 * with null for a missing value, so the tree must outlive the read. Sorting and removing
 * duplicates come last, and the reading order decides which of two markers at one position stays.
 */
#include "avb/exports/AVBOTIOAvidCanonical.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "avb/AVBError.hpp"
#include "otio/OTIOAvidKeys.hpp"
#include "otio/OTIOSchema.hpp"
#include "platform/JsonReader.hpp"
#include "platform/PlatformError.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb::AVBOTIOAvidExport {

namespace {

using Json = nlohmann::json;
namespace Keys = otio::OTIOAvidKeys;

// 2^63: the first double past the int64 range.
constexpr double kInt64Bound = 9223372036854775808.0;

// Null in gives null out, so lookups can be nested without a check at each step. The result points
// into the caller's tree.
const Json* member(const Json* object, std::string_view key) {
    if (object == nullptr || !object->is_object()) return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

const Json* objectMember(const Json* object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

std::optional<std::string> textMember(const Json* object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> numberAt(const Json* object, std::initializer_list<std::string_view> path) {
    const Json* value = object;
    // Once a step is missing, value stays null for the rest of the path.
    for (auto key : path) value = member(value, key);
    return value == nullptr ? std::nullopt : numberAsDouble(*value);
}

// A list of dictionaries; anything else, or a list holding anything else,
// counts as empty.
std::vector<const Json*> dictionaries(const Json* list) {
    std::vector<const Json*> out;
    if (list == nullptr || !list->is_array()) return out;
    for (const Json& element : *list) {
        if (!element.is_object()) return {};
        out.push_back(&element);
    }
    return out;
}

std::optional<std::int64_t> roundedToInt64(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = std::round(value);
    // -2^63 is an int64 and passes; 2^63 is not, and casting it would be undefined.
    if (rounded < -kInt64Bound || rounded >= kInt64Bound) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

// A start plus the running position, truncated towards zero and held within
// int64 (not a number gives 0).
std::int64_t truncatedPosition(double value) {
    if (std::isnan(value)) return 0;
    if (value <= -kInt64Bound) return std::numeric_limits<std::int64_t>::min();
    if (value >= kInt64Bound) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

std::string withoutExportSuffix(std::string name) {
    // Cuts at the last ".Exported" wherever it stands, so "Cut.Exported.01" gives "Cut"; ".Exp"
    // counts only at the very end.
    if (const auto at = name.rfind(".Exported"); at != std::string::npos) return name.substr(0, at);
    if (name.ends_with(".Exp")) name.resize(name.size() - 4);
    return name;
}

}  // namespace

std::optional<double> numberAsDouble(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<std::int64_t> numberAsInt(const Json& value) {
    // Unsigned comes first because the library also reports unsigned values as integers, and
    // reading one above the int64 maximum as int64 would wrap.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) return roundedToInt64(value.get<double>());
    return std::nullopt;
}

Canonical parseCanonical(std::span<const std::uint8_t> bytes) {
    Json root;
    try {
        root = platform::readJson(bytes);
    } catch (const platform::PlatformError& error) {
        // Callers get the reader's failure as the same error type as a wrong structure.
        throw AVBError::invalidPropertyValue(error.what());
    }
    if (!root.is_object()) throw AVBError::invalidPropertyValue("OTIO root is not an object");
    return canonicalFromRoot(root);
}

Canonical canonicalFromRoot(const Json& root) {
    return readCanonical(root);
}

Canonical readCanonical(const Json& root) {
    Canonical canonical;
    canonical.name = textMember(&root, "name").value_or("");
    canonical.rate = numberAt(&root, {"global_start_time", "rate"}).value_or(25.0);
    const std::vector<const Json*> tracks = dictionaries(member(member(&root, "tracks"), "children"));
    // Also reached when one entry of the list is not a dictionary, as dictionaries() then returns
    // nothing.
    if (tracks.empty()) throw AVBError::invalidPropertyValue("OTIO has no tracks");

    for (std::size_t t = 0; t < tracks.size(); ++t) {
        double position = 0.0;
        for (const Json* item : dictionaries(member(tracks[t], "children"))) {
            Canonical::Seg seg;
            const std::string schema = textMember(item, otio::OTIOSchema::schemaKey).value_or("");
            // The version after the name is dropped, so "Clip.1" and "Clip.2" compare equal.
            seg.schema = schema.starts_with("Gap") ? "Gap" : schema.starts_with("Clip") ? "Clip" : schema;
            seg.sourceStart = numberAt(item, {"source_range", "start_time", "value"}).value_or(0.0);
            seg.duration = numberAt(item, {"source_range", "duration", "value"}).value_or(0.0);
            // A gap's own name is ignored, so it cannot make two timelines differ.
            seg.name = seg.schema == "Gap" ? "Filler" : textMember(item, "name").value_or("");
            const std::vector<const Json*> markers = dictionaries(member(item, "markers"));
            if (!markers.empty()) {
                const std::int64_t fallback = truncatedPosition(seg.sourceStart + position);
                const double startRate = numberAt(item, {"source_range", "start_time", "rate"}).value_or(0.0);
                // With a timeline rate of 25, a source start of 48 at rate 24 becomes 50. For an
                // item at position 100 the offset is then 50, and a marker at 72 in rate 24 lands
                // on 75 + 50 = 125.
                const double sourceStart =
                    startRate > 0 ? seg.sourceStart * canonical.rate / startRate : seg.sourceStart;
                const MarkerTime time{canonical.rate, position - sourceStart};
                for (const Json* marker : markers)
                    canonical.markers.push_back(readCanonicalMarker(*marker, fallback, time));
            }
            // Moves on only after the markers are read, since they need the item's start and not
            // its end.
            position += seg.duration;
            if (t == 0) canonical.v1.push_back(std::move(seg));
        }
    }
    // Read after all item markers: at equal positions the item's marker comes first and is the one
    // that stays.
    for (const Json* track : tracks)
        for (const Json* marker : dictionaries(member(track, "markers")))
            canonical.markers.push_back(readCanonicalMarker(*marker, 0));

    sortCanonicalMarkers(canonical.markers);
    canonical.markers = dedupeCanonicalMarkers(std::move(canonical.markers));
    canonical.name = withoutExportSuffix(std::move(canonical.name));
    return canonical;
}

Canonical::Marker readCanonicalMarker(const Json& marker, std::int64_t fallback, const MarkerTime& time) {
    const Json* aaf = objectMember(objectMember(&marker, "metadata"), Keys::metadataKey);
    const Json* attributes = objectMember(aaf, Keys::commentMarkerAttributeList);
    Canonical::Marker out;
    out.position = canonicalMarkerPosition(aaf, marker, fallback, time);
    const auto color = textMember(&marker, "color");
    out.color = color ? platform::toUpper(*color) : "BLUE";
    // A text that is present but empty still counts as found, so no later source is used.
    out.markName =
        textMember(attributes, Keys::attributeMarkName).value_or(textMember(aaf, Keys::attributeMarkName).value_or(""));
    out.comment = textMember(attributes, Keys::attributeComment)
                      .value_or(textMember(aaf, Keys::comment).value_or(textMember(&marker, "name").value_or("")));
    return out;
}

std::int64_t canonicalMarkerPosition(const Json* aaf, const Json& marker, std::int64_t fallback,
                                     const MarkerTime& time) {
    // Position is taken as a track frame already, so neither rate nor offset is applied.
    if (const Json* position = member(aaf, Keys::position))
        if (const auto value = numberAsInt(*position)) return *value;
    if (const auto start = numberAt(&marker, {"marked_range", "start_time", "value"})) {
        const double rate = numberAt(&marker, {"marked_range", "start_time", "rate"}).value_or(0.0);
        // Without a rate on both sides the start is not converted, but the offset is still added.
        const double frames = time.rate > 0 && rate > 0 ? *start * time.rate / rate : *start;
        // A result outside int64 falls through to the fallback.
        if (const auto value = roundedToInt64(frames + time.offset)) return *value;
    }
    return fallback;
}

void sortCanonicalMarkers(std::vector<Canonical::Marker>& markers) {
    std::stable_sort(markers.begin(), markers.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
}

std::vector<Canonical::Marker> dedupeCanonicalMarkers(std::vector<Canonical::Marker> markers) {
    // insert reports true only for a position not met before, so the first marker is kept and the
    // order is unchanged.
    std::unordered_set<std::int64_t> seen;
    std::vector<Canonical::Marker> kept;
    for (auto& marker : markers)
        if (seen.insert(marker.position).second) kept.push_back(std::move(marker));
    return kept;
}

}  // namespace tovrin::avb::AVBOTIOAvidExport
