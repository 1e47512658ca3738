// The window as a user works it, on a real X server with real key events:
// keys act as soon as a file is open, a field shows what the document
// holds, undo keeps the browser's place, and closing the mob-graph sheet
// during a long resolve leaves the document free to be saved at once.
#include "Tovrin/app/tests/xcb/XcbRig.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Tovrin/model/BrowserLevelModel.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PropertyRowsModel.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/MobGraphDialog.hpp"
#include "Tovrin/ui/MobGraphSheet.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/PropertyEditorRow.hpp"
#include "Tovrin/ui/TovrinApp.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "avb/Kelmar.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;

TEST(XcbWorking, KeysActFromTheFirstMoment) {
    tovrin::testing::TempDir dir;
    Launched w(twoCompositions(dir));
    ASSERT_TRUE(w.ready);
    // No click into the list first: Return enters the root's level, Space
    // lists the mob graph of the composition selected there.
    w.key(Qt::Key_Return);
    ASSERT_EQ(w.model().browsePath().size(), 1u);
    w.key(Qt::Key_Space);
    MobGraphDialog& sheet = *w.window().mobGraphSheet();
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().mobGraphBusy(); }, 10000));
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(w.model().statusMessage(), "Mob Graph closed");

    // A click on a key in the properties pane leaves the keys to the list;
    // Left goes up, Right goes in again.
    w.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.app.window()));
    PropertiesPane& properties = *w.window().propertiesPane();
    auto* rows = static_cast<PropertyRowsModel*>(properties.list()->model());
    ASSERT_GT(rows->rowCount(), 0);
    QTest::mouseClick(properties.list()->viewport(), Qt::LeftButton, {},
                      properties.list()->visualRect(rows->index(rows->rowCount() - 1)).topLeft() + QPoint(20, 8));
    settle();
    w.key(Qt::Key_Left);
    EXPECT_TRUE(w.model().browsePath().empty());
    w.key(Qt::Key_Right);
    EXPECT_EQ(w.model().browsePath().size(), 1u);
    QTest::mouseClick(properties.list()->viewport(), Qt::LeftButton, {},
                      properties.list()->visualRect(rows->index(0)).topLeft() + QPoint(20, 8));
    settle();
    w.key(Qt::Key_Space);
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().mobGraphBusy(); }, 10000));
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Escape);
    settle();
}

TEST(XcbWorking, DeleteThenUndoShowsThePlaceTheUserWasOn) {
    tovrin::testing::TempDir dir;
    Launched w(twoCompositions(dir));
    ASSERT_TRUE(w.ready);
    w.key(Qt::Key_Return);
    const QString titleOfA = w.selectedRowTitle();
    ASSERT_TRUE(titleOfA.endsWith(" A")) << titleOfA.toStdString();
    const QStringList crumbs = w.crumbs();
    const auto path = w.model().browsePath();
    const auto selection = w.model().selection();

    w.key(Qt::Key_Delete);
    ASSERT_TRUE(w.model().statusMessage().startsWith("Deleted #"));
    w.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.model().statusMessage(), "Undo");
    EXPECT_EQ(w.crumbs(), crumbs);
    EXPECT_EQ(w.model().browsePath(), path);
    EXPECT_EQ(w.model().selection(), selection);
    EXPECT_EQ(w.selectedRowTitle(), titleOfA);
    EXPECT_EQ(QApplication::focusWidget(), w.window().treePane()->list());

    // Into B, then redo the deletion: B is renumbered, and still shown.
    w.key(Qt::Key_Down);
    w.key(Qt::Key_Right);
    const QStringList inB = w.crumbs();
    ASSERT_EQ(inB.size(), 3);
    w.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.model().statusMessage(), "Redo");
    EXPECT_EQ(w.crumbs(), inB);
}

TEST(XcbWorking, AFieldShowsWhatTheDocumentHolds) {
    tovrin::testing::TempDir dir;
    const fs::path file = twoCompositions(dir);
    Launched w(file);
    ASSERT_TRUE(w.ready);
    w.key(Qt::Key_Return);  // A selected: its properties shown
    PropertiesPane& properties = *w.window().propertiesPane();
    PropertyEditorRow* row = propertyRow(w.window(), "name");
    ASSERT_TRUE(row && row->field());
    QLineEdit* field = row->field();
    const auto storedName = [&] {
        return QString::fromStdString(
            *w.model().document()->chunk(w.model().selection()->asChunk()->index).properties.find("name")->asString());
    };
    ASSERT_EQ(field->text(), "A");

    // Escape puts back what the document holds and writes nothing.
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "xyz");
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_EQ(field->text(), "A");
    EXPECT_FALSE(w.model().canUndo());

    // Leaving the field commits what it holds, as one undo step.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "lpha");
    QTest::mouseClick(
        w.window().treePane()->list()->viewport(), Qt::LeftButton, {},
        w.window().treePane()->list()->visualRect(w.window().treePane()->list()->currentIndex()).center());
    settle();
    EXPECT_EQ(storedName(), "Alpha");
    row = properties.rowWidget("name");
    ASSERT_TRUE(row && row->field());
    EXPECT_EQ(row->field()->text(), "Alpha");

    // Ctrl+Z with the text as stored undoes the document.
    w.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(storedName(), "A");
    row = properties.rowWidget("name");
    EXPECT_EQ(row->field()->text(), "A");

    // Ctrl+Z in a field with typed text only puts the stored text back.
    field = row->field();
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "-one");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(field->text(), "A");
    EXPECT_FALSE(w.model().canUndo());

    // Save with typed text still in the field: the file holds what is shown.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "-final");
    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(w.model().statusMessage().startsWith("Saved Two.avb")) << w.model().statusMessage().toStdString();
    const auto saved = avb::Kelmar::load(file);
    EXPECT_EQ(*saved->chunk(w.model().selection()->asChunk()->index).properties.find("name")->asString(), "A-final");
    EXPECT_EQ(properties.rowWidget("name")->field()->text(), "A-final");
}

TEST(XcbWorking, ClosingTheSheetDuringALongResolveLetsSaveGoAtOnce) {
    tovrin::testing::TempDir dir;
    const fs::path file = twoCompositions(dir, 20000);
    Launched w(file);
    ASSERT_TRUE(w.ready);
    w.key(Qt::Key_Return);
    w.key(Qt::Key_Down);  // B, with its many clips
    w.key(Qt::Key_Space);
    MobGraphDialog& sheet = *w.window().mobGraphSheet();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sheet.shownPage() == sheet.avbPage() && !w.model().mobGraphBusy(); }, 30000));
    MobGraphSheet& page = *sheet.avbPage();
    // The first segment is dug at once.
    EXPECT_EQ(page.viewModel().digState(), MobGraphSheetViewModel::DigState::resolved);
    EXPECT_TRUE(page.digResolvedPart()->isVisible());
    screenshot(sheet, "mob-graph-first-segment");

    QTest::mouseClick(page.resolveAllButton(), Qt::LeftButton);
    EXPECT_TRUE(w.model().mobGraphBusy());
    QTest::mouseClick(page.doneButton(), Qt::LeftButton);
    settle(10);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(w.model().statusMessage(), "Mob Graph cancelled");
    // Save is not refused: with nothing unsaved, it says so and writes nothing.
    w.key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(w.model().statusMessage(), "No changes to save in Two.avb");
    EXPECT_FALSE(w.model().isMobGraphReadingDocument());
}

}  // namespace tovrin::test
