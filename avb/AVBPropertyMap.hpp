#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "avb/AVBValue.hpp"

namespace tovrin::avb {

// A codec's field name as the decoders pass it: a string literal's text and
// length, and nothing to destroy. An AVBKey made for each field read, in case
// the field had to be collected, was three stores per field that only an
// unwinding could read; AVBFields makes the key only when it collects.
class AVBLiteralKey {
public:
    // Only constant expressions reach here, so the text has static storage.
    consteval AVBLiteralKey(const char* literal)  // NOLINT(google-explicit-constructor)
        : data_(literal), size_(static_cast<std::uint32_t>(std::char_traits<char>::length(literal))) {}
    constexpr const char* data() const noexcept { return data_; }
    constexpr std::uint32_t size() const noexcept { return size_; }
    // NOLINTNEXTLINE(google-explicit-constructor)
    constexpr operator std::string_view() const noexcept { return {data_, size_}; }

private:
    const char* data_;
    std::uint32_t size_;
};

// A property key: a view of a string literal (the codecs' field names, no
// allocation) or an owned copy (keys read from a file, such as ATTR keys).
class AVBKey {
public:
    // Only constant expressions reach here, so the text has static storage.
    consteval AVBKey(const char* literal)  // NOLINT(google-explicit-constructor)
        : data_(literal), size_(static_cast<std::uint32_t>(std::char_traits<char>::length(literal))), owned_(false) {}
    static AVBKey copy(std::string_view text);

    constexpr AVBKey(const AVBKey& other) : data_(other.data_), size_(other.size_), owned_(false) {
        if (other.owned_) adopt(other.view());
    }
    constexpr AVBKey(AVBKey&& other) noexcept : data_(other.data_), size_(other.size_), owned_(other.owned_) {
        other.data_ = "";
        other.size_ = 0;
        other.owned_ = false;
    }
    constexpr AVBKey& operator=(const AVBKey& other) {
        if (this != &other) *this = AVBKey(other);
        return *this;
    }
    constexpr AVBKey& operator=(AVBKey&& other) noexcept {
        if (this != &other) {
            release();
            data_ = other.data_;
            size_ = other.size_;
            owned_ = other.owned_;
            other.data_ = "";
            other.size_ = 0;
            other.owned_ = false;
        }
        return *this;
    }
    constexpr ~AVBKey() {
        if (owned_) delete[] data_;
    }

    constexpr std::string_view view() const noexcept { return {data_, size_}; }
    // A key whose text has static storage, so equal keys of two maps built by
    // the same code are the same pointer.
    constexpr bool isLiteral() const noexcept { return !owned_; }
    constexpr operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)

private:
    friend class AVBFields;
    constexpr AVBKey() = default;
    // The key the consteval constructor makes of the same literal.
    constexpr explicit AVBKey(AVBLiteralKey literal) noexcept : data_(literal.data()), size_(literal.size()) {}
    constexpr void adopt(std::string_view text) {
        if (text.empty()) return;
        char* buffer = new char[text.size()];
        for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
        data_ = buffer;
        size_ = static_cast<std::uint32_t>(text.size());
        owned_ = true;
    }
    constexpr void release() noexcept {
        if (owned_) delete[] data_;
        data_ = "";
        size_ = 0;
        owned_ = false;
    }

    const char* data_ = "";
    std::uint32_t size_ = 0;
    bool owned_ = false;
};

// The decoded properties of an object: unique keys kept sorted by their bytes
// (for the format's ASCII keys that is ascending order of Unicode scalars), so
// iteration is always in key order and lookups are binary searches.
//
// The keys and the values are kept apart: objects of one class decode to the
// same keys, so a document lets its maps share one key list (copied before a
// map that shares it is changed), and each map then holds only its values, in
// one block of its own (a copy of the map copies the block). Maps decoded
// while an AVBValueArena is open on the thread take their block from the
// arena's slabs instead of one allocation each.
class AVBFields;

class AVBPropertyMap {
public:
    using Entry = std::pair<AVBKey, AVBValue>;
    using KeyList = std::vector<AVBKey>;

