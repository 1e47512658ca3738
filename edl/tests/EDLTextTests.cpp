#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edl/EDLText.hpp"

namespace text = tovrin::edl::text;

namespace {

// The comparison one pair of characters at a time, in order.
text::AsciiPrefix comparePairByPair(std::string_view line, std::string_view prefix, text::PrefixCase prefixCase) {
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (i == line.size()) return text::AsciiPrefix::undecided;
        const auto a = static_cast<unsigned char>(line[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if ((a | b) >= 0x80) return text::AsciiPrefix::undecided;
        const char wanted = prefixCase == text::PrefixCase::fold ? text::asciiUpper(static_cast<char>(b))
                                                                 : static_cast<char>(b);
        if (text::asciiUpper(static_cast<char>(a)) != wanted) return text::AsciiPrefix::differs;
    }
    return text::AsciiPrefix::same;
}

// A fixed pseudo-random sequence, so that every run tries the same texts.
struct Sequence {
    std::uint32_t seed;
    std::uint32_t operator()() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
};

}  // namespace

// Words of eight pairs, and the overlapping last word of a prefix, decide as
// the pair-by-pair walk does: for every prefix length around the word sizes,
// a text alike, in other case, shorter, with one pair differing or one byte
// at or above 0x80 at each position (alone or after a difference).
TEST(EDLText, AsciiPrefixWordsDecideAsThePairWalk) {
    const std::string letters = "FROM CLIP NAME: Source File;x";
    for (std::size_t length = 0; length <= 24; ++length) {
        const std::string prefix = letters.substr(0, std::min(length, letters.size())) +
                                   std::string(length > letters.size() ? length - letters.size() : 0, 'q');
        std::vector<std::string> lines;
        lines.push_back(prefix + " rest of the line");
        lines.push_back(prefix);
        std::string lower = prefix + "tail";
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        lines.push_back(lower);
        for (std::size_t cut = 0; cut < prefix.size(); ++cut) lines.push_back(prefix.substr(0, cut));
        for (std::size_t at = 0; at < prefix.size(); ++at) {
            for (const char replacement : {'#', '\xD0', '\x80', '\xFF'}) {
                std::string changed = prefix + "ABCDEFGH";
                changed[at] = replacement;
                lines.push_back(changed);
                if (at + 3 < prefix.size()) {
                    changed[at + 3] = '\xC3';
                    lines.push_back(changed);
                }
            }
            std::string differsFirst = prefix + "12345678";
            differsFirst[at] = '!';
            if (at + 1 < prefix.size()) differsFirst[at + 1] = '\xE2';
            lines.push_back(differsFirst);
        }
        for (const std::string& line : lines) {
            for (const text::PrefixCase prefixCase : {text::PrefixCase::fold, text::PrefixCase::asGiven}) {
                for (const std::string& given : {prefix, lower.substr(0, prefix.size())}) {
                    EXPECT_EQ(text::compareAsciiPrefix(line, given, prefixCase),
                              comparePairByPair(line, given, prefixCase))
                        << "line \"" << line << "\" prefix \"" << given << "\"";
                }
            }
        }
    }
}

// The word-at-a-time search stops at the first byte that may open a line
// break (below 0x0E, C2 or E2), as a byte-by-byte search of whole words
// would, however the bytes around it would borrow; and nowhere else.
TEST(EDLText, BreakSearchStopsWhereBytesCanOpenABreak) {
    const auto mayOpenBreak = [](unsigned char c) { return c < 0x0E || c == 0xC2 || c == 0xE2; };
    const auto byteByByte = [&](std::string_view bytes, std::size_t from) {
        std::size_t i = from;
        for (; i + 8 <= bytes.size(); i += 8) {
            for (std::size_t k = i; k < i + 8; ++k) {
                if (mayOpenBreak(static_cast<unsigned char>(bytes[k]))) return k;
            }
        }
        return i;
    };
    // Bytes next to each boundary of the candidate ranges, and ones that
    // borrow or match a lead after one bit is flipped.
    const std::vector<unsigned char> alphabet = {0x00, 0x01, 0x09, 0x0A, 0x0D, 0x0E, 0x0F, 0x20, 0x41, 0x7F, 0x80,
                                                 0x85, 0xA8, 0xC1, 0xC2, 0xC3, 0xD0, 0xE1, 0xE2, 0xE3, 0xF2, 0xFF};
    Sequence next{12345u};
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(next() % 40, 'x');
        // Mostly plain letters, with a few bytes from the alphabet.
        for (char& c : bytes) {
            c = static_cast<char>(next() % 4 == 0 ? alphabet[next() % alphabet.size()] : 'a' + next() % 26);
        }
        for (std::size_t from = 0; from <= bytes.size(); ++from) {
            ASSERT_EQ(text::skipToPossibleBreak(bytes, from), byteByByte(bytes, from)) << round << " " << from;
        }
    }
}

