#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFCFBError.hpp"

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

// One storage of a file to be written: its child storages in the caller's
// order, and its streams. A name present in both stream maps takes the
// bytes of `streams`.
struct AAFCFBNode {
    std::string name;
    AAFAuid classID;
    std::vector<AAFCFBNode> children;
    std::map<std::string, std::vector<std::uint8_t>> streams;
    std::map<std::string, AAFCFBSourceStream> sourceStreams;
};

// One storage below the root, as listed by AAFCompoundFile::listStorages.
struct AAFCFBStorageRecord {
    std::string path;
    AAFAuid classID;
    std::optional<std::vector<std::uint8_t>> properties;  // the "properties" stream, when there is one
    std::map<std::string, std::vector<std::uint8_t>> streams;
};

// A compound file (structured storage, MS-CFB) held whole in memory and
// parsed once: allocation tables, directory and the storage tree are
// validated at construction, so that every later lookup and read is bounded
// by the size of the file and safe on any input. Immutable afterwards.
class AAFCompoundFile {
public:
    static constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
    static constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
    static constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
    static constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
    static constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
    // Storages nested deeper than this below the root make the file corrupt.
    static constexpr int kMaxStorageDepth = 256;

    explicit AAFCompoundFile(std::vector<std::uint8_t> data);
    explicit AAFCompoundFile(std::shared_ptr<const std::vector<std::uint8_t>> data);
    // Moved, never copied: its lookup tables point into its own entries.
    AAFCompoundFile(AAFCompoundFile&&) noexcept = default;
    AAFCompoundFile& operator=(AAFCompoundFile&&) noexcept = default;
    AAFCompoundFile(const AAFCompoundFile&) = delete;
    AAFCompoundFile& operator=(const AAFCompoundFile&) = delete;

    const AAFAuid& rootClassID() const noexcept { return rootClassID_; }
    int sectorSize() const noexcept { return sectorSize_; }
    int miniSectorSize() const noexcept { return 64; }
    int majorVersion() const noexcept { return majorVersion_; }
    std::span<const std::uint8_t> data() const noexcept { return *data_; }
    const std::shared_ptr<const std::vector<std::uint8_t>>& sharedData() const noexcept { return data_; }
    std::uint32_t minStreamMaxSize() const noexcept { return minStreamMaxSize_; }
    const std::vector<std::uint32_t>& fat() const noexcept { return fat_; }
    const std::vector<std::uint32_t>& minifat() const noexcept { return minifat_; }
    const std::vector<std::uint32_t>& miniStreamChain() const noexcept { return miniStreamChain_; }
    const std::vector<std::uint32_t>& dirChain() const noexcept { return dirChain_; }
    // The entries whose type is not empty, by sid.
    const std::map<std::uint32_t, AAFDirEntry>& entries() const noexcept { return entries_; }
    // The root's direct children, each mapped to the root's sid 0.
    const std::map<std::uint32_t, std::uint32_t>& parentOf() const noexcept { return parentOf_; }
    static constexpr std::uint32_t rootSID = 0;
    // True when some storage holds two entries that one path names (names
    // equal but for case), or an entry whose name is empty or holds "/":
    // paths cannot tell such entries apart.
    bool hasAmbiguousNames() const noexcept { return ambiguousNames_; }

    // "/" or "" is the root; pieces match case-insensitively; A//B is A/B.
    std::optional<AAFDirEntry> entryForPath(std::string_view path) const;
    // The entries of a storage in sibling-tree order (each entry, then its
    // right subtree, then its left subtree).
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
    std::vector<std::uint8_t> readFATStream(std::uint32_t start, std::uint64_t count) const;
    std::vector<std::uint8_t> readMiniStream(std::uint32_t start, std::uint64_t count) const;
    std::map<std::string, std::vector<std::uint8_t>> rootStreams() const;
    // Every storage below the root in pre-order, children in sibling-tree order.
    // Throws corruptDirectory when the storages' paths would together take
    // many times the file's own size (deep nesting of long names).
    std::vector<AAFCFBStorageRecord> listStorages(bool includeStreams) const;

