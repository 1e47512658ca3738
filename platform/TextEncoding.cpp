/*
 * Checks, repairs and compares UTF-8 text, and converts it to and from code points, UTF-16,
 * MacRoman and Latin-1. The decoding of UTF-8 rests on one strict step, nextCodePoint, so the
 * checker and the encoders agree on what is well formed. In the other direction the decoders build
 * their UTF-8 through appendUtf8. Input that cannot be converted gives an empty optional, except
 * that encodeUtf16 throws and sanitizeUtf8 puts in replacement characters. The one shared state is
 * the reverse MacRoman table, built on first use and only read afterwards.
 */
#include "platform/TextEncoding.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "platform/PlatformError.hpp"

namespace tovrin::platform {

namespace {

// The upper half of MacRoman as the platform maps it (0xDB is the euro sign,
// 0xC6 the increment sign, 0xF0 the Apple logo in the private use area).
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Holds the upper half only, so callers must deal with ASCII before they look here. The language
// makes the first call's initialization of a local static thread-safe.
const std::unordered_map<char32_t, std::uint8_t>& macRomanReverse() {
    static const auto table = [] {
        std::unordered_map<char32_t, std::uint8_t> map;
        for (std::size_t i = 0; i < kMacRomanHigh.size(); ++i) {
            map.emplace(kMacRomanHigh[i], static_cast<std::uint8_t>(0x80 + i));
        }
        return map;
    }();
    return table;
}

// Decodes one strict UTF-8 sequence at `i`; none when it is malformed.
std::optional<char32_t> nextCodePoint(std::span<const std::uint8_t> s, std::size_t& i) {
    // The caller must make sure that `i` is inside the span. On failure `i` stays where it was,
    // which sanitizeUtf8 relies on to step over the bad byte itself.
    std::uint8_t lead = s[i];
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length;
    char32_t value;
    char32_t minimum;
    // Each branch keeps the lead's payload bits and notes the smallest value that needs this
    // length. A continuation byte in the lead's place, 0x80 to 0xBF, matches no branch and is
    // refused.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        std::uint8_t next = s[i + k];
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Six bits join per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Refuses overlong forms (C0 80 would give 0), surrogates (ED A0 80 would give 0xD800) and
    // values past the end of Unicode (F4 90 80 80 would give 0x110000).
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    i += length;
    return value;
}

// The visitor has already seen the code points before a fault when this returns false, so a caller
// must then drop what it gathered. Empty input is valid.
template <typename Visit>
bool forEachCodePoint(std::span<const std::uint8_t> bytes, Visit&& visit) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto cp = nextCodePoint(bytes, i);
        if (!cp) return false;
        visit(*cp);
    }
    return true;
}

// Encodes into a single-byte code page through `lookup`, which gives the
// byte of a code point or none.
template <typename Lookup>
std::optional<std::vector<std::uint8_t>> encodeSingleByte(std::string_view utf8, Lookup&& lookup) {
    std::vector<std::uint8_t> out;
    out.reserve(utf8.size());
    bool mapped = true;
    bool valid = forEachCodePoint(bytesOf(utf8), [&](char32_t cp) {
        // The visitor cannot stop the walk, so after the first character without a byte the rest
        // is only checked, not stored.
        if (!mapped) return;
        auto byte = lookup(cp);
        if (byte) {
            out.push_back(*byte);
        } else {
            mapped = false;
        }
    });
    if (!valid || !mapped) return std::nullopt;
    return out;
}

}  // namespace

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    // Text is mostly ASCII: runs of it are skipped eight bytes at a time.
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (bytes[i] >= 0x80) {
            // A lead from C2 to DF and one continuation byte are always a
            // well-formed character (U+0080 to U+07FF): the letters of most
            // scripts beyond ASCII, Cyrillic among them, are passed over
            // without the general decoding.
            if (bytes[i] >= 0xC2 && bytes[i] <= 0xDF && n - i >= 2 && (bytes[i + 1] & 0xC0) == 0x80) {
                i += 2;
                continue;
            }
            if (!nextCodePoint(bytes, i)) return false;
            continue;
        }
        ++i;
        std::uint64_t word;
        // memcpy allows a load from an unaligned address, and the mask is the same in each byte,
        // so byte order does not matter. A word with a high bit set is left unskipped, and the
        // outer loop then walks up to the byte that holds it.
        while (i + sizeof word <= n) {
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & highBits) != 0) break;
            i += sizeof word;
        }
    }
    return true;
}

bool isValidUtf8(std::string_view bytes) {
    return isValidUtf8(bytesOf(bytes));
}

std::optional<std::u32string> decodeUtf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    if (!forEachCodePoint(bytesOf(bytes), [&](char32_t cp) { out.push_back(cp); })) return std::nullopt;
    return out;
}

namespace {

// Independent of the locale. Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 characters
// stay whole.
char asciiLowerByte(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLowerByte(c);
    return out;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) noexcept {
    // The size test must come first: this form of std::equal takes no end for `b` and would read
    // past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLowerByte(x) == asciiLowerByte(y); });
}

std::string sanitizeUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    auto span = bytesOf(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t i = 0;
    while (i < span.size()) {
        auto cp = nextCodePoint(span, i);
        if (cp) {
            appendUtf8(out, *cp);
        } else {
            appendUtf8(out, 0xFFFD);
            // Moves on by one byte, not by the length the lead promised, so a good character after
            // a broken sequence survives: E2 82 41 gives two replacement characters and then "A".
            ++i;
        }
    }
    return out;
}

// Does not check its argument: the caller must pass a code point up to 0x10FFFF that is no
// surrogate, or the output is not valid UTF-8. As an example, U+00E9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encodeUtf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints) appendUtf8(out, cp);
    return out;
}

// A byte order mark is not treated specially: it neither chooses the byte order nor is dropped,
// but comes out as U+FEFF. An odd byte count or an unpaired surrogate gives none.
std::optional<std::string> decodeUtf16(std::span<const std::uint8_t> bytes, Endian endian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    auto unit = [&](std::size_t index) -> char32_t {
        std::uint8_t a = bytes[2 * index], b = bytes[2 * index + 1];
        return endian == Endian::little ? char32_t(a | (b << 8)) : char32_t((a << 8) | b);
    };
    std::size_t count = bytes.size() / 2;
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < count; ++i) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= count) return std::nullopt;
            char32_t low = unit(i + 1);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            // The low half is used up here; without this step the next pass would refuse it as
            // unpaired.
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

// Writes no byte order mark. Two bytes for each UTF-8 byte is an upper bound, reached by ASCII, so
// the reserved room suffices.
std::vector<std::uint8_t> encodeUtf16(std::string_view utf8, Endian endian) {
    std::vector<std::uint8_t> out;
    out.reserve(utf8.size() * 2);
    auto put = [&](char32_t u) {
        auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u & 0xFF);
        if (endian == Endian::little) {
            out.push_back(lo), out.push_back(hi);
        } else {
            out.push_back(hi), out.push_back(lo);
        }
    };
    bool valid = forEachCodePoint(bytesOf(utf8), [&](char32_t cp) {
        if (cp >= 0x10000) {
            // With the offset gone, twenty bits remain to split: U+1F600 leaves 0xF600, which
            // gives D83D and DE00.
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    });
    if (!valid) throw PlatformError(PlatformError::Kind::encoding, "The text is not valid UTF-8.");
    return out;
}

// Each of the 256 bytes has a code point, so decodeMacRoman cannot fail on its input.
char32_t macRomanCodePoint(std::uint8_t byte) {
    return byte < 0x80 ? char32_t(byte) : char32_t(kMacRomanHigh[byte - 0x80]);
}

std::string decodeMacRoman(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) appendUtf8(out, macRomanCodePoint(b));
    return out;
}

std::optional<std::vector<std::uint8_t>> encodeMacRoman(std::string_view utf8) {
    const auto& reverse = macRomanReverse();
    return encodeSingleByte(utf8, [&](char32_t cp) -> std::optional<std::uint8_t> {
        // ASCII is the same in both encodings and is absent from the reverse table. Beyond it the
        // table decides: U+20AC gives 0xDB, while a Cyrillic letter gives none.
        if (cp < 0x80) return static_cast<std::uint8_t>(cp);
        auto found = reverse.find(cp);
        if (found == reverse.end()) return std::nullopt;
        return found->second;
    });
}

std::string decodeLatin1(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    // A Latin-1 byte is its own code point, so 0x80 to 0x9F become the control characters U+0080
    // to U+009F, not the punctuation of Windows-1252.
    for (std::uint8_t b : bytes) appendUtf8(out, b);
    return out;
}

std::optional<std::vector<std::uint8_t>> encodeLatin1(std::string_view utf8) {
    return encodeSingleByte(utf8, [](char32_t cp) -> std::optional<std::uint8_t> {
        // The bound keeps the cast from cutting off bits: U+00FF fits as 0xFF, U+0100 gives none.
        if (cp < 0x100) return static_cast<std::uint8_t>(cp);
        return std::nullopt;
    });
}

}  // namespace tovrin::platform
