#include "avb/AVBPropertyMap.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <type_traits>

namespace tovrin::avb {

AVBKey AVBKey::copy(std::string_view text) {
    AVBKey key;
    key.adopt(text);
    return key;
}

AVBPropertyMap AVBPropertyMap::fromEntries(std::vector<Entry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.first.view() < b.first.view(); });
    // Of equal keys keep the last.
    AVBPropertyMap map;
    if (entries.empty()) return map;
    map.reblock(entries.size(), true);
    map.block_->keys = SharedKeys::make();
    KeyList& keys = *map.block_->keys;
    keys.reserve(entries.size());
    AVBValue* values = map.block_->values();
    for (auto& entry : entries) {
        if (!keys.empty() && keys.back().view() == entry.first.view()) {
            values[map.block_->size - 1] = std::move(entry.second);
        } else {
            keys.push_back(std::move(entry.first));
            new (values + map.block_->size) AVBValue(std::move(entry.second));
            ++map.block_->size;
        }
    }
    return map;
}

namespace {

// Byte order of two keys, as std::string_view's operator< gives it; keys are
// short, so comparing in place beats a call to memcmp on every step of a
// search.
bool keyLess(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

// The codecs' keys are literals, so equal keys are mostly the same pointer.
bool keyEqual(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && (a.data() == b.data() || a == b);
}

}  // namespace

std::size_t AVBPropertyMap::lowerBound(std::string_view key) const noexcept {
    const AVBKey* first = keys();
    if (!first) return 0;
    const AVBKey* it = std::lower_bound(first, first + size(), key,
                                        [](const AVBKey& k, std::string_view v) { return keyLess(k.view(), v); });
    return static_cast<std::size_t>(it - first);
}

namespace {

// Maps built key by key grow their key lists into room for a typical object
// and then give back what they did not use (shrinkToFit, shareKeys). Without
// these spares each map would allocate and free the same growth buffer again.
// The spares are emptied key lists kept for the next map built on this
// thread; large ones are freed, so the spares stay a few kilobytes.
constexpr std::size_t kFirstRoom = 8;
constexpr std::size_t kSpareCount = 8;
constexpr std::size_t kLargestSpare = 64;

struct Spares {
    std::vector<AVBPropertyMap::SharedKeys> keyLists;
};

Spares& spares() {
    thread_local Spares kept;
    return kept;
}

AVBPropertyMap::SharedKeys newKeyList() {
    auto& kept = spares().keyLists;
    if (!kept.empty()) {
        auto keys = std::move(kept.back());
        kept.pop_back();
        return keys;
    }
    auto keys = AVBPropertyMap::SharedKeys::make();
    keys->reserve(kFirstRoom);
    return keys;
}

// Keeps a key list no map holds any more.
void spareKeys(AVBPropertyMap::SharedKeys keys) {
    if (!keys || keys.use_count() != 1) return;
    auto& kept = spares().keyLists;
    if (kept.size() >= kSpareCount || keys->capacity() > kLargestSpare) return;
    keys->clear();
    kept.push_back(std::move(keys));
}

}  // namespace

// Needs a block.
AVBPropertyMap::KeyList& AVBPropertyMap::ownKeys() {
    SharedKeys& keys = block_->keys;
    if (!keys)
        keys = newKeyList();
    else if (keys.use_count() > 1)
        keys = SharedKeys::make(*keys);
    return *keys;
}

// Blocks are allocated as plain bytes: the values in them are constructed
// and destroyed one by one, up to the block's count.
AVBPropertyMap::AVBPropertyMap(const AVBPropertyMap& other) {
    const std::size_t n = other.size();
    if (n == 0) return;
    reblock(n, true);
    block_->keys = other.block_->keys;
    const AVBValue* from = other.values();
    AVBValue* to = block_->values();
    for (std::size_t i = 0; i < n; ++i) new (to + i) AVBValue(from[i]);
    block_->size = static_cast<std::uint32_t>(n);
}

void AVBPropertyMap::releaseBlock() noexcept {
    Block* block = std::exchange(block_, nullptr);
    if (!block) return;
    const std::uint32_t place = block->place;
    // Only a block in a slab is ever marked plain: the room of a block of
    // its own is a count, whatever its bits.
    constexpr std::uint32_t kPlainInSlab = Block::kInSlab | Block::kPlain;
    if ((place & kPlainInSlab) != kPlainInSlab) std::destroy_n(block->values(), block->size);
    block->~Block();
    if (place & Block::kInSlab)
        AVBValueArena::release(block, place & Block::kSteps);
    else
        ::operator delete(block);
}

AVBPropertyMap::Block* AVBPropertyMap::newBlock(std::size_t capacity, std::uint32_t& steps) {
    if (capacity >= Block::kInSlab) throw std::length_error("property map too large");
    const std::size_t bytes = sizeof(Block) + capacity * sizeof(AVBValue);
    steps = 0;
    void* memory = AVBValueArena::allocate(bytes, steps);
    const std::uint32_t place = memory ? (Block::kInSlab | steps) : static_cast<std::uint32_t>(capacity);
    if (!memory) memory = ::operator new(bytes);
    return new (memory) Block{SharedKeys(), 0, place};
}

void AVBPropertyMap::unmakeBlock(Block* block, std::size_t capacity, std::uint32_t steps) noexcept {
    const std::uint32_t place = block->place;
    block->~Block();
    if (place & Block::kInSlab)
        AVBValueArena::giveBack(block, sizeof(Block) + capacity * sizeof(AVBValue), steps);
    else
        ::operator delete(block);
}

void AVBPropertyMap::reblock(std::size_t capacity, bool exact) {
    const std::size_t n = size();
    capacity = std::max(capacity, n);
    if (capacity == 0) {
        releaseBlock();
        return;
    }
    if (capacity >= Block::kInSlab) throw std::length_error("property map too large");
    Block* block;
    if (exact) {
        std::uint32_t steps = 0;
        block = newBlock(capacity, steps);
    } else {
        void* memory = ::operator new(sizeof(Block) + capacity * sizeof(AVBValue));
        block = new (memory) Block{SharedKeys(), 0, static_cast<std::uint32_t>(capacity)};
    }
    block->size = static_cast<std::uint32_t>(n);
    if (block_) {
        block->keys = std::move(block_->keys);
        std::uninitialized_move_n(block_->values(), n, block->values());
        releaseBlock();
    }
    block_ = block;
}

const AVBValue* AVBPropertyMap::find(std::string_view key) const noexcept {
    const std::size_t i = lowerBound(key);
    if (i < size() && keyEqual(keys()[i].view(), key)) return values() + i;
    return nullptr;
}

void AVBPropertyMap::set(AVBKey key, AVBValue value) {
    mayHoldShared();
    const std::size_t n = size();
    // Codecs set keys in field order; appending is the common case.
    const std::size_t i = (n == 0 || keyLess(keys()[n - 1].view(), key.view())) ? n : lowerBound(key.view());
    if (i < n && keyEqual(keys()[i].view(), key.view())) {
        values()[i] = std::move(value);
        return;
    }
    // Maps built field by field start with room for a typical object instead
    // of growing through 1, 2 and 4 (the document gives the spare room back
    // once the map is complete).
    if (!block_ || block_->size == block_->capacity()) reblock(std::max(kFirstRoom, 2 * n), false);
    KeyList& keys = ownKeys();
    if (keys.capacity() == 0) keys.reserve(kFirstRoom);
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i), std::move(key));
    AVBValue* values = block_->values();
    if (i == n) {
        new (values + n) AVBValue(std::move(value));
    } else {
        new (values + n) AVBValue(std::move(values[n - 1]));
        std::move_backward(values + i, values + n - 1, values + n);
        values[i] = std::move(value);
    }
    ++block_->size;
}

