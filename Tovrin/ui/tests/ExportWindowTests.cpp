// Exports in the window under the offscreen platform: File > Export and the
// panes' export menus, the export sheet over the window, Help > About, and
// real files exported through the real menus.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "Tovrin/model/BuildInfo.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/AppRig.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/AVBAboutView.hpp"
#include "Tovrin/ui/DravisExportSheet.hpp"
#include "Tovrin/ui/ExportCommands.hpp"
#include "Tovrin/ui/PaneMenus.hpp"
#include "Tovrin/ui/PathPropertiesPane.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/WindowSheets.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"
#include "testing/Samples.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;
using aaf::mobgraphtest::DocumentBuilder;
using aaf::mobgraphtest::mobID;
using avb::TreeSelection;

namespace {

// Two sequences in a fixed order, because a newly opened document starts with its first one
// selected, so seq1 has to come first. The ids are used as paths and as export ids in the tests
// ("seq2", "/seq1"), so a changed id has to be changed there too.
const std::string xmemlCut =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmeml version=\"5\">"
    "<sequence id=\"seq1\"><name>Main</name><duration>200</duration><rate><timebase>25</timebase></rate>"
    "<media><video><track>"
    "<clipitem id=\"c1\"><name>Shot 1</name><start>0</start><end>100</end></clipitem>"
    "</track></video></media></sequence>"
    "<sequence id=\"seq2\"><name>Second</name><duration>50</duration><rate><timebase>25</timebase></rate>"
    "<media><video><track><clipitem id=\"c2\"><name>Shot 2</name><start>0</start><end>50</end></clipitem>"
    "</track></video></media></sequence></xmeml>\n";

// Two compositions whose tracks differ: "Main Cut" has one picture track,
// "Sound Cut" a sound track before its picture track.
std::vector<std::uint8_t> twoCompositions(std::string* main, std::string* sound) {
    // The ids the builder hands out go back through both pointers, which must not be null. The
    // tests use these strings as browser paths and compare them with the model's chosen
    // composition.
    DocumentBuilder b;
    *main = b.composition("Main Cut", mobID(1));
    // The only track of "Main Cut" that the sheet offers. The event slot added below holds the
    // marker and gets no track button, so the sheet shows one button for this composition, not
    // two.
    b.clipSlot(*main, 1, aaf::AAFClassIDs::pictureDataDef, 100, std::nullopt);
    // One comment marker, so that its marker lists are written.
    const std::string events = b.segment(b.slot(*main, 1000, 25, 1, aaf::AAFClassIDs::eventMobSlot),
                                         aaf::AAFClassIDs::sequence, aaf::AAFAuid{}, std::nullopt);
    // The marker is a component of the event sequence and gets its place from the event position
    // property, here 10.
    b.setInt64(b.component(events, aaf::AAFClassIDs::commentMarker, aaf::AAFAuid{}, std::nullopt),
               aaf::AAFPropertyPID::eventPosition, 10);
    *sound = b.composition("Sound Cut", mobID(2));
    // Sound goes in first so that the picture track is the second entry. A sheet that simply chose
    // the first track would then be caught by the check on the chosen index.
    b.clipSlot(*sound, 1, aaf::AAFClassIDs::soundDataDef, 80, std::nullopt);
    b.clipSlot(*sound, 2, aaf::AAFClassIDs::pictureDataDef, 80, std::nullopt);
    return b.bytes();
}

// An application over fakes with helpers that open each kind of document. Each helper writes its
// file into the rig's directory, opens it through the model and lets the events settle before it
// returns. A failed ASSERT in a helper leaves that helper only, and the calling test runs on.
struct ExportRig : AppRig {
    // Both are empty until openTwoCompositions() has filled them, so a test must call it before it
    // uses either as a path or an id.
    std::string mainCut, soundCut;

