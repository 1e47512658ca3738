#include "aaf/AAFCompoundFile.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "aaf/AAFCompoundFileReading.hpp"
#include "platform/FileIO.hpp"

namespace tovrin::aaf {

using cfbreading::isStorageLike;
using cfbreading::kMaxRegSect;
using cfbreading::kMiniSectorSize;
using cfbreading::le16;
using cfbreading::le32;

namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderSize = 512;

// A size from a sector shift: 2^shift, or 0 when it does not fit.
std::int64_t sizeFromShift(std::uint16_t shift) {
    return shift >= 63 ? 0 : (std::int64_t{1} << shift);
}

}  // namespace

AAFCompoundFile::AAFCompoundFile(std::vector<std::uint8_t> data)
    : AAFCompoundFile(std::make_shared<const std::vector<std::uint8_t>>(std::move(data))) {}

AAFCompoundFile::AAFCompoundFile(std::shared_ptr<const std::vector<std::uint8_t>> data) {
    if (data) {
        held_.push_back({0, *data});
        fileSize_ = data->size();
    }
    owner_ = std::move(data);
    parse();
}

AAFCompoundFile::AAFCompoundFile(platform::FileBytes&& data) {
    auto owner = std::make_shared<const platform::FileBytes>(std::move(data));
    held_.push_back({0, owner->span()});
    fileSize_ = owner->size();
    owner_ = std::move(owner);
    parse();
}

AAFCompoundFile::AAFCompoundFile(std::shared_ptr<const platform::OpenFile> file)
    : file_(std::move(file)), fileSize_(file_ ? file_->size() : 0) {
    parse();
}

std::span<const std::uint8_t> AAFCompoundFile::heldBytes(std::uint64_t offset, std::uint64_t count) const noexcept {
    auto after = std::upper_bound(held_.begin(), held_.end(), offset,
                                  [](std::uint64_t at, const Held& held) { return at < held.offset; });
    if (after == held_.begin()) return {};
    const Held& held = *(after - 1);
    const std::uint64_t within = offset - held.offset;
    if (within > held.bytes.size() || held.bytes.size() - within < count) return {};
    return held.bytes.subspan(static_cast<std::size_t>(within), static_cast<std::size_t>(count));
}

void AAFCompoundFile::readBytes(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (out.empty()) return;
    if (const auto held = heldBytes(offset, out.size()); !held.empty()) {
        std::memcpy(out.data(), held.data(), out.size());
    } else if (file_) {
        file_->readAt(offset, out);
    } else {
        throw AAFCFBError::truncated();
    }
}

const std::uint8_t* AAFCompoundFile::bytesAt(std::uint64_t offset, std::size_t size, std::uint8_t* buffer) const {
    if (const auto held = heldBytes(offset, size); !held.empty()) return held.data();
    readBytes(offset, {buffer, size});
    return buffer;
}

void AAFCompoundFile::holdMiniStream() {
    // Only as much of the chain as the MiniFAT can address is ever read.
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    const std::uint64_t addressed = (std::uint64_t{minifat_.size()} * kMiniSectorSize + ss - 1) / ss;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(miniStreamChain_.size(), addressed));
    std::vector<std::uint32_t> sectors(miniStreamChain_.begin(), miniStreamChain_.begin() + count);
    std::sort(sectors.begin(), sectors.end());
    sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
    for (std::size_t at = 0; at < sectors.size();) {
        std::size_t end = at + 1;
        while (end < sectors.size() && sectors[end] == sectors[end - 1] + 1) ++end;
        const std::uint64_t offset = (std::uint64_t{sectors[at]} + 1) * ss;
        // The chain holds sectors that start inside the file; the last may end past it.
        const std::uint64_t bytes = std::min<std::uint64_t>((end - at) * ss, fileSize_ - offset);
        auto block = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytes));
        file_->readAt(offset, {block.get(), static_cast<std::size_t>(bytes)});
        held_.push_back({offset, {block.get(), static_cast<std::size_t>(bytes)}});
        heldBlocks_.push_back(std::move(block));
        at = end;
    }
}

