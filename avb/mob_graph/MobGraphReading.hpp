#pragma once

// How the mob graph and the timeline exports read properties and add frames.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"

namespace tovrin::avb::mobgraph {

inline constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// An `int` as it is, or a `uint` of at most 2147483647; anything else is none.
inline std::optional<std::int32_t> int32Of(const AVBValue* value) {
    if (!value) return std::nullopt;
    if (auto i = value->asInt()) return i;
    if (auto u = value->asUInt(); u && *u <= static_cast<std::uint64_t>(kInt32Max))
        return static_cast<std::int32_t>(*u);
    return std::nullopt;
}
inline std::optional<std::int32_t> int32Of(const AVBPropertyMap& map, std::string_view key) {
    return int32Of(map.find(key));
}

// A reference that names an object: a `ref` other than 0.
inline std::optional<std::uint32_t> refOf(const AVBPropertyMap& map, std::string_view key) {
    const auto ref = refValue(map, key);
    if (!ref || *ref == 0) return std::nullopt;
    return ref;
}

// A `string` of any form that is not empty, as stored.
inline std::optional<std::string> nameOf(const AVBPropertyMap& map, std::string_view key) {
    const auto text = textValue(map, key);
    if (!text || text->empty()) return std::nullopt;
    return std::string(*text);
}

inline const std::vector<AVBPropertyMap>* rowsOf(const AVBPropertyMap& map) {
    return listValue(map, "tracks");
}

// Frame sums that the text does not say wrap stay at the Int32 bounds.
inline std::int32_t saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, kInt32Min, kInt32Max));
}
inline std::int32_t addSaturating(std::int32_t a, std::int64_t b) {
    return saturate(static_cast<std::int64_t>(a) + b);
}
// Sums that the text says wrap, through unsigned 32-bit arithmetic.
inline std::int32_t addWrapping(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// A breadth-first walk over chunk indices that looks at each index once and
// at no more than `limit` distinct ones; the queue is still drained.
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t limit) : limit_(limit) {}
    void push(std::uint32_t index) { queue_.push_back(index); }
    // The next index to look at; none once the queue is empty.
    std::optional<std::uint32_t> next() {
        while (head_ < queue_.size()) {
            const std::uint32_t index = queue_[head_++];
            if (!visited_.insert(index).second || visited_.size() > limit_) continue;
            return index;
        }
        return std::nullopt;
    }

private:
    std::vector<std::uint32_t> queue_;
    std::size_t head_ = 0;
    std::size_t limit_;
    std::unordered_set<std::uint32_t> visited_;
};

// A count of steps that one operation may take, so that walks whose depth
// limits still allow an exponential number of paths end in linear time.
class WorkBudget {
public:
    explicit WorkBudget(std::uint32_t chunkCount) : left_(4 * static_cast<std::uint64_t>(chunkCount) + 4096) {}
    // False once the budget is spent.
    bool take() noexcept {
        if (left_ == 0) return false;
        --left_;
        return true;
    }
    bool spent() const noexcept { return left_ == 0; }

private:
    std::uint64_t left_;
};

}  // namespace tovrin::avb::mobgraph
