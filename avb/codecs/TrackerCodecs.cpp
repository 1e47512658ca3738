/*
 * Converts the five tracker levels between a bin's bytes and a property map, one decode and encode
 * pair per level. A decoder takes its fields from the reader in a fixed order and files them under
 * keys; its encoder writes the same keys back in the same order and widths, because the leading
 * fields are told apart by position alone. A change to one half of a pair therefore needs the same
 * change in the other. Optional fields follow as extension blocks, and those of TKDA come from one
 * table that both directions walk. Each level opens with the same version number and is closed by
 * AVBLevel::end.
 */
#include "avb/codecs/TrackerCodecs.hpp"

#include "avb/codecs/MediaDescriptorFields.hpp"

namespace tovrin::avb::codecs {

namespace {

using namespace descriptor_fields;

constexpr std::uint8_t kTrackerVersion = 1;

// The opaque settings bytes that open TKPS, TKDA and TKPA.
void readSettings(AVBReader& r, AVBFields& map) {
    // The inner call runs first, so the stream holds a signed 16-bit count and then that many
    // bytes.
    map.set("settings", readBytes(r, readSignedCount16(r)));
}
void writeSettings(AVBFieldWriter& out) {
    // The limit matches the reader's signed count: a length of 32768 would not fit in it.
    writeBytes16(out, "settings", kMaxInt16);
}

// The extension blocks of TKDA: one item each, in ascending id order.
enum class ItemKind { int_, ref, double_ };
struct TKDABlock {
    std::uint8_t id;
    AVBKey key;
    ItemKind kind;
};
// Decoder and encoder share these rows, so a new block needs one row and no new code unless its
// kind is new. Row order is the order the encoder writes in.
const TKDABlock kTKDABlocks[] = {
    {0x01, "offset_tracking", ItemKind::int_},
    {0x02, "smoothing", ItemKind::int_},
    {0x03, "jitter_removal", ItemKind::int_},
    {0x04, "filter_amount", ItemKind::double_},
    {0x05, "clip5", ItemKind::ref},
    {0x06, "clip6", ItemKind::ref},
};

std::uint8_t itemTypeOf(ItemKind kind) {
    // Integers and references carry the same item tag, so the tag cannot tell them apart; the
    // row's kind decides which sort of value the map receives.
    return kind == ItemKind::double_ ? kItemK : kItemH;
}

}  // namespace

void decodeTKMNLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kTrackerVersion);
    map.set("data_slots", AVBValue::ref(r.readUInt32()));
    map.set("param_slots", AVBValue::ref(r.readUInt32()));
    AVBLevel::end(r);
}

void encodeTKMNLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kTrackerVersion);
    out.ref("data_slots");
    out.ref("param_slots");
    AVBLevel::end(out.writer());
}

void decodeTKDSLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kTrackerVersion);
    // The count is 32 bits wide here and in TKPS, but 16 bits for the clips of TKDA. Using the
    // wrong width would shift each later field.
    map.set("tracker_data", readRefs(r, readSignedCount32(r)));
    // The key is set inside the callback, so it reaches the map when the block is read and not
    // otherwise.
    readOnlyBlock(r, "TKDS", kItemB, [&] { map.set("track_fg", AVBValue::bool_(r.readBool())); });
    AVBLevel::end(r);
}

void encodeTKDSLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kTrackerVersion);
    writeRefs32(out, "tracker_data", kMaxInt32);
    if (beginBlock(out, 0x01, "track_fg", kItemB)) out.boolean("track_fg");
    AVBLevel::end(out.writer());
}

void decodeTKPSLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kTrackerVersion);
    readSettings(r, map);
    map.set("params", readRefs(r, readSignedCount32(r)));
    AVBLevel::end(r);
}

void encodeTKPSLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kTrackerVersion);
    writeSettings(out);
    writeRefs32(out, "params", kMaxInt32);
    AVBLevel::end(out.writer());
}

void decodeTKDALevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kTrackerVersion);
    readSettings(r, map);
    map.set("clip_version", AVBValue::int_(r.readInt32()));
    map.set("clips", readRefs(r, readSignedCount16(r)));
    AVBLevel::readExtensions(r, "TKDA", [&](std::uint8_t id) {
        for (const auto& block : kTKDABlocks) {
            if (block.id != id) continue;
            // The tag is checked before the value is read, so the value is not taken as the wrong
            // type.
            r.expectTag(itemTypeOf(block.kind));
            switch (block.kind) {
                case ItemKind::int_:
                    map.set(block.key, AVBValue::int_(r.readInt32()));
                    break;
                case ItemKind::ref:
                    map.set(block.key, AVBValue::ref(r.readUInt32()));
                    break;
                case ItemKind::double_:
                    map.set(block.key, AVBValue::double_(r.readDouble()));
                    break;
            }
            return true;
        }
        // An id with no row is reported as not handled, with nothing read for it here;
        // readExtensions decides what follows.
        return false;
    });
    AVBLevel::end(r);
}

void encodeTKDALevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kTrackerVersion);
    writeSettings(out);
    out.i32("clip_version");
    writeRefs16(out, "clips", kMaxInt16);
    for (const auto& block : kTKDABlocks) {
        // When beginBlock returns false the value is skipped too, and the loop goes on to the next
        // row.
        if (!beginBlock(out, block.id, block.key, itemTypeOf(block.kind))) continue;
        switch (block.kind) {
            case ItemKind::int_:
                out.i32(block.key);
                break;
            case ItemKind::ref:
                out.ref(block.key);
                break;
            case ItemKind::double_:
                out.float64(block.key);
                break;
        }
    }
    AVBLevel::end(out.writer());
}

void decodeTKPALevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kTrackerVersion);
    readSettings(r, map);
    AVBLevel::end(r);
}

void encodeTKPALevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kTrackerVersion);
    writeSettings(out);
    AVBLevel::end(out.writer());
}

}  // namespace tovrin::avb::codecs
