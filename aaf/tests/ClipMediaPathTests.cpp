// One media path per clip, wherever the clip shows: its media, the hop trail
// of the composition's sheet, the master's sheet and the companion project
// all take the editor's "UNC Path" first, then the file the media was
// imported from, then the file the clip's own track plays.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/exports/AAFOTIOExport.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/tests/MediaPathFixture.hpp"

namespace tovrin::aaf {
namespace {

using namespace mobgraphtest;

TEST(ClipMediaPath, EveryViewOfAClipTakesOnePath) {
    struct Case {
        const char* label;
        MediaPathHeld held;
        std::string path;
        std::string hop;                  // the last hop of the clip's trail
        std::optional<std::string> note;  // where the clip's media says it found it
        std::string masterPath;           // what the master's own sheet shows
    };
    const Case cases[] = {
        {"a mixdown: its file's locator alone", {}, kFilePath, "path", std::nullopt, kFilePath},
        {"a mixdown whose file names the source it was made from",
         {.fileNamesItsSource = true},
         kFilePath,
         "path",
         std::nullopt,
         kFilePath},
        {"the import source before the file's locator",
         {.importSource = true},
         kImportPath,
         "_SRCFILE",
         "path from Master _IMPORTSETTING._SRCFILE",
         kImportPath},
        {"the editor's UNC Path before both",
         {.importSource = true, .editorComment = true},
         kEditorPath,
         "UNC Path",
         "path from Master UserComments.UNC Path",
         kEditorPath},
        // The master itself holds neither, so its own sheet shows its file.
        {"a composition keeping the master's comments",
         {.importSource = true, .editorComment = true, .throughComposition = true},
         kEditorPath,
         "UNC Path",
         "path from Comp UserComments.UNC Path",
         kFilePath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MediaPathDocument m = mediaPathDocument(c.held);
        const Ostrel& doc = m.b.doc();

        AAFMobGraph graph(doc);
        const auto media = graph.clipMedia(*doc.findObject(m.clip), 25.0);
        EXPECT_EQ(media.mediaPath, c.path);
        EXPECT_EQ(media.status, AAFMobGraph::SegmentStatus::ok);
        if (c.note) {
            EXPECT_NE(std::find(media.notes.begin(), media.notes.end(), *c.note), media.notes.end());
        }
        const auto hops = graph.sourceClipHops(*doc.findObject(m.clip), 1);
        ASSERT_FALSE(hops.empty());
        EXPECT_EQ(hops.back().label, c.hop);
        EXPECT_EQ(hops.back().detail, c.path);
        EXPECT_EQ(hops.back().step, static_cast<std::int64_t>(hops.size()) - 1);

        // The master's sheet, its locators listed with the paths they name.
        const auto inspected = AAFMobGraph(doc).inspectMasterMob(m.master);
        ASSERT_TRUE(inspected);
        EXPECT_EQ(inspected->segments.at(0).mediaPath, c.masterPath);
        EXPECT_EQ(inspected->hops.back().detail, c.masterPath);
        const auto locator =
            std::find_if(inspected->descriptors.begin(), inspected->descriptors.end(),
                         [](const AAFMobGraph::DescriptorNode& node) { return node.role == "locator"; });
        ASSERT_NE(locator, inspected->descriptors.end());
        EXPECT_EQ(locator->detail, kFilePath);

        // The companion timeline and its project.
        const auto timeline = AAFDravis::buildTimeline(doc, m.composition, {0, true, false});
        ASSERT_EQ(timeline.track.segments.size(), 1u);
        EXPECT_EQ(timeline.track.segments[0].mediaPath, c.path);
        const auto project = nlohmann::json::parse(AAFDravis::exportOTIO(doc, m.composition, {0, true, false}).json);
        EXPECT_EQ(project["tracks"]["children"][0]["children"][0]["media_references"]["DEFAULT_MEDIA"]["target_url"],
                  c.path);
    }
}

// Paths as the file keeps them: an import path stored as a text gives it; a
// blank one, a comment without a path and a value naming an object that is
// no locator give nothing.
TEST(ClipMediaPath, ImportSourcesAndCommentsAsStored) {
    MediaPathDocument m = mediaPathDocument({});
    DocumentBuilder& b = m.b;
    const auto tagged = [&](const std::string& parent, std::uint16_t pid, std::string_view name, const Bytes& value) {
        const std::string element = b.element(parent, pid, "List", AAFAuid{});
        b.setText(element, AAFPropertyPID::taggedValueName, name);
        b.set(element, AAFPropertyPID::taggedValueValue, value);
        return element;
    };
    const std::string texts = b.master("Texts", mobID(40));
    tagged(texts, 0xFFF9, "_SRCFILE", indirectText("file:///Volumes/Imports/a.mov"));
    const std::string kindOnly = b.master("Kind only", mobID(41));
    tagged(kindOnly, 0xFFF9, "_SRCFILE", indirectText("  "));
    tagged(kindOnly, AAFPropertyPID::mobUserComments, "UNC Path", indirectText(""));
    const std::string notALocator = b.master("Not a locator", mobID(43));
    const std::string object = tagged(notALocator, 0xFFF9, "_SRCFILE", indirectText("__PortableObject"));
    b.child(object, 0xFFC6, "PortableObject-ffc6", AAFClassIDs::filler);
    const std::string unlisted = b.master("Unlisted", mobID(42));
    tagged(unlisted, 0xFFF8, "_SRCFILE", indirectText("/elsewhere.mov"));

    AAFMobGraph graph(b.doc());
    EXPECT_EQ(graph.importSourcePath(*b.doc().findObject(texts)), "/Volumes/Imports/a.mov");
    EXPECT_EQ(graph.importSourcePath(*b.doc().findObject(kindOnly)), std::nullopt);
    EXPECT_EQ(graph.editorPath(*b.doc().findObject(kindOnly)), std::nullopt);
    EXPECT_EQ(graph.importSourcePath(*b.doc().findObject(notALocator)), std::nullopt);
    // Only the list the file's dictionary names as the mob's attributes.
    EXPECT_EQ(graph.importSourcePath(*b.doc().findObject(unlisted)), std::nullopt);
    EXPECT_EQ(graph.clipMediaPath(*b.doc().findObject(kindOnly), nullptr, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tovrin::aaf
