#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "aaf/AAFCompoundFile.hpp"

namespace tovrin::platform {
class OpenFile;
}

// The compound-file writer behind AAFCompoundFile::encode, with the format's
// size limits as parameters so that tests can reach them with small files.
namespace tovrin::aaf::cfbencoder {

struct Limits {
    // The largest file the version allows, in bytes.
    std::uint64_t maxFileBytes = 0;
    // The sector that covers the range-lock bytes at 0x7FFFFF00; it is left
    // out of every chain and marked end-of-chain when the file reaches it.
    std::optional<std::uint64_t> rangeLockSector;

    static Limits forSectorSize(int sectorSize);
};

// Where the bytes of one stream come from; each must outlive the encoding.
struct StreamSource {
    static constexpr std::uint64_t kUnknownLength = ~std::uint64_t{0};

    std::span<const std::uint8_t> bytes;    // held by the caller, unless one of the others is set
    const AAFCompoundFile* file = nullptr;  // a stream of a parsed file, by sid
    std::uint32_t sid = 0;
    const AAFCFBSourceStream* sourced = nullptr;       // a stream of a parsed file, by its entry
    const AAFCFBGeneratedStream* generated = nullptr;  // bytes made as they are written
    // What the caller knows length() to give, to spare walking the stream's chain.
    std::uint64_t knownLength = kUnknownLength;

    std::uint64_t length() const;
    bool holdsBytes() const noexcept;
    void copyTo(std::span<std::uint8_t> out) const;
};

class Encoder;

// The entries of a file to be written, added in directory-id order: each
// storage, then its own streams, then its child storages; the root's streams
// last. Names are views that must outlive the encoding; a name that an entry
// cannot hold throws AAFCFBError::invalidName as it is added.
class Tree {
public:
    explicit Tree(const AAFAuid& rootEntryClassID);

    static constexpr std::uint32_t root = 0;

    // Room for this many entries in all, to spare regrowing a large tree.
    void reserve(std::size_t entries) {
        items_.reserve(entries);
        storages_.reserve(entries);
    }
    // Adds a storage below `parent` (a storage id, or `root`) and gives its id;
    // `sourceSid` is the storage of the file handed to orderLike that it copies, if any.
    std::uint32_t addStorage(std::uint32_t parent, std::string_view name, const AAFAuid& classID,
                             std::uint32_t sourceSid = AAFCompoundFile::kNoStream);
    // Where the entries of `parent` are likely, once all are added, the
    // entries `order` of a storage of `file` in that order (its storages
    // added with their sids, its streams as streams of `file`): the layout
    // takes that order for theirs when it is theirs, sparing the sort. Any
    // other case is sorted as usual; `order` must outlive the layout.
    void orderLike(std::uint32_t parent, const AAFCompoundFile& file, std::span<const std::uint32_t> order);
    struct Stream {
        std::string_view name;
        StreamSource source;
    };
    // Adds the streams of a storage in the order of their canonical names
    // (case-sensitive); `streams` is sorted in place.
    void addStreams(std::uint32_t parent, std::vector<Stream>& streams);
    // Adds a storage's only stream, as addStreams would, for a name the
    // caller knows to be plain ASCII (bytes 1 to 0x7F): most storages hold
    // one stream under one fixed name, and checking it each time is waste.
    void addPlainStream(std::uint32_t parent, const Stream& stream);
    // addStorage, then addPlainStream of the stream `streamSid` of `file`,
    // `length` bytes long, in one call: a file copied whole is mostly
    // storages of one stream each, and a large one has tens of thousands.
    std::uint32_t addStorageWithStream(std::uint32_t parent, std::string_view name, const AAFAuid& classID,
                                       std::uint32_t sourceSid, std::string_view streamName,
                                       const AAFCompoundFile& file, std::uint32_t streamSid, std::uint64_t length);

private:
    friend class Encoder;

