/*
 * Converts the picture levels of a media descriptor between their binary form and a property map.
 * Decoder and encoder walk the fixed fields in the same order, because those carry no tags and are
 * known only by position. In CDCI, JPED and RGBA, tagged extension blocks follow; one is written
 * only when its deciding key is in the map, so a block absent on reading stays absent on writing.
 * CDCI can close the object or leave that to an MPGI or JPED level run after it, while the other
 * levels close it themselves.
 */
#include "avb/codecs/PictureDescriptorLevels.hpp"

#include <algorithm>

#include "avb/codecs/MediaDescriptorFields.hpp"

namespace tovrin::avb::codecs {

namespace {

using namespace descriptor_fields;

constexpr std::uint8_t kCDCIVersion = 2;
constexpr std::uint8_t kPictureLevelVersion = 1;
constexpr int kIgnoredRGBAWords = 3;

}  // namespace

void decodeCDCILevel(AVBReader& r, AVBFields& map, bool final) {
    AVBLevel::begin(r, kCDCIVersion);
    map.set("horizontal_subsampling", AVBValue::int_(r.readInt32()));
    map.set("vertical_subsampling", AVBValue::int_(r.readInt32()));
    map.set("component_width", AVBValue::int_(r.readInt32()));
    // Both spellings occur in files' property lists; the field is one.
    const std::int16_t siting = r.readInt16();
    // A decoded map holds the value under both keys and the encoder looks at "color_siting" first,
    // so a new value has to be set there to reach the file.
    map.set("color_siting", AVBValue::int_(siting));
    map.set("color_sitting", AVBValue::int_(siting));
    map.set("black_ref_level", AVBValue::int_(r.readInt32()));
    map.set("white_ref_level", AVBValue::int_(r.readInt32()));
    map.set("color_range", AVBValue::int_(r.readInt32()));
    map.set("frame_index_offset", AVBValue::uint(r.readUInt64()));
    AVBLevel::readExtensions(r, "CDCI", [&](std::uint8_t id) {
        // Both blocks hold a single tagged 32-bit value, so they share one path and differ only in
        // the key. Returning false reports the id as one this level does not know.
        if (id != 0x01 && id != 0x02) return false;
        r.expectTag(kItemH);
        map.set(id == 0x01 ? AVBKey("alpha_sampled_width") : AVBKey("ignore_bw"), AVBValue::int_(r.readInt32()));
        return true;
    });
    // Below MPGI or JPED the next byte already belongs to the following level, so reading an end
    // byte here would put that level out of step.
    if (final) AVBLevel::end(r);
}

void encodeCDCILevel(AVBFieldWriter& out, bool final) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, kCDCIVersion);
    // A key that is missing or not an `int` takes the fallback given here, not zero. An empty map
    // therefore yields subsampling 2 and 1, width 8, siting 4, reference levels 16 and 235, and
    // range 255.
    writeInt32Or(out, "horizontal_subsampling", 2);
    writeInt32Or(out, "vertical_subsampling", 1);
    writeInt32Or(out, "component_width", 8);
    // "color_siting" wins; "color_sitting" counts only when it is not an `int`.
    if (intValue(out.map(), "color_siting"))
        out.i16("color_siting");
    else if (intValue(out.map(), "color_sitting"))
        out.i16("color_sitting");
    else
        w.writeInt16(4);
    writeInt32Or(out, "black_ref_level", 16);
    writeInt32Or(out, "white_ref_level", 235);
    writeInt32Or(out, "color_range", 255);
    out.u64("frame_index_offset");
    // Presence decides, not the value: a stored 0 still produces the block. beginBlock has by then
    // written the block id and the type byte, which leaves only the value to write.
    if (beginBlock(out, 0x01, "alpha_sampled_width", kItemH)) out.i32("alpha_sampled_width");
    if (beginBlock(out, 0x02, "ignore_bw", kItemH)) out.i32("ignore_bw");
    if (final) AVBLevel::end(w);
}

void decodeMPGILevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kPictureLevelVersion);
    map.set("mpeg_version", AVBValue::int_(r.readUInt8()));
    map.set("profile", AVBValue::int_(r.readUInt8()));
    map.set("gop_structure", AVBValue::int_(r.readUInt8()));
    map.set("stream_type", AVBValue::int_(r.readUInt8()));
    map.set("random_access", AVBValue::bool_(r.readBool()));
    map.set("leading_discard", AVBValue::bool_(r.readBool()));
    map.set("trailing_discard", AVBValue::bool_(r.readBool()));
    map.set("min_gop_length", AVBValue::int_(r.readUInt16()));
    map.set("max_gop_length", AVBValue::int_(r.readUInt16()));
    // The length comes from the file, so readBytes compares it with the bytes left and throws
    // before reading if the run would pass the end.
    map.set("sequence_hdr", readBytes(r, readSignedCount32(r)));
    AVBLevel::end(r);
}

void encodeMPGILevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kPictureLevelVersion);
    out.byteLow("mpeg_version");
    out.byteLow("profile");
    out.byteLow("gop_structure");
    out.byteLow("stream_type");
    out.boolean("random_access");
    out.boolean("leading_discard");
    out.boolean("trailing_discard");
    out.u16Low("min_gop_length");
    out.u16Low("max_gop_length");
    // The limit is the signed maximum although the field is written as a u32, because the decoder
    // reads this length as a signed count.
    writeBytes32(out, "sequence_hdr", kMaxInt32);
    AVBLevel::end(out.writer());
}

void decodeJPEDLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kPictureLevelVersion);
    map.set("jpeg_table_id", AVBValue::int_(r.readInt32()));
    map.set("jpeg_frame_index_offset", AVBValue::uint(r.readUInt64()));
    map.set("quantization_tables", readBytes(r, readSignedCount32(r)));
    // readOnlyBlock has consumed the type byte before the lambda runs, so the lambda reads just
    // the value.
    readOnlyBlock(r, "JPED", kItemG, [&] { map.set("image_start_align", AVBValue::int_(r.readInt32())); });
    AVBLevel::end(r);
}

void encodeJPEDLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kPictureLevelVersion);
    out.i32("jpeg_table_id");
    out.u64("jpeg_frame_index_offset");
    writeBytes32(out, "quantization_tables", kMaxInt32);
    if (beginBlock(out, 0x01, "image_start_align", kItemG)) out.i32("image_start_align");
    AVBLevel::end(out.writer());
}

void decodeRGBALevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kPictureLevelVersion);
    // The layout is stored as two byte runs, each behind its own count, not as interleaved pairs.
    // Codes 82, 71, 66 followed by sizes 8, 8, 8 become the rows (82, 8), (71, 8) and (66, 8).
    const auto codes = r.readBytes(r.readUInt32());
    const auto sizes = r.readBytes(r.readUInt32());
    // Rows pair the two runs from the start; the longer run's tail is dropped.
    const std::size_t count = std::min(codes.size(), sizes.size());
    std::vector<AVBPropertyMap> layout;
    layout.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        AVBFields row;
        row.set("code", AVBValue::int_(codes[i]));
        row.set("size", AVBValue::int_(sizes[i]));
        layout.push_back(row.take());
    }
    map.set("pixel_layout", AVBValue::list(std::move(layout)));
    // These words must be consumed to reach the extension blocks, but they are not kept in the
    // map; the encoder puts zeros in their place.
    for (int i = 0; i < kIgnoredRGBAWords; ++i) r.readUInt32();
    AVBLevel::readExtensions(r, "RGBA", [&](std::uint8_t id) {
        switch (id) {
            case 0x01:
                r.expectTag(kItemM);
                map.set("frame_index_offset", AVBValue::uint(r.readUInt64()));
                return true;
            case 0x02:
                r.expectTag(kItemB);
                map.set("has_comp_min_ref", AVBValue::bool_(r.readBool()));
                r.expectTag(kItemH);
                map.set("comp_min_ref", AVBValue::int_(r.readInt32()));
                r.expectTag(kItemB);
                map.set("has_comp_max_ref", AVBValue::bool_(r.readBool()));
                r.expectTag(kItemH);
                map.set("comp_max_ref", AVBValue::int_(r.readInt32()));
                return true;
            case 0x03:
                r.expectTag(kItemH);
                map.set("alpha_min_ref", AVBValue::int_(r.readInt32()));
                r.expectTag(kItemH);
                map.set("alpha_max_ref", AVBValue::int_(r.readInt32()));
                return true;
            default:
                return false;
        }
    });
    AVBLevel::end(r);
}

void encodeRGBALevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, kPictureLevelVersion);
    const auto layout = rowsOf(out.map(), "pixel_layout");
    AVBLevel::checkCount(out.classId(), "pixel_layout", layout.size(), kMaxUInt32);
    // The outer loop runs over the keys because the file wants the codes of the whole layout
    // before the first size. Both runs get the row count as their length, so they come out equally
    // long.
    for (AVBKey key : {AVBKey("code"), AVBKey("size")}) {
        w.writeUInt32(static_cast<std::uint32_t>(layout.size()));
        // A missing or non-`int` entry becomes 0 so that the two runs stay aligned by row. Only
        // the low eight bits are kept: 300 is written as 44.
        for (const auto& row : layout) w.writeUInt8(static_cast<std::uint8_t>(intValue(row, key).value_or(0)));
    }
    for (int i = 0; i < kIgnoredRGBAWords; ++i) w.writeUInt32(0);
    if (beginBlock(out, 0x01, "frame_index_offset", kItemM)) out.u64("frame_index_offset");
    // This one key decides for the whole block of four items; without it the other three keys are
    // not written. beginBlock supplies the first type byte, and the later items need theirs
    // written by hand.
    if (beginBlock(out, 0x02, "has_comp_min_ref", kItemB)) {
        out.boolean("has_comp_min_ref");
        w.writeUInt8(kItemH);
        out.i32("comp_min_ref");
        w.writeUInt8(kItemB);
        out.boolean("has_comp_max_ref");
        w.writeUInt8(kItemH);
        out.i32("comp_max_ref");
    }
    // Here "alpha_min_ref" decides for the pair, so "alpha_max_ref" on its own produces no block.
    if (beginBlock(out, 0x03, "alpha_min_ref", kItemH)) {
        out.i32("alpha_min_ref");
        w.writeUInt8(kItemH);
        out.i32("alpha_max_ref");
    }
    AVBLevel::end(w);
}

}  // namespace tovrin::avb::codecs
