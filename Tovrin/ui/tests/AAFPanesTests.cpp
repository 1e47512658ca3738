// The AAF and MXF panes in the window under the offscreen platform: which
// panes show, the placeholders, the property table with its text fields, the
// keys of the focused list and the Go menu's precedence.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MXFBuilder.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PathLevelModel.hpp"
#include "Tovrin/model/PathPropertiesModel.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/GoMenu.hpp"
#include "Tovrin/ui/PathPropertiesPane.hpp"
#include "Tovrin/ui/PathTreePane.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "Tovrin/ui/TovrinApp.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "aaf/AAFPropertyNames.hpp"
#include "platform/FileIO.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;

namespace {

namespace AAFClassIDs = aaf::AAFClassIDs;
namespace AAFPropertyPID = aaf::AAFPropertyPID;
using aaf::mobgraphtest::DocumentBuilder;
using aaf::mobgraphtest::mobID;

// Slots (0x4403), which Qt's keyword hides behind the name.
constexpr std::uint16_t slotsPid = 0x4403;
const std::string compositions = "__aaf__/compositions";
const std::string storage = "__aaf__/storage";

void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// A top-level composition with one picture track, and a master mob with two
// streams, a drop flag and a large unsigned number.
struct Cut {
    DocumentBuilder b;
    std::string composition, slot, clip, master;
    Cut() {
        composition = b.composition("Main Cut", mobID(1));
        clip = b.clipSlot(composition, 1, AAFClassIDs::pictureDataDef, 100, std::nullopt);
        slot = clip.substr(0, clip.rfind('/'));
        master = b.master("Master", mobID(3));
        b.set(master, 0xFFF0, aaf::mobgraphtest::le32(-1));
    }
    // What the file cannot carry: streams, and a drop flag read as a signed
    // number (out of place here, but labelled all the same).
    void enrich(aaf::Ostrel& document) const {
        aaf::AAFObject& object = aaf::OstrelTestAccess::objects(document).at(master);
        object.streams["stream"] = std::vector<std::uint8_t>(1234, 7);
        object.streams["a-first"] = {};
        object.properties.set(aaf::AAFProperty(0x1503, aaf::AAFStoredForm::data,
                                               aaf::AAFBytes(aaf::mobgraphtest::le32(1)), aaf::AAFValue::int32(1)));
    }
};

struct AppRig {
    ModelRig fakes;
    tovrin::testing::TempDir dir;
    std::unique_ptr<TovrinApp> app;
    Cut cut;

    AppRig() {
        app = std::make_unique<TovrinApp>(fakes.services());
        app->show();
        app->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app->window()));
        settle();
    }
    void openCut() {
        platform::writeFileAtomically(dir / "Main Cut.aaf", cut.b.bytes());
        m().openFile(dir / "Main Cut.aaf");
        ASSERT_EQ(fakes.jobs->pending(), 1u);
        fakes.jobs->releaseNext();
        ASSERT_TRUE(m().aafDocument());
        cut.enrich(*m().aafDocument());
        settle();
    }
    DocumentModel& m() { return *app->model(); }
    ContentView& window() { return *app->window(); }
    AAFTreePane& tree() { return *window().aafTreePane(); }
    AAFPropertiesPane& properties() { return *window().aafPropertiesPane(); }
    QListView& list() { return *tree().list(); }
    void focusList() {
        list().setFocus();
        settle();
        ASSERT_TRUE(list().hasFocus());
    }
    std::size_t undoSteps() { return m().aafDocument()->undoStack().undoStack().size(); }
};

}  // namespace

