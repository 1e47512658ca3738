/*
 * Derives the identity of an AVB object from its property map, as a comparison key or as UMID
 * text, and parses and regroups such texts when they are typed in. Identity comes either from a
 * pair of 32-bit words or from a stored text or byte form: keys prefer the words, while UMID text
 * prefers the stored forms and builds from the words last. The long "smpte:" form is flattened to
 * "0x" and 64 hex digits, the same layout that is composed from the words, so both routes give
 * comparable texts. Failure is mostly reported as an empty optional; just the parser that replaces
 * a property value throws.
 */
#include "avb/AVBMobID.hpp"

#include <array>
#include <initializer_list>
#include <vector>

#include "avb/AVBError.hpp"
#include "avb/AVBReader.hpp"
#include "platform/Hex.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb {

namespace {

// The hint is consulted only when the key is absent: a key present with a value that is neither
// `int` nor `uint` gives none, even if the hint would be usable. An `int` of -1 gives 0xFFFFFFFF.
std::optional<std::uint32_t> word(const AVBPropertyMap& properties, std::string_view key, std::string_view hint) {
    const AVBValue* value = properties.find(key);
    if (!value) value = properties.find(hint);
    if (!value) return std::nullopt;
    if (auto i = value->asInt()) return static_cast<std::uint32_t>(*i);
    if (auto u = value->asUInt()) return static_cast<std::uint32_t>(*u);
    return std::nullopt;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The prefix must be passed in lower case, since only the text is folded. A text shorter than the
// prefix compares unequal, so callers need no length check.
bool startsWithLower(std::string_view text, std::string_view prefix) {
    return asciiLower(text.substr(0, prefix.size())) == prefix;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Letters past f still get values (g is 16), and 99 stands for no digit at all; parseUnsigned
// refuses both through its radix check.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// An unsigned integer parser's rules: optional "+", one or more digits of the
// radix and nothing else; "-" only before a zero value; none past `max`.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, int radix, std::uint64_t max) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int d = digitValue(c);
        if (d >= radix) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        // Checked after each digit, so the value is at most `max` before the next multiplication.
        // With the limits used here, up to 0xFFFFFFFF, the 64-bit arithmetic cannot wrap.
        if (value > max) return std::nullopt;
    }
    // Thus "-0" reads as 0 and "-1" is refused.
    if (negative && value != 0) return std::nullopt;
    return value;
}

// Drops every character that is not a hex digit, which removes dashes and blanks. The 0 of a "0x"
// prefix would survive as a digit, so callers that accept the prefix strip it first.
std::string hexDigitsLower(std::string_view text) {
    std::string out;
    for (char c : text)
        if (isHex(c)) out += c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

// Cuts pieces of the given lengths from the front and joins them with dashes. It stops at the
// first length that no longer fits, and what is left becomes a last piece: 10 digits with lengths
// 8 and 4 give groups of 8 and 2, so no digit is lost.
std::string grouped(std::string_view digits, std::initializer_list<std::size_t> lengths) {
    std::vector<std::string_view> pieces;
    for (std::size_t length : lengths) {
        if (digits.size() < length) break;
        pieces.push_back(digits.substr(0, length));
        digits.remove_prefix(length);
    }
    if (!digits.empty()) pieces.push_back(digits);
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += '-';
        out += pieces[i];
    }
    return out;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string hex2(unsigned v) {
    return platform::hexNumber(v & 0xFFu, 2, platform::HexCase::lower);
}

}  // namespace

// Each word falls back to its own hint separately, so a stored high word may be paired with a
// hinted low one. Both are needed; half a pair gives none.
std::optional<AVBMobID::Words> AVBMobID::hiLo(const AVBPropertyMap& properties) {
    auto hi = word(properties, "mob_id_hi", "mob_id_hi_hint");
    if (!hi) return std::nullopt;
    auto lo = word(properties, "mob_id_lo", "mob_id_lo_hint");
    if (!lo) return std::nullopt;
    return Words{*hi, *lo};
}

// Padding to eight digits keeps equal words equal as text: hi 0x12 and lo 0x34 give
// "00000012-00000034".
std::optional<std::string> AVBMobID::hiLoKey(const AVBPropertyMap& properties) {
    auto words = hiLo(properties);
    if (!words) return std::nullopt;
    std::string text = platform::hexNumber(words->first, 8);
    text += '-';
    platform::appendHexNumber(text, words->second, 8);
    return text;
}

// The words win over the text, so an object holding both is keyed by its words here; keys()
// returns both forms.
std::optional<std::string> AVBMobID::key(const AVBPropertyMap& properties) {
    if (auto k = hiLoKey(properties)) return k;
    const AVBValue* value = properties.find("mob_id");
    if (auto text = value ? value->asString() : nullptr; text && !text->empty()) return *text;
    return std::nullopt;
}

// Collects both forms, so that an object can be matched by whichever one the other side holds. The
// set is empty when the object has neither.
std::set<std::string> AVBMobID::keys(const AVBPropertyMap& properties) {
    std::set<std::string> out;
    if (auto k = hiLoKey(properties)) out.insert(*k);
    const AVBValue* value = properties.find("mob_id");
    if (auto text = value ? value->asString() : nullptr; text && !text->empty()) out.insert(*text);
    return out;
}

// Built once, on first use. The transparent comparison lets a string_view be looked up without
// making a string.
const std::set<std::string, std::less<>>& AVBMobID::hiLoPropertyNames() {
    static const std::set<std::string, std::less<>> names = {"mob_id_hi", "mob_id_lo", "mob_id_hi_hint",
                                                             "mob_id_lo_hint"};
    return names;
}

int AVBMobID::matchRank(const AVBChunk& chunk) {
    const std::string_view code = chunk.classId;
    if (code == "CMPO") {
        const AVBValue* type = chunk.properties.find("mob_type_id");
        const auto number = type ? type->asInt() : std::nullopt;
        // A CMPO whose type is missing or not an `int` ranks below one with an unlisted number
        // (50), but still above the other classes.
        if (!number) return 40;
        switch (*number) {
            case 1:
                return 90;
            case 2:
                return 100;
            case 3:
                return 70;
            default:
                return 50;
        }
    }
    if (code == "MSML") return 10;
    if (code == "FILE" || code == "WINF" || code == "UNXL" || code == "WINL" || code == "URLL" || code == "PRIT")
        return 15;
    return 20;
}

// Shows the bit pattern, not the signed number: an `int` of -1 gives "0xFFFFFFFF". A `uint` keeps
// its low 32 bits.
std::optional<std::string> AVBMobID::hexWord(const AVBValue& value) {
    std::uint32_t bits;
    if (auto i = value.asInt())
        bits = static_cast<std::uint32_t>(*i);
    else if (auto u = value.asUInt())
        bits = static_cast<std::uint32_t>(*u);
    else
        return std::nullopt;
    return "0x" + platform::hexNumber(bits, 8);
}

// Without a prefix, a single letter a to f anywhere makes the text hex: "1F" is 31, "10" is ten
// and "0x10" is 16. Blanks are not skipped here, so callers trim first.
std::optional<std::uint32_t> AVBMobID::parseHexOrDecimal(std::string_view text) {
    std::optional<std::uint64_t> value;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        value = parseUnsigned(text.substr(2), 16, 0xFFFFFFFFu);
    } else if (text.find_first_of("ABCDEFabcdef") != std::string_view::npos) {
        value = parseUnsigned(text, 16, 0xFFFFFFFFu);
    } else {
        value = parseUnsigned(text, 10, 0xFFFFFFFFu);
    }
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

AVBValue AVBMobID::parseUInt32(std::string_view text, const AVBValue& current) {
    const auto number = parseHexOrDecimal(platform::trimWhitespace(text));
    if (!number) throw AVBError::invalidPropertyValue("Expected hex (0x\u2026\u2026) or decimal UInt32");
    // The bits are kept when the current value is an `int`: "0xFFFFFFFF" is stored as -1, which
    // hexWord shows as "0xFFFFFFFF" again.
    if (current.asInt()) return AVBValue::int_(static_cast<std::int32_t>(*number));
    return AVBValue::uint(*number);
}

// The digits add up to 64: 20 fixed, 2 for the type byte, 10 fixed, 8 for `first`, 8 for `second`,
// 12 fixed and 4 for `code`.
std::string AVBMobID::composeUMIDText(std::uint32_t first, std::uint32_t second, std::uint32_t code,
                                      std::uint8_t typeByte) {
    std::string text = "0x060a2b34010101010101" + hex2(typeByte) + "0013000000";
    platform::appendHexNumber(text, first, 8, platform::HexCase::lower);
    // The low half of `second` goes before the high half: 0x12345678 is written as "56781234".
    platform::appendHexNumber(text, second & 0xFFFFu, 4, platform::HexCase::lower);
    platform::appendHexNumber(text, second >> 16, 4, platform::HexCase::lower);
    text += "060e2b347f7f";
    // The code is split into its low 7 bits and the next 7, the latter with the top bit set: 42
    // gives "2a80" and 300 gives "2c82". Bits above the fourteenth are not kept.
    text += hex2(code & 0x7Fu);
    text += hex2((code >> 7) | 0x80u);
    return text;
}

std::optional<std::string> AVBMobID::umidTextFromHiLo(const AVBPropertyMap& properties) {
    auto words = hiLo(properties);
    if (!words) return std::nullopt;
    // The low word goes first, the reverse of the order in Words and in hiLoKey.
    return composeUMIDText(words->second, words->first, 42, 0x0f);
}

// Tries the stored text, then the stored bytes, then the words. A form that is present but does
// not parse is passed over, so the next one still gets its chance.
std::optional<std::string> AVBMobID::umidText(const AVBPropertyMap& properties) {
    const AVBValue* mobId = properties.find("mob_id");
    if (auto text = mobId ? mobId->asString() : nullptr) {
        if (auto umid = parseLongText(*text)) return umid;
    }
    const AVBValue* mobData = properties.find("mob_id_data");
    if (auto data = mobData ? mobData->asData() : nullptr) {
        // The bytes carry no mark of their byte order here, so both are tried and the first that
        // yields a complete UMID wins. An AVBError from one attempt only moves on to the next.
        for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
            try {
                AVBReader reader(data->bytes(), order);
                if (auto umid = parseLongText(reader.readMobID())) return umid;
            } catch (const AVBError&) {
            }
        }
    }
    return umidTextFromHiLo(properties);
}

