// Removal and re-insertion of chunks with the rewriting of every reference.
// Several removals (or re-insertions) in a row are carried out in one pass
// over the bin, with the result that doing them one at a time would give.
#include <algorithm>
#include <memory>

#include "avb/AVBRenumbering.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin::avb {

namespace {

// The root after removing k from a bin of `count` objects; the root itself is
// never removed by a deletion, but a stray caller must not leave it dangling.
std::uint32_t rootAfterRemoving(std::uint32_t root, std::uint32_t k, std::uint32_t countAfter) {
    if (k < root) return root - 1;
    if (k > root) return root;
    if (k == countAfter + 1) return countAfter == 0 ? 1 : countAfter;
    return root;
}

// Renumbering walks the values of every chunk and the blocks its lists of
// references lie in, all apart in the heap. In a bin larger than the cache
// each of them would stall in turn, one chunk at a time, so they are asked
// for ahead: the values further on (every line of them), then, once those
// have arrived, the blocks they point to. Copies of snapshots take a count
// on every shared block of their values, texts included, so for them every
// block is asked for. (Measured on bins of 20k and 50k objects: a removal
// gains from asking for the values alone; asking for its blocks too cost
// more than it saved.)
constexpr std::size_t kValuesAhead = 16;
constexpr std::size_t kBlocksAhead = 8;

enum class Blocks { withReferences, all };

void prefetchBlocks(const AVBPropertyMap& properties, Blocks which) {
    for (const auto entry : properties) {
        const AVBValue& value = entry.second;
        switch (value.kind()) {
            case AVBValue::Kind::refs:
                __builtin_prefetch(value.asRefs());
                break;
            case AVBValue::Kind::list:
                __builtin_prefetch(value.asList());
                break;
            case AVBValue::Kind::dict:
                __builtin_prefetch(value.asDict());
                break;
            case AVBValue::Kind::string:
                if (which == Blocks::all) __builtin_prefetch(value.asString());
                break;
            case AVBValue::Kind::data:
                if (which == Blocks::all) __builtin_prefetch(value.asData());
                break;
            default:
                break;
        }
    }
}

// For the snapshots put back from the highest down: `j` is the one about
// to be copied.
void prefetchSnapshotsBelow(const std::vector<const AVBChunkSnapshot*>& ascending, std::size_t j) {
    if (j >= kValuesAhead) prefetchValues(ascending[j - kValuesAhead]->chunk.properties);
    if (j >= kBlocksAhead) prefetchBlocks(ascending[j - kBlocksAhead]->chunk.properties, Blocks::all);
}

// For the present chunks, walking down: `from` is the one about to be
// renumbered.
void prefetchBelow(const std::vector<AVBChunk>& chunks, std::size_t from) {
    if (from >= kValuesAhead) prefetchValues(chunks[from - kValuesAhead].properties);
    if (from >= kBlocksAhead) prefetchBlocks(chunks[from - kBlocksAhead].properties, Blocks::withReferences);
}

// For the properties handed back to the chunks their removal changed: `k`
// is the one about to be copied.
template <typename Peer>
void prefetchPeers(const std::vector<Peer>& peers, std::size_t k) {
    if (k + kValuesAhead < peers.size()) prefetchValues(*peers[k + kValuesAhead].before);
    if (k + kBlocksAhead < peers.size()) prefetchBlocks(*peers[k + kBlocksAhead].before, Blocks::all);
}

}  // namespace

void Kelmar::rewriteRefs(std::uint32_t index, RefShift shift) {
    auto rewrite = [&](const auto& f) {
        for (auto& chunk : chunks_)
            if (remapRefsInPlace(chunk.properties, f)) chunk.isDirty = true;
    };
    if (shift == RefShift::up)
        rewrite([index](std::uint32_t r) { return r >= index ? r + 1 : r; });
    else
        rewrite([index](std::uint32_t r) -> std::uint32_t { return r == index ? 0 : r > index ? r - 1 : r; });
}

void Kelmar::detachChunk(std::uint32_t index) {
    if (index == 0 || index > header_.numObjects || index > chunks_.size()) return;
    detachChunks({index});
}

void Kelmar::restoreChunk(const AVBChunkSnapshot& snapshot) {
    const std::uint64_t count = std::min<std::uint64_t>(header_.numObjects, chunks_.size());
    if (snapshot.index == 0 || snapshot.index > count + 1) return;
    restoreChunks({&snapshot});
}

