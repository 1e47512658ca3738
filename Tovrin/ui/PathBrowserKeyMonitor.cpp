#include "Tovrin/ui/PathBrowserKeyMonitor.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace tovrin {

PathBrowserKeyMonitor::PathBrowserKeyMonitor(QWidget* list, Actions actions, std::function<void()> refocus)
    : QObject(list), actions_(std::move(actions)), refocus_(std::move(refocus)) {
    list->installEventFilter(this);
}

std::function<void()> PathBrowserKeyMonitor::actionFor(const QKeyEvent& event, Scope scope) const {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (scope == Scope::list && modifiers == Qt::NoModifier) {
        switch (event.key()) {
            case Qt::Key_Right:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (actions_.canOpen && actions_.canOpen()) return actions_.onOpen;
                break;
            case Qt::Key_Left:
                if (actions_.canBack && actions_.canBack()) return actions_.onBack;
                break;
            default:
                break;
        }
    }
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

bool PathBrowserKeyMonitor::actFromWindow(const QKeyEvent& event) {
    const auto action = actionFor(event, Scope::window);
    if (!action) return false;
    action();
    if (refocus_) refocus_();
    return true;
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

WindowKeyRouter::WindowKeyRouter(QWidget* window, std::function<PathBrowserKeyMonitor*()> shown)
    : QObject(window), window_(window), shown_(std::move(shown)) {
    qApp->installEventFilter(this);
}

WindowKeyRouter::~WindowKeyRouter() {
    if (qApp) qApp->removeEventFilter(this);
}

bool WindowKeyRouter::isTextInput(const QWidget* widget) {
    if (!widget) return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

bool WindowKeyRouter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The key's first stop: the widget with the keyboard, or the window itself.
    QWidget* focus = QApplication::focusWidget();
    if (!widget || widget != (focus ? focus : window_) || widget->window() != window_) return false;
    if (QApplication::activeModalWidget() || isTextInput(focus)) return false;
    PathBrowserKeyMonitor* monitor = shown_ ? shown_() : nullptr;
    // The list's own monitor serves the keys pressed in it.
    if (!monitor || monitor->parent() == widget) return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        if (!monitor->actionFor(key, PathBrowserKeyMonitor::Scope::window)) return false;
        // The key press comes here next, instead of to a shortcut.
        event->accept();
        return true;
    }
    return monitor->actFromWindow(key);
}

}  // namespace tovrin
