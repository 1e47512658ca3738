/*
 * Tests the codec for the classes APOS, ABOB, DIDP and MPGP, whose payloads are chains of levels:
 * each class starts with the levels of the one before it and adds its own. position, bob, did and
 * mpg each add one level to a Fixture, which gathers the payload bytes and the matching
 * properties, so a case calls them in that order. Shared helpers check the cases in both byte
 * orders, and the other tests compare with hex literals or with error texts. positionCodecCases
 * makes the cases available outside the unnamed namespace.
 */
#include <gtest/gtest.h>

#include "ComponentTestSupport.hpp"
#include "avb/codecs/PositionCodec.hpp"

namespace tovrin::avb {
namespace {

using codecs::decodePositionFamily;
using codecs::encodePositionFamily;
using test::CodecCase;
using test::errorOf;
using test::Fixture;
using test::hex;
using test::toHex;

// Writes no end byte, and neither do bob and did, because a derived class goes straight on with
// its next level. The case adds the end byte after the last one. The optional MobID block, 01 01,
// belongs to this level and so comes before any other level.
void position(Fixture& f, bool mobID = false) {
    f.level(1).u32("mob_id_lo", 0xFFFFFFFF).u32("mob_id_hi", 7);
    if (mobID) f.raw({0x01, 0x01}).mobID(0x33);
}
void bob(Fixture& f) {
    f.level(1).i32("sample_num", -1).i32("length", 4000).i16("track_type", -1).i16("track_index", 2);
}
// The two halves of offset differ, 1 and 2, so swapped words would show. byte_length has all bits
// set and must stay unsigned.
void did(Fixture& f) {
    f.level(1).i32("strip", 3).u64("offset", 0x0000000100000002ull).u64("byte_length", 0xFFFFFFFFFFFFFFFFull);
    f.boolean("spos_invalid", true);
}
// Unlike the other three helpers, this one ends the payload itself, so a case must not call end
// after it.
void mpg(Fixture& f, int records) {
    f.level(1).i16("trailing_discards", -2).boolean("need_seq_hdr", true);
    f.i16("leader_length", static_cast<std::int16_t>(records));
    std::vector<Fixture> rows;
    // The u16 holds twice the number of records, 6 for three of them, and is left out altogether
    // when there are none.
    if (records > 0) f.count16(static_cast<std::uint16_t>(2 * records));
    for (int i = 0; i < records; ++i) {
        Fixture r = f.row();
        // Types from 0xF0 up catch a byte read as signed, and the lengths 0, -1, -2 catch one read
        // as unsigned.
        r.byte("picture_type", static_cast<std::uint8_t>(0xF0 + i)).i32("length", -i);
        rows.push_back(r);
    }
    f.list("fields", rows).end();
}

// Each case gives a label, a class code and a function that builds the payload. The vector is
// static because callers, positionCodecCases among them, hold a reference to it.
const std::vector<CodecCase>& positionCases() {
    static const std::vector<CodecCase> cases = {
        {"APOS", "APOS",
         [](Fixture& f) {
             position(f);
             f.end();
         }},
        {"APOS with MobID", "APOS",
         [](Fixture& f) {
             position(f, true);
             f.end();
         }},
        {"ABOB", "ABOB",
         [](Fixture& f) {
             position(f, true);
             bob(f);
             f.end();
         }},
        {"DIDP", "DIDP",
         [](Fixture& f) {
             position(f);
             bob(f);
             did(f);
             f.end();
         }},
        {"MPGP without records", "MPGP",
         [](Fixture& f) {
             position(f);
             bob(f);
             did(f);
             mpg(f, 0);
         }},
        {"MPGP with three records", "MPGP",
         [](Fixture& f) {
             position(f, true);
             bob(f);
             did(f);
             mpg(f, 3);
         }},
    };
    return cases;
}

// Big-endian is the default so that the hex in the tests reads in the order of the numbers:
// 00000005 is 5.
AVBPropertyMap decodeBytes(std::string_view classId, const AVBBytes& bytes, AVBByteOrder order = AVBByteOrder::big) {
    return decodePositionFamily(classId, AVBData(bytes), order);
}
AVBBytes encodeMap(std::string_view classId, const AVBPropertyMap& map, AVBByteOrder order = AVBByteOrder::big) {
    return encodePositionFamily(classId, map, order);
}

TEST(PositionCodecTest, CanonicalPayloadsRoundTripInBothByteOrders) {
    test::expectRoundTrips(positionCases(), decodePositionFamily, encodePositionFamily);
}

TEST(PositionCodecTest, PinnedPayloads) {
    const auto apos = hex("02 01 00000005 00000006 03");
    const AVBPropertyMap map = decodeBytes("APOS", apos);
    // Two keys and no more: without a MobID block the map gets no key for it.
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(*map.find("mob_id_lo"), AVBValue::uint(5));
    EXPECT_EQ(toHex(encodeMap("APOS", map)), toHex(apos));

    // No end byte between the Position and BOB Position levels.
    const auto abob = hex("02 01 00000005 00000006 02 01 FFFFFFFF 00000010 FFFF 0001 03");
    const AVBPropertyMap bobMap = decodeBytes("ABOB", abob);
    EXPECT_EQ(*bobMap.find("track_type"), AVBValue::int_(-1));
    EXPECT_EQ(*bobMap.find("sample_num"), AVBValue::int_(-1));
    EXPECT_EQ(toHex(encodeMap("ABOB", bobMap)), toHex(abob));

    // A 64-bit value is two words, the high one first in a big-endian file.
    AVBPropertyMap offset;
    // The keys that are not set are written as zeros, so each level keeps its full size and the
    // position worked out below holds.
    offset.set("offset", AVBValue::uint(0x0000000100000002ull));
    const AVBBytes big = encodeMap("DIDP", offset, AVBByteOrder::big);
    const AVBBytes little = encodeMap("DIDP", offset, AVBByteOrder::little);
    // 10 is 2 + 4 + 4, 14 is 2 + 4 + 4 + 2 + 2 and 6 is 2 + 4, so the offset starts at byte 30.
    const std::size_t at = 10 + 14 + 6;  // Position, BOB Position, DID Position's 02 01 and strip
    EXPECT_EQ(toHex(AVBBytes(big.begin() + at, big.begin() + at + 8)), "00 00 00 01 00 00 00 02");
    EXPECT_EQ(toHex(AVBBytes(little.begin() + at, little.begin() + at + 8)), "02 00 00 00 01 00 00 00");
}

TEST(PositionCodecTest, LeaderLengthDecidesThePictureRecords) {
    // The three levels that come before the MPGP level, all zero. Each payload below adds only its
    // tail, which starts at the MPGP level's own 02 01.
    const auto levels =
        hex("02 01 00000000 00000000 02 01 00000000 00000000 0000 0000"
            "02 01 00000000 0000000000000000 0000000000000000 00");
    auto mpgp = [&](std::string_view tail) {
        AVBBytes bytes = levels;
        for (auto b : hex(tail)) bytes.push_back(b);
        return bytes;
    };
    // Leader length 2: the next u16 is skipped whatever it holds.
    const AVBPropertyMap two = decodeBytes("MPGP", mpgp("02 01 0000 01 0002 1234 07 00000001 08 FFFFFFFF 03"));
    // The tail reads as leader length 2, the skipped 1234, then the records (7, 1) and (8, -1). On
    // writing, the skipped word becomes twice the count, 0004.
    const auto& rows = *two.find("fields")->asList();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[1].find("picture_type"), AVBValue::int_(8));
    EXPECT_EQ(*rows[1].find("length"), AVBValue::int_(-1));
    EXPECT_EQ(toHex(encodeMap("MPGP", two)), toHex(mpgp("02 01 0000 01 0002 0004 07 00000001 08 FFFFFFFF 03")));

