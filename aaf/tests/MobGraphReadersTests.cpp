// The mob graph's readers of stored bytes, storage names, locator paths and
// UMIDs, and the records' identity and display texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

namespace tovrin::aaf {
namespace {

using mobgraphtest::Bytes;
using mobgraphtest::DocumentBuilder;
using mobgraphtest::indirect;
using mobgraphtest::le32;
using mobgraphtest::le64;

// The readers take little-endian values from the front of the bytes, ignore what is left over and
// give none when there are too few.
TEST(MobGraphByteDecoders, Integers) {
    EXPECT_EQ(integerFromData(Bytes{1, 2, 3}), std::nullopt);
    EXPECT_EQ(integerFromData(Bytes{0xFF, 0xFF, 0xFF, 0xFF}), -1);
    // Six bytes are too few for a 64-bit value, so the first four are read as a 32-bit one and the
    // 0xFF bytes don't count.
    EXPECT_EQ(integerFromData(Bytes{1, 0, 0, 0, 0xFF, 0xFF}), 1);
    // Eight bytes switch to 64 bits: the 1 in the fifth byte is worth 2^32.
    EXPECT_EQ(integerFromData(Bytes{0, 0, 0, 0, 1, 0, 0, 0}), 4294967296);
    // The same four bytes that read as -1 above, here without a sign.
    EXPECT_EQ(uint32FromData(Bytes{0xFF, 0xFF, 0xFF, 0xFF}), 4294967295u);
    EXPECT_EQ(uint32FromData(Bytes{0xFF, 0xFF, 0xFF}), std::nullopt);
    EXPECT_EQ(rationalFromData(mobgraphtest::rational(30000, 1001)), (AAFRational{30000, 1001}));
    // A zero denominator counts as no value, so a caller never gets a rational it can't divide by.
    EXPECT_EQ(rationalFromData(mobgraphtest::rational(25, 0)), std::nullopt);
    EXPECT_EQ(rationalFromData(Bytes{1, 0, 0, 0, 1, 0, 0}), std::nullopt);
    // Nine bytes hold two whole numbers, 3 and 0xFFFFFFFB, which is -5; the ninth byte is dropped.
    EXPECT_EQ(int32ListFromData(Bytes{3, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 9}), (std::vector<std::int32_t>{3, -5}));
    EXPECT_TRUE(int32ListFromData(Bytes{1, 2, 3}).empty());
    // Three 16-bit components take six bytes: 0xFFFF, 0 and 1. The seventh is ignored.
    EXPECT_EQ(rgbColorFromData(Bytes{0xFF, 0xFF, 0, 0, 1, 0, 9}), (AAFRGBColor{65535, 0, 1}));
    EXPECT_EQ(rgbColorFromData(Bytes{1, 2, 3, 4, 5}), std::nullopt);
}

TEST(MobGraphByteDecoders, IdentifiersAndKeys) {
    // Each byte holds its own index, so the key shows where it was cut: the last 16 of 21 bytes
    // start at 5 and end at 20.
    Bytes twentyOne(21);
    for (std::size_t i = 0; i < twentyOne.size(); ++i) twentyOne[i] = static_cast<std::uint8_t>(i);
    const auto key = weakReferenceKey(twentyOne);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->bytes[0], 5);
    EXPECT_EQ(key->bytes[15], 20);
    EXPECT_EQ(weakReferenceKey(Bytes(15)), std::nullopt);

