#include "Tovrin/ui/TreePane.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Tovrin/model/BrowserLevelModel.hpp"
#include "Tovrin/model/BrowserRows.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/Glyphs.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin {

// ---- Rows

QRect BrowserRowDelegate::chevronRect(const QRect& rowRect) {
    return QRect(rowRect.right() - 8 - 22, rowRect.center().y() - 14, 22, 28);
}

QSize BrowserRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics title(Fonts::body(QFont::Medium));
    const QFontMetrics detail(Fonts::monospacedCaption());
    return QSize(option.rect.width(), 3 + title.height() + 2 + detail.height() + 3 + 8);
}

void BrowserRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &base, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;
    const QPalette& palette = option.palette;
    const QColor primary =
        selected ? palette.color(active ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText)
                 : palette.color(QPalette::Text);
    QColor secondary = primary;
    secondary.setAlphaF(0.6f);

    const bool expandable = index.data(BrowserLevelModel::ExpandableRole).toBool();
    QRect text = option.rect.adjusted(12, 4 + 3, -12, -4 - 3);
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
        painter->drawPixmap(r.center() - QPoint(6, 6), Glyphs::pixmap(Glyphs::Symbol::chevronRight, 12, chevron,
                                                                      painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}

bool BrowserRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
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

    auto* bar = new AVBTonalBar(this);
    bar->setObjectName("avb.browser.pathbar");
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(AVBTonalBar::sideInset, 0, AVBTonalBar::sideInset, 0);
    barRow->setSpacing(8);
    back_ = new QToolButton(bar);
    back_->setObjectName("avb.browser.back");
    back_->setAutoRaise(true);
    back_->setFixedSize(24, 24);
    back_->setIconSize(QSize(12, 12));
    back_->setToolTip(QStringLiteral("Back"));
    connect(back_, &QToolButton::clicked, this, [this] {
        if (model_) model_->goUp();
    });
    barRow->addWidget(back_);
    crumbScroll_ = new QScrollArea(bar);
    crumbScroll_->setFrameShape(QFrame::NoFrame);
    crumbScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbScroll_->setWidgetResizable(true);
    crumbScroll_->setStyleSheet(QStringLiteral("background: transparent;"));
    crumbHost_ = new QWidget;
    crumbLayout_ = new QHBoxLayout(crumbHost_);
    crumbLayout_->setContentsMargins(0, 0, 0, 0);
    crumbLayout_->setSpacing(0);
    crumbScroll_->setWidget(crumbHost_);
    barRow->addWidget(crumbScroll_, 1);
    column->addWidget(bar);

    stack_ = new QStackedWidget(this);
    slideHost_ = new QWidget(stack_);
    slideHost_->installEventFilter(this);
    list_ = new QListView(slideHost_);
    list_->setObjectName("avb.browser.list");
    list_->setAccessibleName(QStringLiteral("avb.browser.list"));
    list_->setModel(level_);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setMouseTracking(true);
    auto* delegate = new BrowserRowDelegate(list_);
    list_->setItemDelegate(delegate);
    connect(delegate, &BrowserRowDelegate::openRequested, this, &TreePane::openRow);
    connect(list_, &QListView::doubleClicked, this, &TreePane::openRow);
    connect(list_, &QListView::customContextMenuRequested, this, &TreePane::showContextMenu);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (syncing_ || !model_ || !current.isValid()) return;
        model_->setSelection(level_->selectionAt(current.row()));
    });
    placeholder_ =
        new PlaceholderView(QStringLiteral("No bin open"),
                            QStringLiteral("Open or drop an AVB, AAF, or MXF file (detected by content)."), stack_);
    stack_->addWidget(slideHost_);
    stack_->addWidget(placeholder_);
    column->addWidget(stack_, 1);

    slide_ = new QVariantAnimation(this);
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        slideOffset_ = v.toInt();
        placeList();
    });

    // The level model refreshes on `changed()` first; the pane follows it.
    connect(model, &DocumentModel::browserFocusTokenChanged, this, [this] { slidePending_ = true; });
    connect(model, &DocumentModel::changed, this, &TreePane::refresh);
    refresh();
}

QList<QToolButton*> TreePane::crumbs() const {
    QList<QToolButton*> out;
    for (int i = 0; i < crumbLayout_->count(); ++i)
        if (auto* b = qobject_cast<QToolButton*>(crumbLayout_->itemAt(i)->widget())) out.push_back(b);
    return out;
}

void TreePane::refresh() {
    if (!model_) return;
    stack_->setCurrentWidget(model_->document() ? slideHost_ : placeholder_);
    rebuildPathBar();
    syncSelection();
    if (slidePending_) {
        slidePending_ = false;
        if (model_->document()) slideIn();
    }
}

void TreePane::styleBackButton() {
    const bool enabled = model_ && !model_->browsePath().empty();
    back_->setEnabled(enabled);
    const QColor colour = enabled ? palette().color(QPalette::WindowText) : Palette::dimmedSecondary(palette());
    QIcon icon;
    const QPixmap pixmap = Glyphs::pixmap(Glyphs::Symbol::chevronLeft, 12, colour, devicePixelRatioF());
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    back_->setIcon(icon);
}

