/*
 * Lays out the export sheet once and from then on redraws it from its view model. User input goes
 * to the model first, through setToggle, chooseComposition or chooseTrack, and apply then reads
 * the whole state back, filling the widgets and showing only the elements the model lists.
 * Cancelling and exporting are calls on the model too; nothing here closes the dialog, which stays
 * up until its host hides it. Widgets therefore hold no state of their own that counts, and a new
 * element needs a widget, a case in elementWidget and a place in apply's list.
 */
#include "Tovrin/ui/DravisExportSheet.hpp"

#include <algorithm>

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/SheetChrome.hpp"

namespace tovrin {

namespace {

// A radio button whose text is a document's: one line, elided in the middle
// to the width it is given, "&" shown as it is, the whole text as tool tip.
// Its size hint does not follow the text, so a long name never widens the sheet.
class TrackButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

    // Keeps the one-line form for measuring and eliding, while the tool tip is made from the text
    // as given. The layout is told afterwards because sizeHint measures the stored text.
    void setFullText(const QString& text) {
        if (text == full_) return;
        full_ = SheetText::oneLine(text);
        setToolTip(SheetText::plainToolTip(text));
        refresh();
        updateGeometry();
    }
    const QString& fullText() const { return full_; }

    // Asks for the text's width plus 2 pixels, but never more than 360: a 200 pixel name asks for
    // 202, a 900 pixel name for 360, each plus the indicator's room.
    QSize sizeHint() const override {
        const int text = std::min(fontMetrics().horizontalAdvance(full_) + 2, 360);
        return {indicatorRoom() + text, QRadioButton::sizeHint().height()};
    }
    // Three ellipsis widths are the least the text may be given, so a narrow layout can shrink the
    // button far below its hint and leave the rest to eliding.
    QSize minimumSizeHint() const override {
        return {indicatorRoom() + fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3,
                QRadioButton::sizeHint().height()};
    }

protected:
    // The elided text depends on the width, so it is worked out again at each new size.
    void resizeEvent(QResizeEvent* event) override {
        QRadioButton::resizeEvent(event);
        refresh();
    }

private:
    // The width taken by everything but the text. With an indicator of 16 and a spacing of 6 it is
    // 16 + 6 + 4 = 26 pixels.
    int indicatorRoom() const {
        return style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this) +
               style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, this) + 4;
    }
    // Elides first and escapes "&" afterwards, so the cut is measured on the characters the user
    // sees and cannot split an escaped pair. The room is held at zero when the button is narrower
    // than its indicator. The text is set only when it differs, since setting it asks for a new
    // layout, which could resize the button and lead back here.
    void refresh() {
        const int room = std::max(0, width() - indicatorRoom());
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, room);
        const QString safe = SheetText::mnemonicSafe(shown);
        if (safe != text()) setText(safe);
    }

    QString full_;
};

}  // namespace

