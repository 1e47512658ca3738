#pragma once

#include <QListView>

namespace tovrin {

// A property list: one row per line at the list's width. Reports every
// change of the rows it shows, so a pane can keep editors on exactly those,
// and lays its rows out again whenever its width changes, so a list made
// wide and then narrowed matches one made narrow.
class PropertyListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

signals:
    void shownRowsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
};

}  // namespace tovrin
