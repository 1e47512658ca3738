#include "Tovrin/ui/PathBar.hpp"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include "Tovrin/ui/Glyphs.hpp"

namespace tovrin {

PathBar::PathBar(QWidget* parent) : AVBTonalBar(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(AVBTonalBar::sideInset, 0, AVBTonalBar::sideInset, 0);
    row->setSpacing(8);
    back_ = new QToolButton(this);
    back_->setAutoRaise(true);
    back_->setFixedSize(24, 24);
    back_->setIconSize(QSize(12, 12));
    back_->setToolTip(QStringLiteral("Back"));
    back_->setEnabled(false);
    connect(back_, &QToolButton::clicked, this, &PathBar::backClicked);
    row->addWidget(back_);
    crumbScroll_ = new QScrollArea(this);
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
    crumbScroll_->installEventFilter(this);
    row->addWidget(crumbScroll_, 1);
    // The deepest crumb stays in view, also once the new crumbs are laid out.
    QScrollBar* scroll = crumbScroll_->horizontalScrollBar();
    connect(scroll, &QScrollBar::rangeChanged, scroll, [scroll](int, int maximum) { scroll->setValue(maximum); });
    styleBackButton();
}

QList<QToolButton*> PathBar::crumbs() const {
    QList<QToolButton*> out;
    for (int i = 0; i < crumbLayout_->count(); ++i)
        if (auto* b = qobject_cast<QToolButton*>(crumbLayout_->itemAt(i)->widget())) out.push_back(b);
    return out;
}

void PathBar::setBackEnabled(bool enabled) {
    if (back_->isEnabled() == enabled) return;
    back_->setEnabled(enabled);
    styleBackButton();
}

// Dimmed at the root, in the text colour elsewhere.
void PathBar::styleBackButton() {
    const bool enabled = back_->isEnabled();
    const QColor colour = enabled ? palette().color(QPalette::WindowText) : Palette::dimmedSecondary(palette());
    QIcon icon;
    const QPixmap pixmap = Glyphs::pixmap(Glyphs::Symbol::chevronLeft, 12, colour, devicePixelRatioF());
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    back_->setIcon(icon);
}

void PathBar::setCrumbs(const QStringList& titles) {
    titles_ = titles;
    rebuildCrumbs();
}

QLabel* PathBar::makeSeparator() {
    auto* separator = new QLabel(QStringLiteral("/"), crumbHost_);
    separator->setFont(Fonts::caption());
    separator->setContentsMargins(5, 0, 5, 0);
    QPalette p = separator->palette();
    p.setColor(QPalette::WindowText, Palette::faintSecondary(palette()));
    separator->setPalette(p);
    crumbLayout_->addWidget(separator);
    return separator;
}

void PathBar::rebuildCrumbs() {
    // A crumb may be rebuilt from its own click: it goes once that is over.
    while (QLayoutItem* item = crumbLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    separators_.clear();
    ellipsis_ = nullptr;
    ellipsisSeparator_ = nullptr;
    for (int i = 0; i < titles_.size(); ++i) {
        const bool current = i + 1 == titles_.size();
        separators_.push_back(i > 0 ? makeSeparator() : nullptr);
        auto* crumb = new QToolButton(crumbHost_);
        crumb->setAutoRaise(true);
        crumb->setText(titles_[i]);
        crumb->setFont(Fonts::subheadline(current ? QFont::DemiBold : QFont::Normal));
        QPalette p = crumb->palette();
        const QColor colour = current ? palette().color(QPalette::WindowText) : Palette::secondary(palette());
        p.setColor(QPalette::ButtonText, colour);
        p.setColor(QPalette::Disabled, QPalette::ButtonText, colour);
        crumb->setPalette(p);
        crumb->setEnabled(!current);
        crumb->setToolTip(current ? QStringLiteral("Current level") : QStringLiteral("Go to ") + titles_[i]);
        connect(crumb, &QToolButton::clicked, this, [this, i] { emit crumbClicked(i); });
        crumbLayout_->addWidget(crumb);
        // The levels between the root and the deepest ones fold into "…",
        // which stands right after the root.
        if (i == 0 && titles_.size() > 2) {
            ellipsisSeparator_ = makeSeparator();
            ellipsis_ = new QLabel(QStringLiteral("\u2026"), crumbHost_);
            ellipsis_->setObjectName("pathbar.ellipsis");
            ellipsis_->setFont(Fonts::subheadline(QFont::Normal));
            QPalette p = ellipsis_->palette();
            p.setColor(QPalette::WindowText, Palette::secondary(palette()));
            ellipsis_->setPalette(p);
            ellipsis_->setContentsMargins(4, 0, 4, 0);
            crumbLayout_->addWidget(ellipsis_);
        }
    }
    crumbLayout_->addStretch(1);
    fitCrumbs();
    QTimer::singleShot(0, crumbScroll_, [scroll = crumbScroll_] {
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    });
}

int PathBar::crumbsWidth() const {
    int width = 0;
    for (int i = 0; i < crumbLayout_->count(); ++i) {
        const QWidget* widget = crumbLayout_->itemAt(i)->widget();
        if (widget && !widget->isHidden()) width += widget->sizeHint().width();
    }
    return width;
}

// A path longer than the bar keeps the root and the current level whole and
// folds the levels after the root into "…", as many as it takes. When that
// is not enough, the root's title and the current one are elided in the
// middle, sharing the room; the root always keeps its name's first and last
// few characters. Each fit starts again from the whole path.
void PathBar::fitCrumbs() {
    const QList<QToolButton*> buttons = crumbs();
    const int count = static_cast<int>(buttons.size());
    for (int i = 0; i < count; ++i) {
        buttons[i]->setText(titles_[i]);
        buttons[i]->show();
        if (separators_[i]) separators_[i]->show();
    }
    if (ellipsis_) {
        ellipsis_->hide();
        ellipsisSeparator_->hide();
    }
    // An unshown bar has no width to fit yet.
    if (count == 0 || !crumbScroll_->isVisible()) return;
    const int available = crumbScroll_->contentsRect().width();
    QStringList folded;
    for (int i = 1; i + 1 < count && crumbsWidth() > available; ++i) {
        // The "…" takes its own room from the first fold on.
        ellipsisSeparator_->show();
        ellipsis_->show();
        buttons[i]->hide();
        separators_[i]->hide();
        folded.push_back(titles_[i]);
    }
    if (!folded.isEmpty()) ellipsis_->setToolTip(folded.join(QStringLiteral(" / ")));
    const int excess = crumbsWidth() - available;
    if (excess <= 0) return;
    const int current = count - 1;
    const QFontMetrics rootMetrics(buttons[0]->font()), currentMetrics(buttons[current]->font());
    const auto elide = [&](int i, const QFontMetrics& metrics, int room) {
        if (room < metrics.horizontalAdvance(titles_[i]))
            buttons[i]->setText(metrics.elidedText(titles_[i], Qt::ElideMiddle, std::max(0, room)));
    };
    // The root keeps a few characters each side of its "…", as its font
    // draws them.
    const int rootWhole = rootMetrics.horizontalAdvance(titles_[0]);
    const int rootFloor = std::min(rootWhole, rootMetrics.averageCharWidth() * 10);
    if (current == 0) {
        elide(0, rootMetrics, std::max(rootFloor, rootWhole - excess));
        return;
    }
    // The root and the current title share the room left: each may have
    // half, and what one does not need goes to the other.
    const int currentWhole = currentMetrics.horizontalAdvance(titles_[current]);
    const int room = std::max(0, rootWhole + currentWhole - excess);
    int rootRoom = std::max(room / 2, room - currentWhole);
    rootRoom = std::max(rootFloor, std::min(rootWhole, rootRoom));
    const int currentRoom =
        std::max(currentMetrics.horizontalAdvance(QStringLiteral("\u2026")), std::min(currentWhole, room - rootRoom));
    elide(0, rootMetrics, rootRoom);
    elide(current, currentMetrics, currentRoom);
}

bool PathBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == crumbScroll_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) fitCrumbs();
    return AVBTonalBar::eventFilter(watched, event);
}

void PathBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        styleBackButton();
        rebuildCrumbs();
    }
    AVBTonalBar::changeEvent(event);
}

}  // namespace tovrin
