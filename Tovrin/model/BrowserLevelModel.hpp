#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractListModel>
#include <QPointer>

#include "Tovrin/model/DocumentModel.hpp"
#include "avb/TreeSelection.hpp"

namespace tovrin {

// The rows of the level the AVB browser shows. The row list is rebuilt only
// when the level, the document or `treeRevision` changes; a row's texts are
// worked out the first time the view asks for them and kept until the next
// rebuild, so a long level costs only the rows on screen.
class BrowserLevelModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, DetailRole, ExpandableRole, IdRole };

    explicit BrowserLevelModel(DocumentModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const avb::TreeSelection& selectionAt(int row) const { return entries_[static_cast<std::size_t>(row)]; }
    // The row that stands for the selection, or -1.
    int rowOf(const avb::TreeSelection& selection) const;
    // How many rows have had their texts worked out since the model was made.
    std::uint64_t rowsComputed() const { return rowsComputed_; }

private:
    struct RowTexts {
        QString title, detail;
        bool expandable = false;
    };
    struct Key {
        const void* document = nullptr;
        std::optional<avb::TreeSelection> level;
        qint64 revision = -1;
        friend bool operator==(const Key&, const Key&) = default;
    };
    void refresh();
    const RowTexts& texts(int row) const;

    QPointer<DocumentModel> model_;
    std::optional<Key> key_;
    std::vector<avb::TreeSelection> entries_;
    std::unordered_map<avb::TreeSelection, int> rows_;
    mutable std::vector<std::optional<RowTexts>> texts_;
    mutable std::uint64_t rowsComputed_ = 0;
};

}  // namespace tovrin
