#include "aaf/AAFCompoundFileEncoder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "aaf/AAFCompoundFileText.hpp"
#include "platform/ShortCopy.hpp"
#include "platform/TextEncoding.hpp"
#include "platform/UnsetAllocator.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrin::aaf::cfbencoder {

namespace {

constexpr std::uint32_t kEndOfChain = AAFCompoundFile::kEndOfChain;
constexpr std::uint32_t kFreeSect = AAFCompoundFile::kFreeSect;
constexpr std::uint32_t kFatSect = AAFCompoundFile::kFatSect;
constexpr std::uint32_t kDifSect = AAFCompoundFile::kDifSect;
constexpr std::uint32_t kNoStream = AAFCompoundFile::kNoStream;
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr std::uint64_t kMaxDirID = 0xFFFFFFFA;
constexpr std::uint64_t kMiniSectorSize = 64;
constexpr std::uint64_t kMinStreamMaxSize = 4096;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::uint64_t kRangeLockOffset = 0x7FFFFF00;
constexpr std::size_t kMaxNameUnits = 31;

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

template <typename T>
void putLE(std::uint8_t* p, T v) {
    if constexpr (kLittleEndianHost) {
        std::memcpy(p, &v, sizeof v);
    } else {
        for (std::size_t i = 0; i < sizeof v; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
void putLE16(std::uint8_t* p, std::uint16_t v) {
    putLE(p, v);
}
void putLE32(std::uint8_t* p, std::uint32_t v) {
    putLE(p, v);
}
void putLE64(std::uint8_t* p, std::uint64_t v) {
    putLE(p, v);
}

std::uint64_t wordAt(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The first `n` bytes at `p` (n ≤ 31) as four little-endian words, zeros
// past them, read in pieces that stay within them. Kept in registers: bytes
// copied into a buffer on the stack and read back as wider words wait for
// the copy's stores, which the wider loads cannot take their bytes from.
struct NameWords {
    std::uint64_t w0 = 0;
    std::uint64_t w1 = 0;
    std::uint64_t w2 = 0;
    std::uint64_t w3 = 0;
};
[[gnu::always_inline]] inline NameWords nameWords(const char* p, std::size_t n) {
    // The word that ends the name, its bytes before `from` shifted out.
    auto last = [&](std::size_t from) { return wordAt(p + n - 8) >> (8 * (from + 8 - n)); };
    NameWords words;
    if (n >= 16) {
        words.w0 = wordAt(p);
        words.w1 = wordAt(p + 8);
        if (n >= 24) {
            words.w2 = wordAt(p + 16);
            if (n > 24) words.w3 = last(24);
        } else if (n > 16) {
            words.w2 = last(16);
        }
    } else if (n >= 8) {
        words.w0 = wordAt(p);
        if (n > 8) words.w1 = last(8);
    } else if (n >= 4) {
        std::uint32_t first;
        std::uint32_t end;
        std::memcpy(&first, p, 4);
        std::memcpy(&end, p + n - 4, 4);
        words.w0 = first | ((std::uint64_t{end} >> (8 * (8 - n))) << 32);
    } else if (n != 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(p);
        words.w0 = std::uint64_t{bytes[0]} | (std::uint64_t{bytes[n / 2]} << (8 * (n / 2))) |
                   (std::uint64_t{bytes[n - 1]} << (8 * (n - 1)));
    }
    return words;
}

// An ASCII name of at most 31 bytes as UTF-16LE, zeros after it, into the
// 64-byte name field: sixteen units at a time with SSE2, four otherwise.
void putAsciiName(std::uint8_t* p, const char* name, std::size_t units) {
#if defined(__SSE2__)
    if constexpr (kLittleEndianHost) {
        // Each byte widened by a zero byte.
        const NameWords words = nameWords(name, units);
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_set_epi64x(static_cast<long long>(words.w1), static_cast<long long>(words.w0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(low, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi8(low, zero));
        if (units <= 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), zero);
            return;
        }
        const __m128i high = _mm_set_epi64x(static_cast<long long>(words.w3), static_cast<long long>(words.w2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_unpacklo_epi8(high, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), _mm_unpackhi_epi8(high, zero));
        return;
    }
#endif
    unsigned char bytes[32] = {};
    platform::copyShort(bytes, name, units);
    std::memset(p, 0, 64);
    for (std::size_t i = 0; i < units; i += 4) {
        std::uint32_t four;
        std::memcpy(&four, bytes + i, 4);
        if constexpr (!kLittleEndianHost) four = __builtin_bswap32(four);
        const std::uint64_t wide = (four & 0xFFull) | ((four & 0xFF00ull) << 8) | ((four & 0xFF0000ull) << 16) |
                                   ((four & 0xFF000000ull) << 24);
        putLE64(p + 2 * i, wide);
    }
}

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

// The top bit of each byte of the word that is zero or above 0x7F (a
// zero byte's borrow may mark the bytes above it too).
std::uint64_t badBytes(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    return (word | ((word - kOnes) & ~word)) & kHigh;
}

// True when every byte is in 1..0x7F; eight bytes at a time.
[[gnu::noinline]] bool isPlainAsciiAnyLength(std::string_view name) {
    std::uint64_t bad = 0;
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) bad |= badBytes(wordAt(name.data() + i));
    if (i < name.size() && name.size() >= 8) {
        // The last eight bytes, some of them seen already.
        bad |= badBytes(wordAt(name.data() + name.size() - 8));
    } else {
        for (; i < name.size(); ++i) {
            auto u = static_cast<unsigned char>(name[i]);
            bad |= u == 0 || u >= 0x80;
        }
    }
    return bad == 0;
}

// The same, with names of 8 to 16 bytes (most of them) read as two words
// that meet or overlap, where they are asked: inline, as it is asked once
// per entry and a call costs as much as the two words.
[[gnu::always_inline]] inline bool isPlainAscii(std::string_view name) {
    if (name.size() >= 8 && name.size() <= 16) {
        return (badBytes(wordAt(name.data())) | badBytes(wordAt(name.data() + name.size() - 8))) == 0;
    }
    return isPlainAsciiAnyLength(name);
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Sibling groups this small are sorted by comparing names as they are.
constexpr std::size_t kSmallGroup = 16;

// The first 16 bytes of an ASCII name, upper-cased, as two words that
// compare as the bytes do (zeros past the end).
void packUpper(std::string_view name, std::uint64_t (&head)[2]) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 16));
    for (int w = 0; w < 2; ++w) {
        std::uint64_t word = 0;
        for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[8 * w + i];
        // Every byte is below 0x80: adding 0x1F sets the top bit from 'a'
        // on, adding 0x05 from '{' on, and no byte carries into the next.
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        const std::uint64_t lower = ((word + 0x1F * kOnes) & ~(word + 0x05 * kOnes)) & (0x80 * kOnes);
        word -= lower >> 2;
        std::uint64_t big = 0;
        for (int i = 0; i < 8; ++i) big = (big << 8) | ((word >> (8 * i)) & 0xFF);
        head[w] = big;
    }
}

// The place in a word of its first byte that is not zero.
std::size_t firstByteSet(std::uint64_t word) {
    return static_cast<std::size_t>(kLittleEndianHost ? std::countr_zero(word) : std::countl_zero(word)) / 8;
}

// Whether one ASCII name sorts before another of the same length by their
// upper-cased bytes. Equal bytes are equal upper-cased: the common head of
// neighbouring names is passed a word at a time, up to the first byte that
// differs.
bool asciiUpperLess(std::string_view x, std::string_view y) {
    const std::size_t n = x.size();
    std::size_t i = 0;
    bool differs = false;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t diff = wordAt(x.data() + i) ^ wordAt(y.data() + i);
        if (diff != 0) {
            i += firstByteSet(diff);
            differs = true;
            break;
        }
    }
    if (!differs && i < n && n >= 8) {
        // The last eight bytes, some of them seen equal already.
        const std::uint64_t diff = wordAt(x.data() + n - 8) ^ wordAt(y.data() + n - 8);
        if (diff == 0) return false;
        i = n - 8 + firstByteSet(diff);
    }
    for (; i < n; ++i) {
        auto p = static_cast<unsigned char>(asciiUpper(x[i]));
        auto q = static_cast<unsigned char>(asciiUpper(y[i]));
        if (p != q) return p < q;
    }
    return false;
}

// Sorts [begin, end) by `less`, keeping equal elements in their order; small
// ranges, the common case, without the stable sort's buffer.
template <typename It, typename Less>
void stableSort(It begin, It end, Less less) {
    if (end - begin > 16) {
        std::stable_sort(begin, end, less);
        return;
    }
    for (It it = begin + (begin != end ? 1 : 0); it < end; ++it) {
        auto value = std::move(*it);
        It hole = it;
        while (hole != begin && less(value, *(hole - 1))) {
            *hole = std::move(*(hole - 1));
            --hole;
        }
        *hole = std::move(value);
    }
}

bool allZeros(std::span<const std::uint8_t> bytes) {
    // Mostly the tail of a stream's last mini sector, under 64 bytes: a few
    // loads that may overlap, the last one ending at the end, rather than a
    // loop over eight-byte words and then single bytes.
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i any = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        for (std::size_t i = 0; i + 16 < n; i += 16) {
            any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        }
        return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
    }
#endif
    if (n >= 8) {
        std::uint64_t any;
        std::memcpy(&any, p + n - 8, 8);
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            any |= word;
        }
        return any == 0;
    }
    if (n >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return (first | last) == 0;
    }
    // One to three bytes: the first, the middle and the last cover them.
    return n == 0 || (p[0] | p[n / 2] | p[n - 1]) == 0;
}

