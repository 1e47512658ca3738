#include "aaf/AAFCompoundFile.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "aaf/AAFCompoundFileReading.hpp"

namespace tovrin::aaf {

using cfbreading::kMaxRegSect;
using cfbreading::kMiniSectorSize;
using cfbreading::kPropertiesName;

namespace {

// Appends what a read gives to a buffer, zeros included.
struct Collector {
    std::vector<std::uint8_t>& out;
    void operator()(const std::uint8_t* p, std::uint64_t n) const {
        if (p) {
            out.insert(out.end(), p, p + n);
        } else {
            out.resize(out.size() + static_cast<std::size_t>(n), 0);
        }
    }
};

}  // namespace

const AAFCompoundFile::Node& AAFCompoundFile::settledNode(std::uint32_t sid) const {
    const Node& node = nodes_[sid];
    // Set once, under the lock: a cap seen set is final, and so is the rest
    // of the node.
    const std::uint64_t cap =
        std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(node.cap)).load(std::memory_order_acquire);
    if (cap != kListedUnwalked && cap != kUnlistedUnwalked) return node;
    std::lock_guard lock(*settleLock_);
    if (node.cap == kListedUnwalked) {
        walkFatStream(sid, true);
    } else if (node.cap == kUnlistedUnwalked) {
        // A stream of the tree keeps its sectors from one no storage lists.
        walkListedStreams();
        walkFatStream(sid, false);
    }
    return node;
}

void AAFCompoundFile::walkListedStreams() const {
    // Once: each unlisted stream read after the first would else go over
    // the whole tree again.
    if (everyListedWalked_) return;
    for (std::uint32_t sid : childSids_) {
        if (nodes_[sid].cap == kListedUnwalked) walkFatStream(sid, true);
    }
    everyListedWalked_ = true;
}

void AAFCompoundFile::walkFatStream(std::uint32_t sid, bool listed) const {
    Node& node = const_cast<Node&>(nodes_[sid]);
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    // Streams of no bytes are never left to walk: at least one sector.
    const std::uint64_t needed = (node.byteSize - 1) / ss + 1;
    const std::uint64_t chainEnd = std::min<std::uint64_t>(fatEntryCount(), std::uint64_t{kMaxRegSect} + 1);
    const std::uint64_t readLimit = sectorsInData();
    const std::uint32_t start = node.start;
    std::uint64_t owned = 0;
    bool inOrder = false;
    // Each sector walked is marked as the walk's own, then claimed; the walk
    // stops at a sector marked already, so it is bounded by the table
    // however the links run, and no sector is read for two streams.
    if (start < chainEnd && fatMark(start) == 0) {
        std::uint32_t current = start;
        std::uint32_t stray = 0;  // 0 while each link leads to the sector numbered next
        std::uint64_t left = needed;
        bool loops = false;
        for (;;) {
            fatMark(current) = StreamClaims::kWalking;
            if (--left == 0) break;
            const std::uint32_t link = fatLink(current);
            if (link >= chainEnd) break;
            if (const std::uint8_t mark = fatMark(link); mark != 0) {
                loops = mark == StreamClaims::kWalking;
                break;
            }
            stray |= link ^ (current + 1);
            current = link;
        }
        owned = needed - left;
        // A chain that comes back on itself claims nothing: it reads as nothing.
        current = start;
        for (std::uint64_t n = 0; n < owned; ++n) {
            fatMark(current) = loops ? 0 : StreamClaims::kClaimed;
            if (n + 1 < owned) current = fatLink(current);
        }
        if (loops) owned = 0;
        inOrder = owned > 0 && stray == 0 && std::uint64_t{start} + owned - 1 < readLimit;
    }
    // Sectors numbered on from the first follow one another in the file: the
    // stream is one run of it when the last byte lies inside it too.
    node.oneRun = owned == needed && inOrder && (std::uint64_t{start} + 1) * ss + node.byteSize <= fileSize_;
    std::atomic_ref<std::uint64_t>(node.cap).store(std::min(node.byteSize, owned * ss), std::memory_order_release);
    if (listed && !node.oneRun && backedLength(sid) < node.byteSize) ++damage_.streamsReadShort;
}

AAFCFBDamage AAFCompoundFile::damage() const {
    std::lock_guard lock(*settleLock_);
    return damage_;
}

