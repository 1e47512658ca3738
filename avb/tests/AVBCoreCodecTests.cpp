/*
 * Pins down the byte layouts of the attribute list, the two reference lists and the bin. Payloads
 * are written by hand or with AVBWriter, decoded to property maps, and encoded again to be
 * compared byte for byte, which also proves that hints such as key order and string form survive.
 * Further cases edit a decoded map before encoding to show the encoder's defaults and limits. The
 * rest feed in wrong tags, oversized counts and cut-off data and expect a specific error or at
 * least an AVBError.
 */
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/AVBLevel.hpp"

namespace tovrin::avb {
namespace {

using test::thrownError;

using test::dataOf;
using test::hex;
using test::toHex;

// An ATTR entry: type, key (a counted string written in `keyForm`), value bytes.
void attrEntry(AVBWriter& w, std::uint32_t type, std::string_view key, AVBStringForm keyForm) {
    // The value is left to the caller, who must write it straight after this call because its
    // layout depends on the type.
    w.writeUInt32(type);
    w.writeString(key, keyForm);
}

TEST(AttributeCodecTest, EmptyListRoundTrips) {
    const auto bytes = hex("02 01 00 00 00 00 03");
    const AVBPropertyMap map = AVBCodecs::decodeAttributes(AVBData(bytes), AVBByteOrder::big);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(AVBCodecs::encodeAttributes({}, AVBByteOrder::big), bytes);
}

TEST(AttributeCodecTest, EveryEntryTypeAndKeyFormsInBothOrders) {
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        SCOPED_TRACE(test::orderName(order));
        AVBWriter w(order);
        w.writeData(hex("02 01"));
        // This count has to match the number of entries written below, since the closing 03 is
        // expected right after the last of them.
        w.writeUInt32(5);
        attrEntry(w, 1, "b_int", AVBStringForm::macRoman);
        // Type 1 is a signed 32-bit number, so all bits set must come back as -1.
        w.writeUInt32(0xFFFFFFFF);
        attrEntry(w, 2, "a_text", AVBStringForm::utf8Prefixed);
        // The form of a string value travels on the AVBValue itself, whereas the form of a key has
        // to be noted apart from the value, under __key_forms.
        w.writeString("Eyjafjallaj\xC3\xB6kull", AVBStringForm::utf8Inverted);
        attrEntry(w, 3, "c_ref", AVBStringForm::macRoman);
        w.writeUInt32(12);
        attrEntry(w, 4, "d_data", AVBStringForm::utf8Inverted);
        w.writeUInt32(3);
        w.writeData(hex("0A 0B 0C"));
        // An empty key is legal, and its null form must be remembered to be written back the same
        // way.
        attrEntry(w, 1, "", AVBStringForm::null);
        w.writeUInt32(2);
        w.writeUInt8(0x03);
        const AVBData payload(w.take());

        const AVBPropertyMap map = AVBCodecs::decodeAttributes(payload, order);
        EXPECT_EQ(*map.find("b_int"), AVBValue::int_(-1));
        EXPECT_EQ(*map.find("a_text"), AVBValue::string("Eyjafjallaj\xC3\xB6kull", AVBStringForm::utf8Inverted));
        EXPECT_EQ(*map.find("c_ref"), AVBValue::ref(12));
        EXPECT_EQ(map.find("d_data")->asData()->owner(), payload.owner());  // a view, not a copy
        EXPECT_EQ(*map.find(""), AVBValue::int_(2));
        const AVBPropertyMap* forms = dictValue(map, "__key_forms");
        ASSERT_NE(forms, nullptr);
        // Only keys that are not in the plain macRoman form are noted, which leaves out b_int and
        // c_ref and makes three of the five.
        EXPECT_EQ(forms->size(), 3u);
        EXPECT_EQ(textValue(*forms, "a_text"), "utf8Prefixed");
        EXPECT_EQ(textValue(*forms, "d_data"), "utf8Inverted");
        EXPECT_EQ(textValue(*forms, ""), "null");

        // Re-encoded, the entries keep their stored order and each key its form.
        EXPECT_EQ(toHex(AVBCodecs::encodeAttributes(map, order)), toHex(payload.bytes()));
        // Without the stored order they come out sorted by key.
        AVBPropertyMap unordered = map;
        unordered.erase("__key_order");
        const AVBData again(AVBCodecs::encodeAttributes(unordered, order));
        // The result equals a map without __key_order, so the decoder records an order only when
        // the entries are not already sorted by key.
        EXPECT_EQ(AVBCodecs::decodeAttributes(again, order), unordered);
        // Offset 6 skips the opening 02 01 and the four-byte count. The empty key sorts first, so
        // its type 1 and null form are read here.
        AVBReader r(again, order, 6);
        EXPECT_EQ(r.readUInt32(), 1u);
        EXPECT_EQ(r.readStringWithForm(true).form, AVBStringForm::null);
    }
}

TEST(AttributeCodecTest, StoredOrderIsKeptAndNewKeysFollowInKeyOrder) {
    AVBWriter w(AVBByteOrder::big);
    w.writeData(hex("02 01 00 00 00 02"));
    // "b" is stored before "a" on purpose, so that stored order and key order differ.
    attrEntry(w, 1, "b", AVBStringForm::macRoman);
    w.writeUInt32(1);
    attrEntry(w, 1, "a", AVBStringForm::utf8Prefixed);
    w.writeUInt32(2);
    w.writeUInt8(0x03);
    const AVBBytes stored = w.take();
    AVBPropertyMap map = AVBCodecs::decodeAttributes(AVBData(stored), AVBByteOrder::big);
    EXPECT_EQ(toHex(AVBCodecs::encodeAttributes(map, AVBByteOrder::big)), toHex(stored));
    // A key added later follows the stored ones; a removed key leaves no gap.
    map.set(AVBKey::copy("0"), AVBValue::int_(3));
    // The order hint still lists "b" at this point, and the encoder has to pass over a listed key
    // that is no longer in the map.
    map.erase("b");
    // The count falls to 2 to match. Key "a" keeps its prefixed form, 00 03 00 00 61, where the
    // length 3 includes two zero bytes, and the new key "0" follows in plain form as 00 01 30.
    EXPECT_EQ(toHex(AVBCodecs::encodeAttributes(map, AVBByteOrder::big)),
              "02 01 00 00 00 02 00 00 00 01 00 03 00 00 61 00 00 00 02 00 00 00 01 00 01 30 00 00 00 03 03");
    // Without the hints: key order, every key in the plain form.
    map.erase("__key_forms");
    map.erase("__key_order");
    // Now "0" (30) comes before "a" (61), and "a" shrinks to the plain 00 01 61.
    EXPECT_EQ(toHex(AVBCodecs::encodeAttributes(map, AVBByteOrder::big)),
              "02 01 00 00 00 02 00 00 00 01 00 01 30 00 00 00 03 00 00 00 01 00 01 61 00 00 00 02 03");
}

TEST(AttributeCodecTest, Failures) {
    // One entry of type 7 with an empty key: the type number is carried in the error.
    EXPECT_EQ(thrownError([] {
                  AVBCodecs::decodeAttributes(dataOf("02 01 00 00 00 01 00 00 00 07 00 00 00 00 00 00 03"),
                                              AVBByteOrder::big);
              }),
              AVBError::unknownAttrType(7));
    // The count claims 2^32-1 entries with one byte left, which has to end in a truncation error.
    EXPECT_EQ(thrownError([] { AVBCodecs::decodeAttributes(dataOf("02 01 FF FF FF FF 03"), AVBByteOrder::big); }),
              AVBError::truncated());
    // The second byte is the version of the level: 2 is found where 1 is expected.
    EXPECT_EQ(thrownError([] { AVBCodecs::decodeAttributes(dataOf("02 02"), AVBByteOrder::big); }),
              AVBError::unexpectedTag(2, 1));
    // An attribute list can hold signed integers, strings, references and data. These other kinds
    // are refused by an error that names the key, even where the number itself would fit, as with
    // the unsigned 1.
    for (auto value : {AVBValue::uint(1), AVBValue::bool_(true), AVBValue::double_(1), AVBValue::refs({}),
                       AVBValue::list({}), AVBValue::dict({})}) {
        SCOPED_TRACE(value.displayText());
        AVBPropertyMap map;
        map.set("k", value);
        EXPECT_EQ(thrownError([&] { AVBCodecs::encodeAttributes(map, AVBByteOrder::big); }),
                  AVBError::invalidPropertyValue("ATTR 'k' has unsupported value kind"));
    }
}

TEST(ReferenceListCodecTest, ParameterAndTimeCrumbLists) {
    // A four-byte count of 3 comes before the references 5, 0 and 7. Reference 0 means null and
    // keeps its place in the list, so positions do not shift.
    const auto prls = hex("02 01 00 00 00 03 00 00 00 05 00 00 00 00 00 00 00 07 03");
    const AVBPropertyMap map = AVBCodecs::decodeParameterList(AVBData(prls), AVBByteOrder::big);
    EXPECT_EQ(map.find("items")->displayText(), "[#5, null, #7]");
    EXPECT_EQ(AVBCodecs::encodeParameterList(map, AVBByteOrder::big), prls);

    // Time crumbs use a two-byte count, here 02 00 in little-endian order, in front of the same
    // four-byte references.
    const auto tmcs = hex("02 01 02 00 05 00 00 00 07 00 00 00 03");
    const AVBPropertyMap crumbs = AVBCodecs::decodeTimeCrumbList(AVBData(tmcs), AVBByteOrder::little);
    EXPECT_EQ(*crumbs.find("items"), AVBValue::refs({5, 7}));
    EXPECT_EQ(AVBCodecs::encodeTimeCrumbList(crumbs, AVBByteOrder::little), tmcs);

    EXPECT_EQ(thrownError([] { AVBCodecs::encodeParameterList({}, AVBByteOrder::big); }),
              AVBError::invalidPropertyValue("PRLS missing items"));
    AVBPropertyMap wrong;
    // A single reference is not a list, and an items property of the wrong kind is reported just
    // like a missing one.
    wrong.set("items", AVBValue::ref(1));
    EXPECT_EQ(thrownError([&] { AVBCodecs::encodeTimeCrumbList(wrong, AVBByteOrder::big); }),
              AVBError::invalidPropertyValue("TMCS missing items"));
    AVBPropertyMap tooMany;
    // The count must fit a signed 16-bit number, so 32768 is the first size that is refused.
    tooMany.set("items", AVBValue::refs(std::vector<std::uint32_t>(32768, 1)));
    EXPECT_EQ(thrownError([&] { AVBCodecs::encodeTimeCrumbList(tooMany, AVBByteOrder::big); }).errorCase(),
              AVBError::Case::invalidPropertyValue);

    // Each count asks for more references than the bytes can hold, or would be negative if read as
    // signed. All of them must give the same truncation error.
    const struct {
        const char* name;
        const char* bytes;
        bool wide;
    } hostile[] = {
        {"PRLS count 2^31", "02 01 80 00 00 00 03", true},
        {"PRLS count past the end", "02 01 00 00 00 02 00 00 00 01 03", true},
        {"TMCS count 0x8000", "02 01 80 00 03", false},
        {"TMCS count 0xFFFF", "02 01 FF FF 03", false},
    };
    for (const auto& c : hostile) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownError([&] {
                      // The two-byte and four-byte counts belong to different decoders, so the
                      // flag selects the decoder as well as the width.
                      c.wide ? AVBCodecs::decodeParameterList(dataOf(c.bytes), AVBByteOrder::big)
                             : AVBCodecs::decodeTimeCrumbList(dataOf(c.bytes), AVBByteOrder::big);
                  }),
                  AVBError::truncated());
    }
}

