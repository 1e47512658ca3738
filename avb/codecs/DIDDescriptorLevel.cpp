/*
 * Turns one descriptor level into entries of a property map and back. The decoder reads a fixed
 * sequence of fields with the line map in its middle, then optional numbered blocks, and the
 * encoder writes the same sequence from the map. Both sides meet only in the map's key names, so a
 * key or an order changed on one side must be changed on the other. A block is present in the map
 * only if the file had it, and the encoder writes a block only when its keys are there. The box
 * functions are also offered to other code.
 */
#include "avb/codecs/DIDDescriptorLevel.hpp"

#include "avb/codecs/MediaDescriptorFields.hpp"

namespace tovrin::avb::codecs {

namespace {

using namespace descriptor_fields;

// Used by both the decoder and the encoder, so the two agree on the version byte.
constexpr std::uint8_t kDIDDVersion = 2;
// The file holds no point count for a box, so this number fixes its size: 4 points of 2 values,
// each a tag byte and 4 bytes, make 40 bytes.
constexpr std::size_t kBoxPoints = 4;
// The line map's byte size is a signed 32-bit number of 4-byte values.
constexpr std::uint64_t kMaxLineMapRows = kMaxInt32 / 4;

// The ten u32 geometry fields, in file order.
const AVBKey kGeometry[] = {"stored_height",    "stored_width",     "sampled_height", "sampled_width",
                            "sampled_x_offset", "sampled_y_offset", "display_height", "display_width",
                            "display_x_offset", "display_y_offset"};

// Blocks 0x02, 0x03, 0x05 and 0x06: one 'G' u32 each.
AVBKey singleIntBlockKey(std::uint8_t id) {
    // The callers pass only the four ids named above, so the default stands for 0x06. An id added
    // to them without a case of its own here would land under that key too.
    switch (id) {
        case 0x02:
            return "frame_sample_size";
        case 0x03:
            return "first_frame_offset";
        case 0x05:
            return "offset_to_rle_frame_index";
        default:
            return "frame_start_offset";
    }
}

// The item tag comes first, then the identifier, which the map keeps as text.
void readUUIDItem(AVBReader& r, AVBFields& map, AVBKey key) {
    r.expectTag(kItemP);
    map.set(std::move(key), AVBValue::string(r.readUUID(), AVBStringForm::macRoman));
}

// Counterpart of readUUIDItem. It writes the item tag itself, so the caller must open the block
// without one.
void writeUUIDItem(AVBFieldWriter& out, std::string_view key) {
    out.writer().writeUInt8(kItemP);
    out.uuid(key);
}

// The leading number counts bytes, not rows: 12 gives 3 rows. Zero or a negative size gives no
// rows, but the key is still set, to an empty list.
void readLineMap(AVBReader& r, AVBFields& map) {
    const std::int32_t size = r.readInt32();
    // The remainder of a size that is not a multiple of 4 is not skipped:
    // the next field follows the last whole value.
    const std::uint64_t count = size > 0 ? static_cast<std::uint64_t>(size) / 4 : 0;
    // Comes before the reserve below, so a count that the reader refuses does not lead to an
    // allocation.
    r.requireElements(count, 4);
    std::vector<AVBPropertyMap> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        AVBFields row;
        row.set("value", AVBValue::int_(r.readInt32()));
        rows.push_back(row.take());
    }
    map.set("line_map", AVBValue::list(std::move(rows)));
}

// Writes the size in bytes that readLineMap divides by 4 again: 3 rows are announced as 12.
void writeLineMap(AVBFieldWriter& out) {
    const auto rows = rowsOf(out.map(), "line_map");
    // The limit is 536870911 rows, whose byte size of 2147483644 still fits a signed 32-bit
    // number. Without the check the multiplication below could pass that range.
    AVBLevel::checkCount(out.classId(), "line_map", rows.size(), kMaxLineMapRows);
    out.writer().writeUInt32(static_cast<std::uint32_t>(rows.size() * 4));
    // A row without a value still writes 4 bytes, because the size before it has already counted
    // that row.
    for (const auto& row : rows) out.writer().writeInt32(intValue(row, "value").value_or(0));
}

}  // namespace