AAFCFBDamage AAFCompoundFile::checkStreams() const {
    std::lock_guard lock(*settleLock_);
    if (everyStreamWalked_) return damage_;
    walkListedStreams();
    for (std::uint32_t sid = 0; sid < nodes_.size(); ++sid) {
        if (nodes_[sid].cap == kUnlistedUnwalked) walkFatStream(sid, false);
    }
    everyStreamWalked_ = true;
    return damage_;
}

template <typename Visit>
void AAFCompoundFile::walkLinks(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                const std::vector<ChainState>& states, std::uint64_t limit, std::uint64_t maxLength,
                                Visit&& visit) {
    const std::uint64_t bound = std::min<std::uint64_t>(table.size(), limit);
    if (start >= bound || states[start] == ChainState::loops) return;
    std::uint32_t current = start;
    for (std::uint64_t n = 0; n < maxLength; ++n) {
        if (!visit(current)) return;
        std::uint32_t next = table[current];
        if (next == kEndOfChain || next > kMaxRegSect || next >= bound) return;
        current = next;
    }
}

template <typename Sink>
void AAFCompoundFile::takeBytes(std::uint64_t offset, std::uint64_t count, Sink&& sink) const {
    if (count == 0) return;
    if (const auto held = heldBytes(offset, count); !held.empty()) {
        sink(held.data(), count);
        return;
    }
    // A sector at a time for chains; a large run in blocks, never whole.
    constexpr std::size_t kSmall = 4096;
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::uint8_t small[kSmall];
    std::unique_ptr<std::uint8_t[]> block;
    std::uint8_t* buffer = small;
    std::size_t room = kSmall;
    if (count > kSmall) {
        room = static_cast<std::size_t>(std::min<std::uint64_t>(count, kBlock));
        block = std::make_unique_for_overwrite<std::uint8_t[]>(room);
        buffer = block.get();
    }
    while (count > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
        readBytes(offset, {buffer, n});
        sink(static_cast<const std::uint8_t*>(buffer), std::uint64_t{n});
        offset += n;
        count -= n;
    }
}

std::uint64_t AAFCompoundFile::miniSectorOffset(std::uint32_t miniSector) const noexcept {
    // A sector holds 8 or 64 mini sectors.
    const unsigned shift = sectorSize_ == 4096 ? 6 : 3;
    const std::uint32_t sector = miniStreamChain_[miniSector >> shift];
    return (std::uint64_t{sector} + 1) * static_cast<std::uint64_t>(sectorSize_) +
           std::uint64_t{miniSector & ((1u << shift) - 1)} * kMiniSectorSize;
}

std::uint64_t AAFCompoundFile::runOffset(const Node& node) const noexcept {
    return node.byteSize < minStreamMaxSize_
               ? miniSectorOffset(node.start)
               : (std::uint64_t{node.start} + 1) * static_cast<std::uint64_t>(sectorSize_);
}

std::uint64_t AAFCompoundFile::backedLength(std::uint32_t sid) const {
    // A stream is damaged when the file no longer backs all its declared
    // bytes: its chain loops, breaks off or runs past the end, or another
    // stream owns its sectors. A stream with no sectors at all reads as zeros
    // and is damaged only when even those are refused.
    if (nodes_[sid].start == kFreeSect) return streamLength(sid);
    std::uint64_t read = 0;
    walkNode<false>(sid, [&](const Piece& piece) {
        if (piece.backed) read += piece.count;
    });
    return read;
}

template <bool Read, typename Sink>
void AAFCompoundFile::walkChain(bool mini, bool own, std::uint32_t start, std::uint64_t count, Sink&& sink) const {
    const std::uint64_t fileSize = fileSize_;
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    std::uint64_t remaining = count;
    // Takes up to `want` bytes at `offset`, zeros for what lies past the end.
    auto take = [&](std::uint64_t offset, std::uint64_t want) {
        std::uint64_t available = offset < fileSize ? std::min<std::uint64_t>(want, fileSize - offset) : 0;
        if constexpr (Read) {
            takeBytes(offset, available, sink);
            if (want > available) sink(nullptr, want - available);
        } else {
            if (available > 0) sink(Piece{true, offset, available});
            if (want > available) sink(Piece{false, 0, want - available});
        }
        remaining -= want;
    };
    if (!mini) {
        const std::uint64_t sectors = (count + ss - 1) / ss;
        auto visit = [&](std::uint32_t sector) {
            take((static_cast<std::uint64_t>(sector) + 1) * ss, std::min(ss, remaining));
            return remaining > 0;
        };
        if (!own) {
            for (std::uint32_t sector : fatChain(start, sectorsInData(), sectors, false)) {
                if (!visit(sector)) break;
            }
            return;
        }
        // A settled stream's count stays within the sectors it claimed,
        // which its chain reaches each once (walkFatStream).
        const std::uint64_t bound = std::min({fatEntryCount(), sectorsInData(), std::uint64_t{kMaxRegSect} + 1});
        if (start >= bound) return;
        std::uint32_t current = start;
        for (std::uint64_t n = 0; n < sectors && visit(current); ++n) {
            const std::uint32_t next = fatLink(current);
            if (next >= bound) return;
            current = next;
        }
        return;
    }
    // Small streams follow their MiniFAT chain, so that a fragmented mini
    // stream reads right; each mini sector lies inside one sector.
    walkLinks(start, minifat_, minifatStates_, miniSectorCount(), (count + kMiniSectorSize - 1) / kMiniSectorSize,
              [&](std::uint32_t miniSector) {
                  take(miniSectorOffset(miniSector), std::min<std::uint64_t>(kMiniSectorSize, remaining));
                  return remaining > 0;
              });
}

