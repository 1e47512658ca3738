// The bin property list's editor rows: the editor and type of each kind of
// value, hex mode, commits, read-only reference rows, the context menu, the
// value viewer, and editors made only for the rows on screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "Tovrin/model/PropertyRowsModel.hpp"
#include "Tovrin/testsupport/AppRig.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/PropertyEditorRow.hpp"
#include "Tovrin/ui/PropertyRowParts.hpp"
#include "Tovrin/ui/ValueViewerSheet.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin::test {

using avb::AVBValue;
using avb::TreeSelection;

namespace {

constexpr std::uint32_t shown = reelComposition;  // #9, the composition the rows belong to

// Three track rows that together hold five references: 7 and 8, the pair 3 and 4, and 5. The
// tracks row has to show exactly that, three entries and 5 refs. The second row has no index.
AVBValue trackRows() {
    return AVBValue::list({props({{"component", AVBValue::ref(7)}, {"index", AVBValue::int_(1)}}),
                           props({{"component", AVBValue::ref(8)}, {"extra", AVBValue::refs({3, 4})}}),
                           props({{"component", AVBValue::ref(5)}, {"index", AVBValue::int_(3)}})});
}

// The properties the tests add to the composition, one of each kind.
std::vector<std::pair<std::string, AVBValue>> extraProperties() {
    // Eight references are two more than the six a row shows as chips, so the row for "many" has
    // to end in the ellipsis.
    std::vector<std::uint32_t> eight{1, 2, 3, 4, 5, 6, 7, 8};
    return {
        {"mob_kind", AVBValue::int_(7)},
        {"count", AVBValue::int_(42)},
        {"negative", AVBValue::int_(-1)},
        {"size", AVBValue::uint(5)},
        {"ratio", AVBValue::double_(2.5)},
        {"compress_method", text("JPEG")},
        {"enabled", AVBValue::bool_(true)},
        {"blob", AVBValue::data(avb::AVBBytes(12, 0xAB))},
        {"nothing", AVBValue::ref(0)},
        {"link", AVBValue::ref(9)},
        {"few", AVBValue::refs({3, 0, 5})},
        {"one", AVBValue::refs({0, 4})},
        {"many", AVBValue::refs(eight)},
        {"tracks", trackRows()},
        {"plain_list", AVBValue::list({props({{"a", AVBValue::int_(1)}}), props({}), props({})})},
        {"info", AVBValue::dict(props({{"a", AVBValue::int_(1)},
                                       {"b", text("x")},
                                       {"c", AVBValue::bool_(false)},
                                       {"d", AVBValue::double_(1.0)}}))},
        {"mob_id_hi", AVBValue::uint(1)},
        {"mob_id_lo", AVBValue::uint(2)},
        {"param", text("{0082B859-87F0-426D-85DE-FF14E5C9080B}")},
    };
}

// The application over fakes with the reel bin open, its composition
// holding one property of each kind and selected.
struct RowRig : AppRig {
    RowRig() {
        writeFile(dir / "Reel 3.avb", binBytes(reelObjects(), reelRoot));
        m().openFile(dir / "Reel 3.avb");
        for (const auto& [key, value] : extraProperties()) m().setObjectProperty(shown, key, value);
        // A clip sharing the composition's MobID.
        m().setObjectProperty(6, "mob_id_hi", AVBValue::uint(1));
        // Clip #6 now has the same two halves as the composition, so the ID 00000001-00000002 has
        // two holders. The MobID level and the menu's "Open MobID Matches" depend on this pair.
        m().setObjectProperty(6, "mob_id_lo", AVBValue::uint(2));
        select(TreeSelection::chunk(shown));
    }
    PropertiesPane& pane() { return *window().propertiesPane(); }
    void select(const TreeSelection& selection) {
        m().setSelection(selection);
        settleEvents();
    }
    // The row of `key`, scrolled onto the screen.
    PropertyEditorRow& row(const std::string& key) {
        auto* rows = static_cast<PropertyRowsModel*>(pane().list()->model());
        const int at = rows->listRowOf(key);
        EXPECT_GE(at, 0) << key;
        // A row has an editor only while it is on screen, so it is scrolled into view first. max()
        // keeps the index from going negative when the key was not found and the EXPECT above has
        // already failed.
        pane().list()->scrollTo(rows->index(std::max(at, 0)));
        settleEvents();
        PropertyEditorRow* widget = pane().rowWidget(key);
        // The function returns a reference, so a missing row is thrown and not returned;
        // GoogleTest turns the exception into a failure of the test. Ask for a row again after
        // scrolling or selecting, since its widget lasts only while the list keeps it.
        if (!widget) throw std::runtime_error("no editor row for " + key);
        return *widget;
    }
    // Reads the document and not the editor, which tells a draft from a value that was written. An
    // absent key gives nullopt.
    std::optional<AVBValue> stored(const std::string& key) {
        const AVBValue* value = m().document()->chunk(shown).properties.find(key);
        return value ? std::optional<AVBValue>(*value) : std::nullopt;
    }
    // Tests compare this with a value read before the edit, as the rig's own setup may already
    // have put steps on the stack.
    std::size_t undoSteps() { return m().document()->undoStack().undoStack().size(); }
};

// The editor column in order: "field:42", "picker:[a|b]=b", "text:[2 refs]",
// "link:Open #9", "chip:#3", "more:…", "viewer:<12 bytes>/View hex dump".
std::string editorSummary(PropertyEditorRow& row) {
    std::vector<std::string> parts;
    // findChildren goes through the children in the order they were added, so the summary follows
    // that order. Widgets with other names, such as the key label, are left out.
    for (QWidget* w : row.findChildren<QWidget*>()) {
        const QString name = w->objectName();
        std::string part;
        if (name == "row.field") {
            part = "field:" + static_cast<QLineEdit*>(w)->text().toStdString();
        } else if (name == "row.picker") {
            auto* picker = static_cast<QComboBox*>(w);
            QStringList items;
            for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
            part = "picker:[" + items.join('|').toStdString() + "]=" + picker->currentText().toStdString();
        } else if (name == "row.text" || name == "row.more") {
            part = (name == "row.text" ? "text:" : "more:") + static_cast<QLabel*>(w)->text().toStdString();
        } else if (name == "row.link") {
            part = "link:" + w->toolTip().toStdString();
        } else if (name == "row.chip") {
            part = "chip:" + static_cast<QAbstractButton*>(w)->text().toStdString() + "/" + w->toolTip().toStdString();
        } else if (name == "row.viewerButton") {
            part =
                "viewer:" + static_cast<QAbstractButton*>(w)->text().toStdString() + "/" + w->toolTip().toStdString();
        } else {
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

std::vector<std::string> menuTitles(PropertyEditorRow& row) {
    std::vector<std::string> titles;
    for (QAction* action : row.contextMenu()->actions()) titles.push_back(action->text().toStdString());
    return titles;
}

void triggerMenuItem(PropertyEditorRow& row, const QString& title) {
    for (QAction* action : row.contextMenu()->actions())
        if (action->text() == title) {
            // Triggers the action without showing the menu, so no popup waits for input. The loop
            // is left at once, because the action can rebuild the rows and the menu with them.
            action->trigger();
            settleEvents();
            return;
        }
    ADD_FAILURE() << "no menu item " << title.toStdString();
}

void doubleClick(PropertyEditorRow& row) {
    // On the key, which the row's double-click covers like any part of it.
    QWidget* key = row.findChild<QLabel*>("row.key");
    QTest::mouseDClick(key, Qt::LeftButton, {}, key->rect().center());
    settleEvents();
}

}  // namespace

TEST(PropertyRows, EditorAndTypeByKind) {
    RowRig w;
    // The hint marks the rows a double-click can switch. The enumerated mob_kind and the MobID
    // halves have none, although they are stored as integers.
    const std::string hint = "Double-click row to toggle hex \u2194 decimal";
    struct Case {
        std::string key, type;
        bool hexHint;
        std::string editor;
        std::string parameter = "";
    };
    // The stored values decide these rows. mob_kind is 7, outside the listed 0 to 5, so the picker
    // gains the entry "raw (7)" and stands on it. A null reference is not counted: "few" holds 3,
    // 0 and 5 and shows 2 refs, and "one" holds 0 and 4 and looks like a single reference. The
    // list without references and the dict go to the viewer. The MobID halves are padded to eight
    // hex digits.
    const Case cases[] = {
        {"mob_kind", "int", false,
         "picker:[PT_NULL (0)|PT_FILE_MOB (1)|PT_TAPE_MOB (2)|PT_FILM_MOB (3)|PT_NAGRA_MOB (4)|PT_AMA_LINK (5)|"
         "raw (7)]=raw (7)"},
        {"count", "int", true, "field:42"},
        {"negative", "int", true, "field:-1"},
        {"size", "uint", true, "field:5"},
        {"ratio", "double", false, "field:2.5"},
        {"compress_method", "string", false, "picker:[JPEG|AVHD|PRLE|NONE]=JPEG"},
        {"enabled", "bool", false, "picker:[false|true]=true"},
        {"blob", "data", false, "viewer:<12 bytes>/View hex dump"},
        {"nothing", "ref", false, "field:null"},
        {"link", "ref", false, "field:#9, link:Open #9"},
        {"few", "refs", false, "text:[2 refs], link:Open list in browser, chip:#3/Open #3, chip:#5/Open #5"},
        {"one", "refs", false, "text:#4, link:Open #4"},
        {"many", "refs", false,
         "text:[8 refs], link:Open list in browser, chip:#1/Open #1, chip:#2/Open #2, chip:#3/Open #3, "
         "chip:#4/Open #4, chip:#5/Open #5, chip:#6/Open #6, more:\u2026"},
        {"tracks", "list", false, "text:list(3) \u00B7 5 refs, link:Open list in browser"},
        {"plain_list", "list", false, "viewer:list(3)/View structure"},
        {"info", "dict", false, "viewer:dict(4)/View structure"},
        {"mob_id_hi", "uint", false, "field:0x00000001, link:Open MobID matches"},
        {"mob_id_lo", "uint", false, "field:0x00000002, link:Open MobID matches"},
        {"param", "string", false, "field:{0082B859-87F0-426D-85DE-FF14E5C9080B}", "Blue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        PropertyEditorRow& row = w.row(c.key);
        EXPECT_EQ(row.typeText().toStdString(), c.type);
        EXPECT_EQ(row.typeHelp().toStdString(), c.hexHint ? hint : "");
        EXPECT_EQ(editorSummary(row), c.editor);
        EXPECT_EQ(row.parameterName().toStdString(), c.parameter);
    }

    // An enumerated int keeps its type on a double-click; the schema mark
    // tells the class's own properties from added ones.
    doubleClick(w.row("mob_kind"));
    EXPECT_EQ(w.row("mob_kind").typeText(), "int");
    EXPECT_TRUE(w.row("name").mark()->isSchema());
    EXPECT_FALSE(w.row("count").mark()->isSchema());
    EXPECT_EQ(w.row("count").mark()->size(), QSize(3, 12));
    // Compared with a tolerance, because a colour may keep its alpha in whole steps: 0.85 of 255
    // is rounded to 217, which reads back as about 0.851.
    EXPECT_NEAR(w.row("count").mark()->fill().alphaF(), 0.85, 0.005);

    // Picking writes the chosen value.
    auto* picker = w.row("mob_kind").findChild<QComboBox*>("row.picker");
    // The argument is the entry's place in the picker. Entry 1 is PT_FILE_MOB, so 1 is stored, and
    // the pick writes at once, with no Return.
    emit picker->activated(1);
    settleEvents();
    EXPECT_EQ(w.stored("mob_kind"), AVBValue::int_(1));
    EXPECT_EQ(w.m().statusMessage(), "Edited mob_kind");
    picker = w.row("compress_method").findChild<QComboBox*>("row.picker");
    emit picker->activated(2);
    settleEvents();
    EXPECT_EQ(w.stored("compress_method"), text("PRLE"));
    picker = w.row("enabled").findChild<QComboBox*>("row.picker");
    emit picker->activated(0);
    settleEvents();
    EXPECT_EQ(w.stored("enabled"), AVBValue::bool_(false));
    EXPECT_EQ(editorSummary(w.row("enabled")), "picker:[false|true]=false");
}

TEST(PropertyRows, HexMode) {
    RowRig w;
    struct Case {
        std::string key, typed, hexType, hexDraft, backDraft;
    };
    // Hex shows -1 as 32-bit two's complement, 0xFFFFFFFF, which has to come back as -1 and not as
    // 4294967295. A draft that parses is converted, 100 to 0x64; "abc" does not parse, so the
    // stored 42 gives 0x2A.
    const Case cases[] = {
        {"count", "", "int hex", "0x2A", "42"},
        {"negative", "", "int hex", "0xFFFFFFFF", "-1"},
        {"size", "", "uint hex", "0x5", "5"},
        {"count", "100", "int hex", "0x64", "100"},  // typed, not committed: converted
        {"count", "abc", "int hex", "0x2A", "42"},   // does not parse: the stored value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " typed '" + c.typed + "'");
        PropertyEditorRow& row = w.row(c.key);
        if (!c.typed.empty()) {
            // The keys change the draft only: neither Return nor a change of focus follows, and
            // either of them would try to commit the text.
            row.field()->clear();
            QTest::keyClicks(row.field(), QString::fromStdString(c.typed));
        }
        // Each case switches to hex and back, so the next one on the same row starts in decimal
        // again.
        doubleClick(row);
        EXPECT_EQ(row.typeText().toStdString(), c.hexType);
        EXPECT_EQ(row.field()->text().toStdString(), c.hexDraft);
        doubleClick(row);
        EXPECT_EQ(row.typeText().toStdString(), c.key == "size" ? "uint" : "int");
        EXPECT_EQ(row.field()->text().toStdString(), c.backDraft);
    }
    EXPECT_EQ(w.stored("count"), AVBValue::int_(42)) << "toggling writes nothing";
}

TEST(PropertyRows, ReturnCommitsOneStep) {
    RowRig w;
    PropertyEditorRow& count = w.row("count");
    // The field is put in hex mode first to show that the mode outlives both the commit and the
    // undo: it reads 0x10 after the one and 0x2A after the other.
    doubleClick(count);
    const std::size_t steps = w.undoSteps();

    count.field()->setFocus();
    count.field()->selectAll();
    QTest::keyClicks(count.field(), "0x10");
    QTest::keyClick(count.field(), Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(w.stored("count"), AVBValue::int_(16));
    EXPECT_EQ(w.m().statusMessage(), "Edited count");
    EXPECT_EQ(w.undoSteps(), steps + 1);
    EXPECT_EQ(w.row("count").field()->text(), "0x10");
    EXPECT_TRUE(w.row("count").field()->hasFocus()) << "the field stays across its own commit";

    // Text that does not parse is refused and stays in the field while the
    // field has the keyboard; leaving it brings the stored value back.
    PropertyEditorRow& negative = w.row("negative");
    negative.field()->setFocus();
    negative.field()->selectAll();
    QTest::keyClicks(negative.field(), "twelve");
    QTest::keyClick(negative.field(), Qt::Key_Return);
    settleEvents();
    // The limits are those of a signed 32-bit integer, and the sign in the text is the minus
    // character U+2212, so a plain hyphen would not match.
    const QString needs = "negative needs a whole number from \u22122147483648 to 2147483647";
    EXPECT_EQ(w.m().statusMessage(), "Edit failed: " + needs);
    EXPECT_EQ(w.m().toasts().back().title, "Error");
    EXPECT_EQ(w.m().toasts().back().message, needs);
    EXPECT_DOUBLE_EQ(w.m().toasts().back().lifetime, 5.0);
    EXPECT_EQ(w.row("negative").field()->text(), "twelve");
    EXPECT_TRUE(w.row("negative").field()->toolTip().contains(needs))
        << w.row("negative").field()->toolTip().toStdString();
    EXPECT_EQ(w.stored("negative"), AVBValue::int_(-1));
    // The refused text is still in the field, so a second Return tries the same edit again; the
    // count must not grow for it.
    const auto toasts = w.m().toasts().size();
    QTest::keyClick(negative.field(), Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(w.m().toasts().size(), toasts) << "one refusal, one message";

    // Leaving a field commits what it holds; Escape puts the stored value back.
    PropertyEditorRow& size = w.row("size");
    // Moving the focus to size is what leaves negative. Its text cannot be stored, so it gives way
    // to -1, the tool tip is cleared, and no second message appears.
    size.field()->setFocus();
    settleEvents();
    EXPECT_EQ(w.row("negative").field()->text(), "-1");
    EXPECT_TRUE(w.row("negative").field()->toolTip().isEmpty());
    EXPECT_EQ(w.m().toasts().size(), toasts);
    size.field()->selectAll();
    QTest::keyClicks(size.field(), "77");
    // Focusing another field commits the 77. With the 16 in count that makes two steps since the
    // start, which is why undo is called twice further down.
    w.row("ratio").field()->setFocus();
    settleEvents();
    EXPECT_EQ(w.stored("size"), AVBValue::uint(77));
    EXPECT_EQ(w.undoSteps(), steps + 2);
    PropertyEditorRow& ratio = w.row("ratio");
    const QString ratioText = ratio.field()->text();
    // Escape drops the typed 9, so leaving ratio afterwards finds nothing to store and the step
    // count stays as it was.
    QTest::keyClicks(ratio.field(), "9");
    QTest::keyClick(ratio.field(), Qt::Key_Escape);
    EXPECT_EQ(ratio.field()->text(), ratioText);
    w.row("size").field()->setFocus();
    settleEvents();
    EXPECT_EQ(w.undoSteps(), steps + 2);

    w.m().undo();
    w.m().undo();
    settleEvents();
    EXPECT_EQ(w.stored("size"), AVBValue::uint(5));
    EXPECT_EQ(w.stored("count"), AVBValue::int_(42));
    EXPECT_EQ(w.row("count").field()->text(), "0x2A");

    // A track row's key.
    w.select(TreeSelection::track(shown, 0));
    // The selection is now track 0, so the key belongs to that track and not to the composition;
    // the edit has to reach the track row, where index was 1.
    PropertyEditorRow& index = w.row("index");
    index.field()->selectAll();
    QTest::keyClicks(index.field(), "5");
    QTest::keyClick(index.field(), Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(w.m().statusMessage(), "Edited track[0].index");
    EXPECT_EQ(w.m().document()->trackRow(shown, 0).find("index")->asInt(), 5);
}

// A text that comes to name an effect parameter, or stops naming one, changes
// its row's height in place.
TEST(PropertyRows, ARowGainingTheParameterNameIsMeasuredAgain) {
    RowRig w;
    auto height = [&](const std::string& key) {
        // Called for its side effect: it scrolls the row into view and lets its editor be made, so
        // the height measured is that of a row on screen.
        w.row(key);
        auto* rows = static_cast<PropertyRowsModel*>(w.pane().list()->model());
        return w.pane().list()->visualRect(rows->index(rows->listRowOf(key))).height();
    };
    const int plain = height("name");
    const int named = height("param");
    // If both heights were equal, the comparisons below would hold without any row being measured
    // again.
    ASSERT_GT(named, plain);

    PropertyEditorRow& name = w.row("name");
    name.field()->setFocus();
    name.field()->selectAll();
    QTest::keyClicks(name.field(), "{0082B859-87F0-426D-85DE-FF14E5C9080B}");
    QTest::keyClick(name.field(), Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(w.row("name").parameterName(), "Blue");
    EXPECT_EQ(height("name"), named);

    // The old name comes back through the model this time and not through the field, and the row
    // has to shrink again.
    w.m().undo();
    settleEvents();
    EXPECT_EQ(w.row("name").parameterName(), "");
    EXPECT_EQ(height("name"), plain);
}

TEST(PropertyRows, ReferenceAndMobIDLevelsAreReadOnly) {
    RowRig w;
    struct Case {
        std::string name;
        TreeSelection level;
        std::string firstRow;
        std::uint32_t target;
    };
    // "few" refers to 3, null and 5, so its level begins with #3. The MobID is written as its high
    // and low half, eight hex digits each, matching the 1 and 2 set by the rig.
    const Case cases[] = {
        {"references", TreeSelection::propertyRefs(TreeSelection::chunk(shown), "few"), "text:#3, link:Open #3", 3},
        // The composition ranks before the clip.
        {"MobID matches", TreeSelection::mobMatches("00000001-00000002"), "text:#9, link:Open #9", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.select(c.level);
        PropertyEditorRow& row = w.row("[0]");
        EXPECT_EQ(editorSummary(row), c.firstRow);
        EXPECT_EQ(row.field(), nullptr);
        EXPECT_EQ(row.typeText(), "ref");
        EXPECT_EQ(menuTitles(row), std::vector<std::string>{"Open in Browser"});

        const std::size_t steps = w.undoSteps();
        row.setFocus();
        QTest::keyClick(&row, Qt::Key_Return);
        settleEvents();
        EXPECT_EQ(w.undoSteps(), steps);
        // The row's title must not have been taken for a property key and written to the
        // composition.
        EXPECT_FALSE(w.stored("[0]"));

        // Three ways lead to the same target: the menu item, the link button and a double-click.
        // Each leaves the level, so it is selected again before the next.
        triggerMenuItem(row, "Open in Browser");
        EXPECT_EQ(w.m().statusMessage(), "Opened #" + QString::number(c.target));
        w.select(c.level);
        QTest::mouseClick(w.row("[0]").findChild<QAbstractButton*>("row.link"), Qt::LeftButton);
        settleEvents();
        EXPECT_EQ(w.m().browsePath().back(), TreeSelection::chunk(c.target));
        w.select(c.level);
        doubleClick(w.row("[0]"));
        EXPECT_EQ(w.m().browsePath().back(), TreeSelection::chunk(c.target));
    }
}

// A value read from other keys, which the bin never stores on its own, is
// shown as text to read and copy: no field, no hex toggle, nothing recorded.
TEST(PropertyRows, AValueReadFromOtherKeysIsShownNotEdited) {
    RowRig w;
    const std::string mobID =
        "smpte:060A2B340101010101010F00 len:19 inst:0.0.0 material:44556677-2233-0011-060E-2B347F7F2A80";
    w.m().setObjectProperty(shown, "mob_id", text(mobID));
    PropertyEditorRow& row = w.row("mob_id");
    EXPECT_EQ(row.field(), nullptr);
    EXPECT_EQ(editorSummary(row), "text:" + mobID + ", link:Open MobID matches");
    EXPECT_EQ(row.typeText(), "string");
    auto* label = row.findChild<QLabel*>("row.text");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->toolTip().toStdString(), mobID);
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);

    const std::size_t steps = w.undoSteps();
    // Return goes to the row itself, since there is no field to take it, and must not record an
    // edit.
    row.setFocus();
    QTest::keyClick(&row, Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(w.undoSteps(), steps);
    EXPECT_EQ(w.stored("mob_id"), text(mobID));
}

TEST(PropertyRows, ContextMenu) {
    RowRig w;
    const std::string del = "Delete Property", view = "View Value\u2026", open = "Open in Browser",
                      mob = "Open MobID Matches", list = "Open List in Browser";
    struct Case {
        std::string key;
        std::vector<std::string> items;
    };
    // Delete Property is missing for name, mob_id_hi and tracks and comes first for the others. A
    // null reference has nothing to open. "one" holds a single reference that is not null, so it
    // opens the object and not a list.
    const Case cases[] = {
        {"count", {del}},      {"name", {}},  // the class's own
        {"blob", {del, view}}, {"plain_list", {del, view}},
        {"info", {del, view}}, {"nothing", {del}},
        {"link", {del, open}}, {"one", {del, open}},
        {"few", {del, list}},  {"mob_id_hi", {mob}},
        {"tracks", {list}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(menuTitles(w.row(c.key)), c.items);
    }

    const std::size_t steps = w.undoSteps();
    triggerMenuItem(w.row("count"), QString::fromStdString(del));
    EXPECT_FALSE(w.stored("count"));
    EXPECT_EQ(w.m().statusMessage(), "Deleted count");
    EXPECT_EQ(w.undoSteps(), steps + 1);

    triggerMenuItem(w.row("few"), QString::fromStdString(list));
    EXPECT_EQ(w.m().statusMessage(), "Opened few (2)");

    w.select(TreeSelection::chunk(shown));
    triggerMenuItem(w.row("mob_id_hi"), QString::fromStdString(mob));
    // The composition is one of the two holders of the MobID, so the only other one, clip #6, is
    // opened directly instead of the list of matches.
    EXPECT_EQ(w.m().statusMessage(), "Opened #6");

    // "tracks" opens the object's own level, whose entries are its tracks;
    // so does a double-click.
    w.select(TreeSelection::chunk(shown));
    triggerMenuItem(w.row("tracks"), QString::fromStdString(list));
    EXPECT_EQ(w.m().statusMessage(), "Opened c:9");
    EXPECT_EQ(w.m().browsePath().back(), TreeSelection::chunk(shown));
    // Leaves the level the menu item opened. Without this the browse path could already end in the
    // composition, and the check after the double-click would prove nothing.
    w.m().goUp();
    w.select(TreeSelection::chunk(shown));
    doubleClick(w.row("tracks"));
    EXPECT_EQ(w.m().browsePath().back(), TreeSelection::chunk(shown));
}

TEST(PropertyRows, RowsOpenTheValueViewer) {
    RowRig w;
    // More than the 16384 lines the viewer shows, so the text has to be cut. The keys count up
    // from k100000, which gives them all the same length.
    const std::uint32_t lines = 20000;
    avb::AVBPropertyMap deep;
    for (std::uint32_t i = 0; i < lines; ++i)
        deep.set(avb::AVBKey::copy("k" + std::to_string(100000 + i)), AVBValue::int_(1));
    w.m().setObjectProperty(shown, "huge", AVBValue::data(avb::AVBBytes(300000, 0x41)));
    w.m().setObjectProperty(shown, "deep", AVBValue::dict(std::move(deep)));
    settleEvents();

    struct Case {
        std::string key;
        bool byMenu;
        std::string subtitle, ending;
    };
    // The viewer shows at most 262144 bytes, so "huge" leaves 300000 - 262144 = 37856 over. The
    // two small values have an empty ending, which any text satisfies. For "deep" the number of
    // lines left over is not pinned.
    const Case cases[] = {
        {"blob", false, "12 bytes \u00B7 hex", ""},
        {"plain_list", true, "structure", ""},
        {"huge", false, "300000 bytes \u00B7 showing first 262144", "(37856 more bytes)"},
        {"deep", false, "structure \u00B7 showing first 16384 lines", "more lines)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.byMenu)
            triggerMenuItem(w.row(c.key), "View Value\u2026");
        else
            doubleClick(w.row(c.key));
        ValueViewerSheet* viewer = w.pane().viewer();
        ASSERT_TRUE(viewer);
        EXPECT_TRUE(viewer->isVisible());
        bool titled = false;
        for (const QLabel* label : viewer->findChildren<QLabel*>()) titled |= label->text().toStdString() == c.key;
        EXPECT_TRUE(titled);
        EXPECT_EQ(viewer->subtitle().toStdString(), c.subtitle);
        EXPECT_TRUE(viewer->shownText().endsWith(QString::fromStdString(c.ending)))
            << viewer->shownText().right(60).toStdString();
        // Return presses Done.
        QTest::keyClick(viewer, Qt::Key_Return);
        settleEvents();
        // The viewer counts as closed whether it is gone or merely hidden, so null is asked about
        // first.
        EXPECT_FALSE(w.pane().viewer() && w.pane().viewer()->isVisible());
    }

    // Copy takes the shown text; "Copied" is reset through the model's scheduler.
    doubleClick(w.row("blob"));
    ValueViewerSheet* viewer = w.pane().viewer();
    ASSERT_TRUE(viewer);
    QTest::mouseClick(viewer->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), viewer->shownText());
    EXPECT_EQ(viewer->copyButton()->text(), "Copied");
    // The fake scheduler is moved on by hand, so the test does not wait for real time.
    w.fakes.scheduler->advance(1.2);
    EXPECT_EQ(viewer->copyButton()->text(), "Copy");
    QTest::mouseClick(viewer->doneButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(w.pane().viewer() && w.pane().viewer()->isVisible());
}

TEST(PropertyRows, ALongReferenceLevelMakesEditorsOnlyForTheRowsOnScreen) {
    AppRig w;
    writeFile(w.dir / "Reel 3.avb", binBytes(reelObjects(), reelRoot));
    w.m().openFile(w.dir / "Reel 3.avb");
    ASSERT_TRUE(w.m().document());
    // A large bin's items: one row per clip, each referring to its own.
    constexpr std::uint32_t count = 100000;
    std::vector<avb::AVBPropertyMap> items;
    items.reserve(count);
    // Entry i refers to object i + 1, so the last row, [99999], refers to #100000.
    for (std::uint32_t i = 0; i < count; ++i) items.push_back(props({{"mob", AVBValue::ref(i + 1)}}));
    w.m().setObjectProperty(reelRoot, "items", AVBValue::list(std::move(items)));
    w.m().setSelection(TreeSelection::propertyRefs(TreeSelection::chunk(reelRoot), "items"));
    settleEvents();

    PropertiesPane& pane = *w.window().propertiesPane();
    QListView& view = *pane.list();
    // The list has one row more than there are references; the height is then taken from row 1 and
    // not from row 0.
    ASSERT_EQ(view.model()->rowCount(), static_cast<int>(count) + 1);
    // As many rows as the viewport holds, at the height the fonts give them.
    const int rowHeight = view.visualRect(view.model()->index(1, 0)).height();
    ASSERT_GT(rowHeight, 0);
    const int screenful = view.viewport()->height() / rowHeight + 1;
    // The top, the middle, a short way past it, and the end: far jumps and a near one must both
    // let go of the editors that scroll away.
    for (const double at : {0.0, 0.5, 0.5001, 1.0}) {
        view.verticalScrollBar()->setValue(static_cast<int>(at * view.verticalScrollBar()->maximum()));
        settleEvents();
        // A widget given to deleteLater() stays a child of the viewport until its DeferredDelete
        // event is handled. Sending those events here leaves only the editors still in use to be
        // counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int alive = static_cast<int>(view.viewport()->findChildren<PropertyEditorRow*>().size());
        EXPECT_LE(alive, screenful + 12) << "at " << at;
    }
    // Counts the editors made over all four stops, not only those alive, so it also catches rows
    // that are made in bulk and deleted again. The twelve are an allowance on top of each
    // screenful.
    EXPECT_LE(pane.delegate()->editorsCreated(), 4 * (screenful + 12));
    // The list still stands at its end, so the last row has an editor without being scrolled to.
    ASSERT_TRUE(pane.rowWidget("[99999]"));
    EXPECT_EQ(editorSummary(*pane.rowWidget("[99999]")), "text:#100000, link:Open #100000");
}

}  // namespace tovrin::test