bool AVBPropertyMap::erase(std::string_view key) {
    const std::size_t i = lowerBound(key);
    const std::size_t n = size();
    if (i >= n || keys()[i].view() != key) return false;
    KeyList& keys = ownKeys();
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
    AVBValue* values = block_->values();
    std::move(values + i + 1, values + n, values + i);
    std::destroy_at(values + n - 1);
    --block_->size;
    return true;
}

void AVBPropertyMap::shrinkBlock() {
    if (block_->capacity() > block_->size) reblock(block_->size, true);
    SharedKeys& own = block_->keys;
    if (own && own.use_count() == 1 && own->capacity() > own->size()) {
        SharedKeys exact;
        if (!own->empty()) {
            exact = SharedKeys::make();
            exact->reserve(own->size());
            std::move(own->begin(), own->end(), std::back_inserter(*exact));
        }
        spareKeys(std::exchange(own, std::move(exact)));
    }
}

bool AVBPropertyMap::shareKeys(const SharedKeys& shared) {
    const SharedKeys& own = keyList();
    if (!own || !shared || own == shared) return own == shared;
    if (shared->size() != own->size()) return false;
    for (std::size_t i = 0; i < shared->size(); ++i) {
        const std::string_view a = (*shared)[i].view(), b = (*own)[i].view();
        if (a.data() != b.data() && a != b) return false;
    }
    spareKeys(std::exchange(block_->keys, shared));
    return true;
}

