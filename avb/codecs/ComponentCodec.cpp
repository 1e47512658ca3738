/*
 * Converts timeline components between payload bytes and property maps. A constant table maps a
 * class code to the levels that follow the shared Component level, and decoding and encoding both
 * walk the same entry, so the two directions stay in step. Decoding first tries a reader for the
 * common form of the whole object, then goes level by level; several levels again try one unbroken
 * run before their general path. Those attempts look ahead without moving the reader, so the
 * general path starts at the same byte. Levels carry no length: each reader must consume exactly
 * what its writer puts out.
 */
#include "avb/codecs/ComponentCodec.hpp"

#include <string>

#include "avb/codecs/ComponentFields.hpp"
#include "avb/codecs/ComponentRuns.hpp"

namespace tovrin::avb::codecs {

namespace {

using fields::kItemI32;
using fields::kItemRef;
using namespace runs;

// --- Clip level: 02 01, i32 "length"; no extension blocks, no end byte.

void decodeClipLevel(AVBReader& r, AVBFields& map) {
    readFixed(r, kClipBytes, [&](auto& in) { readClipFields(in, map); });
}

// --- Sequence level: 02 03, u32 count (unsigned), count × u32 refs, 03.

void decodeSequenceLevel(AVBReader& r, AVBFields& map) {
    // The level is nearly always all there: its header, the references and
    // the end byte are then one run, read without a check per reference.
    constexpr std::size_t kHeadBytes = kSequenceHeadBytes;
    // peekRun does not advance the reader, so when either test fails nothing has been consumed and
    // the general path below starts again at the level's first byte.
    if (const std::uint8_t* head = r.peekRun(kHeadBytes)) {
        AVBFixedRun counted(head + 2, r.byteOrder());
        // The count sits after the two header bytes. Three references give 6 + 12 + 1 = 19 bytes,
        // with the end byte at offset 18. Widening before the multiplication matters: in 32 bits a
        // count of 0x40000000 times 4 would wrap to 0.
        const std::size_t bytes = kHeadBytes + std::size_t{counted.readUInt32()} * 4 + 1;
        if (const std::uint8_t* at = r.peekRun(bytes); at && at[bytes - 1] == AVBLevel::kEnd) {
            r.takeRun(bytes);
            AVBFixedRun in(at, r.byteOrder());
            AVBLevel::begin(in, 3);
            const std::uint32_t count = in.readUInt32();
            // sequenceRefs is handed the start of the run, not the first reference, so the
            // position of the local reader plays no part in it.
            map.set("components", sequenceRefs(at, count, r.byteOrder()));
            return;
        }
    }
    // Reached when the bytes run short or the end byte is not where the count puts it; the checked
    // reads below then decide what is wrong.
    std::uint32_t count = 0;
    readFixed(r, kHeadBytes, [&](auto& in) {
        AVBLevel::begin(in, 3);
        count = in.readUInt32();
    });
    std::vector<std::uint32_t> components;
    // The count is not yet proven here, so the room is capped by the bytes left: a count of
    // 1000000 with 40 bytes remaining reserves 10.
    fields::reserveRows(components, count, r, 4);
    readFixed(r, std::size_t{count} * 4, [&](auto& in) {
        for (std::uint32_t i = 0; i < count; ++i) components.push_back(in.readUInt32());
    });
    map.set("components", AVBValue::refs(std::move(components)));
    AVBLevel::end(r);
}

void encodeSequenceLevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, 3);
    static const std::vector<std::uint32_t> none;
    const auto* refs = refsValue(out.map(), "components");
    // A missing list is written as count 0. The fallback is static because the reference must
    // outlive this statement.
    const auto& components = refs ? *refs : none;
    AVBLevel::checkCount(out.classId(), "components", components.size(), 0xFFFFFFFF);
    w.writeUInt32(static_cast<std::uint32_t>(components.size()));
    for (auto index : components) w.writeUInt32(index);
    AVBLevel::end(w);
}

// --- Source Clip level: 02 03, u32 lo, u32 hi, i16 track, i32 start; block 1 the MobID; 03.

