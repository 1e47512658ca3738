/*
 * Writes a marker's provenance as JSON text inside JSON text: the vendor's description is
 * serialised first, and the resulting string is stored in an outer object that is serialised in
 * turn. The attribute functions turn raw name and text pairs into values for such a description,
 * with parseDecimalInteger deciding whether an integer attribute can be written as a number.
 */
#include "otio/MarkerProvenance.hpp"

#include <array>
#include <limits>

#include "otio/OTIODravisKeys.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::otio {

namespace K = OTIODravisKeys;

Json jsonText(std::string_view text) {
    return platform::sanitizeUtf8(text);
}

std::string markerProvenanceText(const MarkerProvenanceEnvelope& envelope, std::string_view vendor,
                                 const Json& description) {
    Json vendors = Json::object();
    // Stored as a string, not a nested object, so a reader must parse twice. If the description
    // cannot be written, only this string becomes "{}" and the outer fields survive.
    vendors[platform::sanitizeUtf8(vendor)] = compactTextOrEmptyObject(description);
    Json outer = Json::object();
    outer[std::string(K::provenanceTrackLabel)] = jsonText(envelope.trackLabel);
    outer[std::string(K::provenanceSource)] = jsonText(envelope.source);
    outer[std::string(K::provenanceVendorNamespaces)] = std::move(vendors);
    const std::array<std::pair<std::string_view, const std::optional<std::string>*>, 4> optionals{{
        {K::provenanceExternalId, &envelope.externalId},
        {K::provenanceOriginalColor, &envelope.originalColor},
        {K::provenanceUser, &envelope.user},
        {K::provenanceDate, &envelope.date},
    }};
    for (const auto& [key, value] : optionals) {
        // Tests presence, not content: an empty user is still written as "".
        if (*value) outer[std::string(key)] = jsonText(**value);
    }
    return compactTextOrEmptyObject(outer);
}

bool isIntegerAttribute(std::string_view name) noexcept {
    return name == "_ATN_CRM_LENGTH" || name == "_ATN_CRM_LONG_CREATE_DATE" || name == "_ATN_CRM_LONG_MOD_DATE";
}

std::optional<std::int64_t> parseDecimalInteger(std::string_view text, bool saturate) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The magnitude may reach 2^63 only for a negative value.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Compares before multiplying, so magnitude itself cannot wrap. For a positive value
        // ending in 8, 922337203685477580 exceeds (limit - 8) / 10 and overflows; ending in 7 it
        // just fits.
        if (overflow || magnitude > (limit - digit) / 10) {
            overflow = true;
            // Keeps scanning after an overflow, so a later non-digit still gives none, even with
            // saturate.
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (overflow) {
        if (!saturate) return std::nullopt;
        magnitude = limit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // 2^63 has no positive Int64 counterpart to negate, so the minimum is returned directly.
    return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
}

Json attributeValue(std::string_view name, std::string_view text) {
    if (isIntegerAttribute(name)) {
        // Parsed without saturate: a number past the 64-bit range stays as text with its digits
        // intact.
        if (const auto value = parseDecimalInteger(text)) return *value;
    }
    return jsonText(text);
}

Json attributeList(const std::map<std::string, std::string>& attributes) {
    Json list = Json::object();
    // Names that become equal once mended share one key, and the later one in map order replaces
    // the earlier.
    for (const auto& [name, text] : attributes) list[platform::sanitizeUtf8(name)] = attributeValue(name, text);
    return list;
}

const Json& descriptiveMetadataDefinition() {
    // nlohmann reads a list of pairs that each start with a string as an object. The static is
    // built on the first call, and the reference returned stays valid afterwards.
    static const Json definition = {
        {"ClassName", "DataDef"},
        {"Description", "Descriptive metadata"},
        {"Identification", "01030201-1000-0000-060e-2b3404010101"},
        {"Name", "DataDef_DescriptiveMetadata"},
    };
    return definition;
}

}  // namespace tovrin::otio
