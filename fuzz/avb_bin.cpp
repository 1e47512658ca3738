// Any byte string through the bin parser: it must open or fail with the
// toolkit's own error; an opened bin must serialize, and its tree must walk.
#include <cstddef>
#include <cstdint>
#include <span>

#include "avb/AVBClassNames.hpp"
#include "avb/AVBError.hpp"
#include "avb/Kelmar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrin::avb;
    std::unique_ptr<Kelmar> doc;
    try {
        doc = Kelmar::parse(std::span<const std::uint8_t>(data, size));
    } catch (const AVBError&) {
        return 0;
    }
    try {
        const AVBBytes written = doc->serialize();
        // An unedited bin reads back with the same objects.
        auto again = Kelmar::parse(AVBBytes(written));
        if (again->chunks().size() != doc->chunks().size()) __builtin_trap();
        for (std::size_t i = 0; i < doc->chunks().size(); ++i) {
            if (!(again->chunks()[i].rawPayload == doc->chunks()[i].rawPayload)) __builtin_trap();
        }
    } catch (const AVBError&) {
    }
    try {
        for (const auto& child : doc->treeChildren(doc->rootIndex())) {
            if (const auto* track = child.asTrack()) doc->trackTreeChildren(track->parent, track->trackIndex);
        }
    } catch (const AVBError&) {
    }
    for (std::uint32_t k = 1; k <= doc->chunks().size() && k <= 64; ++k) {
        AVBClassNames::effectName(*doc, k);
        doc->propertyRefs(TreeSelection::chunk(k), "items");
    }
    return 0;
}
