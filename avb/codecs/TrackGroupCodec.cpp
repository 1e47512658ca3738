#include "avb/codecs/TrackGroupCodec.hpp"

#include <iterator>
#include <string>

#include "avb/codecs/ComponentCodec.hpp"
#include "avb/codecs/ComponentFields.hpp"
#include "avb/codecs/TrackGroupClassLevels.hpp"
#include "platform/Hex.hpp"

namespace tovrin::avb::codecs {

namespace {

using fields::kItemI16;
using fields::kItemRef;

// A track record is a u16 flags word and the fields its bits select, in this
// order (0x200 comes third, not in bit order).
enum class TrackField { i16, ref, i32, boolean };
struct TrackFieldSpec {
    std::uint16_t bit;
    AVBKey key;
    TrackField kind;
};
const TrackFieldSpec kTrackFields[] = {
    {0x001, "index", TrackField::i16},        {0x002, "attributes", TrackField::ref},
    {0x200, "session_attr", TrackField::ref}, {0x004, "component", TrackField::ref},
    {0x008, "filler_proxy", TrackField::ref}, {0x010, "bob_data", TrackField::ref},
    {0x020, "control_code", TrackField::i16}, {0x040, "control_sub_code", TrackField::i16},
    {0x080, "start_pos", TrackField::i32},    {0x100, "read_only", TrackField::boolean},
};

AVBFieldHint kTrackHint;

// Into `row`, made where it stays: a collection that is placing its values
// stops doing so when it is moved.
void decodeTrackRecord(AVBReader& r, AVBFields& row) {
    const std::uint16_t flags = r.readUInt16();
    if (flags > kMaxTrackFlags) throw AVBError::unknownTrackFlags(flags);
    row.set("flags", AVBValue::int_(flags));
    for (const auto& field : kTrackFields) {
        if (!(flags & field.bit)) continue;
        switch (field.kind) {
            case TrackField::i16:
                fields::i16(r, row, field.key);
                break;
            case TrackField::ref:
                fields::ref(r, row, field.key);
                break;
            case TrackField::i32:
                fields::i32(r, row, field.key);
                break;
            case TrackField::boolean:
                fields::boolean(r, row, field.key);
                break;
        }
    }
}

void encodeTrackRecord(AVBFieldWriter& out, const AVBPropertyMap& row) {
    AVBFieldWriter t = out.row(row);
    const auto flagsValue = intValue(row, "flags");
    if (!flagsValue) {
        t.writer().writeUInt16(0);
        return;
    }
    // Bits above the known ones select no field, and the decoder refuses the
    // whole track for them; writing them would make the object unreadable.
    const std::int32_t flags = *flagsValue;
    if (flags < 0 || flags > kMaxTrackFlags) {
        const std::string hexText = platform::hexNumber(static_cast<std::uint32_t>(flags), 1, platform::HexCase::lower);
        throw AVBLevel::rangeError(out.classId(), "flags", std::to_string(flags) + " (0x" + hexText + ")", "0…1023");
    }
    t.writer().writeUInt16(static_cast<std::uint16_t>(flags));
    for (const auto& field : kTrackFields) {
        if (!(flags & field.bit)) continue;
        switch (field.kind) {
            case TrackField::i16:
                t.i16(field.key);
                break;
            case TrackField::ref:
                t.ref(field.key);
                break;
            case TrackField::i32:
                t.i32(field.key);
                break;
            case TrackField::boolean:
                t.boolean(field.key);
                break;
        }
    }
}

}  // namespace

void decodeTrackGroupLevel(AVBReader& r, AVBFields& map) {
    std::uint32_t count = 0;
    readFixed(r, 15, [&](auto& in) {
        AVBLevel::begin(in, 8);
        fields::byte(in, map, "mc_mode");
        fields::i32(in, map, "length");
        fields::i32(in, map, "num_scalars");
        count = static_cast<std::uint32_t>(readSignedCount32(in));
    });
    // Each record takes at least its two flag bytes.
    // Rows stay open until the lock numbers that may follow them are read.
    std::vector<AVBFields> tracks;
    fields::reserveRows(tracks, count, r, 2);
    for (std::uint32_t i = 0; i < count; ++i) decodeTrackRecord(r, tracks.emplace_back(kTrackHint));
    AVBLevel::readExtensions(r, "TRKG", [&](std::uint8_t id) {
        if (id != 0x01) return false;
        for (auto& row : tracks) {
            r.expectTag(kItemI16);
            row.set("lock_number", AVBValue::int_(r.readInt16()));
        }
        return true;
    });
    std::vector<AVBPropertyMap> rows;
    rows.reserve(tracks.size());
    for (auto& row : tracks) rows.push_back(row.take());
    map.set("tracks", AVBValue::list(std::move(rows)));
}

void encodeTrackGroupLevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, 8);
    out.byteLow("mc_mode");
    out.i32("length");
    out.i32("num_scalars");
    const auto& tracks = rowsOf(out.map(), "tracks");
    AVBLevel::checkCount(out.classId(), "tracks", tracks.size(), 0x7FFFFFFF);
    w.writeUInt32(static_cast<std::uint32_t>(tracks.size()));
    bool anyLock = false;
    for (const auto& row : tracks) {
        encodeTrackRecord(out, row);
        anyLock = anyLock || row.contains("lock_number");
    }
    if (!anyLock) return;
    AVBLevel::beginExtension(w, 0x01);
    for (const auto& row : tracks) {
        w.writeUInt8(kItemI16);
        out.row(row).i16("lock_number");
    }
}

