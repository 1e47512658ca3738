// ABIN and BINF: the bin object that is the root of a bin file.
#include "avb/AVBCodecs.hpp"
#include "avb/AVBLevel.hpp"

namespace tovrin::avb {

namespace {

constexpr std::uint8_t kSmallBin = 0x0E;
constexpr std::uint8_t kLargeBin = 0x0F;
constexpr std::size_t kSiftedRecords = 6;
// One item in the stream: mob 4, x 2, y 2, keyframe 4 and user_placed 1 byte make 13.
constexpr std::uint64_t kItemBytes = 13;
constexpr std::uint64_t kMinSortRecordBytes = 3;

AVBFieldHint kItemHint;

// One item from the run of all of them.
template <typename In>
AVBPropertyMap readItem(In& in) {
    AVBFields row(kItemHint);
    // The reads go in stream order, while the row is filled in order of key name, so the values
    // wait in locals. Moving a read down to its setMade call would take the wrong bytes.
    const std::uint32_t mob = in.readUInt32();
    const std::int16_t x = in.readInt16();
    const std::int16_t y = in.readInt16();
    const std::int32_t keyframe = in.readInt32();
    const bool userPlaced = in.readBool();
    // One item per mob of the bin: each value is made in its place.
    row.setMade("keyframe", [keyframe]() noexcept { return AVBValue::int_(keyframe); });
    row.setMade("mob", [mob]() noexcept { return AVBValue::ref(mob); });
    row.setMade("user_placed", [userPlaced]() noexcept { return AVBValue::bool_(userPlaced); });
    row.setMade("x", [x]() noexcept { return AVBValue::int_(x); });
    row.setMade("y", [y]() noexcept { return AVBValue::int_(y); });
    return row.take();
}

}  // namespace

AVBPropertyMap AVBCodecs::decodeBin(std::string_view classId, const AVBData& payload, AVBByteOrder order) {
    AVBReader r(payload, order);
    return decodeBin(classId, r);
}

// Reads the bin strictly front to back. Nothing in the stream names a field or gives its offset,
// so a read that is dropped, added or resized shifts whatever follows it. The class id matters
// only near the end, where BINF has one more level.
AVBPropertyMap AVBCodecs::decodeBin(std::string_view classId, AVBReader& r) {
    r.expectTag(AVBLevel::kStart);
    const std::uint8_t version = r.readUInt8();
    if (version != kSmallBin && version != kLargeBin) throw AVBError::unexpectedTag(version, kSmallBin);
    AVBFields map;
    map.set("large_bin", AVBValue::bool_(version == kLargeBin));
    map.set("view_setting", AVBValue::ref(r.readUInt32()));
    map.set("uid", AVBValue::uint(r.readUInt64()));

    // The version byte sets the width of the count: four bytes for a large bin, two for a small
    // one.
    const std::uint32_t itemCount = version == kLargeBin ? r.readUInt32() : r.readUInt16();
    // Done before the reserve, so a count the payload cannot hold fails here and not as a huge
    // allocation: 1000 items need 13000 bytes left.
    r.requireElements(itemCount, kItemBytes);
    std::vector<AVBPropertyMap> items;
    items.reserve(itemCount);
    // Every item has the same size and the count was checked against the
    // bytes left: all of them are one run, read without a check per item.
    const std::uint8_t* at = r.takeRun(std::size_t{itemCount} * kItemBytes);
    readRunInOrder(at, r.byteOrder(), [&](auto& in) {
        for (std::uint32_t i = 0; i < itemCount; ++i) items.push_back(readItem(in));
    });
    map.set("items", AVBValue::list(std::move(items)));

    map.set("display_mask", AVBValue::int_(r.readInt32()));
    map.set("display_mode", AVBValue::int_(r.readInt16()));
    map.set("sifted", AVBValue::bool_(r.readBool()));

    std::vector<AVBPropertyMap> sifted;
    sifted.reserve(kSiftedRecords);
    // The stream has no count for these: six records are read even when fewer are in use, and
    // encodeBin fills its list up to six to match.
    for (std::size_t i = 0; i < kSiftedRecords; ++i) {
        AVBFields row;
        row.set("method", AVBValue::int_(r.readInt16()));
        row.set("string", r.readStringValue(false));
        row.set("column", r.readStringValue(false));
        sifted.push_back(row.take());
    }
    map.set("sifted_settings", AVBValue::list(std::move(sifted)));

    const std::int16_t sortCount = r.readInt16();
    // The count is signed in the stream, so 0xFFFF reads as -1. It is refused before the casts
    // below would turn it into a huge size.
    if (sortCount < 0) throw AVBError::truncated();
    r.requireElements(static_cast<std::uint64_t>(sortCount), kMinSortRecordBytes);
    std::vector<AVBPropertyMap> sorts;
    sorts.reserve(static_cast<std::size_t>(sortCount));
    for (std::int16_t i = 0; i < sortCount; ++i) {
        AVBFields row;
        row.set("direction", AVBValue::int_(r.readUInt8()));
        row.set("column", r.readStringValue(false));
        sorts.push_back(row.take());
    }
    map.set("sort_columns", AVBValue::list(std::move(sorts)));

    map.set("mac_font", AVBValue::int_(r.readInt16()));
    map.set("mac_font_size", AVBValue::int_(r.readInt16()));
    map.set("mac_image_scale", AVBValue::int_(r.readInt16()));
    map.set("home_rect", AVBValue::dict(r.readRect()));
    map.set("background_color", AVBValue::dict(r.readRGB()));
    map.set("foreground_color", AVBValue::dict(r.readRGB()));
    map.set("ql_image_scale", AVBValue::int_(r.readInt16()));
    map.set("attributes", AVBValue::ref(r.readUInt32()));
    map.set("was_iconic", AVBValue::bool_(r.readBool()));
    // BINF opens a second level here without closing the first, and the one end byte below serves
    // both classes.
    if (classId == "BINF") {
        AVBLevel::begin(r, 0x01);
        map.set("binf_attributes", AVBValue::ref(r.readUInt32()));
    }
    AVBLevel::end(r);
    return map.take();
}

AVBBytes AVBCodecs::encodeBin(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order) {
    // Static, so the pointers below stay valid when a list is missing; a missing list is then
    // written like an empty one.
    static const std::vector<AVBPropertyMap> noRows;
    const auto* items = listValue(properties, "items");
    if (!items) items = &noRows;
    const auto* sifted = listValue(properties, "sifted_settings");
    if (!sifted) sifted = &noRows;
    const auto* sorts = listValue(properties, "sort_columns");
    if (!sorts) sorts = &noRows;

    // More than 65535 items force the large form whatever large_bin says: in a 16-bit count 65536
    // would wrap to 0.
    const bool large = boolValue(properties, "large_bin").value_or(false) || items->size() > 65535;
    AVBLevel::checkCount(classId, "items", items->size(), 0xFFFFFFFFu);
    // decodeBin takes this count as a signed 16-bit number, hence 32767 and not 65535.
    AVBLevel::checkCount(classId, "sort_columns", sorts->size(), 32767);

    AVBWriter w(order);
    w.reserve(128 + kItemBytes * items->size());
    AVBFieldWriter out(w, properties, classId);
    w.writeUInt8(AVBLevel::kStart);
    w.writeUInt8(large ? kLargeBin : kSmallBin);
    out.ref("view_setting");
    out.u64("uid");
    if (large)
        w.writeUInt32(static_cast<std::uint32_t>(items->size()));
    else
        w.writeUInt16(static_cast<std::uint16_t>(items->size()));
    for (const auto& item : *items) {
        auto row = out.row(item);
        row.ref("mob");
        row.i16("x");
        row.i16("y");
        row.i32("keyframe");
        row.boolean("user_placed");
    }
    out.i32("display_mask");
    out.i16("display_mode");
    out.boolean("sifted");
    static const AVBPropertyMap emptyRow;
    for (std::size_t i = 0; i < kSiftedRecords; ++i) {
        // Short lists are filled up with the empty row and entries past the sixth are dropped: a
        // list of two gives two real records and four empty ones. Both arms are lvalues, so
        // choosing copies no row.
        auto row = out.row(i < sifted->size() ? (*sifted)[i] : emptyRow);
        row.i16("method");
        row.stringOrNull("string");
        row.stringOrNull("column");
    }
    w.writeInt16(static_cast<std::int16_t>(sorts->size()));
    for (const auto& sort : *sorts) {
        auto row = out.row(sort);
        row.byteLow("direction");
        row.stringOrNull("column");
    }
    out.i16("mac_font");
    out.i16("mac_font_size");
    out.i16("mac_image_scale");
    out.rect("home_rect");
    out.rgb("background_color");
    out.rgb("foreground_color");
    out.i16("ql_image_scale");
    out.ref("attributes");
    out.boolean("was_iconic");
    if (classId == "BINF") {
        AVBLevel::begin(w, 0x01);
        // decodeBin stores these four bytes as binf_attributes. A map without that reference can
        // give the number as unknown_s32 instead; with neither, zero is written, so the level
        // keeps its size.
        if (auto ref = refValue(properties, "binf_attributes"))
            w.writeUInt32(*ref);
        else
            w.writeInt32(intValue(properties, "unknown_s32").value_or(0));
    }
    AVBLevel::end(w);
    return w.take();
}

}  // namespace tovrin::avb
