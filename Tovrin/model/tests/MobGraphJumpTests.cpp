// The mob graph of an AAF document, and the jumps out of the sheet with the
// one Back that returns where it was opened, for bins and AAF documents.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/MobGraphBins.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace {

using avb::TreeSelection;
namespace ids = aaf::AAFClassIDs;
using aaf::mobgraphtest::mobID;

std::string encoded(const SelectionPath& path) {
    std::string text;
    for (const auto& level : path) text += (text.empty() ? "" : " ") + avb::AVBBrowsePath::encode(level);
    return text;
}
std::string encoded(const OptionalSelection& selection) {
    return selection ? avb::AVBBrowsePath::encode(*selection) : "none";
}

class MobGraphJumpTest : public ::testing::Test {
protected:
    DocumentModel& m() { return *rig_; }
    ManualJobRunner& jobs() { return *rig_.jobs; }

    tovrin::testing::TempDir dir_;
    ModelRig rig_;
};

}  // namespace

TEST_F(MobGraphJumpTest, BinJumpsAndTheReturn) {
    MobGraphBin bin;
    const auto clip = bin.clip(10);
    const auto sequence = bin.sequence({clip});
    const auto composition = bin.composition({sequence});
    const auto root = bin.root();
    writeFile(dir_ / "Reel.avb", bin.bytes());
    m().openFile(dir_ / "Reel.avb");
    const auto rootLevel = "c:" + std::to_string(root);
    const auto cutLevel = "c:" + std::to_string(composition);
    const auto track = TreeSelection::track(composition, 0);
    const auto n = std::to_string(clip);
    const auto sequenceLevel = "c:" + std::to_string(sequence);

    // Opened on a track row at the top level: the origin adds the root and the composition.
    const auto openOnTrack = [&] {
        m().setSelection(track);
        m().openMobGraph();
        EXPECT_EQ(encoded(m().mobGraphOriginPath()), rootLevel + " " + cutLevel);
        EXPECT_EQ(encoded(m().mobGraphOriginSelection()), encoded(track));
        EXPECT_FALSE(m().mobGraphAwaitingReturn());
        jobs().releaseNext();
        jobs().releaseNext();
        m().closeMobGraph();
    };

    // Listed off the origin path: the origin plus the level that lists the
    // object, the object selected there; one Back restores the origin.
    openOnTrack();
    const auto token = m().browserFocusToken();
    m().selectMobGraphObject(clip, true);
    EXPECT_EQ(encoded(m().browsePath()), rootLevel + " " + cutLevel + " " + sequenceLevel);
    EXPECT_EQ(m().levelSelections(m().currentLevel()), std::vector{TreeSelection::chunk(clip)});
    EXPECT_EQ(encoded(m().selection()), "c:" + n);
    EXPECT_EQ(m().browseSlide(), 1);
    EXPECT_EQ(m().browserFocusToken(), token + 1);
    EXPECT_EQ(m().statusMessage(), "Selected #" + QString::fromStdString(n) + " \u2014 Ctrl+Up returns to origin");
    EXPECT_TRUE(m().mobGraphAwaitingReturn());
    m().goUp();
    EXPECT_EQ(encoded(m().browsePath()), rootLevel + " " + cutLevel);
    EXPECT_EQ(encoded(m().selection()), encoded(track));
    EXPECT_EQ(m().statusMessage(), "Back to Mob Graph origin");
    EXPECT_FALSE(m().mobGraphAwaitingReturn());
    EXPECT_TRUE(m().mobGraphOriginPath().empty());

    // Listed by a level of the origin path, the object on it included: the
    // path cut after that level; the next Back climbs above the origin and
    // only drops it.
    struct Case {
        const char* name;
        std::uint32_t target;
        std::string path;
    };
    for (const Case& c : {Case{"its last level", composition, rootLevel}, Case{"the top", root, ""}}) {
        SCOPED_TRACE(c.name);
        openOnTrack();
        m().selectMobGraphObject(c.target, true);
        EXPECT_EQ(encoded(m().browsePath()), c.path);
        EXPECT_EQ(encoded(m().selection()), "c:" + std::to_string(c.target));
        if (m().browsePath().empty()) continue;
        const QString status = m().statusMessage();
        m().goUp();
        EXPECT_EQ(m().statusMessage(), status);
        EXPECT_FALSE(m().mobGraphAwaitingReturn());
        EXPECT_TRUE(m().mobGraphOriginPath().empty());
    }

    // Climbing above the origin drops it silently.
    openOnTrack();
    m().selectMobGraphObject(clip, true);
    m().goToBreadcrumb(0);
    EXPECT_FALSE(m().mobGraphAwaitingReturn());
    EXPECT_TRUE(m().mobGraphOriginPath().empty());
    EXPECT_EQ(m().statusMessage(), "Selected #" + QString::fromStdString(n) + " \u2014 Ctrl+Up returns to origin");

    // Object 0 or one the bin does not hold changes nothing.
    const auto path = m().browsePath();
    const QString status = m().statusMessage();
    for (std::uint32_t nowhere : {0u, 999u}) {
        m().selectMobGraphObject(nowhere, true);
        EXPECT_EQ(m().browsePath(), path);
        EXPECT_EQ(m().statusMessage(), status);
    }

    // Without remembering: the current path and the level that lists the
    // object, the origin cleared.
    m().setMobGraphOrigin({TreeSelection::chunk(root)}, track, true);
    m().selectMobGraphObject(clip, false);
    EXPECT_EQ(m().statusMessage(), "Selected #" + QString::fromStdString(n));
    EXPECT_FALSE(m().mobGraphAwaitingReturn());
    EXPECT_TRUE(m().mobGraphOriginPath().empty());
    EXPECT_EQ(encoded(m().browsePath()), sequenceLevel);
    EXPECT_EQ(encoded(m().selection()), "c:" + n);

    // A native shortcut text other than the default is the one shown.
    ModelRig other([](Services& services) { services.backShortcutText = QStringLiteral("Meta+Up"); });
    other->openFile(dir_ / "Reel.avb");
    other->selectMobGraphObject(clip, true);
    EXPECT_EQ(other->statusMessage(), "Selected #" + QString::fromStdString(n) + " \u2014 Meta+Up returns to origin");
}

