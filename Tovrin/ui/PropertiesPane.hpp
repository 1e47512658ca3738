#pragma once

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QStackedWidget;
#include "Tovrin/model/DocumentModel.hpp"

namespace tovrin {

class AVBBINFActionMenu;
class AVBExportMenu;
class EllipsisMenuButton;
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

// What the bin browser has selected: a header bar with the title, a
// one-line summary and, for a composition, the menu of its exports or, for a
// First Bin, the menu that converts it, over the list of its properties (or
// a placeholder).
class PropertiesPane : public QWidget {
    Q_OBJECT
public:
    explicit PropertiesPane(DocumentModel* model, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QListView* list() const { return list_; }
    PlaceholderView* placeholder() const { return placeholder_; }
    bool showsPlaceholder() const;
    // The header's menu for a First Bin; hidden for anything else.
    EllipsisMenuButton* binfMenu() const;
    // The header's menu for a composition; hidden for anything else.
    AVBExportMenu* exportMenu() const { return exportMenu_; }

private:
    void refresh();

    QPointer<DocumentModel> model_;
    PropertyRowsModel* rows_;
    PaneHeader* header_;
    AVBBINFActionMenu* binfMenu_;
    AVBExportMenu* exportMenu_;
    QStackedWidget* stack_;
    QListView* list_;
    PlaceholderView* placeholder_;
};

}  // namespace tovrin
