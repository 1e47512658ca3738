#include "avb/codecs/TrackGroupCodec.hpp"

#include <array>
#include <bit>
#include <iterator>
#include <span>
#include <string>

#include "avb/AVBFieldRule.hpp"
#include "avb/codecs/ComponentCodec.hpp"
#include "avb/codecs/ComponentFields.hpp"
#include "avb/codecs/ComponentRuns.hpp"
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
constexpr TrackFieldSpec kTrackFields[] = {
    {0x001, "index", TrackField::i16},        {0x002, "attributes", TrackField::ref},
    {0x200, "session_attr", TrackField::ref}, {0x004, "component", TrackField::ref},
    {0x008, "filler_proxy", TrackField::ref}, {0x010, "bob_data", TrackField::ref},
    {0x020, "control_code", TrackField::i16}, {0x040, "control_sub_code", TrackField::i16},
    {0x080, "start_pos", TrackField::i32},    {0x100, "read_only", TrackField::boolean},
};

AVBFieldHint kTrackHint;

// The flags with their bits moved into the order of kTrackFields, so that the
// fields a record holds are visited bit by bit rather than entry by entry.
constexpr unsigned inTableOrder(unsigned flags) noexcept {
    return (flags & 0x003) | ((flags & 0x200) >> 7) | ((flags & 0x1FC) << 1);
}
static_assert([] {
    for (std::size_t i = 0; i < std::size(kTrackFields); ++i)
        if (inTableOrder(kTrackFields[i].bit) != 1u << i) return false;
    return inTableOrder(kMaxTrackFlags) == (1u << std::size(kTrackFields)) - 1;
}());

// A track record as read, before it becomes a row: the lock numbers that may
// follow the records belong in the rows, and a few bytes a record cost less
// than a field collection held open for each row until they are read.
// Only the values the flags select are ever set or read.
struct TrackRecord {
    std::uint16_t flags;
    bool locked;
    std::int16_t lockNumber;
    std::uint32_t values[std::size(kTrackFields)];  // by entry of kTrackFields
};

// The bytes of a record's fields, its flags word aside, for each flags word.
constexpr auto kRecordFieldBytes = [] {
    std::array<std::uint8_t, kMaxTrackFlags + 1> bytes{};
    for (std::size_t flags = 0; flags < bytes.size(); ++flags)
        for (const auto& field : kTrackFields)
            if (flags & field.bit)
                bytes[flags] += field.kind == TrackField::i16 ? 2 : field.kind == TrackField::boolean ? 1 : 4;
    return bytes;
}();

template <typename In>
void readTrackRecord(In& r, TrackRecord& record) {
    const std::uint16_t flags = r.readUInt16();
    if (flags > kMaxTrackFlags) throw AVBError::unknownTrackFlags(flags);
    record.flags = flags;
    record.locked = false;
    for (unsigned present = inTableOrder(flags); present; present &= present - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(present));
        switch (kTrackFields[i].kind) {
            case TrackField::i16:
                record.values[i] = static_cast<std::uint16_t>(r.readInt16());
                break;
            case TrackField::ref:
                record.values[i] = r.readUInt32();
                break;
            case TrackField::i32:
                record.values[i] = static_cast<std::uint32_t>(r.readInt32());
                break;
            case TrackField::boolean:
                record.values[i] = r.readBool() ? 1 : 0;
                break;
        }
    }
}

