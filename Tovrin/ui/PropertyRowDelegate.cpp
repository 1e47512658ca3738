/*
 * Supplies each list row with its height, its header text or its editor widget. The view asks for
 * a size first, then either has row 0 painted as the column header or opens an editor on a
 * property row. That editor starts without a value: setEditorData looks the row up in the rows
 * model and hands it over as a context, and the host reference given to each editor is its way
 * back to the pane. Nothing is written to the item model from here.
 */
#include "Tovrin/ui/PropertyRowDelegate.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>

#include "Tovrin/model/PropertyRowsModel.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/PropertyColumns.hpp"
#include "Tovrin/ui/PropertyEditorRow.hpp"

namespace tovrin {

PropertyRowDelegate::PropertyRowDelegate(PropertyRowHost& host, const PropertyRowsModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), host_(host), rows_(rows) {}

// The row is looked up first, so the header returns before content is dereferenced. A model that
// answers with a row must therefore hold content too.
std::optional<PropertyRowContext> PropertyRowDelegate::contextAt(int listRow) const {
    const PropertyRow* row = rows_.propertyAt(listRow);
    if (!row) return std::nullopt;
    const PropertiesPaneContent& content = *rows_.state().content;
    return PropertyRowContext{content.target, content.classId, content.isTrackRow, content.isListLevel, *row};
}

QSize PropertyRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.row() == 0) return QSize(option.rect.width(), QFontMetrics(Fonts::caption(QFont::Medium)).height() + 12);
    // Zero means not yet measured. The two throwaway widgets are built on the first property row
    // only, and the floor of 22 keeps the cached height from being zero again.
    if (editorHeight_ == 0) {
        QLineEdit field;
        QComboBox picker;
        editorHeight_ = std::max({field.sizeHint().height(), picker.sizeHint().height(), 22});
    }
    // With a measured height of 24 a plain row is 32 high; a caption line of 14 under it makes 48.
    int height = editorHeight_ + 8;
    // A string naming an effect parameter shows the name under its field.
    if (const PropertyRow* row = rows_.propertyAt(index.row()))
        if (const std::string* text = row->value.asString(); text && avb::AVBParameterNames::name(*text))
            height += 2 + QFontMetrics(Fonts::caption()).height();
    return QSize(option.rect.width(), height);
}

void PropertyRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Property rows are their editors; only the column header is painted.
    if (index.row() != 0) return;
    const PropertyColumns c = PropertyColumns::of(option.rect);
    const QFont font = Fonts::caption(QFont::Medium);
    const QColor colour = Palette::dimmedSecondary(option.palette);
    // The view shares this painter between items, so the font and pen are put back afterwards.
    painter->save();
    painter->setFont(font);
    painter->setPen(colour);
    for (const auto& [rect, role] :
         {std::pair{c.key, PropertyRowsModel::KeyRole}, std::pair{c.type, PropertyRowsModel::TypeRole},
          std::pair{c.value, PropertyRowsModel::ValueRole}})
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, index.data(role).toString());
    painter->restore();
}

QWidget* PropertyRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const {
    if (index.row() == 0) return nullptr;
    ++created_;
    return new PropertyEditorRow(host_, parent);
}

// Refills an existing editor in place. A row that no longer has a property leaves the editor as it
// was.
void PropertyRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* row = qobject_cast<PropertyEditorRow*>(editor);
    const auto context = contextAt(index.row());
    if (row && context) row->show(*context);
}

void PropertyRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

void PropertyRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

// QObject's own filter returns false, so the event goes on to the editor; QStyledItemDelegate's
// version is bypassed on purpose.
bool PropertyRowDelegate::eventFilter(QObject* object, QEvent* event) {
    return QObject::eventFilter(object, event);
}

}  // namespace tovrin
