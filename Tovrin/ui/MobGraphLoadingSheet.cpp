/*
 * Builds the page shown while a listing runs and keeps its labels in step with a view-model. The
 * constructor creates the widgets once; setInputs() then hands new values to the view-model and
 * copies title and phase from it into the labels. The Cancel button and Escape both go to the
 * view-model, which decides what they do. applyLook() sets the note's size and the text colours,
 * and runs again when the palette or the font changes.
 */
#include "Tovrin/ui/MobGraphLoadingSheet.hpp"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/SheetChrome.hpp"

namespace tovrin {

MobGraphLoadingSheet::MobGraphLoadingSheet(QWidget* parent) : QWidget(parent) {
    setObjectName("mobGraphLoading");
    setMinimumSize(MobGraphSheetSize::minimumWidth, MobGraphSheetSize::minimumHeight);

    // The content sits in its own panel; stretches on all four sides keep it centred when the page
    // is larger than the panel.
    auto* panel = new QWidget(this);
    panel->setMinimumSize(420, 240);
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(18);
    stack->addStretch(1);

    spinner_ = new Spinner(panel);
    spinner_->setObjectName("mobGraphLoading.spinner");
    stack->addWidget(spinner_, 0, Qt::AlignHCenter);

    title_ = new ElidedLabel(MobGraphLoadingSheetViewModel::titleLineLimit, Qt::ElideRight, panel);
    title_->setObjectName("mobGraphLoading.title");
    title_->setFont(Fonts::headline());
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    title_->setPreferredWidth(424);
    stack->addWidget(title_);

    // Elided in the middle, so a phase too long for two lines keeps its beginning and its end.
    phase_ = new ElidedLabel(2, Qt::ElideMiddle, panel);
    phase_->setObjectName("mobGraphLoading.phase");
    phase_->setFont(Fonts::monospacedCaption());
    phase_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    phase_->setPreferredWidth(424);
    stack->addWidget(phase_);

    note_ = plainLabel(SheetText::fromModel(MobGraphLoadingSheetViewModel::noteText), Fonts::caption(), panel, true);
    note_->setObjectName("mobGraphLoading.note");
    note_->setAlignment(Qt::AlignHCenter);
    stack->addWidget(note_, 0, Qt::AlignHCenter);

    cancel_ = new QPushButton(SheetText::fromModel(MobGraphLoadingSheetViewModel::cancelTitle), panel);
    cancel_->setObjectName("mobGraphLoading.cancel");
    // A push button inside a QDialog is auto-default unless told otherwise, and Return could then
    // press Cancel.
    cancel_->setAutoDefault(false);
    stack->addWidget(cancel_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancel(); });

    auto* page = new QVBoxLayout(this);
    page->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(panel);
    row->addStretch(1);
    page->addLayout(row);
    page->addStretch(1);

    // Has to come after the labels are created, since it measures and colours them.
    applyLook();
}

void MobGraphLoadingSheet::setInputs(MobGraphLoadingSheetViewModel::Inputs inputs) {
    model_.setInputs(std::move(inputs));
    // The argument has been moved from by now, so the texts are read back from the view-model.
    title_->setFullText(QString::fromStdString(model_.inputs().title));
    phase_->setFullText(QString::fromStdString(model_.inputs().phase));
}

void MobGraphLoadingSheet::keyPressEvent(QKeyEvent* event) {
    const auto key = event->key() == Qt::Key_Escape ? MobGraphLoadingSheetViewModel::Key::escape
                                                    : MobGraphLoadingSheetViewModel::Key::other;
    if (model_.pressKey(key)) {
        event->accept();
    } else {
        // The base class ignores the key, which lets it travel on to the parent widget.
        QWidget::keyPressEvent(event);
    }
}

void MobGraphLoadingSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), SheetColours::panelFill(palette()));
}

void MobGraphLoadingSheet::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLook();
}

// The note is as wide as its text plus two pixels, up to the maximum: a text of 180 pixels gets
// 182 and stays on one line, while a longer one is held at the maximum and wraps. The measurement
// depends on the font, which is why a font change has to come back here.
void MobGraphLoadingSheet::applyLook() {
    // A wrapped label placed by alignment is given its one-line height: it
    // gets a fixed width and the height of its lines at that width.
    const int width = std::min(MobGraphLoadingSheetViewModel::noteMaximumWidth,
                               note_->fontMetrics().horizontalAdvance(note_->text()) + 2);
    note_->setFixedWidth(width);
    note_->setMinimumHeight(note_->heightForWidth(width));
    SheetColours::setTextColour(phase_, SheetColours::secondary(palette()));
    SheetColours::setTextColour(note_, Palette::dimmedSecondary(palette()));
}

}  // namespace tovrin
