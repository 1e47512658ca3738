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
}  // namespace tovrin::bench::heap

// Kept out of line: inlined, GCC would pair `free` with `new` at each call site
// and warn of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    if (tovrin::bench::heap::counting) {
        namespace heap = tovrin::bench::heap;
        heap::live += static_cast<std::ptrdiff_t>(malloc_usable_size(p));
        if (heap::live > heap::peak) heap::peak = heap::live;
    }
    return p;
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
    void* p = std::aligned_alloc(align, size ? (size + align - 1) / align * align : align);
    if (!p) throw std::bad_alloc();
    if (tovrin::bench::heap::counting) {
        namespace heap = tovrin::bench::heap;
        heap::live += static_cast<std::ptrdiff_t>(malloc_usable_size(p));
        if (heap::live > heap::peak) heap::peak = heap::live;
    }
    return p;
}
void operator delete(void* p, std::align_val_t) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    operator delete(p);
}
