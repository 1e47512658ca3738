/*
 * Keeps the export and About sheets in step with two flags of the document model. Each host's
 * sync() runs on the model's signals, compares the flag with what is visible and opens or hides
 * only on a difference, so repeated calls do no harm. The user's choices travel the other way,
 * through bindings that call the model's setters, which leaves the model as the one holder of the
 * state.
 */
#include "Tovrin/ui/WindowSheets.hpp"

#include "Tovrin/ui/AVBAboutView.hpp"
#include "Tovrin/ui/DravisExportSheet.hpp"

namespace tovrin {

namespace {

// A binding to one of the model's fields, through its getter and setter.
template <typename T, typename Get, typename Set>
Binding<T> bindField(const QPointer<DocumentModel>& model, Get get, Set set) {
    // Once the model is destroyed a binding reads as the default of its type: false, 0 or an empty
    // string.
    return {[model, get]() -> T { return model ? T((model.data()->*get)()) : T{}; },
            [model, set](T value) {
                // A write after the model is gone is dropped.
                if (model) (model.data()->*set)(value);
            }};
}

}  // namespace

ExportSheetHost::ExportSheetHost(DocumentModel* model, QWidget* window)
    : QObject(window), model_(model), sheet_(new DravisExportSheet(window)) {
    connect(model, &DocumentModel::changed, this, &ExportSheetHost::sync);
    // An export closes the sheet first and then asks for a file within the
    // same action: the sheet goes at once, not when the action ends.
    connect(model, &DocumentModel::showDravisExportChanged, this, &ExportSheetHost::sync);
    // The flag may already be set when the host is made.
    sync();
}

// Mixes live bindings with copies taken now. Tracks, compositions and the other plain values do
// not follow the model by themselves, so sync() has to build a new set at each change.
DravisExportSheetViewModel::Inputs ExportSheetHost::inputs() {
    DravisExportSheetViewModel::Inputs in;
    if (!model_) return in;
    DocumentModel& m = *model_;
    in.isPresented = bindField<bool>(model_, &DocumentModel::showDravisExport, &DocumentModel::setShowDravisExport);
    in.kind = m.dravisExportKind();
    in.format = m.dravisExportFormat();
    in.capabilities = m.dravisExportCapabilities();
    in.compositions = m.dravisCompositions();
    // A new composition also reloads its tracks.
    in.selectedCompositionID =
        bindField<std::string>(model_, &DocumentModel::dravisCompositionID, &DocumentModel::chooseDravisComposition);
    in.tracks = m.dravisTracks();
    in.selectedTrackIndex =
        bindField<int>(model_, &DocumentModel::dravisTrackIndex, &DocumentModel::setDravisTrackIndex);
    in.includeEventMarkers = bindField<bool>(model_, &DocumentModel::dravisIncludeEventMarkers,
                                             &DocumentModel::setDravisIncludeEventMarkers);
    in.includeSequenceMarkers = bindField<bool>(model_, &DocumentModel::dravisIncludeSequenceMarkers,
                                                &DocumentModel::setDravisIncludeSequenceMarkers);
    in.includeClipMarkers =
        bindField<bool>(model_, &DocumentModel::dravisIncludeClipMarkers, &DocumentModel::setDravisIncludeClipMarkers);
    in.subCapInfo = m.dravisSubCapInfo();
    in.includeSubCapAsMarkers = bindField<bool>(model_, &DocumentModel::dravisIncludeSubCapAsMarkers,
                                                &DocumentModel::setDravisIncludeSubCapAsMarkers);
    // The kind is read when the button is pressed, not when the sheet was built.
    in.onExport = [model = model_] {
        if (model) model->performPreparedExport();
    };
    return in;
}

void ExportSheetHost::sync() {
    if (model_ && model_->showDravisExport()) {
        // Set before open(), so that the sheet first appears with current values.
        sheet_->setInputs(inputs());
        if (!sheet_->isVisible()) sheet_->open();
    } else if (sheet_->isVisible()) {
        // Hiding keeps the sheet object, and the next open() uses it again.
        sheet_->hide();
    }
}

// The binding copies model_ while view_ is being initialised. Members are initialised in the order
// of their declaration, so model_ must stay declared before view_.
AboutSheetHost::AboutSheetHost(DocumentModel* model, AboutSource source, QWidget* window)
    : QObject(window),
      model_(model),
      view_(new AVBAboutView(bindField<bool>(model_, &DocumentModel::showAbout, &DocumentModel::setShowAbout),
                             std::move(source), window)) {
    connect(model, &DocumentModel::showAboutChanged, this, &AboutSheetHost::sync);
    sync();
}

void AboutSheetHost::sync() {
    // A destroyed model counts as not shown, so a sheet still open is hidden at the next call.
    const bool shown = model_ && model_->showAbout();
    if (shown && !view_->isVisible())
        view_->open();
    else if (!shown && view_->isVisible())
        view_->hide();
}

}  // namespace tovrin
