/*
 * Translates the class-specific tail of a track-group object between its binary levels and a
 * property map. The functions are reached through the kChains table, after the Component and Track
 * Group levels have been handled, and each continues from where the previous level left the reader
 * or writer. All levels of an object share one map, so a key must mean the same thing throughout
 * the object. Fixed fields carry no tags and are known by position alone, so each decoder and its
 * encoder must keep the same order and widths. Optional values sit in numbered blocks between the
 * fixed fields and the end byte.
 */
#include "avb/codecs/TrackGroupClassLevels.hpp"

#include "avb/codecs/ComponentCodec.hpp"
#include "avb/codecs/ComponentFields.hpp"

namespace tovrin::avb::codecs::trackgroup {

using fields::kItemBool;
using fields::kItemDouble;
using fields::kItemI32;
using fields::kItemRef;

// Reads 30 bytes of fields with neither a level start nor an end. The caller consumes the start
// first, because the version differs: 6 for Track Effect, 5 for Transition Effect. A change here
// therefore alters TKFX, PVOL and TNFX together.
void decodeEffectInfoFields(AVBReader& r, AVBFields& map) {
    fields::i32(r, map, "left_length");
    fields::i32(r, map, "right_length");
    fields::i16(r, map, "info_version");
    fields::i32(r, map, "info_current");
    fields::i32(r, map, "info_smooth");
    fields::i16(r, map, "info_color_item");
    fields::i16(r, map, "info_quality");
    fields::signedByte(r, map, "info_is_reversed");
    fields::boolean(r, map, "info_aspect_on");
    fields::ref(r, map, "keyframes");
    fields::boolean(r, map, "info_force_software");
    fields::boolean(r, map, "info_never_hardware");
}

// Must list the fields exactly as decodeEffectInfoFields does: with no tags between them, one
// swapped or resized field shifts everything after it.
void encodeEffectInfoFields(AVBFieldWriter& out) {
    out.i32("left_length");
    out.i32("right_length");
    out.i16("info_version");
    out.i32("info_current");
    out.i32("info_smooth");
    out.i16("info_color_item");
    out.i16("info_quality");
    out.signedByteLow("info_is_reversed");
    out.boolean("info_aspect_on");
    out.ref("keyframes");
    out.boolean("info_force_software");
    out.boolean("info_never_hardware");
}

// --- Composition: 02 02, lo, hi, last_modified, mob type, usage, descriptor;
// blocks 1 ('G' creation time) and 2 (MobID); 03.

void decodeCompositionLevel(AVBReader& r, AVBFields& map) {
    // The 23 bytes are 2 for the level start, 12 for three u32 values, 1 for the mob type, 4 for
    // the usage code and 4 for the reference. decodeWholeGroup runs the same readCompositionFields
    // for compositions without blocks, so both paths yield the same keys in the same order.
    readFixedInOrder(r, kCompositionFixedBytes, [&](auto& in) { readCompositionFields(in, map); });
    AVBLevel::readExtensions(r, "CMPO", [&](std::uint8_t id) {
        switch (id) {
            case 0x01:
                // The item tag precedes the value and must be consumed first. The tag is the one
                // for 32-bit integers, though the value is read as unsigned.
                fields::itemType(r, kItemI32);
                fields::u32(r, map, "creation_time");
                return true;
            case 0x02:
                readMobIDItem(r, map);
                return true;
            default:
                return false;
        }
    });
    AVBLevel::end(r);
}

// Writes the fixed fields one by one, so a change to readCompositionFields has to be repeated here
// by hand.
void encodeCompositionLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), 2);
    out.u32("mob_id_lo");
    out.u32("mob_id_hi");
    out.u32("last_modified");
    out.byteLow("mob_type_id");
    out.i32("usage_code");
    out.ref("descriptor");
    // Presence in the map decides whether the block exists, so an object decoded without a
    // creation time is written back without one.
    if (out.map().contains("creation_time")) {
        fields::beginItem(out.writer(), 0x01, kItemI32);
        out.u32("creation_time");
    }
    writeMobIDBlock(out, 0x02);
    AVBLevel::end(out.writer());
}

