#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QTimer>

#include <string_view>

class QPalette;

// What the sheets share beyond the window's chrome: their colour words, and
// the rules that keep a document's texts plain and bounded wherever a sheet
// shows them (labels, buttons, tool tips, table cells).
namespace tovrin {

namespace SheetColours {
// Text in the primary colour.
QColor primary(const QPalette& palette);
// The palette's placeholder-text colour.
QColor secondary(const QPalette& palette);
// The palette's highlight colour, in place of an accent colour.
QColor accent(const QPalette& palette);
// Fixed, whatever the look.
QColor warnOrange();
QColor failRed();
// Behind the sheets' panels: a faint tint of the look's foreground.
QColor panelFill(const QPalette& palette);
// The edge of a panel.
QColor hairline(const QPalette& palette);
// `colour` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor colour, double opacity);
// Sets the colour a widget's own text is drawn in.
void setTextColour(QWidget* widget, const QColor& colour);
}  // namespace SheetColours

namespace SheetText {
// A model's UTF-8 text.
inline QString fromModel(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
// Line breaks of every kind become spaces; a text longer than `maxLength`
// UTF-16 units keeps its two ends around "…".
QString oneLine(const QString& text, qsizetype maxLength = 4096);
// "&" doubled, so that a button, radio button or check box never takes a
// document's text as a shortcut mark.
QString mnemonicSafe(const QString& text);
// A tool tip that shows `text` as it is, never as markup; a very long text
// is cut in the middle.
QString plainToolTip(const QString& text);
// `text` on one line laid out in at most `maxLines` lines of `width`
// pixels, lines joined by "\n"; what does not fit is elided by `mode`.
QString elided(const QString& text, const QFont& font, int width, int maxLines, Qt::TextElideMode mode);
}  // namespace SheetText

// A label that shows `text` as it is, never as markup, in `font`; wrapped
// onto as many lines as it needs when `wrap` is set.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent, bool wrap = false);

// A label of plain text that shows a document's text on at most `maxLines`
// lines of its width, elided by `mode`, with the whole text as its tool tip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(int maxLines = 1, Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // The preferred width, which the whole text may exceed.
    void setPreferredWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    QString full_;
    int maxLines_;
    Qt::TextElideMode mode_;
    int preferredWidth_ = 360;
};

// An indeterminate circular spinner, 32 wide; it turns only while it is shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

}  // namespace tovrin