// Visits, in chain order, where each mini sector of the small stream `sid`
// lies in a file none of whose streams reads short: visit(file offset,
// index) returns false to give up. Such a file's chains hold each stream
// whole, so this follows the links a read does, without its calls per mini
// sector; the bounds are checked all the same. False when the file or the
// stream is not of that kind, a link leaves the tables, or the visit gives up.
template <typename Visit>
bool forMiniSectors(const AAFCompoundFile& file, std::uint32_t sid, Visit&& visit) {
    if (file.damage().streamsReadShort != 0 || file.entryType(sid) != AAFDirEntryType::stream) return false;
    const std::uint64_t size = file.entryByteSize(sid);
    if (size >= file.minStreamMaxSize()) return false;
    const std::vector<std::uint32_t>& minifat = file.minifat();
    const std::vector<std::uint32_t>& chain = file.miniStreamChain();
    // The two sector sizes a parse accepts, as shifts.
    const unsigned shift = file.sectorSize() == 4096 ? 12 : 9;
    const std::uint64_t within = (std::uint64_t{1} << shift) - 1;
    std::uint32_t miniSector = file.entryStart(sid);
    const std::uint64_t count = ceilDiv(size, kMiniSectorSize);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (miniSector >= minifat.size()) return false;
        const std::uint64_t position = static_cast<std::uint64_t>(miniSector) * kMiniSectorSize;
        const std::uint64_t index = position >> shift;
        if (index >= chain.size()) return false;
        if (!visit(((static_cast<std::uint64_t>(chain[index]) + 1) << shift) + (position & within), i)) return false;
        miniSector = minifat[miniSector];
    }
    return true;
}

// Copies such a small stream into `out`, which holds its stored size.
// False, with `out` still to be filled, where forMiniSectors fails.
bool copyMiniSectors(const AAFCompoundFile& file, std::uint32_t sid, std::span<std::uint8_t> out) {
    if (file.entryByteSize(sid) != out.size()) return false;
    return forMiniSectors(file, sid, [&](std::uint64_t offset, std::uint64_t i) {
        const std::size_t at = static_cast<std::size_t>(i * kMiniSectorSize);
        const std::size_t n = std::min<std::size_t>(kMiniSectorSize, out.size() - at);
        const std::span<const std::uint8_t> held = file.heldBytes(offset, n);
        if (held.empty()) return false;
        std::memcpy(out.data() + at, held.data(), n);
        return true;
    });
}

// What finding a source file's small streams in its bytes needs, taken
// once for a run of them rather than once per stream.
class HeldMiniSectors {
public:
    explicit HeldMiniSectors(const AAFCompoundFile& file)
        : file_(file),
          minifat_(file.minifat()),
          chain_(file.miniStreamChain()),
          shift_(file.sectorSize() == 4096 ? 12 : 9),
          miniShift_(shift_ - 6),
          miniWithin_((std::uint64_t{1} << miniShift_) - 1),
          whole_(file.damage().streamsReadShort == 0),
          minStreamMaxSize_(file.minStreamMaxSize()) {}

    const AAFCompoundFile& file() const noexcept { return file_; }

    // The bytes the small stream `sid` of `length` bytes is written as
    // (itself, then zeros to the end of its last mini sector) where the file
    // holds them as they are: in a file none of whose streams reads short
    // (its chains hold each stream whole), its mini sectors linked each to
    // the next by number, one after another in the file, and the rest of
    // its last one zeros. Empty for any other, whose bytes a copy gives.
    // `start` is the stream's first mini sector, as Tree::Item::sourceStart
    // gives it: kNoStream, for a stream whose entry was not of this length,
    // is past every table.
    std::span<const std::uint8_t> find(std::uint32_t start, std::uint64_t length) const {
        if (!whole_ || length == 0 || length >= minStreamMaxSize_) return {};
        const std::uint64_t count = ceilDiv(length, kMiniSectorSize);
        // Mini sectors linked each to the next by number are the numbers from
        // the first to the last, so the last one's bounds, and those of the
        // sector of the chain it lies in, hold for all of them.
        const std::uint64_t firstMini = start;
        const std::uint64_t lastMini = firstMini + count - 1;
        if (lastMini >= minifat_.size()) return {};
        const std::uint64_t firstIndex = firstMini >> miniShift_;
        const std::uint64_t lastIndex = lastMini >> miniShift_;
        if (lastIndex >= chain_.size()) return {};
        for (std::uint64_t miniSector = firstMini; miniSector < lastMini; ++miniSector) {
            if (minifat_[miniSector] != miniSector + 1) return {};
        }
        // The sectors of the chain they lie in must follow each other too.
        for (std::uint64_t index = firstIndex; index < lastIndex; ++index) {
            if (chain_[index + 1] != static_cast<std::uint64_t>(chain_[index]) + 1) return {};
        }
        const std::uint64_t first = ((static_cast<std::uint64_t>(chain_[firstIndex]) + 1) << shift_) +
                                    (firstMini & miniWithin_) * kMiniSectorSize;
        const std::uint64_t padded = count * kMiniSectorSize;
        const std::span<const std::uint8_t> held = file_.heldBytes(first, padded);
        if (held.empty()) return {};
        if (!allZeros(held.subspan(static_cast<std::size_t>(length)))) return {};
        return held;
    }

private:
    const AAFCompoundFile& file_;
    // Views rather than the vectors, so that a lookup reads no vector first.
    std::span<const std::uint32_t> minifat_;
    std::span<const std::uint32_t> chain_;
    unsigned shift_;  // of the two sector sizes a parse accepts
    // A mini sector's sector of the chain and its place in it, by number:
    // 64-byte mini sectors fill a sector 8 or 64 to one.
    static_assert(kMiniSectorSize == 64);
    unsigned miniShift_;
    std::uint64_t miniWithin_;
    bool whole_;
    std::uint64_t minStreamMaxSize_;
};

}  // namespace

std::uint64_t StreamSource::length() const {
    if (knownLength != kUnknownLength) return knownLength;
    if (file) return file->streamLength(sid);
    if (sourced) return sourced->file ? sourced->file->streamLength(sourced->entry) : 0;
    if (generated) return generated->length;
    return bytes.size();
}

bool StreamSource::holdsBytes() const noexcept {
    return !file && !sourced && !generated;
}

void StreamSource::copyTo(std::span<std::uint8_t> out) const {
    if (out.empty()) return;
    if (file) {
        file->copyStream(sid, out);
    } else if (sourced) {
        if (sourced->file) sourced->file->copyStream(sourced->entry, out);
    } else if (generated) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), generated->length));
        if (n > 0) generated->fill(0, out.first(n));
    } else {
        std::memcpy(out.data(), bytes.data(), std::min(out.size(), bytes.size()));
    }
}

