// The xmeml panes in the window under the offscreen platform: which panes
// show, the path bar, the read-only table, the keys of the focused list and
// the Go menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PathLevelModel.hpp"
#include "Tovrin/model/PathPropertiesModel.hpp"
#include "Tovrin/testsupport/AppRig.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/GoMenu.hpp"
#include "Tovrin/ui/PathPropertiesPane.hpp"
#include "Tovrin/ui/PathTreePane.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/TovrinApp.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;

namespace {

// Ids become path parts, as in "/seq1/V1/c1/m0" for the first marker of clip c1. Clip c1 has a
// marker and can be opened, while c2 has none and cannot; the Go menu cases depend on that
// difference.
const std::string cut =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">"
    "<sequence id=\"seq1\"><name>Main</name><duration>1500</duration><rate><timebase>25</timebase></rate>"
    "<marker><name>Hit</name><in>5</in></marker><media><video><track>"
    "<clipitem id=\"c1\"><name>Shot 1</name><start>0</start><end>100</end>"
    "<marker><name>Flash</name><comment>bright</comment><in>10</in><out>20</out></marker></clipitem>"
    "<clipitem id=\"c2\"><name>Shot 2</name><start>100</start><end>200</end></clipitem>"
    "</track></video></media></sequence>"
    "<sequence id=\"seq2\"><name>Second</name></sequence></xmeml>\n";

void settle() {
    settleEvents();
}

void doubleClick(QWidget* widget, QPoint at) {
    // A plain click goes first, as with a real mouse, so the row is selected even where the
    // double-click itself opens nothing.
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
}

// The application over fakes, for an xmeml document.
struct XmemlRig : AppRig {
    void openCut() {
        // The file's name matters: without its extension it is the text of the first crumb.
        writeText(dir / "Cut 5.xml", cut);
        m().openFile(dir / "Cut 5.xml");
        settle();
    }
    FCPTreePane& tree() { return *window().fcpTreePane(); }
    FCPPropertiesPane& properties() { return *window().fcpPropertiesPane(); }
    QListView& list() { return *tree().list(); }
    QRect rowRect(const std::string& path) {
        // Goes from path to row to rectangle, in the coordinates of the list's viewport, so clicks
        // have to be sent to the viewport and not to the list. The path must be a row of the level
        // now shown.
        return list().visualRect(tree().levelModel()->index(tree().levelModel()->rowOf(path)));
    }
    // Selects a row with a click, as a user would.
    void click(const std::string& path) {
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, rowRect(path).center());
        settle();
    }
    void focusList() {
        list().setFocus();
        settle();
        // Key tests mean nothing unless the list really has the focus. The assertion leaves only
        // this helper, not the test that called it.
        ASSERT_TRUE(list().hasFocus());
    }
};

}  // namespace

TEST(FCPPanes, ThePaneSetFollowsTheKindOpen) {
    XmemlRig w;
    // With nothing open the window shows the bin's panes. The xmeml panes already exist behind
    // them, so their placeholder texts can be read.
    EXPECT_EQ(w.window().shownTreePane(), w.window().treePane());
    EXPECT_EQ(w.window().shownPropertiesPane(), w.window().propertiesPane());
    EXPECT_EQ(w.tree().placeholder()->title(), "No FCP XML open");
    EXPECT_EQ(w.tree().placeholder()->detail(), "Open or drop an FCP7 / Premiere xmeml file.");
    EXPECT_EQ(w.properties().placeholder()->title(), "Nothing selected");
    EXPECT_EQ(w.properties().placeholder()->detail(), "Select a sequence, track, clip, or marker.");

    w.openCut();
    EXPECT_EQ(w.window().shownTreePane(), w.window().fcpTreePane());
    EXPECT_EQ(w.window().shownPropertiesPane(), w.window().fcpPropertiesPane());
    EXPECT_TRUE(w.list().isVisible());
    EXPECT_FALSE(w.tree().placeholder()->isVisible());
    EXPECT_EQ(w.tree().crumbs().size(), 1);
    EXPECT_EQ(w.tree().crumbs()[0]->text(), "Cut 5");
    EXPECT_FALSE(w.tree().backButton()->isEnabled());
    // The root starts with its first sequence selected, in the list and the pane.
    EXPECT_EQ(w.list().selectionModel()->selectedIndexes().value(0).row(), 0);
    EXPECT_EQ(w.properties().title(), "Main");
    // Selects the root itself without leaving its level; the subtitle then counts the document's
    // two sequences.
    w.m().setFcpSelectionPath("/");
    settle();
    EXPECT_EQ(w.properties().title(), "FCP XML");
    EXPECT_EQ(w.properties().subtitle(), "xmeml \u00B7 2 seq");
    EXPECT_FALSE(w.properties().showsPlaceholder());

    // A path the model cannot resolve: its header, and the placeholder.
    w.m().setFcpSelectionPath("/seq1/V9");
    settle();
    EXPECT_TRUE(w.properties().showsPlaceholder());
    // The title is the last part of the path that was not found, and the subtitle is the whole
    // path.
    EXPECT_EQ(w.properties().title(), "V9");
    EXPECT_EQ(w.properties().subtitle(), "/seq1/V9");

    // A new bin brings the bin's panes back.
    w.m().newBin();
    settle();
    EXPECT_EQ(w.window().shownTreePane(), w.window().treePane());
    EXPECT_FALSE(w.window().treePane()->placeholder()->isVisible());
    // The xmeml pane is itself hidden by now, so isVisible() would be false whatever its state.
    // isVisibleTo() asks whether the placeholder would show if the pane did.
    EXPECT_TRUE(w.tree().placeholder()->isVisibleTo(&w.tree()));
}