void AVBPropertyMap::appendReferences(std::vector<std::uint32_t>& out) const {
    const AVBValue* all = values();
    for (std::size_t i = 0, n = size(); i < n; ++i) all[i].appendReferences(out);
}

void AVBPropertyMap::hash(platform::Hasher& hasher) const {
    const std::size_t n = size();
    hasher.feedInteger(n);
    for (std::size_t i = 0; i < n; ++i) {
        hasher.feedText(keys()[i].view());
        values()[i].hash(hasher);
    }
}

bool operator==(const AVBPropertyMap& a, const AVBPropertyMap& b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (a.keyList() != b.keyList() && a.keys()[i].view() != b.keys()[i].view()) return false;
        if (!(a.values()[i] == b.values()[i])) return false;
    }
    return true;
}

namespace {

using Field = AVBFields::Field;


// A direct-mapped cache of the shapes seen on this thread: bounded whatever
// the input, and a shape pushed out only costs working it out again.
constexpr std::size_t kShapeSlots = AVBFieldShape::kSlots;
// Longer sequences (a block repeated many times) are keyed on their own
// rather than kept.
constexpr std::size_t kLargestShape = 256;

// The plans point into the shapes: a thread that ends drops them first.
struct ShapeCache {
    std::array<AVBFieldShape, kShapeSlots> shapes;
    ShapeCache() = default;
    ShapeCache(const ShapeCache&) = delete;
    ShapeCache& operator=(const ShapeCache&) = delete;
    ~ShapeCache() {
        for (auto& plan : AVBFieldShape::plans) plan = {};
    }
};

std::array<AVBFieldShape, kShapeSlots>& shapeCache() {
    thread_local ShapeCache cache;
    return cache.shapes;
}

const char* keyAddress(Field& field) noexcept {
    return field.keyRef().view().data();
}

// Sequences are told apart by `sameSequence`; the hash only picks the slot,
// so a few keys (the count, the first, middle and last key) are enough and
// keep it off the per-field path.
std::size_t sequenceHash(Field* fields, std::size_t n) {
    auto at = [&](std::size_t i) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(keyAddress(fields[i])));
    };
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    h = (h ^ at(0)) * 0x100000001B3ull;
    h = (h ^ at(n / 2)) * 0x100000001B3ull;
    h = (h ^ at(n - 1)) * 0x100000001B3ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// Whether the shape could be the one of the fields, by what the hash reads:
// the full check is made while the values are placed.
bool likelySequence(const AVBFieldShape& shape, Field* fields, std::size_t n) {
    if (!shape.keys || shape.count() != n) return false;
    const AVBFieldShape::Step* steps = shape.steps.data();
    return steps[0].key == keyAddress(fields[0]) && steps[n / 2].key == keyAddress(fields[n / 2]) &&
           steps[n - 1].key == keyAddress(fields[n - 1]);
}

