// The mob-graph sheet in the window under the offscreen platform: Space on
// the focused browser list opens it, its pages follow the model, its buttons
// and keys close it through the model, a jump selects the object and Back
// returns, and no key reaches a list behind it. Jobs wait until the test
// releases them.
#include "Tovrin/ui/tests/MobGraphWindowFixture.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "Tovrin/model/BrowserRows.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PathLevelModel.hpp"
#include "Tovrin/model/PathPropertiesModel.hpp"
#include "Tovrin/testsupport/AppRig.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/MobGraphDialog.hpp"
#include "Tovrin/ui/MobGraphLoadingSheet.hpp"
#include "Tovrin/ui/MobGraphScrollTable.hpp"
#include "Tovrin/ui/MobGraphSheet.hpp"
#include "Tovrin/ui/PathPropertiesPane.hpp"
#include "Tovrin/ui/PathTreePane.hpp"
#include "Tovrin/ui/SheetChrome.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "avb/Kelmar.hpp"
#include "testing/Samples.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;
using avb::TreeSelection;
using mobgraphwindow::CutAAF;
using mobgraphwindow::CutBin;

namespace {

// These are compared word for word with the loading page's phase label and the model's status
// message, so a change of wording there has to be made here too.
const QString listing = QStringLiteral("Listing segments\u2026");
const QString cancelled = QStringLiteral("Mob Graph cancelled");
const QString closed = QStringLiteral("Mob Graph closed");
const std::string compositionsFolder = "__aaf__/compositions";

// Adds the sheet, the two lists and ready opened documents to AppRig. The accessors dereference
// what the window hands out without a check, so they need a window whose panes and sheet exist.
// Jobs stay queued in the fakes until released, which lets a test look at the sheet between the
// listing and the resolve.
struct MobGraphRig : AppRig {
    MobGraphDialog& sheet() { return *window().mobGraphSheet(); }
    QListView& binList() { return *window().treePane()->list(); }
    QListView& aafList() { return *window().aafTreePane()->list(); }
    // Runs until the queue is empty, so a job queued by the job just released is run as well:
    // after Space that is the listing and then the resolve or dig it starts. A job queued only by
    // the settling at the end is left pending.
    void releaseAll() {
        while (fakes.jobs->pending()) fakes.jobs->releaseNext();
        settleEvents();
    }
    // The tests depend on which widget has the keyboard, so the helper insists on it. A failed
    // ASSERT here ends only this helper, and the calling test goes on.
    void focus(QWidget& widget) {
        widget.setFocus();
        settleEvents();
        ASSERT_TRUE(widget.hasFocus());
    }
    // The bin open at its root's level, the composition selected, the list
    // with the keyboard.
    CutBin openBin(int clips = 3) {
        CutBin bin(clips);
        m().openFile(bin.write(dir / "Cut.avb"));
        // Clears whatever the open queued, so the jobs a test counts later are the sheet's own.
        releaseAll();
        // The level first, then the row: the composition is an item of the root, so the list can
        // show it selected only once it stands at the root's level.
        m().browseInto(TreeSelection::chunk(bin.root));
        m().setSelection(TreeSelection::chunk(bin.composition));
        settleEvents();
        focus(binList());
        return bin;
    }
    // The AAF file open at its compositions, "Cut" selected, the list with the keyboard.
    CutAAF openAAF() {
        CutAAF cut;
        m().openFile(cut.write(dir / "Cut.aaf"));
        releaseAll();
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void and
        // this one returns the builder.
        EXPECT_TRUE(m().aafDocument());
        m().aafOpenPath(compositionsFolder);
        m().setAafSelectionPath(cut.composition);
        settleEvents();
        focus(aafList());
        return cut;
    }
    // The key goes straight to the given widget, whether or not it has the focus, and the posted
    // events are handled before the caller looks at the result.
    void press(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&widget, key, modifiers);
        settleEvents();
    }
    // Opens the file of that name in the set; false when it is not there.
    bool openSample(const tovrin::testing::SampleSet& set, const std::string& name) {
        const auto file =
            std::find_if(set.files.begin(), set.files.end(), [&](const fs::path& f) { return f.filename() == name; });
        if (file == set.files.end()) return false;
        m().openFile(*file);
        releaseAll();
        return true;
    }
    // A click on the first node of the dig chain: the segment's own object.
    void jumpFromTheChain(MobGraphSheet* page) {
        // Guards front() on the next line, which must not be called on an empty chain.
        ASSERT_FALSE(page->chainNodes().empty());
        page->chainNodes().front()->click();
        settleEvents();
        EXPECT_FALSE(sheet().isVisible());
    }
    QStringList pickerItems(MobGraphSheet* page) {
        QStringList items;
        for (int i = 0; i < page->trackPicker()->count(); ++i) items << page->trackPicker()->itemText(i);
        return items;
    }
};

