/*
 * Asks the desktop over D-Bus to show a file, and hands the file's folder to a fallback when that
 * fails. The short overload supplies the session bus and a fallback that opens the folder; the
 * long one sends the call and leaves the reply to a watcher.
 */
#include "Tovrin/ui/FileManager.hpp"

#include <filesystem>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

namespace tovrin::FileManager {

namespace {

QString folderOf(const std::string& file) {
    // "/a/b/c.txt" gives "/a/b"; a bare file name gives an empty string.
    return QString::fromStdString(std::filesystem::path(file).parent_path().string());
}

}  // namespace

void reveal(const std::string& file, const QDBusConnection& bus, std::function<void(const QString& folder)> fallback) {
    if (!bus.isConnected()) {
        if (fallback) fallback(folderOf(file));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("ShowItems"));
    // A URL made from the path itself, never parsed from its text; no startup id.
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file)).toString(QUrl::FullyEncoded)} << QString();
    // The application is the parent because no window is at hand to own the watcher; it deletes
    // itself after the reply.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [watcher, folder = folderOf(file), fallback = std::move(fallback)] {
                         // The fallback may be empty, and calling an empty std::function would
                         // throw.
                         if (watcher->isError() && fallback) fallback(folder);
                         watcher->deleteLater();
                     });
}

void reveal(const std::string& file) {
    reveal(file, QDBusConnection::sessionBus(),
           [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
}

}  // namespace tovrin::FileManager
