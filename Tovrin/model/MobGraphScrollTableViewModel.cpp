/*
 * Holds a table's inputs and works out its widths, height, colours, selection moves and what the
 * view must refresh. Two structures are derived from the rows: a hash index from id to first
 * position, and the list of selected rows. setInputs, replaceRows and setSelectedID leave both in
 * agreement with the rows, which lookups, key moves and scroll targets rely on. Keys and taps
 * change no row themselves; they hand an id to the host's callback.
 */
#include "Tovrin/model/MobGraphScrollTableViewModel.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin {

using ViewModel = MobGraphScrollTableViewModel;

namespace {

// The gaps between n columns and the room at both ends.
double chrome(std::size_t columns) {
    // Five columns have four gaps: 4 * 10 + 20 = 60. Zero columns are handled apart because the
    // unsigned subtraction would wrap round.
    return ViewModel::columnGap * static_cast<double>(columns == 0 ? 0 : columns - 1) + ViewModel::endRoom;
}

double nonNegative(double value) {
    return std::isnan(value) ? 0 : std::max(0.0, value);
}

// Keeps one closed range, so changes in rows 2 and 7 give [2, 7] and the unchanged rows between
// them are reported too.
void extend(std::optional<std::pair<std::size_t, std::size_t>>& range, std::size_t row) {
    if (!range) {
        range = std::pair{row, row};
    } else {
        range->first = std::min(range->first, row);
        range->second = std::max(range->second, row);
    }
}

}  // namespace

ViewModel::Change ViewModel::setInputs(Inputs next) {
    Change change;
    const bool first = !hasInputs_;
    // Copied before the inputs are replaced, for the comparison that decides on scrolling.
    const std::optional<std::string> previousSelection = inputs_.selectedID;
    change.columnsChanged = first || next.columns != inputs_.columns;
    if (updatesInPlace(next)) {
        // The ids stay where the index points; only what the rows show moves in.
        for (std::size_t i = 0; i < next.rows.size(); ++i) {
            Row& row = inputs_.rows[i];
            Row& now = next.rows[i];
            if (row.cells == now.cells && row.accent == now.accent && row.selected == now.selected) continue;
            row.cells = std::move(now.cells);
            row.accent = now.accent;
            row.selected = now.selected;
            extend(change.changedRows, i);
        }
        inputs_.selectedID = std::move(next.selectedID);
        inputs_.onJump = std::move(next.onJump);
        inputs_.onSelect = std::move(next.onSelect);
        inputs_.maxVisibleRows = next.maxVisibleRows;
        inputs_.claimKeyboardFocusOnAppear = next.claimKeyboardFocusOnAppear;
        inputs_.wrapCells = next.wrapCells;
    } else {
        inputs_ = std::move(next);
        // The slots still describe the old rows at this point, and the lookup for the scroll
        // target below needs the new ones.
        rebuildIndex();
        change.rowsReset = true;
    }
    noteSelectedRows();
    hasInputs_ = true;
    // Neither the first inputs nor a refresh with the same selection asks for a scroll. An id that
    // no row carries leaves the target empty.
    if (!first && inputs_.selectedID && inputs_.selectedID != previousSelection)
        change.scrollTo = lookup(*inputs_.selectedID);
    return change;
}

bool ViewModel::updatesInPlace(const Inputs& next) const {
    // The sizes are compared first so that the loop can index both lists with the same position.
    if (!hasInputs_ || next.columns != inputs_.columns || next.rows.size() != inputs_.rows.size()) return false;
    for (std::size_t i = 0; i < next.rows.size(); ++i)
        if (next.rows[i].id != inputs_.rows[i].id) return false;
    return true;
}

ViewModel::Change ViewModel::setSelectedID(std::optional<std::string> id) {
    Change change;
    if (id == inputs_.selectedID) return change;
    // Clears the flags through the noted rows instead of a walk. Moving the selection from row 2
    // to row 9 reports [2, 9].
    for (std::size_t row : selectedRows_) {
        inputs_.rows[row].selected = false;
        extend(change.changedRows, row);
    }
    selectedRows_.clear();
    inputs_.selectedID = std::move(id);
    if (inputs_.selectedID) {
        // An id that no row carries is still kept as the selection, but marks nothing and scrolls
        // nowhere.
        if (auto row = lookup(*inputs_.selectedID)) {
            inputs_.rows[*row].selected = true;
            selectedRows_.push_back(*row);
            extend(change.changedRows, *row);
            if (hasInputs_) change.scrollTo = row;
        }
    }
    return change;
}

