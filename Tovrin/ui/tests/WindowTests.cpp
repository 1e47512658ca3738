// The window under the offscreen platform: what it shows and how it answers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "Tovrin/model/BrowserLevelModel.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/PathBar.hpp"
#include "Tovrin/ui/PathPropertiesPane.hpp"
#include "Tovrin/ui/PathTreePane.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/QtServices.hpp"
#include "Tovrin/ui/ToastStackView.hpp"
#include "Tovrin/ui/TovrinApp.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "aaf/Ostrel.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/Kelmar.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;
using avb::TreeSelection;

namespace {

// A real double-click: the press and release of the first click, then the
// second press that the platform reports as a double-click.
void doubleClick(QWidget* widget, QPoint at) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
}

// A window over a model with fake services, shown and active.
struct WindowRig {
    // Members are built in this order and destroyed in reverse: the window holds a pointer to the
    // rig's model, so the rig has to come first and outlive it.
    ModelRig rig;
    ContentView window{rig.model.get()};
    tovrin::testing::TempDir dir;

    WindowRig() {
        window.show();
        window.activateWindow();
        // An ASSERT macro returns from its function, which a constructor does not allow, so a
        // window that fails to show is recorded here and the test carries on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    DocumentModel& model() { return *rig; }
    TreePane& tree() { return *window.treePane(); }
    QListView& list() { return *tree().list(); }
    fs::path reel(const std::string& name = "Reel 3.avb") {
        writeFile(dir / name, binBytes(reelObjects(), reelRoot));
        return dir / name;
    }
    // Opens a file and sees it through: queued jobs wait in the fake runner until released, and
    // the loop asks again after each one, so a job queued by another is run too.
    void open(const fs::path& path) {
        model().openFile(path);
        while (rig.jobs->pending()) rig.jobs->releaseNext();
        settle();
    }
    // Several rounds, because handling one event can post another that a single pass may leave for
    // later.
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // Finds a row by its encoded id, such as "c:12" for chunk 12 or "t:9:0" for track 0 of chunk
    // 9. An id that does not decode gives an invalid index.
    QModelIndex row(const std::string& id) {
        auto selection = avb::AVBBrowsePath::decode(id);
        return selection ? tree().levelModel()->index(tree().levelModel()->rowOf(*selection)) : QModelIndex();
    }
    std::string selected() { return model().selection() ? avb::AVBBrowsePath::encode(*model().selection()) : "none"; }
    // The list has the keyboard and its selected row is in view.
    void expectFocusedOnSelection() {
        settle();
        EXPECT_TRUE(list().hasFocus());
        const QModelIndex current = list().currentIndex();
        // A failed ASSERT leaves only this helper, not the calling test; it keeps the lines below
        // from using an invalid index.
        ASSERT_TRUE(current.isValid());
        // The list's current row and the model's selection are kept separately, so both are
        // encoded to the same text form and compared.
        EXPECT_EQ(avb::AVBBrowsePath::encode(tree().levelModel()->selectionAt(current.row())), selected());
        // Intersecting is enough: a row partly cut off by the edge of the viewport still counts as
        // in view.
        EXPECT_TRUE(list().viewport()->rect().intersects(list().visualRect(current)));
    }
};

}  // namespace

TEST(Window, NothingOpen) {
    ModelRig rig;
    ContentView window(rig.model.get());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // "[*]" is Qt's place for the unsaved-changes mark. windowTitle() returns it as written,
    // whether or not the window is modified, so the modified state is checked on its own.
    EXPECT_EQ(window.windowTitle(), "Tovrin[*]");
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(window.titleText(), "Tovrin");
    EXPECT_EQ(window.minimumSize(), QSize(800, 560));
    EXPECT_TRUE(window.newBinAction()->isEnabled());
    EXPECT_TRUE(window.openAction()->isEnabled());
    EXPECT_EQ(window.openAction()->toolTip(), "Open\u2026 (Ctrl+O)");
    EXPECT_EQ(window.newBinAction()->toolTip(), "New empty bin");
    EXPECT_TRUE(window.treePane()->placeholder()->isVisible());
    EXPECT_EQ(window.treePane()->placeholder()->title(), "No file open");
    EXPECT_EQ(window.treePane()->placeholder()->detail(), "Open or drop an AVB, AAF, MXF or FCP 7 XML file.");
    EXPECT_TRUE(window.propertiesPane()->showsPlaceholder());
    EXPECT_EQ(window.propertiesPane()->placeholder()->title(), "Nothing selected");
    EXPECT_EQ(window.propertiesPane()->title(), "Properties");
    EXPECT_EQ(window.propertiesPane()->subtitle(), "Select a node");
    EXPECT_FALSE(window.treePane()->backButton()->isEnabled());
    ASSERT_EQ(window.treePane()->crumbs().size(), 1);
    EXPECT_EQ(window.treePane()->crumbs()[0]->text(), "Document");
    // The last crumb is the level already shown, so it is disabled; with nothing open, the first
    // crumb is also the last.
    EXPECT_FALSE(window.treePane()->crumbs()[0]->isEnabled());
    EXPECT_EQ(window.statusBarView()->status(), DocumentModel::initialStatus);
    EXPECT_TRUE(window.statusBarView()->summary().isEmpty());
}

