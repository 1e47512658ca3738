// Document access: lazy chunk decode, track rows, tree children, property
// references and MobID matches.
#include <algorithm>

#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin::avb {

// Object indices are 1-based: with three stored chunks, 1 to 3 map to slots 0 to 2, while 0 and 4
// give nullptr.
AVBChunk* Kelmar::storedChunk(std::uint32_t index) noexcept {
    if (index == 0 || index > chunks_.size()) return nullptr;
    return &chunks_[index - 1];
}

const AVBChunk* Kelmar::storedChunk(std::uint32_t index) const noexcept {
    if (index == 0 || index > chunks_.size()) return nullptr;
    return &chunks_[index - 1];
}

// Hands out an object only after decode has run on it, so the methods below read properties
// through here instead of from chunks_. That call works on the stored chunk, which is why this
// method is not const. An index outside the stored range throws.
const AVBChunk& Kelmar::chunk(std::uint32_t index) {
    AVBChunk* stored = storedChunk(index);
    if (!stored) throw AVBError::missingChunk(index);
    decode(*stored);
    return *stored;
}

// The result refers into the parent chunk's own properties, so it holds only while they stay
// unchanged.
const AVBPropertyMap& Kelmar::trackRow(std::uint32_t index, std::int64_t trackIndex) {
    const AVBChunk& parent = chunk(index);
    const auto* tracks = listValue(parent.properties, "tracks");
    // Track positions are zero-based, unlike object indices: with 2 rows, 0 and 1 pass, and 2 or
    // -1 throws.
    if (!tracks || trackIndex < 0 || static_cast<std::uint64_t>(trackIndex) >= tracks->size())
        throw AVBError::invalidPropertyValue("track " + std::to_string(trackIndex) + " missing on #" +
                                             std::to_string(index));
    return (*tracks)[static_cast<std::size_t>(trackIndex)];
}

std::vector<TreeChild> Kelmar::treeChildren(std::uint32_t index) {
    const AVBChunk& parent = chunk(index);
    std::vector<TreeChild> children;
    if (const auto* tracks = listValue(parent.properties, "tracks")) {
        children.reserve(tracks->size());
        for (std::size_t i = 0; i < tracks->size(); ++i)
            children.push_back(TreeChild::track(index, static_cast<std::int64_t>(i)));
    }
    // References inside the rows are kept out here because each row is already a child of its own;
    // trackTreeChildren lists them one level down.
    static const std::set<std::string, std::less<>> withoutTracks = {"tracks"};
    for (auto ref : referencesInProperties(parent.properties, withoutTracks)) children.push_back(TreeChild::chunk(ref));
    return children;
}

std::vector<TreeChild> Kelmar::trackTreeChildren(std::uint32_t index, std::int64_t trackIndex) {
    std::vector<TreeChild> children;
    for (auto ref : referencesInProperties(trackRow(index, trackIndex))) children.push_back(TreeChild::chunk(ref));
    return children;
}

std::vector<std::uint32_t> Kelmar::propertyRefs(const TreeSelection& owner, std::string_view key) {
    const AVBPropertyMap* map = nullptr;
    // An owner that no longer resolves yields an empty list instead of an error. Owners that are
    // neither an object nor a track leave map null and end the same way.
    try {
        if (auto c = owner.asChunk())
            map = &chunk(c->index).properties;
        else if (auto t = owner.asTrack())
            map = &trackRow(t->parent, t->trackIndex);
    } catch (const AVBError&) {
        map = nullptr;
    }
    if (!map) return {};
    const AVBValue* value = map->find(key);
    if (!value) return {};
    if (const auto* rows = value->asList()) {
        // One collector spans all rows, while scratch is emptied per row so that earlier
        // references are not added again.
        AVBUniqueIndices result;
        std::vector<std::uint32_t> scratch;
        for (const auto& row : *rows) {
            scratch.clear();
            row.appendReferences(scratch);
            result.addAll(scratch);
        }
        return result.take();
    }
    if (value->asRefs() || value->asRef()) return value->references();
    return {};
}

std::vector<std::uint32_t> Kelmar::mobMatches(std::string_view key, std::optional<std::uint32_t> excluding) {
    if (key.empty()) return {};
    std::vector<std::pair<std::uint32_t, int>> kept;
    // Iterates by reference so that decoding lands in chunks_ itself. A search visits every
    // object, and the excluded one is skipped before it is decoded.
    for (auto& stored : chunks_) {
        if (excluding && stored.index == *excluding) continue;
        decode(stored);
        const auto chunkKey = AVBMobID::key(stored.properties);
        if (chunkKey && *chunkKey == key) kept.emplace_back(stored.index, AVBMobID::matchRank(stored));
    }
    // Higher rank comes first and ties go by lower index: (3, rank 1), (7, rank 2), (5, rank 2)
    // come out as 5, 7, 3.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::vector<std::uint32_t> result;
    result.reserve(kept.size());
    for (const auto& [index, rank] : kept) result.push_back(index);
    return result;
}

std::vector<std::uint32_t> Kelmar::mobMatchesOfProperties(const AVBPropertyMap& properties,
                                                          std::optional<std::uint32_t> excluding) {
    const auto key = AVBMobID::key(properties);
    if (!key) return {};
    return mobMatches(*key, excluding);
}

std::vector<std::uint32_t> Kelmar::referencedIndices(std::uint32_t index) {
    AVBUniqueIndices result;
    result.addAll(chunk(index).references());
    return result.take();
}

}  // namespace tovrin::avb
