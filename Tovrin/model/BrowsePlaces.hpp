#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "avb/TreeSelection.hpp"

namespace tovrin::BrowsePlaces {

// Where the bin browser stands: its levels, outermost first, and the selection.
struct Place {
    std::vector<avb::TreeSelection> path;
    std::optional<avb::TreeSelection> selection;
    friend bool operator==(const Place&, const Place&) = default;
};

// A step that removed objects and so renumbered the rest: the numbers it
// removed as they stood before it (ascending), and where the browser stood
// just before and just after it.
struct RenumberingStep {
    std::vector<std::uint32_t> removed;
    Place before;
    Place after;
};

// The numbers a deletion removed, as `Kelmar::deleteChunk` answers them (the
// deleted object first, then each orphan as it stood once that object was
// gone), numbered as before the deletion and ascending.
std::vector<std::uint32_t> removedByDeletion(const std::vector<std::uint32_t>& answer);

// An object's number once `removed` (ascending) are gone; none for one of them.
std::optional<std::uint32_t> numberAfterRemoval(std::uint32_t number, const std::vector<std::uint32_t>& removed);
// The number an object had before `removed` were taken out.
std::uint32_t numberBeforeRemoval(std::uint32_t number, const std::vector<std::uint32_t>& removed);

// A selection with each object it names renumbered by `renumber`; none when
// one of them has no number any more.
using Renumber = std::function<std::optional<std::uint32_t>(std::uint32_t)>;
std::optional<avb::TreeSelection> renumbered(const avb::TreeSelection& selection, const Renumber& renumber);

// The place renumbered, kept to the levels that still exist: the path ends
// before the first level that is gone or that `exists` refuses; a selection
// that is gone gives none (the caller picks one in the level).
Place renumbered(const Place& place, const Renumber& renumber,
                 const std::function<bool(const avb::TreeSelection&)>& exists);

}  // namespace tovrin::BrowsePlaces