void TreePane::rebuildPathBar() {
    // Crumb texts read the bin, so they are made again only when the path,
    // the document or its contents change.
    QString key = QString::number(reinterpret_cast<quintptr>(model_->document().get())) + "|" +
                  QString::number(model_->treeRevision()) + "|" +
                  (model_->fileURL() ? QString::fromStdString(model_->fileURL()->string()) : QString());
    for (const auto& level : model_->browsePath())
        key += "|" + QString::fromStdString(avb::AVBBrowsePath::encode(level));
    if (key == pathBarKey_) return;
    pathBarKey_ = key;
    styleBackButton();

    while (QLayoutItem* item = crumbLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& path = model_->browsePath();
    auto addCrumb = [&](const QString& title, bool current, int count) {
        auto* crumb = new QToolButton(crumbHost_);
        crumb->setAutoRaise(true);
        crumb->setText(title);
        crumb->setFont(Fonts::subheadline(current ? QFont::DemiBold : QFont::Normal));
        QPalette p = crumb->palette();
        const QColor colour = current ? palette().color(QPalette::WindowText) : Palette::secondary(palette());
        p.setColor(QPalette::ButtonText, colour);
        p.setColor(QPalette::Disabled, QPalette::ButtonText, colour);
        crumb->setPalette(p);
        crumb->setEnabled(!current);
        crumb->setToolTip(current ? QStringLiteral("Current level") : QStringLiteral("Go to ") + title);
        connect(crumb, &QToolButton::clicked, this, [this, count] {
            if (model_) model_->goToBreadcrumb(count);
        });
        crumbLayout_->addWidget(crumb);
    };
    const QString name =
        model_->fileURL() ? QString::fromStdString(model_->fileURL()->stem().string()) : QStringLiteral("Document");
    addCrumb(name, path.empty(), 0);
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto* separator = new QLabel(QStringLiteral("/"), crumbHost_);
        separator->setFont(Fonts::caption());
        separator->setContentsMargins(5, 0, 5, 0);
        QPalette p = separator->palette();
        p.setColor(QPalette::WindowText, Palette::faintSecondary(palette()));
        separator->setPalette(p);
        crumbLayout_->addWidget(separator);
        const QString title = model_->document()
                                  ? QString::fromStdString(treeSelectionTitle(path[i], *model_->document()))
                                  : QStringLiteral("\u2026");
        addCrumb(title, i + 1 == path.size(), static_cast<int>(i) + 1);
    }
    crumbLayout_->addStretch(1);
    // The deepest crumb stays in view.
    QTimer::singleShot(0, crumbScroll_, [scroll = crumbScroll_] {
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    });
}

void TreePane::syncSelection() {
    syncing_ = true;
    const auto& selection = model_->selection();
    const int row = selection ? level_->rowOf(*selection) : -1;
    if (row >= 0) {
        const QModelIndex index = level_->index(row);
        if (list_->currentIndex() != index)
            list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        else if (!list_->selectionModel()->isSelected(index))
            list_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
    } else {
        list_->selectionModel()->clearSelection();
    }
    syncing_ = false;
}

void TreePane::slideIn() {
    slide_->stop();
    const int start = model_->browseSlide() * slideHost_->width();
    const int duration = Motion::levelSlideMilliseconds();
    if (duration > 0 && start != 0) {
        slideOffset_ = start;
        placeList();
        slide_->setDuration(duration);
        slide_->setStartValue(start);
        slide_->setEndValue(0);
        slide_->start();
    } else {
        slideOffset_ = 0;
        placeList();
    }
    focusList();
    // Once more after the views have settled (a rebuilt list keeps no focus).
    QTimer::singleShot(0, this, &TreePane::focusList);
}

void TreePane::focusList() {
    if (!list_->isVisible()) return;
    list_->setFocus(Qt::OtherFocusReason);
    if (list_->currentIndex().isValid()) list_->scrollTo(list_->currentIndex());
}

void TreePane::placeList() {
    list_->setGeometry(slideOffset_, 0, slideHost_->width(), slideHost_->height());
}

bool TreePane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == slideHost_ && event->type() == QEvent::Resize) placeList();
    return QWidget::eventFilter(watched, event);
}

void TreePane::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        pathBarKey_.clear();
        if (model_) rebuildPathBar();
    }
    QWidget::changeEvent(event);
}

void TreePane::openRow(const QModelIndex& index) {
    if (!model_ || !index.isValid() || !index.data(BrowserLevelModel::ExpandableRole).toBool()) return;
    model_->browseInto(level_->selectionAt(index.row()));
}

std::unique_ptr<QMenu> TreePane::rowMenu(const QModelIndex& index) {
    if (!index.isValid() || !index.data(BrowserLevelModel::ExpandableRole).toBool()) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName("avb.browser.rowmenu");
    const QPersistentModelIndex row(index);
    menu->addAction(QStringLiteral("Open"), this, [this, row] { openRow(row); });
    return menu;
}

void TreePane::showContextMenu(const QPoint& at) {
    if (auto menu = rowMenu(list_->indexAt(at))) menu->exec(list_->viewport()->mapToGlobal(at));
}

}  // namespace tovrin
