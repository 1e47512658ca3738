#include "edl/EDLParser.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "edl/EDLText.hpp"
#include "platform/FileIO.hpp"
#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::edl::EDLParser {

namespace {

constexpr std::size_t sniffLineCount = 40;
// How much a sniff decodes at most: the first 40 lines of an EDL fit many
// times over, long comments included, and judging a file that is none costs
// one bounded read.
constexpr std::size_t sniffByteLimit = 256 * 1024;

bool isTokenSeparator(char c) {
    return c == ' ' || c == '\t';
}

// line.substr(from, size) for a range known to lie within the line, as the
// tokens' ranges do: substr's bounds check, a compare and a branch to a
// throw, would be paid for each token of every event line.
inline std::string_view within(std::string_view line, std::size_t from, std::size_t size) {
    return {line.data() + from, size};
}

// Whether a token opening with this byte may be a number: an ASCII
// character other than a digit starts none, so comment lines are turned
// away by their first byte.
constexpr bool mayOpenNumber(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (byte >= '0' && byte <= '9');
}

// Event lines pad their columns with runs of spaces, so the scans across
// them take eight bytes at a time. In the result the high bit of each byte
// is set exactly where the word's byte is a space or a tab: the per-byte sum
// below cannot carry into the next byte, so no other byte is flagged (a byte
// with its high bit set, such as 0xA0, is never taken for a space).
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

std::uint64_t separatorBytes(std::uint64_t word) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const auto zeroBytes = [](std::uint64_t v) { return ~(((v & low7) + low7) | v | low7); };
    return zeroBytes(word ^ 0x2020202020202020ULL) | zeroBytes(word ^ 0x0909090909090909ULL);
}

// The first position from `i` (before `end`) whose byte is a separator when
// `separator` holds, or is none when it does not; `end` if there is none.
template <bool separator>
[[gnu::always_inline]] inline std::size_t scanWhile(std::string_view line, std::size_t i, std::size_t end) {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - i >= sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, line.data() + i, sizeof word);
            const std::uint64_t separators = separatorBytes(word);
            std::uint64_t stops = separators;
            if constexpr (separator) stops = ~separators & highBits;
            if (stops != 0) return i + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
            i += sizeof word;
        }
    }
    while (i < end && isTokenSeparator(line[i]) == separator) ++i;
    return i;
}

inline std::size_t skipSeparators(std::string_view line, std::size_t i, std::size_t end) {
    return scanWhile<true>(line, i, end);
}

inline std::size_t skipToken(std::string_view line, std::size_t i, std::size_t end) {
    return scanWhile<false>(line, i, end);
}

// Whether the bytes from `from` to `to` are one to eight ASCII digits, read
// as one word when the line holds eight bytes from `from`; false (for the
// general check to decide) otherwise. The number opening an event line is
// nearly always such a short run of digits.
bool isAsciiNumber(std::string_view line, std::size_t from, std::size_t to) {
    const std::size_t size = to - from;
    if (size == 0 || size > 8 || line.size() - from < 8) return false;
    if constexpr (std::endian::native != std::endian::little) return false;
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    std::uint64_t word;
    std::memcpy(&word, line.data() + from, sizeof word);
    // The bytes past the number read as "0".
    const std::uint64_t kept = size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
    word = (word & kept) | (ones * '0' & ~kept);
    // A byte below "0" sets its top bit when "0" is taken from it, one above
    // "9" when 0x80 - 10 is added; a byte at or above 0x80 has it set already.
    return ((word | (word - ones * '0') | (word + ones * (0x80 - '9' - 1))) & (ones * 0x80)) == 0;
}

// A timecode token: exactly four non-empty numeric pieces between ":" and ";".
bool isTimecodeToken(std::string_view token) {
    if (text::isTwoDigitTimecode(token)) return true;
    std::size_t pieces = 0;
    bool numeric = true;
    text::forEachTimecodeField(token, [&](std::string_view piece) {
        numeric = ++pieces <= 4 && text::isNumeric(piece);
        return numeric;
    });
    return numeric && pieces == 4;
}

void applyFrameCodeMode(std::string_view line, EDLDocument& document) {
    const std::string mode = text::upper(text::trim(text::dropCharacters(line, 4)));
    if (mode.find("NON-DROP") != std::string::npos) {
        document.isDropFrame = false;
    } else if (mode.find("DROP") != std::string::npos) {
        document.isDropFrame = true;
    }
}

// Event lines start with their number and hold at least eight tokens, four
// of them timecodes ("1 A V C 0:0:0:0 0:0:0:0 0:0:0:0 0:0:0:0" is the
// shortest). Counting the lines of at least that length whose first
// non-blank byte is a digit bounds the events of a text closely in one cheap
// pass, so the events are placed once instead of moved at every growth, and
// no room made for events, counted or foreseen, can outgrow the text.
constexpr std::size_t shortestEventLine = 39;

// Whether the stretch of bytes at or above 0x80 that starts at `from` is
// well-formed UTF-8; `checked` is moved to its end. An ASCII byte is never
// part of a longer sequence, so a text is well-formed exactly when every
// such stretch is. Inlined into the walk's handling of high bytes, its only
// caller and out of line itself: a call and its saved registers cost about
// as much as checking a short name.
[[gnu::always_inline]] inline bool wellFormedStretch(std::string_view text, std::size_t from, std::size_t& checked) {
    const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const std::size_t n = text.size();
    // A lead from C2 to DF before a continuation byte is always a
    // well-formed letter (U+0080 to U+07FF, Cyrillic among them): a stretch
    // of only such letters is checked as it is walked to its end.
    std::size_t to = from;
    // Four such letters a word, where eight bytes remain: in each pair the
    // lead's top three bits are 110 and the four below them not all zero
    // (C0 and C1 are never well-formed), and the continuation's top two are
    // 10. The low four of a lead, added to 0x1E, carry into 0x20 exactly
    // when they are not all zero, and never beyond the lead's byte.
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t tops = 0xC0E0C0E0C0E0C0E0ULL;
        constexpr std::uint64_t letters = 0x80C080C080C080C0ULL;
        constexpr std::uint64_t leadLows = 0x001E001E001E001EULL;
        constexpr std::uint64_t carries = 0x0020002000200020ULL;
        while (n - to >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + to, sizeof word);
            if ((word & tops) != letters || (((word & leadLows) + leadLows) & carries) != carries) break;
            to += 8;
        }
    }
    while (n - to >= 2 && byteAt(to) - 0xC2u <= 0xDFu - 0xC2u && (byteAt(to + 1) & 0xC0) == 0x80) to += 2;
    if (to == n || byteAt(to) < 0x80) {
        checked = to;
        return true;
    }
    while (to < n && byteAt(to) >= 0x80) ++to;
    checked = to;
    return platform::isValidUtf8(text.substr(from, to - from));
}

