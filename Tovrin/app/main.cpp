// The program: one window over one document model.
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <QApplication>

#include "Tovrin/ui/TovrinApp.hpp"

int main(int argc, char** argv) {
    // A file-size limit must make a save fail with its error, not end the
    // process halfway through a write.
    std::signal(SIGXFSZ, SIG_IGN);
    // A Wayland session gets the Wayland platform even where the session type
    // is not announced; X11 (through Xwayland, or alone) stays the fallback.
    if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "wayland;xcb", 1);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
    QApplication::setApplicationDisplayName(QStringLiteral(TOVRIN_DISPLAY_NAME));
    QApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));
    QApplication::setDesktopFileName(QString::fromLatin1(tovrin::TovrinApp::applicationID));

    tovrin::TovrinApp app;
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    app.takeArguments(QApplication::arguments(), error ? std::filesystem::path("/") : folder);
    app.show();
    return QApplication::exec();
}
