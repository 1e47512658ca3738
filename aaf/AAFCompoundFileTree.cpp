#include "aaf/AAFCompoundFile.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "aaf/AAFCompoundFileReading.hpp"
#include "aaf/AAFCompoundFileText.hpp"

namespace tovrin::aaf {

using cfbreading::isStorageLike;

namespace {

constexpr std::uint64_t kPathBytesFloor = std::uint64_t{1} << 20;
constexpr std::uint64_t kPathBytesPerFileByte = 32;

// memcmp's order over `n` bytes, at least 8 of which may be read past each
// start: the words are compared whole, with the bytes past `n` masked out.
int compareBytes(const char* a, const char* b, std::size_t n) {
    for (std::size_t at = 0; at < n; at += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        if constexpr (std::endian::native == std::endian::little) {
            x = __builtin_bswap64(x);
            y = __builtin_bswap64(y);
        }
        if (n - at < 8) {
            const std::uint64_t keep = ~std::uint64_t{0} << (8 * (8 - (n - at)));
            x &= keep;
            y &= keep;
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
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

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The key path lookups match a piece of a path by: its character count and
// its upper-cased form. ASCII pieces are upper-cased as they are compared.
struct LookupKey {
    std::size_t chars = 0;
    std::string_view piece;
    bool ascii = true;
    std::string upper;  // non-ASCII pieces only

    explicit LookupKey(std::string_view name)
        : chars(cfbtext::characterCount(name)), piece(name), ascii(isAscii(name)) {
        if (!ascii) upper = cfbtext::upperName(name);
    }

    // <0, 0 or >0 as an entry's key (chars, upper) sorts before, with or after this one.
    int compareEntry(std::size_t entryChars, std::string_view entryUpper) const {
        if (entryChars != chars) return entryChars < chars ? -1 : 1;
        if (!ascii) return entryUpper.compare(upper);
        std::size_t n = std::min(entryUpper.size(), piece.size());
        for (std::size_t i = 0; i < n; ++i) {
            auto a = static_cast<unsigned char>(entryUpper[i]);
            auto b = static_cast<unsigned char>(asciiUpper(piece[i]));
            if (a != b) return a < b ? -1 : 1;
        }
        if (entryUpper.size() == piece.size()) return 0;
        return entryUpper.size() < piece.size() ? -1 : 1;
    }
};

}  // namespace

void AAFCompoundFile::indexStorages(Links* links, StreamClaims& streams) {
    // Each sid joins at most one sibling tree: a tree that reaches a sid
    // already taken (itself, an ancestor, another storage's child) is corrupt.
    // That also stops child-link cycles, since every storage is reached once.
    const std::size_t slots = nodes_.size();
    links[rootSID].state = SlotState::claimed;
    struct Pending {
        std::uint32_t sid;
        std::uint32_t parent;  // where the parent storage is in `claims`
        int depth;
        std::uint64_t pathLength;
    };
    // Every storage's path repeats the names of all its ancestors, so a deep
    // chain of long names turns a small file into gigabytes of paths. Real
    // files stay far below this share of their size; beyond it, or past the
    // ceiling that stops a large file making gigabytes of them, is damage.
    const std::uint64_t pathBudget = std::min(kMaxPathBytes, kPathBytesFloor + kPathBytesPerFileByte * fileSize_);
    std::uint64_t pathBytes = 0;
    // The storages in the order they claim their lists: the last listed
    // storage first, so that on a damaged file it is the one that keeps a
    // shared entry. `span` is first the size of its subtree, then its place
    // in pre-order.
    struct Claim {
        std::uint32_t sid;
        std::uint32_t parent;
        std::uint32_t depth;
        std::uint32_t span;
    };
    auto claims = std::make_unique_for_overwrite<Claim[]>(slots + 1);
    std::uint32_t claimCount = 0;
    // Every sid joins one list at most, and pushes two links at most once it
    // has: no array grows while the trees are walked. A storage waits once,
    // when it is claimed. The work arrays, and the lists up to `listed`, are
    // written before they are read.
    childSids_.resize(slots);
    std::size_t listed = 0;
    // Neither moves while the trees are walked: taken once, rather than
    // again after every write the compiler cannot tell from them.
    std::uint32_t* const list = childSids_.data();
    Node* const nodes = nodes_.data();
    auto stack = std::make_unique_for_overwrite<std::uint32_t[]>(2 * slots + 1);
    auto pending = std::make_unique_for_overwrite<Pending[]>(slots + 1);
    std::size_t waiting = 0;
    pending[waiting++] = {rootSID, kNoStream, 0, 0};
    auto isEntry = [&](std::uint32_t sid) { return sid < slots && links[sid].state != SlotState::noEntry; };
    while (waiting > 0) {
        const Pending storage = pending[--waiting];
        const std::uint32_t claim = claimCount++;
        claims[claim] = {storage.sid, storage.parent, static_cast<std::uint32_t>(storage.depth), 1};
        const std::size_t begin = listed;
        bool corrupt = false;
        std::uint32_t first = links[storage.sid].child;
        if (first != kNoStream) {
            std::size_t depth = 0;
            stack[depth++] = first;
            while (depth > 0) {
                std::uint32_t sid = stack[--depth];
                if (!isEntry(sid)) {
                    // A link to nothing: whatever hung there is lost.
                    ++damage_.linksSkipped;
                    continue;
                }
                Links& link = links[sid];
                if (link.state == SlotState::claimed) {
                    corrupt = true;
                    break;
                }
                link.state = SlotState::claimed;
                list[listed++] = sid;
                // Read below once the list is whole: asked of the memory
                // now, while the rest of the tree is walked.
                __builtin_prefetch(&nodes[sid]);
                if (link.left != kNoStream) stack[depth++] = link.left;
                if (link.right != kNoStream) stack[depth++] = link.right;
            }
        }
        if (corrupt) {
            if (storage.sid == rootSID) throw AAFCFBError::corruptDirectory();
            // Below the root the rest of the file stays readable: the storage
            // reads as empty, and its loss is counted.
            ++damage_.storagesCut;
            listed = begin;
            continue;
        }
        Node& node = nodes[storage.sid];
        node.childBegin = static_cast<std::uint32_t>(begin);
        node.childCount = static_cast<std::uint32_t>(listed - begin);
        if (node.childCount > kScannedChildren) {
            // Writers keep a sibling tree in the order of names, so that its
            // in-order walk is often the order lookups sort by already
            // (sortChildren checks it). The tree holds each entry once.
            std::size_t at = sortedChildSids_.size();
            node.sortedBegin = static_cast<std::uint32_t>(at);
            sortedChildSids_.resize(at + node.childCount);
            std::size_t depth = 0;
            std::uint32_t current = first;
            while (isEntry(current) || depth > 0) {
                for (; isEntry(current); current = links[current].left) stack[depth++] = current;
                current = stack[--depth];
                sortedChildSids_[at++] = current;
                current = links[current].right;
            }
        }
        if (node.childCount > kScannedChildren) {
            sortChildren(node);
        } else if (!ambiguousNames_) {
            // Looked up by a scan in list order (childSid): left unsorted, and
            // two entries one path names are found pair by pair.
            for (std::size_t at = begin; at + 1 < listed && !ambiguousNames_; ++at) {
                for (std::size_t other = at + 1; other < listed; ++other) {
                    const std::uint32_t x = list[at];
                    const std::uint32_t y = list[other];
                    if (links[x].nameChars == links[y].nameChars && sameKey(nodes[x], nodes[y])) {
                        ambiguousNames_ = true;
                        break;
                    }
                }
            }
        }
        for (std::size_t at = begin; at < listed; ++at) {
            std::uint32_t sid = list[at];
            const Links& child = links[sid];
            if (child.kind & kUnusableName) ambiguousNames_ = true;
            const auto type = static_cast<AAFDirEntryType>(child.kind & ~kUnusableName);
            if (type == AAFDirEntryType::stream) streams.claimListed(sid, nodes[sid]);
            if (type != AAFDirEntryType::storage) continue;
            if (storage.depth + 1 > kMaxStorageDepth) throw AAFCFBError::corruptDirectory();
            const std::uint64_t pathLength = storage.pathLength + 1 + child.nameLength;
            pathBytes += pathLength;
            if (pathBytes > pathBudget) throw AAFCFBError::corruptDirectory();
            pending[waiting++] = {sid, claim, storage.depth + 1, pathLength};
            // The root of its sibling tree, which its turn reads first.
            if (const std::uint32_t first = links[sid].child; first < slots) __builtin_prefetch(&links[first]);
        }
    }
    childSids_.resize(listed);
    // The claim order is pre-order with each list taken backwards, so a
    // subtree is one run of it, after its storage. In pre-order a storage
    // comes after its ancestors and after the storages that follow its run.
    for (std::uint32_t at = claimCount; at-- > 1;) claims[claims[at].parent].span += claims[at].span;
    storages_.resize(claimCount - 1);
    for (std::uint32_t at = 1; at < claimCount; ++at) {
        Claim& storage = claims[at];
        storage.span = claimCount - at - storage.span + storage.depth;
        const std::uint32_t parent = storage.parent == 0 ? kNoStream : claims[storage.parent].span - 1;
        storages_[storage.span - 1] = {storage.sid, parent};
    }
}

bool AAFCompoundFile::sameKey(const Node& x, const Node& y) const noexcept {
    return x.nameChars == y.nameChars && x.upperLength == y.upperLength &&
           compareBytes(names_.get() + x.nameOffset + x.nameLength, names_.get() + y.nameOffset + y.nameLength,
                        x.upperLength) == 0;
}

void AAFCompoundFile::sortChildren(const Node& node) {
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        const Node& x = nodes_[a];
        const Node& y = nodes_[b];
        if (x.nameChars != y.nameChars) return x.nameChars < y.nameChars;
        const std::size_t common = std::min(x.upperLength, y.upperLength);
        const int order = compareBytes(names_.get() + x.nameOffset + x.nameLength,
                                       names_.get() + y.nameOffset + y.nameLength, common);
        return order != 0 ? order < 0 : x.upperLength < y.upperLength;
    };
    const auto list = childSids_.begin() + node.childBegin;
    const auto listEnd = list + node.childCount;
    auto begin = sortedChildSids_.begin() + node.sortedBegin;
    auto end = begin + node.childCount;
    // The sibling tree's own order (see indexStorages), when each entry
    // sorts strictly before the next, is the only sorted one.
    if (std::adjacent_find(begin, end, [&](std::uint32_t a, std::uint32_t b) { return !less(a, b); }) == end) return;
    std::copy(list, listEnd, begin);
    std::stable_sort(begin, end, less);
    for (auto it = begin; it + 1 != end; ++it) {
        if (!less(*it, *(it + 1))) ambiguousNames_ = true;
    }
}

std::map<std::uint32_t, AAFDirEntry> AAFCompoundFile::entries() const {
    std::map<std::uint32_t, AAFDirEntry> all;
    for (std::uint32_t sid = 0; sid < nodes_.size(); ++sid) {
        if (nodes_[sid].type != AAFDirEntryType::empty) all.emplace(sid, entryAt(sid));
    }
    return all;
}

std::map<std::uint32_t, std::uint32_t> AAFCompoundFile::parentOf() const {
    std::map<std::uint32_t, std::uint32_t> parents;
    for (std::uint32_t sid : childSids(rootSID)) parents.emplace(sid, rootSID);
    return parents;
}

AAFDirEntry AAFCompoundFile::entryAt(std::uint32_t sid) const {
    const Node& node = nodes_[sid];
    AAFDirEntry entry;
    entry.name = std::string(entryName(sid));
    entry.type = node.type;
    entry.classID = node.classID;
    if (node.start != kFreeSect) entry.sectorStart = node.start;
    entry.byteSize = node.byteSize;
    entry.sid = sid;
    return entry;
}

std::span<const std::uint32_t> AAFCompoundFile::sortedChildSids(std::uint32_t storageSid) const noexcept {
    if (storageSid >= nodes_.size()) return {};
    const Node& node = nodes_[storageSid];
    if (!isStorageLike(node.type) || node.childCount <= kScannedChildren) return {};
    return {sortedChildSids_.data() + node.sortedBegin, node.childCount};
}

std::optional<std::uint32_t> AAFCompoundFile::childSid(std::uint32_t storageSid, std::string_view name) const {
    if (storageSid >= nodes_.size()) return std::nullopt;
    const Node& storage = nodes_[storageSid];
    if (!isStorageLike(storage.type) || storage.childCount == 0) return std::nullopt;
    LookupKey key(name);
    if (storage.childCount <= kScannedChildren) {
        for (std::uint32_t sid : childSids(storageSid)) {
            if (key.compareEntry(nodes_[sid].nameChars, upperName(nodes_[sid])) == 0) return sid;
        }
        return std::nullopt;
    }
    auto begin = sortedChildSids_.begin() + storage.sortedBegin;
    auto end = begin + storage.childCount;
    // The first match in list order: equal keys keep their list order.
    auto found = std::lower_bound(begin, end, key, [&](std::uint32_t sid, const LookupKey& k) {
        return k.compareEntry(nodes_[sid].nameChars, upperName(nodes_[sid])) < 0;
    });
    if (found == end || key.compareEntry(nodes_[*found].nameChars, upperName(nodes_[*found])) != 0) {
        return std::nullopt;
    }
    return *found;
}

std::optional<AAFDirEntry> AAFCompoundFile::entryForPath(std::string_view path) const {
    std::uint32_t current = rootSID;
    for (std::string_view piece : pathPieces(path)) {
        auto next = childSid(current, piece);
        if (!next) return std::nullopt;
        current = *next;
    }
    return entryAt(current);
}

std::vector<AAFDirEntry> AAFCompoundFile::children(std::string_view path) const {
    auto entry = entryForPath(path);
    if (!entry) throw AAFCFBError::pathNotFound(normalizedPath(path));
    if (!isStorageLike(entry->type)) throw AAFCFBError::notAStorage(normalizedPath(path));
    return children(*entry);
}

std::vector<AAFDirEntry> AAFCompoundFile::children(const AAFDirEntry& storage) const {
    std::vector<AAFDirEntry> result;
    for (std::uint32_t sid : childSids(storage.sid)) result.push_back(entryAt(sid));
    return result;
}

std::optional<AAFDirEntry> AAFCompoundFile::childNamed(const AAFDirEntry& storage, std::string_view name) const {
    auto sid = childSid(storage.sid, name);
    if (!sid) return std::nullopt;
    return entryAt(*sid);
}

}  // namespace tovrin::aaf