// The event lines a text likely holds: the lines of at least
// shortestEventLine bytes whose first non-blank byte is a digit. Thirty-two
// bytes at a time, each block's breaks taken in order from one mask.
std::size_t estimatedEventCount(std::string_view text) {
    std::size_t count = 0;
    std::size_t lineStart = 0;
    const auto endLine = [&](std::size_t end) {
        // Most breaks end a line too short to be looked at (the LF of every
        // CR LF ends an empty one).
        if (end - lineStart >= shortestEventLine) {
            std::size_t first = lineStart;
            while (first < end && isTokenSeparator(text[first])) ++first;
            if (end - first >= shortestEventLine && text[first] >= '0' && text[first] <= '9') ++count;
        }
        lineStart = end + 1;
    };
    const std::size_t size = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Only "\n" and "\r" end a line here, so a block of bytes gives a mask
    // of the breaks among them.
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const auto breaksAt = [&](std::size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, newline), _mm_cmpeq_epi8(bytes, carriageReturn))));
    };
    const auto take = [&](std::size_t at, std::uint32_t breaks) {
        for (; breaks != 0; breaks &= breaks - 1) endLine(at + static_cast<std::size_t>(std::countr_zero(breaks)));
    };
    // Thirty-two bytes a step, so the step's own work is paid half as often.
    for (; i + 32 <= size; i += 32) take(i, breaksAt(i) | breaksAt(i + 16) << 16);
    for (; i + 16 <= size; i += 16) take(i, breaksAt(i));
#endif
    for (; i < size; ++i) {
        if (text[i] == '\n' || text[i] == '\r') endLine(i);
    }
    endLine(size);
    return count;
}

// "HH:MM:SS:FF" four times, one separator before each: the end of nearly
// every event line.
constexpr std::size_t fourTimecodesSize = 4 * 12 - 1;

// The last 48 bytes of an event line that ends in four two-digit timecodes,
// each after one separator, judged sixteen bytes at a time. Every byte is
// moved by its place in the pattern so that the bytes its place takes, and
// only those, land in a range from 0: digits less "0" within 9, ":" or ";"
// with the low bit set less ";" at 0, a space less " " at 0; a tab, the one
// byte no such range holds, is matched where separators stand.
#if defined(__SSE2__)
struct TimecodesPattern {
    alignas(16) std::array<std::uint8_t, 48> setBits{};
    alignas(16) std::array<std::uint8_t, 48> less{};
    alignas(16) std::array<std::uint8_t, 48> most{};
    alignas(16) std::array<std::uint8_t, 48> separator{};
};
// Byte 0 and every twelfth after it separate; within each timecode (from 1,
// 13, 25, 37) bytes 2, 5 and 8 are ":" or ";", the rest digits.
constexpr TimecodesPattern timecodesPattern = [] {
    TimecodesPattern p;
    for (std::size_t at = 0; at < 48; ++at) {
        const std::size_t within = (at + 11) % 12;
        if (at % 12 == 0) {
            p.less[at] = ' ';
            p.separator[at] = 0xFF;
        } else if (within == 2 || within == 5 || within == 8) {
            p.setBits[at] = 1;
            p.less[at] = ';';
        } else {
            p.less[at] = '0';
            p.most[at] = 9;
        }
    }
    return p;
}();

inline __m128i timecodesPart(const std::array<std::uint8_t, 48>& bytes, int part) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.data() + 16 * part));
}
#endif

// Whether the line's last 48 bytes are a separator and four two-digit
// timecodes each after one separator (see TimecodesPattern). Each moved
// byte's distance past its range (0 within it, by a saturating subtraction)
// is gathered over the three parts, the distance of a tab where a separator
// stands taken back to 0: all are 0 exactly when the bytes match. The caller
// has checked that the line holds 48 bytes.
template <bool tabs>
[[gnu::always_inline]] inline bool matchesFourTwoDigitTimecodes(std::string_view line) {
#if defined(__SSE2__)
    const TimecodesPattern& pattern = timecodesPattern;
    const char* const start = line.data() + line.size() - 48;
    __m128i past = _mm_setzero_si128();
    for (int part = 0; part < 3; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 16 * part));
        const __m128i moved =
            _mm_sub_epi8(_mm_or_si128(bytes, timecodesPart(pattern.setBits, part)), timecodesPart(pattern.less, part));
        __m128i distance = _mm_subs_epu8(moved, timecodesPart(pattern.most, part));
        if constexpr (tabs) {
            const __m128i tab =
                _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')), timecodesPart(pattern.separator, part));
            distance = _mm_subs_epu8(distance, tab);
        }
        past = _mm_or_si128(past, distance);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(past, _mm_setzero_si128())) == 0xFFFF;
#else
    (void)line;
    return false;
#endif
}

// Out of line, as few lines come here: the events of a list that separates
// its timecodes by tabs, and lines that open like an event but are none.
[[gnu::noinline]] bool endsInFourTimecodesAfterAnySeparators(std::string_view line) {
    return matchesFourTwoDigitTimecodes<true>(line);
}

// Whether the line's last 48 bytes are a separator and four two-digit
// timecodes each after one separator; the line holds 48 bytes. Nearly every
// list separates them by spaces, and judged with no tab allowed they are
// told in fewer steps; only a line that fails so is judged again.
inline bool endsInFourTwoDigitTimecodes(std::string_view line) {
    return matchesFourTwoDigitTimecodes<false>(line) || endsInFourTimecodesAfterAnySeparators(line);
}