void decodeSourceClipLevel(AVBReader& r, AVBFields& map) {
    constexpr std::size_t kFixedBytes = kSourceClipFixedBytes;
    // By the layout above the fixed part is 2 + 4 + 4 + 2 + 4 = 16 bytes, so the byte at offset 16
    // tells the forms apart: an end byte there means no extension blocks, and the whole level can
    // be taken at once. Anything else goes through the block reader below.
    if (const std::uint8_t* at = r.peekRun(kSourceClipRunBytes); at && at[kFixedBytes] == AVBLevel::kEnd) {
        r.takeRun(kSourceClipRunBytes);
        readRunInOrder(at, r.byteOrder(), [&](auto& in) { readSourceClipFields(in, map); });
        return;
    }
    readFixed(r, kFixedBytes, [&](auto& in) { readSourceClipFields(in, map); });
    AVBLevel::readExtensions(r, "SCLP", [&](std::uint8_t id) {
        // False tells readExtensions that this level does not know the id; the code passed to it
        // names the level in the report.
        if (id != 0x01) return false;
        readMobIDItem(r, map);
        return true;
    });
    AVBLevel::end(r);
}

void encodeSourceClipLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), 3);
    out.u32("mob_id_lo");
    out.u32("mob_id_hi");
    out.i16("track_id");
    out.i32("start_time");
    writeMobIDBlock(out, 0x01);
    AVBLevel::end(out.writer());
}

// A `data` of exactly `size` bytes as it stands; anything else is zeros.
void writeFixedData(AVBFieldWriter& out, std::string_view key, std::size_t size) {
    auto bytes = bytesOf(out.map(), key);
    // The stream holds no length for these bytes, so any other size would shift the fields after
    // them. Five bytes under a six-byte key are therefore replaced by six zeros, not padded.
    if (dataValue(out.map(), key) && bytes.size() == size) {
        out.writer().writeData(bytes);
    } else {
        for (std::size_t i = 0; i < size; ++i) out.writer().writeUInt8(0);
    }
}

// --- Timecode level: 02 01, i32 flags, u16 fps, 6 bytes, i32 start, 03.

void decodeTimecodeLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 1);
    fields::i32(r, map, "flags");
    fields::u16(r, map, "fps");
    // Kept as raw bytes so that encodeTimecodeLevel can write them back unchanged. They put
    // "start" at offset 2 + 4 + 2 + 6 = 14.
    map.set("unused6", AVBValue::data(r.readData(6)));
    fields::i32(r, map, "start");
    AVBLevel::end(r);
}

void encodeTimecodeLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), 1);
    out.i32("flags");
    out.u16Low("fps");
    writeFixedData(out, "unused6", 6);
    out.i32("start");
    AVBLevel::end(out.writer());
}

// --- Edgecode level: 02 01, 8 header bytes, byte, byte, u16, i32, i32, 03.

void decodeEdgecodeLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 1);
    map.set("header", AVBValue::data(r.readData(8)));
    fields::byte(r, map, "film_kind");
    fields::byte(r, map, "code_format");
    fields::u16(r, map, "base_perf");
    // Signed here and in the encoder, whatever the key says: four 0xFF bytes become -1.
    fields::i32(r, map, "unused_u32");
    fields::i32(r, map, "start_ec");
    AVBLevel::end(r);
}

void encodeEdgecodeLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), 1);
    writeFixedData(out, "header", 8);
    out.byteLow("film_kind");
    out.byteLow("code_format");
    out.u16Low("base_perf");
    out.i32("unused_u32");
    out.i32("start_ec");
    AVBLevel::end(out.writer());
}

// --- Track Ref level: 02 01, i16 scope, i16 track, 03.

void decodeTrackRefLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 1);
    // Both values are signed, so the bytes FF FF give -1.
    fields::i16(r, map, "relative_scope");
    fields::i16(r, map, "relative_track");
    AVBLevel::end(r);
}

void encodeTrackRefLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), 1);
    out.i16("relative_scope");
    out.i16("relative_track");
    AVBLevel::end(out.writer());
}

// --- Param Clip level: 02 01, i32 interp, i16 value type, i32 point count,
// the points, blocks 1 ("extrap_kind") and 2 ("fields"), 03. A point's value
// and a pp row's value are typed by the level's value type and the row's type.

AVBError badValueType(std::int32_t valueType) {
    return AVBError::invalidPropertyValue("PRCL value_type " + std::to_string(valueType));
}
AVBError badPPType(std::int32_t type) {
    return AVBError::invalidPropertyValue("PRCL pp type " + std::to_string(type));
}

// offset_num, offset_den, timescale, a value of at least 4 bytes, the pp count.
constexpr std::uint64_t kMinParamPointBytes = 18;
// code, type, a value of at least 4 bytes.
constexpr std::uint64_t kMinParamPPBytes = 8;

void decodeParamClipLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 1);
    fields::i32(r, map, "interp_kind");
    // Read once and applied to the value of every point. It is checked only when a point is read,
    // so a level without points accepts any type here.
    const std::int16_t valueType = r.readInt16();
    map.set("value_type", AVBValue::int_(valueType));
    const std::uint32_t count = readSignedCount32(r);
    std::vector<AVBPropertyMap> points;
    fields::reserveRows(points, count, r, kMinParamPointBytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        AVBFields point;
        fields::i32(r, point, "offset_num");
        fields::i32(r, point, "offset_den");
        fields::i32(r, point, "timescale");
        // The type fixes the width of the value: 4 bytes for 1 and 4, 8 bytes for 2. With an
        // unknown type the start of the next field cannot be found, so decoding stops.
        switch (valueType) {
            case 1:
                fields::i32(r, point, "value");
                break;
            case 2:
                fields::float64(r, point, "value");
                break;
            case 4:
                fields::ref(r, point, "value");
                break;
            default:
                throw badValueType(valueType);
        }
        const std::uint32_t ppCount = readSignedCount16(r);
        std::vector<AVBPropertyMap> pp;
        fields::reserveRows(pp, ppCount, r, kMinParamPPBytes);
        for (std::uint32_t j = 0; j < ppCount; ++j) {
            AVBFields row;
            fields::i16(r, row, "code");
            const std::int16_t type = r.readInt16();
            row.set("type", AVBValue::int_(type));
            // This type belongs to the row alone and is independent of the level's value type.
            // Only 1 and 2 exist here; 4, a reference in a point, is refused.
            switch (type) {
                case 2:
                    fields::float64(r, row, "value");
                    break;
                case 1:
                    fields::i32(r, row, "value");
                    break;
                default:
                    throw badPPType(type);
            }
            pp.push_back(row.take());
        }
        point.set("pp", AVBValue::list(std::move(pp)));
        points.push_back(point.take());
    }
    map.set("control_points", AVBValue::list(std::move(points)));
    AVBLevel::readExtensions(r, "PRCL", [&](std::uint8_t id) {
        switch (id) {
            case 0x01:
                // The type byte comes between the block id and the value and must be consumed
                // first; encodeParamClipLevel writes it through beginItem.
                fields::itemType(r, kItemI32);
                fields::i32(r, map, "extrap_kind");
                return true;
            case 0x02:
                fields::itemType(r, kItemI32);
                fields::i32(r, map, "fields");
                return true;
            default:
                return false;
        }
    });
    AVBLevel::end(r);
}

void encodeParamClipLevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, 1);
    out.i32("interp_kind");
    out.i16("value_type");
    // A missing type counts as 0, which the switch below refuses as soon as there is a point to
    // write.
    const std::int32_t valueType = intValue(out.map(), "value_type").value_or(0);
    const auto& points = rowsOf(out.map(), "control_points");
    AVBLevel::checkCount(out.classId(), "control_points", points.size(), 0x7FFFFFFF);
    w.writeUInt32(static_cast<std::uint32_t>(points.size()));
    for (const auto& point : points) {
        AVBFieldWriter p = out.row(point);
        p.i32("offset_num");
        p.i32("offset_den");
        p.i32("timescale");
        switch (valueType) {
            case 1:
                p.i32("value");
                break;
            case 2:
                p.float64("value");
                break;
            case 4:
                p.ref("value");
                break;
            default:
                throw badValueType(valueType);
        }
        const auto& pp = rowsOf(point, "pp");
        // The decoder reads this count as signed 16 bits and the point count as signed 32 bits, so
        // the limits are 0x7FFF and 0x7FFFFFFF, half the unsigned ranges.
        AVBLevel::checkCount(out.classId(), "pp", pp.size(), 0x7FFF);
        w.writeUInt16(static_cast<std::uint16_t>(pp.size()));
        for (const auto& row : pp) {
            AVBFieldWriter e = out.row(row);
            e.i16("code");
            e.i16("type");
            const std::int32_t type = intValue(row, "type").value_or(0);
            switch (type) {
                case 2:
                    e.float64("value");
                    break;
                case 1:
                    e.i32("value");
                    break;
                default:
                    throw badPPType(type);
            }
        }
    }
    // The blocks are optional: they are written only when their key is present, so an object
    // decoded without one is encoded without it. They must come before the end byte.
    if (out.map().contains("extrap_kind")) {
        fields::beginItem(w, 0x01, kItemI32);
        out.i32("extrap_kind");
    }
    if (out.map().contains("fields")) {
        fields::beginItem(w, 0x02, kItemI32);
        out.i32("fields");
    }
    AVBLevel::end(w);
}

// --- Control Clip level: 02 03, i32 interp, i32 point count, the points, 03.

