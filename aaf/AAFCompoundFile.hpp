#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFCFBError.hpp"
#include "platform/UnsetAllocator.hpp"

namespace tovrin::platform {
class FileBytes;
class OpenFile;
}  // namespace tovrin::platform

namespace tovrin::aaf {

// Object type of a directory entry. Stored bytes 1, 2 and 5 are storage,
// stream and root; every other byte reads as empty.
enum class AAFDirEntryType : std::uint8_t { empty, storage, stream, root };

struct AAFDirEntry {
    std::string name;
    AAFDirEntryType type = AAFDirEntryType::empty;
    AAFAuid classID;
    std::optional<std::uint32_t> sectorStart;  // absent when stored as FREESECT
    // The stored size; version 3 files keep only its low 32 bits, since old
    // writers leave junk in the high half.
    std::uint64_t byteSize = 0;
    std::uint32_t sid = 0;  // index of the entry's slot in the directory

    bool operator==(const AAFDirEntry&) const = default;
};

class AAFCompoundFile;

// A stream the writer copies from a parsed file while it assembles its
// output, so that large streams are never held twice. The file must outlive
// the encoding.
struct AAFCFBSourceStream {
    const AAFCompoundFile* file = nullptr;
    AAFDirEntry entry;
};

// A stream whose bytes are made as the writer reaches them, a piece at a
// time, so that a stream of gigabytes is never held: `fill` writes the
// stream's bytes from `offset` on into all of `out`.
struct AAFCFBGeneratedStream {
    std::uint64_t length = 0;
    std::function<void(std::uint64_t offset, std::span<std::uint8_t> out)> fill;
};

// One storage of a file to be written: its child storages in the caller's
// order, and its streams. A name present in more than one stream map takes
// the bytes of `streams`, then those of `generatedStreams`.
struct AAFCFBNode {
    std::string name;
    AAFAuid classID;
    std::vector<AAFCFBNode> children;
    std::map<std::string, std::vector<std::uint8_t>> streams;
    std::map<std::string, AAFCFBSourceStream> sourceStreams;
    std::map<std::string, AAFCFBGeneratedStream> generatedStreams;
};

// One storage below the root, as listed by AAFCompoundFile::listStorages.
struct AAFCFBStorageRecord {
    std::string path;
    AAFAuid classID;
    std::optional<std::vector<std::uint8_t>> properties;  // the "properties" stream, when there is one
    std::map<std::string, std::vector<std::uint8_t>> streams;
};

// What a lenient read of a damaged file could not recover. A reader that
// meets a broken chain or a link to nothing reads on with what is left, so
// that the file can still be inspected; these counts say how much was lost.
struct AAFCFBDamage {
    // Streams whose bytes the file no longer holds in full: a chain that
    // loops, breaks off or runs past the end, or sectors another stream owns.
    std::uint64_t streamsReadShort = 0;
    // Sibling or child links that name no entry: whatever they led to is gone.
    std::uint64_t linksSkipped = 0;
    // Storages whose sibling tree loops or shares entries with another: they
    // are read as holding nothing.
    std::uint64_t storagesCut = 0;

