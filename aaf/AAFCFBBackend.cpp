#include "aaf/AAFCFBBackend.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "aaf/AAFCFBError.hpp"
#include "aaf/AAFChildPaths.hpp"
#include "aaf/AAFCompoundFileEncoder.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "platform/FileIO.hpp"

namespace tovrin::aaf {

namespace {

constexpr std::string_view kPropertiesStream = "properties";
constexpr std::uint32_t kNone = AAFCompoundFile::kNoStream;
// What a save hands to the file at a time: large enough that the system
// calls cost little, small enough to stay in the cache.
constexpr std::size_t kWriteBufferBytes = std::size_t{256} << 10;
// Storages of this many entries or fewer are searched in their own order:
// the compound file keeps no lookup order for them (sortedChildSids).
constexpr std::size_t kFewEntries = AAFCompoundFile::kScannedChildren;
// How many storages ahead of the one being filled a load reads a storage's
// entries and "properties" stream, and how many of the stream's first bytes
// it prefetches.
constexpr std::size_t kReadAhead = 16;
constexpr std::size_t kPrefetchedBytes = 256;
// How many storages ahead of the one being made a load asks for its path.
constexpr std::size_t kPathAhead = 8;
// The most a load keeps of a read-ahead copy once its object is filled.
constexpr std::size_t kKeptScratchBytes = std::size_t{64} << 10;
// A storage's child paths are some of the paths the parse bounds, each at
// least one byte: every list the load writes fits one block.
static_assert(AAFChildPaths::fits(AAFCompoundFile::kMaxPathBytes, AAFCompoundFile::kMaxPathBytes));

std::string_view lastComponent(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/A/B" → "A/B", as the reader names paths in its errors.
std::string normalizedPath(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

// name == kPropertiesStream at the constant length, so that the compiler
// compares a few fixed-size words in place: a load asks it of every stream
// of every storage.
bool isPropertiesStreamName(std::string_view name) noexcept {
    return name.size() == kPropertiesStream.size() &&
           std::memcmp(name.data(), kPropertiesStream.data(), kPropertiesStream.size()) == 0;
}

bool isStorageLike(AAFDirEntryType type) {
    return type == AAFDirEntryType::storage || type == AAFDirEntryType::root;
}

// The storage's "properties" stream (the name as AAF writes it, case and all).
std::optional<std::uint32_t> propertiesStreamOf(const AAFCompoundFile& file, std::uint32_t storage) {
    for (std::uint32_t sid : file.childSids(storage)) {
        if (file.entryType(sid) == AAFDirEntryType::stream && file.entryName(sid) == kPropertiesStream) return sid;
    }
    return std::nullopt;
}

// The objects a walk has written, by address: open addressing in one array
// sized once for them all, instead of a node per object.
class VisitedSet {
public:
    explicit VisitedSet(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity <<= 1;
        slots_.assign(capacity, nullptr);
    }

    // False when `p` was there already. Never more than `count` pointers.
    bool insert(const void* p) {
        const std::size_t mask = slots_.size() - 1;
        auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
        auto i = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (slots_[i]) {
            if (slots_[i] == p) return false;
            i = (i + 1) & mask;
        }
        slots_[i] = p;
        return true;
    }

private:
    std::vector<const void*> slots_;
};

// The first 16 bytes of a name as two words that order as the bytes do
// (zeros past the end).
void packName(std::string_view name, std::uint64_t (&head)[2]) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 16));
    for (int w = 0; w < 2; ++w) {
        std::uint64_t word;
        std::memcpy(&word, bytes + 8 * w, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        head[w] = word;
    }
}

// A child storage, with the first bytes of its name packed into words so
// that most comparisons by name are of two words.
struct NamedEntry {
    std::uint64_t head[2];
    std::string_view name;
    std::uint32_t sid;
};

NamedEntry namedEntry(std::string_view name, std::uint32_t sid) {
    NamedEntry entry{{0, 0}, name, sid};
    packName(name, entry.head);
    return entry;
}

// A storage's entries as a load reads them ahead of filling its object.
struct ReadEntries {
    // Its child storages, in its list order or, for a storage of many
    // entries, the compound file's lookup order.
    std::vector<NamedEntry> storages;
    bool lookupOrder = false;
    // Its "properties" stream's bytes (none when empty) and sid.
    std::span<const std::uint8_t> properties;
    std::uint32_t propertiesSid = kNone;
    // The stream's copy when it is not one run of the file.
    std::vector<std::uint8_t> scratch;
};

bool byName(const NamedEntry& a, const NamedEntry& b) noexcept {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    return a.name < b.name;
}

// Orders siblings by name, taken in the order the compound file sorts them
// for lookups (character count, then upper-cased name). That order is most
// often a few runs already in name order, one per name length, so merging
// the runs costs a pass or two where a sort costs many; entries in many
// runs are sorted. Sibling names are unique (a file with two that paths
// cannot tell apart is refused), so either way gives the one order by name.
// `scratch` is room for the merges, kept between calls; the two vectors may
// trade their buffers.
void orderByName(std::vector<NamedEntry>& entries, std::vector<NamedEntry>& scratch) {
    constexpr std::size_t kMergedRuns = 32;
    const std::size_t count = entries.size();
    if (count < 2) return;
    // Run r is [bounds[r], bounds[r + 1]).
    std::size_t bounds[kMergedRuns + 1];
    std::size_t runs = 0;
    bounds[0] = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (!byName(entries[i], entries[i - 1])) continue;
        if (++runs == kMergedRuns) {
            std::sort(entries.begin(), entries.end(), byName);
            return;
        }
        bounds[runs] = i;
    }
    bounds[++runs] = count;
    if (runs == 1) return;
    scratch.resize(count);
    while (runs > 1) {
        std::size_t merged = 0;
        std::size_t r = 0;
        for (; r + 2 <= runs; r += 2) {
            std::merge(entries.begin() + static_cast<std::ptrdiff_t>(bounds[r]),
                       entries.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]),
                       entries.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]),
                       entries.begin() + static_cast<std::ptrdiff_t>(bounds[r + 2]),
                       scratch.begin() + static_cast<std::ptrdiff_t>(bounds[r]), byName);
            // Read already: this pass reads no bound below r + 2 from here on.
            bounds[++merged] = bounds[r + 2];
        }
        if (r < runs) {
            std::copy(entries.begin() + static_cast<std::ptrdiff_t>(bounds[r]), entries.end(),
                      scratch.begin() + static_cast<std::ptrdiff_t>(bounds[r]));
            bounds[++merged] = count;
        }
        entries.swap(scratch);
        runs = merged;
    }
}

