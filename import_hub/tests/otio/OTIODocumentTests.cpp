/*
 * Checks OTIODocument from the bytes up: recognising archives, constructing a document, reading
 * single JSON values, and picking out tracks. The parsing constructor takes raw bytes and reports
 * trouble as a hub error whose text names the byte where parsing stopped or the schema it found.
 * The static readers mostly take a pointer to a JSON value and accept null, so that a lookup that
 * found nothing can be passed straight on. They build on each other: the time and track functions
 * inherit the leniency of the number and text readers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "OTIOTestSupport.hpp"

using namespace tovrin::hub;
using namespace tovrin::hub::testing;

namespace {

// Gives the error text of constructing a document from these bytes, or "no error" when nothing is
// thrown. The document itself is thrown away.
std::string constructionError(const std::string& text) {
    return hubError([&] { OTIODocument document(bytesOf(text)); });
}

}  // namespace

TEST(OTIODocumentSniffers, ZipArchivesByTheirFirstBytes) {
    struct Case {
        std::string bytes;
        bool zip;
    };
    // Three bytes are too few even if they match, so a fourth must exist. After "PK\x03" its value
    // does not matter, as the 0x99 case shows. "PK\x05\x06" is also accepted, being how an empty
    // archive begins. Letter case counts, and "PK\x07\x08" is refused.
    const Case cases[] = {
        {std::string("PK\x03", 3), false},
        {std::string("PK\x03\x04", 4), true},
        {std::string("PK\x03\x99rest", 7), true},
        {std::string("PK\x05\x06", 4), true},
        {std::string("PK\x07\x08", 4), false},
        {std::string("pk\x03\x04", 4), false},
        {std::string(), false},
        {"{\"OTIO_SCHEMA\":\"Timeline.1\"}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(OTIODocument::isZipArchive(bytesOf(c.bytes)), c.zip);
    }
}

// The sniffer answers true exactly when construction succeeds, and the
// construction's errors are the Part's texts.
TEST(OTIODocumentConstruction, SnifferAgreesWithConstruction) {
    // The text is a std::string, so its length is known to bytesOf without searching for an end.
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // nullptr: accepted
    };
    // Byte positions count from 0. In the broken JSON the key fills bytes 1 to 13, the value 15 to
    // 26 and the comma 27, so the unexpected brace is at 28. With duplicate keys the last one
    // decides, even if it is null. A schema that is empty or not text is reported as missing,
    // while an unsuitable one is quoted in the message.
    const Case cases[] = {
        {"timeline", R"({"OTIO_SCHEMA":"Timeline.1"})", nullptr},
        {"mark and white space", "\xEF\xBB\xBF \n\t{\"OTIO_SCHEMA\":\"Timeline.1\",\"name\":\"x\"}", nullptr},
        {"any Timeline version", R"({"OTIO_SCHEMA":"Timeline.9","tracks":[1,2]})", nullptr},
        {"array root", R"([{"OTIO_SCHEMA":"Timeline.1"}])", "OTIO parse failed: Root is not a JSON object"},
        {"text root", R"("Timeline.1")", "OTIO parse failed: Root is not a JSON object"},
        {"lower-case schema", R"({"OTIO_SCHEMA":"timeline.1"})",
         "OTIO parse failed: Expected Timeline.*, got timeline.1"},
        {"no dot", R"({"OTIO_SCHEMA":"Timeline"})", "OTIO parse failed: Expected Timeline.*, got Timeline"},
        {"numeric schema", R"({"OTIO_SCHEMA":1})", "OTIO parse failed: Expected Timeline.*, got missing schema"},
        {"missing schema", R"({"name":"x"})", "OTIO parse failed: Expected Timeline.*, got missing schema"},
        {"empty schema", R"({"OTIO_SCHEMA":""})", "OTIO parse failed: Expected Timeline.*, got missing schema"},
        {"schema deeper down", R"({"x":{"OTIO_SCHEMA":"Timeline.1"}})",
         "OTIO parse failed: Expected Timeline.*, got missing schema"},
        {"last duplicate wins", R"({"OTIO_SCHEMA":"Clip.1","OTIO_SCHEMA":"Timeline.1"})", nullptr},
        {"last duplicate loses", R"({"OTIO_SCHEMA":"Timeline.1","OTIO_SCHEMA":"Clip.1"})",
         "OTIO parse failed: Expected Timeline.*, got Clip.1"},
        {"duplicate that is no text", R"({"OTIO_SCHEMA":"Timeline.1","OTIO_SCHEMA":null})",
         "OTIO parse failed: Expected Timeline.*, got missing schema"},
        {"broken JSON", R"({"OTIO_SCHEMA":"Timeline.1",})", "OTIO parse failed: Invalid JSON at byte 28"},
        {"text after the root", R"({"OTIO_SCHEMA":"Timeline.1"} {})", "OTIO parse failed: Invalid JSON at byte 29"},
        {"empty", "", "OTIO parse failed: Invalid JSON at byte 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(constructionError(c.text), c.error ? c.error : "no error");
        // Both ways in have to agree for every row, so a change to the accepted schemas or to the
        // parser must reach the sniffer and the constructor together.
        EXPECT_EQ(OTIODocument::isOTIOJSON(bytesOf(c.text)), c.error == nullptr);
    }
}

TEST(OTIODocumentConstruction, HoldsTheBytesTheURLAndTheRoot) {
    const std::string text = R"({"OTIO_SCHEMA":"Timeline.1","name":"Cut"})";
    const OTIODocument document(bytesOf(text), std::filesystem::path("/media/cut.otio"));
    EXPECT_EQ(document.rawData(), bytesOf(text));
    EXPECT_EQ(document.fileURL(), std::filesystem::path("/media/cut.otio"));
    EXPECT_EQ(document.root().at("name"), "Cut");

    // The plain constructor stores what it is given, unchecked.
    const OTIODocument unchecked(bytesOf("x"), std::nullopt, Json::array());
    // The bytes "x" are not JSON and an array is no valid root, yet both are kept. Whoever uses
    // this constructor must make sure that bytes and root belong together.
    EXPECT_TRUE(unchecked.root().is_array());
    EXPECT_FALSE(unchecked.fileURL().has_value());
}

TEST(OTIODocumentConstruction, HostileJsonIsRefusedWithTheParseError) {
    // The brackets are never closed, but the depth limit is reached long before the end of the
    // text is. Refusing early keeps such input from exhausting the stack.
    const std::string deep = R"({"OTIO_SCHEMA":"Timeline.1","x":)" + std::string(100000, '[');
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // The value of "x" starts at byte 32. The 512th bracket, at 32 + 511 = 543, would open level
    // 513 counting the root object, and is refused. A number too large for a double fails at its
    // last character: 1e400 covers bytes 32 to 36. The lone surrogate fails at the last digit of
    // its escape, byte 41. An integer beyond 64 bits is no error, since it still fits a double.
    const Case cases[] = {
        {"nesting 100 000 deep", deep, "OTIO parse failed: Invalid JSON at byte 543"},
        {"invalid UTF-8", "{\"OTIO_SCHEMA\":\"Timeline.1\",\"name\":\"\xFF\"}",
         "OTIO parse failed: Invalid JSON at byte 36"},
        {"lone surrogate", R"({"OTIO_SCHEMA":"Timeline.1","name":"\udc01"})",
         "OTIO parse failed: Invalid JSON at byte 41"},
        {"1e400", R"({"OTIO_SCHEMA":"Timeline.1","x":1e400})", "OTIO parse failed: Invalid JSON at byte 36"},
        {"NaN", R"({"OTIO_SCHEMA":"Timeline.1","x":NaN})", "OTIO parse failed: Invalid JSON at byte 32"},
        {"2^127 reads as a double", R"({"OTIO_SCHEMA":"Timeline.1","x":170141183460469231731687303715884105728})",
         "no error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(constructionError(c.text), c.error);
        EXPECT_EQ(OTIODocument::isOTIOJSON(bytesOf(c.text)), std::string(c.error) == "no error");
    }
}

TEST(OTIODocumentReaders, StringValue) {
    struct Case {
        const char* json;
        std::optional<std::string> text;
    };
    // Whole doubles lose their fraction, so 25.0 reads like 25, and booleans become "1" and "0"
    // rather than words. The largest unsigned 64-bit value keeps all its digits, which it would
    // lose on a detour through double. Null, objects and arrays have no text.
    const Case cases[] = {
        {R"("a/b")", "a/b"},
        {"25", "25"},
        {"25.0", "25"},
        {"2.5", "2.5"},
        {"1e21", "1e+21"},
        {"1e-07", "1e-07"},
        {"-0.0", "-0"},
        {"true", "1"},
        {"false", "0"},
        {"-7", "-7"},
        {"18446744073709551615", "18446744073709551615"},
        {"null", std::nullopt},
        {"{}", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Json value = json(c.json);
        EXPECT_EQ(OTIODocument::stringValue(&value), c.text);
    }
    EXPECT_EQ(OTIODocument::stringValue(nullptr), std::nullopt);
}

TEST(OTIODocumentReaders, IntValue) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> number;
    };
    // Text is read strictly: one optional sign, then digits to the end, so "12.0" and "12 " give
    // nothing. JSON numbers are cut towards zero instead, -12.9 to -12. The smallest 64-bit value
    // is accepted as an integer, but the same value written as a double is refused. Out-of-range
    // values give nothing and are not clamped.
    const Case cases[] = {
        {R"("12")", 12},
        {R"("+7")", 7},
        {R"("-12")", -12},
        {R"("12.0")", std::nullopt},
        {R"(" 12")", std::nullopt},
        {R"("12 ")", std::nullopt},
        {R"("+-5")", std::nullopt},
        {R"("-")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("0x10")", std::nullopt},
        {R"("9223372036854775807")", std::numeric_limits<std::int64_t>::max()},
        {R"("9223372036854775808")", std::nullopt},
        {"12.9", 12},
        {"-12.9", -12},
        {"true", 1},
        {"false", 0},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9.223372036854775808e18", std::nullopt},
        {"9.2e18", 9200000000000000000},
        {"1e300", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Json value = json(c.json);
        EXPECT_EQ(OTIODocument::intValue(&value), c.number);
    }
}

TEST(OTIODocumentReaders, DoubleAndBoolValue) {
    struct Case {
        const char* json;
        std::optional<double> number;
        std::optional<bool> flag;
    };
    // Text must be consumed completely and give a finite number, so "nan", "inf" and "1e400" are
    // refused while the hexadecimal "0x10" gives 16. Flags are never read from text, not even from
    // "true"; for numbers, anything but zero is true, including 0.5.
    const Case cases[] = {
        {R"("2.5")", 2.5, std::nullopt},
        {R"("2.5 ")", std::nullopt, std::nullopt},
        {R"(" 2.5")", std::nullopt, std::nullopt},
        {R"("+2.5")", 2.5, std::nullopt},
        {R"("0x10")", 16.0, std::nullopt},
        {R"("nan")", std::nullopt, std::nullopt},
        {R"("inf")", std::nullopt, std::nullopt},
        {R"("1e400")", std::nullopt, std::nullopt},
        {R"("true")", std::nullopt, std::nullopt},
        {R"("")", std::nullopt, std::nullopt},
        {"3", 3.0, true},
        {"2", 2.0, true},
        {"0", 0.0, false},
        {"-0.0", -0.0, false},
        {"0.5", 0.5, true},
        {"true", 1.0, true},
        {"false", 0.0, false},
        {"null", std::nullopt, std::nullopt},
        {"{}", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Json value = json(c.json);
        EXPECT_EQ(OTIODocument::doubleValue(&value), c.number);
        EXPECT_EQ(OTIODocument::boolValue(&value), c.flag);
    }
    // The literal is split because "\02" would be read as one octal escape. The length 3 is given
    // since the text would otherwise end at the NUL. A reader that trusted the NUL as the end
    // would see a plain "1" and wrongly accept it.
    const std::string withNul(
        "1\0"
        "2",
        3);
    const Json nul = withNul;
    EXPECT_EQ(OTIODocument::doubleValue(&nul), std::nullopt);
}

TEST(OTIODocumentReaders, ListsAndMetadata) {
    const Json list = json(R"([1,{"a":1},"x",{},null,[{}]])");
    // Only direct elements that are objects are kept, an empty one included. The object inside the
    // nested array is not found. The entries point into the list, which must outlive them.
    const auto objects = OTIODocument::objectList(&list);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(*objects[0], json(R"({"a":1})"));
    EXPECT_TRUE(OTIODocument::objectList(nullptr).empty());
    const Json notList = json("{}");
    EXPECT_TRUE(OTIODocument::objectList(&notList).empty());

    const Json withCompanion = json(R"({"dravis":{"frameRate":24}})");
    ASSERT_NE(OTIODocument::dravisMetadata(&withCompanion), nullptr);
    EXPECT_EQ(*OTIODocument::dravisMetadata(&withCompanion), json(R"({"frameRate":24})"));
    const Json textCompanion = json(R"({"dravis":"x"})");
    // Companion metadata that is not an object is treated like absent metadata, so callers need
    // only one null check.
    EXPECT_EQ(OTIODocument::dravisMetadata(&textCompanion), nullptr);
    EXPECT_EQ(OTIODocument::dravisMetadata(nullptr), nullptr);

    const Json time = json(R"({"rate":"24","value":3})");
    // The rate goes through the lenient number reader, so the text "24" works. A value that is not
    // an object has no rate.
    EXPECT_EQ(OTIODocument::rationalRate(&time), 24.0);
    EXPECT_EQ(OTIODocument::rationalRate(&list), std::nullopt);
}

TEST(OTIODocumentReaders, RationalFramesAndSeconds) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* json;
        double rate;
        std::int32_t frames;
    };
    // Frames are value / rate * target rate, so 48 at 24 gives 50 at 25. Without a usable rate the
    // value already counts as frames: 1.5 with rate 0 rounds to 2. Halves round away from zero,
    // -2.5 to -3. The last row rounds up to one past the 32-bit maximum and has to be clamped
    // before the conversion, since converting an out-of-range double to an integer is undefined in
    // C++.
    const Case cases[] = {
        {R"({"value":48,"rate":24})", 25, 50},
        {R"({"value":10})", 25, 10},
        {R"({"rate":24})", 25, 0},
        {R"({"value":1.5,"rate":0})", 25, 2},
        {R"({"value":-2.5,"rate":25})", 25, -3},
        {R"({"value":"12","rate":"24"})", 48, 24},
        {"[1]", 25, 0},
        // Numbers at their limits saturate, or give 0 when not finite.
        {R"({"value":1e15,"rate":24})", 24, kMax},
        {R"({"value":-1e15,"rate":24})", 24, kMin},
        {R"({"value":1,"rate":1e-300})", 24, kMax},
        {R"({"value":1e300,"rate":1e-300})", 1e300, 0},
        {R"({"value":-0.0,"rate":24})", 24, 0},
        {R"({"value":2147483647.5,"rate":1})", 1, kMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Json value = json(c.json);
        EXPECT_EQ(OTIODocument::rationalFrames(&value, c.rate), c.frames);
    }
    EXPECT_EQ(OTIODocument::rationalFrames(nullptr, 25), 0);

    const Json rated = json(R"({"value":50,"rate":25})");
    // The time's own rate wins, 50 / 25 = 2, and the 7 is ignored. The argument is used only when
    // that rate is missing or not positive, and an argument of 0 is replaced by 25, so there is
    // never a division by zero.
    EXPECT_DOUBLE_EQ(OTIODocument::rationalSeconds(&rated, 7), 2.0);
    const Json unrated = json(R"({"value":50})");
    EXPECT_DOUBLE_EQ(OTIODocument::rationalSeconds(&unrated, 0), 2.0);
    EXPECT_DOUBLE_EQ(OTIODocument::rationalSeconds(&unrated, 10), 5.0);
    const Json negative = json(R"({"value":50,"rate":-1})");
    EXPECT_DOUBLE_EQ(OTIODocument::rationalSeconds(&negative, 10), 5.0);
    EXPECT_DOUBLE_EQ(OTIODocument::rationalSeconds(nullptr, 10), 0.0);
}

TEST(OTIODocumentTracks, VideoTracksByKind) {
    const OTIODocument document = timelineDocument(R"({"tracks":{"children":[
        {"kind":" video\n"}, {"kind":"Audio"}, {}, {"kind":"VIDEO"}, {"kind":"  "}, {"kind":5}, 7, {"kind":null}
    ]}})");
    const auto tracks = OTIODocument::stackList(document.root(), "children");
    ASSERT_EQ(tracks.size(), 7u);  // the number is no track
    // The indices refer to the filtered list, where the dropped 7 has moved the last entry from 7
    // to 6. A kind that is missing, null or blank counts as video, and case and surrounding white
    // space are ignored. The number 5 is read as the text "5", which is not video.
    EXPECT_EQ(OTIODocument::videoTrackIndices(tracks), (std::vector<std::size_t>{0, 2, 3, 4, 6}));
    const auto videos = OTIODocument::videoTracks(tracks);
    ASSERT_EQ(videos.size(), 5u);
    // The entries are the same pointers as in the full list, so a track can be recognised by its
    // address.
    EXPECT_EQ(videos[1], tracks[2]);
    // The index is checked on both sides, -1 as well as the size of the list, before any track is
    // looked at.
    EXPECT_FALSE(OTIODocument::isVideoTrack(-1, tracks));
    EXPECT_FALSE(OTIODocument::isVideoTrack(7, tracks));
    EXPECT_FALSE(OTIODocument::isVideoTrack(0, {}));

    // Tracks must be an object with a list inside; an array in its place, or nothing at all, gives
    // an empty list instead of an error.
    EXPECT_TRUE(OTIODocument::stackList(timelineDocument(R"({"tracks":[{}]})").root(), "children").empty());
    EXPECT_TRUE(OTIODocument::stackList(timelineDocument("{}").root(), "markers").empty());
}
