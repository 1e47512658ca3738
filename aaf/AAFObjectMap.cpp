#include "aaf/AAFObjectMap.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace tovrin::aaf {

namespace {

constexpr std::size_t kFirstBlock = 16;
// Block::make makes objects in place and counts them after.
static_assert(std::is_nothrow_default_constructible_v<AAFObject>);
constexpr std::uint64_t kSlotBits = 0xFFFFFFFFull;

// Paths of one document share long prefixes and differ in their last few
// bytes, so every byte counts: eight at a time, each word folded in by a
// multiply and a rotation, the last few as one more word, then murmur3's
// finaliser so that the low bits (the bucket) hang on all of them.
// Inline: a load hashes every object's path, and the call costs as much as
// the hashing of a short path.
[[gnu::always_inline]] inline std::uint32_t hashOf(std::string_view path) noexcept {
    const char* p = path.data();
    std::size_t left = path.size();
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ left;
    auto fold = [&h](std::uint64_t word) { h = std::rotl((h ^ word) * 0xBF58476D1CE4E5B9ull, 31); };
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        fold(word);
    }
    if (left != 0) {
        // The last eight bytes of a longer path, else the few there are.
        std::uint64_t word = 0;
        if (path.size() >= 8) {
            std::memcpy(&word, path.data() + path.size() - 8, 8);
        } else {
            std::memcpy(&word, p, left);
        }
        fold(word);
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::uint64_t bucketOf(std::size_t slot, std::uint32_t hash) noexcept {
    return (std::uint64_t{hash} << 32) | (static_cast<std::uint64_t>(slot) + 1);
}

}  // namespace

AAFObjectMap::AAFObjectMap(const AAFObjectMap& other) {
    reserve(other.size_);
    for (const auto& entry : other) emplace(entry.first, entry.second);
}

AAFObjectMap& AAFObjectMap::operator=(const AAFObjectMap& other) {
    if (this != &other) *this = AAFObjectMap(other);
    return *this;
}

void AAFObjectMap::reserve(std::size_t count) {
    if (count <= size_) return;
    const std::size_t more = count - size_;
    // One block for all that may come: a load reserves once for its objects.
    if (blocks_.empty() || more > blocks_.back().room()) blocks_.emplace_back(more);
    slots_.reserve(slots_.size() + more);
    growIndex(count);
}

void AAFObjectMap::clear() noexcept {
    blocks_.clear();
    slots_.clear();
    buckets_.clear();
    unindexed_.clear();
    size_ = 0;
}

AAFObject& AAFObjectMap::at(std::string_view path) {
    const std::size_t slot = slotOf(path);
    if (slot == npos) throw std::out_of_range("no object at the path");
    return *slots_[slot];
}

const AAFObject& AAFObjectMap::at(std::string_view path) const {
    const std::size_t slot = slotOf(path);
    if (slot == npos) throw std::out_of_range("no object at the path");
    return *slots_[slot];
}

std::size_t AAFObjectMap::slotOf(std::string_view path) const noexcept {
    return buckets_.empty() ? npos : slotOf(path, hashOf(path));
}

std::size_t AAFObjectMap::slotOf(std::string_view path, std::uint32_t hash) const noexcept {
    if (buckets_.empty()) return npos;
    const std::size_t mask = buckets_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t bucket = buckets_[i];
        if (bucket == 0) return npos;
        if (static_cast<std::uint32_t>(bucket >> 32) != hash) continue;
        const std::size_t slot = static_cast<std::size_t>(bucket & kSlotBits) - 1;
        if (slots_[slot]->path == path) return slot;
    }
}

std::pair<AAFObjectMap::iterator, bool> AAFObjectMap::try_emplace(std::string path) {
    const std::uint32_t hash = hashOf(path);
    if (std::size_t slot = slotOf(path, hash); slot != npos) return {at(slot), false};
    // A load adds tens of thousands of objects this way: the new object is
    // the block's own empty one, given its path, not a temporary moved in.
    growIndex(size_ + 1);
    const std::size_t slot = slots_.size();
    AAFObject* object = spareObject();
    object->path = std::move(path);
    slots_.push_back(object);
    index(slot, hash);
    ++size_;
    return {at(slot), true};
}

AAFObject& AAFObjectMap::appendUnique(std::string_view path) {
    // A load reserves room for all its objects before the first: their
    // buckets get that room at once, not by doublings that copy every bucket
    // before them (half a megabyte and more at 50,000 objects).
    if (unindexed_.empty()) unindexed_.reserve(slots_.capacity() - slots_.size());
    const std::uint32_t hash = hashOf(path);
    const std::size_t slot = slots_.size();
    // Made with its path: assigning it to an empty one would go through the
    // growth rule and a check for overlap on every object of a load.
    AAFObject* object = spareObject(path);
    slots_.push_back(object);
    unindexed_.push_back(bucketOf(slot, hash));
    ++size_;
    return *object;
}

