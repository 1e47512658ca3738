/*
 * Reads the header metadata of an MXF file into objects and plans how to write edited objects back
 * without moving what lies behind them. readLayout finds the packets after the partition pack,
 * makeObjects turns the Primer and local sets into objects, and rebuild compares those with the
 * stored bytes, re-encodes the ones that differ and lets a fill item absorb the change in size.
 * The WritePlan it returns is a list of pieces that materialize puts in memory and writeTo sends
 * to a file. A finished plan has exactly the source's size.
 */
#include "aaf/AAFMXF.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "aaf/AAFError.hpp"
#include "aaf/AAFKLV.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFReader.hpp"
#include "aaf/AAFWriter.hpp"
#include "platform/FileIO.hpp"
#include "platform/Hex.hpp"

namespace tovrin::aaf::AAFMXF {

namespace {

// Offset and width of HeaderByteCount in a partition pack's value, after the
// major and minor versions (2 + 2), KAGSize (4), ThisPartition,
// PreviousPartition and FooterPartition (8 each).
constexpr std::size_t headerByteCountOffset = 32;
// No partition pack comes near this; a larger one is not taken for one.
constexpr std::uint64_t maxPartitionValue = std::uint64_t{1} << 24;
// Smallest KLV packet: a key and a one-byte length of 0.
constexpr std::uint64_t minPacketSize = 17;
// Resynchronisation reads the source in blocks of this size.
constexpr std::size_t scanBlock = std::size_t{1} << 16;
// The key of the fill item a save adds when none is there to resize.
constexpr AAFAuid fillKey = AAFAuid::fromHex("060e2b34010101020301021001000000");

std::string hex4(std::uint16_t value) {
    return platform::hexNumber(value, 4);
}

// Asks for the longest possible header. Near the end of the source fewer bytes come back, and
// readPacketHeader throws truncated if they cut the key or length field short.
AAFKLVPacket readHeaderAt(const MXFSource& source, std::uint64_t offset, std::uint64_t limit) {
    auto head = source.readUpTo(offset, AAFKLV::maxHeaderSize);
    return AAFKLV::readPacketHeader(head, offset, limit);
}

bool startsWithPrefix(const MXFSource& source, std::uint64_t offset) {
    auto head = source.readUpTo(offset, AAFKLV::keyPrefix.size());
    return head.size() == AAFKLV::keyPrefix.size() && std::equal(head.begin(), head.end(), AAFKLV::keyPrefix.begin());
}

// The first offset in [from, limit) where a key prefix starts, or none.
std::optional<std::uint64_t> findPrefix(const MXFSource& source, std::uint64_t from, std::uint64_t limit) {
    // Blocks overlap by three bytes, so a prefix split between two blocks is found whole in the
    // second: a block of 65536 bytes moves the position on by 65533. The loop condition keeps each
    // block at four bytes or more, so the position always advances.
    const std::size_t overlap = AAFKLV::keyPrefix.size() - 1;
    std::uint64_t position = from;
    while (position < limit && limit - position >= AAFKLV::keyPrefix.size()) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(scanBlock, limit - position));
        auto block = source.read(position, want);
        auto found = std::search(block.begin(), block.end(), AAFKLV::keyPrefix.begin(), AAFKLV::keyPrefix.end());
        if (found != block.end()) return position + static_cast<std::uint64_t>(found - block.begin());
        if (want <= overlap) break;
        position += want - overlap;
    }
    return std::nullopt;
}

// Numbers follow the order of the sets in the file, starting at /Set-0001. Four digits are a
// minimum, so the ten-thousandth set is /Set-10000. rebuild finds a packet's object by this path,
// so the numbering must come from the same scan as the packets.
std::string setPath(std::size_t number) {
    char text[32];
    std::snprintf(text, sizeof text, "/Set-%04zu", number);
    return text;
}