// Sorts a storage's child storages by name, the order of their objects'
// child paths (paths sort by text; below one parent that is the order of
// the names). Most storages hold one child storage or none, and most of the
// rest two: only longer lists pack their names for the sort, since two are
// ordered by one comparison of the names themselves. `lookupOrder` tells
// that the entries are listed in the compound file's lookup order. Built
// in at its calls: the load makes one per storage.
[[gnu::always_inline]] inline void sortByName(std::vector<NamedEntry>& entries, bool lookupOrder,
                                              std::vector<NamedEntry>& scratch) {
    if (entries.size() == 2) {
        if (entries[1].name < entries[0].name) std::swap(entries[0], entries[1]);
    } else if (entries.size() > 2) {
        for (NamedEntry& entry : entries) packName(entry.name, entry.head);
        if (lookupOrder) {
            orderByName(entries, scratch);
        } else {
            std::sort(entries.begin(), entries.end(), byName);
        }
    }
}

// Lists a storage's entries: its child storages into `storages`, each
// stream handed to `stream(sid, name)`. A storage of many entries lists them
// in lookup order, which is mostly name order already (see orderByName);
// that order is given back (empty for a storage listed in its own order).
// Built in at its calls: a load and a save list every storage.
template <typename Stream>
[[gnu::always_inline]] inline std::span<const std::uint32_t> listEntries(const AAFCompoundFile& file,
                                                                         std::uint32_t storage,
                                                                         std::vector<NamedEntry>& storages,
                                                                         Stream&& stream) {
    storages.clear();
    std::span<const std::uint32_t> listed = file.childSids(storage);
    std::span<const std::uint32_t> sorted;
    if (listed.size() > kFewEntries) sorted = file.sortedChildSids(storage);
    if (!sorted.empty()) listed = sorted;
    for (std::uint32_t sid : listed) {
        const AAFDirEntryType type = file.entryType(sid);
        if (type == AAFDirEntryType::storage) {
            storages.push_back(NamedEntry{{0, 0}, file.entryName(sid), sid});
        } else if (type == AAFDirEntryType::stream) {
            stream(sid, file.entryName(sid));
        }
    }
    return sorted;
}

