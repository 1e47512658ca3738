/*
 * Checks the pieces from which an OTIO project is put together: gap and clip segments with their
 * media references, markers, the media pool text and the finished root. The early tests look at
 * single rules, such as which durations are clamped and which keys are left out when a value is
 * absent. The last test sends a gap, a clip and a marker through the whole path, from metadata to
 * projectRoot to bytes, parses those bytes again and then has them read by an outside validator.
 * Ids come from a counting source, so no test depends on real randomness.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "otio/CompanionOTIOProject.hpp"
#include "otio/MarkerColor.hpp"
#include "otio/MarkerProvenance.hpp"
#include "platform/JsonWriter.hpp"
#include "testing/OtioValidate.hpp"

namespace tovrin::otio {
namespace {

namespace P = CompanionOTIOProject;

// Counts up from 1, so every id drawn is distinct and predictable.
platform::RandomSource countingRandom() {
    // The count is held by a shared pointer, so copies of the returned source go on counting
    // together; a counter captured by value would give the same ids again in each copy. It is one
    // byte and wraps to 0 after 255 draws, so draws repeat from the 257th on.
    auto counter = std::make_shared<std::uint8_t>(0);
    return [counter](std::span<std::uint8_t> out) {
        ++*counter;
        for (std::uint8_t& byte : out) byte = *counter;
    };
}

std::string compact(const Json& value) {
    return platform::writeJson(value, platform::JsonStyle::compact);
}

// Letter case does not matter, but the name must match as a whole: " red" with its space and names
// outside the list, such as "gold", fall back to BLUE, as does an empty name.
TEST(CompanionOTIOProject, MapOTIOMarkerColor) {
    const std::pair<const char*, const char*> cases[] = {
        {"pink", "PINK"},   {"Red", "RED"},   {"ORANGE", "ORANGE"}, {"yellow", "YELLOW"},   {"green", "GREEN"},
        {"cyan", "CYAN"},   {"Blue", "BLUE"}, {"purple", "PURPLE"}, {"magenta", "MAGENTA"}, {"black", "BLACK"},
        {"White", "WHITE"}, {"", "BLUE"},     {"brown", "BLUE"},    {" red", "BLUE"},       {"gold", "BLUE"},
    };
    for (const auto& [color, expected] : cases) EXPECT_EQ(mapOTIOMarkerColor(color), expected) << color;
}

TEST(CompanionOTIOProject, SegmentsAndReferences) {
    const Rate rate(25.0);
    const auto random = countingRandom();

    const Json gap = P::gapSegment("Filler", std::nullopt, -3.0, rate, random);
    EXPECT_EQ(gap["source_range"]["duration"]["value"], -3.0) << "gaps keep their duration";
    EXPECT_EQ(gap["metadata"]["dravis"]["timelineDurationFrames"], -3.0);
    EXPECT_EQ(gap["metadata"]["dravis"]["diffKind"], "unknown");
    EXPECT_EQ(gap["metadata"]["dravis"]["segmentColor"], "gray");
    // An absent note leaves the key out instead of writing null.
    EXPECT_FALSE(gap["metadata"]["dravis"].contains("note"));

    // The clip's mediaPath only views this text, so the string must live through each clipSegment
    // call that is given it.
    const std::string path = "/Volumes/Media/a.mxf";
    Json clip = P::clipSegment(
        {.name = "a", .note = "TKFX", .durationFrames = 50, .sourceStartFrames = 100, .mediaPath = path}, rate, random);
    EXPECT_EQ(clip["metadata"]["dravis"]["note"], "TKFX");
    // This refers into clip and must not be used once clip is assigned again below.
    const Json& reference = clip["media_references"]["DEFAULT_MEDIA"];
    EXPECT_EQ(reference["OTIO_SCHEMA"], "ExternalReference.1");
    EXPECT_EQ(reference["name"], "a.mxf");
    EXPECT_EQ(reference["target_url"], path);
    EXPECT_EQ(reference["metadata"], Json::object());
    // The media is taken to reach at least to the end of the used part: start 100 + duration 50 =
    // 150 frames.
    EXPECT_EQ(reference["available_range"]["duration"]["value"], 150.0);
    EXPECT_EQ(clip["source_range"]["start_time"]["value"], 100.0);

    // Negative durations are clamped in the clip, not in the available range.
    clip = P::clipSegment({.name = "b", .durationFrames = -5, .sourceStartFrames = 3, .mediaPath = path}, rate, random);
    EXPECT_EQ(clip["source_range"]["duration"]["value"], 0.0);
    EXPECT_EQ(clip["metadata"]["dravis"]["timelineDurationFrames"], 0.0);
    // The sum uses the duration as given, 3 − 5 = −2, and is then raised to the least length of 1.
    // Had the clamped duration been used, 3 would stand here.
    EXPECT_EQ(clip["media_references"]["DEFAULT_MEDIA"]["available_range"]["duration"]["value"], 1.0);
    // The sum holds at the Int32 bound instead of overflowing.
    clip = P::clipSegment({.name = "c",
                           .durationFrames = std::numeric_limits<std::int32_t>::max(),
                           .sourceStartFrames = 10,
                           .mediaPath = path},
                          rate, random);
    EXPECT_EQ(clip["media_references"]["DEFAULT_MEDIA"]["available_range"]["duration"]["value"], 2147483647.0);

    // A source start counted in media frames carries the media's rate.
    clip = P::clipSegment(
        {.name = "d", .durationFrames = 10, .sourceStartFrames = 48, .sourceRate = Rate(24.0), .mediaPath = path}, rate,
        random);
    // One source range can hold two rates: the start counts media frames at 24, the duration
    // timeline frames at 25.
    EXPECT_EQ(clip["source_range"]["start_time"]["rate"], 24.0);
    EXPECT_EQ(clip["source_range"]["duration"]["rate"], 25.0);
    // Its media's range adds the clip's 10 frames at 25 counted at 24 (9.6,
    // rounded to 10) to the start: 58 frames at 24.
    const Json& available = clip["media_references"]["DEFAULT_MEDIA"]["available_range"];
    EXPECT_EQ(available["duration"]["rate"], 24.0);
    EXPECT_EQ(available["duration"]["value"], 58.0);

    // An absent path and an empty one must both give a missing reference, not an external one with
    // an empty target.
    for (const std::optional<std::string_view> none :
         {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
        clip = P::clipSegment({.name = "e", .durationFrames = 1, .mediaPath = none}, rate, random);
        EXPECT_EQ(compact(clip["media_references"]["DEFAULT_MEDIA"]),
                  R"({"OTIO_SCHEMA":"MissingReference.1","metadata":{},"name":""})");
    }
}

TEST(CompanionOTIOProject, Markers) {
    const Rate rate(25.0);
    const std::string provenance = R"({"source":"avid"})";
    // The two colours take separate ways: otioColor is written as it is, while color goes to the
    // metadata in small letters. The provenance stays a text inside the JSON and is not unfolded
    // into an object.
    Json marker = P::marker({.id = "M1",
                             .name = "n",
                             .comment = "c",
                             .color = "Forest",
                             .otioColor = "GREEN",
                             .frameIn = 100,
                             .length = 1,
                             .provenance = provenance},
                            rate);
    EXPECT_EQ(marker["color"], "GREEN");
    EXPECT_EQ(marker["marked_range"]["start_time"]["value"], 100.0);
    EXPECT_EQ(marker["marked_range"]["duration"]["value"], 0.0) << "a locator of length 1 is a point";
    EXPECT_EQ(marker["metadata"]["dravis"], (Json{{"markerId", "M1"},
                                                  {"markerColor", "forest"},
                                                  {"markerKind", "locator"},
                                                  {"markerProvenance", provenance}}));
    EXPECT_EQ(marker["metadata"]["Resolve_OTIO"], (Json{{"Note", "c"}, {"Keywords", Json::array()}}));

    // The same length of 1 that makes a locator a point keeps its one frame for a sub cap. Without
    // provenance the key is left out.
    marker = P::marker({.id = "s", .color = "cyan", .otioColor = "CYAN", .length = 1, .isSubCap = true}, rate);
    EXPECT_EQ(marker["marked_range"]["duration"]["value"], 1.0);
    EXPECT_EQ(marker["metadata"]["dravis"]["markerKind"], "subCap");
    EXPECT_FALSE(marker["metadata"]["dravis"].contains("markerProvenance"));
}

TEST(CompanionOTIOProject, MediaPoolKeepsOrderAndFallsBack) {
    // An ordered_json is needed here, since the expected text keeps the keys in the order they
    // were put in; plain Json would sort them and put label first.
    nlohmann::ordered_json clips = nlohmann::ordered_json::array();
    clips.push_back({{"uuid", "U"}, {"mobKey", "K"}, {"path", "/a"}, {"label", "a"}});
    EXPECT_EQ(P::mediaPoolText(clips), R"({"clips":[{"uuid":"U","mobKey":"K","path":"\/a","label":"a"}],"schema":1})");
    EXPECT_EQ(P::mediaPoolText(nlohmann::ordered_json::array()), P::emptyMediaPoolText);
    nlohmann::ordered_json bad = nlohmann::ordered_json::array();
    // JSON has no infinity, so this entry cannot be written. The whole text then falls back to the
    // empty pool, with no exception and no half-written list.
    bad.push_back({{"x", std::numeric_limits<double>::infinity()}});
    EXPECT_EQ(P::mediaPoolText(bad), P::emptyMediaPoolText);
}

// A whole project and a provenance text from the shared pieces alone, read
// back by OpenTimelineIO.
TEST(CompanionOTIOProject, ProjectWithoutAnyToolkit) {
    const Rate rate(30000.0 / 1001.0);
    const auto random = countingRandom();
    Json children = Json::array();
    children.push_back(P::gapSegment("Filler", std::nullopt, 12.0, rate, random));
    children.push_back(P::clipSegment(
        {.name = "shot", .durationFrames = 48, .sourceStartFrames = 0, .mediaPath = std::string_view("/m/shot.mxf")},
        rate, random));
    TrackMetadata trackInfo;
    trackInfo.frameRate = rate.fps();
    trackInfo.startTimecode = "01:00:00;00";
    trackInfo.isDropFrame = true;
    // The description is nested twice as text: the AAF object is written into the envelope as a
    // string, and the envelope itself becomes a string in the marker. Reading it back below
    // therefore takes two parses.
    const std::string provenance =
        markerProvenanceText({"V1", "avid", "ID1", "Red", std::nullopt, std::nullopt}, "AAF", Json{{"Position", 20}});
    Json markers = Json::array();
    markers.push_back(P::marker({.id = "ID1",
                                 .name = "m",
                                 .comment = "note",
                                 .color = "Red",
                                 .otioColor = mapOTIOMarkerColor("red"),
                                 .frameIn = 20,
                                 .length = 1,
                                 .provenance = provenance},
                                rate));
    Json project = projectMetadata({"a note", 0, rate.fps()});
    nlohmann::ordered_json pool = nlohmann::ordered_json::array();
    pool.push_back({{"name", "shot.mxf"}, {"path", "/m/shot.mxf"}});
    // projectMetadata does not write this key, so the pool is added afterwards, as a text and not
    // as an object.
    project["mediaPool"] = P::mediaPoolText(pool);

    // Children, markers and the project metadata are moved in, so the local values must not be
    // read after this call.
    const P::Built built = P::projectRoot({.name = "Edit",
                                           .rate = rate,
                                           .trackName = "V1",
                                           .trackKind = "Video",
                                           .trackMetadata = trackMetadata(trackInfo, random),
                                           .children = std::move(children),
                                           .markers = std::move(markers),
                                           .projectMetadata = std::move(project)});
    EXPECT_EQ(built.trackCount, 1);
    const Json& root = built.root;
    // The start timecode does not move the timeline: the global start stays 0, and 01:00:00;00 is
    // found only in the track's metadata.
    EXPECT_EQ(root["global_start_time"]["value"], 0.0);
    EXPECT_EQ(root["tracks"].size(), 4u) << "the stack has exactly its four keys";
    const Json& track = root["tracks"]["children"][0];
    EXPECT_EQ(track["children"].size(), 2u);
    EXPECT_EQ(track["metadata"]["dravis"]["startTimecode"], "01:00:00;00");
    const Json reread = Json::parse(track["markers"][0]["metadata"]["dravis"]["markerProvenance"].get<std::string>());
    EXPECT_EQ(Json::parse(reread["vendorNamespaces"]["AAF"].get<std::string>())["Position"], 20);

    const std::vector<std::uint8_t> bytes = serializeProject(root);
    // Parsing the written bytes must give back an equal tree, so nothing is lost or rounded on the
    // way out.
    EXPECT_EQ(Json::parse(bytes), root);

    // An empty track is left out of the stack.
    const P::Built empty = P::projectRoot(
        {.name = "Empty", .children = Json::array(), .markers = Json::array(), .projectMetadata = projectMetadata({})});
    EXPECT_EQ(empty.trackCount, 0);
    EXPECT_EQ(empty.root["tracks"]["children"], Json::array());

    // The outside check comes last, so where it is skipped every check above has already run.
    TOVRIN_OTIO_VALIDATOR_OR_SKIP(validator);
    const auto validation = testing::readBackOtio(validator, bytes);
    // Asserted and not just expected, because the lines below index into the lists.
    ASSERT_EQ(validation.files.size(), 1u) << validation.output;
    const testing::OtioView& view = validation.files[0];
    EXPECT_TRUE(view.clean) << validation.output;
    ASSERT_EQ(view.tracks.size(), 1u);
    EXPECT_EQ(view.tracks[0].gaps, 1);
    EXPECT_EQ(view.tracks[0].clips, 1);
    ASSERT_EQ(view.tracks[0].markers.size(), 1u);
    EXPECT_EQ(view.tracks[0].markers[0].color, "RED");
}

}  // namespace
}  // namespace tovrin::otio
