#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Text rules shared by the EDL parser, decoder and timeline. Texts are UTF-8;
// a byte that does not start a well-formed sequence counts as one character
// of its own (U+FFFD), so malformed input never stops a walk.
namespace tovrin::edl::text {

// Every byte below 0x80.
inline bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}
constexpr char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// How the first characters of a text compare with a prefix, ASCII letters
// in either case alike, as far as the bytes alone tell.
enum class AsciiPrefix {
    same,       // the whole prefix matches, every byte ASCII
    differs,    // a pair of ASCII characters differs, all before it alike
    undecided,  // a byte at or above 0x80, or the text's end, came first
};
// Upper-cases the ASCII letters among eight bytes that are all below 0x80.
inline std::uint64_t asciiUpperWord(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t atLeastA = word + ones * (0x80 - 'a');
    const std::uint64_t aboveZ = word + ones * (0x80 - 'z' - 1);
    const std::uint64_t lower = atLeastA & ~aboveZ & (ones * 0x80);
    return word - (lower >> 2);
}
// `prefixCase` says whether the prefix's letters are folded too or taken as
// given (an upper-cased prefix, whose lower-case letters match nothing).
enum class PrefixCase { fold, asGiven };
inline AsciiPrefix compareAsciiPrefix(std::string_view text, std::string_view prefix, PrefixCase prefixCase) {
    const bool fold = prefixCase == PrefixCase::fold;
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    std::size_t i = 0;
    // Eight pairs at a time while both sides are ASCII; a word holding any
    // other byte is left to the walk below, which keeps the order.
    for (std::uint64_t a, b; i + 8 <= prefix.size() && i + 8 <= text.size(); i += 8) {
        std::memcpy(&a, text.data() + i, 8);
        std::memcpy(&b, prefix.data() + i, 8);
        if (((a | b) & highBits) != 0) break;
        if (asciiUpperWord(a) != (fold ? asciiUpperWord(b) : b)) return AsciiPrefix::differs;
    }
    // Fewer than eight pairs left of a prefix of at least eight bytes: its
    // last eight, which overlap pairs already found alike, decide as the
    // walk below would when both words are ASCII.
    if (i < prefix.size() && prefix.size() - i < 8 && prefix.size() >= 8 && text.size() >= prefix.size()) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, text.data() + prefix.size() - 8, 8);
        std::memcpy(&b, prefix.data() + prefix.size() - 8, 8);
        if (((a | b) & highBits) == 0) {
            return asciiUpperWord(a) == (fold ? asciiUpperWord(b) : b) ? AsciiPrefix::same : AsciiPrefix::differs;
        }
    }
    for (; i < prefix.size(); ++i) {
        if (i == text.size()) return AsciiPrefix::undecided;
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if ((a | b) >= 0x80) return AsciiPrefix::undecided;
        const char wanted = fold ? asciiUpper(static_cast<char>(b)) : static_cast<char>(b);
        if (asciiUpper(static_cast<char>(a)) != wanted) return AsciiPrefix::differs;
    }
    return AsciiPrefix::same;
}

// Decodes the code point at `pos` and advances `pos` past it.
char32_t nextCodePoint(std::string_view text, std::size_t& pos);

// A space separator (general category Zs) or U+0009.
bool isTrimSpace(char32_t codePoint);
// trim for texts with a byte at or above 0x80 at an end.
std::string_view trimCharacters(std::string_view text);
// Removes spaces and tabs from both ends; line ends stay.
inline std::string_view trim(std::string_view text) {
    // Both ends are nearly always ASCII: a byte below 0x80 is a whole
    // character, and only a space or a tab among them is trimmed. Any other
    // byte at an end is left to the character-by-character walk. Most
    // texts have nothing to trim: ends that are visible ASCII characters
    // (from "!" to DEL) give the text back at once.
    if (!text.empty()) {
        const auto visibleAscii = [](char c) { return static_cast<unsigned char>(c - '!') < 0x80 - '!'; };
        if (visibleAscii(text.front()) && visibleAscii(text.back())) return text;
    }
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    if (begin < end && static_cast<unsigned char>(text[begin]) >= 0x80) return trimCharacters(text);
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (end > begin && static_cast<unsigned char>(text[end - 1]) >= 0x80) return trimCharacters(text);
    // Within the text by the walks above, so without substr's bounds check.
    return std::string_view(text.data() + begin, end - begin);
}

// Full locale-independent upper-casing.
std::string upper(std::string_view text);
// Whether the upper-cased text begins with `upperPrefix` (given upper-cased).
// Only as many characters of `text` as the prefix has are upper-cased.
bool upperStartsWith(std::string_view text, std::string_view upperPrefix);
// Drops the first `count` characters (code points).
std::string_view dropCharacters(std::string_view text, std::size_t count);
std::size_t characterCount(std::string_view text);