// A small bin with `items` rows; the BINF level when asked for.
std::vector<std::uint8_t> binPayload(AVBByteOrder order, std::uint8_t version, int items, bool binf) {
    AVBWriter w(order);
    w.writeUInt8(0x02);
    w.writeUInt8(version);
    w.writeUInt32(4);                   // view setting
    w.writeUInt64(0x0102030405060708);  // uid
    // The version decides the width of the row count: four bytes for 0x0F, two otherwise. The test
    // must choose both together or the rows would be read from the wrong offset.
    if (version == 0x0F)
        w.writeUInt32(static_cast<std::uint32_t>(items));
    else
        w.writeUInt16(static_cast<std::uint16_t>(items));
    for (int i = 0; i < items; ++i) {
        w.writeUInt32(static_cast<std::uint32_t>(10 + i));
        // This first number is x and the next one y. The keyframe after them, 0x80000000, is the
        // lowest signed 32-bit value and would expose an unsigned read.
        w.writeInt16(-1);
        w.writeInt16(static_cast<std::int16_t>(i));
        w.writeUInt32(0x80000000u);
        w.writeBool(i % 2 == 0);
    }
    w.writeUInt32(0xFFFFFFFF);  // display mask
    w.writeInt16(3);
    w.writeBool(true);
    // There are always six sifted settings and no count is written for them, so a different number
    // here would shift everything that follows.
    for (int i = 0; i < 6; ++i) {
        w.writeInt16(static_cast<std::int16_t>(i));
        w.writeStringOrNull(i == 0 ? "Name" : "", AVBStringForm::macRoman);
        w.writeStringOrNull(i == 0 ? "Col" : "", AVBStringForm::macRoman);
    }
    w.writeInt16(1);
    w.writeUInt8(1);
    w.writeString("Start", AVBStringForm::macRoman);
    w.writeInt16(4);
    w.writeInt16(12);
    w.writeInt16(100);
    for (std::uint16_t v : {1, 1, 2, 3, 4}) w.writeUInt16(v);         // home rect
    // The red component is the second number, FFFF, and not the leading 1.
    for (std::uint16_t v : {1, 0xFFFF, 0, 0x8000}) w.writeUInt16(v);  // background
    for (std::uint16_t v : {1, 0, 0, 0}) w.writeUInt16(v);            // foreground
    w.writeInt16(50);
    w.writeUInt32(2);
    w.writeBool(false);
    // BINF adds a nested level of its own before the shared closing byte. This is the only
    // difference between the two layouts.
    if (binf) {
        w.writeData(hex("02 01"));
        w.writeUInt32(3);
    }
    w.writeUInt8(0x03);
    return w.take();
}