void AAFCompoundFile::parse() {
    const HeaderTables header = readHeader();

    // Only where the FAT's sectors lie is read now (each whole inside the
    // file); each is read when a chain first reaches it.
    const std::size_t perTableSector = static_cast<std::size_t>(sectorSize_) / 4;
    fatShift_ = sectorSize_ == 4096 ? 10 : 7;
    fatSectors_ = fatSectorList(header);
    fatBlocks_ = FatBlocks(fatSectors_.size());

    if (header.firstMiniFatSector != kFreeSect) {
        // No cut at the end of the data: a MiniFAT sector outside it is an error.
        const std::vector<std::uint32_t> miniFatSectors =
            fatChain(header.firstMiniFatSector, sectorsInData(), kNoLimit, true);
        // The table gets its room at once rather than doubling as it grows,
        // which copied most of it again and left the old blocks behind.
        minifat_.reserve(miniFatSectors.size() * perTableSector);
        for (std::uint32_t sector : miniFatSectors) readTableSector(sector, minifat_);
    }
    minifatStates_ = chainStates(minifat_);

    dirChain_ = fatChain(header.firstDirSector, sectorsInData(), kNoLimit, false);
    // The links are taken in the directory's own order, so that the walk of
    // the sibling trees never goes back to the file's bytes.
    std::unique_ptr<Links[]> links;
    const std::size_t streamSlots = decodeDirectory(links);
    // Without a root storage nothing in the file can be listed or read.
    if (nodes_.empty() || !isStorageLike(nodes_[rootSID].type)) throw AAFCFBError::corruptDirectory();
    if (nodes_[rootSID].start != kFreeSect) {
        miniStreamChain_ = fatChain(nodes_[rootSID].start, sectorsInData(), kNoLimit, false);
    }
    if (file_) holdMiniStream();

    // Streams claim their sectors as the lists are made, while their nodes
    // are at hand.
    StreamClaims claims(*this);
    indexStorages(links.get(), claims);
    links.reset();
    claims.claimUnlisted(streamSlots);
}

AAFCompoundFile::HeaderTables AAFCompoundFile::readHeader() {
    std::uint8_t header[kHeaderSize];
    const std::span<const std::uint8_t> bytes(
        header, static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, kHeaderSize)));
    readBytes(0, {header, bytes.size()});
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
    minStreamMaxSize_ = le32(&bytes[56]);
    HeaderTables tables;
    tables.firstDirSector = le32(&bytes[48]);
    tables.firstMiniFatSector = le32(&bytes[60]);
    tables.firstDifatSector = le32(&bytes[68]);
    tables.difatSectorCount = le32(&bytes[72]);
    for (std::size_t i = 0; i < tables.difat.size(); ++i) tables.difat[i] = le32(&bytes[76 + 4 * i]);
    return tables;
}

std::uint64_t AAFCompoundFile::sectorsInData() const {
    // Sectors that start inside the data; the last may end past it.
    std::uint64_t size = fileSize_;
    std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    return size <= ss ? 0 : (size - ss + ss - 1) / ss;
}

std::uint64_t AAFCompoundFile::miniSectorCount() const noexcept {
    return static_cast<std::uint64_t>(miniStreamChain_.size()) *
           static_cast<std::uint64_t>(sectorSize_ / kMiniSectorSize);
}

