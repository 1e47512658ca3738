/*
 * Checks how one marker's JSON becomes a DravisModel::Marker: its frame, length, texts, colour, id
 * and provenance. Most tests are tables whose rows pass through convert, which parses the text and
 * calls OTIODocument::convertMarkers, and many rows get their JSON from withMetadata. The AAF
 * check and the Avid date text are also called directly. The tests share no state, and the time
 * zone is fixed, save for one date check that uses the machine's own.
 */
#include <gtest/gtest.h>

#include <limits>

#include "OTIOTestSupport.hpp"

using namespace tovrin::hub;
using namespace tovrin::hub::testing;
using tovrin::platform::TimeZone;

namespace {

// The default of 25 fps equals the rate withMetadata writes, so its frame 10 stays 10 unless a
// Position replaces it. The default zone has offset 0, which keeps expected dates the same on
// every machine.
DravisModel::Marker convert(std::string_view marker, double fps = 25, TimeZone zone = TimeZone::fixed(0)) {
    return OTIODocument::convertMarkers(json(marker), fps, zone);
}

// A marker at frame 10 of 25 fps carrying the given "metadata".
std::string withMetadata(const std::string& metadata, const std::string& extra = "") {
    // The extra text lands inside the marker object, after the metadata value, so it must bring
    // its own leading comma, as in ,"color":"RED".
    return R"({"name":"N","marked_range":{"start_time":{"value":10,"rate":25},"duration":{"value":0,"rate":25}},"metadata":)" +
           metadata + extra + "}";
}

}  // namespace

TEST(OTIOMarkers, PlainMarker) {
    // A duration of 0 still gives a length of 1. With no id in the metadata, the id is built from
    // name and frame, here "N-10".
    const auto marker = convert(
        R"({"name":"N","marked_range":{"start_time":{"value":10,"rate":25},"duration":{"value":0,"rate":25}}})");
    EXPECT_EQ(marker,
              (DravisModel::Marker{"N-10", 10, 1, "N", "", "red", DravisModel::MarkerKind::locator, std::nullopt}));
    // An empty object converts too: the frame is 0, the colour falls back to red, and the empty
    // name leaves "-0" as the id.
    EXPECT_EQ(convert("{}"),
              (DravisModel::Marker{"-0", 0, 1, "", "", "red", DravisModel::MarkerKind::locator, std::nullopt}));
}

TEST(OTIOMarkers, PositionsAndLengths) {
    // Frames and lengths too large for 32 bits are held at this value instead of wrapping round.
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        std::string marker;
        double fps;
        std::int32_t frameIn;
        std::int32_t length;
    };
    // The start is 2 at rate 1, that is 2 seconds, which gives frame 48 at 24 fps. The first
    // closing brace ends the range and the last ends the marker; with no AAF text the metadata key
    // is left out altogether.
    const auto ranged = [](const char* duration, const std::string& aaf = "") {
        return std::string(R"({"marked_range":{"start_time":{"value":2,"rate":1},"duration":)") + duration + "}" +
               (aaf.empty() ? "" : R"(,"metadata":{"AAF":)" + aaf + "}") + "}";
    };
    // The longer of the marker's duration and the Avid length counts: 5 against 3 stays 5, 5
    // against 12 becomes 12. Position replaces the start and is taken as a frame without
    // rescaling, so 300 stays 300 and "-5" stays negative. In the last row 132300 / 44100 is 3
    // seconds, which is 90 frames at 30 fps.
    const Case cases[] = {
        {"another rate is converted", ranged(R"({"value":0,"rate":1})"), 24, 48, 1},
        {"one frame", ranged(R"({"value":1,"rate":24})"), 24, 48, 1},
        {"two frames", ranged(R"({"value":2,"rate":24})"), 24, 48, 2},
        {"a shorter Avid length",
         ranged(R"({"value":5,"rate":24})", R"({"CommentMarkerAttributeList":{"_ATN_CRM_LENGTH":3}})"), 24, 48, 5},
        {"a longer Avid length",
         ranged(R"({"value":5,"rate":24})", R"({"CommentMarkerAttributeList":{"_ATN_CRM_LENGTH":12}})"), 24, 48, 12},
        {"a length as text",
         ranged(R"({"value":5,"rate":24})", R"({"CommentMarkerAttributeList":{"_ATN_CRM_LENGTH":"12"}})"), 24, 48, 12},
        {"a length past 32 bits", ranged("{}", R"({"CommentMarkerAttributeList":{"_ATN_CRM_LENGTH":1e12}})"), 24, 48,
         kMax},
        {"Position wins", ranged("{}", R"({"Position":300})"), 24, 300, 1},
        {"Position as text", ranged("{}", R"({"Position":"-5"})"), 24, -5, 1},
        {"Position past 32 bits", ranged("{}", R"({"Position":1e12})"), 24, kMax, 1},
        {"a 3 s marker at 44100",
         R"({"marked_range":{"start_time":{"value":0,"rate":44100},"duration":{"value":132300,"rate":44100}}})", 30, 0,
         90},
    };
    for (const auto& c : cases) {
        // The expectations below do not stop the loop, so the row's name in the trace tells which
        // cases failed.
        SCOPED_TRACE(c.name);
        const auto marker = convert(c.marker, c.fps);
        EXPECT_EQ(marker.frameIn, c.frameIn);
        EXPECT_EQ(marker.length, c.length);
    }
}

