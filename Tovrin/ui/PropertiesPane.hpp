#pragma once

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QStackedWidget;
#include "Tovrin/model/DocumentModel.hpp"

namespace tovrin {

class PaneHeader;
class PlaceholderView;
class PropertyRowsModel;

// The column header row and the property rows: key, type and value columns.
class PropertyRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// What the bin browser has selected: a header bar with the title and a
// one-line summary, over the list of its properties (or a placeholder).
class PropertiesPane : public QWidget {
    Q_OBJECT
public:
    explicit PropertiesPane(DocumentModel* model, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QListView* list() const { return list_; }
    PlaceholderView* placeholder() const { return placeholder_; }
    bool showsPlaceholder() const;

private:
    void refresh();

    QPointer<DocumentModel> model_;
    PropertyRowsModel* rows_;
    PaneHeader* header_;
    QStackedWidget* stack_;
    QListView* list_;
    PlaceholderView* placeholder_;
};

}  // namespace tovrin
