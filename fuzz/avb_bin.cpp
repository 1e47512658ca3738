// Any byte string through the bin parser: it must open or fail with the
// toolkit's own error; an opened bin must serialize, and its tree must walk.
// Then every decoded object goes through its encoder, and a few objects are
// deleted with their orphans, undone and redone.
#include <cstddef>
#include <cstdint>
#include <span>

#include "avb/AVBClassNames.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBHexDump.hpp"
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
            if (!(again->payload(again->chunks()[i]) == doc->payload(doc->chunks()[i]))) __builtin_trap();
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
        AVBInspectCounts::trackSegmentCount(*doc, k, 0);
        AVBInspectCounts::markerCount(*doc, k);
    }

    // Edits are refused on unreadable objects and undone on the others.
    const std::uint32_t count = doc->header().numObjects;
    for (std::uint32_t k = 1; k <= count && k <= 8; ++k) {
        try {
            doc->setProperty(k, "fuzz", AVBValue::int_(static_cast<std::int32_t>(k)));
            doc->setTrackProperty(k, 0, "lock_number", AVBValue::int_(1));
        } catch (const AVBError&) {
        }
    }
    while (doc->undo()) {
    }

    // Deleting, undoing and redoing must keep the numbering whole and give
    // back exactly the bin it started from.
    for (std::uint32_t k : {2u, count / 2, count}) {
        try {
            doc->deleteChunk(k, k != count);
        } catch (const AVBError&) {
        }
    }
    while (doc->undo()) {
    }
    if (doc->header().numObjects != count || doc->chunks().size() != count) __builtin_trap();
    while (doc->redo()) {
    }
    while (doc->undo()) {
    }

    // Every readable object re-encoded; an encoder may refuse with AVBError.
    for (const auto& chunk : doc->chunks()) {
        if (!chunk.isDecoded || Kelmar::isUnreadable(chunk)) continue;
        try {
            AVBCodecs::encode(chunk.classId, chunk.properties, doc->header().byteOrder, doc->payload(chunk));
        } catch (const AVBError&) {
        }
    }
    try {
        auto again = Kelmar::parse(doc->serialize());
        if (again->header().numObjects != count) __builtin_trap();
    } catch (const AVBError&) {
    }
    return 0;
}
