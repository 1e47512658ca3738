#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "avb/AVBChunkSnapshot.hpp"
#include "avb/AVBPropertyPatch.hpp"

namespace tovrin::avb {

// One undo step.
struct AVBTransaction {
    enum class StepKind : std::uint8_t { patch, removal };

    std::string name;
    std::vector<AVBPropertyPatch> patches;
    std::vector<AVBChunkSnapshot> removedChunks;
    // Patches and removals in the order they were recorded, so a step that
    // mixes them can be reverted in exact reverse order.
    std::vector<StepKind> order;

    bool isEmpty() const noexcept { return patches.empty() && removedChunks.empty(); }

    friend bool operator==(const AVBTransaction& a, const AVBTransaction& b) {
        return a.name == b.name && a.patches == b.patches && a.removedChunks == b.removedChunks;
    }
};

// Add a step to a transaction being built; the undo stack calls them.
inline void recordStep(AVBTransaction& transaction, AVBPropertyPatch patch) {
    transaction.patches.push_back(std::move(patch));
    transaction.order.push_back(AVBTransaction::StepKind::patch);
}
inline void recordStep(AVBTransaction& transaction, AVBChunkSnapshot snapshot) {
    transaction.removedChunks.push_back(std::move(snapshot));
    transaction.order.push_back(AVBTransaction::StepKind::removal);
}
// Room for `count` more removals, made before a batch of them is put
// together from the document's own chunks: recording the batch then cannot
// fail halfway, with chunks already handed over to it.
struct AVBRemovalRoom {
    std::size_t count = 0;
};
inline void recordStep(AVBTransaction& transaction, AVBRemovalRoom room) {
    transaction.order.reserve(transaction.order.size() + room.count);
    if (!transaction.removedChunks.empty())
        transaction.removedChunks.reserve(transaction.removedChunks.size() + room.count);
}
// Removals in the order they were made, added at once: a large purge's
// snapshots are moved in whole instead of growing the history step by step
// (each growth of a large vector is a fresh mapping to fault in and copy).
// Room is made first, so a failure adds none of them.
inline void recordStep(AVBTransaction& transaction, std::vector<AVBChunkSnapshot> snapshots) {
    const std::size_t n = snapshots.size();
    transaction.order.reserve(transaction.order.size() + n);
    if (transaction.removedChunks.empty()) {
        transaction.removedChunks = std::move(snapshots);
    } else {
        transaction.removedChunks.reserve(transaction.removedChunks.size() + n);
        std::move(snapshots.begin(), snapshots.end(), std::back_inserter(transaction.removedChunks));
    }
    transaction.order.insert(transaction.order.end(), n, AVBTransaction::StepKind::removal);
}

}  // namespace tovrin::avb