void Kelmar::detachChunks(const std::vector<std::uint32_t>& ascending) {
    if (ascending.empty()) return;
    // Every reference of the bin goes through `f`, so each number's new one
    // is looked up in a table made in one pass rather than searched for.
    std::vector<std::uint32_t>& renumbered = tables_.numbers;
    renumbered.assign(chunks_.size() + 1, 0);
    for (std::size_t r = 1, below = 0; r < renumbered.size(); ++r) {
        if (below < ascending.size() && ascending[below] == r)
            ++below;
        else
            renumbered[r] = static_cast<std::uint32_t>(r - below);
    }
    const auto f = [&](std::uint32_t r) -> std::uint32_t {
        return r < renumbered.size() ? renumbered[r] : renumberedIndex(r, ascending).value_or(0);
    };
    // Compacted in place: each kept chunk moves down over the removed ones.
    std::size_t kept = 0, next = 0;
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const auto number = static_cast<std::uint32_t>(i + 1);
        if (i + kValuesAhead < chunks_.size()) prefetchValues(chunks_[i + kValuesAhead].properties);
        // A removed chunk lets go of its values here, while they are at
        // hand, not when a kept chunk later moves over it.
        if (next < ascending.size() && ascending[next] == number) {
            ++next;
            if (unreadableCount_ && isUnreadable(chunks_[i])) --*unreadableCount_;
            chunks_[i].properties.clear();
            continue;
        }
        AVBChunk& chunk = chunks_[i];
        if (remapRefsInPlace(chunk.properties, f)) chunk.isDirty = true;
        chunk.index = static_cast<std::uint32_t>(kept + 1);
        chunk.isDecoded = true;
        if (kept != i) chunks_[kept] = std::move(chunk);
        ++kept;
    }
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(kept), chunks_.end());
    std::uint32_t count = header_.numObjects;
    std::uint32_t root = header_.rootIndex;
    for (auto k = ascending.rbegin(); k != ascending.rend(); ++k) {
        --count;
        root = rootAfterRemoving(root, *k, count);
    }
    header_.numObjects = count;
    header_.rootIndex = root;
}

AVBChunkSnapshot Kelmar::snapshotOf(std::uint32_t index) const {
    const AVBChunk& chunk = chunks_[index - 1];
    return AVBChunkSnapshot{index, chunk, {}, payload(chunk)};
}

