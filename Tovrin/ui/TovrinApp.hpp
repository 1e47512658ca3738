#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <QObject>
#include <QStringList>

#include "Tovrin/model/AboutSource.hpp"
#include "Tovrin/model/Services.hpp"

class QAction;

namespace tovrin {

class ContentView;
class DocumentCommands;
class DocumentModel;
class ExportCommands;
class GoMenu;

// The application shell: one model and its window, the File, Edit, Go and Help menus, and the
// requests to open files (the first command-line file, and the desktop's
// file-open events), which wait until the window has been shown.
class TovrinApp : public QObject {
    Q_OBJECT
public:
    // The desktop file's name, which the desktop knows the program by.
    static constexpr const char* applicationID = "tovrin";

    // The application's services; tests pass their own.
    explicit TovrinApp(std::optional<Services> services = std::nullopt, QObject* parent = nullptr);
    ~TovrinApp() override;

    DocumentModel* model() const { return model_.get(); }
    ContentView* window() const { return window_.get(); }
    QAction* newBinAction() const { return newBin_; }
    QAction* openAction() const { return open_; }
    QAction* quitAction() const { return quit_; }
    GoMenu* goMenu() const { return go_; }
    DocumentCommands* commands() const { return commands_; }
    ExportCommands* exportCommands() const { return exports_; }
    QAction* aboutAction() const { return about_; }

    // Opens the first file argument once the window shows; the rest are
    // ignored. `arguments` are those Qt left, the program's name first.
    void takeArguments(const QStringList& arguments, const std::filesystem::path& workingFolder);
    // Opens now when the window has been shown; otherwise keeps the first
    // request until it is.
    void requestOpen(const std::filesystem::path& path);
    void show();

    // What the About sheet tells of this program: the running program's
    // values, with the application ID whether or not the desktop was told it.
    static AboutSource aboutSource();

    // A command-line argument as a file: a "file:" URL (percent-decoded), or a
    // path made absolute against the working folder. None for an empty one.
    static std::optional<std::filesystem::path> pathFromArgument(const QString& argument,
                                                                 const std::filesystem::path& workingFolder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();

    std::shared_ptr<class QtFileDialogs> dialogs_;
    std::shared_ptr<class QtPrompt> prompt_;
    std::unique_ptr<DocumentModel> model_;
    std::unique_ptr<ContentView> window_;
    QAction* newBin_ = nullptr;
    QAction* open_ = nullptr;
    QAction* quit_ = nullptr;
    GoMenu* go_ = nullptr;
    DocumentCommands* commands_ = nullptr;
    ExportCommands* exports_ = nullptr;
    QAction* about_ = nullptr;
    bool shown_ = false;
    std::optional<std::filesystem::path> pending_;
};

}  // namespace tovrin
