// The companion timeline and both exports over documents that try to make
// the mob graph loop, blow up or read out of range: each operation finishes
// (the CTest timeout guards that), fails only with the toolkit's error, and
// writes JSON that reads back and XML without a forbidden character.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/exports/AAFOTIOExport.hpp"
#include "aaf/tests/CompanionFixture.hpp"
#include "aaf/tests/MobGraphHostileDocuments.hpp"
#include "aaf/tests/MobGraphSampleSupport.hpp"

namespace tovrin::aaf {
namespace {

// Every composition, top-level or not, since a caller may name any path.
void exportEverything(const Ostrel& doc) {
    (void)AAFDravis::listCompositions(doc);
    const platform::Clock clock = [] { return platform::TimePoint(std::chrono::seconds(0)); };
    for (const std::string& composition : mobgraphtest::pathsOfClass(doc, {AAFClassIDs::compositionMob})) {
        try {
            const auto tracks = AAFDravis::listTracks(doc, composition);
            for (const auto& track : tracks) {
                const auto timeline = AAFDravis::buildTimeline(doc, composition, {track.index, true, true});
                const auto result = AAFDravis::exportOTIO(doc, composition, {track.index, true, true});
                EXPECT_TRUE(nlohmann::json::accept(result.json.begin(), result.json.end()));
                EXPECT_EQ(result.segmentCount, static_cast<int>(timeline.track.segments.size()));
                const auto context = AAFAvidMarkerExport::makeContext(doc, composition, track.index, true);
                const std::string text = AAFAvidMarkerExport::renderAvidText(context);
                EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(context.markers.size()));
                const std::string xml = AAFAvidMarkerExport::renderStreamItemsXML(context, clock);
                EXPECT_EQ(xml.find('\0'), std::string::npos);
            }
        } catch (const AAFError& error) {
            EXPECT_TRUE(error.errorCase() == AAFError::Case::objectNotFound ||
                        error.errorCase() == AAFError::Case::corruptProperties)
                << error.what();
        }
    }
}

TEST(CompanionHostile, EveryExportFinishes) {
    for (const auto& [name, build] : mobgraphtest::hostileMobGraphDocuments()) {
        SCOPED_TRACE(name);
        const mobgraphtest::DocumentBuilder doc = build();
        exportEverything(doc.doc());
    }
}

// A marker and a Timecode start at the top of the 32-bit range: the sum of
// the two stops there, and every file is still written.
TEST(CompanionHostile, PositionsAtTheTopOfTheRange) {
    companiontest::Composition c;
    const std::string sequence = c.sequenceTrack();
    c.clip(sequence, 2147483647, 2147483647, "file:///a.mov");
    c.timecode(2147483647, {1});
    c.marker(2147483647, {{"_ATN_CRM_LENGTH", "2147483647"}});
    const auto result = AAFDravis::exportOTIO(c.b.doc(), c.path, {0, true, true});
    const auto root = nlohmann::json::parse(result.json);
    const auto& clip = root["tracks"]["children"][0]["children"][0];
    EXPECT_EQ(clip["media_references"]["DEFAULT_MEDIA"]["available_range"]["duration"]["value"], 2147483647.0);
    const auto context = AAFAvidMarkerExport::makeContext(c.b.doc(), c.path, 0, false);
    ASSERT_EQ(context.markers.size(), 1u);
    const std::string line = AAFAvidMarkerExport::renderTextLine(context.markers[0], 25, 2147483647, false);
    EXPECT_NE(line.find(AAFOTIOExport::formatTimecode(2147483647, 25, false)), std::string::npos) << line;
}

}  // namespace
}  // namespace tovrin::aaf