StreamSource Tree::Item::source() const noexcept {
    StreamSource source;
    switch (kind) {
        case From::bytes:
            source.bytes = {static_cast<const std::uint8_t*>(from), static_cast<std::size_t>(length)};
            break;
        case From::file:
            source.file = static_cast<const AAFCompoundFile*>(from);
            source.sid = aux;
            break;
        case From::sourced:
            source.sourced = static_cast<const AAFCFBSourceStream*>(from);
            break;
        case From::generated:
            source.generated = static_cast<const AAFCFBGeneratedStream*>(from);
            break;
    }
    source.knownLength = length;
    return source;
}

Tree::Tree(const AAFAuid& rootEntryClassID) {
    Item& root = items_.push({.name = "Root Entry", .units = 10, .type = AAFDirEntryType::root});
    root.aux = 0;
    storages_.push_back({rootEntryClassID, kNoStream});
}

inline void Tree::linkLast(std::uint32_t parent) {
    const auto id = static_cast<std::uint32_t>(items_.size() - 1);
    Item& owner = items_[parent];
    // Only storages hold entries: a stream's length is its own.
    if (owner.type == AAFDirEntryType::stream) throw std::logic_error("compound-file entry added below a stream");
    if (owner.length == 0) {
        owner.child = id;
    } else {
        items_.nexts()[owner.length - 1] = id;
    }
    owner.length = std::uint64_t{id} + 1;
}

// A name as a directory entry stores it, refused when it does not fit: a cut
// name could merge with a sibling's.
inline Tree::Item& Tree::append(std::uint32_t parent, std::string_view name, AAFDirEntryType type,
                                std::optional<bool> ascii) {
    if (items_.size() >= kMaxDirID) throw AAFCFBError::fileTooLarge(static_cast<std::int64_t>(items_.size() * 128));
    if (ascii ? *ascii : isPlainAscii(name)) {
        if (name.size() > kMaxNameUnits) throw AAFCFBError::invalidName(std::string(name));
        items_.push({.name = name.data(), .units = static_cast<std::uint8_t>(name.size()), .type = type});
        linkLast(parent);
        return items_[items_.size() - 1];
    }
    return appendWide(parent, name, type);
}

Tree::Item& Tree::appendWide(std::uint32_t parent, std::string_view name, AAFDirEntryType type) {
    if (!platform::isValidUtf8(name)) throw AAFCFBError::invalidName(std::string(name));
    Extra extra;
    extra.utf16 = platform::encodeUtf16(name, platform::Endian::little);
    if (extra.utf16.size() / 2 > kMaxNameUnits) throw AAFCFBError::invalidName(std::string(name));
    extra.siblingKey = cfbtext::canonicalName(cfbtext::upperName(name));
    extras_.push_back(std::move(extra));
    items_.push({.type = type});
    linkLast(parent);
    Item& item = items_[items_.size() - 1];
    item.units = static_cast<std::uint8_t>(extras_.back().utf16.size() / 2);
    item.extra = static_cast<std::uint32_t>(extras_.size() - 1);
    return item;
}

void Tree::ItemList::reserve(std::size_t count) {
    if (count <= capacity_) return;
    Item* const grown = std::allocator<Item>().allocate(count);
    std::uint32_t* grownNexts;
    try {
        grownNexts = std::allocator<std::uint32_t>().allocate(count);
    } catch (...) {
        std::allocator<Item>().deallocate(grown, count);
        throw;
    }
    if (size_ != 0) {
        std::memcpy(static_cast<void*>(grown), items_, size_ * sizeof(Item));
        std::memcpy(grownNexts, nexts_, size_ * sizeof(std::uint32_t));
    }
    if (items_) std::allocator<Item>().deallocate(items_, capacity_);
    if (nexts_) std::allocator<std::uint32_t>().deallocate(nexts_, capacity_);
    items_ = grown;
    nexts_ = grownNexts;
    capacity_ = count;
}

inline std::uint32_t Tree::appendStorage(std::uint32_t parent, std::string_view name, const AAFAuid& classID,
                                         std::uint32_t sourceSid) {
    Item& item = append(parent, name, AAFDirEntryType::storage);
    item.sectorStart = 0;  // the format asks storages for zero here
    item.aux = static_cast<std::uint32_t>(storages_.size());
    storages_.push_back({classID, sourceSid});
    return static_cast<std::uint32_t>(items_.size() - 1);
}

std::uint32_t Tree::addStorage(std::uint32_t parent, std::string_view name, const AAFAuid& classID,
                               std::uint32_t sourceSid) {
    return appendStorage(parent, name, classID, sourceSid);
}

void Tree::orderLike(std::uint32_t parent, const AAFCompoundFile& file, std::span<const std::uint32_t> order) {
    // Kept by parent id, as the layout visits groups; another parent's
    // hint out of that order is dropped.
    if (order.empty() || parent >= items_.size() || (!hints_.empty() && hints_.back().parent >= parent)) return;
    hints_.push_back({parent, &file, order});
}

inline void Tree::countSmall(std::uint64_t length) {
    if (length != 0 && length < kMinStreamMaxSize) {
        ++smallStreams_;
        miniSectors_ += ceilDiv(length, kMiniSectorSize);
    }
}

inline void Tree::takeFromFile(Item& item, const AAFCompoundFile& file, std::uint32_t sid) {
    item.kind = From::file;
    item.from = &file;
    item.aux = sid;
    // Only small streams are looked for in the file's bytes.
    if (item.length < kMinStreamMaxSize && file.entryType(sid) == AAFDirEntryType::stream &&
        file.entryByteSize(sid) == item.length) {
        item.sourceStart = file.entryStart(sid);
    }
}

inline void Tree::addStream(std::uint32_t parent, const Stream& stream, std::optional<bool> ascii) {
    // Taken before the entry is added, so that a failing source adds nothing.
    const std::uint64_t length = stream.source.length();
    Item& item = append(parent, stream.name, AAFDirEntryType::stream, ascii);
    item.length = length;
    countSmall(length);
    if (stream.source.file) {
        takeFromFile(item, *stream.source.file, stream.source.sid);
    } else if (stream.source.sourced) {
        item.kind = From::sourced;
        item.from = stream.source.sourced;
    } else if (stream.source.generated) {
        item.kind = From::generated;
        item.from = stream.source.generated;
    } else {
        item.from = stream.source.bytes.data();
    }
}

void Tree::addStreams(std::uint32_t parent, std::vector<Stream>& streams) {
    // Ids follow the code points of the canonical names; for ASCII names that
    // is their byte order.
    bool ascii = std::all_of(streams.begin(), streams.end(), [](const Stream& s) { return isPlainAscii(s.name); });
    if (ascii) {
        // Most names of one storage differ in their first byte ("properties"
        // and an index stream): that byte decides, as the whole compare would,
        // without its call.
        stableSort(streams.begin(), streams.end(), [](const Stream& a, const Stream& b) {
            if (!a.name.empty() && !b.name.empty() && a.name.front() != b.name.front()) {
                return static_cast<unsigned char>(a.name.front()) < static_cast<unsigned char>(b.name.front());
            }
            return a.name < b.name;
        });
    } else {
        std::vector<std::pair<std::string, std::size_t>> keys;
        for (std::size_t i = 0; i < streams.size(); ++i) keys.emplace_back(cfbtext::canonicalName(streams[i].name), i);
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Stream> sorted;
        for (const auto& key : keys) sorted.push_back(streams[key.second]);
        streams = std::move(sorted);
    }
    for (const Stream& stream : streams) addStream(parent, stream, ascii ? std::optional<bool>(true) : std::nullopt);
}

void Tree::addPlainStream(std::uint32_t parent, const Stream& stream) {
    addStream(parent, stream, true);
}

std::uint32_t Tree::addStorageWithStream(std::uint32_t parent, std::string_view name, const AAFAuid& classID,
                                         std::uint32_t sourceSid, std::string_view streamName,
                                         const AAFCompoundFile& file, std::uint32_t streamSid, std::uint64_t length) {
    const std::uint32_t id = appendStorage(parent, name, classID, sourceSid);
    Item& stream = append(id, streamName, AAFDirEntryType::stream, true);
    stream.length = length;
    countSmall(length);
    takeFromFile(stream, file, streamSid);
    return id;
}

