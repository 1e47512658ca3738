#pragma once

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>

class QMenu;
class QStackedWidget;
class QToolButton;
#include "Tovrin/model/DocumentModel.hpp"

namespace tovrin {

class BrowserLevelModel;
class LevelSlider;
class PathBar;
class PathBrowserKeyMonitor;
class PlaceholderView;

// Two lines per row (title, monospaced detail) and a chevron on rows that
// open; a click on the chevron asks to open the row.
class BrowserRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Where the chevron of a row drawn in `rowRect` sits.
    static QRect chevronRect(const QRect& rowRect);

signals:
    void openRequested(const QModelIndex& index);
};

// The bin browser: a path bar with Back and one crumb per level, over the
// current level's rows, which slide in from the side of each level change.
// Space in the list opens the mob graph of the selection.
class TreePane : public QWidget {
    Q_OBJECT
public:
    explicit TreePane(DocumentModel* model, QWidget* parent = nullptr);

    QListView* list() const;
    PathBrowserKeyMonitor* keyMonitor() const { return keys_; }
    BrowserLevelModel* levelModel() const { return level_; }
    QToolButton* backButton() const;
    // The Document crumb first, then one per level.
    QList<QToolButton*> crumbs() const;
    PlaceholderView* placeholder() const { return placeholder_; }
    int slideOffset() const;
    // The context menu of a row ("Open", and a delete item for an object
    // other than the root); null when it would have no item.
    std::unique_ptr<QMenu> rowMenu(const QModelIndex& index);

private:
    void refresh();
    void rebuildPathBar();
    void syncSelection();

    QPointer<DocumentModel> model_;
    BrowserLevelModel* level_;
    PathBar* bar_;
    QStackedWidget* stack_;
    LevelSlider* slider_;
    PathBrowserKeyMonitor* keys_;
    PlaceholderView* placeholder_;
    bool syncing_ = false;
    bool slidePending_ = false;
    QString pathBarKey_;
};

}  // namespace tovrin