// Sorts one packet into Primer, set or verbatim. Only the first Primer becomes /Primer; a later
// one has 0x05 where a local set key has 0x53, so it stays verbatim. The caller owns primerSeen
// and setCount, which must last for the whole scan.
void addRegionPacket(Layout& layout, const MXFSource& source, const AAFKLVPacket& packet, bool& primerSeen,
                     std::size_t& setCount) {
    RegionPacket entry;
    entry.packet = packet;
    if (!primerSeen && isPrimerKey(packet.key)) {
        primerSeen = true;
        entry.kind = RegionPacket::Kind::primer;
        entry.path = "/Primer";
    } else if (AAFKLV::isLocalSetKey(packet.key) && !AAFKLV::isIndexSegmentKey(packet.key)) {
        entry.kind = RegionPacket::Kind::set;
        entry.path = setPath(++setCount);
    }
    // Only packets that become objects have their values held in memory. Fill items and other
    // verbatim packets are copied from the source on a save.
    if (entry.kind != RegionPacket::Kind::verbatim) {
        entry.value = source.read(packet.valueOffset(), static_cast<std::size_t>(packet.valueLength));
    }
    layout.packets.push_back(std::move(entry));
}

// Packets of a region whose end the partition pack's HeaderByteCount gives.
void readCountedRegion(Layout& layout, const MXFSource& source) {
    bool primerSeen = false;
    std::size_t setCount = 0;
    std::uint64_t position = layout.regionStart;
    // position never passes regionEnd, because a packet that would end beyond it stops the scan
    // below. The unsigned subtraction therefore cannot wrap.
    while (layout.regionEnd - position >= 16 && layout.packets.size() < maxRegionPackets) {
        if (!startsWithPrefix(source, position)) {
            // Bytes skipped here belong to no packet, yet they are not lost: rebuild copies the
            // gaps between packets.
            auto next = findPrefix(source, position + 1, layout.regionEnd);
            if (!next) break;
            position = *next;
            continue;
        }
        // The limit is the end of the source, not of the region. A packet that crosses the
        // region's end must still be readable so that the test below can cut the region short;
        // with regionEnd as the limit the whole load would fail as truncated.
        AAFKLVPacket packet = readHeaderAt(source, position, source.size());
        // A HeaderByteCount that reaches into the next partition, or ends
        // inside a packet, is taken to end before it: what follows is kept
        // as it is rather than read as header metadata.
        if (AAFKLV::isPartitionKey(packet.key) || packet.endOffset() > layout.regionEnd) {
            layout.regionEnd = position;
            break;
        }
        addRegionPacket(layout, source, packet, primerSeen, setCount);
        position = packet.endOffset();
    }
}

// Without a HeaderByteCount: the Primer and the sets and fill items right
// after it, up to the first other packet or one that cannot be read.
void readUncountedRegion(Layout& layout, const MXFSource& source) {
    bool primerSeen = false;
    std::size_t setCount = 0;
    std::uint64_t position = layout.regionStart;
    while (source.size() - position >= minPacketSize && layout.packets.size() < maxRegionPackets) {
        AAFKLVPacket packet;
        try {
            // A header that cannot be read ends the region and does not fail the load, since
            // without a count nothing says that these bytes were metadata.
            packet = readHeaderAt(source, position, source.size());
        } catch (const AAFError&) {
            break;
        }
        const AAFAuid& key = packet.key;
        // A key without the common prefix fails all three tests, so stray bytes end the region
        // here, whereas a counted region searches on past them.
        bool belongs = (!primerSeen && isPrimerKey(key)) || AAFKLV::isFillKey(key) ||
                       (AAFKLV::isLocalSetKey(key) && !AAFKLV::isIndexSegmentKey(key));
        if (!belongs) break;
        addRegionPacket(layout, source, packet, primerSeen, setCount);
        position = packet.endOffset();
    }
    layout.regionEnd = position;
}

// Holds a pack's value unparsed as its single property, pid 1. The Primer and the root both use
// this form, which lets a save compare them with the stored bytes directly.
AAFProperty packValueProperty(const std::vector<std::uint8_t>& value) {
    return AAFProperty(1, AAFStoredForm::data, AAFBytes(value), AAFValue::data(AAFBytes(value)));
}

// Whether a set's stored items (the later of two with one tag) are exactly
// the properties' pids and bytes, without typing any value.
bool sameItems(std::span<const std::uint8_t> value, const AAFPropertyMap& properties) {
    // The same stopping rules as in decodeLocalSet apply: fewer than four bytes left, or a length
    // that overruns the value, ends the items. They must stay alike, or a set with a damaged tail
    // would look changed although nobody edited it.
    std::vector<std::pair<std::uint16_t, std::span<const std::uint8_t>>> items;
    AAFReader reader(value, AAFByteOrder::big);
    while (reader.remaining() >= 4) {
        std::uint16_t tag = reader.readUInt16();
        std::uint16_t length = reader.readUInt16();
        if (length > reader.remaining()) break;
        items.emplace_back(tag, reader.readSpan(length));
    }
    // The stable sort keeps items with one tag in stored order, so skipping all but the last of a
    // run picks the later one. Walking both lists in step also relies on the property map
    // iterating by ascending pid.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto property = properties.begin();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + 1 < items.size() && items[i + 1].first == items[i].first) continue;
        if (property == properties.end() || property->pid != items[i].first ||
            !std::ranges::equal(property->data.span(), items[i].second)) {
            return false;
        }
        ++property;
    }
    // Properties left over were added to the object, so the set has changed.
    return property == properties.end();
}

