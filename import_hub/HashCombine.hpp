#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace tovrin::hub {

// Folds the hash of `value` into `seed` (the boost recipe, 64-bit constant).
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

}  // namespace tovrin::hub