// A storage's child storages by exact name, sorted by name: the order a
// load gives their objects' paths in. A storage of few entries, as most
// are, is searched in its own order instead: sibling names are unique, so
// a scan finds the one entry the sorted search would.
class NamedStorages {
public:
    void fill(const AAFCompoundFile& file, std::uint32_t storage) {
        entries_.clear();
        file_ = &file;
        scanned_ = file.childSids(storage);
        if (scanned_.size() <= kFewEntries) return;
        std::span<const std::uint32_t> sorted = file.sortedChildSids(storage);
        std::span<const std::uint32_t> listed = sorted.empty() ? scanned_ : sorted;
        scanned_ = {};
        for (std::uint32_t sid : listed) {
            if (isStorageLike(file.entryType(sid))) entries_.push_back(namedEntry(file.entryName(sid), sid));
        }
        if (sorted.empty()) {
            std::sort(entries_.begin(), entries_.end(), byName);
        } else {
            orderByName(entries_, scratch_);
        }
    }

    // The storage named `name`, tried first at `place`; kNone when none is.
    std::uint32_t find(std::string_view name, std::size_t place) const {
        if (entries_.empty()) {
            for (std::uint32_t sid : scanned_) {
                if (isStorageLike(file_->entryType(sid)) && file_->entryName(sid) == name) return sid;
            }
            return kNone;
        }
        if (place < entries_.size() && entries_[place].name == name) return entries_[place].sid;
        auto found = std::lower_bound(entries_.begin(), entries_.end(), namedEntry(name, 0), byName);
        return found != entries_.end() && found->name == name ? found->sid : kNone;
    }

private:
    std::vector<NamedEntry> entries_;
    std::vector<NamedEntry> scratch_;
    const AAFCompoundFile* file_ = nullptr;
    std::span<const std::uint32_t> scanned_;  // the storage's entries when it has few
};

}  // namespace

AAFCFBBackend::AAFCFBBackend(std::vector<std::uint8_t> data)
    : AAFStoredBackend(AAFStoredFormat::structuredStorage), compound_(std::move(data)) {}

AAFCFBBackend::AAFCFBBackend(std::shared_ptr<const std::vector<std::uint8_t>> data)
    : AAFStoredBackend(AAFStoredFormat::structuredStorage), compound_(std::move(data)) {}

AAFCFBBackend::AAFCFBBackend(platform::FileBytes&& data)
    : AAFStoredBackend(AAFStoredFormat::structuredStorage), compound_(std::move(data)) {}

AAFCFBBackend::AAFCFBBackend(std::shared_ptr<const platform::OpenFile> file)
    : AAFStoredBackend(AAFStoredFormat::structuredStorage), compound_(std::move(file)) {}