template <bool Read, typename Sink>
void AAFCompoundFile::walkStream(bool mini, bool own, std::uint32_t start, std::uint64_t byteSize, std::uint64_t count,
                                 Sink&& sink) const {
    if (count == 0) return;
    if (start == kFreeSect) {
        // Nothing on disk backs these bytes; a size beyond the file itself is
        // damage, not content, and reads as nothing.
        if (byteSize > fileSize_) return;
        if constexpr (Read) {
            sink(nullptr, count);
        } else {
            sink(Piece{false, 0, count});
        }
        return;
    }
    walkChain<Read>(mini, own, start, count, sink);
}

template <bool Read, typename Sink>
void AAFCompoundFile::walkNode(std::uint32_t sid, Sink&& sink) const {
    const Node& node = settledNode(sid);
    if (node.oneRun) {
        if constexpr (Read) {
            takeBytes(runOffset(node), node.byteSize, sink);
        } else {
            sink(Piece{true, runOffset(node), node.byteSize});
        }
        return;
    }
    bool mini = node.type != AAFDirEntryType::root && node.byteSize < minStreamMaxSize_;
    // Only a stream's chain is claimed (StreamClaims): the root's or a
    // storage's is walked as any other, checked for a loop.
    const bool own = node.type == AAFDirEntryType::stream;
    walkStream<Read>(mini, own, node.start, node.byteSize, std::min(node.byteSize, node.cap), sink);
}

bool AAFCompoundFile::isOwnEntry(const AAFDirEntry& entry) const noexcept {
    if (entry.sid >= nodes_.size()) return false;
    const Node& node = nodes_[entry.sid];
    std::uint32_t start = entry.sectorStart.value_or(kFreeSect);
    return node.type == entry.type && node.start == start && node.byteSize == entry.byteSize &&
           node.classID == entry.classID && entryName(entry.sid) == entry.name;
}

std::vector<std::uint8_t> AAFCompoundFile::streamData(std::string_view path) const {
    auto entry = entryForPath(path);
    if (!entry) throw AAFCFBError::pathNotFound(std::string(path));
    if (entry->type != AAFDirEntryType::stream) throw AAFCFBError::notAStream(std::string(path));
    return readStream(*entry);
}

std::uint64_t AAFCompoundFile::streamLength(std::uint32_t sid) const {
    std::uint64_t length = 0;
    walkNode<false>(sid, [&](const Piece& piece) { length += piece.count; });
    return length;
}

void AAFCompoundFile::copyStream(std::uint32_t sid, std::span<std::uint8_t> out) const {
    std::size_t at = 0;
    walkNode(sid, [&](const std::uint8_t* p, std::uint64_t n) {
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, out.size() - at));
        if (p) {
            std::memcpy(out.data() + at, p, count);
        } else {
            std::memset(out.data() + at, 0, count);
        }
        at += count;
    });
}

void AAFCompoundFile::streamPieces(std::uint32_t sid, std::uint64_t offset, std::uint64_t count,
                                   const std::function<void(const Piece&)>& visit) const {
    std::uint64_t skip = offset;
    walkNode<false>(sid, [&](const Piece& piece) {
        if (count == 0) return;
        if (skip >= piece.count) {
            skip -= piece.count;
            return;
        }
        const std::uint64_t n = std::min(piece.count - skip, count);
        visit(Piece{piece.backed, piece.backed ? piece.offset + skip : 0, n});
        skip = 0;
        count -= n;
    });
}