// Callers pass the kind with its separators on both sides, so a track whose own name merely holds
// the word "picture" is not counted.
int countContaining(const QStringList& items, const QString& part) {
    return static_cast<int>(
        std::count_if(items.begin(), items.end(), [&](const QString& s) { return s.contains(part); }));
}

}  // namespace

// Releases the jobs one at a time to see each page: the loading page while the listing waits, the
// result page while the resolve waits, and the finished page after both.
TEST(MobGraphWindow, SpaceOnTheBinListShowsTheLoadingPageThenTheResult) {
    MobGraphRig w;
    const CutBin bin = w.openBin();
    w.press(w.binList(), Qt::Key_Space);

    ASSERT_TRUE(w.sheet().isVisible());
    EXPECT_TRUE(w.sheet().isModal());
    EXPECT_EQ(w.sheet().windowModality(), Qt::WindowModal);
    EXPECT_EQ(w.sheet().shownPage(), w.sheet().loadingPage());
    const QString title =
        QString::fromStdString(treeSelectionTitle(TreeSelection::chunk(bin.composition), *w.m().document()));
    EXPECT_EQ(w.sheet().loadingPage()->titleLabel()->fullText(), title);
    EXPECT_EQ(w.sheet().loadingPage()->phaseLabel()->fullText(), listing);
    // An empty phase must not leave an empty label: the page falls back to the text expected
    // below.
    w.m().setMobGraphPhase(QString());
    settleEvents();
    EXPECT_EQ(w.sheet().loadingPage()->phaseLabel()->fullText(), "Resolving Mob Graph\u2026");

    // The listing, then the resolve of a short track that starts by itself.
    ASSERT_EQ(w.fakes.jobs->pending(), 1u);
    // Releases the listing alone. The three clips of V1 are few enough to be resolved without
    // being asked, so the page changes while the model is still busy.
    w.fakes.jobs->releaseNext();
    settleEvents();
    EXPECT_EQ(w.sheet().shownPage(), w.sheet().avbPage());
    EXPECT_TRUE(w.m().mobGraphBusy());
    EXPECT_TRUE(w.sheet().avbPage()->doneButton()->isEnabled()) << "Done cancels the job";
    w.releaseAll();
    MobGraphSheet* page = w.sheet().avbPage();
    EXPECT_FALSE(w.m().mobGraphBusy());
    EXPECT_TRUE(page->doneButton()->isEnabled());
    EXPECT_EQ(page->titleLabel()->fullText(), title);
    const QStringList tracks = w.pickerItems(page);
    // V1 and V2 make the two picture tracks, and A1, built with kind 2, the sound track.
    EXPECT_EQ(countContaining(tracks, " \u00B7 picture \u00B7 "), 2) << tracks.join("\n").toStdString();
    EXPECT_EQ(countContaining(tracks, " \u00B7 sound \u00B7 "), 1) << tracks.join("\n").toStdString();
    EXPECT_EQ(page->trackPicker()->currentIndex(), 0);

    // Done closes it through the model, and the dismissal moves the generation on once more.
    const quint64 generation = w.m().mobGraphGeneration();
    page->doneButton()->click();
    settleEvents();
    EXPECT_FALSE(w.sheet().isVisible());
    EXPECT_FALSE(w.m().showMobGraph());
    EXPECT_EQ(w.m().statusMessage(), closed) << "nothing ran: nothing was cancelled";
    EXPECT_EQ(w.m().mobGraphGeneration(), generation + 2);
    // Closing hands the keyboard back to the list, so Space can be pressed again without a click.
    EXPECT_TRUE(w.binList().hasFocus());
}