    // The reference bin, its composition one the exports list (a composition
    // mob of its own).
    void openReel() {
        auto objects = reelObjects();
        // Object numbers count from 1 and the vector from 0, hence the minus one. The property has
        // to be set before binBytes() turns the objects into the file's bytes.
        objects[reelComposition - 1].properties.set("mob_type_id", avb::AVBValue::int_(1));
        writeFile(dir / "Reel 3.avb", binBytes(objects, reelRoot));
        m().openFile(dir / "Reel 3.avb");
        settleEvents();
        ASSERT_TRUE(m().document());
    }
    void selectInReel(std::uint32_t index) {
        // The level is set before the selection, so the chunk asked for is what ends up selected,
        // whatever browsing into the root selects by itself.
        m().browseInto(TreeSelection::chunk(reelRoot));
        m().setSelection(TreeSelection::chunk(index));
        settleEvents();
    }
    void openAAF(const fs::path& file) {
        m().openFile(file);
        // Opening an AAF file queues a job instead of finishing at once. Exactly one must be
        // waiting, and the document exists only after it is released by hand. The bin and xmeml
        // helpers need no such step.
        ASSERT_EQ(fakes.jobs->pending(), 1u);
        fakes.jobs->releaseNext();
        ASSERT_TRUE(m().aafDocument());
        settleEvents();
    }
    void openTwoCompositions() {
        // The bytes are built as an argument, so mainCut and soundCut are filled before the file
        // is written and opened.
        platform::writeFileAtomically(dir / "Cuts.aaf", twoCompositions(&mainCut, &soundCut));
        openAAF(dir / "Cuts.aaf");
    }
    void openXmeml() {
        writeText(dir / "Cut 5.xml", xmemlCut);
        m().openFile(dir / "Cut 5.xml");
        settleEvents();
        ASSERT_TRUE(m().fcpDocument());
    }

    ExportCommands& exports() { return *app->exportCommands(); }
    // The sheet can be reached while it is closed, which lets tests ask a hidden sheet whether it
    // is visible.
    DravisExportSheet& sheet() { return *window().exportSheet()->sheet(); }
    // Looks the menu up by its object name and gives null if there is none, so a caller that isn't
    // sure must assert it first.
    QMenu* exportMenu() { return window().menuBar()->findChild<QMenu*>("menu.export"); }
    // The order is OTIO (Avid), OTIO (Dravis), markers TXT, markers XML. The expected lists in the
    // cases rely on this order, as the vector carries no names.
    std::vector<bool> enabledItems() {
        return {exports().otioAvidAction()->isEnabled(), exports().otioDravisAction()->isEnabled(),
                exports().markersTXTAction()->isEnabled(), exports().markersXMLAction()->isEnabled()};
    }
    // The last banner's title, empty without one.
    QString lastToast() { return m().toasts().empty() ? QString() : m().toasts().back().title; }
    void clearToasts() {
        // Walks a copy of the list, because dismissing a toast changes the model's own list during
        // the loop.
        for (const auto& toast : ToastList(m().toasts())) m().dismissToast(toast.id);
    }
    void trigger(QAction* action) {
        action->trigger();
        settleEvents();
    }
    // Chooses an item of a pane's menu by its title.
    void choose(EllipsisMenuButton* menu, const QString& title) {
        // Takes the menu freshly rebuilt, so the items are those for the present selection. The
        // whole title must match, ellipsis included, and the first match is triggered.
        for (QAction* action : menu->rebuiltMenu()->actions()) {
            if (action->text() == title) return trigger(action);
        }
        // This failure is not fatal: the test continues without the export having started, so
        // checks after it will probably fail as well.
        ADD_FAILURE() << "no item " << title.toStdString();
    }
};

// The titles of a menu's items, "-" for a separator.
std::vector<QString> titles(QMenu* menu) {
    std::vector<QString> out;
    // A separator is written as "-" so that its position is compared along with the items around
    // it.
    for (QAction* action : menu->actions()) out.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// The ellipsis is part of each title. titles() and choose() compare whole strings, so a reworded
// menu item needs the same change here.
const QString otioAvid = QStringLiteral("OTIO (Avid)\u2026");
const QString otioDravis = QStringLiteral("OTIO (Dravis)\u2026");
const QString markersTXT = QStringLiteral("Markers as Avid TXT\u2026");
const QString markersXML = QStringLiteral("Markers as StreamItems XML\u2026");

}  // namespace

TEST(ExportWindow, TheExportSubmenuFollowsWhatIsOpen) {
    ExportRig w;
    QMenu* file = w.window().menuBar()->findChild<QMenu*>("menu.file");
    ASSERT_TRUE(file);
    QMenu* menu = w.exportMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "Export");
    // A submenu is held by its parent through its menu action, so this shows that Export really
    // sits inside File.
    EXPECT_TRUE(file->actions().contains(menu->menuAction()));
    EXPECT_EQ(titles(menu), (std::vector<QString>{otioAvid, otioDravis, "-", markersTXT, markersXML}));
    for (QAction* action : menu->actions()) EXPECT_TRUE(action->shortcut().isEmpty());