    // Every stream or subtree that could not be read whole.
    std::uint64_t total() const noexcept { return streamsReadShort + linksSkipped + storagesCut; }
    bool operator==(const AAFCFBDamage&) const = default;
};

// A compound file (structured storage, MS-CFB), held in memory or read in
// place. The header, DIFAT, MiniFAT, directory and the whole storage tree
// are checked at construction, so that every later lookup, listing and read
// is bounded by the size of the file, safe on any input and never fails on a
// file that opened (bar reads of a file cut short since). The FAT is read a
// sector at a time as chains reach it, so that the sectors of embedded media
// cost nothing until their streams are read: what the file holds never
// changes, but what is known of its damage grows as chains are walked.
// Safe to read from several threads.
//
// Damage that leaves the rest readable (a looping or broken chain, a link to
// a missing entry, a looping sibling tree below the root) does not fail the
// open: it reads as less (see AAFCFBDamage) and is counted in damage(), for
// a stream of the mini stream at the open, for any other when its chain is
// first walked (checkStreams walks them all).
class AAFCompoundFile {
public:
    static constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
    static constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
    static constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
    static constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
    static constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
    // Storages nested deeper than this below the root make the file corrupt.
    static constexpr int kMaxStorageDepth = 256;
    // The most bytes the paths of all storages may come to, each path "/"
    // and the names from the root down; a directory past it is corrupt.
    // Real files list paths of a fifth of their size at most: one would need
    // more than a gigabyte of objects to come near this. (A smaller file has
    // a smaller bound, by its size.)
    static constexpr std::uint64_t kMaxPathBytes = std::uint64_t{256} << 20;
    static constexpr std::uint32_t rootSID = 0;
    // The class ID AAF writers give the root entry,
    // {B3B398A5-1C90-11D4-8053-080036210804}, in stored byte order. A file
    // written from nothing gets it; a file written from another keeps that
    // file's own.
    static constexpr AAFAuid kRootEntryClassID{std::array<std::uint8_t, 16>{
        0xA5, 0x98, 0xB3, 0xB3, 0x90, 0x1C, 0xD4, 0x11, 0x80, 0x53, 0x08, 0x00, 0x36, 0x21, 0x08, 0x04}};

    // Throws truncated (a FAT, DIFAT or MiniFAT sector past the end among
    // them), invalidMagic, unsupportedByteOrder, unsupportedSectorSize,
    // unsupportedMiniSectorSize, cyclicFatChain (a DIFAT that loops) and
    // corruptDirectory (no root entry, a looping
    // sibling tree at the root, storages nested too deep, or storage paths
    // that would together take many times the file's size).
    explicit AAFCompoundFile(std::vector<std::uint8_t> data);
    explicit AAFCompoundFile(std::shared_ptr<const std::vector<std::uint8_t>> data);
    // A file as read, taken over without a copy.
    explicit AAFCompoundFile(platform::FileBytes&& data);
    // A file read in place: the header, the tables, the directory and the
    // mini stream are read now; every other stream stays in the file until
    // it is read, so that embedded media cost nothing to open. Reads of a
    // file cut short since throw PlatformError.
    explicit AAFCompoundFile(std::shared_ptr<const platform::OpenFile> file);
    AAFCompoundFile(AAFCompoundFile&&) noexcept = default;
    AAFCompoundFile& operator=(AAFCompoundFile&&) noexcept = default;
    AAFCompoundFile(const AAFCompoundFile&) = delete;
    AAFCompoundFile& operator=(const AAFCompoundFile&) = delete;

    // The header's class ID (bytes 8–23), where AAF files name their kind.
    const AAFAuid& rootClassID() const noexcept { return rootClassID_; }
    // The class ID of the root directory entry.
    const AAFAuid& rootEntryClassID() const noexcept { return nodes_[rootSID].classID; }
    int sectorSize() const noexcept { return sectorSize_; }
    int miniSectorSize() const noexcept { return 64; }
    int majorVersion() const noexcept { return majorVersion_; }
    // The file read in place, when it is (null for one held in memory).
    const std::shared_ptr<const platform::OpenFile>& sourceFile() const noexcept { return file_; }
    // The `count` bytes at `offset` where memory holds them in one piece
    // (the whole file of one held in memory; the mini stream of one read in
    // place); empty otherwise.
    std::span<const std::uint8_t> heldBytes(std::uint64_t offset, std::uint64_t count) const noexcept;
    // Fills `out` with the file's bytes at `offset`, which lie inside it.
    void readBytes(std::uint64_t offset, std::span<std::uint8_t> out) const;
    std::uint32_t minStreamMaxSize() const noexcept { return minStreamMaxSize_; }
    // The FAT's entries: a whole sector of them for each FAT sector listed.
    std::uint64_t fatEntryCount() const noexcept {
        return std::uint64_t{fatSectors_.size()} * static_cast<std::uint64_t>(sectorSize_ / 4);
    }
    // The FAT's link from `sector` (kFreeSect past the table), its FAT
    // sector read on first use.
    std::uint32_t fatLink(std::uint32_t sector) const;
    const std::vector<std::uint32_t>& minifat() const noexcept { return minifat_; }
    const std::vector<std::uint32_t>& miniStreamChain() const noexcept { return miniStreamChain_; }
    const std::vector<std::uint32_t>& dirChain() const noexcept { return dirChain_; }
    // The damage found so far: that of every stream of the mini stream, and
    // of each other stream whose chain has been walked.
    AAFCFBDamage damage() const;
    // Walks the chain of every stream not walked yet, the streams the tree
    // lists first, and gives the damage of the whole file. A save calls it
    // before it writes anything, so that it knows what it cannot copy.
    AAFCFBDamage checkStreams() const;
    // The entries whose type is not empty, by sid (built on each call).
    std::map<std::uint32_t, AAFDirEntry> entries() const;
    // The root's direct children, each mapped to the root's sid 0 (built on each call).
    std::map<std::uint32_t, std::uint32_t> parentOf() const;
    // True when some storage holds two entries that one path names (names
    // equal but for case), or an entry whose name is empty or holds "/":
    // paths cannot tell such entries apart.
    bool hasAmbiguousNames() const noexcept { return ambiguousNames_; }

