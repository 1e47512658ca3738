#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aaf/AAFObject.hpp"

namespace tovrin::aaf {

// Every object of a document by its path. The objects sit side by side in
// the order they were added (a load's order), and the path index is one
// open-addressing table of slot numbers; an object's key is its own `path`,
// never held twice, so the path of an object in the map must not be changed.
// A document of 50,000 storages is then a few large blocks instead of a hash
// node and two copies of the path per object.
//
// Reads like the hash map it replaces: find, at, count, iteration (`first`
// is the path, `second` the object), emplace, try_emplace, insert_or_assign,
// erase. Iteration goes in the order objects were added. References to
// objects stay valid until their object is erased or the map is cleared or
// destroyed, as a node-based map's do.
class AAFObjectMap {
public:
    template <bool Const>
    class Iterator;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using size_type = std::size_t;

    template <bool Const>
    struct Entry {
        const std::string& first;
        std::conditional_t<Const, const AAFObject&, AAFObject&> second;
    };

    template <bool Const>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = Entry<Const>;
        using reference = Entry<Const>;
        struct pointer {
            Entry<Const> entry;
            const Entry<Const>* operator->() const noexcept { return &entry; }
        };

        Iterator() = default;
        // A mutable iterator reads as a const one.
        template <bool C = Const, typename = std::enable_if_t<C>>
        Iterator(const Iterator<false>& other) noexcept : slots_(other.slots_), at_(other.at_), end_(other.end_) {}

        reference operator*() const noexcept { return {slots_[at_]->path, *slots_[at_]}; }
        pointer operator->() const noexcept { return {**this}; }
        Iterator& operator++() noexcept {
            ++at_;
            skipErased();
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.at_ == b.at_; }

    private:
        friend class AAFObjectMap;
        friend class Iterator<!Const>;
        // Not named "slots": Qt defines that word as a macro.
        Iterator(AAFObject* const* objects, std::size_t at, std::size_t end) noexcept
            : slots_(objects), at_(at), end_(end) {
            skipErased();
        }
        void skipErased() noexcept {
            while (at_ < end_ && !slots_[at_]) ++at_;
        }

        AAFObject* const* slots_ = nullptr;
        std::size_t at_ = 0;
        std::size_t end_ = 0;
    };

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    AAFObjectMap() = default;
    AAFObjectMap(const AAFObjectMap& other);
    AAFObjectMap& operator=(const AAFObjectMap& other);
    AAFObjectMap(AAFObjectMap&&) noexcept = default;
    AAFObjectMap& operator=(AAFObjectMap&&) noexcept = default;
    ~AAFObjectMap() = default;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Room for `count` objects in all without moving the index or adding a block.
    void reserve(std::size_t count);
    void clear() noexcept;

    iterator begin() noexcept { return {slots_.data(), 0, slots_.size()}; }
    iterator end() noexcept { return {slots_.data(), slots_.size(), slots_.size()}; }
    const_iterator begin() const noexcept { return {slots_.data(), 0, slots_.size()}; }
    const_iterator end() const noexcept { return {slots_.data(), slots_.size(), slots_.size()}; }

    iterator find(std::string_view path) noexcept { return at(slotOf(path)); }
    const_iterator find(std::string_view path) const noexcept { return at(slotOf(path)); }
    std::size_t count(std::string_view path) const noexcept { return slotOf(path) == npos ? 0 : 1; }
    bool contains(std::string_view path) const noexcept { return slotOf(path) != npos; }
    // Throws std::out_of_range when no object has the path.
    AAFObject& at(std::string_view path);
    const AAFObject& at(std::string_view path) const;

    // The object at `path`, added (empty but for its path) when there is none.
    std::pair<iterator, bool> try_emplace(std::string path);
    // Adds `object` under `path` (which becomes its path) unless an object has it.
    std::pair<iterator, bool> emplace(std::string path, AAFObject object);
    // Adds `object` under `path`, or replaces the object there.
    std::pair<iterator, bool> insert_or_assign(std::string path, AAFObject object);
    std::size_t erase(std::string_view path);