// Where the file's bytes go: a buffer handed to the sink whenever it fills,
// or, without a sink, one buffer that holds the whole file.
class Output {
public:
    Output(std::span<std::uint8_t> buffer, const Sink* sink, const RangeCopy* copy = nullptr)
        : buffer_(buffer), sink_(sink), copy_(copy && *copy ? copy : nullptr) {}

    std::size_t capacity() const noexcept { return buffer_.size(); }
    // Whether copy() hands ranges of a file on without reading them.
    bool copies() const noexcept { return sink_ && copy_; }

    // `count` bytes of `from` at `offset`, next; only where copies().
    void copy(const platform::OpenFile& from, std::uint64_t offset, std::uint64_t count) {
        flush();
        (*copy_)(from, offset, count);
    }

    // The next `n` bytes of the file (n ≤ capacity()), to be filled by the
    // caller: every one of them, as the buffer is not cleared between uses.
    std::uint8_t* room(std::size_t n) {
        if (n > buffer_.size() - used_) flush();
        std::uint8_t* p = buffer_.data() + used_;
        used_ += n;
        return p;
    }

    void put(std::span<const std::uint8_t> bytes) {
        // Large runs go to the sink as they are, without a pass through the buffer.
        if (sink_ && bytes.size() >= buffer_.size() / 2) {
            flush();
            (*sink_)(bytes);
            return;
        }
        while (!bytes.empty()) {
            std::size_t n = std::min(bytes.size(), buffer_.size() - used_);
            if (n == 0) {
                flush();
                continue;
            }
            std::memcpy(buffer_.data() + used_, bytes.data(), n);
            used_ += n;
            bytes = bytes.subspan(n);
        }
    }

    void zeros(std::uint64_t count) {
        while (count > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer_.size() - used_));
            if (n == 0) {
                flush();
                continue;
            }
            std::memset(buffer_.data() + used_, 0, n);
            used_ += n;
            count -= n;
        }
    }

    void flush() {
        if (used_ == 0) return;
        // Without a sink the buffer is the whole file: it cannot run out.
        if (!sink_) throw std::logic_error("compound-file output overran its size");
        (*sink_)(buffer_.first(used_));
        used_ = 0;
    }

private:
    std::span<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    const Sink* sink_;
    const RangeCopy* copy_;
};

class Encoder {
public:
    Encoder(const AAFAuid& rootClassID, Tree& tree, int sectorSize, const Limits& limits)
        : rootClassID_(rootClassID),
          items_(tree.items_),
          extras_(tree.extras_),
          storages_(tree.storages_),
          ss_(sectorSize == 4096 ? 4096 : 512),
          perTable_(ss_ / 4),
          limits_(limits) {
        // What a reader needs before any object, the directory, the mini
        // stream and the MiniFAT, comes first, before the large streams: a
        // reader of a file with gigabytes of essence then finds them all
        // under the FAT's first sectors.
        reserveFirstSectors();
        writeDirectory();
        writeMiniStream(tree);
        linkSiblingsAndPlaceStreams(tree);
        writeAllocationTables();
    }

    std::uint64_t fileBytes() const { return (static_cast<std::uint64_t>(fat_.size()) + 1) * ss_; }

    // The header, then every sector in file order, each from its owner's
    // next bytes: every owner's sectors come in chain order.
    void write(Output& out) const {
        Cursors at;
        std::uint8_t* header = out.room(ss_);
        std::memset(header, 0, ss_);
        writeHeader(header);
        for (const Run& run : runs_) {
            switch (run.owner) {
                case Owner::directory:
                    writeDirectorySectors(out, at, run.count);
                    break;
                case Owner::fat:
                    writeTableSectors(out, fat_, at.fatEntry, run.count);
                    break;
                case Owner::minifat:
                    writeTableSectors(out, minifat_, at.minifatEntry, run.count);
                    break;
                case Owner::difat:
                    writeDifatSectors(out, at, run.count);
                    break;
                case Owner::stream:
                    writeStreamSectors(out, at, run.item, run.count);
                    break;
                case Owner::miniStream:
                    writeMiniStreamSectors(out, at, run.count * ss_);
                    break;
                case Owner::rangeLock:
                    out.zeros(run.count * ss_);
                    break;
            }
        }
    }

private:
    using Item = Tree::Item;

    enum class Owner : std::uint8_t { directory, fat, minifat, difat, stream, miniStream, rangeLock };
    // Consecutive sectors of one owner (one stream's, for streams).
    struct Run {
        Owner owner;
        std::uint32_t item;
        std::uint64_t count;
    };
    // How far write() has come in each owner's bytes.
    struct Cursors {
        std::uint64_t directoryEntry = 0;
        std::uint64_t fatEntry = 0;
        std::uint64_t minifatEntry = 0;
        std::uint64_t difatSector = 0;
        std::uint32_t streamItem = kNoStream;
        std::uint64_t streamOffset = 0;         // into the padded chain of streamItem
        std::size_t miniItem = 0;               // into miniItems_
        std::uint64_t miniOffset = 0;           // into the padded sectors of that item
        std::vector<std::uint8_t> scratch;      // a stream that cannot be copied in one piece
        std::uint32_t scratchItem = kNoStream;  // whose bytes scratch holds
    };

    std::uint32_t allocateSector(std::uint32_t value, Owner owner, std::uint32_t item = 0) {
        if (limits_.rangeLockSector && fat_.size() == *limits_.rangeLockSector) {
            fat_.push_back(kEndOfChain);
            addToRun(Owner::rangeLock, 0);
        }
        if (fat_.size() > kMaxRegSect) throw AAFCFBError::fileTooLarge(static_cast<std::int64_t>(fileBytes()));
        fat_.push_back(value);
        addToRun(owner, item);
        return static_cast<std::uint32_t>(fat_.size() - 1);
    }

    void addToRun(Owner owner, std::uint32_t item) {
        if (!runs_.empty() && runs_.back().owner == owner && runs_.back().item == item) {
            ++runs_.back().count;
        } else {
            runs_.push_back({owner, item, 1});
        }
    }

    void reserveFirstSectors() {
        fat_.push_back(kEndOfChain);  // sector 0: the first directory sector
        addToRun(Owner::directory, 0);
        dirSectors_.push_back(0);
        fatSectorIDs_.push_back(allocateSector(kFatSect, Owner::fat));
    }

    // The order of siblings: fewer UTF-16 units first, then the upper-cased
    // canonical names.
    bool siblingLess(const Item& x, const Item& y) const {
        if (x.units != y.units) return x.units < y.units;
        if (x.extra == kNoStream && y.extra == kNoStream) return asciiUpperLess(x.asciiName(), y.asciiName());
        return siblingKeyLess(x, y);
    }

    // Kept out of line so that siblingLess, called for most pairs of
    // siblings, stays small enough to inline.
    [[gnu::noinline]] bool siblingKeyLess(const Item& x, const Item& y) const { return siblingKey(x) < siblingKey(y); }

    std::string siblingKey(const Item& item) const {
        if (item.extra != kNoStream) return extras_[item.extra].siblingKey;
        std::string key(item.asciiName());
        for (char& c : key) c = asciiUpper(c);
        return key;
    }

    // A balanced tree over the places of a sorted group: each place's
    // children as places (kNoStream for none) and its colour.
    struct ShapeNode {
        std::uint32_t left = kNoStream;
        std::uint32_t right = kNoStream;
        bool red = false;
    };
    // Groups up to this size share one shape per size for the whole tree.
    static constexpr std::size_t kShapedGroup = 32;

    // Splitting at the middle gives the left half the larger share, so n
    // entries reach depth h = bit_width(n) - 1 and leave every empty link at
    // depth h or h + 1. A tree that is not perfect becomes a valid red-black
    // tree when its deepest level is red.
    static void balancedShape(std::vector<ShapeNode>& shape, std::size_t count) {
        shape.assign(count, ShapeNode{});
        const int deepest = static_cast<int>(std::bit_width(count)) - 1;
        const bool perfect = count + 1 == (std::size_t{1} << (deepest + 1));
        // Places [lo, hi) at `depth`; gives the subtree's root place.
        auto place = [&](auto& self, std::size_t lo, std::size_t hi, int depth) -> std::uint32_t {
            if (lo >= hi) return kNoStream;
            const std::size_t mid = lo + (hi - lo) / 2;
            shape[mid].red = !perfect && depth == deepest;
            shape[mid].left = self(self, lo, mid, depth + 1);
            shape[mid].right = self(self, mid + 1, hi, depth + 1);
            return static_cast<std::uint32_t>(mid);
        };
        place(place, 0, count, 0);
    }

