#include "aaf/AAFCompoundFile.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

#include "aaf/AAFCompoundFileText.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::aaf {

namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kEntrySize = 128;
constexpr int kMiniSectorSize = 64;
constexpr std::uint64_t kPathBytesFloor = std::uint64_t{1} << 20;
constexpr std::uint64_t kPathBytesPerFileByte = 32;

// Directory entry field offsets.
constexpr std::size_t kNameLength = 64;
constexpr std::size_t kObjectType = 66;
constexpr int kLeftLink = 68;
constexpr int kRightLink = 72;
constexpr int kChildLink = 76;
constexpr std::size_t kClassID = 80;
constexpr std::size_t kStartSector = 116;
constexpr std::size_t kStreamSize = 120;

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// A size from a sector shift: 2^shift, or 0 when it does not fit.
std::int64_t sizeFromShift(std::uint16_t shift) {
    return shift >= 63 ? 0 : (std::int64_t{1} << shift);
}

AAFDirEntryType typeFromByte(std::uint8_t byte) {
    switch (byte) {
        case 1:
            return AAFDirEntryType::storage;
        case 2:
            return AAFDirEntryType::stream;
        case 5:
            return AAFDirEntryType::root;
        default:
            return AAFDirEntryType::empty;
    }
}

std::string decodeEntryName(const std::uint8_t* slot) {
    std::size_t length = std::min<std::size_t>(le16(slot + kNameLength), 64);
    auto decoded = platform::decodeUtf16({slot, length}, platform::Endian::little);
    if (!decoded) return {};
    auto nul = decoded->find('\0');
    if (nul != std::string::npos) decoded->resize(nul);
    return std::move(*decoded);
}

bool isStorageLike(AAFDirEntryType type) {
    return type == AAFDirEntryType::storage || type == AAFDirEntryType::root;
}

// Pieces of a path below the root: one leading and one trailing "/" removed,
// empty pieces dropped.
std::vector<std::string_view> pathPieces(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) pieces.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return pieces;
}

std::string normalizedPath(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

}  // namespace

AAFCompoundFile::AAFCompoundFile(std::vector<std::uint8_t> data)
    : AAFCompoundFile(std::make_shared<const std::vector<std::uint8_t>>(std::move(data))) {}

AAFCompoundFile::AAFCompoundFile(std::shared_ptr<const std::vector<std::uint8_t>> data) : data_(std::move(data)) {
    if (!data_) data_ = std::make_shared<const std::vector<std::uint8_t>>();
    parse();
}

void AAFCompoundFile::parse() {
    readHeader();

    // FAT sectors are read whole and must lie inside the data.
    for (std::uint32_t sector : fatSectorList()) readTableSector(sector, fat_);
    fatStates_ = chainStates(fat_);

    if (firstMiniFatSector_ != kFreeSect) {
        // No cut at the end of the data: a MiniFAT sector outside it is an error.
        for (std::uint32_t sector : followChain(firstMiniFatSector_, fat_, fatStates_, fat_.size(), kNoLimit)) {
            readTableSector(sector, minifat_);
        }
    }

    dirChain_ = followFatChain(firstDirSector_, kNoLimit);
    decodeDirectory();

    if (const AAFDirEntry* root = entryAt(rootSID); root && root->sectorStart) {
        miniStreamChain_ = followFatChain(*root->sectorStart, kNoLimit);
    }
    minifatStates_ = chainStates(minifat_);

    indexStorages();
    claimStreamSectors();
}

void AAFCompoundFile::readHeader() {
    const auto& bytes = *data_;
    auto require = [&](std::size_t end) {
        if (bytes.size() < end) throw AAFCFBError::truncated();
    };
    require(8);
    if (!std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) throw AAFCFBError::invalidMagic();
    require(24);
    rootClassID_ = AAFAuid::fromData(std::span(bytes).subspan(8, 16));
    require(28);
    majorVersion_ = le16(&bytes[26]);
    require(30);
    if (bytes[28] != 0xFE || bytes[29] != 0xFF) throw AAFCFBError::unsupportedByteOrder();
    require(32);
    std::int64_t sectorSize = sizeFromShift(le16(&bytes[30]));
    if (sectorSize != 512 && sectorSize != 4096) throw AAFCFBError::unsupportedSectorSize(sectorSize);
    sectorSize_ = static_cast<int>(sectorSize);
    require(34);
    std::int64_t miniSize = sizeFromShift(le16(&bytes[32]));
    if (miniSize != kMiniSectorSize) throw AAFCFBError::unsupportedMiniSectorSize(miniSize);
    require(kHeaderSize);
    firstDirSector_ = le32(&bytes[48]);
    minStreamMaxSize_ = le32(&bytes[56]);
    firstMiniFatSector_ = le32(&bytes[60]);
    firstDifatSector_ = le32(&bytes[68]);
    difatSectorCount_ = le32(&bytes[72]);
}

