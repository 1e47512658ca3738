/*
 * Tests the setting, effect data and tracker classes that decodeLocatorFamily and
 * encodeLocatorFamily handle. settingCases builds one or more payloads for each class with a
 * Fixture, which gathers the bytes and the properties expected from them, and the shared helpers
 * use that list for round trips, damaged input and the registry. The tests after those work with
 * hex literals and pin down what round trips do not reach: default values, count limits, which
 * blocks are known and the exact error. decodeL and encodeL are big-endian unless told otherwise,
 * so the hex reads in the order of the numbers.
 */
#include <gtest/gtest.h>

#include "MediaDescriptorFixtures.hpp"
#include "avb/AVBCodecs.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using namespace test::media;
using codecs::decodeLocatorFamily;
using codecs::encodeLocatorFamily;

constexpr auto kBig = AVBByteOrder::big;

AVBPropertyMap decodeL(std::string_view code, const std::vector<std::uint8_t>& bytes, AVBByteOrder order = kBig) {
    return decodeLocatorFamily(code, AVBData(bytes), order);
}
std::vector<std::uint8_t> encodeL(std::string_view code, const AVBPropertyMap& map, AVBByteOrder order = kBig) {
    return encodeLocatorFamily(code, map, order);
}

// value_type decides what the value field holds and how wide it is: 1 is a 32-bit int, 2 an
// eight-byte double, and the default branch a reference. The cases use 4 for the reference,
// because the codec refuses 3.
void prit(Fixture& f, std::int16_t type) {
    f.level(2);
    uuid(f, "uuid", "8D56813D-847E-11D5-935A-50F857C10000");
    f.i16("value_type", type);
    switch (type) {
        case 1:
            f.i32("value", -100);
            break;
        case 2:
            f.float64("value", 0.25);
            break;
        default:
            f.ref("value", 17);
            break;
    }
    f.string("name", "Level").boolean("enable", true).ref("control_track", 4);
    // The block is 01, its number 01 and the tag 42 of a boolean. It has to come after the fixed
    // fields and before the end byte.
    f.ext(0x01, 0x42).boolean("contribs_to_sig", true).end();
}

// Writes no end byte: an ASET stops after this level, and a BVst goes on with a level of its own.
void setting(Fixture& f) {
    f.level(6).string("name", "Untitled").string("kind", "Bin View").i16("attr_count", 1).i16("attr_type", 20);
    f.ref("attributes", 1);
}

// The row is a Fixture of its own. Its bytes join the payload when the caller passes the finished
// rows to f.list, so the caller writes the count before that.
Fixture column(Fixture& f, std::string_view title, std::int16_t format, std::int16_t type, bool hidden) {
    Fixture row = f.row();
    row.string("title", title).i16("format", format).i16("type", type).boolean("hidden", hidden);
    return row;
}

// Each number in a descriptor has a tag byte before it: 45 for the column, 47 for the length, 4C
// for the prefix. The length comes before the prefix but counts only the raw bytes after it, so
// "abc" has length 3.
Fixture formatDescriptor(Fixture& f, std::int16_t column, std::int32_t prefix, const std::vector<std::uint8_t>& bytes,
                         std::string_view text) {
    Fixture row = f.row();
    row.raw({0x45}).i16("vcid_free_column_id", column).raw({0x47}).count32(static_cast<std::uint32_t>(bytes.size()));
    row.raw({0x4C}).i32("format_descriptor_prefix", prefix).data("format_descriptor_raw", bytes);
    // The readable text is a second key made from the raw bytes. It has no bytes of its own in the
    // payload, so it is only set as an expected property.
    row.set("format_descriptor", AVBValue::string(std::string(text)));
    return row;
}

