#pragma once

#include "aaf/Ostrel.hpp"

namespace tovrin::aaf {

// The one door tests have into a document's internals, to set up states that
// the recorded operations cannot reach (an object gone behind the history's
// back) and to replay patches directly.
class OstrelTestAccess {
public:
    // Changes made through it are not tracked: saves look at every object.
    static AAFObjectMap& objects(Ostrel& document) {
        document.editedSinceLoad_.reset();
        return document.objects_;
    }
    static void applyPatches(Ostrel& document, const std::vector<AAFPropertyPatch>& patches,
                             Ostrel::PatchDirection direction) {
        document.applyPatches(patches, direction);
    }
};

}  // namespace tovrin::aaf
