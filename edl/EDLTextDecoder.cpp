#include "edl/EDLTextDecoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "edl/EDLText.hpp"
#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::edl::EDLTextDecoder {

namespace {

// One single-byte code page as a table: what each byte reads as, in UTF-8,
// and how many of those characters are Cyrillic letters. Built once from the
// platform's converter, one byte at a time: these code pages map each byte on
// its own, so reading a file through the table gives the converter's text,
// and a file is judged in one pass without decoding it three times.
struct ByteTable {
    bool available = false;  // the platform has the converter
    std::array<std::string, 256> utf8;
    std::array<std::uint8_t, 256> cyrillic{};
    std::array<bool, 256> mapped{};
    // Each reading in four bytes, for a copy of fixed size; `packed` is false
    // when a reading is longer.
    std::array<std::array<char, 4>, 256> packedUtf8{};
    std::array<std::uint8_t, 256> utf8Length{};
    bool packed = true;
    // Every byte below 0x80 reads as itself, so runs of them are copied whole.
    bool asciiAsIs = true;
    // Every reading is whole characters, none of them a line break beyond
    // ASCII: the page's text then breaks lines at ASCII bytes only.
    bool asciiBreaksOnly = true;
};

constexpr std::uint64_t highBits = 0x8080808080808080ull;

using Readings = std::array<std::optional<std::string>, 256>;

// The reading of each byte from `first` on, `count` of them, none for a byte
// without a mapping. Each read opens a converter, which costs far more than
// the bytes: a run is read at once and its text split at its characters
// when it holds one character per byte. A run with a byte without a mapping,
// or read otherwise, is halved until each byte is read alone.
void readBytes(const char* converter, std::size_t first, std::size_t count, Readings& readings) {
    std::array<std::uint8_t, 256> run{};
    for (std::size_t k = 0; k < count; ++k) run[k] = static_cast<std::uint8_t>(first + k);
    std::optional<std::string> text = platform::decodeCodePage(std::span(run).first(count), converter);
    if (count == 1) {
        readings[first] = std::move(text);
        return;
    }
    if (text && platform::isValidUtf8(std::string_view(*text))) {
        // Every byte but a continuation byte opens a character.
        std::vector<std::size_t> starts;
        for (std::size_t at = 0; at < text->size(); ++at) {
            if ((static_cast<std::uint8_t>((*text)[at]) & 0xC0) != 0x80) starts.push_back(at);
        }
        if (starts.size() == count) {
            starts.push_back(text->size());
            for (std::size_t k = 0; k < count; ++k) {
                readings[first + k] = text->substr(starts[k], starts[k + 1] - starts[k]);
            }
            return;
        }
    }
    readBytes(converter, first, count / 2, readings);
    readBytes(converter, first + count / 2, count - count / 2, readings);
}

ByteTable makeTable(const char* converter) {
    ByteTable table;
    table.available = platform::decodeCodePage({}, converter).has_value();
    if (!table.available) return table;
    Readings readings;
    readBytes(converter, 0, readings.size(), readings);
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        std::optional<std::string>& text = readings[byte];
        if (!text) continue;
        table.mapped[byte] = true;
        table.cyrillic[byte] = static_cast<std::uint8_t>(cyrillicCount(*text));
        if (!platform::isValidUtf8(std::string_view(*text)) || text->find("\xC2\x85") != std::string::npos ||
            text->find("\xE2\x80\xA8") != std::string::npos || text->find("\xE2\x80\xA9") != std::string::npos) {
            table.asciiBreaksOnly = false;
        }
        table.utf8[byte] = std::move(*text);
        const std::string& reading = table.utf8[byte];
        if (reading.size() > table.packedUtf8[byte].size()) table.packed = false;
        table.utf8Length[byte] = static_cast<std::uint8_t>(std::min<std::size_t>(reading.size(), UINT8_MAX));
        std::memcpy(table.packedUtf8[byte].data(), reading.data(),
                    std::min(reading.size(), table.packedUtf8[byte].size()));
    }
    for (int b = 0; b < 0x80; ++b) {
        if (!table.mapped[b] || table.utf8[b] != std::string(1, static_cast<char>(b))) table.asciiAsIs = false;
    }
    return table;
}

