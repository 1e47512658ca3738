// Changing and saving from the window: which commands are enabled, the keys
// of the focused bin list, the delete item of a row, and the question asked
// before a window with unsaved changes closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "Tovrin/model/BrowserLevelModel.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/AppRig.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/DocumentCommands.hpp"
#include "Tovrin/ui/EllipsisMenuButton.hpp"
#include "Tovrin/ui/GoMenu.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/QtServices.hpp"
#include "Tovrin/ui/TovrinApp.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/Kelmar.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;
using avb::TreeSelection;

namespace {

void settle() {
    settleEvents();
}

// The application over fakes, for a bin.
struct BinRig : AppRig {
    // Fetched from the window at each call. The tree pane must exist, since the pointers are
    // followed unchecked.
    QListView& list() { return *window().treePane()->list(); }
    // Leaves the browse path empty, with the bin's root as a row. Tests that need the objects
    // inside browse into reelRoot next, which makes the path one step long.
    void openReel() {
        writeFile(dir / "Reel 3.avb", binBytes(reelObjects(), reelRoot));
        m().openFile(dir / "Reel 3.avb");
        settle();
    }
    // Finds a row of the level on show by its encoded id: "c:9" is chunk 9 and "t:9:0" is track 0
    // of chunk 9. The id must decode, as the result is dereferenced, and the test must first
    // browse to the level that holds the row.
    QModelIndex row(const std::string& id) {
        const auto* level = window().treePane()->levelModel();
        return level->index(level->rowOf(*avb::AVBBrowsePath::decode(id)));
    }
    // Uses the same encoding that row() reads. The word "none" keeps an empty selection apart from
    // every id.
    std::string selected() { return m().selection() ? avb::AVBBrowsePath::encode(*m().selection()) : "none"; }
    // Key tests need the list to hold the focus first. A failed ASSERT here returns from this
    // helper, not from the test that called it.
    void focusList() {
        list().setFocus();
        settle();
        ASSERT_TRUE(list().hasFocus());
    }
};

// Save, Save As, Undo, Redo, Delete, then the four Go items; the toolbar's
// four buttons must agree with the menu's.
std::vector<bool> enabledStates(BinRig& w) {
    const DocumentCommands& c = *w.app->commands();
    const GoMenu& go = *w.app->goMenu();
    // These checks run for each case that asks for the states. As EXPECTs they report a
    // disagreement and still let the menu's states be returned and compared.
    EXPECT_EQ(w.window().saveAction()->isEnabled(), c.saveAction()->isEnabled());
    EXPECT_EQ(w.window().saveAsAction()->isEnabled(), c.saveAsAction()->isEnabled());
    EXPECT_EQ(w.window().undoAction()->isEnabled(), c.undoAction()->isEnabled());
    EXPECT_EQ(w.window().redoAction()->isEnabled(), c.redoAction()->isEnabled());
    return {
        c.saveAction()->isEnabled(),           c.saveAsAction()->isEnabled(), c.undoAction()->isEnabled(),
        c.redoAction()->isEnabled(),           c.deleteAction()->isEnabled(), go.enclosingFolderAction()->isEnabled(),
        go.openSelectionAction()->isEnabled(), go.backAction()->isEnabled(),  go.forwardAction()->isEnabled()};
}

}  // namespace

