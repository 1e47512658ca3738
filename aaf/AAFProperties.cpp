#include "aaf/AAFProperties.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "aaf/AAFCFBError.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFPropertyNames.hpp"
#include "aaf/AAFWriter.hpp"
#include "platform/TextEncoding.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrin::aaf::AAFProperties {

namespace {

constexpr std::size_t headerSize = 4;
constexpr std::size_t entrySize = 6;

std::uint16_t unitAt(std::span<const std::uint8_t> bytes, std::size_t offset, AAFByteOrder order) noexcept {
    const std::uint8_t first = bytes[offset];
    const std::uint8_t second = bytes[offset + 1];
    return order == AAFByteOrder::little ? static_cast<std::uint16_t>(first | (second << 8))
                                         : static_cast<std::uint16_t>((first << 8) | second);
}

// A 4- or 8-byte value in `order`, read as one word.
template <typename Word>
Word wordOf(std::span<const std::uint8_t> bytes, AAFByteOrder order) noexcept {
    Word word;
    std::memcpy(&word, bytes.data(), sizeof word);
    const bool native = (order == AAFByteOrder::little) == (std::endian::native == std::endian::little);
    if constexpr (sizeof(Word) == 4) {
        return native ? word : __builtin_bswap32(word);
    } else {
        return native ? word : __builtin_bswap64(word);
    }
}

// True when each of the bytes 06 0E 2B 34 shows somewhere in `bytes`.
bool holdsSMPTEPrefixBytes(std::span<const std::uint8_t> bytes) noexcept {
#if defined(__SSE2__)
    // guessValue asks this of every 16-byte value; byte by byte, the four
    // searches come to some two hundred instructions, where one compare of
    // the sixteen bytes each does.
    if (bytes.size() == 16) {
        const __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
        auto holds = [&](std::uint8_t wanted) {
            return _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(static_cast<char>(wanted)))) != 0;
        };
        return holds(0x06) && holds(0x0E) && holds(0x2B) && holds(0x34);
    }
#endif
    bool has06 = false, has0E = false, has2B = false, has34 = false;
    for (std::uint8_t b : bytes) {
        has06 |= b == 0x06;
        has0E |= b == 0x0E;
        has2B |= b == 0x2B;
        has34 |= b == 0x34;
    }
    return has06 && has0E && has2B && has34;
}

void writeUnit(std::vector<std::uint8_t>& out, std::uint16_t unit, AAFByteOrder order) {
    std::uint8_t low = static_cast<std::uint8_t>(unit & 0xFF);
    std::uint8_t high = static_cast<std::uint8_t>(unit >> 8);
    if (order == AAFByteOrder::little) {
        out.push_back(low);
        out.push_back(high);
    } else {
        out.push_back(high);
        out.push_back(low);
    }
}

}  // namespace