// What an event line holds: the grammar needs the first five tokens and the
// last four; the tokens between them are skipped without being kept.
struct EventTokens {
    std::array<std::string_view, 5> head;
    std::array<std::string_view, 4> timecodes;
    bool hasDuration = false;  // more than eight tokens: the fifth is the duration
};

// The separators among the bytes of `line` between `from` and `to`, bit i
// for byte from + i, with every bit from `to - from` up set, when those
// bytes are fewer than 64 and can be read sixteen at a time without passing
// the line's end: one mask then splits them all (see takeShortHead). False
// otherwise.
[[gnu::always_inline]] inline bool shortHeadSeparators(std::string_view line, std::size_t from, std::size_t to,
                                                       std::uint64_t& separators) {
#if defined(__SSE2__)
    const std::size_t size = to - from;
    if (size >= 64 || from + ((size + 15) & ~std::size_t{15}) > line.size()) return false;
    // Bytes past `to` count as separators, so the last token ends there, and
    // every token has an end in the mask.
    separators = ~std::uint64_t{0} << size;
    for (std::size_t part = 0; 16 * part < size; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from + 16 * part));
        const __m128i separator =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
        separators |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(separator))) << (16 * part);
    }
    return true;
#else
    (void)line, (void)from, (void)to, (void)separators;
    return false;
#endif
}

// A token starts at a byte that follows a separator (or opens the bytes)
// and ends at the next separator, so the n-th start and the n-th end bound
// the n-th token.
inline std::uint64_t tokenStarts(std::uint64_t separators) {
    const std::uint64_t tokenBytes = ~separators;
    return tokenBytes & ~(tokenBytes << 1);
}
inline std::uint64_t tokenEnds(std::uint64_t separators) {
    return separators & ~separators << 1;
}

// Takes the tokens that `separators` (from shortHeadSeparators at `from`)
// marks into `tokens.head` after the `taken` already there, counting them in
// `taken`, until it is full, as the walk over them would.
[[gnu::always_inline]] inline void takeShortHead(std::string_view line, std::size_t from, std::uint64_t separators,
                                                 EventTokens& tokens, std::size_t& taken) {
    // While a start is left, so is its end: neither mask is empty where its
    // lowest bit is read.
    std::uint64_t starts = tokenStarts(separators);
    std::uint64_t ends = tokenEnds(separators);
    std::size_t count = taken;
    for (; count < tokens.head.size() && starts != 0; starts &= starts - 1, ends &= ends - 1) {
        const auto start = static_cast<unsigned>(__builtin_ctzll(starts));
        const auto end = static_cast<unsigned>(__builtin_ctzll(ends));
        tokens.head[count++] = within(line, from + start, end - start);
    }
    taken = count;
}

// Takes the tokens of `line` between `from` and `to` into `tokens.head`
// after the `taken` already there, counting them in `taken`, until it is
// full, as the walk over them would, when shortHeadSeparators can mark them;
// false, with nothing taken, otherwise.
[[gnu::always_inline]] inline bool splitShortHead(std::string_view line, std::size_t from, std::size_t to,
                                                  EventTokens& tokens, std::size_t& taken) {
    std::uint64_t separators = 0;
    if (!shortHeadSeparators(line, from, to, separators)) return false;
    takeShortHead(line, from, separators, tokens, taken);
    return true;
}

// Bit i set where byte from + i is an ASCII digit, for the sixteen bytes
// from `from`, which the line holds.
inline std::uint64_t asciiDigitsAt(std::string_view line, std::size_t from) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from));
    const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
    return static_cast<unsigned>(_mm_movemask_epi8(digit));
#else
    (void)line, (void)from;
    return 0;
#endif
}

// How a trimmed line that opens with a byte that may open a number is told
// by shortEventLine.
enum class ShortEventShape {
    event,    // an event line, its tokens before the timecodes marked
    other,    // no event line
    unsplit,  // not told: the walk over its tokens must tell it
};

// Nearly every event line ends in four two-digit timecodes and holds its
// other tokens in the 64 bytes before them, so the tokens from `from` to the
// timecodes are split from one mask, `separators` (see shortHeadSeparators),
// which tells whether the line is an event without taking them. (The line's
// 48th byte from the end is a separator then, so a first token that starts
// before it ends there at the latest, leaving the room for the timecodes
// that the walk asks of it.) `from` is where the first token starts, at a
// byte that is no separator.
[[gnu::always_inline]] inline ShortEventShape shortEventLine(std::string_view line, std::size_t from,
                                                             std::uint64_t& separators) {
    const std::size_t size = line.size();
    if (size - from < fourTimecodesSize + 2 || !endsInFourTwoDigitTimecodes(line)) return ShortEventShape::unsplit;
    if (!shortHeadSeparators(line, from, size - fourTimecodesSize, separators)) return ShortEventShape::unsplit;
    // The first token opens the bytes, so it holds those below the lowest
    // end: when all of them are digits among the first sixteen it is a
    // number without the general check.
    const std::uint64_t ends = tokenEnds(separators);
    const std::uint64_t firstBytes = (ends & (~ends + 1)) - 1;
    if ((firstBytes & ~asciiDigitsAt(line, from)) != 0) {
        const auto firstEnd = static_cast<unsigned>(__builtin_ctzll(ends));
        if (!text::isNumeric(within(line, from, firstEnd))) return ShortEventShape::other;
    }
    std::uint64_t starts = tokenStarts(separators);
    // At least three tokens after the first (eight in all, with the
    // timecodes).
    starts &= starts - 1;
    starts &= starts - 1;
    starts &= starts - 1;
    return starts != 0 ? ShortEventShape::event : ShortEventShape::other;
}