    // The first four bytes are reversed as one group, then the next two pairs each on their own.
    EXPECT_EQ(swapGUIDByteOrder(Bytes{0, 1, 2, 3, 4, 5, 6, 7}), (Bytes{3, 2, 1, 0, 5, 4, 7, 6}));
    Bytes fifteen(15, 7);
    // With 15 equal bytes a swap would go unnoticed; the 1 in front would move to the fourth
    // place.
    fifteen[0] = 1;
    EXPECT_EQ(swapGUIDByteOrder(fifteen), fifteen);
}

TEST(MobGraphByteDecoders, Texts) {
    // The zero unit ends the text, so the C behind it is not read.
    EXPECT_EQ(utf16TextFromData(Bytes{0x41, 0, 0x42, 0, 0, 0, 0x43, 0}), "AB");
    EXPECT_EQ(utf16TextFromData(Bytes{0x41, 0, 0x42, 0, 0x43}), "AB");
    // A text that ends before its first character is none, not an empty string.
    EXPECT_EQ(utf16TextFromData(Bytes{0, 0, 0x41, 0}), std::nullopt);
    EXPECT_EQ(utf16TextFromData(Bytes{0x00, 0xD8, 0x41, 0}), std::nullopt);  // a lone surrogate
    EXPECT_EQ(utf16TextFromData(Bytes{0x41}), std::nullopt);

    // Tagged blobs: the tag, 32 unread bytes, a length, the text.
    auto blob = [](const Bytes& lead, std::uint32_t length, const Bytes& text) {
        // Bytes before the tag, as in the first case below, show that the tag is searched for and
        // need not come first.
        Bytes out = lead;
        out.insert(out.end(), {0x50, 0x55, 0x56, 0x41});
        out.resize(out.size() + 32, 0xEE);
        const Bytes n = le32(length);
        out.insert(out.end(), n.begin(), n.end());
        out.insert(out.end(), text.begin(), text.end());
        return out;
    };
    // The stored length cuts the text: 2 of the 3 bytes.
    EXPECT_EQ(taggedBlobText(blob({9, 9}, 2, {'H', 'i', '!'})), "Hi");
    // A length of 0 means the rest of the blob, and one past the end, like the 99 below, is cut to
    // what is there.
    EXPECT_EQ(taggedBlobText(blob({}, 0, {'A', 'B'})), "AB");
    EXPECT_EQ(taggedBlobText(blob({}, 99, {'A', 'B'})), "AB");
    EXPECT_EQ(taggedBlobText(blob({}, 5, {'H', 'i', 0, 'x', 'y'})), "Hi");
    EXPECT_EQ(taggedBlobText(blob({}, 5, {})), std::nullopt);  // exactly 40 bytes from the tag
    // Unlike a blob with no text bytes at all, a single zero byte gives an empty text.
    EXPECT_EQ(taggedBlobText(blob({}, 1, {0})), "");
    EXPECT_EQ(taggedBlobText(blob({}, 1, {0xFF})), std::nullopt);
    EXPECT_EQ(taggedBlobText(Bytes{1, 2, 3}), std::nullopt);

    // A header of 17 bytes with nothing behind it is a valid value with an empty payload. Changing
    // only the first byte makes it unreadable.
    Bytes seventeen{0x4C};
    seventeen.resize(17, 1);
    ASSERT_TRUE(decodeIndirectValue(seventeen));
    EXPECT_TRUE(decodeIndirectValue(seventeen)->payload.empty());
    seventeen[0] = 0x4D;
    EXPECT_EQ(decodeIndirectValue(seventeen), std::nullopt);
    EXPECT_EQ(indirectUInt32(indirect({7, 0, 0, 0, 9})), 7u);
    EXPECT_EQ(indirectUInt32(indirect({7, 0, 0})), std::nullopt);

    EXPECT_EQ(indirectValueText(indirect({0xFF, 0xFF, 0xFF, 0xFF})), "-1");
    // Four bytes are taken as a number even where they could be the text "AB": 0x00420041 is
    // 4325441. The string reader at the end of this test does give "AB" for them.
    EXPECT_EQ(indirectValueText(indirect({0x41, 0, 0x42, 0})), "4325441");
    EXPECT_EQ(indirectValueText(indirect(le64(-4294967296))), "-4294967296");
    // Ten bytes fit neither number size, so they are read as UTF-16 up to the zero unit.
    EXPECT_EQ(indirectValueText(indirect({0x41, 0, 0x42, 0, 0x43, 0, 0, 0, 0, 0})), "ABC");
    EXPECT_EQ(indirectValueText(indirect({'a', 'b', 'c'})), "\xE6\x89\xA1");  // one UTF-16 unit, the odd byte dropped
    // Not UTF-16 (0xD861 is a lone surrogate), but UTF-8.
    EXPECT_EQ(indirectValueText(indirect({'a', 0xD8, 0x80, 'b', 'c'})),
              "a\xD8\x80"
              "bc");
    EXPECT_EQ(indirectValueText(Bytes{1, 2, 3}), std::nullopt);
    // Text of the String type stays text at 4 and 8 bytes ("A" and "Red" with
    // their terminators); an empty one is empty.
    EXPECT_EQ(indirectValueText(mobgraphtest::indirectText("Red")), "Red");
    EXPECT_EQ(indirectValueText(mobgraphtest::indirectText("A")), "A");
    EXPECT_EQ(indirectValueText(mobgraphtest::indirectText("")), "");

    // The payload begins with the tag of the blobs above. It would also decode as three UTF-16
    // units, but the string reader refuses it.
    Bytes magicPayload{0x50, 0x55, 0x56, 0x41, 0x41, 0};
    EXPECT_EQ(indirectStringText(indirect(magicPayload)), std::nullopt);
    EXPECT_EQ(indirectStringText(indirect({0x41, 0, 0x42, 0})), "AB");
}

TEST(MobGraphStorageNames, ElementOrder) {
    // Indexes are hexadecimal: 2, then a for 10, then 10 for 16. Names without a readable index go
    // last.
    std::vector<std::string> paths{"/m/Slots-4403{10}", "/m/Slots-4403", "/m/Slots-4403{2}", "/m/Slots-4403{a}",
                                   "/m/Slots-4403{zz}"};
    sortByElementIndex(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"/m/Slots-4403{2}", "/m/Slots-4403{a}", "/m/Slots-4403{10}",
                                               "/m/Slots-4403", "/m/Slots-4403{zz}"}));
    // The key for "no index" is the largest value, which is what puts such names at the end of the
    // order.
    constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
    // The last pair of braces counts, a sign is allowed and a blank is not. 7fffffffffffffff is
    // readable but equals the key for no index; one more overflows and gives that key too, while
    // the most negative value still fits.
    const std::vector<std::pair<std::string, std::int64_t>> keys{
        {"X{1}{2}", 2},
        {"X{-1}", -1},
        {"X{+1f}", 31},
        {"X{}", none},
        {"X{ 1}", none},
        {"X}{1", none},
        {"X{-}", none},
        {"X{7fffffffffffffff}", none},
        {"X{8000000000000000}", none},
        {"X{-8000000000000000}", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [text, key] : keys) EXPECT_EQ(elementIndexKey(text), key) << text;
}

