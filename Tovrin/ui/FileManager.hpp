#pragma once

#include <functional>
#include <string>

#include <QString>

class QDBusConnection;

namespace tovrin::FileManager {

// The desktop's standard file-manager interface on the session bus.
inline constexpr const char* service = "org.freedesktop.FileManager1";
inline constexpr const char* objectPath = "/org/freedesktop/FileManager1";
inline constexpr const char* interface = "org.freedesktop.FileManager1";

// Shows `file` selected in the desktop's file manager (ShowItems of the
// standard interface). When no file manager answers on `bus`, or the bus
// cannot be reached, `fallback` gets the folder that holds the file. Returns
// at once; the answer is awaited without blocking the window.
void reveal(const std::string& file, const QDBusConnection& bus, std::function<void(const QString& folder)> fallback);
// The same on the session bus, falling back to opening the folder.
void reveal(const std::string& file);

}  // namespace tovrin::FileManager
