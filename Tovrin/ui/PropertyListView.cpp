#include "Tovrin/ui/PropertyListView.hpp"

#include <QResizeEvent>

namespace tovrin {

void PropertyListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // A list that flows top to bottom lays its items out again only when its
    // height changes, and never makes an item narrower than it was laid out:
    // rows as wide as the list need a new layout at each new width.
    if (event->oldSize().width() != event->size().width()) scheduleDelayedItemsLayout();
}

void PropertyListView::updateGeometries() {
    QListView::updateGeometries();
    emit shownRowsChanged();
}

void PropertyListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    emit shownRowsChanged();
}

}  // namespace tovrin
