// The mob-graph table's rules as tables: geometry, colours, keys, taps,
// focus, and how an update reaches the view.
#include <gtest/gtest.h>

#include <cmath>

#include "Tovrin/model/MobGraphLoadingSheetViewModel.hpp"
#include "Tovrin/model/MobGraphScrollTableViewModel.hpp"

namespace tovrin::test {

namespace {

using Table = MobGraphScrollTableViewModel;
using Cell = Table::Cell;

// The id fills the first two fields, so tests need to give only a name and a width.
Table::Column column(std::string id, double width, bool flexible = false) {
    return {id, id, width, Table::Alignment::leading, flexible};
}

// The Part's example: 72, 160, 100 and a flexible 200.
std::vector<Table::Column> segmentColumns() {
    return {column("a", 72), column("b", 160), column("c", 100), column("d", 200, true)};
}

// Ids run from prefix0 upwards while the cell text does not depend on the prefix. Another prefix
// therefore gives rows with the same content and different ids, which the update test uses to
// force a reset.
std::vector<Table::Row> rows(int count, const std::string& prefix = "r") {
    std::vector<Table::Row> list;
    for (int i = 0; i < count; ++i)
        list.push_back({prefix + std::to_string(i), {Cell::plain("x" + std::to_string(i))}, std::nullopt, false});
    return list;
}

// A host that records what the table tells it.
struct Host {
    std::vector<std::string> selected;
    std::vector<std::string> jumped;

