#pragma once

#include <functional>
#include <vector>

#include <QToolButton>

class QMenu;

namespace tovrin {

// A round "…" button that pops up a menu of actions. The menu is built
// afresh from the items each time it opens, so it always offers what the
// latest items say.
class EllipsisMenuButton : public QToolButton {
    Q_OBJECT
public:
    // An action, or a separator when `title` is empty.
    struct Item {
        QString title;
        std::function<void()> run;
    };

    EllipsisMenuButton(const QString& helpText, const QString& accessibleName, QWidget* parent = nullptr);
    void setItems(std::vector<Item> items) { items_ = std::move(items); }
    // The menu as it would open now.
    QMenu* rebuiltMenu();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyIcon();
    std::vector<Item> items_;
    QMenu* menu_;
};

}  // namespace tovrin
