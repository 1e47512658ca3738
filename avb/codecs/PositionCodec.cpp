/*
 * Reads and writes position objects, which are built as a chain of up to four levels, each class
 * adding one to the class before it. The family functions run the levels in order and stop at the
 * one that belongs to the class, passing a final flag so that only the last level handles the end
 * byte. Decoding collects the fields of the whole chain in one flat property map, and encoding
 * takes them from such a map. Within a level, the reading and writing order must match, since the
 * fixed fields are known only by position.
 */
#include "avb/codecs/PositionCodec.hpp"

#include <string>

#include "avb/AVBLevel.hpp"
#include "avb/codecs/ComponentFields.hpp"

namespace tovrin::avb::codecs {

namespace {

// --- Position: 02 01, u32 lo, u32 hi; block 1 the MobID (level code "APOS"
// for every class of the chain); 03 only when it is the last level.

void decodePositionLevel(AVBReader& r, AVBFields& map, bool final) {
    AVBLevel::begin(r, 1);
    fields::u32(r, map, "mob_id_lo");
    fields::u32(r, map, "mob_id_hi");
    AVBLevel::readExtensions(r, "APOS", [&](std::uint8_t id) {
        if (id != 0x01) return false;
        readMobIDItem(r, map);
        return true;
    });
    // When another level follows, there is no end byte at this point, and reading one would
    // swallow the start of that level.
    if (final) AVBLevel::end(r);
}

void encodePositionLevel(AVBFieldWriter& out, bool final) {
    AVBLevel::begin(out.writer(), 1);
    out.u32("mob_id_lo");
    out.u32("mob_id_hi");
    writeMobIDBlock(out, 0x01);
    if (final) AVBLevel::end(out.writer());
}

// --- BOB Position: 02 01, i32 sample, i32 length, i16 type, i16 index.

void decodeBOBPositionLevel(AVBReader& r, AVBFields& map, bool final) {
    // This level and the DID level have no extension loop, so the end byte or the next level comes
    // straight after the last fixed field.
    AVBLevel::begin(r, 1);
    fields::i32(r, map, "sample_num");
    fields::i32(r, map, "length");
    fields::i16(r, map, "track_type");
    fields::i16(r, map, "track_index");
    if (final) AVBLevel::end(r);
}

void encodeBOBPositionLevel(AVBFieldWriter& out, bool final) {
    AVBLevel::begin(out.writer(), 1);
    out.i32("sample_num");
    out.i32("length");
    out.i16("track_type");
    out.i16("track_index");
    if (final) AVBLevel::end(out.writer());
}

// --- DID Position: 02 01, i32 strip, 64-bit offset and length, bool.

void decodeDIDPositionLevel(AVBReader& r, AVBFields& map, bool final) {
    AVBLevel::begin(r, 1);
    fields::i32(r, map, "strip");
    fields::u64(r, map, "offset");
    fields::u64(r, map, "byte_length");
    fields::boolean(r, map, "spos_invalid");
    if (final) AVBLevel::end(r);
}

void encodeDIDPositionLevel(AVBFieldWriter& out, bool final) {
    AVBLevel::begin(out.writer(), 1);
    out.i32("strip");
    out.u64("offset");
    out.u64("byte_length");
    out.boolean("spos_invalid");
    if (final) AVBLevel::end(out.writer());
}

// --- MPG Position: 02 01, i16 discards, bool, i16 leader length n; when n > 0
// a u16 (2n, not kept) and n picture records (byte type, i32 length); 03.

constexpr std::uint64_t kPictureRecordBytes = 5;
// Both counts are signed 16-bit and the second one is twice the first.
constexpr std::uint64_t kMaxPictureRecords = 16383;

void decodeMPGPositionLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, 1);
    fields::i16(r, map, "trailing_discards");
    fields::boolean(r, map, "need_seq_hdr");
    // Zero and negative lengths both mean that no records follow, not even the u16. The value is
    // still kept under "leader_length", next to an empty list.
    const std::int16_t leaderLength = r.readInt16();
    map.set("leader_length", AVBValue::int_(leaderLength));
    std::vector<AVBPropertyMap> records;
    if (leaderLength > 0) {
        // The doubled count is skipped without being compared with the first one; the encoder
        // computes it anew.
        r.readUInt16();
        const auto count = static_cast<std::uint64_t>(leaderLength);
        // The check comes before the reserve, so a count too large for the payload fails without
        // allocating. Three records need 3 * 5 = 15 bytes.
        r.requireElements(count, kPictureRecordBytes);
        records.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            AVBFields record;
            fields::byte(r, record, "picture_type");
            fields::i32(r, record, "length");
            records.push_back(record.take());
        }
    }
    map.set("fields", AVBValue::list(std::move(records)));
    AVBLevel::end(r);
}

void encodeMPGPositionLevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, 1);
    out.i16("trailing_discards");
    out.boolean("need_seq_hdr");
    const auto& records = rowsOf(out.map(), "fields");
    // At the limit the second count is 2 * 16383 = 32766, which still fits a signed 16-bit field;
    // one more record would give 32768.
    AVBLevel::checkCount(out.classId(), "fields", records.size(), kMaxPictureRecords);
    const auto count = static_cast<std::uint16_t>(records.size());
    // The length written is the number of rows, and "leader_length" is not consulted, so changing
    // the leader means changing the rows.
    w.writeUInt16(count);
    if (count > 0) {
        // Written only with records, to mirror the decoder, which expects no second count after a
        // zero. Three rows give 3, then 6, then the records.
        w.writeUInt16(static_cast<std::uint16_t>(2 * count));
        for (const auto& record : records) {
            AVBFieldWriter p = out.row(record);
            p.byteLow("picture_type");
            p.i32("length");
        }
    }
    AVBLevel::end(w);
}

enum class PositionClass { apos, abob, didp, mpgp };

// Matches the code exactly and throws for one outside the family, when decoding as well as when
// encoding.
PositionClass classOf(std::string_view classId) {
    if (classId == "APOS") return PositionClass::apos;
    if (classId == "ABOB") return PositionClass::abob;
    if (classId == "DIDP") return PositionClass::didp;
    if (classId == "MPGP") return PositionClass::mpgp;
    throw AVBError::cannotEncode(std::string(classId));
}

}  // namespace

AVBPropertyMap decodePositionFamily(std::string_view classId, AVBReader& r) {
    AVBFields map;
    // The first level is common to the four classes, so it runs before the class is looked up. An
    // unlisted code is thus rejected only after this level.
    decodePositionLevel(r, map, classId == "APOS");
    const PositionClass kind = classOf(classId);
    if (kind == PositionClass::apos) return map.take();
    // From here each level runs only if the class reaches it. MPGP passes false to the first three
    // levels, and its own level reads the end byte.
    decodeBOBPositionLevel(r, map, kind == PositionClass::abob);
    if (kind == PositionClass::abob) return map.take();
    decodeDIDPositionLevel(r, map, kind == PositionClass::didp);
    if (kind == PositionClass::didp) return map.take();
    decodeMPGPositionLevel(r, map);
    return map.take();
}

AVBPropertyMap decodePositionFamily(std::string_view classId, const AVBData& payload, AVBByteOrder order) {
    AVBReader r(payload, order);
    return decodePositionFamily(classId, r);
}

AVBBytes encodePositionFamily(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order) {
    AVBWriter w(order);
    AVBFieldWriter out(w, properties, classId);
    encodePositionLevel(out, classId == "APOS");
    const PositionClass kind = classOf(classId);
    if (kind != PositionClass::apos) {
        encodeBOBPositionLevel(out, kind == PositionClass::abob);
        if (kind != PositionClass::abob) {
            encodeDIDPositionLevel(out, kind == PositionClass::didp);
            // The last level takes no final flag, because no class continues past it.
            if (kind == PositionClass::mpgp) encodeMPGPositionLevel(out);
        }
    }
    return w.take();
}

}  // namespace tovrin::avb::codecs
