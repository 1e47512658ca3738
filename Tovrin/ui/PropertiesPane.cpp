#include "Tovrin/ui/PropertiesPane.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PropertyRowsModel.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/EllipsisMenuButton.hpp"
#include "Tovrin/ui/PaneHeader.hpp"
#include "Tovrin/ui/PaneMenus.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "Tovrin/ui/PropertyColumns.hpp"

namespace tovrin {

QSize PropertyRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool header = index.data(PropertyRowsModel::HeaderRole).toBool();
    const QFontMetrics metrics(header ? Fonts::caption(QFont::Medium) : Fonts::body());
    return QSize(option.rect.width(), metrics.height() + (header ? 12 : 10));
}

void PropertyRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool header = index.data(PropertyRowsModel::HeaderRole).toBool();
    if (!header) {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        const QWidget* widget = option.widget;
        (widget ? widget->style() : QApplication::style())
            ->drawPrimitive(QStyle::PE_PanelItemViewItem, &base, painter, widget);
    }
    const bool selected = !header && (option.state & QStyle::State_Selected);
    const QColor text =
        selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    const PropertyColumns c = PropertyColumns::of(option.rect);
    painter->save();
    auto draw = [&](const QRect& r, const QString& s, const QFont& font, const QColor& colour) {
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(s, Qt::ElideRight, r.width()));
    };
    if (header) {
        const QFont font = Fonts::caption(QFont::Medium);
        const QColor colour = Palette::dimmedSecondary(option.palette);
        draw(c.key, index.data(PropertyRowsModel::KeyRole).toString(), font, colour);
        draw(c.type, index.data(PropertyRowsModel::TypeRole).toString(), font, colour);
        draw(c.value, index.data(PropertyRowsModel::ValueRole).toString(), font, colour);
    } else {
        draw(c.key, index.data(PropertyRowsModel::KeyRole).toString(), Fonts::body(QFont::Medium), text);
        draw(c.type, index.data(PropertyRowsModel::TypeRole).toString(), Fonts::caption(),
             selected ? text : Palette::dimmedSecondary(option.palette));
        draw(c.value, index.data(PropertyRowsModel::ValueRole).toString(), Fonts::body(), text);
    }
    painter->restore();
}

namespace {

// Each item acts on the model as it is when the item is chosen.
AVBExportMenu::Actions exportActions(DocumentModel* model) {
    QPointer<DocumentModel> m(model);
    return {[m] {
                if (m) m->exportDravisForAVBSelection();
            },
            [m] {
                if (m) m->exportAvidOTIO();
            },
            [m] {
                if (m) m->exportAVBMarkers(false);
            },
            [m] {
                if (m) m->exportAVBMarkers(true);
            }};
}

}  // namespace

PropertiesPane::PropertiesPane(DocumentModel* model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(new PropertyRowsModel(model, this)) {
    setObjectName("avb.properties");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new PaneHeader(QStringLiteral("avb.properties"), this);
    exportMenu_ = new AVBExportMenu(exportActions(model), header_);
    header_->row()->addWidget(exportMenu_);
    binfMenu_ = new AVBBINFActionMenu(
        [this] {
            if (model_) model_->convertBINFToABIN();
        },
        header_);
    header_->row()->addWidget(binfMenu_);
    column->addWidget(header_);

    stack_ = new QStackedWidget(this);
    list_ = new QListView(stack_);
    list_->setObjectName("avb.properties.list");
    list_->setModel(rows_);
    list_->setItemDelegate(new PropertyRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    placeholder_ = new PlaceholderView(QStringLiteral("Nothing selected"),
                                       QStringLiteral("Select a node in the browser to edit its properties."), stack_);
    stack_->addWidget(list_);
    stack_->addWidget(placeholder_);
    column->addWidget(stack_, 1);

    connect(rows_, &PropertyRowsModel::stateChanged, this, &PropertiesPane::refresh);
    refresh();
}

QString PropertiesPane::title() const {
    return header_->title();
}
QString PropertiesPane::subtitle() const {
    return header_->subtitle();
}
EllipsisMenuButton* PropertiesPane::binfMenu() const {
    return binfMenu_;
}
bool PropertiesPane::showsPlaceholder() const {
    return stack_->currentWidget() == placeholder_;
}

void PropertiesPane::refresh() {
    const auto& state = rows_->state();
    header_->setTexts(QString::fromStdString(state.title), QString::fromStdString(state.subtitle));
    const bool composition = model_ && model_->isCompositionSelected();
    exportMenu_->setShown(composition);
    binfMenu_->setShown(!composition && model_ && model_->selectedBINFIndex().has_value());
    stack_->setCurrentWidget(state.content ? static_cast<QWidget*>(list_) : placeholder_);
}

}  // namespace tovrin
