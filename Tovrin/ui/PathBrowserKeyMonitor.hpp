#pragma once

#include <functional>

#include <QObject>

class QKeyEvent;
class QWidget;

namespace tovrin {

// The keys of a path browser's list, watched on the list itself so they act
// only while it has the keyboard (a text field, a sheet or another pane keeps
// its own): Ctrl+Down and Ctrl+Right open the selection, Ctrl+Up and
// Ctrl+Left go back, Space (with no modifier) does what the pane gives it,
// and Delete or Backspace (with no modifier) deletes where the pane can.
// The keypad flag that arrow keys may carry is ignored, and lock keys are
// never modifiers. A key whose test fails goes on to the list and the menus.
// While a modal sheet covers the list's window no key reaches the list.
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

    // The action `event` stands for, if its test passes; else none.
    std::function<void()> actionFor(const QKeyEvent& event) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Actions actions_;
    std::function<void()> refocus_;
};

}  // namespace tovrin
