// A track's segments counted alike by the browser's track row and by the
// mob-graph sheet: a bin's sequence with the zero-length fillers an editor
// leaves at its ends and a transition, and an AAF composition whose short
// track the export pads with a Filler.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include "Tovrin/model/BrowserRows.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/MobGraphBins.hpp"
#include "platform/FileIO.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace {

using avb::TreeSelection;
namespace ids = aaf::AAFClassIDs;
using aaf::mobgraphtest::mobID;

const std::string dot = " \u00B7 ";

void releaseAll(ModelRig& rig) {
    while (rig.jobs->pending()) rig.jobs->releaseNext();
}

}  // namespace

TEST(TrackSegmentCount, ABinTrackRowCountsWhatTheSheetLists) {
    tovrin::testing::TempDir dir;
    MobGraphBin bin;
    const auto transition = bin.add("TNFX", props({{"length", avb::AVBValue::int_(4)}}));
    const auto edited = bin.sequence({bin.fill(0), bin.clip(20), transition, bin.clip(20), bin.fill(6), bin.fill(0)});
    const auto composition = bin.composition({edited, bin.clips(3)});
    writeFile(dir / "Edited.avb", bin.bytes());
    ModelRig rig;
    rig->openFile(dir / "Edited.avb");
    releaseAll(rig);
    ASSERT_TRUE(rig->document());

    EXPECT_EQ(browserRowDetail(TreeSelection::track(composition, 0), *rig->document()),
              "#" + std::to_string(composition) + dot + "Track 0" + dot + "picture" + dot + "3 segs");
    EXPECT_EQ(browserRowDetail(TreeSelection::track(composition, 1), *rig->document()),
              "#" + std::to_string(composition) + dot + "Track 1" + dot + "picture" + dot + "3 segs");

    rig->setSelection(TreeSelection::track(composition, 0));
    rig->openMobGraph();
    releaseAll(rig);
    const auto* resolve = rig->mobGraphResolveValue();
    ASSERT_TRUE(resolve);
    EXPECT_EQ(resolve->segments.size(), 3u);
    for (const auto& choice : rig->mobGraphTrackChoices()) {
        SCOPED_TRACE(choice.index);
        EXPECT_TRUE(browserRowDetail(TreeSelection::track(composition, choice.index), *rig->document())
                        .ends_with(dot + std::to_string(choice.segmentCount) + " segs"));
    }
}

TEST(TrackSegmentCount, AnAAFTrackRowCountsWhatTheSheetLists) {
    tovrin::testing::TempDir dir;
    aaf::mobgraphtest::DocumentBuilder b;
    const std::string composition = b.composition("Cut", mobID(1));
    const std::string longer = b.clipSlot(composition, 1, ids::pictureDataDef, 100, std::nullopt);
    const std::string shorter = b.clipSlot(composition, 2, ids::pictureDataDef, 40, std::nullopt);
    platform::writeFileAtomically(dir / "Cut.aaf", b.bytes());
    ModelRig rig;
    rig->openFile(dir / "Cut.aaf");
    releaseAll(rig);
    ASSERT_TRUE(rig->aafDocument());

    rig->aafOpenPath(composition);
    const auto rows = rig->aafRows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, longer);
    EXPECT_EQ(rows[0].subtitle, "Video" + dot + "1 segs" + dot + "track 0");
    // The export pads the short track to the long one; the row does not count that.
    EXPECT_EQ(rows[1].path, shorter);
    EXPECT_EQ(rows[1].subtitle, "Video" + dot + "1 segs" + dot + "track 1");

    rig->setAafSelectionPath(composition);
    rig->openMobGraph();
    releaseAll(rig);
    const auto choices = rig->aafMobGraphTrackChoices();
    ASSERT_EQ(choices.size(), 2u);
    for (const auto& choice : choices) EXPECT_EQ(choice.segmentCount, 1);
}

}  // namespace tovrin::test