std::uint64_t AAFCompoundFile::sectorsInData() const {
    // Sectors that start inside the data; the last may end past it.
    std::uint64_t size = data_->size();
    std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    return size <= ss ? 0 : (size - ss + ss - 1) / ss;
}

std::vector<std::uint32_t> AAFCompoundFile::fatSectorList() const {
    const auto& bytes = *data_;
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    // Every FAT sector is a whole sector inside the file, so a longer list can
    // only come from a damaged DIFAT; refusing it bounds the FAT by the file.
    const std::uint64_t wholeSectors = bytes.size() / ss - 1;
    std::vector<std::uint32_t> list;
    auto add = [&](std::uint32_t location) {
        if (location == kFreeSect) return;
        if (list.size() >= wholeSectors) throw AAFCFBError::truncated();
        list.push_back(location);
    };
    for (std::size_t i = 0; i < 109; ++i) add(le32(&bytes[76 + 4 * i]));

    if (difatSectorCount_ != 0 && firstDifatSector_ != kFreeSect) {
        std::unordered_set<std::uint32_t> visited;
        std::uint32_t current = firstDifatSector_;
        const std::size_t perSector = ss / 4;
        for (std::uint32_t n = 0; n < difatSectorCount_; ++n) {
            std::uint64_t offset = (static_cast<std::uint64_t>(current) + 1) * ss;
            if (offset + ss > bytes.size()) throw AAFCFBError::truncated();
            if (!visited.insert(current).second) throw AAFCFBError::cyclicFatChain();
            const std::uint8_t* sector = &bytes[offset];
            for (std::size_t i = 0; i + 1 < perSector; ++i) add(le32(sector + 4 * i));
            current = le32(sector + 4 * (perSector - 1));
        }
    }
    return list;
}

void AAFCompoundFile::readTableSector(std::uint32_t sector, std::vector<std::uint32_t>& into) const {
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    std::uint64_t offset = (static_cast<std::uint64_t>(sector) + 1) * ss;
    if (offset + ss > data_->size()) throw AAFCFBError::truncated();
    const std::uint8_t* p = data_->data() + offset;
    for (std::uint64_t i = 0; i < ss; i += 4) into.push_back(le32(p + i));
}

std::vector<AAFCompoundFile::ChainState> AAFCompoundFile::chainStates(const std::vector<std::uint32_t>& table) {
    // Each entry is settled once: a walk stops at an entry already settled,
    // so the whole table takes linear time however its chains are tangled.
    const std::size_t n = table.size();
    std::vector<ChainState> states(n, ChainState::unknown);
    std::vector<std::uint32_t> path;
    for (std::size_t i = 0; i < n; ++i) {
        if (states[i] != ChainState::unknown) continue;
        path.clear();
        ChainState result = ChainState::ends;
        std::uint64_t current = i;
        while (true) {
            if (current >= n) break;  // a broken link cuts the chain there
            ChainState state = states[current];
            if (state == ChainState::ends || state == ChainState::loops) {
                result = state;
                break;
            }
            if (state == ChainState::walking) {
                result = ChainState::loops;
                break;
            }
            states[current] = ChainState::walking;
            path.push_back(static_cast<std::uint32_t>(current));
            std::uint32_t next = table[current];
            if (next == kEndOfChain || next > kMaxRegSect) break;
            current = next;
        }
        for (std::uint32_t p : path) states[p] = result;
    }
    return states;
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

std::vector<std::uint32_t> AAFCompoundFile::followChain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                                        const std::vector<ChainState>& states, std::uint64_t limit,
                                                        std::uint64_t maxLength) const {
    std::vector<std::uint32_t> chain;
    walkLinks(start, table, states, limit, maxLength, [&](std::uint32_t sector) {
        chain.push_back(sector);
        return true;
    });
    return chain;
}

