#include "edl/EDLStorage.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

namespace tovrin::edl {

EDLArena::~EDLArena() {
    for (void* block : blocks_) ::operator delete(block);
}

void* EDLArena::do_allocate(std::size_t bytes, std::size_t alignment) {
    if (bytes == 0) bytes = 1;
    if (alignment > alignof(std::max_align_t)) throw std::bad_alloc();
    if (bytes <= largestShared && next_) {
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
    if (bytes > largestShared) {
        void* block = ::operator new(bytes);
        blocks_.push_back(block);
        return block;
    }
    void* slab = ::operator new(slabBytes);
    blocks_.push_back(slab);
    next_ = static_cast<char*>(slab) + bytes;
    end_ = static_cast<char*>(slab) + slabBytes;
    return slab;
}

}  // namespace tovrin::edl
