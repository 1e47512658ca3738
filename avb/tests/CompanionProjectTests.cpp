// The companion OTIO project a composition exports as: the golden file,
// OpenTimelineIO's reading of it, and the writer's rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "AvidExportTestSupport.hpp"
#include "avb/exports/AVBOTIOExport.hpp"
#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"
#include "testing/OtioValidate.hpp"
#include "testing/SourceTree.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using AVBDravis::Segment;
using Json = nlohmann::json;

// MatchesTheGoldenFile rewrites this path when TOVRIN_UPDATE_GOLDEN is set, and
// GoldenFileReadsBackInOpenTimelineIO hands the same path to the validator. The second test
// therefore judges the file on disk, not a fresh export.
const std::filesystem::path kGolden = tovrin::testing::sourcePath("avb/tests/golden/companion_project.otio");

// A composition at 25 fps from 01:00:00:00: a filler, a clip of a master
// whose media is /media/clip.mov (twice, one material), a clip without a
// mob, a marker with its attributes and levels, one without attributes and
// a SubCap caption.
struct Fixture {
    // Objects are added leaf first, because R() and Refs() need the number that an earlier add
    // returned.
    MobBin bin;
    std::uint32_t composition = 0;

    Fixture() {
        // ProjectStructure exports object 1 and expects the error to name FILE, so this has to
        // stay the first object added.
        const auto file = bin.add("FILE", M({{"path_utf8", S("/media/clip.mov")}}));
        const auto mdes = bin.add("MDES", M({{"locator", R(file)}}));
        // The media path is reached by a chain: composition clip to mob {1, 1}, its clip to mob
        // {2, 2}, then descriptor, locator and path_utf8. Breaking a link would leave the clips
        // without /media/clip.mov.
        const auto sourceMob = bin.mob(3, Words{2, 2}, {}, "source");
        bin.at(sourceMob).set("descriptor", R(mdes));
        bin.mob(2, Words{1, 1}, {Track(bin.clip(1000, 0, Words{2, 2}), 1)}, "interview");
        // The caption text breaks its line with CR LF, while ProjectStructure expects a lone LF in
        // the marker's comment, so the pair pins the newline conversion.
        const auto data =
            bin.add("CTRL", M({{"data", AVBValue::data(AVBData::copyOf(platform::bytesOf("Line\r\ntwo")))}}));
        const auto item = bin.add("PARM", M({{"uuid", S("31021A96-5B33-4551-95E0-317FDDF547DF")}, {"value", R(data)}}));
        const auto params = bin.add("PRLS", M({{"items", Refs({item})}}));
        const auto caption = bin.add("TKFX", M({{"effect_id", S("E4FE520A-B815-447F-A969-2D5E1C5F6C14")},
                                                {"param_list", R(params)},
                                                {"length", I(30)}}));
        // The caption starts after 20 frames of filler and lasts 30, so it covers frames 20 to 50.
        // This track yields a marker in the export, not a second track: the expected track count
        // is 1.
        const auto captions = bin.sequence({bin.fill(20), caption});
        // Length 50, source start 100. On the timeline the filler takes frames 0 to 12, this clip
        // 12 to 62, the next 62 to 92 and the one without a mob 92 to 100. The marker positions
        // checked later rest on these numbers.
        const auto clip = bin.clip(50, 100, Words{1, 1});
        const auto sequence =
            bin.sequence({bin.fill(12), clip, bin.clip(30, 0, Words{1, 1}), bin.clip(8, 4, std::nullopt)});
        const auto attributes = addAttributes(bin, {{"_ATN_CRM_ID", S("060a2b340101010101010f0013-000000-marker-1")},
                                                    {"_ATN_CRM_MARKNAME", S("Check")},
                                                    {"_ATN_CRM_COM", S("look/here")},
                                                    {"_ATN_CRM_COLOR", S("Blue")},
                                                    {"_ATN_CRM_USER", S("editor")},
                                                    {"_ATN_CRM_DATE", S("2024/05/06")},
                                                    {"_ATN_CRM_LENGTH", I(3)},
                                                    {"_ATN_CRM_LONG_CREATE_DATE", I(1700000000)},
                                                    {"_ATN_CRM_TRK", S("V1")}});
        // The offset counts from the start of the clip that holds the marker: 12 + 5 gives
        // timeline frame 17. The levels are mostly red although the attributes say Blue, and the
        // tests expect the levels to win.
        const auto marker = addMarker(bin, attributes, 5, std::vector<std::int32_t>{250, 20, 20});
        // Attribute reference 0 means no attributes. This marker lands on frame 12 + 40 = 52,
        // behind the caption at frame 20, so the exported order is marker, caption, bare marker.
        const auto bare = addMarker(bin, 0, 40);
        holdMarkers(bin, clip, addMarkerList(bin, {marker, bare}));
        // 90000 frames at 25 fps are 3600 seconds, which gives the start timecode 01:00:00:00.
        composition = bin.mob(1, std::nullopt, {Track(bin.timecode(90000, 25)), Track(sequence), Track(captions)},
                              "Interview cut");
        bin.at(composition).set("usage_code", I(0));
    }
};