// Gives four rows in file order, x before y. Each coordinate has its own tag, so both tags of a
// point must be read.
AVBValue decodeBox(AVBReader& r) {
    std::vector<AVBPropertyMap> points;
    points.reserve(kBoxPoints);
    for (std::size_t i = 0; i < kBoxPoints; ++i) {
        AVBFields point;
        r.expectTag(kItemG);
        point.set("x", AVBValue::int_(r.readInt32()));
        r.expectTag(kItemG);
        point.set("y", AVBValue::int_(r.readInt32()));
        points.push_back(point.take());
    }
    return AVBValue::list(std::move(points));
}

// Writes 40 bytes however many rows it gets, since decodeBox has no count to go by. With two rows,
// the last two points are written as 0, 0; a fifth row is ignored.
void encodeBox(AVBWriter& w, std::span<const AVBPropertyMap> rows) {
    for (std::size_t i = 0; i < kBoxPoints; ++i) {
        const AVBPropertyMap* point = i < rows.size() ? &rows[i] : nullptr;
        w.writeUInt8(kItemG);
        w.writeInt32(point ? intValue(*point, "x").value_or(0) : 0);
        w.writeUInt8(kItemG);
        w.writeInt32(point ? intValue(*point, "y").value_or(0) : 0);
    }
}

// The fixed fields carry no tags, so the order of these calls is the file layout. The end byte is
// read only when `final` is set; otherwise it is left to the caller.
void decodeDIDDLevel(AVBReader& r, AVBFields& map, bool final) {
    AVBLevel::begin(r, kDIDDVersion);
    for (const auto& key : kGeometry) map.set(key, AVBValue::int_(r.readInt32()));
    map.set("frame_layout", AVBValue::int_(r.readInt16()));
    map.set("aspect_num", AVBValue::int_(r.readInt32()));
    map.set("aspect_den", AVBValue::int_(r.readInt32()));
    // This is the one part of variable length among the fixed fields, so those after it have no
    // constant offset.
    readLineMap(r, map);
    map.set("alpha_transparency", AVBValue::int_(r.readInt32()));
    map.set("uniformness", AVBValue::bool_(r.readBool()));
    map.set("did_image_size", AVBValue::int_(r.readInt32()));
    map.set("next_did_desc", AVBValue::ref(r.readUInt32()));
    map.set("compress_method", AVBValue::string(r.readFourCC(), AVBStringForm::macRoman));
    map.set("resolution_id", AVBValue::int_(r.readInt32()));
    map.set("image_alignment_factor", AVBValue::int_(r.readInt32()));

    // The callback gives true once it has read a block it knows. Ids without a case, such as 0x07
    // and 0x0D, give false.
    AVBLevel::readExtensions(r, "DIDD", [&](std::uint8_t id) {
        switch (id) {
            case 0x01:
                r.expectTag(kItemE);
                map.set("frame_index_byte_order", AVBValue::int_(r.readInt16()));
                return true;
            case 0x02:
            case 0x03:
            case 0x05:
            case 0x06:
                // The four blocks share one layout, and the key comes from the same function that
                // the encoder uses.
                r.expectTag(kItemG);
                map.set(singleIntBlockKey(id), AVBValue::int_(r.readInt32()));
                return true;
            case 0x04:
                r.expectTag(kItemG);
                map.set("client_fill_start", AVBValue::int_(r.readInt32()));
                r.expectTag(kItemG);
                map.set("client_fill_end", AVBValue::int_(r.readInt32()));
                return true;
            case 0x08:
                // The three boxes follow each other with no separator, 120 bytes in all, so only
                // their order tells them apart.
                map.set("valid_box", decodeBox(r));
                map.set("essence_box", decodeBox(r));
                map.set("source_box", decodeBox(r));
                return true;
            case 0x09:
                map.set("framing_box", decodeBox(r));
                r.expectTag(kItemG);
                map.set("reformatting_option", AVBValue::int_(r.readInt32()));
                return true;
            case 0x0A:
                readUUIDItem(r, map, "transfer_characteristic");
                return true;
            case 0x0B:
                // Both items have the same tag; their order alone decides which key each one gets.
                readUUIDItem(r, map, "color_primaries");
                readUUIDItem(r, map, "coding_equations");
                return true;
            case 0x0C:
                readUUIDItem(r, map, "essence_compression");
                return true;
            case 0x0E:
                r.expectTag(kItemD);
                map.set("essence_element_size_kind", AVBValue::int_(r.readUInt8()));
                return true;
            case 0x0F:
                r.expectTag(kItemB);
                map.set("frame_checked_with_mapper", AVBValue::bool_(r.readBool()));
                return true;
            default:
                return false;
        }
    });
    if (final) AVBLevel::end(r);
}

