// The browser and the document on a real X server, with real key events:
// every root starts with a row selected, the path bar's root crumb keeps its
// name, Delete leaves a row selected to delete next, and the title says when
// there are unsaved changes.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MXFBuilder.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include <iterator>

#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "Tovrin/app/tests/xcb/XcbRig.hpp"
#include "Tovrin/model/PathLevelModel.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/MobGraphBins.hpp"
#include "Tovrin/ui/PathPropertiesPane.hpp"
#include "Tovrin/ui/PathTreePane.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;
using aaf::mobgraphtest::DocumentBuilder;
using aaf::mobgraphtest::mobID;
using avb::TreeSelection;

namespace {

// The path browser the window shows for an AAF, MXF or xmeml document.
PathTreePane& pathTree(Launched& w) {
    return *static_cast<PathTreePane*>(w.window().shownTreePane());
}

// The row the list shows selected, -1 for none.
int selectedRow(QListView& list) {
    const QModelIndexList selected = list.selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

// The width the crumbs that show take, as their own size hints ask.
int shownCrumbsWidth(const QList<QToolButton*>& crumbs) {
    int width = 0;
    for (QWidget* child : crumbs.front()->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden()) width += child->sizeHint().width();
    return width;
}

}  // namespace

// An AAF, an MXF and an xmeml root each start with their first row selected,
// in the list and in the properties pane: the first Down goes to the second
// row, Up at the first row stays there, and Ctrl+Down goes into the row.
TEST(XcbBrowser, EveryRootStartsWithItsFirstRowSelected) {
    tovrin::testing::TempDir dir;
    DocumentBuilder aaf;
    aaf.composition("Main Cut", mobID(1));
    aaf.composition("Second Cut", mobID(2));
    writeFile(dir / "Cut.aaf", aaf.bytes());
    writeFile(dir / "Header.mxf", aaf::testing::typedMXF());
    writeText(dir / "Cut.xml", xmemlText(2));
    struct Case {
        const char* file;
        const char* firstTitle;
        const char* secondTitle;
    };
    const Case cases[] = {
        {"Cut.aaf", "Compositions", "Storage"},
        {"Header.mxf", "Compositions", "Storage"},
        {"Cut.xml", "Cut 1", "Cut 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Launched w(dir / c.file);
        ASSERT_TRUE(w.ready);
        PathTreePane& tree = pathTree(w);
        QListView& list = *tree.list();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.hasFocus(); }, 2000));
        const PathBrowserSource& source = tree.source();
        auto selectedTitle = [&] {
            const int row = selectedRow(list);
            return row < 0 ? std::string("none") : tree.levelModel()->rowAt(row).title;
        };
        EXPECT_EQ(selectedTitle(), c.firstTitle);
        ASSERT_TRUE(source.selectionPath());
        EXPECT_EQ(*source.selectionPath(), tree.levelModel()->rowAt(0).path);
        auto* properties = static_cast<PathPropertiesPane*>(w.window().shownPropertiesPane());
        EXPECT_EQ(properties->title(), QString::fromUtf8(c.firstTitle));
        // A folder has no properties of its own; it is not "nothing selected".
        if (properties->showsPlaceholder()) {
            EXPECT_EQ(properties->placeholder()->title(), "No properties");
        }

        w.key(Qt::Key_Down);
        EXPECT_EQ(selectedTitle(), c.secondTitle);
        EXPECT_EQ(properties->title(), QString::fromUtf8(c.secondTitle));
        w.key(Qt::Key_Up);
        w.key(Qt::Key_Up);
        EXPECT_EQ(selectedTitle(), c.firstTitle);
        EXPECT_EQ(source.browsePath(), "/");

