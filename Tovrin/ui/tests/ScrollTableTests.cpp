// The mob-graph table under the offscreen platform, in a window of its own,
// driven by a host double that owns the selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/MobGraphScrollTable.hpp"

namespace tovrin::test {

namespace {

using Table = MobGraphScrollTableViewModel;
using Cell = Table::Cell;

// A window that keeps the keys that reach it, the modifier keys' own
// presses left out.
class Window : public QWidget {
public:
    // Filled only by keys the focused child ignored, since Qt then passes the event up to its
    // parent; an empty list means the table used them all.
    std::vector<QKeyCombination> keys;

protected:
    // QTest sends a press of the modifier key itself before a modified key, so without the early
    // return Ctrl+Down would be kept as two entries.
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_Shift:
            case Qt::Key_Meta:
                return;
            default:
                keys.push_back(event->keyCombination());
        }
    }
};

// Row 4, for example, has the id "r4", a plain cell "4" and a link reading "#4" that jumps to "4".
// Tests rely on the ids matching the row positions.
std::vector<Table::Row> makeRows(int count) {
    std::vector<Table::Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({"r" + std::to_string(i),
                        {Cell::plain(std::to_string(i)), Cell::link("#" + std::to_string(i), std::to_string(i))},
                        std::nullopt,
                        false});
    return rows;
}

// Keeps the selection and hands the table everything again after each
// change, as the sheets do.
struct TableHost {
    // Shared with the table. Work the table puts off runs when a test advances this, so a test can
    // look at the state before and after.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    // Must stay above the widgets below, whose initialisers take its address. It is their parent
    // and deletes them, so the raw pointers own nothing.
    Window window;
    QLineEdit* field = new QLineEdit(&window);
    QPushButton* button = new QPushButton(QStringLiteral("Other"), &window);
    MobGraphScrollTable* table = new MobGraphScrollTable(scheduler, &window);
    std::vector<Table::Row> rows = makeRows(20);
    std::optional<std::string> selected = "r0";
    std::vector<std::string> selections;
    std::vector<std::string> jumps;
    // Like the other settings here, a change reaches the table only with the next push().
    bool selectable = true;
    bool claim = false;
    std::optional<int> maxVisibleRows;

    TableHost() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(button);
        layout->addWidget(table, 1);
        window.resize(700, 400);
    }

    // Builds the whole input afresh from the host's fields, so the table never has to be told what
    // changed.
    Table::Inputs inputs() {
        Table::Inputs in;
        in.columns = {{"n", "N", 60, Table::Alignment::trailing, false}, {"link", "Link", 100, {}, true}};
        in.rows = rows;
        // The marks are worked out from the id on each push, so a repeated id marks each of its
        // rows, and no selection marks none.
        for (auto& row : in.rows) row.selected = selected && row.id == *selected;
        in.selectedID = selected;
        in.onJump = [this](const std::string& target) { jumps.push_back(target); };
        // Leaving the handler empty is how a test asks for a table that cannot be selected in.
        if (selectable) {
            in.onSelect = [this](const std::string& id) {
                selections.push_back(id);
                // Set before push(), because inputs() reads it. The push calls setInputs() while
                // the table is still inside its own callback, so the table has to bear that.
                selected = id;
                push();
            };
        }
        in.maxVisibleRows = maxVisibleRows;
        in.claimKeyboardFocusOnAppear = claim;
        return in;
    }
    void push() { table->setInputs(inputs()); }
    // Pushes first, so that the table has its rows and its claim setting when it first appears.
    // The wait matters because focus checks need an active window.
    void show() {
        push();
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QTableView* view() const { return table->view(); }
    QRect rowRect(int row, int column = 0) const { return view()->visualRect(view()->model()->index(row, column)); }
    // Sends the key to whichever widget has the focus, not to the table, so a test must place the
    // focus first.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
};

}  // namespace

