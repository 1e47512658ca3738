/*
 * Draws and wires the small controls that sit in a property row. The two button kinds paint
 * themselves and run a stored action when clicked, while the schema mark only paints and names
 * itself for accessibility. The pickers fill their items once in the constructor and afterwards
 * report what the user picks through a callback. None of these controls keeps or changes the
 * property value itself, so whoever supplies the callback does the writing.
 */
#include "Tovrin/ui/PropertyRowParts.hpp"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/SheetChrome.hpp"

namespace tovrin {

namespace {

// An eye: an almond outline with a pupil, `size` points wide.
void drawEye(QPainter& p, const QRectF& box, const QColor& colour) {
    // A quadratic curve reaches only halfway to its control point, so control points a full h
    // above and below the centre give an outline h high in all. At a width of 11, h is 6.82: the
    // lids rise 3.41 either side of the centre and the pupil has a radius of 1.76.
    const qreal w = box.width(), h = w * 0.62;
    const QPointF c = box.center();
    QPainterPath outline;
    outline.moveTo(c.x() - w / 2, c.y());
    outline.quadTo(c.x(), c.y() - h, c.x() + w / 2, c.y());
    outline.quadTo(c.x(), c.y() + h, c.x() - w / 2, c.y());
    p.setPen(QPen(colour, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, w * 0.16, w * 0.16);
}

constexpr int eyeSize = 11;
constexpr int eyeSpacing = 6;

}  // namespace

// The member starts as the opposite of the argument so that setSchema sees a change and sets the
// accessible name. Starting it with the same value would make that call return early and leave the
// mark unnamed.
AVBSchemaMark::AVBSchemaMark(bool isSchema, QWidget* parent) : QWidget(parent), isSchema_(!isSchema) {
    setFixedSize(3, 12);
    setSchema(isSchema);
}

void AVBSchemaMark::setSchema(bool isSchema) {
    if (isSchema == isSchema_) return;
    isSchema_ = isSchema;
    setAccessibleName(isSchema ? QStringLiteral("Schema property") : QStringLiteral("Extra property"));
    update();
}

QColor AVBSchemaMark::fill() const {
    QColor colour = isSchema_ ? Palette::schemaGreen() : Palette::extraAmber();
    colour.setAlphaF(0.85f);
    return colour;
}

void AVBSchemaMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill());
    p.drawRoundedRect(QRectF(rect()), 1.5, 1.5);
}

AVBGoLinkButton::AVBGoLinkButton(const QString& helpText, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
    setToolTip(helpText);
    setAccessibleName(helpText);
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
    // Clicking the button does not take the keyboard, so a text field being edited gets no
    // focus-out from it and keeps its typed text uncommitted.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

QSize AVBGoLinkButton::sizeHint() const {
    return QSize(22, 22);
}

void AVBGoLinkButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AVBGoLinkButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void AVBGoLinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = SheetColours::accent(palette());
    if (hovering_) {
        QColor halo = accent;
        halo.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(QRectF(rect()));
    }
    // The symbol: a 13-point circle with an arrow pointing right.
    const QColor ink = hovering_ ? accent : Palette::secondary(palette());
    // A margin of 4.5 on both sides of 13 fills the 22 box and puts the centre at (11, 11). The
    // shaft then runs from 7.8 to 14.2, and both strokes of the head meet at 14.4.
    const QRectF circle(4.5, 4.5, 13, 13);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    const QPointF c = circle.center();
    p.drawLine(QPointF(c.x() - 3.2, c.y()), QPointF(c.x() + 3.2, c.y()));
    p.drawLine(QPointF(c.x() + 0.6, c.y() - 2.8), QPointF(c.x() + 3.4, c.y()));
    p.drawLine(QPointF(c.x() + 0.6, c.y() + 2.8), QPointF(c.x() + 3.4, c.y()));
}

TextButton::TextButton(const QString& text, const QFont& font, bool withEye, const QString& helpText,
                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), withEye_(withEye) {
    setText(text);
    setFont(font);
    setToolTip(helpText);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

// Must agree with the positions in paintEvent. A text 40 wide with an eye asks for 40 + 6 + 11 + 2
// = 59: the text starts at 1, the eye covers 47 to 58, and one pixel is left at the right edge.
QSize TextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(text()) + (withEye_ ? eyeSpacing + eyeSize : 0);
    return QSize(width + 2, std::max(metrics.height(), withEye_ ? eyeSize : 0) + 2);
}

void TextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ink = SheetColours::accent(palette());
    // Only the text darkens while pressed; the eye keeps its secondary colour.
    if (isDown()) ink = ink.darker(130);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    p.setFont(font());
    p.setPen(ink);
    p.drawText(QRect(1, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (withEye_) {
        const QRectF box(1 + textWidth + eyeSpacing, (height() - eyeSize) / 2.0, eyeSize, eyeSize);
        drawEye(p, box, Palette::secondary(palette()));
    }
}

// The fixed-pitch system font takes the body font's point size, so the label matches the text
// around it. The parent owns the button; without one, the caller does.
TextButton* makeValueViewerButton(const QString& label, const QString& helpText, std::function<void()> action,
                                  QWidget* parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(Fonts::body().pointSizeF());
    auto* button = new TextButton(label, font, true, helpText, std::move(action), parent);
    button->setObjectName("row.viewerButton");
    return button;
}

RowPicker::RowPicker(QWidget* parent) : QComboBox(parent) {
    setObjectName("row.picker");
    // Strong focus takes in Tab and clicks but not the wheel, which a combo box accepts by
    // default.
    setFocusPolicy(Qt::StrongFocus);
}

void RowPicker::wheelEvent(QWheelEvent* event) {
    // An ignored event travels on to the parent widget, which is how the list gets to scroll.
    event->ignore();
}

// The cases must already include the current code, since no item is added for it here. Without a
// match the combo box stays on its first item.
EnumIntPicker::EnumIntPicker(const std::vector<avb::AVBEnumCase>& cases, std::int32_t current,
                             std::function<void(std::int32_t)> onSelect, QWidget* parent)
    : RowPicker(parent) {
    for (const auto& c : cases) {
        addItem(QString::fromStdString(c.displayLabel()), QVariant(c.raw));
        if (c.raw == current) setCurrentIndex(count() - 1);
    }
    // The activated signal comes from a user's choice only, so selecting an index in code calls
    // nothing back. It also fires when the user picks the item already shown, so onSelect can
    // receive an unchanged value.
    connect(this, &QComboBox::activated, this, [this, onSelect = std::move(onSelect)](int index) {
        if (onSelect && index >= 0) onSelect(itemData(index).toInt());
    });
}

// Works like the int picker, but the item text is itself the value, so what is displayed must be
// exactly what is to be stored. As there, the current text has to be among the presets to be
// shown.
EnumStringPicker::EnumStringPicker(const std::vector<std::string>& presets, const std::string& current,
                                   std::function<void(const std::string&)> onSelect, QWidget* parent)
    : RowPicker(parent) {
    for (const auto& text : presets) {
        addItem(QString::fromStdString(text));
        if (text == current) setCurrentIndex(count() - 1);
    }
    connect(this, &QComboBox::activated, this, [this, onSelect = std::move(onSelect)](int index) {
        if (onSelect && index >= 0) onSelect(itemText(index).toStdString());
    });
}

}  // namespace tovrin
