#pragma once

#include <memory>

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include "Tovrin/model/PathBrowser.hpp"

class QStackedWidget;

namespace tovrin {

class PaneHeader;
class PathPropertiesModel;
class PlaceholderView;

// A read-only property table: the column header row, then key, type and
// value in monospaced text.
class PathPropertyRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// What a path browser examines (its selection, else its level): a header bar
// with the title and a one-line subtitle, over the read-only table of its
// properties, or a placeholder where there are none.
class PathPropertiesPane : public QWidget {
    Q_OBJECT
public:
    PathPropertiesPane(std::unique_ptr<PathBrowserSource> source, QWidget* parent = nullptr);
    ~PathPropertiesPane() override;

    PathBrowserSource& source() const { return *source_; }
    PathPropertiesModel* rows() const { return rows_; }
    // Where a kind's header menus go (`header()->row()`, after the texts).
    PaneHeader* header() const { return header_; }
    QString title() const;
    QString subtitle() const;
    QListView* list() const { return list_; }
    PlaceholderView* placeholder() const { return placeholder_; }
    bool showsPlaceholder() const;

private:
    void refresh();

    std::unique_ptr<PathBrowserSource> source_;
    PathPropertiesModel* rows_;
    PaneHeader* header_;
    QStackedWidget* stack_;
    QListView* list_;
    PlaceholderView* placeholder_;
};

// The key/value pairs of the xmeml browser's selection.
class FCPPropertiesPane : public PathPropertiesPane {
    Q_OBJECT
public:
    explicit FCPPropertiesPane(DocumentModel* model, QWidget* parent = nullptr);
};

}  // namespace tovrin
