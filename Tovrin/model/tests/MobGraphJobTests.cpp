// The mob-graph sheet's actions and jobs over synthetic bins, with the job
// runner released by hand: the guards, the texts and states of each job, the
// generation rule that drops stale results, and the refusal of every change
// while a job still reads the open document.
#include <gtest/gtest.h>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/MobGraphBins.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace {

using avb::AVBValue;
using avb::TreeSelection;
using Segment = avb::AVBMobGraph::Segment;
using Resolve = avb::AVBMobGraph::TrackResolve;

// The refusal text shown when a change is tried while a job reads the document. The last test
// counts how often it was posted.
const QString reading = QString::fromUtf8(DocumentModel::mobGraphReadingStatus);

class MobGraphJobTest : public ::testing::Test {
protected:
    // Writes the bin to disk and opens it, so everything must be added to the bin before this
    // call. Object ids taken from the bin are then used on the opened document.
    void open(const MobGraphBin& bin) {
        writeFile(dir_ / "Reel.avb", bin.bytes());
        rig_->openFile(dir_ / "Reel.avb");
        ASSERT_TRUE(rig_->document());
        // Connected after the file is open, so the record holds no texts from loading, just those
        // of the actions under test.
        QObject::connect(rig_.model.get(), &DocumentModel::statusMessageChanged,
                         [this] { statuses_.push_back(rig_->statusMessage()); });
    }
    DocumentModel& m() { return *rig_; }
    ManualJobRunner& jobs() { return *rig_.jobs; }
    void select(const TreeSelection& selection) { m().setSelection(selection); }
    void openOn(const TreeSelection& selection) {
        select(selection);
        m().openMobGraph();
    }
    // Refers to the model's own value, so copy what must survive a job or a setMobGraphResolve.
    // The empty fallback keeps a missing listing a failed check and not a null dereference.
    const Resolve& shown() {
        const Resolve* resolve = m().mobGraphResolveValue();
        EXPECT_TRUE(resolve);
        static const Resolve none;
        return resolve ? *resolve : none;
    }
    // Needs at least one toast; expectBanner asserts that before it calls this.
    const ToastItem& banner() { return m().toasts().back(); }
    void expectBanner(ToastKind kind, const QString& message, double seconds) {
        ASSERT_FALSE(m().toasts().empty());
        EXPECT_EQ(banner().kind, kind);
        EXPECT_EQ(banner().title, "Mob Graph");
        EXPECT_EQ(banner().message, message);
        EXPECT_DOUBLE_EQ(banner().lifetime, seconds);
    }
    // Searches every text posted since open(). A listing that goes straight on to resolve replaces
    // its own status within the same release, so statusMessage() no longer shows it.
    bool contains(const QString& status) {
        return std::find(statuses_.begin(), statuses_.end(), status) != statuses_.end();
    }

    // Declared before the rig and so destroyed after it: the directory is still there while the
    // model is taken down.
    tovrin::testing::TempDir dir_;
    ModelRig rig_;
    std::vector<QString> statuses_;
};

}  // namespace

TEST_F(MobGraphJobTest, GuardsPostAWarningAndOpenNothing) {
    // Nothing is open yet, which is the first guard. A guard speaks through a toast and must leave
    // the status line as it was.
    const QString before = m().statusMessage();
    m().openMobGraph();
    EXPECT_FALSE(m().showMobGraph());
    expectBanner(ToastKind::warning, "Open an AVB or AAF file first", 6.0);
    EXPECT_EQ(m().statusMessage(), before);

    MobGraphBin bin;
    bin.composition({bin.clips(3)});
    open(bin);
    const QString loaded = m().statusMessage();
    // A refused open must not count as a new listing, so the generation has to be the same
    // afterwards.
    const auto generation = m().mobGraphGeneration();
    m().setSelection(std::nullopt);
    m().openMobGraph();
    expectBanner(ToastKind::warning, "Select a track or composition", 6.0);
    EXPECT_EQ(m().statusMessage(), loaded);
    EXPECT_FALSE(m().showMobGraph());
    EXPECT_EQ(jobs().pending(), 0u);
    EXPECT_EQ(m().mobGraphGeneration(), generation);
}

