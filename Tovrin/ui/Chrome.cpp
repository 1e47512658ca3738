/*
 * Supplies the look that panes and sheets share: text colours derived from a palette, fonts scaled
 * from the system font, animation times and the header bar's background. Colours and fonts are
 * worked out afresh at each call, so a widget that stores one must ask again when its palette or
 * font changes. The only state kept here is the animation switch, through which the Motion
 * functions work.
 */
#include "Tovrin/ui/Chrome.hpp"

#include <algorithm>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace tovrin {

namespace {

QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Returned by reference, so that setAnimationsEnabled() writes the same variable that scaled()
// reads.
bool& animationsFlag() {
    static bool enabled = true;
    return enabled;
}

// Point sizes of the text styles, scaled to the system font's body size.
QFont sized(double ratio, int weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // pointSizeF() is not positive when the font's size is given in pixels; 10 points then serve
    // as the base, and title3 comes out at 15.4.
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(base * ratio);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

}  // namespace

namespace Palette {

QColor schemaGreen() {
    return QColor::fromRgbF(0.28f, 0.42f, 0.34f, 1.0f);
}
QColor extraAmber() {
    return QColor::fromRgbF(0.55f, 0.44f, 0.22f, 1.0f);
}
QColor secondary(const QPalette& palette) {
    QColor text = palette.color(QPalette::WindowText);
    return withAlpha(text, isDark(palette) ? 0.55 : 0.5);
}
QColor dimmedSecondary(const QPalette& palette) {
    // withAlpha() replaces the opacity, so the existing one is multiplied in: on a light palette
    // 0.5 * 0.55 gives 0.275.
    return withAlpha(secondary(palette), secondary(palette).alphaF() * 0.55);
}
QColor faintSecondary(const QPalette& palette) {
    return withAlpha(secondary(palette), secondary(palette).alphaF() * 0.35);
}

}  // namespace Palette

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

namespace Fonts {
QFont body(int weight) {
    return sized(1.0, weight);
}
QFont title3(int weight) {
    return sized(1.54, weight);
}
QFont headline() {
    return sized(1.0, QFont::DemiBold);
}
QFont subheadline(int weight) {
    return sized(0.85, weight);
}
QFont callout() {
    return sized(0.92, QFont::Normal);
}
QFont caption(int weight) {
    return sized(0.77, weight);
}
QFont monospacedCaption() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size comes from the general font, so monospaced text matches the captions beside it.
    font.setPointSizeF(sized(0.77, QFont::Normal).pointSizeF());
    return font;
}
QFont monospacedCaption2() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(sized(0.70, QFont::Normal).pointSizeF());
    return font;
}
void roomBelowBaseline(QWidget* label) {
    const QMargins margins = label->contentsMargins();
    // The bottom margin is replaced, not added to, so repeated calls do not make the label grow.
    label->setContentsMargins(margins.left(), margins.top(), margins.right(), inkBelowDescent(label->font()));
}
int inkBelowDescent(const QFont& font) {
    // A line is ascent + descent rows high; the rows below the baseline
    // are 0 to descent - 1.
    const QFontMetrics metrics(font);
    // bottom() is the last inked row, counted from the baseline. With a descent of 3, a lowest row
    // of 3 needs 3 + 1 - 3 = 1 extra row, and a lowest row of 2 needs none.
    const int lowest = metrics.tightBoundingRect(QStringLiteral("_")).bottom();
    return std::max(0, lowest + 1 - metrics.descent());
}
}  // namespace Fonts

namespace Motion {
int scaled(int milliseconds) {
    return animationsFlag() ? milliseconds : 0;
}
int levelSlideMilliseconds() {
    return scaled(220);
}
void setAnimationsEnabled(bool enabled) {
    animationsFlag() = enabled;
}
bool animationsEnabled() {
    return animationsFlag();
}
}  // namespace Motion

AVBTonalBar::AVBTonalBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    setAttribute(Qt::WA_StyledBackground, false);
}

void AVBTonalBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = isDark(palette());
    painter.fillRect(rect(), dark ? QColor::fromRgbF(1, 1, 1, 0.045f) : QColor::fromRgbF(0, 0, 0, 0.035f));
    painter.fillRect(QRect(0, this->height() - 1, width(), 1),
                     dark ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor::fromRgbF(0, 0, 0, 0.08f));
}

}  // namespace tovrin