    // One state of the application: how to reach it from a fresh rig, and which items are then
    // enabled, in the order enabledItems() gives.
    struct Case {
        const char* what;
        std::function<void(ExportRig&)> open;
        std::vector<bool> enabled;  // OTIO (Avid), OTIO (Dravis), the two marker items
    };
    // The cases pin the rule for each item. OTIO (Avid) needs a bin composition selected. OTIO
    // (Dravis) needs only an open document, even with object 7 of a bin selected. The marker items
    // need a selected bin composition or an AAF document, and xmeml has neither of them.
    const Case cases[] = {
        {"nothing open", [](ExportRig&) {}, {false, false, false, false}},
        {"a bin with a composition selected",
         [](ExportRig& r) { r.openReel(), r.selectInReel(reelComposition); },
         {true, true, true, true}},
        {"a bin with another object selected",
         [](ExportRig& r) { r.openReel(), r.selectInReel(7); },
         {false, true, false, false}},
        {"an AAF document", [](ExportRig& r) { r.openTwoCompositions(); }, {false, true, true, true}},
        {"an xmeml document", [](ExportRig& r) { r.openXmeml(); }, {false, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, so no open document or selection carries over from the case
        // before.
        ExportRig r;
        c.open(r);
        // The submenu stays enabled even with nothing open; only its items are greyed.
        EXPECT_TRUE(r.exportMenu()->menuAction()->isEnabled());
        EXPECT_EQ(r.enabledItems(), c.enabled);
    }
}

TEST(ExportWindow, EachItemTakesItsKindsRoad) {
    // A bin composition: the sheet for the companion project, the file panel
    // at once for the rest.
    {
        ExportRig w;
        w.openReel();
        w.selectInReel(reelComposition);
        w.trigger(w.exports().otioDravisAction());
        EXPECT_TRUE(w.m().showDravisExport());
        EXPECT_TRUE(w.sheet().isVisible());
        EXPECT_EQ(w.m().dravisExportKind(), ExportKind::otioDravis);
        // For a bin, the composition id is the object's number written as decimal text.
        EXPECT_EQ(w.m().dravisCompositionID(), std::to_string(reelComposition));
        // Closed through the model before the direct items run. Otherwise their check that no
        // sheet is asked for would see the one still open from here.
        w.m().setShowDravisExport(false);
        settleEvents();

        const std::pair<QAction*, QString> direct[] = {{w.exports().otioAvidAction(), "otio"},
                                                       {w.exports().markersTXTAction(), "txt"},
                                                       {w.exports().markersXMLAction(), "xml"}};
        // The panel answers with a cancel, so nothing is written; this part only looks at whether
        // the panel was asked and with which extension.
        w.fakes.dialogs->saveAnswer = FakeFileDialogs::cancel;
        for (const auto& [action, extension] : direct) {
            SCOPED_TRACE(action->text().toStdString());
            // The fake counts over its whole life, so each round compares with the count just
            // before its own trigger.
            const int asked = w.fakes.dialogs->saveAsked;
            w.trigger(action);
            EXPECT_EQ(w.fakes.dialogs->saveAsked, asked + 1);
            EXPECT_EQ(w.fakes.dialogs->extension, extension);
            EXPECT_FALSE(w.m().showDravisExport());
        }
    }
    // An AAF document: every item through the sheet, of its own kind, for
    // the composition the browser is in.
    {
        ExportRig w;
        w.openTwoCompositions();
        w.m().aafOpenPath("__aaf__/compositions");
        // The second composition is chosen on purpose: an export that fell back to the first would
        // give mainCut and fail below.
        w.m().setAafSelectionPath(w.soundCut);
        settleEvents();
        // OTIO (Avid) is left out because it is disabled for an AAF document.
        const std::pair<QAction*, ExportKind> items[] = {{w.exports().otioDravisAction(), ExportKind::otioDravis},
                                                         {w.exports().markersTXTAction(), ExportKind::markersTXT},
                                                         {w.exports().markersXMLAction(), ExportKind::markersXML}};
        for (const auto& [action, kind] : items) {
            SCOPED_TRACE(action->text().toStdString());
            w.trigger(action);
            EXPECT_TRUE(w.sheet().isVisible());
            EXPECT_EQ(w.m().dravisExportKind(), kind);
            EXPECT_EQ(w.m().dravisCompositionID(), w.soundCut);
            // The sheet is closed after each item, so that finding it visible in the next round
            // proves that round's trigger opened it.
            w.m().setShowDravisExport(false);
            settleEvents();
            EXPECT_FALSE(w.sheet().isVisible());
        }
        // Opening the sheet three times never asked for a file; the panel comes only after the
        // sheet's own export button.
        EXPECT_EQ(w.fakes.dialogs->saveAsked, 0);
    }
    // An xmeml document: the sheet for the sequence the browser is in.
    {
        ExportRig w;
        w.openXmeml();
        // Again not the first sequence, so that falling back to "seq1" would be noticed.
        w.m().fcpOpenPath("seq2");
        settleEvents();
        w.trigger(w.exports().otioDravisAction());
        EXPECT_TRUE(w.sheet().isVisible());
        EXPECT_EQ(w.m().dravisCompositionID(), "seq2");
    }
}

TEST(ExportWindow, TheBinPaneShowsTheMenuOfWhatIsSelected) {
    ExportRig w;
    PropertiesPane& pane = *w.window().propertiesPane();
    AVBExportMenu* exports = pane.exportMenu();
    // isHidden() tells whether the menu button itself was hidden, whatever the state of the
    // widgets around it, so it tests the pane's own decision.
    EXPECT_TRUE(exports->isHidden());
    EXPECT_TRUE(pane.binfMenu()->isHidden());

    w.openReel();
    w.selectInReel(reelComposition);
    EXPECT_FALSE(exports->isHidden());
    EXPECT_TRUE(pane.binfMenu()->isHidden());
    EXPECT_EQ(exports->toolTip(), "Export OTIO or markers");
    EXPECT_EQ(exports->accessibleName(), "Export");
    // Listed from a rebuilt menu and compared in order, so a missing, added or moved item fails
    // here.
    EXPECT_EQ(titles(exports->rebuiltMenu()),
              (std::vector<QString>{otioAvid, otioDravis, "-", markersTXT, markersXML}));
    EXPECT_EQ(exports->size(), QSize(24, 24));

    // Each item starts its own export of the selected composition.
    w.choose(exports, otioDravis);
    EXPECT_TRUE(w.sheet().isVisible());
    EXPECT_EQ(w.m().dravisCompositionID(), std::to_string(reelComposition));
    // Closes the sheet that the first choice opened; the three items below go straight to the file
    // panel.
    w.m().setShowDravisExport(false);
    w.fakes.dialogs->saveAnswer = FakeFileDialogs::cancel;
    for (const auto& [title, extension] :
         std::vector<std::pair<QString, QString>>{{otioAvid, "otio"}, {markersTXT, "txt"}, {markersXML, "xml"}}) {
        SCOPED_TRACE(title.toStdString());
        const int asked = w.fakes.dialogs->saveAsked;
        w.choose(exports, title);
        EXPECT_EQ(w.fakes.dialogs->saveAsked, asked + 1);
        EXPECT_EQ(w.fakes.dialogs->extension, extension);
    }

    // Another object has neither menu (a First Bin's has its tests beside the conversion's).
    w.selectInReel(7);
    // The same object leaves OTIO (Dravis) enabled in the File menu. The pane's menu is stricter
    // and shows for a composition only.
    EXPECT_TRUE(exports->isHidden());
    EXPECT_TRUE(pane.binfMenu()->isHidden());
}

TEST(ExportWindow, ThePathPanesShowTheirMenusForACompositionOrASequence) {
    {
        ExportRig w;
        w.openTwoCompositions();
        AAFExportMenu* menu = w.window().aafPropertiesPane()->exportMenu();
        EXPECT_TRUE(menu->isHidden()) << "at the root";
        w.m().aafOpenPath("__aaf__/compositions");
        // At the compositions level the selected row is the composition itself, which is what
        // brings the menu out.
        w.m().setAafSelectionPath(w.mainCut);
        settleEvents();
        EXPECT_FALSE(menu->isHidden());
        EXPECT_EQ(menu->toolTip(), "Export OTIO or markers");
        EXPECT_EQ(menu->accessibleName(), "Export");
        // The bin's list without OTIO (Avid), which an AAF document does not offer.
        EXPECT_EQ(titles(menu->rebuiltMenu()), (std::vector<QString>{otioDravis, "-", markersTXT, markersXML}));
        w.choose(menu, markersXML);
        EXPECT_TRUE(w.sheet().isVisible());
        EXPECT_EQ(w.m().dravisExportKind(), ExportKind::markersXML);
        EXPECT_EQ(w.m().dravisCompositionID(), w.mainCut);
        w.m().setShowDravisExport(false);

        // Inside the composition, its track examined: no menu.
        w.m().aafOpenPath(w.mainCut);
        // The rows are now those inside the composition. The first is examined whatever its path,
        // so the test does not depend on how tracks are named there.
        const auto tracks = w.m().aafRows();
        ASSERT_FALSE(tracks.empty());
        w.m().setAafSelectionPath(tracks.front().path);
        settleEvents();
        EXPECT_TRUE(menu->isHidden());
    }
    {
        ExportRig w;
        w.openXmeml();
        FCPExportMenu* menu = w.window().fcpPropertiesPane()->exportMenu();
        // The root starts with its first sequence selected.
        EXPECT_EQ(w.m().fcpSelectionPath(), std::optional<std::string>("/seq1"));
        EXPECT_FALSE(menu->isHidden());
        // Examining the root leaves no sequence to export. The browser was at this level all
        // along, so the menu follows the selection and not the level.
        w.m().setFcpSelectionPath("/");
        settleEvents();
        EXPECT_TRUE(menu->isHidden()) << "the root examined";
        // The path is given without its leading slash and still finds the sequence, which brings
        // the menu back.
        w.m().setFcpSelectionPath("seq1");
        settleEvents();
        EXPECT_FALSE(menu->isHidden());
        EXPECT_EQ(menu->toolTip(), "Export OTIO");
        EXPECT_EQ(menu->accessibleName(), "Export");
        EXPECT_EQ(titles(menu->rebuiltMenu()), (std::vector<QString>{otioDravis}));
        w.choose(menu, otioDravis);
        EXPECT_TRUE(w.sheet().isVisible());
        // The export id is the bare "seq1", while the selection path read earlier was "/seq1".
        EXPECT_EQ(w.m().dravisCompositionID(), "seq1");
        w.m().setShowDravisExport(false);

        w.m().fcpOpenPath("seq1");
        const auto tracks = w.m().fcpRows();
        ASSERT_FALSE(tracks.empty());
        w.m().setFcpSelectionPath(tracks.front().path);
        settleEvents();
        EXPECT_TRUE(menu->isHidden());
    }
}

TEST(ExportWindow, TheSheetFollowsTheModel) {
    ExportRig w;
    w.openTwoCompositions();
    // Nothing has been selected by the test here, so the sheet opens for the first composition,
    // "Main Cut".
    w.trigger(w.exports().otioDravisAction());
    DravisExportSheet& sheet = w.sheet();
    ASSERT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.isModal());
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.parentWidget(), &w.window());
    EXPECT_EQ(w.m().dravisCompositionID(), w.mainCut);
    // One button, for the picture track; the slot with the marker is not counted as a track.
    ASSERT_EQ(sheet.trackButtons().size(), 1u);

