#pragma once

#include <string>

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

// Shortest round-trip text of a double: "25.0", "0.5", "1e-05", "1e+21",
// "-0.0". The exponent form is used below 1e-4 and from 2^54 up (in magnitude).
// Non-finite values give "nan", "inf" and "-inf".
std::string formatDouble(double value);

}  // namespace tovrin::platform