struct CodePage {
    const char* converter;
    const char* name;
};
constexpr std::array<CodePage, 3> codePages{{
    {"ibm-866", "dosRussian"},
    {"macos-7_3-10.2", "macCyrillic"},
    {"windows-1251", "windowsCP1251"},
}};

const std::array<ByteTable, codePages.size()>& tables() {
    static const std::array<ByteTable, codePages.size()> all{
        makeTable(codePages[0].converter), makeTable(codePages[1].converter), makeTable(codePages[2].converter)};
    return all;
}

// How often each byte value occurs: every code page is judged from it, so
// the data is read once however many code pages are tried.
using ByteCounts = std::array<std::size_t, 256>;

void countBytes(std::span<const std::uint8_t> bytes, ByteCounts& counts) {
    // Four tables in turn, so a run of one byte value does not wait on the
    // same counter over and over.
    std::array<ByteCounts, 4> partial{};
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        ++partial[0][bytes[i]];
        ++partial[1][bytes[i + 1]];
        ++partial[2][bytes[i + 2]];
        ++partial[3][bytes[i + 3]];
    }
    for (; i < bytes.size(); ++i) ++partial[0][bytes[i]];
    for (std::size_t b = 0; b < counts.size(); ++b) {
        counts[b] += partial[0][b] + partial[1][b] + partial[2][b] + partial[3][b];
    }
}

// Every code page the platform has reads each byte below 0x80, and none of
// them as a Cyrillic letter: how often such bytes occur then changes neither
// which pages read the data nor how many Cyrillic letters they find.
bool lowBytesNeutral() {
    static const bool neutral = std::ranges::all_of(tables(), [](const ByteTable& table) {
        if (!table.available) return true;
        for (std::size_t b = 0; b < 0x80; ++b) {
            if (!table.mapped[b] || table.cyrillic[b] != 0) return false;
        }
        return true;
    });
    return neutral;
}

struct PageChoice {
    std::size_t page = 0;
    std::size_t cyrillicCount = 0;
};

// A code page reads the data when it maps every byte; the first with the
// most Cyrillic letters wins.
std::optional<PageChoice> choosePage(const ByteCounts& counts) {
    std::optional<PageChoice> best;
    for (std::size_t page = 0; page < codePages.size(); ++page) {
        const ByteTable& table = tables()[page];
        if (!table.available) continue;
        std::size_t count = 0;
        bool readable = true;
        for (std::size_t b = 0; b < counts.size(); ++b) {
            if (counts[b] == 0) continue;
            readable = readable && table.mapped[b];
            count += counts[b] * table.cyrillic[b];
        }
        if (!readable) continue;
        if (!best || count > best->cyrillicCount) best = PageChoice{page, count};
    }
    return best;
}

// Writes the reading of `bytes` from `out` on, four bytes at every byte that
// is not copied as ASCII (the pointer moves on by the reading's length), and
// returns the end of the text: `out` needs room for four bytes per byte. For
// a packed table only.
char* writeThrough(const ByteTable& table, std::span<const std::uint8_t> bytes, char* out) {
    const std::uint8_t* const data = bytes.data();
    const std::size_t n = bytes.size();
    const auto readByte = [&](std::uint8_t b) {
        std::memcpy(out, table.packedUtf8[b].data(), 4);
        out += table.utf8Length[b];
    };
    std::size_t i = 0;
    if (table.asciiAsIs) {
        // Bytes below 0x80 read as themselves: blocks of them are copied whole.
        const auto asciiWord = [&](std::size_t at, std::uint64_t& word) {
            std::memcpy(&word, data + at, sizeof word);
            return (word & highBits) == 0;
        };
        const auto readWord = [&](std::size_t at) {
            std::uint64_t word;
            if (asciiWord(at, word)) {
                std::memcpy(out, &word, sizeof word);
                out += sizeof word;
            } else {
                for (std::size_t k = at; k < at + 8; ++k) readByte(data[k]);
            }
        };
#if defined(__SSE2__)
        for (; i + 16 <= n; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            if (_mm_movemask_epi8(block) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
                out += 16;
            } else {
                readWord(i);
                readWord(i + 8);
            }
        }
#endif
        for (; i + 8 <= n; i += 8) readWord(i);
    }
    for (; i < n; ++i) readByte(data[i]);
    return out;
}

