/*
 * Turns one property into a row of widgets: mark, key, type and an editor suited to the value. The
 * rules in PropertyRowRules pick the editor; show() stores the context, empties the editor stack,
 * rebuilds it and then loads the draft into the text field if there is one. The draft, its origin
 * and the hex mode live in the host's PropertyRowState, so they outlast the widget. Edits and
 * links go to the DocumentModel, fetched from the host at the moment they run. The members row_,
 * editor_ and field_ must agree, which is why show() sets them in a fixed order.
 */
#include "Tovrin/ui/PropertyEditorRow.hpp"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/PropertyColumns.hpp"
#include "Tovrin/ui/PropertyField.hpp"
#include "Tovrin/ui/PropertyRowParts.hpp"
#include "Tovrin/ui/SheetChrome.hpp"
#include "avb/AVBPropertySchema.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin {

namespace {

using PropertyRowRules::Editor;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QFont monospaced(const QFont& size) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size.pointSizeF());
    return font;
}

// A fixed text of the editor column, such as "[2 refs]" or "list(3) · 5 refs".
QLabel* editorText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName("row.text");
    label->setFont(font);
    SheetColours::setTextColour(label, colour);
    return label;
}

// Empties the stack; every widget but `keep` goes, later, as the one whose
// click or choice led here may still be running.
void clearStack(QHBoxLayout* stack, QWidget* keep) {
    // Walks from the end, so removing an item never shifts the ones still to be visited. Deleting
    // a layout item does not delete its widget, and a stretch has no widget at all, which the null
    // test covers.
    for (int i = stack->count() - 1; i >= 0; --i) {
        QLayoutItem* item = stack->itemAt(i);
        QWidget* widget = item->widget();
        delete stack->takeAt(i);
        if (widget && widget != keep) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
    }
}

}  // namespace

PropertyEditorRow::PropertyEditorRow(PropertyRowHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    setObjectName("avb.properties.row");
    layout_ = new QHBoxLayout(this);
    // The columns of the list's header: the row's parts sit under it.
    layout_->setContentsMargins(PropertyColumns::sideInset, 4, PropertyColumns::sideInset, 4);
    layout_->setSpacing(PropertyColumns::spacing);

    mark_ = new AVBSchemaMark(true, this);
    mark_->setObjectName("row.mark");
    key_ = new QLabel(this);
    key_->setObjectName("row.key");
    key_->setFont(monospaced(Fonts::body()));
    // Ignored width keeps a long key from widening its column, so the stretches alone split the
    // space. With 500 points free, Key gets 200 and Value 300, the same 2 to 3 split
    // PropertyColumns::of computes.
    key_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    type_ = new QLabel(this);
    type_->setObjectName("row.type");
    type_->setFont(Fonts::caption());
    type_->setFixedWidth(PropertyColumns::typeWidth);
    SheetColours::setTextColour(type_, Palette::dimmedSecondary(palette()));

    auto* column = new QWidget(this);
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(2);
    editorHost_ = new QWidget(column);
    editorStack_ = new QHBoxLayout(editorHost_);
    editorStack_->setContentsMargins(0, 0, 0, 0);
    editorStack_->setSpacing(6);
    parameter_ = new QLabel(column);
    parameter_->setObjectName("row.parameter");
    parameter_->setFont(Fonts::caption());
    SheetColours::setTextColour(parameter_, Palette::secondary(palette()));
    parameter_->hide();
    columnLayout->addWidget(editorHost_);
    columnLayout->addWidget(parameter_);

    layout_->addWidget(mark_, 0, Qt::AlignVCenter);
    layout_->addWidget(key_, PropertyColumns::keyShare);
    layout_->addWidget(type_);
    layout_->addWidget(column, PropertyColumns::valueShare);
}