namespace {

// The entry count of a stream of at least the header's size, once the whole
// table is known to be there. Read in place: it runs once for every object
// of a file, and the header's four bytes are known to be there.
[[gnu::always_inline]] inline std::size_t entryCount(std::span<const std::uint8_t> stream) {
    if (stream[0] != littleEndianMarker) throw AAFError::corruptProperties("expected LE marker 0x4C");
    // stream[1], the format version: any is accepted.
    const std::size_t count = static_cast<std::size_t>(stream[2] | (stream[3] << 8));
    // The whole table must be there before anything is reserved or read.
    if (entrySize * count > stream.size() - headerSize) throw AAFCFBError::truncated();
    return count;
}

// Appends the stream's `count` entries to `out`, in table order.
// The table is known to be whole (entryCount); each value is checked
// against the bytes left before it is taken.
void appendEntries(std::span<const std::uint8_t> stream, std::size_t count, std::vector<AAFProperty>& out) {
    // Walked by pointers, the next value's place taken before the property
    // is built: fewer numbers stay live across the value's decode, which may
    // call out, so fewer go to the stack and back for each property.
    const std::uint8_t* entry = stream.data() + headerSize;
    const std::uint8_t* const tableEnd = entry + entrySize * count;
    const std::uint8_t* const streamEnd = stream.data() + stream.size();
    const std::uint8_t* value = tableEnd;
    for (; entry != tableEnd; entry += entrySize) {
        const auto pid = static_cast<std::uint16_t>(entry[0] | (entry[1] << 8));
        const auto raw = static_cast<std::uint16_t>(entry[2] | (entry[3] << 8));
        const std::size_t length = static_cast<std::size_t>(entry[4] | (entry[5] << 8));
        if (length > static_cast<std::size_t>(streamEnd - value)) throw AAFCFBError::truncated();
        const std::span<const std::uint8_t> bytes(value, length);
        value += length;
        out.emplace_back(pid, raw, bytes);
    }
}

std::uint16_t pidAt(const std::uint8_t* entry) noexcept {
    return static_cast<std::uint16_t>(entry[0] | (entry[1] << 8));
}

// True when the pids of the stream's whole table rise strictly, as most
// writers list them: such a table is decoded as it stands.
bool pidsRise(std::span<const std::uint8_t> stream, std::size_t count) noexcept {
    if (count < 2) return true;
    const std::uint8_t* entry = stream.data() + headerSize;
    for (const std::uint8_t* const last = entry + entrySize * (count - 1); entry != last; entry += entrySize) {
        if (pidAt(entry) >= pidAt(entry + entrySize)) return false;
    }
    return true;
}

// One entry of a stream's table, with the place of its value.
struct TableEntry {
    std::uint16_t pid;
    std::uint16_t raw;
    std::uint32_t length;
    std::size_t valueAt;
};

// The entries of a stream's table: on the stack for the handful of
// properties an object holds.
class TableEntries {
public:
    static constexpr std::size_t kInline = 32;
    explicit TableEntries(std::size_t count) {
        if (count > kInline) {
            heap_.resize(count);
            entries_ = heap_.data();
        }
    }
    TableEntries(const TableEntries&) = delete;
    TableEntries& operator=(const TableEntries&) = delete;
    TableEntry* data() noexcept { return entries_; }

private:
    TableEntry inline_[kInline];
    std::vector<TableEntry> heap_;
    TableEntry* entries_ = inline_;
};

// Reads the stream's `count` entries into `entries`, checking each value
// against the bytes left as appendEntries does, then puts them in pid order
// with the last of equal pids kept, as a map keeps them; how many are kept,
// or nothing when a value runs past the stream.
// Ordering these few words instead of the decoded properties spares moving
// whole properties: writers list pids rising, falling (the AAF reference
// library) or in an order of their own (Avid's files).
std::optional<std::size_t> readTable(std::span<const std::uint8_t> stream, std::size_t count, TableEntry* entries) {
    const std::uint8_t* entry = stream.data() + headerSize;
    std::size_t valueAt = headerSize + entrySize * count;
    for (std::size_t i = 0; i < count; ++i, entry += entrySize) {
        const auto length = static_cast<std::uint32_t>(entry[4] | (entry[5] << 8));
        if (length > stream.size() - valueAt) return std::nullopt;
        entries[i] = {static_cast<std::uint16_t>(entry[0] | (entry[1] << 8)),
                      static_cast<std::uint16_t>(entry[2] | (entry[3] << 8)), length, valueAt};
        valueAt += length;
    }
    std::size_t rising = 1;
    while (rising < count && entries[rising - 1].pid < entries[rising].pid) ++rising;
    if (rising >= count) return count;
    std::size_t falling = 1;
    while (falling < count && entries[falling - 1].pid > entries[falling].pid) ++falling;
    if (falling >= count) {
        std::reverse(entries, entries + count);
        return count;
    }
    // Stable, so that equal pids stay in table order and the last is kept.
    if (count <= TableEntries::kInline) {
        for (std::size_t i = 1; i < count; ++i) {
            const TableEntry moving = entries[i];
            std::size_t hole = i;
            for (; hole > 0 && entries[hole - 1].pid > moving.pid; --hole) entries[hole] = entries[hole - 1];
            entries[hole] = moving;
        }
    } else {
        std::stable_sort(entries, entries + count,
                         [](const TableEntry& a, const TableEntry& b) { return a.pid < b.pid; });
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && entries[i + 1].pid == entries[i].pid) continue;
        entries[kept++] = entries[i];
    }
    return kept;
}

}  // namespace

