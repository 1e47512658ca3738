#include "aaf/AAFPropertyMap.hpp"

#include <algorithm>

#include "aaf/AAFError.hpp"

namespace tovrin::aaf {

namespace {

bool pidLess(const AAFProperty& a, const AAFProperty& b) noexcept {
    return a.pid < b.pid;
}

}  // namespace

AAFPropertyMap::AAFPropertyMap(std::vector<AAFProperty> properties) : entries_(std::move(properties)) {
    // Writers list pids in ascending or, as the AAF reference library does,
    // descending order; only other orders pay for a sort. The sort is stable,
    // so duplicates stay in stream order and the last of each run is kept.
    const std::size_t n = entries_.size();
    bool ascending = true;
    bool descending = true;
    for (std::size_t i = 1; i < n; ++i) {
        ascending = ascending && entries_[i - 1].pid < entries_[i].pid;
        descending = descending && entries_[i - 1].pid > entries_[i].pid;
    }
    if (ascending) return;
    if (descending) {
        std::reverse(entries_.begin(), entries_.end());
        return;
    }
    if (n <= 16) {
        // Insertion sort: stable, and no buffer for the handful an object holds.
        for (std::size_t i = 1; i < n; ++i) {
            AAFProperty moving = std::move(entries_[i]);
            std::size_t hole = i;
            while (hole > 0 && entries_[hole - 1].pid > moving.pid) {
                entries_[hole] = std::move(entries_[hole - 1]);
                --hole;
            }
            entries_[hole] = std::move(moving);
        }
    } else {
        std::stable_sort(entries_.begin(), entries_.end(), pidLess);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        bool lastOfRun = i + 1 == n || entries_[i + 1].pid != entries_[i].pid;
        if (!lastOfRun) continue;
        if (kept != i) entries_[kept] = std::move(entries_[i]);
        ++kept;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
}

std::vector<AAFProperty>::iterator AAFPropertyMap::lowerBound(std::uint16_t pid) noexcept {
    return std::lower_bound(entries_.begin(), entries_.end(), pid,
                            [](const AAFProperty& p, std::uint16_t key) { return p.pid < key; });
}

const AAFProperty* AAFPropertyMap::find(std::uint16_t pid) const noexcept {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), pid,
                               [](const AAFProperty& p, std::uint16_t key) { return p.pid < key; });
    return it != entries_.end() && it->pid == pid ? &*it : nullptr;
}

const AAFProperty& AAFPropertyMap::at(std::uint16_t pid) const {
    if (const AAFProperty* found = find(pid)) return *found;
    throw AAFError::propertyNotFound(pid);
}

void AAFPropertyMap::set(AAFProperty property) {
    auto it = lowerBound(property.pid);
    if (it != entries_.end() && it->pid == property.pid) {
        *it = std::move(property);
    } else {
        entries_.insert(it, std::move(property));
    }
}

bool AAFPropertyMap::erase(std::uint16_t pid) noexcept {
    auto it = lowerBound(pid);
    if (it == entries_.end() || it->pid != pid) return false;
    entries_.erase(it);
    return true;
}

}  // namespace tovrin::aaf