std::vector<std::uint32_t> AAFCompoundFile::fatSectorList(const HeaderTables& header) const {
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    // Every FAT sector is a whole sector inside the file, so a longer list can
    // only come from a damaged DIFAT; refusing it bounds the FAT by the file.
    const std::uint64_t wholeSectors = fileSize_ / ss - 1;
    std::vector<std::uint32_t> list;
    auto add = [&](std::uint32_t location) {
        if (location == kFreeSect) return;
        if (list.size() >= wholeSectors) throw AAFCFBError::truncated();
        // Read only when a chain reaches it, but refused now all the same.
        if ((std::uint64_t{location} + 2) * ss > fileSize_) throw AAFCFBError::truncated();
        list.push_back(location);
    };
    for (std::uint32_t location : header.difat) add(location);

    if (header.difatSectorCount != 0 && header.firstDifatSector != kFreeSect) {
        // The DIFAT's own sectors, one for every thousand or so of the FAT's:
        // a set of them rather than a mark for each sector of the file.
        std::unordered_set<std::uint32_t> visited;
        std::uint32_t current = header.firstDifatSector;
        const std::size_t perSector = ss / 4;
        for (std::uint32_t n = 0; n < header.difatSectorCount; ++n) {
            std::uint64_t offset = (static_cast<std::uint64_t>(current) + 1) * ss;
            if (offset + ss > fileSize_) throw AAFCFBError::truncated();
            // Inside the data, so the visited set is bounded by the file.
            if (!visited.insert(current).second) throw AAFCFBError::cyclicFatChain();
            std::uint8_t buffer[4096];
            const std::uint8_t* sector = bytesAt(offset, static_cast<std::size_t>(ss), buffer);
            for (std::size_t i = 0; i + 1 < perSector; ++i) add(le32(sector + 4 * i));
            current = le32(sector + 4 * (perSector - 1));
        }
    }
    // Kept while the file is open: without the room its growth left.
    list.shrink_to_fit();
    return list;
}

void AAFCompoundFile::readTableSector(std::uint32_t sector, std::vector<std::uint32_t>& into) const {
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    std::uint64_t offset = (static_cast<std::uint64_t>(sector) + 1) * ss;
    if (offset + ss > fileSize_) throw AAFCFBError::truncated();
    std::uint8_t buffer[4096];
    const std::uint8_t* p = bytesAt(offset, static_cast<std::size_t>(ss), buffer);
    std::size_t at = into.size();
    into.resize(at + ss / 4);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(into.data() + at, p, ss);
    } else {
        for (std::uint64_t i = 0; i < ss; i += 4) into[at++] = le32(p + i);
    }
}

std::vector<AAFCompoundFile::ChainState> AAFCompoundFile::chainStates(const std::vector<std::uint32_t>& table) {
    // Each entry is settled once: a walk stops at an entry already settled,
    // so the whole table takes linear time however its chains are tangled.
    const std::size_t n = table.size();
    std::vector<ChainState> states(n, ChainState::unknown);
    // The entries a walk marks, in walk order: every entry is marked once, so
    // all the walks together fit.
    auto path = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (states[i] != ChainState::unknown) continue;
        // Most of a table is free sectors, chain ends and short chains: an
        // entry that ends where it stands, or links to one that does or is
        // settled, is settled with no path to mark.
        const std::uint32_t link = table[i];
        if (link == kEndOfChain || link > kMaxRegSect) {
            states[i] = ChainState::ends;
            continue;
        }
        if (link < n && link != i) {
            const ChainState linked = states[link];
            if (linked == ChainState::unknown && (table[link] == kEndOfChain || table[link] > kMaxRegSect)) {
                states[link] = ChainState::ends;
                states[i] = ChainState::ends;
                continue;
            }
            if (linked != ChainState::unknown) {
                states[i] = linked;
                continue;
            }
        }
        // Marks the path, then settles it as the walk ended: a link past the
        // table cuts the chain there, an entry on the path itself loops.
        ChainState result = ChainState::ends;
        std::size_t marked = 0;
        std::uint64_t current = i;
        while (current < n) {
            const ChainState state = states[current];
            if (state != ChainState::unknown) {
                result = state == ChainState::walking ? ChainState::loops : state;
                break;
            }
            states[current] = ChainState::walking;
            path[marked++] = static_cast<std::uint32_t>(current);
            const std::uint32_t next = table[current];
            if (next == kEndOfChain || next > kMaxRegSect) break;
            current = next;
        }
        for (std::size_t k = 0; k < marked; ++k) states[path[k]] = result;
    }
    return states;
}

AAFCompoundFile::FatBlocks::FatBlocks(std::size_t count)
    : groups_(std::make_unique<std::atomic<Group*>[]>((count + kGroupSize - 1) / kGroupSize)),
      groupCount_((count + kGroupSize - 1) / kGroupSize) {
    for (std::size_t i = 0; i < groupCount_; ++i) groups_[i].store(nullptr, std::memory_order_relaxed);
}

AAFCompoundFile::FatBlocks::FatBlocks(FatBlocks&& other) noexcept
    : groups_(std::move(other.groups_)), groupCount_(std::exchange(other.groupCount_, 0)) {}