// Opens one document of each kind in the same window, so each step also checks that the summary
// and titles of the previous document are replaced.
TEST(Window, SummariesAndTitles) {
    WindowRig w;
    w.model().newBin();
    WindowRig::settle();
    EXPECT_EQ(w.window.statusBarView()->summary(), "root #4  \u00B7  4 objs  \u00B7  LE");
    // A new bin has a summary but no file yet, so the title stays the application's name.
    EXPECT_EQ(w.window.windowTitle(), "Tovrin[*]");

    avb::Kelmar::newBin(avb::AVBByteOrder::big)->save(w.dir / "Reel 3.v2.avb");
    w.open(w.dir / "Reel 3.v2.avb");
    EXPECT_EQ(w.window.statusBarView()->summary(), "root #4  \u00B7  4 objs  \u00B7  BE");
    // Only the last extension is dropped: "Reel 3.v2.avb" becomes "Reel 3.v2", not "Reel 3".
    EXPECT_EQ(w.window.windowTitle(), "Reel 3.v2[*]");
    EXPECT_EQ(w.window.titleText(), "Reel 3.v2");
    EXPECT_EQ(w.window.statusBarView()->status(), "Loaded Reel 3.v2.avb \u2014 4 objects");

    aaf::Ostrel::makeEmpty()->saveToURL(w.dir / "Edit.aaf");
    w.open(w.dir / "Edit.aaf");
    // The expected count is read from the opened document, so the test does not depend on how many
    // objects an empty AAF file holds.
    const auto aafCount = QString::number(w.model().aafDocument()->objects().size());
    EXPECT_EQ(w.window.statusBarView()->summary(), "AAF-SS  \u00B7  " + aafCount + " objs");
    EXPECT_EQ(w.window.windowTitle(), "Edit[*]");
    // The cast gives both sides the same pointer type, so this compares which widget is shown.
    EXPECT_EQ(w.window.shownTreePane(), static_cast<QWidget*>(w.window.aafTreePane()));
    EXPECT_EQ(w.window.shownPropertiesPane(), static_cast<QWidget*>(w.window.aafPropertiesPane()));

    if (makeMXF(w.dir / "clip.mxf")) {
        w.open(w.dir / "clip.mxf");
        // An MXF file is reached through the same aafDocument() as an AAF file; the summary's
        // first part tells them apart.
        const auto mxfCount = QString::number(w.model().aafDocument()->objects().size());
        EXPECT_EQ(w.window.statusBarView()->summary(), "MXF/KLV  \u00B7  " + mxfCount + " objs");
    } else {
        // This marks the test as failed without ending it, so the XML part below still runs.
        ADD_FAILURE() << "ffmpeg could not make an MXF file";
    }

    writeText(w.dir / "cut.xml", xmemlText(2));
    w.open(w.dir / "cut.xml");
    EXPECT_EQ(w.window.statusBarView()->summary(), "XMEML  \u00B7  2 seq");
    EXPECT_EQ(w.window.shownTreePane(), static_cast<QWidget*>(w.window.fcpTreePane()));
}