// Non-empty, and every character has a Unicode numeric type (decimal digit,
// digit or numeric).
bool isNumeric(std::string_view text);

// A decimal integer with an optional leading "+" or "-", ASCII digits only,
// within the signed 64-bit range; none for anything else.
std::optional<std::int64_t> readInteger(std::string_view text);

// "HH:MM:SS:FF" with ":" or ";" between two-digit ASCII fields: the form
// nearly every list writes, recognised without splitting.
inline bool isTwoDigitTimecode(std::string_view timecode) {
    if (timecode.size() != 11) return false;
    // Bytes 0...7 and 3...10 both read "DD:DD:DD" (two digits, a separator,
    // two digits, a separator, two digits), so two overlapping words of
    // eight bytes are checked at once each.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t separators = 0x0000FF0000FF0000ull;  // bytes 2 and 5
    const auto fits = [&](std::size_t offset) {
        std::uint64_t word;
        std::memcpy(&word, timecode.data() + offset, sizeof word);
        if (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
        if ((word & (ones * 0x80)) != 0) return false;
        // ":" and ";" differ only in their lowest bit.
        if (((word | (ones & separators)) & separators) != (ones * ';' & separators)) return false;
        // Separators stand in as "0"; then every byte must lie in "0"..."9".
        const std::uint64_t digits = (word & ~separators) | (ones * '0' & separators);
        return (((digits + ones * (0x80 - '9' - 1)) | (digits - ones * '0')) & (ones * 0x80)) == 0;
    };
    return fits(0) && fits(3);
}

// Calls `visit(field)` for each non-empty text between ":" and ";"
// separators of a timecode; it returns false to stop.
template <typename Visit>
void forEachTimecodeField(std::string_view timecode, Visit&& visit) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= timecode.size(); ++i) {
        if (i == timecode.size() || timecode[i] == ':' || timecode[i] == ';') {
            if (i > start && !visit(timecode.substr(start, i - start))) return;
            start = i + 1;
        }
    }
}

// The bytes of `word` that lie below 0x0E or are 0xC2 or 0xE2, marked by
// their top bit: only such bytes begin a line break (U+0085 opens with C2,
// U+2028 and U+2029 with E2), so other letters beyond ASCII, such as
// Cyrillic ones, stop no search. The lowest mark is exact; a higher one may
// be false (a borrow runs into the next byte), so text is searched for
// breaks eight bytes at a time, one candidate at a time.
inline std::uint64_t possibleBreaks(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    // C2 and E2 differ only in the bit 0x20: with it cleared both read as zero.
    const std::uint64_t leads = (word ^ ones * 0xC2) & ~(ones * 0x20);
    return (((word - ones * 0x0E) & ~word) | ((leads - ones) & ~leads)) & (ones * 0x80);
}

#if defined(__SSE2__)
// The bytes among the sixteen at `at` that may begin a line break (see
// possibleBreaks), one bit each, exactly.
inline unsigned possibleBreakMask(const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x0D)), bytes);
    // C2 and E2 differ only in the bit 0x20: with it set both read as E2.
    const __m128i leads = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>(0xE2)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, leads)));
}
#endif

// The first index from `i` whose byte may begin a line break (see
// possibleBreaks), or a byte of the last seven.
inline std::size_t skipToPossibleBreak(std::string_view text, std::size_t i) {
    std::uint64_t word;
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor compares them at once;
    // the words of eight below finish what is left.
    while (i + 16 <= text.size()) {
        if (const unsigned marks = possibleBreakMask(text.data() + i)) {
            return i + static_cast<std::size_t>(__builtin_ctz(marks));
        }
        i += 16;
    }
#endif
    while (i + sizeof word <= text.size()) {
        std::memcpy(&word, text.data() + i, sizeof word);
        if (const std::uint64_t marks = possibleBreaks(word)) {
            // The first byte in memory is the lowest of the word on a
            // little-endian machine; elsewhere the word's bytes are tried in turn.
            if constexpr (std::endian::native == std::endian::little) {
                return i + static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
            }
            return i;
        }
        i += sizeof word;
    }
    return i;
}

