#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "otio/OTIOBuilders.hpp"

// The marker provenance text that every companion export writes under a
// marker's "markerProvenance": one compact, key-sorted JSON object. Its outer
// object is the same for every toolkit; what each toolkit knows of the
// marker travels inside it as a second JSON text under "vendorNamespaces".
namespace tovrin::otio {

// The outer object's fields; the optional ones are left out when absent.
struct MarkerProvenanceEnvelope {
    std::string trackLabel;
    std::string source;
    std::optional<std::string> externalId;
    std::optional<std::string> originalColor;
    std::optional<std::string> user;
    std::optional<std::string> date;
};

// {"trackLabel", "source", "vendorNamespaces": {vendor: the compact text of
// `description`}, and each present optional}. A description that cannot be
// written becomes "{}", and so does a whole text that cannot. Texts that are
// not UTF-8 are mended first (each bad byte U+FFFD), so "{}" never stands for
// a file's text.
std::string markerProvenanceText(const MarkerProvenanceEnvelope& envelope, std::string_view vendor,
                                 const Json& description);

// A text as a JSON string value, mended to UTF-8.
Json jsonText(std::string_view text);

// The three attributes whose values a description writes as integers:
// "_ATN_CRM_LENGTH", "_ATN_CRM_LONG_CREATE_DATE" and "_ATN_CRM_LONG_MOD_DATE".
bool isIntegerAttribute(std::string_view name) noexcept;
// An optional "+" or "-" and at least one digit, nothing else. A value past
// the signed 64-bit range gives none, or with `saturate` the end of the range
// on its side.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text, bool saturate = false) noexcept;
// The attribute's value as a description writes it: an integer for the three
// integer attributes when their text parses, the text otherwise.
Json attributeValue(std::string_view name, std::string_view text);
// {"name": attributeValue, ...} of every attribute.
Json attributeList(const std::map<std::string, std::string>& attributes);

// The data definition every marker description carries: descriptive
// metadata, with its SMPTE label in AAF text form.
const Json& descriptiveMetadataDefinition();

}  // namespace tovrin::otio
