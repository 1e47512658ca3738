/*
 * Shows rows of texts in a Qt table view whose rules (widths, colours, keys, taps, focus) come
 * from a view-model held by the widget. The setters change the view-model and pass the change it
 * returns to apply(), which notifies the item model, lays out the columns and scrolls. The item
 * model, delegate, header and view read that same view-model when Qt asks them for something, so
 * it must be up to date before Qt is notified. Keys and clicks run the other way, from the view
 * into the view-model. Painting and link hit-testing share cellRect() and shownText(), so the
 * clickable area follows the drawn text.
 */
#include "Tovrin/ui/MobGraphScrollTable.hpp"

#include <cmath>

#include <QAbstractSpinBox>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/QtServices.hpp"
#include "Tovrin/ui/SheetChrome.hpp"

namespace tovrin {

using ViewModel = MobGraphScrollTableViewModel;

namespace {

using SheetColours::withOpacity;

// A separator line: the foreground at a tenth and a half.
QColor separatorColour(const QPalette& palette, double opacity = 1.0) {
    // The two factors multiply: the line under a row passes 0.35 and ends up at 0.15 × 0.35 =
    // 0.0525, fainter than the header's line at 0.15.
    return withOpacity(SheetColours::primary(palette), 0.15 * opacity);
}

Qt::Alignment alignmentOf(ViewModel::Alignment alignment) {
    switch (alignment) {
        case ViewModel::Alignment::leading:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case ViewModel::Alignment::center:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case ViewModel::Alignment::trailing:
            return Qt::AlignRight | Qt::AlignVCenter;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Used for drawing as well as for eliding and measuring; a different font in one of those places
// would make lines overflow or links react beside their text.
QFont cellFont() {
    return Fonts::monospacedCaption2();
}

QFont headerFont() {
    QFont font = Fonts::monospacedCaption2();
    font.setWeight(QFont::DemiBold);
    return font;
}

// Keys the table has no use for become `other`, which the shortcut check in Body::event() relies
// on to leave them to the window.
ViewModel::Key keyOf(int key) {
    switch (key) {
        case Qt::Key_Up:
            return ViewModel::Key::up;
        case Qt::Key_Down:
            return ViewModel::Key::down;
        case Qt::Key_PageUp:
            return ViewModel::Key::pageUp;
        case Qt::Key_PageDown:
            return ViewModel::Key::pageDown;
        case Qt::Key_Home:
            return ViewModel::Key::home;
        case Qt::Key_End:
            return ViewModel::Key::end;
        default:
            return ViewModel::Key::other;
    }
}

// The keypad flag is passed on separately because Qt sets it on some ordinary keys too, such as
// the arrow keys on macOS.
ViewModel::Modifiers modifiersOf(Qt::KeyboardModifiers modifiers) {
    return {.control = modifiers.testFlag(Qt::ControlModifier),
            .alt = modifiers.testFlag(Qt::AltModifier),
            .shift = modifiers.testFlag(Qt::ShiftModifier),
            .meta = modifiers.testFlag(Qt::MetaModifier),
            .keypad = modifiers.testFlag(Qt::KeypadModifier)};
}

// A null widget gives false, as qobject_cast passes null through; a window where nothing has the
// focus therefore counts as having no text field in use.
bool isTextInput(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace

// The host's rows as an item model: texts and tool tips, read from the
// view-model when the view asks for them.
class MobGraphScrollTable::Rows : public QAbstractTableModel {
public:
    explicit Rows(const ViewModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A table has no child rows, so a valid parent reports none. The count is capped before
        // the cast because Qt counts rows in int.
        return parent.isValid() ? 0 : static_cast<int>(std::min<std::size_t>(model_.rowCount(), INT_MAX));
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(std::min<std::size_t>(model_.columnCount(), INT_MAX));
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const auto& cell = model_.cell(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column()));
        if (role == Qt::DisplayRole) return SheetText::fromModel(cell.text);
        if (role == Qt::ToolTipRole) return SheetText::plainToolTip(SheetText::fromModel(cell.text));
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            static_cast<std::size_t>(section) >= model_.columnCount())
            return {};
        return SheetText::fromModel(model_.inputs().columns[static_cast<std::size_t>(section)].title);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Cells are enabled but not selectable; the selection is the view-model's and is painted
        // by the delegate.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

    // The change has to run between the two calls: rowCount() and data() read the view-model live,
    // so the view must know of the reset before the numbers move. A reset also invalidates
    // persistent indexes, so a link pressed before it is not activated by a release after it.
    void reset(const std::function<void()>& change) {
        beginResetModel();
        change();
        endResetModel();
    }
    // Both ends are inclusive, so first 3 and last 5 repaint three rows. With no columns there
    // would be no valid index to report.
    void changed(std::size_t first, std::size_t last) {
        if (columnCount() == 0) return;
        emit dataChanged(index(static_cast<int>(first), 0), index(static_cast<int>(last), columnCount() - 1));
    }

private:
    const ViewModel& model_;
};

// Draws one cell: the row's background, the cell's text in its colour and
// line limit, and the separator under the row.
class MobGraphScrollTable::CellPainter : public QStyledItemDelegate {
public:
    explicit CellPainter(MobGraphScrollTable* table) : QStyledItemDelegate(table), table_(table) {}

    // Draws the whole cell itself without calling the base class, so no style selection or focus
    // frame appears. The row and column must exist in the view-model, as they are used as indexes
    // unchecked.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& model = table_->model_;
        const auto row = static_cast<std::size_t>(index.row());
        const auto column = static_cast<std::size_t>(index.column());
        const QPalette& palette = option.palette;
        painter->save();
        // The last pixel row is kept for the separator: a cell of height 20 at y 0 has its
        // background and text in 0 to 18 and the separator at 19.
        const QRect line(option.rect.x(), option.rect.y(), option.rect.width(), option.rect.height() - 1);
        // Selection wins over the stripe. Stripes fall on odd indexes, so the second, fourth and
        // sixth rows are tinted.
        if (model.inputs().rows[row].selected) {
            painter->fillRect(line, withOpacity(SheetColours::accent(palette), 0.12));
        } else if (row % 2 == 1) {
            painter->fillRect(line, withOpacity(SheetColours::primary(palette), 0.03));
        }
        painter->fillRect(QRect(option.rect.x(), option.rect.bottom(), option.rect.width(), 1),
                          separatorColour(palette, 0.35));
        const QRect text = table_->cellRect(line, column);
        painter->setFont(cellFont());
        painter->setPen(colour(model.cellColour(row, column), palette));
        painter->drawText(text, static_cast<int>(alignmentOf(model.inputs().columns[column].alignment)),
                          shownText(index, text));
        painter->restore();
    }

    // The cell's text in `area`: up to the line limit, and no more lines than
    // the row's height holds as they are drawn (a small row of a large font
    // would otherwise show lines cut at its edges).
    QString shownText(const QModelIndex& index, const QRect& area) const {
        const auto& cell =
            table_->model_.cell(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column()));
        const QString text = SheetText::fromModel(cell.text);
        const QFontMetrics metrics(cellFont());
        // Tries the full line limit first and drops a line until the text fits. With a limit of 3,
        // an area 30 high and lines of 14, three lines need 42 and are refused, two need 28 and
        // are returned. One line is the fallback and is not checked against the height, so a very
        // low row still shows something.
        for (int lines = table_->model_.lineLimit(); lines > 1; --lines) {
            const QString shown = SheetText::elided(text, cellFont(), area.width(), lines, Qt::ElideMiddle);
            if (metrics.boundingRect(QRect(0, 0, area.width(), QWIDGETSIZE_MAX / 2), 0, shown).height() <=
                area.height())
                return shown;
        }
        return SheetText::elided(text, cellFont(), area.width(), 1, Qt::ElideMiddle);
    }

    static QColor colour(ViewModel::Colour colour, const QPalette& palette) {
        switch (colour) {
            case ViewModel::Colour::primary:
                return SheetColours::primary(palette);
            case ViewModel::Colour::secondary:
                return SheetColours::secondary(palette);
            case ViewModel::Colour::accent:
                return SheetColours::accent(palette);
            case ViewModel::Colour::warn:
                return SheetColours::warnOrange();
            case ViewModel::Colour::fail:
                return SheetColours::failRed();
        }
        return SheetColours::primary(palette);
    }

private:
    MobGraphScrollTable* table_;
};

// The fixed header line: one title per column, no resizing or sorting.
class MobGraphScrollTable::Header : public QHeaderView {
public:
    explicit Header(MobGraphScrollTable* table) : QHeaderView(Qt::Horizontal), table_(table) {
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
        setSectionsMovable(false);
        setHighlightSections(false);
        setSortIndicatorShown(false);
        setStretchLastSection(false);
        // Lets a section be as narrow as the view-model asks; the style's own minimum would widen
        // it and break the sum of the widths.
        setMinimumSectionSize(0);
        setFixedHeight(lineHeight());
    }

