#include "aaf/AAFCompoundFile.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <utility>

#include "aaf/AAFCompoundFileText.hpp"
#include "platform/FileIO.hpp"
#include "platform/TextEncoding.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrin::aaf {

namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kEntrySize = 128;
// The room an ASCII name takes in the names block at most (see asciiName),
// and that of all the slots of the largest sector.
constexpr std::size_t kAsciiNameRoom = 64;
constexpr std::size_t kSectorNameRoom = 4096 / kEntrySize * kAsciiNameRoom;
constexpr int kMiniSectorSize = 64;
constexpr unsigned kMiniSectorShift = 6;
constexpr std::uint64_t kPathBytesFloor = std::uint64_t{1} << 20;
constexpr std::uint64_t kPathBytesPerFileByte = 32;

// Directory entry field offsets.
constexpr std::size_t kNameLength = 64;
constexpr std::size_t kObjectType = 66;
constexpr int kLeftLink = 68;
constexpr int kRightLink = 72;
constexpr int kChildLink = 76;
constexpr std::size_t kClassID = 80;
constexpr std::size_t kStartSector = 116;
constexpr std::size_t kStreamSize = 120;

// The name of the stream that holds an object's properties, and its stored
// name field up to the length a writer gives it (the terminating NUL
// included), as UTF-16LE.
constexpr std::string_view kPropertiesName = "properties";
constexpr std::string_view kPropertiesUpper = "PROPERTIES";
constexpr std::uint8_t kPropertiesField[22] = {'p', 0,   'r', 0,   'o', 0,   'p', 0,   'e', 0, 'r',
                                               0,   't', 0,   'i', 0,   'e', 0,   's', 0,   0, 0};

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// A size from a sector shift: 2^shift, or 0 when it does not fit.
std::int64_t sizeFromShift(std::uint16_t shift) {
    return shift >= 63 ? 0 : (std::int64_t{1} << shift);
}

// The type of each stored byte, looked up once per slot without branches.
constexpr std::array<AAFDirEntryType, 256> kTypeOfByte = [] {
    std::array<AAFDirEntryType, 256> types{};
    types[1] = AAFDirEntryType::storage;
    types[2] = AAFDirEntryType::stream;
    types[5] = AAFDirEntryType::root;
    return types;
}();

AAFDirEntryType typeFromByte(std::uint8_t byte) {
    return kTypeOfByte[byte];
}

std::string decodeEntryName(const std::uint8_t* slot) {
    std::size_t length = std::min<std::size_t>(le16(slot + kNameLength), 64);
    auto decoded = platform::decodeUtf16({slot, length}, platform::Endian::little);
    if (!decoded) return {};
    auto nul = decoded->find('\0');
    if (nul != std::string::npos) decoded->resize(nul);
    return std::move(*decoded);
}

// Reads a name field of ASCII units: `length` (even, at most 64) stored
// bytes, of which the name runs to the first NUL unit. On success `text`
// (64 bytes of room) holds the name's `units` characters, then their
// upper-cased form, and `slash` says whether the name holds a "/". The
// field is 64 bytes whatever the stored length, so it is read whole, with
// the bytes past the length masked out.
bool asciiName(const std::uint8_t* field, std::size_t length, char* text, std::size_t& units, bool& slash) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi8(static_cast<char>(length));
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    auto quarter = [&](int i) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + 16 * i));
        const __m128i inside = _mm_cmplt_epi8(_mm_add_epi8(index, _mm_set1_epi8(static_cast<char>(16 * i))), limit);
        return _mm_and_si128(bytes, inside);
    };
    // Most names fit the first half of the field (16 units); the second is
    // read only when the length reaches into it.
    const bool longName = length > 32;
    const __m128i quarters[2] = {quarter(0), quarter(1)};
    __m128i any = _mm_or_si128(quarters[0], quarters[1]);
    __m128i halves[2] = {zero, zero};
    if (longName) {
        const __m128i rest[2] = {quarter(2), quarter(3)};
        any = _mm_or_si128(any, _mm_or_si128(rest[0], rest[1]));
        halves[1] = _mm_packus_epi16(rest[0], rest[1]);
    }
    const __m128i nonAscii = _mm_and_si128(any, _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(nonAscii, zero)) != 0xFFFF) return false;
    // Units below 0x80 pack to their low bytes unchanged.
    halves[0] = _mm_packus_epi16(quarters[0], quarters[1]);
    const auto nuls = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(halves[0], zero))) |
                      (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(halves[1], zero))) << 16);
    units = std::min<std::size_t>(length / 2, nuls == 0 ? 32 : static_cast<std::size_t>(std::countr_zero(nuls)));
    const __m128i slashByte = _mm_set1_epi8('/');
    const auto slashes = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(halves[0], slashByte))) |
                         (static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(halves[1], slashByte))) << 16);
    slash = (slashes & ((std::uint64_t{1} << units) - 1)) != 0;
    auto upper = [&](__m128i half) {
        const __m128i lower =
            _mm_and_si128(_mm_cmpgt_epi8(half, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(half, _mm_set1_epi8('z' + 1)));
        return _mm_xor_si128(half, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text), halves[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 16), halves[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + units), upper(halves[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + units + 16), longName ? upper(halves[1]) : zero);
    return true;
#else
    std::uint64_t packed[4] = {};  // the units' low bytes, eight to a word
    std::uint64_t high = 0;        // any bit that makes a unit other than ASCII
    for (std::size_t at = 0; at < length; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, field + at, 8);
        if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
        if (length - at < 8) word &= (std::uint64_t{1} << (8 * (length - at))) - 1;
        high |= word & 0xFF80FF80FF80FF80u;
        const std::uint64_t four =
            (word & 0xFFu) | ((word >> 8) & 0xFF00u) | ((word >> 16) & 0xFF0000u) | ((word >> 24) & 0xFF000000u);
        packed[at / 16] |= four << (at % 16 * 4);
    }
    if (high != 0) return false;
    // Bytes are below 0x80, so the lowest flagged byte of the zero test is
    // exact, and no sum below carries into the next byte.
    units = length / 2;
    std::size_t firstSlash = 32;
    std::uint64_t upper[4];
    for (std::size_t w = 0; w < 4; ++w) {
        const std::uint64_t nul = (packed[w] - 0x0101010101010101u) & ~packed[w] & 0x8080808080808080u;
        if (nul != 0) units = std::min(units, 8 * w + static_cast<std::size_t>(std::countr_zero(nul)) / 8);
        const std::uint64_t notSlash = packed[w] ^ 0x2F2F2F2F2F2F2F2Fu;
        const std::uint64_t slashes = (notSlash - 0x0101010101010101u) & ~notSlash & 0x8080808080808080u;
        if (slashes != 0)
            firstSlash = std::min(firstSlash, 8 * w + static_cast<std::size_t>(std::countr_zero(slashes)) / 8);
        const std::uint64_t atLeastA = packed[w] + 0x1F1F1F1F1F1F1F1Fu;  // high bit from 'a' on
        const std::uint64_t pastZ = packed[w] + 0x0505050505050505u;     // high bit past 'z'
        upper[w] = packed[w] ^ ((atLeastA & ~pastZ & 0x8080808080808080u) >> 2);
        if constexpr (std::endian::native != std::endian::little) {
            packed[w] = __builtin_bswap64(packed[w]);
            upper[w] = __builtin_bswap64(upper[w]);
        }
    }
    std::memcpy(text, packed, 32);
    std::memcpy(text + units, upper, 32);
    slash = firstSlash < units;
    return true;
#endif
}

#if defined(__SSE2__)
// The `i`th 16 bytes of a name field of `length` stored bytes (at most 64),
// with the bytes past the length masked out.
inline __m128i maskedQuarter(const std::uint8_t* field, std::size_t length, int i) {
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + 16 * i));
    const __m128i inside = _mm_cmplt_epi8(_mm_add_epi8(index, _mm_set1_epi8(static_cast<char>(16 * i))),
                                          _mm_set1_epi8(static_cast<char>(length)));
    return _mm_and_si128(bytes, inside);
}
#endif

