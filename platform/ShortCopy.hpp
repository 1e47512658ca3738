#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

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

// The bytes a std::string keeps in its own room, without an allocation.
inline constexpr std::size_t kShortStringRoom = 15;

// std::string(text) for a text of at most kShortStringRoom bytes, made at the
// room's constant size and copied in fixed-size pieces: nearly every name,
// key and reel of a list is that short, and a copy of variable length costs
// a call of its own for each. It is cut to size before the bytes go in,
// while its size and room are still known here: cut after them, it would be
// read back, as the copy might have changed it. The copy writes only the
// text's own bytes, so the end the cut marks stays. Inlined: made apart, its
// call costs as much as the copy.
[[gnu::always_inline]] inline std::string shortString(std::string_view text) {
    std::string result(kShortStringRoom, '\0');
    result.resize(text.size());
    copyShort(result.data(), text.data(), text.size());
    return result;
}

// std::string(text), made as shortString when it fits in the room.
inline std::string stringOf(std::string_view text) {
    return text.size() <= kShortStringRoom ? shortString(text) : std::string(text);
}

}  // namespace tovrin::platform