// Reads blank-separated tokens by their prefix, in whatever order follows the leading "smpte:".
// Unknown tokens are ignored and a repeated one replaces the earlier; all four parts must be there
// at the end.
std::optional<std::string> AVBMobID::parseLongText(std::string_view input) {
    const std::string text = platform::trimWhitespace(input);
    if (!startsWithLower(text, "smpte:")) return std::nullopt;
    std::optional<std::string> label, material;
    std::optional<unsigned> length;
    std::optional<std::array<unsigned, 3>> instance;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i])) ++i;
        std::size_t j = i;
        while (j < text.size() && !isSpace(text[j])) ++j;
        if (j == i) break;
        const std::string_view token(text.data() + i, j - i);
        i = j;
        if (startsWithLower(token, "smpte:")) {
            label = std::string(token.substr(6));
        } else if (startsWithLower(token, "len:")) {
            auto v = parseUnsigned(token.substr(4), 10, 255);
            // A bad length does not return at once but clears the value, which the check after the
            // loop refuses.
            length = v ? std::optional<unsigned>(static_cast<unsigned>(*v)) : std::nullopt;
        } else if (startsWithLower(token, "inst:")) {
            std::vector<std::string_view> pieces;
            std::string_view rest = token.substr(5);
            while (!rest.empty()) {
                const auto dot = rest.find('.');
                const auto piece = rest.substr(0, dot);
                // Empty pieces are skipped, so "1..2.3" still counts as three numbers.
                if (!piece.empty()) pieces.push_back(piece);
                if (dot == std::string_view::npos) break;
                rest.remove_prefix(dot + 1);
            }
            if (pieces.size() != 3) return std::nullopt;
            std::array<unsigned, 3> numbers{};
            for (std::size_t k = 0; k < 3; ++k) {
                auto v = parseUnsigned(pieces[k], 10, 255);
                if (!v) return std::nullopt;
                numbers[k] = static_cast<unsigned>(*v);
            }
            instance = numbers;
        } else if (startsWithLower(token, "material:")) {
            // Dashes in the material part vanish here, so grouped and plain digits read alike; the
            // count of 32 is checked after the loop.
            material = hexDigitsLower(token.substr(9));
        }
    }
    if (!label || label->size() != 24) return std::nullopt;
    for (char c : *label)
        if (!isHex(c)) return std::nullopt;
    if (!length || !instance || !material || material->size() != 32) return std::nullopt;
    // The parts make 2 + 24 + 2 + 6 + 32 = 66 characters. For example "len:19" adds "13" and
    // "inst:0.0.1" adds "000001".
    std::string out = "0x" + asciiLower(*label) + hex2(*length);
    for (auto n : *instance) out += hex2(n);
    out += *material;
    if (out.size() != 66) return std::nullopt;
    return out;
}

