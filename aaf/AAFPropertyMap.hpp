#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "aaf/AAFProperty.hpp"

namespace tovrin::aaf {

// An object's properties keyed by pid: one vector kept sorted by pid, so a
// lookup is a binary search, iteration runs in pid order (the order a
// "properties" stream is written in) and an object costs no node per
// property. Each property's own `pid` is its key.
class AAFPropertyMap {
public:
    using const_iterator = std::vector<AAFProperty>::const_iterator;

    AAFPropertyMap() = default;
    // Properties in any order; of two with the same pid the later one stays.
    explicit AAFPropertyMap(std::vector<AAFProperty> properties);

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }

    const AAFProperty* find(std::uint16_t pid) const noexcept;
    bool contains(std::uint16_t pid) const noexcept { return find(pid) != nullptr; }
    // Throws AAFError::propertyNotFound(pid) when there is none.
    const AAFProperty& at(std::uint16_t pid) const;

    // Stores the property under its pid, replacing one that is there.
    void set(AAFProperty property);
    // Stores the property under `pid`; its own pid becomes `pid`, so the map
    // key and the pid an encoder writes never disagree.
    void set(std::uint16_t pid, AAFProperty property) {
        property.pid = pid;
        set(std::move(property));
    }
    // Removes the pid's property; false when there was none.
    bool erase(std::uint16_t pid) noexcept;
    void clear() noexcept { entries_.clear(); }

    friend bool operator==(const AAFPropertyMap&, const AAFPropertyMap&) = default;

private:
    std::vector<AAFProperty>::iterator lowerBound(std::uint16_t pid) noexcept;
    std::vector<AAFProperty> entries_;
};

}  // namespace tovrin::aaf
