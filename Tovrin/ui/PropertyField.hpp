#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPalette>
#include <QString>

#include "Tovrin/model/PropertyEditOutcome.hpp"

class QLineEdit;

namespace tovrin {

// Makes a property's text field show what the document holds. Return and
// leaving the field commit the typed text; Escape puts the stored value back
// and commits nothing; Undo puts the stored value back while the text
// differs from it, and otherwise leaves the key to the document's Undo (Redo
// alike). Leaving for the field's own popup menu is no commit: the field
// comes back.
//
// A refused text stays in the field, drawn in red with the reason as its
// tool tip, only while the field keeps the keyboard; once it loses it
// (another field or row, a save, a change of level) the stored value comes
// back. A refusal is reported once, by the commit that met it: leaving the
// field or pressing Return again with the same text reports nothing more.
class PropertyField : public QObject {
    Q_OBJECT
public:
    // `stored` is the text the stored value shows, none once that value is
    // gone (its table rebuilt): the field then commits nothing. `commit`
    // takes typed text and answers what became of it.
    PropertyField(QLineEdit* field, std::function<std::optional<QString>()> stored,
                  std::function<PropertyEditOutcome(const QString&)> commit);

    QLineEdit* field() const { return field_; }
    bool differsFromStored() const;
    void commit();
    void revert();
    // The reason the field's text was refused while it still shows that
    // text; empty otherwise.
    QString refusal() const;

    // What a save does first: the field with the keyboard commits its typed
    // text, if it holds any, and then shows the stored value, as a field
    // that is left does.
    static void commitFocused();
    // For a field whose value is gone (its table was rebuilt): it commits
    // nothing from now on, whatever happens to it.
    void detach();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The field loses the keyboard: a text not yet committed is committed,
    // then whatever was refused gives way to the stored value.
    void leave();
    bool showsRefusedText() const;
    void markRefused(const QString& text, const QString& reason);
    void clearRefusal();

    QLineEdit* field_;
    std::function<std::optional<QString>()> stored_;
    std::function<PropertyEditOutcome(const QString&)> commit_;
    // A commit can rebuild what shows the field and so move the keyboard.
    bool committing_ = false;
    std::optional<QString> refusedText_;
    QString reason_;
    QPalette plainPalette_;
    QString plainToolTip_;
};

}  // namespace tovrin
