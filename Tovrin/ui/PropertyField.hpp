#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

class QLineEdit;

namespace tovrin {

// Makes a property's text field show what the document holds. Return and
// leaving the field commit the typed text (the owner reports a refusal and
// leaves the text in place); Escape puts the stored value back and commits
// nothing; Undo puts the stored value back while the text differs from it,
// and otherwise leaves the key to the document's Undo (Redo alike). Leaving
// for the field's own popup menu is no commit: the field comes back.
class PropertyField : public QObject {
    Q_OBJECT
public:
    // `stored` is the text the stored value shows, none once that value is
    // gone (its table rebuilt): the field then commits nothing. `commit`
    // takes typed text.
    PropertyField(QLineEdit* field, std::function<std::optional<QString>()> stored,
                  std::function<void(const QString&)> commit);

    QLineEdit* field() const { return field_; }
    bool differsFromStored() const;
    void commit();
    void revert();

    // The field with the keyboard commits its typed text, if it holds any:
    // what a save does first.
    static void commitFocused();
    // For a field whose value is gone (its table was rebuilt): it commits
    // nothing from now on, whatever happens to it.
    void detach();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_;
    std::function<std::optional<QString>()> stored_;
    std::function<void(const QString&)> commit_;
    // A commit can rebuild what shows the field and so move the keyboard.
    bool committing_ = false;
};

}  // namespace tovrin