AAFPropertyMap decode(std::span<const std::uint8_t> stream) {
    if (stream.size() < headerSize) return {};
    const std::size_t count = entryCount(stream);
    std::vector<AAFProperty> properties;
    properties.reserve(count);
    appendEntries(stream, count, properties);
    return AAFPropertyMap(std::move(properties));
}

AAFPropertyMap decode(std::span<const std::uint8_t> stream, const std::shared_ptr<AAFPropertyArena>& arena) {
    if (stream.size() < headerSize) return {};
    const std::size_t count = entryCount(stream);
    std::vector<AAFProperty>& run = arena->reserveRun(count);
    const std::size_t begin = run.size();
    if (pidsRise(stream, count)) {
        try {
            appendEntries(stream, count, run);
        } catch (...) {
            run.erase(run.begin() + static_cast<std::ptrdiff_t>(begin), run.end());
            throw;
        }
        return AAFPropertyMap(arena, run, begin, AAFPropertyMap::Order::rising);
    }
    TableEntries table(count);
    const TableEntry* const entries = table.data();
    const std::optional<std::size_t> ordered = readTable(stream, count, table.data());
    if (!ordered) throw AAFCFBError::truncated();
    const std::size_t kept = *ordered;
    try {
        for (std::size_t i = 0; i < kept; ++i) {
            const TableEntry& entry = entries[i];
            run.emplace_back(entry.pid, entry.raw, stream.subspan(entry.valueAt, entry.length));
        }
    } catch (...) {
        run.erase(run.begin() + static_cast<std::ptrdiff_t>(begin), run.end());
        throw;
    }
    return AAFPropertyMap(arena, run, begin, AAFPropertyMap::Order::rising);
}

std::vector<std::uint8_t> encode(const AAFPropertyMap& properties) {
    if (properties.size() > maxEntries) {
        throw AAFError::saveFailed("an object holds " + std::to_string(properties.size()) +
                                   " properties, more than the 65535 a properties stream can list");
    }
    std::size_t total = headerSize + entrySize * properties.size();
    for (const AAFProperty& property : properties) {
        if (property.data.size() > maxValueLength) {
            throw AAFError::saveFailed("the property " + AAFPropertyNames::describe(property.pid) + " holds " +
                                       std::to_string(property.data.size()) +
                                       " bytes, more than the 65535 a properties stream can store");
        }
        total += property.data.size();
    }
    AAFWriter writer(total, AAFByteOrder::little);
    writer.writeUInt8(littleEndianMarker);
    writer.writeUInt8(formatVersion);
    writer.writeUInt16(static_cast<std::uint16_t>(properties.size()));
    for (const AAFProperty& property : properties) {
        writer.writeUInt16(property.pid);
        writer.writeUInt16(property.storedFormRaw());
        writer.writeUInt16(static_cast<std::uint16_t>(property.data.size()));
    }
    for (const AAFProperty& property : properties) writer.append(property.data.span());
    return writer.take();
}

bool decodesTo(std::span<const std::uint8_t> stream, const AAFPropertyMap& properties) {
    if (stream.size() < headerSize) return properties.empty();
    if (stream[0] != littleEndianMarker) return false;
    const std::size_t count = static_cast<std::size_t>(stream[2] | (stream[3] << 8));
    if (headerSize + entrySize * count > stream.size()) return false;
    TableEntries table(count);
    const std::optional<std::size_t> kept = readTable(stream, count, table.data());
    if (!kept || *kept != properties.size()) return false;
    const TableEntry* entries = table.data();
    auto property = properties.begin();
    for (std::size_t i = 0; i < *kept; ++i, ++property) {
        const TableEntry& e = entries[i];
        if (property->pid != e.pid || property->storedFormRaw() != e.raw || property->data.size() != e.length ||
            !std::equal(property->data.begin(), property->data.end(),
                        stream.begin() + static_cast<std::ptrdiff_t>(e.valueAt))) {
            return false;
        }
    }
    return true;
}