// All cases share one rig, so each opening after the first also shows that the close before it
// left the model able to open the sheet again.
TEST(MobGraphWindow, EscapeCancelAndTheCloseButtonCancel) {
    MobGraphRig w;
    w.openBin();
    struct Case {
        const char* name;
        bool result;
        std::function<void(MobGraphRig&)> close;
    };
    // Escape on the result page is sent to the view of the segments table and not to the dialog,
    // so the table has to let it through. The close button's case calls close(), which delivers
    // the same close event as a click on the button.
    const Case cases[] = {
        {"Escape on the loading page", false, [](MobGraphRig& r) { r.press(r.sheet(), Qt::Key_Escape); }},
        {"Cancel on the loading page", false, [](MobGraphRig& r) { r.sheet().loadingPage()->cancelButton()->click(); }},
        {"Escape on the result page", true,
         [](MobGraphRig& r) { r.press(*r.sheet().avbPage()->segmentsTable()->view(), Qt::Key_Escape); }},
        {"the close button", true, [](MobGraphRig& r) { r.sheet().close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.press(w.binList(), Qt::Key_Space);
        ASSERT_TRUE(w.sheet().isVisible());
        // With result false the listing is still in the queue here, so the close has a job to
        // cancel.
        if (c.result) w.releaseAll();
        // Read after the release, so that only what the close itself adds is counted.
        const quint64 generation = w.m().mobGraphGeneration();
        c.close(w);
        settleEvents();
        EXPECT_FALSE(w.sheet().isVisible());
        EXPECT_FALSE(w.m().showMobGraph());
        EXPECT_EQ(w.m().statusMessage(), c.result ? closed : cancelled);
        // The count is the same with and without a running job: from 4, say, the close makes 5 and
        // the dismissal 6.
        EXPECT_EQ(w.m().mobGraphGeneration(), generation + 2);
        // A late result changes nothing.
        w.releaseAll();
        EXPECT_FALSE(w.sheet().isVisible());
        // In the first two cases the listing was still queued at the close and can finish only
        // now; its result must be dropped instead of filling the model again. In the last two the
        // close itself has to have cleared the value.
        EXPECT_FALSE(w.m().mobGraphResolveValue());
        EXPECT_TRUE(w.binList().hasFocus());
    }
}

// Too many clips to resolve by themselves: every opening digs the first,
// the same track as the last opening's included, and the table draws it
// selected.
TEST(MobGraphWindow, EveryOpeningDigsTheFirstSegment) {
    // Forty-five clips are over the limit of 39, so the listing leads to a dig of one segment and
    // not to a resolve of the whole track.
    MobGraphRig w;
    w.openBin(45);
    // Taken before the first opening and compared in each round: the sheet reuses the page, so
    // state left from one opening could show in the next.
    MobGraphSheet* page = w.sheet().avbPage();
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        w.press(w.binList(), Qt::Key_Space);
        ASSERT_TRUE(w.sheet().isVisible());
        w.fakes.jobs->releaseNext();
        settleEvents();
        ASSERT_EQ(w.sheet().shownPage(), page);
        EXPECT_EQ(w.fakes.jobs->pending(), 1u) << "the first segment's dig";
        EXPECT_EQ(page->digMessageLabel()->text(), "Resolving graph\u2026");
        w.releaseAll();
        const auto first = w.m().mobGraphResolveValue()->segments.front().id();
        // The sheet's own choice and the ID handed to the table are checked apart, as the choice
        // alone would not show which row the table draws selected.
        EXPECT_EQ(page->viewModel().selectedSegmentID(), first);
        EXPECT_EQ(page->segmentsTable()->viewModel().inputs().selectedID, first);
        EXPECT_TRUE(page->digResolvedPart()->isVisible());
        // Another segment picked, then closed: the next opening starts at the first again.
        if (opening == 0) {
            // Down moves to segments[1], whose dig is released too. The next round then has to
            // start from segments.front() again, which it would not if the page kept its
            // selection.
            w.press(*page->segmentsTable()->view(), Qt::Key_Down);
            w.releaseAll();
            EXPECT_EQ(page->viewModel().selectedSegmentID(), w.m().mobGraphResolveValue()->segments[1].id());
        }
        w.press(*page->segmentsTable()->view(), Qt::Key_Escape);
        EXPECT_FALSE(w.sheet().isVisible());
    }
}

TEST(MobGraphWindow, OpeningAnotherDocumentClosesTheSheet) {
    MobGraphRig w;
    w.openBin();
    w.press(w.binList(), Qt::Key_Space);
    ASSERT_TRUE(w.sheet().isVisible());
    // A file the desktop asks to open while the listing runs.
    w.app->requestOpen(CutBin().write(w.dir / "Other.avb"));
    settleEvents();
    EXPECT_FALSE(w.sheet().isVisible());
    EXPECT_FALSE(w.m().showMobGraph());
    // Remembered before the remaining jobs are released, to show that a late listing neither
    // brings the sheet back nor changes which document is open.
    const auto document = w.m().document();
    w.releaseAll();
    EXPECT_FALSE(w.sheet().isVisible());
    EXPECT_FALSE(w.m().mobGraphResolveValue());
    EXPECT_EQ(w.m().document(), document);
}

TEST(MobGraphWindow, SpaceActsOnlyWithoutModifiersAndOnlyOnTheList) {
    MobGraphRig w;
    w.openBin();
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
          Qt::KeyboardModifiers(Qt::AltModifier)}) {
        w.press(w.binList(), Qt::Key_Space, modifiers);
        EXPECT_FALSE(w.sheet().isVisible()) << modifiers.toInt();
        EXPECT_EQ(w.fakes.jobs->pending(), 0u);
    }
    // The keypad flag is not a modifier.
    w.press(w.binList(), Qt::Key_Space, Qt::KeypadModifier);
    EXPECT_TRUE(w.sheet().isVisible());
    // The close leaves the listing in the queue; releasing it afterwards brings the count back to
    // zero for the last check of the test.
    w.sheet().close();
    w.releaseAll();

    // A text field keeps its Space.
    QLineEdit field(&w.window());
    field.show();
    w.focus(field);
    w.press(field, Qt::Key_A);
    w.press(field, Qt::Key_Space);
    w.press(field, Qt::Key_B);
    EXPECT_EQ(field.text(), "a b");
    EXPECT_FALSE(w.sheet().isVisible());
    EXPECT_EQ(w.fakes.jobs->pending(), 0u);
}