TEST(MobGraphStorageNames, ElementStorageNameShape) {
    // The shape is a dash, four hex digits and a hex index in braces. The third name uses
    // full-width digits and letters, which count as hex digits too; its literal is split so that
    // "cd" isn't taken into the escape before it.
    for (const char* yes : {"Mobs-1901{2a}", "Take-12ab{3}",
                            "A-\xEF\xBC\x91\xEF\xBC\xA2"
                            "cd{\xEF\xBD\x86}"}) {
        EXPECT_TRUE(isElementStorageName(yes)) << yes;
    }
    // Each name breaks the shape in one place, such as three or five digits, an empty index, a
    // letter past f, a trailing blank or a byte that isn't UTF-8.
    for (const char* no : {"Mobs-190{2}", "Clip-ABCD{}", "Interview 1", "X-12345{1}", "X-12g4{1}", "X-1234{1} ",
                           "{1}-1234}", "X-1234{1\xFF}"}) {
        EXPECT_FALSE(isElementStorageName(no)) << no;
    }
}

TEST(MobGraphObjectReaders, NumbersNamesAndKinds) {
    DocumentBuilder b;
    const std::string o = b.add("/", "O", AAFClassIDs::sourceClip);
    // Each helper of this kind overwrites one property of the same object and reads it back, so
    // the order of the checks matters where a later one relies on what an earlier one left.
    auto int32Of = [&](const Bytes& bytes) {
        b.set(o, 0x1201, bytes);
        return int32Property(b.at(o), 0x1201);
    };
    // Values beyond 32 bits stop at the nearest limit. Plain truncation of 2^32 would give 0.
    EXPECT_EQ(int32Of(le64(4294967296)), 2147483647);
    EXPECT_EQ(int32Of(le64(-4294967296)), -2147483648);
    // Too few bytes and a missing property both read as 0, so a caller can't tell them from a
    // stored 0.
    EXPECT_EQ(int32Of(Bytes{1, 0}), 0);
    EXPECT_EQ(int32Property(b.at(o), 0x7777), 0);

    auto rateOf = [&](std::optional<Bytes> bytes) {
        if (bytes)
            b.set(o, AAFPropertyPID::editRate, *bytes);
        else
            b.remove(o, AAFPropertyPID::editRate);
        return editRate(b.at(o));
    };
    EXPECT_DOUBLE_EQ(rateOf(mobgraphtest::rational(30000, 1001)), 29.97002997002997);
    // A stored rate of zero is kept, and only an unreadable or missing one becomes 24, so callers
    // must still expect 0 before dividing.
    EXPECT_EQ(rateOf(mobgraphtest::rational(0, 1)), 0.0);
    EXPECT_EQ(rateOf(mobgraphtest::rational(25, 0)), 24.0);
    EXPECT_EQ(rateOf(std::nullopt), 24.0);

    auto nameOf = [&](std::string_view text) {
        b.setText(o, AAFPropertyPID::mobName, text);
        return mobName(b.at(o));
    };
    EXPECT_EQ(nameOf("  Interview \n"), "Interview");
    EXPECT_EQ(nameOf("   "), std::nullopt);
    // Text shaped like an element's storage name is not accepted as a name.
    EXPECT_EQ(nameOf("Take-12ab{3}"), std::nullopt);
    EXPECT_EQ(nameOf("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"), "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(mobOrDisplayName(b.at(o)), "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
    b.remove(o, AAFPropertyPID::mobName);
    // With the mob name gone, the storage name is shown, and the root has a fixed one.
    EXPECT_EQ(mobOrDisplayName(b.at(o)), "O");
    EXPECT_EQ(mobOrDisplayName(b.at("/")), "Root");

    auto kindOf = [&](std::optional<Bytes> bytes) {
        if (bytes)
            b.set(o, AAFPropertyPID::dataDefinition, *bytes);
        else
            b.remove(o, AAFPropertyPID::dataDefinition);
        return std::string(mediaKindLabel(b.at(o)));
    };
    const auto& picture = AAFClassIDs::pictureDataDef.bytes;
    // Four bytes in front of the key do no harm, as the last 16 are compared. One byte too few
    // gives no key, hence Unknown.
    Bytes twenty{9, 9, 9, 9};
    twenty.insert(twenty.end(), picture.begin(), picture.end());
    EXPECT_EQ(kindOf(twenty), "Video");
    EXPECT_EQ(kindOf(Bytes(picture.begin() + 1, picture.end())), "Unknown");
    EXPECT_EQ(kindOf(mobgraphtest::weakReference(AAFClassIDs::soundDataDef)), "Audio");
    // A readable key that is neither picture nor sound is Other; Unknown is kept for a key that is
    // missing or too short.
    EXPECT_EQ(kindOf(mobgraphtest::weakReference(AAFClassIDs::topLevelUsage)), "Other");
    EXPECT_EQ(kindOf(std::nullopt), "Unknown");

    // The object is a SourceClip throughout: the usage code alone decides, not the class.
    EXPECT_FALSE(isTopLevelComposition(b.at(o)));
    b.set(o, AAFPropertyPID::usageCode, mobgraphtest::weakReference(AAFClassIDs::topLevelUsage));
    EXPECT_TRUE(isTopLevelComposition(b.at(o)));
    b.set(o, AAFPropertyPID::usageCode, Bytes(15, 1));
    EXPECT_FALSE(isTopLevelComposition(b.at(o)));

    b.setInt32(o, AAFPropertyPID::physicalTrackNumber, 3);
    EXPECT_EQ(physicalTrackNumber(b.at(o)), 3u);
    EXPECT_EQ(mobIDData(b.at(o)), std::nullopt);
    // An empty MobID is present but holds nothing, which differs from the missing one just above.
    b.set(o, AAFPropertyPID::mobID, Bytes{});
    ASSERT_TRUE(mobIDData(b.at(o)));
    EXPECT_TRUE(mobIDData(b.at(o))->empty());
}

TEST(MobGraphPaths, LocatorsAsThisSystemSeesThem) {
    // Linux, network shares and Windows drives as the locators of Media
    // Composer, Pro Tools and Resolve write them; nothing gains /Volumes.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"file:///mnt/nas/a.mov", "/mnt/nas/a.mov"},
        {"file:///media/ed/CARD/a.mov", "/media/ed/CARD/a.mov"},
        {"file://nas/share/a.mov", "//nas/share/a.mov"},
        {"file:////animation/root/work/1.aaf", "//animation/root/work/1.aaf"},
        {"file:///C%3A/Avid%20MediaFiles/MXF/1/x.mxf", "C:/Avid MediaFiles/MXF/1/x.mxf"},
        {" /Volumes/My%20Drive/a.mov\n", "/Volumes/My Drive/a.mov"},
        {"/MediaDisk/clips/a.mov", "/MediaDisk/clips/a.mov"},
    };
    // A host stays in front as //nas, a drive letter loses the slash before it, percent escapes
    // are decoded and surrounding white space is trimmed.
    for (const auto& [locator, path] : cases) EXPECT_EQ(AAFMobGraph::posixPath(locator), path) << locator;
}

