#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "avb/AVBFieldRule.hpp"
#include "avb/AVBValue.hpp"

// Typed text into a bin property's value, and integers into the editor's
// hexadecimal text. Every function first trims white space and line breaks
// from both ends; white space inside makes a number fail.
namespace tovrin::PropertyValueParsing {

// The value of the kind the property holds now (`current`; none when it has
// no value yet, which gives a MacRoman string), within `rule` when the field
// that stores the property holds less than that kind (Kelmar::fieldRule).
// Throws AVBError::invalidPropertyValue with what the property needs, named
// by its key: "length needs a whole number from −2147483648 to 2147483647",
// "mc_mode needs a whole number from 0 to 255" (from 0x0 to 0xFF in hex
// mode), "needs one of false, true", "needs a number such as 23.976", "needs
// a text the bin can store: at most 65534 bytes", "needs a UUID such as …",
// "cannot be edited" (data, references, lists and dictionaries), ...
avb::AVBValue parsePropertyValue(std::string_view text, const std::optional<avb::AVBValue>& current,
                                 std::string_view key, bool hexMode,
                                 const std::optional<avb::AVBFieldRule>& rule = std::nullopt);

// "0x…" or "$…" hexadecimal in any mode (a 32-bit pattern: 0xFFFFFFFF is -1),
// all hexadecimal in hex mode, else signed decimal.
std::optional<std::int32_t> parseInt32Text(std::string_view text, bool hexMode);
// The same over 64 unsigned bits; "-0" is 0, any other "-" fails.
std::optional<std::uint64_t> parseUInt64Text(std::string_view text, bool hexMode);

// An `int` or `uint` as the editor shows it: "0xFF" (upper-case digits, no
// leading zeros, an `int` as its 32-bit pattern) in hex mode, else decimal.
// None for every other kind.
std::optional<std::string> formatHex(const avb::AVBValue& value, bool hexMode);

}  // namespace tovrin::PropertyValueParsing
