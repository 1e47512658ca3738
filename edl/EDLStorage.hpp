#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/ShortCopy.hpp"

namespace tovrin::edl {

// Memory handed out in order and released all at once. Every block is a slab
// of one fixed size under the allocator's mapping threshold, so a parse
// reuses the heap the previous one gave back: growing blocks would soon be
// mapped and unmapped afresh on every parse, each page a fault, and what a
// parse cost would depend on what the process did before. A request too
// large for a slab's share gets a block of its own.
class EDLArena final : public std::pmr::memory_resource {
public:
    EDLArena() = default;
    EDLArena(const EDLArena&) = delete;
    EDLArena& operator=(const EDLArena&) = delete;
    ~EDLArena() override;

    // allocate(bytes, alignment) for an alignment no larger than a pointer's,
    // taken inline from the open slab when it has room: the lists of a
    // parse's events come here one after the other, and the virtual call of
    // allocate would cost more than the bump it makes.
    void* take(std::size_t bytes, std::size_t alignment) {
        const auto at = reinterpret_cast<std::uintptr_t>(next_);
        const std::uintptr_t aligned = (at + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
        // An empty arena has no slab: 0 + bytes never lies within its end.
        if (bytes != 0 && bytes <= largestShared && aligned + bytes <= reinterpret_cast<std::uintptr_t>(end_)) {
            char* result = next_ + (aligned - at);
            next_ = result + bytes;
            return result;
        }
        return do_allocate(bytes, alignment);
    }

    // `size` bytes, unaligned, at least one (allocate's result for them):
    // taken inline from the open slab when it has room.
    char* takeBytes(std::size_t size) {
        if (size != 0 && static_cast<std::size_t>(end_ - next_) >= size) {
            char* result = next_;
            next_ += size;
            return result;
        }
        return static_cast<char*>(allocate(size, 1));
    }

    // A little under 64 KiB, leaving room for the allocator's own header, so
    // a slab never crosses glibc's smallest mapping threshold (128 KiB).
    static constexpr std::size_t slabBytes = (std::size_t(64) << 10) - 64;
    // Larger requests get their own block rather than waste most of a slab.
    static constexpr std::size_t largestShared = slabBytes / 8;

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    // A new slab, or a block of its own for a large request.
    void* allocateBlock(std::size_t bytes);
    void do_deallocate(void*, std::size_t, std::size_t) noexcept override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::vector<void*> blocks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

// The allocator of an event's comment list: from a document's arena when it
// has one, else from the heap. It knows the arena's type, so an event's list
// takes its room with a few inline instructions, not a virtual call, and
// gives it back with none. Copies and moves behave as those of a polymorphic
// allocator: a copied list takes the heap, a moved or assigned one keeps its
// own allocator, and two allocators are equal when they share an arena or
// both use the heap.
template <typename T>
class EDLArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;

    EDLArenaAllocator() noexcept = default;
    explicit EDLArenaAllocator(EDLArena* arena) noexcept : arena_(arena) {}
    template <typename U>
    EDLArenaAllocator(const EDLArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}

    T* allocate(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        if (arena_) return static_cast<T*>(arena_->take(count * sizeof(T), alignof(T)));
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* pointer, std::size_t count) noexcept {
        if (!arena_) std::allocator<T>().deallocate(pointer, count);
    }
    EDLArenaAllocator select_on_container_copy_construction() const noexcept { return {}; }

    EDLArena* arena() const noexcept { return arena_; }

    template <typename U>
    friend bool operator==(const EDLArenaAllocator& a, const EDLArenaAllocator<U>& b) noexcept {
        return a.arena() == b.arena();
    }

private:
    EDLArena* arena_ = nullptr;
};

// Where a parsed document keeps its events' comments and their texts: one
// arena instead of a few allocations per event, released at once with the
// document. It is storage, not content: copies start empty (a copied event
// owns its comments) and any two compare equal. Moving hands the arena over,
// so the events moved with it keep their memory.
class EDLStorage {
public:
    EDLStorage() = default;
    EDLStorage(const EDLStorage&) noexcept {}
    EDLStorage(EDLStorage&&) noexcept = default;
    EDLStorage& operator=(const EDLStorage&) noexcept { return *this; }
    // The arenas are exchanged: the events this document held until now are
    // released after it, while this arena still lives in `other`.
    EDLStorage& operator=(EDLStorage&& other) noexcept {
        arena_.swap(other.arena_);
        return *this;
    }

    // Made at first use.
    std::pmr::memory_resource* resource() { return &arena(); }
    EDLArena& arena() {
        if (!arena_) arena_ = std::make_unique<EDLArena>();
        return *arena_;
    }
    // `text` copied into the arena.
    std::string_view keep(std::string_view text) {
        if (text.empty()) return {};
        char* bytes = arena().takeBytes(text.size());
        // Most texts kept are comment lines of a few dozen bytes, copied
        // without a call to a copy routine of variable length. Those of 16
        // to 32 bytes, nearly all, as two blocks of sixteen written in place
        // (the second ending where the text ends): copyShort is not always
        // inlined here, and its call would cost more than the copy.
        if (text.size() >= 16 && text.size() <= 32) {
            std::memcpy(bytes, text.data(), 16);
            std::memcpy(bytes + text.size() - 16, text.data() + text.size() - 16, 16);
        } else if (text.size() <= 32) {
            platform::copyShort(bytes, text.data(), text.size());
        } else {
            std::memcpy(bytes, text.data(), text.size());
        }
        return {bytes, text.size()};
    }

    friend bool operator==(const EDLStorage&, const EDLStorage&) noexcept { return true; }

private:
    std::unique_ptr<EDLArena> arena_;
};

}  // namespace tovrin::edl
