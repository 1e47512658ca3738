// One media path per clip, wherever the clip shows: the resolved segment of
// the composition's sheet, the master's sheet, the companion project and the
// Avid OTIO export all take the editor's "UNC Path" first, then the file the
// media was imported from, then the file the clip's own track plays.
#include <gtest/gtest.h>

#include "AvidExportTestSupport.hpp"
#include "MediaPathBins.hpp"
#include "avb/exports/AVBOTIOAvidExport.hpp"
#include "avb/exports/AVBOTIOExport.hpp"
#include "platform/JsonReader.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using Graph = AVBMobGraph;

std::string targetOf(const nlohmann::json& clip) {
    const auto& reference = clip["media_references"]["DEFAULT_MEDIA"];
    return reference.contains("target_url") ? reference["target_url"].get<std::string>() : "(missing)";
}

TEST(ClipMediaPath, EveryViewOfAClipTakesOnePath) {
    struct Case {
        const char* label;
        MediaPathHeld held;
        std::string path;
        std::string hop;  // the last hop of the clip's trail
        std::string note;
    };
    const Case cases[] = {
        {"a mixdown: its file's Windows locator alone", {}, kFilePath, "path", "File Package UMID from SourceMob"},
        {"a mixdown whose file names the source it was made from",
         {.fileNamesItsSource = true},
         kFilePath,
         "path",
         "File Package UMID from SourceMob"},
        {"the import source before the file's locator",
         {.importSource = true},
         kImportPath,
         "_SRCFILE",
         "path from Master _IMPORTSETTING._SRCFILE"},
        {"the editor's UNC Path before both",
         {.importSource = true, .editorComment = true},
         kEditorPath,
         "UNC Path",
         "path from Master _USER.UNC Path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MediaPathBin m = mediaPathBin(c.held);
        const auto doc = m.bin.document();

        // The composition's sheet: the clip resolved, its trail ending where
        // the path was found, the file's own locator among its facts.
        Graph graph(*doc);
        graph.buildIndex();
        const Graph::Segment segment = graph.resolveSegment(doc->chunk(m.clip), 1, 0);
        EXPECT_EQ(segment.mediaPath, c.path);
        ASSERT_FALSE(segment.hops.empty());
        EXPECT_EQ(segment.hops.back().label, c.hop);
        EXPECT_EQ(segment.hops.back().detail, c.path);
        EXPECT_NE(std::find(segment.notes.begin(), segment.notes.end(), c.note), segment.notes.end());
        EXPECT_EQ(segment.status, Graph::SegmentStatus::ok);
        const auto located = std::find_if(segment.hops.begin(), segment.hops.end(),
                                          [](const Graph::Hop& hop) { return hop.label == "path"; });
        ASSERT_NE(located, segment.hops.end());
        EXPECT_EQ(located->detail, kFilePath);

        // The master's sheet.
        const auto inspected = Graph(*doc).inspectMasterMob(m.master);
        ASSERT_TRUE(inspected);
        EXPECT_EQ(inspected->segments.at(0).mediaPath, c.path);
        EXPECT_EQ(inspected->segments.at(0).hops.back().label, c.hop);

        // The companion timeline and its project.
        const auto timeline = AVBOTIOExport::buildTimeline(*doc, m.composition, {0, false}, {}, {}, countingRandom());
        ASSERT_EQ(timeline.track.segments.size(), 1u);
        EXPECT_EQ(timeline.track.segments[0].mediaPath, c.path);
        const auto project = platform::readJson(AVBOTIOExport::exportTimeline(timeline, countingRandom()).json);
        EXPECT_EQ(targetOf(project["tracks"]["children"][0]["children"][0]), c.path);

        // The Avid OTIO export.
        const auto avid = platform::readJson(AVBOTIOAvidExport::export_(*doc, m.composition, countingRandom()).json);
        EXPECT_EQ(targetOf(avid["tracks"]["children"][0]["children"][0]), c.path);
    }
}

// A master of two sound tracks, each in a file of its own: a clip plays the
// file of the track it names, and a track whose file has no locator yet
// takes the master's file that has one.
TEST(ClipMediaPath, TheFileOfTheClipsOwnTrack) {
    MobBin bin;
    const auto soundFile = [&](Words words, std::optional<std::string> path) {
        const auto descriptor = bin.add("WAVE", M({{"mob_kind", I(1)}}));
        if (path) {
            const auto locator = bin.add("WINF", M({{"path", S(*path)}}));
            bin.at(descriptor).set("locator", R(locator));
        }
        const auto file = bin.mob(3, words, {}, "file");
        bin.at(file).set("descriptor", R(descriptor));
    };
    soundFile({0x41, 1}, "C//OMFI MediaFiles/NAME.A01.aif");
    soundFile({0x41, 2}, "C//OMFI MediaFiles/NAME.A02.aif");
    soundFile({0x41, 3}, std::nullopt);
    const Words stereo{0x4D, 1}, pending{0x4D, 2};
    bin.mob(2, stereo,
            {Track(bin.clip(100, 0, Words{0x41, 1}, std::nullopt, 2), 1),
             Track(bin.clip(100, 0, Words{0x41, 2}, std::nullopt, 2), 2)},
            "Stereo");
    bin.mob(2, pending,
            {Track(bin.clip(100, 0, Words{0x41, 1}, std::nullopt, 2), 1),
             Track(bin.clip(100, 0, Words{0x41, 3}, std::nullopt, 2), 2)},
            "Pending");
    const auto left = bin.clip(10, 0, stereo, 1, 2);
    const auto right = bin.clip(10, 0, stereo, 2, 2);
    const auto unlocated = bin.clip(10, 0, pending, 2, 2);
    const auto doc = bin.document();
    Graph graph(*doc);
    graph.buildIndex();

    EXPECT_EQ(graph.resolveSegment(doc->chunk(left), 2, 0).mediaPath, "C:/OMFI MediaFiles/NAME.A01.aif");
    const auto second = graph.resolveSegment(doc->chunk(right), 2, 0);
    EXPECT_EQ(second.mediaPath, "C:/OMFI MediaFiles/NAME.A02.aif");
    EXPECT_NE(second.fileUMID, graph.resolveSegment(doc->chunk(left), 2, 0).fileUMID);

    const auto other = graph.resolveSegment(doc->chunk(unlocated), 2, 0);
    EXPECT_EQ(other.mediaPath, "C:/OMFI MediaFiles/NAME.A01.aif");
    EXPECT_EQ(other.hops.back().label, "path");
    EXPECT_EQ(other.notes.back(), "path from another track of the Master");
}

}  // namespace
}  // namespace tovrin::avb