TEST(BinCodecTest, RoundTripsAbinAndBinfInBothOrders) {
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        for (const char* code : {"ABIN", "BINF"}) {
            SCOPED_TRACE(std::string(code) + " " + test::orderName(order));
            const auto bytes = binPayload(order, 0x0E, 3, std::string_view(code) == "BINF");
            const AVBPropertyMap map = AVBCodecs::decodeBin(code, AVBData(bytes), order);
            EXPECT_EQ(*map.find("uid"), AVBValue::uint(0x0102030405060708));
            EXPECT_EQ(*map.find("large_bin"), AVBValue::bool_(false));
            EXPECT_EQ(*map.find("display_mask"), AVBValue::int_(-1));
            ASSERT_EQ(listValue(map, "items")->size(), 3u);
            // Row 1 has mob 10 + 1 = 11.
            EXPECT_EQ(*listValue(map, "items")->at(1).find("mob"), AVBValue::ref(11));
            EXPECT_EQ(*listValue(map, "items")->at(1).find("keyframe"), AVBValue::int_(INT32_MIN));
            EXPECT_EQ(listValue(map, "sifted_settings")->size(), 6u);
            EXPECT_EQ(*listValue(map, "sort_columns")->at(0).find("column"), AVBValue::string("Start"));
            // Colours are read as unsigned 16-bit numbers, so FFFF gives 65535 and not -1.
            EXPECT_EQ(*dictValue(map, "background_color")->find("r"), AVBValue::int_(65535));
            EXPECT_EQ(map.contains("binf_attributes"), std::string_view(code) == "BINF");
            // Comparing hex text instead of bytes makes a failure show where the payloads part.
            EXPECT_EQ(toHex(AVBCodecs::encodeBin(code, map, order)), toHex(bytes));
        }
    }
}