std::vector<std::uint32_t> AAFCompoundFile::followFatChain(std::uint32_t start, std::uint64_t maxLength) const {
    return followChain(start, fat_, fatStates_, sectorsInData(), maxLength);
}

std::vector<std::uint32_t> AAFCompoundFile::followMiniChain(std::uint32_t start, std::uint64_t maxLength) const {
    const std::uint64_t miniSectors =
        static_cast<std::uint64_t>(miniStreamChain_.size()) * (sectorSize_ / kMiniSectorSize);
    return followChain(start, minifat_, minifatStates_, miniSectors, maxLength);
}

void AAFCompoundFile::decodeDirectory() {
    const auto& bytes = *data_;
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    const std::uint64_t perSector = ss / kEntrySize;
    std::uint8_t slot[kEntrySize];
    for (std::size_t k = 0; k < dirChain_.size(); ++k) {
        std::uint64_t base = (static_cast<std::uint64_t>(dirChain_[k]) + 1) * ss;
        for (std::uint64_t j = 0; j < perSector; ++j) {
            std::uint64_t offset = base + j * kEntrySize;
            std::memset(slot, 0, kEntrySize);
            if (offset < bytes.size()) {
                std::memcpy(slot, &bytes[offset], std::min<std::uint64_t>(kEntrySize, bytes.size() - offset));
            }
            if (le16(slot + kNameLength) == 0) continue;
            AAFDirEntry entry;
            entry.name = decodeEntryName(slot);
            if (entry.name.empty() && slot[kObjectType] == 0) continue;
            entry.type = typeFromByte(slot[kObjectType]);
            if (entry.type == AAFDirEntryType::empty) continue;
            entry.classID = AAFAuid::fromData({slot + kClassID, 16});
            std::uint32_t start = le32(slot + kStartSector);
            if (start != kFreeSect) entry.sectorStart = start;
            entry.byteSize = le64(slot + kStreamSize);
            if (majorVersion_ == 3) entry.byteSize &= 0xFFFFFFFFu;
            entry.sid = static_cast<std::uint32_t>(k * perSector + j);
            entries_.emplace(entry.sid, std::move(entry));
        }
    }
    // Slots are read only from sectors inside the file, so this is bounded by its size.
    if (!entries_.empty()) slots_.assign(static_cast<std::size_t>(entries_.rbegin()->first) + 1, nullptr);
    for (const auto& [sid, entry] : entries_) slots_[sid] = &entry;
}

const AAFDirEntry* AAFCompoundFile::entryAt(std::uint32_t sid) const {
    return sid < slots_.size() ? slots_[sid] : nullptr;
}

std::uint32_t AAFCompoundFile::rawLink(std::uint32_t sid, int offset) const {
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    const std::uint64_t perSector = ss / kEntrySize;
    std::uint64_t k = sid / perSector;
    if (k >= dirChain_.size()) return 0;  // a slot beyond the directory reads as zeros
    std::uint64_t offset64 = (static_cast<std::uint64_t>(dirChain_[k]) + 1) * ss + (sid % perSector) * kEntrySize +
                             static_cast<std::uint64_t>(offset);
    if (offset64 + 4 > data_->size()) return 0;
    return le32(data_->data() + offset64);
}