    // "/" or "" is the root; pieces match case-insensitively; A//B is A/B.
    std::optional<AAFDirEntry> entryForPath(std::string_view path) const;
    // The entries of a storage in sibling-tree order (each entry, then its
    // right subtree, then its left subtree). Throws pathNotFound and notAStorage.
    std::vector<AAFDirEntry> children(std::string_view path) const;
    // The same for a storage already looked up.
    std::vector<AAFDirEntry> children(const AAFDirEntry& storage) const;
    // The child of a storage that a path lookup of `name` below it finds.
    std::optional<AAFDirEntry> childNamed(const AAFDirEntry& storage, std::string_view name) const;
    std::vector<std::uint8_t> streamData(std::string_view path) const;
    // Never fails: a chain that breaks off or a file cut short gives fewer
    // bytes, a looping chain none.
    std::vector<std::uint8_t> readStream(const AAFDirEntry& entry) const;
    // The byte count readStream gives for the entry, without reading it.
    std::uint64_t streamLength(const AAFDirEntry& entry) const;
    // Copies what readStream gives into `out`, which holds streamLength bytes.
    void copyStream(const AAFDirEntry& entry, std::span<std::uint8_t> out) const;
    // The streams directly below the root, by name.
    std::map<std::string, std::vector<std::uint8_t>> rootStreams() const;
    // Every storage below the root in pre-order, children in sibling-tree order.
    std::vector<AAFCFBStorageRecord> listStorages(bool includeStreams) const;

