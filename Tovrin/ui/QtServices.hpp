#pragma once

#include <QPointer>
#include <QWidget>

#include "Tovrin/model/Services.hpp"

// The model's services in their application form.
namespace tovrin {

// QFileDialog: one existing file of any type, modal to the window.
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }
    std::optional<std::filesystem::path> chooseFileToOpen() override;

private:
    QPointer<QWidget> window_;
};

// QMessageBox with Save, Discard and Cancel.
class QtPrompt : public Prompt {
public:
    explicit QtPrompt(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }
    Answer unsavedChanges(const QString& documentName) override;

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
