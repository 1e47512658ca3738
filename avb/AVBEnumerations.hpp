#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avb/AVBPropertyMap.hpp"

namespace tovrin::avb {

class Kelmar;

// One code of an enumerated property and its label.
struct AVBEnumCase {
    std::int32_t raw = 0;
    std::string label;

    // "sound (2)".
    std::string displayLabel() const;
    std::size_t hashValue() const;

    friend bool operator==(const AVBEnumCase&, const AVBEnumCase&) = default;
};

// The labels of the small integer codes stored in decoded properties.
namespace AVBPropertyEnum {

// The key's table in table order; none when the key has none ("flags" has one
// only for the class TCCP).
std::optional<std::vector<AVBEnumCase>> cases(std::string_view key,
                                              std::optional<std::string_view> classId = std::nullopt);
std::optional<std::string> label(std::string_view key, std::int32_t raw,
                                 std::optional<std::string_view> classId = std::nullopt);
// The fixed texts a string property may take ("compress_method" only).
std::optional<std::vector<std::string>> stringChoices(std::string_view key);

}  // namespace AVBPropertyEnum

// Display names of effect parameters, by their identifier.
namespace AVBParameterNames {

// The identifier is trimmed of white space, then of braces, then lower-cased.
std::optional<std::string> name(std::string_view identifier);
// By the map's "uuid" text.
std::optional<std::string> nameForProperties(const AVBPropertyMap& properties);
// By the "uuid" of the chunk; none when the chunk cannot be fetched.
std::optional<std::string> nameForChunk(std::uint32_t index, Kelmar& document);

}  // namespace AVBParameterNames

}  // namespace tovrin::avb

template <>
struct std::hash<tovrin::avb::AVBEnumCase> {
    std::size_t operator()(const tovrin::avb::AVBEnumCase& c) const { return c.hashValue(); }
};
