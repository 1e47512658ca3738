// Deletion of objects with the bin rows that show them, reachability from the
// root, and the purge of objects nothing reachable refers to.
#include <algorithm>
#include <iterator>
#include <span>

#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/AVBRenumbering.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin::avb {

std::size_t Kelmar::unreadableChunkCount() {
    if (!unreadableCount_) {
        decodeAll();
        unreadableCount_ = static_cast<std::size_t>(
            std::count_if(chunks_.begin(), chunks_.end(), [](const AVBChunk& chunk) { return isUnreadable(chunk); }));
    }
    return *unreadableCount_;
}

void Kelmar::refuseRemovalWhileUnreadable() {
    const std::size_t count = unreadableChunkCount();
    if (count == 0) return;
    throw AVBError::invalidPropertyValue(
        "Cannot remove objects while " + std::to_string(count) + (count == 1 ? " object" : " objects") +
        " of this bin cannot be read: references inside " + (count == 1 ? "it" : "them") + " would break");
}

void Kelmar::readReferences() {
    decodeAll();
    const std::size_t n = chunks_.size();
    std::vector<std::size_t>& start = tables_.referenceStart;
    std::vector<std::uint32_t>& list = tables_.referenceList;
    start.resize(n + 2);
    list.clear();
    constexpr std::size_t kAhead = 16;
    for (std::size_t k = 1; k <= n; ++k) {
        if (k + kAhead <= n) prefetchValues(chunks_[k + kAhead - 1].properties);
        start[k] = list.size();
        chunks_[k - 1].properties.appendReferences(list);
    }
    start[n + 1] = list.size();
}

std::span<const std::uint32_t> Kelmar::referencesOf(std::uint32_t k) const noexcept {
    const std::vector<std::size_t>& start = tables_.referenceStart;
    if (k == 0 || static_cast<std::size_t>(k) + 1 >= start.size()) return {};
    return {tables_.referenceList.data() + start[k], start[k + 1] - start[k]};
}

void Kelmar::markReachable(std::uint32_t start, std::uint32_t gone) {
    const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(header_.numObjects, chunks_.size()));
    std::vector<char>& reached = tables_.reached;
    std::vector<std::uint32_t>& pending = tables_.pending;
    reached.assign(static_cast<std::size_t>(count) + 1, 0);
    if (gone != 0 && gone <= count) reached[gone] = 1;
    pending.assign(1, start);
    while (!pending.empty()) {
        const std::uint32_t k = pending.back();
        pending.pop_back();
        if (k == 0 || k > count || reached[k]) continue;
        reached[k] = 1;
        for (auto r : referencesOf(k))
            if (r != 0 && r <= count && !reached[r]) pending.push_back(r);
    }
}

bool Kelmar::isUnreached(std::uint32_t index) const noexcept {
    const std::vector<char>& reached = tables_.reached;
    return index != 0 && index <= header_.numObjects && (index >= reached.size() || !reached[index]);
}

void Kelmar::requireRoot() const {
    const std::uint32_t root = header_.rootIndex;
    // A root outside the bin would make every object an orphan.
    if (root == 0 || root > header_.numObjects || root > chunks_.size()) throw AVBError::missingChunk(root);
}

std::vector<std::uint32_t> Kelmar::unreachedObjects() const {
    std::vector<std::uint32_t> orphans;
    for (std::uint32_t i = 1; i <= header_.numObjects; ++i)
        if (isUnreached(i)) orphans.push_back(i);
    return orphans;
}

std::unordered_set<std::uint32_t> Kelmar::reachableChunks(std::optional<std::uint32_t> start) {
    std::uint32_t from = header_.rootIndex;
    if (start) {
        from = *start;
    } else if (from == 0 || from > header_.numObjects) {
        throw AVBError::missingChunk(from);
    }
    readReferences();
    markReachable(from, 0);
    const std::vector<char>& visited = tables_.reached;
    std::unordered_set<std::uint32_t> result;
    for (std::size_t i = 1; i < visited.size(); ++i)
        if (visited[i]) result.insert(static_cast<std::uint32_t>(i));
    return result;
}

std::vector<std::uint32_t> Kelmar::orphanIndices() {
    if (header_.numObjects == 0) return {};
    requireRoot();
    readReferences();
    markReachable(header_.rootIndex, 0);
    return unreachedObjects();
}

bool Kelmar::isOrphan(std::uint32_t index) {
    if (index == 0 || index == header_.rootIndex || !storedChunk(index)) return false;
    try {
        const auto orphans = orphanIndices();
        return std::binary_search(orphans.begin(), orphans.end(), index);
    } catch (const AVBError&) {
        return false;
    }
}

