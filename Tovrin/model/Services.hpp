#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "Tovrin/model/AAFBrowseToolkit.hpp"
#include "Tovrin/model/ExportToolkit.hpp"
#include "platform/DateText.hpp"
#include "platform/Random.hpp"

namespace tovrin::avb {
class Kelmar;
}
namespace tovrin::aaf {
class Ostrel;
}
namespace tovrin::xmeml {
class FCPDocument;
}

namespace tovrin {

// The open and save panels. The application shows QFileDialog; tests answer.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // One existing file of any type; none when the user cancels.
    virtual std::optional<std::filesystem::path> chooseFileToOpen() = 0;
    // Where to save a document or an export: the panel starts in `folder`
    // (the platform's choice when empty), offers only files with the
    // extension ("avb", "aaf", "mxf"; "otio", "txt", "xml"), proposes
    // `proposedName`, adds the extension to a name typed without it and
    // confirms replacing a file. None when the user cancels.
    virtual std::optional<std::filesystem::path> chooseSaveTarget(const std::filesystem::path& folder,
                                                                  const QString& proposedName,
                                                                  const QString& extension) = 0;
};

// Questions put to the user. The application shows a QMessageBox.
class Prompt {
public:
    enum class Answer { save, discard, cancel };
    virtual ~Prompt() = default;
    // Whether the unsaved changes of the named document are to be saved
    // before it is replaced or the program ends.
    virtual Answer unsavedChanges(const QString& documentName) = 0;
};

// Runs a task on the model's thread after a delay: QTimer in the
// application, a clock the test advances by hand in tests.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual void schedule(double seconds, std::function<void()> task) = 0;
};

// Runs `work` away from the model's thread, then `finish` on the model's
// thread. The two share only what their closures hold.
class JobRunner {
public:
    virtual ~JobRunner() = default;
    virtual void start(std::function<void()> work, std::function<void()> finish) = 0;
};

// The clock and zone every stamp the model asks for is taken from.
struct ModelClock {
    platform::Clock now = platform::systemClock();
    platform::TimeZone zone = platform::TimeZone::local();
    platform::RandomSource random = platform::systemRandom();
};

// The toolkit entry points the model opens and makes documents with, so tests
// can replace one with a failing or blocking form.
struct DocumentLoaders {
    std::function<bool(const std::filesystem::path&)> isAVBFile;
    std::function<std::shared_ptr<avb::Kelmar>(const std::filesystem::path&)> loadAVB;
    std::function<std::shared_ptr<avb::Kelmar>(const ModelClock&)> newBin;
    std::function<bool(const std::filesystem::path&)> isAAFFile;
    std::function<bool(const std::filesystem::path&)> isMXFFile;
    // Runs on the job runner's thread.
    std::function<std::shared_ptr<aaf::Ostrel>(const std::filesystem::path&)> loadAAF;
    std::function<bool(const std::filesystem::path&)> isXMEMLFile;
    std::function<std::shared_ptr<const xmeml::FCPDocument>(const std::filesystem::path&)> loadXMEML;

    // The toolkits' own operations.
    static DocumentLoaders toolkits();
};

struct Services {
    std::shared_ptr<FileDialogs> fileDialogs;
    ExportToolkit exports = ExportToolkit::toolkits();
    std::shared_ptr<Prompt> prompt;
    ModelClock clock;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<JobRunner> jobRunner;
    DocumentLoaders loaders = DocumentLoaders::toolkits();
    AAFBrowseToolkit aafBrowse = AAFBrowseToolkit::toolkits();
    // The Back shortcut as the platform writes it (the window passes
    // QKeySequence's native text), for the status texts that name it.
    QString backShortcutText = QStringLiteral("Ctrl+Up");
};

}  // namespace tovrin
