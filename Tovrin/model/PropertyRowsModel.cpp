/*
 * Presents the properties pane's state as a flat list whose property rows sit one below their
 * place in the content, because the header takes row 0. The constructor and the document model's
 * change signal both run refresh, which replaces the state that the row lookups and data read.
 */
#include "Tovrin/model/PropertyRowsModel.hpp"

#include "avb/Kelmar.hpp"

namespace tovrin {

PropertyRowsModel::PropertyRowsModel(DocumentModel* model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {
    connect(model, &DocumentModel::changed, this, &PropertyRowsModel::refresh);
    refresh();
}

void PropertyRowsModel::refresh() {
    // The guarded pointer turns null once the document model is destroyed; the last state then
    // stays.
    if (!model_) return;
    Key key{model_->document().get(), model_->selection(), model_->treeRevision()};
    if (key_ == key) return;
    PropertiesPaneState next = PropertiesPaneTexts::state(model_->document().get(), model_->selection());
    // Stored before any signal goes out, so a refresh started by a receiver finds the same key and
    // returns.
    key_ = std::move(key);
    auto keysOf = [](const PropertiesPaneState& state) {
        std::vector<std::string_view> keys;
        if (state.content)
            for (const auto& row : state.content->rows) keys.push_back(row.key);
        return keys;
    };
    // The keys are views into both states' rows, so they must be compared before either state is
    // moved. Two states without content also match.
    if (state_.content.has_value() == next.content.has_value() && keysOf(state_) == keysOf(next)) {
        state_ = std::move(next);
        if (rowCount() > 1) emit dataChanged(index(1), index(rowCount() - 1));
    } else {
        // Qt needs the old rows in place at the begin call and the new ones at the end call.
        beginResetModel();
        state_ = std::move(next);
        endResetModel();
    }
    emit stateChanged();
}

// The pointer leads into the current state and must not be kept past the next refresh. List row 3
// is element 2.
const PropertyRow* PropertyRowsModel::propertyAt(int listRow) const {
    if (!state_.content || listRow < 1 || listRow >= rowCount()) return nullptr;
    return &state_.content->rows[static_cast<std::size_t>(listRow - 1)];
}

int PropertyRowsModel::listRowOf(const std::string& key) const {
    if (!state_.content) return -1;
    const auto& rows = state_.content->rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].key == key) return static_cast<int>(i) + 1;
    return -1;
}

int PropertyRowsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !state_.content) return 0;
    return 1 + static_cast<int>(state_.content->rows.size());
}

QVariant PropertyRowsModel::data(const QModelIndex& index, int role) const {
    // Without content rowCount is 0, so this check also guards the content access below.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    if (index.row() == 0) {
        switch (role) {
            case HeaderRole:
                return true;
            case KeyRole:
                return QStringLiteral("Key");
            case TypeRole:
                return QStringLiteral("Type");
            case ValueRole:
                return QStringLiteral("Value");
            default:
                return {};
        }
    }
    const PropertyRow& row = state_.content->rows[static_cast<std::size_t>(index.row() - 1)];
    switch (role) {
        case HeaderRole:
            return false;
        case Qt::DisplayRole:
        case KeyRole:
            return QString::fromStdString(row.key);
        case TypeRole:
            return QString();
        case ValueRole:
            return QString::fromStdString(row.value.displayText());
        default:
            return {};
    }
}

}  // namespace tovrin