// offset_num, offset_den, time_scale, flag, value_num, value_den, pp count.
constexpr std::uint64_t kMinControlPointBytes = 23;
// Exact, not a minimum: a code of 2 bytes and two 4-byte numbers, with no type to vary the size.
constexpr std::uint64_t kControlPPBytes = 10;

void decodeControlClipLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 3);
    fields::i32(r, map, "interp_kind");
    const std::uint32_t count = readSignedCount32(r);
    std::vector<AVBPropertyMap> points;
    // The fixed part of a point is 12 + 1 + 8 + 2 = 23 bytes, so 230 bytes left reserve at most 10
    // points, whatever the count says.
    fields::reserveRows(points, count, r, kMinControlPointBytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        AVBFields point;
        fields::i32(r, point, "offset_num");
        fields::i32(r, point, "offset_den");
        fields::i32(r, point, "time_scale");
        // The result is not stored, but the byte must be consumed or value_num would start one
        // byte early.
        r.readBool();  // a flag the format always writes as 1
        fields::i32(r, point, "value_num");
        fields::i32(r, point, "value_den");
        const std::uint32_t ppCount = readSignedCount16(r);
        std::vector<AVBPropertyMap> pp;
        fields::reserveRows(pp, ppCount, r, kControlPPBytes);
        for (std::uint32_t j = 0; j < ppCount; ++j) {
            AVBFields row;
            fields::i16(r, row, "code");
            fields::i32(r, row, "value_num");
            fields::i32(r, row, "value_den");
            pp.push_back(row.take());
        }
        point.set("pp", AVBValue::list(std::move(pp)));
        points.push_back(point.take());
    }
    map.set("control_points", AVBValue::list(std::move(points)));
    AVBLevel::end(r);
}

void encodeControlClipLevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, 3);
    out.i32("interp_kind");
    const auto& points = rowsOf(out.map(), "control_points");
    AVBLevel::checkCount(out.classId(), "control_points", points.size(), 0x7FFFFFFF);
    w.writeUInt32(static_cast<std::uint32_t>(points.size()));
    for (const auto& point : points) {
        AVBFieldWriter p = out.row(point);
        p.i32("offset_num");
        p.i32("offset_den");
        p.i32("time_scale");
        // The decoder keeps no key for this byte, so it is written as a constant; leaving it out
        // would shift the rest of the point.
        w.writeUInt8(0x01);
        p.i32("value_num");
        p.i32("value_den");
        const auto& pp = rowsOf(point, "pp");
        AVBLevel::checkCount(out.classId(), "pp", pp.size(), 0x7FFF);
        w.writeUInt16(static_cast<std::uint16_t>(pp.size()));
        for (const auto& row : pp) {
            AVBFieldWriter e = out.row(row);
            e.i16("code");
            e.i32("value_num");
            e.i32("value_den");
        }
    }
    AVBLevel::end(w);
}

void decodeFillerLevel(AVBReader& r) {
    AVBLevel::begin(r, 1);
    AVBLevel::end(r);
}

// The fixed fields and the two texts, whatever the texts hold. Out of line:
// inlined into the level's common path it left the compiler no room to
// inline its own runs.
[[gnu::noinline]] void decodeComponentFixedAndTexts(AVBReader& r, AVBFields& map) {
    // The level header, two references, the media kind and the edit rate: 2 + 4 + 4 + 2 + 6 = 18
    // bytes.
    readFixedInOrder(r, 18, [&](auto& in) { readComponentHead(in, map); });
    fields::string(r, map, "name");
    fields::string(r, map, "effect_id");
    // Three references. They cannot join the read above because the two texts between them vary in
    // length.
    readFixedInOrder(r, 12, [&](auto& in) { readComponentTail(in, map); });
}

}  // namespace

void decodeComponentLevel(AVBReader& r, AVBFields& map) {
    // isComponentRun looks at bytes up to kComponentFixedBytes, so the length test must come
    // first. When it fails, nothing has been taken and the general reader starts at the level
    // header.
    if (const std::uint8_t* at = r.peekRun(kComponentFixedBytes); at && isComponentRun(at)) {
        r.takeRun(kComponentFixedBytes);
        readRunInOrder(at, r.byteOrder(), [&](auto& in) { readComponentRunFields(in, map); });
    } else {
        decodeComponentFixedAndTexts(r, map);
    }
    // Both branches stop right after the three references, so the blocks are read the same way for
    // either. No end call follows, since the next level begins directly after the blocks.
    AVBLevel::readExtensions(r, "COMP", [&](std::uint8_t id) {
        if (id != 0x01) return false;
        fields::itemType(r, kItemRef);
        fields::ref(r, map, "param_list");
        return true;
    });
}

void encodeComponentLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), 3);
    out.ref("left_bob");
    out.ref("right_bob");
    out.i16("media_kind_id");
    writeRate(out, kEditRateKeys);
    out.stringOrNull("name");
    out.stringOrNull("effect_id");
    out.ref("attributes");
    out.ref("session_attrs");
    out.ref("precomputed");
    // Written only when the key is present, which mirrors the decoder: it sets the key only when
    // it meets block 1.
    if (out.map().contains("param_list")) {
        fields::beginItem(out.writer(), 0x01, kItemRef);
        out.ref("param_list");
    }
}

void encodeClipLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), 1);
    out.i32("length");
}

void encodeFillerLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), 1);
    AVBLevel::end(out.writer());
}

namespace {

// What follows the Component level, by class code, in the order the codes
// are tried: the Clip level or not, then the class's own level, if any. The
// table is constant so each code is matched against a word known at compile
// time; the codes most objects of a bin have come first.
struct ClassChain {
    std::string_view classId;
    bool clip;
    // Null, together with encode, for COMP and CLIP, which have no level of their own. The two
    // must be null or set as a pair, or one direction would skip a level the other handles.
    void (*decode)(AVBReader&, AVBFields&);
    void (*encode)(AVBFieldWriter&);
    // Reads the common form of the whole object in one go, or nothing and
    // gives false; none for the classes read level by level only.
    bool (*decodeWhole)(AVBReader&, AVBFields&) = nullptr;
};

// Gives the filler reader the signature the table needs; the level has no fields, so the map goes
// unused.
void decodeFiller(AVBReader& r, AVBFields&) {
    decodeFillerLevel(r);
}

constexpr ClassChain kChains[] = {
    {"SCLP", true, decodeSourceClipLevel, encodeSourceClipLevel, decodeWholeSourceClip},
    {"SEQU", false, decodeSequenceLevel, encodeSequenceLevel, decodeWholeSequence},
    {"FILL", true, decodeFiller, encodeFillerLevel},
    {"COMP", false, nullptr, nullptr},
    {"CLIP", true, nullptr, nullptr},
    {"TCCP", true, decodeTimecodeLevel, encodeTimecodeLevel},
    {"ECCP", true, decodeEdgecodeLevel, encodeEdgecodeLevel},
    {"TRKR", true, decodeTrackRefLevel, encodeTrackRefLevel},
    {"PRCL", true, decodeParamClipLevel, encodeParamClipLevel},
    {"CTRL", true, decodeControlClipLevel, encodeControlClipLevel},
};

// One per table entry in the same order, plus the last for codes outside the table: ten entries
// make eleven hints, and SEQU uses index 1.
AVBFieldHint kHints[std::size(kChains) + 1];

}  // namespace

AVBPropertyMap decodeComponentFamily(std::string_view classId, AVBReader& r) {
    const ClassChain* found = fields::findChain(kChains, classId);
    AVBFields map(fields::hintOf(kChains, kHints, found));
    // A whole-object reader that gives false must leave both the reader and the map as they were,
    // because the level-by-level path below goes on with the same two.
    if (found && found->decodeWhole && found->decodeWhole(r, map)) return map.take();
    decodeComponentLevel(r, map);
    // An unknown code is refused only here, after the Component level was read, so an error in
    // that level is reported first. chainOf is called just for its throw.
    const ClassChain& chain = found ? *found : fields::chainOf(kChains, classId);
    if (chain.clip) decodeClipLevel(r, map);
    if (chain.decode) chain.decode(r, map);
    return map.take();
}

AVBPropertyMap decodeComponentFamily(std::string_view classId, const AVBData& payload, AVBByteOrder order) {
    AVBReader r(payload, order);
    return decodeComponentFamily(classId, r);
}

// Writes the levels in the order they are decoded: Component, then Clip if the entry asks for it,
// then the class's own. For SCLP that is three levels, for COMP one. The writer is local, so when
// a count check, a bad value type or an unknown code throws, the caller gets no partial bytes.
AVBBytes encodeComponentFamily(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order) {
    AVBWriter w(order);
    AVBFieldWriter out(w, properties, classId);
    encodeComponentLevel(out);
    const ClassChain& chain = fields::chainOf(kChains, classId);
    if (chain.clip) encodeClipLevel(out);
    if (chain.encode) chain.encode(out);
    return w.take();
}

}  // namespace tovrin::avb::codecs
