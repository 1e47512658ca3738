#include "Tovrin/model/PropertyValueParsing.hpp"

#include <clocale>
#include <cstdlib>
#include <limits>

#include <locale.h>

#include "avb/AVBError.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/AVBWriter.hpp"
#include "platform/Hex.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::PropertyValueParsing {

namespace {

using avb::AVBError;
using avb::AVBValue;

int digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

// An optional sign, then at least one digit and nothing else; the magnitude
// must not pass `limit`.
struct SignedMagnitude {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

std::optional<SignedMagnitude> readNumber(std::string_view text, int base, std::uint64_t limit) {
    SignedMagnitude result;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        result.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0) return std::nullopt;
        const auto d = static_cast<std::uint64_t>(digit);
        if (result.magnitude > (limit - d) / static_cast<std::uint64_t>(base)) return std::nullopt;
        result.magnitude = result.magnitude * static_cast<std::uint64_t>(base) + d;
    }
    return result;
}

std::optional<std::uint64_t> readUnsigned(std::string_view text, int base, std::uint64_t limit) {
    auto number = readNumber(text, base, limit);
    if (!number || (number->negative && number->magnitude != 0)) return std::nullopt;
    return number->magnitude;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The hexadecimal digits a prefix ("0x" in any case, or "$") introduces;
// none when the text has no such prefix.
std::optional<std::string_view> prefixedHex(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
    if (!text.empty() && text[0] == '$') return text.substr(1);
    return std::nullopt;
}

std::optional<std::uint64_t> readUnsignedText(std::string_view text, bool hexMode, std::uint64_t limit) {
    if (text.empty()) return std::nullopt;
    if (auto digits = prefixedHex(text)) return readUnsigned(*digits, 16, limit);
    return readUnsigned(text, hexMode ? 16 : 10, limit);
}

std::optional<bool> parseBool(std::string_view text) {
    const std::string word = lowered(text);
    if (word == "true" || word == "1" || word == "yes") return true;
    if (word == "false" || word == "0" || word == "no") return false;
    return std::nullopt;
}

std::optional<double> parseDouble(const std::string& text) {
    if (text.empty()) return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!cLocale) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    // The whole text, an embedded NUL included, must be the number.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parseRef(std::string_view text) {
    if (text == "null") return 0;
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    auto number = readUnsigned(text, 10, std::numeric_limits<std::uint32_t>::max());
    if (!number) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

[[noreturn]] void refuse(std::string_view key, std::string_view needs) {
    throw AVBError::invalidPropertyValue(std::string(key) + " " + std::string(needs));
}

using avb::AVBFieldRule;
constexpr AVBFieldRule kInt32 =
    AVBFieldRule::range(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());

// What a whole-number field needs, in the mode the editor shows numbers in.
// Hex mode shows an `int` as its 32-bit pattern: every pattern is a number
// of a full `int`, and those of a field from 0 up are its range in hex; a
// narrower signed field's patterns make no one range, so its bounds stay
// decimal.
std::string wholeNumberNeeds(const AVBFieldRule& rule, bool hexMode) {
    if (hexMode && rule == kInt32) return "needs a whole number from 0x0 to 0xFFFFFFFF";
    if (hexMode && rule.min >= 0)
        return "needs a whole number from 0x" + platform::hexNumber(static_cast<std::uint64_t>(rule.min)) + " to 0x" +
               platform::hexNumber(static_cast<std::uint64_t>(rule.max));
    return rule.needs();
}

// A string the stored form can hold: every bin text is a counted string,
// whose count leaves out the one value that marks no text.
bool fitsCountedString(const AVBValue& value) {
    try {
        avb::AVBWriter(avb::AVBByteOrder::little).writeStringValue(value);
        return true;
    } catch (const AVBError&) {
        return false;
    }
}

}  // namespace

std::optional<std::int32_t> parseInt32Text(std::string_view text, bool hexMode) {
    const std::string t = platform::trimWhitespace(text);
    if (t.empty()) return std::nullopt;
    if (prefixedHex(t) || hexMode) {
        auto bits = readUnsignedText(t, hexMode, std::numeric_limits<std::uint32_t>::max());
        if (!bits) return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*bits));
    }
    constexpr std::uint64_t largestMagnitude = std::uint64_t{1} << 31;
    auto number = readNumber(t, 10, largestMagnitude);
    if (!number) return std::nullopt;
    if (!number->negative && number->magnitude == largestMagnitude) return std::nullopt;
    const auto magnitude = static_cast<std::int64_t>(number->magnitude);
    return static_cast<std::int32_t>(number->negative ? -magnitude : magnitude);
}