    // Another composition: the model takes it and reloads its tracks, which
    // the sheet then shows with the picture track chosen.
    QComboBox* picker = sheet.compositionPicker();
    ASSERT_TRUE(picker->isVisible());
    sheet.activateWindow();
    // The picker gets keyboard focus only in an active window, so the test waits for activation
    // before setting it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Down);
    settleEvents();
    EXPECT_EQ(w.m().dravisCompositionID(), w.soundCut);
    ASSERT_EQ(w.m().dravisTracks().size(), 2u);
    // Entry 1 is the picture track, after the sound track. The expected index is read from that
    // entry and not written as a number, since a track's index need not equal its place in the
    // list.
    EXPECT_EQ(w.m().dravisTrackIndex(), w.m().dravisTracks()[1].index);
    ASSERT_EQ(sheet.trackButtons().size(), 2u);
    EXPECT_TRUE(sheet.trackButtons()[1]->isChecked());

    // The toggles write the model's fields.
    QTest::mouseClick(sheet.clipMarkersBox(), Qt::LeftButton, {}, QPoint(8, sheet.clipMarkersBox()->height() / 2));
    // The box starts checked, so a single click clears it.
    EXPECT_FALSE(w.m().dravisIncludeClipMarkers());

    // "Cancel" and Escape close it; the model's field says so.
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(w.m().showDravisExport());
    EXPECT_FALSE(sheet.isVisible());
    // Opened again while the box was last left cleared, to show that the cleared value does not
    // survive into a new preparation.
    w.trigger(w.exports().otioDravisAction());
    ASSERT_TRUE(sheet.isVisible());
    EXPECT_TRUE(w.m().dravisIncludeClipMarkers()) << "each preparation starts afresh";
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // The key goes to whichever widget has the focus, as real typing would, and to the sheet
    // itself if none has. The sheet must close either way.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &sheet, Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(w.m().showDravisExport());
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(w.fakes.dialogs->saveAsked, 0);
}

