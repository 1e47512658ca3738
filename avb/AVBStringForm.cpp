#include "avb/AVBStringForm.hpp"

#include <array>
#include <cstring>

#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb {

namespace {

constexpr std::array<std::string_view, 6> kRawValues = {"null",         "macRoman",     "utf8",
                                                        "utf8Prefixed", "utf8Inverted", "macRomanInverted"};

std::string asText(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Most stored names are plain ASCII: eight bytes are looked at per step, and
// the last step of a text of eight bytes or more takes its last eight bytes,
// which may overlap the step before, rather than one byte at a time.
bool anyHighByte(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const std::size_t n = bytes.size();
    const std::uint8_t* p = bytes.data();
    std::uint64_t word;
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] >= 0x80) return true;
        return false;
    }
    for (std::size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&word, p + i, 8);
        if (word & kHigh) return true;
    }
    std::memcpy(&word, p + n - 8, 8);
    return (word & kHigh) != 0;
}

std::span<const std::uint8_t> withoutEndNuls(std::span<const std::uint8_t> bytes) {
    std::size_t begin = 0, end = bytes.size();
    while (begin < end && bytes[begin] == 0) ++begin;
    while (end > begin && bytes[end - 1] == 0) --end;
    return bytes.subspan(begin, end - begin);
}

// In UTF-8 a zero byte is always U+0000, so the bytes are trimmed before the
// one text is built.
std::string trimmedText(std::span<const std::uint8_t> bytes) {
    return asText(withoutEndNuls(bytes));
}

}  // namespace

std::string_view AVBStringForms::rawValue(AVBStringForm form) {
    return kRawValues[static_cast<std::size_t>(form)];
}

std::optional<AVBStringForm> AVBStringForms::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i)
        if (kRawValues[i] == raw) return static_cast<AVBStringForm>(i);
    return std::nullopt;
}

std::string trimNulCharacters(std::string_view text) {
    // In UTF-8 a zero byte is always the character U+0000.
    std::size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == '\0') ++begin;
    while (end > begin && text[end - 1] == '\0') --end;
    return std::string(text.substr(begin, end - begin));
}

std::string decodeUTF8String(std::span<const std::uint8_t> stored) {
    std::size_t begin = 0, end = stored.size();
    if (stored.size() >= 2 && stored[0] == 0 && stored[1] == 0) {
        begin = 2;
    } else {
        while (begin < end && stored[begin] == 0) ++begin;
    }
    while (end > begin && stored[end - 1] == 0) --end;
    auto rest = stored.subspan(begin, end - begin);
    if (!platform::isValidUtf8(rest)) return {};
    return asText(rest);
}

std::optional<AVBPlainText> AVBStringForms::plainText(std::span<const std::uint8_t> stored) {
    if (anyHighByte(stored)) return std::nullopt;
    // ASCII is valid UTF-8 with no high byte: only the prefix tells its form.
    const bool prefixed = stored.size() >= 3 && stored[0] == 0 && stored[1] == 0;
    return AVBPlainText{withoutEndNuls(stored), prefixed ? AVBStringForm::utf8Prefixed : AVBStringForm::macRoman};
}

AVBDecodedString AVBStringForms::decode(std::span<const std::uint8_t> stored, bool allowInverted) {
    const std::size_t n = stored.size();
    if (n == 0) return {{}, AVBStringForm::macRoman};

    if (const auto plain = plainText(stored)) return {asText(plain->text), plain->form};
    const bool prefixed = n >= 3 && stored[0] == 0 && stored[1] == 0;
    if (prefixed) {
        auto rest = stored.subspan(2);
        if (platform::isValidUtf8(rest)) return {trimmedText(rest), AVBStringForm::utf8Prefixed};
    }
    if (platform::isValidUtf8(stored)) return {trimmedText(stored), AVBStringForm::utf8};
    if (allowInverted && n >= 5) {
        std::string complemented(n, '\0');
        std::size_t high = 0;
        for (std::size_t i = 0; i < n; ++i) {
            complemented[i] = static_cast<char>(0xFF - stored[i]);
            if (stored[i] >= 0x80) ++high;
        }
        if (platform::isValidUtf8(std::string_view(complemented)))
            return {trimNulCharacters(complemented), AVBStringForm::utf8Inverted};
        if (2 * high >= n) {
            bool hasLetter = false;
            for (char c : complemented) {
                if (platform::isAlphabetic(platform::macRomanCodePoint(static_cast<std::uint8_t>(c)))) {
                    hasLetter = true;
                    break;
                }
            }
            if (hasLetter) {
                return {trimNulCharacters(platform::decodeMacRoman(platform::bytesOf(complemented))),
                        AVBStringForm::macRomanInverted};
            }
        }
    }
    // MacRoman maps every byte, so this decoding cannot fail.
    return {platform::decodeMacRoman(withoutEndNuls(stored)), AVBStringForm::macRoman};
}

}  // namespace tovrin::avb