// Mirrors decodeDIDDLevel field by field. Blocks go out in ascending id order, and `final` again
// decides whether the end byte is written.
void encodeDIDDLevel(AVBFieldWriter& out, bool final) {
    AVBWriter& w = out.writer();
    const AVBPropertyMap& map = out.map();
    AVBLevel::begin(w, kDIDDVersion);
    for (const auto& key : kGeometry) out.i32(key);
    out.i16("frame_layout");
    writeInt32Or(out, "aspect_num", 16);
    writeInt32Or(out, "aspect_den", 9);
    writeLineMap(out);
    out.i32("alpha_transparency");
    out.boolean("uniformness");
    out.i32("did_image_size");
    out.ref("next_did_desc");
    out.fourCC("compress_method", "AVHD");
    out.i32("resolution_id");
    out.i32("image_alignment_factor");

    if (beginBlock(out, 0x01, "frame_index_byte_order", kItemE)) out.i16("frame_index_byte_order");
    // Split from the loop for 0x05 and 0x06 so that block 0x04 can go out between them.
    for (std::uint8_t id : {0x02, 0x03}) {
        const AVBKey key = singleIntBlockKey(id);
        if (beginBlock(out, id, key, kItemG)) out.i32(key);
    }
    // The start key alone decides whether the block is written. beginBlock covers only the first
    // item's tag, so the second one is written by hand.
    if (beginBlock(out, 0x04, "client_fill_start", kItemG)) {
        out.i32("client_fill_start");
        w.writeUInt8(kItemG);
        out.i32("client_fill_end");
    }
    for (std::uint8_t id : {0x05, 0x06}) {
        const AVBKey key = singleIntBlockKey(id);
        if (beginBlock(out, id, key, kItemG)) out.i32(key);
    }
    // The reader takes three boxes from this block without a test, so it is written only when all
    // three are in the map.
    if (map.contains("valid_box") && map.contains("essence_box") && map.contains("source_box")) {
        AVBLevel::beginExtension(w, 0x08);
        encodeBox(w, rowsOf(map, "valid_box"));
        encodeBox(w, rowsOf(map, "essence_box"));
        encodeBox(w, rowsOf(map, "source_box"));
    }
    if (map.contains("framing_box") && map.contains("reformatting_option")) {
        AVBLevel::beginExtension(w, 0x09);
        encodeBox(w, rowsOf(map, "framing_box"));
        w.writeUInt8(kItemG);
        out.i32("reformatting_option");
    }
    if (map.contains("transfer_characteristic")) {
        // beginExtension is used here rather than beginBlock because writeUUIDItem adds the item
        // tag itself.
        AVBLevel::beginExtension(w, 0x0A);
        writeUUIDItem(out, "transfer_characteristic");
    }
    if (map.contains("color_primaries") && map.contains("coding_equations")) {
        AVBLevel::beginExtension(w, 0x0B);
        writeUUIDItem(out, "color_primaries");
        writeUUIDItem(out, "coding_equations");
    }
    if (map.contains("essence_compression")) {
        AVBLevel::beginExtension(w, 0x0C);
        writeUUIDItem(out, "essence_compression");
    }
    if (beginBlock(out, 0x0E, "essence_element_size_kind", kItemD)) out.byteLow("essence_element_size_kind");
    if (beginBlock(out, 0x0F, "frame_checked_with_mapper", kItemB)) out.boolean("frame_checked_with_mapper");
    if (final) AVBLevel::end(w);
}

}  // namespace tovrin::avb::codecs
