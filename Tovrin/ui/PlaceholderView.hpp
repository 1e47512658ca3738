#pragma once

#include <QLabel>
#include <QWidget>

namespace tovrin {

// The empty state of a pane: a title and an explanatory line, centred
// vertically at the leading edge.
class PlaceholderView : public QWidget {
    Q_OBJECT
public:
    PlaceholderView(const QString& title, const QString& detail, QWidget* parent = nullptr);
    QString title() const { return title_->text(); }
    QString detail() const { return detail_->text(); }
    void setTitle(const QString& title);
    void setDetail(const QString& detail);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();
    QLabel* title_;
    QLabel* detail_;
};

}  // namespace tovrin
