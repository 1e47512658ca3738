/*
 * Pins down how MobID properties become words, keys and UMID texts, and how text is parsed back.
 * The words helper builds small property maps; the cases pass those, or plain strings, to
 * functions in AVBMobID and compare exact results, with std::nullopt mostly standing for input
 * that is refused. The UMID tests share kUMID, which the same MobID must reach from hi/lo words,
 * from the long smpte: text and from stored item bytes.
 */
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/AVBWriter.hpp"

namespace tovrin::avb {
namespace {

namespace M = AVBMobID;

AVBPropertyMap words(std::initializer_list<std::pair<std::string_view, AVBValue>> entries) {
    AVBPropertyMap map;
    for (const auto& [key, value] : entries) map.set(AVBKey::copy(key), value);
    return map;
}

// A hint fills in only for a missing word: a mob_id_hi of the wrong case yields no words, although
// its hint holds 5. Values are cut to 32 bits, so -1 becomes 0xFFFFFFFF and 2^32 + 5 becomes 5.
TEST(AVBMobIDTest, WordsAndKeys) {
    EXPECT_EQ(M::hiLo(words({{"mob_id_hi", AVBValue::string("5")},
                             {"mob_id_hi_hint", AVBValue::int_(5)},
                             {"mob_id_lo", AVBValue::int_(1)}})),
              std::nullopt);
    const auto mixed = words({{"mob_id_hi", AVBValue::int_(5)}, {"mob_id_lo_hint", AVBValue::int_(7)}});
    EXPECT_EQ(M::hiLo(mixed), M::Words(5, 7));
    EXPECT_EQ(M::key(mixed), "00000005-00000007");
    EXPECT_EQ(M::hiLo(words({{"mob_id_hi", AVBValue::int_(-1)}, {"mob_id_lo", AVBValue::uint((1ull << 32) + 5)}})),
              M::Words(0xFFFFFFFFu, 5));
    EXPECT_EQ(M::key(words({{"mob_id", AVBValue::string("")}})), std::nullopt);
    EXPECT_EQ(M::key(words({{"mob_id", AVBValue::string(" smpte:x ")}})), " smpte:x ");
    const auto both = words(
        {{"mob_id_hi", AVBValue::uint(1)}, {"mob_id_lo", AVBValue::uint(2)}, {"mob_id", AVBValue::string("smpte:y")}});
    EXPECT_EQ(M::keys(both), (std::set<std::string>{"00000001-00000002", "smpte:y"}));
    EXPECT_EQ(M::hiLoKey(words({{"mob_id", AVBValue::string("smpte:y")}})), std::nullopt);
    EXPECT_EQ(M::hiLoPropertyNames().size(), 4u);
}

// The rank depends on the class id, compared with case, and for CMPO on mob_type_id. A uint 2
// ranks 40 like a missing type, because the type must be an int; lower-case cmpo gets the same 20
// as SCLP, even with type 2.
TEST(AVBMobIDTest, MatchRanks) {
    auto chunk = [](const char* code, std::optional<AVBValue> type) {
        AVBChunk c;
        c.classId = code;
        if (type) c.properties.set("mob_type_id", *type);
        return c;
    };
    const struct {
        AVBChunk chunk;
        int rank;
    } cases[] = {
        {chunk("CMPO", AVBValue::int_(2)), 100}, {chunk("CMPO", AVBValue::int_(1)), 90},
        {chunk("CMPO", AVBValue::int_(3)), 70},  {chunk("CMPO", AVBValue::int_(0)), 50},
        {chunk("CMPO", AVBValue::int_(-4)), 50}, {chunk("CMPO", AVBValue::uint(2)), 40},
        {chunk("CMPO", std::nullopt), 40},       {chunk("MSML", std::nullopt), 10},
        {chunk("URLL", std::nullopt), 15},       {chunk("PRIT", std::nullopt), 15},
        {chunk("cmpo", AVBValue::int_(2)), 20},  {chunk("SCLP", std::nullopt), 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk.classId + " " + std::to_string(c.rank));
        EXPECT_EQ(M::matchRank(c.chunk), c.rank);
    }
}

// Letters make an unprefixed text hex, so 1F is 31, while digits alone are decimal, so 42 is not
// 66. Values past 32 bits are refused, not wrapped. A leading blank is refused as well, whereas
// parseUInt32 trims first.
TEST(AVBMobIDTest, ParseHexOrDecimal) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"0x1F", 31},
        {"0X1F", 31},
        {"1F", 31},
        {"ff", 255},
        {"42", 42},
        {"0x", std::nullopt},
        {"", std::nullopt},
        {"4294967295", 0xFFFFFFFFu},
        {"4294967296", std::nullopt},
        {"0x100000000", std::nullopt},
        {" 42", std::nullopt},
        {"+7", 7},
        {"-0", 0},
        {"-1", std::nullopt},
        {"0x0x1", std::nullopt},
        {"1_000", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(M::parseHexOrDecimal(c.text), c.value);
    }
}

