// The property panes on a real X server, driven by real key and mouse
// events: a refused value stays in its field only while the field has the
// keyboard and is reported once, and a pane made wide and then narrowed lays
// its rows out as a pane made narrow does.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include "Tovrin/app/tests/xcb/XcbRig.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PathPropertiesModel.hpp"
#include "Tovrin/model/PropertyRowsModel.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/PathPropertiesPane.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/PropertyColumns.hpp"
#include "Tovrin/ui/PropertyEditorRow.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "aaf/AAFObject.hpp"
#include "aaf/AAFTypedValues.hpp"
#include "aaf/Ostrel.hpp"
#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;

namespace {

namespace AAFClassIDs = aaf::AAFClassIDs;
namespace AAFPropertyPID = aaf::AAFPropertyPID;
using aaf::mobgraphtest::DocumentBuilder;
using aaf::mobgraphtest::mobID;

// A composition "Cut" whose picture track runs at 30/1, its one clip a
// source clip with the long keys of a component ("Component.DataDefinition").
struct Cut {
    DocumentBuilder b;
    std::string composition, slot, clip;
    Cut() {
        composition = b.composition("Cut", mobID(1));
        slot = b.slot(composition, 1, 30, 1);
        clip = b.segment(slot, AAFClassIDs::sourceClip, AAFClassIDs::pictureDataDef, 100);
        b.clipRefersTo(clip, mobID(2), 0, 1);
        b.master("Master", mobID(2));
    }
    fs::path write(const tovrin::testing::TempDir& dir) const {
        platform::writeFileAtomically(dir / "Cut.aaf", b.bytes());
        return dir / "Cut.aaf";
    }
};

// The messages a refusal gives: error banners, and status lines that say so.
// It stops counting when it goes, before the window and its model do.
struct Messages {
    int toasts = 0;
    int statusLines = 0;
    std::set<QUuid> seen;
    QObject listening;
    explicit Messages(DocumentModel& model) {
        QObject::connect(&model, &DocumentModel::toastsChanged, &listening, [this, &model] {
            for (const auto& toast : model.toasts())
                if (toast.kind == ToastKind::error && seen.insert(toast.id).second) ++toasts;
        });
        QObject::connect(&model, &DocumentModel::statusMessageChanged, &listening, [this, &model] {
            if (model.statusMessage().startsWith("Edit failed: ")) ++statusLines;
        });
    }
};

// Real input: a click on `widget`, and typed text, both delivered through
// the window as the X server's events are. A field is clicked near its start:
// a refusal's banner stands over the right of the window.
void clickOn(Launched& w, QWidget& widget, std::optional<QPoint> at = std::nullopt) {
    const QPoint local = at.value_or(QPoint(std::min(8, widget.width() / 2), widget.height() / 2));
    QTest::mouseClick(w.handle(), Qt::LeftButton, {}, widget.mapTo(&w.window(), local));
    settle();
}

void typeOver(Launched& w, const QString& text) {
    QTest::keyClick(w.handle(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text) QTest::keyClick(w.handle(), c.toLatin1());
    settle();
}

// The field of the bin pane's row `key`.
QLineEdit* binField(ContentView& window, const std::string& key) {
    PropertyEditorRow* row = propertyRow(window, key);
    return row ? row->field() : nullptr;
}

// The field of the AAF table's row `key`.
QLineEdit* aafField(ContentView& window, const std::string& key) {
    AAFPropertiesPane& pane = *window.aafPropertiesPane();
    for (int row = 1; row < pane.rows()->rowCount(); ++row)
        if (pane.rows()->index(row).data(PathPropertiesModel::KeyRole).toString().toStdString() == key)
            return pane.valueField(row);
    return nullptr;
}

// Where the browser shows the entry `n` of the current level.
QRect treeRow(Launched& w, std::size_t n) {
    const auto entries = w.model().levelSelections(w.model().currentLevel());
    if (n >= entries.size()) return {};
    const BrowserLevelModel& level = *w.window().treePane()->levelModel();
    return w.window().treePane()->list()->visualRect(level.index(level.rowOf(entries[n])));
}

}  // namespace

TEST(XcbPane, ARefusedBinValueGivesWayToTheStoredOneWhenItsFieldIsLeft) {
    tovrin::testing::TempDir dir;
    const fs::path file = twoCompositions(dir);
    Launched w(file);
    ASSERT_TRUE(w.ready);
    Messages messages(w.model());
    w.key(Qt::Key_Return);  // into the root: composition A is selected
    ASSERT_EQ(w.model().browsePath().size(), 1u);
    QListView& list = *w.window().treePane()->list();
    const QRect a = treeRow(w, 0), b = treeRow(w, 1);
    ASSERT_TRUE(a.isValid() && b.isValid());

    QLineEdit* field = binField(w.window(), "mc_mode");
    ASSERT_TRUE(field);
    ASSERT_EQ(field->text(), "0");
    clickOn(w, *field);
    ASSERT_TRUE(field->hasFocus());
    typeOver(w, "abc");
    w.key(Qt::Key_Return);
    // The range of the byte that stores it, not of the kind.
    const QString needs = "mc_mode needs a whole number from 0 to 255";
    EXPECT_EQ(w.model().statusMessage(), "Edit failed: " + needs);
    EXPECT_EQ(messages.toasts, 1);
    // While it keeps the keyboard the field shows what was typed, and why
    // it was refused; Return again says nothing new.
    EXPECT_EQ(field->text(), "abc");
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(field->toolTip().contains(needs)) << field->toolTip().toStdString();
    w.key(Qt::Key_Return);
    EXPECT_EQ(messages.toasts, 1);

    // Another row: every object shown next shows its stored value.
    clickOn(w, *list.viewport(), b.center());
    field = binField(w.window(), "mc_mode");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "0");
    EXPECT_TRUE(field->toolTip().isEmpty());
    clickOn(w, *list.viewport(), a.center());
    field = binField(w.window(), "mc_mode");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "0");
    EXPECT_EQ(messages.toasts, 1);
    EXPECT_EQ(messages.statusLines, 1);

    // Save with a refused text in the field: one message for it, the
    // stored value back in the field, and the stored value in the file.
    clickOn(w, *field);
    typeOver(w, "12x");
    w.key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(messages.toasts, 2);
    field = binField(w.window(), "mc_mode");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "0");
    EXPECT_FALSE(w.model().hasUnsavedChanges());
    auto saved = avb::Kelmar::load(file);
    const std::uint32_t composition = w.model().selection()->asChunk()->index;
    EXPECT_EQ(saved->chunk(composition).properties.find("mc_mode")->asInt(), 0);
}