// The level that lists the object: the one under the composition the sheet
// was opened on when another mob lists it too; a walk through a circular
// sequence ends; an object no level lists is shown as its own level.
TEST_F(MobGraphJumpTest, BinJumpsFindTheLevelThatListsTheObject) {
    MobGraphBin bin;
    const auto shared = bin.clip(10);
    const auto orphan = bin.clip(5);
    const auto first = bin.sequence({shared});
    const auto loop = bin.sequence({});
    bin.at(loop).set("components", avb::AVBValue::refs({loop, bin.clip(7)}));
    const auto a = bin.composition({first, loop}, std::nullopt, "A");
    const auto second = bin.sequence({bin.fill(3), shared});
    const auto b = bin.composition({second}, std::nullopt, "B");
    const auto root = bin.root();
    writeFile(dir_ / "Shared.avb", bin.bytes());
    m().openFile(dir_ / "Shared.avb");
    const auto rootLevel = "c:" + std::to_string(root);

    m().browseInto(TreeSelection::chunk(root));
    const auto openOn = [&](std::uint32_t composition) {
        m().setSelection(TreeSelection::chunk(composition));
        m().openMobGraph();
        while (jobs().pending()) jobs().releaseNext();
        m().closeMobGraph();
    };
    openOn(b);
    m().selectMobGraphObject(shared, true);
    EXPECT_EQ(encoded(m().browsePath()), rootLevel + " c:" + std::to_string(second));
    EXPECT_EQ(encoded(m().selection()), "c:" + std::to_string(shared));
    m().goUp();
    EXPECT_EQ(m().statusMessage(), "Back to Mob Graph origin");
    EXPECT_EQ(encoded(m().selection()), "c:" + std::to_string(b));

    openOn(a);
    m().selectMobGraphObject(shared, true);
    EXPECT_EQ(encoded(m().browsePath()), rootLevel + " c:" + std::to_string(first));
    m().goUp();
    openOn(a);
    m().selectMobGraphObject(orphan, true);
    EXPECT_EQ(encoded(m().browsePath()), rootLevel + " c:" + std::to_string(orphan));
    EXPECT_EQ(encoded(m().selection()), "c:" + std::to_string(orphan));
    EXPECT_EQ(m().statusMessage(), "Selected #" + QString::number(orphan) + " \u2014 Ctrl+Up returns to origin");
}

