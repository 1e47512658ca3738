/*
 * Builds a window-modal dialog that shows one value as read-only text under a bar with its title,
 * subtitle and two buttons. The constructor fills in everything from the content it is given;
 * afterwards only the Copy button's label changes, in copyText() and in the reset it schedules.
 */
#include "Tovrin/ui/ValueViewerSheet.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Tovrin/model/Services.hpp"
#include "Tovrin/ui/Chrome.hpp"

namespace tovrin {

ValueViewerSheet::ValueViewerSheet(const QString& title, const AVBValueViewerContent& content,
                                   std::shared_ptr<Scheduler> scheduler, QWidget* parent)
    : QDialog(parent), scheduler_(std::move(scheduler)) {
    setObjectName("avb.valueViewer");
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 420);
    resize(720, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new AVBTonalBar(this);
    auto* row = new QHBoxLayout(header);
    // The texts take the height their fonts need, centred in the bar: fixed
    // margins would squeeze a taller monospaced subtitle into the title and
    // cut its underscores.
    row->setContentsMargins(AVBTonalBar::sideInset, 0, AVBTonalBar::sideInset, 0);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    auto* titleLabel = new QLabel(title, header);
    titleLabel->setObjectName("avb.valueViewer.title");
    titleLabel->setFont(Fonts::headline());
    Fonts::roomBelowBaseline(titleLabel);
    subtitle_ = new QLabel(QString::fromStdString(content.subtitle()), header);
    subtitle_->setFont(Fonts::monospacedCaption());
    texts->addWidget(titleLabel);
    texts->addWidget(subtitle_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    copy_ = new QPushButton(QStringLiteral("Copy"), header);
    copy_->setObjectName("avb.valueViewer.copy");
    // Push buttons in a dialog are auto-default, so with the focus on Copy the Return key would
    // press it instead of Done.
    copy_->setAutoDefault(false);
    done_ = new QPushButton(QStringLiteral("Done"), header);
    done_->setObjectName("avb.valueViewer.done");
    done_->setDefault(true);
    row->addWidget(copy_);
    row->addWidget(done_);
    column->addWidget(header);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName("avb.valueViewer.text");
    text_->setReadOnly(true);
    // Unwrapped lines in a fixed-width font keep the columns of a dump aligned; long lines scroll
    // sideways.
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setPlainText(QString::fromStdString(content.text()));
    // The text view keeps Return to itself otherwise; Done is the default.
    text_->setFocusPolicy(Qt::ClickFocus);
    column->addWidget(text_, 1);
    // Checked once, which is enough because the text is not changed after this.
    copy_->setEnabled(!text_->toPlainText().isEmpty());

    connect(copy_, &QPushButton::clicked, this, &ValueViewerSheet::copyText);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

QString ValueViewerSheet::subtitle() const {
    return subtitle_->text();
}

QString ValueViewerSheet::shownText() const {
    return text_->toPlainText();
}

// Copies the whole text, whatever part is selected. With clicks at 0 s and 1 s the label goes back
// to "Copy" at 1.2 s, and the second reset at 2.2 s finds nothing left to change.
void ValueViewerSheet::copyText() {
    QApplication::clipboard()->setText(text_->toPlainText());
    copy_->setText(QStringLiteral("Copied"));
    // Each click schedules its own reset; the first one due sets it back.
    QPointer<QPushButton> button(copy_);
    // The reset may come due after the sheet is gone, so it holds a guarded pointer to the button
    // and not the sheet itself. Without a scheduler the label stays "Copied".
    if (scheduler_)
        scheduler_->schedule(1.2, [button] {
            if (button) button->setText(QStringLiteral("Copy"));
        });
}

}  // namespace tovrin
