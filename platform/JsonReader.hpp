#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovrin::platform {

// Deeper nesting is refused, so no later walk, copy or write of a value that
// was read can exhaust the stack.
inline constexpr std::size_t kJsonMaxDepth = 512;

// The one strict JSON reader: RFC 8259 in UTF-8, any value at the top level.
// A leading UTF-8 byte-order mark is skipped; UTF-16 and UTF-32 text, invalid
// UTF-8, lone surrogates, comments, trailing commas, NaN and Infinity, numbers
// that overflow a double and nesting deeper than kJsonMaxDepth are refused.
// Integers beyond 64 bits read as doubles. Of duplicate keys the last
// occurrence wins. Throws PlatformError(json) "Invalid JSON at byte N", N
// counted from the first byte given (the byte-order mark included).
nlohmann::json readJson(std::span<const std::uint8_t> bytes);
nlohmann::json readJson(std::string_view text);

// What the validate-only pass reports of a text that readJson would accept.
struct JsonScan {
    bool rootIsObject = false;
    // The root object's member under the key asked for, when it is a text
    // (the last occurrence of the key decides, as in readJson).
    std::optional<std::string> rootText;
};

// The same rules as readJson, without building any value: memory stays
// proportional to the nesting depth and the longest text, not to the input.
// None when readJson would throw.
std::optional<JsonScan> scanJson(std::span<const std::uint8_t> bytes, std::string_view rootKey);

}  // namespace tovrin::platform
