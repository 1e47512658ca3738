#pragma once

#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

#include "Tovrin/model/DocumentModel.hpp"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace tovrin {

// The Go menu: out of and into levels of the browser the window shows, with
// the panes' precedence (an open xmeml document first, then an AAF or MXF
// document, else the bin). Its
// items show their Ctrl-arrow shortcuts, which act only while a browser list
// that was given them has the keyboard; chosen from the menu, an item acts
// whenever it is enabled.
class GoMenu : public QObject {
    Q_OBJECT
public:
    GoMenu(DocumentModel* model, QMenuBar* bar, QObject* parent = nullptr);

    QMenu* menu() const { return menu_; }
    QAction* enclosingFolderAction() const { return enclosingFolder_; }
    QAction* openSelectionAction() const { return openSelection_; }
    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }

    void attachShortcutsTo(QWidget* list);

    bool atRoot() const;
    bool canOpenSelection() const;
    void goUp();
    void openSelection();

private:
    QAction* addItem(const QString& title, const char* name, Qt::Key key, void (GoMenu::*action)());
    // What the enabled states depend on: they are worked out again only when
    // it changes, never for a banner or a status.
    struct Key {
        const void* bin = nullptr;
        const void* fcp = nullptr;
        const void* aaf = nullptr;
        qint64 revision = -1;
        SelectionPath browsePath;
        OptionalSelection selection;
        std::string fcpBrowsePath;
        OptionalText fcpSelectionPath;
        std::string aafBrowsePath;
        OptionalText aafSelectionPath;
        friend bool operator==(const Key&, const Key&) = default;
    };
    void refresh();

    QPointer<DocumentModel> model_;
    std::optional<Key> key_;
    QMenu* menu_;
    QAction* enclosingFolder_;
    QAction* openSelection_;
    QAction* back_;
    QAction* forward_;
};

}  // namespace tovrin
