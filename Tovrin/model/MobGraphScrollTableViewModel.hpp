#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin {

// The one table of the mob-graph sheets: columns of given widths of which the
// flexible ones share the spare width, rows of text and link cells, a
// selection the host owns and keyboard movement of it. This class holds the
// geometry, the colours, the key and tap rules and the focus decisions; the
// table widget lays out and draws what it says and calls back through it.
class MobGraphScrollTableViewModel {
public:
    enum class Alignment { leading, center, trailing };

    struct Column {
        std::string id;  // unique within the table; names the header cell
        std::string title;
        double width = 0;  // the base width
        Alignment alignment = Alignment::leading;
        bool flexible = false;  // takes a share of the spare width

        friend bool operator==(const Column&, const Column&) = default;
    };

    // A text, or a link: a shown text and the target handed to `onJump`.
    struct Cell {
        std::string text;
        std::optional<std::string> target;

        static Cell plain(std::string text) { return {std::move(text), std::nullopt}; }
        static Cell link(std::string shown, std::string target) { return {std::move(shown), std::move(target)}; }
        bool isLink() const { return target.has_value(); }

        friend bool operator==(const Cell&, const Cell&) = default;
    };

    // The text colour of a row's text cells, when it has one.
    enum class Accent { warn, fail };

    struct Row {
        std::string id;           // selection key and scroll target; the first row of an id answers for it
        std::vector<Cell> cells;  // one per column by position
        std::optional<Accent> accent;
        bool selected = false;

        friend bool operator==(const Row&, const Row&) = default;
    };

    // What the host passes on every change; `onSelect` empty means none.
    struct Inputs {
        std::vector<Column> columns;
        std::vector<Row> rows;
        std::optional<std::string> selectedID;
        std::function<void(const std::string&)> onJump;
        std::function<void(const std::string&)> onSelect;
        std::optional<int> maxVisibleRows;  // none: as tall as offered
        bool claimKeyboardFocusOnAppear = false;
        bool wrapCells = false;
    };

    // What an update asks of the view.
    struct Change {
        bool columnsChanged = false;
        // The rows are other rows: the view starts over (scroll position too).
        bool rowsReset = false;
        // Rows [firstChanged, lastChanged] show something else; only when
        // `rowsReset` is false.
        std::optional<std::pair<std::size_t, std::size_t>> changedRows;
        // The row to scroll to the middle of the view.
        std::optional<std::size_t> scrollTo;
    };

    enum class Colour { primary, secondary, accent, warn, fail };

    enum class Key { up, down, pageUp, pageDown, home, end, other };
    struct Modifiers {
        bool control = false;  // the other platform's Command
        bool alt = false;      // its Option
        bool shift = false;
        bool meta = false;
        bool keypad = false;
    };

    static constexpr double columnGap = 10;
    static constexpr double horizontalInset = 6;
    // What the widths leave at the two ends together: the insets and a little air.
    static constexpr double endRoom = 20;
    static constexpr double headerHeight = 28;
    static constexpr double separatorHeight = 1;
    static constexpr double pageStep = 8;
    static constexpr std::string_view missingText = "\u2014";
    static constexpr std::string_view accessibleName = "Segments";
    static constexpr std::string_view accessibleDescription = "Use Up and Down arrows to move selection";

    MobGraphScrollTableViewModel() = default;
    // The rows' id index points into the rows: a copy would share it.
    MobGraphScrollTableViewModel(const MobGraphScrollTableViewModel&) = delete;
    MobGraphScrollTableViewModel& operator=(const MobGraphScrollTableViewModel&) = delete;

    const Inputs& inputs() const { return inputs_; }
    // Takes the host's values. Rows with the same ids in the same order and
    // the same columns are updated in place; anything else starts over.
    Change setInputs(Inputs inputs);
    // Whether `setInputs` of these inputs would update the rows in place.
    bool updatesInPlace(const Inputs& next) const;
    // The same as passing the same inputs with `selectedID` and the rows'
    // `selected` flags changed to mark the first row of `id` alone, without
    // walking the rows.
    Change setSelectedID(std::optional<std::string> id);
    // The same as passing the same inputs with the rows at these positions
    // replaced, costing what those rows cost rather than a walk of them all.
    // Positions past the end are left out.
    Change replaceRows(std::vector<std::pair<std::size_t, Row>> rows);

    // Geometry, in device-independent pixels, for the width W the table is offered.
    static std::vector<double> columnWidths(const std::vector<Column>& columns, double offeredWidth);
    std::vector<double> columnWidths(double offeredWidth) const { return columnWidths(inputs_.columns, offeredWidth); }
    double contentWidth(double offeredWidth) const;
    double minimumWidth() const;
    // Header sections: each column's computed width and a gap, padded so that
    // they fill the content width.
    std::vector<double> sectionWidths(double offeredWidth) const;
    // Where a cell's content starts inside its section.
    double cellOffset(std::size_t column) const { return column == 0 ? horizontalInset : columnGap / 2; }
    double rowHeight() const { return inputs_.wrapCells ? 40 : 26; }
    // A row and its separator.
    double pitch() const { return rowHeight() + separatorHeight; }
    // Fixed when `maxVisibleRows` is set; none when the table takes any height.
    std::optional<double> height() const;
    bool scrollsVertically() const;
    int lineLimit() const;

    std::size_t rowCount() const { return inputs_.rows.size(); }
    std::size_t columnCount() const { return inputs_.columns.size(); }
    // The cell at a position; "—" where the row has fewer cells.
    const Cell& cell(std::size_t row, std::size_t column) const;
    Colour cellColour(std::size_t row, std::size_t column) const;
    // The first row of `id`.
    std::optional<std::size_t> rowOf(std::string_view id) const;

    // Keys and taps.
    bool acceptsKeyboard() const { return inputs_.onSelect && !inputs_.rows.empty(); }
    // The id a move by `step` rows selects: from the first row of the
    // selected id, clamped to the ends; with no or an unknown selection the
    // last row for a step up, else the first.
    std::optional<std::string> moveSelection(int step) const;
    // A key pressed in the focused table: true when it is the table's and
    // handled (it has then called `onSelect`), false when it goes on to the
    // window.
    bool pressKey(Key key, Modifiers modifiers) const;
    // A click on a row: the focus ticket goes up, then `onSelect` is told.
    void tapRow(std::size_t row);
    std::uint64_t focusTicket() const { return focusTicket_; }
    // A click on a link cell.
    void activateLink(std::size_t row, std::size_t column) const;

    // The claim of focus when the table first appears in a window: once per
    // table, never from a text input, tried again at the next appearance
    // when refused.
    bool wantsFocusOnAppear() const;
    bool mayClaimFocusOnAppear(bool focusIsTextInput) const { return wantsFocusOnAppear() && !focusIsTextInput; }
    void focusClaimedOnAppear() { claimedOnAppear_ = true; }

private:
    void rebuildIndex();
    std::optional<std::size_t> lookup(std::string_view id) const;
    void noteSelectedRows();

    Inputs inputs_;
    bool hasInputs_ = false;
    bool claimedOnAppear_ = false;
    std::uint64_t focusTicket_ = 0;
    // Open addressing over row positions (+1; 0 is empty), keyed by the rows'
    // ids: built once per rows update, so a key press never walks the rows.
    std::vector<std::size_t> slots_;
    // Rows whose `selected` flag is set.
    std::vector<std::size_t> selectedRows_;
};

}  // namespace tovrin
