#include "Tovrin/ui/PropertiesPane.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PropertyRowsModel.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"

namespace tovrin {

namespace {

constexpr int markWidth = 3;
constexpr int typeWidth = 70;
constexpr int spacing = 8;
constexpr int sideInset = 12;

struct Columns {
    QRect mark, key, type, value;
};

// The mark's place, then key and value sharing what the type column leaves.
Columns columnsOf(const QRect& row) {
    const QRect inner = row.adjusted(sideInset, 0, -sideInset, 0);
    const int free = std::max(0, inner.width() - markWidth - typeWidth - 3 * spacing);
    const int key = free / 2;
    Columns c;
    c.mark = QRect(inner.left(), inner.top(), markWidth, inner.height());
    c.key = QRect(c.mark.right() + 1 + spacing, inner.top(), key, inner.height());
    c.type = QRect(c.key.right() + 1 + spacing, inner.top(), typeWidth, inner.height());
    c.value = QRect(c.type.right() + 1 + spacing, inner.top(), free - key, inner.height());
    return c;
}

}  // namespace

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
    const Columns c = columnsOf(option.rect);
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

PropertiesPane::PropertiesPane(DocumentModel* model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(new PropertyRowsModel(model, this)) {
    setObjectName("avb.properties");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new AVBTonalBar(this);
    bar->setObjectName("avb.properties.header");
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(AVBTonalBar::sideInset, 0, AVBTonalBar::sideInset, 0);
    barRow->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = new QLabel(bar);
    title_->setObjectName("avb.properties.title");
    title_->setFont(Fonts::title3());
    subtitle_ = new QLabel(bar);
    subtitle_->setObjectName("avb.properties.subtitle");
    subtitle_->setFont(Fonts::monospacedCaption());
    // One line each; a long text is cut, not a reason to widen the pane.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addStretch(1);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    texts->addStretch(1);
    barRow->addLayout(texts, 1);
    column->addWidget(bar);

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
    applyColours();
    refresh();
}

QString PropertiesPane::title() const {
    return title_->text();
}
QString PropertiesPane::subtitle() const {
    return subtitle_->text();
}
bool PropertiesPane::showsPlaceholder() const {
    return stack_->currentWidget() == placeholder_;
}

void PropertiesPane::refresh() {
    const auto& state = rows_->state();
    title_->setText(QString::fromStdString(state.title));
    subtitle_->setText(QString::fromStdString(state.subtitle));
    stack_->setCurrentWidget(state.content ? static_cast<QWidget*>(list_) : placeholder_);
}

void PropertiesPane::applyColours() {
    QPalette p = subtitle_->palette();
    p.setColor(QPalette::WindowText, Palette::secondary(palette()));
    subtitle_->setPalette(p);
}

void PropertiesPane::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColours();
    QWidget::changeEvent(event);
}

}  // namespace tovrin