TEST(ExportWindow, ExportRunsThePreparedKind) {
    const std::pair<ExportKind, QString> kinds[] = {
        {ExportKind::otioDravis, "otio"}, {ExportKind::markersTXT, "txt"}, {ExportKind::markersXML, "xml"}};
    for (const auto& [kind, extension] : kinds) {
        SCOPED_TRACE(exportKindText(kind));
        ExportRig w;
        w.openTwoCompositions();
        // Prepared directly on the model with no composition named, which shows that the model's
        // state alone is enough to bring up the sheet.
        w.m().prepareDravisExport(kind, std::nullopt);
        settleEvents();
        ASSERT_TRUE(w.sheet().isVisible());
        // The sheet has closed by the time the panel asks.
        bool sheetShownWhenAsked = true;
        // Runs while the file panel is being asked and records whether the sheet was still up. The
        // flag starts as true, so the later check also fails if this is never called.
        w.fakes.dialogs->onSaveAsk = [&] { sheetShownWhenAsked = w.sheet().isVisible(); };
        // The answer has no extension, yet the file expected below is "out" with the kind's own,
        // for example out.txt for the TXT markers.
        w.fakes.dialogs->saveAnswer = w.dir / "out";
        QTest::mouseClick(w.sheet().exportButton(), Qt::LeftButton);
        settleEvents();
        EXPECT_EQ(w.fakes.dialogs->saveAsked, 1);
        EXPECT_EQ(w.fakes.dialogs->extension, extension);
        EXPECT_FALSE(sheetShownWhenAsked);
        EXPECT_FALSE(w.sheet().isVisible());
        EXPECT_TRUE(fs::exists(w.dir / ("out." + extension.toStdString())));
    }
}