TEST(MobGraphPaths, UmidText) {
    EXPECT_EQ(AAFMobGraph::umidText(std::nullopt), std::nullopt);
    const Bytes zeros(32, 0);
    EXPECT_EQ(AAFMobGraph::umidText(zeros), std::nullopt);
    // These bytes are not zero, so it is the length alone, one short of 32, that rules them out.
    const Bytes short31(31, 1);
    EXPECT_EQ(AAFMobGraph::umidText(short31), std::nullopt);
    Bytes id(32);
    // The two halves hold different runs of bytes because they are treated differently: the first
    // is printed as stored, the second in swapped GUID order, so 00 01 02 03 becomes 03020100.
    for (std::size_t i = 0; i < 16; ++i) id[i] = static_cast<std::uint8_t>(0xA0 + i);
    for (std::size_t i = 0; i < 16; ++i) id[16 + i] = static_cast<std::uint8_t>(i);
    id.push_back(0xFF);  // ignored
    const auto text = AAFMobGraph::umidText(id);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "0xa0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
              "030201000504070608090a0b0c0d0e0f");
    // Two characters for 0x and two for each of the 32 bytes.
    EXPECT_EQ(text->size(), 66u);
    EXPECT_EQ(AAFMobGraph::hexByteTexts(Bytes{0x0A, 0xFF}), (std::vector<std::string>{"0a", "ff"}));
    EXPECT_TRUE(AAFMobGraph::hexByteTexts(Bytes{}).empty());
}

