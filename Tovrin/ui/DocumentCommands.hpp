#pragma once

#include <QObject>
#include <QPointer>

#include "Tovrin/model/DocumentModel.hpp"

class QAction;
class QMenu;

namespace tovrin {

// The commands on the open document that the File and Edit menus carry:
// Save, Save As…, Undo, Redo and Delete, each enabled while the model allows
// it. Save, Save As, Undo and Redo act window-wide (a text field keeps its
// own undo keys); Delete shows its key but acts from the menu only, since the
// browser list handles its own Delete and Backspace.
class DocumentCommands : public QObject {
    Q_OBJECT
public:
    DocumentCommands(DocumentModel* model, QObject* parent = nullptr);

    QAction* saveAction() const { return save_; }
    QAction* saveAsAction() const { return saveAs_; }
    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }
    QAction* deleteAction() const { return delete_; }

    // File: Save, Save As…; Edit: Undo, Redo, a separator, Delete.
    void addFileItems(QMenu* file) const;
    void addEditItems(QMenu* edit) const;

private:
    void refresh();

    QPointer<DocumentModel> model_;
    QAction* save_;
    QAction* saveAs_;
    QAction* undo_;
    QAction* redo_;
    QAction* delete_;
};

}  // namespace tovrin