    // Links the sorted group as a balanced red-black tree and gives its root
    // (the middle entry). Entries are black until linked here.
    std::uint32_t linkBalanced(std::span<const std::uint32_t> sorted, std::vector<std::vector<ShapeNode>>& shapes,
                               std::vector<ShapeNode>& largeShape) {
        std::vector<ShapeNode>* shape = &largeShape;
        if (sorted.size() <= kShapedGroup) {
            if (shapes.empty()) shapes.resize(kShapedGroup + 1);
            shape = &shapes[sorted.size()];
        }
        if (shape->size() != sorted.size()) balancedShape(*shape, sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            const ShapeNode& node = (*shape)[i];
            Item& item = items_[sorted[i]];
            item.left = node.left == kNoStream ? kNoStream : sorted[node.left];
            item.right = node.right == kNoStream ? kNoStream : sorted[node.right];
            item.red = node.red;
        }
        return sorted[sorted.size() / 2];
    }

    // Puts into `sorted` the group's entries in the order of the hint's
    // source storage when they are its entries one for one and that order is
    // strictly increasing here: then it is the one sorted order, the one the
    // sort gives. False, with `sorted` as it was, otherwise.
    bool takeSourceOrder(const Tree::OrderHint& hint, std::span<std::uint32_t> sorted, std::vector<std::uint32_t>& rank,
                         std::vector<std::uint32_t>& placed) const {
        if (hint.order.size() != sorted.size()) return false;
        if (rank.size() < hint.file->slotCount()) rank.assign(hint.file->slotCount(), 0);
        for (std::size_t i = 0; i < hint.order.size(); ++i) {
            if (hint.order[i] < rank.size()) rank[hint.order[i]] = static_cast<std::uint32_t>(i + 1);
        }
        placed.assign(sorted.size(), kNoStream);
        bool matched = true;
        for (std::uint32_t id : sorted) {
            const Item& item = items_[id];
            std::uint32_t sid = kNoStream;
            if (item.type == AAFDirEntryType::storage) {
                sid = storages_[item.aux].sourceSid;
            } else if (item.kind == Tree::From::file && item.from == hint.file) {
                sid = item.aux;
            }
            const std::uint32_t at = sid < rank.size() ? rank[sid] : 0;
            if (at == 0 || placed[at - 1] != kNoStream) {
                matched = false;
                break;
            }
            placed[at - 1] = id;
        }
        for (std::uint32_t sid : hint.order) {
            if (sid < rank.size()) rank[sid] = 0;
        }
        if (!matched) return false;
        for (std::size_t i = 1; i < placed.size(); ++i) {
            if (!siblingLess(items_[placed[i - 1]], items_[placed[i]])) return false;
        }
        std::copy(placed.begin(), placed.end(), sorted.begin());
        return true;
    }

    // What sorting and linking the larger groups of a tree keeps from one
    // group to the next.
    struct GroupWork {
        explicit GroupWork(const Tree& tree) : hint(tree.hints_.begin()) {}

        std::vector<std::uint32_t> rank;
        std::vector<std::uint32_t> placed;
        std::vector<std::vector<ShapeNode>> shapes;  // by group size
        std::vector<ShapeNode> largeShape;
        std::vector<Tree::OrderHint>::const_iterator hint;
        // Sibling order compares upper-cased names. In a large group the first
        // 16 upper-cased bytes of ASCII names are packed into two big-endian
        // words once, so that sorting it mostly compares integers.
        struct SortKey {
            std::uint64_t head[2];
            std::uint32_t id;
            std::uint8_t units;
            bool ascii;
        };
        std::vector<SortKey> keys;
    };

    // Sorts a group of more than two siblings and links it; gives its root.
    // Kept out of the walk over every item in linkSiblingsAndPlaceStreams,
    // whose groups mostly hold one or two entries, so that the walk keeps its
    // values in registers.
    [[gnu::noinline]] std::uint32_t sortAndLink(const Tree& tree, std::size_t parent, std::span<std::uint32_t> sorted,
                                                GroupWork& work) {
        using SortKey = GroupWork::SortKey;
        auto asciiTail = [&](const SortKey& a, const SortKey& b) {
            std::string_view x = items_[a.id].asciiName();
            std::string_view y = items_[b.id].asciiName();
            for (std::size_t i = 16; i < x.size(); ++i) {
                auto p = static_cast<unsigned char>(asciiUpper(x[i]));
                auto q = static_cast<unsigned char>(asciiUpper(y[i]));
                if (p != q) return p < q;
            }
            return false;
        };
        auto& hint = work.hint;
        while (hint != tree.hints_.end() && hint->parent < parent) ++hint;
        if (hint != tree.hints_.end() && hint->parent == parent &&
            takeSourceOrder(*hint, sorted, work.rank, work.placed)) {
            // Sorted already.
        } else if (sorted.size() <= kSmallGroup) {
            stableSort(sorted.begin(), sorted.end(),
                       [&](std::uint32_t x, std::uint32_t y) { return siblingLess(items_[x], items_[y]); });
        } else {
            std::vector<SortKey>& keys = work.keys;
            keys.clear();
            for (std::uint32_t id : sorted) {
                const Item& item = items_[id];
                SortKey key{{0, 0}, id, item.units, item.extra == kNoStream};
                if (key.ascii) packUpper(item.asciiName(), key.head);
                keys.push_back(key);
            }
            stableSort(keys.begin(), keys.end(), [&](const SortKey& x, const SortKey& y) {
                if (x.units != y.units) return x.units < y.units;
                if (!x.ascii || !y.ascii) return siblingLess(items_[x.id], items_[y.id]);
                if (x.head[0] != y.head[0]) return x.head[0] < y.head[0];
                if (x.head[1] != y.head[1]) return x.head[1] < y.head[1];
                return x.units > 16 && asciiTail(x, y);
            });
            for (std::size_t i = 0; i < keys.size(); ++i) sorted[i] = keys[i].id;
        }
        return linkBalanced(sorted, work.shapes, work.largeShape);
    }

    // Where placing the small streams has come to.
    struct MiniPlace {
        std::uint64_t sectors = 0;
        std::size_t item = 0;
    };

    // Gives a stream of some bytes its sectors: its own chain when large,
    // the next mini sectors when small. Streams are placed in id order.
    [[gnu::always_inline]] void placeStream(std::uint32_t id, Item& item, MiniPlace& mini) {
        if (item.length >= kMinStreamMaxSize) {
            item.sectorStart = writeChain(item.length, Owner::stream, id);
            return;
        }
        item.sectorStart = static_cast<std::uint32_t>(mini.sectors);
        miniItems_[mini.item++] = id;
        const std::uint64_t count = ceilDiv(item.length, kMiniSectorSize);
        std::uint32_t* links = minifat_.data() + mini.sectors;
        for (std::uint64_t i = 0; i + 1 < count; ++i) links[i] = static_cast<std::uint32_t>(mini.sectors + i + 1);
        links[count - 1] = kEndOfChain;
        mini.sectors += count;
        if (mini.sectors > kMaxRegSect) throw AAFCFBError::fileTooLarge(static_cast<std::int64_t>(fileBytes()));
    }

