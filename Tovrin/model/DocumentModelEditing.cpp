// DocumentModel: deleting objects and properties, property edits and the
// First Bin conversion of the open bin.
#include <exception>

#include "Tovrin/model/BinAccess.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/DocumentModelBatch.hpp"
#include "Tovrin/model/FirstBinConversion.hpp"
#include "avb/AVBPropertySchema.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin {

namespace {

// U+2212 is the true minus sign, wider than a hyphen; the deletion and conversion messages put it
// before the number of objects removed.
const QString minus = QStringLiteral("\u2212");
const QString dot = QStringLiteral(" \u00B7 ");

// The object number of a selection that names an object.
std::optional<std::uint32_t> selectedObject(const OptionalSelection& selection) {
    // An empty selection and one that names a track both give no number, so deleteSelection and
    // convertBINFToABIN answer a selected track as if nothing were selected.
    if (!selection) return std::nullopt;
    if (const auto* chunk = selection->asChunk()) return chunk->index;
    return std::nullopt;
}

}  // namespace

// The status line gets the prefix and the description, the toast the description alone: "Delete
// failed: " with "x" gives the status "Delete failed: x" and the toast text "x".
void DocumentModel::reportEditFailure(const QString& prefix, const std::exception& error) {
    const QString description = QString::fromUtf8(error.what());
    setStatus(prefix + description);
    showToast(ToastKind::error, QStringLiteral("Error"), description, 5.0);
}

// Asks without waiting: a job that is already cancelled does not count as reading here, whereas
// deleteSelection goes through refuseWhileMobGraphReads, which may wait for such a job to stop.
// deleteSelection does not call this method and makes its own checks.
bool DocumentModel::canDelete() {
    if (!document_ || isMobGraphReadingDocument()) return false;
    const auto n = selectedObject(selection_);
    return n && *n != document_->header().rootIndex && BinAccess::object(*document_, *n) != nullptr;
}

// Everything the messages and the browser need is gathered before deleteChunk runs, because
// afterwards the object is gone. A failed deletion reports and returns before the place, the tree
// revision or the success texts are touched.
void DocumentModel::deleteSelection() {
    Batch batch(*this);
    if (refuseWhileMobGraphReads()) return;
    const auto n = document_ ? selectedObject(selection_) : std::nullopt;
    if (!n) {
        showToast(ToastKind::warning, QStringLiteral("Delete"), QStringLiteral("Select an object"), 6.0);
        return;
    }
    if (*n == document_->header().rootIndex) {
        showToast(ToastKind::warning, QStringLiteral("Delete"), QStringLiteral("Cannot delete the root"), 6.0);
        return;
    }
    // The class code serves only the messages. An object whose code cannot be read keeps "?" and
    // is still put up for deletion.
    QString classCode = QStringLiteral("?");
    try {
        classCode = QString::fromStdString(BinAccess::classCode(document_->chunk(*n)));
    } catch (const std::exception&) {
    }
    // The count is taken from the header before and after, so it covers whatever went along with
    // the selected object: 120 objects before and 117 after read as 3 removed.
    const std::uint32_t before = document_->header().numObjects;
    // The path, selection and row must be those from before the deletion; keepPlaceAfterDeletion
    // works from them and from the list of removed objects.
    BrowsePlaces::Place place{browsePath_, selection_};
    const auto row = rowInLevel(selection_);
    std::vector<std::uint32_t> gone;
    try {
        gone = document_->deleteChunk(*n, true);
    } catch (const std::exception& error) {
        reportEditFailure(QStringLiteral("Delete failed: "), error);
        return;
    }
    keepPlaceAfterDeletion(BrowsePlaces::removedByDeletion(gone), std::move(place), row);
    bumpTreeRevision();
    const QString removed = QString::number(before - document_->header().numObjects);
    const QString object = "#" + QString::number(*n) + " " + classCode;
    setStatus("Deleted " + object + " (" + minus + removed + " objs)");
    showToast(ToastKind::success, QStringLiteral("Deleted"), object + dot + minus + removed + dot + "items scrubbed",
              3.2);
}

// Removes a key by storing std::nullopt under it. A schema property is refused before the document
// is even looked at, and the kind depends on the class and on whether the target is a track, so
// the same key may be deletable in one place and not in another.
void DocumentModel::deleteProperty(const PropertyEditTarget& target, const std::string& key,
                                   const std::string& classId) {
    Batch batch(*this);
    if (refuseWhileMobGraphReads()) return;
    const QString name = QString::fromStdString(key);
    if (avb::AVBPropertySchema::kind(key, classId, target.isTrack()) == avb::AVBPropertySchema::Kind::schema) {
        setStatus("Cannot delete schema property " + name);
        showToast(ToastKind::warning, QStringLiteral("Cannot delete"), "Schema property " + name, 6.0);
        return;
    }
    if (!document_) return;
    // Filled inside the try but shown only after it, so a deletion that throws never leaves a
    // "Deleted" status behind.
    QString status;
    try {
        if (target.isTrack()) {
            document_->setTrackProperty(target.index, target.trackIndex, key, std::nullopt);
            status = "Deleted track[" + QString::number(target.trackIndex) + "]." + name;
        } else {
            document_->setProperty(target.index, key, std::nullopt);
            status = "Deleted " + name;
        }
    } catch (const std::exception& error) {
        reportEditFailure(QStringLiteral("Delete failed: "), error);
        return;
    }
    setStatus(status);
    bumpTreeRevision();
}

