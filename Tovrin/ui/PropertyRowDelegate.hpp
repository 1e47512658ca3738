#pragma once

#include <optional>

#include <QStyledItemDelegate>

#include "Tovrin/model/PropertyRowRules.hpp"

namespace tovrin {

class PropertyRowHost;
class PropertyRowsModel;

// Paints the column header row and makes the editor row of each property
// row; the list opens those editors only for the rows on screen.
class PropertyRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PropertyRowDelegate(PropertyRowHost& host, const PropertyRowsModel& rows, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // Rows write through the document model's actions, never through here.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // How many editor rows were ever made.
    int editorsCreated() const { return created_; }
    // The context of list row `listRow`; none for the header.
    std::optional<PropertyRowContext> contextAt(int listRow) const;

protected:
    // An editor row handles its own keys and focus: Return, Tab and leaving
    // a field must not commit or close it the way item editors do.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    PropertyRowHost& host_;
    const PropertyRowsModel& rows_;
    mutable int created_ = 0;
    // The height of a row whose editor is a text field or a picker.
    mutable int editorHeight_ = 0;
};

}  // namespace tovrin