AAFObjectMap AAFCFBBackend::loadObjects() {
    // Objects are keyed by path, and a save finds each storage's streams by
    // path: storages that one path could name would be merged or lost.
    if (compound_.hasAmbiguousNames()) throw AAFCFBError::corruptDirectory();
    const std::vector<AAFCompoundFile::StorageRef>& storages = compound_.storages();
    AAFObjectMap objects;
    objects.reserve(storages.size() + 1);

    // Each storage's path is built once, in its parent's childPaths; the
    // object's own path, which is also its key, is a copy of it. Until then
    // the storage's slot in decodedRuns_ points at it.
    std::vector<NamedEntry> mergeScratch;
    auto arena = std::make_shared<AAFPropertyArena>();
    arena_ = arena;
    decodedRuns_.assign(compound_.slotCount(), SlotRun{});

    // Each storage's entries are read kReadAhead storages before its object
    // is filled, and the first bytes of its "properties" stream asked of the
    // memory then: the streams of tens of thousands of storages lie all over
    // a file far larger than the cache, and waiting on each in turn costs
    // more than decoding it. A stream that is not one run of the file is
    // copied into the scratch of its place in the ring, kept until its
    // object is filled.
    std::array<ReadEntries, kReadAhead> ring;
    // Built in at each of its few calls: a call per storage, with the
    // registers it saves, costs more than the copies.
    auto readAhead = [&](std::uint32_t sid, std::size_t place) __attribute__((always_inline)) {
        ReadEntries& read = ring[place % kReadAhead];
        std::uint32_t properties = kNone;
        read.lookupOrder = !listEntries(compound_, sid, read.storages, [&](std::uint32_t child, std::string_view name) {
                                if (isPropertiesStreamName(name)) properties = child;
                            }).empty();
        read.propertiesSid = properties;
        if (properties == kNone) {
            read.properties = {};
            return;
        }
        read.properties = compound_.readStream(properties, read.scratch);
        const std::size_t touched = std::min<std::size_t>(read.properties.size(), kPrefetchedBytes);
        for (std::size_t offset = 0; offset < touched; offset += 64) {
            __builtin_prefetch(read.properties.data() + offset);
        }
    };

    // Fills the object's properties and child paths from its storage's
    // entries, as readAhead read them.
    auto fill = [&](AAFObject& object, ReadEntries& read) {
        if (!read.properties.empty()) {
            object.properties = AAFProperties::decode(read.properties, arena);
            // Only a map with properties is ever told decoded (isDecodedFrom).
            if (!object.properties.empty()) decodedRuns_[read.propertiesSid].run = object.properties.begin();
        }
        std::vector<NamedEntry>& childStorages = read.storages;
        sortByName(childStorages, read.lookupOrder, mergeScratch);
        if (!childStorages.empty()) {
            std::string_view prefix = object.path == "/" ? std::string_view() : std::string_view(object.path);
            std::size_t bytes = childStorages.size() * (prefix.size() + 1);
            for (const NamedEntry& entry : childStorages) bytes += entry.name.size();
            AAFChildPaths::Writer paths(object.childPaths, childStorages.size(), bytes);
            for (const NamedEntry& entry : childStorages) {
                const std::string_view name = entry.name;
                const std::uint32_t child = entry.sid;
                char* path = paths.append(prefix.size() + 1 + name.size());
                if (!prefix.empty()) std::memcpy(path, prefix.data(), prefix.size());
                path[prefix.size()] = '/';
                if (!name.empty()) std::memcpy(path + prefix.size() + 1, name.data(), name.size());
                if (decodedRuns_.size() <= child) decodedRuns_.resize(static_cast<std::size_t>(child) + 1);
                decodedRuns_[child].path = paths.last();
            }
        }
        // A storage of many children or a copied stream of many bytes
        // leaves no large scratch behind for the rest of the load, so that
        // the load's peak memory does not hold it.
        if (childStorages.capacity() > 256) std::vector<NamedEntry>().swap(childStorages);
        if (mergeScratch.capacity() > 256) std::vector<NamedEntry>().swap(mergeScratch);
        if (read.scratch.capacity() > kKeptScratchBytes) std::vector<std::uint8_t>().swap(read.scratch);
    };

    try {
        AAFObject root("/", compound_.rootClassID(), {}, {}, {});
        readAhead(AAFCompoundFile::rootSID, 0);
        fill(root, ring[0]);
        // Only the root holds its raw streams; its "properties" lives on as properties.
        auto streams = compound_.rootStreams();
        streams.erase(std::string(kPropertiesStream));
        for (auto& [name, bytes] : streams) root.streams.emplace(name, std::move(bytes));
        objects.emplace("/", std::move(root));

        // Pre-order: every parent is in the map, with its childPaths, before its children.
        // Each object is made in its place in the map, never moved; its path is
        // the one copy of the parent's child path. Paths are unique: names are
        // neither empty nor hold '/', siblings' names differ (or the file is
        // refused above), and each storage has one parent.
        for (std::size_t i = 0; i < std::min(storages.size(), kReadAhead); ++i) readAhead(storages[i].sid, i);
        for (std::size_t i = 0; i < storages.size(); ++i) {
            // The entries readAhead reads, asked of the memory in two steps
            // before it: a storage's own entry, then (once that is at hand)
            // its children's.
            if (i + 3 * kReadAhead < storages.size()) compound_.prefetchEntry(storages[i + 3 * kReadAhead].sid);
            if (i + 2 * kReadAhead < storages.size()) {
                const std::uint32_t ahead = storages[i + 2 * kReadAhead].sid;
                compound_.prefetchChildren(ahead);
                __builtin_prefetch(&decodedRuns_[ahead]);
            }
            // The path the object is made with, in its parent's childPaths:
            // a parent of many children wrote it long before.
            if (i + kPathAhead < storages.size()) {
                if (const AAFChildPaths::Entry* path = decodedRuns_[storages[i + kPathAhead].sid].path) {
                    __builtin_prefetch(path->path().data());
                }
            }
            const std::uint32_t sid = storages[i].sid;
            SlotRun& slot = decodedRuns_[sid];
            AAFObject& object = objects.appendUnique(slot.path->path());
            slot.run = nullptr;
            object.classID = compound_.entryClassID(sid);
            fill(object, ring[i % kReadAhead]);
            if (i + kReadAhead < storages.size()) readAhead(storages[i + kReadAhead].sid, i + kReadAhead);
        }
    } catch (...) {
        // Slots of storages not reached yet still hold paths, not runs.
        decodedRuns_.clear();
        throw;
    }
    objects.indexAppended();
    return objects;
}

