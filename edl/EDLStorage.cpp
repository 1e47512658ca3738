#include "edl/EDLStorage.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

namespace tovrin::edl {

namespace {

// A little under 64 KiB, leaving room for the allocator's own header, so a
// slab never crosses glibc's smallest mapping threshold (128 KiB).
constexpr std::size_t kSlabBytes = (std::size_t(64) << 10) - 64;
// Larger requests get their own block rather than waste most of a slab.
constexpr std::size_t kLargestShared = kSlabBytes / 8;

}  // namespace

EDLArena::~EDLArena() {
    for (void* block : blocks_) ::operator delete(block);
}

void* EDLArena::do_allocate(std::size_t bytes, std::size_t alignment) {
    if (bytes == 0) bytes = 1;
    if (alignment > alignof(std::max_align_t)) throw std::bad_alloc();
    if (bytes <= kLargestShared && next_) {
        const auto at = reinterpret_cast<std::uintptr_t>(next_);
        const std::uintptr_t aligned = (at + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
        if (aligned + bytes <= reinterpret_cast<std::uintptr_t>(end_)) {
            char* result = next_ + (aligned - at);
            next_ = result + bytes;
            return result;
        }
    }
    return allocateBlock(bytes);
}

void* EDLArena::allocateBlock(std::size_t bytes) {
    // Room for the block's entry first, so that recording it cannot throw
    // once the block is taken; grown by doubling, not one entry at a time.
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(std::max<std::size_t>(16, 2 * blocks_.size()));
    if (bytes > kLargestShared) {
        void* block = ::operator new(bytes);
        blocks_.push_back(block);
        return block;
    }
    void* slab = ::operator new(kSlabBytes);
    blocks_.push_back(slab);
    next_ = static_cast<char*>(slab) + bytes;
    end_ = static_cast<char*>(slab) + kSlabBytes;
    return slab;
}

}  // namespace tovrin::edl