    // Leader length -32768: no records and nothing after it; written back as 0.
    const AVBPropertyMap negative = decodeBytes("MPGP", mpgp("02 01 0000 00 8000 03"));
    EXPECT_TRUE(negative.find("fields")->asList()->empty());
    EXPECT_EQ(toHex(encodeMap("MPGP", negative)), toHex(mpgp("02 01 0000 00 0000 03")));

    // The encoder counts the rows and never reads "leader_length".
    AVBPropertyMap three;
    three.set("leader_length", AVBValue::int_(7));
    three.set("fields", AVBValue::list(std::vector<AVBPropertyMap>(3)));
    // Three rows without keys give three zero records of five bytes, after the count 0003 and its
    // double 0006.
    EXPECT_EQ(toHex(encodeMap("MPGP", three)),
              toHex(mpgp("02 01 0000 00 0003 0006 00 00000000 00 00000000 00 00000000 03")));

    // The doubled count sets the limit, not the count itself: 2 * 16384 = 32768 is one more than a
    // signed 16-bit number can hold, while 2 * 16383 = 32766 fits.
    AVBPropertyMap tooMany;
    tooMany.set("fields", AVBValue::list(std::vector<AVBPropertyMap>(16384)));
    auto error = errorOf([&] { encodeMap("MPGP", tooMany); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), AVBError::Case::invalidPropertyValue);
    tooMany.set("fields", AVBValue::list(std::vector<AVBPropertyMap>(16383)));
    EXPECT_EQ(decodeBytes("MPGP", encodeMap("MPGP", tooMany)).find("fields")->asList()->size(), 16383u);
}

TEST(PositionCodecTest, ErrorsNameTheLevelAndTheBytes) {
    struct Case {
        std::string name;
        std::string classId;
        std::string payload;  // big-endian hex
        std::string message;
    };
    // An unknown block is reported under APOS even inside an MPGP or ABOB, because the Position
    // level is the one that reads blocks. Where the BOB level is over, the same 01 is just a wrong
    // tag, and the expected tag tells what had to follow: 3 for the end of an ABOB, 2 for the next
    // level of a DIDP. In the payload with records cut short, the leader length asks for three
    // records and the bytes stop after one.
    const std::vector<Case> cases = {
        {"MobID block 2 in an MPGP", "MPGP", "02 01 00000000 00000000 01 02", "Unknown ext 0x2 in APOS"},
        {"MobID block 2 in an ABOB", "ABOB", "02 01 00000000 00000000 01 02", "Unknown ext 0x2 in APOS"},
        {"marker as the last byte", "APOS", "02 01 00000000 00000000 01", "Unexpected end of data"},
        {"version 2", "APOS", "02 02", "Unexpected tag 2, expected 1"},
        {"end byte after a base Position level", "ABOB", "02 01 00000000 00000000 03", "Unexpected tag 3, expected 2"},
        {"marker where the BOB level ends", "ABOB", "02 01 00000000 00000000 02 01 00000000 00000000 0000 0000 01",
         "Unexpected tag 1, expected 3"},
        {"marker where the DID level starts", "DIDP", "02 01 00000000 00000000 02 01 00000000 00000000 0000 0000 01",
         "Unexpected tag 1, expected 2"},
        {"picture records cut short", "MPGP",
         "02 01 00000000 00000000 02 01 00000000 00000000 0000 0000 02 01 00000000 0000000000000000 "
         "0000000000000000 00 02 01 0000 01 0003 0006 07 00000001",
         "Unexpected end of data"},
        {"MobID item of the wrong length", "APOS", "02 01 00000000 00000000 01 01 41 00000000",
         "Unexpected end of data"},
        {"code in another letter case", "Apos", "02 01 00000000 00000000", "Cannot encode class Apos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = errorOf([&] { decodeBytes(c.classId, hex(c.payload)); });
        ASSERT_TRUE(error) << "decoded without error";
        EXPECT_STREQ(error->what(), c.message.c_str());
    }

    // Returns an edit that sets one key. Key and value are captured by copy, since the edit runs
    // after this call has returned.
    auto setting = [](AVBKey key, AVBValue value) {
        return [key, value](AVBPropertyMap& map) { map.set(key, value); };
    };
    // The numbers lie outside their fields: 32768, -32769 and 40000 do not fit a signed 16-bit
    // field, and 2^32 is one past the largest u32. The last row has a value of the wrong kind.
    // Refusing them keeps a number from being cut down to its low bits without notice.
    test::expectEncodeRefusals(
        {
            {"track_type 32768", "ABOB", setting("track_type", AVBValue::int_(32768)), "track_type"},
            {"track_index -32769", "DIDP", setting("track_index", AVBValue::int_(-32769)), "track_index"},
            {"trailing_discards 40000", "MPGP", setting("trailing_discards", AVBValue::int_(40000)),
             "trailing_discards"},
            {"mob_id_lo 2^32", "APOS", setting("mob_id_lo", AVBValue::uint(1ull << 32)), "mob_id_lo"},
            {"mob_id_data as text", "APOS", setting("mob_id_data", AVBValue::string("x", AVBStringForm::macRoman)),
             "mob_id_data"},
        },
        encodePositionFamily);
    // Class codes are matched with their letter case. The encoder's message has the same form as
    // the one the decoder gives for "Apos" above.
    auto foreign = errorOf([] { encodeMap("apos", {}); });
    ASSERT_TRUE(foreign);
    EXPECT_STREQ(foreign->what(), "Cannot encode class apos");
}

// Uses the same cases as the round trips, so a case added to the list is tried here as well.
TEST(PositionCodecTest, HostileBytesFailCleanly) {
    test::expectHostileInputSafe(positionCases(), decodePositionFamily, encodePositionFamily);
}

}  // namespace

// Stands outside the unnamed namespace so that other test units can link to it. The qualified name
// requires an earlier declaration in namespace test.
const std::vector<test::CodecCase>& test::positionCodecCases() {
    return positionCases();
}

}  // namespace tovrin::avb
