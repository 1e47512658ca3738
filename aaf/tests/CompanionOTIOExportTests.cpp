// The companion OTIO project of an AAF composition: the golden document, its
// reading back by OpenTimelineIO, and the writer's rules one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "aaf/AAFError.hpp"
#include "aaf/exports/AAFOTIOExport.hpp"
#include "aaf/tests/CompanionFixture.hpp"
#include "platform/PlatformError.hpp"
#include "testing/Bytes.hpp"
#include "testing/OtioValidate.hpp"

namespace tovrin::aaf {
namespace {

using AAFDravis::Marker;
using AAFDravis::MarkerKind;
using AAFDravis::Segment;
using companiontest::Composition;
using companiontest::countingRandom;
using companiontest::expectGolden;
using companiontest::goldenPath;
using nlohmann::json;

// Takes one built composition all the way from mobs to OTIO JSON, and hands the writer timelines
// made by hand for cases that are awkward to reach from a document. FixtureComposition feeds the
// document tests, through export_ or exportOTIO; timelineOf and locator feed exportTimeline and
// Builder directly, with no AAF reading. Results are bytes, which this function turns into a
// string to parse again. Where bytes or whole documents are compared, countingRandom makes the
// identifiers repeatable. The golden file links two tests: one compares a fresh export with it,
// the next reads the stored file.
std::string text(const otio::ExportResult& result) {
    return std::string(result.json.begin(), result.json.end());
}

// Clips on two files (one used twice), a gap, a clip without media, a
// Timecode, two comment markers and a caption.
struct FixtureComposition : Composition {
    // The items lie end to end: a.mov from 0 to 10, the gap to 15, b c.mov to 35, a.mov again to
    // 43, the clip without media to 49 and the caption to 61. The tests count on these places and
    // on the order, so a change here also needs a new golden file.
    FixtureComposition() : Composition("Cut / v2") {
        const std::string sequence = sequenceTrack();
        clip(sequence, 10, 0, "file:///Volumes/Media/a.mov", std::nullopt, "A");
        b.filler(sequence, 5);
        clip(sequence, 20, 7, "file:///Volumes/Media/b%20c.mov", std::nullopt, "B");
        // clip() makes new mobs on every call, so this one shares only the media path with the
        // first. It makes the pool's merging by path visible: three clips with media, two entries.
        clip(sequence, 8, 2, "file:///Volumes/Media/a.mov", std::nullopt, "A again");
        // No mob 999 is built, as clip() numbers its mobs from 100 upwards and makes six of them
        // here, so the reference leads nowhere and the clip has no media.
        b.sourceClip(sequence, 6, mobgraphtest::mobID(999), 0, 1);
        caption(sequence, 12, "Line one\nline two");
        // At the default 25 fps, 90000 frames are 3600 seconds, hence the 01:00:00:00 the tests
        // expect.
        timecode(90000, {0});
        marker(3, {{"_ATN_CRM_COM", "check <this>"},
                   {"_ATN_CRM_COLOR", "Gold"},
                   {"_ATN_CRM_USER", "editor"},
                   {"_ATN_CRM_ID", "ID-1"},
                   {"_ATN_CRM_LENGTH", "5"}});
        marker(12, {{"_ATN_CRM_COM", "second"}, {"_ATN_CRM_COLOR", "grey"}});
    }
};

TEST(CompanionOTIOExport, MatchesTheGoldenFile) {
    FixtureComposition c;
    // The start value is part of the golden file: another one would change the identifiers and so
    // the bytes.
    const auto result = AAFOTIOExport::export_(c.b.doc(), c.path, {0, true, true}, countingRandom(0x1000));
    EXPECT_EQ(result.trackCount, 1);
    EXPECT_EQ(result.segmentCount, 6);
    EXPECT_EQ(result.markerCount, 3);
    EXPECT_EQ(result.fps, 25.0);
    EXPECT_EQ(result.startTimecode, std::optional<std::string>("01:00:00:00"));
    expectGolden("aaf_export.otio", text(result));
}

TEST(CompanionOTIOExport, GoldenFileReadsBackInOpenTimelineIO) {
    TOVRIN_OTIO_VALIDATOR_OR_SKIP(validator);
    // The stored file is read, not a fresh export, so this speaks for the current writer only
    // while MatchesTheGoldenFile passes.
    const auto validation = tovrin::testing::runOtioValidator(validator, {goldenPath("aaf_export.otio")});
    EXPECT_EQ(validation.exitStatus, 0) << validation.output;
    ASSERT_EQ(validation.files.size(), 1u);
    const tovrin::testing::OtioView& view = validation.files[0];
    EXPECT_TRUE(view.clean) << validation.output;
    EXPECT_EQ(view.timelineName, "Cut / v2");
    ASSERT_EQ(view.tracks.size(), 1u);
    EXPECT_EQ(view.tracks[0].clips, 4);
    EXPECT_EQ(view.tracks[0].gaps, 2);  // the caption's stretch is a gap
    ASSERT_EQ(view.tracks[0].markers.size(), 3u);
    EXPECT_EQ(view.tracks[0].markers[0].color, "ORANGE");
    // Item 4 is the clip on the absent mob. It stays a clip, hence the count of four, but with a
    // missing reference.
    EXPECT_EQ(view.tracks[0].items[4].reference, "MissingReference.1");
}

TEST(CompanionOTIOExport, ContentOfTheProject) {
    FixtureComposition c;
    const json root = json::parse(text(AAFOTIOExport::export_(c.b.doc(), c.path, {0, true, true}, countingRandom())));
    EXPECT_EQ(root.size(), 5u);
    const json& project = root["metadata"]["dravis"];
    EXPECT_EQ(project.size(), 10u);
    EXPECT_EQ(project["sourceFormat"], "AAF");
    EXPECT_EQ(project["compositionPath"], c.path);
    EXPECT_EQ(project["note"],
              "Dravis: single track export from AAF; all composition markers on Track.markers (not on clips).");
    EXPECT_TRUE(project["selectedTrackIndex"].is_number_integer());
    // The JSON type matters as well as the value: a rate of 25 has to be written as 25.0 to read
    // back as a float, while the index stays an integer.
    EXPECT_TRUE(project["referenceFPS"].is_number_float());
    const json pool = json::parse(project["mediaPool"].get<std::string>());
    EXPECT_EQ(pool["schema"], 1);
    ASSERT_EQ(pool["clips"].size(), 2u) << "one entry per distinct path";
    EXPECT_EQ(pool["clips"][0]["name"], "a.mov");

    const json& track = root["tracks"]["children"][0];
    EXPECT_EQ(track.size(), 8u);
    EXPECT_EQ(track["metadata"]["dravis"]["startTimecode"], "01:00:00:00");
    EXPECT_TRUE(track["metadata"]["dravis"]["trackOffsetFrames"].is_number_float());
    const json& clip = track["children"][2];
    EXPECT_EQ(clip["OTIO_SCHEMA"], "Clip.2");
    EXPECT_EQ(clip.size(), 9u);
    const json& reference = clip["media_references"]["DEFAULT_MEDIA"];
    EXPECT_EQ(reference["OTIO_SCHEMA"], "ExternalReference.1");
    EXPECT_EQ(reference["name"], "b c.mov");
    EXPECT_EQ(reference["metadata"], json::object());
    // The range has to reach the last frame the clip uses: start 7 plus 20 frames gives 27.
    EXPECT_EQ(reference["available_range"]["duration"]["value"], 27.0);
    EXPECT_EQ(clip["metadata"]["dravis"]["diffKind"], "unknown");
    EXPECT_EQ(clip["metadata"]["dravis"]["segmentColor"], "gray");

    const json& markers = track["markers"];
    EXPECT_EQ(markers[0]["color"], "ORANGE");
    EXPECT_EQ(markers[0]["metadata"]["dravis"]["markerColor"], "gold");
    EXPECT_EQ(markers[0]["marked_range"]["duration"]["value"], 5.0);
    EXPECT_EQ(markers[0]["metadata"]["Resolve_OTIO"]["Note"], "check <this>");
    EXPECT_TRUE(markers[0]["metadata"]["dravis"].contains("markerProvenance"));
    EXPECT_EQ(markers[1]["color"], "BLUE") << "grey is not in the AAF table";
    EXPECT_EQ(markers[1]["marked_range"]["duration"]["value"], 0.0);
    EXPECT_EQ(markers[2]["metadata"]["dravis"]["markerKind"], "subCap");
    EXPECT_EQ(markers[2]["marked_range"]["start_time"]["value"], 49.0);
    EXPECT_FALSE(markers[2]["metadata"]["dravis"].contains("markerProvenance"));
}

TEST(CompanionOTIOExport, TwoExportsDifferOnlyInIdentifiers) {
    FixtureComposition c;
    const std::string first = text(AAFOTIOExport::export_(c.b.doc(), c.path, {0, true, true}, countingRandom(1)));
    const std::string second = text(AAFOTIOExport::export_(c.b.doc(), c.path, {0, true, true}, countingRandom(500)));
    EXPECT_NE(first, second);
    json a = json::parse(first), b = json::parse(second);
    // Only the identifiers of the track and its segments are taken out. Whatever else differs, in
    // the markers too, makes the comparison fail, so another value drawn at random would have to
    // be erased here as well.
    const auto dropIds = [](json& root) {
        json& track = root["tracks"]["children"][0];
        track["metadata"]["dravis"].erase("trackId");
        for (json& child : track["children"]) child["metadata"]["dravis"].erase("segmentId");
    };
    dropIds(a);
    dropIds(b);
    EXPECT_EQ(a, b);
}

// Puts the segments and markers on a single video track and sets no start timecode. The rate is
// passed on unchecked, which lets the tests bring zero, NaN or infinity as far as the writer.
AAFDravis::Timeline timelineOf(std::vector<Segment> segments, std::vector<Marker> markers, double fps = 25.0) {
    AAFDravis::Timeline timeline;
    timeline.compositionPath = "/Mobs-1901{0}";
    timeline.name = "T";
    timeline.fps = fps;
    timeline.track = {0, "V1", "Video", 0, std::move(segments), std::move(markers)};
    return timeline;
}

Marker locator(std::int32_t frameIn, std::int32_t length, std::string color, MarkerKind kind = MarkerKind::locator) {
    return Marker{"m", frameIn, length, "n", "c", std::move(color), kind, {}};
}

TEST(CompanionOTIOExport, RateFallsBackTo25) {
    // NaN needs a case of its own: every ordered comparison with it is false, so a test for fps <=
    // 0 would let it through.
    for (const double fps : {0.0, -1.0, std::nan("")}) {
        const auto result =
            AAFOTIOExport::exportTimeline(timelineOf({Segment::makeGap("g", 4, {})}, {}, fps), countingRandom());
        EXPECT_EQ(result.fps, 25.0);
        const json root = json::parse(text(result));
        EXPECT_EQ(root["global_start_time"]["rate"], 25.0);
        EXPECT_EQ(root["metadata"]["dravis"]["referenceFPS"], 25.0);
        EXPECT_EQ(root["tracks"]["children"][0]["metadata"]["dravis"]["frameRate"], 25.0);
        EXPECT_EQ(root["tracks"]["children"][0]["children"][0]["source_range"]["duration"]["rate"], 25.0);
    }
}

TEST(CompanionOTIOExport, TrackIsWrittenWithASegmentOrAMarker) {
    auto result = AAFOTIOExport::exportTimeline(timelineOf({}, {}), countingRandom());
    EXPECT_EQ(result.trackCount, 0);
    EXPECT_EQ(json::parse(text(result))["tracks"]["children"], json::array());
    result = AAFOTIOExport::exportTimeline(timelineOf({}, {locator(1, 1, "red")}), countingRandom());
    EXPECT_EQ(result.trackCount, 1);
    const json track = json::parse(text(result))["tracks"]["children"][0];
    EXPECT_EQ(track["children"], json::array());
    EXPECT_FALSE(track["metadata"]["dravis"].contains("startTimecode"));
    EXPECT_EQ(result.startTimecode, std::nullopt);
}

TEST(CompanionOTIOExport, Segments) {
    // Used below as both start and length of one clip: the sum doesn't fit in 32 bits, and the
    // expected range stops at this value instead of wrapping to a negative one.
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const std::vector<Segment> segments{
        Segment::makeClip("negative", -5, 0, {}, "/m/a.mov", {}, {}, {}, {}),
        Segment::makeGap("gap", -5, "a note"),
        Segment::makeClip("empty", 0, 0, {}, "/m/b.mov", {}, {}, {}, ""),
        Segment::makeClip("no media", 3, 0, {}, {}, {}, {}, {}, {}),
        Segment::makeClip("empty path", 3, 0, {}, "", {}, {}, {}, {}),
        Segment::makeClip("saturated", max, max, {}, "/m/c.mov", {}, {}, {}, {}),
        Segment::makeClip("at 50", 10, 40, 50.0, "/m/d.mov", {}, {}, {}, {}),
    };
    const json children = json::parse(text(AAFOTIOExport::exportTimeline(
        timelineOf(segments, {}), countingRandom())))["tracks"]["children"][0]["children"];
    EXPECT_EQ(children[0]["source_range"]["duration"]["value"], 0.0);
    EXPECT_EQ(children[0]["metadata"]["dravis"]["timelineDurationFrames"], 0.0);
    EXPECT_EQ(children[1]["OTIO_SCHEMA"], "Gap.1");
    EXPECT_EQ(children[1]["source_range"]["duration"]["value"], -5.0);
    EXPECT_EQ(children[1]["metadata"]["dravis"]["note"], "a note");
    // Start 0 plus length 0 would give an empty range; the writer gives the media at least one
    // frame.
    EXPECT_EQ(children[2]["media_references"]["DEFAULT_MEDIA"]["available_range"]["duration"]["value"], 1.0);
    EXPECT_EQ(children[2]["metadata"]["dravis"]["note"], "") << "an empty note is written";
    EXPECT_FALSE(children[3]["metadata"]["dravis"].contains("note"));
    // An absent path and an empty one come out alike. Comparing the whole object also shows that
    // no available_range is written for them.
    for (int i : {3, 4}) {
        const json& missing = children[i]["media_references"]["DEFAULT_MEDIA"];
        EXPECT_EQ(missing, (json{{"OTIO_SCHEMA", "MissingReference.1"}, {"name", ""}, {"metadata", json::object()}}));
    }
    EXPECT_EQ(children[5]["media_references"]["DEFAULT_MEDIA"]["available_range"]["duration"]["value"],
              static_cast<double>(max));
    // Clip media counted the 50 fps media's frames: the start and the
    // available range carry that rate, the duration the timeline's. The
    // range adds the 10 timeline frames as the 20 media frames they are.
    const json& range = children[6]["source_range"];
    EXPECT_EQ(range["start_time"]["rate"], 50.0);
    EXPECT_EQ(range["duration"]["rate"], 25.0);
    const json& available = children[6]["media_references"]["DEFAULT_MEDIA"]["available_range"];
    EXPECT_EQ(available["duration"]["value"], 60.0);
    EXPECT_EQ(available["duration"]["rate"], 50.0);
}

TEST(CompanionOTIOExport, Markers) {
    struct Case {
        Marker marker;
        std::string color;
        std::string markerColor;
        double duration;
    };
    const std::vector<Case> cases{
        {locator(1, 1, "Gold"), "ORANGE", "gold", 0.0},
        {locator(1, 5, "VIOLET"), "PURPLE", "violet", 5.0},
        {locator(1, 1, "grey"), "BLUE", "grey", 0.0},
        {locator(1, 1, "forest"), "BLUE", "forest", 0.0},
        {locator(1, 1, ""), "BLUE", "", 0.0},
        {locator(1, 1, "Pink"), "PINK", "pink", 0.0},
        {locator(1, 0, "cyan", MarkerKind::subCap), "CYAN", "cyan", 1.0},
        {locator(1, 1, "cyan", MarkerKind::subCap), "CYAN", "cyan", 1.0},
    };
    // A locator of length 1 is a point and is written as 0, while 5 stays 5; a caption of length 0
    // is raised to 1 and one of 1 is kept. Colours match in either case, and one the table lacks
    // becomes BLUE, with the given word kept in lower case as markerColor.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.marker.color);
        const json marker = AAFOTIOExport::Builder::makeMarkerJSON(test.marker, 25.0);
        EXPECT_EQ(marker.size(), 6u);
        EXPECT_EQ(marker["color"], test.color);
        EXPECT_EQ(marker["metadata"]["dravis"]["markerColor"], test.markerColor);
        EXPECT_EQ(marker["marked_range"]["duration"]["value"], test.duration);
    }
    EXPECT_EQ(AAFOTIOExport::mapColorName("GOLD"), "orange");
    EXPECT_EQ(AAFOTIOExport::mapColorName("gray"), "blue");
}

TEST(CompanionOTIOExport, MediaPool) {
    const auto timeline =
        timelineOf({Segment::makeClip("a", 1, 0, {}, "/m/x.mov", {}, {}, {}, {}), Segment::makeGap("g", 1, {}),
                    Segment::makeClip("b", 1, 0, {}, "/m/x.mov", {}, {}, {}, {}),
                    Segment::makeClip("c", 1, 0, {}, "/m/dir/", {}, {}, {}, {})},
                   {});
    // The text is compared to the letter: slashes are escaped, keys are in alphabetical order and
    // clips in the order of first use. The second x.mov adds no entry, and a path ending in a
    // slash goes by its last named part, dir.
    EXPECT_EQ(AAFOTIOExport::Builder::encodeMediaPool(timeline),
              R"({"clips":[{"name":"x.mov","path":"\/m\/x.mov"},{"name":"dir","path":"\/m\/dir\/"}],"schema":1})");
    EXPECT_EQ(AAFOTIOExport::Builder::encodeMediaPool(timelineOf({Segment::makeGap("g", 1, {})}, {})),
              R"({"clips":[],"schema":1})");
}

TEST(CompanionOTIOExport, TextsThatAreNotUTF8AreMended) {
    auto timeline = timelineOf({Segment::makeClip("bad \xFF", 1, 0, {}, "/m/\xC3", {}, {}, {}, "\xFE")},
                               {Marker{"id\xFF", 0, 1, "\xFF", "\xC0", "\xFF", MarkerKind::locator, {}}});
    timeline.name = "\xFF";
    // The parser throws on text that is not UTF-8, so this one call covers every string in the
    // document. The lines below look only at what replaces a bad byte: EF BF BD, which is U+FFFD.
    const json root = json::parse(text(AAFOTIOExport::exportTimeline(timeline, countingRandom())));
    EXPECT_EQ(root["name"], "\xEF\xBF\xBD");
    EXPECT_EQ(root["tracks"]["children"][0]["children"][0]["name"], "bad \xEF\xBF\xBD");
}

TEST(CompanionOTIOExport, ProgressAndCancellation) {
    FixtureComposition c;
    struct Case {
        int cancelAt;  // the poll that answers true; 0 for none
        std::vector<std::string> reports;
    };
    // Cancellation is polled before the first report and again between the two: a stop at poll 1
    // leaves no report, a stop at poll 2 leaves the 0/2.
    const std::vector<Case> cases{{1, {}}, {2, {"Writing OTIO 0/2"}}, {0, {"Writing OTIO 0/2", "Writing OTIO 2/2"}}};
    for (const Case& test : cases) {
        std::vector<std::string> reports;
        int polls = 0;
        const auto progress = [&](std::string_view stage, int done, std::optional<int> total) {
            reports.push_back(std::string(stage) + " " + std::to_string(done) + "/" + std::to_string(total.value()));
        };
        // The count is already 1 on the first call, so a cancelAt of 0 is never met and the export
        // runs through.
        const auto cancel = [&] { return ++polls == test.cancelAt; };
        if (test.cancelAt == 0) {
            const auto result = AAFDravis::exportOTIO(c.b.doc(), c.path, {0, true, true}, progress, cancel);
            EXPECT_EQ(result.segmentCount, 6);
        } else {
            EXPECT_THROW(AAFDravis::exportOTIO(c.b.doc(), c.path, {0, true, true}, progress, cancel), AAFError);
        }
        EXPECT_EQ(reports, test.reports);
    }
    EXPECT_THROW(AAFDravis::exportOTIO(c.b.doc(), "/none", {}), AAFError);
}

TEST(CompanionOTIOExport, InfiniteRateIsTheWritersError) {
    // Infinity is above zero and isn't replaced by 25 as the other bad rates are. JSON has no
    // number for it, and the failure is a PlatformError, not the AAFError of the tests above.
    EXPECT_THROW(AAFOTIOExport::exportTimeline(timelineOf({}, {}, std::numeric_limits<double>::infinity())),
                 platform::PlatformError);
}

}  // namespace
}  // namespace tovrin::aaf
