#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "Tovrin/model/ToastItem.hpp"

class QLabel;
class QToolButton;
class QVBoxLayout;
#include "Tovrin/model/DocumentModel.hpp"

namespace tovrin {

// One banner: the kind's symbol and colour, the title, the message, and a
// close control; a click anywhere on it dismisses it.
class ToastBannerView : public QWidget {
    Q_OBJECT
public:
    ToastBannerView(const ToastItem& toast, QWidget* parent = nullptr);
    const QUuid& toastId() const { return id_; }

signals:
    void dismissRequested(const QUuid& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLook();
    QUuid id_;
    ToastKind kind_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* message_ = nullptr;
    QToolButton* close_;
};

// The banners of the model, oldest on top, in the window's top-trailing
// corner; lets clicks through while there are none.
class ToastStackView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 340;
    explicit ToastStackView(DocumentModel* model, QWidget* parent = nullptr);
    // Keeps the stack in the corner of its parent.
    void place();

private:
    void sync();
    QPointer<DocumentModel> model_;
    QVBoxLayout* layout_;
    std::vector<QUuid> shown_;
};

}  // namespace tovrin
