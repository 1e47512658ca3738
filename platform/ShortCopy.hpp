#pragma once

#include <cstddef>
#include <cstring>

namespace tovrin::platform {

// Copies `n` bytes, at most 32, as two pieces of the widest fixed size that
// fits, the second ending where the text ends and overlapping the first
// (overlapping bytes are written twice, alike). The many short names and
// tokens of a file then take no call to a copy routine of variable length.
// `to` and `from` must not overlap.
inline void copyShort(void* to, const void* from, std::size_t n) noexcept {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    if (n >= 16) {
        std::memcpy(out, in, 16);
        std::memcpy(out + n - 16, in + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(out, in, 8);
        std::memcpy(out + n - 8, in + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + n - 4, in + n - 4, 4);
    } else if (n != 0) {
        out[0] = in[0];
        out[n / 2] = in[n / 2];
        out[n - 1] = in[n - 1];
    }
}

}  // namespace tovrin::platform