TEST_F(MobGraphJobTest, ListingThenAutomaticResolve) {
    MobGraphBin bin;
    const auto sequence = bin.clips(12);
    const auto composition = bin.composition({sequence}, std::nullopt, "Reel 3 cut");
    open(bin);
    openOn(TreeSelection::chunk(composition));
    EXPECT_TRUE(m().showMobGraph());
    EXPECT_TRUE(m().mobGraphBusy());
    EXPECT_EQ(m().mobGraphPhase(), "Listing segments\u2026");
    EXPECT_EQ(m().statusMessage(), "Mob Graph: listing segments\u2026");
    EXPECT_EQ(m().mobGraphTitle(), "Reel 3 cut");
    EXPECT_FALSE(m().mobGraphResolve().isValid());
    // Only the listing is queued at this point; the resolve is queued when the listing's result
    // arrives, during the release below.
    EXPECT_EQ(jobs().pending(), 1u);

    jobs().releaseNext();
    // Looked up in the record, because the status already shows the resolve that followed.
    EXPECT_TRUE(contains("Mob Graph \u00B7 12 segments"));
    EXPECT_EQ(shown().segments.size(), 12u);
    EXPECT_EQ(m().mobGraphCompositionIndex(), composition);
    EXPECT_EQ(m().mobGraphTrackChoices().size(), 1u);
    // Twelve segments resolve by themselves.
    EXPECT_TRUE(m().mobGraphBusy());
    EXPECT_EQ(m().mobGraphPhase(), "Resolving all segments\u2026");
    EXPECT_EQ(m().statusMessage(), "Mob Graph: resolving all segments\u2026");
    jobs().releaseNext();
    EXPECT_FALSE(m().mobGraphBusy());
    EXPECT_EQ(m().mobGraphPhase(), "");
    EXPECT_EQ(m().statusMessage(), "Mob Graph \u00B7 12 segments resolved");
    for (const auto& segment : shown().segments) EXPECT_TRUE(segment.mediaResolved);

    // Nothing left to resolve: no job.
    m().resolveAllMobGraphSegments();
    EXPECT_EQ(jobs().pending(), 0u);
}

TEST_F(MobGraphJobTest, UpTo39SegmentsResolveByThemselves) {
    MobGraphBin bin;
    const auto short39 = bin.composition({bin.clips(39)});
    const auto long40 = bin.composition({bin.clips(40)});
    open(bin);
    struct Case {
        std::uint32_t composition;
        std::size_t jobsAfterListing;
    };
    // Both sides of the limit: 39 segments leave one more job after the listing and a busy sheet,
    // 40 leave none.
    for (const Case& c : {Case{short39, 1}, Case{long40, 0}}) {
        SCOPED_TRACE(c.composition);
        openOn(TreeSelection::chunk(c.composition));
        jobs().releaseNext();
        EXPECT_EQ(jobs().pending(), c.jobsAfterListing);
        EXPECT_EQ(m().mobGraphBusy(), c.jobsAfterListing == 1);
        while (jobs().pending()) jobs().releaseNext();
        // Closes the sheet, so the next composition starts from a closed one.
        m().cancelMobGraph();
    }
}

