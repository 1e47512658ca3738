#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>

#include "avb/AVBEnumerations.hpp"

// The small controls of a bin property row: the schema mark, the round link
// button, text buttons (viewer buttons and reference chips) and the pickers.
namespace tovrin {

// 3 × 12, green for a property the class defines, amber for any other.
class AVBSchemaMark : public QWidget {
    Q_OBJECT
public:
    explicit AVBSchemaMark(bool isSchema, QWidget* parent = nullptr);
    bool isSchema() const { return isSchema_; }
    void setSchema(bool isSchema);
    // The fill: the mark's colour at opacity 0.85.
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isSchema_;
};

// A circled arrow in a 22 × 22 circle, tinted with the accent colour while
// the pointer is over it; its help text is also its accessible name.
class AVBGoLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    AVBGoLinkButton(const QString& helpText, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovering_ = false;
};

// A text that acts as a button: a value viewer's "list(3)" with an eye after
// it, or a reference chip "#3"; the text in the accent colour.
class TextButton : public QAbstractButton {
    Q_OBJECT
public:
    TextButton(const QString& text, const QFont& font, bool withEye, const QString& helpText,
               std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool withEye_;
};

// The value viewer's button: the label in the monospaced body font and an eye.
TextButton* makeValueViewerButton(const QString& label, const QString& helpText, std::function<void()> action,
                                  QWidget* parent = nullptr);

// A picker in a row of a scrolling list: the wheel scrolls the list, never
// the picker's choice, which only a click writes.
class RowPicker : public QComboBox {
    Q_OBJECT
public:
    explicit RowPicker(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A menu picker over an enumerated int: "label (raw)" items, a stored code
// outside the cases last as "raw (n)".
class EnumIntPicker : public RowPicker {
    Q_OBJECT
public:
    EnumIntPicker(const std::vector<avb::AVBEnumCase>& cases, std::int32_t current,
                  std::function<void(std::int32_t)> onSelect, QWidget* parent = nullptr);
};

// A menu picker over texts: the presets, the stored text first when it is
// none of them. Also the bool picker, over "false" and "true".
class EnumStringPicker : public RowPicker {
    Q_OBJECT
public:
    EnumStringPicker(const std::vector<std::string>& presets, const std::string& current,
                     std::function<void(const std::string&)> onSelect, QWidget* parent = nullptr);
};

}  // namespace tovrin
