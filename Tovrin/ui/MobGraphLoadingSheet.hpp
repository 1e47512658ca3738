#pragma once

#include <QWidget>

#include "Tovrin/model/MobGraphLoadingSheetViewModel.hpp"

class QLabel;
class QPushButton;

namespace tovrin {

class ElidedLabel;

// The mob-graph dialog's page while a listing runs: a spinner, what is being
// resolved, the running phase, a note and "Cancel" (Escape too). Like the
// result pages it is never smaller than 1100 × 640, so the dialog cannot be
// made smaller whatever page it shows.
class MobGraphLoadingSheet : public QWidget {
    Q_OBJECT
public:
    explicit MobGraphLoadingSheet(QWidget* parent = nullptr);

    // The host's values; shown without calling the action.
    void setInputs(MobGraphLoadingSheetViewModel::Inputs inputs);
    const MobGraphLoadingSheetViewModel& viewModel() const { return model_; }

    ElidedLabel* titleLabel() const { return title_; }
    ElidedLabel* phaseLabel() const { return phase_; }
    QLabel* noteLabel() const { return note_; }
    QPushButton* cancelButton() const { return cancel_; }
    QWidget* spinner() const { return spinner_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    MobGraphLoadingSheetViewModel model_;
    QWidget* spinner_;
    ElidedLabel* title_;
    ElidedLabel* phase_;
    QLabel* note_;
    QPushButton* cancel_;
};

}  // namespace tovrin