// The length of the line break at `i`; 0 when none starts there.
// `followed`: the text is known to hold a byte after `i`, so a CR or a lead
// byte may look at the next byte without testing the size first.
template <bool followed = false>
inline std::size_t breakLengthAt(std::string_view text, std::size_t i, bool crlfIsOneBreak) {
    const std::size_t n = text.size();
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool hasNext = followed || i + 1 < n;
    if (byte == '\n' || byte == '\v' || byte == '\f') return 1;
    if (byte == '\r') return (crlfIsOneBreak && hasNext && text[i + 1] == '\n') ? 2 : 1;
    if (byte == 0xC2 && hasNext && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (byte == 0xE2 && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
        return 3;
    }
    return 0;
}

// forEachLine without a watch on the bytes at or above 0x80.
struct NoWatch {};
// forEachLine, without a watch, for a text known to hold no line break
// beyond ASCII (U+0085, U+2028, U+2029), such as one read from a code page
// that has none: only its bytes below 0x0E are tried as breaks.
struct AsciiBreaksOnly {};

// forEachLine that also hands `watch(at)` the position of every byte at or
// above 0x80, in order, from the blocks the walk reads for its breaks (so
// such a text is not read twice); `watch` returns false to stop the walk,
// and false is then returned. The lines before the stop may have been
// visited. True otherwise, also when `visit` stopped the walk (the bytes
// after its line may then go unwatched).
// A `watch` that looks past `at` by itself (a check of a whole run of such
// bytes) returns a std::optional<std::size_t> instead: none to stop, else
// the position before which it needs no more bytes; those are not handed
// to it, which spares a call for each byte of the run.
// Inlined whatever its size, so each caller's `visit` and `watch` are
// folded into its own copy of the walk.
template <typename Visit, typename Watch>
[[gnu::always_inline]] inline bool forEachLineWatching(std::string_view text, bool crlfIsOneBreak, Visit&& visit,
                                                       Watch&& watch) {
    constexpr bool asciiBreaksOnly = std::is_same_v<std::decay_t<Watch>, AsciiBreaksOnly>;
    constexpr bool watching = !std::is_same_v<std::decay_t<Watch>, NoWatch> && !asciiBreaksOnly;
    constexpr bool settling = [] {
        if constexpr (watching) {
            return !std::is_same_v<std::invoke_result_t<Watch&, std::size_t>, bool>;
        } else {
            return false;
        }
    }();
    std::size_t settled = 0;  // a settling watch needs no byte before it
    // Hands over one byte, or passes it by when it is settled.
    const auto watchAt = [&](std::size_t at) {
        if constexpr (settling) {
            if (at < settled) return true;
            const std::optional<std::size_t> next = watch(at);
            if (!next) return false;
            settled = *next;
            return true;
        } else if constexpr (watching) {
            return static_cast<bool>(watch(at));
        } else {
            static_cast<void>(at);
            return true;
        }
    };
    std::size_t start = 0;
    std::size_t i = 0;  // the bytes before it are settled
    const std::size_t n = text.size();
    std::size_t watched = 0;  // the bytes before it were handed to `watch`
#if defined(__SSE2__)
    // Each block of bytes is read once and its possible breaks are taken in
    // order from one mask, however many lines end in it; thirty-two bytes a
    // step, so the step's own work is paid half as often. A break may run
    // into the next block (CR LF across the edge): the marks before `i` are
    // then passed over.
    std::size_t block = 0;
    // The marks from `bit` on; `bit` is at most 34, a few past a block's end.
    const auto marksFrom = [](std::size_t bit) { return static_cast<std::uint32_t>(~std::uint64_t{0} << bit); };
    const auto takeBreaks = [&](std::uint32_t marks) {
        if (marks == 0) return true;
        if (i > block) [[unlikely]] {
            marks &= marksFrom(i - block);
        }
        while (marks != 0) {
            const auto bit = static_cast<std::size_t>(std::countr_zero(marks));
            const std::size_t at = block + bit;
            // The blocks stop short of the text's last byte (see blocksEnd).
            const std::size_t breakLength = breakLengthAt<true>(text, at, crlfIsOneBreak);
            if (breakLength == 0) {
                marks &= marks - 1;
                continue;
            }
            // `start` is at or before `at`, a break within the text: no
            // bounds check is needed for the line before it.
            if (!visit(std::string_view(text.data() + start, at - start))) return false;
            i = at + breakLength;
            start = i;
            // A mark within the break (the LF of a CR LF) is passed over
            // with it, not tried on its own.
            marks &= marksFrom(bit + breakLength);
        }
        return true;
    };
    // The bytes at or above 0x80 among the sixteen at `at`.
    const auto highMask = [&](std::size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes));
    };
    // Out of line: most blocks hold no byte above 0x7F, and the loop over
    // the blocks keeps its registers for the breaks.
    const auto watchMask = [&](std::uint32_t highs) __attribute__((noinline)) {
        if constexpr (settling) {
            // The bits of the bytes already settled are dropped a run at a
            // time.
            while (highs != 0) {
                if (settled > block) {
                    if (settled - block >= 32) return true;
                    highs &= ~std::uint32_t{0} << (settled - block);
                    if (highs == 0) return true;
                }
                if (!watchAt(block + static_cast<std::size_t>(std::countr_zero(highs)))) return false;
                highs &= highs - 1;
            }
        } else if constexpr (watching) {
            for (; highs != 0; highs &= highs - 1) {
                if (!watchAt(block + static_cast<std::size_t>(std::countr_zero(highs)))) return false;
            }
        }
        return true;
    };
    const auto breakMarks = [&](std::size_t at) {
        return possibleBreakMask(text.data() + at) |
               static_cast<std::uint32_t>(possibleBreakMask(text.data() + at + 16)) << 16;
    };
    // The steps run to a fixed end rather than testing each step's own end
    // against the size: GCC then keeps `block` in a register across the
    // visits instead of a second copy of it on the stack. The blocks leave
    // at least the text's last byte to the walk after them, so every byte
    // a block marks has one after it: a CR's LF is then read unchecked.
    const std::size_t blocksEnd = n == 0 ? 0 : (n - 1) - (n - 1) % 32;
    for (; block != blocksEnd; block += 32) {
        std::uint32_t marks;
        if constexpr (watching) {
            // A watched text is mostly ASCII, and its high bytes are wanted
            // anyway. One signed compare finds the bytes that are neither
            // below 0x0E nor at or above 0x80 (negative when signed): a block
            // of only those, as most are, holds no break and is passed at
            // once. A block without high bytes holds no lead byte, so its
            // other bytes, those below 0x0E, are the only ones that may
            // begin a break.
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + block));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + block + 16));
            const __m128i lastBelowBreak = _mm_set1_epi8(0x0D);
            const std::uint32_t plain =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(low, lastBelowBreak))) |
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(high, lastBelowBreak))) << 16;
            if (plain == ~std::uint32_t{0}) continue;
            const std::uint32_t highs = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
                                        static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16;
            if (highs == 0) {
                marks = ~plain;
            } else {
                if (!watchMask(highs)) return false;
                marks = breakMarks(block);
            }
        } else if constexpr (asciiBreaksOnly) {
            // No lead byte begins a break: only the bytes below 0x0E may,
            // compared without sign so that bytes above 0x7F stay unmarked.
            // Those are the bytes whose maximum with 0x0D is 0x0D; unlike a
            // compare with their minimum, this needs the bytes only once, so
            // they are loaded once.
            const auto belowBreakEnd = [&](std::size_t at) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
                const __m128i lastBelowBreak = _mm_set1_epi8(0x0D);
                return static_cast<std::uint32_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, lastBelowBreak), lastBelowBreak)));
            };
            marks = belowBreakEnd(block) | belowBreakEnd(block + 16) << 16;
        } else {
            marks = breakMarks(block);
        }
        if (!takeBreaks(marks)) return true;
    }
    if (block + 16 < n) {
        if constexpr (watching) {
            if (!watchMask(highMask(block))) return false;
        }
        if (!takeBreaks(possibleBreakMask(text.data() + block))) return true;
        block += 16;
    }
    if (i < block) i = block;
    watched = block;
