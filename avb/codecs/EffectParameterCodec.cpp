/*
 * Converts four effect classes between their file bytes and property maps. The public functions
 * first turn the class id into an enum value, then run the level functions for it: FXPS and AVUP
 * consist of one level, while ASPI and EQMB have the component, track group and track effect
 * levels before their own. Levels are read straight into one shared map; repeated parts such as
 * keyframes, plug-ins and bands become lists of rows with maps of their own. Each level has a
 * reader and a writer that must name the same keys in the same order, as most values carry no tag.
 */
#include "avb/codecs/EffectParameterCodec.hpp"

#include <string>

#include "avb/AVBLevel.hpp"
#include "avb/codecs/ComponentCodec.hpp"
#include "avb/codecs/ComponentFields.hpp"
#include "avb/codecs/TrackGroupCodec.hpp"

namespace tovrin::avb::codecs {

namespace {

using fields::kItemBytes;
using fields::kItemI32;
using fields::kItemRef;
using fields::kItemU64;

// A list of one-key rows {"value": int}, as the FXPS box and colours are kept.
std::vector<AVBPropertyMap> readValueRows(AVBReader& r, std::uint32_t count) {
    // A row takes 4 bytes in the file, which is the last argument of the reservation. The caller
    // supplies the count: a constant 4 for the box, the file's own number for the colours. A count
    // of 0 gives an empty list.
    std::vector<AVBPropertyMap> rows;
    fields::reserveRows(rows, count, r, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        AVBFields row;
        fields::i32(r, row, "value");
        rows.push_back(row.take());
    }
    return rows;
}

// --- Effect Param List: 02 12, orig_length, window_offset, keyframe count,
// keyframe_size, the keyframes, 03.

// The fixed part of a keyframe: 14 words, the box, four flags, two words,
// four i16, the key flags, the colour and user-param counts and "selected".
constexpr std::uint64_t kMinKeyframeBytes = 14 * 4 + 16 + 4 + 8 + 8 + 1 + 4 + 4 + 1;

// The order here is the file's order, and both the keyframe reader and writer loop over this
// table. The 14 entries are also counted in kMinKeyframeBytes, so a new entry must change that sum
// as well.
constexpr AVBLiteralKey kKeyframeWords[] = {"percent_time", "level",      "pos_x",    "floor_x",    "ceil_x",
                                            "pos_y",        "floor_y",    "ceil_y",   "scale_x",    "scale_y",
                                            "crop_left",    "crop_right", "crop_top", "crop_bottom"};
// Stored as one byte each, the 4 in the sum above.
constexpr AVBLiteralKey kBoxFlags[] = {"box_xscale", "box_yscale", "box_xpos", "box_ypos"};
// The file's order: each "2" field comes before its partner.
constexpr AVBLiteralKey kSpillFields[] = {"splill_gain2", "splill_gain", "splill_soft2", "splill_soft"};

// A keyframe varies in length because of its colours and its user parameter. With 2 colours and 3
// user bytes it takes 102 + 8 + 3 = 113 bytes. The order of the calls is the layout, as nothing
// here is tagged.
AVBPropertyMap decodeKeyframe(AVBReader& r) {
    AVBFields frame;
    for (const auto& key : kKeyframeWords) fields::i32(r, frame, key);
    // The box has no count in the file, so four values are read without asking.
    frame.set("box", AVBValue::list(readValueRows(r, 4)));
    for (const auto& key : kBoxFlags) fields::boolean(r, frame, key);
    fields::i32(r, frame, "border_width");
    fields::i32(r, frame, "border_soft");
    for (const auto& key : kSpillFields) fields::i16(r, frame, key);
    fields::signedByte(r, frame, "enable_key_flags");
    const std::uint32_t colours = readSignedCount32(r);
    frame.set("colors", AVBValue::list(readValueRows(r, colours)));
    // Reads its own length word and then that many bytes, so "selected" can only be found after
    // it.
    fields::signedData(r, frame, "user_param");
    fields::boolean(r, frame, "selected");
    return frame.take();
}

// Writes what decodeKeyframe reads, in the same order. The map behind `out` must be that of one
// keyframe, not that of the whole effect.
void encodeKeyframe(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    for (const auto& key : kKeyframeWords) out.i32(key);
    const auto& box = rowsOf(out.map(), "box");
    // Exactly four values go out, because the reader expects four. Missing rows are written as 0
    // and rows past the fourth are left out.
    for (std::size_t i = 0; i < 4; ++i) w.writeInt32(i < box.size() ? intValue(box[i], "value").value_or(0) : 0);
    for (const auto& key : kBoxFlags) out.boolean(key);
    out.i32("border_width");
    out.i32("border_soft");
    for (const auto& key : kSpillFields) out.i16(key);
    out.signedByteLow("enable_key_flags");
    const auto& colours = rowsOf(out.map(), "colors");
    // The count is read back as a signed 32-bit number, hence the limit of 0x7FFFFFFF rather than
    // the full unsigned range.
    AVBLevel::checkCount(out.classId(), "colors", colours.size(), 0x7FFFFFFF);
    w.writeUInt32(static_cast<std::uint32_t>(colours.size()));
    // A row without a value is written as 0, which keeps the number of words equal to the count
    // just written.
    for (const auto& row : colours) w.writeInt32(intValue(row, "value").value_or(0));
    const auto userParam = bytesOf(out.map(), "user_param");
    // writeData puts out the bytes alone, so their length has to be written first.
    fields::signedLength(out, "user_param", userParam.size());
    w.writeData(userParam);
    out.boolean("selected");
}

// The count comes before "keyframe_size" but the keyframes come after it, so the count is held
// until that field is read. The size is only stored: each keyframe is read by its own fields, not
// by stepping that many bytes.
void decodeFXPSLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 0x12);
    fields::i32(r, map, "orig_length");
    fields::i32(r, map, "window_offset");
    const std::uint32_t count = readSignedCount32(r);
    fields::i32(r, map, "keyframe_size");
    std::vector<AVBPropertyMap> frames;
    // A keyframe takes at least 102 bytes: 56 for the words, 16 for the box, 4 flags, 8 for the
    // border, 8 for the spill fields, 1 for the key flags, 4 for each of two counts and 1 for
    // "selected".
    fields::reserveRows(frames, count, r, kMinKeyframeBytes);
    for (std::uint32_t i = 0; i < count; ++i) frames.push_back(decodeKeyframe(r));
    map.set("parameters", AVBValue::list(std::move(frames)));
    AVBLevel::end(r);
}