TEST(FCPPanes, TheTableIsReadOnlyAndTypesEveryValueAsString) {
    XmemlRig w;
    w.openCut();
    w.m().setFcpSelectionPath("/seq1");
    settle();
    const PathPropertiesModel& rows = *w.properties().rows();
    // Row 0 holds the column headings, which leaves seven rows of values.
    ASSERT_EQ(rows.rowCount(), 8);
    auto text = [&](int row, int role) { return rows.index(row).data(role).toString(); };
    EXPECT_EQ(text(0, PathPropertiesModel::KeyRole), "Key");
    EXPECT_EQ(text(0, PathPropertiesModel::TypeRole), "Type");
    EXPECT_EQ(text(0, PathPropertiesModel::ValueRole), "Value");
    // Starts at 1 to skip the heading row, whose type column reads "Type".
    for (int i = 1; i < rows.rowCount(); ++i) {
        EXPECT_EQ(text(i, PathPropertiesModel::TypeRole), "string") << i;
        EXPECT_FALSE(rows.flags(rows.index(i)) & Qt::ItemIsEditable);
    }
    EXPECT_EQ(text(1, PathPropertiesModel::KeyRole), "id");
    EXPECT_EQ(text(1, PathPropertiesModel::ValueRole), "seq1");
    EXPECT_EQ(w.properties().list()->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(w.properties().list()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST(FCPPanes, RowsOpenAndCrumbsGoBack) {
    XmemlRig w;
    w.openCut();
    // A double-click opens a sequence; the list keeps the keyboard.
    doubleClick(w.list().viewport(), w.rowRect("/seq1").center());
    settle();
    EXPECT_EQ(w.m().fcpBrowsePath(), "/seq1");
    EXPECT_TRUE(w.list().hasFocus());
    EXPECT_TRUE(w.tree().backButton()->isEnabled());
    // The chevron opens a track.
    QTest::mouseClick(w.list().viewport(), Qt::LeftButton, {},
                      BrowserRowDelegate::chevronRect(w.rowRect("/seq1/V1")).center());
    // The click lands on the chevron's part of the row, so one click is enough to open the track
    // where elsewhere it only selects.
    settle();
    EXPECT_EQ(w.m().fcpBrowsePath(), "/seq1/V1");
    // A click selects, and the properties follow.
    w.click("/seq1/V1/c1");
    EXPECT_EQ(w.m().fcpSelectionPath(), std::optional<std::string>("/seq1/V1/c1"));
    EXPECT_EQ(w.properties().title(), "Shot 1");
    // The context menu opens a clip with markers.
    auto menu = w.tree().rowMenu(w.tree().levelModel()->index(0));
    // A row that can be opened has a menu with the single item "Open"; for a row that cannot, such
    // as the marker below, the result is null.
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Open");
    menu->actions()[0]->trigger();
    settle();
    EXPECT_EQ(w.m().fcpBrowsePath(), "/seq1/V1/c1");

    // A marker has no chevron, ignores double-clicks and has no menu.
    const QModelIndex marker = w.tree().levelModel()->index(0);
    EXPECT_FALSE(marker.data(PathLevelModel::ExpandableRole).toBool());
    EXPECT_EQ(w.tree().rowMenu(marker), nullptr);
    doubleClick(w.list().viewport(), w.list().visualRect(marker).center());
    settle();
    EXPECT_EQ(w.m().fcpBrowsePath(), "/seq1/V1/c1");
    // The double-click opened nothing, but its first click still selected the marker.
    EXPECT_EQ(w.m().fcpSelectionPath(), std::optional<std::string>("/seq1/V1/c1/m0"));

    // Five crumbs; a click on the third goes to index 2, sliding in from the left.
    ASSERT_EQ(w.tree().crumbs().size(), 4);
    // The model opens a marker's path when told to, although its row offers no way in. That gives
    // the fifth crumb, after the file, the sequence, the track and the clip.
    w.m().fcpOpenPath("/seq1/V1/c1/m0");
    settle();
    const auto crumbs = w.tree().crumbs();
    ASSERT_EQ(crumbs.size(), 5);
    EXPECT_EQ(crumbs[4]->text(), "Marker");
    EXPECT_FALSE(crumbs[4]->isEnabled());
    EXPECT_EQ(crumbs[4]->toolTip(), "Current level");
    EXPECT_EQ(crumbs[1]->toolTip(), "Go to Main");
    // Animation is on for this one click only. The offset is read straight after it, before any
    // events run, while the slide is still at its start.
    Motion::setAnimationsEnabled(true);
    QTest::mouseClick(crumbs[2], Qt::LeftButton);
    const int offset = w.tree().slideOffset();
    Motion::setAnimationsEnabled(false);
    EXPECT_EQ(w.m().fcpBrowsePath(), "/seq1/V1");
    // A step of -1 means going back up, and it agrees with the negative offset, which puts the
    // level to the left.
    EXPECT_EQ(w.m().browseSlide(), -1);
    EXPECT_LT(offset, 0);
    // Leaves the slide time to finish, after which the list must rest at exactly 0.
    QTest::qWait(300);
    EXPECT_EQ(w.tree().slideOffset(), 0);

    // Back to "/", where Back is disabled.
    QTest::mouseClick(w.tree().backButton(), Qt::LeftButton);
    // Two steps up: from "/seq1/V1" to "/seq1", and from there to "/".
    QTest::mouseClick(w.tree().backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(w.m().fcpBrowsePath(), "/");
    EXPECT_FALSE(w.tree().backButton()->isEnabled());
    EXPECT_TRUE(w.list().hasFocus());
}

TEST(FCPPanes, KeysActOnTheFocusedListOnly) {
    XmemlRig w;
    w.openCut();
    w.click("/seq1");
    w.focusList();
    // The list's own monitor, without the Go menu's shortcuts.
    for (QAction* action : w.list().actions()) w.list().removeAction(action);

    // A key and the level expected after it.
    struct Case {
        const char* label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string level;
    };
    // The order matters, because each case starts at the level where the one before it ended. The
    // first opens "/seq1", the second returns to "/", the next two repeat that with the keypad
    // flag, and the last two must leave "/" as it is.
    const Case cases[] = {
        {"Ctrl+Down opens", Qt::Key_Down, Qt::ControlModifier, "/seq1"},
        {"Ctrl+Up goes back", Qt::Key_Up, Qt::ControlModifier, "/"},
        {"with the keypad flag too", Qt::Key_Right, Qt::ControlModifier | Qt::KeypadModifier, "/seq1"},
        {"Ctrl+Left with the keypad flag", Qt::Key_Left, Qt::ControlModifier | Qt::KeypadModifier, "/"},
        {"Shift+Ctrl+Down is not the key", Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, "/"},
        {"Alt+Up is not the key", Qt::Key_Up, Qt::AltModifier, "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Selected anew for each key. At "/" this is the row that opens; at "/seq1" it is the
        // level itself.
        w.m().setFcpSelectionPath(std::string("/seq1"));
        settle();
        QTest::keyClick(&w.list(), c.key, c.modifiers);
        settle();
        EXPECT_EQ(w.m().fcpBrowsePath(), c.level);
        EXPECT_TRUE(w.list().hasFocus());
    }

    // Space does nothing here: no level change and no mob graph.
    w.m().setFcpSelectionPath(std::string("/seq1"));
    // Kept to compare after the key: a changed token would mean that Space had asked for the
    // browser's focus.
    const auto token = w.m().browserFocusToken();
    QTest::keyClick(&w.list(), Qt::Key_Space);
    settle();
    EXPECT_EQ(w.m().browserFocusToken(), token);
    EXPECT_EQ(w.m().fcpBrowsePath(), "/");
    EXPECT_FALSE(w.m().showMobGraph());

    // A text field keeps its keys, the Go menu's shortcuts included.
    w.app->goMenu()->attachShortcutsTo(&w.list());
    // The field sits in the same window as the list, so shortcuts that reached beyond the focused
    // list would show up here.
    auto* field = new QLineEdit(w.window().centralWidget());
    field->show();
    field->setFocus();
    settle();
    ASSERT_TRUE(field->hasFocus());
    // "/seq1" is still selected, so either key would open it if the browser received it.
    QTest::keyClick(field, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Right, Qt::ControlModifier);
    settle();
    EXPECT_EQ(w.m().fcpBrowsePath(), "/");
    w.m().fcpOpenPath("/seq1");
    settle();
    // The field is given the focus again because the level has just been changed. At "/seq1" the
    // next key would lead back to "/" if the browser acted on it.
    field->setFocus();
    settle();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Up, Qt::ControlModifier);
    settle();
    EXPECT_EQ(w.m().fcpBrowsePath(), "/seq1");
    delete field;
}

TEST(FCPPanes, TheGoMenuActsOnTheXmemlBrowser) {
    XmemlRig w;
    GoMenu& go = *w.app->goMenu();
    // The order is Enclosing Folder, Open Selection, Back, Forward / Open, and the lists in the
    // cases below follow it.
    auto states = [&] {
        return std::vector<bool>{go.enclosingFolderAction()->isEnabled(), go.openSelectionAction()->isEnabled(),
                                 go.backAction()->isEnabled(), go.forwardAction()->isEnabled()};
    };
    EXPECT_EQ(go.menu()->title(), "&Go");
    EXPECT_EQ(go.enclosingFolderAction()->text(), "Enclosing Folder");
    EXPECT_EQ(go.openSelectionAction()->text(), "Open Selection");
    EXPECT_EQ(go.backAction()->text(), "Back");
    EXPECT_EQ(go.forwardAction()->text(), "Forward / Open");
    EXPECT_EQ(go.enclosingFolderAction()->shortcut().toString(QKeySequence::NativeText), "Ctrl+Up");
    EXPECT_EQ(go.forwardAction()->shortcut().toString(QKeySequence::NativeText), "Ctrl+Right");
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false}));  // nothing open

    // A bin that is open first is set aside by the xmeml document.
    w.m().newBin();
    settle();
    // Whether a new bin has something to open is asked of the model and not assumed, so the
    // expectations hold either way. At the bin's root, Enclosing Folder and Back must be disabled
    // in both.
    const bool binOpens = w.m().canOpenSelection();
    EXPECT_EQ(states(), (std::vector<bool>{false, binOpens, false, binOpens}));
    // Its shortcuts act on the focused bin list too.
    QListView* binList = w.window().treePane()->list();
    binList->setFocus();
    settle();
    QTest::keyClick(binList, Qt::Key_Down, Qt::ControlModifier);
    // One level deep if the selection could be opened, otherwise still at the root. The Ctrl+Up
    // that follows must end at the root in either case.
    EXPECT_EQ(w.m().browsePath().size(), binOpens ? 1u : 0u);
    QTest::keyClick(binList, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_TRUE(w.m().browsePath().empty());
    w.openCut();
    struct Case {
        std::string level;
        std::optional<std::string> selection;
        std::vector<bool> enabled;
    };
    // Going up is possible at every level but "/", which sets the first and third values. Opening
    // needs a selected row with something inside: c1 has a marker and qualifies, while c2, or the
    // level itself, does not.
    const Case cases[] = {
        {"/", "/", {false, false, false, false}},
        {"/", "/seq1", {false, true, false, true}},
        {"/seq1/V1", "/seq1/V1", {true, false, true, false}},
        {"/seq1/V1", "/seq1/V1/c2", {true, false, true, false}},
        {"/seq1/V1", "/seq1/V1/c1", {true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level + " " + c.selection.value_or("none"));
        // The level is opened only when it differs, and before the selection is set, so that the
        // selection of the case is the one that counts.
        if (w.m().fcpBrowsePath() != c.level) w.m().fcpOpenPath(c.level);
        w.m().setFcpSelectionPath(c.selection);
        settle();
        EXPECT_EQ(states(), c.enabled);
    }
    // Chosen from the menu, the items act on the xmeml browser.
    go.forwardAction()->trigger();
    EXPECT_EQ(w.m().fcpBrowsePath(), "/seq1/V1/c1");
    go.enclosingFolderAction()->trigger();
    EXPECT_EQ(w.m().fcpBrowsePath(), "/seq1/V1");
    go.backAction()->trigger();
    // Back goes to the level above, not to the clip that was visited just before.
    EXPECT_EQ(w.m().fcpBrowsePath(), "/seq1");
    // The bin opened earlier is not affected: its browse path is still empty after all these
    // steps.
    EXPECT_TRUE(w.m().browsePath().empty());
}

}  // namespace tovrin::test
