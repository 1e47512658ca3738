#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tovrin::aaf {

// A small streaming hasher (64-bit FNV-1a) for the toolkit's value types, so
// that a value hashes by what it holds: two identifiers with the same bytes
// hash alike whatever buffers they came from.
class AAFHasher {
public:
    void feed(std::span<const std::uint8_t> bytes) noexcept {
        for (std::uint8_t b : bytes) state_ = (state_ ^ b) * 0x100000001B3ull;
    }
    void feed(std::string_view text) noexcept {
        for (char c : text) state_ = (state_ ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ull;
    }
    // Integers are fed as their 8 little-endian bytes, whatever their width.
    void feed(std::uint64_t value) noexcept {
        for (int i = 0; i < 8; ++i) state_ = (state_ ^ ((value >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    }
    std::size_t result() const noexcept { return static_cast<std::size_t>(state_); }

private:
    std::uint64_t state_ = 0xCBF29CE484222325ull;
};

}  // namespace tovrin::aaf
