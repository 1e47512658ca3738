// Removal and re-insertion of chunks with the rewriting of every reference.
// Several removals (or re-insertions) in a row are carried out in one pass
// over the bin, with the result that doing them one at a time would give.
#include <algorithm>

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

}  // namespace

void Kelmar::rewriteRefs(std::uint32_t index, RefShift shift) {
    AVBIndexMap f;
    if (shift == RefShift::up)
        f = [index](std::uint32_t r) { return r >= index ? r + 1 : r; };
    else
        f = [index](std::uint32_t r) -> std::uint32_t { return r == index ? 0 : r > index ? r - 1 : r; };
    for (auto& chunk : chunks_)
        if (remapRefsInPlace(chunk.properties, f)) chunk.isDirty = true;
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
    const AVBIndexMap f = [&ascending](std::uint32_t r) -> std::uint32_t {
        return renumberedIndex(r, ascending).value_or(0);
    };
    std::vector<AVBChunk> kept;
    kept.reserve(chunks_.size() - ascending.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const auto number = static_cast<std::uint32_t>(i + 1);
        if (next < ascending.size() && ascending[next] == number) {
            ++next;
            continue;
        }
        AVBChunk& chunk = chunks_[i];
        if (remapRefsInPlace(chunk.properties, f)) chunk.isDirty = true;
        chunk.index = static_cast<std::uint32_t>(kept.size() + 1);
        chunk.isDecoded = true;
        kept.push_back(std::move(chunk));
    }
    chunks_ = std::move(kept);
    std::uint32_t count = header_.numObjects;
    std::uint32_t root = header_.rootIndex;
    for (auto k = ascending.rbegin(); k != ascending.rend(); ++k) {
        --count;
        root = rootAfterRemoving(root, *k, count);
    }
    header_.numObjects = count;
    header_.rootIndex = root;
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

    for (auto& chunk : chunks_)
        if (remapRefsInPlace(chunk.properties, [&](std::uint32_t r) { return finalIndex(r, m); })) chunk.isDirty = true;

    const std::size_t total = chunks_.size() + m;
    std::vector<AVBChunk> merged;
    merged.reserve(total);
    std::size_t present = 0, inserted = 0;
    for (std::size_t number = 1; number <= total; ++number) {
        if (inserted < m && ascending[inserted]->index == number) {
            const std::size_t j = inserted++;
            AVBChunk chunk = ascending[j]->chunk;
            if (remapRefsInPlace(chunk.properties, [&](std::uint32_t r) { return finalIndex(r, j); }))
                chunk.isDirty = true;
            chunk.index = static_cast<std::uint32_t>(number);
            chunk.isDecoded = true;
            merged.push_back(std::move(chunk));
        } else {
            AVBChunk& chunk = chunks_[present++];
            chunk.index = static_cast<std::uint32_t>(number);
            merged.push_back(std::move(chunk));
        }
    }
    chunks_ = std::move(merged);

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