TEST(OTIOMarkers, TextsColoursAndIds) {
    struct Case {
        const char* name;
        std::string marker;
        const char* markerName;
        const char* comment;
        const char* color;
        const char* id;
    };
    // Colour is looked up in the order extended Avid colour, Avid colour, companion colour, the
    // marker's own text, then red; an extended colour that is present but empty still ends the
    // search. The id is the companion's, then Avid's, then one built from the final name and
    // frame. That is why a name taken from the AAF comment gives "C-0" and a Position of 300 gives
    // "N-300".
    const Case cases[] = {
        {"an empty Avid name keeps the marker's",
         withMetadata(R"({"AAF":{"CommentMarkerAttributeList":{"_ATN_CRM_MARKNAME":"","_ATN_CRM_COM":"avid"}}})"), "N",
         "avid", "red", "N-10"},
        {"the AAF comment stands in for name and comment",
         R"({"name":"","comment":"","metadata":{"AAF":{"Comment":"C"}}})", "C", "C", "red", "C-0"},
        {"a marker comment is kept", R"({"name":"","comment":"mine","metadata":{"AAF":{"Comment":"C"}}})", "C", "mine",
         "red", "C-0"},
        {"an empty extended colour wins",
         withMetadata(
             R"({"AAF":{"CommentMarkerAttributeList":{"_ATN_CRM_COLOR_EXTENDED":"","_ATN_CRM_COLOR":"Red"}}})"),
         "N", "", "", "N-10"},
        {"Avid colour before the companion's",
         withMetadata(
             R"({"AAF":{"CommentMarkerAttributeList":{"_ATN_CRM_COLOR":"Cyan"}},"dravis":{"markerColor":"blue"}})"),
         "N", "", "Cyan", "N-10"},
        {"companion colour before the marker's",
         withMetadata(R"({"dravis":{"markerColor":"blue"}})", R"(,"color":"RED")"), "N", "", "blue", "N-10"},
        {"the marker's colour as written", withMetadata("{}", R"(,"color":"ORANGE")"), "N", "", "ORANGE", "N-10"},
        {"a colour object is no colour", withMetadata("{}", R"(,"color":{"r":1})"), "N", "", "red", "N-10"},
        {"companion id first",
         withMetadata(R"({"dravis":{"markerId":"m1"},"AAF":{"CommentMarkerAttributeList":{"_ATN_CRM_ID":"a1"}}})"), "N",
         "", "red", "m1"},
        {"then the Avid id", withMetadata(R"({"AAF":{"CommentMarkerAttributeList":{"_ATN_CRM_ID":7}}})"), "N", "",
         "red", "7"},
        {"the id after Position", withMetadata(R"({"AAF":{"Position":300}})"), "N", "", "red", "N-300"},
        {"an AAF text is read for nothing", withMetadata(R"({"AAF":"Comment"})"), "N", "", "red", "N-10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto marker = convert(c.marker);
        EXPECT_EQ(marker.name, c.markerName);
        EXPECT_EQ(marker.comment, c.comment);
        EXPECT_EQ(marker.color, c.color);
        EXPECT_EQ(marker.id, c.id);
        EXPECT_EQ(marker.kind, DravisModel::MarkerKind::locator);
    }
    // The presence of the key is what counts, so a text or a null under "AAF" is enough, although
    // conversion takes nothing from such a text. The key's case matters, and metadata that is an
    // array does not count.
    EXPECT_TRUE(OTIODocument::hasAAFMetadata(json(withMetadata(R"({"AAF":"Comment"})"))));
    EXPECT_TRUE(OTIODocument::hasAAFMetadata(json(withMetadata(R"({"AAF":null})"))));
    EXPECT_FALSE(OTIODocument::hasAAFMetadata(json(withMetadata(R"({"aaf":{}})"))));
    EXPECT_FALSE(OTIODocument::hasAAFMetadata(json(R"({"metadata":[{"AAF":{}}]})")));
}

TEST(OTIOMarkers, StoredAndBuiltProvenance) {
    struct Case {
        const char* name;
        std::string metadata;
        std::optional<std::string> provenance;
    };
    // A stored provenance comes before one built from AAF, and a stored null also blocks the
    // building. In built ones, attributes with the _ATN_CRM_ prefix go into AAF_CRM as a JSON text
    // inside the JSON, hence the doubled escaping, while "Other" is dropped. The date 86400 is one
    // day after the epoch, so it reads 2 January 1970.
    const Case cases[] = {
        {"stored object: compact, sorted, slashes escaped",
         R"({"dravis":{"markerProvenance":{"z":"a/b","a":[1,2.5]}},"AAF":{"Comment":"C"}})",
         R"({"a":[1,2.5],"z":"a\/b"})"},
        {"stored array", R"({"dravis":{"markerProvenance":[{"b":1,"a":2}]}})", R"([{"a":2,"b":1}])"},
        {"stored text, even when no JSON", R"({"dravis":{"markerProvenance":"not json"}})", "not json"},
        {"a number is no provenance", R"({"dravis":{"markerProvenance":5}})", std::nullopt},
        {"a stored null hides the AAF metadata", R"({"dravis":{"markerProvenance":null},"AAF":{}})", std::nullopt},
        {"AAF without attributes", R"({"AAF":{"AttachedPhysicalTrackNumber":1}})",
         R"({"source":"avid","trackLabel":"V1"})"},
        {"track number 0 gives no label", R"({"AAF":{"AttachedPhysicalTrackNumber":0}})", R"({"source":"avid"})"},
        {"the marker's user", R"({"AAF":{"CommentMarkerUser":"ed","AttachedPhysicalTrackNumber":"3"}})",
         R"({"source":"avid","trackLabel":"V3","user":"ed"})"},
        {"a creation date of 0 falls back to the modification date",
         R"({"AAF":{"CommentMarkerAttributeList":{"_ATN_CRM_LONG_CREATE_DATE":0,"_ATN_CRM_LONG_MOD_DATE":86400}}})",
         R"({"date":"01\/\/02\/\/1970","source":"avid","vendorNamespaces":{"AAF_CRM":"{\"_ATN_CRM_LONG_CREATE_DATE\":0,\"_ATN_CRM_LONG_MOD_DATE\":86400}"}})"},
        {"a text date is copied", R"({"AAF":{"CommentMarkerAttributeList":{"_ATN_CRM_DATE":"2024-01-02","Other":1}}})",
         R"({"date":"2024-01-02","source":"avid","vendorNamespaces":{"AAF_CRM":"{\"_ATN_CRM_DATE\":\"2024-01-02\"}"}})"},
        {"a no-AAF marker has none", R"({"other":{}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The texts are compared exactly, so key order, spacing and escaped slashes count; nullopt
        // means that no provenance was made.
        EXPECT_EQ(convert(withMetadata(c.metadata)).provenanceJSON, c.provenance);
    }
}