TEST(EditingWindow, CommandsAreEnabledByWhatIsOpenAndSelected) {
    BinRig w;
    const DocumentCommands& c = *w.app->commands();
    // The tooltips checked below repeat these shortcuts in brackets, in the same native form.
    EXPECT_EQ(c.saveAction()->shortcut().toString(QKeySequence::NativeText), "Ctrl+S");
    EXPECT_EQ(c.saveAsAction()->shortcut().toString(QKeySequence::NativeText), "Ctrl+Shift+S");
    EXPECT_EQ(c.undoAction()->shortcut().toString(QKeySequence::NativeText), "Ctrl+Z");
    EXPECT_EQ(c.redoAction()->shortcut().toString(QKeySequence::NativeText), "Ctrl+Shift+Z");
    EXPECT_EQ(c.saveAsAction()->text(), "Save As\u2026");
    EXPECT_EQ(w.window().saveAction()->toolTip(), "Save (Ctrl+S)");
    EXPECT_EQ(w.window().saveAsAction()->toolTip(), "Save As\u2026 (Ctrl+Shift+S)");
    EXPECT_EQ(w.window().undoAction()->toolTip(), "Undo (Ctrl+Z)");
    EXPECT_EQ(w.window().redoAction()->toolTip(), "Redo (Ctrl+Shift+Z)");

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<bool> enabled;
    };
    // One window runs through the whole table, and each case starts from what the one before it
    // left: "the edit undone" needs "an edit made", and its redo is still there in "a track row
    // selected". Reordering or removing a case changes what the later ones expect.
    const std::vector<Case> cases = {
        {"nothing open", [] {}, {false, false, false, false, false, false, false, false, false}},
        // Save asks a new bin for its file, as Save As does.
        {"a new bin", [&] { w.m().newBin(); }, {true, true, false, false, false, false, true, false, true}},
        {"the root selected", [&] { w.openReel(); }, {true, true, false, false, false, false, true, false, true}},
        {"an object selected",
         [&] {
             // One step into the bin gives Enclosing Folder and Back something to do, and a
             // selected object gives Delete its target, so those three turn on compared with the
             // root case.
             w.m().browseInto(TreeSelection::chunk(reelRoot));
             w.m().setSelection(TreeSelection::chunk(reelComposition));
         },
         {true, true, false, false, true, true, true, true, true}},
        {"an edit made",
         [&] { w.m().setObjectProperty(reelComposition, "name", text("Edited")); },
         {true, true, true, false, true, true, true, true, true}},
        {"the edit undone", [&] { w.m().undo(); }, {true, true, false, true, true, true, true, true, true}},
        {"a track row selected",
         [&] {
             // A track row can be opened but not deleted, so Delete turns off while Open Selection
             // stays on. Browsing doesn't disturb the undo history: redo remains enabled from the
             // edit undone before.
             w.m().browseInto(TreeSelection::chunk(reelComposition));
             w.m().setSelection(TreeSelection::track(reelComposition, 0));
         },
         {true, true, false, true, false, true, true, true, true}},
        {"an AAF document",
         [&] {
             // Should opening the AAF ask about the bin, the answer is to drop its changes, so
             // that the document can be replaced.
             w.fakes.prompt->answer = Prompt::Answer::discard;
             writeEmptyAAF(w.dir / "a.aaf");
             w.m().openFile(w.dir / "a.aaf");
             // The fake job queue holds work until it is released, so the AAF's opening is let
             // through here. The bin and xmeml cases need no such step.
             w.fakes.jobs->releaseNext();
         },
         // At the root, its first row (Compositions) selected: it opens.
         {true, true, false, false, false, false, true, false, true}},
        {"an xmeml document",
         [&] {
             // Save and Save As are both off for this document, as they are with nothing open,
             // though it can still be browsed.
             writeText(w.dir / "a.xml", xmemlText(1));
             w.m().openFile(w.dir / "a.xml");
         },
         // At the xmeml root, its first sequence selected: it opens.
         {false, false, false, false, false, false, true, false, true}},
    };
    // Here `c` is a case and hides the commands reference of the same name.
    for (const auto& c : cases) {
        // The trace also covers the toolbar checks made inside enabledStates, which could not name
        // the case themselves.
        SCOPED_TRACE(c.name);
        c.arrange();
        settle();
        EXPECT_EQ(enabledStates(w), c.enabled);
    }
}

TEST(EditingWindow, TheFocusedBinListTakesDeleteAndTheGoKeys) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool deletes;
        // Each case starts at depth 1, inside the root. Going back gives 0, opening the
        // composition gives 2, and a deletion or an ignored key leaves 1.
        std::size_t depth;  // of the browse path after the key
    };
    // Arrow keys can arrive with the keypad flag set, as they do on macOS, so the flag must not
    // stop a match, while an added Shift must.
    const Case cases[] = {
        {"Delete deletes", Qt::Key_Delete, Qt::NoModifier, true, 1},
        {"Backspace deletes", Qt::Key_Backspace, Qt::NoModifier, true, 1},
        {"Shift+Delete does nothing", Qt::Key_Delete, Qt::ShiftModifier, false, 1},
        {"Ctrl+Delete does nothing", Qt::Key_Delete, Qt::ControlModifier, false, 1},
        {"Ctrl+Up goes back", Qt::Key_Up, Qt::ControlModifier, false, 0},
        {"Ctrl+Left with the keypad flag goes back", Qt::Key_Left, Qt::ControlModifier | Qt::KeypadModifier, false, 0},
        {"Ctrl+Down opens", Qt::Key_Down, Qt::ControlModifier, false, 2},
        {"Ctrl+Down with the keypad flag opens", Qt::Key_Down, Qt::ControlModifier | Qt::KeypadModifier, false, 2},
        {"Ctrl+Shift+Down does nothing", Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each key, as a deletion or a browse step would spoil the start of the next
        // case.
        BinRig w;
        w.openReel();
        // Inside the root with the composition selected, every key in the table has something to
        // act on, so a key that does nothing was really ignored.
        w.m().browseInto(TreeSelection::chunk(reelRoot));
        w.m().setSelection(TreeSelection::chunk(reelComposition));
        settle();
        w.focusList();
        QTest::keyClick(&w.list(), c.key, c.modifiers);
        settle();
        // The reel starts with 12 objects. The check asks for any drop and not for a number, so it
        // doesn't depend on what else goes with the composition.
        EXPECT_EQ(w.m().document()->header().numObjects < 12, c.deletes);
        EXPECT_EQ(w.m().browsePath().size(), c.depth);
    }
}

