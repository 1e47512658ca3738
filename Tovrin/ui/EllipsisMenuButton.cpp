/*
 * Runs a tool button whose click opens a menu at once. The constructor ties the menu's aboutToShow
 * signal to rebuiltMenu, which refills the one QMenu from items_, so new items need no further
 * call to take effect. The icon is painted here from the palette's colour and painted again on a
 * palette change.
 */
#include "Tovrin/ui/EllipsisMenuButton.hpp"

#include <QEvent>
#include <QMenu>
#include <QPainter>

#include "Tovrin/ui/Chrome.hpp"

namespace tovrin {

EllipsisMenuButton::EllipsisMenuButton(const QString& helpText, const QString& accessibleName, QWidget* parent)
    : QToolButton(parent), menu_(new QMenu(this)) {
    setToolTip(helpText);
    setAccessibleName(accessibleName);
    setAutoRaise(true);
    setFixedSize(24, 24);
    setIconSize(QSize(16, 16));
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &EllipsisMenuButton::rebuiltMenu);
    applyIcon();
}

QMenu* EllipsisMenuButton::rebuiltMenu() {
    menu_->clear();
    for (const Item& item : items_) {
        if (item.title.isEmpty()) {
            menu_->addSeparator();
            continue;
        }
        // Copied so that the action holds its own callable and does not depend on items_, which
        // setItems can replace while the old actions still exist.
        auto run = item.run;
        menu_->addAction(item.title, this, [run] {
            if (run) run();
        });
    }
    return menu_;
}

void EllipsisMenuButton::applyIcon() {
    // A circle with three dots, in the secondary colour.
    const QColor colour = Palette::secondary(palette());
    // At a ratio of 2 this holds 32 × 32 real pixels, while the drawing below still counts in 16 ×
    // 16.
    QPixmap pixmap(QSize(16, 16) * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.2));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (qreal x : {4.5, 8.0, 11.5}) p.drawEllipse(QPointF(x, 8), 1.1, 1.1);
    setIcon(QIcon(pixmap));
}

void EllipsisMenuButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyIcon();
    QToolButton::changeEvent(event);
}

}  // namespace tovrin