    // Where a stream item's bytes come from: StreamSource, in fewer bytes.
    enum class From : std::uint8_t { bytes, file, sourced, generated };
    // One entry. Large trees hold hundreds of thousands, each touched on
    // every pass of the layout and the write: they are kept small.
    struct Item {
        const char* name = nullptr;  // `units` bytes of ASCII; other names are in extras_
        const void* from = nullptr;  // the held bytes, the file, the sourced or the generated stream, by `kind`
        // A stream's length. A storage has none: it holds one more than the
        // id of the entry added below it last (0 for none), which adding the
        // next one needs.
        std::uint64_t length = 0;
        std::uint32_t left = AAFCompoundFile::kNoStream;
        std::uint32_t right = AAFCompoundFile::kNoStream;
        std::uint32_t child = AAFCompoundFile::kNoStream;  // the first entry below; once laid out, their tree's root
        std::uint32_t sectorStart = AAFCompoundFile::kFreeSect;
        std::uint32_t extra = AAFCompoundFile::kNoStream;  // into extras_, for names beyond ASCII
        std::uint32_t aux = 0;                             // a file stream's sid; a storage's place in storages_
        // A small file stream's first mini sector in the file, taken as it is
        // added while its entry is at hand, where the entry is a stream of
        // `length` bytes; kNoStream otherwise.
        std::uint32_t sourceStart = AAFCompoundFile::kNoStream;
        std::uint8_t units = 0;  // UTF-16 units of the name
        AAFDirEntryType type = AAFDirEntryType::empty;
        From kind = From::bytes;
        bool red = false;

        std::string_view asciiName() const noexcept { return {name, units}; }
        StreamSource source() const noexcept;
    };
    static_assert(sizeof(Item) <= 56, "an entry's size decides the memory of a large save");
    static_assert(std::is_trivially_copyable_v<Item> && std::is_trivially_destructible_v<Item>);
    // The entries, in id order, and each one's next sibling: a storage's
    // entries are a list, from its entry's `child` on, in the order they are
    // added, so that the layout finds each storage's entries without
    // grouping every entry by parent. A vector's emplace_back, with its
    // growth built in, stays a call that saves and restores registers around
    // a few stores; a tree adds an entry per storage and stream, so here
    // adding is inline and only growing is a call.
    class ItemList {
    public:
        ItemList() = default;
        ItemList(ItemList&& other) noexcept
            : items_(std::exchange(other.items_, nullptr)),
              nexts_(std::exchange(other.nexts_, nullptr)),
              size_(std::exchange(other.size_, 0)),
              capacity_(std::exchange(other.capacity_, 0)) {}
        ItemList& operator=(ItemList&& other) noexcept {
            std::swap(items_, other.items_);
            std::swap(nexts_, other.nexts_);
            std::swap(size_, other.size_);
            std::swap(capacity_, other.capacity_);
            return *this;
        }
        ~ItemList() {
            if (items_) std::allocator<Item>().deallocate(items_, capacity_);
            if (nexts_) std::allocator<std::uint32_t>().deallocate(nexts_, capacity_);
        }

        std::size_t size() const noexcept { return size_; }
        Item* data() noexcept { return items_; }
        const Item* data() const noexcept { return items_; }
        Item& operator[](std::size_t i) noexcept { return items_[i]; }
        const Item& operator[](std::size_t i) const noexcept { return items_[i]; }
        // The next sibling's id of each entry (kNoStream after the last), size() of them.
        std::uint32_t* nexts() noexcept { return nexts_; }
        const std::uint32_t* nexts() const noexcept { return nexts_; }
        // Kept out of line, so that push stays small enough to inline.
        [[gnu::noinline]] void reserve(std::size_t count);
        // Adds `item` at the end, with no next sibling yet, and gives it.
        [[gnu::always_inline]] Item& push(const Item& item) {
            if (size_ == capacity_) [[unlikely]]
                reserve(capacity_ < 8 ? 16 : 2 * capacity_);
            nexts_[size_] = AAFCompoundFile::kNoStream;
            return *std::construct_at(items_ + size_++, item);
        }

    private:
        Item* items_ = nullptr;
        std::uint32_t* nexts_ = nullptr;
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
    };
    // What names beyond ASCII need: their UTF-16 bytes and ordering keys.
    struct Extra {
        std::vector<std::uint8_t> utf16;
        std::string siblingKey;  // canonical upper-cased form, for sibling trees
    };

    // Appends an entry named `name`; `ascii` tells isPlainAscii(name) when known.
    // Built into each caller: a large tree adds one entry per storage and stream.
    [[gnu::always_inline]] inline Item& append(std::uint32_t parent, std::string_view name, AAFDirEntryType type,
                                               std::optional<bool> ascii = {});
    // The same for a name beyond ASCII, kept apart so that append stays small.
    [[gnu::noinline]] Item& appendWide(std::uint32_t parent, std::string_view name, AAFDirEntryType type);
    // One stream of a storage, its name checked as `ascii` says (see append).
    [[gnu::always_inline]] inline void addStream(std::uint32_t parent, const Stream& stream, std::optional<bool> ascii);
    // addStorage, built into its callers.
    [[gnu::always_inline]] inline std::uint32_t appendStorage(std::uint32_t parent, std::string_view name,
                                                              const AAFAuid& classID, std::uint32_t sourceSid);
    // Counts a stream of `length` bytes into the mini stream when it goes there.
    [[gnu::always_inline]] inline void countSmall(std::uint64_t length);
    // Makes the stream entry `item`, its length set, read the file's stream `sid`.
    [[gnu::always_inline]] static inline void takeFromFile(Item& item, const AAFCompoundFile& file, std::uint32_t sid);

