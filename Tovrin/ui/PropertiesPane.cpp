/*
 * Shows the properties of the model's current selection as a scrolling list of editor rows under a
 * header. PropertyRowsModel drives it: each stateChanged first prunes the per-key row states, then
 * refreshes the header, the two menus and the choice between list and placeholder. Editors are
 * widgets made just for the rows near the viewport, opened and closed as the list reports which
 * rows it shows. Typed drafts and hex modes live in states_, outside those widgets, so a row
 * scrolled away and back finds them again.
 */
#include "Tovrin/ui/PropertiesPane.hpp"

#include <unordered_set>

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PropertyRowsModel.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/EllipsisMenuButton.hpp"
#include "Tovrin/ui/PaneHeader.hpp"
#include "Tovrin/ui/PaneMenus.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "Tovrin/ui/ValueViewerSheet.hpp"

namespace tovrin {

namespace {

// Each item acts on the model as it is when the item is chosen.
AVBExportMenu::Actions exportActions(DocumentModel* model) {
    // The guarded pointer turns each of the four actions into a no-op once the model is gone,
    // since the menu may outlive it.
    QPointer<DocumentModel> m(model);
    return {[m] {
                if (m) m->exportDravisForAVBSelection();
            },
            [m] {
                if (m) m->exportAvidOTIO();
            },
            [m] {
                if (m) m->exportAVBMarkers(false);
            },
            [m] {
                if (m) m->exportAVBMarkers(true);
            }};
}

}  // namespace

PropertiesPane::PropertiesPane(DocumentModel* model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(new PropertyRowsModel(model, this)) {
    setObjectName("avb.properties");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new PaneHeader(QStringLiteral("avb.properties"), this);
    exportMenu_ = new AVBExportMenu(exportActions(model), header_);
    header_->row()->addWidget(exportMenu_);
    binfMenu_ = new AVBBINFActionMenu(
        [this] {
            if (model_) model_->convertBINFToABIN();
        },
        header_);
    header_->row()->addWidget(binfMenu_);
    column->addWidget(header_);

    stack_ = new QStackedWidget(this);
    list_ = new PropertyListView(stack_);
    list_->setObjectName("avb.properties.list");
    list_->setModel(rows_);
    delegate_ = new PropertyRowDelegate(*this, *rows_, list_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view lets go of every editor when the rows are replaced.
    connect(rows_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { editorRows_.clear(); });
    connect(list_, &PropertyListView::shownRowsChanged, this, &PropertiesPane::syncEditors);
    placeholder_ = new PlaceholderView(QStringLiteral("Nothing selected"),
                                       QStringLiteral("Select a node in the browser to edit its properties."), stack_);
    stack_->addWidget(list_);
    stack_->addWidget(placeholder_);
    column->addWidget(stack_, 1);

    // Qt runs these two slots in the order they are connected, so the states of vanished keys are
    // gone before the header and stack are brought up to date.
    connect(rows_, &PropertyRowsModel::stateChanged, this, &PropertiesPane::forgetHiddenKeys);
    connect(rows_, &PropertyRowsModel::stateChanged, this, &PropertiesPane::refresh);
    // The rows model was built before these connections, so its starting state is applied by hand.
    refresh();
}

QString PropertiesPane::title() const {
    return header_->title();
}
QString PropertiesPane::subtitle() const {
    return header_->subtitle();
}
EllipsisMenuButton* PropertiesPane::binfMenu() const {
    return binfMenu_;
}
bool PropertiesPane::showsPlaceholder() const {
    return stack_->currentWidget() == placeholder_;
}

void PropertiesPane::refresh() {
    const auto& state = rows_->state();
    header_->setTexts(QString::fromStdString(state.title), QString::fromStdString(state.subtitle));
    const bool composition = model_ && model_->isCompositionSelected();
    exportMenu_->setShown(composition);
    binfMenu_->setShown(!composition && model_ && model_->selectedBINFIndex().has_value());
    stack_->setCurrentWidget(state.content ? static_cast<QWidget*>(list_) : placeholder_);
}

// Gives null both for a key that is not listed and for a listed row whose editor is closed, so
// callers have to expect null for rows out of view.
PropertyEditorRow* PropertiesPane::rowWidget(const std::string& key) const {
    const int row = rows_->listRowOf(key);
    if (row < 0) return nullptr;
    return qobject_cast<PropertyEditorRow*>(list_->indexWidget(rows_->index(row)));
}

// Row 0 never gets an editor: the range starts at 1. With rows 20 to 40 in a viewport 480 points
// high, first is 16 and last 44; the cap is 16 + 480 / 16 + 9 = 55, so it changes nothing. An edge
// with no row under it keeps its default, which covers a list that ends above the bottom.
void PropertiesPane::syncEditors() {
    // A report arriving while editors are being opened or closed is dropped, as a nested run would
    // change editorRows_ under the loop's iterator.
    if (syncing_) return;
    syncing_ = true;
    const int count = rows_->rowCount();
    int first = 1, last = count - 1;
    if (count > 1) {
        const QModelIndex top = list_->indexAt(QPoint(1, 1));
        const QModelIndex bottom = list_->indexAt(QPoint(1, list_->viewport()->height() - 2));
        // A few rows beyond each edge, so a short scroll finds them made.
        constexpr int margin = 4;
        if (top.isValid()) first = std::max(1, top.row() - margin);
        if (bottom.isValid()) last = std::min(count - 1, bottom.row() + margin);
        // However the view reports its rows, no more editors than rows of
        // the smallest height can fill the viewport.
        const int fit = std::max(1, list_->viewport()->height()) / 16 + 2 * margin + 1;
        last = std::min(last, first + fit);
    }
    for (auto it = editorRows_.begin(); it != editorRows_.end();) {
        if (*it < first || *it > last || *it >= count) {
            list_->closePersistentEditor(rows_->index(*it));
            it = editorRows_.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row <= last && count > 1; ++row)
        if (editorRows_.insert(row).second) list_->openPersistentEditor(rows_->index(row));
    syncing_ = false;
}

void PropertiesPane::forgetHiddenKeys() {
    if (states_.empty()) return;
    // Without content the set stays empty and every state is dropped. The set holds views of the
    // keys in the rows model's state, so it must not outlive this call.
    std::unordered_set<std::string_view> shown;
    if (const auto& content = rows_->state().content)
        for (const auto& row : content->rows) shown.insert(row.key);
    std::erase_if(states_, [&](const auto& entry) { return !shown.contains(entry.first); });
}

ValueViewerSheet* PropertiesPane::viewer() const {
    return viewer_;
}

void PropertiesPane::showViewer(const std::string& key, const AVBValueViewerContent& content) {
    if (viewer_) viewer_->deleteLater();
    viewer_ =
        new ValueViewerSheet(QString::fromStdString(key), content, model_ ? model_->scheduler() : nullptr, window());
    // Closing the sheet deletes it, and the QPointer then reads null, so viewer() reports a sheet
    // only while one exists.
    connect(viewer_, &QDialog::finished, viewer_, &QObject::deleteLater);
    viewer_->open();
}

}  // namespace tovrin