TEST(MobGraphWindow, TheTrackPickerShowsOnlyWhatTheModelSet) {
    MobGraphRig w;
    w.openBin();
    w.press(w.binList(), Qt::Key_Space);
    w.releaseAll();
    MobGraphSheet* page = w.sheet().avbPage();
    QComboBox* picker = page->trackPicker();
    ASSERT_EQ(picker->count(), 3);

    // Another track: the model sets the index and starts its job.
    emit picker->activated(1);
    settleEvents();
    // The choice's index names the track and need not equal its place in the picker, which is why
    // the phase and the title are compared with it and not with 1.
    const std::int64_t chosen = w.m().mobGraphTrackChoices().at(1).index;
    EXPECT_EQ(w.m().mobGraphTrackIndex(), chosen);
    EXPECT_TRUE(w.m().mobGraphBusy());
    // The emitted signal does not move the picker itself, so index 1 can only have come from the
    // model.
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(w.m().mobGraphPhase(), QString("Listing track %1\u2026").arg(chosen));

    // A choice while that job runs is refused: the picker shows the model's track.
    emit picker->activated(2);
    // The first pick's job is still queued, so the model stays on its track and the picker must
    // not show entry 2.
    settleEvents();
    EXPECT_EQ(w.m().mobGraphTrackIndex(), chosen);
    EXPECT_EQ(picker->currentIndex(), 1);

    w.releaseAll();
    EXPECT_EQ(w.sheet().shownPage(), page);
    EXPECT_EQ(page->titleLabel()->fullText(), QString("Track %1").arg(chosen));
    EXPECT_EQ(picker->currentIndex(), 1);
    w.sheet().close();
}