bool sameSequence(const AVBFieldShape& shape, Field* fields, std::size_t n) {
    if (shape.count() != n) return false;
    const AVBFieldShape::Step* steps = shape.steps.data();
    for (std::size_t i = 0; i < n; ++i)
        if (steps[i].key != keyAddress(fields[i])) return false;
    return true;
}

// Sorted unique keys, for each the field whose value it takes, and the
// fields whose values are dropped (set again later under the same key).
// The keys are moved out of the fields when `move` is set.
void keyOnce(Field* fields, std::size_t n, bool move, AVBPropertyMap::KeyList& keys,
             std::vector<std::uint32_t>& sources, std::vector<std::uint32_t>& dropped) {
    // By key bytes, and of equal keys in the order set, so the last of them
    // is the one kept.
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return keyLess(fields[a].keyRef().view(), fields[b].keyRef().view());
    });
    sources.clear();
    dropped.clear();
    keys.clear();
    keys.reserve(n);
    for (const std::uint32_t field : order) {
        AVBKey& key = fields[field].keyRef();
        if (keys.empty() || !keyEqual(keys.back().view(), key.view())) {
            keys.push_back(move ? std::move(key) : key);
            sources.push_back(field);
        } else {
            dropped.push_back(sources.back());
            sources.back() = field;  // equal keys sort in the order set: the last wins
        }
    }
    keys.shrink_to_fit();
}

}  // namespace

namespace {

// A slab's header: the count of what holds it (each block carved from it,
// and the arena while it carves). Blocks follow it.
//
// While the arena carves, the count holds kCarvingHold in place of the
// arena's hold and of the blocks still to be carved: carving a block counts
// it in the arena's own plain counter, and retiring the slab settles both in
// one update. Blocks released meanwhile only lower the large count.
struct alignas(16) Slab {
    std::atomic<std::size_t> holders;
};
constexpr std::size_t kCarvingHold = std::size_t(1) << 62;

// Below the size from which the C library maps every allocation afresh (and
// unmaps it when freed): slabs come from, and go back to, the heap, so the
// next document reuses pages already mapped. A fresh page costs a fault on
// first write, more than decoding into it.
constexpr std::size_t kSlabBytes = (std::size_t(64) << 10) - 64;
static_assert(AVBValueArena::kSmallBytes <= kSlabBytes / 16);

}  // namespace

void AVBFields::leavePlacing() noexcept {
    auto* block = reinterpret_cast<AVBPropertyMap::Block*>(placeAt_) - 1;
    const AVBKey* keys = shape_->keys->data();
    // The fields are empty while placing; the steps placed fit the inline room.
    for (const AVBFieldStep* step = firstStep_; step != next_; ++step, ++end_) {
        new (end_->key) AVBKey(keys[step->offset / sizeof(AVBValue)]);
        std::memcpy(end_->value, placeAt_ + step->offset, sizeof(AVBValue));
    }
    AVBPropertyMap::unmakeBlock(block, static_cast<std::size_t>(lastStep_ - firstStep_),
                                block->place & AVBPropertyMap::Block::kSteps);
    --shape_->pins;
    shape_ = nullptr;
    firstStep_ = lastStep_ = nullptr;
    next_ = &kNoStep;
    placeAt_ = nullptr;
}

void AVBFields::noteSlot(std::size_t slot) noexcept {
    if (!hint_) return;
    const auto value = static_cast<std::uint32_t>(slot + 1);
    if (hint_->slot_.load(std::memory_order_relaxed) != value) hint_->slot_.store(value, std::memory_order_relaxed);
}

void AVBFields::destroyAll() noexcept {
    if (placeAt_) leavePlacing();
    for (Field* f = begin_; f != end_; ++f) {
        std::destroy_at(&f->keyRef());
        std::destroy_at(&f->valueRef());
    }
    end_ = begin_;
}

void AVBFields::release() noexcept {
    destroyAll();
    freeRoom();
}

void AVBFields::freeRoom() noexcept {
    if (begin_ != inlineRoom()) ::operator delete(begin_);
    begin_ = end_ = inlineRoom();
    room_ = begin_ + kInlineFields;
}