    // The bar and its separator.
    static int lineHeight() { return static_cast<int>(ViewModel::headerHeight + ViewModel::separatorHeight); }
    // The view takes the header's height from this hint, so it must agree with the fixed height
    // set in the constructor.
    QSize sizeHint() const override { return {QHeaderView::sizeHint().width(), lineHeight()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(viewport());
        const QPalette& palette = this->palette();
        const int bar = static_cast<int>(ViewModel::headerHeight);
        painter.fillRect(QRect(0, 0, viewport()->width(), bar), withOpacity(SheetColours::primary(palette), 0.04));
        // Positions come from sectionViewportPosition(), which includes the horizontal scroll
        // offset, so titles move with their columns. Sections wholly outside the viewport are
        // skipped.
        for (int section = 0; section < count(); ++section) {
            const QRect rect(sectionViewportPosition(section), 0, sectionSize(section), bar);
            if (rect.right() < 0 || rect.left() > viewport()->width()) continue;
            paintSection(&painter, rect, section);
        }
        painter.fillRect(QRect(0, bar, viewport()->width(), 1), separatorColour(palette));
    }

    void paintSection(QPainter* painter, const QRect& rect, int section) const override {
        const auto column = static_cast<std::size_t>(section);
        const auto& columns = table_->model_.inputs().columns;
        // Sections are counted by the header and columns by the view-model, so the number is
        // checked before it is used as an index.
        if (column >= columns.size()) return;
        const QRect text = table_->cellRect(rect, column);
        painter->save();
        painter->setFont(headerFont());
        painter->setPen(Palette::dimmedSecondary(palette()));
        // The title is reduced to one line and elided in the same semi-bold font it is drawn with;
        // measuring with the lighter cell font could let it run past its cell.
        const QString title = QFontMetrics(headerFont())
                                  .elidedText(SheetText::oneLine(SheetText::fromModel(columns[column].title)),
                                              Qt::ElideRight, text.width());
        painter->drawText(text, static_cast<int>(alignmentOf(columns[column].alignment)), title);
        painter->restore();
    }

private:
    MobGraphScrollTable* table_;
};

// The rows' view: keys by the view-model's rules, clicks as taps and link
// activations, no selection, focus or scrolling of its own.
class MobGraphScrollTable::Body : public QTableView {
public:
    explicit Body(MobGraphScrollTable* table) : QTableView(table), table_(table) {
        setObjectName("mobGraphTable.view");
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setTabKeyNavigation(false);
        setAutoScroll(false);
        setShowGrid(false);
        setWordWrap(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // scrollToRow() sets the scroll bar in pixels; in per-item mode the same value would be
        // taken as a number of rows.
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        verticalHeader()->hide();
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setMinimumSectionSize(0);
        // Without tracking, move events arrive only while a button is held and the hand cursor
        // would not appear on hovering over a link.
        viewport()->setMouseTracking(true);
        setAccessibleName(QString::fromUtf8(ViewModel::accessibleName.data(), ViewModel::accessibleName.size()));
        setAccessibleDescription(
            QString::fromUtf8(ViewModel::accessibleDescription.data(), ViewModel::accessibleDescription.size()));
    }

    // Opens a protected QTableView method to the table, which needs current scroll ranges before
    // it sets a scroll position.
    void refreshGeometry() { updateGeometries(); }

protected:
    // Qt sends ShortcutOverride before it tries shortcuts; accepting it makes the key arrive as a
    // normal key press instead. Shift and Meta do not prevent this, so Shift+Down still comes
    // here, whereas Ctrl+Down stays with the window.
    bool event(QEvent* event) override {
        // Movement keys are the table's even where the window has a shortcut
        // on one; with Ctrl or Alt held they are the window's.
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            const auto modifiers = modifiersOf(key->modifiers());
            if (table_->model_.acceptsKeyboard() && keyOf(key->key()) != ViewModel::Key::other && !modifiers.control &&
                !modifiers.alt) {
                event->accept();
                return true;
            }
        }
        return QTableView::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        // The view-model decides alone; QTableView's own key navigation is not called. An ignored
        // event goes on to the parent widget.
        if (table_->model_.pressKey(keyOf(event->key()), modifiersOf(event->modifiers()))) {
            event->accept();
        } else {
            event->ignore();
        }
    }