TEST(AAFPanes, ThePaneSetAndThePlaceholders) {
    AppRig w;
    EXPECT_EQ(w.tree().placeholder()->title(), "No AAF open");
    EXPECT_EQ(w.tree().placeholder()->detail(), "Open or drop an AAF / MXF file (detected by content).");
    EXPECT_EQ(w.properties().placeholder()->title(), "Nothing selected");
    EXPECT_EQ(w.properties().placeholder()->detail(),
              "Open Compositions to browse timelines, or Storage for the raw CFB tree.");
    EXPECT_EQ(w.window().shownTreePane(), w.window().treePane());

    w.openCut();
    EXPECT_EQ(w.window().shownTreePane(), w.window().aafTreePane());
    EXPECT_EQ(w.window().shownPropertiesPane(), w.window().aafPropertiesPane());
    EXPECT_EQ(w.tree().crumbs().size(), 1);
    EXPECT_EQ(w.tree().crumbs()[0]->text(), "Main Cut");
    EXPECT_FALSE(w.tree().backButton()->isEnabled());
    EXPECT_EQ(w.list().model()->rowCount(), 2);
    // The root, the folders and a path without an object show the placeholder.
    for (const std::string& path : {std::string("/"), compositions, storage, std::string("/gone")}) {
        SCOPED_TRACE(path);
        w.m().setAafSelectionPath(path);
        settle();
        EXPECT_TRUE(w.properties().showsPlaceholder());
    }
    EXPECT_EQ(w.properties().title(), "Properties");
    EXPECT_EQ(w.properties().subtitle(), "/gone");
    w.m().setAafSelectionPath(w.cut.composition);
    settle();
    EXPECT_FALSE(w.properties().showsPlaceholder());
    EXPECT_EQ(w.properties().title(), "Main Cut");
    EXPECT_EQ(w.properties().subtitle(), "CompositionMob \u00B7 4 props \u00B7 1 tracks \u00B7 0 markers");

    // Opening an xmeml document replaces both panes.
    writeText(w.dir / "x.xml", xmemlText(1));
    w.m().openFile(w.dir / "x.xml");
    settle();
    EXPECT_EQ(w.window().shownTreePane(), w.window().fcpTreePane());
}

TEST(AAFPanes, ThePropertyTable) {
    AppRig w;
    w.openCut();
    w.m().setAafSelectionPath(w.cut.master);
    settle();
    PathPropertiesModel& rows = *w.properties().rows();
    auto column = [&](int role) {
        std::vector<std::string> texts;
        for (int row = 0; row < rows.rowCount(); ++row)
            texts.push_back(rows.index(row).data(role).toString().toStdString());
        return texts;
    };
    const std::string drop = aaf::AAFPropertyNames::describe(0x1503);
    EXPECT_EQ(column(PathPropertiesModel::KeyRole),
              (std::vector<std::string>{"Key", drop, aaf::AAFPropertyNames::describe(AAFPropertyPID::mobID),
                                        aaf::AAFPropertyNames::describe(AAFPropertyPID::mobName), "0xFFF0", "a-first",
                                        "stream"}));
    EXPECT_EQ(column(PathPropertiesModel::TypeRole),
              (std::vector<std::string>{"Type", "Data", "PackageIDType", "UTF16String", "Data", "stream", "stream"}));
    const auto values = column(PathPropertiesModel::ValueRole);
    EXPECT_EQ(values[1], "Drop (1)");
    EXPECT_EQ(values[3], "Master");
    EXPECT_EQ(values[4], "4294967295");
    EXPECT_EQ(values[5], "0 bytes");
    EXPECT_EQ(values[6], "1234 bytes");
    // Only the text value has a field.
    for (int row = 0; row < rows.rowCount(); ++row)
        EXPECT_EQ(w.properties().valueField(row) != nullptr, row == 3) << row;
    QLineEdit* field = w.properties().valueField(3);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Master");
    EXPECT_TRUE(field->placeholderText().isEmpty()) << "an empty value must not read as a grey \"Value\"";

    // Return commits one step; the rebuilt table's field reads the stored text.
    const std::size_t steps = w.undoSteps();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "Renamed");
    EXPECT_EQ(w.undoSteps(), steps);  // typing alone records nothing
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(w.undoSteps(), steps + 1);
    EXPECT_EQ(w.properties().title(), "Renamed");
    field = w.properties().valueField(3);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Renamed");

    // Leaving the field commits too; leaving it unchanged records nothing.
    field->setFocus();
    settle();
    w.focusList();
    EXPECT_EQ(w.undoSteps(), steps + 1);
    field = w.properties().valueField(3);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "Third");
    w.focusList();
    settle();
    EXPECT_EQ(w.undoSteps(), steps + 2);
    EXPECT_EQ(
        *w.m().aafDocument()->findObject(w.cut.master)->properties.find(AAFPropertyPID::mobName)->value.asUTF16String(),
        "Third");

    // Escape puts the stored text back and writes nothing; Ctrl+Z does the
    // same while the text differs. None of it speaks to the view in Qt's
    // warnings.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type != QtDebugMsg && type != QtInfoMsg) warnings << message;
        });
    field = w.properties().valueField(3);
    field->setFocus();
    QTest::keyClicks(field, "-typed");
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_EQ(field->text(), "Third");
    EXPECT_EQ(w.undoSteps(), steps + 2);
    QTest::keyClicks(field, "-again");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(field->text(), "Third");
    EXPECT_EQ(w.undoSteps(), steps + 2);
    // A document undo rebuilds the table under the field, which is then left.
    w.m().undo();
    settle();
    EXPECT_EQ(w.undoSteps(), steps + 1);
    EXPECT_EQ(w.properties().valueField(3)->text(), "Renamed");
    w.properties().valueField(3)->setFocus();
    w.focusList();
    settle();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// Tearing a window down while its field holds a typed value keeps the value,
