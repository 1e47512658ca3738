#pragma once

#include <functional>

#include <QObject>

class QKeyEvent;
class QWidget;

namespace tovrin {

// The keys of a path browser's list: Ctrl+Down and Ctrl+Right open the
// selection, Ctrl+Up and Ctrl+Left go back, Space (with no modifier) does
// what the pane gives it, and Delete or Backspace (with no modifier) deletes
// where the pane can. In the list itself, as in a file manager's column view,
// Right and Return (with no modifier) also open the selection and Left goes
// back. The keypad flag that arrow keys may carry is ignored, and lock keys
// are never modifiers. A key whose test fails goes on to the list and the
// menus. While a modal sheet covers the list's window no key reaches the list.
//
// The list's window hands the same keys (but the plain arrows and Return) to
// the pane shown while no text input has the keyboard: see WindowKeyRouter.
class PathBrowserKeyMonitor : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<bool()> canBack;
        std::function<bool()> canOpen;
        std::function<void()> onBack;
        std::function<void()> onOpen;
        // None lets Space through.
        std::function<void()> onSpace;
        // None lets Delete and Backspace through.
        std::function<bool()> canDelete = {};
        std::function<void()> onDelete = {};
    };

    // Watches `list`; `refocus` runs after each action it takes.
    PathBrowserKeyMonitor(QWidget* list, Actions actions, std::function<void()> refocus);

    // Where a key was pressed: in the list, or elsewhere in its window.
    enum class Scope { list, window };

    // The action `event` stands for, if its test passes; else none.
    std::function<void()> actionFor(const QKeyEvent& event, Scope scope = Scope::list) const;
    // Runs the action of `event` from anywhere in the window, then gives the
    // list the keyboard; false when the key stands for no action.
    bool actFromWindow(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Actions actions_;
    std::function<void()> refocus_;
};

// Hands the browser keys pressed anywhere in a window to the key monitor of
// the pane it shows, while no text input has the keyboard there (a field
// keeps Space, Delete and the arrows for its text) and no sheet covers it.
class WindowKeyRouter : public QObject {
    Q_OBJECT
public:
    // `shown` answers the monitor of the pane shown, or null.
    WindowKeyRouter(QWidget* window, std::function<PathBrowserKeyMonitor*()> shown);
    ~WindowKeyRouter() override;

    // Whether `widget` takes typed text (a line or text edit, a spin box, an
    // editable combo box).
    static bool isTextInput(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::function<PathBrowserKeyMonitor*()> shown_;
};

}  // namespace tovrin
