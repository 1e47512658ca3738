/*
 * Renumbers references around an inserted or removed index, either throughout a value or for one
 * index.
 */
#include "avb/AVBRenumbering.hpp"

#include <algorithm>

namespace tovrin::avb {

AVBValue shiftRefsUp(const AVBValue& value, std::uint32_t k) {
    return remapRefs(value, [k](std::uint32_t r) { return r >= k ? r + 1 : r; });
}

AVBValue shiftRefsDown(const AVBValue& value, std::uint32_t k) {
    // With k = 5, 5 becomes 0 and 7 becomes 6.
    return remapRefs(value, [k](std::uint32_t r) -> std::uint32_t { return r == k ? 0 : r > k ? r - 1 : r; });
}

std::optional<std::uint32_t> renumberedIndex(std::uint32_t index, const std::vector<std::uint32_t>& removed) {
    // removed must be sorted without duplicates; {2, 5} turns 7 into 5.
    const auto at = std::lower_bound(removed.begin(), removed.end(), index);
    if (at != removed.end() && *at == index) return std::nullopt;
    return index - static_cast<std::uint32_t>(at - removed.begin());
}

}  // namespace tovrin::avb