TEST(MobGraphRecords, IdentityTexts) {
    AAFMobGraph::Hop hop;
    EXPECT_EQ(hop.id(), "0|-|-|");
    // A missing path is written as "-", so a path that is itself "-" gives the same id.
    hop.fromPath = "-";
    EXPECT_EQ(hop.id(), "0|-|-|");
    // The id is made of step, both paths and label; the detail stays out of it.
    hop = AAFMobGraph::Hop{-2, "indexed", "/a", "/b\xC3\xA9", "ignored"};
    EXPECT_EQ(hop.id(), "-2|/a|/b\xC3\xA9|indexed");

    AAFMobGraph::Segment a;
    a.kind = AAFMobGraph::SegmentKind::clip;
    a.atomPath = "/Mobs-1901{0}/Slots-4403{1}/Segment-4803/Components-1001{2}";
    a.timelineStart = -5;
    a.lengthFrames = -1;
    // Start, path, kind and length make up the id, and negative numbers go in unchanged.
    EXPECT_EQ(a.id(), "-5|/Mobs-1901{0}/Slots-4403{1}/Segment-4803/Components-1001{2}|clip|-1");
    AAFMobGraph::Segment b = a;
    // Name and source start are not in the id, so two segments can share an id and still be
    // unequal. Don't use the id as a test for equality.
    b.name = "other";
    b.sourceStartFrames = 99;
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);

    EXPECT_EQ(std::hash<AAFMobGraph::Segment>{}(a), std::hash<AAFMobGraph::Segment>{}(AAFMobGraph::Segment(a)));
    // The hash covers more than the id, which is the same for both.
    EXPECT_NE(std::hash<AAFMobGraph::Segment>{}(a), std::hash<AAFMobGraph::Segment>{}(b));
    b = a;
    // -0.0 and 0.0 compare equal, so they must hash alike, or equal segments would land in
    // different buckets of a hash container. An absent rate is distinct from either.
    b.sourceFps = -0.0;
    AAFMobGraph::Segment c = a;
    c.sourceFps = 0.0;
    EXPECT_EQ(b, c);
    EXPECT_EQ(std::hash<AAFMobGraph::Segment>{}(b), std::hash<AAFMobGraph::Segment>{}(c));
    c.sourceFps = std::nullopt;
    EXPECT_NE(std::hash<AAFMobGraph::Segment>{}(b), std::hash<AAFMobGraph::Segment>{}(c));

    AAFMobGraph::DescriptorNode node{"/x", "NetworkLocator", "locator", std::nullopt};
    EXPECT_EQ(node.id(), "/x");
    AAFMobGraph::TrackChoice choice{4, "/s", "/s/Segment-4803", "V1", "Video", 12};
    EXPECT_EQ(choice.id(), 4);
    // Only a count of exactly 1 takes the singular; 0 is plural.
    EXPECT_EQ(choice.title(), "V1 \u00B7 Video \u00B7 12 segs");
    choice.segmentCount = 1;
    EXPECT_EQ(choice.title(), "V1 \u00B7 Video \u00B7 1 seg");
    choice.segmentCount = 0;
    EXPECT_EQ(choice.title(), "V1 \u00B7 Video \u00B7 0 segs");
}

