#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovrin::platform {

enum class JsonStyle {
    pretty,   // two-space indent, "key" : value, one member a line
    compact,  // no white space at all
};

// Writes JSON the way every export of this program does: keys sorted by their
// bytes (nlohmann::json keeps them so), "/" written as "\/", non-ASCII left as
// UTF-8, integers without a fraction, doubles in the shortest form that reads
// back exactly and always with a fraction or an exponent ("25.0", "1e-05").
// A NaN or infinite number throws PlatformError(json).
std::string writeJson(const nlohmann::json& value, JsonStyle style);

// The same, keeping members in insertion order, for the few texts that are
// written without sorted keys.
std::string writeJson(const nlohmann::ordered_json& value, JsonStyle style);

// Appends `text` as a JSON string the way the writers above write it:
// quoted, "/" as "\/", the short escapes, other control bytes as \u00xx,
// non-ASCII left as UTF-8. False when the text is not UTF-8, with `out`
// holding the quote and the text up to its last escape before the fault.
// For texts of a fixed shape that an export makes by the thousand, where a
// writer of its own for each would cost more than the text.
template <typename Buffer>
bool appendJsonString(Buffer& out, std::string_view text);
extern template bool appendJsonString(std::string&, std::string_view);
extern template bool appendJsonString(std::vector<std::uint8_t>&, std::string_view);

// Shortest round-trip text of a double: "25.0", "0.5", "1e-05", "1e+21",
// "-0.0". The exponent form is used below 1e-4 and from 2^54 up (in magnitude).
// Non-finite values give "nan", "inf" and "-inf".
std::string formatDouble(double value);

}  // namespace tovrin::platform