void appendThrough(const ByteTable& table, std::span<const std::uint8_t> bytes, std::string& text) {
    const std::uint8_t* const data = bytes.data();
    const std::size_t n = bytes.size();
    // Eight bytes below 0x80 read as eight bytes of text when the table maps
    // ASCII to itself: such words are sized whole.
    const std::size_t wordEnd = table.asciiAsIs ? n - n % 8 : 0;
    std::size_t size = 0;
    for (std::size_t i = 0; i < wordEnd; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        if ((word & highBits) == 0) {
            size += 8;
        } else {
            for (std::size_t k = i; k < i + 8; ++k) size += table.utf8Length[data[k]];
        }
    }
    for (std::size_t i = wordEnd; i < n; ++i) size += table.utf8Length[data[i]];
    if (!table.packed) {
        text.reserve(text.size() + size);
        for (std::uint8_t b : bytes) text += table.utf8[b];
        return;
    }
    // The room for the last reading's overhang is cut off after.
    const std::size_t start = text.size();
    text.resize(start + size + 4);
    writeThrough(table, bytes, text.data() + start);
    text.resize(start + size);
}

bool mostlyZeroHalves(std::size_t size, std::size_t evenZeros, std::size_t oddZeros) {
    if (size < 8 || size % 2 != 0) return false;
    const double half = static_cast<double>(size) / 2.0;
    return static_cast<double>(std::max(evenZeros, oddZeros)) / half > 0.3;
}

// Beyond what the converter takes in one call no code page reads the data.
bool tooLargeForCodePages(std::size_t size) {
    return size > static_cast<std::size_t>(INT32_MAX / 2);
}

}  // namespace

std::optional<std::string_view> utf8Text(std::span<const std::uint8_t> bytes) {
    // FE and FF never occur in UTF-8, so valid UTF-8 never opens with a
    // UTF-16 mark: this is the step `decode` takes for it, without the copy.
    if (bytes.empty() || !platform::isValidUtf8(bytes)) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

Result decode(std::span<const std::uint8_t> bytes) {
    return detectAndDecode(bytes);
}

std::string decodeText(std::span<const std::uint8_t> bytes) {
    return std::move(decode(bytes).text);
}

Result detectAndDecode(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {"", "empty"};
    if (auto text = decodeByteOrderMark(bytes)) return {dropLeadingBOM(std::move(*text)), "utf16"};
    if (auto text = utf8Text(bytes)) return {std::string(*text), "utf8"};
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
    return mostlyZeroHalves(bytes.size(), evenZeros, oddZeros);
}

std::optional<CyrillicCandidate> bestCyrillic(std::span<const std::uint8_t> bytes) {
    if (looksLikeBOMlessUTF16(bytes) || tooLargeForCodePages(bytes.size())) return std::nullopt;
    ByteCounts counts{};
    countBytes(bytes, counts);
    const std::optional<PageChoice> best = choosePage(counts);
    if (!best) return std::nullopt;
    CyrillicCandidate candidate{{}, codePages[best->page].name, best->cyrillicCount};
    appendThrough(tables()[best->page], bytes, candidate.text);
    return candidate;
}

void ByteSurvey::add(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size() && size + i < head.size(); ++i) head[size + i] = bytes[i];
    const auto countZero = [&](std::size_t i) {
        if (bytes[i] == 0) ++((size + i) % 2 == 0 ? evenZeros : oddZeros);
    };
    // Zero bytes are rare in text: words of eight without one are skipped.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::size_t wordEnd = bytes.size() - bytes.size() % 8;
    // Mostly only the high bytes sway the choice of page: words of eight
    // without one are then skipped for the counts too.
    const bool highOnly = lowBytesNeutral();
    const auto countHigh = [&](std::size_t i) {
        if (bytes[i] >= 0x80) ++counts[bytes[i]];
    };
    std::size_t start = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor compares them at once; the
    // words of eight below take what is left.
    for (; start + 16 <= bytes.size(); start += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + start));
        if (const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())))) {
            // The bits of the bytes at even offsets in the data.
            const unsigned even = (size + start) % 2 == 0 ? 0x5555u : 0xAAAAu;
            evenZeros += static_cast<std::size_t>(std::popcount(zeros & even));
            oddZeros += static_cast<std::size_t>(std::popcount(zeros & ~even));
        }
        if (!highOnly) continue;
        for (auto high = static_cast<unsigned>(_mm_movemask_epi8(block)); high != 0; high &= high - 1) {
            ++counts[bytes[start + static_cast<std::size_t>(std::countr_zero(high))]];
        }
    }
