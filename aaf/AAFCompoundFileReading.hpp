#pragma once

// What the parts of the compound-file reader share: the format's fixed
// values, the little-endian fields of its header and directory, and the
// claims streams make on sectors as the directory is indexed.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "aaf/AAFCompoundFile.hpp"

namespace tovrin::aaf {

namespace cfbreading {

inline constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
inline constexpr int kMiniSectorSize = 64;
inline constexpr unsigned kMiniSectorShift = 6;
// The name of the stream that holds an object's properties.
inline constexpr std::string_view kPropertiesName = "properties";

inline std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

inline bool isStorageLike(AAFDirEntryType type) {
    return type == AAFDirEntryType::storage || type == AAFDirEntryType::root;
}

}  // namespace cfbreading

// Sectors belong to one stream each. A damaged or hostile file may point
// many entries at one chain; each sector is then read for the first stream
// that reaches it only, so that reading every stream never gives more bytes
// than the file holds (and zeros that no sector backs are rationed the same
// way). Streams reachable from the root come first, in tree order;
// files without shared sectors read exactly as declared.
class AAFCompoundFile::StreamClaims {
    // A table of sectors as the claims walk it, taken once.
    struct Sectors {
        const std::uint32_t* links;
        const ChainState* states;
        std::uint8_t* claimed;
        std::uint64_t count;  // entries in the table
        // A link at or past this ends a chain: a marker, or a sector past the table.
        std::uint64_t chainEnd;
        std::uint64_t readLimit;
        // Every sector below readLimit lies whole inside the file, so a run of
        // them ends inside it too.
        bool wholeInside;
    };

    static Sectors sectorsOf(const std::vector<std::uint32_t>& table, const std::vector<ChainState>& states,
                             std::vector<std::uint8_t>& claimed, std::uint64_t readLimit, bool wholeInside) {
        return {table.data(),
                states.data(),
                claimed.data(),
                table.size(),
                std::min<std::uint64_t>(table.size(), std::uint64_t{cfbreading::kMaxRegSect} + 1),
                readLimit,
                wholeInside};
    }

    // Whether every sector of the mini stream's chain ends inside the file:
    // mini sectors below the read limit lie in those sectors.
    static bool miniChainInside(const AAFCompoundFile& file) {
        const std::uint64_t sectorSize = static_cast<std::uint64_t>(file.sectorSize_);
        std::uint32_t highest = 0;
        for (std::uint32_t sector : file.miniStreamChain_) highest = std::max(highest, sector);
        return file.miniStreamChain_.empty() || (std::uint64_t{highest} + 2) * sectorSize <= file.fileSize_;
    }

public:
    explicit StreamClaims(AAFCompoundFile& file)
        : file_(file),
          miniClaimed_(file.minifat_.size(), 0),
          unbacked_(file.fileSize_),
          fileSize_(file.fileSize_),
          miniReadLimit_(file.miniSectorCount()),
          miniSectors_(file.miniStreamChain_.data()),
          sectorSize_(static_cast<std::uint64_t>(file.sectorSize_)),
          smallLimit_(file.minStreamMaxSize_),
          miniShift_(file.sectorSize_ == 4096 ? 6 : 3),
          miniSectorTable_(
              sectorsOf(file.minifat_, file.minifatStates_, miniClaimed_, miniReadLimit_, miniChainInside(file))) {
        // The mini stream's sectors are no stream's: a FAT chain that reaches
        // one ends there. Its chain lies inside the table (fatChain).
        for (std::uint32_t sector : file.miniStreamChain_) file.fatMark(sector) = kClaimed;
    }

    // A stream of the tree, met once: each sid joins one list at most (see
    // indexStorages).
    void claimListed(std::uint32_t sid, Node& node) {
        ++listedStreams_;
        if (node.byteSize == 0) return;
        // A stream of the FAT is claimed when its chain is first walked, so
        // that embedded media cost nothing to open.
        if (onFat(node)) {
            node.cap = kListedUnwalked;
            return;
        }
        claimFor(node);
        // What a read of the stream gives hangs on its own claim only, so its
        // damage is settled now, while the entry is at hand.
        if (!node.oneRun && file_.backedLength(sid) < node.byteSize) ++file_.damage_.streamsReadShort;
    }

    // Streams that no storage lists claim what the tree left, in sid order;
    // the file holds `streamSlots` streams.
    void claimUnlisted(std::size_t streamSlots) {
        if (listedStreams_ == streamSlots) return;
        std::vector<std::uint8_t> inTree(file_.nodes_.size(), 0);
        for (std::uint32_t sid : file_.childSids_) inTree[sid] = 1;
        for (std::uint32_t sid = 0; sid < file_.nodes_.size(); ++sid) {
            Node& node = file_.nodes_[sid];
            if (inTree[sid] || node.type != AAFDirEntryType::stream || node.byteSize == 0) continue;
            if (onFat(node)) {
                node.cap = kUnlistedUnwalked;
            } else {
                claimFor(node);
            }
        }
    }

    // What a sector's mark says (see walkFatStream).
    static constexpr std::uint8_t kClaimed = 1;
    static constexpr std::uint8_t kWalking = 2;

private:
    bool onFat(const Node& node) const noexcept { return node.start != kFreeSect && node.byteSize >= smallLimit_; }

