#pragma once

#include <memory>

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "Tovrin/model/Services.hpp"

// The model's services in their application form.
namespace tovrin {

// QFileDialog, modal to the window: one existing file to open, the kinds the
// window opens offered first and any file second; a file of the document's
// kind to save to, its overwrite confirmation on.
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }
    // The Open panel as it is shown, not yet shown.
    static std::unique_ptr<QFileDialog> makeOpenPanel(QWidget* window);
    std::optional<std::filesystem::path> chooseFileToOpen() override;
    std::optional<std::filesystem::path> chooseSaveTarget(const std::filesystem::path& folder,
                                                          const QString& proposedName,
                                                          const QString& extension) override;

private:
    QPointer<QWidget> window_;
};

// A box modal to the window with Save (the default), Discard and Cancel
// (Escape).
class QtPrompt : public Prompt {
public:
    explicit QtPrompt(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }
    Answer unsavedChanges(const QString& documentName) override;
    // The box as the question shows it, not yet shown.
    static std::unique_ptr<QMessageBox> makeUnsavedChangesBox(const QString& documentName, QWidget* window);

private:
    QPointer<QWidget> window_;
};

// QTimer on the GUI thread; a task whose context has gone is dropped.
class TimerScheduler : public Scheduler {
public:
    explicit TimerScheduler(QObject* context) : context_(context) {}
    void schedule(double seconds, std::function<void()> task) override;

private:
    QPointer<QObject> context_;
};

// QThreadPool for the work; the finish is posted back to the context's thread
// with a queued call, and dropped when the context has gone.
class PoolJobRunner : public JobRunner {
public:
    explicit PoolJobRunner(QObject* context) : context_(context) {}
    void start(std::function<void()> work, std::function<void()> finish) override;

private:
    QPointer<QObject> context_;
};

}  // namespace tovrin