// Lines cut from masks of whole blocks are the lines a byte-by-byte walk
// finds: every kind of break, alone or next to another, at every offset
// around the edges of the blocks (a CR LF or a three-byte break split by an
// edge included), in both modes, and a visitor stopping after each line.
TEST(EDLText, LinesCutBlockByBlockAreTheBytewiseLines) {
    const auto bytewise = [](std::string_view text, bool crlfIsOneBreak, std::size_t stopAfter) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size();) {
            const std::string_view rest = text.substr(i);
            std::size_t length = 0;
            if (rest.starts_with("\r\n") && crlfIsOneBreak) {
                length = 2;
            } else if (rest[0] == '\n' || rest[0] == '\r' || rest[0] == '\v' || rest[0] == '\f') {
                length = 1;
            } else if (rest.starts_with("\xC2\x85")) {
                length = 2;
            } else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
                length = 3;
            }
            if (length == 0) {
                ++i;
                continue;
            }
            lines.emplace_back(text.substr(start, i - start));
            if (lines.size() == stopAfter) return lines;
            i += length;
            start = i;
        }
        lines.emplace_back(text.substr(start));
        return lines;
    };
    // Breaks, bytes that open no break though they may (a tab, a lone lead,
    // a lead before the wrong byte), and plain letters.
    const std::vector<std::string> pieces = {"\n",   "\r",           "\r\n",         "\n\r",         "\v",
                                             "\f",   "\xC2\x85",     "\xE2\x80\xA8", "\xE2\x80\xA9", "\t",
                                             "\xC2", "\xE2\x80\x41", "\xC2\xA0",     "\xD0\x9A",     "abc"};
    Sequence next{2024u};
    for (int round = 0; round < 3000; ++round) {
        std::string textBytes(next() % 80, 'x');
        // One or two pieces at offsets around the edges of the blocks of 16 and 32.
        for (int k = 0; k < 1 + static_cast<int>(next() % 2); ++k) {
            const std::string& piece = pieces[next() % pieces.size()];
            const std::size_t edge = 16 * (1 + next() % 4);
            const std::size_t at = std::min(textBytes.size(), edge - std::min<std::size_t>(edge, next() % 4));
            textBytes.insert(at, piece);
        }
        for (std::size_t i = 0; i < textBytes.size(); ++i) {
            if (next() % 9 == 0) textBytes.insert(i, pieces[next() % pieces.size()]);
        }
        for (const bool crlfIsOneBreak : {true, false}) {
            for (const std::size_t stopAfter : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
                std::vector<std::string> lines;
                text::forEachLine(textBytes, crlfIsOneBreak, [&](std::string_view line) {
                    lines.emplace_back(line);
                    return lines.size() != stopAfter;
                });
                ASSERT_EQ(lines, bytewise(textBytes, crlfIsOneBreak, stopAfter))
                    << round << " " << crlfIsOneBreak << " " << stopAfter;
            }
            // With its breaks beyond ASCII turned into letters of the same
            // leads (C2 A0, E2 80 A6), the text splits alike when only its
            // ASCII bytes are tried as breaks.
            std::string asciiBreaks = textBytes;
            for (std::size_t i = 0; i < asciiBreaks.size(); ++i) {
                if (asciiBreaks.compare(i, 2, "\xC2\x85") == 0) asciiBreaks[i + 1] = '\xA0';
                if (asciiBreaks.compare(i, 3, "\xE2\x80\xA8") == 0 || asciiBreaks.compare(i, 3, "\xE2\x80\xA9") == 0) {
                    asciiBreaks[i + 2] = '\xA6';
                }
            }
            for (const std::size_t stopAfter : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
                std::vector<std::string> lines;
                text::forEachLineBreakingInAscii(asciiBreaks, crlfIsOneBreak, [&](std::string_view line) {
                    lines.emplace_back(line);
                    return lines.size() != stopAfter;
                });
                ASSERT_EQ(lines, bytewise(asciiBreaks, crlfIsOneBreak, stopAfter))
                    << round << " " << crlfIsOneBreak << " " << stopAfter;
            }
            // Walks with a watch that answers each byte it is handed with
            // `answer(at, stop)`, `stop` true at `stopAt` when the watch
            // stops: the walk gives the same lines, hands over just
            // `handed` in order, up to and with the stop, and answers false
            // when it stops.
            const auto walkWatched = [&](const std::vector<std::size_t>& handed, std::size_t stopAt, auto answer) {
                for (const bool stops : {false, true}) {
                    std::vector<std::string> lines;
                    std::vector<std::size_t> watched;
                    const bool whole = text::forEachLineWatching(
                        textBytes, crlfIsOneBreak,
                        [&](std::string_view line) {
                            lines.emplace_back(line);
                            return true;
                        },
                        [&](std::size_t at) {
                            watched.push_back(at);
                            return answer(at, stops && at == stopAt);
                        });
                    const bool stopped = stops && !handed.empty();
                    EXPECT_EQ(whole, !stopped) << round;
                    if (!stopped) {
                        EXPECT_EQ(lines, bytewise(textBytes, crlfIsOneBreak, 0)) << round;
                    }
                    const auto seen = std::find(handed.begin(), handed.end(), stopAt);
                    const std::vector<std::size_t> expected(handed.begin(), stopped ? seen + 1 : handed.end());
                    ASSERT_EQ(watched, expected) << round << " " << crlfIsOneBreak << " " << stops;
                }
            };
            // Watched, every byte at or above 0x80 is handed over.
            std::vector<std::size_t> highs;
            for (std::size_t i = 0; i < textBytes.size(); ++i) {
                if (static_cast<unsigned char>(textBytes[i]) >= 0x80) highs.push_back(i);
            }
            const std::size_t stopAt = highs.empty() ? textBytes.size() : highs[next() % highs.size()];
            walkWatched(highs, stopAt, [](std::size_t, bool stop) { return !stop; });
            // A watch that settles a few bytes past each one it is handed,
            // within the block or beyond it, is handed only the high bytes
            // past the last settled position.
            const auto settle = [](std::size_t at) { return at + 1 + at * 7 % 41; };
            std::vector<std::size_t> unsettled;
            for (const std::size_t at : highs) {
                if (unsettled.empty() || at >= settle(unsettled.back())) unsettled.push_back(at);
            }
            const std::size_t settledStop =
                unsettled.empty() ? 0 : unsettled[static_cast<std::size_t>(round) % unsettled.size()];
            walkWatched(unsettled, settledStop, [&](std::size_t at, bool stop) -> std::optional<std::size_t> {
                if (stop) return std::nullopt;
                return settle(at);
            });
        }
    }
}