TEST(BinCodecTest, EncoderRules) {
    const auto bytes = binPayload(AVBByteOrder::big, 0x0E, 3, true);
    const AVBPropertyMap original = AVBCodecs::decodeBin("BINF", AVBData(bytes), AVBByteOrder::big);

    AVBPropertyMap large = original;
    // The flag alone raises the version to 0x0F and widens the row count, although three rows
    // would fit the small layout.
    large.set("large_bin", AVBValue::bool_(true));
    EXPECT_EQ(toHex(AVBCodecs::encodeBin("BINF", large, AVBByteOrder::big)),
              toHex(binPayload(AVBByteOrder::big, 0x0F, 3, true)));

    AVBPropertyMap fewSifted = original;
    // Only two of the six settings are supplied, so the encoder has to add four empty ones to keep
    // the fixed length.
    fewSifted.set("sifted_settings", AVBValue::list({listValue(original, "sifted_settings")->at(0),
                                                     listValue(original, "sifted_settings")->at(1)}));
    const AVBPropertyMap padded = AVBCodecs::decodeBin(
        "BINF", AVBData(AVBCodecs::encodeBin("BINF", fewSifted, AVBByteOrder::big)), AVBByteOrder::big);
    EXPECT_EQ(*listValue(padded, "sifted_settings")->at(5).find("method"), AVBValue::int_(0));
    EXPECT_EQ(*listValue(padded, "sifted_settings")->at(5).find("string"), AVBValue::string("", AVBStringForm::null));

    AVBPropertyMap unknown = original;
    // Without binf_attributes the encoder takes the value of unknown_s32, and zero once that is
    // gone too.
    unknown.erase("binf_attributes");
    unknown.set("unknown_s32", AVBValue::int_(9));
    auto encoded = AVBCodecs::encodeBin("BINF", unknown, AVBByteOrder::big);
    // The last five bytes are the four-byte value of the BINF level and the closing 03.
    EXPECT_EQ(toHex(std::span(encoded).last(5)), "00 00 00 09 03");
    unknown.erase("unknown_s32");
    encoded = AVBCodecs::encodeBin("BINF", unknown, AVBByteOrder::big);
    EXPECT_EQ(toHex(std::span(encoded).last(5)), "00 00 00 00 03");

    // x = -1 is written FF FF; 40000 cannot be written.
    auto rows = *listValue(original, "items");
    // x is a signed 16-bit number with a maximum of 32767. The encoder must fail here instead of
    // cutting the value down.
    rows[0].set("x", AVBValue::int_(40000));
    AVBPropertyMap wide = original;
    wide.set("items", AVBValue::list(rows));
    EXPECT_EQ(thrownError([&] { AVBCodecs::encodeBin("BINF", wide, AVBByteOrder::big); }).errorCase(),
              AVBError::Case::invalidPropertyValue);

    // A missing map writes every default, as version 0x0E.
    const auto empty = AVBCodecs::encodeBin("ABIN", {}, AVBByteOrder::big);
    const AVBPropertyMap decoded = AVBCodecs::decodeBin("ABIN", AVBData(empty), AVBByteOrder::big);
    EXPECT_EQ(*decoded.find("large_bin"), AVBValue::bool_(false));
    EXPECT_EQ(listValue(decoded, "items")->size(), 0u);

    // More than 65535 rows always take version 0x0F and a u32 count.
    AVBPropertyMap many;
    // 65536 is one more than a two-byte count can hold. The empty row maps are written with
    // default values, and large_bin is not set, so the size alone forces the large layout.
    many.set("items", AVBValue::list(std::vector<AVBPropertyMap>(65536)));
    const auto manyBytes = AVBCodecs::encodeBin("ABIN", many, AVBByteOrder::big);
    // Byte 0 is the opening 02 and byte 1 the version.
    EXPECT_EQ(manyBytes[1], 0x0F);
    EXPECT_EQ(listValue(AVBCodecs::decodeBin("ABIN", AVBData(manyBytes), AVBByteOrder::big), "items")->size(), 65536u);
}

