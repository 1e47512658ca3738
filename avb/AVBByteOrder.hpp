#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tovrin::avb {

// The byte order of one bin file; every multi-byte number of the file follows it.
enum class AVBByteOrder { little, big };

template <typename Word>
constexpr Word byteSwapped(Word v) noexcept {
    Word out = 0;
    for (std::size_t i = 0; i < sizeof(Word); ++i) out = static_cast<Word>((out << 8) | ((v >> (8 * i)) & 0xFF));
    return out;
}

// The unsigned number of Word's width stored at `p` in the file's order; the
// caller has checked that its bytes are there. One load and a byte swap when
// the file's order is not the machine's: compilers do not merge the
// byte-by-byte form of every width. The reader's fixed-width reads and the
// per-object framing of a bin both go through it.
template <typename Word>
inline Word loadOrdered(const std::uint8_t* p, AVBByteOrder order) noexcept {
    static_assert(std::is_unsigned_v<Word>);
    Word v;
    std::memcpy(&v, p, sizeof(Word));
    const bool fileIsLittle = order == AVBByteOrder::little;
    if (fileIsLittle != (std::endian::native == std::endian::little)) v = byteSwapped(v);
    return v;
}

// The four class-code bytes stored at `p`, in text order: a little-endian
// file stores them reversed.
inline std::array<std::uint8_t, 4> classCodeBytesAt(const std::uint8_t* p, AVBByteOrder order) noexcept {
    if (order == AVBByteOrder::little) return {p[3], p[2], p[1], p[0]};
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace tovrin::avb