std::optional<std::string> AVBMobID::groupedUMIDText(std::string_view text) {
    const bool prefixed = startsWithLower(text, "0x");
    // Removed before the digits are collected, since its 0 would make 65 of them. The result
    // carries the prefix again if the input had one.
    if (prefixed) text.remove_prefix(2);
    const std::string digits = hexDigitsLower(text);
    if (digits.size() != 64) return std::nullopt;
    const std::string_view d(digits);
    std::string out = prefixed ? "0x" : "";
    // The groups come out as 8-8-8-2-6-8-4-4-4-12. Dashes in the input are ignored, so text
    // already grouped this way comes back with the same grouping.
    out += grouped(d.substr(0, 24), {8, 8, 8});
    out += "-";
    out += d.substr(24, 2);
    out += "-";
    out += d.substr(26, 6);
    out += "-";
    out += grouped(d.substr(32), {8, 4, 4, 4, 12});
    return out;
}

// Unlike groupedUMIDText, this trims its input and leaves a "0x" prefix out of the result.
std::optional<std::string> AVBMobID::groupedUUIDText(std::string_view input) {
    const std::string trimmed = platform::trimWhitespace(input);
    std::string_view text(trimmed);
    if (startsWithLower(text, "0x")) text.remove_prefix(2);
    const std::string digits = hexDigitsLower(text);
    if (digits.size() != 32) return std::nullopt;
    return grouped(digits, {8, 4, 4, 4, 12});
}

// Never refuses: text of no known form comes back trimmed but otherwise unchanged, so callers that
// need a verdict ask isValidText. The "smpte:" form is returned before digits are counted, because
// its labels contain hex letters too.
std::string AVBMobID::normalizedText(std::string_view text) {
    const std::string trimmed = platform::trimWhitespace(text);
    if (trimmed.empty()) return trimmed;
    if (startsWithLower(trimmed, "smpte:")) return trimmed;
    if (auto umid = groupedUMIDText(trimmed)) return *umid;
    if (auto uuid = groupedUUIDText(trimmed)) return *uuid;
    return trimmed;
}

// A "smpte:" text is accepted by its prefix alone, and parseLongText decides whether its parts are
// complete. Empty text is not valid, though normalizedText passes it through.
bool AVBMobID::isValidText(std::string_view text) {
    const std::string trimmed = platform::trimWhitespace(text);
    if (startsWithLower(trimmed, "smpte:")) return true;
    return groupedUMIDText(trimmed).has_value() || groupedUUIDText(trimmed).has_value();
}

}  // namespace tovrin::avb