// memcmp's order over `n` bytes, at least 8 of which may be read past each
// start: the words are compared whole, with the bytes past `n` masked out.
int compareBytes(const char* a, const char* b, std::size_t n) {
    for (std::size_t at = 0; at < n; at += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        if constexpr (std::endian::native == std::endian::little) {
            x = __builtin_bswap64(x);
            y = __builtin_bswap64(y);
        }
        if (n - at < 8) {
            const std::uint64_t keep = ~std::uint64_t{0} << (8 * (8 - (n - at)));
            x &= keep;
            y &= keep;
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool isStorageLike(AAFDirEntryType type) {
    return type == AAFDirEntryType::storage || type == AAFDirEntryType::root;
}

// Pieces of a path below the root: one leading and one trailing "/" removed,
// empty pieces dropped.
std::vector<std::string_view> pathPieces(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) pieces.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return pieces;
}

std::string normalizedPath(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends what a read gives to a buffer, zeros included.
struct Collector {
    std::vector<std::uint8_t>& out;
    void operator()(const std::uint8_t* p, std::uint64_t n) const {
        if (p) {
            out.insert(out.end(), p, p + n);
        } else {
            out.resize(out.size() + static_cast<std::size_t>(n), 0);
        }
    }
};

// The key path lookups match a piece of a path by: its character count and
// its upper-cased form. ASCII pieces are upper-cased as they are compared.
struct LookupKey {
    std::size_t chars = 0;
    std::string_view piece;
    bool ascii = true;
    std::string upper;  // non-ASCII pieces only

    explicit LookupKey(std::string_view name)
        : chars(cfbtext::characterCount(name)), piece(name), ascii(isAscii(name)) {
        if (!ascii) upper = cfbtext::upperName(name);
    }

    // <0, 0 or >0 as an entry's key (chars, upper) sorts before, with or after this one.
    int compareEntry(std::size_t entryChars, std::string_view entryUpper) const {
        if (entryChars != chars) return entryChars < chars ? -1 : 1;
        if (!ascii) return entryUpper.compare(upper);
        std::size_t n = std::min(entryUpper.size(), piece.size());
        for (std::size_t i = 0; i < n; ++i) {
            auto a = static_cast<unsigned char>(entryUpper[i]);
            auto b = static_cast<unsigned char>(asciiUpper(piece[i]));
            if (a != b) return a < b ? -1 : 1;
        }
        if (entryUpper.size() == piece.size()) return 0;
        return entryUpper.size() < piece.size() ? -1 : 1;
    }
};

}  // namespace

// The ASCII names a directory decoded lately, by their fields. Storages
// of one kind repeat their names all over a file ("Segment-4803", the
// "{0}" and "{1}" of each list): a name met again takes the copy already
// in the names block instead of one more.
struct AAFCompoundFile::RecentNames {
#if defined(__SSE2__)
    struct Name {
        // The field's bytes as maskedQuarter gives them; the last two are
        // zeros for a field of 32 bytes or fewer.
        __m128i quarters[4];
        std::size_t offset;
        std::uint16_t fieldLength;  // the stored length, at most 64
        std::uint16_t nameLength;
        std::uint8_t nameChars;
        bool unusable;
    };
    static constexpr std::size_t kPlaces = 64;
    Name names[kPlaces];

    RecentNames() {
        // No field is this long: nothing matches a place not yet filled.
        for (Name& name : names) name.fieldLength = 0xFFFF;
    }
#endif
};

// Sectors belong to one stream each. A damaged or hostile file may point
// many entries at one chain; each sector is then read for the first stream
// that reaches it only, so that reading every stream never gives more bytes
// than the file holds (and zeros that no sector backs are rationed the same
// way). Streams reachable from the root come first, in tree order;
// files without shared sectors read exactly as declared.
class AAFCompoundFile::StreamClaims {
    // A table of sectors as the claims walk it, taken once.
    struct Sectors {
        const std::uint32_t* links;
        const ChainState* states;
        std::uint8_t* claimed;
        std::uint64_t count;  // entries in the table
        // A link at or past this ends a chain: a marker, or a sector past the table.
        std::uint64_t chainEnd;
        std::uint64_t readLimit;
        // Every sector below readLimit lies whole inside the file, so a run of
        // them ends inside it too.
        bool wholeInside;
    };

    static Sectors sectorsOf(const std::vector<std::uint32_t>& table, const std::vector<ChainState>& states,
                             std::vector<std::uint8_t>& claimed, std::uint64_t readLimit, bool wholeInside) {
        return {table.data(),
                states.data(),
                claimed.data(),
                table.size(),
                std::min<std::uint64_t>(table.size(), std::uint64_t{kMaxRegSect} + 1),
                readLimit,
                wholeInside};
    }

    // Whether every sector of the mini stream's chain ends inside the file:
    // mini sectors below the read limit lie in those sectors.
    static bool miniChainInside(const AAFCompoundFile& file) {
        const std::uint64_t sectorSize = static_cast<std::uint64_t>(file.sectorSize_);
        std::uint32_t highest = 0;
        for (std::uint32_t sector : file.miniStreamChain_) highest = std::max(highest, sector);
        return file.miniStreamChain_.empty() || (std::uint64_t{highest} + 2) * sectorSize <= file.fileSize_;
    }

public:
    explicit StreamClaims(AAFCompoundFile& file)
        : file_(file),
          miniClaimed_(file.minifat_.size(), 0),
          unbacked_(file.fileSize_),
          fileSize_(file.fileSize_),
          miniReadLimit_(file.miniSectorCount()),
          miniSectors_(file.miniStreamChain_.data()),
          sectorSize_(static_cast<std::uint64_t>(file.sectorSize_)),
          smallLimit_(file.minStreamMaxSize_),
          miniShift_(file.sectorSize_ == 4096 ? 6 : 3),
          miniSectorTable_(
              sectorsOf(file.minifat_, file.minifatStates_, miniClaimed_, miniReadLimit_, miniChainInside(file))) {
        // The mini stream's sectors are no stream's: a FAT chain that reaches
        // one ends there. Its chain lies inside the table (fatChain).
        for (std::uint32_t sector : file.miniStreamChain_) file.fatMark(sector) = kClaimed;
    }

    // A stream of the tree, met once: each sid joins one list at most (see
    // indexStorages).
    void claimListed(std::uint32_t sid, Node& node) {
        ++listedStreams_;
        if (node.byteSize == 0) return;
        // A stream of the FAT is claimed when its chain is first walked, so
        // that embedded media cost nothing to open.
        if (onFat(node)) {
            node.cap = kListedUnwalked;
            return;
        }
        claimFor(node);
        // What a read of the stream gives hangs on its own claim only, so its
        // damage is settled now, while the entry is at hand.
        if (!node.oneRun && file_.backedLength(sid) < node.byteSize) ++file_.damage_.streamsReadShort;
    }

    // Streams that no storage lists claim what the tree left, in sid order;
    // the file holds `streamSlots` streams.
    void claimUnlisted(std::size_t streamSlots) {
        if (listedStreams_ == streamSlots) return;
        std::vector<std::uint8_t> inTree(file_.nodes_.size(), 0);
        for (std::uint32_t sid : file_.childSids_) inTree[sid] = 1;
        for (std::uint32_t sid = 0; sid < file_.nodes_.size(); ++sid) {
            Node& node = file_.nodes_[sid];
            if (inTree[sid] || node.type != AAFDirEntryType::stream || node.byteSize == 0) continue;
            if (onFat(node)) {
                node.cap = kUnlistedUnwalked;
            } else {
                claimFor(node);
            }
        }
    }

    // What a sector's mark says (see walkFatStream).
    static constexpr std::uint8_t kClaimed = 1;
    static constexpr std::uint8_t kWalking = 2;

private:
    bool onFat(const Node& node) const noexcept { return node.start != kFreeSect && node.byteSize >= smallLimit_; }

    void claimFor(Node& node) {
        if (node.start == kFreeSect) {
            node.cap = node.byteSize <= fileSize_ ? std::min(node.byteSize, unbacked_) : 0;
            unbacked_ -= node.cap;
            return;
        }
        claimChain(node, miniSectorTable_, kMiniSectorShift, miniShift_, [this](std::uint32_t miniSector) {
            return (std::uint64_t{miniSectors_[miniSector >> miniShift_]} + 1) * sectorSize_ +
                   std::uint64_t{miniSector & ((1u << miniShift_) - 1)} * kMiniSectorSize;
        });
    }

    // The chain from the stream's start as walkLinks takes it, up to the
    // first sector another stream owns, 2^shift bytes a sector, 2^runShift
    // of them to a sector of the file.
    template <typename OffsetOf>
    void claimChain(Node& node, const Sectors& sectors, unsigned shift, unsigned runShift, OffsetOf offsetOf) {
        const std::uint64_t unit = std::uint64_t{1} << shift;
        // Streams of no bytes claim nothing and never get here: at least one.
        const std::uint64_t needed = ((node.byteSize - 1) >> shift) + 1;
        std::uint64_t owned = 0;
        // Whether every sector is read whole and numbers one past the one
        // before it. Most chains do: their offsets are checked after the
        // walk, only where they pass into another sector of the file.
        bool inOrder = true;
        const std::uint32_t start = node.start;
        if (start < sectors.count && sectors.states[start] != ChainState::loops) {
            // Held apart from `sectors`, which the marks written could alias
            // for all the compiler knows.
            const std::uint32_t* const links = sectors.links;
            std::uint8_t* const claimed = sectors.claimed;
            const std::uint64_t chainEnd = sectors.chainEnd;
            if (!claimed[start]) {
                std::uint32_t current = start;
                // Stays 0 while each link leads to the sector numbered next
                // (below chainEnd, current + 1 cannot wrap); a link is looked
                // at only when its sector is claimed too.
                std::uint32_t stray = 0;
                std::uint64_t left = needed;
                for (;;) {
                    claimed[current] = 1;
                    if (--left == 0) break;
                    const std::uint32_t link = links[current];
                    if (link >= chainEnd || claimed[link]) break;
                    stray |= link ^ (current + 1);
                    current = link;
                }
                owned = needed - left;
                // Numbered on from the start, the sectors stay below the
                // read's limit when the last one does.
                inOrder = stray == 0 && std::uint64_t{start} + owned - 1 < sectors.readLimit;
            }
        }
        node.cap = std::min(node.byteSize, owned << shift);
        // Every needed sector is the stream's own and a read stops at none of
        // them, so the read walks this same chain: when each sector lies right
        // after the one before it in the file, with the last byte inside the
        // file, it gives the run from the first sector.
        node.oneRun = owned == needed && inOrder ? numberedRun(start, owned, unit, runShift, offsetOf)
                                                 : owned == needed && walkedRun(start, owned, sectors.links,
                                                                                sectors.readLimit, shift, offsetOf);
        // A run is of whole sectors below the read limit, and the stream ends
        // in its last one: the end needs a look only where such a sector may
        // reach past the end of the file.
        if (node.oneRun && !sectors.wholeInside) node.oneRun = offsetOf(start) + node.byteSize <= fileSize_;
    }

    // Whether the `count` sectors numbered on from `start` lie each right
    // after the one before it in the file: within a sector of the file they
    // do, so only the steps into the next one are looked up.
    template <typename OffsetOf>
    static bool numberedRun(std::uint32_t start, std::uint64_t count, std::uint64_t unit, unsigned runShift,
                            OffsetOf offsetOf) {
        const std::uint64_t last = std::uint64_t{start} + count - 1;
        const std::uint64_t step = std::uint64_t{1} << runShift;
        for (std::uint64_t at = ((std::uint64_t{start} >> runShift) + 1) << runShift; at <= last; at += step) {
            if (offsetOf(static_cast<std::uint32_t>(at)) != offsetOf(static_cast<std::uint32_t>(at - 1)) + unit) {
                return false;
            }
        }
        return true;
    }

    // The same for the `count` sectors of the chain from `start`, which a
    // walk has claimed, whatever their numbers.
    template <typename OffsetOf>
    static bool walkedRun(std::uint32_t start, std::uint64_t count, const std::uint32_t* table, std::uint64_t readLimit,
                          unsigned shift, OffsetOf offsetOf) {
        std::uint32_t current = start;
        std::uint64_t first = 0;
        for (std::uint64_t at = 0; at < count; ++at) {
            if (current >= readLimit) return false;
            const std::uint64_t offset = offsetOf(current);
            if (at == 0) first = offset;
            if (offset != first + (at << shift)) return false;
            if (at + 1 < count) current = table[current];
        }
        return true;
    }

    AAFCompoundFile& file_;
    std::vector<std::uint8_t> miniClaimed_;
    std::uint64_t unbacked_;
    const std::uint64_t fileSize_;
    // Mini sectors past this are cut off by a read (see walkChain), whatever
    // the MiniFAT holds.
    const std::uint64_t miniReadLimit_;
    const std::uint32_t* const miniSectors_;
    const std::uint64_t sectorSize_;
    const std::uint32_t smallLimit_;  // streams below this size live in mini sectors
    const unsigned miniShift_;        // mini sectors per sector: 1 << miniShift_
    const Sectors miniSectorTable_;
    std::size_t listedStreams_ = 0;
};

AAFCompoundFile::AAFCompoundFile(std::vector<std::uint8_t> data)
    : AAFCompoundFile(std::make_shared<const std::vector<std::uint8_t>>(std::move(data))) {}

AAFCompoundFile::AAFCompoundFile(std::shared_ptr<const std::vector<std::uint8_t>> data) {
    if (data) {
        held_.push_back({0, *data});
        fileSize_ = data->size();
    }
    owner_ = std::move(data);
    parse();
}

AAFCompoundFile::AAFCompoundFile(platform::FileBytes&& data) {
    auto owner = std::make_shared<const platform::FileBytes>(std::move(data));
    held_.push_back({0, owner->span()});
    fileSize_ = owner->size();
    owner_ = std::move(owner);
    parse();
}

AAFCompoundFile::AAFCompoundFile(std::shared_ptr<const platform::OpenFile> file)
    : file_(std::move(file)), fileSize_(file_ ? file_->size() : 0) {
    parse();
}

std::span<const std::uint8_t> AAFCompoundFile::heldBytes(std::uint64_t offset, std::uint64_t count) const noexcept {
    auto after = std::upper_bound(held_.begin(), held_.end(), offset,
                                  [](std::uint64_t at, const Held& held) { return at < held.offset; });
    if (after == held_.begin()) return {};
    const Held& held = *(after - 1);
    const std::uint64_t within = offset - held.offset;
    if (within > held.bytes.size() || held.bytes.size() - within < count) return {};
    return held.bytes.subspan(static_cast<std::size_t>(within), static_cast<std::size_t>(count));
}

void AAFCompoundFile::readBytes(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (out.empty()) return;
    if (const auto held = heldBytes(offset, out.size()); !held.empty()) {
        std::memcpy(out.data(), held.data(), out.size());
    } else if (file_) {
        file_->readAt(offset, out);
    } else {
        throw AAFCFBError::truncated();
    }
}

const std::uint8_t* AAFCompoundFile::bytesAt(std::uint64_t offset, std::size_t size, std::uint8_t* buffer) const {
    if (const auto held = heldBytes(offset, size); !held.empty()) return held.data();
    readBytes(offset, {buffer, size});
    return buffer;
}

template <typename Sink>
void AAFCompoundFile::takeBytes(std::uint64_t offset, std::uint64_t count, Sink&& sink) const {
    if (count == 0) return;
    if (const auto held = heldBytes(offset, count); !held.empty()) {
        sink(held.data(), count);
        return;
    }
    // A sector at a time for chains; a large run in blocks, never whole.
    constexpr std::size_t kSmall = 4096;
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::uint8_t small[kSmall];
    std::unique_ptr<std::uint8_t[]> block;
    std::uint8_t* buffer = small;
    std::size_t room = kSmall;
    if (count > kSmall) {
        room = static_cast<std::size_t>(std::min<std::uint64_t>(count, kBlock));
        block = std::make_unique_for_overwrite<std::uint8_t[]>(room);
        buffer = block.get();
    }
    while (count > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
        readBytes(offset, {buffer, n});
        sink(static_cast<const std::uint8_t*>(buffer), std::uint64_t{n});
        offset += n;
        count -= n;
    }
}

void AAFCompoundFile::holdMiniStream() {
    // Only as much of the chain as the MiniFAT can address is ever read.
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    const std::uint64_t addressed = (std::uint64_t{minifat_.size()} * kMiniSectorSize + ss - 1) / ss;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(miniStreamChain_.size(), addressed));
    std::vector<std::uint32_t> sectors(miniStreamChain_.begin(), miniStreamChain_.begin() + count);
    std::sort(sectors.begin(), sectors.end());
    sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
    for (std::size_t at = 0; at < sectors.size();) {
        std::size_t end = at + 1;
        while (end < sectors.size() && sectors[end] == sectors[end - 1] + 1) ++end;
        const std::uint64_t offset = (std::uint64_t{sectors[at]} + 1) * ss;
        // The chain holds sectors that start inside the file; the last may end past it.
        const std::uint64_t bytes = std::min<std::uint64_t>((end - at) * ss, fileSize_ - offset);
        auto block = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytes));
        file_->readAt(offset, {block.get(), static_cast<std::size_t>(bytes)});
        held_.push_back({offset, {block.get(), static_cast<std::size_t>(bytes)}});
        heldBlocks_.push_back(std::move(block));
        at = end;
    }
}