void Kelmar::removeBinItems(std::uint32_t index) {
    if (index == 0) return;
    decodeAll();
    for (std::uint32_t b = 1; b <= header_.numObjects && b <= chunks_.size(); ++b) {
        const AVBChunk& bin = chunks_[b - 1];
        if (bin.classId != "ABIN" && bin.classId != "BINF") continue;
        const auto* items = listValue(bin.properties, "items");
        if (!items) continue;
        std::vector<AVBPropertyMap> kept;
        kept.reserve(items->size());
        for (const auto& row : *items) {
            const auto mob = row.find("mob");
            const auto target = mob ? mob->asRef() : std::nullopt;
            if (target && (*target == index || *target == 0)) continue;
            kept.push_back(row);
        }
        if (kept.size() != items->size()) setProperty(b, "items", AVBValue::list(std::move(kept)));
    }
}

void Kelmar::removeChunk(std::uint32_t index) {
    removeAndPurge(index, false);
}

std::vector<std::uint32_t> Kelmar::purgeOrphanLoop() {
    return removeAndPurge(std::nullopt, true);
}

std::vector<std::uint32_t> Kelmar::removeWithOrphans(std::uint32_t index) {
    return removeAndPurge(index, true);
}

std::vector<std::uint32_t> Kelmar::removeAndPurge(std::optional<std::uint32_t> removal, bool purge) {
    const std::uint32_t index = removal.value_or(0);
    if (removal) {
        if (index == 0 || index > header_.numObjects) throw AVBError::missingChunk(index);
        if (index == header_.rootIndex)
            throw AVBError::invalidPropertyValue("Cannot delete root chunk #" + std::to_string(index));
    }
    refuseRemovalWhileUnreadable();
    if (removal && !storedChunk(index)) throw AVBError::missingChunk(index);
    if (purge && header_.numObjects != 0) requireRoot();
    const bool recording = undoStack_.hasActive();

    // Who refers to whom, read in one pass in chunk order, answers every
    // question below: the referrers of `index`, reachability, the referrers
    // among orphans. Asking the graph to each instead walked the whole bin
    // once a question, mostly in no order a prefetcher can follow.
    if (recording || purge) readReferences();
    // Removing an object nothing reachable refers to never changes what is
    // reachable, so the orphans left once `index` is gone are found at once:
    // every reference to `index` reads 0 then, so the walk never enters it.
    // They go highest first, each snapshot what removing them one by one
    // records. `orphans` numbers them before the removal of `index`,
    // `after` after it.
    std::vector<std::uint32_t> orphans, after;
    if (purge && header_.numObjects != 0) {
        markReachable(header_.rootIndex, index);
        orphans = unreachedObjects();
    }
    if (!removal && orphans.empty()) return {};
    after.reserve(orphans.size());
    for (auto k : orphans) after.push_back(index != 0 && k > index ? k - 1 : k);

    if (recording) {
        std::vector<AVBChunkSnapshot> snapshots;
        snapshots.reserve(orphans.size() + 1);
        if (removal) {
            // Only the objects that refer to the removed one lose anything;
            // every other reference is shifted back exactly on re-insertion.
            AVBChunkSnapshot snapshot = snapshotOf(index);
            for (std::uint32_t p = 1; p <= chunks_.size(); ++p) {
                if (p == index) continue;
                const auto refs = referencesOf(p);
                if (std::find(refs.begin(), refs.end(), index) != refs.end())
                    snapshot.peersBefore.emplace(chunks_[p - 1].index, chunks_[p - 1].properties);
            }
            snapshots.push_back(std::move(snapshot));
        }
        recordRemovals(index, orphans, after, snapshots);
    }

    // Removing `index` and then the orphans renumbers every reference as
    // removing them all at once does.
    std::vector<std::uint32_t> all;
    all.reserve(orphans.size() + 1);
    if (!removal)
        all = orphans;
    else
        std::merge(orphans.begin(), orphans.end(), &index, &index + 1, std::back_inserter(all));
    detachChunks(all);
    std::vector<std::uint32_t> removed;
    removed.reserve(after.size() + 1);
    if (removal) removed.push_back(index);
    removed.insert(removed.end(), after.rbegin(), after.rend());
    return removed;
}

