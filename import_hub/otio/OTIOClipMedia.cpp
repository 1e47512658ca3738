/*
 * Finds a clip's media path, media rate, playback speed and first source frame from its JSON. A
 * clip may hold one reference directly or several in a map, and the lookups try the direct one
 * first, then the active entry, then the rest. The source start builds on the others: it takes the
 * rate from the chosen reference, measures from that reference's available start and finally
 * scales by the speed found in the effects.
 */
#include <cmath>

#include "import_hub/otio/OTIODocument.hpp"
#include "import_hub/otio/OTIOReaderSupport.hpp"
#include "otio/OTIOAvidKeys.hpp"
#include "otio/OTIOSchema.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::hub {

using namespace otioReader;
namespace Avid = otio::OTIOAvidKeys;

namespace {

// Newer clips name their references in "media_references", chosen by
// "active_media_reference_key".
struct ReferenceMap {
    const Json* references = nullptr;  // a non-empty object, or null
    std::string activeKey;

    // The map stays null when it is missing, empty or no object, and callers test that before they
    // iterate. A clip that names no active key gets the schema's default key.
    explicit ReferenceMap(const Json& clip) {
        const Json* map = objectOrNull(OTIODocument::member(&clip, "media_references"));
        if (map == nullptr || map->empty()) return;
        references = map;
        activeKey = OTIODocument::stringValue(OTIODocument::member(&clip, "active_media_reference_key"))
                        .value_or(std::string(otio::OTIOSchema::defaultMediaKey));
    }

    // Null when the key names no entry or one that is not an object; callers then fall back to the
    // other entries.
    const Json* active() const { return objectOrNull(OTIODocument::member(references, activeKey)); }
};

}  // namespace

// The schema is matched by prefix, so any version suffix after "MissingReference" is covered. Such
// a reference yields no path even if it carries a URL.
std::optional<std::string> OTIODocument::referencePath(const Json& reference) {
    const Json* schema = member(&reference, otio::OTIOSchema::schemaKey);
    if (schema != nullptr && schema->is_string() &&
        schema->get_ref<const std::string&>().starts_with("MissingReference"))
        return std::nullopt;
    const auto url = stringValue(member(&reference, "target_url"));
    if (!url || url->empty()) return std::nullopt;
    return normalizeMediaPath(*url);
}

// A reference without a usable path does not end the search: a missing direct reference still lets
// the map supply one.
std::optional<std::string> OTIODocument::clipMediaPath(const Json& clip) {
    if (const Json* single = objectOrNull(member(&clip, "media_reference"))) {
        if (auto path = referencePath(*single)) return path;
    }
    const ReferenceMap map(clip);
    if (map.references == nullptr) return std::nullopt;
    if (const Json* active = map.active()) {
        if (auto path = referencePath(*active)) return path;
    }
    // Then every reference in ascending key order (the map keeps its keys so).
    for (const auto& reference : *map.references) {
        if (!reference.is_object()) continue;
        if (auto path = referencePath(reference)) return path;
    }
    return std::nullopt;
}

// Unlike clipMediaPath this does not ask for a path, so a missing reference can be chosen. Its
// available range may still tell the rate, but the path and the range can then come from different
// references.
const Json* OTIODocument::activeMediaReference(const Json& clip) {
    if (const Json* single = objectOrNull(member(&clip, "media_reference"))) return single;
    const ReferenceMap map(clip);
    if (map.references == nullptr) return nullptr;
    if (const Json* active = map.active()) return active;
    for (const auto& reference : *map.references) {
        if (reference.is_object()) return &reference;
    }
    return nullptr;
}

// Rates that are absent or not positive are passed over, from the available start to its duration
// to the clip's source start. The result is positive even if the fallback is not, as 25 then steps
// in.
double OTIODocument::clipMediaRate(const Json& clip, double fallbackRate) {
    const Json* available = objectOrNull(member(activeMediaReference(clip), "available_range"));
    if (available != nullptr) {
        if (auto rate = positive(rationalRate(member(available, "start_time")))) return *rate;
        if (auto rate = positive(rationalRate(member(available, "duration")))) return *rate;
    }
    if (const Json* source = objectOrNull(member(&clip, "source_range"))) {
        if (auto rate = positive(rationalRate(member(source, "start_time")))) return *rate;
    }
    return fallbackRate > 0 ? fallbackRate : 25;
}

// Returns the ratio of the first effect that qualifies. An effect with an operation name must have
// "motion" in it, in any case; one without a name is judged by its ratio alone.
std::optional<double> OTIODocument::speedFromEffects(const Json& clip) {
    for (const Json* effect : objectList(member(&clip, "effects"))) {
        const Json* aaf = objectOrNull(member(member(effect, "metadata"), Avid::metadataKey));
        if (aaf == nullptr) continue;
        std::string operationName;
        const Json* name = member(objectOrNull(member(aaf, Avid::operation)), Avid::operationName);
        if (name != nullptr && name->is_string()) operationName = name->get<std::string>();
        const auto ratio = stringValue(member(member(aaf, Avid::parameters), Avid::speedRatio));
        if (!ratio) continue;
        if (!operationName.empty() && platform::toLower(operationName).find("motion") == std::string::npos) continue;

        std::vector<std::string> pieces;
        std::string_view rest = *ratio;
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            // Empty pieces are dropped, so "50/25" and "/50/25" both give 50 and 25, a speed of 2.
            // A lone "2" has one piece and is skipped.
            if (slash != 0) pieces.emplace_back(rest.substr(0, slash));
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        if (pieces.size() != 2) continue;
        const auto numerator = doubleFromText(pieces[0]);
        const auto denominator = doubleFromText(pieces[1]);
        if (!numerator || !denominator || *denominator == 0) continue;
        // "1/1e-300" overflows: no reader yields an infinity.
        const double speed = *numerator / *denominator;
        if (std::isfinite(speed)) return speed;
    }
    return std::nullopt;
}

// The result counts frames at the media rate. With a source start of 86448 and an available start
// of 86400, both at 24, the difference is 2 seconds or 48 frames; a speed of 2 makes that 96. Both
// starts go through seconds because their rates may differ.
std::int32_t OTIODocument::sourceStartFrames(const Json& clip, double timelineRate) {
    const Json* source = objectOrNull(member(&clip, "source_range"));
    if (source == nullptr) return 0;
    const double mediaRate = clipMediaRate(clip, timelineRate);
    const Json* available = objectOrNull(member(activeMediaReference(clip), "available_range"));
    const Json* availableStart = member(available, "start_time");

    std::int32_t start = 0;
    if (availableStart != nullptr) {
        // Measured from the media's own first frame.
        const double seconds =
            rationalSeconds(member(source, "start_time"), timelineRate) - rationalSeconds(availableStart, timelineRate);
        start = saturatedFrames(seconds * mediaRate);
    } else {
        start = rationalFrames(member(source, "start_time"), mediaRate);
    }
    // A source range that begins before the media's first frame starts at 0.
    if (start < 0) start = 0;

    const auto speed = speedFromEffects(clip);
    // Zero and negative speeds leave the start as it is, and so does a speed within a millionth of
    // 1.
    if (speed && *speed > 0 && std::fabs(*speed - 1) > 0.000001) {
        const std::int32_t scaled = saturatedFrames(static_cast<double>(start) * *speed);
        return scaled < 0 ? 0 : scaled;
    }
    return start;
}

}  // namespace tovrin::hub
