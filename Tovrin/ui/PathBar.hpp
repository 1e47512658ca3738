#pragma once

#include <QList>
#include <QStringList>

#include "Tovrin/ui/Chrome.hpp"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace tovrin {

// The bar over every browser's level: Back, then one crumb per level from
// the root, the last being the current one. A path too long for the bar
// folds the levels after the root into "…", then shortens the root's and
// the current level's titles, which share the room; the root's crumb always
// shows its name.
class PathBar : public AVBTonalBar {
    Q_OBJECT
public:
    explicit PathBar(QWidget* parent = nullptr);

    QToolButton* backButton() const { return back_; }
    // Every level's crumb, also those folded away (hidden).
    QList<QToolButton*> crumbs() const;
    // The "…" that stands for the folded levels, its tool tip naming them;
    // null for a path of fewer than three levels.
    QLabel* ellipsis() const { return ellipsis_; }
    void setBackEnabled(bool enabled);
    // Titles from the root down; the last is the current level.
    void setCrumbs(const QStringList& titles);

signals:
    void backClicked();
    void crumbClicked(int index);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void styleBackButton();
    void rebuildCrumbs();
    QLabel* makeSeparator();
    int crumbsWidth() const;
    void fitCrumbs();

    QToolButton* back_;
    QScrollArea* crumbScroll_;
    QWidget* crumbHost_;
    QHBoxLayout* crumbLayout_;
    QStringList titles_;
    QList<QLabel*> separators_;  // before each crumb; null before the root
    QLabel* ellipsis_ = nullptr;
    QLabel* ellipsisSeparator_ = nullptr;
};

}  // namespace tovrin