    // Links each storage's entries as a sibling tree and places every
    // stream, in one walk over the entries by id. At a storage the walk
    // writes the links of the entries below it, its streams among them,
    // just before it reaches those streams: placing them there, rather than
    // in a walk of their own over every entry, finds them in the cache.
    void linkSiblingsAndPlaceStreams(const Tree& tree) {
        // Each storage's entries are a list from its `child` on, in id
        // order; a group of more than two is gathered for the sort.
        const std::size_t n = items_.size();
        const std::uint32_t* const nexts = items_.nexts();
        std::vector<std::uint32_t> group;

        // Both lists are sized once, by the tree's count of small streams
        // and their sectors, and placeStream writes every entry.
        miniItems_.resize(tree.smallStreams_);
        minifat_.resize(static_cast<std::size_t>(tree.miniSectors_));
        MiniPlace mini;
        GroupWork work(tree);
        // Taken once: nothing below adds entries, which the compiler cannot
        // see past the stores to them and the calls.
        Item* const items = items_.data();
        for (std::size_t parent = 0; parent < n; ++parent) {
            Item& self = items[parent];
            if (self.type == AAFDirEntryType::stream && self.length != 0) {
                placeStream(static_cast<std::uint32_t>(parent), self, mini);
            }
            const std::uint32_t first = self.child;
            if (first == kNoStream) continue;
            const std::uint32_t second = nexts[first];
            if (second == kNoStream || nexts[second] == kNoStream) {
                // Most groups: what the general steps give them, without their
                // sort, recursion and depth list. One entry is a perfect tree
                // (black); of two, the greater is the black root and the
                // lesser its red left child.
                std::uint32_t rootID = first;
                if (second != kNoStream) {
                    std::uint32_t lesser = first;
                    rootID = second;
                    if (siblingLess(items[rootID], items[lesser])) std::swap(rootID, lesser);
                    items[lesser].left = kNoStream;
                    items[lesser].right = kNoStream;
                    items[lesser].red = true;
                    items[rootID].left = lesser;
                } else {
                    items[rootID].left = kNoStream;
                }
                items[rootID].right = kNoStream;
                items[parent].child = rootID;
                continue;
            }
            group.clear();
            for (std::uint32_t id = first; id != kNoStream; id = nexts[id]) group.push_back(id);
            items[parent].child = sortAndLink(tree, parent, group, work);
        }
    }

    // The mini stream's chain and the MiniFAT's sectors, sized by the tree's
    // count of mini sectors, which placing the small streams fills.
    void writeMiniStream(const Tree& tree) {
        if (tree.miniSectors_ == 0) return;
        if (tree.miniSectors_ > kMaxRegSect) throw AAFCFBError::fileTooLarge(static_cast<std::int64_t>(fileBytes()));
        miniStreamLength_ = tree.miniSectors_ * kMiniSectorSize;
        items_[0].sectorStart = writeChain(miniStreamLength_, Owner::miniStream);
        const std::uint64_t m = ceilDiv(tree.miniSectors_, perTable_);
        for (std::uint64_t i = 0; i < m; ++i) {
            std::uint32_t sector = allocateSector(kEndOfChain, Owner::minifat);
            if (!minifatSectors_.empty()) fat_[minifatSectors_.back()] = sector;
            minifatSectors_.push_back(sector);
        }
    }

    // Allocates k consecutive sectors (bar the range-lock sector) linked as one chain.
    std::uint32_t writeChain(std::uint64_t byteCount, Owner owner, std::uint32_t item = 0) {
        std::uint64_t k = std::max<std::uint64_t>(1, ceilDiv(byteCount, ss_));
        std::uint32_t first = 0;
        std::uint32_t previous = kEndOfChain;
        for (std::uint64_t i = 0; i < k; ++i) {
            std::uint32_t sector = allocateSector(kEndOfChain, owner, item);
            if (i == 0) {
                first = sector;
            } else {
                fat_[previous] = sector;
            }
            previous = sector;
        }
        return first;
    }

    void writeDirectory() {
        std::uint64_t perSector = ss_ / 128;
        std::uint64_t d = ceilDiv(items_.size(), perSector);
        for (std::uint64_t i = 1; i < d; ++i) {
            std::uint32_t sector = allocateSector(kEndOfChain, Owner::directory);
            fat_[dirSectors_.back()] = sector;
            dirSectors_.push_back(sector);
        }
    }

    std::uint64_t difatSectorsFor(std::uint64_t f) const {
        return f <= kHeaderDifatEntries ? 0 : ceilDiv(f - kHeaderDifatEntries, perTable_ - 1);
    }

    void writeAllocationTables() {
        auto total = [&](std::uint64_t f) {
            std::uint64_t sectors = fat_.size() + (f - 1) + difatSectorsFor(f);
            if (limits_.rangeLockSector && fat_.size() <= *limits_.rangeLockSector &&
                *limits_.rangeLockSector < sectors) {
                ++sectors;
            }
            return sectors;
        };
        std::uint64_t f = 1;
        while (f * perTable_ < total(f)) ++f;
        std::uint64_t dCount = difatSectorsFor(f);
        for (std::uint64_t i = 1; i < f; ++i) fatSectorIDs_.push_back(allocateSector(kFatSect, Owner::fat));
        for (std::uint64_t i = 0; i < dCount; ++i) difatSectors_.push_back(allocateSector(kDifSect, Owner::difat));
        if (fileBytes() > limits_.maxFileBytes) throw AAFCFBError::fileTooLarge(static_cast<std::int64_t>(fileBytes()));
    }

    // `count` sectors of a table, from entry `next` on; entries past its end are free.
    void writeTableSectors(Output& out, std::span<const std::uint32_t> table, std::uint64_t& next,
                           std::uint64_t count) const {
        for (std::uint64_t j = 0; j < count; ++j, next += perTable_) {
            std::uint8_t* p = out.room(ss_);
            // The table's own entries as one run, then the free ones.
            const std::uint64_t held =
                next < table.size() ? std::min<std::uint64_t>(perTable_, table.size() - next) : 0;
            if constexpr (kLittleEndianHost) {
                if (held != 0) std::memcpy(p, table.data() + next, static_cast<std::size_t>(4 * held));
            } else {
                for (std::uint64_t i = 0; i < held; ++i) putLE32(p + 4 * i, table[next + i]);
            }
            for (std::uint64_t i = held; i < perTable_; ++i) putLE32(p + 4 * i, kFreeSect);
        }
    }

    void writeDifatSectors(Output& out, Cursors& at, std::uint64_t count) const {
        for (std::uint64_t j = 0; j < count; ++j, ++at.difatSector) {
            const std::uint64_t k = at.difatSector;
            std::uint8_t* p = out.room(ss_);
            for (std::uint64_t i = 0; i + 1 < perTable_; ++i) {
                std::uint64_t index = kHeaderDifatEntries + k * (perTable_ - 1) + i;
                putLE32(p + 4 * i, index < fatSectorIDs_.size() ? fatSectorIDs_[index] : kFreeSect);
            }
            putLE32(p + 4 * (perTable_ - 1), k + 1 < difatSectors_.size() ? difatSectors_[k + 1] : kEndOfChain);
        }
    }

    void writeDirectorySectors(Output& out, Cursors& at, std::uint64_t count) const {
        const std::uint64_t perSector = ss_ / 128;
        // Taken once: the entries' bytes could alias these for all the compiler knows.
        const Item* const items = items_.data();
        const std::size_t itemCount = items_.size();
        std::uint64_t entry = at.directoryEntry;
        for (std::uint64_t j = 0; j < count; ++j) {
            // A whole sector at a time: a large tree writes a hundred thousand entries.
            std::uint8_t* p = out.room(ss_);
            for (std::uint64_t i = 0; i < perSector; ++i, ++entry, p += 128) {
                if (entry < itemCount) {
                    encodeEntry(p, items[entry]);
                } else {
                    std::memset(p, 0, 128);
                    putLE32(p + 68, kNoStream);
                    putLE32(p + 72, kNoStream);
                    putLE32(p + 76, kNoStream);
                }
            }
        }
        at.directoryEntry = entry;
    }