// The tokens of an event line that shortEventLine split at `from`: four
// before the timecodes, or more, the fifth of them then the duration and any
// further ones ignored. Each is taken by its place and the record made whole
// at once, so that it need not be cleared first and may be held in registers.
[[gnu::always_inline]] inline EventTokens shortEventTokens(std::string_view line, std::size_t from,
                                                           std::uint64_t separators) {
    std::uint64_t starts = tokenStarts(separators);
    std::uint64_t ends = tokenEnds(separators);
    const auto next = [&] {
        const auto start = static_cast<unsigned>(__builtin_ctzll(starts));
        const auto end = static_cast<unsigned>(__builtin_ctzll(ends));
        starts &= starts - 1;
        ends &= ends - 1;
        return within(line, from + start, end - start);
    };
    const std::string_view number = next();
    const std::string_view reel = next();
    const std::string_view channels = next();
    const std::string_view code = next();
    const bool hasDuration = starts != 0;
    const std::string_view duration = hasDuration ? next() : std::string_view();
    const std::size_t back = line.size() - fourTimecodesSize;
    const auto timecode = [&](std::size_t k) { return within(line, back + 12 * k, 11); };
    return {
        {number, reel, channels, code, duration}, {timecode(0), timecode(1), timecode(2), timecode(3)}, hasDuration};
}

// eventTokensFrom for a line that shortEventLine left unsplit.
bool eventTokensByWalk(std::string_view line, std::size_t firstStart, EventTokens& tokens) {
    const std::size_t size = line.size();
    std::size_t i = firstStart;
    i = skipToken(line, i, size);
    tokens.head[0] = within(line, firstStart, i - firstStart);
    if (!isAsciiNumber(line, firstStart, i) && !text::isNumeric(tokens.head[0])) return false;
    // The last four tokens, taken from the end, must be timecodes.
    std::size_t back = size;
    std::size_t k = tokens.timecodes.size();
    if (size - i >= fourTimecodesSize + 1 && endsInFourTwoDigitTimecodes(line)) {
        back = size - fourTimecodesSize;
        for (k = 0; k < tokens.timecodes.size(); ++k) tokens.timecodes[k] = within(line, back + 12 * k, 11);
        k = 0;
    }
    while (k-- > 0) {
        while (back > i && isTokenSeparator(line[back - 1])) --back;
        // The form nearly every list writes, "HH:MM:SS:FF" after a separator,
        // is taken whole. (The first token ends at `i` with a separator or
        // the line's end, so a token never starts there.)
        constexpr std::size_t twoDigitSize = 11;
        if (back >= i + twoDigitSize + 1 && isTokenSeparator(line[back - twoDigitSize - 1]) &&
            text::isTwoDigitTimecode(within(line, back - twoDigitSize, twoDigitSize))) {
            back -= twoDigitSize;
            tokens.timecodes[k] = within(line, back, twoDigitSize);
            continue;
        }
        const std::size_t tokenEnd = back;
        while (back > i && !isTokenSeparator(line[back - 1])) --back;
        if (back == tokenEnd) return false;
        tokens.timecodes[k] = within(line, back, tokenEnd - back);
        if (!isTimecodeToken(tokens.timecodes[k])) return false;
    }
    // Between them at least three tokens (eight in all); a fourth is the
    // duration, and any further ones are ignored.
    std::size_t taken = 1;
    if (!splitShortHead(line, i, back, tokens, taken)) {
        while (taken < tokens.head.size()) {
            i = skipSeparators(line, i, back);
            if (i == back) break;
            const std::size_t start = i;
            i = skipToken(line, i, back);
            tokens.head[taken++] = within(line, start, i - start);
        }
    }
    if (taken < 4) return false;
    tokens.hasDuration = taken == 5;
    return true;
}

// eventTokens for a line whose first token starts at `firstStart` with a
// byte that may open a number, as a trimmed line that passed that test does
// at 0: the parser's line loop has told both already.
bool eventTokensFrom(std::string_view line, std::size_t firstStart, EventTokens& tokens) {
    std::uint64_t separators = 0;
    switch (shortEventLine(line, firstStart, separators)) {
        case ShortEventShape::event:
            tokens = shortEventTokens(line, firstStart, separators);
            return true;
        case ShortEventShape::other:
            return false;
        case ShortEventShape::unsplit:
            break;
    }
    return eventTokensByWalk(line, firstStart, tokens);
}

// Fills `tokens` from an event line; false for any other line (`tokens` then
// holds nothing to rely on). The record is the caller's, kept from line to
// line, so a comment line costs no clearing or copying of it.
bool eventTokens(std::string_view line, EventTokens& tokens) {
    std::size_t i = 0;
    while (i < line.size() && isTokenSeparator(line[i])) ++i;
    // A line whose first token is no number is no event: comment lines are
    // turned away before the rest of them is looked at, most by their first
    // byte.
    if (i == line.size() || !mayOpenNumber(line[i])) return false;
    return eventTokensFrom(line, i, tokens);
}

// Into a fresh event, whose transition is a cut: the code most lines give
// ("C" or "c") leaves it as it is. Its strings may have been made
// forOverwrite (see EDLString): each is written before anything may throw.
// The tokens lie in text that may be read on to `readableEnd`, so most are
// copied as one block each. Inline, as a call would save and restore the
// line loop's registers for every event.
[[gnu::always_inline]] inline void fillEvent(const EventTokens& tokens, EDLEvent& event, const char* readableEnd) {
    const auto& head = tokens.head;
    const auto& timecodes = tokens.timecodes;
    // The fresh event's strings own no heap bytes, and the last token starts
    // after every other: when all seven texts are short and sixteen bytes
    // are readable from the last one's start, each is taken as a block with
    // no test of its own. (A size is at most inlineCapacity exactly when
    // its bits above those of inlineCapacity are clear.)
    const std::size_t sizes = head[0].size() | head[1].size() | head[2].size() | timecodes[0].size() |
                              timecodes[1].size() | timecodes[2].size() | timecodes[3].size();
    static_assert(EDLString::inlineCapacity == 15);
    if (sizes <= EDLString::inlineCapacity && readableEnd - timecodes[3].data() >= 16) [[likely]] {
        event.number.assignBlock(head[0]);
        event.reel.assignBlock(head[1]);
        event.channels.assignBlock(head[2]);
        event.sourceIn.assignBlock(timecodes[0]);
        event.sourceOut.assignBlock(timecodes[1]);
        event.recordIn.assignBlock(timecodes[2]);
        event.recordOut.assignBlock(timecodes[3]);
    } else {
        // All made empty first: an allocation that fails leaves no string
        // unwritten.
        for (EDLString* text : {&event.number, &event.reel, &event.channels, &event.sourceIn, &event.sourceOut,
                                &event.recordIn, &event.recordOut}) {
            text->startEmpty();
        }
        event.number.assignWithin(head[0], readableEnd);
        event.reel.assignWithin(head[1], readableEnd);
        event.channels.assignWithin(head[2], readableEnd);
        event.sourceIn.assignWithin(timecodes[0], readableEnd);
        event.sourceOut.assignWithin(timecodes[1], readableEnd);
        event.recordIn.assignWithin(timecodes[2], readableEnd);
        event.recordOut.assignWithin(timecodes[3], readableEnd);
    }
    const std::string_view code = head[3];
    if (code.size() != 1 || text::asciiUpper(code.front()) != 'C') event.transition = EDLTransition::parse(code);
    if (tokens.hasDuration) event.transitionDuration = text::readInteger(head[4]);
}