TEST_F(MobGraphJobTest, TrackChangeDigAndResolveAll) {
    MobGraphBin bin;
    const auto picture = bin.clips(40);
    const auto sound = bin.clips(12, 2);
    const auto second = bin.clips(14);
    // Track 0 is sound with 12 segments, track 1 picture with 40 and track 2 picture with 14.
    // Track 1 is listed first and is long enough to stay unresolved, which leaves single segments
    // to dig into.
    const auto composition = bin.composition({sound, picture, second});
    open(bin);
    openOn(TreeSelection::chunk(composition));
    jobs().releaseNext();
    // The first picture track, even after a sound track.
    EXPECT_EQ(m().mobGraphTrackIndex(), 1);
    EXPECT_EQ(shown().trackIndex, 1);
    EXPECT_EQ(m().statusMessage(), "Mob Graph \u00B7 40 segments");
    EXPECT_FALSE(m().mobGraphBusy());

    // The dig.
    const Segment first = shown().segments.front();
    m().resolveMobGraphSegment(first.id());
    // The id and class of the dug object; the phase during the job and the status after it use the
    // same label.
    const QString digged = "#" + QString::number(first.atomIndex) + " SCLP";
    EXPECT_EQ(m().mobGraphPhase(), "Resolving " + digged + "\u2026");
    EXPECT_EQ(m().statusMessage(), "Mob Graph: resolving segment\u2026");
    // Any segment while busy starts no job.
    m().resolveMobGraphSegment(shown().segments[1].id());
    // Still the one job of the first dig, so the second request was dropped and not queued for
    // later.
    EXPECT_EQ(jobs().pending(), 1u);
    jobs().releaseNext();
    EXPECT_EQ(m().statusMessage(), "Mob Graph \u00B7 " + digged);
    EXPECT_TRUE(shown().segments.front().mediaResolved);
    EXPECT_FALSE(shown().segments[1].mediaResolved);
    // A resolved segment starts no job.
    m().resolveMobGraphSegment(shown().segments.front().id());
    EXPECT_EQ(jobs().pending(), 0u);

    // The listed track starts no job, but the picker is told again.
    int told = 0;
    // Connected only now, so the count leaves out the changes made by the listing above.
    QObject::connect(rig_.model.get(), &DocumentModel::mobGraphTrackIndexChanged, [&] { ++told; });
    m().selectMobGraphTrack(1);
    EXPECT_EQ(jobs().pending(), 0u);
    EXPECT_EQ(told, 1);
    m().selectMobGraphTrack(7);  // not listed
    EXPECT_EQ(jobs().pending(), 0u);

    m().selectMobGraphTrack(2);
    EXPECT_EQ(m().mobGraphPhase(), "Listing track 2\u2026");
    EXPECT_EQ(m().statusMessage(), "Mob Graph: listing track 2\u2026");
    // The index moves as soon as the job starts, before the new listing arrives.
    EXPECT_EQ(m().mobGraphTrackIndex(), 2);
    // Another track while busy changes nothing.
    m().selectMobGraphTrack(0);
    EXPECT_EQ(m().mobGraphTrackIndex(), 2);
    EXPECT_EQ(jobs().pending(), 1u);
    jobs().releaseNext();
    EXPECT_TRUE(contains("Mob Graph \u00B7 track 2 \u00B7 14 segs"));
    EXPECT_EQ(m().mobGraphTitle(), "Track 2");
    EXPECT_EQ(shown().segments.size(), 14u);
    EXPECT_EQ(m().statusMessage(), "Mob Graph: resolving all segments\u2026");  // 14: by itself
    jobs().releaseNext();
    EXPECT_EQ(m().statusMessage(), "Mob Graph \u00B7 14 segments resolved");

    // "Resolve all" over the long track.
    m().selectMobGraphTrack(1);
    // One release is enough: forty segments do not resolve by themselves, so the job after this
    // one comes from resolveAllMobGraphSegments.
    jobs().releaseNext();
    EXPECT_EQ(m().statusMessage(), "Mob Graph \u00B7 track 1 \u00B7 40 segs");
    m().resolveAllMobGraphSegments();
    EXPECT_EQ(m().mobGraphPhase(), "Resolving all segments\u2026");
    jobs().releaseNext();
    EXPECT_EQ(m().statusMessage(), "Mob Graph \u00B7 40 segments resolved");
    EXPECT_EQ(shown().trackIndex, 1);
}

