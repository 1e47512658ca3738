#pragma once

// Live and peak heap bytes, counted by replacing the global allocation
// functions while `counting` is on (only during a memory measurement, so the
// timed runs pay one untaken branch per allocation). Include it in exactly
// one file of a benchmark program. Unlike the resident-set mark, the peak does
// not depend on what earlier cases left in the allocator's free lists.
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace tovrin::bench::heap {
inline bool counting = false;
inline std::ptrdiff_t live = 0;
inline std::ptrdiff_t peak = 0;

// A block the allocator gave (null when it gave none), counted.
inline void* taken(void* p) {
    if (!p) throw std::bad_alloc();
    if (counting) {
        live += static_cast<std::ptrdiff_t>(malloc_usable_size(p));
        if (live > peak) peak = live;
    }
    return p;
}
}  // namespace tovrin::bench::heap

// Kept out of line: inlined, GCC would pair `free` with `new` at each call site
// and warn of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    return tovrin::bench::heap::taken(std::malloc(size ? size : 1));
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (!p) return;
    if (tovrin::bench::heap::counting) tovrin::bench::heap::live -= static_cast<std::ptrdiff_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
// Types aligned past what malloc gives (records of one cache line) come
// through these, and count the same.
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    return tovrin::bench::heap::taken(std::aligned_alloc(align, size ? (size + align - 1) / align * align : align));
}
void operator delete(void* p, std::align_val_t) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    operator delete(p);
}