// Each case has a label, a class code and a builder. Builders that start with setting go on from
// its open level, and each case but ASET ends with the end byte.
std::vector<CodecCase> settingCases() {
    return {
        {"PRIT int", "PRIT", [](Fixture& f) { prit(f, 1); }},
        {"PRIT double", "PRIT", [](Fixture& f) { prit(f, 2); }},
        {"PRIT ref", "PRIT", [](Fixture& f) { prit(f, 4); }},
        {"ASET", "ASET", setting},
        {"BVst", "BVst",
         [](Fixture& f) {
             setting(f);
             f.level(10).count16(2);
             std::vector<Fixture> columns = {column(f, "Name", 20, 201, false), column(f, "", -1, 0, true)};
             f.list("columns", columns);
             // The descriptors stand in an optional block with a tagged 16-bit count, while the
             // columns above have a plain count and are part of the level.
             f.ext(0x01, 0x45).count16(2);
             std::vector<Fixture> descriptors = {formatDescriptor(f, 7, -1, {'a', 'b', 'c'}, "abc"),
                                                 formatDescriptor(f, 8, 2, {0xFF, 0xFE}, "")};
             f.list("format_descriptors", descriptors).end();
         }},
        {"BVst without columns", "BVst",
         [](Fixture& f) {
             setting(f);
             // A column count of 0 is still written. The block may be missing, and then no
             // descriptor key is expected.
             f.level(10).count16(0).list("columns", {}).end();
         }},
        {"GRFX", "GRFX",
         [](Fixture& f) {
             f.level(1);
             bytes32(f, "pict_data", {1, 2, 3, 4, 5});
             f.end();
         }},
        {"SHLP", "SHLP",
         [](Fixture& f) {
             f.level(1);
             bytes32(f, "shape_data", {});
             f.end();
         }},
        {"CCFX", "CCFX",
         [](Fixture& f) {
             f.level(1);
             bytes16(f, "color_correction", {9, 8});
             f.end();
         }},
        {"TKMN", "TKMN", [](Fixture& f) { f.level(1).ref("data_slots", 2).ref("param_slots", 3).end(); }},
        {"TKDS", "TKDS",
         [](Fixture& f) {
             f.level(1).refs("tracker_data", {4, 5}).ext(0x01, 0x42).boolean("track_fg", false).end();
         }},
        {"TKPS", "TKPS",
         [](Fixture& f) {
             f.level(1);
             bytes16(f, "settings", {0xAA});
             f.refs("params", {6}).end();
         }},
        {"TKDA", "TKDA",
         [](Fixture& f) {
             f.level(1);
             bytes16(f, "settings", {});
             // The clips have a 16-bit count, where the lists in TKDS and TKPS have a 32-bit one,
             // so count and references are written by hand and the property is set apart from
             // them. The 0 in the list is a null reference, which has to keep its place.
             f.i32("clip_version", 3).count16(2).set("clips", AVBValue::refs({7, 0}));
             f.count32(7).count32(0);
             // Six blocks, numbered 1 to 6 in order. Integers and references share the tag 48, and
             // the double in block 4 has 4B.
             f.ext(0x01, 0x48).i32("offset_tracking", -1).ext(0x02, 0x48).i32("smoothing", 2);
             f.ext(0x03, 0x48).i32("jitter_removal", 3).ext(0x04, 0x4B).float64("filter_amount", 1.5);
             f.ext(0x05, 0x48).ref("clip5", 8).ext(0x06, 0x48).ref("clip6", 9).end();
         }},
        {"TKDA without blocks", "TKDA",
         [](Fixture& f) {
             f.level(1);
             bytes16(f, "settings", {1});
             f.i32("clip_version", 0).count16(0).set("clips", AVBValue::refs({})).end();
         }},
        {"TKPA", "TKPA",
         [](Fixture& f) {
             f.level(1);
             bytes16(f, "settings", {1, 2, 3});
             f.end();
         }},
    };
}

TEST(SettingTest, EveryClassDecodesAndReEncodesInBothOrders) {
    expectRoundTrips(settingCases(), decodeLocatorFamily, encodeLocatorFamily);
}

TEST(SettingTest, PrefixesAndChangedBytesFailWithTheToolkitsError) {
    expectHostileInputSafe(settingCases(), decodeLocatorFamily, encodeLocatorFamily);
}

// Run by hand with --gtest_also_run_disabled_tests and TOVRIN_SEED_DIR=fuzz/corpus/avb_bin.
TEST(SettingTest, DISABLED_WriteFuzzSeeds) {
    writeSeedBins("media_settings", settingCases());
}

// The round trips call decodeLocatorFamily directly, so a class code missing from the registry
// would not show there.
TEST(SettingTest, EveryCodeIsRoutedByTheRegistry) {
    expectRoutedByRegistry(settingCases(), AVBByteOrder::little);
}

