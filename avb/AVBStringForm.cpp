#include "avb/AVBStringForm.hpp"

#include <array>

#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb {

namespace {

constexpr std::array<std::string_view, 6> kRawValues = {"null",         "macRoman",     "utf8",
                                                        "utf8Prefixed", "utf8Inverted", "macRomanInverted"};

std::string asText(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool anyHighByte(std::span<const std::uint8_t> bytes) {
    for (auto b : bytes)
        if (b >= 0x80) return true;
    return false;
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

AVBDecodedString AVBStringForms::decode(std::span<const std::uint8_t> stored, bool allowInverted) {
    const std::size_t n = stored.size();
    if (n == 0) return {{}, AVBStringForm::macRoman};

    if (n >= 3 && stored[0] == 0 && stored[1] == 0) {
        auto rest = stored.subspan(2);
        if (platform::isValidUtf8(rest)) return {trimNulCharacters(asText(rest)), AVBStringForm::utf8Prefixed};
    }
    if (platform::isValidUtf8(stored)) {
        return {trimNulCharacters(asText(stored)), anyHighByte(stored) ? AVBStringForm::utf8 : AVBStringForm::macRoman};
    }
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
    std::size_t begin = 0, end = n;
    while (begin < end && stored[begin] == 0) ++begin;
    while (end > begin && stored[end - 1] == 0) --end;
    // MacRoman maps every byte, so this decoding cannot fail.
    return {platform::decodeMacRoman(stored.subspan(begin, end - begin)), AVBStringForm::macRoman};
}

}  // namespace tovrin::avb
