/*
 * Builds an empty-state message from two labels held between equal stretches, which keeps the pair
 * vertically centred at any pane height; the labels themselves store the texts, and a palette
 * change recolours the detail line.
 */
#include "Tovrin/ui/PlaceholderView.hpp"

#include <QEvent>
#include <QVBoxLayout>

#include "Tovrin/ui/Chrome.hpp"

namespace tovrin {

PlaceholderView::PlaceholderView(const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), detail_(new QLabel(detail, this)) {
    setObjectName("placeholder");
    title_->setObjectName("placeholder.title");
    detail_->setObjectName("placeholder.detail");
    title_->setFont(Fonts::title3());
    detail_->setFont(Fonts::callout());
    detail_->setWordWrap(true);
    detail_->setMaximumWidth(280);
    detail_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(title_, 0, Qt::AlignLeft);
    // No alignment flag: a wrapped label must get the width it may use to
    // work out its height, up to its 280-point limit.
    layout->addWidget(detail_);
    layout->addStretch(1);
    applyColours();
}

void PlaceholderView::setTitle(const QString& title) {
    if (title_->text() != title) title_->setText(title);
}

void PlaceholderView::setDetail(const QString& detail) {
    if (detail_->text() != detail) detail_->setText(detail);
}

void PlaceholderView::changeEvent(QEvent* event) {
    // The detail label carries a colour set by hand, which would stay as it was after the palette
    // changed, so it is worked out again here.
    if (event->type() == QEvent::PaletteChange) applyColours();
    QWidget::changeEvent(event);
}

void PlaceholderView::applyColours() {
    // Only the text role is replaced in the label's own palette. The source colour comes from this
    // widget's palette, so repeated calls never build on an earlier result.
    QPalette secondary = detail_->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondary(palette()));
    detail_->setPalette(secondary);
}

}  // namespace tovrin
