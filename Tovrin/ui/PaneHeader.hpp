#pragma once

#include "Tovrin/ui/Chrome.hpp"

class QHBoxLayout;
class QLabel;

namespace tovrin {

// The header bar of a properties pane: the title over a monospaced one-line
// subtitle, taking all free width; whatever the pane adds to `row()` follows
// at the trailing side.
class PaneHeader : public AVBTonalBar {
    Q_OBJECT
public:
    // The bar, its title and its subtitle are named `name` + ".header",
    // ".title" and ".subtitle".
    explicit PaneHeader(const QString& name, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setTexts(const QString& title, const QString& subtitle);
    QHBoxLayout* row() const { return row_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QHBoxLayout* row_;
    QLabel* title_;
    QLabel* subtitle_;
};

}  // namespace tovrin