// Here too the keyframe count goes before "keyframe_size" and the keyframes after it. That size is
// taken from the map and not worked out from the frames.
void encodeFXPSLevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, 0x12);
    out.i32("orig_length");
    out.i32("window_offset");
    const auto& frames = rowsOf(out.map(), "parameters");
    AVBLevel::checkCount(out.classId(), "parameters", frames.size(), 0x7FFFFFFF);
    w.writeUInt32(static_cast<std::uint32_t>(frames.size()));
    out.i32("keyframe_size");
    for (const auto& frame : frames) {
        // The row writer looks its keys up in this frame's map, but its bytes go to the same
        // output as the rest of the level.
        AVBFieldWriter f = out.row(frame);
        encodeKeyframe(f);
    }
    AVBLevel::end(w);
}

// --- CF User Param: 02 01, byte order word, UUID, size + 4, size, bytes, 03.

// 0x4949 reads the same in either byte order.
constexpr std::uint16_t kUserParamByteOrder = 0x4949;

// The byte order word is stored as a plain value and does not change how the reader takes the
// fields after it.
void decodeAVUPLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 1);
    fields::i16(r, map, "byte_order");
    map.set("uuid", AVBValue::string(r.readUUID(), AVBStringForm::macRoman));
    // For 10 bytes of data the two words are 14 and 10. The first must still be read, or it would
    // be taken for the length.
    r.readUInt32();  // the size plus 4; the next word is the one that counts
    fields::signedData(r, map, "data");
    AVBLevel::end(r);
}

// The byte order word is the constant, whatever "byte_order" in the map holds.
void encodeAVUPLevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, 1);
    w.writeUInt16(kUserParamByteOrder);
    out.uuid("uuid");
    const auto data = bytesOf(out.map(), "data");
    // The limit also keeps the sum below in range: 0x7FFFFFFF + 4 is 0x80000003, which still fits
    // an unsigned 32-bit word.
    AVBLevel::checkCount(out.classId(), "data", data.size(), 0x7FFFFFFF);
    w.writeUInt32(static_cast<std::uint32_t>(data.size() + 4));
    w.writeUInt32(static_cast<std::uint32_t>(data.size()));
    w.writeData(data);
    AVBLevel::end(w);
}

// --- AudioSuite Plugin: 02 01, plug-in count, the plug-ins, blocks, 03.

// Counted name (2), three words and the chunk count.
constexpr std::uint64_t kMinPluginBytes = 2 + 12 + 4;
// Byte count, five words and the counted name.
constexpr std::uint64_t kMinPluginChunkBytes = 4 + 20 + 2;