// --- Time Warp: 02 02, i32 "phase_offset"; never ends, no blocks.

void decodeTimeWarpLevel(AVBReader& r, AVBFields& map) {
    // Leaves the reader right after the offset, where MASK, STRB, SPED and REPT start their own
    // level. For WARP the payload simply stops here, 6 bytes after the level began.
    AVBLevel::begin(r, 2);
    fields::i32(r, map, "phase_offset");
}

void encodeTimeWarpLevel(AVBFieldWriter& out) {
    // An end byte written here would stand where the decoders of MASK, STRB, SPED and REPT expect
    // the next level's start.
    AVBLevel::begin(out.writer(), 2);
    out.i32("phase_offset");
}

// --- Pan Volume: 02 05, level, pan, three flags; blocks 1 and 2 ('G'); 03.

void decodePanVolumeEffectLevel(AVBReader& r, AVBFields& map) {
    // Follows a Track Effect level decoded with final set to false, so the end byte read below is
    // the only one for both levels.
    AVBLevel::begin(r, 5);
    fields::i32(r, map, "level");
    fields::i32(r, map, "pan");
    fields::boolean(r, map, "suppress_validation");
    fields::boolean(r, map, "level_set");
    fields::boolean(r, map, "pan_set");
    AVBLevel::readExtensions(r, "PVOL", [&](std::uint8_t id) {
        switch (id) {
            case 0x01:
                // Both blocks hold full 32-bit integers, unlike the three one-byte flags above, so
                // the values stay integers in the map.
                fields::itemType(r, kItemI32);
                fields::i32(r, map, "supports_seperate_gain");
                return true;
            case 0x02:
                fields::itemType(r, kItemI32);
                fields::i32(r, map, "is_trim_gain_effect");
                return true;
            default:
                return false;
        }
    });
    AVBLevel::end(r);
}

void encodePanVolumeEffectLevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, 5);
    out.i32("level");
    out.i32("pan");
    out.boolean("suppress_validation");
    out.boolean("level_set");
    out.boolean("pan_set");
    // The two blocks are independent: either, both or neither may be written. The key must match
    // the decoder's letter for letter, or the value is dropped on writing.
    if (out.map().contains("supports_seperate_gain")) {
        fields::beginItem(w, 0x01, kItemI32);
        out.i32("supports_seperate_gain");
    }
    if (out.map().contains("is_trim_gain_effect")) {
        fields::beginItem(w, 0x02, kItemI32);
        out.i32("is_trim_gain_effect");
    }
    AVBLevel::end(w);
}

// --- TNFX: the cutpoint level (02 01, i32, never ends), then the Transition
// Effect level (02 05, the twelve effect fields, block 1 "trackman", 03).

void decodeTransitionEffectLevels(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 1);
    fields::i32(r, map, "cutpoint");
    // The second level starts directly after the cutpoint, with no end byte or blocks between
    // them.
    AVBLevel::begin(r, 5);
    decodeEffectInfoFields(r, map);
    AVBLevel::readExtensions(r, "TNFX", [&](std::uint8_t id) {
        // Here "trackman" is block 1, whereas the Track Effect level stores the same key in block
        // 2. The ids are not interchangeable.
        if (id != 0x01) return false;
        fields::itemType(r, kItemRef);
        fields::ref(r, map, "trackman");
        return true;
    });
    AVBLevel::end(r);
}

void encodeTransitionEffectLevels(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, 1);
    out.i32("cutpoint");
    AVBLevel::begin(w, 5);
    encodeEffectInfoFields(out);
    if (out.map().contains("trackman")) {
        fields::beginItem(w, 0x01, kItemRef);
        out.ref("trackman");
    }
    AVBLevel::end(w);
}

// --- Capture Mask: 02 01, bool, i32, 03.

void decodeCaptureMaskLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 1);
    fields::boolean(r, map, "is_double");
    fields::i32(r, map, "mask_bits");
    AVBLevel::end(r);
}

void encodeCaptureMaskLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), 1);
    out.boolean("is_double");
    out.i32("mask_bits");
    AVBLevel::end(out.writer());
}

// --- Strobe: 02 01, i32, 03.

void decodeStrobeEffectLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 1);
    fields::i32(r, map, "strobe_value");
    AVBLevel::end(r);
}

void encodeStrobeEffectLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), 1);
    out.i32("strobe_value");
    AVBLevel::end(out.writer());
}

// --- Motion Effect: 02 03, speed num and den; blocks 1 ('K'), 2 ('H'), 3 ('B'); 03.

void decodeMotionEffectLevel(AVBReader& r, AVBFields& map) {
    // Runs after decodeTimeWarpLevel. The speed stays as two integers and is never divided here,
    // so a ratio such as 1/3 survives a round trip exactly.
    AVBLevel::begin(r, 3);
    fields::i32(r, map, "speed_num");
    fields::i32(r, map, "speed_den");
    AVBLevel::readExtensions(r, "SPED", [&](std::uint8_t id) {
        switch (id) {
            case 0x01:
                // Each block has its own value type, so the tag checked must change along with the
                // read that follows it.
                fields::itemType(r, kItemDouble);
                fields::float64(r, map, "offset_adjust");
                return true;
            case 0x02:
                fields::itemType(r, kItemRef);
                fields::ref(r, map, "source_param_list");
                return true;
            case 0x03:
                fields::itemType(r, kItemBool);
                fields::boolean(r, map, "new_source_calculation");
                return true;
            default:
                return false;
        }
    });
    AVBLevel::end(r);
}

void encodeMotionEffectLevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, 3);
    out.i32("speed_num");
    out.i32("speed_den");
    // Each block is tested separately and written in ascending id order; an object may carry, for
    // example, blocks 1 and 3 without 2.
    if (out.map().contains("offset_adjust")) {
        fields::beginItem(w, 0x01, kItemDouble);
        out.float64("offset_adjust");
    }
    if (out.map().contains("source_param_list")) {
        fields::beginItem(w, 0x02, kItemRef);
        out.ref("source_param_list");
    }
    if (out.map().contains("new_source_calculation")) {
        fields::beginItem(w, 0x03, kItemBool);
        out.boolean("new_source_calculation");
    }
    AVBLevel::end(w);
}

// --- Repeat: 02 01 03, the same three bytes as a Filler level.

void decodeRepeatLevel(AVBReader& r, AVBFields&) {
    // Adds no keys to the map, so REPT yields only the Component, Track Group and Time Warp
    // fields.
    AVBLevel::begin(r, 1);
    AVBLevel::end(r);
}

void encodeRepeatLevel(AVBFieldWriter& out) {
    // Ties REPT to the Filler encoder: a change to the bytes written there must also suit
    // decodeRepeatLevel.
    encodeFillerLevel(out);
}

// --- Essence Group: 02 01, block 1 ('G' "rep_set_type"), 03.

void decodeEssenceGroupLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 1);
    AVBLevel::readExtensions(r, "RSET", [&](std::uint8_t id) {
        if (id != 0x01) return false;
        fields::itemType(r, kItemI32);
        fields::i32(r, map, "rep_set_type");
        return true;
    });
    AVBLevel::end(r);
}

void encodeEssenceGroupLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), 1);
    // Without this key the level is just its start and end, 02 01 03.
    if (out.map().contains("rep_set_type")) {
        fields::beginItem(out.writer(), 0x01, kItemI32);
        out.i32("rep_set_type");
    }
    AVBLevel::end(out.writer());
}

// --- Selector: 02 01, bool "is_ganged", u16 "selected", 03.

void decodeSelectorLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 1);
    fields::boolean(r, map, "is_ganged");
    fields::u16(r, map, "selected");
    AVBLevel::end(r);
}

void encodeSelectorLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), 1);
    out.boolean("is_ganged");
    out.u16Low("selected");
    AVBLevel::end(out.writer());
}

}  // namespace tovrin::avb::codecs::trackgroup
