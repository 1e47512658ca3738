#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBValue.hpp"

// Rewriting the chunk references held in values when objects are removed
// from or put back into a bin. 0 means "no object" and always stays 0.
// `f` gives the new number of a non-zero reference; it is called directly (a
// template, not a std::function), as a bin's every reference goes through it.
namespace tovrin::avb {

template <typename F>
bool remapRefsInPlace(AVBPropertyMap& properties, const F& f);

// Every non-zero reference r becomes f(r), through `refs` entries, `list`
// rows and `dict` maps; none when no reference changed (nothing is copied then).
template <typename F>
std::optional<AVBValue> remappedRefs(const AVBValue& value, const F& f) {
    switch (value.kind()) {
        case AVBValue::Kind::ref: {
            const std::uint32_t r = *value.asRef();
            if (r == 0) return std::nullopt;
            const std::uint32_t mapped = f(r);
            if (mapped == r) return std::nullopt;
            return AVBValue::ref(mapped);
        }
        case AVBValue::Kind::refs: {
            const auto& entries = *value.asRefs();
            std::vector<std::uint32_t> out;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const std::uint32_t r = entries[i];
                const std::uint32_t mapped = r == 0 ? 0 : f(r);
                if (mapped != r && out.empty()) out.assign(entries.begin(), entries.end());
                if (!out.empty()) out[i] = mapped;
            }
            if (out.empty()) return std::nullopt;
            return AVBValue::refs(std::move(out));
        }
        case AVBValue::Kind::list: {
            const auto& rows = *value.asList();
            std::vector<AVBPropertyMap> out;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                AVBPropertyMap row = rows[i];
                if (!remapRefsInPlace(row, f)) continue;
                if (out.empty()) out.assign(rows.begin(), rows.end());
                out[i] = std::move(row);
            }
            if (out.empty()) return std::nullopt;
            return AVBValue::list(std::move(out));
        }
        case AVBValue::Kind::dict: {
            AVBPropertyMap map = *value.asDict();
            if (!remapRefsInPlace(map, f)) return std::nullopt;
            return AVBValue::dict(std::move(map));
        }
        default:
            return std::nullopt;
    }
}

// As `remappedRefs`, giving the value itself when nothing changed.
template <typename F>
AVBValue remapRefs(const AVBValue& value, const F& f) {
    auto changed = remappedRefs(value, f);
    return changed ? std::move(*changed) : value;
}

// Rewrites every value of the map in place; true when anything changed.
template <typename F>
bool remapRefsInPlace(AVBPropertyMap& properties, const F& f) {
    return properties.transformValues([&](const AVBValue& value) { return remappedRefs(value, f); });
}

// Asks for every cache line of a map's values ahead of a walk over many
// chunks: in a bin larger than the cache each would stall in turn otherwise.
inline void prefetchValues(const AVBPropertyMap& properties) {
    constexpr std::size_t kCacheLine = 64;
    if (properties.empty()) return;
    const auto* first = reinterpret_cast<const char*>(&(*properties.begin()).second);
    const char* last = first + properties.size() * sizeof(AVBValue) - 1;
    for (const char* line = first; line <= last; line += kCacheLine) __builtin_prefetch(line);
    __builtin_prefetch(last);
}

// A chunk is re-inserted at k: references r >= k become r + 1.
AVBValue shiftRefsUp(const AVBValue& value, std::uint32_t k);
// The chunk at k is removed: a reference to k becomes 0 (a `refs` entry stays
// in place as 0), references r > k become r - 1.
AVBValue shiftRefsDown(const AVBValue& value, std::uint32_t k);

// The number of `index` once every index of `removed` (ascending, unique) is
// gone: none when it is itself removed.
std::optional<std::uint32_t> renumberedIndex(std::uint32_t index, const std::vector<std::uint32_t>& removed);

}  // namespace tovrin::avb