// Walks two levels down and back up by mouse alone. After each move the browse path, the
// selection, the crumbs and the keyboard focus must agree; there is one crumb more than there are
// entries in the path, since the root level has a crumb but no entry.
TEST(Window, TheTreePaneEntersAndReturns) {
    WindowRig w;
    w.open(w.reel());
    EXPECT_EQ(w.tree().crumbs()[0]->text(), "Reel 3");
    EXPECT_EQ(w.tree().crumbs()[0]->toolTip(), "Current level");
    EXPECT_EQ(w.window.propertiesPane()->subtitle(), "#12 \u00B7 ABIN");

    // The chevron of the root row opens it.
    const QRect rootRect = w.list().visualRect(w.row("c:12"));
    // The click point is worked out from the row's rectangle by the delegate's own function, so it
    // hits the chevron wherever the row is laid out.
    QTest::mouseClick(w.list().viewport(), Qt::LeftButton, {}, BrowserRowDelegate::chevronRect(rootRect).center());
    EXPECT_EQ(w.model().browsePath().size(), 1u);
    EXPECT_EQ(w.selected(), "c:10");
    w.expectFocusedOnSelection();
    EXPECT_TRUE(w.tree().backButton()->isEnabled());
    ASSERT_EQ(w.tree().crumbs().size(), 2);
    EXPECT_EQ(w.tree().crumbs()[0]->toolTip(), "Go to Reel 3");
    EXPECT_FALSE(w.tree().crumbs()[1]->isEnabled());

    // A double-click opens the composition.
    doubleClick(w.list().viewport(), w.list().visualRect(w.row("c:9")).center());
    EXPECT_EQ(w.model().browsePath().size(), 2u);
    EXPECT_EQ(w.selected(), "t:9:0");
    w.expectFocusedOnSelection();
    EXPECT_EQ(w.window.propertiesPane()->title(), "Track");
    ASSERT_EQ(w.tree().crumbs().size(), 3);
    EXPECT_EQ(w.tree().crumbs()[2]->text(), "Reel 3 cut");

    // A click selects; Back returns with the level left selected.
    QTest::mouseClick(w.list().viewport(), Qt::LeftButton, {}, w.list().visualRect(w.row("c:5")).center());
    // Selecting c:5 makes the check after Back meaningful: the selection must become c:9, the
    // composition that was left, and not stay on the row last clicked.
    EXPECT_EQ(w.selected(), "c:5");
    EXPECT_EQ(w.window.propertiesPane()->subtitle(), "#5 \u00B7 ATTR");
    QTest::mouseClick(w.tree().backButton(), Qt::LeftButton);
    EXPECT_EQ(w.model().browsePath().size(), 1u);
    EXPECT_EQ(w.selected(), "c:9");
    w.expectFocusedOnSelection();

    // The Document crumb goes back to the root level.
    QTest::mouseClick(w.tree().crumbs()[0], Qt::LeftButton);
    EXPECT_TRUE(w.model().browsePath().empty());
    EXPECT_EQ(w.selected(), "c:12");
    w.expectFocusedOnSelection();
    EXPECT_FALSE(w.tree().backButton()->isEnabled());
}

