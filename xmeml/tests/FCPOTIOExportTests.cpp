/*
 * Checks the exporter that turns one track of a parsed xmeml sequence into an OpenTimelineIO JSON
 * project. Several tests take the shared fixture through parseBody and FCPDravis::timeline to
 * exportTimeline, then read the result as raw text or as parsed JSON; others build a Timeline by
 * hand to isolate colours or empty tracks. Ids come from a random source that is passed in, so a
 * fixed countingRandom start makes the output repeatable enough for a byte comparison. The golden
 * file links two tests: one compares or rewrites it, the next hands it to a separate OTIO reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/PlatformError.hpp"
#include "testing/Bytes.hpp"
#include "testing/OtioValidate.hpp"
#include "testing/SourceTree.hpp"
#include "xmeml/FCPError.hpp"
#include "xmeml/FCPOTIOExport.hpp"
#include "xmeml/tests/OTIOExpectation.hpp"
#include "xmeml/tests/XmemlTestSupport.hpp"

namespace tovrin::xmeml::FCPOTIOExport {
namespace {

using nlohmann::json;
using testing::countingRandom;
using testing::parseBody;

// Gaps, clips with and without media, one path used twice, a slash-laden
// path, sequence and clip markers with several colours.
const char* const fixture =
    "<sequence id=\"seq-1\"><name>Edit / v2</name><duration>120</duration>"
    "<rate><timebase>25</timebase></rate>"
    "<timecode><string>10:00:00:00</string><frame>900000</frame><displayformat>NDF</displayformat></timecode>"
    "<marker><name>Start</name><comment>from here</comment><in>0</in><out>-1</out></marker>"
    "<marker><name>Long</name><in>20</in><out>25</out><color>Violet</color></marker>"
    "<media><video><track>"
    "<clipitem id=\"clip-1\"><name>a.mov</name><start>10</start><end>40</end><in>100</in><out>130</out>"
    "<file id=\"f1\"><pathurl>file:///Volumes/Media/a%20b.mov</pathurl><rate><timebase>50</timebase></rate></file>"
    "<marker><name>Note</name><comment>c</comment><in>5</in><out>7</out><color>Gold</color></marker></clipitem>"
    "<clipitem id=\"clip-2\"><name>title</name><start>40</start><end>60</end></clipitem>"
    "<clipitem id=\"clip-3\"><name>a again</name><start>60</start><end>90</end><file id=\"f1\"/></clipitem>"
    "</track></video></media></sequence>";

std::string text(const Result& result) {
    return std::string(result.json.begin(), result.json.end());
}

// Parses the fixture anew on each call and returns the Timeline by value, so a test can change a
// field, as RateGuard does with fps, without touching the other tests. The leading 0 in the
// options is the track index that the export repeats as selectedTrackIndex.
FCPDravis::Timeline fixtureTimeline() {
    const auto document = parseBody(fixture);
    return FCPDravis::timeline(*document, "seq-1", {0, true, true});
}

TEST(FCPOTIOExport, MatchesTheGoldenFile) {
    const Result result = exportTimeline(fixtureTimeline(), countingRandom(0x1000));
    EXPECT_EQ(result.trackCount, 1);
    // The sequence lasts 120 frames and its clips cover 10-40, 40-60 and 60-90, so the track needs
    // a gap of 10, three clips and a closing gap of 30.
    EXPECT_EQ(result.segmentCount, 5);
    EXPECT_EQ(result.markerCount, 3);
    EXPECT_EQ(result.fps, 25.0);
    EXPECT_EQ(result.startTimecode, std::optional<std::string>("10:00:00:00"));

    const std::filesystem::path golden = tovrin::testing::sourcePath("xmeml/tests/golden/xmeml_export.otio");
    // With the variable set, the golden file is rewritten first and then read back below, so that
    // run compares the export with itself. The temporary stream closes at the end of the
    // statement, which puts the whole file on disk before the ifstream opens it.
    if (std::getenv("TOVRIN_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << text(result);
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << golden << "; run with TOVRIN_UPDATE_GOLDEN=1 to write it";
    std::stringstream expected;
    expected << in.rdbuf();
    // A byte comparison also pins key order, spacing and number format, which a comparison of
    // parsed JSON would let through.
    EXPECT_BYTES_EQ(tovrin::testing::asBytes(expected.str()), result.json);
}

TEST(FCPOTIOExport, GoldenFileReadsBackInOpenTimelineIO) {
    TOVRIN_OTIO_VALIDATOR_OR_SKIP(validator);
    const std::filesystem::path golden = tovrin::testing::sourcePath("xmeml/tests/golden/xmeml_export.otio");
    // The validator reads the stored golden file, not a fresh export, while the expected view is
    // computed from the fixture. After a change to the fixture the golden file must be rewritten
    // before this test can agree again.
    const tovrin::testing::OtioValidation validation = tovrin::testing::runOtioValidator(validator, {golden});
    EXPECT_EQ(validation.exitStatus, 0) << validation.output;
    EXPECT_TRUE(tovrin::testing::otioViewMatches(testing::expectedOtioView(fixtureTimeline()), validation.files[0]))
        << validation.output;
    // The clip over 50 fps media starts 200 media frames in: 4 s, not 8 s.
    const tovrin::testing::OtioItem& clip = validation.files[0].tracks.at(0).items.at(1);
    // Has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(clip.sourceRange);
    EXPECT_DOUBLE_EQ(clip.sourceRange->start.value / clip.sourceRange->start.rate, 4.0);
}

TEST(FCPOTIOExport, SourceStartCarriesTheRateItCountsIn) {
    // A 29.97 sequence over 25 fps media, and one over media at its own rate.
    const auto document = parseBody(
        "<sequence id=\"s\"><duration>100</duration><rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"
        "<media><video><track>"
        "<clipitem id=\"a\"><name>a</name><start>0</start><end>50</end><in>100</in><out>150</out>"
        "<file id=\"f\"><rate><timebase>25</timebase></rate></file></clipitem>"
        "<clipitem id=\"b\"><name>b</name><start>50</start><end>100</end><in>7</in><out>57</out>"
        "<file id=\"g\"><rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate></file></clipitem>"
        "</track></video></media></sequence>");
    const json root = json::parse(text(export_(*document, "s", {0, true, true}, countingRandom())));
    const json& children = root["tracks"]["children"][0]["children"];
    const double sequenceRate = 30000.0 / 1001.0;
    const json& converted = children[0]["source_range"];
    // 100 frames at 30000/1001 fps last about 3.337 s, and 3.337 s at 25 fps is 83.4 frames,
    // written as the whole frame 83.
    EXPECT_EQ(converted["start_time"]["value"], 83.0) << "100 sequence frames are 83.4 media frames";
    EXPECT_EQ(converted["start_time"]["rate"], 25.0);
    EXPECT_EQ(converted["duration"]["rate"], sequenceRate);
    const json& same = children[1]["source_range"];
    EXPECT_EQ(same["start_time"]["value"], 7.0);
    // The media runs at the sequence rate, so frame 7 stays 7 and both halves of the range carry
    // the same rate.
    EXPECT_EQ(same["start_time"]["rate"], sequenceRate);
    EXPECT_EQ(same["duration"]["rate"], sequenceRate);
}

TEST(FCPOTIOExport, ContentOfTheProject) {
    const Result result = exportTimeline(fixtureTimeline(), countingRandom(0x1000));
    // Has to search the raw text: a JSON parser turns an escaped slash back into a plain one, so
    // the parsed value could not show the difference.
    EXPECT_NE(text(result).find(R"("target_url" : "file:\/\/\/Volumes\/Media\/a%20b.mov")"), std::string::npos)
        << "slashes are escaped";
    const json root = json::parse(text(result));

    const json& project = root["metadata"]["dravis"];
    EXPECT_EQ(project["sourceFormat"], "XMEML");
    EXPECT_EQ(project["sequenceId"], "seq-1");
    EXPECT_EQ(project["selectedTrackIndex"], 0);
    EXPECT_EQ(project["note"], "Dravis: single track export from FCP7/Premiere xmeml; markers on Track.markers.");
    const json& assets = project["mediaPool"]["assets"];
    // clip-1 and clip-3 both point to file f1, and clip-2 has no file, so three clips leave a
    // single asset.
    ASSERT_EQ(assets.size(), 1u) << "one asset per distinct path, named after its first clip";
    EXPECT_EQ(assets[0]["name"], "a.mov");
    EXPECT_EQ(assets[0]["path"], "file:///Volumes/Media/a%20b.mov");

    const json& track = root["tracks"]["children"][0];
    EXPECT_EQ(track["metadata"]["dravis"]["startTimecode"], "10:00:00:00");
    const json& children = track["children"];
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(children[0]["OTIO_SCHEMA"], "Gap.1");
    EXPECT_EQ(children[0]["name"], "Filler");
    const json& clip = children[1];
    // The xmeml in point counts sequence frames: 100 at 25 fps is 4 s, which is frame 200 of the
    // 50 fps media.
    EXPECT_EQ(clip["source_range"]["start_time"]["value"], 200.0) << "source start in media frames";
    EXPECT_EQ(clip["source_range"]["start_time"]["rate"], 50.0) << "labelled with the rate it counts in";
    EXPECT_EQ(clip["source_range"]["duration"]["rate"], 25.0) << "the duration counts sequence frames";
    EXPECT_EQ(clip["metadata"]["dravis"]["mediaPath"], "file:///Volumes/Media/a%20b.mov");
    const json& noMedia = children[2];
    EXPECT_EQ(noMedia["media_references"]["DEFAULT_MEDIA"]["target_url"], "");
    // The key must be present with a null value. On a const json, operator[] requires an existing
    // key, so keys that may be absent are tested with contains instead.
    EXPECT_EQ(noMedia["media_references"]["DEFAULT_MEDIA"]["available_range"], nullptr);
    EXPECT_FALSE(noMedia["metadata"]["dravis"].contains("mediaPath"));

    const json& markers = track["markers"];
    // Markers are ordered by start frame, 0, 15 and 20, although the clip's marker comes after
    // both sequence markers in the XML.
    ASSERT_EQ(markers.size(), 3u);
    // Out -1 means the marker has no end of its own. It counts as one frame long, and that length
    // is written as duration 0, while Long keeps 25 - 20 = 5.
    EXPECT_EQ(markers[0]["marked_range"]["duration"]["value"], 0.0) << "length 1";
    const json& note = markers[1];
    EXPECT_EQ(note["marked_range"]["start_time"]["value"], 15.0) << "clip start 10 + marker in 5";
    EXPECT_EQ(note["marked_range"]["duration"]["value"], 2.0);
    EXPECT_EQ(note["metadata"]["dravis"]["markerKind"], "locator");
    EXPECT_EQ(note["metadata"]["Resolve_OTIO"]["Note"], "c");
    EXPECT_EQ(markers[2]["marked_range"]["duration"]["value"], 5.0);
    // The provenance is JSON stored as a string inside the project JSON, so it needs a second
    // parse.
    const json provenance = json::parse(note["metadata"]["dravis"]["markerProvenance"].get<std::string>());
    EXPECT_EQ(provenance["externalId"], "clip-1");
}

// Each marker colour is written twice: as an OTIO colour name and, in lower case, as the companion
// markerColor. The match ignores case but does not trim, so "RED" gives RED while " red" falls to
// GREEN and keeps its space in the companion.
TEST(FCPOTIOExport, MarkerColours) {
    struct Case {
        std::string color;
        const char* otio;
        const char* companion;
    };
    const Case cases[] = {
        {"Green", "GREEN", "green"}, {"Violet", "PURPLE", "violet"},
        {"Gold", "GREEN", "gold"},   {"Rose", "GREEN", "rose"},
        {"RED", "RED", "red"},       {" red", "GREEN", " red"},
        {"pink", "PINK", "pink"},    {"", "GREEN", ""},
        {"Black", "BLACK", "black"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        FCPDravis::Timeline timeline;
        FCPDravis::Marker marker;
        marker.color = c.color;
        timeline.track.markers = {marker};
        const json root = json::parse(text(exportTimeline(timeline, countingRandom())));
        const json& written = root["tracks"]["children"][0]["markers"][0];
        EXPECT_EQ(written["color"], c.otio);
        EXPECT_EQ(written["metadata"]["dravis"]["markerColor"], c.companion);
        // The hand-built marker comes from no xmeml element, and the provenance key is then left
        // out rather than written empty.
        EXPECT_FALSE(written["metadata"]["dravis"].contains("markerProvenance"));
    }
}

TEST(FCPOTIOExport, EmptyAndMarkerOnlyTracks) {
    FCPDravis::Timeline timeline;
    timeline.name = "empty";
    Result result = exportTimeline(timeline, countingRandom());
    // With neither segments nor markers no track is written at all, so the children array of the
    // stack stays empty.
    EXPECT_EQ(result.trackCount, 0);
    EXPECT_EQ(result.segmentCount, 0);
    EXPECT_EQ(result.markerCount, 0);
    json root = json::parse(text(result));
    EXPECT_EQ(root["tracks"]["children"], json::array());
    EXPECT_EQ(root["metadata"]["dravis"]["projectType"], "Dravis project");
    // The outer parentheses keep the comma inside the braces from splitting the macro argument.
    EXPECT_EQ(root["metadata"]["dravis"]["mediaPool"], (json{{"assets", json::array()}}));

    timeline.track.markers.push_back(FCPDravis::Marker{});
    result = exportTimeline(timeline, countingRandom());
    // One marker is enough to bring the track into being, since markers are stored on the track;
    // its children remain an empty array.
    EXPECT_EQ(result.trackCount, 1);
    root = json::parse(text(result));
    EXPECT_EQ(root["tracks"]["children"][0]["children"], json::array());
    EXPECT_FALSE(root["tracks"]["children"][0]["metadata"]["dravis"].contains("startTimecode"));
}

TEST(FCPOTIOExport, RateGuard) {
    // NaN compares false with every number, so a plain check for fps <= 0 would let it through.
    // All three values must fall back to 25.
    for (const double fps : {0.0, -24.0, std::nan("")}) {
        SCOPED_TRACE(fps);
        FCPDravis::Timeline timeline = fixtureTimeline();
        timeline.fps = fps;
        const Result result = exportTimeline(timeline, countingRandom());
        EXPECT_EQ(result.fps, 25.0);
        const std::string written = text(result);
        EXPECT_EQ(written.find("\"rate\" : 25.0") == std::string::npos, false);
        // 50.0 is the media rate that clip a.mov's source start counts in.
        EXPECT_EQ(std::regex_search(written, std::regex(R"("rate" : (?!25\.0|50\.0))")), false);
        const json root = json::parse(written);
        EXPECT_EQ(root["metadata"]["dravis"]["referenceFPS"], 25.0);
        EXPECT_EQ(root["tracks"]["children"][0]["metadata"]["dravis"]["frameRate"], 25.0);
    }
    FCPDravis::Timeline infinite = fixtureTimeline();
    infinite.fps = std::numeric_limits<double>::infinity();
    // Infinity is greater than zero and is not replaced by 25; the export has to fail instead of
    // writing a file.
    EXPECT_THROW(exportTimeline(infinite, countingRandom()), platform::PlatformError);
}

TEST(FCPOTIOExport, ExportsDifferOnlyInIds) {
    const auto document = parseBody(fixture);
    // Masks the generated ids, so that the remaining text of the two exports can be compared
    // exactly.
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    const std::string first = text(export_(*document, "seq-1", {0, true, true}));
    // Both entry points run without a given random source, hence the different ids; apart from
    // those they must produce the same text.
    const std::string second = text(FCPDravis::exportOTIO(*document, "seq-1", {0, true, true}));
    EXPECT_NE(first, second);
    EXPECT_EQ(std::regex_replace(first, uuid, "ID"), std::regex_replace(second, uuid, "ID"));
    EXPECT_THROW(export_(*document, "nope", {0, true, true}), FCPError);
}

TEST(FCPOTIOExport, TimecodeText) {
    EXPECT_EQ(timecodeText(1499, 25, false), "00:00:59:24");
    EXPECT_EQ(timecodeText(1499, 25, true), "00:00:59;24");
    // A negative frame count is clamped to zero.
    EXPECT_EQ(timecodeText(-5, 25, false), "00:00:00:00");
    EXPECT_EQ(timecodeText(90000, 25, false), "01:00:00:00");
    // Drop-frame skips two numbers a minute except in every tenth minute: 54 x 2 = 108 an hour,
    // and 108000 - 108 = 107892. At 25 fps, above, the flag changes only the last separator.
    EXPECT_EQ(timecodeText(107892, 30, true), "01:00:00;00");
}

}  // namespace
}  // namespace tovrin::xmeml::FCPOTIOExport
