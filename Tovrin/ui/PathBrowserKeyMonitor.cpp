#include "Tovrin/ui/PathBrowserKeyMonitor.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tovrin {

PathBrowserKeyMonitor::PathBrowserKeyMonitor(QWidget* list, Actions actions, std::function<void()> refocus)
    : QObject(list), actions_(std::move(actions)), refocus_(std::move(refocus)) {
    list->installEventFilter(this);
}

std::function<void()> PathBrowserKeyMonitor::actionFor(const QKeyEvent& event) const {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    switch (event.key()) {
        case Qt::Key_Space:
            if (modifiers == Qt::NoModifier && actions_.onSpace) return actions_.onSpace;
            break;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            if (modifiers == Qt::NoModifier && actions_.onDelete && actions_.canDelete && actions_.canDelete())
                return actions_.onDelete;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            if (modifiers == Qt::ControlModifier && actions_.canOpen && actions_.canOpen()) return actions_.onOpen;
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            if (modifiers == Qt::ControlModifier && actions_.canBack && actions_.canBack()) return actions_.onBack;
            break;
        default:
            break;
    }
    return {};
}

namespace {

// A modal sheet over the list's window (the mob graph, the export sheet)
// keeps every key from the list, also one sent to the list directly.
bool blockedByModalSheet(QObject* watched) {
    const QWidget* modal = QApplication::activeModalWidget();
    const auto* list = qobject_cast<QWidget*>(watched);
    return modal && list && modal->window() != list->window();
}

}  // namespace

bool PathBrowserKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
        blockedByModalSheet(watched)) {
        // An accepted override keeps the shortcuts given to the list quiet too.
        event->accept();
        return true;
    }
    // Claiming the override keeps the Go menu's shortcuts from taking a key
    // this monitor acts on; the key press then comes here.
    if (event->type() == QEvent::ShortcutOverride) {
        if (!actionFor(*static_cast<QKeyEvent*>(event))) return false;
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        if (auto action = actionFor(*static_cast<QKeyEvent*>(event))) {
            action();
            if (refocus_) refocus_();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tovrin