    void focusInEvent(QFocusEvent* event) override {
        // Not the item view's: that would move its current index and scroll.
        QAbstractScrollArea::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QAbstractScrollArea::focusOutEvent(event);
        viewport()->update();
    }

    // The base class is not called, so a press neither selects nor moves the current index. A
    // press on link text is only remembered, and the release decides; it neither taps the row nor
    // takes the focus. A press elsewhere in a row, including beside the text of a link cell, taps
    // the row at once.
    void mousePressEvent(QMouseEvent* event) override {
        pressedLink_ = QPersistentModelIndex();
        if (event->button() != Qt::LeftButton) return;
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!index.isValid()) return;
        if (onLinkText(index, event->position().toPoint())) {
            pressedLink_ = index;
            return;
        }
        // A click takes the keyboard even from a text field.
        if (table_->model_.acceptsKeyboard()) setFocus(Qt::MouseFocusReason);
        table_->model_.tapRow(static_cast<std::size_t>(index.row()));
    }
    // Qt delivers the second press of a double click as this event, so treating it as a press
    // makes two quick clicks count as two taps.
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !pressedLink_.isValid()) return;
        const QModelIndex index = indexAt(event->position().toPoint());
        // The remembered link is cleared before the activation, so one press activates at most
        // once, whatever the activation sets off.
        const QPersistentModelIndex pressed = pressedLink_;
        pressedLink_ = QPersistentModelIndex();
        // As with a button, the release must be on the text of the same cell that was pressed;
        // dragging off it first cancels the click.
        if (index == pressed && onLinkText(index, event->position().toPoint()))
            table_->model_.activateLink(static_cast<std::size_t>(index.row()),
                                        static_cast<std::size_t>(index.column()));
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        viewport()->setCursor(index.isValid() && onLinkText(index, event->position().toPoint()) ? Qt::PointingHandCursor
                                                                                                : Qt::ArrowCursor);
    }