std::vector<std::uint8_t> encodePacket(const AAFAuid& key, std::span<const std::uint8_t> value,
                                       std::uint8_t preferredLengthSize) {
    // Keeping the width that was read means an edit that leaves the value's length alone also
    // leaves the packet's size alone. If the value outgrows the field, the shortest form is used:
    // a value going from 200 to 300 bytes in a two-byte field gets the three bytes 82 01 2C.
    auto length = AAFKLV::encodeBERLength(value.size(), preferredLengthSize);
    if (!length) length = AAFKLV::encodeBERLength(value.size());
    std::vector<std::uint8_t> out;
    out.reserve(16 + length->size() + value.size());
    out.insert(out.end(), key.bytes.begin(), key.bytes.end());
    out.insert(out.end(), length->begin(), length->end());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// The bytes that replace a Primer or set packet whose object changed; none
// when the packet can be written as it was read.
std::optional<std::vector<std::uint8_t>> reencode(const RegionPacket& entry, const AAFObjectMap& objects) {
    auto found = objects.find(entry.path);
    // An object missing from the map leaves its packet as it was read.
    if (found == objects.end()) return std::nullopt;
    const AAFObject& object = found->second;
    std::vector<std::uint8_t> packet;
    if (entry.kind == RegionPacket::Kind::primer) {
        for (const AAFProperty& property : object.properties) {
            if (property.pid != 1) {
                throw AAFError::saveFailed("the Primer pack holds only its stored bytes (property 0x0001), not 0x" +
                                           hex4(property.pid));
            }
        }
        // A Primer object without property 1 counts as having an empty value, which differs from
        // any stored value that has bytes.
        const AAFProperty* stored = object.properties.find(1);
        std::span<const std::uint8_t> value = stored ? stored->data.span() : std::span<const std::uint8_t>{};
        if (object.classID == entry.packet.key && std::ranges::equal(value, entry.value)) return std::nullopt;
        packet = encodePacket(object.classID, value, entry.packet.lengthSize);
        auto read = AAFKLV::readPacket(packet, 0);
        if (read.end != packet.size() || !std::ranges::equal(read.packet.valueIn(packet), value)) {
            throw AAFError::saveFailed("the Primer pack does not read back as written");
        }
        return packet;
    }
    if (object.classID == entry.packet.key && sameItems(entry.value, object.properties)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> value;
    try {
        // Passing the stored order keeps untouched items in their sequence, so that an edit alters
        // as little of the set as it can.
        value = encodeLocalSet(object.properties, localSetItemOrder(entry.value));
    } catch (const AAFError& error) {
        // encodeLocalSet knows the item but not the set, so the path is added here. text() is used
        // because what() already carries the "Save failed: " prefix, which would then appear
        // twice.
        throw AAFError::saveFailed(error.text() + " (in " + entry.path + ")");
    }
    packet = encodePacket(object.classID, value, entry.packet.lengthSize);
    // What is written must read back as the object it came from.
    auto read = AAFKLV::readPacket(packet, 0);
    if (read.end != packet.size() || read.packet.key != object.classID ||
        !sameItems(read.packet.valueIn(packet), object.properties)) {
        throw AAFError::saveFailed(entry.path + " does not read back as written");
    }
    return packet;
}

// A fill item of exactly `total` bytes (at least 17): its key and length
// field, keeping `preferredLengthSize` when the length fits it.
std::vector<std::uint8_t> fillHeader(const AAFAuid& key, std::uint64_t total, std::uint8_t preferredLengthSize,
                                     std::uint64_t& valueLength) {
    // The total includes the length field itself, so each width leaves a different value length.
    // For a total of 145, one byte would have to state 128, which the short form cannot hold; two
    // bytes state 127, as 81 7F.
    auto attempt = [&](std::uint8_t size) -> std::optional<std::vector<std::uint8_t>> {
        if (total < 16u + size) return std::nullopt;
        std::uint64_t length = total - 16u - size;
        auto field = AAFKLV::encodeBERLength(length, size);
        if (field) valueLength = length;
        return field;
    };
    auto field = attempt(preferredLengthSize);
    // Falls back to the narrowest width that works. Every total from 17 up has one, which is why
    // the field can be dereferenced below; a smaller total would leave it empty.
    for (std::uint8_t size = 1; !field && size <= 9; ++size) field = attempt(size);
    std::vector<std::uint8_t> out(key.bytes.begin(), key.bytes.end());
    out.insert(out.end(), field->begin(), field->end());
    return out;
}

[[noreturn]] void throwNoRoom(std::uint64_t needed) {
    throw AAFError::saveFailed("the header metadata has no room for the change: it needs " + std::to_string(needed) +
                               " more bytes of fill than the file has");
}

// Appends pieces in output order, dropping empty ones and joining a copy to the one before it when
// their source ranges touch. A long run of untouched packets thus becomes a single copy. The plan
// is held by reference and must outlive the builder.
class PlanBuilder {
public:
    explicit PlanBuilder(WritePlan& plan) : plan_(plan) {}
    void copy(std::uint64_t offset, std::uint64_t length) {
        if (length == 0) return;
        if (!plan_.pieces.empty()) {
            if (auto* last = std::get_if<WritePlan::Copy>(&plan_.pieces.back());
                last && last->offset + last->length == offset) {
                last->length += length;
                return;
            }
        }
        plan_.pieces.emplace_back(WritePlan::Copy{offset, length});
    }
    void bytes(std::vector<std::uint8_t> bytes) {
        if (!bytes.empty()) plan_.pieces.emplace_back(std::move(bytes));
    }
    void zeros(std::uint64_t length) {
        if (length > 0) plan_.pieces.emplace_back(WritePlan::Zeros{length});
    }

private:
    WritePlan& plan_;
};

}  // namespace

// Bytes 6, 7, 14 and 15 are not compared and may hold anything. Byte 13 is what separates this key
// from those isPartitionKey accepts.
bool isPrimerKey(const AAFAuid& key) noexcept {
    const auto& b = key.bytes;
    return b[0] == 0x06 && b[1] == 0x0E && b[2] == 0x2B && b[3] == 0x34 && b[4] == 0x02 && b[5] == 0x05 &&
           b[8] == 0x0D && b[9] == 0x01 && b[10] == 0x02 && b[11] == 0x01 && b[12] == 0x01 && b[13] == 0x05;
}

// The value is a 4-byte count, a 4-byte item length and then the items, each a 2-byte tag followed
// by a 16-byte label. Two items of 18 bytes make a value of 44. A count larger than the bytes
// present is cut to the whole items there are, and a repeated tag keeps its last label.
Primer decodePrimer(std::span<const std::uint8_t> value) {
    Primer primer;
    if (value.size() < 8) return primer;
    AAFReader reader(value, AAFByteOrder::big);
    std::uint32_t count = reader.readUInt32();
    std::uint32_t itemLength = reader.readUInt32();
    // An item below 18 bytes cannot hold tag and label, and the subtraction in the loop would
    // wrap.
    if (itemLength < 18) return primer;
    for (std::uint32_t i = 0; i < count && reader.remaining() >= itemLength; ++i) {
        std::uint16_t tag = reader.readUInt16();
        primer.tagToUL[tag] = reader.readAuid();
        // Steps over whatever an item holds beyond tag and label: 2 bytes when the item length is
        // 20.
        reader.seek(reader.offset() + (itemLength - 18));
    }
    return primer;
}

AAFPropertyMap decodeLocalSet(std::span<const std::uint8_t> value) {
    std::vector<AAFProperty> items;
    AAFReader reader(value, AAFByteOrder::big);
    while (reader.remaining() >= 4) {
        std::uint16_t tag = reader.readUInt16();
        std::uint16_t length = reader.readUInt16();
        // An item that claims more bytes than remain ends the set; the items before it are kept
        // and the load goes on.
        if (length > reader.remaining()) break;
        auto bytes = reader.readSpan(length);
        // Each property carries the raw bytes as well as a guessed value. The guess is for display
        // and editing only in so far as the save is concerned: comparison and encoding use the
        // bytes.
        items.emplace_back(tag, AAFStoredForm::data, AAFBytes(bytes),
                           AAFProperties::guessValue(bytes, AAFStoredForm::data, AAFByteOrder::big));
    }
    return AAFPropertyMap(std::move(items));
}

std::vector<std::uint16_t> localSetItemOrder(std::span<const std::uint8_t> value) {
    std::vector<std::uint16_t> order;
    std::unordered_set<std::uint16_t> seen;
    AAFReader reader(value, AAFByteOrder::big);
    while (reader.remaining() >= 4) {
        std::uint16_t tag = reader.readUInt16();
        std::uint16_t length = reader.readUInt16();
        if (length > reader.remaining()) break;
        reader.seek(reader.offset() + length);
        // A repeated tag keeps its first position, so tags A, B, A give the order A, B.
        if (seen.insert(tag).second) order.push_back(tag);
    }
    return order;
}

std::vector<std::uint8_t> encodeLocalSet(const AAFPropertyMap& properties, std::span<const std::uint16_t> itemOrder) {
    AAFWriter writer(0, AAFByteOrder::big);
    auto writeItem = [&](const AAFProperty& property) {
        // The length is stored in two bytes, so without this test the cast below would turn 70000
        // into 4464 and the items after it would be misread.
        if (property.data.size() > 0xFFFF) {
            throw AAFError::saveFailed("item 0x" + hex4(property.pid) + " holds " +
                                       std::to_string(property.data.size()) +
                                       " bytes; an MXF local set item holds at most 65535");
        }
        writer.writeUInt16(property.pid);
        writer.writeUInt16(static_cast<std::uint16_t>(property.data.size()));
        writer.append(property.data.span());
    };
    // Two passes: stored tags first, in their old order, then properties the set did not have, in
    // map order. With stored tags 3C0A, 4402, 4401, removing 4402 and adding 4403 writes 3C0A,
    // 4401, 4403. The set of written pids stops any item from being written twice.
    std::unordered_set<std::uint16_t> written;
    for (std::uint16_t tag : itemOrder) {
        if (const AAFProperty* property = properties.find(tag); property && written.insert(tag).second) {
            writeItem(*property);
        }
    }
    for (const AAFProperty& property : properties) {
        if (!written.contains(property.pid)) writeItem(property);
    }
    return writer.take();
}

Layout readLayout(const MXFSource& source) {
    Layout layout;
    layout.sourceSize = source.size();
    auto head = source.readUpTo(0, AAFKLV::maxHeaderSize);
    if (!AAFKLV::isMXFData(head)) throw AAFError::notMXFFile();
    layout.partitionPack = AAFKLV::readPacketHeader(head, 0, source.size());
    // Tested before the value is read, so that a false length does not pull more than 16 MiB into
    // memory.
    if (layout.partitionPack.valueLength > maxPartitionValue) throw AAFError::notMXFFile();
    layout.partitionValue =
        source.read(layout.partitionPack.valueOffset(), static_cast<std::size_t>(layout.partitionPack.valueLength));
    std::optional<std::uint64_t> headerByteCount;
    if (layout.partitionValue.size() >= headerByteCountOffset + 8) {
        AAFReader reader(layout.partitionValue, AAFByteOrder::big);
        reader.seek(headerByteCountOffset);
        auto count = static_cast<std::uint64_t>(reader.readInt64());
        // Zero counts as not given. A count with its top bit set stays a huge number and fails the
        // size test below if a Primer is found.
        if (count > 0) headerByteCount = count;
    }

    // The Primer follows the partition pack, perhaps behind fill items.
    std::uint64_t position = layout.partitionPack.endOffset();
    layout.regionStart = layout.regionEnd = position;
    while (source.size() - position >= minPacketSize && startsWithPrefix(source, position)) {
        AAFKLVPacket packet = readHeaderAt(source, position, source.size());
        if (isPrimerKey(packet.key)) {
            layout.regionStart = position;
            if (headerByteCount) {
                // The count runs from the Primer's key, so fill items between the partition pack
                // and the Primer are not part of it.
                if (*headerByteCount > source.size() - position) throw AAFError::truncated();
                layout.regionEnd = position + *headerByteCount;
                readCountedRegion(layout, source);
            } else {
                readUncountedRegion(layout, source);
            }
            return layout;
        }
        // Any other packet ahead of the Primer ends the search. The region then stays empty, and
        // makeObjects returns the root alone.
        if (!AAFKLV::isFillKey(packet.key)) break;
        position = packet.endOffset();
    }
    layout.regionStart = layout.regionEnd = layout.partitionPack.endOffset();
    return layout;
}

Loaded makeObjects(const MXFSource& source) {
    Loaded loaded;
    loaded.layout = readLayout(source);
    const Layout& layout = loaded.layout;
    std::vector<std::string> children;
    for (const RegionPacket& entry : layout.packets) {
        if (entry.kind == RegionPacket::Kind::verbatim) continue;
        AAFPropertyMap properties;
        if (entry.kind == RegionPacket::Kind::primer) {
            loaded.primer = decodePrimer(entry.value);
            properties.set(packValueProperty(entry.value));
        } else {
            properties = decodeLocalSet(entry.value);
        }
        // Children are listed in file order, and each object's class ID is its packet's key, which
        // reencode later compares with the stored one.
        children.push_back(entry.path);
        loaded.objects.emplace(entry.path, AAFObject(entry.path, entry.packet.key, std::move(properties), {}, {}));
    }
    AAFPropertyMap rootProperties;
    // The root stands for the header partition pack. Its value is exposed for reading; rebuild
    // refuses a save in which it differs.
    rootProperties.set(packValueProperty(layout.partitionValue));
    loaded.objects.emplace(
        "/", AAFObject("/", layout.partitionPack.key, std::move(rootProperties), {}, std::move(children)));
    return loaded;
}

std::uint64_t WritePlan::size() const noexcept {
    std::uint64_t total = 0;
    for (const Piece& piece : pieces) {
        if (const auto* copy = std::get_if<Copy>(&piece)) total += copy->length;
        if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&piece)) total += bytes->size();
        if (const auto* zeros = std::get_if<Zeros>(&piece)) total += zeros->length;
    }
    return total;
}