TEST(EditingWindow, TextFieldsAndModalDialogsKeepTheBrowserKeys) {
    BinRig w;
    w.openReel();
    w.m().browseInto(TreeSelection::chunk(reelRoot));
    w.m().setSelection(TreeSelection::chunk(reelComposition));
    settle();

    // A text field of the window keeps Delete and the Ctrl-arrows for itself.
    auto* field = new QLineEdit(QStringLiteral("text"), w.window().centralWidget());
    // A child added to a window already on show stays hidden until shown, and a hidden field
    // cannot take the focus.
    field->show();
    field->setFocus();
    settle();
    ASSERT_TRUE(field->hasFocus());
    // With the cursor at the start, Delete turns "text" into "ext". At the end it would remove
    // nothing, and the check below couldn't show that the field got the key.
    field->setCursorPosition(0);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClick(field, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "ext");
    EXPECT_EQ(w.m().document()->header().numObjects, 12u);
    EXPECT_EQ(w.m().browsePath().size(), 1u);
    // Removed before the second half, so that the focus can go back to the list.
    delete field;

    // Behind a window-modal dialog the list hears nothing.
    w.focusList();
    // The parent matters: a window-modal dialog blocks the window it belongs to.
    QDialog dialog(&w.window());
    dialog.setWindowModality(Qt::WindowModal);
    // Unlike exec(), open() returns at once, so the test can go on sending keys.
    dialog.open();
    settle();
    // Sent to the window and not straight to the list, so the keys take the route of typed ones
    // and meet the dialog's modality. In the focused list, the same two keys would delete the
    // composition and go back.
    QTest::keyClick(w.window().windowHandle(), Qt::Key_Delete);
    QTest::keyClick(w.window().windowHandle(), Qt::Key_Up, Qt::ControlModifier);
    settle();
    EXPECT_EQ(w.m().document()->header().numObjects, 12u);
    EXPECT_EQ(w.m().browsePath().size(), 1u);
    dialog.reject();
}

TEST(EditingWindow, AnObjectRowsContextItemSelectsAndDeletesIt) {
    BinRig w;
    w.openReel();
    // Root level: the root row has no delete item.
    const auto rootMenu = w.window().treePane()->rowMenu(w.row("c:12"));
    ASSERT_NE(rootMenu, nullptr);
    for (const QAction* item : rootMenu->actions()) EXPECT_FALSE(item->text().startsWith("Delete"));
    w.m().browseInto(TreeSelection::chunk(reelRoot));
    settle();
    auto menu = w.window().treePane()->rowMenu(w.row("c:9"));
    ASSERT_NE(menu, nullptr);
    // The delete item is the last of the menu and names the kind of object in the row.
    EXPECT_EQ(menu->actions().back()->text(), "Delete Composition\u2026");

    w.m().browseInto(TreeSelection::chunk(reelComposition));
    settle();
    const auto trackMenu = w.window().treePane()->rowMenu(w.row("t:9:0"));
    ASSERT_NE(trackMenu, nullptr);
    for (const QAction* item : trackMenu->actions()) EXPECT_FALSE(item->text().startsWith("Delete"));
    // The path now runs root, composition, track 0, chunk 7, and the clips #6 and #8 are rows of
    // that level.
    w.m().browseInto(TreeSelection::track(reelComposition, 0));
    w.m().browseInto(TreeSelection::chunk(7));
    settle();
    // This menu is made for #6 before the selection moves to #8, which is what lets the test tell
    // the two apart.
    auto clipMenu = w.window().treePane()->rowMenu(w.row("c:6"));
    ASSERT_NE(clipMenu, nullptr);
    EXPECT_EQ(clipMenu->actions().back()->text(), "Delete Source Clip\u2026");

    // The item deletes its own row, not the one selected.
    w.m().setSelection(TreeSelection::chunk(8));
    clipMenu->actions().back()->trigger();
    settle();
    // Eleven characters take in the space after the number, so "#60" would not pass for "#6".
    EXPECT_EQ(w.m().statusMessage().left(11), "Deleted #6 ");
    EXPECT_LT(w.m().document()->header().numObjects, 12u);
    // The clip that was #8 takes the deleted row's place, renumbered, and is selected.
    EXPECT_EQ(w.m().browsePath().back(), TreeSelection::chunk(6));
    // With #6 gone, the numbers above it drop by one: the browsed chunk 7 is now 6, and the clip
    // that was 8 is now 7.
    EXPECT_EQ(w.selected(), "c:7");
    EXPECT_EQ(w.list().selectionModel()->selectedIndexes().value(0).row(), 0);
}