TEST(Window, ARowThatCannotBeEnteredHasNoChevronAndNoOpen) {
    WindowRig w;
    w.open(w.reel());
    // The levels are entered from the outside in, each being a row of the one before: bin,
    // composition, its track, then the sequence, chunk 7.
    for (const auto& level : {TreeSelection::chunk(reelRoot), TreeSelection::chunk(reelComposition),
                              TreeSelection::track(reelComposition, 0), TreeSelection::chunk(7)})
        w.model().browseInto(level);  // down to the sequence: two clips without children
    WindowRig::settle();
    const QModelIndex clip = w.row("c:6");
    ASSERT_TRUE(clip.isValid());
    EXPECT_FALSE(clip.data(BrowserLevelModel::ExpandableRole).toBool());
    const auto clipMenu = w.tree().rowMenu(clip);  // only the delete item
    ASSERT_NE(clipMenu, nullptr);
    for (const QAction* item : clipMenu->actions()) EXPECT_NE(item->text(), "Open");
    // This is a copy, taken before the clicks, so it can be compared with the path after them.
    const auto before = w.model().browsePath();
    QTest::mouseClick(w.list().viewport(), Qt::LeftButton, {},
                      BrowserRowDelegate::chevronRect(w.list().visualRect(clip)).center());
    // Both ways in are tried on the clip, first the spot where a chevron would be and then a
    // double-click, and neither may change the path.
    doubleClick(w.list().viewport(), w.list().visualRect(clip).center());
    EXPECT_EQ(w.model().browsePath(), before);

    // One level up is the track, where the sequence is itself a row and can be entered; it serves
    // as the counterpart to the clip.
    w.model().goUp();
    WindowRig::settle();
    auto menu = w.tree().rowMenu(w.row("c:7"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);  // Open, a divider, the delete item
    EXPECT_EQ(menu->actions()[0]->text(), "Open");
    // Triggering the action runs what a click on the item would, without showing the menu.
    menu->actions()[0]->trigger();
    EXPECT_EQ(w.model().browsePath().back(), TreeSelection::chunk(7));
}

namespace {

// Sends a drag with the given data over the window and drops it there.
struct DropResult {
    bool accepted = false;
    bool highlighted = false;
};
DropResult dragAndDrop(ContentView& window, QMimeData* data) {
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    // The highlight has to be read here, between entering and dropping, because it must be gone
    // once the drop is done.
    DropResult result{enter.isAccepted(), window.dropHighlighted()};
    // Qt delivers a drop only where the drag was accepted, so a refused drag ends here and its
    // data is not dropped.
    if (enter.isAccepted()) {
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
    }
    EXPECT_FALSE(window.dropHighlighted());
    return result;
}

}  // namespace

TEST(Window, DropsOpenLocalFilesAndRefuseTheRest) {
    WindowRig w;
    const auto bin = w.reel();
    struct Case {
        std::string name;
        std::function<void(QMimeData&)> fill;
    };
    // The text case carries the very path that opens further down as a local file URL, so what is
    // refused is the form of the data and not the file. The relative URL has no file scheme and so
    // does not count as local.
    const Case refused[] = {
        {"text", [&](QMimeData& d) { d.setText(QString::fromStdString(bin.string())); }},
        {"remote URL", [](QMimeData& d) { d.setUrls({QUrl("https://example.com/Reel.avb")}); }},
        {"relative path", [](QMimeData& d) { d.setUrls({QUrl("Reel 3.avb")}); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        c.fill(data);
        const auto result = dragAndDrop(w.window, &data);
        EXPECT_FALSE(result.accepted);
        EXPECT_FALSE(result.highlighted);
        // Checked for each case, so the document found at the end can only come from the last
        // drop.
        EXPECT_FALSE(w.model().document());
    }
    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(QString::fromStdString(bin.string()))});
    const auto result = dragAndDrop(w.window, &local);
    EXPECT_TRUE(result.accepted);
    EXPECT_TRUE(result.highlighted);
    // The document is expected as soon as the drop event returns, with no queued job released
    // first.
    EXPECT_TRUE(w.model().document());
    EXPECT_EQ(w.model().fileURL(), bin);
}

TEST(Window, TheFirstArgumentOpensOnceTheWindowShows) {
    tovrin::testing::TempDir dir;
    fs::create_directories(dir / "rel");
    writeFile(dir / "rel/Reel 3.avb", binBytes(reelObjects(), reelRoot));
    writeFile(dir / "other.avb", binBytes(reelObjects(), reelRoot));
    ModelRig fakes;
    TovrinApp app(fakes.services());
    // The relative argument is resolved against the folder passed here, not the process's working
    // directory. Of the two file arguments only the first is to be opened.
    app.takeArguments({"tovrin", "rel/Reel 3.avb", "other.avb"}, dir.path());
    app.requestOpen(dir / "other.avb");  // an early desktop request: the first one is kept
    // Until the window shows, requests are only held, so there is no document yet.
    EXPECT_FALSE(app.model()->document());
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window()));
    WindowRig::settle();
    ASSERT_TRUE(app.model()->document());
    EXPECT_EQ(app.model()->fileURL(), dir / "rel/Reel 3.avb");
    // A revision of 1 means the tree was loaded once: neither the second argument nor the early
    // request was opened before or after the first file.
    EXPECT_EQ(app.model()->treeRevision(), 1);
    // Once shown, a request opens at once.
    app.requestOpen(dir / "other.avb");
    EXPECT_EQ(app.model()->fileURL(), dir / "other.avb");
    app.requestOpen(dir / "missing.avb");
    EXPECT_EQ(app.model()->toasts().back().message, "Could not open: No such file: missing.avb");
}

