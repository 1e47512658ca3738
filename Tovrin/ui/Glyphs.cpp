/*
 * Paints the window's symbols and the application icon in code, so that no image files are needed
 * for them. A symbol is laid out in fixed grid units and the painter is scaled to the wanted size,
 * so the same coordinates serve at 16 as at 48. For icons a theme icon is tried first, and the
 * drawn pixmaps are made only when the theme has none.
 */
#include "Tovrin/ui/Glyphs.hpp"

#include <QPainter>
#include <QPainterPath>

namespace tovrin::Glyphs {

namespace {

// Each symbol on a 24 × 24 grid.
void draw(QPainter& p, Symbol symbol, const QColor& color) {
    // The cases gather strokes in one path that is drawn after the switch. Those that return early
    // have drawn themselves, as they need a filled dot or a mirrored painter.
    QPen pen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    switch (symbol) {
        case Symbol::chevronLeft:
            path.moveTo(15, 5);
            path.lineTo(8, 12);
            path.lineTo(15, 19);
            break;
        case Symbol::chevronRight:
            path.moveTo(9, 5);
            path.lineTo(16, 12);
            path.lineTo(9, 19);
            break;
        case Symbol::newBin:
            // The painter keeps its own copy of the pen, so a new width counts only after setPen
            // is called again.
            pen.setWidthF(1.8);
            p.setPen(pen);
            path.addRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
            // The tab starts at y 9, where the corner of radius 2 under the top edge at 7 ends,
            // and comes back down onto that edge at x 10.5.
            path.moveTo(3, 9);
            path.lineTo(3, 5.5);
            path.lineTo(9, 5.5);
            path.lineTo(10.5, 7);
            // The plus sits at the middle of the body: 7 + 13 / 2 = 13.5.
            path.moveTo(12, 10.5);
            path.lineTo(12, 16.5);
            path.moveTo(9, 13.5);
            path.lineTo(15, 13.5);
            break;
        case Symbol::folder:
            pen.setWidthF(1.8);
            p.setPen(pen);
            path.moveTo(3, 18.5);
            path.lineTo(3, 5.5);
            path.lineTo(9, 5.5);
            path.lineTo(11, 7.5);
            path.lineTo(21, 7.5);
            path.lineTo(21, 18.5);
            path.closeSubpath();
            path.moveTo(3, 10);
            path.lineTo(21, 10);
            break;
        case Symbol::checkmark:
            path.moveTo(5, 12.5);
            path.lineTo(10, 17.5);
            path.lineTo(19, 6.5);
            break;
        case Symbol::xmark:
            path.moveTo(6, 6);
            path.lineTo(18, 18);
            path.moveTo(18, 6);
            path.lineTo(6, 18);
            break;
        case Symbol::exclamationmark:
            pen.setWidthF(2.6);
            p.setPen(pen);
            path.moveTo(12, 4);
            path.lineTo(12, 14.5);
            p.drawPath(path);
            // Without a pen the dot keeps its radius of 1.7; the 2.6 stroke would make it fatter.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(12, 19.5), 1.7, 1.7);
            return;
        case Symbol::save:
        case Symbol::saveAs:
            // A tray with an arrow down into it; Save As adds a second sheet behind.
            pen.setWidthF(1.8);
            p.setPen(pen);
            path.moveTo(12, 3.5);
            path.lineTo(12, 14);
            path.moveTo(8, 10);
            path.lineTo(12, 14);
            path.lineTo(16, 10);
            path.moveTo(4, 13);
            path.lineTo(4, 20);
            path.lineTo(20, 20);
            path.lineTo(20, 13);
            // The two corners stop at y 9, clear of the tray's sides, which begin at 13.
            if (symbol == Symbol::saveAs) {
                path.moveTo(7, 3.5);
                path.lineTo(4, 3.5);
                path.lineTo(4, 9);
                path.moveTo(17, 3.5);
                path.lineTo(20, 3.5);
                path.lineTo(20, 9);
            }
            break;
        case Symbol::undo:
        case Symbol::redo: {
            // A hooked arrow turning back (undo) or forward (redo).
            pen.setWidthF(1.8);
            p.setPen(pen);
            p.save();
            if (symbol == Symbol::redo) {
                // Mirrors the grid, x becoming 24 - x: the arrow's tip at 4.5 lands at 19.5.
                p.translate(24, 0);
                p.scale(-1, 1);
            }
            path.moveTo(9, 5);
            path.lineTo(4.5, 9.5);
            path.lineTo(9, 14);
            path.moveTo(4.5, 9.5);
            path.lineTo(14, 9.5);
            // With both control points at x 22 the bend reaches only x 20 at its middle: 14 + 0.75
            // × 8.
            path.cubicTo(22, 9.5, 22, 19.5, 14, 19.5);
            path.lineTo(9, 19.5);
            // Drawn before the restore, because the mirroring applies when the painter draws, not
            // when the path is built.
            p.drawPath(path);
            p.restore();
            return;
        }
        case Symbol::info:
            pen.setWidthF(2.6);
            p.setPen(pen);
            path.moveTo(12, 10.5);
            path.lineTo(12, 19.5);
            p.drawPath(path);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(12, 5.5), 1.8, 1.8);
            return;
    }
    p.drawPath(path);
}

}  // namespace

QPixmap pixmap(Symbol symbol, int size, const QColor& color, qreal devicePixelRatio) {
    // Size 24 at a ratio of 1.5 gives 36 real pixels a side.
    QPixmap out(QSize(size, size) * devicePixelRatio);
    out.setDevicePixelRatio(devicePixelRatio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // Size 16 scales the grid by two thirds, so a stroke of 2.2 comes out about 1.5 wide.
    p.scale(size / 24.0, size / 24.0);
    draw(p, symbol, color);
    return out;
}

QIcon icon(const QString& themeName, Symbol symbol, const QColor& color) {
    QIcon themed = QIcon::fromTheme(themeName);
    // A theme icon keeps its own colours; the given colour counts only for the drawn one.
    if (!themed.isNull()) return themed;
    QIcon drawn;
    // Several sizes let QIcon choose a close one instead of stretching a single pixmap.
    for (int size : {16, 24, 32, 48}) drawn.addPixmap(pixmap(symbol, size, color, 1.0));
    return drawn;
}

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        QPixmap out(size, size);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        // The icon has its own 64-unit grid: at size 16 the tile's corner radius of 12 becomes 3
        // pixels.
        p.scale(size / 64.0, size / 64.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0.28f, 0.42f, 0.34f));
        p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
        p.setBrush(QColor(255, 255, 255, 235));
        // A stack of three clips, the middle one set off: a bin of media.
        p.drawRoundedRect(QRectF(14, 16, 36, 7), 2, 2);
        p.setBrush(QColor::fromRgbF(0.55f, 0.44f, 0.22f));
        // The bars are 7 high and 12.5 apart, which centres the middle one at y 32. It starts 6
        // further right than the top bar, but both end at x 50.
        p.drawRoundedRect(QRectF(20, 28.5, 30, 7), 2, 2);
        p.setBrush(QColor(255, 255, 255, 235));
        p.drawRoundedRect(QRectF(14, 41, 24, 7), 2, 2);
        icon.addPixmap(out);
    }
    return icon;
}

}  // namespace tovrin::Glyphs