AAFCompoundFile::FatBlocks& AAFCompoundFile::FatBlocks::operator=(FatBlocks&& other) noexcept {
    // The blocks held before go with `other`.
    std::swap(groups_, other.groups_);
    std::swap(groupCount_, other.groupCount_);
    return *this;
}

AAFCompoundFile::FatBlocks::~FatBlocks() {
    for (std::size_t g = 0; g < groupCount_; ++g) {
        Group* group = groups_[g].load(std::memory_order_relaxed);
        if (!group) continue;
        for (auto& slot : group->blocks) delete[] slot.load(std::memory_order_relaxed);
        delete group;
    }
}

std::uint32_t* AAFCompoundFile::FatBlocks::install(std::size_t index, std::unique_ptr<std::uint32_t[]> block) const {
    std::atomic<Group*>& groupSlot = groups_[index / kGroupSize];
    Group* group = groupSlot.load(std::memory_order_acquire);
    if (!group) {
        auto made = std::make_unique<Group>();
        Group* expectedGroup = nullptr;
        if (groupSlot.compare_exchange_strong(expectedGroup, made.get(), std::memory_order_acq_rel)) {
            group = made.release();
        } else {
            group = expectedGroup;
        }
    }
    std::uint32_t* expected = nullptr;
    if (group->blocks[index % kGroupSize].compare_exchange_strong(expected, block.get(), std::memory_order_acq_rel)) {
        return block.release();
    }
    return expected;
}

std::uint32_t* AAFCompoundFile::fatBlock(std::size_t index) const {
    if (std::uint32_t* block = fatBlocks_.find(index)) return block;
    // The links, then a mark for each, zero for none.
    const std::size_t links = std::size_t{1} << fatShift_;
    auto block = std::make_unique<std::uint32_t[]>(links + links / 4);
    const std::uint64_t ss = static_cast<std::uint64_t>(sectorSize_);
    std::uint8_t buffer[4096];
    const std::uint8_t* p = bytesAt((std::uint64_t{fatSectors_[index]} + 1) * ss, static_cast<std::size_t>(ss), buffer);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(block.get(), p, static_cast<std::size_t>(ss));
    } else {
        for (std::size_t i = 0; i < links; ++i) block[i] = le32(p + 4 * i);
    }
    return fatBlocks_.install(index, std::move(block));
}

std::uint32_t AAFCompoundFile::fatLink(std::uint32_t sector) const {
    if (sector >= fatEntryCount()) return kFreeSect;
    return fatBlock(sector >> fatShift_)[sector & ((1u << fatShift_) - 1)];
}

std::uint8_t& AAFCompoundFile::fatMark(std::uint32_t sector) const {
    std::uint32_t* block = fatBlock(sector >> fatShift_);
    return reinterpret_cast<std::uint8_t*>(block + (std::size_t{1} << fatShift_))[sector & ((1u << fatShift_) - 1)];
}

std::vector<std::uint32_t> AAFCompoundFile::fatChain(std::uint32_t start, std::uint64_t limit, std::uint64_t maxLength,
                                                     bool strict) const {
    const std::uint64_t table = std::min<std::uint64_t>(fatEntryCount(), std::uint64_t{kMaxRegSect} + 1);
    const std::uint64_t bound = std::min(table, limit);
    std::vector<std::uint32_t> chain;
    if (start >= table) return chain;
    if (start >= bound) {
        if (strict) throw AAFCFBError::truncated();
        return chain;
    }
    // No more than `bound` sectors lie below it: a walk of more has come
    // back on itself, and stops there.
    maxLength = std::min(maxLength, bound + 1);
    for (std::uint32_t current = start; chain.size() < maxLength;) {
        chain.push_back(current);
        const std::uint32_t next = fatLink(current);
        if (next >= table) break;
        if (next >= bound) {
            if (strict) throw AAFCFBError::truncated();
            break;
        }
        current = next;
    }
    // A sector met twice: the chain loops, and reads as nothing.
    std::vector<std::uint32_t> sorted(chain);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) chain.clear();
    return chain;
}

}  // namespace tovrin::aaf
