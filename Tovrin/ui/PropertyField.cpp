#include "Tovrin/ui/PropertyField.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

namespace tovrin {

PropertyField::PropertyField(QLineEdit* field, std::function<std::optional<QString>()> stored,
                             std::function<void(const QString&)> commit)
    : QObject(field), field_(field), stored_(std::move(stored)), commit_(std::move(commit)) {
    field->installEventFilter(this);
}

bool PropertyField::differsFromStored() const {
    if (!stored_) return false;
    const auto stored = stored_();
    return stored && field_->text() != *stored;
}

void PropertyField::commit() {
    if (committing_ || !commit_) return;
    const QPointer<PropertyField> self(this);
    committing_ = true;
    commit_(field_->text());
    if (self) committing_ = false;
}

void PropertyField::revert() {
    const auto stored = stored_ ? stored_() : std::nullopt;
    if (!stored) return;
    field_->setText(*stored);
    field_->setCursorPosition(0);
}

void PropertyField::commitFocused() {
    QWidget* focus = QApplication::focusWidget();
    auto* keeper = focus ? focus->findChild<PropertyField*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (keeper && keeper->differsFromStored()) keeper->commit();
}

namespace {

bool isCommitKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

bool isEscape(const QKeyEvent& key) {
    return key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier;
}

}  // namespace

void PropertyField::detach() {
    field_->removeEventFilter(this);
    deleteLater();
}

bool PropertyField::eventFilter(QObject* watched, QEvent* event) {
    // A field being destroyed is a line edit no more: it commits nothing.
    if (watched != field_ || !qobject_cast<QLineEdit*>(watched)) return false;
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            const auto& key = *static_cast<QKeyEvent*>(event);
            if (isEscape(key) || isCommitKey(key) || (key.matches(QKeySequence::Undo) && differsFromStored())) {
                // The key press comes to the field, not to a shortcut.
                event->accept();
                return true;
            }
            // Text as stored: Undo and Redo belong to the document, not to
            // the field's own typing history.
            if ((key.matches(QKeySequence::Undo) || key.matches(QKeySequence::Redo)) && !differsFromStored())
                return true;
            return false;
        }
        case QEvent::KeyPress: {
            const auto& key = *static_cast<QKeyEvent*>(event);
            if (isCommitKey(key)) {
                commit();
                return true;
            }
            if (isEscape(key)) {
                revert();
                return true;
            }
            if (key.matches(QKeySequence::Undo)) {
                if (differsFromStored()) revert();
                return true;
            }
            if (key.matches(QKeySequence::Redo) && !differsFromStored()) return true;
            return false;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // A popup (the field's own menu) comes back to the field.
            if (reason != Qt::PopupFocusReason && differsFromStored()) commit();
            return false;
        }
        default:
            return false;
    }
}

}  // namespace tovrin