TEST(SettingTest, ParameterItemValueTypes) {
    // Level 2 and a UUID of sixteen zero bytes, so the payloads below start at value_type.
    const std::string head = "02 02 00000000 00000000 00000000 00000000 ";
    // FFFF is -1 as a signed value type. The type is refused as such, although the rest of the
    // payload has the right form.
    EXPECT_EQ(failureOf([&] { decodeL("PRIT", hex(head + "FFFF 00000000 FFFF 00 00000000 03")); }),
              AVBError::invalidPropertyValue("PRIT value_type -1"));
    EXPECT_EQ(failureOf([&] {
                  encodeL("PRIT", mapOf({{"value_type", AVBValue::int_(3)}}));
              }),
              AVBError::invalidPropertyValue("PRIT value_type 3"));
    // 40000 does not fit the signed 16-bit field. Only the kind of error is compared, not its
    // text.
    const auto outOfRange = failureOf([&] { encodeL("PRIT", mapOf({{"value_type", AVBValue::int_(40000)}})); });
    ASSERT_TRUE(outOfRange);
    EXPECT_EQ(outOfRange->errorCase(), AVBError::Case::invalidPropertyValue);

    // No value type: type 1 and an `int` value; an empty name is the null count.
    EXPECT_EQ(toHex(encodeL("PRIT", mapOf({{"value", AVBValue::int_(5)}, {"name", AVBValue::string("")}}))),
              toHex(hex(head + "0001 00000005 FFFF 00 00000000 03")));
    // A name stored with count 0 must not turn into the null count FFFF on the way back, so the
    // decoded value has to remember which form it had.
    const auto countZero = decodeL("PRIT", hex(head + "0001 00000005 0000 00 00000000 03"));
    EXPECT_EQ(toHex(encodeL("PRIT", countZero)), toHex(hex(head + "0001 00000005 0000 00 00000000 03")));
    // Type 2 widens the value to eight bytes: 3FF8000000000000 is 1.5. The fields after it are
    // found only if all eight are read.
    const auto asDouble = decodeL("PRIT", hex(head + "0002 3FF8000000000000 FFFF 01 00000002 03"));
    EXPECT_EQ(*asDouble.find("value"), AVBValue::double_(1.5));
    EXPECT_EQ(*asDouble.find("control_track"), AVBValue::ref(2));
}

// The 14 bytes are the level's 02 06, two empty counts of 2 bytes each, two 16-bit numbers and a
// 32-bit reference: 2 + 4 + 4 + 4.
TEST(SettingTest, SettingLevelHasNoEndByte) {
    const auto aset = encodeL("ASET", {});
    EXPECT_EQ(toHex(aset), "02 06 00 00 00 00 00 00 00 00 00 00 00 00");
    auto withEnd = aset;
    withEnd.push_back(0x03);
    // A 03 after the level is accepted and leaves no trace in the map, so it is not written again.
    EXPECT_EQ(decodeL("ASET", withEnd), decodeL("ASET", aset));
    // The empty texts read with count 0 come back with that count.
    EXPECT_EQ(toHex(encodeL("ASET", decodeL("ASET", withEnd))), "02 06 00 00 00 00 00 00 00 00 00 00 00 00");
    const auto error = failureOf([] { encodeL("ASET", mapOf({{"attr_count", AVBValue::int_(40000)}})); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), AVBError::Case::invalidPropertyValue);
}

