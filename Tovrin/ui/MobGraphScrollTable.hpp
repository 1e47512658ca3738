#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "Tovrin/model/MobGraphScrollTableViewModel.hpp"

class QTableView;

namespace tovrin {

class Scheduler;

// The table of the mob-graph sheets: a fixed header over a scrolling body of
// rows that only lays out what is in view. The host owns the selection: the
// table draws the rows it marks selected, reports clicks and movement keys
// through `onSelect` and link clicks through `onJump`, and never changes the
// selection by itself.
class MobGraphScrollTable : public QWidget {
    Q_OBJECT
public:
    // `scheduler` runs the focus claim one step after the table appears; the
    // table uses a timer of its own without one.
    explicit MobGraphScrollTable(std::shared_ptr<Scheduler> scheduler = nullptr, QWidget* parent = nullptr);
    ~MobGraphScrollTable() override;

    // The host's values; rows with the same ids in the same order are
    // updated in place, keeping the scroll position and the focus.
    void setInputs(MobGraphScrollTableViewModel::Inputs inputs);
    // The same as new inputs that differ only in the selected id and in the
    // rows marked selected (the first row of `id` alone); costs the same
    // whatever the number of rows.
    void setSelectedID(std::optional<std::string> id);
    // New rows at some positions, the rest kept: what changed is redrawn,
    // scroll position and focus stay.
    void replaceRows(std::vector<std::pair<std::size_t, MobGraphScrollTableViewModel::Row>> rows);

    const MobGraphScrollTableViewModel& viewModel() const { return model_; }
    // The part that takes the keyboard and the clicks.
    QTableView* view() const;
    // The computed widths of the columns, in pixels, as last laid out.
    const std::vector<double>& columnWidths() const { return widths_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Body;
    class Header;
    class Rows;
    class CellPainter;
    friend class Body;
    friend class Header;
    friend class CellPainter;

    void apply(const MobGraphScrollTableViewModel::Change& change);
    void relayout();
    // The table takes keys once it has rows and a select action: when that
    // part appears in a window, it may claim the focus one step later.
    void keyboardAppeared();
    void claimFocusOnAppear();
    void scrollToRow(std::size_t row);
    // Where a column's content lies on a row line (or the header bar).
    QRect cellRect(const QRect& line, std::size_t column) const;

    MobGraphScrollTableViewModel model_;
    std::shared_ptr<Scheduler> scheduler_;
    Body* view_;
    Header* header_;
    Rows* rows_;
    std::vector<double> widths_;
    bool tookKeyboard_ = false;
};

}  // namespace tovrin