// Makes each fixed widget once, in the order it appears from top to bottom; later only texts,
// values and visibility change. The track buttons are the exception, as applyTracks adds them when
// they are needed.
DravisExportSheet::DravisExportSheet(QWidget* parent) : QDialog(parent) {
    setObjectName("exportSheet");
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(DravisExportSheetViewModel::minimumWidth);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    // A plain-text label in the stack.
    const auto add = [this, stack](std::string_view text, const QFont& font, const char* name, bool wrap = false) {
        QLabel* label = plainLabel(SheetText::fromModel(text), font, this, wrap);
        label->setObjectName(name);
        stack->addWidget(label);
        return label;
    };
    headline_ = add({}, Fonts::headline(), "exportSheet.headline");
    noCompositions_ = add(DravisExportSheetViewModel::noCompositionsText, font(), "exportSheet.noCompositions");

    compositionLabel_ = new ElidedLabel(1, Qt::ElideMiddle, this);
    compositionLabel_->setObjectName("exportSheet.composition");
    compositionLabel_->setFont(Fonts::callout());
    stack->addWidget(compositionLabel_);

    // Title and picker share one row widget, so hiding the row hides both.
    compositionRow_ = new QWidget(this);
    auto* compositionLayout = new QHBoxLayout(compositionRow_);
    compositionLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* compositionTitle =
        plainLabel(SheetText::fromModel(DravisExportSheetViewModel::compositionPickerTitle), font(), compositionRow_);
    compositionPicker_ = new QComboBox(compositionRow_);
    compositionPicker_->setObjectName("exportSheet.compositionPicker");
    // The picker's width comes from 16 characters, not from its longest entry, so a long
    // composition name cannot widen the sheet. Long names are elided in the popup list as well.
    compositionPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    compositionPicker_->setMinimumContentsLength(16);
    compositionPicker_->view()->setTextElideMode(Qt::ElideMiddle);
    compositionTitle->setBuddy(compositionPicker_);
    compositionLayout->addWidget(compositionTitle);
    compositionLayout->addWidget(compositionPicker_, 1);
    stack->addWidget(compositionRow_);

    limitationNote_ =
        add(DravisExportSheetViewModel::limitationNoteText, Fonts::callout(), "exportSheet.limitation", true);

    trackRow_ = new QWidget(this);
    auto* trackRowLayout = new QHBoxLayout(trackRow_);
    trackRowLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* trackTitle =
        plainLabel(SheetText::fromModel(DravisExportSheetViewModel::trackPickerTitle), font(), trackRow_);
    trackRowLayout->addWidget(trackTitle, 0, Qt::AlignTop);
    // Left empty here; applyTracks puts the radio buttons in.
    trackLayout_ = new QVBoxLayout;
    trackLayout_->setSpacing(4);
    trackRowLayout->addLayout(trackLayout_, 1);
    trackGroup_ = new QButtonGroup(this);
    stack->addWidget(trackRow_);

    segmentLine_ = add({}, Fonts::caption(), "exportSheet.segments");
    noTracks_ = add(DravisExportSheetViewModel::noTracksText, font(), "exportSheet.noTracks");

    const auto box = [this, stack](Element element, const char* name) {
        auto* check = new QCheckBox(SheetText::fromModel(DravisExportSheetViewModel::toggleTitle(element)), this);
        check->setObjectName(name);
        stack->addWidget(check);
        // Connected to clicked, which setChecked does not emit, so apply can set the box without
        // writing back to the model. Redrawing everything afterwards picks up whatever else the
        // model changes along with the toggle.
        connect(check, &QCheckBox::clicked, this, [this, element](bool on) {
            model_.setToggle(element, on);
            apply();
        });
        return check;
    };
    eventMarkers_ = box(Element::eventMarkersToggle, "exportSheet.eventMarkers");
    sequenceMarkers_ = box(Element::sequenceMarkersToggle, "exportSheet.sequenceMarkers");
    clipMarkers_ = box(Element::clipMarkersToggle, "exportSheet.clipMarkers");

    divider_ = new QFrame(this);
    divider_->setFrameShape(QFrame::HLine);
    divider_->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider_);

    subCapBlock_ = new QWidget(this);
    auto* subCapLayout = new QVBoxLayout(subCapBlock_);
    subCapLayout->setContentsMargins(0, 0, 0, 0);
    subCapLayout->setSpacing(4);
    // Has no text yet, because its title carries a count that apply takes from the current inputs.
    subCap_ = new QCheckBox(subCapBlock_);
    subCap_->setObjectName("exportSheet.subCap");
    subCapExplanation_ = plainLabel(SheetText::fromModel(DravisExportSheetViewModel::subCapExplanation),
                                    Fonts::caption(), subCapBlock_, true);
    subCapExplanation_->setObjectName("exportSheet.subCapExplanation");
    // The explanation is part of the box's label: a click on it toggles the box.
    subCapExplanation_->installEventFilter(this);
    // Indents the explanation by the width of the check indicator and its spacing, so that it
    // lines up with the box's label instead of the box.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, subCap_) +
                       style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, subCap_);
    subCapExplanation_->setContentsMargins(indent, 0, 0, 0);
    subCapLayout->addWidget(subCap_);
    subCapLayout->addWidget(subCapExplanation_);
    stack->addWidget(subCapBlock_);
    connect(subCap_, &QCheckBox::clicked, this, [this](bool on) {
        model_.setToggle(Element::subCapToggle, on);
        apply();
    });

    buttonRow_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    cancel_ = new QPushButton(SheetText::fromModel(DravisExportSheetViewModel::cancelTitle), buttonRow_);
    cancel_->setObjectName("exportSheet.cancel");
    export_ = new QPushButton(SheetText::fromModel(DravisExportSheetViewModel::exportTitle), buttonRow_);
    export_->setObjectName("exportSheet.export");
    // The sheet handles Return and Escape itself; no button takes them.
    cancel_->setAutoDefault(false);
    export_->setAutoDefault(false);
    // Marks Export as the default button. keyPressEvent sees Return before this matters; only if
    // the model passes the key on does QDialog press the default button itself.
    export_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(export_);
    // Extra height goes above the buttons, not between the elements.
    stack->addWidget(buttonRow_, 1, Qt::AlignBottom);

    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancel(); });
    connect(export_, &QPushButton::clicked, this, [this] { model_.exportNow(); });
    // The activated signal comes only from a user's choice, not from setCurrentIndex in
    // applyCompositions. The row is checked before the cast, since -1 would turn into a huge
    // unsigned index.
    connect(compositionPicker_, &QComboBox::activated, this, [this](int row) {
        if (row >= 0) model_.chooseComposition(static_cast<std::size_t>(row));
        apply();
    });
    // The id is the button's row, given to it in applyTracks, so it can go to the model as it is.
    connect(trackGroup_, &QButtonGroup::idClicked, this, [this](int row) {
        if (row >= 0) model_.chooseTrack(static_cast<std::size_t>(row));
        apply();
    });

    // Gives the sheet a complete state at once, drawn from the model's initial inputs, before the
    // host calls setInputs.
    applyLook();
    apply();
}