// The steps build on each other from "r0". A page is eight rows here: PageDown goes from r1 to r9
// and PageUp from r18 to r10. Down on the last row stays at r19.
TEST(ScrollTable, KeysMoveTheHostsSelection) {
    TableHost host;
    host.show();
    host.view()->setFocus();
    const std::pair<Qt::Key, const char*> steps[] = {
        {Qt::Key_Down, "r1"}, {Qt::Key_PageDown, "r9"}, {Qt::Key_End, "r19"}, {Qt::Key_Down, "r19"},
        {Qt::Key_Up, "r18"},  {Qt::Key_PageUp, "r10"},  {Qt::Key_Home, "r0"},
    };
    for (const auto& [key, id] : steps) {
        host.press(key);
        // Stops the test here, as back() on an empty vector is undefined.
        ASSERT_FALSE(host.selections.empty());
        EXPECT_EQ(host.selections.back(), id);
    }
    // One report for each key, including the Down at r19 that moved nothing.
    EXPECT_EQ(host.selections.size(), std::size(steps));
    EXPECT_TRUE(host.window.keys.empty());
    // The rows the host marks are the ones drawn selected.
    EXPECT_TRUE(host.table->viewModel().inputs().rows[0].selected);
    EXPECT_TRUE(host.view()->hasFocus());
}

TEST(ScrollTable, ControlAndAltKeysReachTheWindow) {
    TableHost host;
    host.show();
    host.view()->setFocus();
    host.press(Qt::Key_Down, Qt::ControlModifier);
    host.press(Qt::Key_Up, Qt::AltModifier);
    host.press(Qt::Key_Return);
    EXPECT_TRUE(host.selections.empty());
    ASSERT_EQ(host.window.keys.size(), 3u);
    EXPECT_EQ(host.window.keys[0], QKeyCombination(Qt::ControlModifier, Qt::Key_Down));
    EXPECT_EQ(host.window.keys[1], QKeyCombination(Qt::AltModifier, Qt::Key_Up));
    EXPECT_EQ(host.window.keys[2], QKeyCombination(Qt::Key_Return));
    // Shift and the keypad are ignored.
    host.press(Qt::Key_Down, Qt::ShiftModifier | Qt::KeypadModifier);
    // Exactly one entry, and it is r1: the three keys before left the selection at r0.
    EXPECT_EQ(host.selections, std::vector<std::string>{"r1"});
}

