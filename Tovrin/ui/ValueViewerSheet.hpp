#pragma once

#include <memory>

#include <QDialog>
#include <QPointer>

#include "Tovrin/model/AVBValueViewerContent.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tovrin {

class Scheduler;

// A bin value too large or too nested for its row, shown whole: the key and
// a one-line description over a hex dump or an outline, with Copy (which
// reads "Copied" for 1.2 s after each click) and Done (the default button).
// Shown window-modal with open(); it never changes the bin.
class ValueViewerSheet : public QDialog {
    Q_OBJECT
public:
    ValueViewerSheet(const QString& title, const AVBValueViewerContent& content, std::shared_ptr<Scheduler> scheduler,
                     QWidget* parent = nullptr);

    QString subtitle() const;
    QString shownText() const;
    QPushButton* copyButton() const { return copy_; }
    QPushButton* doneButton() const { return done_; }

private:
    void copyText();

    std::shared_ptr<Scheduler> scheduler_;
    QLabel* subtitle_;
    QPlainTextEdit* text_;
    QPushButton* copy_;
    QPushButton* done_;
};

}  // namespace tovrin
