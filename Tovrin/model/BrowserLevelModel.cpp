/*
 * Feeds the list view with the rows of the browser's current level. Each `changed` signal of the
 * document model leads to `refresh`, which compares a key of document, level and revision and
 * rebuilds the selections only when it differs. Titles, details and the expandable flag are filled
 * in later, when `data` asks for a row through `texts`.
 */
#include "Tovrin/model/BrowserLevelModel.hpp"

#include "Tovrin/model/BrowserRows.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin {

BrowserLevelModel::BrowserLevelModel(DocumentModel* model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {
    connect(model, &DocumentModel::changed, this, &BrowserLevelModel::refresh);
    refresh();
}

void BrowserLevelModel::refresh() {
    if (!model_) return;
    Key key{model_->document().get(), model_->currentLevel(), model_->treeRevision()};
    // `changed` also arrives for things that do not touch the rows, such as the status line.
    // Returning here keeps the texts already worked out and spares the view a reset.
    if (key_ == key) return;
    beginResetModel();
    key_ = std::move(key);
    entries_ = model_->levelSelections(model_->currentLevel());
    rows_.clear();
    rows_.reserve(entries_.size());
    // When a selection occurs twice in a level, `emplace` keeps the first, so `rowOf` answers the
    // earlier row.
    for (std::size_t i = 0; i < entries_.size(); ++i) rows_.emplace(entries_[i], static_cast<int>(i));
    // The empty slots mark texts not worked out yet. There has to be one for each entry, since
    // `texts` indexes both lists with the same row.
    texts_.assign(entries_.size(), std::nullopt);
    endResetModel();
}

int BrowserLevelModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no rows under a row, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int BrowserLevelModel::rowOf(const avb::TreeSelection& selection) const {
    auto found = rows_.find(selection);
    return found == rows_.end() ? -1 : found->second;
}

const BrowserLevelModel::RowTexts& BrowserLevelModel::texts(int row) const {
    // The row is not checked here; `data` does that before it calls. The reference handed back is
    // good until the next `refresh` replaces the slots.
    auto& slot = texts_[static_cast<std::size_t>(row)];
    if (!slot) {
        ++rowsComputed_;
        RowTexts t;
        if (model_ && model_->document()) {
            auto& bin = *model_->document();
            const auto& selection = entries_[static_cast<std::size_t>(row)];
            t.title = QString::fromStdString(browserRowTitle(selection, bin));
            t.detail = QString::fromStdString(browserRowDetail(selection, bin));
            t.expandable = browserRowExpandable(selection, bin);
        }
        slot = std::move(t);
    }
    return *slot;
}

QVariant BrowserLevelModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole:
            return texts(index.row()).title;
        case DetailRole:
            return texts(index.row()).detail;
        case ExpandableRole:
            return texts(index.row()).expandable;
        case IdRole:
            return QString::fromStdString(avb::AVBBrowsePath::encode(selectionAt(index.row())));
        default:
            return {};
    }
}

QHash<int, QByteArray> BrowserLevelModel::roleNames() const {
    return {{TitleRole, "title"}, {DetailRole, "detail"}, {ExpandableRole, "expandable"}, {IdRole, "id"}};
}

}  // namespace tovrin
