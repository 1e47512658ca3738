#include "edl/EDLText.hpp"

#include <algorithm>
#include <limits>

#include "platform/Unicode.hpp"

namespace tovrin::edl::text {

namespace {

bool isContinuation(std::string_view text, std::size_t pos, unsigned char low = 0x80, unsigned char high = 0xBF) {
    if (pos >= text.size()) return false;
    const auto byte = static_cast<unsigned char>(text[pos]);
    return byte >= low && byte <= high;
}

}  // namespace

char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    auto byteAt = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i]) & 0x3F); };
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF && isContinuation(text, pos + 1)) {
        const char32_t cp = (static_cast<char32_t>(lead & 0x1F) << 6) | byteAt(pos + 1);
        pos += 2;
        return cp;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        if (isContinuation(text, pos + 1, low, high) && isContinuation(text, pos + 2)) {
            const char32_t cp = (static_cast<char32_t>(lead & 0x0F) << 12) | (byteAt(pos + 1) << 6) | byteAt(pos + 2);
            pos += 3;
            return cp;
        }
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        if (isContinuation(text, pos + 1, low, high) && isContinuation(text, pos + 2) &&
            isContinuation(text, pos + 3)) {
            const char32_t cp = (static_cast<char32_t>(lead & 0x07) << 18) | (byteAt(pos + 1) << 12) |
                                (byteAt(pos + 2) << 6) | byteAt(pos + 3);
            pos += 4;
            return cp;
        }
    }
    ++pos;
    return 0xFFFD;
}

bool isTrimSpace(char32_t codePoint) {
    if (codePoint == 0x09 || codePoint == 0x20) return true;
    if (codePoint < 0x80) return false;
    return platform::isSpaceSeparator(codePoint);
}

std::string_view trimCharacters(std::string_view text) {
    // Comments in Cyrillic, Greek, Hebrew or Arabic mostly end in a letter
    // of two bytes led by C3 to DF (U+00C0 to U+07FF), none of them a space
    // separator: after a visible ASCII first character, such a text is
    // whole. (It holds two bytes at least, the first one ASCII.)
    const auto visibleAscii = [](char c) { return static_cast<unsigned char>(c - '!') < 0x80 - '!'; };
    if (text.size() >= 2 && visibleAscii(text.front())) {
        const auto last = static_cast<unsigned char>(text.back());
        const auto lead = static_cast<unsigned char>(text[text.size() - 2]);
        if ((last & 0xC0) == 0x80 && lead >= 0xC3 && lead <= 0xDF) return text;
    }
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isTrimSpace(nextCodePoint(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character: at most three
        // continuation bytes, and a lone byte stands for itself.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t next = start;
        char32_t last = nextCodePoint(text, next);
        if (next != end) {
            start = end - 1;
            last = 0xFFFD;
        }
        if (!isTrimSpace(last)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string upper(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = asciiUpper(c);
        return out;
    }
    return platform::toUpper(text);
}

std::string_view dropCharacters(std::string_view text, std::size_t count) {
    // Each ASCII byte is one character: the common case needs no decoding.
    if (count <= text.size() && isAscii(text.substr(0, count))) return text.substr(count);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count && pos < text.size(); ++i) nextCodePoint(text, pos);
    return text.substr(pos);
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) nextCodePoint(text, pos);
    return count;
}

bool upperStartsWith(std::string_view text, std::string_view upperPrefix) {
    // ASCII characters of the prefix against as many ASCII characters of the
    // text are the bytes, compared without decoding: the first pair that
    // differs decides (each character is upper-cased on its own), and so
    // does a wholly ASCII match.
    switch (compareAsciiPrefix(text, upperPrefix, PrefixCase::asGiven)) {
        case AsciiPrefix::same:
            return true;
        case AsciiPrefix::differs:
            return false;
        case AsciiPrefix::undecided:
            break;
    }
    // Root upper-casing maps each character on its own into one or more
    // characters, so the first k characters decide a prefix of k characters.
    const std::size_t k = characterCount(upperPrefix);
    const std::string_view head = text.substr(0, text.size() - dropCharacters(text, k).size());
    if (isAscii(head)) {
        if (head.size() < upperPrefix.size()) return false;
        for (std::size_t i = 0; i < upperPrefix.size(); ++i) {
            if (asciiUpper(head[i]) != upperPrefix[i]) return false;
        }
        return true;
    }
    return std::string_view(platform::toUpper(head)).starts_with(upperPrefix);
}

bool isNumeric(std::string_view text) {
    if (text.empty()) return false;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = nextCodePoint(text, pos);
        if (cp >= '0' && cp <= '9') continue;
        if (cp < 0x80) return false;
        if (!platform::hasNumericType(cp)) return false;
    }
    return true;
}

std::optional<std::int64_t> readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate on the negative side, which holds one value more.
    std::int64_t value = 0;
    constexpr std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (minimum + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == minimum) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace tovrin::edl::text
