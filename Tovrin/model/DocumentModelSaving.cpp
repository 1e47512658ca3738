// DocumentModel: Save, Save As, undo and redo, and the unsaved-changes question.
#include <exception>

#include "Tovrin/model/BinAccess.hpp"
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
    return (document_ || aafDocument_) && !isMobGraphReadingDocument();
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
            goOn = !refuseWhileMobGraphReads() && save();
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
    if (commitEditing_) commitEditing_();
    if (refuseWhileMobGraphReads() || !canSave()) return false;
    // A document never written (a new bin) has no file that holds it yet.
    if (!fileURL_) return saveAs();
    // The file holds the document already: no write, and no backup of it.
    std::error_code error;
    if (!hasUnsavedChanges() && fs::exists(*fileURL_, error)) {
        Batch batch(*this);
        setStatus(QStringLiteral("No changes to save in ") + nameOf(*fileURL_));
        return true;
    }
    return writeDocument(*fileURL_, SaveAction::save);
}

bool DocumentModel::saveAs() {
    if (commitEditing_) commitEditing_();
    if (refuseWhileMobGraphReads() || !canSaveAs()) return false;
    const bool mxf = aafDocument_ && aafDocument_->format() == aaf::AAFStoredFormat::klvMXF;
    const QString extension = !aafDocument_ ? QStringLiteral("avb")
                              : mxf         ? QStringLiteral("mxf")
                                            : QStringLiteral("aaf");
    const QString proposed = fileURL_ ? nameOf(*fileURL_) : QStringLiteral("Untitled.") + extension;
    auto chosen = chooseSaveTarget(proposed, extension);
    if (!chosen) return false;
    return writeDocument(*chosen, SaveAction::saveAs);
}

std::optional<fs::path> DocumentModel::chooseSaveTarget(const QString& proposedName, const QString& extension) {
    if (!services_.fileDialogs) return std::nullopt;
    // The folder the user last saved to, else the document's own.
    fs::path folder;
    std::error_code error;
    if (!lastSaveFolder_.empty() && fs::is_directory(lastSaveFolder_, error))
        folder = lastSaveFolder_;
    else if (fileURL_)
        folder = fileURL_->parent_path();
    auto chosen = services_.fileDialogs->chooseSaveTarget(folder, proposedName, extension);
    if (!chosen) return std::nullopt;
    if (!chosen->has_extension()) chosen->replace_filename(chosen->filename().string() + "." + extension.toStdString());
    lastSaveFolder_ = chosen->parent_path();
    return chosen;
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
    const QString kind = !aaf                     ? QStringLiteral("Bin")
                         : kindExtension == "mxf" ? QStringLiteral("MXF")
                                                  : QStringLiteral("AAF");
    showToast(ToastKind::success, kind + QStringLiteral(" saved"), message, 3.2);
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
        keepAAFPlaceAfterUndoRedo();
        setStatus(text);
    } else if (document_) {
        // The step an undo takes back is the newest; a redo's is newest after it.
        const std::uint64_t undone = document_->undoStack().headSerial();
        if (!(undo ? document_->undo() : document_->redo())) return;
        Batch batch(*this);
        keepPlaceAfterUndoRedo(undo ? undone : document_->undoStack().headSerial(), undo);
        bumpTreeRevision();
        setStatus(text);
    }
}

void DocumentModel::recordRenumbering(std::vector<std::uint32_t> removed, BrowsePlaces::Place before) {
    renumberingSteps_[document_->undoStack().headSerial()] = {
        std::move(removed), std::move(before), {browsePath_, selection_}};
}

bool DocumentModel::selectionExists(const avb::TreeSelection& selection) const {
    if (const auto* chunk = selection.asChunk()) return BinAccess::object(*document_, chunk->index) != nullptr;
    if (const auto* track = selection.asTrack())
        return BinAccess::trackRow(*document_, track->parent, track->trackIndex) != nullptr;
    if (const auto* refs = selection.asPropertyRefs()) return refs->owner && selectionExists(*refs->owner);
    return true;
}

// Objects are found by who they are, not by their numbers: a step that
// removed objects renumbered the rest, and its undo numbers them back. Right
// after such a step, its undo returns to where the step was taken (and its
// redo the other way); from anywhere else the place is only renumbered. A
// level whose object is gone gives way to the nearest one that is left.
void DocumentModel::keepPlaceAfterUndoRedo(std::uint64_t step, bool undo) {
    using namespace BrowsePlaces;
    const Place current{browsePath_, selection_};
    Place next;
    const auto exists = [this](const avb::TreeSelection& s) { return selectionExists(s); };
    const auto found = renumberingSteps_.find(step);
    if (found == renumberingSteps_.end()) {
        next = renumbered(
            current, [](std::uint32_t n) { return std::optional(n); }, exists);
    } else {
        const RenumberingStep& renumbering = found->second;
        const Place& from = undo ? renumbering.after : renumbering.before;
        const Place& to = undo ? renumbering.before : renumbering.after;
        const auto& removed = renumbering.removed;
        if (current == from)
            next = renumbered(
                to, [](std::uint32_t n) { return std::optional(n); }, exists);
        else if (undo)
            next = renumbered(
                current, [&](std::uint32_t n) { return std::optional(numberBeforeRemoval(n, removed)); }, exists);
        else
            next = renumbered(
                current, [&](std::uint32_t n) { return numberAfterRemoval(n, removed); }, exists);
    }
    if (!next.selection) {
        const auto level = next.path.empty() ? OptionalSelection() : OptionalSelection(next.path.back());
        const auto entries = levelSelections(level);
        next.selection = !entries.empty() ? OptionalSelection(entries.front()) : level ? level : rootSelection();
    }
    if (next == current) return;
    const bool levelChanged = next.path != browsePath_;
    if (levelChanged)
        assign(browseSlide_, next.path.size() < browsePath_.size() ? -1 : 1, &DocumentModel::browseSlideChanged);
    assign(browsePath_, std::move(next.path), &DocumentModel::browsePathChanged);
    assign(selection_, std::move(next.selection), &DocumentModel::selectionChanged);
    if (levelChanged) bumpFocusToken();
}

// An AAF step changes values, never which objects there are; a level or a
// selection that names nothing any more still gives way to what is left.
void DocumentModel::keepAAFPlaceAfterUndoRedo() {
    // Storage paths name objects; the root and its folders always stand.
    const auto gone = [this](const std::string& path) {
        return path.size() > 1 && path.starts_with('/') && !aafDocument_->findObject(path);
    };
    std::string path = aafBrowsePath_;
    while (gone(path)) {
        auto parent = aafParentPath(path);
        path = parent ? *parent : std::string("/");
    }
    OptionalText selection = aafSelectionPath_;
    if (path != aafBrowsePath_ || (selection && gone(*selection)))
        selection = path == "/" ? aafRootRow(std::nullopt) : OptionalText(path);
    if (path == aafBrowsePath_ && selection == aafSelectionPath_) return;
    assign(browseSlide_, -1, &DocumentModel::browseSlideChanged);
    assign(aafBrowsePath_, path, &DocumentModel::aafBrowsePathChanged);
    assign(aafSelectionPath_, selection, &DocumentModel::aafSelectionPathChanged);
    bumpFocusToken();
}

}  // namespace tovrin