    // The tree by sid, for walks that read every storage without building
    // paths or copying names. A sid from these calls is always valid.
    struct StorageRef {
        std::uint32_t sid;
        std::uint32_t parent;  // index in storages() of the parent storage; kNoStream for the root's children
    };
    // Every storage below the root in pre-order (the order of listStorages).
    const std::vector<StorageRef>& storages() const noexcept { return storages_; }
    // The entries of a storage (or the root) in sibling-tree order; none for
    // anything else. Inline: a load asks once for each storage.
    [[gnu::always_inline]] std::span<const std::uint32_t> childSids(std::uint32_t storageSid) const noexcept {
        if (storageSid >= nodes_.size()) return {};
        const Node& node = nodes_[storageSid];
        if (node.type != AAFDirEntryType::storage && node.type != AAFDirEntryType::root) return {};
        return {childSids_.data() + node.childBegin, node.childCount};
    }
    // Storages with at most this many entries are searched in list order;
    // longer lists are sorted for lookups.
    static constexpr std::uint32_t kScannedChildren = 8;
    // The entries of a storage of more than kScannedChildren entries in the
    // order lookups search them (fewer characters first, then upper-cased
    // names); none for smaller storages.
    std::span<const std::uint32_t> sortedChildSids(std::uint32_t storageSid) const noexcept;
    // Directory slots, used or not: every sid is below this.
    std::size_t slotCount() const noexcept { return nodes_.size(); }
    AAFDirEntryType entryType(std::uint32_t sid) const noexcept { return nodes_[sid].type; }
    // Asks the memory for what the calls above read of an entry, ahead of
    // them: a walk of tens of thousands of storages meets their entries all
    // over a directory far larger than the cache. Any sid.
    void prefetchEntry(std::uint32_t sid) const noexcept {
        if (sid < nodes_.size()) __builtin_prefetch(&nodes_[sid]);
    }
    // The same for each entry of a storage, best asked once the storage's
    // own entry is at hand.
    void prefetchChildren(std::uint32_t storageSid) const noexcept {
        for (std::uint32_t sid : childSids(storageSid)) __builtin_prefetch(&nodes_[sid]);
    }
    std::string_view entryName(std::uint32_t sid) const noexcept {
        return {names_.get() + nodes_[sid].nameOffset, nodes_[sid].nameLength};
    }
    const AAFAuid& entryClassID(std::uint32_t sid) const noexcept { return nodes_[sid].classID; }
    // The stored size (AAFDirEntry::byteSize). With no stream read short
    // (checkStreams()), every stream of the tree reads at this size.
    std::uint64_t entryByteSize(std::uint32_t sid) const noexcept { return nodes_[sid].byteSize; }
    // The stored first sector (kFreeSect for none).
    std::uint32_t entryStart(std::uint32_t sid) const noexcept { return nodes_[sid].start; }
    // The child of a storage that a path lookup of `name` finds.
    std::optional<std::uint32_t> childSid(std::uint32_t storageSid, std::string_view name) const;
    std::uint64_t streamLength(std::uint32_t sid) const;
    void copyStream(std::uint32_t sid, std::span<std::uint8_t> out) const;
    // What readStream gives for the stream: the file's own bytes when they
    // lie in one run, else a copy in `scratch`, whose capacity is kept for
    // the next call. Valid while the file lives and `scratch` is unchanged.
    std::span<const std::uint8_t> readStream(std::uint32_t sid, std::vector<std::uint8_t>& scratch) const;
    AAFDirEntry entryAt(std::uint32_t sid) const;
    // A piece of what a read of a stream gives: `count` bytes of the file
    // at `offset`, or, when not backed, `count` zeros.
    struct Piece {
        bool backed;
        std::uint64_t offset;
        std::uint64_t count;
    };
    // The pieces of the `count` bytes from `offset` on of what readStream
    // gives for `sid` (offset + count at most streamLength), nothing read.
    void streamPieces(std::uint32_t sid, std::uint64_t offset, std::uint64_t count,
                      const std::function<void(const Piece&)>& visit) const;
    // The same bytes, read a piece at a time (a megabyte at most): a stream
    // of gigabytes is never held whole.
    void readStreamRange(std::uint32_t sid, std::uint64_t offset, std::uint64_t count,
                         const std::function<void(std::span<const std::uint8_t>)>& sink) const;