    void paintEvent(QPaintEvent* event) override {
        QTableView::paintEvent(event);
        if (model() && model()->rowCount() > 0) return;
        // No rows: one line of "—".
        QPainter painter(viewport());
        // The placeholder takes the place of a first row: it is centred in one row's height, with
        // the separator directly below at y = height.
        const int height = static_cast<int>(table_->model_.rowHeight());
        painter.setFont(Fonts::monospacedCaption());
        painter.setPen(SheetColours::secondary(palette()));
        painter.drawText(QRect(4, 0, std::max(0, viewport()->width() - 8), height), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromUtf8(ViewModel::missingText.data(), ViewModel::missingText.size()));
        painter.fillRect(QRect(0, height, viewport()->width(), 1), separatorColour(palette(), 0.35));
    }

private:
    // Whether `at` lies on the shown text of a link cell.
    bool onLinkText(const QModelIndex& index, const QPoint& at) const {
        const auto row = static_cast<std::size_t>(index.row());
        const auto column = static_cast<std::size_t>(index.column());
        if (!table_->model_.cell(row, column).isLink()) return false;
        // Leaves out the separator's pixel row just as paint() does, so both work with the same
        // text area.
        const QRect text = table_->cellRect(visualRect(index).adjusted(0, 0, 0, -1), column);
        // The cast needs the delegate to be a CellPainter, which the table's constructor installs;
        // replacing it with another type breaks this.
        auto* painter = static_cast<CellPainter*>(itemDelegate());
        const QString shown = painter->shownText(index, text);
        const QRect drawn =
            QFontMetrics(cellFont())
                .boundingRect(text, static_cast<int>(alignmentOf(table_->model_.inputs().columns[column].alignment)),
                              shown);
        // Text wider or taller than its cell does not react beyond the cell's text area.
        return drawn.intersected(text).contains(at);
    }