TEST(BinCodecTest, MalformedBins) {
    auto wrongVersion = binPayload(AVBByteOrder::big, 0x0E, 0, false);
    // Both 0x0E and 0x0F are accepted, but the error for any other version names 14 as the
    // expected one.
    wrongVersion[1] = 0x10;
    EXPECT_EQ(thrownError([&] { AVBCodecs::decodeBin("ABIN", AVBData(wrongVersion), AVBByteOrder::big); }),
              AVBError::unexpectedTag(16, 14));
    EXPECT_STREQ(AVBError::unexpectedTag(16, 14).what(), "Unexpected tag 16, expected 14");
    // A large bin claiming 2^32-1 items over a few bytes.
    EXPECT_EQ(thrownError([] {
                  // After the version come twelve zero bytes for the view setting and the uid,
                  // then the four-byte count. Only one byte is left for the rows.
                  AVBCodecs::decodeBin("ABIN", dataOf("02 0F 00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF FF 00"),
                                       AVBByteOrder::big);
              }),
              AVBError::truncated());
    const auto good = binPayload(AVBByteOrder::big, 0x0E, 2, true);
    // Every proper prefix is tried, from no bytes up to all but the last. Losing just the closing
    // 03 must fail as well.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<std::uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(AVBCodecs::decodeBin("BINF", AVBData(prefix), AVBByteOrder::big), AVBError);
    }
}

}  // namespace
}  // namespace tovrin::avb