void AAFCompoundFile::indexStorages() {
    if (!entryAt(rootSID)) return;
    // Each sid joins at most one sibling tree: a tree that reaches a sid
    // already taken (itself, an ancestor, another storage's child) is corrupt.
    // That also stops child-link cycles, since every storage is reached once.
    std::unordered_set<std::uint32_t> claimed{rootSID};
    struct Pending {
        std::uint32_t sid;
        int depth;
    };
    std::vector<Pending> pending{{rootSID, 0}};
    std::vector<std::uint32_t> stack;
    std::vector<std::uint32_t> list;
    while (!pending.empty()) {
        Pending storage = pending.back();
        pending.pop_back();
        ChildList children;
        children.begin = static_cast<std::uint32_t>(childSids_.size());
        list.clear();
        std::uint32_t first = rawLink(storage.sid, kChildLink);
        if (first != kNoStream) {
            stack.assign(1, first);
            while (!stack.empty()) {
                std::uint32_t sid = stack.back();
                stack.pop_back();
                if (!entryAt(sid)) continue;
                if (!claimed.insert(sid).second) {
                    children.corrupt = true;
                    break;
                }
                list.push_back(sid);
                std::uint32_t left = rawLink(sid, kLeftLink);
                std::uint32_t right = rawLink(sid, kRightLink);
                if (left != kNoStream) stack.push_back(left);
                if (right != kNoStream) stack.push_back(right);
            }
        }
        if (children.corrupt) {
            if (storage.sid == rootSID) throw AAFCFBError::corruptDirectory();
            childLists_.emplace(storage.sid, children);
            continue;
        }
        children.count = static_cast<std::uint32_t>(list.size());
        childLists_.emplace(storage.sid, children);
        for (std::uint32_t sid : list) {
            const AAFDirEntry& entry = *entryAt(sid);
            childSids_.push_back(sid);
            if (storage.sid == rootSID) parentOf_.emplace(sid, rootSID);
            if (!byName_.emplace(cfbtext::lookupKey(storage.sid, entry.name), sid).second || entry.name.empty() ||
                entry.name.find('/') != std::string::npos) {
                ambiguousNames_ = true;
            }
            if (entry.type == AAFDirEntryType::storage) {
                if (storage.depth + 1 > kMaxStorageDepth) throw AAFCFBError::corruptDirectory();
                pending.push_back({sid, storage.depth + 1});
            }
        }
    }
}

std::vector<std::uint32_t> AAFCompoundFile::siblingTree(std::uint32_t storageSid) const {
    auto it = childLists_.find(storageSid);
    if (it == childLists_.end()) return {};
    if (it->second.corrupt) throw AAFCFBError::corruptDirectory();
    auto begin = childSids_.begin() + it->second.begin;
    return {begin, begin + it->second.count};
}

std::optional<std::uint32_t> AAFCompoundFile::lookup(std::uint32_t parent, std::string_view piece) const {
    auto it = byName_.find(cfbtext::lookupKey(parent, piece));
    if (it == byName_.end()) return std::nullopt;
    return it->second;
}

std::optional<AAFDirEntry> AAFCompoundFile::entryForPath(std::string_view path) const {
    std::uint32_t current = rootSID;
    for (std::string_view piece : pathPieces(path)) {
        auto next = lookup(current, piece);
        if (!next) return std::nullopt;
        current = *next;
    }
    const AAFDirEntry* entry = entryAt(current);
    if (!entry) return std::nullopt;
    return *entry;
}

std::vector<AAFDirEntry> AAFCompoundFile::children(std::string_view path) const {
    auto entry = entryForPath(path);
    if (!entry) throw AAFCFBError::pathNotFound(normalizedPath(path));
    if (!isStorageLike(entry->type)) throw AAFCFBError::notAStorage(normalizedPath(path));
    return children(*entry);
}

std::vector<AAFDirEntry> AAFCompoundFile::children(const AAFDirEntry& storage) const {
    std::vector<AAFDirEntry> result;
    for (std::uint32_t sid : siblingTree(storage.sid)) result.push_back(*entryAt(sid));
    return result;
}

std::optional<AAFDirEntry> AAFCompoundFile::childNamed(const AAFDirEntry& storage, std::string_view name) const {
    auto sid = lookup(storage.sid, name);
    if (!sid) return std::nullopt;
    return *entryAt(*sid);
}

std::vector<std::uint8_t> AAFCompoundFile::streamData(std::string_view path) const {
    auto entry = entryForPath(path);
    if (!entry) throw AAFCFBError::pathNotFound(std::string(path));
    if (entry->type != AAFDirEntryType::stream) throw AAFCFBError::notAStream(std::string(path));
    return readStream(*entry);
}