ViewModel::Change ViewModel::replaceRows(std::vector<std::pair<std::size_t, Row>> rows) {
    Change change;
    bool idsChanged = false, selectionChanged = false;
    for (auto& [position, row] : rows) {
        if (position >= inputs_.rows.size()) continue;
        Row& old = inputs_.rows[position];
        if (old == row) continue;
        // Both comparisons need the old row, so they come before the move that overwrites it.
        idsChanged = idsChanged || old.id != row.id;
        selectionChanged = selectionChanged || old.selected != row.selected;
        old = std::move(row);
        extend(change.changedRows, position);
    }
    // Rebuilding walks all the rows, so it is done only when an id changed; new cells or flags
    // leave the index valid.
    if (idsChanged) rebuildIndex();
    if (idsChanged || selectionChanged) noteSelectedRows();
    return change;
}

void ViewModel::noteSelectedRows() {
    selectedRows_.clear();
    for (std::size_t i = 0; i < inputs_.rows.size(); ++i)
        if (inputs_.rows[i].selected) selectedRows_.push_back(i);
}

void ViewModel::rebuildIndex() {
    slots_.clear();
    const std::size_t count = inputs_.rows.size();
    if (count == 0) return;
    // The capacity is a power of two and at least twice the row count: 4 rows get 8 slots, 5 rows
    // get 16. The power of two lets a mask replace a division, and the free slots guarantee that a
    // probe ends.
    std::size_t capacity = 8;
    while (capacity < count * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    const std::hash<std::string_view> hash;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view id = inputs_.rows[i].id;
        for (std::size_t slot = hash(id) & mask;; slot = (slot + 1) & mask) {
            if (slots_[slot] == 0) {
                slots_[slot] = i + 1;
                break;
            }
            // A later row with the same id is not indexed: the first answers.
            if (inputs_.rows[slots_[slot] - 1].id == id) break;
        }
    }
}

std::optional<std::size_t> ViewModel::lookup(std::string_view id) const {
    // With no slots the mask would wrap round and the probe would read outside the vector.
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>()(id) & mask;; slot = (slot + 1) & mask) {
        // An empty slot proves the id absent: rebuildIndex probes in the same order and would have
        // filled it, and slots are not freed singly.
        if (slots_[slot] == 0) return std::nullopt;
        if (inputs_.rows[slots_[slot] - 1].id == id) return slots_[slot] - 1;
    }
}

std::optional<std::size_t> ViewModel::rowOf(std::string_view id) const {
    return lookup(id);
}

std::vector<double> ViewModel::columnWidths(const std::vector<Column>& columns, double offeredWidth) {
    double fixedSum = 0, flexSum = 0;
    std::size_t flexible = 0;
    for (const auto& column : columns) {
        if (column.flexible) {
            flexSum += column.width;
            ++flexible;
        } else {
            fixedSum += column.width;
        }
    }
    // Base widths 100 and 200, the second flexible, offered 400: the gap and ends take 30, leaving
    // 70 spare, so the widths are 100 and 270. Offered 200, the spare is 0 and the base widths
    // stand, as columns do not shrink.
    const double spare = std::max(0.0, nonNegative(offeredWidth - chrome(columns.size())) - fixedSum - flexSum);
    // Shared equally among the flexible columns, whatever their base widths.
    const double extra = flexible > 0 ? spare / static_cast<double>(flexible) : 0;
    std::vector<double> widths;
    widths.reserve(columns.size());
    for (const auto& column : columns) widths.push_back(column.flexible ? column.width + extra : column.width);
    return widths;
}

double ViewModel::contentWidth(double offeredWidth) const {
    double sum = 0;
    for (double width : columnWidths(offeredWidth)) sum += width;
    // Exceeds the offer when the columns do not fit: base widths 100 and 200 offered 200 need 330.
    return std::max(nonNegative(offeredWidth), sum + chrome(inputs_.columns.size()));
}

double ViewModel::minimumWidth() const {
    double sum = endRoom;
    // One gap per column, the last one's included.
    for (const auto& column : inputs_.columns) sum += column.width + columnGap;
    return sum;
}

std::vector<double> ViewModel::sectionWidths(double offeredWidth) const {
    std::vector<double> sections = columnWidths(offeredWidth);
    if (sections.empty()) return sections;
    double sum = 0;
    for (double& width : sections) {
        width += columnGap;
        sum += width;
    }
    // What is left of the content width goes to the ends: the leading inset
    // to the first section, the rest to the last.
    const double rest = contentWidth(offeredWidth) - sum;
    // Widths 100 and 270 in an offer of 400 make sections of 110 and 280, with 10 left over. The
    // first gets 1, matching the difference between its cell offset of 6 and the others' 5, and
    // the last gets 9. A single column receives both parts.
    const double lead = std::min(rest, horizontalInset - columnGap / 2);
    sections.front() += lead;
    sections.back() += rest - lead;
    return sections;
}

