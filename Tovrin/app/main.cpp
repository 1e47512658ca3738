// The program: one window over one document model.
#include <csignal>
#include <filesystem>

#include <QApplication>

#include "Tovrin/ui/TovrinApp.hpp"

int main(int argc, char** argv) {
    // A file-size limit must make a save fail with its error, not end the
    // process halfway through a write.
    std::signal(SIGXFSZ, SIG_IGN);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tovrin"));
    QApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tovrin"));

    tovrin::TovrinApp app;
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    app.takeArguments(QApplication::arguments(), error ? std::filesystem::path("/") : folder);
    app.show();
    return QApplication::exec();
}