void AAFCompoundFile::parse() {
    const HeaderTables header = readHeader();

    // Only where the FAT's sectors lie is read now (each whole inside the
    // file); each is read when a chain first reaches it.
    const std::size_t perTableSector = static_cast<std::size_t>(sectorSize_) / 4;
    fatShift_ = sectorSize_ == 4096 ? 10 : 7;
    fatSectors_ = fatSectorList(header);
    fatBlocks_ = FatBlocks(fatSectors_.size());

    if (header.firstMiniFatSector != kFreeSect) {
        // No cut at the end of the data: a MiniFAT sector outside it is an error.
        const std::vector<std::uint32_t> miniFatSectors =
            fatChain(header.firstMiniFatSector, sectorsInData(), kNoLimit, true);
        // The table gets its room at once rather than doubling as it grows,
        // which copied most of it again and left the old blocks behind.
        minifat_.reserve(miniFatSectors.size() * perTableSector);
        for (std::uint32_t sector : miniFatSectors) readTableSector(sector, minifat_);
    }
    minifatStates_ = chainStates(minifat_);

    dirChain_ = fatChain(header.firstDirSector, sectorsInData(), kNoLimit, false);
    // The links are taken in the directory's own order, so that the walk of
    // the sibling trees never goes back to the file's bytes.
    std::unique_ptr<Links[]> links;
    const std::size_t streamSlots = decodeDirectory(links);
    // Without a root storage nothing in the file can be listed or read.
    if (nodes_.empty() || !isStorageLike(nodes_[rootSID].type)) throw AAFCFBError::corruptDirectory();
    if (nodes_[rootSID].start != kFreeSect) {
        miniStreamChain_ = fatChain(nodes_[rootSID].start, sectorsInData(), kNoLimit, false);
    }
    if (file_) holdMiniStream();

    // Streams claim their sectors as the lists are made, while their nodes
    // are at hand.
    StreamClaims claims(*this);
    indexStorages(links.get(), claims);
    links.reset();
    claims.claimUnlisted(streamSlots);
}

AAFCompoundFile::HeaderTables AAFCompoundFile::readHeader() {
    std::uint8_t header[kHeaderSize];
    const std::span<const std::uint8_t> bytes(
        header, static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, kHeaderSize)));
    readBytes(0, {header, bytes.size()});
    auto require = [&](std::size_t end) {
        if (bytes.size() < end) throw AAFCFBError::truncated();
    };
    require(8);
    if (!std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) throw AAFCFBError::invalidMagic();
    require(24);
    rootClassID_ = AAFAuid::fromData(std::span(bytes).subspan(8, 16));
    require(28);
    majorVersion_ = le16(&bytes[26]);
    require(30);
    if (bytes[28] != 0xFE || bytes[29] != 0xFF) throw AAFCFBError::unsupportedByteOrder();
    require(32);
    std::int64_t sectorSize = sizeFromShift(le16(&bytes[30]));
    if (sectorSize != 512 && sectorSize != 4096) throw AAFCFBError::unsupportedSectorSize(sectorSize);
    sectorSize_ = static_cast<int>(sectorSize);
    require(34);
    std::int64_t miniSize = sizeFromShift(le16(&bytes[32]));
    if (miniSize != kMiniSectorSize) throw AAFCFBError::unsupportedMiniSectorSize(miniSize);
    require(kHeaderSize);
    minStreamMaxSize_ = le32(&bytes[56]);
    HeaderTables tables;
    tables.firstDirSector = le32(&bytes[48]);
    tables.firstMiniFatSector = le32(&bytes[60]);
    tables.firstDifatSector = le32(&bytes[68]);
    tables.difatSectorCount = le32(&bytes[72]);
    for (std::size_t i = 0; i < tables.difat.size(); ++i) tables.difat[i] = le32(&bytes[76 + 4 * i]);
    return tables;
}