// The data size stands first and the data last, with five words and a name between them, so the
// size is kept until the end. It counts the data bytes only.
AVBPropertyMap decodePluginChunk(AVBReader& r) {
    AVBFields chunk;
    const std::uint32_t size = readSignedCount32(r);
    fields::i32(r, chunk, "version");
    fields::i32(r, chunk, "manufacturer_id");
    fields::i32(r, chunk, "product_id");
    fields::i32(r, chunk, "plugin_id");
    fields::i32(r, chunk, "chunk_id");
    fields::string(r, chunk, "name");
    chunk.set("data", AVBValue::data(r.readData(size)));
    return chunk.take();
}

// A plug-in's chunks follow its chunk count directly, so the next plug-in starts where the last
// chunk ends. No total size is stored that could be used to skip one.
AVBPropertyMap decodePlugin(AVBReader& r) {
    AVBFields plugin;
    fields::string(r, plugin, "name");
    fields::i32(r, plugin, "manufacturer_id");
    fields::i32(r, plugin, "product_id");
    fields::i32(r, plugin, "plugin_id");
    const std::uint32_t count = readSignedCount32(r);
    std::vector<AVBPropertyMap> chunks;
    // A chunk takes at least 26 bytes, the case of an empty name and no data.
    fields::reserveRows(chunks, count, r, kMinPluginChunkBytes);
    for (std::uint32_t i = 0; i < count; ++i) chunks.push_back(decodePluginChunk(r));
    plugin.set("chunks", AVBValue::list(std::move(chunks)));
    return plugin.take();
}

// The plug-ins come first, then the optional blocks, which are told apart by id. A block that is
// absent leaves its key out of the map, and the encoder relies on that to leave it out again.
void decodeASPILevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 1);
    const std::uint32_t count = readSignedCount32(r);
    std::vector<AVBPropertyMap> plugins;
    // The smallest plug-in is 18 bytes: an empty name, three ids and a chunk count of 0.
    fields::reserveRows(plugins, count, r, kMinPluginBytes);
    for (std::uint32_t i = 0; i < count; ++i) plugins.push_back(decodePlugin(r));
    map.set("plugins", AVBValue::list(std::move(plugins)));
    AVBLevel::readExtensions(r, "ASPI", [&](std::uint8_t id) {
        switch (id) {
            case 0x01:
                // One block holds both halves of the hint, each with its own tag.
                fields::itemType(r, kItemI32);
                fields::i32(r, map, "mob_id_lo_hint");
                fields::itemType(r, kItemI32);
                fields::i32(r, map, "mob_id_hi_hint");
                return true;
            case 0x02:
                fields::itemType(r, kItemU64);
                fields::u64(r, map, "mark_in");
                return true;
            case 0x03:
                fields::itemType(r, kItemU64);
                fields::u64(r, map, "mark_out");
                return true;
            case 0x04:
                // The item has the tag of a reference, yet its value is read as a plain signed
                // number. The encoder pairs the same tag with the same kind of value.
                fields::itemType(r, kItemRef);
                fields::i32(r, map, "tracks_to_affect");
                return true;
            case 0x05:
                fields::itemType(r, kItemI32);
                fields::i32(r, map, "rendering_mode");
                return true;
            case 0x06:
                fields::itemType(r, kItemI32);
                fields::i32(r, map, "padding_secs");
                return true;
            case 0x08:
                readMobIDItem(r, map);
                return true;
            case 0x09: {
                fields::itemType(r, kItemRef);
                // A first word of 0 means that no byte item follows, so reading must stop here.
                // The key is still set, to empty data, which keeps an empty path distinct from a
                // missing block. A path of 5 bytes is stored as 5, the tag, 5 and the bytes.
                if (r.readUInt32() == 0) {
                    map.set("preset_path", AVBValue::data(AVBData()));
                    return true;
                }
                // The 'A' item's own count decides how many bytes follow.
                fields::itemType(r, kItemBytes);
                const std::uint32_t size = r.readUInt32();
                map.set("preset_path", AVBValue::data(r.readData(size)));
                return true;
            }
            // Ids without a case, 0x07 among them, are reported as not handled.
            default:
                return false;
        }
    });
    AVBLevel::end(r);
}

