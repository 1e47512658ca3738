/*
 * Checks how parseCanonical turns OTIO JSON into a Canonical: a name, a frame rate, the first
 * track's segments in v1 and one list of markers gathered from tracks and clips. The tests build
 * their input with timeline, which wraps items and markers in a small document, and hand it to
 * read. Broken JSON and numbers out of range have a test of their own, which also calls
 * numberAsInt and numberAsDouble directly. The same builder makes the seed documents for fuzzing.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.hpp"
#include "avb/exports/AVBOTIOAvidCanonical.hpp"
#include "platform/TextEncoding.hpp"
#include "testing/FuzzSeeds.hpp"

namespace tovrin::avb {
namespace {

using namespace AVBOTIOAvidExport;
using Json = nlohmann::json;

// Takes a view of the text. The temporary string that timeline returns lives until the end of the
// full expression, so it can be passed straight in.
Canonical read(std::string_view text) {
    return parseCanonical(platform::bytesOf(text));
}

// A timeline of one track whose items and track markers are given as JSON.
std::string timeline(std::string_view name, std::string_view items, std::string_view trackMarkers = "[]",
                     std::string_view more = "") {
    // The parts are joined without escaping, so the name must hold no quote or backslash, and
    // items and trackMarkers must be whole JSON arrays. What is given as more lands after the
    // first track's closing brace but still inside the list of tracks, so it has to start with a
    // comma.
    return std::string(R"({"OTIO_SCHEMA":"Timeline.1","name":")") + std::string(name) +
           R"(","global_start_time":{"rate":24.0,"value":0.0},"tracks":{"children":[{"children":)" +
           std::string(items) + R"(,"markers":)" + std::string(trackMarkers) + "}" + std::string(more) + "]}}";
}

TEST(OTIOCanonical, NamesItemsAndFallbacks) {
    // Only the last export suffix is cut, so a name exported twice keeps the first one. ".Exp"
    // counts as a suffix but ".Export" does not.
    const std::pair<const char*, const char*> names[] = {{"Edit.Exported.01", "Edit"},
                                                         {"Edit.Exp", "Edit"},
                                                         {"Edit.Export", "Edit.Export"},
                                                         {"A.Exported.01.Exported.02", "A.Exported.01"}};
    for (const auto& [name, expected] : names) EXPECT_EQ(read(timeline(name, "[]")).name, expected) << name;

    // One marker is kept for each position and the result is sorted by position. The clip's third
    // marker also stands at 15, so its "aaf comment" does not appear in the result, and "upper" at
    // 32 comes before "ranged" at 46 although its track is the later one. A marker without a color
    // becomes BLUE.
    const Canonical c = read(timeline(
        "T",
        R"([{"OTIO_SCHEMA":"Gap.1","name":"x","source_range":{"start_time":{"value":0},"duration":{"value":10}}},
            {"OTIO_SCHEMA":"Clip.2","name":"c","source_range":{"start_time":{"value":5},"duration":{"value":20}},
             "markers":[{"name":"plain","color":"red"},
                        {"name":"ranged","marked_range":{"start_time":{"value":40.5}}},
                        {"metadata":{"AAF":{"Position":15.0,"Comment":"aaf comment","_ATN_CRM_MARKNAME":"mn"}}}]},
            {"OTIO_SCHEMA":"Stack.1","name":"OperationGroup"}])",
        R"([{"name":"track","metadata":{"AAF":{"Position":3,"CommentMarkerAttributeList":{"_ATN_CRM_COM":"com","_ATN_CRM_MARKNAME":"attr"}}}}])",
        R"(,{"markers":[{"name":"later","color":"green","metadata":{"AAF":{"Position":15}}}],
             "children":[{"OTIO_SCHEMA":"Gap.1","source_range":{"start_time":{"value":0},"duration":{"value":30}}},
                         {"OTIO_SCHEMA":"Clip.2","source_range":{"start_time":{"value":100,"rate":48},"duration":{"value":10}},
                          "markers":[{"name":"upper","marked_range":{"start_time":{"value":104,"rate":48}}}]}]})"));
    // The rate is that of global_start_time; the 48 in the second track only scales that clip's
    // own times.
    EXPECT_EQ(c.rate, 24.0);
    // Only the first track's items are listed. The gap is called Filler in spite of its own name
    // "x". Gap.1 and Clip.2 lose their version while Stack.1 keeps it, and with no source range
    // its start and length are 0.
    EXPECT_EQ(c.v1, (std::vector<Canonical::Seg>{
                        {"Gap", "Filler", 0, 10}, {"Clip", "c", 5, 20}, {"Stack.1", "OperationGroup", 0, 0}}));
    // The clip's first marker falls back on its start plus the running
    // position; the second lies 35.5 frames into the clip's source time,
    // which begins at 5, so at 10 + 35.5, rounded away from zero; the later
    // track's 15 comes after the item's 15 and is dropped. The later track's
    // clip begins at 30 and at its media's frame 100 of 48 a second: 104 of
    // those lies 2 frames of 24 in.
    EXPECT_EQ(c.markers, (std::vector<Canonical::Marker>{{3, "BLUE", "attr", "com"},
                                                         {15, "RED", "", "plain"},
                                                         {32, "BLUE", "", "upper"},
                                                         {46, "BLUE", "", "ranged"}}));
}

TEST(OTIOCanonical, RefusalsAndHostileNumbers) {
    EXPECT_EQ(test::thrownError([] { read("[1]"); }).text(), "OTIO root is not an object");
    // The only child is a number and not an object, so it does not count as a track.
    EXPECT_EQ(test::thrownError([] { read(R"({"tracks":{"children":[1]}})"); }).text(), "OTIO has no tracks");
    // The offset counts from 0: the text ends after five bytes. In the next check the same five
    // bytes stand before the N of NaN.
    EXPECT_EQ(test::thrownError([] { read("{\"a\":"); }).text(), "Invalid JSON at byte 5");
    EXPECT_EQ(test::thrownError([] { read(R"({"a":NaN})"); }).text(), "Invalid JSON at byte 5");
    // 1e400 is past the largest double, about 1.8e308. Only the start of the message is compared.
    EXPECT_TRUE(test::thrownError([] { read(R"({"a":1e400})"); }).text().starts_with("Invalid JSON at byte"));
    // An empty object is enough for a track, and without a start time the rate is 25.
    EXPECT_EQ(read(R"({"tracks":{"children":[{}]}})").rate, 25.0);

    // 2^70 and its negative as positions: past int64, so they fall back.
    const Canonical c = read(timeline(
        "T",
        R"([{"OTIO_SCHEMA":"Clip.2","source_range":{"start_time":{"value":1180591620717411303424.0},"duration":{"value":1}},
             "markers":[{"metadata":{"AAF":{"Position":1180591620717411303424}}},
                        {"marked_range":{"start_time":{"value":-1180591620717411303424.0}}}]}])"));
    // Both markers fall back to the same place, the clip's start plus the running position, so one
    // of them remains. That place is held at the int64 maximum and does not wrap round.
    ASSERT_EQ(c.markers.size(), 1u);
    EXPECT_EQ(c.markers[0].position, std::numeric_limits<std::int64_t>::max());

    // Halves are rounded away from zero, the rule that puts 45.5 at 46 in the test above.
    EXPECT_EQ(numberAsInt(Json(2.5)), 3);
    EXPECT_EQ(numberAsInt(Json(-2.5)), -3);
    // 9.3e18 is just past the int64 maximum of about 9.22e18. The next value is an unsigned
    // integer, which takes another path through Json than a double.
    EXPECT_EQ(numberAsInt(Json(9.3e18)), std::nullopt);
    EXPECT_EQ(numberAsInt(Json(std::numeric_limits<std::uint64_t>::max())), std::nullopt);
    // NaN and infinity cannot come from parsed text, but a Json built in memory can hold them.
    EXPECT_EQ(numberAsInt(Json(std::nan(""))), std::nullopt);
    EXPECT_EQ(numberAsDouble(Json(std::numeric_limits<double>::infinity())), std::nullopt);
    // A number written as a string is not converted.
    EXPECT_EQ(numberAsDouble(Json("1")), std::nullopt);
}

// Copies the text, since a seed must outlive the string it was made from.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TOVRIN_FUZZ_SEEDS(avb_otio_reader, documents) {
    const std::string items =
        R"([{"OTIO_SCHEMA":"Gap.1","source_range":{"start_time":{"value":0},"duration":{"value":10}}},)"
        R"({"OTIO_SCHEMA":"Clip.2","name":"c","source_range":{"start_time":{"value":5},"duration":{"value":20}},)"
        R"("markers":[{"name":"m","color":"red","metadata":{"AAF":{"Position":12.5}}}]}])";
    // Three shapes of input: one full track, a second track with only markers, and an empty list
    // of tracks.
    return {{"one_track", bytes(timeline("Edit.Exported.01", items))},
            {"later_track_markers", bytes(timeline("Edit.Exp", "[]", R"([{"name":"t"}])",
                                                   R"(,{"markers":[{"metadata":{"AAF":{"Position":3}}}]})"))},
            {"no_tracks", bytes(R"({"tracks":{"children":[]}})")}};
}

}  // namespace
}  // namespace tovrin::avb