    // Writes a new file with this file's header class ID, root entry class ID
    // and sector size; the root streams are this file's own when
    // `rootStreams` is absent.
    std::vector<std::uint8_t> encode(
        const std::vector<AAFCFBNode>& roots,
        const std::optional<std::map<std::string, std::vector<std::uint8_t>>>& rootStreams = std::nullopt) const;
    // Any sector size other than 4096 means 512.
    static std::vector<std::uint8_t> encodeNodes(const AAFAuid& rootClassID, const std::vector<AAFCFBNode>& roots,
                                                 int sectorSize,
                                                 const std::map<std::string, std::vector<std::uint8_t>>& rootStreams,
                                                 const AAFAuid& rootEntryClassID = kRootEntryClassID);

private:
    enum class ChainState : std::uint8_t { unknown, walking, ends, loops };
    // One directory slot. Names live in `names_`: the name in UTF-8, then its
    // upper-cased form, the key of path lookups. Slots of one name may share
    // a copy. One cache line each: walks meet slots in no order, and a slot
    // across two lines would cost two misses.
    struct alignas(64) Node {
        std::uint64_t byteSize = 0;
        // The bytes a read may give (see StreamClaims); for a stream whose
        // FAT chain is not walked yet, kListedUnwalked or kUnlistedUnwalked.
        // Set once, under settleLock_, and read through settledNode.
        std::uint64_t cap = ~std::uint64_t{0};
        std::size_t nameOffset = 0;
        AAFAuid classID;
        std::uint32_t start = kFreeSect;
        std::uint32_t childBegin = 0;  // into childSids_
        std::uint32_t childCount = 0;
        std::uint32_t sortedBegin = 0;  // into sortedChildSids_, for lists of more than kScannedChildren
        std::uint16_t nameLength = 0;
        std::uint16_t upperLength = 0;
        std::uint8_t nameChars = 0;
        AAFDirEntryType type = AAFDirEntryType::empty;
        // A stream whose read is byteSize bytes of the file in one run, from
        // its first sector on (see StreamClaims).
        bool oneRun = false;
        bool unusableName = false;  // empty, or holding "/"
    };
    static_assert(sizeof(Node) == 64, "a directory slot's node fills one cache line, no more");
    static constexpr std::uint64_t kListedUnwalked = ~std::uint64_t{0} - 1;
    static constexpr std::uint64_t kUnlistedUnwalked = ~std::uint64_t{0} - 2;
    // The node, its FAT chain walked first when it is not yet (see walkFatStream).
    const Node& settledNode(std::uint32_t sid) const;
    // Claims the sectors of the FAT chain of a stream not walked yet, up to
    // the first that another stream owns, and counts a listed stream that
    // reads short. A chain that comes back on itself reads as nothing.
    // settleLock_ held.
    void walkFatStream(std::uint32_t sid, bool listed) const;
    // Walks the chains of the streams the tree lists not walked yet.
    // settleLock_ held.
    void walkListedStreams() const;

    // The FAT, one block for each FAT sector, read as chains reach it: its
    // links, then a byte for each sector they lead from, which the walks of
    // streams mark (see walkFatStream).
    class FatBlocks {
    public:
        FatBlocks() = default;
        explicit FatBlocks(std::size_t count);
        FatBlocks(FatBlocks&& other) noexcept;
        FatBlocks& operator=(FatBlocks&& other) noexcept;
        FatBlocks(const FatBlocks&) = delete;
        FatBlocks& operator=(const FatBlocks&) = delete;
        ~FatBlocks();
        std::uint32_t* find(std::size_t index) const noexcept {
            const Group* group = groups_[index / kGroupSize].load(std::memory_order_acquire);
            return group ? group->blocks[index % kGroupSize].load(std::memory_order_acquire) : nullptr;
        }
        // Keeps `block` as the block at `index`, unless another thread read
        // it first; gives the one kept.
        std::uint32_t* install(std::size_t index, std::unique_ptr<std::uint32_t[]> block) const;