bool WritePlan::isUnchangedCopy() const noexcept {
    if (!source) return false;
    // PlanBuilder drops empty copies, so the plan for an empty source has no pieces at all.
    if (pieces.empty()) return source->size() == 0;
    const auto* copy = pieces.size() == 1 ? std::get_if<Copy>(&pieces.front()) : nullptr;
    return copy && copy->offset == 0 && copy->length == source->size();
}

std::vector<std::uint8_t> WritePlan::materialize() const {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(size()));
    for (const Piece& piece : pieces) {
        if (const auto* copy = std::get_if<Copy>(&piece)) {
            std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(copy->length));
            // A copy piece needs `source` to be set, which rebuild does before it adds any piece.
            source->readInto(copy->offset, std::span(out).subspan(at));
        } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&piece)) {
            out.insert(out.end(), bytes->begin(), bytes->end());
        } else {
            out.resize(out.size() + static_cast<std::size_t>(std::get<Zeros>(piece).length), 0);
        }
    }
    return out;
}

void WritePlan::writeTo(int fd, const std::filesystem::path& target) const {
    for (const Piece& piece : pieces) {
        if (const auto* copy = std::get_if<Copy>(&piece)) {
            source->copyTo(fd, copy->offset, copy->length, target);
        } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&piece)) {
            platform::writeAll(fd, *bytes, target);
        } else {
            std::uint64_t left = std::get<Zeros>(piece).length;
            // One block of at most 64 KiB is written repeatedly, so a large fill needs little
            // memory: 150000 zeros go out as 65536, 65536 and 18928 bytes.
            std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(left, scanBlock)), 0);
            while (left > 0) {
                auto part = std::span<const std::uint8_t>(block).first(
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size())));
                platform::writeAll(fd, part, target);
                left -= part.size();
            }
        }
    }
}