TEST(OTIOMarkers, AvidAttributesBecomeTheirOwnVendorText) {
    // Both levels name a user and a track, and the attribute list wins: "ed" over "fallback", and
    // "V2" over the "V4" that track number 4 would give.
    const auto marker = convert(withMetadata(R"({"AAF":{"CommentMarkerUser":"fallback","AttachedPhysicalTrackNumber":4,
        "CommentMarkerAttributeList":{"_ATN_CRM_USER":"ed","_ATN_CRM_LONG_CREATE_DATE":86400,"_ATN_CRM_TRK":"V2",
        "_ATN_CRM_ID":"0a/1","_ATN_CRM_COLOR":"Red","_ATN_CRM_TC":90000,"_ATN_CRM_X":[1,{"b":null}],"Other":1}}})"));
    // This must stop the test on failure, as the next line dereferences the value.
    ASSERT_TRUE(marker.provenanceJSON.has_value());
    // Parsing makes the outer comparison independent of key order and escaping. The AAF_CRM value
    // is itself a text, so it must still match character by character: there _ATN_CRM_TC turns
    // from a number into "90000", while the creation date stays a number.
    const Json provenance = json(*marker.provenanceJSON);
    EXPECT_EQ(provenance, json(R"({"source":"avid","user":"ed","date":"01//02//1970","trackLabel":"V2",
        "externalId":"0a/1","originalColor":"Red","vendorNamespaces":{"AAF_CRM":
        "{\"_ATN_CRM_COLOR\":\"Red\",\"_ATN_CRM_ID\":\"0a\\/1\",\"_ATN_CRM_LONG_CREATE_DATE\":86400,\"_ATN_CRM_TC\":\"90000\",\"_ATN_CRM_TRK\":\"V2\",\"_ATN_CRM_USER\":\"ed\",\"_ATN_CRM_X\":[1,{\"b\":null}]}"}})"));
    // Compact, sorted, slashes escaped.
    EXPECT_TRUE(
        marker.provenanceJSON->starts_with(R"({"date":"01\/\/02\/\/1970","externalId":"0a\/1","originalColor")"))
        << *marker.provenanceJSON;
    // The same attributes that fill originalColor and externalId also set the marker's own colour
    // and id.
    EXPECT_EQ(marker.color, "Red");
    EXPECT_EQ(marker.id, "0a/1");
}

