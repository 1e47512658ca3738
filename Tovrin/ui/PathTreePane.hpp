#pragma once

#include <memory>

#include <QListView>
#include <QWidget>

#include "Tovrin/model/PathBrowser.hpp"

class QMenu;
class QStackedWidget;
class QToolButton;

namespace tovrin {

class LevelSlider;
class PathBar;
class PathBrowserKeyMonitor;
class PathLevelModel;
class PlaceholderView;

// A browser that walks a document one level at a time by paths: a path bar
// with Back and one crumb per level, over the current level's rows, which
// slide in from the side of each level change. What it shows and does is its
// source's: one document kind's browse model.
class PathTreePane : public QWidget {
    Q_OBJECT
public:
    PathTreePane(std::unique_ptr<PathBrowserSource> source, QWidget* parent = nullptr);
    ~PathTreePane() override;

    PathBrowserSource& source() const { return *source_; }
    QListView* list() const;
    PathLevelModel* levelModel() const { return level_; }
    QToolButton* backButton() const;
    // The document's crumb first, then one per level.
    QList<QToolButton*> crumbs() const;
    PlaceholderView* placeholder() const { return placeholder_; }
    PathBrowserKeyMonitor* keyMonitor() const { return keys_; }
    int slideOffset() const;
    // The context menu of a row; null when it would have no item.
    std::unique_ptr<QMenu> rowMenu(const QModelIndex& index);

private:
    void refresh();
    void rebuildPathBar();
    void syncSelection();

    std::unique_ptr<PathBrowserSource> source_;
    PathLevelModel* level_;
    PathBar* bar_;
    QStackedWidget* stack_;
    LevelSlider* slider_;
    PlaceholderView* placeholder_;
    PathBrowserKeyMonitor* keys_;
    bool syncing_ = false;
    bool slidePending_ = false;
};

// The xmeml browser: sequences, their markers and tracks, clip items and
// their markers.
class FCPTreePane : public PathTreePane {
    Q_OBJECT
public:
    explicit FCPTreePane(DocumentModel* model, QWidget* parent = nullptr);
};

// The AAF and MXF browser: the Compositions folder with each composition's
// tracks, and the Storage folder with the document's object tree.
class AAFTreePane : public PathTreePane {
    Q_OBJECT
public:
    explicit AAFTreePane(DocumentModel* model, QWidget* parent = nullptr);
};

}  // namespace tovrin