TEST(ExportWindow, OpeningAnotherDocumentClosesTheSheet) {
    ExportRig w;
    w.openTwoCompositions();
    w.trigger(w.exports().markersTXTAction());
    ASSERT_TRUE(w.sheet().isVisible());
    // The xmeml document replaces the AAF one while its sheet is open. The prepared composition
    // belongs to the old document, so the sheet must close without asking for a file.
    w.openXmeml();
    EXPECT_FALSE(w.m().showDravisExport());
    EXPECT_FALSE(w.sheet().isVisible());
    EXPECT_EQ(w.fakes.dialogs->saveAsked, 0);
}

TEST(ExportWindow, AboutOpensFromHelpAndClosesWithDoneOrEscape) {
    ExportRig w;
    QMenu* help = w.window().menuBar()->findChild<QMenu*>("menu.help");
    ASSERT_TRUE(help);
    QAction* about = w.app->aboutAction();
    ASSERT_TRUE(help->actions().contains(about));
    EXPECT_EQ(about->text(), "About Tovrin\u2026");
    EXPECT_TRUE(about->isEnabled());
    // The view exists before it is first shown, so its window settings can be checked ahead of the
    // trigger.
    AVBAboutView& view = *w.window().aboutSheet()->view();
    EXPECT_EQ(view.windowModality(), Qt::WindowModal);
    EXPECT_EQ(view.parentWidget(), &w.window());

    w.trigger(about);
    EXPECT_TRUE(w.m().showAbout());
    ASSERT_TRUE(view.isVisible());
    EXPECT_EQ(view.titleLabel()->text(), "Tovrin");
    // The build's own values.
    const auto given = [](std::string_view value) {
        // A value the build was not given is shown as a dash. The same rule is applied to the
        // expected text, so the test also passes in a build without a revision.
        return value.empty() ? QStringLiteral("\u2014") : QString::fromUtf8(value.data(), value.size());
    };
    EXPECT_EQ(view.rowValue("Tovrin", "Version"), given(BuildInfo::version()));
    // The version may not be missing: without this line, an empty one would match its dash and
    // pass.
    EXPECT_FALSE(BuildInfo::version().empty());
    EXPECT_EQ(view.rowValue("Tovrin", "Build"), given(BuildInfo::revision()));
    EXPECT_EQ(view.rowValue("Tovrin", "Configuration"), given(BuildInfo::configuration()));
    EXPECT_EQ(view.rowValue("Tovrin", "Application ID"), "tovrin");
    QTest::mouseClick(view.doneButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(w.m().showAbout());
    EXPECT_FALSE(view.isVisible());

    // Enabled whatever is open.
    w.openTwoCompositions();
    EXPECT_TRUE(about->isEnabled());
    w.trigger(about);
    ASSERT_TRUE(view.isVisible());
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // As with the export sheet, Escape is sent to the focused widget, or to the view if nothing
    // has the focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view, Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(w.m().showAbout());
    EXPECT_FALSE(view.isVisible());
}

// ---- Real files through the real menus

namespace {

fs::path sampleNamed(const tovrin::testing::SampleSet& set, const std::string& name) {
    // Compares the file name only, not its directory, and takes the first match. An empty path
    // means not found, which callers assert before opening it.
    for (const auto& file : set.files)
        if (file.filename() == name) return file;
    return {};
}

// The root object's schema of a JSON file.
std::string rootSchema(const fs::path& file) {
    // Text that is not valid JSON makes the parser throw, which fails the test. A root object
    // without the key gives an empty string, which then differs from the expected schema.
    const auto bytes = platform::readFile(file);
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end());
    return json.value("OTIO_SCHEMA", std::string());
}

// Exports through the sheet's "Export…" into `target`.
void exportThroughTheSheet(ExportRig& w, const fs::path& target) {
    // If the export was refused and no sheet came up, the last toast's title is printed as the
    // likely reason.
    ASSERT_TRUE(w.sheet().isVisible()) << w.lastToast().toStdString();
    ASSERT_TRUE(w.sheet().exportButton()->isEnabled());
    // The answer must be in place before the click, as the panel is asked while the export runs.
    // The target is then looked for under exactly this path, so it should already carry its
    // extension.
    w.fakes.dialogs->saveAnswer = target;
    QTest::mouseClick(w.sheet().exportButton(), Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(fs::exists(target)) << w.m().statusMessage().toStdString();
}

}  // namespace

TEST(ExportWindowSamples, ABinExportsBothOTIOFlavours) {
    TOVRIN_SAMPLES_OR_SKIP(avb, "avb", tovrin::testing::withExtension({".avb"}));
    const fs::path file = sampleNamed(avb, "multitrack.avb");
    ASSERT_FALSE(file.empty()) << "multitrack.avb is not among the samples";
    ExportRig w;
    w.m().openFile(file);
    settleEvents();
    ASSERT_TRUE(w.m().document());
    // The bin's first composition, selected as the browser would.
    std::optional<std::uint32_t> composition;
    // Object numbers run from 1 up to and including numObjects. The loop ends as soon as a
    // composition is found, so the first one in file order is used.
    for (std::uint32_t i = 1; i <= w.m().document()->header().numObjects && !composition; ++i)
        if (w.m().document()->chunk(i).classId == "CMPO") composition = i;
    ASSERT_TRUE(composition);
    // OTIO (Avid) is enabled only while a bin composition is selected, so this has to come before
    // the trigger.
    w.m().setSelection(TreeSelection::chunk(*composition));
    settleEvents();

    w.fakes.dialogs->saveAnswer = w.dir / "avid.otio";
    w.trigger(w.exports().otioAvidAction());
    // This flavour has no sheet in between: the file must be there once the trigger has settled.
    ASSERT_TRUE(fs::exists(w.dir / "avid.otio")) << w.m().statusMessage().toStdString();
    EXPECT_EQ(w.m().statusMessage(), "Exported Avid OTIO avid.otio");
    EXPECT_EQ(rootSchema(w.dir / "avid.otio"), "Timeline.1");

    // The same selection, but this kind opens the sheet first, so the export needs the sheet's
    // button as well.
    w.trigger(w.exports().otioDravisAction());
    exportThroughTheSheet(w, w.dir / "dravis.otio");
    EXPECT_EQ(w.m().statusMessage(), "Exported OTIO dravis.otio");
    EXPECT_EQ(rootSchema(w.dir / "dravis.otio"), "Timeline.1");
}

TEST(ExportWindowSamples, AnAAFCompositionsMarkersAsAvidText) {
    TOVRIN_SAMPLES_OR_SKIP(aafFiles, "aaf", tovrin::testing::withExtension({".aaf"}));
    const fs::path file = sampleNamed(aafFiles, "multiple-markers-over-transitions.aaf");
    ASSERT_FALSE(file.empty()) << "multiple-markers-over-transitions.aaf is not among the samples";
    ExportRig w;
    w.openAAF(file);
    w.trigger(w.exports().markersTXTAction());
    ASSERT_EQ(w.m().dravisExportKind(), ExportKind::markersTXT);
    // Composition and track are the model's own choice for this file. They are read while the
    // sheet is still open, so that the expected text is made from the same two.
    const std::string composition = w.m().dravisCompositionID();
    const int track = w.m().dravisTrackIndex();
    exportThroughTheSheet(w, w.dir / "markers.txt");

    const auto written = platform::readFile(w.dir / "markers.txt");
    const std::string text(written.begin(), written.end());
    // Renders the same markers directly with the exporter, so a difference can only come from what
    // the window passed on or how the file was written.
    const std::string expected = aaf::AAFAvidMarkerExport::renderAvidText(
        aaf::AAFAvidMarkerExport::makeContext(*w.m().aafDocument(), composition, track, false));
    EXPECT_EQ(text, expected);
    // A fixed count of line ends, so that two texts that are equal but empty or cut short would
    // not pass.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 59);
    EXPECT_EQ(w.m().statusMessage(), "Exported markers markers.txt");
}

TEST(ExportWindowSamples, AnXmemlSequenceAsCompanionOTIO) {
    TOVRIN_SAMPLES_OR_SKIP(xmeml, "xmeml", tovrin::testing::withExtension({".xml"}));
    const fs::path file = sampleNamed(xmeml, "premiere_example.xml");
    ASSERT_FALSE(file.empty()) << "premiere_example.xml is not among the samples";
    ExportRig w;
    w.m().openFile(file);
    settleEvents();
    ASSERT_TRUE(w.m().fcpDocument());
    // No browsing is needed: the document opens with its first sequence selected, and that is the
    // one exported.
    w.trigger(w.exports().otioDravisAction());
    exportThroughTheSheet(w, w.dir / "sequence.otio");
    EXPECT_EQ(rootSchema(w.dir / "sequence.otio"), "Timeline.1");
}

}  // namespace tovrin::test
