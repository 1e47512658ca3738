/*
 * Cuts and wraps a text so that it fits a given pixel area, and supplies the label, colours and
 * spinner that go with it. A text is first flattened to one bounded line, then laid out with
 * QTextLayout, and shortened around an ellipsis if it needs too many lines. ElidedLabel keeps the
 * full text and repeats that path when its text, width or font changes. It also uses the path to
 * answer a layout's question about height, so measuring and drawing agree on the lines. Lengths
 * count UTF-16 units, and the cuts step aside from the middle of a surrogate pair.
 */
#include "Tovrin/ui/SheetChrome.hpp"

#include <algorithm>
#include <optional>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <QTextLayout>

#include "Tovrin/ui/Chrome.hpp"

namespace tovrin {

namespace {

const QString ellipsis = QStringLiteral("\u2026");

// The first `count` UTF-16 units, never half of a surrogate pair.
QString head(const QString& text, qsizetype count) {
    count = std::clamp<qsizetype>(count, 0, text.size());
    // A high surrogate as the last kept unit would lose its partner, so it is dropped as well. For
    // "a" followed by an emoji (3 units), a count of 2 gives just "a".
    if (count > 0 && count < text.size() && text[count - 1].isHighSurrogate()) --count;
    return text.left(count);
}

// The last `count` UTF-16 units, never half of a surrogate pair.
QString tail(const QString& text, qsizetype count) {
    count = std::clamp<qsizetype>(count, 0, text.size());
    qsizetype start = text.size() - count;
    // The mirror case of head(): a cut that would start on a low surrogate moves one unit on, so
    // the result may be one shorter than asked.
    if (start > 0 && start < text.size() && text[start].isLowSurrogate()) ++start;
    return text.mid(start);
}

// The ellipsis comes on top of `count`, so the result has up to `count` + 1 units. In the middle
// mode an odd count favours the head: 5 keeps 3 units in front and 2 behind. The ellipsis is added
// even when nothing was cut, so callers decide first whether the text needs shortening.
QString keep(const QString& text, qsizetype count, Qt::TextElideMode mode) {
    switch (mode) {
        case Qt::ElideLeft:
            return ellipsis + tail(text, count);
        case Qt::ElideMiddle:
            return head(text, count - count / 2) + ellipsis + tail(text, count / 2);
        default:
            return head(text, count) + ellipsis;
    }
}

// `text` wrapped at `width`, lines joined by "\n"; none when it needs more
// than `maxLines` lines.
std::optional<QString> wrapped(const QString& text, const QFont& font, int width, int maxLines) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The line has no extent until it is given a width, so this must come before its start and
        // length are read.
        line.setLineWidth(width);
        // Tested before the line is stored: with `maxLines` 2, the creation of a third line proves
        // that the text does not fit.
        if (lines.size() == maxLines) {
            layout.endLayout();
            return std::nullopt;
        }
        // Spaces at a break belong to the line before it and are trimmed, though a part is never
        // trimmed below one character.
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.size() > 1 && part.back() == QLatin1Char(' ')) part.chop(1);
        lines << part;
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

namespace SheetColours {

QColor primary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}
QColor secondary(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}
QColor accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}
QColor warnOrange() {
    return QColor(255, 149, 0);
}
QColor failRed() {
    return QColor(255, 59, 48);
}
QColor panelFill(const QPalette& palette) {
    return isDark(palette) ? QColor::fromRgbF(1, 1, 1, 0.045f) : QColor::fromRgbF(0, 0, 0, 0.035f);
}

QColor hairline(const QPalette& palette) {
    return isDark(palette) ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor::fromRgbF(0, 0, 0, 0.08f);
}

QColor withOpacity(QColor colour, double opacity) {
    // The opacities multiply, so a colour that is already translucent becomes fainter: alpha 0.5
    // with opacity 0.4 gives 0.2.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    // Labels, text views and buttons draw from different palette roles, so all three are set. The
    // other roles keep the widget's current values.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

}  // namespace SheetColours

namespace SheetText {

QString oneLine(const QString& text, qsizetype maxLength) {
    // One unit is set aside for the ellipsis: with `maxLength` 6 a text of 10 keeps 3 + 2 units
    // and "…". Cutting first also bounds the work of the replacements below.
    QString line = text.size() > maxLength ? keep(text, std::max<qsizetype>(0, maxLength - 1), Qt::ElideMiddle) : text;
    // Done before the single characters, so that a CR LF pair becomes one space and not two.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : line) {
        switch (c.unicode()) {
            case u'\n':
            case u'\r':
            case u'\v':
            case u'\f':
            case 0x0085:
            case 0x2028:
            case 0x2029:
                c = QLatin1Char(' ');
                break;
            default:
                break;
        }
    }
    return line;
}