TEST_F(MobGraphJumpTest, AAFJobsJumpsAndTheReturn) {
    aaf::mobgraphtest::DocumentBuilder b;
    const auto cut = b.composition("Main Cut", mobID(1));
    const auto slot = b.slot(cut, 1);
    const auto sequence = b.segment(slot, ids::sequence, ids::pictureDataDef, 400);
    for (int i = 0; i < 40; ++i) b.sourceClip(sequence, 10, mobID(9), 0, 1);
    b.clipSlot(cut, 2, ids::soundDataDef, 50, mobID(9), 2);
    b.fileSource("File", mobID(9), "file:///media/a.mov", std::make_pair(25, 1));
    writeFile(dir_ / "Main.aaf", b.bytes());
    m().openFile(dir_ / "Main.aaf");
    jobs().releaseNext();
    ASSERT_TRUE(m().aafDocument());

    // Nothing selected: the level's own path; at the root that answers for "/".
    m().setAafSelectionPath(std::nullopt);
    m().openMobGraph();
    EXPECT_EQ(m().mobGraphTitle(), "Main");  // the root crumb: the file's name
    jobs().releaseNext();
    EXPECT_FALSE(m().showMobGraph());
    EXPECT_EQ(m().statusMessage(), "Mob Graph unavailable");
    EXPECT_EQ(m().toasts().back().message, "Select a Composition, Master, Source, or timeline segment");
    m().setAafSelectionPath(std::string());
    m().openMobGraph();
    EXPECT_EQ(m().toasts().back().message, "Select a composition, Master, or Source");
    EXPECT_EQ(jobs().pending(), 0u);

    // Opened from the root level with the composition's row selected.
    m().setAafSelectionPath(cut);
    m().openMobGraph();
    EXPECT_EQ(m().statusMessage(), "Mob Graph: listing segments\u2026");
    EXPECT_EQ(m().aafMobGraphOriginBrowsePath(), "/");
    EXPECT_EQ(m().aafMobGraphOriginSelectionPath(), cut);
    // No change of the document while its job reads it.
    m().aafSetProperty(cut, aaf::AAFPropertyPID::mobName, "Other");
    EXPECT_EQ(m().statusMessage(), DocumentModel::mobGraphReadingStatus);
    EXPECT_FALSE(m().canUndo());
    jobs().releaseNext();
    EXPECT_EQ(m().statusMessage(), "Mob Graph \u00B7 40 segments");
    EXPECT_EQ(m().aafMobGraphCompositionPath(), cut);
    ASSERT_EQ(m().aafMobGraphTrackChoices().size(), 2u);
    EXPECT_EQ(m().aafMobGraphTrackChoices()[0].kind, "Video");
    EXPECT_EQ(m().aafMobGraphTrackChoices()[1].kind, "Audio");
    const QString title = m().mobGraphTitle();

    const auto* shown = m().aafMobGraphResolveValue();
    ASSERT_TRUE(shown);
    m().resolveMobGraphSegment(shown->segments.front().id());
    EXPECT_EQ(m().mobGraphPhase(), "Resolving SourceClip\u2026");
    jobs().releaseNext();
    EXPECT_EQ(m().statusMessage(), "Mob Graph \u00B7 SourceClip");
    EXPECT_TRUE(m().aafMobGraphResolveValue()->segments.front().mediaResolved);

    m().selectMobGraphTrack(1);
    EXPECT_EQ(m().statusMessage(), "Mob Graph: listing track 1\u2026");
    jobs().releaseNext();
    EXPECT_EQ(m().statusMessage(), "Mob Graph: resolving all segments\u2026");
    EXPECT_EQ(m().mobGraphTitle(), title);
    jobs().releaseNext();
    EXPECT_EQ(m().statusMessage(), "Mob Graph \u00B7 1 segment resolved");

    // A jump to a path of three levels opens the level of its first two.
    const std::string segment = sequence;
    ASSERT_EQ(std::count(segment.begin(), segment.end(), '/'), 3);
    const auto slide = m().browseSlide();
    m().closeMobGraph();
    m().selectAAFMobGraphPath(segment, true);
    EXPECT_EQ(m().aafBrowsePath(), segment.substr(0, segment.rfind('/')));
    EXPECT_EQ(m().aafSelectionPath(), segment);
    EXPECT_EQ(m().statusMessage(), "Selected AAF path \u2014 Ctrl+Up returns to origin");
    EXPECT_EQ(m().browseSlide(), slide);
    EXPECT_TRUE(m().aafMobGraphAwaitingReturn());

    // One go-up restores the origin level and row, silently; the next follows the parent rule.
    m().aafOpenPath(segment.substr(0, segment.rfind('/')));
    const QString status = m().statusMessage();
    m().aafGoUp();
    EXPECT_EQ(m().aafBrowsePath(), "/");
    EXPECT_EQ(m().aafSelectionPath(), cut);
    EXPECT_EQ(m().browseSlide(), -1);
    EXPECT_EQ(m().statusMessage(), status);
    EXPECT_FALSE(m().aafMobGraphAwaitingReturn());
    m().aafOpenPath(cut);
    m().aafGoUp();
    EXPECT_EQ(m().aafSelectionPath(), m().aafBrowsePath());

    // A composition at the top of the storage: the root level does not list
    // it, the Compositions folder does.
    m().selectAAFMobGraphPath("/Mobs-1901{0}", false);
    EXPECT_EQ(m().aafBrowsePath(), "__aaf__/compositions");
    const auto rows = m().aafRows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row.path == "/Mobs-1901{0}"; }));
    EXPECT_EQ(m().statusMessage(), "Selected AAF path");
}

}  // namespace tovrin::test