// fillEvent for a line that shortEventLine split at 0 and found an event.
[[gnu::always_inline]] inline void fillShortEvent(std::string_view line, std::uint64_t separators, EDLEvent& event,
                                                  const char* readableEnd) {
    fillEvent(shortEventTokens(line, 0, separators), event, readableEnd);
}

// What a trimmed line may be, told by its first byte alone. An ASCII first
// character is its own upper case: only a "T" or an "F" can open a header
// line. The line starts with its first token, so a line that may be an event
// opens with a byte that may open a number (see mayOpenNumber); comment lines
// are told without a look for tokens. One load from a table instead of the
// comparisons, for every line of a list.
using LineOpener = std::uint8_t;
constexpr LineOpener mayOpenHeader = 1;
constexpr LineOpener mayOpenEvent = 2;
inline LineOpener lineOpener(char first) {
    static constexpr auto openers = [] {
        std::array<LineOpener, 256> table{};
        for (std::size_t byte = 0; byte < table.size(); ++byte) {
            const char c = static_cast<char>(byte);
            const char upper = text::asciiUpper(c);
            if (upper == 'T' || upper == 'F' || byte >= 0x80) table[byte] |= mayOpenHeader;
            if (mayOpenNumber(c)) table[byte] |= mayOpenEvent;
        }
        return table;
    }();
    return openers[static_cast<unsigned char>(first)];
}

// Adds lines to a document; a comment line belongs to the event above it,
// even when that event came in an earlier piece of text. An event's comment
// lines are noted aside as views into the text and handed over when the next
// event or the end of the text comes, so each event's list is allocated once
// at its size instead of grown (only a list whose lines run on into the next
// text grows, once at that edge). The lists and the comments' texts go to
// the document's storage.
//
// Room for the events is made ahead by the caller where it can count them;
// where it cannot (a file parsed as it is read, in one pass), the parser is
// told the size of the file the texts come from, and when the room runs out
// it makes room for the rest at the rate of events seen so far, so the
// events are moved once or twice instead of at every doubling.
class LineParser {
public:
    explicit LineParser(EDLDocument& document, std::uintmax_t expectedBytes = 0)
        : document_(document), storage_(&document.storage.arena()), expectedBytes_(expectedBytes) {}
    LineParser(const LineParser&) = delete;
    LineParser& operator=(const LineParser&) = delete;

    // A blank line adds nothing, so "\r\n" is taken as one break: the empty
    // line between its bytes would only be skipped.
    // `sourceBytes`: the size of what `text` was decoded from, when it was.
    void addLines(std::string_view text, std::optional<std::size_t> sourceBytes = std::nullopt) {
        startText(text, sourceBytes.value_or(text.size()));
        text::forEachLine(text, true, [&](std::string_view rawLine) {
            addLine(rawLine);
            return true;
        });
        handOverComments();
    }

    // addLines for a text that holds no line break beyond ASCII, read from
    // `sourceBytes` bytes.
    void addLinesBreakingInAscii(std::string_view text, std::size_t sourceBytes) {
        startText(text, sourceBytes);
        text::forEachLineBreakingInAscii(text, true, [&](std::string_view rawLine) {
            addLine(rawLine);
            return true;
        });
        handOverComments();
    }

    // addLines for a text that must be well-formed UTF-8, checked in the
    // same walk: false when it is not, with some of its lines perhaps
    // added (the document is then of no use).
    bool addUtf8Lines(std::string_view text) {
        startText(text, text.size());
        const bool wellFormed = text::forEachLineWatching(
            text, true,
            [&](std::string_view rawLine) {
                addLine(rawLine);
                return true;
            },
            [&](std::size_t at) -> std::optional<std::size_t> {
                // The stretch checked ends where its bytes above 0x7F do.
                std::size_t checked = 0;
                if (!wellFormedStretch(text, at, checked)) return std::nullopt;
                return checked;
            });
        handOverComments();
        return wellFormed;
    }

    // Hands the last event its comments.
    void finish() { handOverComments(); }

private:
    void startText(std::string_view text, std::size_t sourceBytes) {
        bytesBefore_ += sourceBytes_;
        sourceBytes_ = sourceBytes;
        textStart_ = text.data();
        textEnd_ = text.data() + text.size();
    }

    // Room for at least one more event, its line starting at `line`.
    [[gnu::noinline]] void makeRoom(const char* line) {
        std::vector<EDLEvent>& events = document_.events;
        const std::size_t count = events.size();
        // Doubling while too few events are known to tell the rate.
        std::size_t more = std::max(count, firstRoom);
        // The bytes of the file before `line`; within a decoded text, in
        // proportion.
        const auto within = static_cast<std::size_t>(line - textStart_);
        const auto textBytes = static_cast<std::size_t>(textEnd_ - textStart_);
        std::uintmax_t seen = bytesBefore_ + within;
        if (sourceBytes_ != textBytes && textBytes != 0) {
            seen = bytesBefore_ +
                   static_cast<std::uintmax_t>(static_cast<double>(within) * static_cast<double>(sourceBytes_) /
                                               static_cast<double>(textBytes));
        }
        if (expectedBytes_ > seen) {
            const std::uintmax_t rest = expectedBytes_ - seen;
            // Never more than the rest can hold (see shortestEventLine).
            const std::uintmax_t most = rest / shortestEventLine + 1;
            if (count >= sampleEvents && seen > 0) {
                // The rest at the rate so far, with a little more for a list
                // whose events grow denser; at least half the events so far,
                // so that a list that keeps outrunning its rate still grows
                // geometrically.
                const double likely =
                    static_cast<double>(count) * (static_cast<double>(rest) / static_cast<double>(seen));
                // Never more than a few times the events read, so that a list
                // that opens crowded and runs on in long comments makes its
                // room in steps instead of reserving for the whole file at once.
                const double wanted =
                    std::min(std::max(likely + likely / 32 + firstRoom, static_cast<double>(count / 2)),
                             static_cast<double>(count * foresight));
                more = static_cast<std::size_t>(std::min(wanted, static_cast<double>(most)));
            }
            more = static_cast<std::size_t>(std::min<std::uintmax_t>(more, most));
        }
        events.reserve(count + more);
    }