TEST(OTIOMarkers, AvidDateText) {
    struct Case {
        std::optional<std::int64_t> seconds;
        int zoneOffset;
        std::optional<std::string> text;
    };
    // The limit is on the seconds, not on the resulting date: 1 second at eight hours behind still
    // gives a day in 1969, while 0 and negative seconds give none. 1700000000 is 22:13 on 14
    // November in UTC, so fourteen hours ahead is the next day. Values hundreds of thousands of
    // years ahead give no text.
    const Case cases[] = {
        {1, 0, "01//01//1970"},
        {1, -8 * 3600, "12//31//1969"},
        {1700000000, 0, "11//14//2023"},
        {1700000000, 14 * 3600, "11//15//2023"},
        {0, 0, std::nullopt},
        {-5, 0, std::nullopt},
        {std::nullopt, 0, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), 0, std::nullopt},
        {10000000000000, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds ? std::to_string(*c.seconds) : "none");
        EXPECT_EQ(OTIODocument::avidDateText(c.seconds, TimeZone::fixed(c.zoneOffset)), c.text);
    }
    // In the machine's zone the date is the one of some zone within a day.
    const auto local = OTIODocument::avidDateText(86400 * 10);
    ASSERT_TRUE(local.has_value());
    EXPECT_TRUE(*local == "01//10//1970" || *local == "01//11//1970" || *local == "01//09//1970") << *local;
}
