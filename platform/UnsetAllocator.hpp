#pragma once

#include <memory>
#include <new>
#include <utility>

namespace tovrin::platform {

// The standard allocator, but an element a container makes with no value
// (a vector's resize) is left unset rather than value-initialised: for
// tables whose every entry is written before it is read, so that sizing
// them does not write their room twice. Any other construction is the
// standard one.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    UnsetAllocator() noexcept = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        std::construct_at(at, std::forward<Args>(args)...);
    }
};

}  // namespace tovrin::platform