void AAFObjectMap::indexAppended() {
    if (unindexed_.empty()) return;
    growIndex(size_);
    // Buckets grouped by their home's top bits, at most 4096 groups so that
    // the counts stay in the first-level cache, then inserted group by
    // group: each group's homes are a few neighbouring cache lines.
    const std::size_t mask = buckets_.size() - 1;
    const int bucketBits = std::countr_zero(buckets_.size());
    const int shift = bucketBits - std::min(bucketBits, 12);
    auto groupOf = [&](std::uint64_t bucket) {
        return (static_cast<std::size_t>(bucket >> 32) & mask) >> shift;
    };
    std::vector<std::size_t> starts((mask >> shift) + 2, 0);
    for (std::uint64_t bucket : unindexed_) ++starts[groupOf(bucket) + 1];
    for (std::size_t group = 1; group < starts.size(); ++group) starts[group] += starts[group - 1];
    std::vector<std::uint64_t> ordered(unindexed_.size());
    for (std::uint64_t bucket : unindexed_) ordered[starts[groupOf(bucket)]++] = bucket;
    for (std::uint64_t bucket : ordered) insertBucket(bucket);
    std::vector<std::uint64_t>().swap(unindexed_);
}

std::pair<AAFObjectMap::iterator, bool> AAFObjectMap::emplace(std::string path, AAFObject object) {
    const std::uint32_t hash = hashOf(path);
    if (std::size_t slot = slotOf(path, hash); slot != npos) return {at(slot), false};
    object.path = std::move(path);
    return {at(add(std::move(object), hash)), true};
}

std::pair<AAFObjectMap::iterator, bool> AAFObjectMap::insert_or_assign(std::string path, AAFObject object) {
    if (std::size_t slot = slotOf(path); slot != npos) {
        object.path = std::move(path);
        *slots_[slot] = std::move(object);
        return {at(slot), false};
    }
    return emplace(std::move(path), std::move(object));
}

std::size_t AAFObjectMap::erase(std::string_view path) {
    const std::size_t slot = slotOf(path);
    if (slot == npos) return 0;
    const std::size_t mask = buckets_.size() - 1;
    std::size_t hole = hashOf(path) & mask;
    while ((buckets_[hole] & kSlotBits) != slot + 1) hole = (hole + 1) & mask;
    // Later buckets of the run move back into the hole unless that would
    // put them before their home bucket.
    for (std::size_t next = (hole + 1) & mask; buckets_[next] != 0; next = (next + 1) & mask) {
        const std::size_t home = static_cast<std::uint32_t>(buckets_[next] >> 32) & mask;
        const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (movable) {
            buckets_[hole] = buckets_[next];
            hole = next;
        }
    }
    buckets_[hole] = 0;
    // The object's storage stays in its block, emptied, until the map goes.
    *slots_[slot] = AAFObject();
    slots_[slot] = nullptr;
    --size_;
    return 1;
}

std::size_t AAFObjectMap::add(AAFObject&& object, std::uint32_t hash) {
    growIndex(size_ + 1);
    const std::size_t slot = slots_.size();
    slots_.push_back(place(std::move(object)));
    index(slot, hash);
    ++size_;
    return slot;
}

AAFObject* AAFObjectMap::place(AAFObject&& object) {
    AAFObject* at = spareObject();
    *at = std::move(object);
    return at;
}

void AAFObjectMap::addBlock() {
    // Blocks grow with the map, so adding one at a time stays cheap.
    blocks_.emplace_back(std::max(kFirstBlock, size_));
}

AAFObjectMap::Block::Block(std::size_t capacity)
    : objects_(std::allocator<AAFObject>().allocate(capacity)), capacity_(capacity) {}

AAFObjectMap::Block::~Block() {
    // Last made first, as an array's objects are destroyed.
    while (made_ > 0) objects_[--made_].~AAFObject();
    if (objects_) std::allocator<AAFObject>().deallocate(objects_, capacity_);
}

void AAFObjectMap::rehash(std::size_t count) {
    // At most half full, so probe runs stay short.
    std::size_t capacity = buckets_.empty() ? 16 : buckets_.size();
    while (capacity < 2 * count) capacity <<= 1;
    if (capacity == buckets_.size()) return;
    std::vector<std::uint64_t> old = std::move(buckets_);
    buckets_.assign(capacity, 0);
    for (std::uint64_t bucket : old) {
        if (bucket != 0) insertBucket(bucket);
    }
}

void AAFObjectMap::index(std::size_t slot, std::uint32_t hash) noexcept {
    insertBucket(bucketOf(slot, hash));
}

void AAFObjectMap::insertBucket(std::uint64_t bucket) noexcept {
    const std::size_t mask = buckets_.size() - 1;
    std::size_t i = static_cast<std::uint32_t>(bucket >> 32) & mask;
    while (buckets_[i] != 0) i = (i + 1) & mask;
    buckets_[i] = bucket;
}

}  // namespace tovrin::aaf