bool AAFCFBBackend::isDecodedFrom(const AAFPropertyMap& properties, std::uint32_t sid) const noexcept {
    return !properties.empty() && sid < decodedRuns_.size() && properties.begin() == decodedRuns_[sid].run;
}

std::vector<std::uint8_t> AAFCFBBackend::serialize(const AAFObjectMap& objects) {
    return plan(objects).bytes();
}

void AAFCFBBackend::SavePlan::writeTo(int fd, const std::filesystem::path& target) const {
    // Streams of a source read in place go from file to file in the
    // kernel where it can, never through this process's memory.
    layout_->write([&](std::span<const std::uint8_t> bytes) { platform::writeAll(fd, bytes, target); },
                   kWriteBufferBytes,
                   [&](const platform::OpenFile& from, std::uint64_t offset, std::uint64_t count) {
                       from.copyTo(fd, offset, count, target);
                   });
}

void AAFCFBBackend::savedAs(SavePlan&& plan) {
    savedProperties_ = std::move(plan.written_);
}

AAFCFBBackend::SavePlan AAFCFBBackend::plan(const AAFObjectMap& objects, const EditedPaths* editedSinceLoad) const {
    if (compound_.hasAmbiguousNames()) throw AAFCFBError::corruptDirectory();
    SavePlan plan;
    plan.tree_ = std::make_unique<cfbencoder::Tree>(compound_.rootEntryClassID());
    cfbencoder::Tree& tree = *plan.tree_;
    // One entry per entry of the source at most, bar properties streams
    // that objects without one gain.
    tree.reserve(compound_.slotCount());
    std::vector<std::uint8_t> scratch;
    std::vector<cfbencoder::Tree::Stream> streams;

    // A file none of whose streams reads short reads each at its stored size,
    // which spares walking every chain once more to learn its length. The
    // chains the load left unread are walked now, before anything is written.
    const bool wholeStreams = compound_.checkStreams().streamsReadShort == 0;
    auto fromSource = [&](std::uint32_t sid) {
        cfbencoder::StreamSource source;
        source.file = &compound_;
        source.sid = sid;
        if (wholeStreams) source.knownLength = compound_.entryByteSize(sid);
        return source;
    };
    auto held = [](std::span<const std::uint8_t> bytes) {
        cfbencoder::StreamSource source;
        source.bytes = bytes;
        return source;
    };
    // The "properties" stream an object is written with, if any: its
    // storage's own while the properties are still what it holds; otherwise
    // the encoded properties, or an empty table where the storage had one.
    // The storage's own is the one the last save wrote, if it wrote one.
    auto addProperties = [&](const std::string& path, const AAFObject& object, std::optional<std::uint32_t> stored) {
        std::erase_if(streams, [](const cfbencoder::Tree::Stream& s) { return s.name == kPropertiesStream; });
        // Most saves follow none that wrote properties: no path to hash.
        auto saved = savedProperties_.empty() ? savedProperties_.end() : savedProperties_.find(path);
        if (saved != savedProperties_.end()) {
            const std::vector<std::uint8_t>& stored = *saved->second;
            if (AAFProperties::decodesTo(stored, object.properties)) {
                streams.push_back({kPropertiesStream, held(stored)});
                plan.written_.emplace(path, saved->second);
                return;
            }
            if (object.properties.empty() && stored.empty()) return;
        } else {
            if (stored && isDecodedFrom(object.properties, *stored)) {
                streams.push_back({kPropertiesStream, fromSource(*stored)});
                return;
            }
            if (stored && AAFProperties::decodesTo(compound_.readStream(*stored, scratch), object.properties)) {
                streams.push_back({kPropertiesStream, fromSource(*stored)});
                return;
            }
            if (object.properties.empty() && !(stored && compound_.streamLength(*stored) > 0)) return;
        }
        auto encoded = std::make_shared<const std::vector<std::uint8_t>>(AAFProperties::encode(object.properties));
        streams.push_back({kPropertiesStream, held(*encoded)});
        plan.written_.insert_or_assign(path, std::move(encoded));
    };

    auto root = objects.find("/");
    if (root != objects.end() && editedSinceLoad) {
        // The load made one object per storage below the root, named by the
        // storage's path, its class ID the storage's, its child paths its
        // child storages in name order and no streams of its own; since then
        // only the properties of edited objects can have changed. So the
        // source's tree gives every storage in the order the walk below takes
        // through child paths, and an object is looked at only where its
        // properties may not be what its storage's stream holds: edited, or
        // not decoded from a stream.
        std::vector<std::uint8_t> edited;
        if (!editedSinceLoad->empty()) {
            edited.assign(compound_.slotCount(), 0);
            for (const std::string& path : *editedSinceLoad) {
                const std::uint32_t sid = storageAtPath(path);
                if (sid != kNone) edited[sid] = 1;
            }
        }
        struct Pending {
            std::uint32_t sid;
            std::uint32_t parentId;
            int depth;
        };
        std::vector<Pending> pending;
        std::vector<NamedEntry> children;
        std::vector<NamedEntry> mergeScratch;
        // The storages from the root's child down to the one taken last.
        std::vector<std::uint32_t> ancestors;
        std::string path;
        // A storage's streams into `streams`, bar its "properties" one, and
        // its child storages into `children`, in name order; gives the
        // storage's lookup order, if it has one.
        auto listStorage = [&](std::uint32_t storage, std::optional<std::uint32_t>& properties) {
            streams.clear();
            std::span<const std::uint32_t> sorted =
                listEntries(compound_, storage, children, [&](std::uint32_t sid, std::string_view streamName) {
                    if (streamName != kPropertiesStream) {
                        streams.push_back({streamName, fromSource(sid)});
                    } else if (!properties) {
                        properties = sid;
                    }
                });
            // Most storages hold one child storage or none: no call for them.
            if (children.size() > 1) sortByName(children, !sorted.empty(), mergeScratch);
            return sorted;
        };
        // The first in name order on top.
        auto pushChildren = [&](std::uint32_t id, int depth) {
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                pending.push_back({child->sid, id, depth});
            }
        };
        std::optional<std::uint32_t> rootProperties;  // written with the root's object, after the walk
        listStorage(AAFCompoundFile::rootSID, rootProperties);
        pushChildren(cfbencoder::Tree::root, 0);
        while (!pending.empty()) {
            const Pending current = pending.back();
            pending.pop_back();
            if (current.depth >= AAFCompoundFile::kMaxStorageDepth) throw AAFCFBError::corruptDirectory();
            const std::uint32_t sid = current.sid;
            const auto depth = static_cast<std::size_t>(current.depth);
            if (ancestors.size() <= depth) ancestors.resize(depth + 1);
            ancestors[depth] = sid;
            std::optional<std::uint32_t> properties;
            const std::span<const std::uint32_t> lookupOrder = listStorage(sid, properties);
            const bool asLoaded = properties && *properties < decodedRuns_.size() && decodedRuns_[*properties].run &&
                                  (edited.empty() || !edited[sid]);
            const AAFObject* object = nullptr;
            if (!asLoaded) {
                path.clear();
                for (std::size_t at = 0; at <= depth; ++at) {
                    path += '/';
                    path += compound_.entryName(ancestors[at]);
                }
                // Left out with its subtree where there is none, as below.
                auto found = objects.find(path);
                if (found == objects.end()) continue;
                object = &found->second;
            }
            const std::string_view name = compound_.entryName(sid);
            const AAFAuid& classID = object ? object->classID : compound_.entryClassID(sid);
            if (!object && streams.empty() && wholeStreams) {
                // Most storages: the one stream, its length known without a walk.
                const std::uint32_t id =
                    tree.addStorageWithStream(current.parentId, name, classID, sid, kPropertiesStream, compound_,
                                              *properties, compound_.entryByteSize(*properties));
                if (!lookupOrder.empty()) tree.orderLike(id, compound_, lookupOrder);
                pushChildren(id, current.depth + 1);
                continue;
            }
            const std::uint32_t id = tree.addStorage(current.parentId, name, classID, sid);
            if (!lookupOrder.empty()) tree.orderLike(id, compound_, lookupOrder);
            if (object) {
                addProperties(object->path, *object, properties);
                tree.addStreams(id, streams);
            } else if (streams.empty()) {
                tree.addPlainStream(id, {kPropertiesStream, fromSource(*properties)});
            } else {
                streams.push_back({kPropertiesStream, fromSource(*properties)});
                tree.addStreams(id, streams);
            }
            pushChildren(id, current.depth + 1);
        }
    } else if (root != objects.end()) {
        struct Pending {
            std::string_view path;
            std::string_view name;   // its last component
            const AAFObject* found;  // the object at the path, if any
            std::uint32_t parentId;
            std::uint32_t source;  // the storage at the same path in the source, or kNone
            int depth;
        };
        // Each object is written once at most: childPaths that lead back to an
        // ancestor or name one storage twice cannot make the walk loop or grow.
        VisitedSet visited(objects.size() + 1);
        visited.insert(&root->second);
        std::vector<Pending> pending;
        NamedStorages byName;
        // A load adds the root's object, then one object per storage in
        // pre-order: pairing the map's order with the storages' guesses the
        // object of each source storage without hashing its path. A guess
        // counts only where its path is the child's, the one object a
        // lookup by path could give; any other child is looked up.
        std::vector<const AAFObject*> guessBySid(compound_.slotCount(), nullptr);
        {
            auto object = objects.begin();
            if (object != objects.end() && &object->second == &root->second) ++object;
            for (const AAFCompoundFile::StorageRef& storage : compound_.storages()) {
                if (object == objects.end()) break;
                guessBySid[storage.sid] = &object->second;
                ++object;
            }
        }
        auto objectAt = [&](std::string_view path, std::uint32_t source) -> const AAFObject* {
            if (source < guessBySid.size()) {
                const AAFObject* guess = guessBySid[source];
                if (guess && guess->path == path) return guess;
            }
            auto found = objects.find(path);
            return found == objects.end() ? nullptr : &found->second;
        };
        // The storage at each child's path in the source: found below the
        // parent's when the path names a direct child, else from the root.
        // Names are looked up as they are first, among the parent's storages
        // in name order (the order a load lists them in, so the child at the
        // same place is tried first); a lookup that could only match by case
        // or Unicode form, as the source's paths do, falls back to the file's.
        auto pushChildren = [&](const AAFObject& parent, std::string_view parentPath, std::uint32_t id,
                                std::uint32_t parentSource, int depth) {
            if (parent.childPaths.empty()) return;
            if (parentSource != kNone) byName.fill(compound_, parentSource);
            std::string_view prefix = parentPath == "/" ? std::string_view() : parentPath;
            std::size_t place = parent.childPaths.size();
            for (auto it = parent.childPaths.rbegin(); it != parent.childPaths.rend(); ++it) {
                --place;
                std::string_view path = *it;
                // A direct child is the parent's path, "/" and a name.
                const bool below =
                    path.size() > prefix.size() && path[prefix.size()] == '/' && path.starts_with(prefix);
                std::string_view rest = below ? path.substr(prefix.size() + 1) : std::string_view();
                // No name of the parent's storages holds "/" (a file with one
                // is refused above): a rest found among them as it is names a
                // direct child, with no search for another "/".
                std::uint32_t source = below && parentSource != kNone ? byName.find(rest, place) : kNone;
                const bool directChild = source != kNone || (below && rest.find('/') == std::string_view::npos);
                std::string_view name = directChild ? rest : lastComponent(path);
                if (source == kNone) {
                    if (directChild) {
                        if (parentSource != kNone) source = compound_.childSid(parentSource, name).value_or(kNone);
                    } else if (auto entry = compound_.entryForPath(path)) {
                        source = entry->sid;
                    }
                }
                if (source != kNone && !isStorageLike(compound_.entryType(source))) source = kNone;
                pending.push_back({path, name, objectAt(path, source), id, source, depth});
            }
        };
        pushChildren(root->second, "/", cfbencoder::Tree::root, AAFCompoundFile::rootSID, 0);
        while (!pending.empty()) {
            Pending current = pending.back();
            pending.pop_back();
            const AAFObject* found = current.found;
            if (!found || !visited.insert(found)) continue;
            const AAFObject& object = *found;
            const std::string_view path = current.path;
            if (current.depth >= AAFCompoundFile::kMaxStorageDepth) throw AAFCFBError::corruptDirectory();
            std::optional<std::uint32_t> source;
            if (current.source != kNone) source = current.source;

            std::uint32_t id = tree.addStorage(current.parentId, current.name, object.classID, source.value_or(kNone));
            // An unedited storage's entries are the source's own: their
            // sibling order is the one the source keeps sorted. The source
            // keeps none for a storage of few entries, as most are.
            std::span<const std::uint32_t> sourceEntries;
            if (source) {
                sourceEntries = compound_.childSids(*source);
                if (sourceEntries.size() > kFewEntries) {
                    std::span<const std::uint32_t> order = compound_.sortedChildSids(*source);
                    if (!order.empty()) tree.orderLike(id, compound_, order);
                }
            }
            streams.clear();
            if (object.streams.empty() && !source) {
                if (!compound_.entryForPath(path)) throw AAFCFBError::pathNotFound(normalizedPath(path));
                throw AAFCFBError::notAStorage(normalizedPath(path));
            }
            for (const auto& [streamName, bytes] : object.streams) streams.push_back({streamName, held(bytes)});
            // One pass over the storage's entries finds its "properties"
            // stream and, for an object that holds none, its other streams.
            std::optional<std::uint32_t> properties;
            for (std::uint32_t sid : sourceEntries) {
                if (compound_.entryType(sid) != AAFDirEntryType::stream) continue;
                std::string_view streamName = compound_.entryName(sid);
                if (streamName == kPropertiesStream) {
                    if (!properties) properties = sid;
                } else if (object.streams.empty()) {
                    streams.push_back({streamName, fromSource(sid)});
                }
            }
            // An unedited object with no other streams, after a load and no
            // save, keeps its storage's own "properties": what addProperties
            // would find first, without its call, and as its one stream.
            if (streams.empty() && savedProperties_.empty() && properties &&
                isDecodedFrom(object.properties, *properties)) {
                tree.addPlainStream(id, {kPropertiesStream, fromSource(*properties)});
            } else {
                addProperties(object.path, object, properties);
                tree.addStreams(id, streams);
            }
            // Most objects are leaves: no call for them.
            if (!object.childPaths.empty()) pushChildren(object, path, id, current.source, current.depth + 1);
        }
    }

    // Root streams last: those the root object holds, then the source's
    // others; the source's "properties" only when there is no root object,
    // since otherwise what the root holds is written (removing its last
    // property is an edit to save).
    streams.clear();
    if (root != objects.end()) {
        for (const auto& [name, bytes] : root->second.streams) streams.push_back({name, held(bytes)});
        addProperties(root->first, root->second, propertiesStreamOf(compound_, AAFCompoundFile::rootSID));
    }
    for (std::uint32_t sid : compound_.childSids(AAFCompoundFile::rootSID)) {
        if (compound_.entryType(sid) != AAFDirEntryType::stream) continue;
        std::string_view name = compound_.entryName(sid);
        if (root != objects.end() && name == kPropertiesStream) continue;
        bool present = std::any_of(streams.begin(), streams.end(),
                                   [&](const cfbencoder::Tree::Stream& s) { return s.name == name; });
        if (!present) streams.push_back({name, fromSource(sid)});
    }
    tree.addStreams(cfbencoder::Tree::root, streams);
    plan.layout_.emplace(compound_.rootClassID(), tree, compound_.sectorSize(),
                         cfbencoder::Limits::forSectorSize(compound_.sectorSize()));
    return plan;
}

