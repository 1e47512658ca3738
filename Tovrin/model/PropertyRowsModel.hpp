#pragma once

#include <optional>

#include <QAbstractListModel>
#include <QPointer>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PropertiesPaneContent.hpp"

namespace tovrin {

// The AVB properties pane's list: row 0 is the column header ("Key", "Type",
// "Value"), then one row per listed property. Worked out again only when the
// document, the selection or `treeRevision` changes. Rows are identified by
// their key: when the new list holds the same keys in the same order, the
// rows only report changed data, so the views made for them stay.
class PropertyRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, TypeRole, ValueRole, HeaderRole };

    explicit PropertyRowsModel(DocumentModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const PropertiesPaneState& state() const { return state_; }
    // The property shown in list row `listRow` (row 0 is the header); null
    // for the header and outside the list.
    const PropertyRow* propertyAt(int listRow) const;
    // The list row showing `key`, or -1.
    int listRowOf(const std::string& key) const;

signals:
    // The title, summary or content changed.
    void stateChanged();

private:
    struct Key {
        const void* document = nullptr;
        std::optional<avb::TreeSelection> selection;
        qint64 revision = -1;
        friend bool operator==(const Key&, const Key&) = default;
    };
    void refresh();

    QPointer<DocumentModel> model_;
    std::optional<Key> key_;
    PropertiesPaneState state_;
};

}  // namespace tovrin