// Turns the exported bytes into a string, so that they can be compared with the file's contents
// and a mismatch is printed as text.
std::string text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(CompanionProject, MatchesTheGoldenFile) {
    Fixture f;
    const auto doc = f.bin.document();
    // The random source is passed in so that the generated ids repeat from run to run. A
    // comparison with fixed bytes would be impossible with fresh ids.
    const auto result = AVBOTIOExport::exportOTIO(*doc, f.composition, {0, true}, {}, {}, countingRandom());
    EXPECT_EQ(result.trackCount, 1);
    // One gap and three clips; the caption's own filler is not counted.
    EXPECT_EQ(result.segmentCount, 4);
    EXPECT_EQ(result.markerCount, 3);
    EXPECT_EQ(result.fps, 25.0);
    EXPECT_EQ(result.startTimecode, "01:00:00:00");
    if (std::getenv("TOVRIN_UPDATE_GOLDEN") != nullptr) {
        std::filesystem::create_directories(kGolden.parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is opened again below. Binary mode on both sides keeps newlines untranslated.
        std::ofstream(kGolden, std::ios::binary) << text(result.json);
    }
    std::ifstream in(kGolden, std::ios::binary);
    // Stops here when the file can't be opened, instead of going on to compare the export with an
    // empty string.
    ASSERT_TRUE(in) << "missing " << kGolden << "; run with TOVRIN_UPDATE_GOLDEN=1 to write it";
    const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text(result.json), golden);

    // The same ids again from the same source; the alias is the same export.
    EXPECT_EQ(AVBDravis::exportOTIO(*doc, f.composition, {0, true}, {}, {}, countingRandom()), result);
}

TEST(CompanionProject, GoldenFileReadsBackInOpenTimelineIO) {
    TOVRIN_OTIO_VALIDATOR_OR_SKIP(validator);
    const auto validation = testing::runOtioValidator(validator, {kGolden});
    // The index below needs one result, so a wrong count ends the test and prints the validator's
    // own output.
    ASSERT_EQ(validation.files.size(), 1u) << validation.output;
    const testing::OtioView& view = validation.files[0];
    EXPECT_TRUE(view.clean) << validation.output;
    EXPECT_EQ(view.timelineName, "Interview cut");
    ASSERT_EQ(view.tracks.size(), 1u);
    const testing::OtioTrack& track = view.tracks[0];
    EXPECT_EQ(track.kind, "Video");
    EXPECT_EQ(track.gaps, 1);
    EXPECT_EQ(track.clips, 3);
    ASSERT_EQ(track.items.size(), 4u);
    // Item 0 is the opening gap, so the clips sit at 1 to 3. The last one has no mob to follow and
    // must come out as a missing reference, not as a clip with an empty path.
    EXPECT_EQ(track.items[1].reference, "ExternalReference.1");
    EXPECT_EQ(track.items[1].url, "/media/clip.mov");
    EXPECT_EQ(track.items[3].reference, "MissingReference.1");
    ASSERT_EQ(track.markers.size(), 3u);
    EXPECT_EQ(track.markers[0].color, "RED") << "blue text with red levels";
    // Index 1 is the caption, sorted between the two markers by its start at frame 20.
    EXPECT_EQ(track.markers[1].color, "CYAN");
}

