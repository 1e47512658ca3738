#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "avb/AVBChunk.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBValue.hpp"

// MobID keys, ranks and UMID texts of AVB objects: pure functions of their arguments.
namespace tovrin::avb::AVBMobID {

using Words = std::pair<std::uint32_t, std::uint32_t>;  // (hi, lo)

// "mob_id_hi" (else "mob_id_hi_hint") and "mob_id_lo" (else "mob_id_lo_hint");
// an `int` gives its bit pattern, a `uint` its low 32 bits, anything else none.
std::optional<Words> hiLo(const AVBPropertyMap& properties);
// "%08X-%08X" of the words, else a non-empty "mob_id" text as stored.
std::optional<std::string> key(const AVBPropertyMap& properties);
inline std::optional<std::string> mobKey(const AVBPropertyMap& properties) {
    return key(properties);
}
std::optional<std::string> hiLoKey(const AVBPropertyMap& properties);
std::set<std::string> keys(const AVBPropertyMap& properties);
const std::set<std::string, std::less<>>& hiLoPropertyNames();

// Orders chunks sharing a MobID, higher first: master 100, composition 90,
// source 70, other CMPO 50 or 40, locators 15, MSML 10, anything else 20.
int matchRank(const AVBChunk& chunk);

// "0x%08X" of an `int` or `uint` word.
std::optional<std::string> hexWord(const AVBValue& value);
// Trims, then parses hex or decimal; keeps the current value's case.
// Throws invalidPropertyValue "Expected hex (0x……) or decimal UInt32".
AVBValue parseUInt32(std::string_view text, const AVBValue& current);
std::optional<std::uint32_t> parseHexOrDecimal(std::string_view text);

// "0x" and 64 lower-case digits of a basic UMID built from two words.
std::string composeUMIDText(std::uint32_t first, std::uint32_t second, std::uint32_t code, std::uint8_t typeByte);
std::optional<std::string> umidTextFromHiLo(const AVBPropertyMap& properties);
std::optional<std::string> umidText(const AVBPropertyMap& properties);
std::optional<std::string> parseLongText(std::string_view text);
std::optional<std::string> groupedUMIDText(std::string_view text);
std::optional<std::string> groupedUUIDText(std::string_view text);
std::string normalizedText(std::string_view text);
bool isValidText(std::string_view text);

}  // namespace tovrin::avb::AVBMobID