void AAFCompoundFile::readStreamRange(std::uint32_t sid, std::uint64_t offset, std::uint64_t count,
                                      const std::function<void(std::span<const std::uint8_t>)>& sink) const {
    std::vector<std::uint8_t> zeros;
    streamPieces(sid, offset, count, [&](const Piece& piece) {
        if (piece.backed) {
            takeBytes(piece.offset, piece.count, [&](const std::uint8_t* p, std::uint64_t n) {
                sink({p, static_cast<std::size_t>(n)});
            });
            return;
        }
        for (std::uint64_t left = piece.count; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t{1} << 20));
            if (zeros.size() < n) zeros.resize(n, 0);
            sink({zeros.data(), n});
            left -= n;
        }
    });
}

std::span<const std::uint8_t> AAFCompoundFile::readStream(std::uint32_t sid, std::vector<std::uint8_t>& scratch) const {
    // Nearly every stream is one run of the file: given in place, not copied.
    const Node& node = settledNode(sid);
    if (node.oneRun) {
        if (const auto held = heldBytes(runOffset(node), node.byteSize); !held.empty()) return held;
        scratch.resize(static_cast<std::size_t>(node.byteSize));
        readBytes(runOffset(node), scratch);
        return scratch;
    }
    scratch.clear();
    walkNode(sid, Collector{scratch});
    return scratch;
}

std::uint64_t AAFCompoundFile::streamLength(const AAFDirEntry& entry) const {
    if (isOwnEntry(entry)) return streamLength(entry.sid);
    std::uint64_t length = 0;
    bool mini = entry.type != AAFDirEntryType::root && entry.byteSize < minStreamMaxSize_;
    walkStream<false>(mini, false, entry.sectorStart.value_or(kFreeSect), entry.byteSize, entry.byteSize,
                      [&](const Piece& piece) { length += piece.count; });
    return length;
}

void AAFCompoundFile::copyStream(const AAFDirEntry& entry, std::span<std::uint8_t> out) const {
    if (isOwnEntry(entry)) return copyStream(entry.sid, out);
    std::vector<std::uint8_t> bytes = readStream(entry);
    std::memcpy(out.data(), bytes.data(), std::min(out.size(), bytes.size()));
}

std::vector<std::uint8_t> AAFCompoundFile::readStream(const AAFDirEntry& entry) const {
    std::vector<std::uint8_t> result;
    if (isOwnEntry(entry)) {
        result.reserve(static_cast<std::size_t>(streamLength(entry.sid)));
        walkNode(entry.sid, Collector{result});
        return result;
    }
    // An entry this file did not give: read as its fields say, bounded by
    // the chain (a size without sectors by the file's size).
    bool mini = entry.type != AAFDirEntryType::root && entry.byteSize < minStreamMaxSize_;
    walkStream(mini, false, entry.sectorStart.value_or(kFreeSect), entry.byteSize, entry.byteSize, Collector{result});
    return result;
}

std::map<std::string, std::vector<std::uint8_t>> AAFCompoundFile::rootStreams() const {
    std::map<std::string, std::vector<std::uint8_t>> streams;
    for (std::uint32_t sid : childSids(rootSID)) {
        if (nodes_[sid].type != AAFDirEntryType::stream) continue;
        // Of two streams that one name reaches, the first listed is the one a lookup finds.
        auto [it, added] = streams.try_emplace(std::string(entryName(sid)));
        if (added) walkNode(sid, Collector{it->second});
    }
    return streams;
}

std::vector<AAFCFBStorageRecord> AAFCompoundFile::listStorages(bool includeStreams) const {
    std::vector<AAFCFBStorageRecord> records;
    records.reserve(storages_.size());
    for (const StorageRef& storage : storages_) {
        AAFCFBStorageRecord record;
        if (storage.parent != kNoStream) record.path = records[storage.parent].path;
        record.path += '/';
        record.path += entryName(storage.sid);
        record.classID = nodes_[storage.sid].classID;
        for (std::uint32_t sid : childSids(storage.sid)) {
            if (nodes_[sid].type != AAFDirEntryType::stream) continue;
            std::string_view name = entryName(sid);
            if (name == kPropertiesName) {
                record.properties.emplace();
                walkNode(sid, Collector{*record.properties});
            } else if (includeStreams) {
                std::vector<std::uint8_t> bytes;
                walkNode(sid, Collector{bytes});
                record.streams.insert_or_assign(std::string(name), std::move(bytes));
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace tovrin::aaf