void DravisExportSheet::setInputs(DravisExportSheetViewModel::Inputs inputs) {
    model_.setInputs(std::move(inputs));
    apply();
}

// The vector may hold spare hidden buttons from an earlier, longer list, so only the first
// tracksShown_ are returned. After five tracks and then three, it holds five buttons and this
// gives three.
std::vector<QRadioButton*> DravisExportSheet::trackButtons() const {
    return {trackButtons_.begin(), trackButtons_.begin() + static_cast<std::ptrdiff_t>(tracksShown_)};
}

// Gives the widget to show or hide as a whole: for the pickers and the sub cap toggle that is the
// surrounding row or block, so titles and explanation go with it. apply uses the result without a
// null check, so each element in its list needs a case here.
QWidget* DravisExportSheet::elementWidget(Element element) const {
    switch (element) {
        case Element::headline:
            return headline_;
        case Element::noCompositions:
            return noCompositions_;
        case Element::compositionLabel:
            return compositionLabel_;
        case Element::compositionPicker:
            return compositionRow_;
        case Element::limitationNote:
            return limitationNote_;
        case Element::trackPicker:
            return trackRow_;
        case Element::segmentLine:
            return segmentLine_;
        case Element::noTracks:
            return noTracks_;
        case Element::eventMarkersToggle:
            return eventMarkers_;
        case Element::sequenceMarkersToggle:
            return sequenceMarkers_;
        case Element::clipMarkersToggle:
            return clipMarkers_;
        case Element::divider:
            return divider_;
        case Element::subCapToggle:
            return subCapBlock_;
        case Element::buttonRow:
            return buttonRow_;
    }
    return nullptr;
}