    private:
        // Slots come in groups made when a block of theirs is first read, so
        // a file of gigabytes of media whose open reads a few FAT sectors
        // holds a few groups, not a slot for every FAT sector.
        static constexpr std::size_t kGroupSize = 64;
        struct Group {
            std::atomic<std::uint32_t*> blocks[kGroupSize] = {};
        };
        std::unique_ptr<std::atomic<Group*>[]> groups_;
        std::size_t groupCount_ = 0;
    };
    std::uint32_t* fatBlock(std::size_t index) const;
    // The mark of a sector below fatEntryCount().
    std::uint8_t& fatMark(std::uint32_t sector) const;
    // The chain from `start`, through sectors below `limit` only (a link past
    // the table or the limit ends it), at most `maxLength` of them; empty
    // when it comes back on itself. With `strict`, a link below the table
    // but past `limit` fails as truncated instead.
    std::vector<std::uint32_t> fatChain(std::uint32_t start, std::uint64_t limit, std::uint64_t maxLength,
                                        bool strict) const;
    void parse();
    // What the open needs of the header beyond the fields the file keeps:
    // where its tables start, and the header's own DIFAT entries (where the
    // first 109 FAT sectors lie).
    struct HeaderTables {
        std::uint32_t firstDirSector = 0;
        std::uint32_t firstMiniFatSector = 0;
        std::uint32_t firstDifatSector = 0;
        std::uint32_t difatSectorCount = 0;
        std::array<std::uint32_t, 109> difat{};
    };
    // Reads and checks the header, once per open.
    HeaderTables readHeader();
    // Where each FAT sector lies: the header's entries, then those of the
    // DIFAT's own sectors.
    std::vector<std::uint32_t> fatSectorList(const HeaderTables& header) const;
    void readTableSector(std::uint32_t sector, std::vector<std::uint32_t>& into) const;
    // The left, right and child links of a directory slot, as stored, and
    // what the walk of the sibling trees reads of the slot, kept beside the
    // links so that the walk reads one small record per entry: its part in
    // the walk, its type (with kUnusableName for a name that paths cannot
    // give), and its name's characters and UTF-8 bytes (at most 32
    // characters of three bytes: see decodeName). The walk then reads a node
    // only for a stream, for two names of one length in a short list, and
    // for the sort of a long list.
    enum class SlotState : std::uint8_t { unclaimed, claimed, noEntry };
    static constexpr std::uint8_t kUnusableName = 0x80;
    struct Links {
        std::uint32_t left;
        std::uint32_t right;
        std::uint32_t child;
        SlotState state;
        std::uint8_t kind;
        std::uint8_t nameChars;
        std::uint8_t nameLength;
    };
    static_assert(sizeof(Links) == 16, "four slot records to a cache line");
    // Gives the number of slots that hold a stream.
    std::size_t decodeDirectory(std::unique_ptr<Links[]>& links);
    struct RecentNames;
    // Decodes a slot's name into names_ at `used`, which it advances, or
    // shares the copy of a recent name of the same field; 64 bytes of room
    // at `used` are the caller's to make, and stay made.
    void decodeName(const std::uint8_t* slot, Node& node, std::size_t& used, RecentNames& recent);
    // The same for a name decodeName does not copy as it is: kept out of
    // line, so that the common path needs no frame of its own.
    [[gnu::noinline]] void decodeOtherName(const std::uint8_t* slot, Node& node, std::size_t& used);
    // Room for `bytes` bytes of names at `used`.
    char* roomForName(std::size_t used, std::size_t bytes);
    // Makes the block of names `room` bytes long, keeping what it holds.
    void resizeNames(std::size_t room);
    // Whether a path lookup cannot tell the two entries apart.
    bool sameKey(const Node& x, const Node& y) const noexcept;
    // Claims the sectors of each stream; also counts the streams of the tree
    // that read short (damage_).
    class StreamClaims;
    // Lists each storage's children, and the storages below the root in
    // pre-order (storages_); the streams of each list claim their sectors as
    // the list is made. Reads the links of entries only: those of empty slots
    // may hold anything.
    void indexStorages(Links* links, StreamClaims& streams);
    // Orders a storage's list of more than kScannedChildren entries for
    // lookups, and notes two names in it that paths cannot tell apart
    // (ambiguousNames_).
    void sortChildren(const Node& storage);
    static std::vector<ChainState> chainStates(const std::vector<std::uint32_t>& table);
    static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
    // Visits the chain from `start` through `table`, at most `maxLength` links,
    // stopping before a link at or past `limit`; visit(sector) returns false to stop.
    template <typename Visit>
    static void walkLinks(std::uint32_t start, const std::vector<std::uint32_t>& table,
                          const std::vector<ChainState>& states, std::uint64_t limit, std::uint64_t maxLength,
                          Visit&& visit);
    std::uint64_t miniSectorCount() const noexcept;
    // Where a mini sector below miniSectorCount() starts in the file.
    std::uint64_t miniSectorOffset(std::uint32_t miniSector) const noexcept;
    // Where the bytes of a oneRun stream start in the file.
    std::uint64_t runOffset(const Node& node) const noexcept;
    // How much of a read of the stream the file backs: the zeros of a stream
    // without sectors count, those a chain gives past the end do not.
    std::uint64_t backedLength(std::uint32_t sid) const;
    std::uint64_t sectorsInData() const;
    bool isOwnEntry(const AAFDirEntry& entry) const noexcept;
    std::string_view upperName(const Node& node) const noexcept {
        return {names_.get() + node.nameOffset + node.nameLength, node.upperLength};
    }
    // Walks what a read gives, calling sink(bytes or nullptr for zeros, count)
    // for each run.
    // With `Read` false the bytes are not read: the sink gets each Piece.
    // `own`: the chain is a settled stream's, whose `count` its claims bound;
    // any other FAT chain is checked for a loop as it is walked.
    template <bool Read = true, typename Sink>
    void walkStream(bool mini, bool own, std::uint32_t start, std::uint64_t byteSize, std::uint64_t count,
                    Sink&& sink) const;
    template <bool Read = true, typename Sink>
    void walkChain(bool mini, bool own, std::uint32_t start, std::uint64_t count, Sink&& sink) const;
    template <bool Read = true, typename Sink>
    void walkNode(std::uint32_t sid, Sink&& sink) const;
    // Hands `count` bytes at `offset` to the sink, from memory where it holds
    // them, else read in blocks.
    template <typename Sink>
    void takeBytes(std::uint64_t offset, std::uint64_t count, Sink&& sink) const;
    // Reads the mini stream's sectors into memory, runs of consecutive
    // sectors as one piece.
    void holdMiniStream();
    // The `size` bytes at `offset`, where memory holds them, else read into `buffer`.
    const std::uint8_t* bytesAt(std::uint64_t offset, std::size_t size, std::uint8_t* buffer) const;

