#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QAbstractListModel>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PathBrowser.hpp"

namespace tovrin {

// A path browser's property table: row 0 is the column header ("Key",
// "Type", "Value"), then one row per property. Header texts and rows are taken
// again only when the document, `treeRevision` or either path changes.
class PathPropertiesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, TypeRole, ValueRole, HeaderRole, EditableRole, TagRole };

    explicit PathPropertiesModel(PathBrowserSource* source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const PathSelectionDetails& details() const { return details_; }
    // Test seam: how often the header and rows were taken.
    std::uint64_t detailsBuilt() const { return detailsBuilt_; }

signals:
    // The title, subtitle or table changed.
    void detailsChanged();

private:
    struct Key {
        const void* document = nullptr;
        qint64 revision = -1;
        std::string browsePath;
        std::optional<std::string> selectionPath;
        friend bool operator==(const Key&, const Key&) = default;
    };
    void refresh();

    PathBrowserSource* source_;
    std::optional<Key> key_;
    PathSelectionDetails details_;
    std::uint64_t detailsBuilt_ = 0;
};

}  // namespace tovrin
