#include "Tovrin/ui/PropertyField.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

#include "Tovrin/ui/SheetChrome.hpp"

namespace tovrin {

PropertyField::PropertyField(QLineEdit* field, std::function<std::optional<QString>()> stored,
                             std::function<PropertyEditOutcome(const QString&)> commit)
    : QObject(field), field_(field), stored_(std::move(stored)), commit_(std::move(commit)) {
    field->installEventFilter(this);
    // Typing over a refused text ends its refusal; so does any text put in
    // from outside (the stored value, another object's).
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (refusedText_ && text != *refusedText_) clearRefusal();
    });
}

bool PropertyField::differsFromStored() const {
    if (!stored_) return false;
    const auto stored = stored_();
    return stored && field_->text() != *stored;
}

QString PropertyField::refusal() const {
    return showsRefusedText() ? reason_ : QString();
}

bool PropertyField::showsRefusedText() const {
    return refusedText_ && field_->text() == *refusedText_;
}

void PropertyField::commit() {
    if (committing_ || !commit_) return;
    // Refused already, and said so: the field keeps the text and its reason.
    if (showsRefusedText()) return;
    const QPointer<PropertyField> self(this);
    const QString text = field_->text();
    committing_ = true;
    const PropertyEditOutcome outcome = commit_(text);
    if (!self) return;
    committing_ = false;
    switch (outcome.kind) {
        case PropertyEditOutcome::Kind::refused:
            if (field_->text() == text) markRefused(text, outcome.reason);
            break;
        case PropertyEditOutcome::Kind::unchanged:
            // Another way of writing the value held shows as it is stored.
            revert();
            break;
        case PropertyEditOutcome::Kind::set:
            break;
    }
}

void PropertyField::revert() {
    const auto stored = stored_ ? stored_() : std::nullopt;
    if (!stored) return;
    clearRefusal();
    if (field_->text() != *stored) field_->setText(*stored);
    field_->setCursorPosition(0);
}

void PropertyField::leave() {
    if (!showsRefusedText() && differsFromStored()) commit();
    if (showsRefusedText()) revert();
}

void PropertyField::markRefused(const QString& text, const QString& reason) {
    if (!refusedText_) {
        plainPalette_ = field_->palette();
        plainToolTip_ = field_->toolTip();
    }
    refusedText_ = text;
    reason_ = reason;
    QPalette palette = plainPalette_;
    palette.setColor(QPalette::Text, SheetColours::failRed());
    field_->setPalette(palette);
    field_->setToolTip(SheetText::plainToolTip(reason));
}

void PropertyField::clearRefusal() {
    if (!refusedText_) return;
    refusedText_.reset();
    reason_.clear();
    field_->setPalette(plainPalette_);
    field_->setToolTip(plainToolTip_);
}

void PropertyField::commitFocused() {
    QWidget* focus = QApplication::focusWidget();
    auto* keeper = focus ? focus->findChild<PropertyField*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (keeper) keeper->leave();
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
    disconnect(field_, nullptr, this, nullptr);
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
            if (reason != Qt::PopupFocusReason) leave();
            return false;
        }
        default:
            return false;
    }
}

}  // namespace tovrin
