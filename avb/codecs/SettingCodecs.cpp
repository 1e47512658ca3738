/*
 * Converts setting objects and their relatives between binary levels and property maps: a typed
 * parameter value, the common fields of a setting, the columns of a bin view, and plain counted
 * byte blocks. Decoders check counts from the file against the bytes left before reserving or
 * reading, and encoders check sizes against what the matching decoder's count can hold. Field
 * order is the same in both directions and must stay so. The common setting level handles no end
 * byte, so a level that does has to follow it; the others close themselves.
 */
#include "avb/codecs/SettingCodecs.hpp"

#include "avb/codecs/MediaDescriptorFields.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::avb::codecs {

namespace {

using namespace descriptor_fields;

constexpr std::uint8_t kPRITVersion = 2;
constexpr std::uint8_t kSettingVersion = 6;
constexpr std::uint8_t kBinViewVersion = 10;
constexpr std::uint8_t kByteBlockVersion = 1;

// PRIT value types.
constexpr std::int32_t kIntValue = 1;
constexpr std::int32_t kDoubleValue = 2;
constexpr std::int32_t kRefValue = 4;

// Smallest column record: an empty counted string, two u16 and a bool.
constexpr std::uint64_t kMinColumnBytes = 7;
// Smallest format descriptor record: three tags, a u16, two u32, no bytes.
constexpr std::uint64_t kMinFormatDescriptorBytes = 13;

// Builds the error without throwing it, so both switches over the value type can use it in their
// own throw.
AVBError unknownValueType(std::int32_t type) {
    return AVBError::invalidPropertyValue("PRIT value_type " + std::to_string(type));
}

AVBPropertyMap readColumn(AVBReader& r) {
    AVBFields row;
    row.set("title", r.readStringValue(false));
    row.set("format", AVBValue::int_(r.readInt16()));
    row.set("type", AVBValue::int_(r.readInt16()));
    row.set("hidden", AVBValue::bool_(r.readBool()));
    return row.take();
}

AVBPropertyMap readFormatDescriptor(AVBReader& r) {
    AVBFields row;
    r.expectTag(kItemE);
    row.set("vcid_free_column_id", AVBValue::int_(r.readInt16()));
    r.expectTag(kItemG);
    // The length stands before the prefix, but the bytes it counts come after the prefix. It is
    // therefore held back and checked only once the prefix has been read.
    const std::uint64_t length = readSignedCount32(r);
    r.expectTag(kItemL);
    row.set("format_descriptor_prefix", AVBValue::int_(r.readInt32()));
    if (length > static_cast<std::uint64_t>(r.remaining())) throw AVBError::truncated();
    AVBData bytes = r.readData(static_cast<std::int64_t>(length));
    // The readable text is filled in only when the bytes are valid UTF-8 and is empty otherwise.
    // The raw bytes are kept in both cases, so writing the row back loses nothing.
    const bool utf8 = platform::isValidUtf8(bytes.bytes());
    row.set("format_descriptor",
            AVBValue::string(utf8 ? std::string(bytes.bytes().begin(), bytes.bytes().end()) : std::string(),
                             AVBStringForm::macRoman));
    // This has to come last, because the move gives away the bytes that the text above is copied
    // from.
    row.set("format_descriptor_raw", AVBValue::data(std::move(bytes)));
    return row.take();
}

void writeFormatDescriptor(AVBFieldWriter& row) {
    AVBWriter& w = row.writer();
    // The raw bytes win, so an edit of the readable text reaches the file
    // only once the raw key is removed.
    std::span<const std::uint8_t> bytes;
    // With neither key present the span stays empty, and the record is written with length 0 and
    // no bytes.
    if (const AVBData* raw = dataValue(row.map(), "format_descriptor_raw"))
        bytes = raw->bytes();
    else if (auto text = textValue(row.map(), "format_descriptor"))
        bytes = platform::bytesOf(*text);
    // An oversized run is reported under the raw key even if it came from the text.
    checkByteCount(row, "format_descriptor_raw", bytes.size(), kMaxInt32);
    w.writeUInt8(kItemE);
    row.i16("vcid_free_column_id");
    w.writeUInt8(kItemG);
    w.writeUInt32(static_cast<std::uint32_t>(bytes.size()));
    w.writeUInt8(kItemL);
    row.i32("format_descriptor_prefix");
    w.writeData(bytes);
}

}  // namespace

void decodePRITLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kPRITVersion);
    map.set("uuid", AVBValue::string(r.readUUID(), AVBStringForm::macRoman));
    const std::int16_t type = r.readInt16();
    map.set("value_type", AVBValue::int_(type));
    // The type decides how many bytes the value takes: four for an int or a reference, eight for a
    // double. An unknown type such as 3 must throw, because the position of the name after it
    // could not be found.
    switch (type) {
        case kIntValue:
            map.set("value", AVBValue::int_(r.readInt32()));
            break;
        case kDoubleValue:
            map.set("value", AVBValue::double_(r.readDouble()));
            break;
        case kRefValue:
            map.set("value", AVBValue::ref(r.readUInt32()));
            break;
        default:
            throw unknownValueType(type);
    }
    map.set("name", r.readStringValue(false));
    map.set("enable", AVBValue::bool_(r.readBool()));
    map.set("control_track", AVBValue::ref(r.readUInt32()));
    readOnlyBlock(r, "PRIT", kItemB, [&] { map.set("contribs_to_sig", AVBValue::bool_(r.readBool())); });
    AVBLevel::end(r);
}

void encodePRITLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kPRITVersion);
    out.uuid("uuid");
    std::int32_t type = kIntValue;
    // A map without an `int` type is written as an int value, with 1 as its type, so that the type
    // field and the value after it agree.
    if (auto stored = intValue(out.map(), "value_type")) {
        out.i16("value_type");
        type = *stored;
    } else {
        out.writer().writeInt16(static_cast<std::int16_t>(kIntValue));
    }
    // The type selects the encoding, not the kind of value held in the map, so a change from int
    // to double has to update "value_type" as well.
    switch (type) {
        case kIntValue:
            out.i32("value");
            break;
        case kDoubleValue:
            out.float64("value");
            break;
        case kRefValue:
            out.ref("value");
            break;
        default:
            throw unknownValueType(type);
    }
    out.stringOrNull("name");
    out.boolean("enable");
    out.ref("control_track");
    if (beginBlock(out, 0x01, "contribs_to_sig", kItemB)) out.boolean("contribs_to_sig");
    AVBLevel::end(out.writer());
}

// Reads no end byte, since this is the shared beginning of an object whose own level comes next.
void decodeSettingLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kSettingVersion);
    map.set("name", r.readStringValue(false));
    map.set("kind", r.readStringValue(false));
    map.set("attr_count", AVBValue::int_(r.readInt16()));
    map.set("attr_type", AVBValue::int_(r.readInt16()));
    map.set("attributes", AVBValue::ref(r.readUInt32()));
}

void encodeSettingLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kSettingVersion);
    out.string("name");
    out.string("kind");
    out.i16("attr_count");
    out.i16("attr_type");
    out.ref("attributes");
}

void decodeBinViewLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kBinViewVersion);
    const std::uint16_t count = r.readUInt16();
    // A column takes at least 2 + 2 + 2 + 1 = 7 bytes, so a count of 3 with 20 bytes left fails
    // here, before the reserve.
    r.requireElements(count, kMinColumnBytes);
    std::vector<AVBPropertyMap> columns;
    columns.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) columns.push_back(readColumn(r));
    map.set("columns", AVBValue::list(std::move(columns)));
    readOnlyBlock(r, "BVst", kItemE, [&] {
        // This runs only if the block is in the file. A block with no descriptors gives an empty
        // list, while a missing block sets no key, and the encoder keeps the two apart.
        const std::uint64_t descriptorCount = readSignedCount16(r);
        r.requireElements(descriptorCount, kMinFormatDescriptorBytes);
        std::vector<AVBPropertyMap> descriptors;
        descriptors.reserve(static_cast<std::size_t>(descriptorCount));
        for (std::uint64_t i = 0; i < descriptorCount; ++i) descriptors.push_back(readFormatDescriptor(r));
        map.set("format_descriptors", AVBValue::list(std::move(descriptors)));
    });
    AVBLevel::end(r);
}

void encodeBinViewLevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, kBinViewVersion);
    const auto columns = rowsOf(out.map(), "columns");
    AVBLevel::checkCount(out.classId(), "columns", columns.size(), kMaxUInt16);
    w.writeUInt16(static_cast<std::uint16_t>(columns.size()));
    for (const auto& column : columns) {
        // The row writer looks up its keys in the column but writes to the same output, so the
        // columns follow one another directly.
        AVBFieldWriter row = out.row(column);
        row.string("title");
        row.i16("format");
        row.i16("type");
        row.boolean("hidden");
    }
    // Written only for a `list`: a key of another case has no rows to give.
    if (const auto* descriptors = listValue(out.map(), "format_descriptors")) {
        // The limit is lower than for the columns because this count is read back as a signed
        // 16-bit number, 32767 at most, while the column count is unsigned.
        AVBLevel::checkCount(out.classId(), "format_descriptors", descriptors->size(), kMaxInt16);
        AVBLevel::beginExtension(w, 0x01);
        w.writeUInt8(kItemE);
        w.writeUInt16(static_cast<std::uint16_t>(descriptors->size()));
        for (const auto& descriptor : *descriptors) {
            AVBFieldWriter row = out.row(descriptor);
            writeFormatDescriptor(row);
        }
    }
    AVBLevel::end(w);
}

// The caller chooses the key, so one layout serves classes that differ only in what their block is
// called. Decoding and encoding must be given the same key.
void decodeByteBlockLevel(AVBReader& r, AVBFields& map, AVBKey key) {
    AVBLevel::begin(r, kByteBlockVersion);
    map.set(std::move(key), readBytes(r, readSignedCount32(r)));
    AVBLevel::end(r);
}

void encodeByteBlockLevel(AVBFieldWriter& out, std::string_view key) {
    AVBLevel::begin(out.writer(), kByteBlockVersion);
    writeBytes32(out, key, kMaxInt32);
    AVBLevel::end(out.writer());
}

void decodeColorCorrectionLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kByteBlockVersion);
    // Same shape as the byte block, but with a 16-bit count, so the two cannot stand in for each
    // other.
    map.set("color_correction", readBytes(r, readSignedCount16(r)));
    AVBLevel::end(r);
}

void encodeColorCorrectionLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kByteBlockVersion);
    // The run is limited to 32767 bytes, since the decoder takes the length as signed; a longer
    // one throws before the length is written.
    writeBytes16(out, "color_correction", kMaxInt16);
    AVBLevel::end(out.writer());
}

}  // namespace tovrin::avb::codecs
