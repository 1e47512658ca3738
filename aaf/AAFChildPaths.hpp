#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin::aaf {

// The paths of an object's children, in one block of memory: a load makes
// one list per storage of files with tens of thousands, and a heap string
// per path with a vector per list were most of the load's allocations.
// A leaf's list allocates nothing. Paths are read as views into the block,
// valid until the list is changed or destroyed.
//
// A load builds each list whole, at its size (through Writer); a list
// built a path at a time grows by doubling, as a vector does.
class AAFChildPaths {
public:
    // One path's place in the block. Its offset counts from the entry itself,
    // so an entry alone names its path (a load keeps entries, not indexes)
    // and a copied block needs no fixing up.
    struct Entry {
        std::uint32_t offset;
        std::uint32_t size;

        std::string_view path() const noexcept { return {reinterpret_cast<const char*>(this) + offset, size}; }
    };

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() noexcept = default;
        std::string_view operator*() const noexcept { return entry_->path(); }
        std::string_view operator[](difference_type n) const noexcept { return entry_[n].path(); }
        const_iterator& operator++() noexcept { return ++entry_, *this; }
        const_iterator operator++(int) noexcept { return const_iterator(entry_++); }
        const_iterator& operator--() noexcept { return --entry_, *this; }
        const_iterator operator--(int) noexcept { return const_iterator(entry_--); }
        const_iterator& operator+=(difference_type n) noexcept { return entry_ += n, *this; }
        const_iterator& operator-=(difference_type n) noexcept { return entry_ -= n, *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) noexcept { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) noexcept { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator-(const_iterator a, const_iterator b) noexcept { return a.entry_ - b.entry_; }
        friend bool operator==(const_iterator a, const_iterator b) noexcept { return a.entry_ == b.entry_; }
        friend auto operator<=>(const_iterator a, const_iterator b) noexcept { return a.entry_ <=> b.entry_; }

    private:
        friend class AAFChildPaths;
        explicit const_iterator(const Entry* entry) noexcept : entry_(entry) {}
        const Entry* entry_ = nullptr;
    };
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using value_type = std::string_view;
    using size_type = std::size_t;

    // Fills a list with paths of sizes known up front, each written in place:
    // no path is built apart and copied. The list holds every path begun so
    // far, whatever happens.
    class Writer {
    public:
        // Room for `count` paths of `bytes` bytes in all; what the list held is dropped.
        Writer(AAFChildPaths& list, std::size_t count, std::size_t bytes);
        // The next path, `size` bytes that the caller writes at the place
        // returned, before anything reads the list. Throws
        // std::length_error past the room made.
        char* append(std::size_t size);
        void append(std::string_view path);
        // The entry of the path last appended.
        const Entry* last() const noexcept { return list_.entries() + list_.block_->count - 1; }

    private:
        void requireRoom(std::size_t size) const;
        AAFChildPaths& list_;
    };

    AAFChildPaths() noexcept = default;
    AAFChildPaths(std::initializer_list<std::string_view> paths);
    AAFChildPaths(const std::vector<std::string>& paths);  // NOLINT(google-explicit-constructor): as a vector was
    AAFChildPaths(const AAFChildPaths& other);
    AAFChildPaths(AAFChildPaths&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    AAFChildPaths& operator=(const AAFChildPaths& other);
    AAFChildPaths& operator=(AAFChildPaths&& other) noexcept;
    ~AAFChildPaths() { release(); }

    std::size_t size() const noexcept { return block_ ? block_->count : 0; }
    bool empty() const noexcept { return size() == 0; }
    std::string_view operator[](std::size_t i) const noexcept { return entries()[i].path(); }
    std::string_view front() const noexcept { return (*this)[0]; }
    std::string_view back() const noexcept { return (*this)[size() - 1]; }
    const_iterator begin() const noexcept { return const_iterator(entries()); }
    const_iterator end() const noexcept { return const_iterator(entries() + size()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    void push_back(std::string_view path);
    void clear() noexcept { release(); }

    // Whether one list can hold `count` paths of `bytes` bytes in all: its
    // offsets and sizes are 32-bit.
    static constexpr bool fits(std::size_t count, std::size_t bytes) noexcept {
        constexpr std::size_t limit = 0xFFFFFFFFu;
        return count <= (limit - sizeof(Block)) / sizeof(Entry) &&
               bytes <= limit - sizeof(Block) - count * sizeof(Entry);
    }

    friend bool operator==(const AAFChildPaths& a, const AAFChildPaths& b) noexcept;
    friend bool operator==(const AAFChildPaths& a, const std::vector<std::string>& b) noexcept;

private:
    // The block: this header, then each path's entry, then the paths' bytes.
    struct Block {
        std::uint32_t count;     // paths written
        std::uint32_t capacity;  // entries the block has room for
        std::uint32_t bytes;     // the whole block's size
        std::uint32_t used;      // path bytes written, after the entries' room
    };

    Entry* entries() const noexcept { return block_ ? reinterpret_cast<Entry*>(block_ + 1) : nullptr; }
    // A block for `count` paths of `bytes` bytes in all, holding none yet.
    static Block* allocate(std::size_t count, std::size_t bytes);
    void release() noexcept;
    // Whether the block is there with room for one more path of `size` bytes.
    bool hasRoomFor(std::size_t size) const noexcept;
    // The next path's place, in a block with room for it.
    char* appendInPlace(std::size_t size) noexcept;
    void appendInPlace(std::string_view path) noexcept;

    Block* block_ = nullptr;
};

}  // namespace tovrin::aaf