TEST(SettingTest, BinViewColumnsAndFormatDescriptors) {
    // An empty setting level, then 02 0A, the start of the bin view level 10. The next two bytes
    // are the column count.
    const std::string setting = "02 06 0000 0000 0000 0000 00000000 02 0A ";
    const auto noColumns = decodeL("BVst", hex(setting + "0000 03"));
    EXPECT_EQ(*noColumns.find("columns"), rows({}));
    // A missing block gives no key at all, unlike a block with count 0, which gives an empty list.
    // The difference keeps the bytes the same on writing.
    EXPECT_FALSE(noColumns.contains("format_descriptors"));

    // A second block replaces the first block's descriptors.
    const auto twice = decodeL("BVst", hex(setting + "0000 01 01 45 0001 45 0001 47 00000001 4C 00000000 61 "
                                                     "01 01 45 0001 45 0002 47 00000002 4C 00000000 62 63 03"));
    const auto& descriptors = *twice.find("format_descriptors")->asList();
    // The blocks are not joined: "a" for column 1 is gone and "bc" for column 2 is left.
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(*descriptors[0].find("format_descriptor"), AVBValue::string("bc"));

    EXPECT_EQ(
        failureOf([&] { decodeL("BVst", hex(setting + "0000 01 01 45 0001 45 0001 48 00000000 4C 00000000 03")); }),
        AVBError::unexpectedTag(0x48, 0x47));
    // 8000 is past the largest descriptor count, and 7FFF is a valid count whose 32767 rows are
    // not there. Both end as truncated data.
    EXPECT_EQ(failureOf([&] { decodeL("BVst", hex(setting + "0000 01 01 45 8000 03")); }), AVBError::truncated());
    EXPECT_EQ(failureOf([&] { decodeL("BVst", hex(setting + "0000 01 01 45 7FFF 03")); }), AVBError::truncated());
    // FFFF is 65535 columns and not -1; the payload has bytes for one column and then runs out.
    EXPECT_EQ(failureOf([&] { decodeL("BVst", hex(setting + "FFFF 0000 0000 0000 00 03")); }), AVBError::truncated());
    EXPECT_EQ(failureOf([&] { decodeL("BVst", hex(setting + "0000 01 02")); }), AVBError::unknownExtTag(2, "BVst"));

    // Without the raw bytes the readable text is written; a key of another
    // case than a list writes no block.
    auto edited =
        mapOf({{"format_descriptors", rows({mapOf({{"format_descriptor", AVBValue::string("xy")}}),
                                            mapOf({{"format_descriptor", AVBValue::string("ignored")},
                                                   {"format_descriptor_raw", AVBValue::data(AVBData(hex("7A")))}})})}});
    // The first row has only readable text, and "xy" is written as 78 79. The second has both
    // keys, and the raw 7A wins over "ignored". Column and prefix are missing in both rows and are
    // written as 0.
    EXPECT_EQ(toHex(encodeL("BVst", edited)),
              toHex(hex(setting + "0000 01 01 45 0002 45 0000 47 00000002 4C 00000000 78 79 "
                                  "45 0000 47 00000001 4C 00000000 7A 03")));
    EXPECT_EQ(toHex(encodeL("BVst", mapOf({{"format_descriptors", AVBValue::int_(1)}}))),
              toHex(hex(setting + "0000 03")));

    struct Limit {
        const char* key;
        AVBValue value;
    };
    // Each list is one row longer than its count can tell: the column count is unsigned and ends
    // at 65535, the descriptor count is signed and ends at 32767.
    const std::vector<Limit> limits = {
        {"columns", AVBValue::list(std::vector<AVBPropertyMap>(65536))},
        {"format_descriptors", AVBValue::list(std::vector<AVBPropertyMap>(32768))},
    };
    for (const auto& limit : limits) {
        SCOPED_TRACE(limit.key);
        const auto error = failureOf([&] { encodeL("BVst", mapOf({{limit.key, limit.value}})); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), AVBError::Case::invalidPropertyValue);
    }
    // 65535 columns are the most that fit, so the limit itself must still pass.
    EXPECT_NO_THROW(encodeL("BVst", mapOf({{"columns", AVBValue::list(std::vector<AVBPropertyMap>(65535))}})));
}

