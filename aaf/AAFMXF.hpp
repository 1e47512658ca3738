#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFKLVPacket.hpp"
#include "aaf/AAFObject.hpp"
#include "aaf/AAFPropertyMap.hpp"
#include "aaf/AAFStoredBackend.hpp"
#include "aaf/MXFSource.hpp"

namespace tovrin::aaf {

// The header metadata of an MXF file as a flat object map, and the save that
// writes an edited header back without disturbing anything else.
//
// The header metadata is the region that starts with the header partition's
// Primer pack and runs for the partition pack's HeaderByteCount bytes:
//
//   header partition pack      → "/"       (pid 1: the pack's value)
//   [KLV fill items]
//   Primer pack                → "/Primer" (pid 1: the pack's value)   ┐
//   local sets (02 53 keys)    → "/Set-0001", "/Set-0002", ...         │ region
//   fill items, index segments,   kept as they are, not objects        │
//   anything else                                                      ┘
//   body partitions, essence, index tables, footer, RIP: never read
//
// A set's properties are its items keyed by local tag; every integer in the
// Primer and the sets is big-endian, and the typed values are read so.
//
// A save writes every packet that did not change exactly as it was read,
// re-encodes only changed sets (their item order and, where the new length
// fits, their BER width kept) and keeps the region's size by resizing its
// last fill item, so that no offset recorded elsewhere in the file moves.
// The header metadata that a body or footer partition may repeat is left as
// it is.
namespace AAFMXF {

// 06 0E 2B 34 02 05 01 01 0D 01 02 01 01 05 01 00
inline constexpr AAFAuid primerPackKey = AAFAuid::fromHex("060e2b34020501010d01020101050100");

// The tag → universal label table of a Primer pack.
struct Primer {
    std::map<std::uint16_t, AAFAuid> tagToUL;
};

// 06 0E 2B 34 02 05 xx xx 0D 01 02 01 01 05 xx xx.
bool isPrimerKey(const AAFAuid& key) noexcept;

// A Primer pack's value: item count N and item length L (both u32), then N
// items of L bytes, each a tag (u16) and a label, the rest of L skipped.
// Never fails: a short or inconsistent value gives fewer entries.
Primer decodePrimer(std::span<const std::uint8_t> value);

// A local set's items: tag (u16), length (u16), value. A tag met again
// replaces the earlier item; an item cut short by the set's end is dropped
// with everything after it. Never fails.
AAFPropertyMap decodeLocalSet(std::span<const std::uint8_t> value);

// The tags of a local set's items in the order they are stored, each once.
std::vector<std::uint16_t> localSetItemOrder(std::span<const std::uint8_t> value);

// A local set's value: the items of `itemOrder` that the map holds, in that
// order, then the map's other items by ascending tag. Throws
// AAFError::saveFailed when an item holds more than 65535 bytes, which its
// 16-bit length cannot describe.
std::vector<std::uint8_t> encodeLocalSet(const AAFPropertyMap& properties,
                                         std::span<const std::uint16_t> itemOrder = {});

// One packet of the header metadata region.
struct RegionPacket {
    enum class Kind : std::uint8_t {
        primer,    // "/Primer"
        set,       // "/Set-%04d"
        verbatim,  // fill items, index segments, anything else: never an object
    };
    Kind kind = Kind::verbatim;
    AAFKLVPacket packet;
    // The object's path; empty for verbatim packets.
    std::string path;
    // The value as read, for the Primer and sets; empty for verbatim packets.
    std::vector<std::uint8_t> value;
};

// Where the header metadata lies in a file and what it holds.
struct Layout {
    AAFKLVPacket partitionPack;
    std::vector<std::uint8_t> partitionValue;
    // [regionStart, regionEnd): empty when the file has no Primer pack after
    // its header partition pack.
    std::uint64_t regionStart = 0;
    std::uint64_t regionEnd = 0;
    // The region's packets in file order; bytes between them (and after the
    // last, up to regionEnd) are kept as they are.
    std::vector<RegionPacket> packets;
    std::uint64_t sourceSize = 0;
};

// Packets taken as the header metadata; what lies past them in the region is
// kept as it is and never becomes an object.
inline constexpr std::size_t maxRegionPackets = 50000;

// Reads the header partition pack, finds the Primer after it (fill items
// between them stepped over) and reads the packets of the region. Without a
// usable HeaderByteCount (0, or a partition pack too short to hold one), the
// region runs over the Primer and the local sets and fill items that follow
// it, up to the first other packet.
//
// A HeaderByteCount that reaches into the next partition pack or ends inside
// a packet ends the region before that packet.
//
// Throws AAFError::notMXFFile when the file does not start with a partition
// pack, and AAFError::truncated when the header partition pack, the region or
// one of its packets runs past the end of the file.
Layout readLayout(const MXFSource& source);

struct Loaded {
    Primer primer;
    AAFObjectMap objects;
    Layout layout;
};

// The objects of the file's header metadata: "/", "/Primer" when the file
// has one, and one "/Set-%04d" per local set in file order; the children of
// "/" are "/Primer" and the set paths in file order. Errors of readLayout.
Loaded makeObjects(const MXFSource& source);

// What a save writes, in order: runs copied from the source and bytes made
// by the save.
struct WritePlan {
    struct Copy {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    struct Zeros {
        std::uint64_t length = 0;
    };
    using Piece = std::variant<Copy, std::vector<std::uint8_t>, Zeros>;

    std::shared_ptr<const MXFSource> source;
    std::vector<Piece> pieces;

    std::uint64_t size() const noexcept;
    // True when the plan writes the source unchanged.
    bool isUnchangedCopy() const noexcept;
    // The whole output in memory.
    std::vector<std::uint8_t> materialize() const;
    // Appends the output to an open file, copying the source's runs with
    // MXFSource::copyTo.
    void writeTo(int fd, const std::filesystem::path& target) const;
};

// The plan of a save of `objects` over the file the layout was read from.
// An unedited document gives a plain copy of the source. Each re-encoded
// packet is parsed again and checked against its object before the plan is
// returned. Throws AAFError::saveFailed when the header partition pack or the
// Primer's stored bytes were given properties it cannot hold, when an item
// exceeds 65535 bytes, and when the region's fill has too little room for the
// change.
WritePlan rebuild(std::shared_ptr<const MXFSource> source, const Layout& layout, const AAFObjectMap& objects);

}  // namespace AAFMXF
}  // namespace tovrin::aaf
