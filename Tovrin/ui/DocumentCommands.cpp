/*
 * Builds the Save, Save As, Undo, Redo and Delete actions and ties them to the document model. A
 * triggered action calls the model; the model's changed signal comes back to refresh, which
 * enables each action by asking the model what it allows. The menus are handed these same action
 * objects, so one refresh updates them wherever they were added.
 */
#include "Tovrin/ui/DocumentCommands.hpp"

#include <QAction>
#include <QMenu>

namespace tovrin {

namespace {

QAction* makeAction(QObject* parent, const QString& title, const char* name, const QKeySequence& key) {
    auto* action = new QAction(title, parent);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    return action;
}

}  // namespace

DocumentCommands::DocumentCommands(DocumentModel* model, QObject* parent) : QObject(parent), model_(model) {
    save_ = makeAction(this, QStringLiteral("Save"), "menu.save", QKeySequence(Qt::CTRL | Qt::Key_S));
    saveAs_ = makeAction(this, QStringLiteral("Save As\u2026"), "menu.saveAs",
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    undo_ = makeAction(this, QStringLiteral("Undo"), "menu.undo", QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_ = makeAction(this, QStringLiteral("Redo"), "menu.redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    delete_ = makeAction(this, QStringLiteral("Delete"), "menu.delete", QKeySequence(Qt::Key_Delete));
    // Shown in the menu; the key itself belongs to the browser list.
    delete_->setShortcutContext(Qt::WidgetShortcut);

    connect(save_, &QAction::triggered, this, [this] {
        if (model_) model_->save();
    });
    connect(saveAs_, &QAction::triggered, this, [this] {
        if (model_) model_->saveAs();
    });
    connect(undo_, &QAction::triggered, this, [this] {
        if (model_) model_->undo();
    });
    connect(redo_, &QAction::triggered, this, [this] {
        if (model_) model_->redo();
    });
    // Asks canDelete again at the moment of use, since the enabled state is only as fresh as the
    // last changed signal.
    connect(delete_, &QAction::triggered, this, [this] {
        if (model_ && model_->canDelete()) model_->deleteSelection();
    });
    connect(model, &DocumentModel::changed, this, &DocumentCommands::refresh);
    // Actions start out enabled, so the states must be set once before the first changed signal
    // arrives.
    refresh();
}

void DocumentCommands::addFileItems(QMenu* file) const {
    file->addAction(save_);
    file->addAction(saveAs_);
}

void DocumentCommands::addEditItems(QMenu* edit) const {
    edit->addAction(undo_);
    edit->addAction(redo_);
    edit->addSeparator();
    edit->addAction(delete_);
}

// Once the model is destroyed the states stay as they were; the handlers' own checks then make a
// trigger do nothing.
void DocumentCommands::refresh() {
    if (!model_) return;
    save_->setEnabled(model_->canSave());
    saveAs_->setEnabled(model_->canSaveAs());
    undo_->setEnabled(model_->canUndo());
    redo_->setEnabled(model_->canRedo());
    delete_->setEnabled(model_->canDelete());
}

}  // namespace tovrin