    // A comment line, told by its first byte, is noted here with the few
    // registers that takes; headers and events are added apart, so that only
    // they pay for saving the many registers an event's fill holds.
    void addLine(std::string_view rawLine) {
        const std::string_view line = text::trim(rawLine);
        if (line.empty()) return;
        const LineOpener opener = lineOpener(line.front());
        if (opener != 0) {
            addOpenedLine(line, opener);
        } else if (!document_.events.empty()) {
            if (pendingComments_.size() == pendingComments_.capacity()) [[unlikely]] {
                notePendingComment(line);
                return;
            }
            pendingComments_.push_back(line);
        }
    }

    // Apart, as the room's growth takes registers of its own.
    [[gnu::noinline]] void notePendingComment(std::string_view line) { pendingComments_.push_back(line); }

    // addLine for a trimmed line that may be a header or an event.
    [[gnu::noinline]] void addOpenedLine(std::string_view line, LineOpener opener) {
        const bool mayBeHeader = (opener & mayOpenHeader) != 0;
        const bool mayBeEvent = (opener & mayOpenEvent) != 0;
        if (mayBeHeader && text::upperStartsWith(line, "TITLE:")) {
            document_.title = std::string(text::trim(text::dropCharacters(line, 6)));
        } else if (mayBeHeader && text::upperStartsWith(line, "FCM:")) {
            applyFrameCodeMode(line, document_);
        } else if (!(mayBeEvent && addEvent(line)) && !document_.events.empty()) {
            pendingComments_.push_back(line);
        }
    }

    // Adds `line` as an event when it is one. A line split by one mask (see
    // shortEventLine) keeps only that mask across the comments' hand-over,
    // and its tokens go straight into the event once it lies in the list.
    [[gnu::always_inline]] bool addEvent(std::string_view line) {
        std::uint64_t separators = 0;
        const ShortEventShape shape = shortEventLine(line, 0, separators);
        if (shape == ShortEventShape::other) return false;
        if (shape == ShortEventShape::unsplit && !eventTokensByWalk(line, 0, tokens_)) return false;
        EDLEvent& event = newEvent(line.data());
        if (shape == ShortEventShape::event) [[likely]] {
            fillShortEvent(line, separators, event, textEnd_);
        } else {
            fillEvent(tokens_, event, textEnd_);
        }
        return true;
    }

    // A fresh event at the end of the list, after the last one is handed its
    // comments; its line starts at `line`. Filled where it lies: an event
    // built aside would be moved in and then destroyed.
    [[gnu::always_inline]] EDLEvent& newEvent(const char* line) {
        handOverComments();
        if (document_.events.size() == document_.events.capacity()) [[unlikely]] {
            makeRoom(line);
        }
        return document_.events.emplace_back(storage_, EDLString::forOverwrite);
    }

    // Made from its line in the place the list gives it, not moved there.
    struct BorrowingComment {
        std::string_view line;
        operator EDLComment() const { return EDLComment::parseBorrowing(line); }
    };

    // The lines are parsed only now, each straight into the event's list:
    // a comment parsed as its line comes would be moved twice and destroyed
    // once more. A comment borrows only the storage's bytes, never the
    // text's, which may not outlast it: a line short enough to be held in
    // place is copied into the comment, any other is kept first.
    void handOverComments() {
        if (pendingComments_.empty()) return;
        auto& comments = document_.events.back().comments;
        // Most events have one comment line and an empty list: its room is
        // made for one, with none of the general case's sums and checks.
        if (pendingComments_.size() == 1 && comments.empty()) [[likely]] {
            comments.reserve(1);
            comments.emplace_back(borrowing(pendingComments_.front()));
            pendingComments_.clear();
        } else {
            handOverEveryComment(comments);
        }
    }

    // Apart, so that the registers its loop holds are saved only when it runs,
    // not on every event's way through the case above.
    [[gnu::noinline]] void handOverEveryComment(decltype(EDLEvent::comments)& comments) {
        comments.reserve(comments.size() + pendingComments_.size());
        for (const std::string_view line : pendingComments_) comments.emplace_back(borrowing(line));
        pendingComments_.clear();
    }

    // `line` as its comment may hold it: a line too long to be held in place
    // is kept in the storage first.
    BorrowingComment borrowing(std::string_view line) {
        return {line.size() > EDLString::inlineCapacity ? document_.storage.keep(line) : line};
    }

    static constexpr std::size_t firstRoom = 64;
    // Events enough to tell the rate of a list by.
    static constexpr std::size_t sampleEvents = 512;
    // The most room foreseen at once, in events read so far.
    static constexpr std::size_t foresight = 16;
    // Moved, not copied, into a larger room: a copy would take the comments
    // out of the document's storage.
    static_assert(std::is_nothrow_move_constructible_v<EDLEvent>);

    EDLDocument& document_;
    EDLArena* storage_;
    std::uintmax_t expectedBytes_;    // of all texts together; 0 when not known
    std::uintmax_t bytesBefore_ = 0;  // of the file, before the text being added
    std::size_t sourceBytes_ = 0;     // of the file, in the text being added
    EventTokens tokens_;
    const char* textStart_ = nullptr;  // of the text whose lines are being added
    const char* textEnd_ = nullptr;
    // The comment lines of the last event in the text being added, not yet
    // parsed: all are handed over before the text's end.
    std::vector<std::string_view> pendingComments_;
};