#endif
    for (std::size_t i = start; i < wordEnd; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (((word - ones) & ~word & highBits) != 0) {
            for (std::size_t k = i; k < i + 8; ++k) countZero(k);
        }
        if (!highOnly) continue;
        // Each high bit marks one byte of the word to count; in which order
        // the bytes lie in it does not matter to a count.
        for (std::uint64_t high = word & highBits; high != 0; high &= high - 1) {
            ++counts[static_cast<std::uint8_t>(word >> (std::countr_zero(high) & ~7))];
        }
    }
    for (std::size_t i = std::max(start, wordEnd); i < bytes.size(); ++i) {
        countZero(i);
        if (highOnly) countHigh(i);
    }
    if (!highOnly) countBytes(bytes, counts);
    size += bytes.size();
}

std::optional<std::size_t> ByteSurvey::addWriting(std::size_t page, std::span<const std::uint8_t> bytes,
                                                  std::span<char> room) {
    const ByteTable& table = tables().at(page);
    // Blocks of ASCII without a zero byte are copied and left out of the
    // counts whole, which only a page that reads ASCII as itself and counts
    // that leave such bytes out allow.
    if (!table.packed || !table.asciiAsIs || !lowBytesNeutral() || room.size() / 4 < bytes.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < bytes.size() && size + i < head.size(); ++i) head[size + i] = bytes[i];
    const std::uint8_t* const data = bytes.data();
    const std::size_t n = bytes.size();
    char* out = room.data();
    // A stretch of high bytes counts the ASCII among them too, which spares
    // a test of each byte; the counts below 0x80 are put back at the end.
    std::array<std::size_t, 0x80> lowCounts;
    std::copy_n(counts.begin(), lowCounts.size(), lowCounts.begin());
    const auto writeByte = [&](std::uint8_t b) {
        std::memcpy(out, table.packedUtf8[b].data(), 4);
        out += table.utf8Length[b];
    };
    const auto readByte = [&](std::size_t k) {
        const std::uint8_t b = data[k];
        if (b == 0) ++((size + k) % 2 == 0 ? evenZeros : oddZeros);
        if (b >= 0x80) ++counts[b];
        writeByte(b);
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    // A byte is plain when it is above zero as a signed byte: neither zero
    // nor at or above 0x80. One less, saturated as a signed byte, is then
    // below zero exactly where a byte is not plain: zero turns to -1, and the
    // high bytes stay below zero.
    const __m128i one = _mm_set1_epi8(1);
    const auto notPlain = [&](__m128i block) { return _mm_subs_epi8(block, one); };
    const auto readBlock = [&](std::size_t from, __m128i block) {
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
        const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())));
        if ((high | zeros) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
            out += 16;
        } else if (zeros != 0) {
            for (std::size_t k = from; k < from + 16; ++k) readByte(k);
        } else {
            for (unsigned left = high; left != 0; left &= left - 1) {
                ++counts[data[from + static_cast<std::size_t>(std::countr_zero(left))]];
            }
            // Each half without a high byte is copied whole.
            for (std::size_t half = 0; half < 2; ++half) {
                const std::size_t at = from + 8 * half;
                if ((high >> (8 * half) & 0xFFu) == 0) {
                    std::memcpy(out, data + at, 8);
                    out += 8;
                } else {
                    for (std::size_t k = at; k < at + 8; ++k) writeByte(data[k]);
                }
            }
        }
    };
    // Two blocks a step, so the step's own work is paid half as often; the
    // steps go by a pointer to their end, which keeps the loop over plain
    // ones short. Each step is followed by at least 32 more bytes, which the
    // blocks after the steps take, so the ASCII after a step's high bytes is
    // always copied whole.
    const std::size_t stepBytes = n < 32 ? 0 : (n - 32) / 32 * 32;
    const std::uint8_t* const stepsEnd = data + stepBytes;
    for (const std::uint8_t* step = data; step != stepsEnd; step += 32) {
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step + 16));
        // Every byte before this step wrote at most four, so the room holds
        // the step's 32 bytes as they are.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
        // The blocks are read again once a step is not plain, so the test may
        // work on them in place, with no copies kept for the rest.
        if (_mm_movemask_epi8(_mm_or_si128(notPlain(first), notPlain(second))) == 0) {
            out += 32;
            continue;
        }
        first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step));
        second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step + 16));
        const auto at = static_cast<std::size_t>(step - data);
        // The lesser of two bytes is zero where either is: one compare finds
        // whether the step holds a zero byte, which is all the step needs.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(first, second), _mm_setzero_si128())) != 0) {
            for (std::size_t k = at; k < at + 32; ++k) readByte(k);
            continue;
        }
        const unsigned high =
            static_cast<unsigned>(_mm_movemask_epi8(first)) | static_cast<unsigned>(_mm_movemask_epi8(second)) << 16;
        // The high bytes of a line mostly stand together, in a word or two:
        // only the stretch from the first to the last is read byte by byte,
        // and counted on the way. The ASCII before it is already in place,
        // and the ASCII after it is copied whole.
        const auto readStretchByte = [&](std::size_t k) {
            const std::uint8_t b = data[k];
            ++counts[b];
            writeByte(b);
        };
        const auto firstHigh = static_cast<unsigned>(std::countr_zero(high));
        const auto lastHigh = static_cast<unsigned>(31 ^ std::countl_zero(high));
        out += firstHigh;
        const std::size_t rest = at + lastHigh + 1;
        std::size_t k = at + firstHigh;
        for (; k + 4 <= rest; k += 4) {
            readStretchByte(k);
            readStretchByte(k + 1);
            readStretchByte(k + 2);
            readStretchByte(k + 3);
        }
        for (; k < rest; ++k) readStretchByte(k);
        // The data holds 32 bytes from `rest` on, as the step is followed by
        // 32 more. So does the room from `out` on: every byte before `rest`
        // wrote at most four, and the room holds four for each of the 32 or
        // more bytes after it.
        std::memcpy(out, data + rest, 32);
        out += at + 32 - rest;
    }
    i = stepBytes;
    for (; i + 16 <= n; i += 16) readBlock(i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
#endif
    for (; i < n; ++i) readByte(i);
    std::copy(lowCounts.begin(), lowCounts.end(), counts.begin());
    size += n;
    return static_cast<std::size_t>(out - room.data());
}

