/*
 * Presents the source's selection details as a table for Qt views, with a header line above the
 * properties. `refresh()` runs at construction and on the document model's `changed()`, and
 * replaces `details_` inside a reset when its key differs. `rowCount()` and `data()` then read
 * that stored copy without going back to the source.
 */
#include "Tovrin/model/PathPropertiesModel.hpp"

namespace tovrin {

PathPropertiesModel::PathPropertiesModel(PathBrowserSource* source, QObject* parent)
    : QAbstractListModel(parent), source_(source) {
    connect(source->model(), &DocumentModel::changed, this, &PathPropertiesModel::refresh);
    refresh();
}

void PathPropertiesModel::refresh() {
    // The selection path is part of the key, so a new selection within the same level rebuilds the
    // table.
    Key key{source_->document(), source_->model()->treeRevision(), source_->browsePath(), source_->selectionPath()};
    if (key_ == key) return;
    beginResetModel();
    key_ = std::move(key);
    details_ = source_->selectionDetails();
    ++detailsBuilt_;
    endResetModel();
    emit detailsChanged();
}

int PathPropertiesModel::rowCount(const QModelIndex& parent) const {
    // No table means no rows at all, not even the header, while a table without properties still
    // counts 1.
    if (parent.isValid() || !details_.rows) return 0;
    return 1 + static_cast<int>(details_.rows->size());
}

QVariant PathPropertiesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const bool header = index.row() == 0;
    // Model rows run one ahead of the properties: row 3 reads `rows[2]`. `row` is null for the
    // header, so the cases below test `header` before using it.
    const PathPropertyRow* row = header ? nullptr : &(*details_.rows)[static_cast<std::size_t>(index.row() - 1)];
    switch (role) {
        case HeaderRole:
            return header;
        case Qt::DisplayRole:
        case KeyRole:
            return header ? QStringLiteral("Key") : QString::fromStdString(row->key);
        case TypeRole:
            return header ? QStringLiteral("Type") : QString::fromStdString(row->type);
        case ValueRole:
            return header ? QStringLiteral("Value") : QString::fromStdString(row->value);
        case EditableRole:
            return !header && row->editable;
        case TagRole:
            return header ? 0u : row->tag;
        default:
            return {};
    }
}

}  // namespace tovrin
