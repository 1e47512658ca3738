#pragma once

#include <string>

#include <QPointer>
#include <QWidget>

#include "Tovrin/model/PropertyEditOutcome.hpp"
#include "Tovrin/model/PropertyRowRules.hpp"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;

namespace tovrin {

class AVBSchemaMark;
class DocumentModel;

// What a row keeps while the list shows its key, whether or not its widget
// exists: the text typed into its field and the hex display mode.
struct PropertyRowState {
    std::string draft;
    // The shown text of the value the draft was last loaded from, and where
    // that value is.
    std::string loadedFrom;
    PropertyEditTarget loadedFor;
    bool loaded = false;
    bool hexMode = false;
};

// What a row needs from the list that shows it.
class PropertyRowHost {
public:
    virtual ~PropertyRowHost() = default;
    virtual DocumentModel* documentModel() const = 0;
    // The state of the row showing `key`, made on first use.
    virtual PropertyRowState& rowState(const std::string& key) = 0;
    // Shows the value viewer over the window, titled with the key.
    virtual void showViewer(const std::string& key, const AVBValueViewerContent& content) = 0;
};

// One row of the bin property list: the schema mark, the key, the type and
// an editor chosen by the value's kind. Return in its text field commits;
// a double-click toggles hex on a number, opens the viewer on bytes, lists
// and dictionaries, and otherwise follows the value's references.
class PropertyEditorRow : public QWidget {
    Q_OBJECT
public:
    explicit PropertyEditorRow(PropertyRowHost& host, QWidget* parent = nullptr);

    // Shows `row`; called again whenever the list's value for the key changes.
    void show(const PropertyRowContext& row);
    const PropertyRowContext& context() const { return row_; }

    QString key() const;
    QString typeText() const;
    QString typeHelp() const;
    AVBSchemaMark* mark() const { return mark_; }
    // The text field, when the editor has one.
    QLineEdit* field() const { return field_; }
    // The parameter name under a string naming an effect parameter, else empty.
    QString parameterName() const;
    bool hexMode() const;

    // A double-click on the row.
    void activate();
    // Return in the text field.
    PropertyEditOutcome commitDraft();
    // The context menu as it would open now.
    QMenu* contextMenu();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildEditor(PropertyRowRules::Editor editor);
    void addReferences(QHBoxLayout* stack);
    void loadDraft();
    void updateType();
    void run(PropertyRowRules::MenuAction action);
    void viewValue();

    PropertyRowHost& host_;
    PropertyRowContext row_;
    bool shown_ = false;
    PropertyRowRules::Editor editor_ = PropertyRowRules::Editor::text;
    AVBSchemaMark* mark_ = nullptr;
    QHBoxLayout* layout_;
    QLabel* key_;
    QLabel* type_;
    QWidget* editorHost_;
    QHBoxLayout* editorStack_;
    QLabel* parameter_;
    QLineEdit* field_ = nullptr;
    QPointer<QMenu> menu_;
};

}  // namespace tovrin