// Lengths and counts in these classes are signed, so one with the top bit set is reported as
// truncated data. The rest of the table covers wrong tags and unknown blocks.
TEST(SettingTest, SignedLengthsAndCounts) {
    struct Case {
        const char* code;
        std::string bytes;
        std::optional<AVBError> expected;
    };
    // 32767 zero bytes as hex. With one more, the first case holds all 32768 bytes that 8000 would
    // mean if it were unsigned, so its failure comes from the sign and not from missing data. The
    // second case has the largest valid length, 7FFF, and decodes.
    std::string run;
    for (int i = 0; i < 32767; ++i) run += "00 ";
    // A 01 is answered in two ways. PRIT, TKDS and TKDA have blocks and name the unknown number,
    // as with 07 in a TKDA. The classes without blocks expect the end byte there and report tag 1
    // where 3 was due.
    const std::vector<Case> cases = {
        {"CCFX", "02 01 8000 " + run + "00 03", AVBError::truncated()},
        {"CCFX", "02 01 7FFF " + run + "03", std::nullopt},
        {"GRFX", "02 01 80000000 03", AVBError::truncated()},
        {"SHLP", "02 01 7FFFFFFF 03", AVBError::truncated()},
        {"TKDA", "02 01 0000 00000000 8000 03", AVBError::truncated()},
        {"TKDS", "02 01 80000000 03", AVBError::truncated()},
        {"TKPS", "02 01 0000 7FFFFFFF 03", AVBError::truncated()},
        {"TKPA", "02 01 FFFF 03", AVBError::truncated()},
        {"TKDA", "02 01 0000 00000000 0000 01 04 48", AVBError::unexpectedTag(0x48, 0x4B)},
        {"TKDA", "02 01 0000 00000000 0000 01 07", AVBError::unknownExtTag(7, "TKDA")},
        {"TKDS", "02 01 00000000 01 02", AVBError::unknownExtTag(2, "TKDS")},
        {"PRIT", "02 02 00000000 00000000 00000000 00000000 0001 00000000 FFFF 00 00000000 01 02",
         AVBError::unknownExtTag(2, "PRIT")},
        {"TKPS", "02 01 0000 00000000 01", AVBError::unexpectedTag(1, 3)},
        {"GRFX", "02 01 00000000 01", AVBError::unexpectedTag(1, 3)},
        {"SHLP", "02 01 00000000 01", AVBError::unexpectedTag(1, 3)},
        {"CCFX", "02 01 0000 01", AVBError::unexpectedTag(1, 3)},
        {"TKMN", "02 01 00000000 00000000 01", AVBError::unexpectedTag(1, 3)},
        {"TKPA", "02 01 0000 01", AVBError::unexpectedTag(1, 3)},
        {"TKMN", "02 02", AVBError::unexpectedTag(2, 1)},
    };
    for (const auto& c : cases) {
        // The trace shows only the first 40 characters, since the long CCFX payloads have nearly
        // 100000.
        SCOPED_TRACE(std::string(c.code) + " " + c.bytes.substr(0, 40));
        // failureOf gives no value when the decoding succeeds, which is what the nullopt row
        // compares with.
        EXPECT_EQ(failureOf([&] { decodeL(c.code, hex(c.bytes)); }), c.expected);
    }
}

TEST(SettingTest, EncodersUseDefaultsAndLimits) {
    // data_slots is given as an integer and not as a reference, so the 5 is not used and the null
    // reference 0 is written.
    EXPECT_EQ(toHex(encodeL("TKMN", mapOf({{"data_slots", AVBValue::int_(5)}}))), "02 01 00 00 00 00 00 00 00 00 03");
    // A list of property maps is not a list of references, so the count is written as 0.
    EXPECT_EQ(toHex(encodeL("TKDS", mapOf({{"tracker_data", rows({})}}))), "02 01 00 00 00 00 03");
    struct Limit {
        const char* code;
        const char* key;
        AVBValue value;
    };
    // Each value has 32768 bytes or references, one more than a signed 16-bit count can hold. The
    // error text must name the key, so that a caller can tell which property was refused.
    const std::vector<Limit> limits = {
        {"CCFX", "color_correction", AVBValue::data(AVBData(AVBBytes(32768)))},
        {"TKPA", "settings", AVBValue::data(AVBData(AVBBytes(32768)))},
        {"TKDA", "clips", AVBValue::refs(std::vector<std::uint32_t>(32768))},
    };
    for (const auto& limit : limits) {
        SCOPED_TRACE(limit.key);
        const auto error = failureOf([&] { encodeL(limit.code, mapOf({{limit.key, limit.value}})); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), AVBError::Case::invalidPropertyValue);
        EXPECT_NE(error->text().find(limit.key), std::string::npos);
    }
    // 32767 bytes are the most that fit and must still be written.
    EXPECT_NO_THROW(encodeL("CCFX", mapOf({{"color_correction", AVBValue::data(AVBData(AVBBytes(32767)))}})));
}

}  // namespace
}  // namespace tovrin::avb