    // The file's bytes, in whichever buffer owns them; or, for a file read
    // in place, the pieces read (by file offset) and the file.
    std::shared_ptr<const void> owner_;
    struct Held {
        std::uint64_t offset;
        std::span<const std::uint8_t> bytes;
    };
    std::vector<Held> held_;  // by offset, never overlapping
    std::vector<std::unique_ptr<std::uint8_t[]>> heldBlocks_;
    std::shared_ptr<const platform::OpenFile> file_;
    std::uint64_t fileSize_ = 0;
    AAFAuid rootClassID_;
    int sectorSize_ = 512;
    int majorVersion_ = 0;
    std::uint32_t minStreamMaxSize_ = 4096;
    std::vector<std::uint32_t> fatSectors_;  // where each FAT sector lies, from the DIFAT
    FatBlocks fatBlocks_;
    unsigned fatShift_ = 7;  // FAT entries per FAT sector: 1 << fatShift_
    // Held while a FAT chain is walked for its claims, and while damage_ is read.
    std::unique_ptr<std::mutex> settleLock_ = std::make_unique<std::mutex>();
    std::vector<std::uint32_t> minifat_;
    std::vector<ChainState> minifatStates_;
    std::vector<std::uint32_t> miniStreamChain_;
    std::vector<std::uint32_t> dirChain_;
    std::vector<Node> nodes_;  // by sid, one per directory slot
    struct FreeNames {
        void operator()(char* names) const noexcept { std::free(names); }
    };
    std::unique_ptr<char[], FreeNames> names_;
    std::size_t namesRoom_ = 0;
    // Each storage's children in sibling-tree order, over the storage's
    // [childBegin, childBegin + childCount); and, for lists of more than
    // kScannedChildren, the same sorted by the key of path lookups (character
    // count, then upper-cased name; list order among equals) from sortedBegin.
    // Shorter lists have no sorted order: they are searched in list order.
    // indexStorages writes every entry it keeps before any is read.
    std::vector<std::uint32_t, platform::UnsetAllocator<std::uint32_t>> childSids_;
    std::vector<std::uint32_t> sortedChildSids_;
    std::vector<StorageRef> storages_;
    mutable AAFCFBDamage damage_;  // grows as FAT chains are walked, under settleLock_
    // Whether every stream's chain has been walked: a save checks them all
    // once, and each save after that has nothing left to walk.
    mutable bool everyStreamWalked_ = false;  // under settleLock_
    mutable bool everyListedWalked_ = false;  // the same for the streams the tree lists
    bool ambiguousNames_ = false;
};

}  // namespace tovrin::aaf