std::uint64_t AAFCompoundFile::sectorsInData() const {
    // Sectors that start inside the data; the last may end past it.
    std::uint64_t size = fileSize_;
    std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    return size <= ss ? 0 : (size - ss + ss - 1) / ss;
}

std::uint64_t AAFCompoundFile::miniSectorCount() const noexcept {
    return static_cast<std::uint64_t>(miniStreamChain_.size()) *
           static_cast<std::uint64_t>(sectorSize_ / kMiniSectorSize);
}

std::vector<std::uint32_t> AAFCompoundFile::fatSectorList(const HeaderTables& header) const {
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    // Every FAT sector is a whole sector inside the file, so a longer list can
    // only come from a damaged DIFAT; refusing it bounds the FAT by the file.
    const std::uint64_t wholeSectors = fileSize_ / ss - 1;
    std::vector<std::uint32_t> list;
    auto add = [&](std::uint32_t location) {
        if (location == kFreeSect) return;
        if (list.size() >= wholeSectors) throw AAFCFBError::truncated();
        // Read only when a chain reaches it, but refused now all the same.
        if ((std::uint64_t{location} + 2) * ss > fileSize_) throw AAFCFBError::truncated();
        list.push_back(location);
    };
    for (std::uint32_t location : header.difat) add(location);

    if (header.difatSectorCount != 0 && header.firstDifatSector != kFreeSect) {
        // The DIFAT's own sectors, one for every thousand or so of the FAT's:
        // a set of them rather than a mark for each sector of the file.
        std::unordered_set<std::uint32_t> visited;
        std::uint32_t current = header.firstDifatSector;
        const std::size_t perSector = ss / 4;
        for (std::uint32_t n = 0; n < header.difatSectorCount; ++n) {
            std::uint64_t offset = (static_cast<std::uint64_t>(current) + 1) * ss;
            if (offset + ss > fileSize_) throw AAFCFBError::truncated();
            // Inside the data, so the visited set is bounded by the file.
            if (!visited.insert(current).second) throw AAFCFBError::cyclicFatChain();
            std::uint8_t buffer[4096];
            const std::uint8_t* sector = bytesAt(offset, static_cast<std::size_t>(ss), buffer);
            for (std::size_t i = 0; i + 1 < perSector; ++i) add(le32(sector + 4 * i));
            current = le32(sector + 4 * (perSector - 1));
        }
    }
    // Kept while the file is open: without the room its growth left.
    list.shrink_to_fit();
    return list;
}

void AAFCompoundFile::readTableSector(std::uint32_t sector, std::vector<std::uint32_t>& into) const {
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    std::uint64_t offset = (static_cast<std::uint64_t>(sector) + 1) * ss;
    if (offset + ss > fileSize_) throw AAFCFBError::truncated();
    std::uint8_t buffer[4096];
    const std::uint8_t* p = bytesAt(offset, static_cast<std::size_t>(ss), buffer);
    std::size_t at = into.size();
    into.resize(at + ss / 4);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(into.data() + at, p, ss);
    } else {
        for (std::uint64_t i = 0; i < ss; i += 4) into[at++] = le32(p + i);
    }
}

std::vector<AAFCompoundFile::ChainState> AAFCompoundFile::chainStates(const std::vector<std::uint32_t>& table) {
    // Each entry is settled once: a walk stops at an entry already settled,
    // so the whole table takes linear time however its chains are tangled.
    const std::size_t n = table.size();
    std::vector<ChainState> states(n, ChainState::unknown);
    // The entries a walk marks, in walk order: every entry is marked once, so
    // all the walks together fit.
    auto path = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (states[i] != ChainState::unknown) continue;
        // Most of a table is free sectors, chain ends and short chains: an
        // entry that ends where it stands, or links to one that does or is
        // settled, is settled with no path to mark.
        const std::uint32_t link = table[i];
        if (link == kEndOfChain || link > kMaxRegSect) {
            states[i] = ChainState::ends;
            continue;
        }
        if (link < n && link != i) {
            const ChainState linked = states[link];
            if (linked == ChainState::unknown && (table[link] == kEndOfChain || table[link] > kMaxRegSect)) {
                states[link] = ChainState::ends;
                states[i] = ChainState::ends;
                continue;
            }
            if (linked != ChainState::unknown) {
                states[i] = linked;
                continue;
            }
        }
        // Marks the path, then settles it as the walk ended: a link past the
        // table cuts the chain there, an entry on the path itself loops.
        ChainState result = ChainState::ends;
        std::size_t marked = 0;
        std::uint64_t current = i;
        while (current < n) {
            const ChainState state = states[current];
            if (state != ChainState::unknown) {
                result = state == ChainState::walking ? ChainState::loops : state;
                break;
            }
            states[current] = ChainState::walking;
            path[marked++] = static_cast<std::uint32_t>(current);
            const std::uint32_t next = table[current];
            if (next == kEndOfChain || next > kMaxRegSect) break;
            current = next;
        }
        for (std::size_t k = 0; k < marked; ++k) states[path[k]] = result;
    }
    return states;
}

template <typename Visit>
void AAFCompoundFile::walkLinks(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                const std::vector<ChainState>& states, std::uint64_t limit, std::uint64_t maxLength,
                                Visit&& visit) {
    const std::uint64_t bound = std::min<std::uint64_t>(table.size(), limit);
    if (start >= bound || states[start] == ChainState::loops) return;
    std::uint32_t current = start;
    for (std::uint64_t n = 0; n < maxLength; ++n) {
        if (!visit(current)) return;
        std::uint32_t next = table[current];
        if (next == kEndOfChain || next > kMaxRegSect || next >= bound) return;
        current = next;
    }
}

AAFCompoundFile::FatBlocks::FatBlocks(std::size_t count)
    : groups_(std::make_unique<std::atomic<Group*>[]>((count + kGroupSize - 1) / kGroupSize)),
      groupCount_((count + kGroupSize - 1) / kGroupSize) {
    for (std::size_t i = 0; i < groupCount_; ++i) groups_[i].store(nullptr, std::memory_order_relaxed);
}

AAFCompoundFile::FatBlocks::FatBlocks(FatBlocks&& other) noexcept
    : groups_(std::move(other.groups_)), groupCount_(std::exchange(other.groupCount_, 0)) {}

AAFCompoundFile::FatBlocks& AAFCompoundFile::FatBlocks::operator=(FatBlocks&& other) noexcept {
    // The blocks held before go with `other`.
    std::swap(groups_, other.groups_);
    std::swap(groupCount_, other.groupCount_);
    return *this;
}

AAFCompoundFile::FatBlocks::~FatBlocks() {
    for (std::size_t g = 0; g < groupCount_; ++g) {
        Group* group = groups_[g].load(std::memory_order_relaxed);
        if (!group) continue;
        for (auto& slot : group->blocks) delete[] slot.load(std::memory_order_relaxed);
        delete group;
    }
}

std::uint32_t* AAFCompoundFile::FatBlocks::install(std::size_t index, std::unique_ptr<std::uint32_t[]> block) const {
    std::atomic<Group*>& groupSlot = groups_[index / kGroupSize];
    Group* group = groupSlot.load(std::memory_order_acquire);
    if (!group) {
        auto made = std::make_unique<Group>();
        Group* expectedGroup = nullptr;
        if (groupSlot.compare_exchange_strong(expectedGroup, made.get(), std::memory_order_acq_rel)) {
            group = made.release();
        } else {
            group = expectedGroup;
        }
    }
    std::uint32_t* expected = nullptr;
    if (group->blocks[index % kGroupSize].compare_exchange_strong(expected, block.get(), std::memory_order_acq_rel)) {
        return block.release();
    }
    return expected;
}

std::uint32_t* AAFCompoundFile::fatBlock(std::size_t index) const {
    if (std::uint32_t* block = fatBlocks_.find(index)) return block;
    // The links, then a mark for each, zero for none.
    const std::size_t links = std::size_t{1} << fatShift_;
    auto block = std::make_unique<std::uint32_t[]>(links + links / 4);
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    std::uint8_t buffer[4096];
    const std::uint8_t* p = bytesAt((std::uint64_t{fatSectors_[index]} + 1) * ss, static_cast<std::size_t>(ss), buffer);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(block.get(), p, static_cast<std::size_t>(ss));
    } else {
        for (std::size_t i = 0; i < links; ++i) block[i] = le32(p + 4 * i);
    }
    return fatBlocks_.install(index, std::move(block));
}

std::uint32_t AAFCompoundFile::fatLink(std::uint32_t sector) const {
    if (sector >= fatEntryCount()) return kFreeSect;
    return fatBlock(sector >> fatShift_)[sector & ((1u << fatShift_) - 1)];
}

std::uint8_t& AAFCompoundFile::fatMark(std::uint32_t sector) const {
    std::uint32_t* block = fatBlock(sector >> fatShift_);
    return reinterpret_cast<std::uint8_t*>(block + (std::size_t{1} << fatShift_))[sector & ((1u << fatShift_) - 1)];
}

std::vector<std::uint32_t> AAFCompoundFile::fatChain(std::uint32_t start, std::uint64_t limit, std::uint64_t maxLength,
                                                     bool strict) const {
    const std::uint64_t table = std::min<std::uint64_t>(fatEntryCount(), std::uint64_t{kMaxRegSect} + 1);
    const std::uint64_t bound = std::min(table, limit);
    std::vector<std::uint32_t> chain;
    if (start >= table) return chain;
    if (start >= bound) {
        if (strict) throw AAFCFBError::truncated();
        return chain;
    }
    // No more than `bound` sectors lie below it: a walk of more has come
    // back on itself, and stops there.
    maxLength = std::min(maxLength, bound + 1);
    for (std::uint32_t current = start; chain.size() < maxLength;) {
        chain.push_back(current);
        const std::uint32_t next = fatLink(current);
        if (next >= table) break;
        if (next >= bound) {
            if (strict) throw AAFCFBError::truncated();
            break;
        }
        current = next;
    }
    // A sector met twice: the chain loops, and reads as nothing.
    std::vector<std::uint32_t> sorted(chain);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) chain.clear();
    return chain;
}