        const std::string first = tree.levelModel()->rowAt(0).path;
        w.key(Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(source.browsePath(), first);
        // A level that shows its own properties selects no row. When the
        // list takes the keyboard back (here from the properties pane, as
        // after a click there), Qt makes its first row current without
        // selecting it; the first Down still selects the first row.
        if (selectedRow(list) < 0 && tree.levelModel()->rowCount() > 0) {
            const std::string inner = tree.levelModel()->rowAt(0).path;
            w.window().shownPropertiesPane()->setFocus(Qt::MouseFocusReason);
            list.setFocus(Qt::TabFocusReason);
            settle();
            w.key(Qt::Key_Down);
            EXPECT_EQ(selectedRow(list), 0);
            ASSERT_TRUE(source.selectionPath());
            EXPECT_EQ(*source.selectionPath(), inner);
        }
        // Back at the root, the row of the level left is selected again.
        w.key(Qt::Key_Up, Qt::ControlModifier);
        EXPECT_EQ(source.browsePath(), "/");
        EXPECT_EQ(selectedTitle(), c.firstTitle);
    }
}

// Deep in a file with a long name, the path bar folds the middle levels and
// shortens the current title, but its root crumb shows the file's name, in
// a wide window and a narrow one, for an AAF file and for a bin.
TEST(XcbBrowser, ADeepPathBarKeepsTheRootsName) {
    tovrin::testing::TempDir dir;
    DocumentBuilder b;
    const std::string composition = b.composition("Main Cut", mobID(1));
    const std::string slot = b.slot(composition, 1);
    const std::string sequence = b.segment(slot, aaf::AAFClassIDs::sequence, aaf::AAFClassIDs::pictureDataDef, 100);
    const std::string group = b.add(sequence, "Alternates-0001", aaf::AAFClassIDs::sequence);
    const std::string deepest = b.add(group, "EssenceGroupTest.Exported.01", aaf::AAFClassIDs::sequence);
    b.add(deepest, "Choice-1", aaf::AAFClassIDs::filler);
    const fs::path file = dir / "essence_group_test.avid_media_composer.aaf";
    writeFile(file, b.bytes());

    Launched w(file);
    ASSERT_TRUE(w.ready);
    w.model().aafOpenPath(deepest);
    settle();
    PathTreePane& tree = pathTree(w);
    const QString rootName = QStringLiteral("essence_group_test.avid_media_composer");
    const QString currentTitle = QStringLiteral("EssenceGroupTest.Exported.01");
    for (const int width : {1600, 800}) {
        SCOPED_TRACE(width);
        w.window().resize(width, 760);
        settle(200);
        const QList<QToolButton*> crumbs = tree.crumbs();
        ASSERT_GE(crumbs.size(), 5);
        QToolButton* root = crumbs.front();
        QToolButton* current = crumbs.back();
        ASSERT_FALSE(root->isHidden());
        // The root shows its name's start, never a bare "…" or nothing;
        // cut, it keeps at least the room the current title has.
        EXPECT_TRUE(root->text().startsWith(rootName.left(3))) << root->text().toStdString();
        if (root->text() != rootName) {
            const QFontMetrics rootMetrics(root->font()), currentMetrics(current->font());
            EXPECT_GE(rootMetrics.horizontalAdvance(root->text()) + currentMetrics.averageCharWidth() * 2,
                      currentMetrics.horizontalAdvance(current->text()));
        }
        // Narrow, the pane leaves the title too little room.
        if (width == 800) {
            EXPECT_NE(current->text(), currentTitle);
        }
        EXPECT_TRUE(current->text().startsWith(currentTitle.left(2))) << current->text().toStdString();
        const QWidget* bar = crumbs.front()->parentWidget()->parentWidget();
        EXPECT_LE(shownCrumbsWidth(crumbs), bar->width());
        screenshot(w.window(), "browser-deep-aaf-path-" + std::to_string(width));
    }

    // A bin of the same long name, three levels down.
    const fs::path bin = dir / "essence_group_test.avid_media_composer.avb";
    writeFile(bin, binBytes(reelObjects(), reelRoot));
    w.model().openFile(bin);
    settle();
    ASSERT_TRUE(w.model().document());
    w.model().browseInto(TreeSelection::chunk(reelRoot));
    w.model().browseInto(TreeSelection::chunk(reelComposition));
    w.model().browseInto(TreeSelection::track(reelComposition, 0));
    w.model().browseInto(TreeSelection::chunk(7));
    w.window().resize(800, 760);
    settle(200);
    const QList<QToolButton*> crumbs = w.window().treePane()->crumbs();
    ASSERT_EQ(crumbs.size(), 5);
    EXPECT_TRUE(crumbs.front()->text().startsWith(rootName.left(3))) << crumbs.front()->text().toStdString();
    screenshot(w.window(), "browser-deep-bin-path-800");
}