    MobGraphScrollTable* table_;
    QPersistentModelIndex pressedLink_;
};

// The view gets its header and delegate before the model, and the event filter goes on the
// viewport before the first apply(), so later size changes reach relayout(). That first apply()
// gets an empty change and sets focus policy, row height and widths from the view-model's initial
// state.
MobGraphScrollTable::MobGraphScrollTable(std::shared_ptr<Scheduler> scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(std::move(scheduler)) {
    setObjectName("mobGraphTable");
    if (!scheduler_) scheduler_ = std::make_shared<TimerScheduler>(this);
    auto* layout = new QVBoxLayout(this);
    // Room for the outline around the table.
    layout->setContentsMargins(1, 1, 1, 1);
    view_ = new Body(this);
    header_ = new Header(this);
    rows_ = new Rows(model_, this);
    view_->setHorizontalHeader(header_);
    view_->setItemDelegate(new CellPainter(this));
    view_->setModel(rows_);
    view_->viewport()->installEventFilter(this);
    layout->addWidget(view_);
    apply({});
}

MobGraphScrollTable::~MobGraphScrollTable() = default;

QTableView* MobGraphScrollTable::view() const {
    // The conversion to the base class needs the full definition of Body, which exists only in
    // this source file.
    return view_;
}

void MobGraphScrollTable::setInputs(MobGraphScrollTableViewModel::Inputs inputs) {
    MobGraphScrollTableViewModel::Change change;
    // Asked before the inputs are moved. An in-place update spares the view a full reset, and
    // apply() then reports just the changed rows.
    if (model_.updatesInPlace(inputs)) {
        change = model_.setInputs(std::move(inputs));
    } else {
        // The item model is told of other rows around the change itself.
        rows_->reset([&] { change = model_.setInputs(std::move(inputs)); });
    }
    apply(change);
}

void MobGraphScrollTable::setSelectedID(std::optional<std::string> id) {
    apply(model_.setSelectedID(std::move(id)));
}

void MobGraphScrollTable::replaceRows(std::vector<std::pair<std::size_t, MobGraphScrollTableViewModel::Row>> rows) {
    // Runs without an item-model reset, so the number of rows and columns must stay the same;
    // other rows go through setInputs().
    apply(model_.replaceRows(std::move(rows)));
}

// Brings the widgets in line with a change already made in the view-model. The order matters: the
// focus policy is set before the focus is asked for, the layout comes before any scrolling, and
// the return to the top comes before scrollTo, so that a requested row wins over the reset.
void MobGraphScrollTable::apply(const MobGraphScrollTableViewModel::Change& change) {
    // After a reset the view reads everything again anyway, so single rows are reported only
    // without one.
    if (!change.rowsReset && change.changedRows) rows_->changed(change.changedRows->first, change.changedRows->second);
    const bool takesKeyboard = model_.acceptsKeyboard();
    view_->setFocusPolicy(takesKeyboard ? Qt::StrongFocus : Qt::NoFocus);
    // Reacts only to the step from not taking keys to taking them. While the table is hidden
    // nothing is requested here; showEvent() does it once the table appears.
    if (takesKeyboard && !tookKeyboard_ && isVisible()) keyboardAppeared();
    tookKeyboard_ = takesKeyboard;
    // Setting the row height walks every row, even to the same value.
    const int pitch = static_cast<int>(model_.pitch());
    if (view_->verticalHeader()->defaultSectionSize() != pitch) view_->verticalHeader()->setDefaultSectionSize(pitch);
    view_->setVerticalScrollBarPolicy(model_.scrollsVertically() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    relayout();
    if (change.rowsReset) {
        view_->verticalScrollBar()->setValue(0);
        view_->horizontalScrollBar()->setValue(0);
    }
    if (change.scrollTo) scrollToRow(*change.scrollTo);
}

void MobGraphScrollTable::relayout() {
    // The viewport's width, not the widget's, because a visible vertical scroll bar takes part of
    // it.
    const double offered = view_->viewport()->width();
    widths_ = model_.columnWidths(offered);
    const auto sections = model_.sectionWidths(offered);
    // Whole pixels that add up to the content width.
    double edge = 0;
    int placed = 0;
    // Rounds the running right edge instead of each width, so errors do not add up. Three sections
    // of 33.4 have edges 33.4, 66.8 and 100.2, rounded to 33, 67 and 100, and get 33, 34 and 33
    // pixels; rounded singly they would make 99.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        edge += sections[i];
        const int next = static_cast<int>(std::lround(edge));
        header_->resizeSection(static_cast<int>(i), next - placed);
        placed = next;
    }
    // The two extra pixels here and in the fixed height are the layout's one-pixel margin on
    // either side.
    setMinimumWidth(static_cast<int>(std::ceil(model_.minimumWidth())) + 2);
    if (const auto height = model_.height()) {
        // Half a pixel of tolerance keeps rounding from reserving room for a scroll bar: content
        // of 500.4 in 500 counts as fitting, content of 501 does not. When it scrolls, the bar's
        // height is added so that it does not cover the last row.
        const bool scrollsAcross = model_.contentWidth(offered) > offered + 0.5;
        const int bar = scrollsAcross ? view_->horizontalScrollBar()->sizeHint().height() : 0;
        setFixedHeight(static_cast<int>(std::ceil(*height)) + bar + 2);
    } else {
        // Undoes an earlier setFixedHeight(), which would otherwise keep the table at its old
        // height.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    view_->viewport()->update();
    header_->viewport()->update();
}

// Gives the text area of a column inside a line, for header, cells and link hits alike. The widths
// are those of the last relayout(); a column without one gets width 0, hence an empty rectangle.
QRect MobGraphScrollTable::cellRect(const QRect& line, std::size_t column) const {
    const double width = column < widths_.size() ? widths_[column] : 0;
    return {line.x() + static_cast<int>(model_.cellOffset(column)), line.y(), static_cast<int>(std::lround(width)),
            line.height()};
}

void MobGraphScrollTable::scrollToRow(std::size_t row) {
    // The scroll bar clamps values to its range, and after a change of rows or height that range
    // may still be the old one.
    view_->refreshGeometry();
    const double pitch = model_.pitch();
    const double top = static_cast<double>(row) * pitch;
    const double viewport = view_->viewport()->height();
    // Centres the row. Row 10 with a pitch of 20 in a viewport of 100 gives 200 - 40 = 160, so the
    // row's middle at 210 lies 50 below the top edge. Row 0 gives -40, which the scroll bar clamps
    // to its minimum.
    view_->verticalScrollBar()->setValue(static_cast<int>(std::lround(top - (viewport - pitch) / 2)));
}

void MobGraphScrollTable::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The half-pixel inset puts the one-pixel pen on pixel centres, so the straight edges are
    // drawn sharp and inside the widget.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setPen(QPen(withOpacity(SheetColours::primary(palette()), 0.12), 1));
    painter.drawPath(outline);
}

void MobGraphScrollTable::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (model_.acceptsKeyboard()) keyboardAppeared();
}