TEST_F(MobGraphJobTest, FailureRows) {
    MobGraphBin bin;
    const auto good = bin.clips(40);
    // Object 9999 is not in the bin, so any walk over this sequence fails. As track 1 it stays out
    // of the way while the composition lists track 0 with its forty clips.
    const auto broken = bin.sequence({bin.clip(5), 9999});
    const auto composition = bin.composition({good, broken});
    const auto filler = bin.fill(5);
    open(bin);

    // A listing that throws closes the sheet with an error.
    m().setMobGraphOrigin({TreeSelection::chunk(bin.root())}, std::nullopt, true);
    openOn(TreeSelection::chunk(4242));
    jobs().releaseNext();
    EXPECT_FALSE(m().showMobGraph());
    EXPECT_FALSE(m().mobGraphBusy());
    EXPECT_EQ(m().statusMessage(), "Mob Graph failed");
    EXPECT_EQ(banner().kind, ToastKind::error);
    EXPECT_DOUBLE_EQ(banner().lifetime, 5.0);
    EXPECT_TRUE(m().mobGraphOriginPath().empty());
    EXPECT_FALSE(m().mobGraphAwaitingReturn());

    // "Unavailable" closes it with a warning.
    openOn(TreeSelection::chunk(filler));
    // The filler exists and is read without error, but it cannot be listed. That is a warning for
    // 6 seconds, while the missing object above gave an error for 5.
    jobs().releaseNext();
    EXPECT_FALSE(m().showMobGraph());
    EXPECT_EQ(m().statusMessage(), "Mob Graph unavailable");
    expectBanner(ToastKind::warning, "Select a CMPO track, composition, or sequence component", 6.0);

    // Track, resolve-all and segment failures leave the sheet as it was.
    openOn(TreeSelection::chunk(composition));
    jobs().releaseNext();
    // A copy, since the cases below replace the model's listing; it is put back after each of
    // them.
    const Resolve listed = shown();
    struct Case {
        const char* name;
        std::function<void()> start;
        QString status;
    };
    const Case cases[] = {
        {"track", [&] { m().selectMobGraphTrack(1); }, "Mob Graph track resolve failed"},
        {"resolve all",
         [&] {
             // The forty segments on show are unresolved, so the job starts, but with index 1 it
             // walks the broken track.
             Resolve other = listed;
             other.trackIndex = 1;
             m().setMobGraphResolve(QVariant::fromValue(other));
             m().resolveAllMobGraphSegments();
         },
         "Mob Graph resolve-all failed"},
        {"segment",
         [&] {
             // The altered segment goes into the model before its id is used, so the request
             // matches a segment on show and fails in the job, where object 9999 is missing.
             Resolve gone = listed;
             gone.segments.front().atomIndex = 9999;
             m().setMobGraphResolve(QVariant::fromValue(gone));
             m().resolveMobGraphSegment(gone.segments.front().id());
         },
         "Mob Graph segment resolve failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        ASSERT_EQ(jobs().pending(), 1u);
        // Taken after the start and before the release: what the failed job must leave alone is
        // the listing as the case set it up.
        const QVariant before = m().mobGraphResolve();
        jobs().releaseNext();
        EXPECT_TRUE(m().showMobGraph());
        EXPECT_FALSE(m().mobGraphBusy());
        EXPECT_EQ(m().statusMessage(), c.status);
        EXPECT_EQ(banner().kind, ToastKind::error);
        EXPECT_DOUBLE_EQ(banner().lifetime, 5.0);
        EXPECT_EQ(m().mobGraphResolve(), before);
        // Restores the good listing, or the next case would begin with the changed track or
        // segment.
        m().setMobGraphResolve(QVariant::fromValue(listed));
    }
}

TEST_F(MobGraphJobTest, StaleResultsAreDropped) {
    MobGraphBin bin;
    // The two lengths differ so that the listing on show tells which composition it came from, and
    // both are too long to start a resolve.
    const auto a = bin.composition({bin.clips(40)}, std::nullopt, "A");
    const auto b = bin.composition({bin.clips(41)}, std::nullopt, "B");
    open(bin);

    // Done during a dig.
    openOn(TreeSelection::chunk(a));
    jobs().releaseNext();
    m().resolveMobGraphSegment(shown().segments.front().id());
    m().cancelMobGraph();
    EXPECT_FALSE(m().showMobGraph());
    EXPECT_FALSE(m().mobGraphBusy());
    EXPECT_EQ(m().statusMessage(), "Mob Graph cancelled");
    // Cancelling does not take the job out of the queue. Its turn still comes, and it must not
    // bring back a listing or change the status.
    jobs().releaseNext();
    EXPECT_FALSE(m().mobGraphResolve().isValid());
    EXPECT_EQ(m().statusMessage(), "Mob Graph cancelled");

    // A new listing over a pending one wins.
    openOn(TreeSelection::chunk(a));
    openOn(TreeSelection::chunk(b));
    // This releases the job for the first composition. Its result is dropped, and the sheet stays
    // busy because the second listing is still queued.
    jobs().releaseNext();
    EXPECT_FALSE(m().mobGraphResolve().isValid());
    EXPECT_TRUE(m().mobGraphBusy());
    jobs().releaseNext();
    EXPECT_EQ(shown().segments.size(), 41u);
    EXPECT_EQ(m().mobGraphTitle(), "B");

    // Done with nothing running closes without alarm.
    m().cancelMobGraph();
    EXPECT_EQ(m().statusMessage(), "Mob Graph closed");
    // A result after the dismissal handler, even with the sheet shown again.
    openOn(TreeSelection::chunk(a));
    const auto generation = m().mobGraphGeneration();
    m().mobGraphDismissed();
    // Dismissal moves the generation on by one, so the queued job belongs to an older one.
    EXPECT_EQ(m().mobGraphGeneration(), generation + 1);
    EXPECT_FALSE(m().showMobGraph());
    EXPECT_FALSE(m().mobGraphBusy());
    EXPECT_EQ(m().mobGraphPhase(), "");
    // With the sheet visible again, being hidden cannot be the reason why the result is dropped.
    m().setShowMobGraph(true);
    jobs().releaseNext();
    EXPECT_FALSE(m().mobGraphResolve().isValid());
}

TEST_F(MobGraphJobTest, NoChangeWhileAJobReadsTheDocument) {
    MobGraphBin bin;
    const auto composition = bin.composition({bin.clips(40)});
    // Needed for the conversion case, which works on a selected BINF object.
    const auto binf = bin.add("BINF");
    open(bin);
    const auto path = dir_ / "Reel.avb";
    // Two edits, one undone: undo and redo are both possible.
    m().setObjectProperty(composition, "name", text("One"));
    m().setObjectProperty(composition, "name", text("Two"));
    m().undo();
    // The selection serves twice: canDelete depends on it, and the mob graph opens on it.
    select(TreeSelection::chunk(composition));
    const auto expectAll = [&](bool can) {
        EXPECT_EQ(m().canSave(), can);
        EXPECT_EQ(m().canSaveAs(), can);
        EXPECT_EQ(m().canUndo(), can);
        EXPECT_EQ(m().canRedo(), can);
        EXPECT_EQ(m().canDelete(), can);
    };
    // Everything is possible before the job starts, so the refusals that follow come from the job
    // and not from a missing edit or selection.
    expectAll(true);

    // This job stays queued through all the cases below; a job waiting for its turn blocks changes
    // as well as one that runs.
    m().openMobGraph();
    expectAll(false);
    // The baselines for every case. The first edit is applied but not saved, so a save that got
    // through would change the bytes on disk, and an edit, undo or redo would move the serial.
    const auto bytes = platform::readFile(path);
    const auto serial = m().document()->undoStack().headSerial();
    // Makes confirmDiscardingChanges try to save. That save is refused like any other, so the
    // question must come back false.
    rig_.prompt->answer = Prompt::Answer::save;
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"save", [&] { m().save(); }},
        {"save as", [&] { m().saveAs(); }},
        {"undo", [&] { m().undo(); }},
        {"redo", [&] { m().redo(); }},
        {"delete", [&] { m().deleteSelection(); }},
        {"property set", [&] { m().setObjectProperty(composition, "name", text("Three")); }},
        {"property delete", [&] { m().deleteProperty(PropertyEditTarget::chunk(composition), "name", "CMPO"); }},
        {"track property", [&] { m().setTrackProperty(composition, 0, "index", AVBValue::int_(4)); }},
        {"conversion",
         [&] {
             // Changing the selection is still allowed during the job. The composition is selected
             // again for the cases and checks that follow.
             select(TreeSelection::chunk(binf));
             m().convertBINFToABIN();
             select(TreeSelection::chunk(composition));
         }},
        {"save in the question", [&] { EXPECT_FALSE(m().confirmDiscardingChanges()); }},
    };
    // Counts the refusals, because from the second case on the status already holds this text.
    // Each refusal must post it again, even when the wording does not change.
    const auto refusals = [&] { return std::count(statuses_.begin(), statuses_.end(), reading); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = refusals();
        c.act();
        EXPECT_EQ(refusals(), before + 1);
        EXPECT_EQ(m().statusMessage(), reading);
        EXPECT_EQ(m().document()->undoStack().headSerial(), serial);
        EXPECT_EQ(platform::readFile(path), bytes);
        // Save as is refused before the dialog is opened, not after a path has been chosen.
        EXPECT_EQ(rig_.dialogs->saveAsked, 0);
    }
    // Done cancels the job, which then never reads: the document is free at
    // once, and the work, when its turn comes, does nothing.
    m().cancelMobGraph();
    EXPECT_EQ(m().statusMessage(), "Mob Graph cancelled");
    expectAll(true);
    rig_.prompt->answer = Prompt::Answer::cancel;
    EXPECT_TRUE(m().save());
    EXPECT_EQ(m().statusMessage(), "Saved Reel.avb");
    // The cancelled job is still in the queue from before the save; its turn must not touch the
    // status or the document.
    jobs().releaseNext();
    EXPECT_EQ(m().statusMessage(), "Saved Reel.avb");
    expectAll(true);

    // A document opened while a job reads the old one can be changed at once.
    m().openMobGraph();
    rig_.prompt->answer = Prompt::Answer::discard;
    // The job of the old document stays in the queue across the opening, yet it does not hold back
    // the edit below: the refusal depends on the document a job reads, not on whether a job is
    // pending.
    m().openFile(path);
    EXPECT_EQ(jobs().pending(), 1u);
    m().setObjectProperty(composition, "name", text("Four"));
    EXPECT_EQ(m().statusMessage(), "Edited name");
    EXPECT_TRUE(m().canSave());
    EXPECT_TRUE(m().canUndo());
    // The old job's turn comes after the new document was edited, and it must not bring the sheet
    // back.
    jobs().releaseNext();
    EXPECT_FALSE(m().showMobGraph());
}

}  // namespace tovrin::test