TEST(CompanionProject, ProjectStructure) {
    Fixture f;
    const auto doc = f.bin.document();
    const auto result = AVBOTIOExport::exportOTIO(*doc, f.composition, {0, true}, {}, {}, countingRandom());
    const Json root = Json::parse(result.json);
    const Json& project = root["metadata"]["dravis"];
    EXPECT_EQ(project["projectType"], "Dravis project");
    EXPECT_EQ(project["note"], "Dravis: single track export; all composition markers on Track.markers (not on clips).");
    // The parser keeps integers and floating-point numbers apart by how they are written, so these
    // two lines pin the spelling: 0 would fail as a float and 0.0 as an integer.
    EXPECT_TRUE(project["selectedTrackIndex"].is_number_integer());
    EXPECT_TRUE(project["projectProtocolVersion"].is_number_float());
    // Counts the fields so that one added or dropped by the writer is noticed here even if no
    // other line reads it.
    EXPECT_EQ(project.size(), 8u);
    // The media pool is JSON text stored in a JSON string, so it needs a parse of its own.
    const Json pool = Json::parse(project["mediaPool"].get<std::string>());
    ASSERT_EQ(pool["clips"].size(), 1u) << "two clips of one material share an entry";
    EXPECT_EQ(pool["clips"][0]["label"], "clip.mov");
    EXPECT_EQ(pool["schema"], 1);

    const Json& track = root["tracks"]["children"][0];
    const Json& clip = track["children"][1];
    EXPECT_EQ(clip["source_range"]["start_time"]["value"], 100.0);
    // The available range reaches from zero to the end of the used part: source start 100 plus
    // length 50.
    EXPECT_EQ(clip["media_references"]["DEFAULT_MEDIA"]["available_range"]["duration"]["value"], 150.0);
    EXPECT_EQ(track["metadata"]["dravis"]["startTimecode"], "01:00:00:00");

    const Json& locator = track["markers"][0];
    EXPECT_EQ(locator["metadata"]["dravis"]["markerColor"], "red");
    EXPECT_EQ(locator["marked_range"]["duration"]["value"], 3.0);
    const Json provenance = Json::parse(locator["metadata"]["dravis"]["markerProvenance"].get<std::string>());
    // A second level of nesting: the provenance is a string of JSON, and its AAF entry is again a
    // string of JSON.
    const Json description = Json::parse(provenance["vendorNamespaces"]["AAF"].get<std::string>());
    EXPECT_EQ(description["Position"], 17);
    EXPECT_EQ(description["CommentMarkerAttributeList"]["_ATN_CRM_LONG_CREATE_DATE"], 1700000000);
    // The raw levels are kept in the provenance next to the attributes, so the red that was
    // written as the colour can be traced to its source.
    EXPECT_EQ(description["CommentMarkerColor"], (Json{{"red", 250}, {"green", 20}, {"blue", 20}}));
    const Json& bare = track["markers"][2];
    EXPECT_FALSE(bare["metadata"]["dravis"].contains("markerProvenance"));
    EXPECT_EQ(bare["marked_range"]["duration"]["value"], 0.0);
    const Json& caption = track["markers"][1];
    EXPECT_EQ(caption["comment"], "Line\ntwo");
    EXPECT_EQ(caption["marked_range"]["start_time"]["value"], 20.0);

    // Ids: fresh, distinct, upper-case 8-4-4-4-12.
    std::set<std::string> ids{track["metadata"]["dravis"]["trackId"].get<std::string>()};
    for (const Json& item : track["children"]) ids.insert(item["metadata"]["dravis"]["segmentId"].get<std::string>());
    ids.insert(pool["clips"][0]["uuid"].get<std::string>());
    // One track id, four segment ids and one pool id. A repeated id would collapse in the set and
    // lower the count.
    EXPECT_EQ(ids.size(), 6u);
    // Parsing alone would not prove the form; comparing the parsed value's text with the input
    // also pins case and hyphens.
    for (const auto& id : ids) EXPECT_TRUE(platform::Uuid::parse(id) && platform::Uuid::parse(id)->text() == id) << id;

    // An object of the wrong class and an object number that does not exist must fail with
    // different errors.
    EXPECT_EQ(thrownError([&] { AVBOTIOExport::exportOTIO(*doc, 1, {}); }).text(), "Expected CMPO, got FILE");
    EXPECT_EQ(thrownError([&] { AVBOTIOExport::exportOTIO(*doc, 9999, {}); }), AVBError::missingChunk(9999));
}

// Builds a timeline directly, without a bin, so the writer can be given values such as negative
// durations. Rate and start timecode keep the defaults of Timeline.
AVBDravis::Timeline timelineOf(std::vector<Segment> segments, std::vector<AVBDravis::Marker> markers) {
    AVBDravis::Timeline timeline;
    timeline.name = "T";
    timeline.track.name = "V1";
    timeline.track.kind = "Video";
    timeline.track.segments = std::move(segments);
    timeline.track.markers = std::move(markers);
    return timeline;
}