void MobGraphScrollTable::keyboardAppeared() {
    if (!model_.wantsFocusOnAppear()) return;
    // One step later, once the window has placed the table and settled its focus.
    scheduler_->schedule(0, [table = QPointer<MobGraphScrollTable>(this)] {
        if (table) table->claimFocusOnAppear();
    });
}

// Checks everything again, since the table may have been hidden or the focus moved since the call
// was scheduled. Whether a text field has the focus is passed to the view-model, which decides if
// the table may take it.
void MobGraphScrollTable::claimFocusOnAppear() {
    if (!isVisible()) return;
    QWidget* window = this->window();
    if (!model_.mayClaimFocusOnAppear(isTextInput(window->focusWidget()))) return;
    view_->setFocus(Qt::OtherFocusReason);
    // Reported only when the focus has really arrived, as setFocus() does nothing on a disabled
    // widget; an unsuccessful try leaves the claim open for the next appearance.
    if (window->focusWidget() == view_) model_.focusClaimedOnAppear();
}

bool MobGraphScrollTable::eventFilter(QObject* watched, QEvent* event) {
    // The viewport also changes size when a scroll bar comes or goes, without the table being
    // resized, so the columns are fitted from here. The event is passed on, and the view still
    // handles it.
    if (watched == view_->viewport() && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tovrin