#endif
    if constexpr (watching) {
        for (; watched < n; ++watched) {
            if (static_cast<unsigned char>(text[watched]) >= 0x80 && !watchAt(watched)) return false;
        }
    }
    while (i < n) {
        i = skipToPossibleBreak(text, i);
        if (i == n) break;
        const std::size_t breakLength = breakLengthAt(text, i, crlfIsOneBreak);
        if (breakLength == 0) {
            ++i;
            continue;
        }
        if (!visit(std::string_view(text.data() + start, i - start))) return true;
        i += breakLength;
        start = i;
    }
    visit(text.substr(start));
    return true;
}

// Cuts `text` into lines at LF, CR, VT, FF, U+0085, U+2028 and U+2029 and calls
// `visit(line)` for each; it returns false to stop. With `crlfIsOneBreak` a CR
// LF pair is one line end, else an empty line lies between the two.
template <typename Visit>
void forEachLine(std::string_view text, bool crlfIsOneBreak, Visit&& visit) {
    forEachLineWatching(text, crlfIsOneBreak, std::forward<Visit>(visit), NoWatch{});
}

// forEachLine for a text that holds no line break beyond ASCII (see
// AsciiBreaksOnly); the lines are those forEachLine gives such a text.
template <typename Visit>
void forEachLineBreakingInAscii(std::string_view text, bool crlfIsOneBreak, Visit&& visit) {
    forEachLineWatching(text, crlfIsOneBreak, std::forward<Visit>(visit), AsciiBreaksOnly{});
}

}  // namespace tovrin::edl::text
