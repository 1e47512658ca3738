#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace tovrin {

class DocumentModel;

// The Go menu: out of and into levels of the browser the window shows, with
// the panes' precedence (an open xmeml document first, else the bin). Its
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
    void refresh();

    QPointer<DocumentModel> model_;
    QMenu* menu_;
    QAction* enclosingFolder_;
    QAction* openSelection_;
    QAction* back_;
    QAction* forward_;
};

}  // namespace tovrin