QString PropertyEditorRow::key() const {
    return key_->text();
}
QString PropertyEditorRow::typeText() const {
    return type_->text();
}
QString PropertyEditorRow::typeHelp() const {
    return type_->toolTip();
}
QString PropertyEditorRow::parameterName() const {
    // Asks for the label's own hidden flag, not its visibility, which would also be false while
    // the row itself is not on screen.
    return parameter_->isHidden() ? QString() : parameter_->text();
}
bool PropertyEditorRow::hexMode() const {
    // The order of the tests matters: before the first show() row_ has no key, and rowState would
    // create an entry for it. A hex flag left from an earlier value has no effect on one that
    // cannot be shown in hex.
    return shown_ && PropertyRowRules::isHexCapable(row_) && host_.rowState(row_.row.key).hexMode;
}

// May be called again at any time, also while a commit on this same row is running. row_ must be
// replaced before the field is filled, as the field's textChanged handler files the draft under
// row_'s key, and the editor must be rebuilt before loadDraft, which needs field_.
void PropertyEditorRow::show(const PropertyRowContext& row) {
    DocumentModel* model = host_.documentModel();
    const Editor next = PropertyRowRules::editor(row, model ? model->document().get() : nullptr);
    // A text field stays while the row shows the same key with a text
    // field, so a commit keeps the keyboard in it.
    const bool keepField = shown_ && field_ && row.row.key == row_.row.key && next == editor_;
    // The old row_ and editor_ were needed for the comparison above, so they are overwritten only
    // from here on.
    row_ = row;
    shown_ = true;
    editor_ = next;
    key_->setText(qs(row.row.key));
    mark_->setSchema(avb::AVBPropertySchema::kind(row.row.key, row.classId, row.isTrackRow) ==
                     avb::AVBPropertySchema::Kind::schema);
    clearStack(editorStack_, keepField ? field_ : nullptr);
    // The old field is on its way to deletion; clearing the raw pointer makes rebuildEditor create
    // a new one when needed and keeps loadDraft off the old.
    if (!keepField) field_ = nullptr;
    rebuildEditor(next);
    loadDraft();
    updateType();

    const std::string* text = row.row.value.asString();
    const auto parameter = text ? avb::AVBParameterNames::name(*text) : std::nullopt;
    parameter_->setText(parameter ? qs(*parameter) : QString());
    parameter_->setVisible(parameter.has_value());
}

