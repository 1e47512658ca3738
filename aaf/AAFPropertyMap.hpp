#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "aaf/AAFProperty.hpp"

namespace tovrin::aaf {

class AAFPropertyMap;

// Properties of many objects in a few large blocks, so that decoding a file
// of tens of thousands of storages does not allocate a vector per object.
// Each object's properties are one contiguous run in one block; blocks never
// move once made. Maps that view a run share the arena; it is never changed
// once the last run is added, so any number of threads may read it.
class AAFPropertyArena {
public:
    AAFPropertyArena() = default;
    AAFPropertyArena(const AAFPropertyArena&) = delete;
    AAFPropertyArena& operator=(const AAFPropertyArena&) = delete;

    // Room for a run of at most `count` properties at the end of a block;
    // append them to the vector returned, and never beyond `count`.
    std::vector<AAFProperty>& reserveRun(std::size_t count) {
        // Inline: a load asks once per object, and the last block nearly always has room.
        if (!blocks_.empty() && blocks_.back().capacity() - blocks_.back().size() >= count) return blocks_.back();
        return addBlock(count);
    }

private:
    std::vector<AAFProperty>& addBlock(std::size_t count);

    static constexpr std::size_t kFirstBlockSize = 64;
    static constexpr std::size_t kBlockSize = 4096;
    std::vector<std::vector<AAFProperty>> blocks_;
};

// An object's properties keyed by pid, sorted by pid, so a lookup is a binary
// search, iteration runs in pid order (the order a "properties" stream is
// written in) and an object costs no node per property. Each property's own
// `pid` is its key.
//
// A map either owns its properties or views a run of an AAFPropertyArena
// that decoding filled; the first change copies such a run into the map.
class AAFPropertyMap {
public:
    using const_iterator = const AAFProperty*;

    AAFPropertyMap() = default;
    // Properties in any order; of two with the same pid the later one stays.
    explicit AAFPropertyMap(std::vector<AAFProperty> properties);
    // How the properties handed to a map are ordered: in any order, or with
    // pids that rise strictly (nothing to sort, no pid twice).
    enum class Order : std::uint8_t { any, rising };
    // The properties appended to `run` (from AAFPropertyArena::reserveRun)
    // since it held `begin` of them, in `order`; of two with the same pid
    // the later one stays.
    AAFPropertyMap(std::shared_ptr<const AAFPropertyArena> arena, std::vector<AAFProperty>& run, std::size_t begin,
                   Order order = Order::any) {
        // Inline: a load makes one map per object, and nearly every run
        // rises; the arena's handle then goes straight into the map.
        const std::size_t kept = order == Order::rising ? run.size() - begin : keepLastByPid(run, begin);
        if (kept == 0) return;
        arena_ = std::move(arena);
        view_ = run.data() + begin;
        viewSize_ = kept;
    }

    std::size_t size() const noexcept { return arena_ ? viewSize_ : entries_.size(); }
    bool empty() const noexcept { return size() == 0; }
    const_iterator begin() const noexcept { return arena_ ? view_ : entries_.data(); }
    const_iterator end() const noexcept { return begin() + size(); }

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
    bool erase(std::uint16_t pid);
    void clear() noexcept;

    friend bool operator==(const AAFPropertyMap& a, const AAFPropertyMap& b);

private:
    // Sorts the run's properties from `begin` by pid and drops all but the
    // last of each pid; how many are left.
    static std::size_t keepLastByPid(std::vector<AAFProperty>& run, std::size_t begin);
    // Takes a copy of the arena's run before a change.
    void own();
    std::vector<AAFProperty>::iterator lowerBound(std::uint16_t pid) noexcept;

    std::vector<AAFProperty> entries_;  // while there is no arena
    std::shared_ptr<const AAFPropertyArena> arena_;
    const AAFProperty* view_ = nullptr;
    std::size_t viewSize_ = 0;
};

}  // namespace tovrin::aaf