    // A counted hold on a key list that maps share, one pointer wide so that a
    // map's block header stays small: a large bin holds one per object.
    class SharedKeys {
    public:
        SharedKeys() = default;
        // A new list, empty or a copy of `keys`.
        static SharedKeys make() { return SharedKeys(new Counted()); }
        static SharedKeys make(const KeyList& keys) { return SharedKeys(new Counted(keys)); }
        SharedKeys(const SharedKeys& other) noexcept : p_(other.p_) {
            if (p_) p_->holders.fetch_add(1, std::memory_order_relaxed);
        }
        SharedKeys(SharedKeys&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
        SharedKeys& operator=(const SharedKeys& other) noexcept {
            SharedKeys copy(other);
            std::swap(p_, copy.p_);
            return *this;
        }
        SharedKeys& operator=(SharedKeys&& other) noexcept {
            if (this != &other) {
                reset();
                p_ = std::exchange(other.p_, nullptr);
            }
            return *this;
        }
        ~SharedKeys() { reset(); }

        void reset() noexcept {
            Counted* p = std::exchange(p_, nullptr);
            if (p && p->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
        }
        // Counts `n` holds at once, for a keeper that hands out many copies
        // (copyCountedInto) and gives back the ones it did not hand out
        // (dropHolds): one atomic update instead of one a copy.
        void addHolds(std::size_t n) const noexcept { p_->holders.fetch_add(n, std::memory_order_relaxed); }
        // A copy of one of the holds counted by addHolds into `empty`, a hold
        // on no list.
        void copyCountedInto(SharedKeys& empty) const noexcept { empty.p_ = p_; }
        void dropHolds(std::size_t n) const noexcept {
            if (n && p_->holders.fetch_sub(n, std::memory_order_acq_rel) == n) delete p_;
        }
        KeyList* get() const noexcept { return p_ ? &p_->keys : nullptr; }
        KeyList& operator*() const noexcept { return p_->keys; }
        KeyList* operator->() const noexcept { return &p_->keys; }
        explicit operator bool() const noexcept { return p_ != nullptr; }
        std::size_t use_count() const noexcept { return p_ ? p_->holders.load(std::memory_order_relaxed) : 0; }
        friend bool operator==(const SharedKeys& a, const SharedKeys& b) noexcept { return a.p_ == b.p_; }

    private:
        struct Counted {
            Counted() = default;
            explicit Counted(const KeyList& copy) : keys(copy) {}
            std::atomic<std::size_t> holders{1};
            KeyList keys;
        };
        explicit SharedKeys(Counted* p) noexcept : p_(p) {}
        Counted* p_ = nullptr;
    };

    // What iteration gives: the key and the value of one entry.
    struct EntryRef {
        const AVBKey& first;
        const AVBValue& second;
    };
    class const_iterator {
    public:
        using value_type = EntryRef;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        const_iterator(const AVBKey* key, const AVBValue* value) : key_(key), value_(value) {}
        EntryRef operator*() const noexcept { return {*key_, *value_}; }
        const_iterator& operator++() noexcept {
            ++key_;
            ++value_;
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
            return a.value_ == b.value_;
        }

    private:
        const AVBKey* key_ = nullptr;
        const AVBValue* value_ = nullptr;
    };

    AVBPropertyMap() = default;
    AVBPropertyMap(const AVBPropertyMap& other);
    AVBPropertyMap(AVBPropertyMap&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    AVBPropertyMap& operator=(const AVBPropertyMap& other) {
        if (this != &other) *this = AVBPropertyMap(other);
        return *this;
    }
    AVBPropertyMap& operator=(AVBPropertyMap&& other) noexcept {
        if (this != &other) {
            if (block_) releaseBlock();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    // Moved-from and empty maps, many of them while a bin is read, cost no call.
    ~AVBPropertyMap() {
        if (block_) releaseBlock();
    }

    // Sorts the entries; of duplicate keys the last one wins.
    static AVBPropertyMap fromEntries(std::vector<Entry> entries);

    const AVBValue* find(std::string_view key) const noexcept;
    bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
    // Inserts or replaces.
    void set(AVBKey key, AVBValue value);
    bool erase(std::string_view key);
    void clear() noexcept { releaseBlock(); }
    // Gives back the room that growing left unused; the document calls it once
    // a chunk is decoded, since decoded maps live as long as the document.
    void shrinkToFit() {
        // A decoded map's block is exact and its key list shared, mostly.
        if (block_ && (block_->capacity() != block_->size || block_->keys.use_count() == 1)) shrinkBlock();
    }
    // Whether shareKeys and shrinkToFit would leave the map as it is: it is
    // empty, or its block is exact and its key list held by other maps too,
    // as is every map placed by a worked-out sequence. A document asks for
    // each object it decodes, so this is one look at the block and its list.
    bool isSettled() const noexcept {
        const Block* block = block_;
        if (!block) return true;
        return (block->place & Block::kInSlab) && block->keys && block->keys.use_count() != 1;
    }
    // Takes `shared` as this map's key list when it holds exactly these keys.
    bool shareKeys(const SharedKeys& shared);
    const SharedKeys& keyList() const noexcept { return block_ ? block_->keys : noKeys(); }

    std::size_t size() const noexcept { return block_ ? block_->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    const_iterator begin() const noexcept { return {keys(), values()}; }
    const_iterator end() const noexcept { return {keys() + size(), values() + size()}; }

    // Replaces each value for which `f(value)` gives a new one; keys are kept
    // as they are, so a shared key list stays shared. True when any changed.
    template <typename F>
    bool transformValues(F&& f) {
        mayHoldShared();
        bool changed = false;
        AVBValue* all = values();
        for (std::size_t i = 0, n = size(); i < n; ++i) {
            if (auto replaced = f(static_cast<const AVBValue&>(all[i]))) {
                all[i] = std::move(*replaced);
                changed = true;
            }
        }
        return changed;
    }

    // Every value's references, keys in ascending order; duplicates kept.
    void appendReferences(std::vector<std::uint32_t>& out) const;
    void hash(platform::Hasher& hasher) const;

    friend bool operator==(const AVBPropertyMap& a, const AVBPropertyMap& b);

private:
    friend class AVBFields;
    // The keys and the values, behind a 16-byte header: the key list, the
    // count, and either the room (a block allocated on its own) or where the
    // block lies in the slab it was carved from (kInSlab and its distance from
    // the slab's start in steps of AVBValueArena::kGrain; such a block has no
    // spare room).
    // A block carved from a slab may also be marked kPlain: none of its values
    // holds a block (empty texts hold none), so releasing the map destroys
    // none of them. Only a map keyed as it was read is marked, and any change
    // of a value in place clears the mark.
    struct Block {
        SharedKeys keys;
        std::uint32_t size;
        std::uint32_t place;
        static constexpr std::uint32_t kInSlab = 0x80000000u;
        static constexpr std::uint32_t kPlain = 0x40000000u;
        static constexpr std::uint32_t kSteps = kPlain - 1;
        AVBValue* values() noexcept { return reinterpret_cast<AVBValue*>(this + 1); }
        std::size_t capacity() const noexcept { return (place & kInSlab) ? size : place; }
    };
    static_assert(sizeof(Block) == 16 && sizeof(Block) % alignof(AVBValue) == 0);

    static const SharedKeys& noKeys() noexcept {
        static const SharedKeys none;
        return none;
    }

    explicit AVBPropertyMap(Block* block) noexcept : block_(block) {}
    // Clears the plain mark before a value is replaced in place.
    // Only a block in a slab holds flags in `place`; a block of its own holds
    // its room there, which no bit may be taken from.
    void mayHoldShared() noexcept {
        if (block_ && (block_->place & Block::kInSlab)) block_->place &= ~Block::kPlain;
    }
    void shrinkBlock();
    AVBValue* values() const noexcept { return block_ ? block_->values() : nullptr; }
    const AVBKey* keys() const noexcept { return block_ && block_->keys ? block_->keys->data() : nullptr; }
    std::size_t lowerBound(std::string_view key) const noexcept;
    KeyList& ownKeys();
    void releaseBlock() noexcept;
    // Moves the values into a block of `capacity` (at least their count);
    // `exact` blocks come from the thread's arena when one is open.
    void reblock(std::size_t capacity, bool exact);
    // An empty block with room for exactly `capacity` values, from the
    // thread's arena when one is open (`steps` says where, for unmakeBlock).
    static Block* newBlock(std::size_t capacity, std::uint32_t& steps);
    // Frees a block from newBlock that never held a value.
    static void unmakeBlock(Block* block, std::size_t capacity, std::uint32_t steps) noexcept;

    Block* block_ = nullptr;  // null while empty
};

// While one is alive, maps keyed on this thread (AVBFields::take, shrinkToFit)
// take their value blocks from its slabs: a few large allocations instead of
// one per object. Each slab counts the blocks carved from it and is freed
// when the last of them is, so a map outlives the arena and its document,
// moves between threads and is released on any of them. Arenas nest; each
// thread sees only its own.
class AVBValueArena {
public:
    AVBValueArena();
    ~AVBValueArena();
    AVBValueArena(const AVBValueArena&) = delete;
    AVBValueArena& operator=(const AVBValueArena&) = delete;

    // Blocks are carved in steps of this many bytes, the alignment of every
    // block kept in a slab: a text's block (its count and a std::string) then
    // takes 40 bytes, where steps of 16 left 8 of every 48 unused.
    static constexpr std::size_t kGrain = 8;
    // Room for `bytes` from the open arena, its distance from the start of
    // its slab in steps of kGrain returned in `steps`; null when no arena is
    // open or the block is too large to share a slab.
    static void* allocate(std::size_t bytes, std::uint32_t& steps);
    // The same for a block whose size is known when compiling (a multiple of
    // kGrain, small enough to share a slab): carved inline while the open
    // slab has room, as most are.
    static constexpr std::size_t kSmallBytes = 256;
    template <std::size_t Bytes>
    static void* allocateSmall(std::uint32_t& steps) {
        static_assert(Bytes % kGrain == 0 && Bytes <= kSmallBytes);
        AVBValueArena* arena = open_;
        if (arena && static_cast<std::size_t>(arena->end_ - arena->next_) >= Bytes) [[likely]]
            return arena->cutOff(Bytes, steps);
        return allocate(Bytes, steps);
    }
    // Drops the hold of the block at `block`, `steps` from its slab's start.
    static void release(void* block, std::uint32_t steps) noexcept;
    // Gives back a block of `bytes` just allocated and never used: the last
    // one carved returns to the arena's room, any other is released.
    static void giveBack(void* block, std::size_t bytes, std::uint32_t steps) noexcept;

private:
    friend class AVBFields;
    // Carves `bytes` from the slab's room, which holds them.
    void* cutOff(std::size_t bytes, std::uint32_t& steps) noexcept {
        char* block = next_;
        next_ += bytes;
        ++carved_;
        steps = static_cast<std::uint32_t>(static_cast<std::size_t>(block - static_cast<char*>(slab_)) / kGrain);
        return block;
    }
    void* carve(std::size_t bytes, std::uint32_t& steps);
    static void releaseSlab(void* slab) noexcept;
    void retire() noexcept;

    // The arena open on this thread; constant-initialised, so that reading it
    // inline costs no check of its construction.
    static inline constinit thread_local AVBValueArena* open_ = nullptr;

    AVBValueArena* outer_;
    void* slab_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t carved_ = 0;  // blocks carved from the slab, not yet in its count
};

// The fields of one object as a decoder reads them, collected in the order
// read and keyed once by `take`: inserting each field at its sorted place was
// most of the cost of opening a bin. Decoders of one class produce the same
// sequence of literal keys for nearly every object, so the sorting of a
// sequence is worked out once per thread and reused, and the maps it makes
// share one key list.
struct AVBFieldShape;

// One field of a worked-out sequence: its key's text (null in the step that
// closes the sequence) and where its value goes in the map's values
// (AVBFieldShape::kNoPlace when no key takes it).
struct AVBFieldStep {
    const char* key;
    std::size_t offset;
};

// What a collection starting under a hint reads of the shape in one slot of
// the thread's cache, apart from the shape and constant-initialised, so that
// the start is inline and costs no check of a thread-local's construction:
// the steps when values may be placed by the shape (it drops no field and
// fits a collection's inline room), null otherwise; the shape; its fields;
// the bytes of the block its maps take, worked out once with the plan.
struct AVBFieldPlan {
    const AVBFieldStep* steps = nullptr;
    AVBFieldShape* shape = nullptr;
    std::uint32_t count = 0;
    std::uint32_t blockBytes = 0;
};

// How one sequence of literal keys is keyed: its sorted unique keys, for
// each of them the field whose value it takes (the last set under it), and
// the fields that none takes. Literal keys are told apart by their address
// alone: two literals that share an address are one text.
struct AVBFieldShape {
    // For each field in the order set, its key's text and where its value
    // goes in the map's values (kNoPlace when no key takes it): checking the
    // sequence and placing the values is one pass over one array. A closing
    // step with no key follows, so placing needs no check of the end.
    using Step = AVBFieldStep;
    std::vector<Step> steps;
    AVBPropertyMap::SharedKeys keys;
    std::vector<std::uint32_t> sources;
    std::vector<std::uint32_t> dropped;
    static constexpr std::size_t kNoPlace = ~std::size_t(0);
    // Every field is taken, in the order set: the values go over in one copy.
    bool inOrder = false;
    // Holds of `keys` counted ahead for the maps still to take them.
    std::size_t credit = 0;
    // Collections placing values by this shape: while any is, the slot keeps it.
    std::uint32_t pins = 0;

    // The slots of each thread's cache, and the plan of each slot's shape.
    static constexpr std::size_t kSlots = 1024;
    static inline constinit thread_local AVBFieldPlan plans[kSlots] = {};

    AVBFieldShape() = default;
    AVBFieldShape(const AVBFieldShape&) = delete;
    AVBFieldShape& operator=(const AVBFieldShape&) = delete;
    ~AVBFieldShape() { forget(); }

    // The fields of the sequence (the steps but the closing one).
    std::size_t count() const noexcept { return steps.empty() ? 0 : steps.size() - 1; }

    AVBPropertyMap::SharedKeys takeKeys() noexcept {
        AVBPropertyMap::SharedKeys taken;
        giveKeys(taken);
        return taken;
    }
    // The same into a hold that holds nothing, which has nothing to let go.
    void giveKeys(AVBPropertyMap::SharedKeys& empty) noexcept {
        constexpr std::size_t kHoldsAtOnce = 1024;
        if (credit == 0) [[unlikely]] {
            keys.addHolds(kHoldsAtOnce);
            credit = kHoldsAtOnce;
        }
        --credit;
        keys.copyCountedInto(empty);
    }
    void forget() noexcept {
        if (keys) keys.dropHolds(std::exchange(credit, 0));
        keys.reset();
    }
};

// Where the sequence last keyed for one class of objects was kept: a
// collection made with it expects that sequence and puts each value straight
// into its sorted place as it is set, checking one key per field, instead of
// collecting the fields and moving every value once the object is read. Any
// other sequence goes back to collecting at its first unexpected field. It
// names a slot of each thread's own cache and is only ever a guess, so one
// hint serves every thread.
class AVBFieldHint {
public:
    constexpr AVBFieldHint() noexcept = default;
    AVBFieldHint(const AVBFieldHint&) = delete;
    AVBFieldHint& operator=(const AVBFieldHint&) = delete;

private:
    friend class AVBFields;
    std::atomic<std::uint32_t> slot_{0};  // the cache slot and one; 0 for none
};

class AVBFields {
public:
    // The first fields go into room inside the collection (on the decoder's
    // stack), so collecting a typical object costs no allocation and no
    // look-up of spare room.
    AVBFields() noexcept : begin_(inlineRoom()), end_(begin_), room_(begin_ + kInlineFields) { notPlacing(); }
    // Expecting the sequence last keyed under `hint` (and noting there the
    // one this collection's map is keyed by). The state of placing is
    // written once, by whichever way is taken: nearly every object read
    // starts here.
    explicit AVBFields(AVBFieldHint& hint)
        : begin_(inlineRoom()), end_(begin_), room_(begin_ + kInlineFields), hint_(&hint) {
        if (const std::uint32_t slot = hint.slot_.load(std::memory_order_relaxed)) {
            const AVBFieldPlan& plan = AVBFieldShape::plans[(slot - 1) % AVBFieldShape::kSlots];
            if (plan.steps) {
                beginPlacing(plan);
                return;
            }
        }
        notPlacing();
    }
    // A collection that was taken from is empty, not placing and in its
    // inline room: the common case costs three compares.
    ~AVBFields() {
        if (placeAt_ || begin_ != end_ || begin_ != inlineRoom()) release();
    }
    AVBFields(AVBFields&& other) noexcept : AVBFields() { takeFrom(other); }
    AVBFields& operator=(AVBFields&& other) noexcept {
        if (this != &other) {
            destroyAll();
            freeRoom();
            takeFrom(other);
        }
        return *this;
    }
    AVBFields(const AVBFields&) = delete;
    AVBFields& operator=(const AVBFields&) = delete;

    // Of fields set under one key the last one counts, as AVBPropertyMap::set.
    // Codecs set literal keys (a copy is two words) through helpers that read
    // one field each: taken by reference, a key is not moved from one
    // parameter to the next on every field.
    void set(const AVBKey& key, AVBValue value) {
        setMade(key, [&value]() noexcept { return std::move(value); });
    }
    void set(AVBKey&& key, AVBValue value) {
        if (place(key.view().data(), [&value]() noexcept { return std::move(value); })) return;
        if (end_ == room_) grow();
        literal_ = literal_ && key.isLiteral();
        new (end_->key) AVBKey(std::move(key));
        new (end_->value) AVBValue(std::move(value));
        ++end_;
    }
    // As `set`, with the value that `make` gives made straight in its field:
    // decoders read the value first, so nothing is left to throw once the
    // field is taken, and no temporary value is built and copied.
    template <std::same_as<AVBKey> Key, typename Make>
    void setMade(const Key& key, Make make) {
        static_assert(noexcept(make()));
        if (place(key.view().data(), make)) return;
        if (end_ == room_) grow();
        new (end_->key) AVBKey(key);
        new (end_->value) AVBValue(make());
        ++end_;
        literal_ = literal_ && key.isLiteral();
    }
    // The same for a literal key: a literal is always a literal key.
    template <typename Make>
    void setMade(AVBLiteralKey key, Make make) {
        static_assert(noexcept(make()));
        if (place(key.data(), make)) return;
        if (end_ == room_) grow();
        new (end_->key) AVBKey(key);
        new (end_->value) AVBValue(make());
        ++end_;
    }
    // Drops every field set under `key` so far.
    void erase(std::string_view key);
    bool empty() const noexcept { return placeAt_ ? next_ == firstStep_ : begin_ == end_; }

    // The map of the fields; this collection is left empty.
    AVBPropertyMap take() {
        if (placeAt_ && next_ == lastStep_) [[likely]]
            return takePlaced();
        return takeCollected();
    }

    // One field as its bytes. A key and a value are both moved by copying
    // their fields, so fields are moved as bytes: when the room grows, and
    // when `take` hands the values to the map's block, which then costs no
    // move and no destruction per value. Whatever is still here when the
    // collection is emptied otherwise is destroyed in place.
    struct Field {
        alignas(AVBKey) unsigned char key[sizeof(AVBKey)];
        alignas(AVBValue) unsigned char value[sizeof(AVBValue)];
        AVBKey& keyRef() noexcept { return *std::launder(reinterpret_cast<AVBKey*>(key)); }
        AVBValue& valueRef() noexcept { return *std::launder(reinterpret_cast<AVBValue*>(value)); }
    };

private:
    // Placing: the value `make` gives goes to its place when `key` is the one
    // the expected sequence has next; otherwise the values placed so far go
    // back into fields and the caller collects this one as usual. A sequence's
    // steps end in a step no key matches, and a collection that is not placing
    // expects only that step, so each field costs one compare of its key.
    template <typename Make>
    bool place(const char* key, Make make) noexcept {
        const AVBFieldStep* step = next_;
        if (step->key == key) [[likely]] {
            // Made apart first, so that for the many values whose case the
            // decoder fixes the check costs nothing.
            AVBValue value = make();
            if (value.holdsBlock()) unmarkPlain();
            new (placeAt_ + step->offset) AVBValue(std::move(value));
            next_ = step + 1;
            return true;
        }
        if (placeAt_) leavePlacing();
        return false;
    }
    // The step expected while not placing (no key text is null).
    static constexpr AVBFieldStep kNoStep{nullptr, 0};
    void notPlacing() noexcept {
        shape_ = nullptr;
        firstStep_ = lastStep_ = nullptr;
        next_ = &kNoStep;
        placeAt_ = nullptr;
    }
    // Nearly every object read starts here: while the open arena's slab has
    // room, the map's block is carved from it inline. The block is counted
    // full and, when in a slab, marked plain from the start: what `take`
    // hands over is then ready, and placing a value that holds a block
    // clears the mark.
    void beginPlacing(const AVBFieldPlan& plan) {
        using Block = AVBPropertyMap::Block;
        // Read before the block is made, whose stores might otherwise be
        // taken to change the plan.
        const std::size_t n = plan.count;
        const AVBFieldStep* const first = plan.steps;
        AVBFieldShape* const shape = plan.shape;
        const std::size_t bytes = plan.blockBytes;
        AVBValueArena* arena = AVBValueArena::open_;
        Block* block;
        if (arena && static_cast<std::size_t>(arena->end_ - arena->next_) >= bytes) [[likely]] {
            std::uint32_t steps = 0;
            void* room = arena->cutOff(bytes, steps);
            block = new (room) Block{AVBPropertyMap::SharedKeys(), static_cast<std::uint32_t>(n),
                                     Block::kInSlab | Block::kPlain | steps};
        } else {
            std::uint32_t steps = 0;
            block = AVBPropertyMap::newBlock(n, steps);
            block->size = static_cast<std::uint32_t>(n);
        }
        ++shape->pins;
        shape_ = shape;
        firstStep_ = next_ = first;
        lastStep_ = first + n;
        placeAt_ = reinterpret_cast<unsigned char*>(block->values());
    }
    // Every value is in its place: the map takes the block as it is. The
    // shape and its steps are read only while placing, so they are left.
    AVBPropertyMap takePlaced() noexcept {
        using Block = AVBPropertyMap::Block;
        auto* block = reinterpret_cast<Block*>(placeAt_) - 1;
        AVBFieldShape* shape = shape_;
        // beginPlacing made the block with no key list.
        shape->giveKeys(block->keys);
        --shape->pins;
        next_ = &kNoStep;
        placeAt_ = nullptr;
        return AVBPropertyMap(block);
    }
    // A value that holds a block was placed: the map's block is not plain.
    // Only a block in a slab holds the mark (see AVBPropertyMap::Block).
    void unmarkPlain() noexcept {
        auto* block = reinterpret_cast<AVBPropertyMap::Block*>(placeAt_) - 1;
        if (block->place & AVBPropertyMap::Block::kInSlab) block->place &= ~AVBPropertyMap::Block::kPlain;
    }
    // Any other case of `take`: the fields collected are keyed.
    AVBPropertyMap takeCollected();
    // Back to collecting: the values placed so far become fields again.
    void leavePlacing() noexcept;
    // Notes in the hint, if any, the cache slot of the shape used.
    void noteSlot(std::size_t slot) noexcept;
    void grow();
    void destroyAll() noexcept;
    // Destroys the fields and frees the room; the destructor's uncommon case.
    void release() noexcept;
    // The block of the map keyed by `shape` when the fields' sequence is its
    // sequence; null, with nothing changed, when it is not.
    AVBPropertyMap::Block* placeInShape(AVBFieldShape& shape);
    // Keys the fields of a sequence no cached shape has placed (working out
    // its shape and caching it, when its keys are literals); take's slow path.
    AVBPropertyMap keyAndTake();
    static constexpr std::size_t kInlineFields = 24;
    Field* inlineRoom() noexcept { return reinterpret_cast<Field*>(inline_); }
    // Back to the inline room, empty; the fields must be destroyed or moved.
    void freeRoom() noexcept;
    // Moves the fields of `other` here (this collection is empty and in its
    // inline room); `other` is left empty.
    void takeFrom(AVBFields& other) noexcept;

    Field* begin_ = nullptr;
    Field* end_ = nullptr;  // the fields in the order set
    Field* room_ = nullptr;
    // No key set since the last take was read from a file (all are literals).
    bool literal_ = true;
    AVBFieldHint* hint_ = nullptr;
    // While placing (placeAt_ set): the shape expected, held against being
    // replaced, its steps (first, next, end: the closing step) and the values
    // of the block the map will take; otherwise next_ is &kNoStep and the
    // others are not read. Set by each constructor (see notPlacing).
    AVBFieldShape* shape_;
    const AVBFieldStep* firstStep_;
    const AVBFieldStep* next_;
    const AVBFieldStep* lastStep_;
    unsigned char* placeAt_;
    alignas(Field) unsigned char inline_[kInlineFields * sizeof(Field)];
};

// The non-zero indices referenced by the map's values, keys in ascending
// order, `leftOut` keys skipped, each index once in first-seen order.
std::vector<std::uint32_t> referencesInProperties(const AVBPropertyMap& properties,
                                                  const std::set<std::string, std::less<>>& leftOut = {});

// A sequence that keeps each index the first time it is added (a hash set
// beside it, so collecting the references of a large bin stays linear).
class AVBUniqueIndices {
public:
    void add(std::uint32_t index);
    void addAll(const std::vector<std::uint32_t>& indices) {
        for (auto i : indices) add(i);
    }
    std::vector<std::uint32_t> take() { return std::move(order_); }

private:
    std::vector<std::uint32_t> order_;
    std::unordered_set<std::uint32_t> seen_;
};

}  // namespace tovrin::avb
