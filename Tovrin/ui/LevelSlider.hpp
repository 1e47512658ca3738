#pragma once

#include <QWidget>

class QAbstractItemModel;
class QListView;
class QVariantAnimation;

namespace tovrin {

class BrowserRowDelegate;

// A browser's level list in a clipping frame: each new level slides in from
// the side it comes from, and the list then takes the keyboard and shows its
// current row.
class LevelSlider : public QWidget {
    Q_OBJECT
public:
    LevelSlider(QAbstractItemModel* rows, QWidget* parent = nullptr);

    // Named "avb.browser.list" like every browser's list.
    QListView* list() const { return list_; }
    BrowserRowDelegate* delegate() const { return delegate_; }
    int offset() const { return offset_; }

    // `direction` 1 comes from the right (deeper), -1 from the left (back).
    void slideIn(int direction);
    void focusList();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QListView* list_;
    BrowserRowDelegate* delegate_;
    QVariantAnimation* slide_;
    int offset_ = 0;
};

}  // namespace tovrin
