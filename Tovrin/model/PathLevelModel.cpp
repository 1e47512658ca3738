/*
 * Feeds Qt views the rows of the browsed level, taking the level once and each row's texts on
 * first request. The document model's `changed()` drives `refresh()`, which swaps the level,
 * crumbs and row slots inside one model reset when its key differs. `data()` reads through
 * `rowAt()`, which fills the slots, and `rowOf()` remembers its last lookup until the next reset.
 */
#include "Tovrin/model/PathLevelModel.hpp"

namespace tovrin {

PathLevelModel::PathLevelModel(PathBrowserSource* source, QObject* parent)
    : QAbstractListModel(parent), source_(source) {
    connect(source->model(), &DocumentModel::changed, this, &PathLevelModel::refresh);
    refresh();
}

void PathLevelModel::refresh() {
    const DocumentModel* model = source_->model();
    Key key{source_->document(), model->treeRevision(), source_->browsePath(), model->fileURL()};
    // An empty `key_` equals no key, so the constructor's call gets past this and builds the first
    // level.
    if (key_ == key) return;
    beginResetModel();
    key_ = std::move(key);
    level_ = source_->level();
    crumbs_ = source_->breadcrumbs();
    // `rowCount()` reads the size of this vector, so it must change between the begin and end of
    // the reset.
    rows_.assign(level_->size(), std::nullopt);
    // The same path may sit at another row in the new level.
    lookedUp_.reset();
    ++levelsBuilt_;
    endResetModel();
    emit levelChanged();
}

int PathLevelModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// `row` must lie in 0 to `rowCount() - 1`; `data()` checks that before calling. The reference
// holds until the next rebuild reassigns `rows_`.
const PathBrowserRow& PathLevelModel::rowAt(int row) const {
    auto& slot = rows_[static_cast<std::size_t>(row)];
    if (!slot) {
        ++rowsComputed_;
        slot = level_->row(static_cast<std::size_t>(row));
    }
    return *slot;
}

int PathLevelModel::rowOf(const std::optional<std::string>& path) const {
    // The outer optional means "nothing looked up yet", the inner one "looked up no path". A miss
    // is remembered too, as -1.
    if (lookedUp_ && *lookedUp_ == path) return lookedUpRow_;
    const auto index = path ? level_->indexOf(*path) : std::nullopt;
    lookedUp_ = path;
    lookedUpRow_ = index ? static_cast<int>(*index) : -1;
    return lookedUpRow_;
}

QVariant PathLevelModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole:
            return QString::fromStdString(rowAt(index.row()).title);
        case DetailRole:
            return QString::fromStdString(rowAt(index.row()).subtitle);
        case ExpandableRole:
            return rowAt(index.row()).hasChildren;
        case PathRole:
            return QString::fromStdString(rowAt(index.row()).path);
        default:
            return {};
    }
}

QHash<int, QByteArray> PathLevelModel::roleNames() const {
    return {{TitleRole, "title"}, {DetailRole, "detail"}, {ExpandableRole, "expandable"}, {PathRole, "path"}};
}

}  // namespace tovrin