// as closing it does, and leaves nothing half-destroyed to be refreshed.
TEST(AAFPanes, DestroyingAWindowWhileItsFieldHoldsAnEdit) {
    AppRig w;
    w.openCut();
    w.m().setAafSelectionPath(w.cut.master);
    settle();
    const std::size_t steps = w.undoSteps();
    auto second = std::make_unique<ContentView>(&w.m());
    second->show();
    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get()));
    settle();
    QLineEdit* field = second->aafPropertiesPane()->valueField(3);
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "Draft");
    settle();
    ASSERT_TRUE(field->hasFocus());
    second.reset();
    settle();
    EXPECT_EQ(w.undoSteps(), steps + 1);
    EXPECT_EQ(
        *w.m().aafDocument()->findObject(w.cut.master)->properties.find(AAFPropertyPID::mobName)->value.asUTF16String(),
        "Draft");
    EXPECT_EQ(w.properties().title(), "Draft");
}

TEST(AAFPanes, KeysActOnTheFocusedListOnly) {
    AppRig w;
    w.openCut();
    w.focusList();
    // The list's own monitor, without the Go menu's shortcuts.
    for (QAction* action : w.list().actions()) w.list().removeAction(action);
    struct Case {
        const char* label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string level;
    };
    const Case cases[] = {
        {"Ctrl+Down opens", Qt::Key_Down, Qt::ControlModifier, compositions},
        {"Ctrl+Up goes back", Qt::Key_Up, Qt::ControlModifier, "/"},
        {"with the keypad flag too", Qt::Key_Right, Qt::ControlModifier | Qt::KeypadModifier, compositions},
        {"Ctrl+Left with the keypad flag", Qt::Key_Left, Qt::ControlModifier | Qt::KeypadModifier, "/"},
        {"Shift+Ctrl+Down is not the key", Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        w.m().setAafSelectionPath(compositions);
        settle();
        QTest::keyClick(&w.list(), c.key, c.modifiers);
        settle();
        EXPECT_EQ(w.m().aafBrowsePath(), c.level);
        EXPECT_TRUE(w.list().hasFocus());
    }

    // Not in a text field of the property table.
    w.app->goMenu()->attachShortcutsTo(&w.list());
    w.m().aafOpenPath(w.cut.composition);
    w.m().setAafSelectionPath(w.cut.master);
    settle();
    QLineEdit* field = w.properties().valueField(3);
    ASSERT_TRUE(field);
    field->setFocus();
    settle();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Left, Qt::ControlModifier);
    settle();
    EXPECT_EQ(w.m().aafBrowsePath(), w.cut.composition);
}