const AAFCompoundFile::Node& AAFCompoundFile::settledNode(std::uint32_t sid) const {
    const Node& node = nodes_[sid];
    // Set once, under the lock: a cap seen set is final, and so is the rest
    // of the node.
    const std::uint64_t cap =
        std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(node.cap)).load(std::memory_order_acquire);
    if (cap != kListedUnwalked && cap != kUnlistedUnwalked) return node;
    std::lock_guard lock(*settleLock_);
    if (node.cap == kListedUnwalked) {
        walkFatStream(sid, true);
    } else if (node.cap == kUnlistedUnwalked) {
        // A stream of the tree keeps its sectors from one no storage lists.
        walkListedStreams();
        walkFatStream(sid, false);
    }
    return node;
}

void AAFCompoundFile::walkListedStreams() const {
    // Once: each unlisted stream read after the first would else go over
    // the whole tree again.
    if (everyListedWalked_) return;
    for (std::uint32_t sid : childSids_) {
        if (nodes_[sid].cap == kListedUnwalked) walkFatStream(sid, true);
    }
    everyListedWalked_ = true;
}

void AAFCompoundFile::walkFatStream(std::uint32_t sid, bool listed) const {
    Node& node = const_cast<Node&>(nodes_[sid]);
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    // Streams of no bytes are never left to walk: at least one sector.
    const std::uint64_t needed = (node.byteSize - 1) / ss + 1;
    const std::uint64_t chainEnd = std::min<std::uint64_t>(fatEntryCount(), std::uint64_t{kMaxRegSect} + 1);
    const std::uint64_t readLimit = sectorsInData();
    const std::uint32_t start = node.start;
    std::uint64_t owned = 0;
    bool inOrder = false;
    // Each sector walked is marked as the walk's own, then claimed; the walk
    // stops at a sector marked already, so it is bounded by the table
    // however the links run, and no sector is read for two streams.
    if (start < chainEnd && fatMark(start) == 0) {
        std::uint32_t current = start;
        std::uint32_t stray = 0;  // 0 while each link leads to the sector numbered next
        std::uint64_t left = needed;
        bool loops = false;
        for (;;) {
            fatMark(current) = StreamClaims::kWalking;
            if (--left == 0) break;
            const std::uint32_t link = fatLink(current);
            if (link >= chainEnd) break;
            if (const std::uint8_t mark = fatMark(link); mark != 0) {
                loops = mark == StreamClaims::kWalking;
                break;
            }
            stray |= link ^ (current + 1);
            current = link;
        }
        owned = needed - left;
        // A chain that comes back on itself claims nothing: it reads as nothing.
        current = start;
        for (std::uint64_t n = 0; n < owned; ++n) {
            fatMark(current) = loops ? 0 : StreamClaims::kClaimed;
            if (n + 1 < owned) current = fatLink(current);
        }
        if (loops) owned = 0;
        inOrder = owned > 0 && stray == 0 && std::uint64_t{start} + owned - 1 < readLimit;
    }
    // Sectors numbered on from the first follow one another in the file: the
    // stream is one run of it when the last byte lies inside it too.
    node.oneRun = owned == needed && inOrder && (std::uint64_t{start} + 1) * ss + node.byteSize <= fileSize_;
    std::atomic_ref<std::uint64_t>(node.cap).store(std::min(node.byteSize, owned * ss), std::memory_order_release);
    if (listed && !node.oneRun && backedLength(sid) < node.byteSize) ++damage_.streamsReadShort;
}

AAFCFBDamage AAFCompoundFile::damage() const {
    std::lock_guard lock(*settleLock_);
    return damage_;
}

AAFCFBDamage AAFCompoundFile::checkStreams() const {
    std::lock_guard lock(*settleLock_);
    if (everyStreamWalked_) return damage_;
    walkListedStreams();
    for (std::uint32_t sid = 0; sid < nodes_.size(); ++sid) {
        if (nodes_[sid].cap == kUnlistedUnwalked) walkFatStream(sid, false);
    }
    everyStreamWalked_ = true;
    return damage_;
}

void AAFCompoundFile::resizeNames(std::size_t room) {
    // Not zeroed: every byte below the used part is written before it is
    // read. A block given back in part stays where it is, uncopied.
    void* names = std::realloc(names_.get(), room);
    if (names == nullptr) throw std::bad_alloc();
    static_cast<void>(names_.release());
    names_.reset(static_cast<char*>(names));
    namesRoom_ = room;
}

char* AAFCompoundFile::roomForName(std::size_t used, std::size_t bytes) {
    if (namesRoom_ - used < bytes) resizeNames(std::max(2 * namesRoom_, used + bytes));
    return names_.get() + used;
}

[[gnu::always_inline]] inline void AAFCompoundFile::decodeName(const std::uint8_t* slot, Node& node, std::size_t& used,
                                                               [[maybe_unused]] RecentNames& recent) {
    const std::size_t length = std::min<std::size_t>(le16(slot + kNameLength), 64);
    // Every object's storage holds a "properties" stream: about half the
    // names of a file share the one copy at the start of the block.
    if (length == sizeof kPropertiesField && std::memcmp(slot, kPropertiesField, sizeof kPropertiesField) == 0) {
        constexpr auto units = static_cast<std::uint16_t>(kPropertiesName.size());
        node.nameOffset = 0;
        node.nameLength = units;
        node.upperLength = units;
        node.nameChars = static_cast<std::uint8_t>(units);
        node.unusableName = false;
        return;
    }
    // Names of ASCII units (nearly all) are copied as they are; the rest
    // decode strictly as UTF-16.
    if (length % 2 == 0) {
#if defined(__SSE2__)
        const bool wide = length > 32;
        const __m128i zero = _mm_setzero_si128();
        const __m128i quarters[4] = {maskedQuarter(slot, length, 0), maskedQuarter(slot, length, 1),
                                     wide ? maskedQuarter(slot, length, 2) : zero,
                                     wide ? maskedQuarter(slot, length, 3) : zero};
        const __m128i folded = _mm_xor_si128(quarters[0], quarters[1]);
        const auto hash = static_cast<std::uint64_t>(_mm_cvtsi128_si64(folded)) ^
                          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(folded, folded)));
        RecentNames::Name& seen =
            recent.names[static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15u) >> 58) % RecentNames::kPlaces];
        if (seen.fieldLength == length) {
            __m128i same = _mm_and_si128(_mm_cmpeq_epi8(quarters[0], seen.quarters[0]),
                                         _mm_cmpeq_epi8(quarters[1], seen.quarters[1]));
            if (wide) {
                same = _mm_and_si128(same, _mm_and_si128(_mm_cmpeq_epi8(quarters[2], seen.quarters[2]),
                                                         _mm_cmpeq_epi8(quarters[3], seen.quarters[3])));
            }
            if (_mm_movemask_epi8(same) == 0xFFFF) {
                node.nameOffset = seen.offset;
                node.nameLength = seen.nameLength;
                node.upperLength = seen.nameLength;
                node.nameChars = seen.nameChars;
                node.unusableName = seen.unusable;
                return;
            }
        }
#endif
        node.nameOffset = used;
        char* text = names_.get() + used;  // the name, then its upper-cased form (see decodeDirectory)
        std::size_t units = length / 2;
        bool slash = false;
        if (asciiName(slot, length, text, units, slash)) {
            used += 2 * units;
            node.nameLength = static_cast<std::uint16_t>(units);
            node.upperLength = static_cast<std::uint16_t>(units);
            node.nameChars = static_cast<std::uint8_t>(units);
            node.unusableName = units == 0 || slash;
#if defined(__SSE2__)
            seen = {{quarters[0], quarters[1], quarters[2], quarters[3]},
                    node.nameOffset,
                    static_cast<std::uint16_t>(length),
                    node.nameLength,
                    node.nameChars,
                    node.unusableName};
#endif
            return;
        }
    }
    node.nameOffset = used;
    decodeOtherName(slot, node, used);
}

void AAFCompoundFile::decodeOtherName(const std::uint8_t* slot, Node& node, std::size_t& used) {
    std::string name = decodeEntryName(slot);
    std::string upper = cfbtext::upperName(name);
    // The room decodeDirectory made for the sector's ASCII names stays.
    char* text = roomForName(used, name.size() + upper.size() + kSectorNameRoom);
    std::memcpy(text, name.data(), name.size());
    std::memcpy(text + name.size(), upper.data(), upper.size());
    used += name.size() + upper.size();
    node.nameLength = static_cast<std::uint16_t>(name.size());
    node.upperLength = static_cast<std::uint16_t>(upper.size());
    node.nameChars = static_cast<std::uint8_t>(cfbtext::characterCount(name));
    node.unusableName = name.empty() || name.find('/') != std::string::npos;
}