// The fields in the order they were read, the lock number last.
AVBPropertyMap trackRow(const TrackRecord& record) {
    AVBFields row(kTrackHint);
    const std::uint16_t flags = record.flags;
    row.setMade("flags", [flags]() noexcept { return AVBValue::int_(flags); });
    for (unsigned present = inTableOrder(flags); present; present &= present - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(present));
        const auto& field = kTrackFields[i];
        const std::uint32_t v = record.values[i];
        switch (field.kind) {
            case TrackField::i16:
                row.setMade(field.key, [v]() noexcept { return AVBValue::int_(static_cast<std::int16_t>(v)); });
                break;
            case TrackField::ref:
                row.setMade(field.key, [v]() noexcept { return AVBValue::ref(v); });
                break;
            case TrackField::i32:
                row.setMade(field.key, [v]() noexcept { return AVBValue::int_(static_cast<std::int32_t>(v)); });
                break;
            case TrackField::boolean:
                row.setMade(field.key, [v]() noexcept { return AVBValue::bool_(v != 0); });
                break;
        }
    }
    if (record.locked) {
        const std::int16_t lock = record.lockNumber;
        row.setMade("lock_number", [lock]() noexcept { return AVBValue::int_(lock); });
    }
    return row.take();
}

void setTracks(AVBFields& map, std::span<const TrackRecord> records) {
    std::vector<AVBPropertyMap> rows;
    rows.reserve(records.size());
    for (const auto& record : records) rows.push_back(trackRow(record));
    map.set("tracks", AVBValue::list(std::move(rows)));
}

// Most groups hold a few tracks, whose records stay on the stack.
constexpr std::uint32_t kRecordsOnStack = 8;

