// Mob-graph jobs on real threads while the model's thread keeps rebuilding
// every pane text of the same document, as the panes behind the sheet do
// (ThreadSanitizer watches both): the job reads its own const view of a bin
// decoded beforehand, or of an AAF document, and the panes' reads write
// nothing into it.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include "Tovrin/model/BrowserRows.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PropertiesPaneContent.hpp"
#include "Tovrin/model/tests/threads/ThreadJobRunner.hpp"
#include "Tovrin/testsupport/MobGraphBins.hpp"
#include "avb/Kelmar.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace {

struct Rig {
    std::shared_ptr<ThreadJobRunner> runner = std::make_shared<ThreadJobRunner>();
    std::unique_ptr<DocumentModel> model;
    Rig() {
        Services services;
        services.jobRunner = runner;
        services.scheduler = std::make_shared<NoTimers>();
        model = std::make_unique<DocumentModel>(services);
    }
    // Rebuilds the panes' texts until the running job has finished, then
    // runs its finish.
    template <typename Panes>
    void finishWhileRebuilding(Panes&& panes) {
        do panes();
        while (!runner->hasFinished());
        runner->runNextFinish();
    }
};

// Every text the bin's panes show, from the root level down.
std::size_t binPaneTexts(DocumentModel& m) {
    avb::Kelmar& bin = *m.document();
    std::size_t texts = 0;
    std::vector<avb::TreeSelection> levels = m.levelSelections(std::nullopt);
    for (std::size_t i = 0; i < levels.size() && i < 64; ++i) {
        const auto& level = levels[i];
        texts += browserRow(level, bin).title.size() + treeSelectionTitle(level, bin).size();
        if (auto content = PropertiesPaneTexts::paneContent(&bin, level)) texts += content->rows.size();
        for (const auto& child : childSelections(level, bin)) levels.push_back(child);
    }
    return texts;
}

std::size_t aafPaneTexts(DocumentModel& m, const std::vector<std::string>& paths) {
    std::size_t texts = 0;
    for (const auto& path : paths) {
        m.setAafSelectionPath(path);
        for (const auto& row : m.aafRows()) texts += row.title.size() + row.subtitle.size();
        for (const auto& crumb : m.aafBreadcrumbs()) texts += crumb.title.size();
        texts += m.aafSelectionTitle().size() + m.aafSelectionSubtitle().size();
        if (auto rows = m.aafPropertyRows()) texts += rows->size();
    }
    return texts;
}

}  // namespace

TEST(MobGraphThreads, BinJobsWhileThePanesRebuild) {
    tovrin::testing::TempDir dir;
    MobGraphBin bin;
    const auto composition = bin.composition({bin.clips(30), bin.clips(20, 2)});
    writeFile(dir / "Reel.avb", bin.bytes());
    Rig rig;
    DocumentModel& m = *rig.model;
    m.openFile(dir / "Reel.avb");
    ASSERT_TRUE(m.document());

    m.setSelection(avb::TreeSelection::chunk(composition));
    m.openMobGraph();
    rig.finishWhileRebuilding([&] { binPaneTexts(m); });  // the listing
    rig.finishWhileRebuilding([&] { binPaneTexts(m); });  // the automatic resolve
    EXPECT_EQ(m.statusMessage(), "Mob Graph \u00B7 30 segments resolved");
    m.selectMobGraphTrack(1);
    rig.finishWhileRebuilding([&] { binPaneTexts(m); });
    rig.finishWhileRebuilding([&] { binPaneTexts(m); });
    EXPECT_EQ(m.statusMessage(), "Mob Graph \u00B7 20 segments resolved");
    EXPECT_FALSE(m.isMobGraphReadingDocument());
    EXPECT_TRUE(m.canSave());
}

// Done while a long resolve runs on its thread: the job stops at its next
// read, and a save right after goes ahead, its file whole, while the
// stopped job's result, when it comes back, changes nothing.
TEST(MobGraphThreads, DoneDuringALongResolveLetsASaveGoAtOnce) {
    tovrin::testing::TempDir dir;
    MobGraphBin bin;
    const auto composition = bin.composition({bin.clips(20000)});
    writeFile(dir / "Long.avb", bin.bytes());
    Rig rig;
    DocumentModel& m = *rig.model;
    m.openFile(dir / "Long.avb");
    ASSERT_TRUE(m.document());
    // An unsaved change, so that the save has something to write.
    m.setObjectProperty(composition, "name", text("Long"));
    m.setSelection(avb::TreeSelection::chunk(composition));
    m.openMobGraph();
    rig.runner->runNextFinish();  // the listing: too long to resolve by itself
    ASSERT_TRUE(m.mobGraphResolveValue());
    ASSERT_FALSE(m.mobGraphBusy());

    m.resolveAllMobGraphSegments();
    ASSERT_TRUE(m.mobGraphBusy());
    m.cancelMobGraph();
    EXPECT_EQ(m.statusMessage(), "Mob Graph cancelled");
    EXPECT_FALSE(m.isMobGraphReadingDocument());
    EXPECT_TRUE(m.canSave());
    EXPECT_TRUE(m.save());
    EXPECT_EQ(m.statusMessage(), "Saved Long.avb");
    EXPECT_EQ(avb::Kelmar::load(dir / "Long.avb")->header().numObjects, m.document()->header().numObjects);
    rig.runner->runNextFinish();
    EXPECT_FALSE(m.mobGraphResolveValue());
    EXPECT_EQ(m.statusMessage(), "Saved Long.avb");
}

TEST(MobGraphThreads, AAFJobsWhileThePanesRebuild) {
    using aaf::mobgraphtest::mobID;
    namespace ids = aaf::AAFClassIDs;
    aaf::mobgraphtest::DocumentBuilder b;
    const auto cut = b.composition("Main Cut", mobID(1));
    const auto slot = b.slot(cut, 1);
    const auto sequence = b.segment(slot, ids::sequence, ids::pictureDataDef, 300);
    for (int i = 0; i < 30; ++i) b.sourceClip(sequence, 10, mobID(9), 0, 1);
    const auto source = b.fileSource("File", mobID(9), "file:///media/a.mov", std::make_pair(25, 1));
    b.masterOf("Master", mobID(8), mobID(9));
    tovrin::testing::TempDir dir;
    writeFile(dir / "Main.aaf", b.bytes());
    Rig rig;
    DocumentModel& m = *rig.model;
    m.openFile(dir / "Main.aaf");
    rig.runner->runNextFinish();
    ASSERT_TRUE(m.aafDocument());

    const std::vector<std::string> paths = {"/",   "__aaf__/compositions", "__aaf__/storage", cut, slot, sequence,
                                            source};
    m.setAafSelectionPath(cut);
    m.openMobGraph();
    rig.finishWhileRebuilding([&] { aafPaneTexts(m, paths); });
    rig.finishWhileRebuilding([&] { aafPaneTexts(m, paths); });
    EXPECT_EQ(m.statusMessage(), "Mob Graph \u00B7 30 segments resolved");
}

}  // namespace tovrin::test