QString mnemonicSafe(const QString& text) {
    QString safe = text;
    safe.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return safe;
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    constexpr qsizetype longest = 2000;
    // Cut before escaping, so that the cut cannot split an entity such as "&amp;". The limit
    // therefore applies to the plain text, and the markup may be longer.
    const QString shown = text.size() > longest ? keep(text, longest - 1, Qt::ElideMiddle) : text;
    // Marked up on purpose: the escaped text is then shown exactly as it is.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + shown.toHtmlEscaped() + QStringLiteral("</p>");
}

QString elided(const QString& text, const QFont& font, int width, int maxLines, Qt::TextElideMode mode) {
    if (width <= 0 || maxLines <= 0) return {};
    // No line holds more characters than it has pixels, so this much is enough.
    const qsizetype enough = std::max<qsizetype>(256, static_cast<qsizetype>(width) * maxLines);
    const QString flat = oneLine(text, enough);
    if (auto fits = wrapped(flat, font, width, maxLines)) return *fits;
    // QFontMetrics would return the text uncut for ElideNone, so overflowing text is elided on the
    // right instead.
    if (mode == Qt::ElideNone) mode = Qt::ElideRight;
    if (maxLines == 1) return QFontMetrics(font).elidedText(flat, mode, width);
    // The most characters that still fit, found by halving.
    qsizetype low = 0, high = flat.size();
    QString best = ellipsis;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (auto fits = wrapped(keep(flat, middle, mode), font, width, maxLines)) {
            best = *fits;
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return best;
}

}  // namespace SheetText

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent, bool wrap) {
    auto* label = new QLabel(text, parent);
    // QLabel's default format guesses whether a text is rich text, so plain text has to be set
    // explicitly.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    return label;
}

ElidedLabel::ElidedLabel(int maxLines, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), maxLines_(std::max(1, maxLines)), mode_(mode) {
    setTextFormat(Qt::PlainText);
    // The line breaks come from SheetText::elided(), so QLabel must not wrap a second time. The
    // height-for-width flag below tells layouts that the height depends on the width they give.
    setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    setToolTip(SheetText::plainToolTip(full_));
    // The shown lines are redone for the present width. The geometry update then lets the layout
    // ask for new hints, which depend on the full text and not on the shown one.
    relayout();
    updateGeometry();
}

void ElidedLabel::setPreferredWidth(int width) {
    preferredWidth_ = width;
    updateGeometry();
}

void ElidedLabel::relayout() {
    const QString shown = SheetText::elided(full_, font(), contentsRect().width(), maxLines_, mode_);
    // Setting a QLabel's text also invalidates its geometry, so an unchanged result stops here and
    // does not start another round of layout after each resize.
    if (shown != text()) setText(shown);
}

// Works out the lines for a width that is only proposed, leaving the shown text alone. An empty
// text, or a width used up by the margins, still gets the height of one line.
int ElidedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    const QString shown = SheetText::elided(full_, font(), inner, maxLines_, mode_);
    // Measured as the label draws its lines, which may lie further apart
    // than the font's line spacing.
    const QFontMetrics metrics(font());
    const int drawn =
        shown.isEmpty()
            ? metrics.lineSpacing()
            : metrics.boundingRect(QRect(0, 0, std::max(inner, 1), QWIDGETSIZE_MAX / 2), Qt::AlignLeft, shown).height();
    return std::max(drawn, metrics.lineSpacing()) + Fonts::inkBelowDescent(font()) + margins.top() + margins.bottom();
}

QSize ElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int natural = fontMetrics().horizontalAdvance(SheetText::oneLine(full_, 1024));
    // The spare pixel keeps rounding from eliding a text that just fits. With the default
    // preferred width, a natural width of 120 gives 121 and one of 500 gives 360, before margins.
    const int width = std::min(natural + 1, preferredWidth_) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    // Room for the ellipsis on a single line, so that a layout may squeeze the label far below its
    // text's width.
    return {fontMetrics().horizontalAdvance(ellipsis) + margins.left() + margins.right(),
            fontMetrics().lineSpacing() + Fonts::inkBelowDescent(font()) + margins.top() + margins.bottom()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) relayout();
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(32, 32);
    // A step of 30 degrees every 40 ms makes 12 steps, or 480 ms, a turn. The timer is first
    // started by showEvent().
    timer_.setInterval(40);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) {
    timer_.start();
}

void Spinner::hideEvent(QHideEvent*) {
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 3-pixel pen reaches 1.5 pixels beyond the ring's outline, so the inset keeps the stroke
    // inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
    QColor track = SheetColours::primary(palette());
    track.setAlphaF(0.12f);
    painter.setPen(QPen(track, 3));
    painter.drawEllipse(ring);
    // The moving arc covers 100 degrees over the faint track. Its start angle is negated so that a
    // growing `angle_` turns it clockwise.
    painter.setPen(QPen(SheetColours::secondary(palette()), 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise.
    painter.drawArc(ring, -angle_ * 16, 100 * 16);
}

}  // namespace tovrin
