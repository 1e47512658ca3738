/*
 * Looks up objects, track rows and children in a bin by number, and turns a number that is out of
 * range into null or an empty list.
 */
#include "Tovrin/model/BinAccess.hpp"

#include <exception>

#include "avb/AVBLevel.hpp"

namespace tovrin::BinAccess {

const avb::AVBChunk* object(const avb::Kelmar& bin, std::uint32_t index) {
    const auto& chunks = bin.chunks();
    // Object numbers start at 1, so object 1 is `chunks[0]` and 0 names nothing. With 10 chunks,
    // 10 is the last number accepted.
    if (index == 0 || index > chunks.size()) return nullptr;
    return &chunks[index - 1];
}

std::string classCode(const avb::AVBChunk& object) {
    return object.classId.text();
}

const avb::AVBPropertyMap* trackRow(const avb::Kelmar& bin, std::uint32_t parent, std::int64_t trackIndex) {
    const avb::AVBChunk* owner = object(bin, parent);
    if (!owner || trackIndex < 0) return nullptr;
    const auto* tracks = avb::listValue(owner->properties, "tracks");
    if (!tracks || static_cast<std::uint64_t>(trackIndex) >= tracks->size()) return nullptr;
    return &(*tracks)[static_cast<std::size_t>(trackIndex)];
}

std::vector<std::uint32_t> trackChildren(const avb::Kelmar& bin, std::uint32_t parent, std::int64_t trackIndex) {
    const avb::AVBPropertyMap* row = trackRow(bin, parent, trackIndex);
    if (!row) return {};
    return avb::referencesInProperties(*row);
}

std::vector<avb::TreeChild> objectChildren(avb::Kelmar& bin, std::uint32_t index) {
    if (!object(bin, index)) return {};
    try {
        // A throw while the children are read becomes an empty list, so callers cannot tell a
        // failed read from an object without children.
        return bin.treeChildren(index);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tovrin::BinAccess