TEST(MobGraphWindow, AJumpSelectsTheObjectAndCtrlUpReturnsToTheOrigin) {
    MobGraphRig w;
    const CutBin bin = w.openBin();
    // Kept for the way back: Ctrl+Up has to restore both this level and the composition's
    // selection, not just go up one level.
    const auto origin = w.m().browsePath();
    w.press(w.binList(), Qt::Key_Space);
    w.releaseAll();
    const quint64 generation = w.m().mobGraphGeneration();
    w.jumpFromTheChain(w.sheet().avbPage());
    EXPECT_FALSE(w.m().showMobGraph());
    // The close before the jump, and the dismissal.
    EXPECT_EQ(w.m().mobGraphGeneration(), generation + 2);
    ASSERT_TRUE(w.m().selection());
    // The chain belongs to the first segment of V1, so its first node leads to the first clip and
    // not to the mob behind it.
    EXPECT_EQ(*w.m().selection(), TreeSelection::chunk(bin.firstClip));
    EXPECT_EQ(w.m().statusMessage(), QString("Selected #%1 \u2014 Ctrl+Up returns to origin").arg(bin.firstClip));
    EXPECT_TRUE(w.binList().hasFocus());

    w.press(w.binList(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(w.m().browsePath(), origin);
    ASSERT_TRUE(w.m().selection());
    EXPECT_EQ(*w.m().selection(), TreeSelection::chunk(bin.composition));
    EXPECT_EQ(w.m().statusMessage(), "Back to Mob Graph origin");
}

TEST(MobGraphWindow, NoKeyReachesAListWhileTheSheetIsShown) {
    MobGraphRig w;
    const CutBin bin = w.openBin();
    w.press(w.binList(), Qt::Key_Space);
    ASSERT_TRUE(w.sheet().isVisible());
    // The listing stays queued through all the key presses, so the one pending job and this
    // generation show at once whether a second opening got through.
    const quint64 generation = w.m().mobGraphGeneration();
    const auto path = w.m().browsePath();
    const std::uint32_t objects = w.m().document()->header().numObjects;

    // Sent to the list itself, and through the window as the platform sends keys.
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "to the list" : "to the window");
        // Each key would leave a trace if it got through: Delete in the object count, Ctrl+Up in
        // the browse path, Space in the generation and the job queue.
        for (const auto& [key, modifiers] : {std::pair{Qt::Key_Delete, Qt::KeyboardModifiers()},
                                             std::pair{Qt::Key_Up, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                             std::pair{Qt::Key_Space, Qt::KeyboardModifiers()}}) {
            // A key sent to the widget skips the window system's check for a modal dialog, while
            // one sent to the window handle goes through it; the list must stay untouched either
            // way.
            if (direct)
                QTest::keyClick(&w.binList(), key, modifiers);
            else
                QTest::keyClick(w.window().windowHandle(), key, modifiers);
            settleEvents();
        }
        EXPECT_TRUE(w.sheet().isVisible());
        EXPECT_EQ(w.m().mobGraphGeneration(), generation);
        EXPECT_EQ(w.fakes.jobs->pending(), 1u);
        EXPECT_EQ(w.m().browsePath(), path);
        EXPECT_EQ(*w.m().selection(), TreeSelection::chunk(bin.composition));
        EXPECT_EQ(w.m().document()->header().numObjects, objects);
    }
    w.sheet().close();
    w.releaseAll();
}

TEST(MobGraphWindow, SpaceOnTheAAFListShowsTheAAFPage) {
    MobGraphRig w;
    w.openAAF();
    const auto selected = w.m().aafSelectionPath();
    w.press(w.aafList(), Qt::Key_Space);
    ASSERT_TRUE(w.sheet().isVisible());
    EXPECT_EQ(w.sheet().shownPage(), w.sheet().loadingPage());
    EXPECT_EQ(w.sheet().loadingPage()->phaseLabel()->fullText(), listing);
    w.releaseAll();
    MobGraphSheet* page = w.sheet().aafPage();
    ASSERT_EQ(w.sheet().shownPage(), page);
    const QStringList tracks = w.pickerItems(page);
    // The AAF page labels its tracks Video and Audio, where the bin's page has picture and sound.
    // The file's two picture slots and one sound slot give the counts.
    EXPECT_EQ(countContaining(tracks, " \u00B7 Video \u00B7 "), 2) << tracks.join("\n").toStdString();
    EXPECT_EQ(countContaining(tracks, " \u00B7 Audio \u00B7 "), 1) << tracks.join("\n").toStdString();

    // Escape closes; the list has the keyboard again.
    w.press(*page->segmentsTable()->view(), Qt::Key_Escape);
    EXPECT_FALSE(w.sheet().isVisible());
    EXPECT_EQ(w.m().statusMessage(), closed);
    EXPECT_TRUE(w.aafList().hasFocus());

    // A jump selects the object; one Ctrl+Up brings the level and row back.
    const std::string level = w.m().aafBrowsePath();
    w.press(w.aafList(), Qt::Key_Space);
    w.releaseAll();
    w.jumpFromTheChain(page);
    EXPECT_EQ(w.m().statusMessage(), "Selected AAF path \u2014 Ctrl+Up returns to origin");
    EXPECT_TRUE(w.aafList().hasFocus());
    w.press(w.aafList(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(w.m().aafBrowsePath(), level);
    EXPECT_EQ(w.m().aafSelectionPath(), selected);
}

TEST(MobGraphWindow, SpaceInTheXmemlListAndInATextFieldOpensNothing) {
    MobGraphRig w;
    writeText(w.dir / "cut.xml", xmemlText(2));
    w.m().openFile(w.dir / "cut.xml");
    w.releaseAll();
    ASSERT_TRUE(w.m().fcpDocument());
    QListView& list = *w.window().fcpTreePane()->list();
    w.focus(list);
    const QString status = w.m().statusMessage();
    w.press(list, Qt::Key_Space);
    EXPECT_FALSE(w.sheet().isVisible());
    EXPECT_EQ(w.fakes.jobs->pending(), 0u);
    EXPECT_TRUE(w.m().toasts().empty() || w.m().toasts().back().title != "Mob Graph");

    // The name field of a master mob types the space.
    const CutAAF cut = w.openAAF();
    w.m().setAafSelectionPath(cut.master);
    settleEvents();
    AAFPropertiesPane& properties = *w.window().aafPropertiesPane();
    QLineEdit* field = nullptr;
    // Starts below the first row and takes the first row that has an editor; valueField gives null
    // for a row without one, which keeps the loop going.
    for (int row = 1; !field && row < properties.rows()->rowCount(); ++row) field = properties.valueField(row);
    ASSERT_TRUE(field);
    w.focus(*field);
    // Puts the cursor at the end with nothing selected, so the space is added to the name instead
    // of replacing a selected one.
    field->end(false);
    const QString before = field->text();
    w.press(*field, Qt::Key_Space);
    EXPECT_EQ(field->text(), before + " ");
    EXPECT_FALSE(w.sheet().isVisible());
    EXPECT_EQ(w.fakes.jobs->pending(), 0u);
    // The field as it was, so leaving it records nothing.
    w.press(*field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), before);
}

// The samples README: multitrack has 3 video and 2 audio tracks.
TEST(MobGraphWindowSamples, MultitrackBin) {
    // Skips the test where the samples are absent; within a set that is there, a missing
    // multitrack.avb is a failure.
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", tovrin::testing::withExtension({".avb"}));
    MobGraphRig w;
    ASSERT_TRUE(w.openSample(samples, "multitrack.avb")) << "multitrack.avb is missing";
    ASSERT_TRUE(w.m().document());
    // The composition among the root's items: the mob whose listing has tracks.
    w.m().browseInto(*w.m().selection());
    std::optional<TreeSelection> composition;
    for (const auto& entry : w.m().levelSelections(w.m().currentLevel())) {
        const auto* chunk = entry.asChunk();
        if (!chunk) continue;
        const avb::AVBChunk& object = w.m().document()->chunk(chunk->index);
        if (!(object.classId == "CMPO")) continue;
        // Mob type 1, or none at all, is a composition.
        const avb::AVBValue* type = object.properties.find("mob_type_id");
        // asInt() is compared as an optional, so a type that is not an integer is unequal and the
        // entry is passed over.
        if (!type || type->asInt() == std::optional<std::int32_t>(1)) {
            composition = entry;
            break;
        }
    }
    ASSERT_TRUE(composition);
    w.m().setSelection(*composition);
    settleEvents();
    w.focus(w.binList());
    const auto origin = w.m().browsePath();
    w.press(w.binList(), Qt::Key_Space);
    ASSERT_TRUE(w.sheet().isVisible());
    w.releaseAll();
    MobGraphSheet* page = w.sheet().avbPage();
    ASSERT_EQ(w.sheet().shownPage(), page);
    const QStringList tracks = w.pickerItems(page);
    EXPECT_EQ(countContaining(tracks, " \u00B7 picture \u00B7 "), 3) << tracks.join("\n").toStdString();
    EXPECT_EQ(countContaining(tracks, " \u00B7 sound \u00B7 "), 2) << tracks.join("\n").toStdString();
    // The first picture track, resolved.
    const auto choices = w.m().mobGraphTrackChoices();
    // Looked up by label instead of taking entry 0, because the sample's tracks need not begin
    // with a picture track.
    const auto firstPicture =
        std::find_if(choices.begin(), choices.end(), [](const auto& c) { return c.mediaKindLabel == "picture"; });
    ASSERT_NE(firstPicture, choices.end());
    const auto* resolve = w.m().mobGraphResolveValue();
    ASSERT_TRUE(resolve);
    EXPECT_EQ(resolve->trackIndex, firstPicture->index);
    EXPECT_EQ(resolve->mediaKindLabel, "picture");
    ASSERT_FALSE(resolve->segments.empty());
    for (const auto& segment : resolve->segments) EXPECT_TRUE(segment.mediaResolved) << segment.id();

    // A jump, then Ctrl+Up back to where Space was pressed.
    w.jumpFromTheChain(page);
    EXPECT_TRUE(w.binList().hasFocus());
    w.press(w.binList(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(w.m().browsePath(), origin);
    EXPECT_EQ(w.m().selection(), composition);
}

TEST(MobGraphWindowSamples, MultitrackAAF) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", tovrin::testing::withExtension({".aaf"}));
    MobGraphRig w;
    ASSERT_TRUE(w.openSample(samples, "multitrack.aaf")) << "multitrack.aaf is missing";
    ASSERT_TRUE(w.m().aafDocument());
    w.m().aafOpenPath(compositionsFolder);
    const auto rows = w.m().aafRows();
    ASSERT_FALSE(rows.empty());
    w.m().setAafSelectionPath(rows.front().path);
    settleEvents();
    w.focus(w.aafList());
    const std::string level = w.m().aafBrowsePath();
    const auto selected = w.m().aafSelectionPath();
    w.press(w.aafList(), Qt::Key_Space);
    w.releaseAll();
    MobGraphSheet* page = w.sheet().aafPage();
    ASSERT_EQ(w.sheet().shownPage(), page);
    const QStringList tracks = w.pickerItems(page);
    EXPECT_EQ(countContaining(tracks, " \u00B7 Video \u00B7 "), 3) << tracks.join("\n").toStdString();
    EXPECT_EQ(countContaining(tracks, " \u00B7 Audio \u00B7 "), 2) << tracks.join("\n").toStdString();

    // The jump shows the segment's object selected in a level that lists it.
    w.jumpFromTheChain(page);
    ASSERT_TRUE(w.m().aafSelectionPath());
    EXPECT_GT(w.aafList().model()->rowCount(), 0);
    // The model's selection path alone would not show that the list followed it. The list must
    // have a current row, draw it selected, and hold under it the very path the model has.
    const QModelIndex current = w.aafList().currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_TRUE(w.aafList().selectionModel()->isSelected(current));
    EXPECT_EQ(w.window().aafTreePane()->levelModel()->rowAt(current.row()).path, *w.m().aafSelectionPath());
    w.press(w.aafList(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(w.m().aafBrowsePath(), level);
    EXPECT_EQ(w.m().aafSelectionPath(), selected);
}

}  // namespace tovrin::test