// Expects an emptied stack and row_ already set. The cases that dereference the value as one kind
// do so without a test, relying on PropertyRowRules::editor to choose an editor that fits the
// value; a change to that choice has to keep the match.
void PropertyEditorRow::rebuildEditor(Editor editor) {
    DocumentModel* model = host_.documentModel();
    avb::Kelmar* bin = model ? model->document().get() : nullptr;
    const avb::AVBValue& value = row_.row.value;
    const QColor accent = SheetColours::accent(palette());
    const QFont body = monospaced(Fonts::body());
    auto link = [&](const QString& help, std::function<void()> action) {
        auto* button = new AVBGoLinkButton(help, std::move(action), editorHost_);
        button->setObjectName("row.link");
        editorStack_->addWidget(button);
    };
    // The number is captured by value and the model is looked up on the click, so a link works
    // with the model the host has at that time.
    auto openObject = [this](std::uint32_t n) {
        return [this, n] {
            if (DocumentModel* m = host_.documentModel()) m->openObject(n);
        };
    };
    auto mobIDLink = [&] {
        if (PropertyRowRules::mobIDOwnerProperties(row_, bin))
            link(QStringLiteral("Open MobID matches"), [this] {
                if (DocumentModel* m = host_.documentModel()) PropertyRowRules::openMobIDMatches(*m, row_);
            });
    };
    // A kept field is already connected and is just put back in the layout that clearStack
    // emptied. A new one saves each text change, typed or set by code, to the host's state for the
    // key shown at that moment.
    auto field = [&] {
        if (!field_) {
            field_ = new QLineEdit(editorHost_);
            field_->setObjectName("row.field");
            connect(field_, &QLineEdit::textChanged, this,
                    [this](const QString& text) { host_.rowState(row_.row.key).draft = text.toStdString(); });
            // The callbacks read row_ when called, so a field kept across show() starts from and
            // commits the current value, not the one it was made for.
            new PropertyField(
                field_,
                [this]() -> std::optional<QString> { return qs(PropertyRowRules::initialDraft(row_, hexMode())); },
                [this](const QString&) { return commitDraft(); });
        }
        editorStack_->addWidget(field_, 1);
    };
    auto write = [this](const avb::AVBValue& chosen) {
        if (DocumentModel* m = host_.documentModel()) PropertyRowRules::setValue(*m, row_, chosen);
    };

    switch (editor) {
        case Editor::enumPicker: {
            const std::int32_t current = *value.asInt();
            editorStack_->addWidget(new EnumIntPicker(
                PropertyRowRules::casesWithCurrent(*PropertyRowRules::enumCases(row_), current), current,
                [write](std::int32_t raw) { write(avb::AVBValue::int_(raw)); }, editorHost_));
            break;
        }
        case Editor::text:
            field();
            mobIDLink();
            break;
        case Editor::stringPicker: {
            const std::string current = *value.asString();
            const auto presets = *avb::AVBPropertyEnum::stringChoices(row_.row.key);
            editorStack_->addWidget(new EnumStringPicker(
                PropertyRowRules::presetsWithCurrent(presets, current), current,
                [this, write](const std::string& chosen) {
                    write(PropertyRowRules::presetValue(row_.row.value, chosen));
                },
                editorHost_));
            break;
        }
        case Editor::boolPicker:
            editorStack_->addWidget(new EnumStringPicker(
                {"false", "true"}, *value.asBool() ? "true" : "false",
                [write](const std::string& chosen) { write(avb::AVBValue::bool_(chosen == "true")); }, editorHost_));
            break;
        case Editor::dataViewer:
            editorStack_->addWidget(makeValueViewerButton(
                "<" + QString::number(value.asData()->size()) + " bytes>", QStringLiteral("View hex dump"),
                [this] { viewValue(); }, editorHost_));
            break;
        case Editor::ref: {
            field();
            const std::uint32_t n = *value.asRef();
            // Zero is the null reference: it can be edited in the field but has nothing to open.
            if (n != 0) link("Open #" + QString::number(n), openObject(n));
            break;
        }
        case Editor::readOnlyRef: {
            const std::uint32_t n = *value.asRef();
            editorStack_->addWidget(
                editorText(n != 0 ? "#" + QString::number(n) : QStringLiteral("null"), body, accent, editorHost_));
            if (n != 0) link("Open #" + QString::number(n), openObject(n));
            break;
        }
        case Editor::readOnlyText: {
            // Read from other keys and never stored on its own: shown, and
            // selectable for copying, whole in its tool tip when cut.
            const QString shown = qs(PropertyRowRules::shownText(row_));
            auto* label = editorText(shown, body, palette().color(QPalette::Text), editorHost_);
            label->setToolTip(shown);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Lets the text be cut at the column's edge instead of pushing the row wider.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            editorStack_->addWidget(label, 1);
            mobIDLink();
            break;
        }
        case Editor::refs:
            addReferences(editorStack_);
            break;
        case Editor::listOfObjects: {
            // The two numbers count different things, the size of the list and the references
            // found for it, so three elements may show five references.
            const auto refs = PropertyRowRules::listReferences(row_, bin);
            editorStack_->addWidget(editorText("list(" + QString::number(value.asList()->size()) + ") \u00B7 " +
                                                   QString::number(refs.size()) + " refs",
                                               body, palette().color(QPalette::Text), editorHost_));
            link(QStringLiteral("Open list in browser"), [this] {
                if (DocumentModel* m = host_.documentModel()) PropertyRowRules::openInBrowser(*m, row_);
            });
            break;
        }
        case Editor::structure: {
            const QString label = value.asList() ? "list(" + QString::number(value.asList()->size()) + ")"
                                                 : "dict(" + QString::number(value.asDict()->size()) + ")";
            editorStack_->addWidget(makeValueViewerButton(
                label, QStringLiteral("View structure"), [this] { viewValue(); }, editorHost_));
            break;
        }
    }
    // A field and the read-only label stretch to fill the column themselves; the other editors
    // need this spacer to stay at its left edge.
    if (!field_ && editor != Editor::readOnlyText) editorStack_->addStretch(1);
}

