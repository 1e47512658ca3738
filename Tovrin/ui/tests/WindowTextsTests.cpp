// What the window's texts say and how they fit, under the offscreen platform:
// the line a refused open leaves on the status bar, a path too long for its
// bar, the AAF hint that follows the level shown, and AAF value fields that
// show no selection without the keyboard.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "Tovrin/model/PathPropertiesModel.hpp"
#include "Tovrin/testsupport/AppRig.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/PathBar.hpp"
#include "Tovrin/ui/PathPropertiesPane.hpp"
#include "Tovrin/ui/PathTreePane.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/PropertyEditorRow.hpp"
#include "Tovrin/ui/ToastStackView.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "platform/FileIO.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;

TEST(WindowTexts, ARefusalStaysOnTheStatusBarAfterItsBanner) {
    AppRig w;
    writeFile(w.dir / "Reel 3.avb", binBytes(reelObjects(), reelRoot));
    w.m().openFile(w.dir / "Reel 3.avb");
    settleEvents();
    w.fakes.scheduler->advance(10);
    const auto bin = w.m().document();
    ASSERT_TRUE(bin);
    fs::create_directory(w.dir / "Clips");
    writeFile(w.dir / "empty.avb", {});
    writeText(w.dir / "notes.txt", "nothing to see\n");
    const std::pair<fs::path, QString> cases[] = {
        {w.dir / "missing.avb", "No such file: missing.avb"},
        {w.dir / "Clips", "Clips is a folder"},
        {w.dir / "empty.avb", "empty.avb is empty"},
        {w.dir / "notes.txt", "No AVB / AAF / MXF / FCP XML signature: notes.txt"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.string());
        w.m().openFile(path);
        settleEvents();
        EXPECT_EQ(w.window().toastStack()->findChildren<ToastBannerView*>().size(), 1);
        EXPECT_EQ(w.window().statusBarView()->status(), "Open failed: " + reason);
        // The banner goes; the line stays, under the document still open.
        w.fakes.scheduler->advance(6);
        settleEvents();
        EXPECT_TRUE(w.window().toastStack()->findChildren<ToastBannerView*>().isEmpty());
        EXPECT_EQ(w.window().statusBarView()->status(), "Open failed: " + reason);
        EXPECT_EQ(w.m().document(), bin);
        EXPECT_EQ(w.window().titleText(), "Reel 3");
    }
}

// At every width the current level stays whole as long as anything can be
// folded or elided before it; the levels folded into "…" are those right
// after the root, named by its tool tip; what is shown fits the bar.
TEST(WindowTexts, APathTooLongForItsBarFoldsTheLevelsAfterTheRoot) {
    const QStringList titles{"Reel 3 selects", "Sequence with a rather long name", "V1",
                             "A clip item whose name runs on and on", "Current level with a long title"};
    PathBar bar;
    bar.setCrumbs(titles);
    bar.resize(2400, 52);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const QList<QToolButton*> crumbs = bar.crumbs();
    ASSERT_EQ(crumbs.size(), titles.size());
    QWidget* scroll = crumbs[0]->parentWidget()->parentWidget()->parentWidget();
    auto shownWidth = [&] {
        int width = 0;
        for (QWidget* child : crumbs[0]->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isHidden()) width += child->sizeHint().width();
        return width;
    };
    bool sawFolded = false, sawCurrentElided = false;
    for (int width = 2400; width >= 160; width -= 40) {
        SCOPED_TRACE(width);
        bar.resize(width, 52);
        settleEvents();
        const QToolButton* current = crumbs.back();
        ASSERT_FALSE(current->isHidden());
        ASSERT_FALSE(crumbs.front()->isHidden());
        QStringList folded;
        for (int i = 1; i + 1 < titles.size(); ++i) {
            if (!crumbs[i]->isHidden()) {
                EXPECT_EQ(crumbs[i]->text(), titles[i]);
                // Folding runs from the root on, without gaps.
                for (int j = i + 1; j + 1 < titles.size(); ++j) EXPECT_FALSE(crumbs[j]->isHidden()) << j;
                break;
            }
            folded.push_back(titles[i]);
        }
        EXPECT_EQ(bar.ellipsis()->isHidden(), folded.isEmpty());
        if (!folded.isEmpty()) {
            EXPECT_EQ(bar.ellipsis()->toolTip(), folded.join(" / "));
        }
        // The root is elided only once everything between is folded.
        if (crumbs.front()->text() != titles.front()) {
            EXPECT_EQ(folded.size(), titles.size() - 2);
        }
        if (current->text() != titles.back()) {
            sawCurrentElided = true;
            EXPECT_EQ(folded.size(), titles.size() - 2);
            EXPECT_TRUE(current->text().contains(QChar(0x2026)));
        } else {
            EXPECT_LE(shownWidth(), scroll->width());
        }
        sawFolded = sawFolded || !folded.isEmpty();
        if (width == 2400) {
            EXPECT_TRUE(folded.isEmpty());
        }
    }
    EXPECT_TRUE(sawFolded);
    EXPECT_TRUE(sawCurrentElided);

    // A short path has nothing to fold.
    bar.setCrumbs({"Reel 3", "Track 1"});
    bar.resize(2400, 52);
    settleEvents();
    EXPECT_EQ(bar.ellipsis(), nullptr);
    EXPECT_EQ(bar.crumbs().back()->text(), "Track 1");
}

