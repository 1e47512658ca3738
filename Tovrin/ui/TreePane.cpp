/*
 * Draws the two-line rows of the bin browser and ties the pane around them to the document model.
 * Back, crumbs, chevrons, keys and the list's current row all end in calls on the model; its
 * signals bring the result back through refresh(), which picks the page, rebuilds the crumbs and
 * copies the selection into the list. Two flags link these steps: syncing_ stops a selection
 * copied from the model from being written back to it, and slidePending_ holds a level change
 * until the next refresh, so that the slide starts over the new rows.
 */
#include "Tovrin/ui/TreePane.hpp"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "Tovrin/model/BrowserLevelModel.hpp"
#include "Tovrin/model/BrowserRows.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/Glyphs.hpp"
#include "Tovrin/ui/LevelSlider.hpp"
#include "Tovrin/ui/PathBar.hpp"
#include "Tovrin/ui/PathBrowserKeyMonitor.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin {

// ---- Rows

QRect BrowserRowDelegate::chevronRect(const QRect& rowRect) {
    // Painting, clicks and the tooltip all use this rectangle, so the drawn chevron and its hit
    // area move together. For a row at x 0 and 300 wide, right() is 299, so the area starts at 269
    // and ends at 290.
    return QRect(rowRect.right() - 8 - 22, rowRect.center().y() - 14, 22, 28);
}

QSize BrowserRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics title(Fonts::body(QFont::Medium));
    const QFontMetrics detail(Fonts::monospacedCaption());
    // Must agree with paint(), which insets the text by 4 + 3 above and below. With a title 17
    // high and a detail 14 high the row is 47; less the 14 of insets that leaves 33, just the two
    // lines and the gap of 2.
    return QSize(option.rect.width(), 3 + title.height() + 2 + detail.height() + 3 + 8);
}

void BrowserRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // initStyleOption() fills in the display text; it is emptied because both lines are drawn by
    // hand below, and the style draws only the panel behind them.
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &base, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;
    const QPalette& palette = option.palette;
    // A selected row in an inactive window may have another highlight colour, so its text colour
    // comes from the matching palette group.
    const QColor primary =
        selected ? palette.color(active ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText)
                 : palette.color(QPalette::Text);
    QColor secondary = primary;
    // Fading the primary colour, not picking a second one, keeps the detail line readable on the
    // highlight as well.
    secondary.setAlphaF(0.6f);

    const bool expandable = index.data(BrowserLevelModel::ExpandableRole).toBool();
    QRect text = option.rect.adjusted(12, 4 + 3, -12, -4 - 3);
    // In a row 300 wide the text then ends at 259, 10 short of the chevron area, instead of at
    // 287; longer text is elided.
    if (expandable) text.setRight(chevronRect(option.rect).left() - 10);
    const QFont titleFont = Fonts::body(QFont::Medium);
    const QFont detailFont = Fonts::monospacedCaption();
    const QFontMetrics titleMetrics(titleFont), detailMetrics(detailFont);
    painter->save();
    painter->setFont(titleFont);
    painter->setPen(primary);
    painter->drawText(
        QRect(text.left(), text.top(), text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(BrowserLevelModel::TitleRole).toString(), Qt::ElideRight, text.width()));
    painter->setFont(detailFont);
    painter->setPen(secondary);
    painter->drawText(
        QRect(text.left(), text.top() + titleMetrics.height() + 2, text.width(), detailMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        detailMetrics.elidedText(index.data(BrowserLevelModel::DetailRole).toString(), Qt::ElideRight, text.width()));
    if (expandable) {
        QColor chevron = selected ? primary : Palette::dimmedSecondary(palette);
        const QRect r = chevronRect(option.rect);
        // Half of the glyph's 12 is taken off each way to centre it, and the pixel ratio of the
        // device keeps it sharp on dense screens.
        painter->drawPixmap(r.center() - QPoint(6, 6), Glyphs::pixmap(Glyphs::Symbol::chevronRight, 12, chevron,
                                                                      painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}

bool BrowserRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    // The event type is tested before the cast below, which holds only for mouse events. A left
    // release on the chevron is consumed by returning true; everything else goes on to the base
    // class.
    if (event->type() == QEvent::MouseButtonRelease && index.data(BrowserLevelModel::ExpandableRole).toBool()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && chevronRect(option.rect).contains(mouse->position().toPoint())) {
            emit openRequested(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool BrowserRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    // Only the chevron of an expandable row has this tip; elsewhere the base class shows whatever
    // tip the model supplies.
    if (event->type() == QEvent::ToolTip && index.data(BrowserLevelModel::ExpandableRole).toBool() &&
        chevronRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Open"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- Pane

TreePane::TreePane(DocumentModel* model, QWidget* parent)
    : QWidget(parent), model_(model), level_(new BrowserLevelModel(model, this)) {
    setObjectName("avb.tree");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bar_ = new PathBar(this);
    bar_->setObjectName("avb.browser.pathbar");
    bar_->backButton()->setObjectName("avb.browser.back");
    connect(bar_, &PathBar::backClicked, this, [this] {
        if (model_) model_->goUp();
    });
    connect(bar_, &PathBar::crumbClicked, this, [this](int count) {
        if (model_) model_->goToBreadcrumb(count);
    });
    column->addWidget(bar_);

    stack_ = new QStackedWidget(this);
    slider_ = new LevelSlider(level_, stack_);
    QListView* list = slider_->list();
    connect(slider_, &LevelSlider::openRequested, this, [this](const QModelIndex& index) {
        if (model_) model_->browseInto(level_->selectionAt(index.row()));
    });
    // The connection is to the selection model the list has now. Qt makes a new one on setModel(),
    // so giving the list another model later would silently cut this link.
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (syncing_ || !model_ || !current.isValid()) return;
        model_->setSelection(level_->selectionAt(current.row()));
    });
    // The delete item of an object row other than the root selects that row first.
    slider_->setMenuExtender([this](QMenu& menu, const QModelIndex& index) {
        if (!model_ || !model_->document()) return;
        const avb::TreeSelection selection = level_->selectionAt(index.row());
        // Rows that are not objects give null here and get no delete item.
        const auto* object = selection.asChunk();
        if (!object || object->index == model_->document()->header().rootIndex) return;
        menu.addSeparator();
        QAction* item = menu.addAction(QString::fromStdString(deleteItemTitle(selection, model_->document().get())));
        item->setObjectName("avb.browser.rowmenu.delete");
        // The selection is captured by value, because the index may no longer be valid when the
        // item is triggered. deleteSelection() takes no argument, so the row has to become the
        // model's selection first.
        connect(item, &QAction::triggered, this, [this, selection] {
            if (!model_) return;
            model_->setSelection(selection);
            model_->deleteSelection();
        });
    });
    // Space: the list shows only while a bin is open.
    const auto listMobGraph = [this] { model_->openMobGraph(); };
    // The callbacks are matched by position: whether there is a level above, whether the selection
    // opens, go up, open, mob graph, whether it can be deleted, delete. An empty browse path means
    // the top level, where there is nothing to go up to.
    keys_ = new PathBrowserKeyMonitor(
        list,
        {[this] { return model_ && !model_->browsePath().empty(); },
         [this] { return model_ && model_->canOpenSelection(); }, [this] { model_->goUp(); },
         [this] {
             if (const auto selection = model_->selection()) model_->browseInto(*selection);
         },
         listMobGraph, [this] { return model_ && model_->canDelete(); }, [this] { model_->deleteSelection(); }},
        [slider = slider_] { slider->focusList(); });
    // Shown only while nothing is open: it names every kind the window opens.
    placeholder_ = new PlaceholderView(QStringLiteral("No file open"),
                                       QStringLiteral("Open or drop an AVB, AAF, MXF or FCP 7 XML file."), stack_);
    stack_->addWidget(slider_);
    stack_->addWidget(placeholder_);
    column->addWidget(stack_, 1);

    // The level model refreshes on `changed()` first; the pane follows it.
    connect(model, &DocumentModel::browserFocusTokenChanged, this, [this] { slidePending_ = true; });
    // Qt calls slots in the order they were connected, so this must stay after the construction of
    // level_; otherwise rowOf() would look in the rows of the previous state.
    connect(model, &DocumentModel::changed, this, &TreePane::refresh);
    // The model may already hold a document when the pane is made, and no signal would announce
    // it.
    refresh();
}

QListView* TreePane::list() const {
    return slider_->list();
}

QToolButton* TreePane::backButton() const {
    return bar_->backButton();
}

QList<QToolButton*> TreePane::crumbs() const {
    return bar_->crumbs();
}

int TreePane::slideOffset() const {
    return slider_->offset();
}

// The slide comes last, once the page, the crumbs and the selected row are those of the new level.
void TreePane::refresh() {
    if (!model_) return;
    // The cast gives both arms of the conditional a common type; the two widget classes do not
    // convert to each other.
    stack_->setCurrentWidget(model_->document() ? static_cast<QWidget*>(slider_) : placeholder_);
    rebuildPathBar();
    syncSelection();
    if (slidePending_) {
        // Cleared even when no document is open, so a leftover slide does not run when the next
        // one opens.
        slidePending_ = false;
        if (model_->document()) slider_->slideIn(model_->browseSlide());
    }
}

void TreePane::rebuildPathBar() {
    // Crumb texts read the bin, so they are made again only when the path,
    // the document or its contents change.
    QString key = QString::number(reinterpret_cast<quintptr>(model_->document().get())) + "|" +
                  QString::number(model_->treeRevision()) + "|" +
                  (model_->fileURL() ? QString::fromStdString(model_->fileURL()->string()) : QString());
    for (const auto& level : model_->browsePath())
        key += "|" + QString::fromStdString(avb::AVBBrowsePath::encode(level));
    // pathBarKey_ starts empty while a key has at least its two separators, so the first call gets
    // past this test. Anything new that the crumbs or the Back state depend on must go into the
    // key, or the bar will keep showing old values.
    if (key == pathBarKey_) return;
    pathBarKey_ = key;
    bar_->setBackEnabled(!model_->browsePath().empty());

    // The first crumb is the file name without its extension, so "Reel 1.avb" reads "Reel 1"; a
    // document without a file reads "Document".
    QStringList titles{model_->fileURL() ? QString::fromStdString(model_->fileURL()->stem().string())
                                         : QStringLiteral("Document")};
    for (const auto& level : model_->browsePath())
        titles.push_back(model_->document() ? QString::fromStdString(treeSelectionTitle(level, *model_->document()))
                                            : QStringLiteral("\u2026"));
    bar_->setCrumbs(titles);
}

void TreePane::syncSelection() {
    // Moving the current row emits currentChanged at once, within the call below. Without the flag
    // that handler would send the row back to the model as if the user had picked it.
    syncing_ = true;
    const auto& selection = model_->selection();
    // With no selection in the model the row passed is -1.
    slider_->showSelectedRow(selection ? level_->rowOf(*selection) : -1);
    syncing_ = false;
}

std::unique_ptr<QMenu> TreePane::rowMenu(const QModelIndex& index) {
    return slider_->rowMenu(index);
}

}  // namespace tovrin