// Works on the references left after zeros are dropped: none gives "[]", one gives its number with
// a link. Eight give "[8 refs]", a link to the whole list, chips for the first six and an
// ellipsis; with exactly six the ellipsis is absent.
void PropertyEditorRow::addReferences(QHBoxLayout* stack) {
    const auto refs = PropertyRowRules::nonZeroRefs(row_.row.value);
    const QColor accent = SheetColours::accent(palette());
    const QFont body = monospaced(Fonts::body());
    auto openObject = [this](std::uint32_t n) {
        return [this, n] {
            if (DocumentModel* m = host_.documentModel()) m->openObject(n);
        };
    };
    if (refs.empty()) {
        stack->addWidget(editorText(QStringLiteral("[]"), body, Palette::secondary(palette()), editorHost_));
        return;
    }
    if (refs.size() == 1) {
        const QString number = QString::number(refs.front());
        stack->addWidget(editorText("#" + number, body, accent, editorHost_));
        auto* link = new AVBGoLinkButton("Open #" + number, openObject(refs.front()), editorHost_);
        link->setObjectName("row.link");
        stack->addWidget(link);
        return;
    }
    stack->addWidget(editorText("[" + QString::number(refs.size()) + " refs]", body, accent, editorHost_));
    auto* link = new AVBGoLinkButton(
        QStringLiteral("Open list in browser"),
        [this] {
            if (DocumentModel* m = host_.documentModel())
                m->openPropertyRefs(PropertyRowRules::ownerSelection(row_), row_.row.key);
        },
        editorHost_);
    link->setObjectName("row.link");
    stack->addWidget(link);
    constexpr std::size_t chips = 6;
    for (std::size_t i = 0; i < std::min(chips, refs.size()); ++i) {
        const QString number = QString::number(refs[i]);
        auto* chip = new TextButton("#" + number, Fonts::monospacedCaption(), false, "Open #" + number,
                                    openObject(refs[i]), editorHost_);
        chip->setObjectName("row.chip");
        stack->addWidget(chip);
    }
    if (refs.size() > chips) {
        auto* more = editorText(QStringLiteral("\u2026"), Fonts::body(), Palette::secondary(palette()), editorHost_);
        more->setObjectName("row.more");
        stack->addWidget(more);
    }
}

// Decides between the saved draft and the value. If 12 was loaded and the user typed 15, showing
// the same target with 12 again keeps 15; once the value reads 20, or the target differs, the
// draft starts over from the value, in the hex mode the key already had.
void PropertyEditorRow::loadDraft() {
    if (!field_) return;
    PropertyRowState& state = host_.rowState(row_.row.key);
    const std::string shown = PropertyRowRules::shownText(row_);
    // A draft belongs to the value it was typed over: another object's row
    // of the same key starts from its own value.
    if (!state.loaded || state.loadedFrom != shown || state.loadedFor != row_.target) {
        state.draft = PropertyRowRules::initialDraft(row_, state.hexMode);
        state.loadedFrom = shown;
        state.loadedFor = row_.target;
        state.loaded = true;
    }
    const QString draft = qs(state.draft);
    // Setting even equal text would move the cursor and clear the undo history, so an unchanged
    // field is left alone.
    if (field_->text() != draft) {
        field_->setText(draft);
        // A long text shows from its start.
        field_->setCursorPosition(0);
    }
}

void PropertyEditorRow::updateType() {
    type_->setText(qs(PropertyRowRules::typeLabel(row_, hexMode())));
    type_->setToolTip(qs(PropertyRowRules::typeHelp(row_)));
}

