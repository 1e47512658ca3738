/*
 * Implements the model's service interfaces with Qt: file panels, the question about unsaved
 * changes, delayed tasks and background jobs. The panels and the question block in exec until the
 * user answers, then turn the result into a path or an answer the model understands. The scheduler
 * and the job runner return at once and tie their callback to a context object, whose thread runs
 * it. Windows and contexts are held as weak pointers, so none of these services owns them.
 */
#include "Tovrin/ui/QtServices.hpp"

#include <cmath>

#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

namespace tovrin {

std::unique_ptr<QFileDialog> QtFileDialogs::makeOpenPanel(QWidget* window) {
    auto dialog = std::make_unique<QFileDialog>(window, QStringLiteral("Open"));
    dialog->setObjectName("openPanel");
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The window opens a file by its content, whatever its name: the kinds
    // it opens come first, by their usual extensions in either case, and
    // every file second.
    dialog->setNameFilters({QStringLiteral("AVB bins, AAF, MXF, FCP 7 XML "
                                           "(*.avb *.AVB *.aaf *.AAF *.mxf *.MXF *.xml *.XML)"),
                            QStringLiteral("All files (*)")});
    return dialog;
}

// Cancelling and accepting without a selection both come back as no path, so a caller has a single
// case to handle.
std::optional<std::filesystem::path> QtFileDialogs::chooseFileToOpen() {
    auto dialog = makeOpenPanel(window_);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog->selectedFiles().front().toStdString());
}

std::optional<std::filesystem::path> QtFileDialogs::chooseSaveTarget(const std::filesystem::path& folder,
                                                                     const QString& proposedName,
                                                                     const QString& extension) {
    QFileDialog dialog(window_, QStringLiteral("Save As"));
    dialog.setObjectName("savePanel");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("*.") + extension);
    // Adds the extension to a name typed without one: with "avb", "Reel" comes back as "Reel.avb".
    dialog.setDefaultSuffix(extension);
    // An empty folder leaves the starting directory to Qt.
    if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder.string()));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

std::unique_ptr<QMessageBox> QtPrompt::makeUnsavedChangesBox(const QString& documentName, QWidget* window) {
    auto box = std::make_unique<QMessageBox>(window);
    box->setObjectName("unsavedChangesBox");
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Tovrin"));
    box->setText(QStringLiteral("Save changes to \"") + documentName + QStringLiteral("\"?"));
    box->setInformativeText(QStringLiteral("Your changes will be lost if you don't save them."));
    box->setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Save);
    // Closing the box by its title bar counts as this button too, so dismissing the question never
    // discards changes.
    box->setEscapeButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

Prompt::Answer QtPrompt::unsavedChanges(const QString& documentName) {
    auto box = makeUnsavedChangesBox(documentName, window_);
    switch (box->exec()) {
        case QMessageBox::Save:
            return Answer::save;
        case QMessageBox::Discard:
            return Answer::discard;
        // Anything but an explicit Save or Discard is a cancel, the answer that loses nothing.
        default:
            return Answer::cancel;
    }
}

void TimerScheduler::schedule(double seconds, std::function<void()> task) {
    if (!context_) return;
    // Negative delays become 0 and the rest round to whole milliseconds: 0.25 gives 250, 0.0004
    // gives 0. Even at 0 the task waits for the event loop and does not run inside this call.
    const auto milliseconds = static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0));
    QTimer::singleShot(milliseconds, context_.data(), std::move(task));
}

void PoolJobRunner::start(std::function<void()> work, std::function<void()> finish) {
    // The job captures its own copy of the pointer instead of this, so it can outlast the runner.
    QPointer<QObject> context = context_;
    QThreadPool::globalInstance()->start([work = std::move(work), finish = std::move(finish), context]() mutable {
        // Runs on a pool thread, so the work must not touch widgets; anything for the interface
        // belongs in finish, which is posted only after the work has returned.
        work();
        if (context) QMetaObject::invokeMethod(context.data(), std::move(finish), Qt::QueuedConnection);
    });
}

}  // namespace tovrin