TEST(XcbPane, ARefusedAAFValueGivesWayToTheStoredOneWhenItsFieldIsLeft) {
    tovrin::testing::TempDir dir;
    const Cut cut;
    const fs::path file = cut.write(dir);
    Launched w(file);
    ASSERT_TRUE(w.ready);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().aafDocument() != nullptr; }, 10000));
    Messages messages(w.model());
    w.model().aafOpenPath("__aaf__/compositions");
    w.model().aafOpenPath(cut.composition);
    w.model().setAafSelectionPath(cut.slot);
    settle();
    QLineEdit* rate = aafField(w.window(), "EditRate");
    ASSERT_TRUE(rate);
    ASSERT_EQ(rate->text(), "30/1");

    clickOn(w, *rate);
    ASSERT_TRUE(rate->hasFocus());
    typeOver(w, "abc");
    w.key(Qt::Key_Return);
    const QString needs = "EditRate needs a rational such as 25/1";
    EXPECT_EQ(w.model().statusMessage(), "Edit failed: " + needs);
    EXPECT_EQ(messages.toasts, 1);
    EXPECT_EQ(rate->text(), "abc");
    EXPECT_TRUE(rate->toolTip().contains(needs));

    // Another field of the table takes the keyboard: the stored rate comes back.
    QLineEdit* slotID = aafField(w.window(), "SlotID");
    ASSERT_TRUE(slotID);
    clickOn(w, *slotID);
    EXPECT_TRUE(slotID->hasFocus());
    rate = aafField(w.window(), "EditRate");
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->text(), "30/1");
    EXPECT_EQ(messages.toasts, 1);

    // Save: nothing refused is said again, the field and the file hold 30/1.
    w.key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(messages.toasts, 1);
    EXPECT_EQ(messages.statusLines, 1);
    rate = aafField(w.window(), "EditRate");
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->text(), "30/1");

    // A refused text still in the field when Save comes: one message, the
    // stored rate back.
    clickOn(w, *rate);
    typeOver(w, "fast");
    w.key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(messages.toasts, 2);
    rate = aafField(w.window(), "EditRate");
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->text(), "30/1");
    EXPECT_FALSE(w.model().hasUnsavedChanges());
    auto saved = aaf::Ostrel::openURL(file);
    const aaf::AAFObject* slot = saved->findObject(cut.slot);
    ASSERT_TRUE(slot);
    EXPECT_EQ(aaf::AAFTypedValues::propertyText(*saved, *slot, *slot->properties.find(AAFPropertyPID::editRate)).text,
              "30/1");
}

