#include "Tovrin/ui/MobGraphDialog.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Tovrin/model/AAFMobGraphSheet.hpp"
#include "Tovrin/model/AVBMobGraphSheet.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/MobGraphLoadingSheetViewModel.hpp"
#include "Tovrin/model/MobGraphSheetViewModel.hpp"
#include "Tovrin/ui/MobGraphLoadingSheet.hpp"
#include "Tovrin/ui/MobGraphSheet.hpp"

namespace tovrin {

namespace {

// What both result pages are given alike; only the jump differs.
template <typename Sheet>
typename Sheet::Inputs resultInputs(const QPointer<DocumentModel>& model, const typename Sheet::Resolve& resolve,
                                    std::vector<typename Sheet::Graph::TrackChoice> tracks) {
    typename Sheet::Inputs inputs;
    inputs.title = model->mobGraphTitle().toStdString();
    inputs.resolve = resolve;
    inputs.tracks = std::move(tracks);
    // The picker shows what the model holds: a choice the model refuses
    // leaves the old track shown.
    inputs.selectedTrackIndex = {[model]() -> std::int64_t { return model ? model->mobGraphTrackIndex() : 0; },
                                 [model](std::int64_t index) {
                                     if (model) model->selectMobGraphTrack(index);
                                 }};
    inputs.isBusy = model->mobGraphBusy();
    inputs.busyPhase = model->mobGraphPhase().toStdString();
    inputs.onClose = [model] {
        if (model) model->cancelMobGraph();
    };
    inputs.onEnrichSegment = [model](const std::string& id) {
        if (model) model->resolveMobGraphSegment(id);
    };
    inputs.onResolveAll = [model] {
        if (model) model->resolveAllMobGraphSegments();
    };
    return inputs;
}

}  // namespace

MobGraphDialog::MobGraphDialog(DocumentModel* model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("mobGraph");
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    pages_->setObjectName("mobGraph.pages");
    loading_ = new MobGraphLoadingSheet(pages_);
    avb_ = new MobGraphSheet(nullptr, pages_);
    avb_->setObjectName("mobGraph.avb");
    aaf_ = new MobGraphSheet(nullptr, pages_);
    aaf_->setObjectName("mobGraph.aaf");
    pages_->addWidget(loading_);
    pages_->addWidget(avb_);
    pages_->addWidget(aaf_);
    layout->addWidget(pages_);

    connect(this, &QDialog::finished, this, &MobGraphDialog::dismissed);
    // Only the sheet's own fields make it follow the model again, so a
    // banner or a status does not rebuild a large result.
    const auto markStale = [this] { stale_ = true; };
    for (auto signal : {&DocumentModel::showMobGraphChanged, &DocumentModel::mobGraphTitleChanged,
                        &DocumentModel::mobGraphResolveChanged, &DocumentModel::aafMobGraphResolveChanged,
                        &DocumentModel::mobGraphBusyChanged, &DocumentModel::mobGraphPhaseChanged,
                        &DocumentModel::mobGraphTracksChanged, &DocumentModel::aafMobGraphTracksChanged,
                        &DocumentModel::mobGraphTrackIndexChanged})
        connect(model, signal, this, markStale);
    connect(model, &DocumentModel::changed, this, &MobGraphDialog::apply);
    apply();
}

QWidget* MobGraphDialog::shownPage() const {
    return isVisible() ? pages_->currentWidget() : nullptr;
}

void MobGraphDialog::apply() {
    if (!model_ || !stale_) return;
    stale_ = false;
    if (!model_->showMobGraph()) {
        if (isVisible()) QDialog::done(QDialog::Rejected);
        return;
    }
    const bool opening = !isVisible();
    if (opening) {
        // Each opening lists anew: what the last one selected and dug says
        // nothing about the new result, even for the same track.
        avb_->startOver();
        aaf_->startOver();
    }
    showPage();
    if (opening) {
        focusBefore_ = QApplication::focusWidget();
        // The first time at the result pages' ideal size, as far as the
        // screen allows; then as the user left it.
        if (!sized_) {
            sized_ = true;
            QSize size(MobGraphSheetViewModel::idealWidth, MobGraphSheetViewModel::idealHeight);
            if (const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen())
                size = size.boundedTo(screen->availableSize());
            resize(size.expandedTo(minimumSizeHint()));
        }
        open();
    }
}

void MobGraphDialog::showPage() {
    setWindowTitle(model_->mobGraphTitle());
    const QPointer<DocumentModel> model = model_;
    // A jump closes the sheet before it moves the browser; a closed sheet
    // keeps its page as it was, so the link that jumps outlives its click.
    if (const auto* resolve = model_->aafMobGraphResolveValue()) {
        auto inputs = resultInputs<AAFMobGraphSheet>(model, *resolve, model_->aafMobGraphTrackChoices());
        inputs.pathTitle = [model](const std::string& path) { return model ? model->aafTitle(path) : std::string(); };
        inputs.onJump = [model](const std::string& path) {
            if (!model) return;
            model->closeMobGraph();
            model->selectAAFMobGraphPath(path, true);
        };
        aaf_->setInputs(std::move(inputs));
        pages_->setCurrentWidget(aaf_);
    } else if (const auto* resolve = model_->mobGraphResolveValue()) {
        auto inputs = resultInputs<AVBMobGraphSheet>(model, *resolve, model_->mobGraphTrackChoices());
        inputs.onJump = [model](std::uint32_t object) {
            if (!model) return;
            model->closeMobGraph();
            model->selectMobGraphObject(object, true);
        };
        avb_->setInputs(std::move(inputs));
        pages_->setCurrentWidget(avb_);
    } else {
        loading_->setInputs({model_->mobGraphTitle().toStdString(),
                             MobGraphLoadingSheetViewModel::phaseShown(model_->mobGraphPhase().toStdString()), [model] {
                                 if (model) model->cancelMobGraph();
                             }});
        pages_->setCurrentWidget(loading_);
    }
}

void MobGraphDialog::reject() {
    if (model_ && model_->showMobGraph()) model_->cancelMobGraph();
    // The model's cancel closes the sheet; should it not, it closes here.
    if (isVisible()) QDialog::reject();
}

void MobGraphDialog::dismissed() {
    if (model_) {
        model_->mobGraphDismissed();
        model_->setShowMobGraph(false);
    }
    // The list that opened the sheet has the keyboard again.
    if (QWidget* before = focusBefore_; before && before->isVisible()) {
        before->activateWindow();
        before->setFocus(Qt::OtherFocusReason);
    }
    focusBefore_ = nullptr;
}

}  // namespace tovrin