// Reads a file in runs of whole lines (see `forEach`). Its room is one
// allocation of a fixed size, made once and kept for every pass over the
// file: a block the file is read into, and before the block space for the
// unfinished line the block before ended with, which is moved there and so
// joined to its rest in place. Only a line too long for that space is
// gathered aside. A parse thus takes the same reader memory whatever the
// file's size, and never gives it back between passes.
class RunReader {
public:
    explicit RunReader(std::filesystem::path path)
        : path_(std::move(path)), room_(std::make_unique_for_overwrite<std::uint8_t[]>(carryRoom + blockSize)) {}

    // Hands the file to `visit` in runs of whole lines, in order: each run
    // but the last ends just after a "\n" or "\r". Those are ASCII bytes, so
    // no line and no UTF-8 character is split between runs, and splitting
    // the file's lines run by run finds the breaks splitting it whole would.
    // `visit` returns false to stop reading: the rest of the file is then
    // never read.
    template <typename Visit>
    void forEach(Visit&& visit) {
        std::uint8_t* const block = room_.get() + carryRoom;
        const auto view = [](const std::uint8_t* bytes, std::size_t size) {
            return std::string_view(reinterpret_cast<const char*>(bytes), size);
        };
        std::size_t carried = 0;  // bytes of the unfinished line just before `block`
        gathered_.clear();        // or that line, when it outgrew the space
        const bool whole =
            platform::readFileInBlocks(path_, {block, blockSize}, [&](std::span<const std::uint8_t> bytes) {
                const std::string_view part = view(bytes.data(), bytes.size());
                const std::size_t lastBreak = part.find_last_of("\r\n");
                if (lastBreak == std::string_view::npos) {
                    if (carried != 0) gathered_.assign(view(block - carried, carried));
                    carried = 0;
                    gathered_.append(part);
                    return true;
                }
                bool more = true;
                if (gathered_.empty()) {
                    more = visit(view(block - carried, carried + lastBreak + 1));
                } else {
                    gathered_.append(part.substr(0, lastBreak + 1));
                    more = visit(std::string_view(gathered_));
                    gathered_.clear();
                }
                const std::string_view rest = part.substr(lastBreak + 1);
                carried = 0;
                if (rest.size() > carryRoom) {
                    gathered_.assign(rest);
                } else {
                    std::memcpy(block - rest.size(), rest.data(), rest.size());
                    carried = rest.size();
                }
                return more;
            });
        if (whole) visit(gathered_.empty() ? view(block - carried, carried) : std::string_view(gathered_));
    }

    const std::filesystem::path& path() const { return path_; }

private:
    static constexpr std::size_t blockSize = std::size_t{1} << 16;
    // Far longer than an event or comment line.
    static constexpr std::size_t carryRoom = std::size_t{1} << 12;

    std::filesystem::path path_;
    std::unique_ptr<std::uint8_t[]> room_;
    std::string gathered_;
};

// The file parsed as UTF-8 without ever being held whole, in one pass that
// checks each run in the same walk over its lines: reading it once more
// beforehand to check and count it would cost as much as a read of the whole
// file. The pass stops at the first run that is not UTF-8, so a file in
// another encoding is not read to its end for nothing. None when the file is
// not UTF-8, for the caller to decode it whole (the events parsed until then
// are dropped).
std::optional<EDLDocument> parseUtf8File(RunReader& reader, std::uintmax_t fileBytes) {
    EDLDocument document;
    document.fileURL = reader.path();
    LineParser parser(document, fileBytes);
    bool valid = true;
    bool first = true;
    std::uintmax_t size = 0;
    reader.forEach([&](std::string_view run) {
        size += run.size();
        // A byte-order mark opens the first run only, and only the text after
        // it counts; it is well-formed, so the text after it decides as the
        // run would.
        if (first && run.starts_with("\xEF\xBB\xBF")) run.remove_prefix(3);
        first = false;
        valid = parser.addUtf8Lines(run);
        return valid;
    });
    // An empty file is not UTF-8 to the decoder, though it parses the same.
    if (!valid || size == 0) return std::nullopt;
    parser.finish();
    return document;
}

// Runs of a file decoded in a Cyrillic code page and parsed, the first
// run's byte-order mark left out.
class CodePageParser {
public:
    CodePageParser(EDLDocument& document, std::size_t page, std::uintmax_t fileBytes)
        : page_(page), asciiBreaksOnly_(EDLTextDecoder::breaksLinesInAsciiOnly(page)), parser_(document, fileBytes) {}

    std::size_t page() const { return page_; }

    // Surveys the bytes into `survey` too, when given, in the same pass
    // that decodes them where the page allows.
    void add(std::span<const std::uint8_t> bytes, EDLTextDecoder::ByteSurvey* survey = nullptr) {
        // The room for the text is kept from run to run: written over, never
        // cleared.
        if (text_.size() / 4 < bytes.size()) text_.resize(4 * bytes.size());
        std::optional<std::size_t> written;
        if (survey) {
            written = survey->addWriting(page_, bytes, text_);
            if (!written) survey->add(bytes);
        }
        if (!written) written = EDLTextDecoder::writeCodePage(page_, bytes, text_);
        std::string_view decoded;
        if (written) {
            decoded = std::string_view(text_).substr(0, *written);
        } else {
            text_.clear();
            EDLTextDecoder::appendCodePage(page_, bytes, text_);
            decoded = text_;
        }
        if (first_ && decoded.starts_with("\xEF\xBB\xBF")) decoded.remove_prefix(3);
        first_ = false;
        // The page's text is walked for breaks at ASCII bytes alone where no
        // reading of it is a break beyond ASCII.
        if (asciiBreaksOnly_) {
            parser_.addLinesBreakingInAscii(decoded, bytes.size());
        } else {
            parser_.addLines(decoded, bytes.size());
        }
    }

    void finish() { parser_.finish(); }

private:
    std::size_t page_;
    bool asciiBreaksOnly_;
    LineParser parser_;
    std::string text_;
    bool first_ = true;
};

std::span<const std::uint8_t> bytesOf(std::string_view run) {
    return {reinterpret_cast<const std::uint8_t*>(run.data()), run.size()};
}

