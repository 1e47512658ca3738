// Each kind of mob-graph job over a composition that refers to itself: a
// sequence that lists itself, and clips whose MobID names the composition
// they lie in. Every job ends with its row's outcome (the resolvers' work
// budgets bound each walk) and leaves the document open to changes; the
// CTest timeout guards against a hang.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/MobGraphBins.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace {

using avb::AVBValue;
using avb::TreeSelection;

// One row of a scenario. Every step acts on the same rig, so it begins with the sheet, selection
// and listing that the step before left behind; the order of the rows matters.
struct Step {
    const char* name;
    std::function<void(DocumentModel&)> start;
    QString status;  // once every job it started has ended
};

// Runs each step by hand: start it, release jobs until the queue is empty, then compare the final
// state. The queue is drained in a loop because one action can queue a second job, as a short
// listing does when it resolves its segments by itself.
void runSteps(ModelRig& rig, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.start(*rig);
        // A refused action would queue nothing and leave the old status text standing, so the step
        // has to show that it really started work.
        EXPECT_GE(rig.jobs->pending(), 1u);
        while (rig.jobs->pending()) rig.jobs->releaseNext();
        EXPECT_FALSE(rig->mobGraphBusy());
        EXPECT_EQ(rig->statusMessage(), step.status);
        EXPECT_FALSE(rig->isMobGraphReadingDocument());
    }
}

}  // namespace

TEST(MobGraphHostile, BinCompositionThatRefersToItself) {
    MobGraphBin bin;
    // The sequence is created empty first, because its own id has to exist before it can be put in
    // its components. The four references to itself make a walk grow fourfold a level: 4, 16, 64,
    // and over a million at the tenth.
    const auto self = bin.sequence({});
    bin.at(self).set("components", AVBValue::refs({bin.clip(2), self, self, self, self}));
    std::vector<std::uint32_t> clips;
    // Forty clips are one more than a listing resolves by itself, so the segments stay unresolved
    // for the dig and the resolve-all steps below.
    for (int i = 0; i < 40; ++i) clips.push_back(bin.clip(10));
    const auto loop = bin.sequence(clips);
    // Track 0 is the sequence that lists itself and track 1 holds the forty clips; the steps below
    // use these indices.
    const auto composition = bin.composition({self, loop}, AVBValue::int_(1));
    // The composition and each clip get the same two id halves, so following a clip's MobID leads
    // back to the composition around it.
    bin.at(composition).set("mob_id_hi", AVBValue::uint(7));
    bin.at(composition).set("mob_id_lo", AVBValue::uint(8));
    for (auto clip : clips) {
        bin.at(clip).set("mob_id_hi", AVBValue::uint(7));
        bin.at(clip).set("mob_id_lo", AVBValue::uint(8));
        bin.at(clip).set("track_id", AVBValue::int_(2));
    }
    tovrin::testing::TempDir dir;
    writeFile(dir / "Loop.avb", bin.bytes());
    ModelRig rig;
    rig->openFile(dir / "Loop.avb");
    ASSERT_TRUE(rig->document());
    // Looks up the id when a step runs, since no listing exists yet while the table of steps is
    // being built.
    const auto firstSegment = [](DocumentModel& m) { return m.mobGraphResolveValue()->segments.front().id(); };
    // The walk's budget ends the sequence that lists itself with no segment,
    // listed or resolved.
    runSteps(rig, {
                      {"listing the composition",
                       [&](DocumentModel& m) {
                           // Selecting the composition lists track 0, hence 0 segments. The row
                           // after it selects track 1 itself and gets all forty.
                           m.setSelection(TreeSelection::chunk(composition));
                           m.openMobGraph();
                       },
                       "Mob Graph \u00B7 0 segments"},
                      {"listing its clip track",
                       [&](DocumentModel& m) {
                           m.setSelection(TreeSelection::track(composition, 1));
                           m.openMobGraph();
                       },
                       "Mob Graph \u00B7 40 segments"},
                      {"a dig", [&](DocumentModel& m) { m.resolveMobGraphSegment(firstSegment(m)); },
                       "Mob Graph \u00B7 #" + QString::number(clips.front()) + " SCLP"},
                      {"resolving the track that lists itself",
                       [](DocumentModel& m) {
                           // Puts the clip track's listing back with track 0 as its index. The job
                           // then starts, because the listing still has unresolved segments, but
                           // walks the sequence that lists itself. Selecting track 0 would show an
                           // empty listing with nothing to resolve.
                           auto shown = *m.mobGraphResolveValue();
                           shown.trackIndex = 0;
                           m.setMobGraphResolve(QVariant::fromValue(shown));
                           m.resolveAllMobGraphSegments();
                       },
                       "Mob Graph \u00B7 0 segments resolved"},
                      {"back to the clip track", [](DocumentModel& m) { m.selectMobGraphTrack(1); },
                       "Mob Graph \u00B7 track 1 \u00B7 40 segs"},
                      {"resolve all", [](DocumentModel& m) { m.resolveAllMobGraphSegments(); },
                       "Mob Graph \u00B7 40 segments resolved"},
                      {"the track that lists itself", [](DocumentModel& m) { m.selectMobGraphTrack(0); },
                       "Mob Graph \u00B7 track 0 \u00B7 0 segs"},
                  });
}

TEST(MobGraphHostile, AAFCompositionThatRefersToItself) {
    using aaf::mobgraphtest::mobID;
    namespace ids = aaf::AAFClassIDs;
    aaf::mobgraphtest::DocumentBuilder b;
    const auto cut = b.composition("Loop", mobID(1));
    // The length of 400 is what the forty clips of 10 below add up to.
    const auto sequence = b.segment(b.slot(cut, 1), ids::sequence, ids::pictureDataDef, 400);
    // Each clip carries mobID(1), the id of the composition it is placed in.
    for (int i = 0; i < 40; ++i) b.sourceClip(sequence, 10, mobID(1), 0, 1);
    // This second track has a single clip, so selecting it runs two jobs, the listing and then the
    // automatic resolve. That is why the last row expects "1 segment resolved" and not a listing
    // text.
    b.clipSlot(cut, 2, ids::soundDataDef, 10, mobID(1), 2);
    tovrin::testing::TempDir dir;
    writeFile(dir / "Loop.aaf", b.bytes());
    ModelRig rig;
    rig->openFile(dir / "Loop.aaf");
    // An AAF file is opened by a job, so the document is there after one release; the bin above
    // needed none.
    rig.jobs->releaseNext();
    ASSERT_TRUE(rig->aafDocument());
    runSteps(
        rig,
        {
            {"listing",
             [&](DocumentModel& m) {
                 m.setAafSelectionPath(cut);
                 m.openMobGraph();
             },
             "Mob Graph \u00B7 40 segments"},
            {"a dig",
             [](DocumentModel& m) { m.resolveMobGraphSegment(m.aafMobGraphResolveValue()->segments.front().id()); },
             "Mob Graph \u00B7 SourceClip"},
            {"resolve all", [](DocumentModel& m) { m.resolveAllMobGraphSegments(); },
             "Mob Graph \u00B7 40 segments resolved"},
            {"another track", [](DocumentModel& m) { m.selectMobGraphTrack(1); },
             "Mob Graph \u00B7 1 segment resolved"},
        });
}

}  // namespace tovrin::test
