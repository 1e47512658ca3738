/*
 * Translates object numbers, selections and browser places across a deletion, which closes the
 * gaps in a bin's numbering. A deletion's answer is first turned into an ascending list of removed
 * numbers. The two number functions map across that list in either direction, and the `renumbered`
 * overloads apply such a mapping to selections and whole places.
 */
#include "Tovrin/model/BrowsePlaces.hpp"

#include <algorithm>

namespace tovrin::BrowsePlaces {

std::vector<std::uint32_t> removedByDeletion(const std::vector<std::uint32_t>& answer) {
    if (answer.empty()) return {};
    const std::uint32_t deleted = answer.front();
    std::vector<std::uint32_t> removed{deleted};
    removed.reserve(answer.size());
    // Orphans are numbered as if the deleted object were already gone, so those at or above it
    // move back up by one. The answer {5, 3, 5} gives 5, 3 and 6, sorted to {3, 5, 6}.
    for (std::size_t i = 1; i < answer.size(); ++i) removed.push_back(answer[i] >= deleted ? answer[i] + 1 : answer[i]);
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    return removed;
}

std::optional<std::uint32_t> numberAfterRemoval(std::uint32_t number, const std::vector<std::uint32_t>& removed) {
    // The binary search needs `removed` ascending and counts the removed numbers below this one.
    // With {3, 5, 6}, 8 becomes 5, 4 becomes 3, and 5 has no number left.
    const auto below = std::lower_bound(removed.begin(), removed.end(), number);
    if (below != removed.end() && *below == number) return std::nullopt;
    return number - static_cast<std::uint32_t>(below - removed.begin());
}

std::uint32_t numberBeforeRemoval(std::uint32_t number, const std::vector<std::uint32_t>& removed) {
    // Each removed number at or below the one found so far moves it up by one.
    for (const std::uint32_t r : removed) {
        // The comparison uses the number as raised so far, which is why the order matters. With
        // {3, 5, 6}, 5 grows to 6, 7 and then 8.
        if (r > number) break;
        ++number;
    }
    return number;
}

std::optional<avb::TreeSelection> renumbered(const avb::TreeSelection& selection, const Renumber& renumber) {
    using avb::TreeSelection;
    if (const auto* chunk = selection.asChunk()) {
        const auto n = renumber(chunk->index);
        return n ? std::optional(TreeSelection::chunk(*n)) : std::nullopt;
    }
    if (const auto* track = selection.asTrack()) {
        const auto parent = renumber(track->parent);
        return parent ? std::optional(TreeSelection::track(*parent, track->trackIndex)) : std::nullopt;
    }
    if (const auto* refs = selection.asPropertyRefs()) {
        const auto owner = refs->owner ? renumbered(*refs->owner, renumber) : std::nullopt;
        return owner ? std::optional(TreeSelection::propertyRefs(*owner, refs->key)) : std::nullopt;
    }
    return selection;  // a MobID names no object
}

Place renumbered(const Place& place, const Renumber& renumber,
                 const std::function<bool(const avb::TreeSelection&)>& exists) {
    Place out;
    for (const auto& level : place.path) {
        auto kept = renumbered(level, renumber);
        // A lost level also drops the selection, which belonged to the deepest level of the old
        // path.
        if (!kept || !exists(*kept)) return out;
        out.path.push_back(std::move(*kept));
    }
    if (place.selection) {
        auto kept = renumbered(*place.selection, renumber);
        if (kept && exists(*kept)) out.selection = std::move(kept);
    }
    return out;
}

}  // namespace tovrin::BrowsePlaces