TEST(AAFPanes, TheGoMenuFollowsThePanesPrecedence) {
    AppRig w;
    GoMenu& go = *w.app->goMenu();
    auto states = [&] {
        return std::vector<bool>{go.enclosingFolderAction()->isEnabled(), go.openSelectionAction()->isEnabled(),
                                 go.backAction()->isEnabled(), go.forwardAction()->isEnabled()};
    };
    // A bin first; the AAF document then sets it aside.
    w.m().newBin();
    settle();
    const bool binOpens = w.m().canOpenSelection();
    EXPECT_EQ(states(), (std::vector<bool>{false, binOpens, false, binOpens}));
    w.openCut();
    struct Case {
        std::string level;
        std::optional<std::string> selection;
        std::vector<bool> enabled;
    };
    const Case cases[] = {
        {"/", std::string("/"), {false, false, false, false}},
        {"/", compositions, {false, true, false, true}},
        {compositions, w.cut.composition, {true, true, true, true}},
        {w.cut.composition, w.cut.clip, {true, false, true, false}},
        {w.cut.composition, w.cut.slot, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level + " " + c.selection.value_or("none"));
        if (w.m().aafBrowsePath() != c.level) w.m().aafOpenPath(c.level);
        w.m().setAafSelectionPath(c.selection);
        settle();
        EXPECT_EQ(states(), c.enabled);
    }
    go.forwardAction()->trigger();
    EXPECT_EQ(w.m().aafBrowsePath(), w.cut.slot);
    go.enclosingFolderAction()->trigger();
    EXPECT_EQ(w.m().aafBrowsePath(), w.cut.composition);
    go.backAction()->trigger();
    EXPECT_EQ(w.m().aafBrowsePath(), compositions);

    // An xmeml document comes before it.
    writeText(w.dir / "x.xml", xmemlText(2));
    w.m().openFile(w.dir / "x.xml");
    settle();
    EXPECT_EQ(states(), (std::vector<bool>{false, true, false, true}));
    w.m().setFcpSelectionPath(w.m().fcpRows().front().path);
    settle();
    EXPECT_EQ(go.canOpenSelection(), w.m().fcpCanOpenSelection());
}

}  // namespace tovrin::test

namespace tovrin::test {

// An MXF document in the window: its texts say MXF and KLV, its sets are
// titled by class, and a long property table in a short window scrolls only
// up and down.
TEST(AAFPanes, AnMXFDocument) {
    AppRig w;
    platform::writeFileAtomically(w.dir / "typed.mxf", aaf::testing::typedMXF());
    w.m().openFile(w.dir / "typed.mxf");
    w.fakes.jobs->releaseNext();
    ASSERT_TRUE(w.m().aafDocument());
    settle();
    w.m().setAafSelectionPath("/");
    settle();
    EXPECT_EQ(w.properties().placeholder()->detail(), "Open Storage for the KLV header sets: 1 Material Package.");
    EXPECT_EQ(w.list().model()->index(1, 0).data(Qt::DisplayRole).toString().toStdString().find("Storage"), 0u);

    w.m().aafOpenPath(storage);
    w.m().setAafSelectionPath("/Set-0002");
    w.window().resize(820, 600);
    QListView& table = *w.properties().list();
    table.setFixedHeight(120);  // shorter than its rows: it needs a vertical scroll bar
    settle();
    EXPECT_EQ(w.properties().title(), "Timeline Track");
    EXPECT_EQ(w.properties().subtitle(), "Set-0002 \u00B7 8 props");
    ASSERT_TRUE(table.verticalScrollBar()->maximum() > 0) << "the table should need a vertical scroll bar";
    EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
    for (int row = 0; row < table.model()->rowCount(); ++row)
        EXPECT_LE(table.visualRect(table.model()->index(row, 0)).right(), table.viewport()->width()) << row;
}

}  // namespace tovrin::test
