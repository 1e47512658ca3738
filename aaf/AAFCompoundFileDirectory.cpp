#include "aaf/AAFCompoundFile.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "aaf/AAFCompoundFileReading.hpp"
#include "aaf/AAFCompoundFileText.hpp"
#include "platform/TextEncoding.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrin::aaf {

using cfbreading::kPropertiesName;
using cfbreading::le16;
using cfbreading::le32;
using cfbreading::le64;

namespace {

constexpr std::size_t kEntrySize = 128;
// The room an ASCII name takes in the names block at most (see asciiName),
// and that of all the slots of the largest sector.
constexpr std::size_t kAsciiNameRoom = 64;
constexpr std::size_t kSectorNameRoom = 4096 / kEntrySize * kAsciiNameRoom;

// Directory entry field offsets.
constexpr std::size_t kNameLength = 64;
constexpr std::size_t kObjectType = 66;
constexpr int kLeftLink = 68;
constexpr int kRightLink = 72;
constexpr int kChildLink = 76;
constexpr std::size_t kClassID = 80;
constexpr std::size_t kStartSector = 116;
constexpr std::size_t kStreamSize = 120;

// The "properties" name upper-cased, and its stored name field up to the
// length a writer gives it (the terminating NUL included), as UTF-16LE.
constexpr std::string_view kPropertiesUpper = "PROPERTIES";
constexpr std::uint8_t kPropertiesField[22] = {'p', 0,   'r', 0,   'o', 0,   'p', 0,   'e', 0, 'r',
                                               0,   't', 0,   'i', 0,   'e', 0,   's', 0,   0, 0};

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

}  // namespace tovrin::aaf
