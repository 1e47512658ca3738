#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string_view>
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
    EDLArena& arena() {
        if (!arena_) arena_ = std::make_unique<EDLArena>();
        return *arena_;
    }

    std::unique_ptr<EDLArena> arena_;
};

}  // namespace tovrin::edl