std::size_t AAFCompoundFile::decodeDirectory(std::unique_ptr<Links[]>& links) {
    const std::uint64_t fileSize = fileSize_;
    std::uint8_t sectorBuffer[4096];
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    const std::uint64_t perSector = ss / kEntrySize;
    // A directory nearly always lies in long runs of the file: each run is
    // read with one call (up to kDirectoryRun bytes), not a call a sector.
    constexpr std::uint64_t kDirectoryRun = std::uint64_t{1} << 20;
    std::vector<std::uint8_t> run;
    std::size_t runFirst = 0;
    std::size_t runSectors = 0;
    auto directorySector = [&](std::size_t k, std::uint64_t base, std::uint8_t* buffer) -> const std::uint8_t* {
        if (const auto held = heldBytes(base, static_cast<std::size_t>(ss)); !held.empty()) return held.data();
        if (k >= runFirst && k < runFirst + runSectors) return run.data() + (k - runFirst) * ss;
        std::size_t count = 1;
        while (k + count < dirChain_.size() && (count + 1) * ss <= kDirectoryRun &&
               dirChain_[k + count] == dirChain_[k] + count && base + (count + 1) * ss <= fileSize)
            ++count;
        if (count == 1) return bytesAt(base, static_cast<std::size_t>(ss), buffer);
        run.resize(static_cast<std::size_t>(count * ss));
        readBytes(base, run);
        runFirst = k;
        runSectors = count;
        return run.data();
    };
    // The chain holds only sectors that start inside the data, so the slot
    // count is bounded by the file's size.
    const auto slots = static_cast<std::size_t>(dirChain_.size() * perSector);
    // Each sector's nodes are made just before its slots are read, so that
    // they are still in the cache when the slots fill them. The links of an
    // empty slot are never read (see indexStorages): they stay unwritten, but
    // for its state.
    nodes_.clear();
    nodes_.reserve(slots);
    links = std::make_unique_for_overwrite<Links[]>(slots);
    resizeNames(slots * 24 + 64);
    // The shared "properties" name (see decodeName), then its upper-cased form.
    std::memcpy(names_.get(), kPropertiesName.data(), kPropertiesName.size());
    std::memcpy(names_.get() + kPropertiesName.size(), kPropertiesUpper.data(), kPropertiesUpper.size());
    std::size_t namesUsed = kPropertiesName.size() + kPropertiesUpper.size();
    std::size_t streamSlots = 0;
    const std::size_t sectorNames = static_cast<std::size_t>(perSector) * kAsciiNameRoom;
    RecentNames recent;
    // Taken once: the names written could alias them for all the compiler
    // knows. The links are never reallocated; the nodes are once per sector.
    Links* const linkArray = links.get();
    Node* nodes = nullptr;
    // Version 3 files keep only the low 32 bits of a stream's size.
    const std::uint64_t sizeMask = majorVersion_ == 3 ? 0xFFFFFFFFu : ~std::uint64_t{0};
    auto decodeSlot = [&](const std::uint8_t* slot, std::size_t sid) __attribute__((always_inline)) {
        const AAFDirEntryType type =
            le16(slot + kNameLength) == 0 ? AAFDirEntryType::empty : typeFromByte(slot[kObjectType]);
        if (type == AAFDirEntryType::stream) {
            ++streamSlots;
        } else if (type == AAFDirEntryType::empty) {
            linkArray[sid].state = SlotState::noEntry;
            return false;
        }
        Node& node = nodes[sid];
        node.type = type;
        decodeName(slot, node, namesUsed, recent);
        std::memcpy(node.classID.bytes.data(), slot + kClassID, 16);
        node.start = le32(slot + kStartSector);
        node.byteSize = le64(slot + kStreamSize) & sizeMask;
        linkArray[sid] = {
            le32(slot + kLeftLink),
            le32(slot + kRightLink),
            le32(slot + kChildLink),
            SlotState::unclaimed,
            static_cast<std::uint8_t>(static_cast<std::uint8_t>(type) | (node.unusableName ? kUnusableName : 0)),
            node.nameChars,
            static_cast<std::uint8_t>(node.nameLength)};
        return true;
    };
    for (std::size_t k = 0; k < dirChain_.size(); ++k) {
        const std::uint64_t base = (static_cast<std::uint64_t>(dirChain_[k]) + 1) * ss;
        const std::size_t firstSid = static_cast<std::size_t>(k * perSector);
        // An ASCII name takes 64 bytes of room at most: room for the
        // sector's names is made before its slots are read.
        if (namesRoom_ - namesUsed < sectorNames) resizeNames(2 * namesRoom_ + sectorNames);
        nodes_.resize(firstSid + static_cast<std::size_t>(perSector));
        nodes = nodes_.data();
        if (base + ss <= fileSize) {
            const std::uint8_t* sector = directorySector(k, base, sectorBuffer);
            for (std::uint64_t j = 0; j < perSector; ++j) decodeSlot(sector + j * kEntrySize, firstSid + j);
            continue;
        }
        // The sector the end of the file cuts: a slot reads as zeros from
        // there, and a link the end cuts reads as 0, not as the bytes left of it.
        for (std::uint64_t j = 0; j < perSector; ++j) {
            const std::uint64_t offset = base + j * kEntrySize;
            std::uint8_t padded[kEntrySize] = {};
            if (offset < fileSize) {
                readBytes(offset,
                          {padded, static_cast<std::size_t>(std::min<std::uint64_t>(kEntrySize, fileSize - offset))});
            }
            if (!decodeSlot(padded, firstSid + j)) continue;
            auto cut = [&](int at) { return offset + static_cast<std::uint64_t>(at) + 4 > fileSize; };
            Links& link = links[firstSid + j];
            if (cut(kLeftLink)) link.left = 0;
            if (cut(kRightLink)) link.right = 0;
            if (cut(kChildLink)) link.child = 0;
        }
    }
    // Names are compared a word at a time (compareBytes): 8 zeros past the
    // last one. Room left over from growing is given back.
    const std::size_t room = namesUsed + 8;
    if (namesRoom_ - room > room / 8) resizeNames(room);
    std::memset(names_.get() + namesUsed, 0, 8);
    return streamSlots;
}

void AAFCompoundFile::indexStorages(Links* links, StreamClaims& streams) {
    // Each sid joins at most one sibling tree: a tree that reaches a sid
    // already taken (itself, an ancestor, another storage's child) is corrupt.
    // That also stops child-link cycles, since every storage is reached once.
    const std::size_t slots = nodes_.size();
    links[rootSID].state = SlotState::claimed;
    struct Pending {
        std::uint32_t sid;
        std::uint32_t parent;  // where the parent storage is in `claims`
        int depth;
        std::uint64_t pathLength;
    };
    // Every storage's path repeats the names of all its ancestors, so a deep
    // chain of long names turns a small file into gigabytes of paths. Real
    // files stay far below this share of their size; beyond it, or past the
    // ceiling that stops a large file making gigabytes of them, is damage.
    const std::uint64_t pathBudget = std::min(kMaxPathBytes, kPathBytesFloor + kPathBytesPerFileByte * fileSize_);
    std::uint64_t pathBytes = 0;
    // The storages in the order they claim their lists: the last listed
    // storage first, so that on a damaged file it is the one that keeps a
    // shared entry. `span` is first the size of its subtree, then its place
    // in pre-order.
    struct Claim {
        std::uint32_t sid;
        std::uint32_t parent;
        std::uint32_t depth;
        std::uint32_t span;
    };
    auto claims = std::make_unique_for_overwrite<Claim[]>(slots + 1);
    std::uint32_t claimCount = 0;
    // Every sid joins one list at most, and pushes two links at most once it
    // has: no array grows while the trees are walked. A storage waits once,
    // when it is claimed. The work arrays, and the lists up to `listed`, are
    // written before they are read.
    childSids_.resize(slots);
    std::size_t listed = 0;
    // Neither moves while the trees are walked: taken once, rather than
    // again after every write the compiler cannot tell from them.
    std::uint32_t* const list = childSids_.data();
    Node* const nodes = nodes_.data();
    auto stack = std::make_unique_for_overwrite<std::uint32_t[]>(2 * slots + 1);
    auto pending = std::make_unique_for_overwrite<Pending[]>(slots + 1);
    std::size_t waiting = 0;
    pending[waiting++] = {rootSID, kNoStream, 0, 0};
    auto isEntry = [&](std::uint32_t sid) { return sid < slots && links[sid].state != SlotState::noEntry; };
    while (waiting > 0) {
        const Pending storage = pending[--waiting];
        const std::uint32_t claim = claimCount++;
        claims[claim] = {storage.sid, storage.parent, static_cast<std::uint32_t>(storage.depth), 1};
        const std::size_t begin = listed;
        bool corrupt = false;
        std::uint32_t first = links[storage.sid].child;
        if (first != kNoStream) {
            std::size_t depth = 0;
            stack[depth++] = first;
            while (depth > 0) {
                std::uint32_t sid = stack[--depth];
                if (!isEntry(sid)) {
                    // A link to nothing: whatever hung there is lost.
                    ++damage_.linksSkipped;
                    continue;
                }
                Links& link = links[sid];
                if (link.state == SlotState::claimed) {
                    corrupt = true;
                    break;
                }
                link.state = SlotState::claimed;
                list[listed++] = sid;
                // Read below once the list is whole: asked of the memory
                // now, while the rest of the tree is walked.
                __builtin_prefetch(&nodes[sid]);
                if (link.left != kNoStream) stack[depth++] = link.left;
                if (link.right != kNoStream) stack[depth++] = link.right;
            }
        }
        if (corrupt) {
            if (storage.sid == rootSID) throw AAFCFBError::corruptDirectory();
            // Below the root the rest of the file stays readable: the storage
            // reads as empty, and its loss is counted.
            ++damage_.storagesCut;
            listed = begin;
            continue;
        }
        Node& node = nodes[storage.sid];
        node.childBegin = static_cast<std::uint32_t>(begin);
        node.childCount = static_cast<std::uint32_t>(listed - begin);
        if (node.childCount > kScannedChildren) {
            // Writers keep a sibling tree in the order of names, so that its
            // in-order walk is often the order lookups sort by already
            // (sortChildren checks it). The tree holds each entry once.
            std::size_t at = sortedChildSids_.size();
            node.sortedBegin = static_cast<std::uint32_t>(at);
            sortedChildSids_.resize(at + node.childCount);
            std::size_t depth = 0;
            std::uint32_t current = first;
            while (isEntry(current) || depth > 0) {
                for (; isEntry(current); current = links[current].left) stack[depth++] = current;
                current = stack[--depth];
                sortedChildSids_[at++] = current;
                current = links[current].right;
            }
        }
        if (node.childCount > kScannedChildren) {
            sortChildren(node);
        } else if (!ambiguousNames_) {
            // Looked up by a scan in list order (childSid): left unsorted, and
            // two entries one path names are found pair by pair.
            for (std::size_t at = begin; at + 1 < listed && !ambiguousNames_; ++at) {
                for (std::size_t other = at + 1; other < listed; ++other) {
                    const std::uint32_t x = list[at];
                    const std::uint32_t y = list[other];
                    if (links[x].nameChars == links[y].nameChars && sameKey(nodes[x], nodes[y])) {
                        ambiguousNames_ = true;
                        break;
                    }
                }
            }
        }
        for (std::size_t at = begin; at < listed; ++at) {
            std::uint32_t sid = list[at];
            const Links& child = links[sid];
            if (child.kind & kUnusableName) ambiguousNames_ = true;
            const auto type = static_cast<AAFDirEntryType>(child.kind & ~kUnusableName);
            if (type == AAFDirEntryType::stream) streams.claimListed(sid, nodes[sid]);
            if (type != AAFDirEntryType::storage) continue;
            if (storage.depth + 1 > kMaxStorageDepth) throw AAFCFBError::corruptDirectory();
            const std::uint64_t pathLength = storage.pathLength + 1 + child.nameLength;
            pathBytes += pathLength;
            if (pathBytes > pathBudget) throw AAFCFBError::corruptDirectory();
            pending[waiting++] = {sid, claim, storage.depth + 1, pathLength};
            // The root of its sibling tree, which its turn reads first.
            if (const std::uint32_t first = links[sid].child; first < slots) __builtin_prefetch(&links[first]);
        }
    }
    childSids_.resize(listed);
    // The claim order is pre-order with each list taken backwards, so a
    // subtree is one run of it, after its storage. In pre-order a storage
    // comes after its ancestors and after the storages that follow its run.
    for (std::uint32_t at = claimCount; at-- > 1;) claims[claims[at].parent].span += claims[at].span;
    storages_.resize(claimCount - 1);
    for (std::uint32_t at = 1; at < claimCount; ++at) {
        Claim& storage = claims[at];
        storage.span = claimCount - at - storage.span + storage.depth;
        const std::uint32_t parent = storage.parent == 0 ? kNoStream : claims[storage.parent].span - 1;
        storages_[storage.span - 1] = {storage.sid, parent};
    }
}