    // Writes all 128 bytes of the entry, zeros where it has nothing. A large
    // tree writes a hundred thousand: the fields after the name go out as
    // whole words, each built in a register.
    void encodeEntry(std::uint8_t* p, const Item& item) const {
        if (item.extra != kNoStream) {
            const std::vector<std::uint8_t>& utf16 = extras_[item.extra].utf16;
            if (!utf16.empty()) std::memcpy(p, utf16.data(), utf16.size());
            std::memset(p + utf16.size(), 0, 64 - utf16.size());
        } else {
            putAsciiName(p, item.name, item.units);
        }
        // The name's length, the type and the colour, then the left link;
        // the right and child links.
        static constexpr std::uint8_t kTypeByte[4] = {0, 1, 2, 5};
        static_assert(static_cast<int>(AAFDirEntryType::empty) == 0 &&
                      static_cast<int>(AAFDirEntryType::storage) == 1 &&
                      static_cast<int>(AAFDirEntryType::stream) == 2 && static_cast<int>(AAFDirEntryType::root) == 3);
        const auto type = static_cast<std::size_t>(item.type);
        const std::uint32_t head = (2u * item.units + 2u) | (std::uint32_t{kTypeByte[type & 3]} << 16) |
                                   (std::uint32_t{item.red ? 0u : 1u} << 24);
        putLE64(p + 64, head | (std::uint64_t{item.left} << 32));
        putLE64(p + 72, item.right | (std::uint64_t{item.child} << 32));
        // The class ID (of storages only), the state bits and the times, all
        // zeros but the class ID; then the start and the size.
        std::uint64_t byteSize = 0;
        if (item.type == AAFDirEntryType::stream) {
            byteSize = item.length;
            std::memset(p + 80, 0, 32);
        } else {
            if (item.type == AAFDirEntryType::storage || item.type == AAFDirEntryType::root) {
                std::memcpy(p + 80, storages_[item.aux].classID.bytes.data(), 16);
            } else {
                std::memset(p + 80, 0, 16);
            }
            std::memset(p + 96, 0, 16);
            if (item.type == AAFDirEntryType::root) byteSize = miniStreamLength_;
        }
        putLE64(p + 112, std::uint64_t{item.sectorStart} << 32);
        putLE64(p + 120, byteSize);
    }

    // The stream's bytes, copied once into the scratch buffer for streams
    // written in more than one piece.
    std::span<const std::uint8_t> streamBytes(Cursors& at, std::uint32_t id) const {
        const Item& item = items_[id];
        if (item.kind == Tree::From::bytes)
            return {static_cast<const std::uint8_t*>(item.from), static_cast<std::size_t>(item.length)};
        if (at.scratchItem != id) {
            at.scratch.resize(static_cast<std::size_t>(item.length));
            item.source().copyTo(at.scratch);
            at.scratchItem = id;
        }
        return at.scratch;
    }

    // `count` sectors of a large stream: its bytes, then zeros to the end of its last sector.
    void writeStreamSectors(Output& out, Cursors& at, std::uint32_t id, std::uint64_t count) const {
        const Item& item = items_[id];
        if (at.streamItem != id) {
            at.streamItem = id;
            at.streamOffset = 0;
        }
        const std::uint64_t bytes = count * ss_;
        const std::uint64_t end = at.streamOffset + bytes;
        const bool whole = at.streamOffset == 0 && end >= item.length;
        const std::uint64_t wanted = at.streamOffset < item.length ? std::min(end, item.length) - at.streamOffset : 0;
        const auto* sourceFile =
            item.kind == Tree::From::file ? static_cast<const AAFCompoundFile*>(item.from) : nullptr;
        if (sourceFile && sourceFile->sourceFile() && out.copies() && wanted >= Layout::kCopiedRunBytes) {
            // A stream of a source read in place goes from file to file.
            copyFromSource(out, *sourceFile, item.aux, at.streamOffset, wanted);
        } else if (item.kind == Tree::From::generated && wanted > 0) {
            // Made a buffer at a time: a stream of gigabytes is never held whole.
            const auto& generated = *static_cast<const AAFCFBGeneratedStream*>(item.from);
            for (std::uint64_t done = 0; done < wanted;) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(wanted - done, out.capacity()));
                generated.fill(at.streamOffset + done, {out.room(n), n});
                done += n;
            }
        } else if (whole && item.kind != Tree::From::bytes && item.length <= out.capacity()) {
            // Straight from the source into the output.
            item.source().copyTo(
                {out.room(static_cast<std::size_t>(item.length)), static_cast<std::size_t>(item.length)});
        } else if (at.streamOffset < item.length && item.kind == Tree::From::file) {
            // A stream of the source goes out a piece at a time: one of
            // gigabytes is never held whole.
            static_cast<const AAFCompoundFile*>(item.from)->readStreamRange(
                item.aux, at.streamOffset, std::min(end, item.length) - at.streamOffset,
                [&](std::span<const std::uint8_t> piece) { out.put(piece); });
        } else if (at.streamOffset < item.length) {
            std::span<const std::uint8_t> all = streamBytes(at, id);
            const std::uint64_t to = std::min(end, item.length);
            out.put(
                all.subspan(static_cast<std::size_t>(at.streamOffset), static_cast<std::size_t>(to - at.streamOffset)));
        }
        out.zeros(bytes - wanted);
        at.streamOffset = end;
    }

    // `count` bytes of the stream `sid` of `file`, a file read in place, from
    // `offset` on: its sectors that follow each other in the file as one
    // run, each run of kCopiedRunBytes or more a copy between the files, the
    // shorter ones through the buffer.
    static void copyFromSource(Output& out, const AAFCompoundFile& file, std::uint32_t sid, std::uint64_t offset,
                               std::uint64_t count) {
        const platform::OpenFile& source = *file.sourceFile();
        AAFCompoundFile::Piece run{true, 0, 0};
        auto putRun = [&] {
            if (run.count == 0) return;
            if (!run.backed) {
                out.zeros(run.count);
            } else if (run.count >= Layout::kCopiedRunBytes && file.heldBytes(run.offset, run.count).empty()) {
                out.copy(source, run.offset, run.count);
            } else {
                for (std::uint64_t done = 0; done < run.count;) {
                    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(run.count - done, out.capacity()));
                    file.readBytes(run.offset + done, {out.room(n), n});
                    done += n;
                }
            }
            run.count = 0;
        };
        file.streamPieces(sid, offset, count, [&](const AAFCompoundFile::Piece& piece) {
            if (run.count != 0 && piece.backed == run.backed &&
                (!piece.backed || run.offset + run.count == piece.offset)) {
                run.count += piece.count;
                return;
            }
            putRun();
            run = piece;
        });
        putRun();
    }

    static void copySmallStream(const Item& item, std::span<std::uint8_t> out) {
        if (item.kind == Tree::From::file &&
            copyMiniSectors(*static_cast<const AAFCompoundFile*>(item.from), item.aux, out)) {
            return;
        }
        item.source().copyTo(out);
    }

    // `bytes` of the mini stream: each small stream in id order, padded to
    // whole mini sectors, then zeros to the end of its last sector.
    void writeMiniStreamSectors(Output& out, Cursors& at, std::uint64_t bytes) const {
        std::uint8_t piece[kMinStreamMaxSize];
        // Streams that their source holds as they are written, one after
        // another, go out as one piece straight from it.
        std::span<const std::uint8_t> run;
        std::optional<HeldMiniSectors> source;  // of the streams last looked for
        auto putRun = [&] {
            if (!run.empty()) out.put(run);
            run = {};
        };
        // Taken once, as the bytes written could alias these for all the compiler knows.
        const std::uint32_t* const miniItems = miniItems_.data();
        const std::size_t miniCount = miniItems_.size();
        const Item* const items = items_.data();
        std::size_t miniItem = at.miniItem;
        std::uint64_t miniOffset = at.miniOffset;
        while (bytes > 0 && miniItem < miniCount) {
            const Item& item = items[miniItems[miniItem]];
            const std::uint64_t padded = ceilDiv(item.length, kMiniSectorSize) * kMiniSectorSize;
            const auto length = static_cast<std::size_t>(item.length);
            if (miniOffset == 0 && padded <= bytes) {
                std::span<const std::uint8_t> held;
                if (item.kind == Tree::From::file) {
                    const auto& file = *static_cast<const AAFCompoundFile*>(item.from);
                    if (!source || &source->file() != &file) source.emplace(file);
                    held = source->find(item.sourceStart, item.length);
                }
                if (!held.empty() && !run.empty() && run.data() + run.size() == held.data()) {
                    run = {run.data(), run.size() + held.size()};
                } else {
                    putRun();
                    run = held;
                    if (held.empty()) {
                        copySmallStream(item, {out.room(length), length});
                        out.zeros(padded - item.length);
                    }
                }
                bytes -= padded;
                ++miniItem;
                continue;
            }
            putRun();
            // The range-lock sector splits this stream: it goes in two pieces.
            copySmallStream(item, {piece, length});
            std::memset(piece + length, 0, static_cast<std::size_t>(padded - item.length));
            const std::uint64_t n = std::min(bytes, padded - miniOffset);
            out.put({piece + miniOffset, static_cast<std::size_t>(n)});
            miniOffset += n;
            bytes -= n;
            if (miniOffset == padded) {
                miniOffset = 0;
                ++miniItem;
            }
        }
        at.miniItem = miniItem;
        at.miniOffset = miniOffset;
        putRun();
        out.zeros(bytes);
    }

    void writeHeader(std::uint8_t* p) const {
        static constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::memcpy(p, kSignature, 8);
        std::memcpy(p + 8, rootClassID_.bytes.data(), 16);
        putLE16(p + 24, 0x003E);
        putLE16(p + 26, ss_ == 4096 ? 4 : 3);
        putLE16(p + 28, 0xFFFE);
        putLE16(p + 30, ss_ == 4096 ? 12 : 9);
        putLE16(p + 32, 6);
        putLE32(p + 40, ss_ == 4096 ? static_cast<std::uint32_t>(dirSectors_.size()) : 0);
        putLE32(p + 44, static_cast<std::uint32_t>(fatSectorIDs_.size()));
        putLE32(p + 48, dirSectors_.front());
        putLE32(p + 56, static_cast<std::uint32_t>(kMinStreamMaxSize));
        putLE32(p + 60, minifatSectors_.empty() ? kFreeSect : minifatSectors_.front());
        putLE32(p + 64, static_cast<std::uint32_t>(minifatSectors_.size()));
        putLE32(p + 68, difatSectors_.empty() ? kFreeSect : difatSectors_.front());
        putLE32(p + 72, static_cast<std::uint32_t>(difatSectors_.size()));
        for (std::size_t i = 0; i < kHeaderDifatEntries; ++i) {
            putLE32(p + 76 + 4 * i, i < fatSectorIDs_.size() ? fatSectorIDs_[i] : kFreeSect);
        }
    }

    AAFAuid rootClassID_;
    Tree::ItemList& items_;
    const std::vector<Tree::Extra>& extras_;
    const std::vector<Tree::StorageInfo>& storages_;
    std::uint64_t ss_;
    std::uint64_t perTable_;
    Limits limits_;
    std::vector<std::uint32_t> fat_;
    // Sized once and every entry written by placeStream: left unset, not zeroed.
    std::vector<std::uint32_t, platform::UnsetAllocator<std::uint32_t>> minifat_;
    std::vector<std::uint32_t> fatSectorIDs_;
    std::vector<std::uint32_t> dirSectors_;
    std::vector<std::uint32_t> minifatSectors_;
    std::vector<std::uint32_t> difatSectors_;
    std::vector<std::uint32_t, platform::UnsetAllocator<std::uint32_t>> miniItems_;  // the small streams, in id order
    std::vector<Run> runs_;  // every sector after the header, in file order
    std::uint64_t miniStreamLength_ = 0;
};