void PropertyEditorRow::activate() {
    if (!shown_) return;
    switch (PropertyRowRules::activation(row_)) {
        case PropertyRowRules::Activation::toggleHex: {
            PropertyRowState& state = host_.rowState(row_.row.key);
            // The draft is converted while hexMode still holds the old mode, then the flag flips.
            // Text typed but not committed is passed to the conversion, and loadedFrom stays as it
            // was, so the next loadDraft for the same value keeps the converted draft.
            state.draft = PropertyRowRules::toggledDraft(row_, state.draft, state.hexMode);
            state.hexMode = !state.hexMode;
            if (field_) field_->setText(qs(state.draft));
            updateType();
            break;
        }
        case PropertyRowRules::Activation::viewValue:
            viewValue();
            break;
        case PropertyRowRules::Activation::openInBrowser:
            if (DocumentModel* m = host_.documentModel()) PropertyRowRules::openInBrowser(*m, row_);
            break;
    }
}

PropertyEditOutcome PropertyEditorRow::commitDraft() {
    DocumentModel* m = host_.documentModel();
    if (!field_ || !m) return PropertyEditOutcome::unchanged();
    const std::string draft = field_->text().toStdString();
    host_.rowState(row_.row.key).draft = draft;
    // The row may be shown again, with the stored value, while this runs.
    const PropertyRowContext row = row_;
    // The commit may replace or destroy this row: the copy above keeps its arguments alive, and
    // the guarded pointer tells afterwards whether members may still be touched.
    const QPointer<PropertyEditorRow> self(this);
    const PropertyEditOutcome outcome = m->commitPropertyText(row.target, row.row.key, draft, row.row.value, hexMode());
    // A refused text stays in the field and in the saved draft, ready to be corrected.
    if (!self || outcome.isRefused()) return outcome;
    // Taken, or the value held: the field shows the stored value as it now
    // reads, also when the text typed was another way of writing it.
    if (!field_ || row_.row.key != row.row.key) return outcome;
    // Forces the reload: if 007 is taken as the 7 already stored, the shown text still matches
    // loadedFrom, and loadDraft would otherwise keep 007.
    host_.rowState(row_.row.key).loaded = false;
    loadDraft();
    return outcome;
}

void PropertyEditorRow::viewValue() {
    if (auto content = AVBValueViewerContent::forValue(row_.row.value)) host_.showViewer(row_.row.key, *content);
}

// Acts on row_ as it is when the item is chosen, which may be newer than the one the menu was
// built from. Without a model nothing runs.
void PropertyEditorRow::run(PropertyRowRules::MenuAction action) {
    DocumentModel* m = host_.documentModel();
    if (!m) return;
    switch (action) {
        case PropertyRowRules::MenuAction::deleteProperty:
            m->deleteProperty(row_.target, row_.row.key, row_.classId);
            break;
        case PropertyRowRules::MenuAction::viewValue:
            viewValue();
            break;
        case PropertyRowRules::MenuAction::openInBrowser:
            if (auto n = PropertyRowRules::singleOpenTarget(row_.row.value)) m->openObject(*n);
            break;
        case PropertyRowRules::MenuAction::openMobIDMatches:
            PropertyRowRules::openMobIDMatches(*m, row_);
            break;
        case PropertyRowRules::MenuAction::openListInBrowser:
            PropertyRowRules::openListInBrowser(*m, row_);
            break;
    }
}

// Builds a fresh menu on each call, as the items depend on the current value and document. The row
// owns it and discards it at the next call, so callers must neither delete nor keep it.
QMenu* PropertyEditorRow::contextMenu() {
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setObjectName("avb.properties.rowMenu");
    DocumentModel* m = host_.documentModel();
    for (const auto& item : PropertyRowRules::contextMenu(row_, m ? m->document().get() : nullptr)) {
        const auto action = item.action;
        menu_->addAction(qs(item.title), this, [this, action] { run(action); });
    }
    return menu_;
}

void PropertyEditorRow::mouseDoubleClickEvent(QMouseEvent* event) {
    activate();
    // Accepted here, the double-click does not travel on to the parent widgets.
    event->accept();
}

void PropertyEditorRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenu();
    // popup returns at once, so the menu has to live on after this handler; its parent, this row,
    // keeps it. A menu without items is not opened.
    if (!menu->isEmpty()) menu->popup(event->globalPos());
    event->accept();
}

void PropertyEditorRow::keyPressEvent(QKeyEvent* event) {
    // Return belongs to the text field; it never reaches the list.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tovrin
