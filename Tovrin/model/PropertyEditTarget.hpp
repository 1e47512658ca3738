#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tovrin {

// Where a bin property edit goes: a property of object `index`, or one key of
// row `trackIndex` of that object's "tracks" list.
struct PropertyEditTarget {
    enum class Kind : std::uint8_t { chunk, track };

    Kind kind = Kind::chunk;
    std::uint32_t index = 0;      // the object, or the track row's parent
    std::int64_t trackIndex = 0;  // only for `track`

    static PropertyEditTarget chunk(std::uint32_t index) { return {Kind::chunk, index, 0}; }
    static PropertyEditTarget track(std::uint32_t parent, std::int64_t trackIndex) {
        return {Kind::track, parent, trackIndex};
    }
    bool isTrack() const noexcept { return kind == Kind::track; }

    friend bool operator==(const PropertyEditTarget& a, const PropertyEditTarget& b) noexcept {
        return a.kind == b.kind && a.index == b.index && (a.kind == Kind::chunk || a.trackIndex == b.trackIndex);
    }
};

}  // namespace tovrin

// The case number first (0 object, 1 track row), then the payload.
template <>
struct std::hash<tovrin::PropertyEditTarget> {
    std::size_t operator()(const tovrin::PropertyEditTarget& target) const noexcept {
        std::size_t h = static_cast<std::size_t>(target.kind);
        auto combine = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        combine(std::hash<std::uint32_t>()(target.index));
        if (target.isTrack()) combine(std::hash<std::int64_t>()(target.trackIndex));
        return h;
    }
};
