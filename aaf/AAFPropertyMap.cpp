#include "aaf/AAFPropertyMap.hpp"

#include <algorithm>

#include "aaf/AAFError.hpp"

namespace tovrin::aaf {

namespace {

bool pidLess(const AAFProperty& a, const AAFProperty& b) noexcept {
    return a.pid < b.pid;
}

// Sorts [first, first + n) by pid and moves the last property of each pid to
// the front; how many are kept.
std::size_t sortByPid(AAFProperty* first, std::size_t n) {
    // Writers list pids in ascending or, as the AAF reference library does,
    // descending order; only other orders pay for a sort. The sort is stable,
    // so duplicates stay in stream order and the last of each run is kept.
    std::size_t rising = 1;
    while (rising < n && first[rising - 1].pid < first[rising].pid) ++rising;
    if (rising >= n) return n;
    std::size_t falling = 1;
    while (falling < n && first[falling - 1].pid > first[falling].pid) ++falling;
    if (falling >= n) {
        std::reverse(first, first + n);
        return n;
    }
    if (n <= 16) {
        // Insertion sort: stable, and no buffer for the handful an object holds.
        for (std::size_t i = 1; i < n; ++i) {
            AAFProperty moving = std::move(first[i]);
            std::size_t hole = i;
            while (hole > 0 && first[hole - 1].pid > moving.pid) {
                first[hole] = std::move(first[hole - 1]);
                --hole;
            }
            first[hole] = std::move(moving);
        }
    } else {
        std::stable_sort(first, first + n, pidLess);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        bool lastOfRun = i + 1 == n || first[i + 1].pid != first[i].pid;
        if (!lastOfRun) continue;
        if (kept != i) first[kept] = std::move(first[i]);
        ++kept;
    }
    return kept;
}

}  // namespace

std::vector<AAFProperty>& AAFPropertyArena::addBlock(std::size_t count) {
    // Blocks double up to their full size, so that a small file keeps
    // small blocks.
    const std::size_t previous = blocks_.empty() ? kFirstBlockSize / 2 : blocks_.back().capacity();
    blocks_.emplace_back().reserve(std::max(count, std::min(kBlockSize, 2 * previous)));
    return blocks_.back();
}

AAFPropertyMap::AAFPropertyMap(std::vector<AAFProperty> properties) : entries_(std::move(properties)) {
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(sortByPid(entries_.data(), entries_.size())),
                   entries_.end());
}

std::size_t AAFPropertyMap::keepLastByPid(std::vector<AAFProperty>& run, std::size_t begin) {
    const std::size_t count = run.size() - begin;
    const std::size_t kept = sortByPid(run.data() + begin, count);
    if (kept != count) run.erase(run.begin() + static_cast<std::ptrdiff_t>(begin + kept), run.end());
    return kept;
}

void AAFPropertyMap::own() {
    if (!arena_) return;
    entries_.assign(view_, view_ + viewSize_);
    arena_.reset();
    view_ = nullptr;
    viewSize_ = 0;
}

std::vector<AAFProperty>::iterator AAFPropertyMap::lowerBound(std::uint16_t pid) noexcept {
    return std::lower_bound(entries_.begin(), entries_.end(), pid,
                            [](const AAFProperty& p, std::uint16_t key) { return p.pid < key; });
}

const AAFProperty* AAFPropertyMap::find(std::uint16_t pid) const noexcept {
    auto it =
        std::lower_bound(begin(), end(), pid, [](const AAFProperty& p, std::uint16_t key) { return p.pid < key; });
    return it != end() && it->pid == pid ? it : nullptr;
}

const AAFProperty& AAFPropertyMap::at(std::uint16_t pid) const {
    if (const AAFProperty* found = find(pid)) return *found;
    throw AAFError::propertyNotFound(pid);
}

void AAFPropertyMap::set(AAFProperty property) {
    own();
    auto it = lowerBound(property.pid);
    if (it != entries_.end() && it->pid == property.pid) {
        *it = std::move(property);
    } else {
        entries_.insert(it, std::move(property));
    }
}

bool AAFPropertyMap::erase(std::uint16_t pid) {
    if (!find(pid)) return false;
    own();
    entries_.erase(lowerBound(pid));
    return true;
}

void AAFPropertyMap::clear() noexcept {
    entries_.clear();
    arena_.reset();
    view_ = nullptr;
    viewSize_ = 0;
}

bool operator==(const AAFPropertyMap& a, const AAFPropertyMap& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace tovrin::aaf