std::optional<std::size_t> cyrillicPage(const ByteSurvey& survey) {
    // The steps of detectAndDecode before the Cyrillic guess: empty data and
    // data opening with a UTF-16 mark take their own ways.
    if (survey.size == 0) return std::nullopt;
    if (survey.size >= 2 &&
        ((survey.head[0] == 0xFE && survey.head[1] == 0xFF) || (survey.head[0] == 0xFF && survey.head[1] == 0xFE))) {
        return std::nullopt;
    }
    if (mostlyZeroHalves(survey.size, survey.evenZeros, survey.oddZeros) || tooLargeForCodePages(survey.size)) {
        return std::nullopt;
    }
    const std::optional<PageChoice> best = choosePage(survey.counts);
    if (!best || best->cyrillicCount == 0) return std::nullopt;
    return best->page;
}

const char* codePageName(std::size_t page) {
    return codePages.at(page).name;
}

bool breaksLinesInAsciiOnly(std::size_t page) {
    return tables().at(page).asciiBreaksOnly;
}

void appendCodePage(std::size_t page, std::span<const std::uint8_t> bytes, std::string& text) {
    appendThrough(tables().at(page), bytes, text);
}

std::optional<std::size_t> writeCodePage(std::size_t page, std::span<const std::uint8_t> bytes, std::span<char> room) {
    const ByteTable& table = tables().at(page);
    if (!table.packed || room.size() / 4 < bytes.size()) return std::nullopt;
    return static_cast<std::size_t>(writeThrough(table, bytes, room.data()) - room.data());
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