// Gives the check box itself, where elementWidget gives the whole block for the sub cap toggle.
// Elements that are not toggles yield null.
QCheckBox* DravisExportSheet::toggleBox(Element element) const {
    switch (element) {
        case Element::eventMarkersToggle:
            return eventMarkers_;
        case Element::sequenceMarkersToggle:
            return sequenceMarkers_;
        case Element::clipMarkersToggle:
            return clipMarkers_;
        case Element::subCapToggle:
            return subCap_;
        default:
            return nullptr;
    }
}

// Brings every widget in line with the model and can be run at any time, as it only reads from the
// model. Texts and values are set for hidden elements too, so an element is up to date when it
// appears.
void DravisExportSheet::apply() {
    const auto content = model_.content();
    const auto shows = [&content](Element element) {
        return std::find(content.begin(), content.end(), element) != content.end();
    };
    headline_->setText(QString::fromStdString(model_.headline()));
    compositionLabel_->setFullText(QString::fromStdString(model_.compositionLabel()));
    applyCompositions();
    applyTracks();
    segmentLine_->setText(QString::fromStdString(model_.segmentLine().value_or(std::string())));
    subCap_->setText(
        SheetText::mnemonicSafe(QString::fromStdString(model_.subCapToggleTitle(model_.inputs().subCapInfo.count))));
    for (Element toggle : {Element::eventMarkersToggle, Element::sequenceMarkersToggle, Element::clipMarkersToggle,
                           Element::subCapToggle}) {
        QCheckBox* check = toggleBox(toggle);
        // Keeps the toggled signal quiet, since the value comes from the model and is no act of
        // the user.
        const QSignalBlocker blocker(check);
        check->setChecked(model_.toggleValue(toggle));
    }
    export_->setEnabled(model_.exportEnabled());
    // Runs over a fixed list and not over the content alone, because elements missing from the
    // content have to be hidden.
    for (Element element :
         {Element::headline, Element::noCompositions, Element::compositionLabel, Element::compositionPicker,
          Element::limitationNote, Element::trackPicker, Element::segmentLine, Element::noTracks,
          Element::eventMarkersToggle, Element::sequenceMarkersToggle, Element::clipMarkersToggle, Element::divider,
          Element::subCapToggle, Element::buttonRow})
        elementWidget(element)->setVisible(shows(element));
}

// Refills the picker only when its entries differ from the model's. Rows are compared by id and by
// tool tip, which comes from the full label; so a renamed composition with the same id still
// causes a refill. Labels and compositions must run in step, since both are read with the same
// index.
void DravisExportSheet::applyCompositions() {
    const auto& compositions = model_.inputs().compositions;
    const auto labels = model_.compositionLabels();
    const QSignalBlocker blocker(compositionPicker_);
    // A differing count settles it at once: with 3 entries and 4 compositions the loop does not
    // run and the list is rebuilt.
    bool same = compositionPicker_->count() == static_cast<int>(compositions.size());
    for (std::size_t i = 0; same && i < compositions.size(); ++i) {
        const int row = static_cast<int>(i);
        same = compositionPicker_->itemData(row).toString() == QString::fromStdString(compositions[i].id) &&
               compositionPicker_->itemData(row, Qt::ToolTipRole).toString() ==
                   SheetText::plainToolTip(QString::fromStdString(labels[i]));
    }
    if (!same) {
        compositionPicker_->clear();
        for (std::size_t i = 0; i < compositions.size(); ++i) {
            const QString label = QString::fromStdString(labels[i]);
            compositionPicker_->addItem(SheetText::oneLine(label), QString::fromStdString(compositions[i].id));
            compositionPicker_->setItemData(static_cast<int>(i), SheetText::plainToolTip(label), Qt::ToolTipRole);
        }
    }
    // Set even after a refill, because adding to an empty picker makes its first row current. With
    // no selection in the model, -1 leaves the picker without a current row.
    const auto selected = model_.selectedCompositionRow();
    compositionPicker_->setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
    compositionPicker_->setToolTip(selected ? SheetText::plainToolTip(QString::fromStdString(labels[*selected]))
                                            : QString());
}

