#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avb/TreeSelection.hpp"

// Stable texts for browser selections ("c:12", "t:12:0", "r:c:12|items",
// "m:<base64url of the key>") and the breadcrumb rules.
namespace tovrin::avb::AVBBrowsePath {

std::string encode(const TreeSelection& selection);
// None for any text that does not name a selection.
std::optional<TreeSelection> decode(std::string_view text);
// Opening a selection already on the path cuts the path back to it.
std::vector<TreeSelection> appending(const std::vector<TreeSelection>& path, const TreeSelection& selection);
// What to show after a jump to a breadcrumb.
std::optional<TreeSelection> restoredSelection(const std::optional<TreeSelection>& remembered,
                                               const std::vector<TreeSelection>& path,
                                               const std::vector<TreeSelection>& rows,
                                               const std::optional<TreeSelection>& root);

}  // namespace tovrin::avb::AVBBrowsePath
