#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The symbols the window shows. A theme icon is used where the desktop has
// one; a fresh system has no icon theme, so each has a drawn fallback.
namespace tovrin::Glyphs {

enum class Symbol {
    chevronLeft,
    chevronRight,
    newBin,
    folder,
    checkmark,
    xmark,
    exclamationmark,
    info,
    save,
    saveAs,
    undo,
    redo,
};

// Drawn in `color`, `size` pixels square (device-independent).
QPixmap pixmap(Symbol symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// The theme's icon named `themeName`, else the drawn symbol in `color`.
QIcon icon(const QString& themeName, Symbol symbol, const QColor& color);
// The application's own icon.
QIcon applicationIcon();

}  // namespace tovrin::Glyphs