TEST(ScrollTable, WithoutSelectActionNoFocusAndNoKeys) {
    TableHost host;
    host.selectable = false;
    host.show();
    EXPECT_EQ(host.view()->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(host.view()->viewport(), Qt::LeftButton, {}, host.rowRect(3).center());
    EXPECT_FALSE(host.view()->hasFocus());
    // Sent straight to the view, which does not have the focus, to show that it passes the key on
    // to the window instead of using it.
    QTest::keyClick(host.view(), Qt::Key_Down);
    EXPECT_EQ(host.window.keys.size(), 1u);
    EXPECT_TRUE(host.selections.empty());

    // With no rows the table refuses focus even though it has a select handler.
    TableHost empty;
    empty.rows.clear();
    empty.show();
    EXPECT_EQ(empty.view()->focusPolicy(), Qt::NoFocus);
}

TEST(ScrollTable, AClickTakesFocusTheClaimOnAppearDoesNot) {
    TableHost host;
    host.claim = true;
    host.field->setFocus();
    host.show();
    // The claim is put off, not made during show(); advance(0) runs it, and it gives way to the
    // text field that has the focus.
    EXPECT_EQ(host.scheduler->pending(), 1u);
    host.scheduler->advance(0);
    EXPECT_TRUE(host.field->hasFocus());
    EXPECT_FALSE(host.view()->hasFocus());

    QTest::mouseClick(host.view()->viewport(), Qt::LeftButton, {}, host.rowRect(2).center());
    EXPECT_TRUE(host.view()->hasFocus());
    EXPECT_EQ(host.selections, std::vector<std::string>{"r2"});
    EXPECT_EQ(host.table->viewModel().focusTicket(), 1u);

    // Refused once, the claim is tried again at the next appearance.
    host.button->setFocus();
    // Hiding and showing the table counts as a new appearance. The focus was moved to the button
    // first, since a claim gives way to a text field but not to a button.
    host.table->hide();
    host.table->show();
    host.scheduler->advance(0);
    EXPECT_TRUE(host.view()->hasFocus());
    // And taken only once.
    host.button->setFocus();
    host.table->hide();
    host.table->show();
    host.scheduler->advance(0);
    EXPECT_TRUE(host.button->hasFocus());
}

TEST(ScrollTable, ClaimOnAppearFromAButton) {
    TableHost host;
    host.claim = true;
    host.button->setFocus();
    host.show();
    EXPECT_FALSE(host.view()->hasFocus());  // one step later
    host.scheduler->advance(0);
    EXPECT_TRUE(host.view()->hasFocus());
    // Taking the focus by claim does not report a selection.
    EXPECT_TRUE(host.selections.empty());

    // A table shown before it has rows claims when the rows come.
    TableHost later;
    later.claim = true;
    later.rows.clear();
    later.button->setFocus();
    later.show();
    // Without rows no claim is even scheduled; the push that brings them schedules it.
    EXPECT_EQ(later.scheduler->pending(), 0u);
    later.rows = makeRows(5);
    later.push();
    later.scheduler->advance(0);
    EXPECT_TRUE(later.view()->hasFocus());
}

TEST(ScrollTable, LinkClickJumps) {
    TableHost host;
    host.show();
    const QRect link = host.rowRect(4, 1);
    // Nine pixels in from the left edge lands on the text "#4", and the click jumps without
    // selecting the row.
    QTest::mouseClick(host.view()->viewport(), Qt::LeftButton, {}, QPoint(link.left() + 9, link.center().y()));
    EXPECT_EQ(host.jumps, std::vector<std::string>{"4"});
    EXPECT_TRUE(host.selections.empty());
    // Beside the text it is a click on the row.
    QTest::mouseClick(host.view()->viewport(), Qt::LeftButton, {}, QPoint(link.right() - 2, link.center().y()));
    EXPECT_EQ(host.jumps.size(), 1u);
    EXPECT_EQ(host.selections, std::vector<std::string>{"r4"});
}

TEST(ScrollTable, ANewSelectionScrollsToTheMiddle) {
    TableHost host;
    host.rows = makeRows(1000);
    host.selected = "r500";
    host.show();
    EXPECT_EQ(host.view()->verticalScrollBar()->value(), 0);  // not on first display

    host.selected = "r700";
    host.push();
    const int middle = host.view()->viewport()->height() / 2;
    // The tolerance of 27 is the height of one row, as the heights in the Geometry test show, so
    // the row may sit up to one row off centre.
    EXPECT_NEAR(host.rowRect(700).center().y(), middle, 27);

    // An update of the same rows keeps the scroll position and the focus.
    host.view()->setFocus();
    const int scrolled = host.view()->verticalScrollBar()->value();
    // The id stays "r700" and only the cells change, so this is no new selection and must not
    // scroll.
    host.rows[700].cells = {Cell::plain("dug")};
    host.push();
    EXPECT_EQ(host.view()->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(host.view()->hasFocus());
    EXPECT_EQ(host.view()->model()->index(700, 0).data().toString(), "dug");

    // A selection by id alone acts the same; none scrolls nothing.
    host.table->setSelectedID("r100");
    EXPECT_NEAR(host.rowRect(100).center().y(), middle, 27);
    const int before = host.view()->verticalScrollBar()->value();
    host.table->setSelectedID(std::nullopt);
    EXPECT_EQ(host.view()->verticalScrollBar()->value(), before);
}

// The heights follow 29 plus 27 a row: 3 rows give 110, 8 rows capped at 5 give 164, and an empty
// table keeps room for one row, 56. Each has 2 more on top.
TEST(ScrollTable, Geometry) {
    TableHost host;
    host.maxVisibleRows = 5;
    host.rows = makeRows(3);
    host.show();
    EXPECT_EQ(host.table->height(), 110 + 2);
    EXPECT_EQ(host.view()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    host.rows = makeRows(8);
    host.push();
    EXPECT_EQ(host.table->height(), 164 + 2);
    EXPECT_EQ(host.view()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    host.rows.clear();
    host.push();
    EXPECT_EQ(host.table->height(), 56 + 2);

    // The flexible column takes the spare width; the header fills the view.
    const int offered = host.view()->viewport()->width();
    const auto& widths = host.table->columnWidths();
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_DOUBLE_EQ(widths[0], 60);
    EXPECT_DOUBLE_EQ(widths[1], offered - 60 - 30);
    EXPECT_EQ(host.view()->horizontalHeader()->length(), offered);
    // Each column adds its width and 10, and 20 + 2 is there whatever the columns, which makes
    // 202; with no columns 22 is left.
    EXPECT_EQ(host.table->minimumWidth(), 60 + 10 + 100 + 10 + 20 + 2);
    EXPECT_EQ(host.view()->accessibleName(), "Segments");
    EXPECT_EQ(host.view()->accessibleDescription(), "Use Up and Down arrows to move selection");
}

TEST(ScrollTable, HostileRowsBuildAndDraw) {
    TableHost host;
    const std::string hostile = "<b>x</b> & <img src=y>\n\u200F" + std::string(10000, 'z');
    host.rows = makeRows(100000);
    // Row 0 has a cell too many for the two columns and row 1 has none, so the model has to cope
    // with both.
    host.rows[0].cells = {Cell::plain(hostile), Cell::link(hostile, hostile), Cell::plain("extra")};
    host.rows[1].cells = {};
    host.rows[2].id = "r0";  // a repeat
    // An id that matches no row: the first Down then starts at the top row.
    host.selected = "none of them";
    host.show();
    host.view()->setFocus();
    host.press(Qt::Key_Down);
    EXPECT_EQ(host.selections, std::vector<std::string>{"r0"});
    // "r0" now names rows 0 and 2. The first match counts, so Down goes to r1 and not to r3.
    host.press(Qt::Key_Down);
    EXPECT_EQ(host.selections.back(), "r1");
    const QModelIndex first = host.view()->model()->index(0, 0);
    // The tooltip text is escaped, so the markup is shown as typed and not rendered.
    EXPECT_TRUE(first.data(Qt::ToolTipRole).toString().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp;")));
    // A missing cell reads as a dash, and the extra cell in row 0 adds no column.
    EXPECT_EQ(host.view()->model()->index(1, 1).data().toString(), "\u2014");
    EXPECT_EQ(host.view()->model()->columnCount(), 2);
    // Grabbing the window forces a paint, so the drawing code runs over these rows too.
    EXPECT_FALSE(host.window.grab().isNull());

    // No columns at all.
    TableHost bare;
    bare.show();
    Table::Inputs in;
    in.rows = makeRows(3);
    bare.table->setInputs(in);
    EXPECT_FALSE(bare.window.grab().isNull());
    EXPECT_EQ(bare.table->minimumWidth(), 20 + 2);
}

// A cell shows no more lines than its row holds as they are drawn: a long
// path in a table of three-line cells leaves the row's top and bottom edges
// clear, whatever the font.
TEST(ScrollTable, ALongCellKeepsToItsRow) {
    TableHost host;
    // With nothing selected, no highlight can colour the row and upset the comparison with its
    // ground.
    host.selected.reset();
    const std::string path = "C:/Program Files/Avid/Avid MediaFiles/MXF/1/Projects/A feature film/Day 01/Camera A/" +
                             std::string(12, 'x') + "/Reel 003/A001C003_220104_R1AB.new.01.mxf";
    host.rows[0].cells = {Cell::plain("0"), Cell::plain(path + path)};
    host.show();
    const QRect row = host.rowRect(0, 1).adjusted(0, 0, 0, -1);  // without its separator
    const QImage image = host.view()->viewport()->grab(row).toImage();
    // Takes the background colour from the right edge at mid-height, which must be free of text
    // for the count below to mean anything.
    const QRgb ground = image.pixel(image.width() - 1, image.height() / 2);
    for (const int y : {0, image.height() - 1}) {
        int ink = 0;
        // Counts the pixels that differ from the ground along the first and last pixel lines; a
        // clipped extra line of text would leave some there.
        for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != ground;
        EXPECT_EQ(ink, 0) << "row " << y << " of " << image.height();
    }
}

}  // namespace tovrin::test
