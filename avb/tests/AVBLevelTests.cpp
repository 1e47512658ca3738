/*
 * Pushes a made-up class level through the decode and encode helpers and compares the results.
 * decodeTestLevel fills a map from a reader and encodeTestLevel writes the same fields from a map,
 * so the two must keep the same sequence of fields and extensions; decode and encode run them with
 * a fresh reader or writer. sample and mobIDItem build the expected bytes with plain writer calls
 * instead of the level helpers. The later cases use broken bytes, missing or mistyped properties
 * and values out of range, and compare the thrown error or the exact output.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "TestSupport.hpp"
#include "avb/AVBLevel.hpp"

namespace tovrin::avb {
namespace {

using test::thrownError;

using test::hex;
using test::toHex;

// A level of the shape every class level has, defined here for the tests:
// version 3; "width" i16 in range, "count" u16 low bits, "length" u32 from a
// `uint`, "name" string, then the edit rate; extension 0x01 carries an 'H'
// reference "param_list", extension 0x02 a MobID. It takes the final flag.
void decodeTestLevel(AVBReader& r, AVBFields& map, bool final) {
    AVBLevel::begin(r, 0x03);
    map.set("width", AVBValue::int_(r.readInt16()));
    map.set("count", AVBValue::int_(r.readUInt16()));
    map.set("length", AVBValue::uint(r.readUInt32()));
    map.set("name", r.readStringValue(false));
    readRate(r, map, kEditRateKeys);
    // The callback returns whether it knows the id; false for an id such as 7 surfaces as
    // unknownExtTag(7, "TSTL"). A handled case must consume its whole payload, since the next byte
    // is then taken as another 0x01 marker or the end of the level.
    AVBLevel::readExtensions(r, "TSTL", [&](std::uint8_t id) {
        switch (id) {
            case 0x01:
                r.expectTag(0x48);
                map.set("param_list", AVBValue::ref(r.readUInt32()));
                return true;
            case 0x02:
                readMobIDItem(r, map);
                return true;
            default:
                return false;
        }
    });
    // With final false, whatever follows the extensions is left unread for the caller;
    // encodeTestLevel leaves out the end byte under the same condition.
    if (final) AVBLevel::end(r);
}

void encodeTestLevel(AVBFieldWriter& out, bool final) {
    AVBLevel::begin(out.writer(), 0x03);
    out.i16("width");
    out.u16Low("count");
    out.u32("length");
    out.string("name");
    writeRate(out, kEditRateKeys);
    // Presence alone decides whether the block is written: an int_ stored under param_list still
    // produces it, with reference 0.
    if (out.map().contains("param_list")) {
        AVBLevel::beginExtension(out.writer(), 0x01);
        out.writer().writeUInt8(0x48);
        out.ref("param_list");
    }
    // Must follow block 0x01, because sample stores the extensions in that sequence and the round
    // trip compares bytes. Without mob_id_data no block is written, even if the map holds a mob_id
    // text.
    writeMobIDBlock(out, 0x02);
    if (final) AVBLevel::end(out.writer());
}

// Does not check that the reader reached the end, so bytes behind the 0x03 end byte pass
// unnoticed.
AVBPropertyMap decode(const std::vector<std::uint8_t>& bytes, AVBByteOrder order) {
    AVBReader r(AVBData(bytes), order);
    AVBFields map;
    decodeTestLevel(r, map, true);
    return map.take();
}

std::vector<std::uint8_t> encode(const AVBPropertyMap& map, AVBByteOrder order) {
    AVBWriter w(order);
    AVBFieldWriter out(w, map, "TSTL");
    encodeTestLevel(out, true);
    return w.take();
}

// Builds a 49-byte item: 17 bytes for the tagged, counted label, 8 for four tagged bytes, 5 for a
// tagged u32, 6 for two tagged u16 and 13 for the tagged, counted tail. The numbers go through the
// writer, so the bytes differ between orders while the decoded text stays the same.
std::vector<std::uint8_t> mobIDItem(AVBByteOrder order) {
    AVBWriter w(order);
    w.writeUInt8(0x41);
    w.writeUInt32(12);
    w.writeData(hex("06 0A 2B 34 01 01 01 01 01 01 0F 00"));
    for (std::uint8_t b : {0x13, 0, 0, 0}) {
        w.writeUInt8(0x44);
        w.writeUInt8(b);
    }
    w.writeUInt8(0x48);
    w.writeUInt32(0x44556677);
    w.writeUInt8(0x46);
    w.writeUInt16(0x2233);
    w.writeUInt8(0x46);
    w.writeUInt16(0x0011);
    w.writeUInt8(0x41);
    w.writeUInt32(8);
    w.writeData(hex("06 0E 2B 34 7F 7F 2A 80"));
    return w.take();
}

// Gives 23 bytes without extensions: 2 of header, 8 of numbers, 6 for the counted "clip", 6 of
// rate and the end byte. The numbers expose wrong signedness: -7 as i16, 65535 as u16, and
// 4000000000, which is above the int32 maximum, as u32.
std::vector<std::uint8_t> sample(AVBByteOrder order, bool withExtensions) {
    AVBWriter w(order);
    w.writeUInt8(0x02);
    w.writeUInt8(0x03);
    w.writeInt16(-7);
    w.writeUInt16(65535);
    w.writeUInt32(4000000000u);
    w.writeString("clip", AVBStringForm::macRoman);
    w.writeExp10Parts(2997, static_cast<std::uint16_t>(-2));
    if (withExtensions) {
        w.writeData(hex("01 01 48"));
        w.writeUInt32(12);
        w.writeData(hex("01 02"));
        w.writeData(mobIDItem(order));
    }
    w.writeUInt8(0x03);
    return w.take();
}

TEST(AVBLevelTest, DecodesAndEncodesTheSameBytesInBothOrders) {
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        for (bool extensions : {false, true}) {
            SCOPED_TRACE(std::string(test::orderName(order)) + (extensions ? " with extensions" : ""));
            const auto bytes = sample(order, extensions);
            const AVBPropertyMap map = decode(bytes, order);
            EXPECT_EQ(*map.find("width"), AVBValue::int_(-7));
            EXPECT_EQ(*map.find("length"), AVBValue::uint(4000000000u));
            // The comparison is exact, so the expected value repeats the multiplication; the
            // product need not match the literal 29.97 in its last bit.
            EXPECT_EQ(*map.find("edit_rate"), AVBValue::double_(std::pow(10.0, -2.0) * 2997.0));
            EXPECT_EQ(map.contains("param_list"), extensions);
            if (extensions) {
                EXPECT_EQ(*map.find("param_list"), AVBValue::ref(12));
                EXPECT_EQ(map.find("mob_id_data")->asData()->size(), 49u);
                EXPECT_EQ(
                    map.find("mob_id")->stringValue(),
                    "smpte:060A2B340101010101010F00 len:19 inst:0.0.0 material:44556677-2233-0011-060E-2B347F7F2A80");
            }
            EXPECT_EQ(toHex(encode(map, order)), toHex(bytes));
        }
    }
}

TEST(AVBLevelTest, BytesAfterTheEndAreIgnoredAndDroppedOnEncode) {
    auto bytes = sample(AVBByteOrder::big, true);
    const auto clean = bytes;
    bytes.insert(bytes.end(), {0xAA, 0xBB});
    EXPECT_EQ(decode(bytes, AVBByteOrder::big), decode(clean, AVBByteOrder::big));
    EXPECT_EQ(encode(decode(bytes, AVBByteOrder::big), AVBByteOrder::big), clean);
}

TEST(AVBLevelTest, MalformedLevels) {
    const auto good = sample(AVBByteOrder::big, false);
    auto wrongVersion = good;
    wrongVersion[1] = 0x04;
    auto unknownExt = good;
    // end() - 1 is the place of the 0x03 end byte, so the marker and id 7 land where extensions
    // are looked for.
    unknownExt.insert(unknownExt.end() - 1, {0x01, 0x07});
    auto markerLast = good;
    markerLast.back() = 0x01;
    auto wrongItem = good;
    wrongItem.insert(wrongItem.end() - 1, {0x01, 0x01, 0x47, 0, 0, 0, 0});
    auto noEnd = good;
    noEnd.back() = 0x05;
    // In unexpectedTag the first number is the byte found and the second the one wanted. The
    // cut-short case keeps 9 bytes, and length occupies offsets 6 to 9, so its last byte is gone.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        AVBError expected;
    } cases[] = {
        {"version 4", wrongVersion, AVBError::unexpectedTag(4, 3)},
        {"unknown extension", unknownExt, AVBError::unknownExtTag(7, "TSTL")},
        {"marker as last byte", markerLast, AVBError::truncated()},
        {"wrong item type", wrongItem, AVBError::unexpectedTag(0x47, 0x48)},
        {"missing end byte", noEnd, AVBError::unexpectedTag(5, 3)},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 9), AVBError::truncated()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownError([&] { decode(c.bytes, AVBByteOrder::big); }), c.expected);
    }
    EXPECT_EQ(AVBError::unknownExtTag(7, "TSTL").what(), std::string("Unknown ext 0x7 in TSTL"));
}

// The integer pair is used only when both parts are there. In the second case the mantissa is
// missing, so the double 59.94 is split into 5994 (0x176A) and -2. An exponent of -100000 is
// clamped to -32768, stored as 80 00.
TEST(AVBLevelTest, EditRateKeys) {
    AVBPropertyMap both;
    both.set("edit_rate_mantissa", AVBValue::int_(2997));
    both.set("edit_rate_exp10", AVBValue::int_(-2));
    both.set("edit_rate", AVBValue::double_(25.0));
    AVBPropertyMap onlyDouble;
    onlyDouble.set("edit_rate", AVBValue::double_(59.94));
    onlyDouble.set("edit_rate_exp10", AVBValue::int_(-2));
    AVBPropertyMap hugeExponent;
    hugeExponent.set("edit_rate_mantissa", AVBValue::int_(1));
    hugeExponent.set("edit_rate_exp10", AVBValue::int_(-100000));
    const struct {
        const char* name;
        AVBPropertyMap map;
        const char* bytes;
    } cases[] = {
        {"raw parts win", both, "00 00 0B B5 FF FE"},
        {"double when parts incomplete", onlyDouble, "00 00 17 6A FF FE"},
        {"default 25", {}, "00 00 00 19 00 00"},
        {"exponent clamped", hugeExponent, "00 00 00 01 80 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AVBWriter w(AVBByteOrder::big);
        AVBFieldWriter out(w, c.map, "TSTL");
        writeRate(out, kEditRateKeys);
        EXPECT_EQ(toHex(w.data()), c.bytes);
    }
    AVBFields fields;
    AVBReader r(test::dataOf("FF FF FF FF 00 00"), AVBByteOrder::big);
    readRate(r, fields, kEditRateKeys);
    EXPECT_EQ(*fields.take().find("edit_rate_mantissa"), AVBValue::int_(-1));
}

// Small exponents come from a table of powers: every exponent a rate can
// hold must still read as std::pow gives it, bit for bit.
TEST(AVBLevelTest, RatesReadAsPowOfTenTimesTheMantissa) {
    for (std::int32_t exponent = -32768; exponent <= 32767; ++exponent) {
        for (std::int32_t mantissa : {1, -1, 3, 2997, 30000, 2147483647}) {
            AVBWriter w(AVBByteOrder::little);
            w.writeExp10Parts(static_cast<std::uint32_t>(mantissa), static_cast<std::uint16_t>(exponent));
            AVBReader r(w.data(), AVBByteOrder::little);
            AVBFields fields;
            readRate(r, fields, kEditRateKeys);
            const double read = *fields.take().find("edit_rate")->asDouble();
            const double expected = std::pow(10.0, static_cast<double>(exponent)) * static_cast<double>(mantissa);
            // Comparing bits also tells -0.0 from 0.0, which == would not: with mantissa -1 and
            // exponent -400, pow underflows to 0 and the product is -0.0. Returning at the first
            // mismatch keeps a wrong table from flooding the output.
            if (std::bit_cast<std::uint64_t>(read) != std::bit_cast<std::uint64_t>(expected)) {
                ADD_FAILURE() << "mantissa " << mantissa << " exponent " << exponent;
                return;
            }
        }
    }
}

TEST(AVBLevelTest, DefaultsAndTheRangeRule) {
    AVBPropertyMap map;
    map.set("param_list", AVBValue::int_(9));  // wrong case: the block is written with 0
    map.set("count", AVBValue::int_(70000));   // low bits
    map.set("name", AVBValue::int_(1));        // wrong case: empty macRoman text
    // 70000 is 0x11170, so count keeps 11 70; the mistyped name becomes a zero count, and the
    // missing rate becomes 25, written 00 00 00 19 00 00.
    EXPECT_EQ(toHex(encode(map, AVBByteOrder::big)),
              "02 03 00 00 11 70 00 00 00 00 00 00 00 00 00 19 00 00 01 01 48 00 00 00 00 03");

    AVBPropertyMap wide;
    // 40000 is above the i16 maximum of 32767, and width is refused where count would be cut to
    // its low bits.
    wide.set("width", AVBValue::int_(40000));
    const AVBError error = thrownError([&] { encode(wide, AVBByteOrder::big); });
    EXPECT_EQ(error.errorCase(), AVBError::Case::invalidPropertyValue);
    EXPECT_NE(error.text().find("TSTL"), std::string::npos);
    EXPECT_NE(error.text().find("width"), std::string::npos);
    EXPECT_NE(error.text().find("40000"), std::string::npos);

    AVBPropertyMap longName;
    longName.set("name", AVBValue::string(std::string(70000, 'x')));
    EXPECT_NE(thrownError([&] { encode(longName, AVBByteOrder::big); }).text().find("TSTL \"name\""),
              std::string::npos);
}

TEST(AVBLevelTest, MobIDDataMustBeAReadableItem) {
    const auto item = mobIDItem(AVBByteOrder::little);
    AVBPropertyMap good;
    good.set("mob_id_data", AVBValue::data(item));
    good.set("mob_id", AVBValue::string("ignored by the encoder"));
    const auto bytes = encode(good, AVBByteOrder::little);
    // The last 52 bytes are the marker and id (2), the item (49) and the end byte (1).
    EXPECT_EQ(toHex(std::span(bytes).subspan(bytes.size() - 52)), toHex(hex("01 02")) + " " + toHex(item) + " 03");

    AVBPropertyMap absent;
    absent.set("mob_id", AVBValue::string("smpte:..."));
    EXPECT_EQ(encode(absent, AVBByteOrder::big).size(), 19u);

    auto cut = item;
    cut.pop_back();
    auto longer = item;
    longer.push_back(0);
    // Length alone is not enough: read as big-endian, the little-endian label length 12 becomes
    // 0x0C000000, so a 49-byte item of the other order is refused too.
    const struct {
        const char* name;
        AVBValue value;
        AVBByteOrder order;
    } refused[] = {
        {"not data", AVBValue::string("x"), AVBByteOrder::little},
        {"48 bytes", AVBValue::data(cut), AVBByteOrder::little},
        {"50 bytes", AVBValue::data(longer), AVBByteOrder::little},
        {"other byte order", AVBValue::data(item), AVBByteOrder::big},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        AVBPropertyMap map;
        map.set("mob_id_data", c.value);
        EXPECT_EQ(thrownError([&] { encode(map, c.order); }).errorCase(), AVBError::Case::invalidPropertyValue);
    }
}

// The lookups do not convert between value cases: int_(4) is found by intValue but not by refValue
// or uintValue. stringFormValue has no empty result and gives macRoman for a value that is not a
// string.
TEST(AVBLevelTest, TypedLookupsAcceptOneCaseOnly) {
    AVBPropertyMap map;
    map.set("i", AVBValue::int_(4));
    map.set("s", AVBValue::string("t", AVBStringForm::utf8Inverted));
    EXPECT_EQ(intValue(map, "i"), 4);
    EXPECT_EQ(refValue(map, "i"), std::nullopt);
    EXPECT_EQ(uintValue(map, "i"), std::nullopt);
    EXPECT_EQ(boolValue(map, "missing"), std::nullopt);
    EXPECT_EQ(textValue(map, "s"), "t");
    EXPECT_EQ(stringFormValue(map, "s"), AVBStringForm::utf8Inverted);
    EXPECT_EQ(stringFormValue(map, "i"), AVBStringForm::macRoman);
    EXPECT_EQ(listValue(map, "s"), nullptr);
    EXPECT_EQ(dataValue(map, "s"), nullptr);
}

}  // namespace
}  // namespace tovrin::avb