std::optional<double> ViewModel::height() const {
    if (!inputs_.maxVisibleRows) return std::nullopt;
    const std::size_t limit = static_cast<std::size_t>(std::max(0, *inputs_.maxVisibleRows));
    // An empty table keeps the height of one row. Three unwrapped rows under a limit of 8 give 3 *
    // 27 + 28 + 1 = 110.
    const std::size_t shown = inputs_.rows.empty() ? 1 : std::min(limit, inputs_.rows.size());
    return static_cast<double>(shown) * pitch() + headerHeight + separatorHeight;
}

bool ViewModel::scrollsVertically() const {
    // The sign is tested before the cast, which would turn a negative limit into a huge count.
    // Without a limit the table counts as scrolling.
    return !(inputs_.maxVisibleRows && *inputs_.maxVisibleRows >= 0 &&
             static_cast<std::size_t>(*inputs_.maxVisibleRows) >= inputs_.rows.size());
}

int ViewModel::lineLimit() const {
    if (inputs_.wrapCells) return 2;
    return inputs_.maxVisibleRows ? 1 : 3;
}

const ViewModel::Cell& ViewModel::cell(std::size_t row, std::size_t column) const {
    // Static because the result is a reference. A reference to a real cell is good only until the
    // rows change.
    static const Cell missing = Cell::plain(std::string(missingText));
    if (row >= inputs_.rows.size() || column >= inputs_.rows[row].cells.size()) return missing;
    return inputs_.rows[row].cells[column];
}

ViewModel::Colour ViewModel::cellColour(std::size_t row, std::size_t column) const {
    const Cell& shown = cell(row, column);
    // The order of the tests matters: links and dashes keep their own colours even in a row with
    // an accent.
    if (shown.isLink()) return Colour::accent;
    if (shown.text == missingText) return Colour::secondary;
    if (row < inputs_.rows.size() && inputs_.rows[row].accent)
        return *inputs_.rows[row].accent == Accent::warn ? Colour::warn : Colour::fail;
    return Colour::primary;
}

std::optional<std::string> ViewModel::moveSelection(int step) const {
    const auto& rows = inputs_.rows;
    if (rows.empty()) return std::nullopt;
    const auto from = inputs_.selectedID ? lookup(*inputs_.selectedID) : std::nullopt;
    std::size_t target;
    if (from) {
        const long long last = static_cast<long long>(rows.size()) - 1;
        // Worked out in signed numbers: page up from row 2 gives -6, which is clamped to 0.
        target = static_cast<std::size_t>(std::clamp(static_cast<long long>(*from) + step, 0LL, last));
    } else {
        target = step < 0 ? rows.size() - 1 : 0;
    }
    return rows[target].id;
}

bool ViewModel::pressKey(Key key, Modifiers modifiers) const {
    // Passing this test guarantees a row and a callback, which the front and back reads and the
    // final call need. Shift, meta and keypad do not stop a key.
    if (!acceptsKeyboard() || modifiers.control || modifiers.alt) return false;
    std::optional<std::string> target;
    switch (key) {
        case Key::up:
            target = moveSelection(-1);
            break;
        case Key::down:
            target = moveSelection(1);
            break;
        case Key::pageUp:
            target = moveSelection(-static_cast<int>(pageStep));
            break;
        case Key::pageDown:
            target = moveSelection(static_cast<int>(pageStep));
            break;
        case Key::home:
            target = inputs_.rows.front().id;
            break;
        case Key::end:
            target = inputs_.rows.back().id;
            break;
        case Key::other:
            return false;
    }
    // The host may replace the rows from inside the call; the id is a copy.
    const auto onSelect = inputs_.onSelect;
    // At either end the clamped target can be the row already selected; the host is told all the
    // same.
    if (target) onSelect(*target);
    return true;
}

void ViewModel::tapRow(std::size_t row) {
    // Raised before the checks, so a click counts even when no selection follows.
    ++focusTicket_;
    if (!inputs_.onSelect || row >= inputs_.rows.size()) return;
    // The id and the callback are both copied, since the call may lead to new inputs that replace
    // them.
    const std::string id = inputs_.rows[row].id;
    const auto onSelect = inputs_.onSelect;
    onSelect(id);
}

void ViewModel::activateLink(std::size_t row, std::size_t column) const {
    // A position outside the rows gives the plain dash cell, which is no link, so no range check
    // is needed.
    const Cell& shown = cell(row, column);
    if (!shown.isLink() || !inputs_.onJump) return;
    const std::string target = *shown.target;
    const auto onJump = inputs_.onJump;
    onJump(target);
}

bool ViewModel::wantsFocusOnAppear() const {
    // A table without rows or a selection callback does not ask for focus, and its claim stays
    // unused for later.
    return inputs_.claimKeyboardFocusOnAppear && acceptsKeyboard() && !claimedOnAppear_;
}

}  // namespace tovrin