namespace {

// The reading of a 4- or 8-byte value of a data form (guessValue's).
AAFValue numberValue(std::span<const std::uint8_t> bytes, AAFByteOrder order) noexcept {
    if (bytes.size() == 4) {
        const auto v = wordOf<std::uint32_t>(bytes, order);
        if (v == 0 || v == 1) return AAFValue::bool_(v == 1);
        return AAFValue::uint32(v);
    }
    return AAFValue::int64(static_cast<std::int64_t>(wordOf<std::uint64_t>(bytes, order)));
}

// The forms from opaqueStream on hold data whose reading is guessed; the
// reference forms all come before it.
static_assert(rawValue(AAFStoredForm::strongObjectReferenceSet) < rawValue(AAFStoredForm::opaqueStream));
bool isGuessedForm(AAFStoredForm form) noexcept {
    return rawValue(form) >= rawValue(AAFStoredForm::opaqueStream);
}

AAFValue strongRefValue(std::span<const std::uint8_t> bytes, AAFByteOrder order);
[[gnu::always_inline]] inline AAFValue guessedValue(std::span<const std::uint8_t> bytes, AAFStoredForm form,
                                                    AAFByteOrder order);

// decodeValue of all but the numbers it reads first: out of line, so that
// the number reading stays small enough to build in place in the decode loop.
[[gnu::noinline]] AAFValue decodeOtherValue(AAFStoredForm form, std::span<const std::uint8_t> bytes, AAFByteOrder order) {
    switch (form) {
        case AAFStoredForm::weakObjectReference:
            return weakReferenceValue(bytes);
        case AAFStoredForm::weakObjectReferenceVector:
        case AAFStoredForm::weakObjectReferenceSet:
        case AAFStoredForm::strongObjectReferenceVector:
        case AAFStoredForm::strongObjectReferenceSet:
            return AAFValue::unknownOf(form, bytes);
        case AAFStoredForm::strongObjectReference:
            return strongRefValue(bytes, order);
        case AAFStoredForm::opaqueStream:
        case AAFStoredForm::dataStream:
        case AAFStoredForm::data:
        case AAFStoredForm::uniqueObjectID:
        case AAFStoredForm::dataVector:
        case AAFStoredForm::dataSet:
            break;
    }
    return guessedValue(bytes, form, order);
}

}  // namespace

AAFValue decodeValue(AAFStoredForm form, std::span<const std::uint8_t> bytes, AAFByteOrder order) {
    // Most values of a file are numbers: read before anything else is tried.
    if ((bytes.size() == 4 || bytes.size() == 8) && isGuessedForm(form)) return numberValue(bytes, order);
    return decodeOtherValue(form, bytes, order);
}