// A file in a Cyrillic code page, decoded and parsed run by run as it is
// read, so neither its bytes nor its text are ever held whole. Each byte is
// read on its own and line ends are ASCII in these code pages, so the runs
// decode and split as the whole text would. The page is the one
// `EDLTextDecoder::decode` would pick, judged from all the bytes; the page
// the first run reads best in is nearly always that one, so the runs are
// decoded in it and parsed in the same pass that judges them, and the file
// is read a second time only when the judgement differs. None when `decode`
// would not pick a Cyrillic code page for the file.
std::optional<EDLDocument> parseCyrillicFile(RunReader& reader, std::uintmax_t fileBytes) {
    EDLTextDecoder::ByteSurvey survey;
    std::optional<EDLDocument> document(std::in_place);
    document->fileURL = reader.path();
    std::optional<CodePageParser> guess;
    bool firstRun = true;
    reader.forEach([&](std::string_view run) {
        if (!firstRun) {
            if (guess) {
                guess->add(bytesOf(run), &survey);
            } else {
                survey.add(bytesOf(run));
            }
            return true;
        }
        // The page is guessed from the first run alone, so that run is
        // surveyed before it is decoded.
        firstRun = false;
        survey.add(bytesOf(run));
        if (const auto page = EDLTextDecoder::cyrillicPage(survey)) {
            guess.emplace(*document, *page, fileBytes);
            guess->add(bytesOf(run));
        }
        return true;
    });
    const std::optional<std::size_t> page = EDLTextDecoder::cyrillicPage(survey);
    if (!page) return std::nullopt;
    if (guess && guess->page() == *page) {
        guess->finish();
        return document;
    }

    guess.reset();
    document.emplace();
    document->fileURL = reader.path();
    CodePageParser parser(*document, *page, fileBytes);
    reader.forEach([&](std::string_view run) {
        parser.add(bytesOf(run));
        return true;
    });
    parser.finish();
    return document;
}

}  // namespace

EDLDocument parse(std::string_view text, std::optional<std::filesystem::path> fileURL) {
    EDLDocument document;
    document.fileURL = std::move(fileURL);
    document.events.reserve(estimatedEventCount(text));
    LineParser parser(document);
    parser.addLines(text);
    parser.finish();
    return document;
}

EDLDocument parseData(std::span<const std::uint8_t> bytes, std::optional<std::filesystem::path> fileURL) {
    return parse(EDLTextDecoder::decode(bytes).text, std::move(fileURL));
}

DecodedDocument parseWithDecoding(std::span<const std::uint8_t> bytes, std::optional<std::filesystem::path> fileURL) {
    DecodedDocument result;
    result.decoded = EDLTextDecoder::decode(bytes);
    result.document = parse(result.decoded.text, std::move(fileURL));
    return result;
}

EDLDocument parseFile(const std::filesystem::path& fileURL) {
    // UTF-8, by far the most common, and the Cyrillic code pages are parsed
    // as they are read, so the file is never held whole next to its events.
    {
        // Only to size the room for the events (0 when unknown): a file that
        // changes meanwhile parses as it is read.
        std::error_code sizeError;
        std::uintmax_t fileBytes = std::filesystem::file_size(fileURL, sizeError);
        if (sizeError) fileBytes = 0;
        RunReader reader(fileURL);
        if (auto document = parseUtf8File(reader, fileBytes)) return std::move(*document);
        if (auto document = parseCyrillicFile(reader, fileBytes)) return std::move(*document);
    }
    // Any other encoding's bytes go as soon as they are decoded, so the parse
    // never holds the file twice over.
    std::string text = EDLTextDecoder::decode(platform::readFile(fileURL)).text;
    return parse(text, fileURL);
}

std::optional<EDLEvent> parseEventLine(std::string_view line) {
    EventTokens tokens;
    if (!eventTokens(line, tokens)) return std::nullopt;
    EDLEvent event;
    fillEvent(tokens, event, line.data() + line.size());
    return event;
}

namespace {

// The bytes a sniff decodes: all of them up to the limit; beyond it the
// limit's worth cut back to just after its last line feed, so that no
// character is cut in two (in UTF-16 an even count, which takes the 00 of a
// little-endian 0A 00).
std::span<const std::uint8_t> sniffWindow(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= sniffByteLimit) return bytes;
    const std::span<const std::uint8_t> window = bytes.first(sniffByteLimit);
    const void* lineFeed = ::memrchr(window.data(), '\n', window.size());
    if (!lineFeed) return window;
    std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lineFeed) - window.data()) + 1;
    const bool marked = (window[0] == 0xFF && window[1] == 0xFE) || (window[0] == 0xFE && window[1] == 0xFF);
    if (end % 2 == 1 && (marked || EDLTextDecoder::looksLikeBOMlessUTF16(window))) ++end;
    return window.first(end);
}

}  // namespace

bool looksLikeEDLFile(const std::filesystem::path& fileURL) {
    std::string extension = fileURL.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    if (platform::toLower(extension) == "edl") return true;
    std::vector<std::uint8_t> prefix;
    try {
        // One byte past the limit tells a file longer than the window.
        prefix = platform::readFilePrefix(fileURL, sniffByteLimit + 1);
    } catch (const std::exception&) {
        return false;
    }
    return looksLikeEDLData(prefix);
}

bool looksLikeEDLData(std::span<const std::uint8_t> bytes) {
    return looksLikeEDLText(EDLTextDecoder::decode(sniffWindow(bytes)).text);
}

bool looksLikeEDLText(std::string_view text) {
    // A Windows EDL must be judged over as many lines as a Unix one, so CR LF
    // is one line end here (empty lines count towards the limit).
    std::size_t seen = 0;
    bool headerSeen = false;
    bool eventSeen = false;
    text::forEachLine(text, true, [&](std::string_view rawLine) {
        if (seen++ == sniffLineCount) return false;
        const std::string_view line = text::trim(rawLine);
        if (line.empty()) return true;
        if (text::upperStartsWith(line, "TITLE:") || text::upperStartsWith(line, "FCM:")) {
            headerSeen = true;
            return true;
        }
        eventSeen = parseEventLine(line).has_value();
        return !eventSeen;
    });
    return eventSeen || headerSeen;
}

}  // namespace tovrin::edl::EDLParser