// The second argument supplies the value case to keep: 0x80000000 comes back as INT32_MIN for an
// int and as 2147483648 for a uint. A string there gives a uint.
TEST(AVBMobIDTest, ParseUInt32KeepsTheCurrentCase) {
    EXPECT_EQ(M::parseUInt32(" 42\n", AVBValue::uint(0)), AVBValue::uint(42));
    EXPECT_EQ(M::parseUInt32("0x80000000", AVBValue::int_(0)), AVBValue::int_(INT32_MIN));
    EXPECT_EQ(M::parseUInt32("0x80000000", AVBValue::uint(0)), AVBValue::uint(2147483648u));
    EXPECT_EQ(M::parseUInt32("7", AVBValue::string("x")), AVBValue::uint(7));
    try {
        M::parseUInt32("zz", AVBValue::uint(0));
        ADD_FAILURE();
    } catch (const AVBError& error) {
        EXPECT_STREQ(error.what(), "Expected hex (0x\u2026\u2026) or decimal UInt32");
    }
    EXPECT_EQ(M::hexWord(AVBValue::int_(-1)), "0xFFFFFFFF");
    EXPECT_EQ(M::hexWord(AVBValue::uint(0x1234567890ull)), "0x34567890");
    EXPECT_EQ(M::hexWord(AVBValue::ref(1)), std::nullopt);
}

// After 0x come 64 hex digits: 24 of label, two for the length (0x13 is 19), six for the instance
// and 32 for the material.
constexpr const char* kUMID = "0x060a2b340101010101010f00130000004455667722330011060e2b347f7f2a80";

TEST(AVBMobIDTest, UMIDTexts) {
    // The words enter the UMID rearranged: lo (44556677) comes first, then the low half of hi
    // (2233), then its high half (0011). The key keeps hi before lo.
    const auto map = words({{"mob_id_hi", AVBValue::uint(0x00112233)}, {"mob_id_lo", AVBValue::uint(0x44556677)}});
    EXPECT_EQ(M::key(map), "00112233-44556677");
    EXPECT_EQ(M::umidTextFromHiLo(map), kUMID);
    EXPECT_EQ(M::umidText(map), kUMID);
    EXPECT_EQ(M::groupedUMIDText(kUMID), "0x060a2b34-01010101-01010f00-13-000000-44556677-2233-0011-060e-2b347f7f2a80");
    EXPECT_EQ(M::parseLongText("smpte:060A2B340101010101010F00 len:19 inst:0.0.0 "
                               "material:44556677-2233-0011-060E-2B347F7F2A80"),
              kUMID);
    EXPECT_EQ(M::umidTextFromHiLo({}), std::nullopt);
    // Offset 50 skips 0x and 48 digits, leaving the last eight bytes. 300 is 2 * 128 + 44, and the
    // tail ends in 2c (44) and 82 (0x80 + 2).
    EXPECT_EQ(M::composeUMIDText(1, 0x00020003, 300, 0x0d).substr(50), "060e2b347f7f2c82");
}

