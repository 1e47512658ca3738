#include "Tovrin/ui/PathPropertiesPane.hpp"

#include <algorithm>

#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Tovrin/model/FCPPathBrowser.hpp"
#include "Tovrin/model/PathPropertiesModel.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/PaneHeader.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "Tovrin/ui/PropertyColumns.hpp"

namespace tovrin {

namespace {

QFont monospacedBody() {
    QFont font = Fonts::monospacedCaption();
    font.setPointSizeF(Fonts::body().pointSizeF());
    return font;
}

// Insets above and below: 6 for the column header, 4 for a row.
int verticalInset(bool header) {
    return header ? 6 : 4;
}

}  // namespace

QSize PathPropertyRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool header = index.data(PathPropertiesModel::HeaderRole).toBool();
    const QFontMetrics metrics(header ? Fonts::caption(QFont::Medium) : monospacedBody());
    return QSize(option.rect.width(), metrics.height() + 2 * verticalInset(header));
}

void PathPropertyRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const bool header = index.data(PathPropertiesModel::HeaderRole).toBool();
    const QRect inner = option.rect.adjusted(0, verticalInset(header), 0, -verticalInset(header));
    const PropertyColumns c = PropertyColumns::of(inner);
    const QPalette& palette = option.palette;
    painter->save();
    // Top aligned, one line each; a long value is cut at the column's end.
    auto draw = [&](const QRect& r, const QString& s, const QFont& font, const QColor& colour) {
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(r, Qt::AlignLeft | (header ? Qt::AlignVCenter : Qt::AlignTop),
                          QFontMetrics(font).elidedText(s, Qt::ElideRight, r.width()));
    };
    const QString key = index.data(PathPropertiesModel::KeyRole).toString();
    const QString type = index.data(PathPropertiesModel::TypeRole).toString();
    const QString value = index.data(PathPropertiesModel::ValueRole).toString();
    if (header) {
        const QFont font = Fonts::caption(QFont::Medium);
        const QColor colour = Palette::dimmedSecondary(palette);
        draw(c.key, key, font, colour);
        draw(c.type, type, font, colour);
        draw(c.value, value, font, colour);
    } else {
        const QColor text = palette.color(QPalette::Text);
        const QFont body = monospacedBody(), caption = Fonts::monospacedCaption();
        draw(c.key, key, body, text);
        // The smaller type text shares the row's first baseline.
        const int lower = QFontMetrics(body).ascent() - QFontMetrics(caption).ascent();
        draw(c.type.adjusted(0, std::max(0, lower), 0, 0), type, caption, Palette::secondary(palette));
        draw(c.value, value, body, text);
    }
    painter->restore();
}

PathPropertiesPane::PathPropertiesPane(std::unique_ptr<PathBrowserSource> source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), rows_(new PathPropertiesModel(source_.get(), this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new PaneHeader(QStringLiteral("path.properties"), this);
    column->addWidget(header_);

    stack_ = new QStackedWidget(this);
    list_ = new QListView(stack_);
    list_->setObjectName("path.properties.list");
    list_->setModel(rows_);
    list_->setItemDelegate(new PathPropertyRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    const PathBrowserTexts& placeholderTexts = source_->texts();
    placeholder_ = new PlaceholderView(placeholderTexts.propertiesPlaceholderTitle,
                                       placeholderTexts.propertiesPlaceholderDetail, stack_);
    stack_->addWidget(list_);
    stack_->addWidget(placeholder_);
    column->addWidget(stack_, 1);

    connect(rows_, &PathPropertiesModel::detailsChanged, this, &PathPropertiesPane::refresh);
    refresh();
}

PathPropertiesPane::~PathPropertiesPane() = default;

QString PathPropertiesPane::title() const {
    return header_->title();
}
QString PathPropertiesPane::subtitle() const {
    return header_->subtitle();
}
bool PathPropertiesPane::showsPlaceholder() const {
    return stack_->currentWidget() == placeholder_;
}

void PathPropertiesPane::refresh() {
    const auto& details = rows_->details();
    header_->setTexts(QString::fromStdString(details.title), QString::fromStdString(details.subtitle));
    stack_->setCurrentWidget(details.rows ? static_cast<QWidget*>(list_) : placeholder_);
}

FCPPropertiesPane::FCPPropertiesPane(DocumentModel* model, QWidget* parent)
    : PathPropertiesPane(std::make_unique<FCPPathBrowser>(model), parent) {
    setObjectName("fcp.properties");
}

}  // namespace tovrin