// A text is often a view into a larger buffer: a break's first byte at the
// text's very end ends the text there, whatever bytes follow it in memory
// (the LF after a CR, the second byte of U+0085), at every length around
// the edges of the blocks the walks read.
TEST(EDLText, BreakAtTheTextsEndIgnoresTheBytesAfterIt) {
    struct Case {
        std::string_view last;  // the text's last byte
        std::string_view after;  // the bytes after it in memory
        bool asciiBreaksOnly;  // also walked as a text without breaks beyond ASCII
    };
    const Case cases[] = {{"\r", "\n", true}, {"\xC2", "\x85", false}, {"\xE2\x80", "\xA8", false}};
    for (const Case& c : cases) {
        for (std::size_t size = c.last.size(); size <= 100; ++size) {
            const std::string buffer = std::string(size - c.last.size(), 'x') + std::string(c.last) +
                                       std::string(c.after) + "tail\n";
            const std::string_view textBytes = std::string_view(buffer).substr(0, size);
            const std::vector<std::string> expected =
                c.last == "\r" ? std::vector<std::string>{std::string(size - 1, 'x'), ""}
                                : std::vector<std::string>{std::string(textBytes)};
            const auto collect = [](std::vector<std::string>& lines) {
                return [&lines](std::string_view line) {
                    lines.emplace_back(line);
                    return true;
                };
            };
            std::vector<std::string> plain;
            text::forEachLine(textBytes, true, collect(plain));
            EXPECT_EQ(plain, expected) << size;
            std::vector<std::string> watched;
            text::forEachLineWatching(textBytes, true, collect(watched), [](std::size_t) { return true; });
            EXPECT_EQ(watched, expected) << size;
            if (c.asciiBreaksOnly) {
                std::vector<std::string> ascii;
                text::forEachLineBreakingInAscii(textBytes, true, collect(ascii));
                EXPECT_EQ(ascii, expected) << size;
            }
        }
    }
}

// Spaces and tabs go from both ends, as do space separators beyond ASCII;
// every other character stays, whichever end it is at. Each case also tries
// the ends that skip the walk (visible ASCII characters, "!" and DEL the
// first and last of them, or a last letter of two bytes) next to the ones
// that take it.
TEST(EDLText, TrimTakesOnlySpacesFromTheEnds) {
    const struct {
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {"", ""},
        {"A", "A"},
        {"!x~", "!x~"},
        {"\x7Fz\x7F", "\x7Fz\x7F"},
        {" \tFROM CLIP NAME: A1 \t", "FROM CLIP NAME: A1"},
        {"  ", ""},
        {"\t", ""},
        {"\rA\r", "\rA\r"},
        {"\x1Fz ", "\x1Fz"},
        {"A\n", "A\n"},
        {"\xC2\xA0z\xC2\xA0", "z"},  // U+00A0, a space separator
        {"\xE2\x80\x83z", "z"},      // U+2003
        {"\xD0\x96 ", "\xD0\x96"},   // a Cyrillic letter stays
        {"A\xD0\x96", "A\xD0\x96"},
        {"A\xC3\x80", "A\xC3\x80"},  // the first and last letters of two bytes
        {"A\xDF\xBF", "A\xDF\xBF"},  // whose lead is C3 to DF
        {"A\xC2\xA0", "A"},          // U+00A0 after a letter
        {"A\xE2\x80\xAF", "A"},      // U+202F, which ends as a letter of two bytes would
        {"\xFFz", "\xFFz"},  // a malformed byte stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::trim(c.text), c.trimmed) << "[" << c.text << "]";
        // The result lies in the text given.
        const std::string_view trimmed = text::trim(c.text);
        if (!trimmed.empty()) {
            EXPECT_GE(trimmed.data(), c.text.data());
            EXPECT_LE(trimmed.data() + trimmed.size(), c.text.data() + c.text.size());
        }
    }
}