// A level longer than the list scrolls up and down only: its rows fit the
// width the vertical scroll bar leaves them.
TEST(WindowTexts, ALongLevelScrollsOnlyUpAndDown) {
    AppRig w;
    std::vector<FixtureObject> objects;
    std::vector<avb::AVBPropertyMap> items;
    for (std::uint32_t i = 1; i <= 200; ++i) {
        objects.push_back(object("ATTR"));
        items.push_back(props({{"mob", avb::AVBValue::ref(i)}}));
    }
    objects.push_back(object("ABIN", props({{"items", avb::AVBValue::list(std::move(items))}})));
    writeFile(w.dir / "long.avb", binBytes(objects, 201));
    w.m().openFile(w.dir / "long.avb");
    w.m().browseInto(avb::TreeSelection::chunk(201));
    settleEvents();
    QListView& list = *w.window().treePane()->list();
    EXPECT_TRUE(list.verticalScrollBar()->isVisible());
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
}

namespace {

// An AAF file of one composition, whose name has a text field.
fs::path writeCut(const fs::path& folder) {
    aaf::mobgraphtest::DocumentBuilder b;
    const std::string composition = b.composition("Main Cut", aaf::mobgraphtest::mobID(1));
    b.clipSlot(composition, 1, aaf::AAFClassIDs::pictureDataDef, 100, std::nullopt);
    platform::writeFileAtomically(folder / "Main Cut.aaf", b.bytes());
    return folder / "Main Cut.aaf";
}

void openAAF(AppRig& w, const fs::path& file) {
    w.m().openFile(file);
    while (w.fakes.jobs->pending()) w.fakes.jobs->releaseNext();
    settleEvents();
    ASSERT_TRUE(w.m().aafDocument());
}

}  // namespace