void Kelmar::restoreChunks(const std::vector<const AVBChunkSnapshot*>& ascending) {
    if (ascending.empty()) return;
    const std::size_t m = ascending.size();
    // Where each insertion lands in the numbering before all of them: the
    // j-th (from 0) sits after (k_j - j - 1) of the chunks present now.
    std::vector<std::int64_t>& slot = tables_.insertionSlots;
    slot.resize(m);
    for (std::size_t j = 0; j < m; ++j)
        slot[j] = static_cast<std::int64_t>(ascending[j]->index) - static_cast<std::int64_t>(j);
    // The final number of index r as seen just after insertion `after` (or
    // before all of them when `after` is m): every later insertion at or
    // below it pushes it up by one.
    auto finalIndex = [&](std::uint32_t r, std::size_t after) -> std::uint32_t {
        const std::size_t from = after == m ? 0 : after + 1;
        const std::int64_t shift = after == m ? 0 : static_cast<std::int64_t>(after) + 1;
        const auto end = std::upper_bound(slot.begin() + static_cast<std::ptrdiff_t>(from), slot.end(),
                                          static_cast<std::int64_t>(r) - shift);
        return r + static_cast<std::uint32_t>(end - (slot.begin() + static_cast<std::ptrdiff_t>(from)));
    };

    // The present chunks' references, through a table of their final
    // numbers made in one pass (slots ascend), as every one of them goes
    // through it.
    const std::size_t present = chunks_.size();
    std::vector<std::uint32_t>& shifted = tables_.numbers;
    shifted.assign(present + 1, 0);
    for (std::size_t r = 1, below = 0; r <= present; ++r) {
        while (below < m && slot[below] <= static_cast<std::int64_t>(r)) ++below;
        shifted[r] = static_cast<std::uint32_t>(r + below);
    }
    const auto presentFinal = [&](std::uint32_t r) { return r <= present ? shifted[r] : finalIndex(r, m); };

    // A snapshot's payload that no longer lies where its chunk says (the
    // document was saved since) is copied to a new buffer of payloads set
    // aside; the old one stays as it is, since views of it may be out.
    std::vector<std::uint64_t>& asideAt = tables_.asideAt;
    std::vector<char>& moved = tables_.moved;
    asideAt.assign(m, 0);
    moved.assign(m, 0);
    std::uint64_t extra = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const AVBChunkSnapshot& snapshot = *ascending[j];
        const auto& home = snapshot.chunk.payloadAside ? asideData_ : sourceData_;
        const bool inPlace = snapshot.payload.owner() == home &&
                             snapshot.payload.offset() == snapshot.chunk.fileOffset &&
                             snapshot.payload.size() == snapshot.chunk.size;
        if (!inPlace) {
            moved[j] = 1;
            extra += snapshot.payload.size();
        }
    }
    if (extra != 0) {
        AVBBytes aside;
        aside.reserve(asideData_->size() + extra);
        aside.insert(aside.end(), asideData_->begin(), asideData_->end());
        for (std::size_t j = 0; j < m; ++j) {
            if (!moved[j]) continue;
            asideAt[j] = aside.size();
            const auto bytes = ascending[j]->payload.bytes();
            aside.insert(aside.end(), bytes.begin(), bytes.end());
        }
        asideData_ = std::make_shared<const AVBBuffer>(std::move(aside));
    }

    // The properties each removal overwrote go back to the chunks at these
    // final numbers, later removals last; ordered by number from the top,
    // so that each is handed back in the one pass below, while its chunk
    // and the blocks that chunk shares with it are at hand. Done in passes
    // of their own, they were fetched from memory twice over once a bin
    // outgrew the cache.
    std::vector<PeerRestore>& peers = tables_.peers;
    peers.clear();
    std::size_t peerCount = 0;
    for (const auto* snapshot : ascending) peerCount += snapshot->peersBefore.size();
    peers.reserve(peerCount);
    const std::size_t total = present + m;
    for (std::size_t j = 0; j < m; ++j) {
        if (j + kValuesAhead < m) {
            const auto& ahead = ascending[j + kValuesAhead]->peersBefore;
            if (!ahead.empty()) __builtin_prefetch(&*ahead.begin());
        }
        for (const auto& [peer, before] : ascending[j]->peersBefore) {
            if (peer == 0) continue;
            const std::uint32_t number = finalIndex(peer, j);
            if (number == 0 || number > total) continue;
            peers.push_back({number, static_cast<std::uint32_t>(j), &before});
        }
    }
    std::stable_sort(peers.begin(), peers.end(),
                     [](const PeerRestore& a, const PeerRestore& b) { return a.number > b.number; });

    // Merged from the back, in place: each present chunk has its references
    // renumbered and moves up by the number of insertions below it, each
    // inserted one is copied from its snapshot, and then the chunk at that
    // number gets back what removals overwrote.
    chunks_.resize(total);
    std::size_t from = present, inserted = m, nextPeer = 0;
    // Reused, so that a handed-back map takes the room of the one it
    // replaces rather than a fresh allocation each time.
    AVBPropertyMap restored;
    for (std::size_t number = total; number >= 1; --number) {
        AVBChunk& slotChunk = chunks_[number - 1];
        if (inserted > 0 && ascending[inserted - 1]->index == number) {
            const std::size_t j = --inserted;
            prefetchSnapshotsBelow(ascending, j);
            AVBChunk chunk = ascending[j]->chunk;
            if (remapRefsInPlace(chunk.properties, [&](std::uint32_t r) { return finalIndex(r, j); }))
                chunk.isDirty = true;
            chunk.index = static_cast<std::uint32_t>(number);
            chunk.isDecoded = true;
            if (moved[j]) {
                chunk.payloadAside = true;
                chunk.fileOffset = asideAt[j];
                chunk.size = static_cast<std::uint32_t>(ascending[j]->payload.size());
            }
            if (unreadableCount_ && isUnreadable(chunk)) ++*unreadableCount_;
            slotChunk = std::move(chunk);
        } else {
            --from;
            prefetchBelow(chunks_, from);
            AVBChunk& kept = chunks_[from];
            if (remapRefsInPlace(kept.properties, presentFinal)) kept.isDirty = true;
            if (from != number - 1) slotChunk = std::move(kept);
            slotChunk.index = static_cast<std::uint32_t>(number);
        }
        for (; nextPeer < peers.size() && peers[nextPeer].number == number; ++nextPeer) {
            prefetchPeers(peers, nextPeer);
            const std::size_t j = peers[nextPeer].after;
            restored = *peers[nextPeer].before;
            remapRefsInPlace(restored, [&](std::uint32_t r) { return finalIndex(r, j); });
            if (!(slotChunk.properties == restored)) {
                std::swap(slotChunk.properties, restored);
                slotChunk.isDirty = true;
            }
            slotChunk.isDecoded = true;
        }
    }
    peers.clear();

    std::uint32_t root = header_.rootIndex;
    for (const auto* snapshot : ascending)
        if (root >= snapshot->index) ++root;
    header_.rootIndex = root;
    header_.numObjects += static_cast<std::uint32_t>(m);
}

}  // namespace tovrin::avb