// Delete, pressed again and again in a level, deletes the row that took the
// deleted one's place, then the last row, until the level is empty.
TEST(XcbBrowser, DeleteCanBePressedAgain) {
    tovrin::testing::TempDir dir;
    MobGraphBin bin;
    for (const char* name : {"A", "B", "C"}) bin.composition({bin.clips(1)}, std::nullopt, name);
    writeFile(dir / "Three.avb", bin.bytes());
    Launched w(dir / "Three.avb");
    ASSERT_TRUE(w.ready);
    // The composition a row names, after its kind: "Composition · B".
    const auto selected = [&] { return w.selectedRowTitle().section(QStringLiteral(" \u00B7 "), -1); };
    w.key(Qt::Key_Return);
    w.key(Qt::Key_Down);
    ASSERT_EQ(selected(), "B");
    w.key(Qt::Key_Delete);
    EXPECT_EQ(selected(), "C");
    EXPECT_TRUE(w.window().treePane()->list()->hasFocus());
    w.key(Qt::Key_Delete);
    EXPECT_EQ(selected(), "A");
    w.key(Qt::Key_Delete);
    EXPECT_EQ(w.window().treePane()->levelModel()->rowCount(), 0);
    EXPECT_FALSE(w.model().canDelete());
    EXPECT_EQ(w.model().browsePath().size(), 1u);
}

// The title says when there are unsaved changes, by Qt's convention: "[*]"
// in the window title and the window's modified state, which the title bar
// shows as "*" (and the toolbar's title too, which shows without a window
// manager). Save clears it, and a Save with nothing unsaved writes nothing.
TEST(XcbBrowser, TheTitleMarksUnsavedChanges) {
    tovrin::testing::TempDir dir;
    writeFile(dir / "Reel 3.avb", binBytes(reelObjects(), reelRoot));
    Launched w(dir / "Reel 3.avb");
    ASSERT_TRUE(w.ready);
    ContentView& window = w.window();
    auto* toolbarTitle = window.findChild<QLabel*>("window.title");
    ASSERT_NE(toolbarTitle, nullptr);
    EXPECT_EQ(window.windowTitle(), "Reel 3[*]");
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(w.handle()->title(), "Reel 3");
    EXPECT_EQ(toolbarTitle->text(), "Reel 3");

    w.model().setObjectProperty(reelComposition, "name", text("Edited"));
    settle();
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(w.handle()->title(), "Reel 3*");
    EXPECT_EQ(toolbarTitle->text(), "Reel 3*");
    screenshot(window, "browser-modified-title");

    const auto files = [&] {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
    };
    w.key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(w.model().statusMessage(), "Saved Reel 3.avb");
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(w.handle()->title(), "Reel 3");
    EXPECT_EQ(files(), 2u) << "the file and its backup";
    w.key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(w.model().statusMessage(), "No changes to save in Reel 3.avb");
    EXPECT_EQ(files(), 2u) << "no new backup";

    // Undo leaves the saved state, redo comes back to it.
    w.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(toolbarTitle->text(), "Reel 3*");
    w.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(toolbarTitle->text(), "Reel 3");
}

}  // namespace tovrin::test
