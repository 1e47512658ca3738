#include "Tovrin/ui/QtServices.hpp"

#include <cmath>

#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

namespace tovrin {

std::optional<std::filesystem::path> QtFileDialogs::chooseFileToOpen() {
    QFileDialog dialog(window_, QStringLiteral("Open"));
    dialog.setObjectName("openPanel");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

Prompt::Answer QtPrompt::unsavedChanges(const QString& documentName) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tovrin"),
                    QStringLiteral("Save the changes to \u201C") + documentName + QStringLiteral("\u201D?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window_);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
        case QMessageBox::Save:
            return Answer::save;
        case QMessageBox::Discard:
            return Answer::discard;
        default:
            return Answer::cancel;
    }
}

void TimerScheduler::schedule(double seconds, std::function<void()> task) {
    if (!context_) return;
    const auto milliseconds = static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0));
    QTimer::singleShot(milliseconds, context_.data(), std::move(task));
}

void PoolJobRunner::start(std::function<void()> work, std::function<void()> finish) {
    QPointer<QObject> context = context_;
    QThreadPool::globalInstance()->start([work = std::move(work), finish = std::move(finish), context]() mutable {
        work();
        if (context) QMetaObject::invokeMethod(context.data(), std::move(finish), Qt::QueuedConnection);
    });
}

}  // namespace tovrin