template <typename Sink>
void AAFCompoundFile::walkChain(bool mini, std::uint32_t start, std::uint64_t count, Sink&& sink) const {
    const auto& bytes = *data_;
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    std::uint64_t remaining = count;
    // Takes up to `want` bytes at `offset`, zeros for what lies past the end.
    auto take = [&](std::uint64_t offset, std::uint64_t want) {
        std::uint64_t available = offset < bytes.size() ? std::min<std::uint64_t>(want, bytes.size() - offset) : 0;
        if (available > 0) sink(&bytes[offset], available);
        if (want > available) sink(nullptr, want - available);
        remaining -= want;
    };
    if (!mini) {
        for (std::uint32_t sector : followFatChain(start, (count + ss - 1) / ss)) {
            if (remaining == 0) break;
            take((static_cast<std::uint64_t>(sector) + 1) * ss, std::min(ss, remaining));
        }
        return;
    }
    // Small streams follow their MiniFAT chain, so that a fragmented mini
    // stream reads right; each mini sector lies inside one sector.
    for (std::uint32_t miniSector : followMiniChain(start, (count + kMiniSectorSize - 1) / kMiniSectorSize)) {
        if (remaining == 0) break;
        std::uint64_t position = static_cast<std::uint64_t>(miniSector) * kMiniSectorSize;
        std::uint32_t sector = miniStreamChain_[position / ss];
        take((static_cast<std::uint64_t>(sector) + 1) * ss + position % ss,
             std::min<std::uint64_t>(kMiniSectorSize, remaining));
    }
}

template <typename Sink>
void AAFCompoundFile::walkStream(const AAFDirEntry& entry, Sink&& sink) const {
    std::uint64_t count = entry.byteSize;
    if (entry.sid < streamCaps_.size() && slots_[entry.sid] && *slots_[entry.sid] == entry) {
        count = std::min(count, streamCaps_[entry.sid]);
    }
    if (count == 0) return;
    if (!entry.sectorStart) {
        // Nothing on disk backs these bytes; a size beyond the file itself is
        // damage, not content, and reads as nothing.
        if (entry.byteSize <= data_->size()) sink(nullptr, count);
        return;
    }
    bool mini = entry.type != AAFDirEntryType::root && entry.byteSize < minStreamMaxSize_;
    walkChain(mini, *entry.sectorStart, count, sink);
}

void AAFCompoundFile::claimStreamSectors() {
    // Sectors belong to one stream each. A damaged or hostile file may point
    // many entries at one chain; each sector is then read for the first stream
    // that reaches it only, so that reading every stream never gives more
    // bytes than the file holds (and zeros that no sector backs are rationed
    // the same way). Streams reachable from the root come first, in tree
    // order; files without shared sectors read exactly as declared.
    streamCaps_.assign(slots_.size(), std::numeric_limits<std::uint64_t>::max());
    std::vector<bool> fatClaimed(fat_.size(), false);
    std::vector<bool> miniClaimed(minifat_.size(), false);
    for (std::uint32_t sector : miniStreamChain_) fatClaimed[sector] = true;
    std::uint64_t unbacked = data_->size();
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);

    std::vector<bool> done(slots_.size(), false);
    std::vector<std::uint32_t> order;
    for (std::uint32_t sid : childSids_) order.push_back(sid);
    for (const auto& [sid, entry] : entries_) order.push_back(sid);
    for (std::uint32_t sid : order) {
        const AAFDirEntry& entry = *slots_[sid];
        if (done[sid] || entry.type != AAFDirEntryType::stream || entry.byteSize == 0) continue;
        done[sid] = true;
        if (!entry.sectorStart) {
            streamCaps_[sid] = entry.byteSize <= data_->size() ? std::min(entry.byteSize, unbacked) : 0;
            unbacked -= streamCaps_[sid];
            continue;
        }
        bool mini = entry.byteSize < minStreamMaxSize_;
        std::uint64_t unit = mini ? kMiniSectorSize : ss;
        std::vector<bool>& claimed = mini ? miniClaimed : fatClaimed;
        std::uint64_t owned = 0;
        auto claim = [&](std::uint32_t sector) {
            if (claimed[sector]) return false;
            claimed[sector] = true;
            ++owned;
            return true;
        };
        std::uint64_t needed = entry.byteSize / unit + (entry.byteSize % unit != 0 ? 1 : 0);
        if (mini) {
            walkLinks(*entry.sectorStart, minifat_, minifatStates_, minifat_.size(), needed, claim);
        } else {
            walkLinks(*entry.sectorStart, fat_, fatStates_, fat_.size(), needed, claim);
        }
        streamCaps_[sid] = std::min(entry.byteSize, owned * unit);
    }
}

