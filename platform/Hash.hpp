#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <type_traits>

// Hashing of the toolkits' value types, in one place: a streaming hasher that
// hashes a value by the bytes it holds (so equal values from different
// buffers hash alike), and the combine step for std::hash specialisations
// built from their members' hashes. Neither is for anything stored or
// compared across runs.
namespace tovrin::platform {

// 64-bit FNV-1a.
class Hasher {
public:
    void feed(const void* bytes, std::size_t count) noexcept {
        const auto* p = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < count; ++i) state_ = (state_ ^ p[i]) * 0x100000001B3ull;
    }
    void feed(std::span<const std::uint8_t> bytes) noexcept { feed(bytes.data(), bytes.size()); }
    // The length goes first, so that "ab"+"c" and "a"+"bc" differ.
    void feedText(std::string_view text) noexcept {
        feedInteger(text.size());
        feed(text.data(), text.size());
    }
    // Any integer as its 8 little-endian bytes, whatever its width.
    void feedInteger(std::uint64_t value) noexcept {
        for (int i = 0; i < 8; ++i) state_ = (state_ ^ ((value >> (8 * i)) & 0xFFu)) * 0x100000001B3ull;
    }
    // The object representation of a value without padding (a double, an
    // enumeration): equal values feed equal bytes.
    template <typename T>
    requires std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>
    void feedPlain(const T& value) noexcept { feed(&value, sizeof value); }
    void feedPlain(double value) noexcept {
        // +0.0 and -0.0 compare equal, so they must hash alike.
        if (value == 0.0) value = 0.0;
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        feedInteger(bits);
    }

    std::size_t result() const noexcept { return static_cast<std::size_t>(state_); }

private:
    std::uint64_t state_ = 0xCBF29CE484222325ull;
};

// Folds the std::hash of `value` into `seed` (the boost recipe with the
// 64-bit golden-ratio constant).
template <typename T>
void hashCombine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

template <typename... T>
std::size_t hashValues(const T&... values) {
    std::size_t seed = 0;
    (hashCombine(seed, values), ...);
    return seed;
}

}  // namespace tovrin::platform
