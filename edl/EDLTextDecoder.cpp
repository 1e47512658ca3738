#include "edl/EDLTextDecoder.hpp"

#include <algorithm>
#include <array>

#include "edl/EDLText.hpp"
#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::edl::EDLTextDecoder {

Result decode(std::span<const std::uint8_t> bytes) {
    return detectAndDecode(bytes);
}

std::string decodeText(std::span<const std::uint8_t> bytes) {
    return std::move(decode(bytes).text);
}

Result detectAndDecode(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {"", "empty"};
    if (auto text = decodeByteOrderMark(bytes)) return {dropLeadingBOM(std::move(*text)), "utf16"};
    if (platform::isValidUtf8(bytes)) {
        return {dropLeadingBOM(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())), "utf8"};
    }
    if (auto cyrillic = bestCyrillic(bytes); cyrillic && cyrillic->cyrillicCount > 0) {
        return {dropLeadingBOM(std::move(cyrillic->text)), std::move(cyrillic->encodingName)};
    }
    // MacRoman maps every byte, so the Latin-1 step is reached only in name.
    return {dropLeadingBOM(platform::decodeMacRoman(bytes)), "macRoman"};
}

std::optional<std::string> decodeByteOrderMark(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) return std::nullopt;
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) return platform::decodeUtf16(bytes, platform::Endian::big);
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) return platform::decodeUtf16(bytes, platform::Endian::little);
    return std::nullopt;
}

bool looksLikeBOMlessUTF16(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || bytes.size() % 2 != 0) return false;
    std::size_t evenZeros = 0;
    std::size_t oddZeros = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        if (bytes[i] == 0) ++evenZeros;
        if (bytes[i + 1] == 0) ++oddZeros;
    }
    const double half = static_cast<double>(bytes.size()) / 2.0;
    return static_cast<double>(std::max(evenZeros, oddZeros)) / half > 0.3;
}

std::optional<CyrillicCandidate> bestCyrillic(std::span<const std::uint8_t> bytes) {
    if (looksLikeBOMlessUTF16(bytes)) return std::nullopt;
    struct CodePage {
        const char* converter;
        const char* name;
    };
    static constexpr std::array<CodePage, 3> codePages{{
        {"ibm-866", "dosRussian"},
        {"macos-7_3-10.2", "macCyrillic"},
        {"windows-1251", "windowsCP1251"},
    }};
    std::optional<CyrillicCandidate> best;
    for (const CodePage& page : codePages) {
        auto text = platform::decodeCodePage(bytes, page.converter);
        if (!text) continue;
        const std::size_t count = cyrillicCount(*text);
        if (!best || count > best->cyrillicCount) best = CyrillicCandidate{std::move(*text), page.name, count};
    }
    return best;
}

std::size_t cyrillicCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if ((text::nextCodePoint(text, pos) & ~char32_t{0xFF}) == 0x400) ++count;
    }
    return count;
}

std::string dropLeadingBOM(std::string text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

}  // namespace tovrin::edl::EDLTextDecoder
