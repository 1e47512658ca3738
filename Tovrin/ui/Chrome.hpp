#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QPalette;

// What every pane and sheet shares: the four colours, the light or dark
// look, the header bar's tonal background, the fonts of the text styles and
// the level slide's timing.
namespace tovrin {

namespace Palette {

QColor schemaGreen();
QColor extraAmber();
// The secondary text colour at 0.55 and 0.35 opacity.
QColor dimmedSecondary(const QPalette& palette);
QColor faintSecondary(const QPalette& palette);
QColor secondary(const QPalette& palette);

}  // namespace Palette

// Dark when the window colour is darker than middle grey; widgets read it at
// paint time, so a palette change repaints them in the other look.
bool isDark(const QPalette& palette);

// The system font at a text style's size and weight.
namespace Fonts {
QFont body(int weight = QFont::Normal);
QFont title3(int weight = QFont::DemiBold);
QFont headline();
QFont subheadline(int weight = QFont::Normal);
QFont callout();
QFont caption(int weight = QFont::Normal);
QFont monospacedCaption();
QFont monospacedCaption2();
// Makes room under a one-line label for glyphs that reach below its font's
// descent, as the underscore does in some fonts and sizes: a key such as
// "mob_id_data" keeps its underscores. Call it once the label has its font.
void roomBelowBaseline(QWidget* label);
// How far that underscore reaches below the descent of `font`, 0 when not.
int inkBelowDescent(const QFont& font);
}  // namespace Fonts

namespace Motion {
// 0.22 s ease-in-out; every animation is instant while disabled (tests).
int levelSlideMilliseconds();
int scaled(int milliseconds);
void setAnimationsEnabled(bool enabled);
bool animationsEnabled();
}  // namespace Motion

// The background of every header bar: a faint tint with a hairline along the
// bottom; lays out whatever the caller puts in it.
class AVBTonalBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 52;
    static constexpr int sideInset = 14;
    explicit AVBTonalBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovrin
