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

// Remapping walks every chunk's values, which lie apart in the heap: asking
// for those of a chunk a few ahead lets their loads overlap instead of
// stalling one chunk at a time.
constexpr std::size_t kPrefetchAhead = 8;

void prefetchValues(const std::vector<AVBChunk>& chunks, std::size_t i) {
    if (i >= chunks.size()) return;
    const AVBPropertyMap& properties = chunks[i].properties;
    if (!properties.empty()) __builtin_prefetch(&(*properties.begin()).second);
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
    std::vector<std::uint32_t> renumbered(chunks_.size() + 1, 0);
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
        if (next < ascending.size() && ascending[next] == number) {
            ++next;
            if (unreadableCount_ && isUnreadable(chunks_[i])) --*unreadableCount_;
            continue;
        }
        AVBChunk& chunk = chunks_[i];
        prefetchValues(chunks_, i + kPrefetchAhead);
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
    std::vector<std::int64_t> slot(m);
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
    std::vector<std::uint32_t> shifted(present + 1, 0);
    for (std::size_t r = 1, below = 0; r <= present; ++r) {
        while (below < m && slot[below] <= static_cast<std::int64_t>(r)) ++below;
        shifted[r] = static_cast<std::uint32_t>(r + below);
    }
    const auto presentFinal = [&](std::uint32_t r) { return r <= present ? shifted[r] : finalIndex(r, m); };
    for (std::size_t i = 0; i < present; ++i) {
        prefetchValues(chunks_, i + kPrefetchAhead);
        if (remapRefsInPlace(chunks_[i].properties, presentFinal)) chunks_[i].isDirty = true;
    }

    // A snapshot's payload that no longer lies where its chunk says (the
    // document was saved since) is copied to a new buffer of payloads set
    // aside; the old one stays as it is, since views of it may be out.
    std::vector<std::uint64_t> asideAt(m, 0);
    std::vector<char> moved(m, 0);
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
        auto aside = std::make_shared<AVBBytes>();
        aside->reserve(asideData_->size() + extra);
        aside->insert(aside->end(), asideData_->begin(), asideData_->end());
        for (std::size_t j = 0; j < m; ++j) {
            if (!moved[j]) continue;
            asideAt[j] = aside->size();
            const auto bytes = ascending[j]->payload.bytes();
            aside->insert(aside->end(), bytes.begin(), bytes.end());
        }
        asideData_ = std::move(aside);
    }

    // Merged from the back, in place: each present chunk moves up by the
    // number of insertions below it.
    const std::size_t total = present + m;
    chunks_.resize(total);
    std::size_t from = present, inserted = m;
    for (std::size_t number = total; number >= 1; --number) {
        AVBChunk& slotChunk = chunks_[number - 1];
        if (inserted > 0 && ascending[inserted - 1]->index == number) {
            const std::size_t j = --inserted;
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
            if (from != number - 1) slotChunk = std::move(chunks_[from]);
            slotChunk.index = static_cast<std::uint32_t>(number);
        }
    }

    // The properties that each removal overwrote, later ones last.
    for (std::size_t j = 0; j < m; ++j) {
        for (const auto& [peer, before] : ascending[j]->peersBefore) {
            if (peer == 0) continue;
            const std::uint32_t number = finalIndex(peer, j);
            if (number == 0 || number > chunks_.size()) continue;
            AVBPropertyMap restored = before;
            remapRefsInPlace(restored, [&](std::uint32_t r) { return finalIndex(r, j); });
            AVBChunk& chunk = chunks_[number - 1];
            if (!(chunk.properties == restored)) {
                chunk.properties = std::move(restored);
                chunk.isDirty = true;
            }
            chunk.isDecoded = true;
        }
    }

    std::uint32_t root = header_.rootIndex;
    for (const auto* snapshot : ascending)
        if (root >= snapshot->index) ++root;
    header_.rootIndex = root;
    header_.numObjects += static_cast<std::uint32_t>(m);
}

}  // namespace tovrin::avb
