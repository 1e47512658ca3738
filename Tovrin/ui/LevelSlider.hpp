#pragma once

#include <functional>
#include <memory>

#include <QModelIndex>
#include <QWidget>

class QAbstractItemModel;
class QListView;
class QMenu;
class QVariantAnimation;

namespace tovrin {

class BrowserRowDelegate;

// A browser's level list in a clipping frame: each new level slides in from
// the side it comes from, and the list then takes the keyboard and shows its
// current row. A row that can be entered asks to be opened by a double-click,
// by its chevron and by the one item of its context menu.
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
    // Selects and shows `row`; -1 clears the selection.
    void showSelectedRow(int row);
    // "Open" for a row that can be entered, then what the pane's extender
    // adds; null when that leaves the menu empty.
    std::unique_ptr<QMenu> rowMenu(const QModelIndex& index);
    using MenuExtender = std::function<void(QMenu& menu, const QModelIndex& index)>;
    void setMenuExtender(MenuExtender extender) { extendMenu_ = std::move(extender); }

signals:
    void openRequested(const QModelIndex& index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void requestOpen(const QModelIndex& index);

    QListView* list_;
    BrowserRowDelegate* delegate_;
    QVariantAnimation* slide_;
    int offset_ = 0;
    MenuExtender extendMenu_;
};

}  // namespace tovrin
