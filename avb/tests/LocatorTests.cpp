/*
 * Tests the locator family codecs, which turn a class code and its payload bytes into a property
 * map and back. locatorCases() pairs hand-built payloads with the maps they must decode to, and
 * the round-trip, damaged-input, seed and registry tests share that table. The remaining tests
 * spell out bytes in hex to fix what the table cannot show: null against empty texts, which level
 * an error names, defaults, and values the encoder cuts or refuses. In these payloads 02 opens a
 * level and is followed by its version, 01 opens an extension block and is followed by its id, and
 * 03 ends the object.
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

constexpr auto kLittle = AVBByteOrder::little;
constexpr auto kBig = AVBByteOrder::big;

// The order defaults to big-endian, so multi-byte numbers in the hex strings below read from left
// to right.
AVBPropertyMap decodeL(std::string_view code, const std::vector<std::uint8_t>& bytes, AVBByteOrder order = kBig) {
    return decodeLocatorFamily(code, AVBData(bytes), order);
}
std::vector<std::uint8_t> encodeL(std::string_view code, const AVBPropertyMap& map, AVBByteOrder order = kBig) {
    return encodeLocatorFamily(code, map, order);
}

void fileLocator(Fixture& f) {
    f.level(2).string("path", "Macintosh HD:Media:A01.mxf");
    f.ext(0x01, 0x4C).string("path_posix", "/Volumes/Media/A01.mxf");
    f.ext(0x02, 0x4C);
    // The literal is split after \xA9 because d is a hex digit, and the compiler would read \xA9d
    // as one escape.
    utf8Text(f, "path_utf8",
             "/Volumes/M\xC3\xA9"
             "dia/A01.mxf");
    f.ext(0x03, 0x4C);
    utf8Text(f, "path2_utf8", "");
    f.end();
}

// The MobRef level is a whole MCMR but just the first part of a TMBC, so the caller says whether
// the end byte follows.
void mobRef(Fixture& f, bool final) {
    f.level(1).u32("mob_id_lo", 0x44556611).u32("mob_id_hi", 0xFFFFFFFF).i32("position", -12);
    // This block is written raw because ext() would add an item tag, which mobID() is left to
    // supply.
    f.raw({0x01, 0x01}).mobID(0x11);
    if (final) f.end();
}

std::vector<CodecCase> locatorCases() {
    std::vector<CodecCase> cases;
    // The four codes share one payload layout and must give the same map.
    for (const char* code : {"FILE", "WINF", "UNXL", "WINL"}) cases.push_back({code, code, fileLocator});
    cases.push_back({"FILE without blocks", "FILE", [](Fixture& f) { f.level(2).string("path", "").end(); }});
    // The payload is the end byte alone. The "empty" entry has no bytes behind it; the decoder
    // adds it.
    cases.push_back({"URLL", "URLL", [](Fixture& f) { f.end().set("empty", AVBValue::bool_(true)); }});
    cases.push_back(
        {"MSML", "MSML", [](Fixture& f) {
             f.level(2).u32("mob_id_lo", 1).u32("mob_id_hi", 0x80000000u).string("last_known_volume", "Media");
             f.ext(0x01, 0x47).i32("domain_type", -1);
             f.raw({0x01, 0x02}).mobID(0x22);
             f.ext(0x03, 0x4C);
             // Split for the same reason as in fileLocator(): the d would join the escape before
             // it.
             utf8Text(f, "last_known_volume_utf8",
                      "M\xC3\xA9"
                      "dia");
             f.end();
         }});
    cases.push_back({"MSML without blocks", "MSML", [](Fixture& f) {
                         f.level(2).u32("mob_id_lo", 0).u32("mob_id_hi", 0).string("last_known_volume", "").end();
                     }});
    cases.push_back({"MCBR", "MCBR", [](Fixture& f) {
                         f.level(1).i32("uid_high", -2).i32("uid_low", 7).string("name", "Reel 1");
                         f.ext(0x01, 0x4C);
                         utf8Text(f, "name_utf8", "Reel \xE2\x80\x93 1");
                         f.end();
                     }});
    cases.push_back({"MCMR", "MCMR", [](Fixture& f) { mobRef(f, true); }});
    cases.push_back({"TMBC", "TMBC", [](Fixture& f) {
                         mobRef(f, false);
                         // The trailing count16(1) is a word that the decoder leaves out of the
                         // map and the encoder writes as 1. Another value here would not survive
                         // the round trip.
                         f.level(3).i32("comp_offset", 86400).ref("attributes", 3).count16(1);
                         auto color = [](int v) { return mapOf({{"value", AVBValue::int_(v)}}); };
                         // 65535 and 32768 have the top bit set and must come back positive, so
                         // the colour words are read as unsigned.
                         f.count16(65535).count16(0).count16(32768);
                         f.set("color", rows({color(65535), color(0), color(32768)}));
                         f.ext(0x01, 0x42).boolean("handled_codes", true).end();
                     }});
    cases.push_back({"RLED", "RLED", [](Fixture& f) {
                         // An RLED has no level of its own: it is the MDES, MDFL and DIDD levels
                         // in a row, and the last one ends the object.
                         mdesLevel(f, false, true);
                         mdflLevel(f, false);
                         diddLevel(f, true, true);
                     }});
    return cases;
}

TEST(LocatorTest, EveryClassDecodesAndReEncodesInBothOrders) {
    expectRoundTrips(locatorCases(), decodeLocatorFamily, encodeLocatorFamily);
}

TEST(LocatorTest, PrefixesAndChangedBytesFailWithTheToolkitsError) {
    expectHostileInputSafe(locatorCases(), decodeLocatorFamily, encodeLocatorFamily);
}

// Run by hand with --gtest_also_run_disabled_tests and TOVRIN_SEED_DIR=fuzz/corpus/avb_bin.
TEST(LocatorTest, DISABLED_WriteFuzzSeeds) {
    writeSeedBins("media_locators", locatorCases());
}

TEST(LocatorTest, EveryCodeIsRoutedByTheRegistry) {
    expectRoutedByRegistry(locatorCases(), kLittle);
}

TEST(LocatorTest, FileLocatorTexts) {
    // The stored count is 0, yet the text decodes equal to a null one. Writing the decoded value
    // gives 00 00 again while a fresh null gives FF FF, so equal maps do not guarantee equal
    // bytes.
    const auto map = decodeL("FILE", hex("02 02 00 00 03"));
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(*map.find("path"), AVBValue::string("", AVBStringForm::null));
    EXPECT_EQ(toHex(encodeL("FILE", map)), "02 02 00 00 03");  // the stored count, not null
    EXPECT_EQ(toHex(encodeL("FILE", mapOf({{"path", AVBValue::string("", AVBStringForm::null)}}))), "02 02 FF FF 03");

    // The count 00 04 covers the two zero prefix bytes and the two letters. The last block has the
    // count FF FF, which stands for null.
    const auto utf8 = decodeL("UNXL", hex("02 02 FF FF 01 02 4C 00 04 00 00 41 42 01 03 4C FF FF 03"));
    EXPECT_EQ(*utf8.find("path_utf8"), AVBValue::string("AB", AVBStringForm::utf8Prefixed));
    EXPECT_EQ(*utf8.find("path2_utf8"), AVBValue::string("", AVBStringForm::utf8Prefixed));
    // A null UTF-8 text stays null; one the user empties gets the prefixed form.
    EXPECT_EQ(toHex(encodeL("UNXL", utf8)), "02 02 FF FF 01 02 4C 00 04 00 00 41 42 01 03 4C FF FF 03");
    auto emptied = utf8;
    // Replacing the value drops its null mark, so the block is written with count 00 02, the
    // prefix alone.
    emptied.set("path2_utf8", AVBValue::string("", AVBStringForm::utf8Prefixed));
    EXPECT_EQ(toHex(encodeL("UNXL", emptied)), "02 02 FF FF 01 02 4C 00 04 00 00 41 42 01 03 4C 00 02 00 00 03");

    // A present key of another case writes its block with the empty text.
    EXPECT_EQ(toHex(encodeL("FILE", mapOf({{"path_posix", AVBValue::int_(1)}}))), "02 02 00 00 01 01 4C 00 00 03");
}

// Classes share levels, so an error carries the code of the level that failed: an unknown block in
// a WINL is reported as FILE, and one in the MobRef part of a TMBC as MCMR. In unexpectedTag the
// byte found comes first and the expected one second.
TEST(LocatorTest, ErrorsNameTheLevelNotTheClass) {
    struct Case {
        const char* name;
        const char* code;
        const char* bytes;
        AVBError expected;
    };
    const std::vector<Case> cases = {
        {"WINL id 4", "WINL", "02 02 FF FF 01 04", AVBError::unknownExtTag(4, "FILE")},
        {"wrong item type", "FILE", "02 02 FF FF 01 01 47 00 00 03", AVBError::unexpectedTag(0x47, 0x4C)},
        {"MobRef id 2 in a marker", "TMBC", "02 01 00000000 00000000 00000000 01 02",
         AVBError::unknownExtTag(2, "MCMR")},
        {"marker id 2", "TMBC", "02 01 00000000 00000000 00000000 02 03 00000000 00000000 0001 0000 0000 0000 01 02",
         AVBError::unknownExtTag(2, "TMBC")},
        {"MCMR without its end", "MCMR", "02 01 00000000 00000000 00000000 02", AVBError::unexpectedTag(2, 3)},
        {"MSML id 4", "MSML", "02 02 00000000 00000000 FFFF 01 04", AVBError::unknownExtTag(4, "MSML")},
        {"MCBR id 2", "MCBR", "02 01 00000000 00000000 FFFF 01 02", AVBError::unknownExtTag(2, "MCBR")},
        {"TMBC version", "TMBC", "02 01 00000000 00000000 00000000 02 02", AVBError::unexpectedTag(2, 3)},
        {"URLL level", "URLL", "02 01 03", AVBError::unexpectedTag(2, 3)},
        {"URLL empty", "URLL", "", AVBError::truncated()},
        {"cut counted text", "MCBR", "02 01 00000000 00000000 0005 41 42", AVBError::truncated()},
        {"bad MobID tag", "MCMR", "02 01 00000000 00000000 00000000 01 01 42", AVBError::unexpectedTag(0x42, 0x41)},
        {"small letters", "file", "02 02 FF FF 03", AVBError::cannotEncode("file")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { decodeL(c.code, hex(c.bytes)); }), c.expected);
    }
    // The encoder refuses the same lower-case code, even with an empty map.
    EXPECT_EQ(failureOf([] { encodeL("file", {}); }), AVBError::cannotEncode("file"));
}

TEST(LocatorTest, URLLocatorIsOneByte) {
    EXPECT_EQ(decodeL("URLL", hex("03")), mapOf({{"empty", AVBValue::bool_(true)}}));
    // Decoding stops at the end byte, so what follows it is ignored.
    EXPECT_EQ(decodeL("URLL", hex("03 FF")), mapOf({{"empty", AVBValue::bool_(true)}}));
    // No property reaches the bytes, not even "empty" set to false.
    EXPECT_EQ(toHex(encodeL("URLL", mapOf({{"empty", AVBValue::bool_(false)}, {"path", AVBValue::int_(1)}}))), "03");
}

TEST(LocatorTest, MobIDBlocksAreWrittenOnlyFromTheirBytes) {
    Fixture f(kLittle);
    f.level(2).u32("mob_id_lo", 1).u32("mob_id_hi", 2).string("last_known_volume", "V");
    // Copied before the MobID block and the end byte are added, so an end byte must be appended
    // before it is a full payload.
    const auto plain = f.bytes();
    f.raw({0x01, 0x02}).mobID(0x33).end();
    auto map = decodeL("MSML", f.bytes(), kLittle);
    // The text form of the MobID is not what gets written. The bytes under "mob_id_data" decide,
    // so this edit changes nothing.
    map.set("mob_id", AVBValue::string("edited"));
    EXPECT_EQ(encodeL("MSML", map, kLittle), f.bytes());

    // Without its bytes the block is left out altogether, although "mob_id" is still in the map.
    map.erase("mob_id_data");
    auto withoutBlock = plain;
    withoutBlock.push_back(0x03);
    EXPECT_EQ(encodeL("MSML", map, kLittle), withoutBlock);

    auto noBlocks = decodeL("MSML", withoutBlock, kLittle);
    // The three fixed fields remain: mob_id_lo, mob_id_hi and last_known_volume.
    EXPECT_EQ(noBlocks.size(), 3u);

    // MobID bytes that no decoder could read back are refused, not written.
    for (const AVBValue& bad : {AVBValue::int_(1), AVBValue::data(AVBData(hex("41 00")))}) {
        noBlocks.set("mob_id_data", bad);
        const auto error = failureOf([&] { encodeL("MSML", noBlocks, kLittle); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), AVBError::Case::invalidPropertyValue);
    }
    // A MobID read in one byte order does not pass as the other.
    auto swapped = decodeL("MSML", f.bytes(), kLittle);
    EXPECT_THROW(encodeL("MSML", swapped, kBig), AVBError);

    // 0x100000000 is one more than a u32 can hold, and it is refused instead of being cut to 0.
    const auto tooBig = failureOf([] { encodeL("MCMR", mapOf({{"mob_id_hi", AVBValue::uint(0x100000000ull)}})); });
    ASSERT_TRUE(tooBig);
    EXPECT_EQ(tooBig->errorCase(), AVBError::Case::invalidPropertyValue);
}

TEST(LocatorTest, MarkerColourAndReservedWord) {
    // The payload carries 0007 in the reserved word, which the decoder drops and the encoder
    // replaces with 0001.
    const auto decoded =
        decodeL("TMBC", hex("02 01 00000000 00000000 00000000 02 03 00000005 00000002 0007 0001 0002 0003 03"));
    EXPECT_FALSE(decoded.contains("reserved"));
    const auto again = encodeL("TMBC", decoded);
    // Offset 24 is the reserved word: 14 bytes of MobRef level, 02 03, then four bytes each for
    // comp_offset and attributes. The three colours follow it.
    EXPECT_EQ(toHex(std::span(again).subspan(24, 8)), "00 01 00 01 00 02 00 03");

    auto colour = [](std::int32_t v) { return mapOf({{"value", AVBValue::int_(v)}}); };
    // Colours keep their low 16 bits, so 65543 becomes 7, and the missing third row is written as
    // 0.
    const auto twoRows = encodeL("TMBC", mapOf({{"color", rows({colour(65536 + 7), colour(5)})}}));
    EXPECT_EQ(toHex(std::span(twoRows).subspan(24, 8)), "00 01 00 07 00 05 00 00");
    const auto notAList = encodeL("TMBC", mapOf({{"color", AVBValue::int_(1)}, {"attributes", AVBValue::int_(4)}}));
    // From offset 20 this shows attributes, the reserved word and the colours. A plain integer is
    // not a reference, so attributes is written as 0, and a color that is not a list gives three
    // zeros.
    EXPECT_EQ(toHex(std::span(notAList).subspan(20, 12)), "00 00 00 00 00 01 00 00 00 00 00 00");
    // An MCMR ends with its MobRef level; in a TMBC the TMBC level follows directly.
    EXPECT_EQ(toHex(encodeL("MCMR", {})), "02 01 00 00 00 00 00 00 00 00 00 00 00 00 03");
    EXPECT_EQ(toHex(std::span(again).subspan(0, 16)), "02 01 00 00 00 00 00 00 00 00 00 00 00 00 02 03");
}

TEST(LocatorTest, RLEDescriptorRunsTheDescriptorLevels) {
    const auto empty = encodeL("RLED", {});
    // The default sizes of the MDES, MDFL and DIDD levels, the last with its end byte: 112 bytes
    // in all.
    EXPECT_EQ(empty.size(), 12u + 18u + 82u);
    // The keys add up by level too. MDFL has six because its one rate field yields a mantissa, an
    // exponent and a double.
    EXPECT_EQ(decodeL("RLED", empty).size(), 4u + 6u + 21u);
    auto withoutEnd = empty;
    withoutEnd.pop_back();
    EXPECT_EQ(failureOf([&] { decodeL("RLED", withoutEnd); }), AVBError::truncated());
}

}  // namespace
}  // namespace tovrin::avb