void decodeTrackEffectLevel(AVBReader& r, AVBFields& map, bool final) {
    AVBLevel::begin(r, 6);
    trackgroup::decodeEffectInfoFields(r, map);
    AVBLevel::readExtensions(r, "TKFX", [&](std::uint8_t id) {
        if (id != 0x02) return false;
        fields::itemType(r, kItemRef);
        fields::ref(r, map, "trackman");
        return true;
    });
    if (final) AVBLevel::end(r);
}

void encodeTrackEffectLevel(AVBFieldWriter& out, bool final) {
    AVBLevel::begin(out.writer(), 6);
    trackgroup::encodeEffectInfoFields(out);
    if (out.map().contains("trackman")) {
        fields::beginItem(out.writer(), 0x02, kItemRef);
        out.ref("trackman");
    }
    if (final) AVBLevel::end(out.writer());
}

namespace {

// The levels after the Track Group level, by class code; constant, so each
// code is matched against a word known at compile time.
struct ClassChain {
    std::string_view classId;
    void (*decode)(AVBReader&, AVBFields&);
    void (*encode)(AVBFieldWriter&);
};

using namespace trackgroup;

constexpr ClassChain kChains[] = {
    {"TRKG", [](AVBReader&, AVBFields&) {}, [](AVBFieldWriter&) {}},
    {"CMPO", decodeCompositionLevel, encodeCompositionLevel},
    {"TKFX", [](AVBReader& r, AVBFields& m) { decodeTrackEffectLevel(r, m, true); },
     [](AVBFieldWriter& out) { encodeTrackEffectLevel(out, true); }},
    {"PVOL",
     [](AVBReader& r, AVBFields& m) {
         decodeTrackEffectLevel(r, m, false);
         decodePanVolumeEffectLevel(r, m);
     },
     [](AVBFieldWriter& out) {
         encodeTrackEffectLevel(out, false);
         encodePanVolumeEffectLevel(out);
     }},
    {"TNFX", decodeTransitionEffectLevels, encodeTransitionEffectLevels},
    {"WARP", decodeTimeWarpLevel, encodeTimeWarpLevel},
    {"MASK",
     [](AVBReader& r, AVBFields& m) {
         decodeTimeWarpLevel(r, m);
         decodeCaptureMaskLevel(r, m);
     },
     [](AVBFieldWriter& out) {
         encodeTimeWarpLevel(out);
         encodeCaptureMaskLevel(out);
     }},
    {"STRB",
     [](AVBReader& r, AVBFields& m) {
         decodeTimeWarpLevel(r, m);
         decodeStrobeEffectLevel(r, m);
     },
     [](AVBFieldWriter& out) {
         encodeTimeWarpLevel(out);
         encodeStrobeEffectLevel(out);
     }},
    {"SPED",
     [](AVBReader& r, AVBFields& m) {
         decodeTimeWarpLevel(r, m);
         decodeMotionEffectLevel(r, m);
     },
     [](AVBFieldWriter& out) {
         encodeTimeWarpLevel(out);
         encodeMotionEffectLevel(out);
     }},
    {"REPT",
     [](AVBReader& r, AVBFields& m) {
         decodeTimeWarpLevel(r, m);
         decodeRepeatLevel(r, m);
     },
     [](AVBFieldWriter& out) {
         encodeTimeWarpLevel(out);
         encodeRepeatLevel(out);
     }},
    {"RSET", decodeEssenceGroupLevel, encodeEssenceGroupLevel},
    {"SLCT", decodeSelectorLevel, encodeSelectorLevel},
};

AVBFieldHint kHints[std::size(kChains) + 1];

}  // namespace

AVBPropertyMap decodeTrackGroupFamily(std::string_view classId, AVBReader& r) {
    const auto* found = fields::findChain(kChains, classId);
    AVBFields map(fields::hintOf(kChains, kHints, found));
    decodeComponentLevel(r, map);
    decodeTrackGroupLevel(r, map);
    (found ? *found : fields::chainOf(kChains, classId)).decode(r, map);
    return map.take();
}

AVBPropertyMap decodeTrackGroupFamily(std::string_view classId, const AVBData& payload, AVBByteOrder order) {
    AVBReader r(payload, order);
    return decodeTrackGroupFamily(classId, r);
}

AVBBytes encodeTrackGroupFamily(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order) {
    AVBWriter w(order);
    AVBFieldWriter out(w, properties, classId);
    encodeComponentLevel(out);
    encodeTrackGroupLevel(out);
    fields::chainOf(kChains, classId).encode(out);
    return w.take();
}

}  // namespace tovrin::avb::codecs