bool AAFCompoundFile::sameKey(const Node& x, const Node& y) const noexcept {
    return x.nameChars == y.nameChars && x.upperLength == y.upperLength &&
           compareBytes(names_.get() + x.nameOffset + x.nameLength, names_.get() + y.nameOffset + y.nameLength,
                        x.upperLength) == 0;
}

void AAFCompoundFile::sortChildren(const Node& node) {
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        const Node& x = nodes_[a];
        const Node& y = nodes_[b];
        if (x.nameChars != y.nameChars) return x.nameChars < y.nameChars;
        const std::size_t common = std::min(x.upperLength, y.upperLength);
        const int order = compareBytes(names_.get() + x.nameOffset + x.nameLength,
                                       names_.get() + y.nameOffset + y.nameLength, common);
        return order != 0 ? order < 0 : x.upperLength < y.upperLength;
    };
    const auto list = childSids_.begin() + node.childBegin;
    const auto listEnd = list + node.childCount;
    auto begin = sortedChildSids_.begin() + node.sortedBegin;
    auto end = begin + node.childCount;
    // The sibling tree's own order (see indexStorages), when each entry
    // sorts strictly before the next, is the only sorted one.
    if (std::adjacent_find(begin, end, [&](std::uint32_t a, std::uint32_t b) { return !less(a, b); }) == end) return;
    std::copy(list, listEnd, begin);
    std::stable_sort(begin, end, less);
    for (auto it = begin; it + 1 != end; ++it) {
        if (!less(*it, *(it + 1))) ambiguousNames_ = true;
    }
}

std::uint64_t AAFCompoundFile::miniSectorOffset(std::uint32_t miniSector) const noexcept {
    // A sector holds 8 or 64 mini sectors.
    const unsigned shift = sectorSize_ == 4096 ? 6 : 3;
    const std::uint32_t sector = miniStreamChain_[miniSector >> shift];
    return (std::uint64_t{sector} + 1) * static_cast<std::uint64_t>(sectorSize_) +
           std::uint64_t{miniSector & ((1u << shift) - 1)} * kMiniSectorSize;
}

std::uint64_t AAFCompoundFile::runOffset(const Node& node) const noexcept {
    return node.byteSize < minStreamMaxSize_
               ? miniSectorOffset(node.start)
               : (std::uint64_t{node.start} + 1) * static_cast<std::uint64_t>(sectorSize_);
}

std::uint64_t AAFCompoundFile::backedLength(std::uint32_t sid) const {
    // A stream is damaged when the file no longer backs all its declared
    // bytes: its chain loops, breaks off or runs past the end, or another
    // stream owns its sectors. A stream with no sectors at all reads as zeros
    // and is damaged only when even those are refused.
    if (nodes_[sid].start == kFreeSect) return streamLength(sid);
    std::uint64_t read = 0;
    walkNode<false>(sid, [&](const Piece& piece) {
        if (piece.backed) read += piece.count;
    });
    return read;
}

template <bool Read, typename Sink>
void AAFCompoundFile::walkChain(bool mini, bool own, std::uint32_t start, std::uint64_t count, Sink&& sink) const {
    const std::uint64_t fileSize = fileSize_;
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    std::uint64_t remaining = count;
    // Takes up to `want` bytes at `offset`, zeros for what lies past the end.
    auto take = [&](std::uint64_t offset, std::uint64_t want) {
        std::uint64_t available = offset < fileSize ? std::min<std::uint64_t>(want, fileSize - offset) : 0;
        if constexpr (Read) {
            takeBytes(offset, available, sink);
            if (want > available) sink(nullptr, want - available);
        } else {
            if (available > 0) sink(Piece{true, offset, available});
            if (want > available) sink(Piece{false, 0, want - available});
        }
        remaining -= want;
    };
    if (!mini) {
        const std::uint64_t sectors = (count + ss - 1) / ss;
        auto visit = [&](std::uint32_t sector) {
            take((static_cast<std::uint64_t>(sector) + 1) * ss, std::min(ss, remaining));
            return remaining > 0;
        };
        if (!own) {
            for (std::uint32_t sector : fatChain(start, sectorsInData(), sectors, false)) {
                if (!visit(sector)) break;
            }
            return;
        }
        // A settled stream's count stays within the sectors it claimed,
        // which its chain reaches each once (walkFatStream).
        const std::uint64_t bound = std::min({fatEntryCount(), sectorsInData(), std::uint64_t{kMaxRegSect} + 1});
        if (start >= bound) return;
        std::uint32_t current = start;
        for (std::uint64_t n = 0; n < sectors && visit(current); ++n) {
            const std::uint32_t next = fatLink(current);
            if (next >= bound) return;
            current = next;
        }
        return;
    }
    // Small streams follow their MiniFAT chain, so that a fragmented mini
    // stream reads right; each mini sector lies inside one sector.
    walkLinks(start, minifat_, minifatStates_, miniSectorCount(), (count + kMiniSectorSize - 1) / kMiniSectorSize,
              [&](std::uint32_t miniSector) {
                  take(miniSectorOffset(miniSector), std::min<std::uint64_t>(kMiniSectorSize, remaining));
                  return remaining > 0;
              });
}

template <bool Read, typename Sink>
void AAFCompoundFile::walkStream(bool mini, bool own, std::uint32_t start, std::uint64_t byteSize, std::uint64_t count,
                                 Sink&& sink) const {
    if (count == 0) return;
    if (start == kFreeSect) {
        // Nothing on disk backs these bytes; a size beyond the file itself is
        // damage, not content, and reads as nothing.
        if (byteSize > fileSize_) return;
        if constexpr (Read) {
            sink(nullptr, count);
        } else {
            sink(Piece{false, 0, count});
        }
        return;
    }
    walkChain<Read>(mini, own, start, count, sink);
}

template <bool Read, typename Sink>
void AAFCompoundFile::walkNode(std::uint32_t sid, Sink&& sink) const {
    const Node& node = settledNode(sid);
    if (node.oneRun) {
        if constexpr (Read) {
            takeBytes(runOffset(node), node.byteSize, sink);
        } else {
            sink(Piece{true, runOffset(node), node.byteSize});
        }
        return;
    }
    bool mini = node.type != AAFDirEntryType::root && node.byteSize < minStreamMaxSize_;
    // Only a stream's chain is claimed (StreamClaims): the root's or a
    // storage's is walked as any other, checked for a loop.
    const bool own = node.type == AAFDirEntryType::stream;
    walkStream<Read>(mini, own, node.start, node.byteSize, std::min(node.byteSize, node.cap), sink);
}

bool AAFCompoundFile::isOwnEntry(const AAFDirEntry& entry) const noexcept {
    if (entry.sid >= nodes_.size()) return false;
    const Node& node = nodes_[entry.sid];
    std::uint32_t start = entry.sectorStart.value_or(kFreeSect);
    return node.type == entry.type && node.start == start && node.byteSize == entry.byteSize &&
           node.classID == entry.classID && entryName(entry.sid) == entry.name;
}