Layout::Layout(const AAFAuid& rootClassID, Tree& tree, int sectorSize, const Limits& limits)
    : encoder_(std::make_unique<Encoder>(rootClassID, tree, sectorSize, limits)) {}

Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;

std::uint64_t Layout::fileBytes() const {
    return encoder_->fileBytes();
}

void Layout::write(const Sink& sink, std::size_t bufferBytes, const RangeCopy& copy) const {
    // Room for the largest fixed piece: a 4096-byte header or sector. Left
    // unset rather than zeroed: the sink is only handed bytes that room(),
    // put() or zeros() gave out, and every caller of room() fills all it asks for.
    std::vector<std::uint8_t, platform::UnsetAllocator<std::uint8_t>> buffer(
        std::max<std::size_t>(bufferBytes, kMinStreamMaxSize));
    Output out(buffer, &sink, &copy);
    encoder_->write(out);
    out.flush();
}

std::vector<std::uint8_t> Layout::bytes() const {
    std::vector<std::uint8_t> file(static_cast<std::size_t>(encoder_->fileBytes()));
    Output out(file, nullptr);
    encoder_->write(out);
    return file;
}

Limits Limits::forSectorSize(int sectorSize) {
    Limits limits;
    if (sectorSize == 4096) {
        // Sector n starts at (n + 1) × 4096.
        limits.maxFileBytes = (static_cast<std::uint64_t>(kMaxRegSect) + 2) * 4096;
        limits.rangeLockSector = kRangeLockOffset / 4096 - 1;
    } else {
        // Version 3 files stay below the range-lock bytes (2 GB).
        limits.maxFileBytes = kRangeLockOffset & ~std::uint64_t{511};
    }
    return limits;
}

std::vector<std::uint8_t> encode(const AAFAuid& rootClassID, Tree& tree, int sectorSize, const Limits& limits) {
    return Layout(rootClassID, tree, sectorSize, limits).bytes();
}

namespace {

// The tree of the nodes: each node's streams (held, then generated and
// sourced ones of other names) follow it, and the root's streams come last.
void addNodes(Tree& tree, const std::vector<AAFCFBNode>& roots,
              const std::map<std::string, std::vector<std::uint8_t>>& rootStreams) {
    std::vector<Tree::Stream> streams;
    auto collect = [&](const std::map<std::string, std::vector<std::uint8_t>>& held, const AAFCFBNode* node) {
        streams.clear();
        for (const auto& [name, bytes] : held) streams.push_back({name, StreamSource{bytes}});
        if (!node) return;
        for (const auto& [name, generated] : node->generatedStreams) {
            if (held.contains(name)) continue;
            StreamSource from;
            from.generated = &generated;
            streams.push_back({name, from});
        }
        for (const auto& [name, source] : node->sourceStreams) {
            if (held.contains(name) || node->generatedStreams.contains(name)) continue;
            StreamSource from;
            from.sourced = &source;
            streams.push_back({name, from});
        }
    };
    // Pre-order: every storage, then its streams, then its child storages.
    struct Pending {
        const AAFCFBNode* node;
        std::uint32_t parent;
    };
    std::vector<Pending> pending;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) pending.push_back({&*it, Tree::root});
    while (!pending.empty()) {
        Pending current = pending.back();
        pending.pop_back();
        const AAFCFBNode& node = *current.node;
        std::uint32_t id = tree.addStorage(current.parent, node.name, node.classID);
        collect(node.streams, &node);
        tree.addStreams(id, streams);
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) pending.push_back({&*it, id});
    }
    collect(rootStreams, nullptr);
    tree.addStreams(Tree::root, streams);
}

}  // namespace

std::vector<std::uint8_t> encode(const AAFAuid& rootClassID, const std::vector<AAFCFBNode>& roots, int sectorSize,
                                 const std::map<std::string, std::vector<std::uint8_t>>& rootStreams,
                                 const Limits& limits, const AAFAuid& rootEntryClassID) {
    Tree tree(rootEntryClassID);
    addNodes(tree, roots, rootStreams);
    return encode(rootClassID, tree, sectorSize, limits);
}

void write(const AAFAuid& rootClassID, const std::vector<AAFCFBNode>& roots, int sectorSize,
           const std::map<std::string, std::vector<std::uint8_t>>& rootStreams, const Limits& limits,
           const AAFAuid& rootEntryClassID, const Sink& sink, std::size_t bufferBytes) {
    Tree tree(rootEntryClassID);
    addNodes(tree, roots, rootStreams);
    Layout(rootClassID, tree, sectorSize, limits).write(sink, bufferBytes);
}

}  // namespace tovrin::aaf::cfbencoder

namespace tovrin::aaf {

std::vector<std::uint8_t> AAFCompoundFile::encodeNodes(
    const AAFAuid& rootClassID, const std::vector<AAFCFBNode>& roots, int sectorSize,
    const std::map<std::string, std::vector<std::uint8_t>>& rootStreams, const AAFAuid& rootEntryClassID) {
    int size = sectorSize == 4096 ? 4096 : 512;
    return cfbencoder::encode(rootClassID, roots, size, rootStreams, cfbencoder::Limits::forSectorSize(size),
                              rootEntryClassID);
}

std::vector<std::uint8_t> AAFCompoundFile::encode(
    const std::vector<AAFCFBNode>& roots,
    const std::optional<std::map<std::string, std::vector<std::uint8_t>>>& rootStreams) const {
    if (rootStreams) return encodeNodes(rootClassID_, roots, sectorSize_, *rootStreams, rootEntryClassID());
    return encodeNodes(rootClassID_, roots, sectorSize_, this->rootStreams(), rootEntryClassID());
}

}  // namespace tovrin::aaf