    // What the root and each storage hold beyond their entry, side by side
    // so that adding a storage grows one list.
    struct StorageInfo {
        AAFAuid classID;
        std::uint32_t sourceSid;  // the source storage's sid, or kNoStream
    };
    // Makes the entry added last the last of `parent`'s entries.
    [[gnu::always_inline]] inline void linkLast(std::uint32_t parent);

    ItemList items_;
    std::vector<Extra> extras_;
    std::vector<StorageInfo> storages_;  // the root's first
    // The streams that go to the mini stream and their mini sectors, counted
    // as they are added so that the layout sizes its lists without a pass
    // over every entry.
    std::size_t smallStreams_ = 0;
    std::uint64_t miniSectors_ = 0;
    struct OrderHint {
        std::uint32_t parent;
        const AAFCompoundFile* file;
        std::span<const std::uint32_t> order;
    };
    std::vector<OrderHint> hints_;  // by parent id
};

// Where a file's bytes go, piece by piece, in order.
using Sink = std::function<void(std::span<const std::uint8_t>)>;
// Appends `count` bytes of `from` at `offset` to the same place, after
// everything handed to the sink so far: how a writer that can copy between
// files (copy_file_range) takes the streams of a source read in place.
using RangeCopy = std::function<void(const platform::OpenFile& from, std::uint64_t offset, std::uint64_t count)>;

// A file laid out from a tree: every entry, stream and table has its place,
// nothing is written yet. The tree is used up; it and every stream source
// must outlive the layout.
class Layout {
public:
    // Sector sizes other than 4096 mean 512. Throws AAFCFBError::fileTooLarge
    // past the limits.
    Layout(const AAFAuid& rootClassID, Tree& tree, int sectorSize, const Limits& limits);
    ~Layout();
    Layout(Layout&&) noexcept;
    Layout& operator=(Layout&&) noexcept;

    std::uint64_t fileBytes() const;
    // Hands the file to `sink` in order, through a buffer of `bufferBytes`
    // (large streams held in memory pass by it), so that the file is never
    // held whole. With `copy`, the runs of at least kCopiedRunBytes of
    // streams of a source read in place go to it instead, never through
    // memory. Errors of the sink and of `copy` pass on.
    void write(const Sink& sink, std::size_t bufferBytes, const RangeCopy& copy = {}) const;
    // Runs shorter than this are read into the buffer: two calls into the
    // system (a flush and a copy) cost more than the copy through memory.
    static constexpr std::uint64_t kCopiedRunBytes = std::uint64_t{64} << 10;
    // The whole file in memory.
    std::vector<std::uint8_t> bytes() const;

private:
    std::unique_ptr<Encoder> encoder_;
};

// Sector sizes other than 4096 mean 512. Throws AAFCFBError::fileTooLarge
// past the limits. The tree is used up.
std::vector<std::uint8_t> encode(const AAFAuid& rootClassID, Tree& tree, int sectorSize, const Limits& limits);

// The same for a tree of nodes: each node's streams (held, then generated
// and sourced ones of other names) follow it, and the root's streams come last.
std::vector<std::uint8_t> encode(const AAFAuid& rootClassID, const std::vector<AAFCFBNode>& roots, int sectorSize,
                                 const std::map<std::string, std::vector<std::uint8_t>>& rootStreams,
                                 const Limits& limits,
                                 const AAFAuid& rootEntryClassID = AAFCompoundFile::kRootEntryClassID);
// The same file handed to `sink` piece by piece (see Layout::write): with
// generated streams, a file of any size in the memory of its directory.
void write(const AAFAuid& rootClassID, const std::vector<AAFCFBNode>& roots, int sectorSize,
           const std::map<std::string, std::vector<std::uint8_t>>& rootStreams, const Limits& limits,
           const AAFAuid& rootEntryClassID, const Sink& sink, std::size_t bufferBytes);

}  // namespace tovrin::aaf::cfbencoder
