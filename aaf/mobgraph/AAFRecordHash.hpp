#pragma once

#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Hash.hpp"

// Hashing of the mob graph's and the exports' plain records, field by field
// in declaration order: a text as its length and bytes, a number as 64 bits,
// an optional as a presence flag and its value, a list or map as its count
// and its elements. Each record adds a `feed` overload of its own.
namespace tovrin::aaf::recordhash {

inline void feed(platform::Hasher& h, std::string_view text) noexcept {
    h.feedText(text);
}
inline void feed(platform::Hasher& h, const std::string& text) noexcept {
    feed(h, std::string_view(text));
}
inline void feed(platform::Hasher& h, const char* text) noexcept {
    feed(h, std::string_view(text));
}
inline void feed(platform::Hasher& h, std::int64_t value) noexcept {
    h.feedInteger(static_cast<std::uint64_t>(value));
}
inline void feed(platform::Hasher& h, std::int32_t value) noexcept {
    feed(h, std::int64_t{value});
}
inline void feed(platform::Hasher& h, bool value) noexcept {
    h.feedInteger(value ? 1u : 0u);
}
inline void feed(platform::Hasher& h, double value) noexcept {
    h.feedPlain(value);
}

template <class T>
void feed(platform::Hasher& h, const std::optional<T>& value) noexcept;
template <class T>
void feed(platform::Hasher& h, const std::vector<T>& values) noexcept;
template <class K, class V>
void feed(platform::Hasher& h, const std::map<K, V>& values) noexcept;

template <class T>
void feed(platform::Hasher& h, const std::optional<T>& value) noexcept {
    feed(h, value.has_value());
    if (value) feed(h, *value);
}
template <class T>
void feed(platform::Hasher& h, const std::vector<T>& values) noexcept {
    feed(h, static_cast<std::int64_t>(values.size()));
    for (const T& value : values) feed(h, value);
}
template <class K, class V>
void feed(platform::Hasher& h, const std::map<K, V>& values) noexcept {
    feed(h, static_cast<std::int64_t>(values.size()));
    for (const auto& [key, value] : values) {
        feed(h, key);
        feed(h, value);
    }
}

// The hash of fields fed in order.
template <class... Fields>
std::size_t hashOf(const Fields&... fields) noexcept {
    platform::Hasher h;
    (feed(h, fields), ...);
    return h.result();
}

}  // namespace tovrin::aaf::recordhash
