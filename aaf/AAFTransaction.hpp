#pragma once

#include <string>
#include <vector>

#include "aaf/AAFPropertyPatch.hpp"

namespace tovrin::aaf {

// A named group of patches, undone and redone as one step. The document's
// one-shot edits are named "setProperty".
struct AAFTransaction {
    std::string name;
    std::vector<AAFPropertyPatch> patches;  // in the order they were recorded

    bool isEmpty() const noexcept { return patches.empty(); }

    friend bool operator==(const AAFTransaction&, const AAFTransaction&) = default;
};

}  // namespace tovrin::aaf