std::uint32_t AAFCFBBackend::storageAtPath(std::string_view path) const {
    if (path.size() < 2 || path.front() != '/') return kNone;
    std::string_view rest = path.substr(1);
    std::uint32_t current = AAFCompoundFile::rootSID;
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        // The file's lookup finds the one entry whose name reads as this one
        // in any case; where that name is not this one exactly, the entries
        // are searched for it as it is.
        std::uint32_t next = kNone;
        if (auto found = compound_.childSid(current, name); found && compound_.entryName(*found) == name) {
            next = *found;
        } else {
            for (std::uint32_t sid : compound_.childSids(current)) {
                if (compound_.entryName(sid) == name) {
                    next = sid;
                    break;
                }
            }
        }
        if (next == kNone || compound_.entryType(next) != AAFDirEntryType::storage) return kNone;
        if (slash == std::string_view::npos) return next;
        current = next;
        rest.remove_prefix(slash + 1);
    }
}

std::map<std::string, std::vector<std::uint8_t>> AAFCFBBackend::readSourceStreams(std::string_view path) const {
    std::map<std::string, std::vector<std::uint8_t>> streams;
    auto storage = compound_.entryForPath(path);
    if (!storage) throw AAFCFBError::pathNotFound(normalizedPath(path));
    if (!isStorageLike(storage->type)) throw AAFCFBError::notAStorage(normalizedPath(path));
    for (std::uint32_t sid : compound_.childSids(storage->sid)) {
        if (compound_.entryType(sid) != AAFDirEntryType::stream) continue;
        std::string_view name = compound_.entryName(sid);
        if (name == kPropertiesStream) continue;
        auto [it, added] = streams.try_emplace(std::string(name));
        if (added) it->second = compound_.readStream(compound_.entryAt(sid));
    }
    return streams;
}

std::optional<std::vector<std::uint8_t>> AAFCFBBackend::objectStream(std::string_view objectPath,
                                                                      std::string_view name) const {
    try {
        return compound_.streamData(childPath(objectPath, name));
    } catch (const AAFCFBError&) {
        return std::nullopt;
    }
}

}  // namespace tovrin::aaf
