#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Tovrin/model/AAFMobGraphSheet.hpp"
#include "Tovrin/model/AVBMobGraphSheet.hpp"
#include "Tovrin/model/MobGraphSheetViewModel.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace tovrin {

class ElidedLabel;
class MobGraphScrollTable;
class Scheduler;

// A result page of the mob-graph dialog, for a bin's mob graph or an AAF
// file's: the header with the track picker, "Resolve all" and "Done"; the
// timing and counts lines; the segments table; the dig panel of the selected
// segment; the descriptors and MobID peers of an inspected mob; and, while a
// job runs, the busy overlay over the disabled page below the header. "Done",
// Return, Enter and Escape close the sheet, also while a job runs.
class MobGraphSheet : public QWidget {
    Q_OBJECT
public:
    // `scheduler` runs the segments table's focus claim; a timer without one.
    explicit MobGraphSheet(std::shared_ptr<Scheduler> scheduler = nullptr, QWidget* parent = nullptr);
    ~MobGraphSheet() override;

    // The host's values. A new result of the same track updates the changed
    // rows in place. The one action applying them may call is the dig of
    // the selected segment, when unresolved and nothing runs.
    void setInputs(MobGraphSheetViewModel::Inputs inputs);
    void setInputs(AVBMobGraphSheet::Inputs inputs) { setInputs(AVBMobGraphSheet::sheetInputs(std::move(inputs))); }
    void setInputs(AAFMobGraphSheet::Inputs inputs) { setInputs(AAFMobGraphSheet::sheetInputs(std::move(inputs))); }
    // A new opening of the sheet: the next inputs select and dig as on the
    // first showing, though they may show the track the last opening showed.
    void startOver() { model_.startOver(); }
    // Shows a media file in the file manager; the desktop's by default.
    void setRevealer(std::function<void(const std::string&)> revealer);

    const MobGraphSheetViewModel& viewModel() const { return model_; }
    QSize sizeHint() const override;

    // The parts, for tests.
    ElidedLabel* titleLabel() const { return title_; }
    ElidedLabel* summaryLabel() const { return summary_; }
    QComboBox* trackPicker() const { return picker_; }
    QPushButton* resolveAllButton() const { return resolveAll_; }
    QPushButton* doneButton() const { return done_; }
    QWidget* timingLine() const { return timingRow_; }
    QLabel* timingLabel() const { return timingText_; }
    QToolButton* timingButton() const { return timingButton_; }
    std::vector<QLabel*> countsLabels() const { return {clips_, gaps_, hint_}; }
    MobGraphScrollTable* segmentsTable() const { return segments_; }
    MobGraphScrollTable* hopsTable() const { return hops_; }
    MobGraphScrollTable* descriptorsTable() const { return descriptors_; }
    MobGraphScrollTable* peersTable() const { return peers_; }
    QWidget* descriptorsSection() const { return descriptorsSection_; }
    QWidget* peersSection() const { return peersSection_; }
    ElidedLabel* digTitleLabel() const { return digTitle_; }
    QLabel* digMessageLabel() const { return digMessage_; }
    QWidget* digResolvedPart() const { return digResolved_; }
    // The chain's nodes in order (the status chip not among them).
    const std::vector<QToolButton*>& chainNodes() const { return chainNodes_; }
    QToolButton* statusChip() const { return statusChip_; }
    QToolButton* jumpAtomButton() const { return jumpAtom_; }
    QToolButton* revealButton() const { return reveal_; }
    // What the last Reveal could not show, on a line of its own; hidden when
    // there is nothing to say.
    ElidedLabel* revealMessageLabel() const { return revealMessage_; }
    // A detail pair's shown value by its label ("Path", "Notes", …); empty when hidden.
    QString detailValue(const QString& label) const;
    // The label and the value parts of that pair; none when hidden.
    std::pair<QLabel*, QLabel*> detailLabels(const QString& label) const;
    QWidget* busyOverlay() const { return overlay_; }
    QLabel* busyLabel() const { return busyLabel_; }
    QWidget* content() const { return content_; }
    // The part below the header, which a job disables.
    QWidget* body() const { return body_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class PairRow;
    class Chip;

    void buildHeader(QVBoxLayout* page);
    void buildBody(QVBoxLayout* page);
    QWidget* buildDigPanel(QWidget* parent);
    void showHeader();
    void showLines();
    void showSegments(const MobGraphSheetViewModel::Change& change);
    void showDigPanel();
    void showChain();
    void showRevealMessage();
    // Where the body lies in the sheet: what the busy overlay covers.
    QRect bodyRect() const;
    void showDetail();
    PairRow* shownPair(const QString& label) const;
    void showInspection();
    void showBusy(bool wasBusy);
    void selectionChanged();
    void applyLook();

    MobGraphSheetViewModel model_;
    std::function<void(const std::string&)> revealer_;
    QWidget* content_;
    QWidget* body_ = nullptr;
    ElidedLabel* title_;
    ElidedLabel* summary_;
    QComboBox* picker_;
    QPushButton* resolveAll_;
    QPushButton* done_;
    QWidget* timingRow_;
    QLabel* timingText_;
    QToolButton* timingButton_;
    QLabel* clips_;
    QLabel* gaps_;
    QLabel* hint_;
    MobGraphScrollTable* segments_;
    QWidget* digPanel_;
    ElidedLabel* digTitle_;
    QLabel* digMessage_;
    QWidget* digResolved_;
    QScrollArea* chainScroll_;
    QHBoxLayout* chainLayout_;
    std::vector<QToolButton*> chainNodes_;
    std::vector<QWidget*> chainWidgets_;
    std::vector<MobGraphSheetViewModel::DigNode> shownChain_;
    QToolButton* statusChip_;
    std::vector<PairRow*> firstLine_;
    PairRow* pathPair_;
    PairRow* materialPair_;
    PairRow* filePair_;
    PairRow* notesPair_;
    QToolButton* jumpAtom_;
    QToolButton* reveal_;
    ElidedLabel* revealMessage_;
    QLabel* hopsTitle_;
    MobGraphScrollTable* hops_;
    QWidget* hopsFrame_;
    QWidget* descriptorsSection_;
    MobGraphScrollTable* descriptors_;
    QWidget* peersSection_;
    MobGraphScrollTable* peers_;
    QVBoxLayout* bodyLayout_;
    QWidget* overlay_;
    QLabel* busyLabel_;
    std::vector<QLabel*> sectionTitles_;
    std::vector<QToolButton*> linkButtons_;
    QPointer<QWidget> focusBeforeBusy_;
};

}  // namespace tovrin
