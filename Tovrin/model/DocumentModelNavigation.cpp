// DocumentModel: the jumps a bin property row starts: to a referenced
// object, into a list of references, and to the objects sharing a MobID;
// and where the bin browser stands once an object is deleted.
#include <algorithm>

#include "Tovrin/model/BinAccess.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/DocumentModelBatch.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/Kelmar.hpp"
#include "platform/Unicode.hpp"

namespace tovrin {

// Puts the object at the end of the browse path and selects its first child. Index 0, a model
// without a document, or a number with no object behind it changes nothing, so openPropertyRefs
// and showMobIDMatches can pass on a reference unchecked.
void DocumentModel::openObject(std::uint32_t index) {
    if (index == 0 || !document_ || !BinAccess::object(*document_, index)) return;
    Batch batch(*this);
    setMobGraphOrigin({}, std::nullopt, false);
    resetMobGraphTracks();
    const avb::TreeSelection object = avb::TreeSelection::chunk(index);
    SelectionPath path = avb::AVBBrowsePath::appending(browsePath_, object);
    // The direction is worked out while browsePath_ still holds the old path: going from 5 levels
    // to 3 gives -1, an equal or longer path gives 1.
    assign(browseSlide_, path.size() < browsePath_.size() ? -1 : 1, &DocumentModel::browseSlideChanged);
    assign(browsePath_, std::move(path), &DocumentModel::browsePathChanged);
    auto first = firstChildSelection(object);
    // An object without children is selected itself, so the jump does not end with an empty
    // selection.
    assign(selection_, first ? first : OptionalSelection(object), &DocumentModel::selectionChanged);
    setStatus("Opened #" + QString::number(index));
    bumpFocusToken();
}

void DocumentModel::browseIntoList(const avb::TreeSelection& selection) {
    Batch batch(*this);
    assign(browseSlide_, 1, &DocumentModel::browseSlideChanged);
    SelectionPath path = browsePath_;
    // A list already on the path becomes its end instead of being added twice: opening L on A, L,
    // B gives A, L, while on A, B it gives A, B, L.
    const auto standing = std::find(path.begin(), path.end(), selection);
    if (standing != path.end())
        path.erase(standing + 1, path.end());
    else
        path.push_back(selection);
    assign(browsePath_, std::move(path), &DocumentModel::browsePathChanged);
    auto first = firstChildSelection(selection);
    assign(selection_, first ? first : OptionalSelection(selection), &DocumentModel::selectionChanged);
    setStatus("Opened " + QString::fromStdString(avb::AVBBrowsePath::encode(selection)));
    bumpFocusToken();
}

// A single reference skips the list and goes straight to its object. No references, or a lookup
// that throws, leaves the place and the status as they were.
void DocumentModel::openPropertyRefs(const avb::TreeSelection& owner, const std::string& key) {
    if (!document_) return;
    std::vector<std::uint32_t> refs;
    try {
        refs = document_->propertyRefs(owner, key);
    } catch (const std::exception&) {
        return;
    }
    if (refs.empty()) return;
    if (refs.size() == 1) {
        openObject(refs.front());
        return;
    }
    Batch batch(*this);
    browseInto(avb::TreeSelection::propertyRefs(owner, key));
    // Set after browseInto, so that the key and the count replace any status set on the way in.
    setStatus("Opened " + QString::fromStdString(key) + " (" + QString::number(refs.size()) + ")");
}

// The key from mobKey decides whether there is anything to look for and names the list; the
// matches themselves are looked up from the whole property map.
void DocumentModel::showMobIDMatches(const avb::AVBPropertyMap& properties, std::optional<std::uint32_t> excluding) {
    if (!document_) return;
    Batch batch(*this);
    const auto key = avb::AVBMobID::mobKey(properties);
    if (!key) {
        showToast(ToastKind::warning, QStringLiteral("MobID"), QStringLiteral("No mob_id on this object"), 6.0);
        return;
    }
    std::vector<std::uint32_t> matches;
    // A lookup that throws leaves the matches empty and so ends in the same message as a search
    // that found nothing.
    try {
        matches = document_->mobMatchesOfProperties(properties, excluding);
    } catch (const std::exception&) {
    }
    if (matches.empty()) {
        // Counted in graphemes, so the cut cannot split a character: a key of 40 is shown whole,
        // one of 41 as its first 37 and an ellipsis.
        const std::string shown =
            platform::graphemeCount(*key) > 40 ? platform::graphemePrefix(*key, 37) + "\u2026" : *key;
        setStatus("No MobID matches for " + QString::fromStdString(shown));
        showToast(ToastKind::warning, QStringLiteral("MobID"), QStringLiteral("No other chunks share this MobID"), 6.0);
        return;
    }
    if (matches.size() == 1) {
        openObject(matches.front());
        return;
    }
    browseInto(avb::TreeSelection::mobMatches(*key));
    setStatus("MobID \u00B7 " + QString::number(matches.size()) + " matches");
}

// Rows count from 0 in the current level; a selection that is empty or stands in another level has
// no row.
std::optional<std::size_t> DocumentModel::rowInLevel(const OptionalSelection& selection) {
    if (!selection) return std::nullopt;
    const auto entries = levelSelections(currentLevel());
    const auto found = std::find(entries.begin(), entries.end(), *selection);
    if (found == entries.end()) return std::nullopt;
    return static_cast<std::size_t>(found - entries.begin());
}

// The browser stays in its level, renumbered, with the row that took the
// deleted row's place selected (the last row when the deleted one was
// last), so that Delete can be pressed again. A level the deletion took
// away gives way to the nearest one left, from its first row.
void DocumentModel::keepPlaceAfterDeletion(std::vector<std::uint32_t> removed, BrowsePlaces::Place before,
                                           std::optional<std::size_t> deletedRow) {
    using namespace BrowsePlaces;
    // Carries the old path over to the numbers left after the removal. The selection is left out
    // because it is picked by row below.
    Place next = renumbered(
        Place{before.path, std::nullopt}, [&](std::uint32_t n) { return numberAfterRemoval(n, removed); },
        [this](const avb::TreeSelection& s) { return selectionExists(s); });
    // Equal lengths mean that no level was dropped; only then does deletedRow, a row of the old
    // level, still apply to these entries.
    const bool levelKept = next.path.size() == before.path.size();
    const OptionalSelection level = next.path.empty() ? OptionalSelection() : OptionalSelection(next.path.back());
    const auto entries = levelSelections(level);
    // With 4 entries left, deleted row 1 selects row 1, and deleted row 4, the old last one, is
    // held to row 3. An emptied level selects the level itself, or the root selection when the
    // path is empty.
    if (!entries.empty())
        next.selection = entries[levelKept && deletedRow ? std::min(*deletedRow, entries.size() - 1) : 0];
    else
        next.selection = level ? level : rootSelection();
    if (!levelKept) assign(browseSlide_, -1, &DocumentModel::browseSlideChanged);
    assign(browsePath_, next.path, &DocumentModel::browsePathChanged);
    assign(selection_, next.selection, &DocumentModel::selectionChanged);
    // Must follow the assignments: recordRenumbering stores browsePath_ and selection_ as the
    // place after the step, under the newest serial on the undo stack, for a later undo or redo to
    // compare with. Both arguments are moved away here, so nothing below may read them.
    recordRenumbering(std::move(removed), std::move(before));
    if (!levelKept) bumpFocusToken();
}

}  // namespace tovrin