namespace {

// Where the AAF table lays out its rows: the header's columns, each row's
// rectangle and each field's.
struct TableLayout {
    PropertyColumns header;
    std::vector<QRect> rows, fields;
    friend bool operator==(const TableLayout&, const TableLayout&) = default;
};

TableLayout aafLayout(AAFPropertiesPane& pane) {
    TableLayout layout;
    QListView& list = *pane.list();
    layout.header = pane.delegate()->columns(list.visualRect(pane.rows()->index(0)), true);
    for (int row = 0; row < pane.rows()->rowCount(); ++row) {
        layout.rows.push_back(list.visualRect(pane.rows()->index(row)));
        if (QLineEdit* field = pane.valueField(row)) layout.fields.push_back(field->geometry());
    }
    return layout;
}

// The bin pane: each editor row's rectangle and the places of its key and field.
std::vector<QRect> binLayout(PropertiesPane& pane) {
    std::vector<QRect> rects;
    auto* rows = static_cast<PropertyRowsModel*>(pane.list()->model());
    for (int row = 1; row < rows->rowCount(); ++row) {
        const std::string key = rows->propertyAt(row)->key;
        PropertyEditorRow* editor = pane.rowWidget(key);
        if (!editor) continue;
        rects.push_back(editor->geometry());
        const auto* label = editor->findChild<QLabel*>("row.key");
        rects.push_back(QRect(label->mapTo(editor, QPoint()), label->size()));
        if (editor->field()) rects.push_back(QRect(editor->field()->mapTo(editor, QPoint()), editor->field()->size()));
    }
    return rects;
}

void resizeTo(ContentView& window, int width) {
    window.resize(width, 760);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.width() == width; }, 2000));
    settle(200);
}

}  // namespace