// One word of a MobID hint: the `int` hint, else the low 32 bits of the
// `uint` fixed half, else 0.
std::uint32_t hintWord(const AVBPropertyMap& map, std::string_view hintKey, std::string_view halfKey) {
    // The cast keeps the bit pattern: a hint of -1 is written as 0xFFFFFFFF, which a signed read
    // turns back into -1.
    if (auto hint = intValue(map, hintKey)) return static_cast<std::uint32_t>(*hint);
    // Only the low half of a wider value is kept: 0x100000002 gives 2.
    if (auto half = uintValue(map, halfKey)) return static_cast<std::uint32_t>(*half);
    return 0;
}

// Writes the plug-ins with their chunks nested inside, then the optional blocks. Both counts are
// checked against the signed 32-bit limit before they are written, and the end byte closes the
// level after the last block.
void encodeASPILevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    const AVBPropertyMap& map = out.map();
    AVBLevel::begin(w, 1);
    const auto& plugins = rowsOf(map, "plugins");
    AVBLevel::checkCount(out.classId(), "plugins", plugins.size(), 0x7FFFFFFF);
    w.writeUInt32(static_cast<std::uint32_t>(plugins.size()));
    for (const auto& plugin : plugins) {
        AVBFieldWriter p = out.row(plugin);
        p.string("name");
        p.i32("manufacturer_id");
        p.i32("product_id");
        p.i32("plugin_id");
        const auto& chunks = rowsOf(plugin, "chunks");
        AVBLevel::checkCount(out.classId(), "chunks", chunks.size(), 0x7FFFFFFF);
        w.writeUInt32(static_cast<std::uint32_t>(chunks.size()));
        for (const auto& chunk : chunks) {
            // Fields go through `c`, which looks in the chunk's map, while `w` takes the raw data.
            // Both add to the same output, so the order of the calls is the order in the file.
            AVBFieldWriter c = out.row(chunk);
            const auto data = bytesOf(chunk, "data");
            // The size leads the chunk and the data closes it, as decodePluginChunk expects.
            // Moving the two together would shift the fields between them.
            fields::signedLength(c, "data", data.size());
            c.i32("version");
            c.i32("manufacturer_id");
            c.i32("product_id");
            c.i32("plugin_id");
            c.i32("chunk_id");
            c.string("name");
            w.writeData(data);
        }
    }
    // A MobID in the map is enough to write this block, even without hints, because hintWord can
    // then fall back on the MobID's own words.
    if (map.contains("mob_id_data") || map.contains("mob_id_lo_hint")) {
        fields::beginItem(w, 0x01, kItemI32);
        w.writeUInt32(hintWord(map, "mob_id_lo_hint", "mob_id_lo"));
        // beginItem has written the tag of the first word only, so the second word needs its tag
        // here.
        w.writeUInt8(kItemI32);
        w.writeUInt32(hintWord(map, "mob_id_hi_hint", "mob_id_hi"));
    }
    // Block 0x08 goes out before 0x02, so the ids are not in ascending order. The reader picks its
    // case by id and does not depend on the order.
    writeMobIDBlock(out, 0x08);
    if (map.contains("mark_in")) {
        fields::beginItem(w, 0x02, kItemU64);
        out.u64("mark_in");
    }
    if (map.contains("mark_out")) {
        fields::beginItem(w, 0x03, kItemU64);
        out.u64("mark_out");
    }
    if (map.contains("tracks_to_affect")) {
        fields::beginItem(w, 0x04, kItemRef);
        out.i32("tracks_to_affect");
    }
    if (map.contains("rendering_mode")) {
        fields::beginItem(w, 0x05, kItemI32);
        out.i32("rendering_mode");
    }
    if (map.contains("padding_secs")) {
        fields::beginItem(w, 0x06, kItemI32);
        out.i32("padding_secs");
    }
    if (map.contains("preset_path")) {
        const auto path = bytesOf(map, "preset_path");
        // The reader takes this length as unsigned, so the limit is the full 32-bit range, unlike
        // that of the counts above.
        AVBLevel::checkCount(out.classId(), "preset_path", path.size(), 0xFFFFFFFF);
        fields::beginItem(w, 0x09, kItemRef);
        w.writeUInt32(static_cast<std::uint32_t>(path.size()));
        // For an empty path the block ends after the word 0. The reader stops at that word, so a
        // tag and a second length written here would be left in its way.
        if (!path.empty()) {
            w.writeUInt8(kItemBytes);
            w.writeUInt32(static_cast<std::uint32_t>(path.size()));
            w.writeData(path);
        }
    }
    AVBLevel::end(w);
}

// --- Equalizer Multi Band: 02 05, band count, bands, bool, counted name, 03.

constexpr std::uint64_t kBandBytes = 17;