WritePlan rebuild(std::shared_ptr<const MXFSource> source, const Layout& layout, const AAFObjectMap& objects) {
    WritePlan plan;
    plan.source = std::move(source);
    // The layout's offsets hold only for the source they were read from, so a source of another
    // size is refused before anything is copied from it.
    if (plan.source->size() != layout.sourceSize) throw AAFError::truncated();

    // The partition pack lies outside the region and records where
    // everything else is: it is written as read, and an edit of it is refused
    // rather than dropped.
    if (auto root = objects.find("/"); root != objects.end()) {
        const AAFPropertyMap& properties = root->second.properties;
        const AAFProperty* pack = properties.find(1);
        if (properties.size() != 1 || !pack || !std::ranges::equal(pack->data.span(), layout.partitionValue)) {
            throw AAFError::saveFailed("the header partition pack cannot be changed");
        }
    }

    // Re-encode what changed and measure how far the region would grow.
    std::vector<std::optional<std::vector<std::uint8_t>>> replaced(layout.packets.size());
    // Signed, because sets may shrink as well as grow. It sums new minus old packet sizes over the
    // region, so two edits can cancel out.
    std::int64_t growth = 0;
    std::optional<std::size_t> lastFill;
    for (std::size_t i = 0; i < layout.packets.size(); ++i) {
        const RegionPacket& entry = layout.packets[i];
        if (entry.kind == RegionPacket::Kind::verbatim) {
            // The last fill item of the region is the one that gives or takes room; earlier ones
            // are copied unchanged.
            if (AAFKLV::isFillKey(entry.packet.key)) lastFill = i;
            continue;
        }
        replaced[i] = reencode(entry, objects);
        if (replaced[i]) {
            growth +=
                static_cast<std::int64_t>(replaced[i]->size()) - static_cast<std::int64_t>(entry.packet.totalSize());
        }
    }

    PlanBuilder out(plan);
    // Both tests matter: an edit that keeps every size gives a growth of 0 but still has packets
    // to replace.
    if (growth == 0 && std::none_of(replaced.begin(), replaced.end(), [](const auto& r) { return r.has_value(); })) {
        out.copy(0, layout.sourceSize);
        return plan;
    }

    // The fill that absorbs the change, or a new one when the region shrinks
    // and has none.
    std::optional<std::uint64_t> fillTotal;
    if (growth != 0) {
        // Having no fill item counts as 0 bytes of room, so any growth then fails.
        std::uint64_t current = lastFill ? layout.packets[*lastFill].packet.totalSize() : 0;
        if (growth > 0 && static_cast<std::uint64_t>(growth) > current) {
            throwNoRoom(static_cast<std::uint64_t>(growth) - current);
        }
        std::uint64_t total = current - static_cast<std::uint64_t>(growth);  // wraps back to the sum when shrinking
        // No packet can be 1 to 16 bytes long. A fill of 100 with a growth of 90 would leave 10,
        // so the error asks for 7 more bytes. A total of 0 is allowed, and the fill then
        // disappears. When the region shrinks, this range is reached only without a fill, as an
        // existing one has at least 17 bytes.
        if (total != 0 && total < minPacketSize) {
            if (growth > 0) throwNoRoom(minPacketSize - total);
            throw AAFError::saveFailed("the header metadata cannot shrink by " + std::to_string(-growth) +
                                       " bytes: it has no fill item to take the room");
        }
        fillTotal = total;
    }
    auto writeFill = [&](const AAFAuid& key, std::uint8_t preferredLengthSize) {
        if (*fillTotal == 0) return;
        std::uint64_t valueLength = 0;
        out.bytes(fillHeader(key, *fillTotal, preferredLengthSize, valueLength));
        // The fill's value is written as zeros whatever the old one held.
        out.zeros(valueLength);
    };

    out.copy(0, layout.regionStart);
    std::uint64_t position = layout.regionStart;
    for (std::size_t i = 0; i < layout.packets.size(); ++i) {
        const RegionPacket& entry = layout.packets[i];
        // Copies the bytes between the previous packet and this one, which the scan stepped over.
        out.copy(position, entry.packet.fileOffset - position);
        // fillTotal is unset when the growth is 0, and the fill is then copied like any other
        // packet.
        if (fillTotal && lastFill == i) {
            writeFill(entry.packet.key, entry.packet.lengthSize);
        } else if (replaced[i]) {
            out.bytes(std::move(*replaced[i]));
        } else {
            out.copy(entry.packet.fileOffset, entry.packet.totalSize());
        }
        position = entry.packet.endOffset();
    }
    // A new fill goes right behind the last packet, with a four-byte length field if its size
    // allows. This happens only when the region shrank by at least 17 bytes.
    if (fillTotal && !lastFill) writeFill(fillKey, 4);
    out.copy(position, layout.sourceSize - position);

    // Checks the arithmetic above as a whole. If a 120-byte set grows to 150, a 200-byte fill
    // becomes 170 and both sums are 320; any other result would shift everything behind the
    // region, so the save stops here.
    if (plan.size() != layout.sourceSize) {
        throw AAFError::saveFailed("the rebuilt header metadata does not keep its size");
    }
    return plan;
}

}  // namespace tovrin::aaf::AAFMXF
