/*
 * Holds the two value types that identify places in the object tree. TreeChild names a row that
 * can be listed, and TreeSelection names what is shown, with fromChild leading from the first to
 * the second. Both wrap a variant built through static factories and read through accessors that
 * return null for the other cases. The hash specialisations at the end let both serve as keys in
 * unordered containers.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace tovrin::avb {

// One child row of the object tree: an object, or a row of an object's "tracks".
struct TreeChild {
    struct Chunk {
        std::uint32_t index = 0;
        friend bool operator==(const Chunk&, const Chunk&) = default;
    };
    // parent is the index of the object that owns the row; trackIndex is the row's zero-based
    // place in its "tracks" list.
    struct Track {
        std::uint32_t parent = 0;
        std::int64_t trackIndex = 0;
        friend bool operator==(const Track&, const Track&) = default;
    };

    static TreeChild chunk(std::uint32_t index) { return TreeChild{Chunk{index}}; }
    static TreeChild track(std::uint32_t parent, std::int64_t trackIndex) {
        return TreeChild{Track{parent, trackIndex}};
    }

    std::variant<Chunk, Track> value;

    const Chunk* asChunk() const noexcept { return std::get_if<Chunk>(&value); }
    const Track* asTrack() const noexcept { return std::get_if<Track>(&value); }
    std::size_t hashValue() const noexcept;

    friend bool operator==(const TreeChild&, const TreeChild&) = default;
};

// What the browser shows: an object, a track row, the objects referenced by
// one property of another selection, or the objects that share a MobID.
class TreeSelection {
public:
    struct Chunk {
        std::uint32_t index = 0;
    };
    struct Track {
        std::uint32_t parent = 0;
        std::int64_t trackIndex = 0;
    };
    struct PropertyRefs {
        // A class cannot hold itself by value, so the owner sits behind a pointer. Being const, it
        // can be shared by copies of the selection. hashValue and operator== dereference it
        // without a null check, so it must be set.
        std::shared_ptr<const TreeSelection> owner;
        std::string key;
    };
    struct MobMatches {
        std::string key;
    };

    static TreeSelection chunk(std::uint32_t index) { return TreeSelection(Chunk{index}); }
    static TreeSelection track(std::uint32_t parent, std::int64_t trackIndex) {
        return TreeSelection(Track{parent, trackIndex});
    }
    // Moves the owner into a new shared object, so the pointer is set from the start. Owners can
    // nest: the owner of a property selection may itself be one.
    static TreeSelection propertyRefs(TreeSelection owner, std::string key) {
        return TreeSelection(PropertyRefs{std::make_shared<const TreeSelection>(std::move(owner)), std::move(key)});
    }
    static TreeSelection mobMatches(std::string key) { return TreeSelection(MobMatches{std::move(key)}); }
    static TreeSelection fromChild(const TreeChild& child);

    const Chunk* asChunk() const noexcept { return std::get_if<Chunk>(&value_); }
    const Track* asTrack() const noexcept { return std::get_if<Track>(&value_); }
    const PropertyRefs* asPropertyRefs() const noexcept { return std::get_if<PropertyRefs>(&value_); }
    const MobMatches* asMobMatches() const noexcept { return std::get_if<MobMatches>(&value_); }
    // Follows the order of Storage: 0 object, 1 track, 2 property references, 3 MobID matches.
    // Hashing and equality both start from it.
    std::size_t caseNumber() const noexcept { return value_.index(); }

    std::size_t hashValue() const noexcept;
    friend bool operator==(const TreeSelection& a, const TreeSelection& b);

private:
    using Storage = std::variant<Chunk, Track, PropertyRefs, MobMatches>;
    // Private, and it suppresses the default constructor, so new selections come from the
    // factories and an empty one cannot be made.
    explicit TreeSelection(Storage s) : value_(std::move(s)) {}
    Storage value_;
};

}  // namespace tovrin::avb

template <>
struct std::hash<tovrin::avb::TreeChild> {
    std::size_t operator()(const tovrin::avb::TreeChild& c) const noexcept { return c.hashValue(); }
};
template <>
struct std::hash<tovrin::avb::TreeSelection> {
    std::size_t operator()(const tovrin::avb::TreeSelection& s) const noexcept { return s.hashValue(); }
};
