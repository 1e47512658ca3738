// DocumentModel: Save, Save As, undo and redo, and the unsaved-changes question.
#include <exception>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/DocumentModelBatch.hpp"
#include "Tovrin/model/SaveBackup.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/Ostrel.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

QString nameOf(const fs::path& path) {
    return QString::fromStdString(path.filename().string());
}

// The toolkit's refusal of a damaged file already reads "Save failed: …";
// the status adds the action's own prefix, so only its reason is kept.
QString saveFailureText(const std::exception& error) {
    if (const auto* aafError = dynamic_cast<const aaf::AAFError*>(&error);
        aafError && aafError->errorCase() == aaf::AAFError::Case::saveFailed)
        return QString::fromStdString(aafError->text());
    return QString::fromUtf8(error.what());
}

}  // namespace

bool DocumentModel::canSave() const {
    return (document_ || aafDocument_) && fileURL_.has_value() && !isMobGraphReadingDocument();
}

bool DocumentModel::canSaveAs() const {
    return (document_ || aafDocument_) && !isMobGraphReadingDocument();
}

bool DocumentModel::hasUnsavedChanges() const {
    if (aafDocument_) return aafDocument_->hasUnsavedChanges();
    if (document_) return document_->hasUnsavedChanges();
    return false;
}

QString DocumentModel::documentFileName() const {
    if (fileURL_) return nameOf(*fileURL_);
    if (aafDocument_) return QStringLiteral("Untitled.aaf");
    return QStringLiteral("Untitled.avb");
}

bool DocumentModel::confirmDiscardingChanges() {
    if (!hasUnsavedChanges() || !services_.prompt) return true;
    // A drop asks once, before its first recognised file.
    if (dropping_ && dropAnswer_) return *dropAnswer_;
    bool goOn = false;
    switch (services_.prompt->unsavedChanges(documentFileName())) {
        case Prompt::Answer::save:
            goOn = !refuseWhileMobGraphReads() && (canSave() ? save() : saveAs());
            break;
        case Prompt::Answer::discard:
            goOn = true;
            break;
        case Prompt::Answer::cancel:
            goOn = false;
            break;
    }
    if (dropping_) dropAnswer_ = goOn;
    return goOn;
}

bool DocumentModel::save() {
    if (refuseWhileMobGraphReads() || !canSave()) return false;
    return writeDocument(*fileURL_, SaveAction::save);
}

bool DocumentModel::saveAs() {
    if (refuseWhileMobGraphReads() || !canSaveAs()) return false;
    const bool mxf = aafDocument_ && aafDocument_->format() == aaf::AAFStoredFormat::klvMXF;
    const QString extension = !aafDocument_ ? QStringLiteral("avb")
                              : mxf         ? QStringLiteral("mxf")
                                            : QStringLiteral("aaf");
    const QString proposed = fileURL_ ? nameOf(*fileURL_) : QStringLiteral("Untitled.") + extension;
    if (!services_.fileDialogs) return false;
    auto chosen = services_.fileDialogs->chooseSaveTarget(proposed, extension);
    if (!chosen) return false;
    if (!chosen->has_extension()) chosen->replace_filename(chosen->filename().string() + "." + extension.toStdString());
    return writeDocument(*chosen, SaveAction::saveAs);
}

bool DocumentModel::writeDocument(const fs::path& target, SaveAction action) {
    Batch batch(*this);
    const bool aaf = aafDocument_ != nullptr;
    const std::string kindExtension = !aaf                                                     ? "avb"
                                      : aafDocument_->format() == aaf::AAFStoredFormat::klvMXF ? "mxf"
                                                                                               : "aaf";
    std::optional<SaveBackup::Placement> placement;
    try {
        const fs::path file = SaveBackup::resolve(target);
        // A damaged AAF file is refused before its old bytes move anywhere.
        if (aaf) aafDocument_->checkCanSaveTo(file);
        placement =
            SaveBackup::moveAside(file, kindExtension, SaveBackup::stamp(services_.clock.now, services_.clock.zone));
        if (aaf)
            aafDocument_->saveToURL(file);
        else
            document_->save(file, services_.clock.now, services_.clock.zone);
    } catch (const std::exception& error) {
        QString description = saveFailureText(error);
        if (placement && placement->backup) {
            // The write failed after the move: the old bytes go back to the target.
            try {
                SaveBackup::restore(*placement);
            } catch (const std::exception&) {
                description += QStringLiteral("; the previous file is now ") + nameOf(*placement->backup);
            }
        }
        setStatus((action == SaveAction::save ? QStringLiteral("Save failed: ") : QStringLiteral("Save As failed: ")) +
                  description);
        showToast(ToastKind::error, QStringLiteral("Error"), QStringLiteral("Could not save: ") + description, 5.0);
        return false;
    }

    if (action == SaveAction::saveAs) assign(fileURL_, OptionalPath(target), &DocumentModel::fileURLChanged);
    setStatus(QStringLiteral("Saved ") + nameOf(target));
    QString message = nameOf(target);
    if (placement->backup) message += QStringLiteral(" \u00B7 backup ") + nameOf(*placement->backup);
    showToast(ToastKind::success, aaf ? QStringLiteral("AAF saved") : QStringLiteral("Bin saved"), message, 3.2);
    return true;
}

bool DocumentModel::canUndo() const {
    if (isMobGraphReadingDocument()) return false;
    if (aafDocument_) return aafDocument_->undoStack().canUndo();
    if (document_) return document_->undoStack().canUndo();
    return false;
}

bool DocumentModel::canRedo() const {
    if (isMobGraphReadingDocument()) return false;
    if (aafDocument_) return aafDocument_->undoStack().canRedo();
    if (document_) return document_->undoStack().canRedo();
    return false;
}

void DocumentModel::undo() {
    performUndoRedo(true);
}

void DocumentModel::redo() {
    performUndoRedo(false);
}

void DocumentModel::performUndoRedo(bool undo) {
    if (refuseWhileMobGraphReads()) return;
    const QString text = undo ? QStringLiteral("Undo") : QStringLiteral("Redo");
    if (aafDocument_) {
        // Only a step there is to take is reported.
        if (!(undo ? canUndo() : canRedo())) return;
        Batch batch(*this);
        if (undo)
            aafDocument_->undo();
        else
            aafDocument_->redo();
        bumpTreeRevision();
        setStatus(text);
    } else if (document_) {
        if (!(undo ? document_->undo() : document_->redo())) return;
        Batch batch(*this);
        bumpTreeRevision();
        setStatus(text);
    }
}

}  // namespace tovrin