namespace {

// What the units of a value up to its first 0x0000 (or all of them) say: it
// reads as text (at least four bytes, an even count, some printable unit and
// none at or above 0xD800), and whether they are all ASCII.
struct UnitsReading {
    bool text = false;
    bool ascii = true;
    std::size_t length = 0;  // units before the first 0x0000, once `text` is known
};

// Built in at its calls: the decode of a file's values asks it of each
// value that is neither a number nor a reference.
[[gnu::always_inline]] inline UnitsReading readUnits(std::span<const std::uint8_t> bytes, AAFByteOrder order) noexcept {
    UnitsReading reading;
    if (bytes.size() < 4 || bytes.size() % 2 != 0) return reading;
    bool printable = false;
    bool wide = false;
    std::size_t offset = 0;
#if defined(__SSE2__)
    // Eight units at a time; the units are compared as signed words with
    // their top bit flipped, which orders them as unsigned.
    const __m128i zero = _mm_setzero_si128();
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    for (; offset + 16 <= bytes.size(); offset += 16) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + offset));
        if (order == AAFByteOrder::big) units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
        const auto nuls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)));
        // Two mask bits per unit: those of the units before the first 0x0000.
        const unsigned before = nuls == 0 ? 0xFFFFu : (1u << std::countr_zero(nuls)) - 1;
        const __m128i flipped = _mm_xor_si128(units, flip);
        const auto high = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpgt_epi16(flipped, _mm_set1_epi16(static_cast<short>(0xD7FF ^ 0x8000)))));
        if ((high & before) != 0) return reading;
        const auto nonASCII = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpgt_epi16(flipped, _mm_set1_epi16(static_cast<short>(0x7F ^ 0x8000)))));
        wide |= (nonASCII & before) != 0;
        // 0x20...0x7E is (unit - 0x20) below 0x5F.
        __m128i shown = _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(units, _mm_set1_epi16(0x20)), flip),
                                        _mm_set1_epi16(static_cast<short>(0x5F ^ 0x8000)));
        shown = _mm_or_si128(shown, _mm_cmpeq_epi16(units, _mm_set1_epi16(0x09)));
        shown = _mm_or_si128(shown, _mm_cmpeq_epi16(units, _mm_set1_epi16(0x0A)));
        shown = _mm_or_si128(shown, _mm_cmpeq_epi16(units, _mm_set1_epi16(0x0D)));
        printable |= (static_cast<unsigned>(_mm_movemask_epi8(shown)) & before) != 0;
        if (nuls != 0) {
            offset += static_cast<std::size_t>(std::countr_zero(nuls));
            reading.text = printable;
            reading.ascii = !wide;
            reading.length = offset / 2;
            return reading;
        }
    }
#endif
    for (; offset < bytes.size(); offset += 2) {
        const std::uint16_t unit = unitAt(bytes, offset, order);
        if (unit == 0) break;
        if (unit >= 0xD800) return reading;
        wide |= unit > 0x7F;
        printable |= (unit >= 0x20 && unit <= 0x7E) || unit == 0x09 || unit == 0x0A || unit == 0x0D;
    }
    reading.text = printable;
    reading.ascii = !wide;
    reading.length = offset / 2;
    return reading;
}

// The low bytes of the first `count` units of `bytes`, all ASCII and none
// 0x0000, written to `out`: they are the text.
[[gnu::always_inline]] inline void narrowASCII(char* out, std::span<const std::uint8_t> bytes, std::size_t count,
                                               AAFByteOrder order) noexcept {
    std::size_t k = 0;
#if defined(__SSE2__)
    // Eight units at a time, each put in little-endian order; an ASCII unit
    // narrows to its low byte exactly. The rest as the last eight, some
    // written twice.
    auto narrow = [&](std::size_t unit) {
        __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + 2 * unit));
        if (order == AAFByteOrder::big) u = _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + unit), _mm_packus_epi16(u, u));
    };
    for (; k + 8 <= count; k += 8) narrow(k);
    if (k < count && count >= 8) {
        narrow(count - 8);
        k = count;
    }
#endif
    const std::size_t low = order == AAFByteOrder::little ? 0 : 1;
    for (; k < count; ++k) out[k] = static_cast<char>(bytes[2 * k + low]);
}

// The longest text gathered on the stack before it is made.
constexpr std::size_t kShortText = 32;

// guessValue's reading, built in at decodeOtherValue: a call for each of a
// file's many texts and blocks of data costs as much as some of them take
// to read.
[[gnu::always_inline]] inline AAFValue guessedValue(std::span<const std::uint8_t> bytes, AAFStoredForm form,
                                                    AAFByteOrder order) {
    if (bytes.size() == 16 && (form == AAFStoredForm::uniqueObjectID || holdsSMPTEPrefixBytes(bytes))) {
        return AAFValue::auid(AAFAuid::fromData(bytes));
    }
    if (bytes.size() == 4 || bytes.size() == 8) return numberValue(bytes, order);
    const UnitsReading reading = readUnits(bytes, order);
    if (!reading.text) return AAFValue::dataOf(bytes);
    if (!reading.ascii) return AAFValue::utf16String(decodeUTF16String(bytes, order));
    // Most texts are ASCII: their units' low bytes are the text, with no
    // second pass to decode them.
    // Most names are short: gathered here and the text made once in the
    // value, with nothing to clear first and no short text moved about.
    if (reading.length <= kShortText) {
        char gathered[kShortText];
        narrowASCII(gathered, bytes, reading.length, order);
        return AAFValue::utf16StringOf(std::string_view(gathered, reading.length));
    }
    std::string text(reading.length, '\0');
    narrowASCII(text.data(), bytes, reading.length, order);
    return AAFValue::utf16String(std::move(text));
}

}  // namespace