std::optional<std::uint64_t> parseUInt64Text(std::string_view text, bool hexMode) {
    return readUnsignedText(platform::trimWhitespace(text), hexMode, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::string> formatHex(const AVBValue& value, bool hexMode) {
    if (auto u = value.asUInt()) return hexMode ? "0x" + platform::hexNumber(*u) : std::to_string(*u);
    if (auto i = value.asInt())
        return hexMode ? "0x" + platform::hexNumber(static_cast<std::uint32_t>(*i)) : std::to_string(*i);
    return std::nullopt;
}

AVBValue parsePropertyValue(std::string_view text, const std::optional<AVBValue>& current, std::string_view key,
                            bool hexMode, const std::optional<AVBFieldRule>& rule) {
    const std::string t = platform::trimWhitespace(text);
    // The reasons name the property and what it takes, as the AAF editor's
    // do, with the minus sign a reader expects of a number.
    if (avb::AVBMobID::hiLoPropertyNames().contains(key)) {
        if (!current) return AVBValue::string(t, avb::AVBStringForm::macRoman);
        if (!avb::AVBMobID::parseHexOrDecimal(t))
            refuse(key, "needs a whole number from 0 to 4294967295, or from 0x00000000 to 0xFFFFFFFF");
        return avb::AVBMobID::parseUInt32(t, *current);
    }
    if (!current) return AVBValue::string(t, avb::AVBStringForm::macRoman);

    switch (current->kind()) {
        case AVBValue::Kind::int_: {
            const AVBFieldRule range = rule && rule->kind == AVBFieldRule::Kind::wholeNumber ? *rule : kInt32;
            if (auto v = parseInt32Text(t, hexMode); v && range.holds(AVBValue::int_(*v))) return AVBValue::int_(*v);
            refuse(key, wholeNumberNeeds(range, hexMode));
        }
        case AVBValue::Kind::uint: {
            const bool narrow = rule && rule->kind == AVBFieldRule::Kind::wholeNumber;
            if (auto v = parseUInt64Text(t, hexMode); v && (!narrow || rule->holds(AVBValue::uint(*v))))
                return AVBValue::uint(*v);
            if (narrow) refuse(key, wholeNumberNeeds(*rule, hexMode));
            refuse(key, hexMode ? "needs a whole number from 0x0 to 0xFFFFFFFFFFFFFFFF"
                                : "needs a whole number from 0 to 18446744073709551615");
        }
        case AVBValue::Kind::string: {
            // The null form writes its marker alone, so a text would be lost
            // on save: a typed text takes MacRoman (whose writer falls back to
            // UTF-8 for what MacRoman cannot hold).
            auto form = current->stringForm().value_or(avb::AVBStringForm::macRoman);
            if (form == avb::AVBStringForm::null && !t.empty()) form = avb::AVBStringForm::macRoman;
            AVBValue value = AVBValue::string(t, form);
            if (!fitsCountedString(value)) refuse(key, "needs a text the bin can store: at most 65534 bytes");
            if (rule && rule->kind != AVBFieldRule::Kind::wholeNumber && !rule->holds(value))
                refuse(key, rule->needs());
            return value;
        }
        case AVBValue::Kind::bool_:
            if (auto v = parseBool(t)) return AVBValue::bool_(*v);
            refuse(key, "needs one of false, true");
        case AVBValue::Kind::double_:
            if (auto v = parseDouble(t)) return AVBValue::double_(*v);
            refuse(key, "needs a number such as 23.976");
        case AVBValue::Kind::ref:
            if (auto v = parseRef(t)) return AVBValue::ref(*v);
            refuse(key, "needs an object number such as #12, or null");
        case AVBValue::Kind::data:
        case AVBValue::Kind::refs:
        case AVBValue::Kind::list:
        case AVBValue::Kind::dict:
            break;
    }
    refuse(key, "cannot be edited");
}

}  // namespace tovrin::PropertyValueParsing