TEST(EditingWindow, ClosingWithUnsavedChangesAsksFirst) {
    BinRig w;
    w.openReel();
    w.m().setObjectProperty(reelComposition, "name", text("Edited"));
    w.fakes.prompt->answer = Prompt::Answer::cancel;
    // close() returns false when the window refuses it. Cancel must leave both the window and its
    // document as they were.
    EXPECT_FALSE(w.window().close());
    EXPECT_EQ(w.fakes.prompt->asked, 1);
    EXPECT_TRUE(w.window().isVisible());
    EXPECT_TRUE(w.m().document());

    w.fakes.prompt->answer = Prompt::Answer::discard;
    w.app->quitAction()->trigger();
    // The count runs on from the first attempt, so 2 means that quitting asked once more.
    EXPECT_EQ(w.fakes.prompt->asked, 2);
    EXPECT_FALSE(w.window().isVisible());
}

TEST(EditingWindow, TheQuestionBoxNamesTheDocument) {
    QWidget window;
    // The box is built but not opened, so nothing waits for an answer.
    auto box = QtPrompt::makeUnsavedChangesBox("Reel 3.avb", &window);
    EXPECT_EQ(box->text(), "Save changes to \"Reel 3.avb\"?");
    EXPECT_EQ(box->informativeText(), "Your changes will be lost if you don't save them.");
    // The cast gives both sides one type, as defaultButton() returns a QPushButton and button() a
    // QAbstractButton. Return therefore means Save, and Escape means Cancel, which loses nothing.
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Save));
    EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Cancel));
    EXPECT_NE(box->button(QMessageBox::Discard), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
}

}  // namespace tovrin::test

namespace tovrin::test {

TEST(EditingWindow, AFirstBinOffersItsConversionInThePropertiesHeader) {
    BinRig w;
    w.openReel();
    // The same button is kept across both documents, so the checks below follow it as it is shown
    // and hidden again.
    EllipsisMenuButton* menu = w.window().propertiesPane()->binfMenu();
    EXPECT_TRUE(menu->isHidden()) << "an ABIN has no BINF menu";

    // References count objects from 1: the BINF is object 3, the root given to binBytes, and it
    // points at the ATTRs 2 and 1. Nothing here refers to the fourth object.
    const std::vector<FixtureObject> objects = {
        object("ATTR"), object("ATTR"),
        object("BINF", props({{"attributes", avb::AVBValue::ref(2)}, {"binf_attributes", avb::AVBValue::ref(1)}})),
        object("ATTR")};
    writeFile(w.dir / "First.avb", binBytes(objects, 3));
    w.m().openFile(w.dir / "First.avb");
    settle();
    EXPECT_FALSE(menu->isHidden());
    EXPECT_EQ(menu->toolTip(), "Convert First Bin to Bin");
    EXPECT_EQ(menu->accessibleName(), "BINF actions");
    QMenu* items = menu->rebuiltMenu();
    ASSERT_EQ(items->actions().size(), 1);
    EXPECT_EQ(items->actions()[0]->text(), "Convert BINF \u2192 ABIN");
    items->actions()[0]->trigger();
    settle();
    EXPECT_EQ(w.m().statusMessage(), "Converted BINF \u2192 ABIN");
    EXPECT_TRUE(menu->isHidden());

    // Ctrl+Z is typed into the list, which shows that the undo shortcut works while the list has
    // the focus. The window has to be active for that.
    w.window().activateWindow();
    w.focusList();
    QTest::keyClick(&w.list(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(w.m().statusMessage(), "Undo");
    // Undo brings back the old root under its old number, and the object count returns to the four
    // written above.
    EXPECT_EQ(w.m().document()->chunk(3).classId, "BINF");
    EXPECT_EQ(w.m().document()->header().numObjects, 4u);
}

}  // namespace tovrin::test