void Kelmar::recordRemovals(std::uint32_t index, const std::vector<std::uint32_t>& orphans,
                            const std::vector<std::uint32_t>& after, std::vector<AVBChunkSnapshot>& snapshots) {
    // Each orphan's snapshot as the purge after the removal of `index`
    // records it: the chunk as that removal left it, its references then
    // renumbered as if every orphan above it were gone; both renumberings in
    // one. Only orphans refer to orphans; those below an orphan still hold
    // it when it goes, and its snapshot keeps what they held. The chunk's own
    // values go to the snapshot whole rather than as a copy (the chunk is
    // about to go), once everything that can fail is done: until then the
    // snapshot holds the chunk without them, and its renumbered values wait
    // aside.
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& referrers = tables_.referrers;
    referrers.clear();
    std::vector<std::uint32_t> targets;
    for (auto p : orphans) {
        const auto refs = referencesOf(p);
        targets.assign(refs.begin(), refs.end());
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        for (auto r : targets)
            if (r > p && isUnreached(r)) referrers.emplace_back(r, p);
    }
    std::stable_sort(referrers.begin(), referrers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t first = snapshots.size();
    auto& renumbered = tables_.renumbered;
    renumbered.clear();
    auto referrer = referrers.end();
    for (std::size_t j = orphans.size(); j-- > 0;) {
        const std::uint32_t k = orphans[j];
        const auto above = after.begin() + static_cast<std::ptrdiff_t>(j) + 1;
        const auto renumber = [&](std::uint32_t r) -> std::uint32_t {
            if (r == index) return 0;
            if (index != 0 && r > index) --r;
            const auto at = std::lower_bound(above, after.end(), r);
            if (at != after.end() && *at == r) return 0;
            return r - static_cast<std::uint32_t>(at - above);
        };
        AVBChunk& chunk = chunks_[k - 1];
        AVBChunkSnapshot snapshot;
        {
            AVBPropertyMap own = std::move(chunk.properties);
            snapshot.chunk = chunk;
            chunk.properties = std::move(own);
        }
        snapshot.index = after[j];
        snapshot.chunk.index = after[j];
        snapshot.chunk.isDecoded = true;
        snapshot.payload = payload(chunk);
        std::uint32_t position = 0;
        for (const auto entry : chunk.properties) {
            if (auto value = remappedRefs(entry.second, renumber)) {
                renumbered.push_back({static_cast<std::uint32_t>(snapshots.size()), position, std::move(*value)});
                snapshot.chunk.isDirty = true;
            }
            ++position;
        }
        const auto from = std::lower_bound(referrers.begin(), referrer, k,
                                           [](const auto& entry, std::uint32_t r) { return entry.first < r; });
        for (auto entry = from; entry != referrer; ++entry) {
            const std::uint32_t p = entry->second;
            AVBPropertyMap before = chunks_[p - 1].properties;
            remapRefsInPlace(before, renumber);
            snapshot.peersBefore.emplace(index != 0 && p > index ? p - 1 : p, std::move(before));
        }
        referrer = from;
        snapshots.push_back(std::move(snapshot));
    }
    undoStack_.record(AVBRemovalRoom{snapshots.size()});
    // From here on nothing fails.
    auto next = renumbered.begin();
    for (std::size_t j = orphans.size(), s = first; j-- > 0; ++s) {
        AVBPropertyMap& properties = snapshots[s].chunk.properties;
        properties = std::move(chunks_[orphans[j] - 1].properties);
        std::uint32_t position = 0;
        properties.transformValues([&](const AVBValue&) -> std::optional<AVBValue> {
            std::optional<AVBValue> value;
            if (next != renumbered.end() && next->removal == s && next->position == position)
                value = std::move((next++)->value);
            ++position;
            return value;
        });
    }
    renumbered.clear();
    undoStack_.record(std::move(snapshots));
}

namespace {

// Runs `remove` inside the caller's open transaction, or else in a step of
// its own named `name` that a failure rolls back whole.
template <typename Remove>
std::vector<std::uint32_t> asOneStep(Kelmar& doc, AVBUndoStack& history, std::string name, Remove&& remove) {
    if (history.hasActive()) return remove();
    history.begin(std::move(name));
    try {
        auto removed = remove();
        history.commitInPlace();
        return removed;
    } catch (...) {
        if (history.hasActive()) {
            try {
                doc.rollbackTransaction();
            } catch (...) {
            }
        }
        throw;
    }
}

}  // namespace

std::vector<std::uint32_t> Kelmar::purgeOrphans() {
    return asOneStep(*this, undoStack_, "purge orphans", [&] { return purgeOrphanLoop(); });
}

std::vector<std::uint32_t> Kelmar::deleteChunk(std::uint32_t index, bool withOrphans) {
    return asOneStep(*this, undoStack_, "delete #" + std::to_string(index) + (withOrphans ? " + orphans" : ""), [&] {
        refuseRemovalWhileUnreadable();
        // The purge needs the root; find out before anything is removed.
        if (withOrphans && header_.numObjects != 0 &&
            (header_.rootIndex == 0 || header_.rootIndex > header_.numObjects))
            throw AVBError::missingChunk(header_.rootIndex);
        removeBinItems(index);
        if (withOrphans && chunks_.size() == header_.numObjects) return removeWithOrphans(index);
        removeChunk(index);
        std::vector<std::uint32_t> removed = {index};
        if (withOrphans) {
            const auto orphans = purgeOrphanLoop();
            removed.insert(removed.end(), orphans.begin(), orphans.end());
        }
        return removed;
    });
}

}  // namespace tovrin::avb