void AVBFields::takeFrom(AVBFields& other) noexcept {
    if (other.placeAt_) other.leavePlacing();
    hint_ = other.hint_;
    if (other.begin_ == other.inlineRoom()) {
        const auto count = static_cast<std::size_t>(other.end_ - other.begin_);
        if (count) std::memcpy(static_cast<void*>(begin_), other.begin_, count * sizeof(Field));
        end_ = begin_ + count;
    } else {
        begin_ = other.begin_;
        end_ = other.end_;
        room_ = other.room_;
    }
    literal_ = other.literal_;
    other.begin_ = other.end_ = other.inlineRoom();
    other.room_ = other.begin_ + kInlineFields;
    other.literal_ = true;
}

void AVBFields::grow() {
    const auto count = static_cast<std::size_t>(end_ - begin_);
    const std::size_t bigger = 2 * std::max(count, kInlineFields);
    auto* fields = static_cast<Field*>(::operator new(bigger * sizeof(Field)));
    if (count) std::memcpy(static_cast<void*>(fields), begin_, count * sizeof(Field));
    if (begin_ != inlineRoom()) ::operator delete(begin_);
    begin_ = fields;
    end_ = fields + count;
    room_ = fields + bigger;
}

void AVBFields::erase(std::string_view key) {
    if (placeAt_) leavePlacing();
    Field* to = begin_;
    for (Field* from = begin_; from != end_; ++from) {
        if (keyEqual(from->keyRef().view(), key)) {
            std::destroy_at(&from->keyRef());
            std::destroy_at(&from->valueRef());
            continue;
        }
        if (to != from) std::memcpy(static_cast<void*>(to), from, sizeof(Field));
        ++to;
    }
    end_ = to;
}

AVBPropertyMap AVBFields::takeCollected() {
    if (placeAt_) leavePlacing();
    const auto count = static_cast<std::size_t>(end_ - begin_);
    if (count == 0) {
        literal_ = true;
        return AVBPropertyMap();
    }
    if (literal_ && count <= kLargestShape) {
        // Two ways per set, so two sequences meeting in one slot do not push
        // each other out on every object.
        auto& cache = shapeCache();
        std::size_t slot = sequenceHash(begin_, count) % kShapeSlots;
        if (!likelySequence(cache[slot], begin_, count)) slot ^= 1;
        if (likelySequence(cache[slot], begin_, count))
            if (AVBPropertyMap::Block* block = placeInShape(cache[slot])) {
                noteSlot(slot);
                return AVBPropertyMap(block);
            }
    }
    return keyAndTake();
}