    // For a load, whose paths are unique by construction: adds an object
    // (empty but for its path) without looking for one at the path, and
    // leaves it out of the path index until indexAppended(). Nothing else
    // may change the map in between, and lookups do not see the object yet.
    // The path is copied straight into the object as it is made: a load's
    // paths live on in their parents' childPaths.
    AAFObject& appendUnique(std::string_view path);
    // Indexes the objects appendUnique added, home bucket by home bucket:
    // tens of thousands of paths hash all over the index, and one insert
    // at a time would miss the cache on nearly every one.
    void indexAppended();

private:
    // The slot of the object with the path, npos when there is none.
    std::size_t slotOf(std::string_view path) const noexcept;
    std::size_t slotOf(std::string_view path, std::uint32_t hash) const noexcept;
    iterator at(std::size_t slot) noexcept { return slot == npos ? end() : iterator(slots_.data(), slot, slots_.size()); }
    const_iterator at(std::size_t slot) const noexcept {
        return slot == npos ? end() : const_iterator(slots_.data(), slot, slots_.size());
    }
    // A new slot for `object` (whose path is set), indexed.
    std::size_t add(AAFObject&& object, std::uint32_t hash);
    AAFObject* place(AAFObject&& object);
    // Room for objects, each made when it is taken: a load reserves room
    // for tens of thousands at once, and making them all up front would
    // write megabytes that the load writes again moments later.
    class Block {
    public:
        explicit Block(std::size_t capacity);
        Block(Block&& other) noexcept
            : objects_(std::exchange(other.objects_, nullptr)),
              capacity_(std::exchange(other.capacity_, 0)),
              made_(std::exchange(other.made_, 0)) {}
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        Block& operator=(Block&&) = delete;
        ~Block();

        std::size_t room() const noexcept { return capacity_ - made_; }
        // A default-constructed object in the next place; only while there is room.
        // Made without "()": each member of an object initialises itself, and
        // value-initialising would first zero the whole object as well.
        AAFObject* make() noexcept {
            AAFObject* object = new (objects_ + made_) AAFObject;
            ++made_;
            return object;
        }
        // An object empty but for its path in the next place; only while there is room.
        // Not counted made if its path cannot be allocated.
        AAFObject* make(std::string_view path) {
            AAFObject* object = new (objects_ + made_) AAFObject(path);
            ++made_;
            return object;
        }

    private:
        AAFObject* objects_;
        std::size_t capacity_;
        std::size_t made_ = 0;
    };

    // The next unused object of the blocks (a new block when none is left),
    // as default-constructed. Inline, as is growIndex's check, since a load
    // adds every object through them.
    AAFObject* spareObject() {
        if (blocks_.empty() || blocks_.back().room() == 0) addBlock();
        return blocks_.back().make();
    }
    // The same, made with its path rather than given it after.
    AAFObject* spareObject(std::string_view path) {
        if (blocks_.empty() || blocks_.back().room() == 0) addBlock();
        return blocks_.back().make(path);
    }
    void addBlock();
    // Room in the index for `count` objects.
    void growIndex(std::size_t count) {
        if (buckets_.empty() || buckets_.size() < 2 * count) rehash(count);
    }
    void rehash(std::size_t count);
    void index(std::size_t slot, std::uint32_t hash) noexcept;
    // Puts a bucket (hash and slot) at the first free place from its home.
    void insertBucket(std::uint64_t bucket) noexcept;

    // Blocks of objects; new objects are made in the last one only.
    std::vector<Block> blocks_;
    // Every object ever added, in order; null where one was erased.
    std::vector<AAFObject*> slots_;
    // Open addressing with linear probes: 0 for a free bucket, else the
    // path's hash in the high half and slot + 1 in the low half.
    std::vector<std::uint64_t> buckets_;
    // The buckets appendUnique made for objects the index does not hold yet.
    std::vector<std::uint64_t> unindexed_;
    std::size_t size_ = 0;
};

}  // namespace tovrin::aaf