void DravisExportSheet::applyTracks() {
    const auto labels = model_.trackLabels();
    // Buttons are kept and reused, never made again: one may have the focus.
    while (trackButtons_.size() < labels.size()) {
        auto* button = new TrackButton(trackRow_);
        button->setObjectName("exportSheet.track");
        // The id equals the button's place in the vector, so the third button has id 2 and a click
        // on it chooses track row 2.
        trackGroup_->addButton(button, static_cast<int>(trackButtons_.size()));
        trackLayout_->addWidget(button);
        trackButtons_.push_back(button);
    }
    tracksShown_ = labels.size();
    const auto selected = model_.selectedTrackRow();
    // An exclusive group cannot be left with no button checked.
    trackGroup_->setExclusive(false);
    // Covers the spare buttons as well: beyond the labels they are unchecked, as no selected row
    // matches them, and hidden.
    for (std::size_t i = 0; i < trackButtons_.size(); ++i) {
        auto* button = static_cast<TrackButton*>(trackButtons_[i]);
        const QSignalBlocker blocker(button);
        if (i < labels.size()) button->setFullText(QString::fromStdString(labels[i]));
        button->setChecked(selected && *selected == i);
        button->setVisible(i < labels.size());
    }
    // Exclusive again, so that a user's click on one track unchecks the other.
    trackGroup_->setExclusive(true);
}

// Gives the notes and secondary lines a colour worked out from the sheet's palette. It is a fixed
// colour once set, so changeEvent calls this again when the palette changes.
void DravisExportSheet::applyLook() {
    const QColor secondary = SheetColours::secondary(palette());
    for (QWidget* widget : std::initializer_list<QWidget*>{noCompositions_, compositionLabel_, limitationNote_,
                                                           segmentLine_, noTracks_, subCapExplanation_})
        SheetColours::setTextColour(widget, secondary);
}

// Does not call QDialog::reject, so the sheet stays visible until the host hides it. QDialog also
// comes here for a close request, and ignores that request while the sheet is still visible.
void DravisExportSheet::reject() {
    model_.cancel();
}

// Translates the Qt key and lets the model decide what it does; Key_Return is the main key,
// Key_Enter the keypad's.
void DravisExportSheet::keyPressEvent(QKeyEvent* event) {
    using Key = DravisExportSheetViewModel::Key;
    Key key = Key::other;
    if (event->key() == Qt::Key_Escape) key = Key::escape;
    if (event->key() == Qt::Key_Return) key = Key::returnKey;
    if (event->key() == Qt::Key_Enter) key = Key::enter;
    switch (model_.keyAction(key)) {
        case DravisExportSheetViewModel::KeyAction::cancel:
            model_.cancel();
            event->accept();
            return;
        case DravisExportSheetViewModel::KeyAction::exportNow:
            model_.exportNow();
            event->accept();
            return;
        case DravisExportSheetViewModel::KeyAction::swallow:
            // Accepted though nothing happens, so that the key does not travel on to QDialog or a
            // parent.
            event->accept();
            return;
        case DravisExportSheetViewModel::KeyAction::passOn:
            QDialog::keyPressEvent(event);
            return;
    }
}

void DravisExportSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored; the user's size is then kept.
    if (event->spontaneous()) return;
    // Each presentation starts at the ideal width, as tall as the content.
    constexpr int width = DravisExportSheetViewModel::idealWidth;
    // Wrapped labels grow taller as the sheet gets narrower, so the layout is asked for its height
    // at exactly this width. Hidden elements take no room, so inputs set before showing decide the
    // height.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    resize(width, std::max(height, minimumHeight()));
}

void DravisExportSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyLook();
}

// Uses click() and not setChecked, so that the clicked signal carries the change to the model as
// if the box itself had been pressed. Other buttons, other events and a disabled box get the
// normal handling.
bool DravisExportSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == subCapExplanation_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && subCap_->isEnabled()) {
        subCap_->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tovrin
