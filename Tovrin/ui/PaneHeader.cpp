/*
 * Builds a pane's title bar: two labels stacked in a column that takes the row's stretch, followed
 * by whatever the pane appends to that row. The texts live only in the labels, where setTexts
 * writes them and the getters read them back, so no second copy can fall out of step. The
 * subtitle's colour is derived from the bar's palette, at construction and again at each palette
 * change.
 */
#include "Tovrin/ui/PaneHeader.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tovrin {

PaneHeader::PaneHeader(const QString& name, QWidget* parent) : AVBTonalBar(parent) {
    setObjectName(name + ".header");
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(AVBTonalBar::sideInset, 0, AVBTonalBar::sideInset, 0);
    row_->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = new QLabel(this);
    title_->setObjectName(name + ".title");
    title_->setFont(Fonts::title3());
    // A title may be a key ("mob_id_data").
    Fonts::roomBelowBaseline(title_);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(name + ".subtitle");
    subtitle_->setFont(Fonts::monospacedCaption());
    // One line each; a long text is cut, not a reason to widen the pane.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Equal stretches above and below keep the two labels centred vertically as one block.
    texts->addStretch(1);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    texts->addStretch(1);
    row_->addLayout(texts, 1);
    applyColours();
}

QString PaneHeader::title() const {
    return title_->text();
}

QString PaneHeader::subtitle() const {
    return subtitle_->text();
}

void PaneHeader::setTexts(const QString& title, const QString& subtitle) {
    title_->setText(title);
    subtitle_->setText(subtitle);
}

// Changes the label's palette, not the bar's, so changeEvent can call this without setting itself
// off again.
void PaneHeader::applyColours() {
    QPalette p = subtitle_->palette();
    p.setColor(QPalette::WindowText, Palette::secondary(palette()));
    subtitle_->setPalette(p);
}

void PaneHeader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColours();
    AVBTonalBar::changeEvent(event);
}

}  // namespace tovrin