AAFValue guessValue(std::span<const std::uint8_t> bytes, AAFStoredForm form, AAFByteOrder order) {
    return guessedValue(bytes, form, order);
}

bool looksLikeUTF16(std::span<const std::uint8_t> bytes, AAFByteOrder order) {
    return readUnits(bytes, order).text;
}

namespace {

// The key of a weak reference's bytes: exactly 5 + k bytes with a key size k
// of 16 or 32.
std::optional<std::span<const std::uint8_t>> weakReferenceKey(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= 4) return std::nullopt;
    const std::size_t keySize = bytes[4];
    if ((keySize != 16 && keySize != 32) || bytes.size() != 5 + keySize) return std::nullopt;
    return bytes.subspan(5);
}

}  // namespace

std::optional<WeakObjectReference> parseWeakObjectReference(std::span<const std::uint8_t> bytes) {
    auto key = weakReferenceKey(bytes);
    if (!key) return std::nullopt;
    WeakObjectReference reference;
    reference.index = unitAt(bytes, 0, AAFByteOrder::little);
    reference.keyPid = unitAt(bytes, 2, AAFByteOrder::little);
    reference.key.assign(key->begin(), key->end());
    return reference;
}

AAFValue weakReferenceValue(std::span<const std::uint8_t> bytes) {
    // The text of the key is made when it is asked for.
    if (auto key = weakReferenceKey(bytes)) {
        if (key->size() == 16) return AAFValue::weakRefOfKey(AAFAuid::fromData(*key));
        return AAFValue::weakRefOfHex(*key);
    }
    if (bytes.size() == 16) return AAFValue::weakRefOfHex(bytes);
    return AAFValue::unknownOf(AAFStoredForm::weakObjectReference, bytes);
}

namespace {

// The text of `units` units whose first `ascii` are ASCII and none 0x0000,
// the rest decoded one by one.
std::string decodeFromFirstNonASCII(std::span<const std::uint8_t> bytes, AAFByteOrder order, std::size_t units,
                                    std::size_t ascii) {
    std::size_t i = ascii;
    std::string text;
    text.reserve(units);
    text.resize(i);
    narrowASCII(text.data(), bytes, i, order);
    while (i < units) {
        std::uint16_t unit = unitAt(bytes, 2 * i, order);
        if (unit == 0) break;
        ++i;
        if (unit < 0x80) {
            text.push_back(static_cast<char>(unit));
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i < units) {
            std::uint16_t next = unitAt(bytes, 2 * i, order);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                ++i;
                platform::appendUtf8(text, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{next} - 0xDC00));
                continue;
            }
        }
        platform::appendUtf8(text, (unit >= 0xD800 && unit <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{unit});
    }
    return text;
}

// How many of the first units are ASCII, none 0x0000: most texts are all
// ASCII, and their units are counted first and written in one piece.
[[gnu::always_inline]] inline std::size_t leadingASCII(std::span<const std::uint8_t> bytes, AAFByteOrder order,
                                                       std::size_t units) noexcept {
    std::size_t i = 0;
    bool stopped = false;
#if defined(__SSE2__)
    // Eight units at a time, each put in little-endian order; a unit of
    // 0x0000 or above 0x7F stops the count (compared as signed words with
    // their top bit flipped, which orders them as unsigned).
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    auto unitsAt = [&](std::size_t unit) {
        __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + 2 * unit));
        if (order == AAFByteOrder::big) u = _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
        return u;
    };
    // Two mask bits per unit that stops the count.
    auto stopsAt = [&](std::size_t unit) {
        const __m128i u = unitsAt(unit);
        const __m128i stop =
            _mm_or_si128(_mm_cmpeq_epi16(u, _mm_setzero_si128()),
                         _mm_cmpgt_epi16(_mm_xor_si128(u, flip), _mm_set1_epi16(static_cast<short>(0x7F ^ 0x8000))));
        return static_cast<unsigned>(_mm_movemask_epi8(stop));
    };
    for (; i + 8 <= units; i += 8) {
        if (const unsigned mask = stopsAt(i); mask != 0) {
            i += static_cast<std::size_t>(std::countr_zero(mask)) / 2;
            stopped = true;
            break;
        }
    }
    // The last few units as the last eight, less those already counted.
    if (!stopped && i < units && units >= 8) {
        const std::size_t last = units - 8;
        const unsigned mask = stopsAt(last) >> (2 * (i - last));
        i = mask != 0 ? i + static_cast<std::size_t>(std::countr_zero(mask)) / 2 : units;
        stopped = true;
    }
