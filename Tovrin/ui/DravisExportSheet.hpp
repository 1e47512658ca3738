#pragma once

#include <vector>

#include <QDialog>

#include "Tovrin/model/DravisExportSheetViewModel.hpp"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace tovrin {

class ElidedLabel;

// The sheet in which the user settles one OTIO or marker export: the
// composition, for the OTIO project the track and the marker options, then
// "Cancel" or "Export…". The host shows it with `open()` while its
// presentation binding is true and hides it when the binding turns false.
class DravisExportSheet : public QDialog {
    Q_OBJECT
public:
    explicit DravisExportSheet(QWidget* parent = nullptr);

    // The host's values; shown in place without calling any binding or action.
    void setInputs(DravisExportSheetViewModel::Inputs inputs);
    const DravisExportSheetViewModel& viewModel() const { return model_; }

    QLabel* headline() const { return headline_; }
    QLabel* noCompositionsNote() const { return noCompositions_; }
    ElidedLabel* compositionLabel() const { return compositionLabel_; }
    QComboBox* compositionPicker() const { return compositionPicker_; }
    QLabel* limitationNote() const { return limitationNote_; }
    // The buttons of the tracks shown, in order.
    std::vector<QRadioButton*> trackButtons() const;
    QLabel* segmentLine() const { return segmentLine_; }
    QLabel* noTracksNote() const { return noTracks_; }
    QCheckBox* eventMarkersBox() const { return eventMarkers_; }
    QCheckBox* sequenceMarkersBox() const { return sequenceMarkers_; }
    QCheckBox* clipMarkersBox() const { return clipMarkers_; }
    QFrame* divider() const { return divider_; }
    QCheckBox* subCapBox() const { return subCap_; }
    QLabel* subCapExplanation() const { return subCapExplanation_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* exportButton() const { return export_; }

    // The widget that shows an element; null for the headline's neighbours
    // that have none of their own.
    QWidget* elementWidget(DravisExportSheetViewModel::Element element) const;

public slots:
    // Closing by the window manager: reports the sheet dismissed, once; the
    // host then hides it.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Element = DravisExportSheetViewModel::Element;
    void apply();
    void applyLook();
    void applyCompositions();
    void applyTracks();
    QCheckBox* toggleBox(Element element) const;

    DravisExportSheetViewModel model_;
    QLabel* headline_;
    QLabel* noCompositions_;
    ElidedLabel* compositionLabel_;
    QWidget* compositionRow_;
    QComboBox* compositionPicker_;
    QLabel* limitationNote_;
    QWidget* trackRow_;
    QButtonGroup* trackGroup_;
    QVBoxLayout* trackLayout_;
    std::vector<QRadioButton*> trackButtons_;
    std::size_t tracksShown_ = 0;
    QLabel* segmentLine_;
    QLabel* noTracks_;
    QCheckBox* eventMarkers_;
    QCheckBox* sequenceMarkers_;
    QCheckBox* clipMarkers_;
    QFrame* divider_;
    QWidget* subCapBlock_;
    QCheckBox* subCap_;
    QLabel* subCapExplanation_;
    QWidget* buttonRow_;
    QPushButton* cancel_;
    QPushButton* export_;
};

}  // namespace tovrin