    // Writes a new file with this file's header class ID and sector size;
    // the root streams are this file's own when `rootStreams` is absent.
    std::vector<std::uint8_t> encode(
        const std::vector<AAFCFBNode>& roots,
        const std::optional<std::map<std::string, std::vector<std::uint8_t>>>& rootStreams = std::nullopt) const;
    // Any sector size other than 4096 means 512.
    static std::vector<std::uint8_t> encodeNodes(const AAFAuid& rootClassID, const std::vector<AAFCFBNode>& roots,
                                                 int sectorSize,
                                                 const std::map<std::string, std::vector<std::uint8_t>>& rootStreams);

private:
    struct ChildList {
        std::uint32_t begin = 0;  // into childSids_
        std::uint32_t count = 0;
        bool corrupt = false;  // the sibling tree loops or shares nodes with another
    };
    enum class ChainState : std::uint8_t { unknown, walking, ends, loops };

    void parse();
    void readHeader();
    std::vector<std::uint32_t> fatSectorList() const;
    void readTableSector(std::uint32_t sector, std::vector<std::uint32_t>& into) const;
    void decodeDirectory();
    void indexStorages();
    std::uint32_t rawLink(std::uint32_t sid, int offset) const;
    static std::vector<ChainState> chainStates(const std::vector<std::uint32_t>& table);
    static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
    // Visits the chain from `start` through `table`, at most `maxLength` links,
    // stopping before a link at or past `limit`; visit(sector) returns false to stop.
    template <typename Visit>
    static void walkLinks(std::uint32_t start, const std::vector<std::uint32_t>& table,
                          const std::vector<ChainState>& states, std::uint64_t limit, std::uint64_t maxLength,
                          Visit&& visit);
    std::vector<std::uint32_t> followChain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                           const std::vector<ChainState>& states, std::uint64_t limit,
                                           std::uint64_t maxLength) const;
    std::vector<std::uint32_t> followFatChain(std::uint32_t start, std::uint64_t maxLength) const;
    std::vector<std::uint32_t> followMiniChain(std::uint32_t start, std::uint64_t maxLength) const;
    void claimStreamSectors();
    std::uint64_t sectorsInData() const;
    std::optional<std::uint32_t> lookup(std::uint32_t parent, std::string_view piece) const;
    std::vector<std::uint32_t> siblingTree(std::uint32_t storageSid) const;
    const AAFDirEntry* entryAt(std::uint32_t sid) const;
    // Walks what a read gives, calling sink(bytes or nullptr for zeros, count)
    // for each run.
    template <typename Sink>
    void walkStream(const AAFDirEntry& entry, Sink&& sink) const;
    template <typename Sink>
    void walkChain(bool mini, std::uint32_t start, std::uint64_t count, Sink&& sink) const;

    std::shared_ptr<const std::vector<std::uint8_t>> data_;
    AAFAuid rootClassID_;
    int sectorSize_ = 512;
    int majorVersion_ = 0;
    std::uint32_t minStreamMaxSize_ = 4096;
    std::uint32_t firstDirSector_ = 0;
    std::uint32_t firstMiniFatSector_ = 0;
    std::uint32_t firstDifatSector_ = 0;
    std::uint32_t difatSectorCount_ = 0;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> minifat_;
    std::vector<ChainState> fatStates_;
    std::vector<ChainState> minifatStates_;
    std::vector<std::uint32_t> miniStreamChain_;
    std::vector<std::uint32_t> dirChain_;
    std::map<std::uint32_t, AAFDirEntry> entries_;
    std::vector<const AAFDirEntry*> slots_;  // entries_ by sid, for lookups in constant time
    std::vector<std::uint64_t> streamCaps_;  // by sid: the bytes a stream may read (see claimStreamSectors)
    std::map<std::uint32_t, std::uint32_t> parentOf_;
    // Child lists of every storage reachable from the root, and a lookup by
    // (parent sid, character count, upper-cased name) for the first child in
    // list order, built once at open.
    std::unordered_map<std::uint32_t, ChildList> childLists_;
    std::vector<std::uint32_t> childSids_;
    std::unordered_map<std::string, std::uint32_t> byName_;
    bool ambiguousNames_ = false;
};

}  // namespace tovrin::aaf