TEST(CompanionProject, WriterRules) {
    // An empty track is left out; the pool is still written.
    auto result = AVBOTIOExport::exportTimeline(timelineOf({}, {}), countingRandom());
    Json root = Json::parse(result.json);
    EXPECT_EQ(result.trackCount, 0);
    EXPECT_EQ(root["tracks"]["children"], Json::array());
    // Compared as text, not as parsed JSON, so key order and the lack of spaces are fixed too.
    EXPECT_EQ(root["metadata"]["dravis"]["mediaPool"], R"({"clips":[],"schema":1})");
    EXPECT_EQ(root["global_start_time"]["value"], 0.0);

    AVBDravis::Marker only;
    only.id = "M";
    only.color = "Blue";
    // One marker is enough to keep a track that has no segments; it is then written with an empty
    // child list.
    result = AVBOTIOExport::exportTimeline(timelineOf({}, {only}), countingRandom());
    root = Json::parse(result.json);
    EXPECT_EQ(result.trackCount, 1);
    EXPECT_EQ(root["tracks"]["children"][0]["children"], Json::array());
    EXPECT_FALSE(root["tracks"]["children"][0]["metadata"]["dravis"].contains("startTimecode"));

    // Takes group before file, whereas makeClip wants file before group. The expected pool keys
    // depend on this swap being kept.
    const auto clip = [](std::string name, std::int32_t duration, std::int32_t start, std::optional<std::string> path,
                         std::optional<std::string> group, std::optional<std::string> file) {
        return Segment::makeClip(std::move(name), duration, start, std::nullopt, std::move(path), std::move(file),
                                 std::move(group), std::nullopt, std::nullopt);
    };
    // The pool is keyed by group, else file, else path. The second clip adds no entry because G is
    // already taken, even though its path and file differ, so the pool keeps the first path,
    // /m/a.mov. The last clip has a group and a file but an empty path, and gets no entry.
    result = AVBOTIOExport::exportTimeline(
        timelineOf(
            {clip("neg", -5, 3, "/m/a.mov", "G", std::nullopt), Segment::makeGap("Filler", -2, std::nullopt),
             clip("same group", 4, 0, "/m/b.mov", "G", "F"), clip("by file", 4, 0, "/m/c.mov", std::nullopt, "F2"),
             clip("by path", 4, 0, "/m/d.mov", std::nullopt, std::nullopt), clip("no path", 4, 0, "", "H", "F3")},
            {}),
        countingRandom());
    root = Json::parse(result.json);
    const Json& children = root["tracks"]["children"][0]["children"];
    EXPECT_EQ(children[0]["source_range"]["duration"]["value"], 0.0);
    EXPECT_EQ(children[0]["metadata"]["dravis"]["timelineDurationFrames"], 0.0);
    // The clip's written duration is raised to 0, but the available range is not 3 + 0. The
    // expected value fits start 3 plus the raw -5, which is -2, raised to a minimum of 1.
    EXPECT_EQ(children[0]["media_references"]["DEFAULT_MEDIA"]["available_range"]["duration"]["value"], 1.0);
    EXPECT_EQ(children[1]["source_range"]["duration"]["value"], -2.0) << "a gap keeps its duration";
    EXPECT_EQ(children[5]["media_references"]["DEFAULT_MEDIA"]["OTIO_SCHEMA"], "MissingReference.1");
    const Json pool = Json::parse(root["metadata"]["dravis"]["mediaPool"].get<std::string>());
    std::vector<std::string> keys;
    for (const Json& entry : pool["clips"])
        keys.push_back(entry["mobKey"].get<std::string>() + " " + entry["path"].get<std::string>());
    EXPECT_EQ(keys, (std::vector<std::string>{"G /m/a.mov", "F2 /m/c.mov", "/m/d.mov /m/d.mov"}));

    // Colours: the AVB word table, then the OTIO names.
    const std::pair<const char*, const char*> colours[] = {
        {"Blue", "BLUE"},  {"Forest", "GREEN"}, {"Gold", "ORANGE"}, {"Gray", "WHITE"}, {"grey", "WHITE"},
        {"Brown", "BLUE"}, {"", "BLUE"},        {"cyan", "CYAN"},   {"Denim", "BLUE"}, {"violet", "PURPLE"},
    };
    for (const auto& [color, expected] : colours) {
        AVBDravis::Marker marker;
        marker.id = "c";
        marker.color = color;
        root = Json::parse(AVBOTIOExport::exportTimeline(timelineOf({}, {marker}), countingRandom()).json);
        const Json& written = root["tracks"]["children"][0]["markers"][0];
        EXPECT_EQ(written["color"], expected) << color;
        // The metadata keeps the original word in lower case even where the OTIO colour differs:
        // Forest is written as GREEN here but stays forest there.
        EXPECT_EQ(written["metadata"]["dravis"]["markerColor"], platform::toLower(color));
        EXPECT_EQ(written["metadata"]["Resolve_OTIO"], (Json{{"Keywords", Json::array()}, {"Note", ""}}));
    }

    // A rate that is not positive is written as 25.
    auto bad = timelineOf({}, {only});
    // NaN fails both fps > 0 and fps <= 0, so a guard written as the second test would let it
    // through.
    bad.fps = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(AVBOTIOExport::exportTimeline(bad, countingRandom()).fps, 25.0);
}

}  // namespace
}  // namespace tovrin::avb
