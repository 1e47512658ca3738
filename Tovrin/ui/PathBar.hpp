#pragma once

#include <QList>
#include <QStringList>

#include "Tovrin/ui/Chrome.hpp"

class QHBoxLayout;
class QScrollArea;
class QToolButton;

namespace tovrin {

// The bar over every browser's level: Back, then one crumb per level from
// the root, the last being the current one; the deepest crumb stays in view.
class PathBar : public AVBTonalBar {
    Q_OBJECT
public:
    explicit PathBar(QWidget* parent = nullptr);

    QToolButton* backButton() const { return back_; }
    QList<QToolButton*> crumbs() const;
    void setBackEnabled(bool enabled);
    // Titles from the root down; the last is the current level.
    void setCrumbs(const QStringList& titles);

signals:
    void backClicked();
    void crumbClicked(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void styleBackButton();
    void rebuildCrumbs();

    QToolButton* back_;
    QScrollArea* crumbScroll_;
    QWidget* crumbHost_;
    QHBoxLayout* crumbLayout_;
    QStringList titles_;
};

}  // namespace tovrin