AVBPropertyMap AVBFields::keyAndTake() {
    AVBPropertyMap map;
    const auto count = static_cast<std::size_t>(end_ - begin_);
    AVBPropertyMap::SharedKeys keys;
    std::vector<std::uint32_t> ownSources, ownDropped;
    const std::vector<std::uint32_t>* sources = &ownSources;
    const std::vector<std::uint32_t>* dropped = &ownDropped;
    bool inOrder = false;
    AVBFieldShape* shape = nullptr;
    if (literal_ && count <= kLargestShape) {
        auto& cache = shapeCache();
        std::size_t slot = sequenceHash(begin_, count) % kShapeSlots;
        shape = &cache[slot];
        if (!shape->keys || !sameSequence(*shape, begin_, count)) {
            if (cache[slot ^ 1].keys && sameSequence(cache[slot ^ 1], begin_, count)) {
                slot ^= 1;
                shape = &cache[slot];
            } else {
                if ((shape->keys && !cache[slot ^ 1].keys) || shape->pins) slot ^= 1;
                shape = &cache[slot];
                // A shape that collections are placing values by stays; with
                // both ways held, the sequence is keyed on its own.
                if (shape->pins) {
                    shape = nullptr;
                } else {
                    auto fresh = AVBPropertyMap::SharedKeys::make();
                    AVBFieldPlan& plan = AVBFieldShape::plans[slot];
                    plan = {};
                    shape->forget();
                    keyOnce(begin_, count, false, *fresh, shape->sources, shape->dropped);
                    shape->inOrder = shape->dropped.empty();
                    for (std::uint32_t i = 0; i < shape->sources.size() && shape->inOrder; ++i)
                        shape->inOrder = shape->sources[i] == i;
                    shape->steps.clear();
                    shape->steps.reserve(count + 1);
                    for (std::size_t i = 0; i < count; ++i)
                        shape->steps.push_back({keyAddress(begin_[i]), AVBFieldShape::kNoPlace});
                    for (std::uint32_t i = 0; i < shape->sources.size(); ++i)
                        shape->steps[shape->sources[i]].offset = std::size_t(i) * sizeof(AVBValue);
                    shape->steps.push_back({nullptr, 0});
                    shape->keys = std::move(fresh);
                    // Values go back into the inline room if the sequence
                    // turns out another, so only shapes that fit it are placed
                    // by; and only those that drop no field, so that each step
                    // has a place of its own.
                    static_assert(sizeof(AVBPropertyMap::Block) + kInlineFields * sizeof(AVBValue) <= kSlabBytes / 16);
                    const bool placeable = shape->dropped.empty() && count <= kInlineFields;
                    // A placed map's block is carved whole from a slab,
                    // rounded up to the slab's steps as every block carved
                    // is, so that the next one is aligned.
                    static_assert(sizeof(AVBPropertyMap::Block) % AVBValueArena::kGrain == 0 &&
                                  alignof(AVBPropertyMap::Block) <= AVBValueArena::kGrain &&
                                  alignof(AVBValue) <= AVBValueArena::kGrain);
                    const std::size_t blockBytes =
                        (sizeof(AVBPropertyMap::Block) + count * sizeof(AVBValue) + AVBValueArena::kGrain - 1) &
                        ~(AVBValueArena::kGrain - 1);
                    plan = {placeable ? shape->steps.data() : nullptr, shape, static_cast<std::uint32_t>(count),
                            static_cast<std::uint32_t>(blockBytes)};
                }
            }
        }
        if (shape) noteSlot(slot);
    }
    if (shape) {
        keys = shape->takeKeys();
        sources = &shape->sources;
        dropped = &shape->dropped;
        inOrder = shape->inOrder;
    } else {
        keys = AVBPropertyMap::SharedKeys::make();
        keyOnce(begin_, count, true, *keys, ownSources, ownDropped);
    }
    const std::size_t n = sources->size();
    map.reblock(n, true);
    // Nothing below throws: each value leaves its field as bytes.
    auto* to = reinterpret_cast<unsigned char*>(map.block_->values());
    if (inOrder) {
        for (std::size_t i = 0; i < n; ++i) std::memcpy(to + i * sizeof(AVBValue), begin_[i].value, sizeof(AVBValue));
    } else {
        const std::uint32_t* source = sources->data();
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(to + i * sizeof(AVBValue), begin_[source[i]].value, sizeof(AVBValue));
    }
    for (const std::uint32_t field : *dropped) std::destroy_at(&begin_[field].valueRef());
    if (!literal_)
        for (Field* f = begin_; f != end_; ++f) std::destroy_at(&f->keyRef());
    end_ = begin_;
    map.block_->size = static_cast<std::uint32_t>(n);
    map.block_->keys = std::move(keys);
    literal_ = true;
    return map;
}