// At the narrowest the window goes, 800 wide, each property table still
// gives its values room for twenty characters, more than it gives the keys.
TEST(WindowTexts, TheNarrowestWindowLeavesTheValuesRoom) {
    AppRig w;
    EXPECT_EQ(w.window().minimumWidth(), 800);
    w.window().resize(800, 600);
    settleEvents();
    ASSERT_EQ(w.window().width(), 800);
    // Room for a value of 20 characters, measured as the field's own font
    // draws them: the average width a font declares need not be what its
    // letters advance (Noto Sans Mono declares 8 pixels for letters 7 wide).
    const auto twentyCharacters = [](const QWidget& value) {
        return QFontMetrics(value.font()).horizontalAdvance(QString(20, QLatin1Char('0')));
    };
    const auto expectRoom = [&](const QWidget& value, const QWidget& key) {
        EXPECT_GE(value.width(), twentyCharacters(value));
        EXPECT_GT(value.width(), key.width());
    };

    writeFile(w.dir / "Reel 3.avb", binBytes(reelObjects(), reelRoot));
    w.m().openFile(w.dir / "Reel 3.avb");
    w.m().setSelection(avb::TreeSelection::chunk(reelComposition));
    settleEvents();
    PropertyEditorRow* row = w.window().propertiesPane()->rowWidget("name");
    ASSERT_TRUE(row);
    const auto* field = row->findChild<QLineEdit*>("row.field");
    const auto* key = row->findChild<QLabel*>("row.key");
    ASSERT_TRUE(field && key);
    expectRoom(*field, *key);

    openAAF(w, writeCut(w.dir.path()));
    w.m().aafOpenPath("__aaf__/compositions");
    w.m().setAafSelectionPath(w.m().aafRows().front().path);
    settleEvents();
    AAFPropertiesPane& properties = *w.window().aafPropertiesPane();
    QLineEdit* name = nullptr;
    for (int r = 1; !name && r < properties.rows()->rowCount(); ++r) name = properties.valueField(r);
    ASSERT_TRUE(name);
    EXPECT_GE(name->width(), twentyCharacters(*name));
}

// The hint to open a folder shows only where the folders are.
TEST(WindowTexts, TheAAFHintFollowsTheLevelShown) {
    AppRig w;
    openAAF(w, writeCut(w.dir.path()));
    AAFPropertiesPane& properties = *w.window().aafPropertiesPane();
    const QString rootHint = "Open Compositions to browse timelines, or Storage for the raw CFB tree.";
    w.m().setAafSelectionPath("__aaf__/compositions");
    settleEvents();
    ASSERT_TRUE(properties.showsPlaceholder());
    EXPECT_EQ(properties.placeholder()->detail(), rootHint);

    w.m().aafOpenPath("__aaf__/compositions");
    settleEvents();
    ASSERT_TRUE(properties.showsPlaceholder());
    EXPECT_EQ(properties.placeholder()->detail(), "Select a composition to see its properties.");

    w.m().aafGoUp();
    w.m().aafOpenPath("__aaf__/storage");
    settleEvents();
    ASSERT_TRUE(properties.showsPlaceholder());
    EXPECT_EQ(properties.placeholder()->detail(), "Select a row to see its properties.");

    w.m().aafGoUp();
    settleEvents();
    EXPECT_EQ(properties.placeholder()->detail(), rootHint);
}

// A field shows a selection only while it has the keyboard: not when the
// table makes it, and not once the keyboard has left it.
TEST(WindowTexts, AAFFieldsShowNoSelectionWithoutTheKeyboard) {
    AppRig w;
    openAAF(w, writeCut(w.dir.path()));
    w.m().aafOpenPath("__aaf__/compositions");
    settleEvents();
    const auto rows = w.m().aafRows();
    ASSERT_EQ(rows.size(), 1u);
    w.m().setAafSelectionPath(rows.front().path);
    settleEvents();
    AAFPropertiesPane& properties = *w.window().aafPropertiesPane();
    QLineEdit* field = nullptr;
    for (int row = 1; !field && row < properties.rows()->rowCount(); ++row) field = properties.valueField(row);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Main Cut");
    EXPECT_FALSE(field->hasSelectedText());

    field->setFocus(Qt::TabFocusReason);
    field->selectAll();
    settleEvents();
    EXPECT_TRUE(field->hasSelectedText());
    w.window().aafTreePane()->list()->setFocus(Qt::TabFocusReason);
    settleEvents();
    EXPECT_FALSE(field->hasSelectedText());
    EXPECT_EQ(field->text(), "Main Cut");
}

}  // namespace tovrin::test