std::map<std::uint32_t, AAFDirEntry> AAFCompoundFile::entries() const {
    std::map<std::uint32_t, AAFDirEntry> all;
    for (std::uint32_t sid = 0; sid < nodes_.size(); ++sid) {
        if (nodes_[sid].type != AAFDirEntryType::empty) all.emplace(sid, entryAt(sid));
    }
    return all;
}

std::map<std::uint32_t, std::uint32_t> AAFCompoundFile::parentOf() const {
    std::map<std::uint32_t, std::uint32_t> parents;
    for (std::uint32_t sid : childSids(rootSID)) parents.emplace(sid, rootSID);
    return parents;
}

AAFDirEntry AAFCompoundFile::entryAt(std::uint32_t sid) const {
    const Node& node = nodes_[sid];
    AAFDirEntry entry;
    entry.name = std::string(entryName(sid));
    entry.type = node.type;
    entry.classID = node.classID;
    if (node.start != kFreeSect) entry.sectorStart = node.start;
    entry.byteSize = node.byteSize;
    entry.sid = sid;
    return entry;
}

std::span<const std::uint32_t> AAFCompoundFile::sortedChildSids(std::uint32_t storageSid) const noexcept {
    if (storageSid >= nodes_.size()) return {};
    const Node& node = nodes_[storageSid];
    if (!isStorageLike(node.type) || node.childCount <= kScannedChildren) return {};
    return {sortedChildSids_.data() + node.sortedBegin, node.childCount};
}

std::optional<std::uint32_t> AAFCompoundFile::childSid(std::uint32_t storageSid, std::string_view name) const {
    if (storageSid >= nodes_.size()) return std::nullopt;
    const Node& storage = nodes_[storageSid];
    if (!isStorageLike(storage.type) || storage.childCount == 0) return std::nullopt;
    LookupKey key(name);
    if (storage.childCount <= kScannedChildren) {
        for (std::uint32_t sid : childSids(storageSid)) {
            if (key.compareEntry(nodes_[sid].nameChars, upperName(nodes_[sid])) == 0) return sid;
        }
        return std::nullopt;
    }
    auto begin = sortedChildSids_.begin() + storage.sortedBegin;
    auto end = begin + storage.childCount;
    // The first match in list order: equal keys keep their list order.
    auto found = std::lower_bound(begin, end, key, [&](std::uint32_t sid, const LookupKey& k) {
        return k.compareEntry(nodes_[sid].nameChars, upperName(nodes_[sid])) < 0;
    });
    if (found == end || key.compareEntry(nodes_[*found].nameChars, upperName(nodes_[*found])) != 0) {
        return std::nullopt;
    }
    return *found;
}

std::optional<AAFDirEntry> AAFCompoundFile::entryForPath(std::string_view path) const {
    std::uint32_t current = rootSID;
    for (std::string_view piece : pathPieces(path)) {
        auto next = childSid(current, piece);
        if (!next) return std::nullopt;
        current = *next;
    }
    return entryAt(current);
}

std::vector<AAFDirEntry> AAFCompoundFile::children(std::string_view path) const {
    auto entry = entryForPath(path);
    if (!entry) throw AAFCFBError::pathNotFound(normalizedPath(path));
    if (!isStorageLike(entry->type)) throw AAFCFBError::notAStorage(normalizedPath(path));
    return children(*entry);
}

std::vector<AAFDirEntry> AAFCompoundFile::children(const AAFDirEntry& storage) const {
    std::vector<AAFDirEntry> result;
    for (std::uint32_t sid : childSids(storage.sid)) result.push_back(entryAt(sid));
    return result;
}

std::optional<AAFDirEntry> AAFCompoundFile::childNamed(const AAFDirEntry& storage, std::string_view name) const {
    auto sid = childSid(storage.sid, name);
    if (!sid) return std::nullopt;
    return entryAt(*sid);
}

std::vector<std::uint8_t> AAFCompoundFile::streamData(std::string_view path) const {
    auto entry = entryForPath(path);
    if (!entry) throw AAFCFBError::pathNotFound(std::string(path));
    if (entry->type != AAFDirEntryType::stream) throw AAFCFBError::notAStream(std::string(path));
    return readStream(*entry);
}

std::uint64_t AAFCompoundFile::streamLength(std::uint32_t sid) const {
    std::uint64_t length = 0;
    walkNode<false>(sid, [&](const Piece& piece) { length += piece.count; });
    return length;
}

void AAFCompoundFile::copyStream(std::uint32_t sid, std::span<std::uint8_t> out) const {
    std::size_t at = 0;
    walkNode(sid, [&](const std::uint8_t* p, std::uint64_t n) {
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, out.size() - at));
        if (p) {
            std::memcpy(out.data() + at, p, count);
        } else {
            std::memset(out.data() + at, 0, count);
        }
        at += count;
    });
}

void AAFCompoundFile::streamPieces(std::uint32_t sid, std::uint64_t offset, std::uint64_t count,
                                   const std::function<void(const Piece&)>& visit) const {
    std::uint64_t skip = offset;
    walkNode<false>(sid, [&](const Piece& piece) {
        if (count == 0) return;
        if (skip >= piece.count) {
            skip -= piece.count;
            return;
        }
        const std::uint64_t n = std::min(piece.count - skip, count);
        visit(Piece{piece.backed, piece.backed ? piece.offset + skip : 0, n});
        skip = 0;
        count -= n;
    });
}

void AAFCompoundFile::readStreamRange(std::uint32_t sid, std::uint64_t offset, std::uint64_t count,
                                      const std::function<void(std::span<const std::uint8_t>)>& sink) const {
    std::vector<std::uint8_t> zeros;
    streamPieces(sid, offset, count, [&](const Piece& piece) {
        if (piece.backed) {
            takeBytes(piece.offset, piece.count, [&](const std::uint8_t* p, std::uint64_t n) {
                sink({p, static_cast<std::size_t>(n)});
            });
            return;
        }
        for (std::uint64_t left = piece.count; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t{1} << 20));
            if (zeros.size() < n) zeros.resize(n, 0);
            sink({zeros.data(), n});
            left -= n;
        }
    });
}

std::span<const std::uint8_t> AAFCompoundFile::readStream(std::uint32_t sid, std::vector<std::uint8_t>& scratch) const {
    // Nearly every stream is one run of the file: given in place, not copied.
    const Node& node = settledNode(sid);
    if (node.oneRun) {
        if (const auto held = heldBytes(runOffset(node), node.byteSize); !held.empty()) return held;
        scratch.resize(static_cast<std::size_t>(node.byteSize));
        readBytes(runOffset(node), scratch);
        return scratch;
    }
    scratch.clear();
    walkNode(sid, Collector{scratch});
    return scratch;
}

std::uint64_t AAFCompoundFile::streamLength(const AAFDirEntry& entry) const {
    if (isOwnEntry(entry)) return streamLength(entry.sid);
    std::uint64_t length = 0;
    bool mini = entry.type != AAFDirEntryType::root && entry.byteSize < minStreamMaxSize_;
    walkStream<false>(mini, false, entry.sectorStart.value_or(kFreeSect), entry.byteSize, entry.byteSize,
                      [&](const Piece& piece) { length += piece.count; });
    return length;
}

void AAFCompoundFile::copyStream(const AAFDirEntry& entry, std::span<std::uint8_t> out) const {
    if (isOwnEntry(entry)) return copyStream(entry.sid, out);
    std::vector<std::uint8_t> bytes = readStream(entry);
    std::memcpy(out.data(), bytes.data(), std::min(out.size(), bytes.size()));
}

std::vector<std::uint8_t> AAFCompoundFile::readStream(const AAFDirEntry& entry) const {
    std::vector<std::uint8_t> result;
    if (isOwnEntry(entry)) {
        result.reserve(static_cast<std::size_t>(streamLength(entry.sid)));
        walkNode(entry.sid, Collector{result});
        return result;
    }
    // An entry this file did not give: read as its fields say, bounded by
    // the chain (a size without sectors by the file's size).
    bool mini = entry.type != AAFDirEntryType::root && entry.byteSize < minStreamMaxSize_;
    walkStream(mini, false, entry.sectorStart.value_or(kFreeSect), entry.byteSize, entry.byteSize, Collector{result});
    return result;
}

std::map<std::string, std::vector<std::uint8_t>> AAFCompoundFile::rootStreams() const {
    std::map<std::string, std::vector<std::uint8_t>> streams;
    for (std::uint32_t sid : childSids(rootSID)) {
        if (nodes_[sid].type != AAFDirEntryType::stream) continue;
        // Of two streams that one name reaches, the first listed is the one a lookup finds.
        auto [it, added] = streams.try_emplace(std::string(entryName(sid)));
        if (added) walkNode(sid, Collector{it->second});
    }
    return streams;
}

std::vector<AAFCFBStorageRecord> AAFCompoundFile::listStorages(bool includeStreams) const {
    std::vector<AAFCFBStorageRecord> records;
    records.reserve(storages_.size());
    for (const StorageRef& storage : storages_) {
        AAFCFBStorageRecord record;
        if (storage.parent != kNoStream) record.path = records[storage.parent].path;
        record.path += '/';
        record.path += entryName(storage.sid);
        record.classID = nodes_[storage.sid].classID;
        for (std::uint32_t sid : childSids(storage.sid)) {
            if (nodes_[sid].type != AAFDirEntryType::stream) continue;
            std::string_view name = entryName(sid);
            if (name == kPropertiesName) {
                record.properties.emplace();
                walkNode(sid, Collector{*record.properties});
            } else if (includeStreams) {
                std::vector<std::uint8_t> bytes;
                walkNode(sid, Collector{bytes});
                record.streams.insert_or_assign(std::string(name), std::move(bytes));
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace tovrin::aaf
