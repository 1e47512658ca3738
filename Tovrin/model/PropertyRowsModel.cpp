#include "Tovrin/model/PropertyRowsModel.hpp"

#include "avb/Kelmar.hpp"

namespace tovrin {

PropertyRowsModel::PropertyRowsModel(DocumentModel* model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {
    connect(model, &DocumentModel::changed, this, &PropertyRowsModel::refresh);
    refresh();
}

void PropertyRowsModel::refresh() {
    if (!model_) return;
    Key key{model_->document().get(), model_->selection(), model_->treeRevision()};
    if (key_ == key) return;
    beginResetModel();
    key_ = std::move(key);
    state_ = PropertiesPaneTexts::state(model_->document().get(), model_->selection());
    endResetModel();
    emit stateChanged();
}

int PropertyRowsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !state_.content) return 0;
    return 1 + static_cast<int>(state_.content->rows.size());
}

QVariant PropertyRowsModel::data(const QModelIndex& index, int role) const {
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
