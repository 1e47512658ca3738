#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBValue.hpp"

// Rewriting the chunk references held in values when objects are removed
// from or put back into a bin. 0 means "no object" and always stays 0.
namespace tovrin::avb {

// Gives the new number of a non-zero reference.
using AVBIndexMap = std::function<std::uint32_t(std::uint32_t)>;

// Every non-zero reference r becomes f(r), through `refs` entries, `list`
// rows and `dict` maps; other cases are unchanged.
AVBValue remapRefs(const AVBValue& value, const AVBIndexMap& f);
// As `remapRefs`, but none when no reference changed (nothing is copied then).
std::optional<AVBValue> remappedRefs(const AVBValue& value, const AVBIndexMap& f);
// Rewrites every value of the map in place; true when anything changed.
bool remapRefsInPlace(AVBPropertyMap& properties, const AVBIndexMap& f);

// A chunk is re-inserted at k: references r >= k become r + 1.
AVBValue shiftRefsUp(const AVBValue& value, std::uint32_t k);
// The chunk at k is removed: a reference to k becomes 0 (a `refs` entry stays
// in place as 0), references r > k become r - 1.
AVBValue shiftRefsDown(const AVBValue& value, std::uint32_t k);

// The number of `index` once every index of `removed` (ascending, unique) is
// gone: none when it is itself removed.
std::optional<std::uint32_t> renumberedIndex(std::uint32_t index, const std::vector<std::uint32_t>& removed);

}  // namespace tovrin::avb
