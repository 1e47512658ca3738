#include "Tovrin/ui/LevelSlider.hpp"

#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <QVariantAnimation>

#include "Tovrin/model/BrowserLevelModel.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/TreePane.hpp"

namespace tovrin {

LevelSlider::LevelSlider(QAbstractItemModel* rows, QWidget* parent) : QWidget(parent) {
    list_ = new QListView(this);
    list_->setObjectName("avb.browser.list");
    list_->setAccessibleName(QStringLiteral("avb.browser.list"));
    list_->setModel(rows);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows elide their texts to the list's width: it never scrolls sideways,
    // also not by the width a vertical scroll bar takes.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setMouseTracking(true);
    delegate_ = new BrowserRowDelegate(list_);
    list_->setItemDelegate(delegate_);
    connect(delegate_, &BrowserRowDelegate::openRequested, this, &LevelSlider::requestOpen);
    connect(list_, &QListView::doubleClicked, this, &LevelSlider::requestOpen);
    list_->installEventFilter(this);
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        if (auto menu = rowMenu(list_->indexAt(at))) menu->exec(list_->viewport()->mapToGlobal(at));
    });

    slide_ = new QVariantAnimation(this);
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        offset_ = v.toInt();
        place();
    });
}

void LevelSlider::slideIn(int direction) {
    slide_->stop();
    const int start = direction * width();
    const int duration = Motion::levelSlideMilliseconds();
    if (duration > 0 && start != 0) {
        offset_ = start;
        place();
        slide_->setDuration(duration);
        slide_->setStartValue(start);
        slide_->setEndValue(0);
        slide_->start();
    } else {
        offset_ = 0;
        place();
    }
    focusList();
    // Once more after the views have settled (a rebuilt list keeps no focus).
    QTimer::singleShot(0, this, &LevelSlider::focusList);
}

void LevelSlider::focusList() {
    if (!list_->isVisible()) return;
    list_->setFocus(Qt::OtherFocusReason);
    if (list_->currentIndex().isValid()) list_->scrollTo(list_->currentIndex());
}

void LevelSlider::showSelectedRow(int row) {
    if (row < 0) {
        list_->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = list_->model()->index(row, 0);
    if (list_->currentIndex() != index)
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else if (!list_->selectionModel()->isSelected(index))
        list_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    list_->scrollTo(index);
}

// A level that shows its own properties has no row selected, but the list
// keeps a current row (Qt makes the first one current when the list takes
// the keyboard), so a plain Down would land on the second row. With nothing
// selected, Down selects the first row and Up the last, as in any list.
bool LevelSlider::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const int rows = list_->model()->rowCount(list_->rootIndex());
        if (plain && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && rows > 0 &&
            !list_->selectionModel()->hasSelection()) {
            // From no current row, so that the row's choice is reported
            // whether a pane listens to the current row or the selection.
            list_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
            showSelectedRow(key->key() == Qt::Key_Down ? 0 : rows - 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LevelSlider::requestOpen(const QModelIndex& index) {
    if (index.isValid() && index.data(BrowserLevelModel::ExpandableRole).toBool()) emit openRequested(index);
}

std::unique_ptr<QMenu> LevelSlider::rowMenu(const QModelIndex& index) {
    if (!index.isValid()) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName("avb.browser.rowmenu");
    const QPersistentModelIndex row(index);
    if (index.data(BrowserLevelModel::ExpandableRole).toBool())
        menu->addAction(QStringLiteral("Open"), this, [this, row] { requestOpen(row); });
    if (extendMenu_) extendMenu_(*menu, index);
    if (menu->actions().isEmpty()) return nullptr;
    return menu;
}

void LevelSlider::place() {
    list_->setGeometry(offset_, 0, width(), height());
}

void LevelSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

}  // namespace tovrin
