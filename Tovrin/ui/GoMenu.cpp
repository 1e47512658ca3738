/*
 * Moves the browser up or into the selection through four menu items that share two actions. Each
 * query and each move picks the xmeml, AAF or bin calls of the model in that same order, so the
 * branches have to stay alike in all four methods. The model's changed signal leads to refresh,
 * which compares a snapshot of the browsing state with the last one before it touches the items.
 */
#include "Tovrin/ui/GoMenu.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "Tovrin/model/DocumentModel.hpp"

namespace tovrin {

GoMenu::GoMenu(DocumentModel* model, QMenuBar* bar, QObject* parent) : QObject(parent), model_(model) {
    menu_ = bar->addMenu(QStringLiteral("&Go"));
    menu_->setObjectName("menu.go");
    enclosingFolder_ =
        addItem(QStringLiteral("Enclosing Folder"), "menu.go.enclosingFolder", Qt::Key_Up, &GoMenu::goUp);
    openSelection_ =
        addItem(QStringLiteral("Open Selection"), "menu.go.openSelection", Qt::Key_Down, &GoMenu::openSelection);
    menu_->addSeparator();
    // Back keeps no history: it goes up one level just as Enclosing Folder does, and Forward
    // likewise opens the selection.
    back_ = addItem(QStringLiteral("Back"), "menu.go.back", Qt::Key_Left, &GoMenu::goUp);
    forward_ = addItem(QStringLiteral("Forward / Open"), "menu.go.forward", Qt::Key_Right, &GoMenu::openSelection);
    connect(model, &DocumentModel::changed, this, &GoMenu::refresh);
    refresh();
}

QAction* GoMenu::addItem(const QString& title, const char* name, Qt::Key key, void (GoMenu::*action)()) {
    QAction* item = menu_->addAction(title);
    item->setObjectName(QString::fromLatin1(name));
    item->setShortcut(QKeySequence(Qt::ControlModifier | key));
    item->setShortcutContext(Qt::WidgetShortcut);
    connect(item, &QAction::triggered, this, action);
    return item;
}

void GoMenu::attachShortcutsTo(QWidget* list) {
    // A widget shortcut fires only for a focused widget that holds the action, so a list not
    // passed here ignores these keys.
    list->addActions({enclosingFolder_, openSelection_, back_, forward_});
}

bool GoMenu::atRoot() const {
    if (!model_) return true;
    // These two browsers write their root as "/", while the bin's root is an empty path.
    if (model_->fcpDocument()) return model_->fcpBrowsePath() == "/";
    if (model_->aafDocument()) return model_->aafBrowsePath() == "/";
    return model_->browsePath().empty();
}

bool GoMenu::canOpenSelection() const {
    if (!model_) return false;
    if (model_->fcpDocument()) return model_->fcpCanOpenSelection();
    if (model_->aafDocument()) return model_->aafCanOpenSelection();
    return model_->canOpenSelection();
}

void GoMenu::goUp() {
    if (!model_) return;
    if (model_->fcpDocument())
        model_->fcpGoUp();
    else if (model_->aafDocument())
        model_->aafGoUp();
    else
        model_->goUp();
}

void GoMenu::openSelection() {
    // Checked here too, since this method is public and can be called without going through an
    // enabled item.
    if (!model_ || !canOpenSelection()) return;
    if (model_->fcpDocument()) {
        if (const auto& path = model_->fcpSelectionPath()) model_->fcpOpenPath(*path);
    } else if (model_->aafDocument()) {
        if (const auto& path = model_->aafSelectionPath()) model_->aafOpenPath(*path);
    } else if (const auto& selection = model_->selection()) {
        model_->browseInto(*selection);
    }
}

void GoMenu::refresh() {
    if (!model_) return;
    // Whatever atRoot or canOpenSelection depends on belongs in the key; a field left out would
    // leave the items in an outdated state. The document pointers are only compared, not followed.
    Key key;
    key.bin = model_->document().get();
    key.fcp = model_->fcpDocument().get();
    key.revision = model_->treeRevision();
    key.browsePath = model_->browsePath();
    key.selection = model_->selection();
    key.fcpBrowsePath = model_->fcpBrowsePath();
    key.fcpSelectionPath = model_->fcpSelectionPath();
    key.aaf = model_->aafDocument().get();
    key.aafBrowsePath = model_->aafBrowsePath();
    key.aafSelectionPath = model_->aafSelectionPath();
    // key_ starts out empty, so the first refresh with a model gets past this and sets the states.
    if (key_ == key) return;
    key_ = std::move(key);
    const bool up = !atRoot();
    const bool open = canOpenSelection();
    enclosingFolder_->setEnabled(up);
    back_->setEnabled(up);
    openSelection_->setEnabled(open);
    forward_->setEnabled(open);
}

}  // namespace tovrin