// Covers plain paths, which are joined to the folder and normalised, and file URLs, which are
// decoded; what names no local file gives no path.
TEST(Window, ArgumentsBecomeAbsolutePaths) {
    struct Case {
        QString argument;
        std::optional<fs::path> path;
    };
    // For example, "../x/./y.avb" under /work is /work/../x/./y.avb, which normalises to /x/y.avb.
    // In a URL, %20 becomes a space and %C3%A9 the two UTF-8 bytes of é. An empty host or
    // localhost is accepted, another host is not, and "%2" is refused as an incomplete escape.
    const Case cases[] = {
        {"Reel 3.avb", fs::path("/work/Reel 3.avb")},
        {"../x/./y.avb", fs::path("/x/y.avb")},
        {"/abs/z.avb", fs::path("/abs/z.avb")},
        {"file:///tmp/a%20b%C3%A9.avb", fs::path("/tmp/a b\xC3\xA9.avb")},
        {"file://localhost/tmp/c.avb", fs::path("/tmp/c.avb")},
        {"file:/tmp/d.avb", fs::path("/tmp/d.avb")},
        {"file://elsewhere/tmp/e.avb", std::nullopt},
        {"file:///tmp/bad%2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TovrinApp::pathFromArgument(c.argument, "/work"), c.path) << c.argument.toStdString();
}

TEST(Window, ALongLevelWorksOutOnlyTheRowsOnScreen) {
    WindowRig w;
    constexpr std::uint32_t count = 50000;
    std::vector<FixtureObject> objects;
    std::vector<avb::AVBPropertyMap> items;
    // Objects are numbered from 1 in the order they are added, so item i refers to object i, and
    // the bin added after the loop is number 50001, the root.
    for (std::uint32_t i = 1; i <= count; ++i) {
        objects.push_back(object("ATTR"));
        items.push_back(props({{"mob", avb::AVBValue::ref(i)}}));
    }
    objects.push_back(object("ABIN", props({{"items", avb::AVBValue::list(std::move(items))}})));
    writeFile(w.dir / "long.avb", binBytes(objects, count + 1));
    w.open(w.dir / "long.avb");
    w.model().browseInto(TreeSelection::chunk(count + 1));
    WindowRig::settle();
    const auto* level = w.tree().levelModel();
    ASSERT_EQ(level->rowCount(), static_cast<int>(count));
    const auto computed = level->rowsComputed();
    // Zero would mean that no row was worked out, and the upper limit would then pass without
    // showing anything.
    EXPECT_GT(computed, 0u);
    EXPECT_LT(computed, 300u);

    // Scrolling to the end works out the rows that come into view.
    w.list().scrollToBottom();
    WindowRig::settle();
    // The counter keeps adding up, so the limit is set from the earlier reading: the jump to the
    // end may add fewer than 300 rows, not the nearly 50000 passed over.
    EXPECT_LT(level->rowsComputed(), computed + 300);

    // A banner coming and going, and a status change, work out no row again.
    const auto before = level->rowsComputed();
    w.model().showToast(ToastKind::info, "Hello", QString("there"), 2.5);
    WindowRig::settle();
    // Advancing by the banner's own 2.5 s makes it leave, so both its arrival and its removal fall
    // before the count is read again.
    w.rig.scheduler->advance(2.5);
    WindowRig::settle();
    EXPECT_EQ(level->rowsComputed(), before);
}

}  // namespace tovrin::test

namespace tovrin::test {

TEST(Window, BannersShowInTheCornerAndGoWhenClicked) {
    WindowRig w;
    // The banners are looked up afresh each time, since a list kept from before a click could hold
    // pointers to deleted widgets.
    auto banners = [&] { return w.window.toastStack()->findChildren<ToastBannerView*>(); };
    EXPECT_FALSE(w.window.toastStack()->isVisible());
    // The two durations play no part here: the fake clock is not advanced, so a banner can leave
    // only through a click.
    w.model().showToast(ToastKind::warning, "Unsupported file", QString("No AVB / AAF / MXF / FCP XML signature: x"),
                        6.0);
    w.model().showToast(ToastKind::success, "New Bin", std::nullopt, 3.2);
    WindowRig::settle();
    ASSERT_EQ(banners().size(), 2);
    EXPECT_TRUE(w.window.toastStack()->isVisible());
    EXPECT_LE(w.window.toastStack()->width(), ToastStackView::maximumWidth);
    const QRect stack = w.window.toastStack()->geometry();
    // QRect::right() is the last pixel inside, one less than x + width, hence the extra 1 beside
    // the 14 pixel margin: in a widget 800 wide it is 785.
    EXPECT_EQ(stack.right(), w.window.centralWidget()->width() - 14 - 1);
    EXPECT_EQ(stack.top(), 12);
    // A banner without a message has no label for it at all, rather than an empty one.
    EXPECT_EQ(banners()[1]->findChild<QLabel*>("toast.message"), nullptr);

    QTest::mouseClick(banners()[0], Qt::LeftButton);
    WindowRig::settle();
    ASSERT_EQ(w.model().toasts().size(), 1u);
    EXPECT_EQ(w.model().toasts()[0].title, "New Bin");
    // The remaining banner has moved to the front of the list. This time its dismiss button is
    // clicked, where the first went by a click on the banner itself.
    QTest::mouseClick(banners()[0]->findChild<QToolButton*>("toast.dismiss"), Qt::LeftButton);
    WindowRig::settle();
    EXPECT_TRUE(w.model().toasts().empty());
    EXPECT_FALSE(w.window.toastStack()->isVisible());
}

}  // namespace tovrin::test

namespace tovrin::test {

// The Open panel offers the kinds the window opens first, by their usual
// extensions in either case, and every file second: the window opens a file
// by its content, whatever its name.
TEST(Window, TheOpenPanelOffersTheKindsTheWindowOpensFirst) {
    // The panel is built but not shown, so its settings can be read without a dialog waiting for
    // an answer.
    const auto panel = QtFileDialogs::makeOpenPanel(nullptr);
    const QStringList filters = panel->nameFilters();
    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith("AVB bins, AAF, MXF, FCP 7 XML (")) << filters[0].toStdString();
    for (const char* pattern : {"*.avb", "*.AVB", "*.aaf", "*.AAF", "*.mxf", "*.MXF", "*.xml", "*.XML"})
        EXPECT_TRUE(filters[0].contains(pattern)) << pattern;
    EXPECT_EQ(filters[1], "All files (*)");
    EXPECT_EQ(panel->selectedNameFilter(), filters[0]);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
}

// However narrow the bar, the root's crumb shows its name: the levels
// between fold into "…" first, then the root's title and the current one
// share the room, the root never cut below a few characters each side of
// its "…" and never given less than the current title.
TEST(Window, ThePathBarsRootCrumbAlwaysShowsItsName) {
    const QStringList titles{"essence_group_test.avid_media_composer", "Storage", "Header-2", "Content-3b02",
                             "EssenceGroupTest.Exported.01"};
    PathBar bar;
    bar.setCrumbs(titles);
    bar.resize(1600, 52);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const QList<QToolButton*> crumbs = bar.crumbs();
    ASSERT_EQ(crumbs.size(), titles.size());
    QToolButton* root = crumbs.front();
    QToolButton* current = crumbs.back();
    // Each crumb is measured in its own font, as the two may differ.
    const QFontMetrics rootMetrics(root->font()), currentMetrics(current->font());
    // What elision in the middle may leave over: a glyph or two.
    const int slack = currentMetrics.averageCharWidth() * 2;
    // The checks on shortened titles sit inside conditions, so these record that the sweep reached
    // both cases; otherwise the test could pass without making them.
    bool sawCurrentShortened = false, sawRootShortened = false;
    // The bar shrinks from 1600 to 200 pixels in steps of 20, giving 71 widths, so the change from
    // whole to shortened titles is crossed gradually.
    for (int width = 1600; width >= 200; width -= 20) {
        SCOPED_TRACE(width);
        bar.resize(width, 52);
        QApplication::processEvents();
        ASSERT_FALSE(root->isHidden());
        // The root shows the start of its name, never a bare "…" or nothing.
        EXPECT_TRUE(root->text().startsWith(titles.front().left(3))) << root->text().toStdString();
        const int rootWidth = rootMetrics.horizontalAdvance(root->text());
        const int currentWidth = currentMetrics.horizontalAdvance(current->text());
        if (root->text() != titles.front()) {
            sawRootShortened = true;
            // The floor is ten average characters less the slack. If both fonts average 8 pixels,
            // that is 80 - 16 = 64.
            EXPECT_GE(rootWidth, rootMetrics.averageCharWidth() * 10 - slack);
            // The slack is added to the root's side because each title is cut at whole glyphs, so
            // equal shares of room can still give texts that differ by a few pixels.
            EXPECT_GE(rootWidth + slack, currentWidth) << current->text().toStdString();
        }
        if (current->text() != titles.back()) {
            sawCurrentShortened = true;
            EXPECT_TRUE(bar.ellipsis() && !bar.ellipsis()->isHidden()) << "the middle folds first";
        }
    }
    EXPECT_TRUE(sawCurrentShortened);
    EXPECT_TRUE(sawRootShortened);
}

}  // namespace tovrin::test