// The length must fit a byte, so 256 fails. Empty instance parts are skipped: 1..2.3 counts as
// three numbers, while 1.2 is one short. The label with a dash is still 24 characters long but has
// only 23 hex digits. Letter case, outer blanks, an unknown word and braces round the material do
// no harm.
TEST(AVBMobIDTest, ParseLongTextTable) {
    const std::string label = "smpte:060A2B340101010101010F00";
    const std::string material = " material:44556677-2233-0011-060E-2B347F7F2A80";
    const struct {
        std::string text;
        bool parses;
    } cases[] = {
        {label + " len:19 inst:0.0.0" + material, true},
        {label + " inst:0.0.0" + material, false},
        {label + " len:256 inst:0.0.0" + material, false},
        {label + " len:+19 inst:1..2.3" + material, true},
        {label + " len:19 inst:1.2" + material, false},
        {"smpte:060A2B34-0101010101010F0 len:19 inst:0.0.0" + material, false},
        {label + " len:19 inst:0.0.0 material:{44556677-2233-0011-060E-2B347F7F2A80}", true},
        {"  SMPTE:060A2B340101010101010F00 LEN:19 junk INST:0.0.0 MATERIAL:44556677-2233-0011-060E-2B347F7F2A80\n",
         true},
        {"len:19 inst:0.0.0" + material, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(M::parseLongText(c.text).has_value(), c.parses);
    }
    EXPECT_EQ(M::parseLongText(label + " len:+19 inst:1..2.3" + material),
              "0x060a2b340101010101010f00130102034455667722330011060e2b347f7f2a80");
}

// normalizedText trims, groups a UMID it recognises and leaves other text as it is, so its result
// says nothing about validity. isValidText asks for less than parseLongText does: SMPTE:nothing is
// valid although it has no length, instance or material.
TEST(AVBMobIDTest, GroupingNormalisingAndValidity) {
    std::string upper = "0X060A2B340101010101010F00130000004455667722330011060E2B347F7F2A80";
    EXPECT_EQ(M::groupedUMIDText(upper), "0x060a2b34-01010101-01010f00-13-000000-44556677-2233-0011-060e-2b347f7f2a80");
    const auto grouped = *M::groupedUMIDText(kUMID);
    EXPECT_EQ(M::groupedUMIDText(grouped), grouped);
    EXPECT_EQ(M::groupedUMIDText(std::string(kUMID).substr(0, 65)), std::nullopt);
    EXPECT_EQ(M::groupedUMIDText(std::string(kUMID) + "0"), std::nullopt);
    EXPECT_EQ(M::groupedUUIDText("0x44556677223300110607080910111213"), "44556677-2233-0011-0607-080910111213");
    EXPECT_EQ(M::groupedUUIDText("4455"), std::nullopt);
    EXPECT_EQ(M::normalizedText("   "), "");
    EXPECT_FALSE(M::isValidText("   "));
    EXPECT_EQ(M::normalizedText(" SMPTE:nothing "), "SMPTE:nothing");
    EXPECT_TRUE(M::isValidText(" SMPTE:nothing "));
    EXPECT_EQ(M::normalizedText(std::string(" ") + kUMID), grouped);
    EXPECT_EQ(M::normalizedText("not an id"), "not an id");
    EXPECT_FALSE(M::isValidText("not an id"));
}

TEST(AVBMobIDTest, UMIDOfMobIDData) {
    AVBWriter w(AVBByteOrder::big);
    w.writeUInt8(0x41);
    w.writeUInt32(12);
    w.writeData(test::hex("06 0A 2B 34 01 01 01 01 01 01 0F 00"));
    for (std::uint8_t b : {0x13, 0, 0, 0}) {
        w.writeUInt8(0x44);
        w.writeUInt8(b);
    }
    w.writeData(test::hex("48 44 55 66 77 46 22 33 46 00 11 41 00 00 00 08 06 0E 2B 34 7F 7F 2A 80"));
    AVBPropertyMap map;
    // This text cannot be parsed as a long text, so the expected UMID has to come from the data.
    map.set("mob_id", AVBValue::string("smpte:unreadable"));
    map.set("mob_id_data", AVBValue::data(w.take()));
    // The little-endian reading fails on the length words; the big-endian one succeeds.
    EXPECT_EQ(M::umidText(map), kUMID);
}

}  // namespace
}  // namespace tovrin::avb