TEST(XcbPane, APaneNarrowedAfterItWasBuiltLaysItsRowsOutAgain) {
    tovrin::testing::TempDir dir;
    const Cut cut;
    Launched w(cut.write(dir));
    ASSERT_TRUE(w.ready);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().aafDocument() != nullptr; }, 10000));
    w.model().aafOpenPath("__aaf__/compositions");
    w.model().aafOpenPath(cut.composition);
    w.model().setAafSelectionPath(cut.clip);
    dismissToasts(w.model());
    resizeTo(w.window(), 1180);
    AAFPropertiesPane& pane = *w.window().aafPropertiesPane();
    ASSERT_FALSE(pane.showsPlaceholder());
    const TableLayout wide = aafLayout(pane);

    resizeTo(w.window(), 800);
    ASSERT_EQ(w.window().width(), 800);
    const TableLayout narrowed = aafLayout(pane);
    screenshot(w.window(), "pane-narrowed-to-800");
    EXPECT_NE(narrowed.header.value, wide.header.value);

    // A window made at 800 over the same document lays the table out alike.
    ContentView fresh(&w.model());
    fresh.resize(800, 760);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    settle(200);
    AAFPropertiesPane& freshPane = *fresh.aafPropertiesPane();
    ASSERT_EQ(freshPane.list()->viewport()->width(), pane.list()->viewport()->width());
    EXPECT_EQ(narrowed, aafLayout(freshPane));

    // Every row lies under the header, within the list; every value that
    // fits its column is drawn whole.
    QListView& list = *pane.list();
    const QFont body = [] {
        QFont font = Fonts::monospacedCaption();
        font.setPointSizeF(Fonts::body().pointSizeF());
        return font;
    }();
    const QFontMetrics keys(body);
    QStringList cutKeys;
    for (std::size_t row = 0; row < narrowed.rows.size(); ++row) {
        EXPECT_EQ(narrowed.rows[row].left(), narrowed.rows[0].left()) << row;
        EXPECT_EQ(narrowed.rows[row].width(), narrowed.rows[0].width()) << row;
        EXPECT_LE(narrowed.rows[row].right(), list.viewport()->width()) << row;
        if (row == 0) continue;
        const QString key = pane.rows()->index(static_cast<int>(row)).data(PathPropertiesModel::KeyRole).toString();
        if (keys.elidedText(key, Qt::ElideRight, narrowed.header.key.width()) != key) cutKeys << key;
    }
    EXPECT_LE(narrowed.header.value.right(), narrowed.rows[0].right());
    for (const QRect& field : narrowed.fields) {
        EXPECT_EQ(field.left(), narrowed.header.value.left());
        EXPECT_EQ(field.width(), narrowed.header.value.width());
    }
    // Keys stay readable before the Type column keeps its width: no key is
    // cut, or the Type column gave all it could.
    EXPECT_TRUE(cutKeys.isEmpty() || narrowed.header.type.width() == PropertyColumns::typeWidth)
        << "cut: " << cutKeys.join(", ").toStdString() << "; type column " << narrowed.header.type.width();
    fresh.close();

    // The bin pane, made wide and narrowed, matches one made narrow.
    const fs::path bin = twoCompositions(dir);
    w.app.requestOpen(bin);
    settle();
    ASSERT_TRUE(w.model().document());
    w.model().browseInto(*w.model().selection());
    dismissToasts(w.model());
    settle();
    resizeTo(w.window(), 1180);
    PropertiesPane& binPane = *w.window().propertiesPane();
    const auto wideBin = binLayout(binPane);
    ASSERT_FALSE(wideBin.empty());
    resizeTo(w.window(), 800);
    const auto narrowedBin = binLayout(binPane);
    screenshot(w.window(), "bin-pane-narrowed-to-800");
    EXPECT_NE(narrowedBin, wideBin);
    ContentView freshBin(&w.model());
    freshBin.resize(800, 760);
    freshBin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&freshBin));
    settle(200);
    EXPECT_EQ(narrowedBin, binLayout(*freshBin.propertiesPane()));
    for (std::size_t i = 0; i < narrowedBin.size(); i += 1)
        EXPECT_LE(narrowedBin[i].right(), binPane.list()->viewport()->width()) << i;
    // Each row's key and field start under the header's Key and Value.
    auto* binRows = static_cast<PropertyRowsModel*>(binPane.list()->model());
    const PropertyColumns header = PropertyColumns::of(binPane.list()->visualRect(binRows->index(0)));
    for (int row = 1; row < binRows->rowCount(); ++row) {
        PropertyEditorRow* editor = binPane.rowWidget(binRows->propertyAt(row)->key);
        if (!editor) continue;
        SCOPED_TRACE(editor->key().toStdString());
        const auto* label = editor->findChild<QLabel*>("row.key");
        EXPECT_NEAR(label->mapTo(binPane.list()->viewport(), QPoint()).x(), header.key.left(), 1);
        if (QLineEdit* field = editor->field()) {
            EXPECT_NEAR(field->mapTo(binPane.list()->viewport(), QPoint()).x(), header.value.left(), 1);
        }
    }
}

}  // namespace tovrin::test