TEST(MobGraphRecords, TimingSummary) {
    // The rate is shown as a whole number and never below 1, so 0.4 and -3 both give 1. Values
    // that aren't finite can't be rounded and show as "?".
    const std::vector<std::pair<double, std::string>> rates{
        {29.97, "30"},       {0.0, "1"},
        {-3.0, "1"},         {0.4, "1"},
        {0.5, "1"},          {1.5, "2"},
        {23.976, "24"},      {59.94, "60"},
        {std::nan(""), "?"}, {std::numeric_limits<double>::infinity(), "?"},
    };
    for (const auto& [fps, shown] : rates) {
        // Start comes before length in the record, but the summary shows the length first.
        AAFMobGraph::CompositionTiming timing{"/t", fps, false, 900, 96};
        EXPECT_EQ(timing.summary(), shown + " fps \u00B7 len 96f \u00B7 start 900f") << fps;
    }
    // Negative start and length are shown as they are, and the flag set here leaves no trace in
    // the text.
    AAFMobGraph::CompositionTiming negative{"/t", 25, true, -3, -7};
    EXPECT_EQ(negative.summary(), "25 fps \u00B7 len -7f \u00B7 start -3f");
}

// Raw texts match in exact lower case only; other spellings give none and no default kind or
// status.
TEST(MobGraphRecords, RawValues) {
    EXPECT_EQ(rawValue(AAFMobGraph::SegmentKind::gap), "gap");
    EXPECT_EQ(segmentKindFromRaw("clip"), AAFMobGraph::SegmentKind::clip);
    EXPECT_EQ(segmentKindFromRaw("Clip"), std::nullopt);
    EXPECT_EQ(segmentStatusFromRaw("warn"), AAFMobGraph::SegmentStatus::warn);
    EXPECT_EQ(rawValue(AAFMobGraph::SegmentStatus::fail), "fail");
    EXPECT_EQ(segmentStatusFromRaw("OK"), std::nullopt);
    EXPECT_EQ(segmentStatusFromRaw("Warn"), std::nullopt);
}

}  // namespace
}  // namespace tovrin::aaf