std::uint64_t AAFCompoundFile::streamLength(const AAFDirEntry& entry) const {
    std::uint64_t length = 0;
    walkStream(entry, [&](const std::uint8_t*, std::uint64_t n) { length += n; });
    return length;
}

void AAFCompoundFile::copyStream(const AAFDirEntry& entry, std::span<std::uint8_t> out) const {
    std::size_t at = 0;
    walkStream(entry, [&](const std::uint8_t* p, std::uint64_t n) {
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, out.size() - at));
        if (p) {
            std::memcpy(out.data() + at, p, count);
        } else {
            std::memset(out.data() + at, 0, count);
        }
        at += count;
    });
}

std::vector<std::uint8_t> AAFCompoundFile::readStream(const AAFDirEntry& entry) const {
    std::vector<std::uint8_t> result(static_cast<std::size_t>(streamLength(entry)));
    copyStream(entry, result);
    return result;
}

namespace {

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

std::vector<std::uint8_t> AAFCompoundFile::readFATStream(std::uint32_t start, std::uint64_t count) const {
    std::vector<std::uint8_t> result;
    walkChain(false, start, count, Collector{result});
    return result;
}

std::vector<std::uint8_t> AAFCompoundFile::readMiniStream(std::uint32_t start, std::uint64_t count) const {
    std::vector<std::uint8_t> result;
    walkChain(true, start, count, Collector{result});
    return result;
}

std::map<std::string, std::vector<std::uint8_t>> AAFCompoundFile::rootStreams() const {
    std::map<std::string, std::vector<std::uint8_t>> streams;
    for (const AAFDirEntry& child : children("/")) {
        if (child.type != AAFDirEntryType::stream) continue;
        std::string path = "/" + child.name;
        auto found = entryForPath(path);
        if (!found) throw AAFCFBError::pathNotFound(path);
        if (found->type != AAFDirEntryType::stream) throw AAFCFBError::notAStream(path);
        streams[child.name] = readStream(*found);
    }
    return streams;
}

std::vector<AAFCFBStorageRecord> AAFCompoundFile::listStorages(bool includeStreams) const {
    std::vector<AAFCFBStorageRecord> records;
    const AAFDirEntry* root = entryAt(rootSID);
    if (!root || !isStorageLike(root->type)) return records;
    struct Pending {
        std::uint32_t sid;
        std::string path;
    };
    std::vector<Pending> pending{{rootSID, std::string()}};
    // Every storage's path repeats the names of all its ancestors, so a deep
    // chain of long names turns a small file into gigabytes of paths. Real
    // files stay far below this share of their size; beyond it is damage.
    const std::uint64_t pathBudget = kPathBytesFloor + kPathBytesPerFileByte * data_->size();
    std::uint64_t pathBytes = 0;
    while (!pending.empty()) {
        Pending current = std::move(pending.back());
        pending.pop_back();
        const AAFDirEntry& entry = *entryAt(current.sid);
        AAFCFBStorageRecord record;
        record.path = current.path.empty() ? "/" : current.path;
        record.classID = entry.classID;
        std::vector<std::uint32_t> listed;
        auto it = childLists_.find(current.sid);
        if (it != childLists_.end() && !it->second.corrupt) {
            auto begin = childSids_.begin() + it->second.begin;
            listed.assign(begin, begin + it->second.count);
        }
        std::vector<std::uint32_t> storages;
        for (std::uint32_t sid : listed) {
            const AAFDirEntry& child = *entryAt(sid);
            if (child.type == AAFDirEntryType::stream) {
                if (child.name == "properties") {
                    record.properties = readStream(child);
                } else if (includeStreams) {
                    record.streams[child.name] = readStream(child);
                }
            } else if (child.type == AAFDirEntryType::storage) {
                storages.push_back(sid);
            }
        }
        if (current.sid != rootSID) records.push_back(std::move(record));
        // Reverse, so that the first listed storage is taken next (pre-order).
        for (auto sid = storages.rbegin(); sid != storages.rend(); ++sid) {
            std::string path = current.path + "/" + entryAt(*sid)->name;
            pathBytes += path.size();
            if (pathBytes > pathBudget) throw AAFCFBError::corruptDirectory();
            pending.push_back({*sid, std::move(path)});
        }
    }
    return records;
}

}  // namespace tovrin::aaf