AVBPropertyMap::Block* AVBFields::placeInShape(AVBFieldShape& shape) {
    const std::size_t n = shape.sources.size();
    std::uint32_t slabSteps = 0;
    AVBPropertyMap::Block* block = AVBPropertyMap::newBlock(n, slabSteps);
    // Nothing below throws, and until the sequence is known to be the
    // shape's, the values are only copied as bytes: the fields still own them.
    // Locals, so that no copy makes the compiler load them again. Most
    // shapes drop no field, and their loop checks no place.
    auto* const to = reinterpret_cast<unsigned char*>(block->values());
    Field* const first = begin_;
    Field* const end = end_;
    const AVBFieldShape::Step* const steps = shape.steps.data();
    auto place = [&](auto mayDrop) {
        const AVBFieldShape::Step* step = steps;
        for (Field* f = first; f != end; ++f, ++step) {
            if (step->key != keyAddress(*f)) [[unlikely]]
                return false;
            if (!decltype(mayDrop)::value || step->offset != AVBFieldShape::kNoPlace)
                std::memcpy(to + step->offset, f->value, sizeof(AVBValue));
        }
        return true;
    };
    const bool same = shape.dropped.empty() ? place(std::false_type{}) : place(std::true_type{});
    if (!same) {
        AVBPropertyMap::unmakeBlock(block, n, slabSteps);
        return nullptr;
    }
    for (const std::uint32_t field : shape.dropped) std::destroy_at(&begin_[field].valueRef());
    end_ = begin_;
    literal_ = true;
    block->size = static_cast<std::uint32_t>(n);
    block->keys = shape.takeKeys();
    return block;
}

void AVBUniqueIndices::add(std::uint32_t index) {
    if (seen_.insert(index).second) order_.push_back(index);
}

std::vector<std::uint32_t> referencesInProperties(const AVBPropertyMap& properties,
                                                  const std::set<std::string, std::less<>>& leftOut) {
    AVBUniqueIndices result;
    std::vector<std::uint32_t> scratch;
    for (const auto& [key, value] : properties) {
        if (leftOut.contains(key.view())) continue;
        scratch.clear();
        value.appendReferences(scratch);
        result.addAll(scratch);
    }
    return result.take();
}

AVBValueArena::AVBValueArena() : outer_(open_) {
    open_ = this;
}

AVBValueArena::~AVBValueArena() {
    retire();
    open_ = outer_;
}

void AVBValueArena::retire() noexcept {
    if (slab_) {
        // What is left of the carving hold once the blocks carved are counted.
        auto* header = static_cast<Slab*>(slab_);
        const std::size_t settle = kCarvingHold - carved_;
        if (header->holders.fetch_sub(settle, std::memory_order_acq_rel) == settle) {
            header->~Slab();
            ::operator delete(slab_);
        }
    }
    slab_ = nullptr;
    next_ = end_ = nullptr;
    carved_ = 0;
}

void* AVBValueArena::allocate(std::size_t bytes, std::uint32_t& steps) {
    AVBValueArena* arena = open_;
    return arena ? arena->carve(bytes, steps) : nullptr;
}

void* AVBValueArena::carve(std::size_t bytes, std::uint32_t& steps) {
    bytes = (bytes + kGrain - 1) & ~(kGrain - 1);
    // A block larger than a sixteenth of a slab is allocated on its own,
    // so the end of a slab wastes little.
    if (bytes > kSlabBytes / 16) return nullptr;
    if (static_cast<std::size_t>(end_ - next_) < bytes) {
        retire();
        // The default alignment of `new` (16) is the slab's.
        void* memory = ::operator new(kSlabBytes);
        slab_ = new (memory) Slab{kCarvingHold};
        next_ = static_cast<char*>(memory) + sizeof(Slab);
        end_ = static_cast<char*>(memory) + kSlabBytes;
    }
    return cutOff(bytes, steps);
}

void AVBValueArena::giveBack(void* block, std::size_t bytes, std::uint32_t steps) noexcept {
    AVBValueArena* arena = open_;
    bytes = (bytes + kGrain - 1) & ~(kGrain - 1);
    // The block just carved goes back to the arena's room, uncounted.
    if (arena && arena->slab_ && static_cast<char*>(block) + bytes == arena->next_ && arena->carved_ > 0) {
        arena->next_ = static_cast<char*>(block);
        --arena->carved_;
        return;
    }
    release(block, steps);
}

void AVBValueArena::release(void* block, std::uint32_t steps) noexcept {
    releaseSlab(static_cast<char*>(block) - std::size_t(steps) * kGrain);
}

void AVBValueArena::releaseSlab(void* slab) noexcept {
    auto* header = static_cast<Slab*>(slab);
    if (header->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    header->~Slab();
    ::operator delete(slab);
}

}  // namespace tovrin::avb