    void claimFor(Node& node) {
        if (node.start == kFreeSect) {
            node.cap = node.byteSize <= fileSize_ ? std::min(node.byteSize, unbacked_) : 0;
            unbacked_ -= node.cap;
            return;
        }
        claimChain(node, miniSectorTable_, cfbreading::kMiniSectorShift, miniShift_, [this](std::uint32_t miniSector) {
            return (std::uint64_t{miniSectors_[miniSector >> miniShift_]} + 1) * sectorSize_ +
                   std::uint64_t{miniSector & ((1u << miniShift_) - 1)} * cfbreading::kMiniSectorSize;
        });
    }

    // The chain from the stream's start as walkLinks takes it, up to the
    // first sector another stream owns, 2^shift bytes a sector, 2^runShift
    // of them to a sector of the file.
    template <typename OffsetOf>
    void claimChain(Node& node, const Sectors& sectors, unsigned shift, unsigned runShift, OffsetOf offsetOf) {
        const std::uint64_t unit = std::uint64_t{1} << shift;
        // Streams of no bytes claim nothing and never get here: at least one.
        const std::uint64_t needed = ((node.byteSize - 1) >> shift) + 1;
        std::uint64_t owned = 0;
        // Whether every sector is read whole and numbers one past the one
        // before it. Most chains do: their offsets are checked after the
        // walk, only where they pass into another sector of the file.
        bool inOrder = true;
        const std::uint32_t start = node.start;
        if (start < sectors.count && sectors.states[start] != ChainState::loops) {
            // Held apart from `sectors`, which the marks written could alias
            // for all the compiler knows.
            const std::uint32_t* const links = sectors.links;
            std::uint8_t* const claimed = sectors.claimed;
            const std::uint64_t chainEnd = sectors.chainEnd;
            if (!claimed[start]) {
                std::uint32_t current = start;
                // Stays 0 while each link leads to the sector numbered next
                // (below chainEnd, current + 1 cannot wrap); a link is looked
                // at only when its sector is claimed too.
                std::uint32_t stray = 0;
                std::uint64_t left = needed;
                for (;;) {
                    claimed[current] = 1;
                    if (--left == 0) break;
                    const std::uint32_t link = links[current];
                    if (link >= chainEnd || claimed[link]) break;
                    stray |= link ^ (current + 1);
                    current = link;
                }
                owned = needed - left;
                // Numbered on from the start, the sectors stay below the
                // read's limit when the last one does.
                inOrder = stray == 0 && std::uint64_t{start} + owned - 1 < sectors.readLimit;
            }
        }
        node.cap = std::min(node.byteSize, owned << shift);
        // Every needed sector is the stream's own and a read stops at none of
        // them, so the read walks this same chain: when each sector lies right
        // after the one before it in the file, with the last byte inside the
        // file, it gives the run from the first sector.
        node.oneRun = owned == needed && inOrder ? numberedRun(start, owned, unit, runShift, offsetOf)
                                                 : owned == needed && walkedRun(start, owned, sectors.links,
                                                                                sectors.readLimit, shift, offsetOf);
        // A run is of whole sectors below the read limit, and the stream ends
        // in its last one: the end needs a look only where such a sector may
        // reach past the end of the file.
        if (node.oneRun && !sectors.wholeInside) node.oneRun = offsetOf(start) + node.byteSize <= fileSize_;
    }

    // Whether the `count` sectors numbered on from `start` lie each right
    // after the one before it in the file: within a sector of the file they
    // do, so only the steps into the next one are looked up.
    template <typename OffsetOf>
    static bool numberedRun(std::uint32_t start, std::uint64_t count, std::uint64_t unit, unsigned runShift,
                            OffsetOf offsetOf) {
        const std::uint64_t last = std::uint64_t{start} + count - 1;
        const std::uint64_t step = std::uint64_t{1} << runShift;
        for (std::uint64_t at = ((std::uint64_t{start} >> runShift) + 1) << runShift; at <= last; at += step) {
            if (offsetOf(static_cast<std::uint32_t>(at)) != offsetOf(static_cast<std::uint32_t>(at - 1)) + unit) {
                return false;
            }
        }
        return true;
    }

    // The same for the `count` sectors of the chain from `start`, which a
    // walk has claimed, whatever their numbers.
    template <typename OffsetOf>
    static bool walkedRun(std::uint32_t start, std::uint64_t count, const std::uint32_t* table, std::uint64_t readLimit,
                          unsigned shift, OffsetOf offsetOf) {
        std::uint32_t current = start;
        std::uint64_t first = 0;
        for (std::uint64_t at = 0; at < count; ++at) {
            if (current >= readLimit) return false;
            const std::uint64_t offset = offsetOf(current);
            if (at == 0) first = offset;
            if (offset != first + (at << shift)) return false;
            if (at + 1 < count) current = table[current];
        }
        return true;
    }

    AAFCompoundFile& file_;
    std::vector<std::uint8_t> miniClaimed_;
    std::uint64_t unbacked_;
    const std::uint64_t fileSize_;
    // Mini sectors past this are cut off by a read (see walkChain), whatever
    // the MiniFAT holds.
    const std::uint64_t miniReadLimit_;
    const std::uint32_t* const miniSectors_;
    const std::uint64_t sectorSize_;
    const std::uint32_t smallLimit_;  // streams below this size live in mini sectors
    const unsigned miniShift_;        // mini sectors per sector: 1 << miniShift_
    const Sectors miniSectorTable_;
    std::size_t listedStreams_ = 0;
};

}  // namespace tovrin::aaf