    // Both callbacks capture this host, so it must stay in place for as long as the table may call
    // them. With selectable false, onSelect stays empty, which is how the tests build a table that
    // cannot select, while onJump is set either way.
    Table::Inputs inputs(std::vector<Table::Row> list, std::optional<std::string> selection = std::nullopt,
                         bool selectable = true) {
        Table::Inputs in;
        in.columns = segmentColumns();
        in.rows = std::move(list);
        in.selectedID = std::move(selection);
        in.onJump = [this](const std::string& target) { jumped.push_back(target); };
        if (selectable) in.onSelect = [this](const std::string& id) { selected.push_back(id); };
        return in;
    }
};

}  // namespace

TEST(ScrollTableViewModel, ColumnWidths) {
    struct Case {
        const char* name;
        std::vector<Table::Column> columns;
        double offered;
        std::vector<double> widths;
        double content;
        double minimum;
    };
    // The expected minimum is the sum of the widths plus 20 plus 10 for each column: 532 + 60 =
    // 592, and 250 + 50 = 300. Flexible columns split the spare width equally: of 500, 40 is
    // chrome and 250 is taken, so 210 remains and each of the two grows by 105 to 205. Offers that
    // are too small, negative or not a number leave the columns at their own widths.
    const std::vector<Case> cases = {
        // chrome 50, spare 750 - 332 - 200 = 218.
        {"the example", segmentColumns(), 800, {72, 160, 100, 418}, 800, 592},
        {"below the chrome", segmentColumns(), 300, {72, 160, 100, 200}, 582, 592},
        {"no room at all", segmentColumns(), -40, {72, 160, 100, 200}, 582, 592},
        {"not a number", segmentColumns(), std::nan(""), {72, 160, 100, 200}, 582, 592},
        {"two flexible share",
         {column("a", 100, true), column("b", 50), column("c", 100, true)},
         500,
         {205, 50, 205},
         500,
         300},
        {"none flexible", {column("a", 100), column("b", 50)}, 900, {100, 50}, 900, 190},
        {"no columns", {}, 300, {}, 300, 20},
        {"no columns, narrow", {}, 5, {}, 20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table table;
        Table::Inputs in;
        in.columns = c.columns;
        table.setInputs(in);
        EXPECT_EQ(table.columnWidths(c.offered), c.widths);
        EXPECT_DOUBLE_EQ(table.contentWidth(c.offered), c.content);
        EXPECT_DOUBLE_EQ(table.minimumWidth(), c.minimum);
        // The header's sections fill the content width exactly.
        const auto sections = table.sectionWidths(c.offered);
        double sum = 0;
        for (double width : sections) sum += width;
        // Without columns there are no sections to add up, yet the content width is still 300 or
        // 20, so the sum would not match.
        if (!sections.empty()) {
            EXPECT_DOUBLE_EQ(sum, c.content);
        }
        // A section must reach at least from the cell's offset across the whole column width, or
        // the header would end before the cells beneath it.
        for (std::size_t i = 0; i < sections.size(); ++i) EXPECT_GE(sections[i], c.widths[i] + table.cellOffset(i));
    }
}

// Inputs here carry rows but no columns, so the expected heights follow from the row count, the
// row limit and wrapping alone.
TEST(ScrollTableViewModel, HeightsScrollingAndLineLimits) {
    struct Case {
        std::optional<int> maxVisibleRows;
        int rows;
        bool wrap;
        std::optional<double> height;
        bool scrollsVertically;
        int lineLimit;
    };
    // The heights add up as 29 plus 27 for each visible row, or 41 when cells wrap: 29 + 3 * 27 =
    // 110, and 29 + 2 * 41 = 111. An empty table keeps room for one row, hence 56 and 70. A limit
    // of 0 leaves just 29 and still scrolls, while no limit at all gives no fixed height and a
    // line limit of 3.
    const Case cases[] = {
        {std::nullopt, 3, false, std::nullopt, true, 3},
        {5, 0, false, 56, false, 1},
        {5, 0, true, 70, false, 2},
        {5, 3, false, 110, false, 1},
        {5, 8, false, 164, true, 1},
        {5, 5, false, 164, false, 1},
        {2, 3, true, 111, true, 2},
        {0, 3, false, 29, true, 1},
    };
    for (const auto& c : cases) {
        // No limit prints as -1, which keeps it apart from the real limit of 0 in a failure
        // message.
        SCOPED_TRACE(testing::Message() << c.maxVisibleRows.value_or(-1) << " rows " << c.rows << " wrap " << c.wrap);
        Table table;
        Table::Inputs in;
        in.rows = rows(c.rows);
        in.maxVisibleRows = c.maxVisibleRows;
        in.wrapCells = c.wrap;
        table.setInputs(in);
        EXPECT_EQ(table.height(), c.height);
        EXPECT_EQ(table.scrollsVertically(), c.scrollsVertically);
        EXPECT_EQ(table.lineLimit(), c.lineLimit);
    }
}

TEST(ScrollTableViewModel, CellsAndColours) {
    using Colour = Table::Colour;
    Table table;
    Table::Inputs in;
    in.columns = segmentColumns();
    // The rows differ in length on purpose. A row with fewer cells than columns shows a dash in
    // the gaps, as the "fail" row does in column 3, and a fifth cell must not disturb the four
    // columns there are.
    in.rows = {
        {"plain", {Cell::plain("a"), Cell::plain("\u2014"), Cell::link("#4", "4")}, std::nullopt, false},
        {"warn", {Cell::plain("a"), Cell::plain("\u2014"), Cell::link("#4", "4")}, Table::Accent::warn, false},
        {"fail", {Cell::plain("a")}, Table::Accent::fail, true},
        {"long",
         {Cell::plain("a"), Cell::plain("b"), Cell::plain("c"), Cell::plain("d"), Cell::plain("e")},
         std::nullopt,
         false},
    };
    table.setInputs(in);
    const struct {
        std::size_t row, column;
        std::string text;
        Colour colour;
    } cases[] = {
        {0, 0, "a", Colour::primary}, {0, 1, "\u2014", Colour::secondary}, {0, 2, "#4", Colour::accent},
        {1, 0, "a", Colour::warn},    {1, 1, "\u2014", Colour::secondary}, {1, 2, "#4", Colour::accent},
        {2, 0, "a", Colour::fail},    {2, 3, "\u2014", Colour::secondary}, {3, 3, "d", Colour::primary},
    };
    // A row's accent colours only its ordinary text. In the "warn" row the dash stays secondary
    // and the link keeps the accent colour, so both take precedence over the row.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        EXPECT_EQ(table.cell(c.row, c.column).text, c.text);
        EXPECT_EQ(table.cellColour(c.row, c.column), c.colour);
    }
    EXPECT_EQ(table.cell(0, 2).target, "4");
}

TEST(ScrollTableViewModel, Keys) {
    using Key = Table::Key;
    using Mods = Table::Modifiers;
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        Key key;
        Mods modifiers;
        bool handled;
        // Empty when the key must not report a selection. This is separate from handled, which
        // says whether the table consumed the key.
        std::optional<std::string> chosen;
    };
    // Moves are clamped to the list of 20 rows: page down from 15 aims at 23 and lands on 19, and
    // page up from 3 lands on 0. An id that no row has counts as no selection, and then the upward
    // keys go straight to the last row and the downward keys to the first.
    const Case cases[] = {
        {"down", "r1", Key::down, {}, true, "r2"},
        {"up", "r1", Key::up, {}, true, "r0"},
        {"up at the top selects it again", "r0", Key::up, {}, true, "r0"},
        {"down at the bottom selects it again", "r19", Key::down, {}, true, "r19"},
        {"page down is 8", "r0", Key::pageDown, {}, true, "r8"},
        {"page down stops at the end", "r15", Key::pageDown, {}, true, "r19"},
        {"page up is 8", "r10", Key::pageUp, {}, true, "r2"},
        {"page up stops at the top", "r3", Key::pageUp, {}, true, "r0"},
        {"home", "r7", Key::home, {}, true, "r0"},
        {"end", "r7", Key::end, {}, true, "r19"},
        {"no selection: up picks the last", std::nullopt, Key::up, {}, true, "r19"},
        {"no selection: page up picks the last", std::nullopt, Key::pageUp, {}, true, "r19"},
        {"no selection: down picks the first", std::nullopt, Key::down, {}, true, "r0"},
        {"no selection: page down picks the first", std::nullopt, Key::pageDown, {}, true, "r0"},
        {"unknown selection: up picks the last", "gone", Key::up, {}, true, "r19"},
        {"unknown selection: down picks the first", "gone", Key::down, {}, true, "r0"},
        {"ctrl passes on", "r1", Key::down, {.control = true}, false, std::nullopt},
        {"alt passes on", "r1", Key::up, {.alt = true}, false, std::nullopt},
        {"shift is ignored", "r1", Key::down, {.shift = true}, true, "r2"},
        {"meta is ignored", "r1", Key::down, {.meta = true}, true, "r2"},
        {"the keypad is ignored", "r1", Key::up, {.keypad = true}, true, "r0"},
        {"other keys pass on", "r1", Key::other, {}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host and table for each case keep one case's selection from becoming the starting
        // point of the next.
        Host host;
        Table table;
        table.setInputs(host.inputs(rows(20), c.selected));
        EXPECT_EQ(table.pressKey(c.key, c.modifiers), c.handled);
        if (c.chosen) {
            // Comparing the whole list also proves that exactly one selection was reported, even
            // at the top or bottom where the row stays the same.
            EXPECT_EQ(host.selected, std::vector<std::string>{*c.chosen});
        } else {
            EXPECT_TRUE(host.selected.empty());
        }
    }
}

TEST(ScrollTableViewModel, KeysNeedRowsAndASelectAction) {
    Host host;
    Table table;
    // First the rows are there but the select action is missing, then the action is there but the
    // rows are missing. Either gap alone must make the table refuse the keyboard and pass keys on.
    table.setInputs(host.inputs(rows(3), "r1", false));
    EXPECT_FALSE(table.acceptsKeyboard());
    EXPECT_FALSE(table.pressKey(Table::Key::down, {}));
    table.setInputs(host.inputs({}, std::nullopt, true));
    EXPECT_FALSE(table.acceptsKeyboard());
    EXPECT_FALSE(table.pressKey(Table::Key::home, {}));
    EXPECT_TRUE(host.selected.empty());
}

TEST(ScrollTableViewModel, RepeatedIdsAnswerByTheFirstRow) {
    Host host;
    Table table;
    auto list = rows(4);
    // The ids are now r0, r1, r0, r3. Down from the first r0 gives r1; had the lookup taken the
    // later one, it would give r3.
    list[2].id = "r0";
    table.setInputs(host.inputs(list, "r0"));
    EXPECT_EQ(table.rowOf("r0"), 0u);
    table.pressKey(Table::Key::down, {});
    EXPECT_EQ(host.selected, std::vector<std::string>{"r1"});
}

TEST(ScrollTableViewModel, TapsAndLinks) {
    Host host;
    Table table;
    auto list = rows(3);
    list[1].cells = {Cell::plain("a"), Cell::link("#9", "9")};
    table.setInputs(host.inputs(list));
    table.tapRow(1);
    EXPECT_EQ(table.focusTicket(), 1u);
    EXPECT_EQ(host.selected, std::vector<std::string>{"r1"});
    // Row 7 does not exist among the three rows. The tap still raises the focus ticket, but no
    // selection is reported, so the list keeps its single entry.
    table.tapRow(7);
    EXPECT_EQ(table.focusTicket(), 2u);
    EXPECT_EQ(host.selected.size(), 1u);
    table.activateLink(1, 1);
    // This cell is plain text and has no target, so activating it must do nothing. Only the link
    // in column 1 reaches onJump.
    table.activateLink(1, 0);
    EXPECT_EQ(host.jumped, std::vector<std::string>{"9"});

    // Without a select action a tap only raises the ticket.
    Host other;
    Table plain;
    plain.setInputs(other.inputs(rows(3), std::nullopt, false));
    plain.tapRow(0);
    EXPECT_EQ(plain.focusTicket(), 1u);
    EXPECT_TRUE(other.selected.empty());
}

TEST(ScrollTableViewModel, FocusOnAppear) {
    Host host;
    Table table;
    auto in = host.inputs(rows(3));
    table.setInputs(in);
    EXPECT_FALSE(table.wantsFocusOnAppear());  // not asked for
    // The request may arrive with a later update: the same table changes its answer once the
    // inputs ask for focus.
    in.claimKeyboardFocusOnAppear = true;
    table.setInputs(in);
    EXPECT_TRUE(table.wantsFocusOnAppear());
    EXPECT_FALSE(table.mayClaimFocusOnAppear(true));  // a text field keeps its focus
    EXPECT_TRUE(table.mayClaimFocusOnAppear(false));
    // The claim is remembered by the table. The inputs still ask for focus afterwards, but both
    // answers turn to false.
    table.focusClaimedOnAppear();
    EXPECT_FALSE(table.wantsFocusOnAppear());  // once per table
    EXPECT_FALSE(table.mayClaimFocusOnAppear(false));

    // Asking is not enough: a table without rows or without a select action has no use for the
    // keyboard and must not want focus.
    Table empty;
    auto none = host.inputs({});
    none.claimKeyboardFocusOnAppear = true;
    empty.setInputs(none);
    EXPECT_FALSE(empty.wantsFocusOnAppear());
    Table unselectable;
    auto noSelect = host.inputs(rows(2), std::nullopt, false);
    noSelect.claimKeyboardFocusOnAppear = true;
    unselectable.setInputs(noSelect);
    EXPECT_FALSE(unselectable.wantsFocusOnAppear());
}

TEST(ScrollTableViewModel, Updates) {
    Host host;
    Table table;
    auto first = table.setInputs(host.inputs(rows(10), "r5"));
    EXPECT_TRUE(first.columnsChanged);
    EXPECT_TRUE(first.rowsReset);
    EXPECT_EQ(first.scrollTo, std::nullopt);  // not on first display

    // The same ids: in place, only the rows that changed.
    auto list = rows(10);
    list[3].cells = {Cell::plain("dug")};
    list[6].accent = Table::Accent::fail;
    // The changed rows come back as one inclusive span from the first to the last difference. Rows
    // 3 and 6 differ, so the span is 3 to 6 and takes in the untouched rows 4 and 5.
    auto change = table.setInputs(host.inputs(list, "r5"));
    EXPECT_FALSE(change.rowsReset);
    EXPECT_FALSE(change.columnsChanged);
    EXPECT_EQ(change.changedRows, (std::pair<std::size_t, std::size_t>{3, 6}));
    EXPECT_EQ(change.scrollTo, std::nullopt);
    EXPECT_EQ(table.cell(3, 0).text, "dug");

    // A new selection scrolls to it; none scrolls nothing.
    list[8].selected = true;
    // Two things change here: the id moves from r5 to r8, which causes the scroll, and the flag on
    // row 8 differs, which makes the span 8 to 8. The flags come from the caller's rows, so row 5,
    // which was not flagged, is not in the span.
    change = table.setInputs(host.inputs(list, "r8"));
    EXPECT_EQ(change.scrollTo, 8u);
    EXPECT_EQ(change.changedRows, (std::pair<std::size_t, std::size_t>{8, 8}));
    change = table.setInputs(host.inputs(list, std::nullopt));
    EXPECT_EQ(change.scrollTo, std::nullopt);
    change = table.setInputs(host.inputs(list, "missing"));
    EXPECT_EQ(change.scrollTo, std::nullopt);

    // Other ids, or other columns: start over.
    EXPECT_TRUE(table.setInputs(host.inputs(rows(10, "s"))).rowsReset);
    auto in = host.inputs(rows(10, "s"));
    // The row ids are the same as in the update before, so the reset here is due to the missing
    // column alone.
    in.columns.pop_back();
    change = table.setInputs(in);
    EXPECT_TRUE(change.rowsReset);
    EXPECT_TRUE(change.columnsChanged);
}

TEST(ScrollTableViewModel, SelectionByIdAlone) {
    Host host;
    Table table;
    auto list = rows(10);
    list[2].id = "r7";  // a repeat: the first row of an id answers for it
    list[1].selected = true;
    table.setInputs(host.inputs(list, "r1"));
    // Unlike setInputs, this call moves the selected flags itself. Row 1 loses its flag and row 2,
    // the first with id r7, gains it, so the span is 1 to 2. Row 7 has the same id and stays
    // unselected.
    auto change = table.setSelectedID("r7");
    EXPECT_EQ(change.changedRows, (std::pair<std::size_t, std::size_t>{1, 2}));
    EXPECT_EQ(change.scrollTo, 2u);
    EXPECT_FALSE(table.inputs().rows[1].selected);
    EXPECT_TRUE(table.inputs().rows[2].selected);
    EXPECT_FALSE(table.inputs().rows[7].selected);
    EXPECT_EQ(table.inputs().selectedID, "r7");

    // An id without a row still clears the old selection. Row 2 is the only one that changes, and
    // there is nothing to scroll to.
    change = table.setSelectedID("nowhere");
    EXPECT_EQ(change.scrollTo, std::nullopt);
    EXPECT_EQ(change.changedRows, (std::pair<std::size_t, std::size_t>{2, 2}));
    EXPECT_FALSE(table.inputs().rows[2].selected);
    // The key rules start from the new selection.
    table.setSelectedID("r4");
    table.pressKey(Table::Key::down, {});
    // The single entry comes from the key press: r4 plus one row is r5. The setSelectedID calls
    // before it have reported nothing to the host, so a selection set from outside does not echo
    // back through onSelect.
    EXPECT_EQ(host.selected, std::vector<std::string>{"r5"});
}

TEST(ScrollTableViewModel, ManyRows) {
    Host host;
    Table table;
    // With this many rows the lookups are tried at both ends and just past the last id. Page down
    // from 99998 is cut to 99999, and End then reports the same last row again, which gives two
    // equal entries.
    table.setInputs(host.inputs(rows(100000), "r99998"));
    EXPECT_EQ(table.rowOf("r0"), 0u);
    EXPECT_EQ(table.rowOf("r99999"), 99999u);
    EXPECT_EQ(table.rowOf("r100000"), std::nullopt);
    table.pressKey(Table::Key::pageDown, {});
    table.pressKey(Table::Key::end, {});
    EXPECT_EQ(host.selected, (std::vector<std::string>{"r99999", "r99999"}));
}

TEST(LoadingSheetViewModel, PhaseAndCancel) {
    // An empty phase falls back to the general text, so the sheet always has a line to show; other
    // text passes through unchanged.
    EXPECT_EQ(MobGraphLoadingSheetViewModel::phaseShown(""), "Resolving Mob Graph\u2026");
    EXPECT_EQ(MobGraphLoadingSheetViewModel::phaseShown("Listing tracks"), "Listing tracks");
    int cancels = 0;
    // The callback counts its calls through a reference, so the checks can tell a key that was
    // merely handled from one that really cancelled.
    const MobGraphLoadingSheetViewModel sheet({"Cut", "Listing tracks", [&cancels] { ++cancels; }});
    EXPECT_FALSE(sheet.pressKey(MobGraphLoadingSheetViewModel::Key::other));
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(sheet.pressKey(MobGraphLoadingSheetViewModel::Key::escape));
    EXPECT_EQ(cancels, 1);
    // Cancelling directly runs the same callback as Escape. The sheet does not remember an earlier
    // cancel, so the count rises to 2 and the callback must cope with being called again.
    sheet.cancel();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(MobGraphLoadingSheetViewModel::noteText, "Heavy CMPO walks run in the background. Please wait.");
}

}  // namespace tovrin::test