// Bands have a fixed size, so the count alone tells where "effect_enable" begins. Those last two
// fields belong to the whole effect and go into the outer map, not into a band's row.
void decodeEQMBLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 5);
    const std::uint32_t count = readSignedCount32(r);
    std::vector<AVBPropertyMap> bands;
    // A band is 17 bytes, four words and a one-byte flag. This is its exact size, not just a
    // minimum.
    fields::reserveRows(bands, count, r, kBandBytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        AVBFields band;
        fields::i32(r, band, "type");
        fields::i32(r, band, "freq");
        fields::i32(r, band, "gain");
        fields::i32(r, band, "q");
        fields::boolean(r, band, "enable");
        bands.push_back(band.take());
    }
    map.set("bands", AVBValue::list(std::move(bands)));
    fields::boolean(r, map, "effect_enable");
    fields::string(r, map, "filter_name");
    AVBLevel::end(r);
}

// Same order as decodeEQMBLevel. Each band is written through a row writer of its own, while the
// last two fields come from the effect's map.
void encodeEQMBLevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, 5);
    const auto& bands = rowsOf(out.map(), "bands");
    AVBLevel::checkCount(out.classId(), "bands", bands.size(), 0x7FFFFFFF);
    w.writeUInt32(static_cast<std::uint32_t>(bands.size()));
    for (const auto& band : bands) {
        AVBFieldWriter b = out.row(band);
        b.i32("type");
        b.i32("freq");
        b.i32("gain");
        b.i32("q");
        b.boolean("enable");
    }
    out.boolean("effect_enable");
    out.string("filter_name");
    AVBLevel::end(w);
}

// The switches in the public functions have no default, so a new value needs a case in both, as
// well as a line in classOf.
enum class EffectClass { fxps, avup, aspi, eqmb };

// The match is exact and case-sensitive. Both public functions call this first, so an unknown id
// throws before a byte is read or written.
EffectClass classOf(std::string_view classId) {
    if (classId == "FXPS") return EffectClass::fxps;
    if (classId == "AVUP") return EffectClass::avup;
    if (classId == "ASPI") return EffectClass::aspi;
    if (classId == "EQMB") return EffectClass::eqmb;
    throw AVBError::cannotEncode(std::string(classId));
}

}  // namespace

// Reads from the reader's current position and leaves it after the object's last level. All levels
// of an ASPI or EQMB object fill the same map, so their keys must not collide.
AVBPropertyMap decodeEffectFamily(std::string_view classId, AVBReader& r) {
    const EffectClass kind = classOf(classId);
    AVBFields map;
    switch (kind) {
        case EffectClass::fxps:
            decodeFXPSLevel(r, map);
            break;
        case EffectClass::avup:
            decodeAVUPLevel(r, map);
            break;
        case EffectClass::aspi:
        case EffectClass::eqmb:
            // The three shared levels stand in the file before the class's own level, and each
            // reader starts where the one before it stopped, so this order cannot change.
            decodeComponentLevel(r, map);
            decodeTrackGroupLevel(r, map);
            decodeTrackEffectLevel(r, map, false);
            if (kind == EffectClass::aspi)
                decodeASPILevel(r, map);
            else
                decodeEQMBLevel(r, map);
            break;
    }
    return map.take();
}

// For a payload held in memory: it builds a reader over the bytes in the given order and passes
// the work to the overload above.
AVBPropertyMap decodeEffectFamily(std::string_view classId, const AVBData& payload, AVBByteOrder order) {
    AVBReader r(payload, order);
    return decodeEffectFamily(classId, r);
}

// Runs the level writers in the order in which decodeEffectFamily reads. The bytes are handed over
// only at the end, so if a level throws, the caller gets no partial result.
AVBBytes encodeEffectFamily(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order) {
    const EffectClass kind = classOf(classId);
    AVBWriter w(order);
    AVBFieldWriter out(w, properties, classId);
    switch (kind) {
        case EffectClass::fxps:
            encodeFXPSLevel(out);
            break;
        case EffectClass::avup:
            encodeAVUPLevel(out);
            break;
        case EffectClass::aspi:
        case EffectClass::eqmb:
            encodeComponentLevel(out);
            encodeTrackGroupLevel(out);
            // The last argument must be the same as in the decoder's call for this level.
            encodeTrackEffectLevel(out, false);
            if (kind == EffectClass::aspi)
                encodeASPILevel(out);
            else
                encodeEQMBLevel(out);
            break;
    }
    return w.take();
}

}  // namespace tovrin::avb::codecs