void encodeTrackRecord(AVBFieldWriter& out, const AVBPropertyMap& row) {
    AVBFieldWriter t = out.row(row);
    AVBFieldProbe::note(row, "flags", AVBFieldRule::range(0, kMaxTrackFlags));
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
    readFixedInOrder(r, 15, [&](auto& in) {
        AVBLevel::begin(in, 8);
        fields::byte(in, map, "mc_mode");
        fields::i32(in, map, "length");
        fields::i32(in, map, "num_scalars");
        count = static_cast<std::uint32_t>(readSignedCount32(in));
    });
    // Each record takes at least its two flag bytes.
    TrackRecord onStack[kRecordsOnStack];
    std::vector<TrackRecord> onHeap;
    std::span<TrackRecord> records;
    if (count <= kRecordsOnStack) {
        for (std::uint32_t i = 0; i < count; ++i) readTrackRecord(r, onStack[i]);
        records = std::span(onStack, count);
    } else {
        fields::reserveRows(onHeap, count, r, 2);
        for (std::uint32_t i = 0; i < count; ++i) readTrackRecord(r, onHeap.emplace_back());
        records = onHeap;
    }
    AVBLevel::readExtensions(r, "TRKG", [&](std::uint8_t id) {
        if (id != 0x01) return false;
        for (auto& record : records) {
            r.expectTag(kItemI16);
            record.lockNumber = r.readInt16();
            record.locked = true;
        }
        return true;
    });
    setTracks(map, records);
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

// A text of the Component level from its count and the bytes after it, as
// readStringValue makes it.
AVBValue componentText(std::uint16_t count, const std::uint8_t* stored) {
    if (AVBReader::isEmptyTextCount(count)) return AVBReader::emptyTextValue(count);
    return AVBReader::storedTextValue({stored, count}, false);
}
std::size_t componentTextBytes(std::uint16_t count) noexcept {
    return AVBReader::isEmptyTextCount(count) ? 0 : count;
}

// How much of an object decodeWholeGroup read: nothing, the shared levels, or
// all of it.
enum class WholeRead { none, sharedLevels, all };

// Nearly every group has no Component extension, at most kRecordsOnStack
// tracks and no lock numbers: its Component and Track Group levels, texts and
// track records included, are then one run, found with a few peeks (each
// level's start among them) and read with one test of the byte order and no
// check of the bounds or of a tag per field. A composition's own level joins
// the run when it has no blocks. Anything else is left unread for the level
// by level reads, whose fields, checks and errors come in the same order as
// here.
WholeRead decodeWholeGroup(AVBReader& r, AVBFields& map, bool composition) {
    constexpr std::size_t kNameCountAt = runs::kNameCountAt;
    constexpr std::size_t kTailBytes = runs::kComponentFixedBytes - kNameCountAt - 4;
    constexpr std::size_t kGroupFixedBytes = 15, kGroupCountAt = 11;
    const AVBByteOrder order = r.byteOrder();
    const std::uint8_t* at = r.peekRun(kNameCountAt + 2);
    if (!at || !runs::startsLevel(at, 3)) return WholeRead::none;
    const std::uint16_t nameCount = loadOrdered<std::uint16_t>(at + kNameCountAt, order);
    const std::size_t effectCountAt = kNameCountAt + 2 + componentTextBytes(nameCount);
    if (!r.peekRun(effectCountAt + 2)) return WholeRead::none;
    const std::uint16_t effectCount = loadOrdered<std::uint16_t>(at + effectCountAt, order);
    const std::size_t groupAt = effectCountAt + 2 + componentTextBytes(effectCount) + kTailBytes;
    std::size_t end = groupAt + kGroupFixedBytes;
    // The Track Group level's start also says the Component level has no extension.
    if (!r.peekRun(end) || !runs::startsLevel(at + groupAt, 8)) return WholeRead::none;
    const std::uint32_t count = loadOrdered<std::uint32_t>(at + groupAt + kGroupCountAt, order);
    if (count > kRecordsOnStack) return WholeRead::none;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!r.peekRun(end + 2)) return WholeRead::none;
        const std::uint16_t flags = loadOrdered<std::uint16_t>(at + end, order);
        if (flags > kMaxTrackFlags) return WholeRead::none;
        end += 2 + std::size_t{kRecordFieldBytes[flags]};
    }
    // The composition's level starts where the lock numbers would.
    constexpr std::size_t kCompositionBytes = trackgroup::kCompositionFixedBytes + 1;
    const bool withComposition = composition && r.peekRun(end + kCompositionBytes) && runs::startsLevel(at + end, 2) &&
                                 at[end + kCompositionBytes - 1] == AVBLevel::kEnd;
    if (withComposition)
        r.takeRun(end + kCompositionBytes);
    else if (!r.peekRun(end) || (r.peekRun(end + 1) && at[end] == AVBLevel::kExtension))
        return WholeRead::none;
    else
        r.takeRun(end);
    TrackRecord records[kRecordsOnStack];
    readCheckedRunInOrder(at, order, [&](auto& in) __attribute__((always_inline)) {
        runs::readComponentHead(in, map);
        in.readUInt16();
        AVBValue name = componentText(nameCount, in.here());
        map.setMade("name", [&name]() noexcept { return std::move(name); });
        in.skip(componentTextBytes(nameCount));
        in.readUInt16();
        AVBValue effect = componentText(effectCount, in.here());
        map.setMade("effect_id", [&effect]() noexcept { return std::move(effect); });
        in.skip(componentTextBytes(effectCount));
        runs::readComponentTail(in, map);
        AVBLevel::begin(in, 8);
        fields::byte(in, map, "mc_mode");
        fields::i32(in, map, "length");
        fields::i32(in, map, "num_scalars");
        in.readUInt32();
        for (std::uint32_t i = 0; i < count; ++i) readTrackRecord(in, records[i]);
        setTracks(map, std::span(records, count));
        if (withComposition) {
            trackgroup::readCompositionFields(in, map);
            AVBLevel::end(in);
        }
    });
    return withComposition ? WholeRead::all : WholeRead::sharedLevels;
}

}  // namespace

AVBPropertyMap decodeTrackGroupFamily(std::string_view classId, AVBReader& r) {
    const auto* found = fields::findChain(kChains, classId);
    AVBFields map(fields::hintOf(kChains, kHints, found));
    const bool composition = found && found->decode == trackgroup::decodeCompositionLevel;
    switch (found ? decodeWholeGroup(r, map, composition) : WholeRead::none) {
        case WholeRead::none:
            decodeComponentLevel(r, map);
            decodeTrackGroupLevel(r, map);
            [[fallthrough]];
        case WholeRead::sharedLevels:
            (found ? *found : fields::chainOf(kChains, classId)).decode(r, map);
            break;
        case WholeRead::all:
            break;
    }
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