// The outcome is dropped here and in setTrackProperty; a caller learns of a failure only through
// the status and toast that storeProperty raises.
void DocumentModel::setObjectProperty(std::uint32_t index, const std::string& key, const avb::AVBValue& value) {
    storeProperty(PropertyEditTarget::chunk(index), key, value, Edit::asGiven);
}

void DocumentModel::setTrackProperty(std::uint32_t parent, std::int64_t trackIndex, const std::string& key,
                                     const avb::AVBValue& value) {
    storeProperty(PropertyEditTarget::track(parent, trackIndex), key, value, Edit::asGiven);
}

PropertyEditOutcome DocumentModel::commitPropertyValue(const PropertyEditTarget& target, const std::string& key,
                                                       const avb::AVBValue& value) {
    return storeProperty(target, key, value, Edit::checked);
}

// The single path for property edits. Edit::asGiven stores the value as it comes, while
// Edit::checked lets the document decide whether it amounts to a change. The tree revision and the
// "Edited" status follow only when something was stored.
PropertyEditOutcome DocumentModel::storeProperty(const PropertyEditTarget& target, const std::string& key,
                                                 const avb::AVBValue& value, Edit edit) {
    if (!document_) return PropertyEditOutcome::unchanged();
    // The refusal has just set its status text, and that same text is handed back as the reason.
    if (refuseWhileMobGraphReads()) return PropertyEditOutcome::refused(statusMessage_);
    Batch batch(*this);
    try {
        // A reference into the document, inside the try because looking up a missing object or
        // track row may throw. It is used only for the comparison, before any of the calls below
        // changes the properties.
        const avb::AVBPropertyMap& owner = target.isTrack() ? document_->trackRow(target.index, target.trackIndex)
                                                            : document_->chunk(target.index).properties;
        // The value held already: no step, no change mark, no word.
        if (const avb::AVBValue* stored = owner.find(key); stored && *stored == value)
            return PropertyEditOutcome::unchanged();
        if (edit == Edit::checked) {
            // Another spelling of the value held is no change either.
            const bool changed = target.isTrack()
                                     ? document_->editTrackProperty(target.index, target.trackIndex, key, value)
                                     : document_->editProperty(target.index, key, value);
            if (!changed) return PropertyEditOutcome::unchanged();
        } else if (target.isTrack()) {
            document_->setTrackProperty(target.index, target.trackIndex, key, value);
        } else {
            document_->setProperty(target.index, key, value);
        }
    } catch (const std::exception& error) {
        reportEditFailure(QStringLiteral("Edit failed: "), error);
        return PropertyEditOutcome::refused(QString::fromUtf8(error.what()));
    }
    bumpTreeRevision();
    const QString name = QString::fromStdString(key);
    setStatus(target.isTrack() ? "Edited track[" + QString::number(target.trackIndex) + "]." + name : "Edited " + name);
    return PropertyEditOutcome::set();
}

// Nothing selected, a track, another class and an object that cannot be read all give nullopt, so
// convertBINFToABIN needs only one warning for them.
OptionalIndex DocumentModel::selectedBINFIndex() {
    const auto n = document_ ? selectedObject(selection_) : std::nullopt;
    if (!n) return std::nullopt;
    try {
        if (document_->chunk(*n).classId == "BINF") return n;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void DocumentModel::convertBINFToABIN() {
    Batch batch(*this);
    if (refuseWhileMobGraphReads()) return;
    const auto index = selectedBINFIndex();
    if (!index) {
        showToast(ToastKind::warning, QStringLiteral("Convert"), QStringLiteral("Select a BINF object"), 6.0);
        return;
    }
    const std::uint32_t before = document_->header().numObjects;
    // Taken before the selection and path are reset below; recordRenumbering needs the place the
    // user stood at before the conversion.
    BrowsePlaces::Place place{browsePath_, selection_};
    std::vector<std::uint32_t> gone;
    try {
        gone = convertFirstBinToBin(*document_, *index);
    } catch (const std::exception& error) {
        reportEditFailure(QStringLiteral("Convert failed: "), error);
        return;
    }
    // The browser goes back to the root with an empty path, since the old path and selection may
    // name objects that the conversion removed.
    assign(selection_, rootSelection(), &DocumentModel::selectionChanged);
    assign(browsePath_, SelectionPath(), &DocumentModel::browsePathChanged);
    recordRenumbering(std::move(gone), std::move(place));
    bumpTreeRevision();
    setStatus(QStringLiteral("Converted BINF \u2192 ABIN"));
    const std::uint32_t removed = before - document_->header().numObjects;
    QString message = QStringLiteral("Save");
    // With 3 objects removed the toast reads "Save · −3 orphan objs"; with none it is just "Save".
    if (removed > 0) message += dot + minus + QString::number(removed) + " orphan objs";
    showToast(ToastKind::success, QStringLiteral("BINF \u2192 ABIN"), message, 3.2);
}

}  // namespace tovrin