#endif
    for (; !stopped && i < units; ++i) {
        const std::uint16_t unit = unitAt(bytes, 2 * i, order);
        if (unit == 0 || unit >= 0x80) break;
    }
    return i;
}

// True when the `ascii` leading ASCII units are the whole text, up to its
// 0x0000 or its end, and short enough to be gathered on the stack.
[[gnu::always_inline]] inline bool isShortASCII(std::span<const std::uint8_t> bytes, AAFByteOrder order,
                                                std::size_t units, std::size_t ascii) noexcept {
    return ascii <= kShortText && (ascii == units || unitAt(bytes, 2 * ascii, order) == 0);
}

// The `strongRef` of the name decodeUTF16String reads. Most names are short
// and all ASCII: gathered here and the text made once, in its place in the
// value.
AAFValue strongRefValue(std::span<const std::uint8_t> bytes, AAFByteOrder order) {
    const std::size_t units = bytes.size() / 2;
    const std::size_t ascii = leadingASCII(bytes, order, units);
    if (isShortASCII(bytes, order, units, ascii)) {
        char gathered[kShortText];
        narrowASCII(gathered, bytes, ascii, order);
        return AAFValue::strongRefOf(std::string_view(gathered, ascii));
    }
    return AAFValue::strongRef(decodeFromFirstNonASCII(bytes, order, units, ascii));
}

}  // namespace

std::string decodeUTF16String(std::span<const std::uint8_t> bytes, AAFByteOrder order) {
    const std::size_t units = bytes.size() / 2;
    const std::size_t ascii = leadingASCII(bytes, order, units);
    // Most names are short and all ASCII: gathered here and the text made
    // once, with nothing to clear first.
    if (isShortASCII(bytes, order, units, ascii)) {
        char gathered[kShortText];
        narrowASCII(gathered, bytes, ascii, order);
        return std::string(gathered, ascii);
    }
    return decodeFromFirstNonASCII(bytes, order, units, ascii);
}

std::vector<std::uint8_t> encodeUTF16String(std::string_view text, AAFByteOrder order) {
    auto out = platform::encodeUtf16(platform::sanitizeUtf8(text),
                                     order == AAFByteOrder::little ? platform::Endian::little : platform::Endian::big);
    writeUnit(out, 0, order);
    return out;
}

}  // namespace tovrin::aaf::AAFProperties

namespace tovrin::aaf {

// Here rather than beside the rest of AAFProperty, so that the decode loop
// above builds each entry's property in its place in the run, with the value
// reading inlined: a file's open makes hundreds of thousands of them.
AAFProperty::AAFProperty(std::uint16_t pid, std::uint16_t rawForm, std::span<const std::uint8_t> bytes)
    : AAFProperty(pid, rawForm, storedFormFromRaw(rawForm), bytes) {}

inline AAFProperty::AAFProperty(std::uint16_t pid, std::uint16_t rawForm, std::optional<AAFStoredForm> known,
                                std::span<const std::uint8_t> bytes)
    : pid(pid),
      form(known.value_or(AAFStoredForm::data)),
      unknownForm(known ? std::nullopt : std::optional<std::uint16_t>(rawForm)),
      data(bytes),
      value(AAFProperties::decodeValue(form, bytes)) {}

}  // namespace tovrin::aaf
