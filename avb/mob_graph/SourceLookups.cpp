// From a mob or a MobID key to a source mob and its resolution, the dig for
// a File Package UMID, and the source-file texts of attribute lists.
#include "avb/AVBMobID.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"
#include "platform/MediaPath.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb {

using mobgraph::int32Of;
using mobgraph::refOf;

namespace {

// Gives a mob without a MobID a key of its own, so mob 12 is cached and shown under "#12".
std::string fallbackKey(std::uint32_t index) {
    return "#" + std::to_string(index);
}

}  // namespace

// Hands out a copy, so the caller can change it without touching the cached record.
std::optional<AVBMobGraph::SourceResolve> AVBMobGraph::resolveSourceUnderMob(std::uint32_t mob,
                                                                             std::int32_t mediaKind) {
    if (const SourceResolve* found = resolvedSourceUnderMob(mob, mediaKind)) return *found;
    return std::nullopt;
}

// Remembers the answer for each pair of mob and media kind. A null answer is stored as well, so a
// mob that leads to no source is searched only once. The pointer leads to the record that
// `sources_` shares, and the caller does not own it.
const AVBMobGraph::SourceResolve* AVBMobGraph::resolvedSourceUnderMob(std::uint32_t mob, std::int32_t mediaKind) {
    ensureIndex();
    const auto cacheKey = std::make_pair(mob, mediaKind);
    if (auto known = sourcesUnderMob_.find(cacheKey); known != sourcesUnderMob_.end()) return known->second.get();

    // The entry shares the record that `resolvedSource` keeps.
    const auto resolve = [&]() -> std::shared_ptr<const SourceResolve> {
        const AVBChunk* chunk = find(mob);
        if (!chunk || chunk->classId != "CMPO") return nullptr;
        const auto shared = [&](const std::string& key, std::uint32_t source) {
            // Called for its side effect: it puts the record into `sources_`, which is why the
            // lookup on the next line can use its result unchecked.
            resolvedSource(key, source);
            return sources_.find(std::make_pair(key, source))->second;
        };
        // A source mob is its own answer, whatever media kind was asked for.
        if (int32Of(chunk->properties, "mob_type_id") == 3)
            return shared(AVBMobID::key(chunk->properties).value_or(fallbackKey(mob)), mob);
        const auto* rows = mobgraph::rowsOf(chunk->properties);
        // Only mobs of the other types need their tracks searched, so a mob without a track list
        // ends here with null.
        if (!rows) return nullptr;
        // The first track of the kind whose source has a path; a master's
        // media may be found only through its second or third track (the
        // first one's file not yet made, or kept without a locator).
        for (const std::int32_t kind : {mediaKind, 1, 2}) {
            std::shared_ptr<const SourceResolve> first;
            for (const auto& row : *rows) {
                const auto played = trackSourceMob(row, kind);
                if (!played) continue;
                auto found = shared(played->first, played->second);
                if (found->mediaPath) return found;
                // Keeps the earliest source without a path as the answer in case no track of this
                // kind has one.
                if (!first) first = std::move(found);
            }
            if (first) return first;
        }
        return nullptr;
    };
    auto result = resolve();
    return sourcesUnderMob_.emplace(cacheKey, std::move(result)).first->second.get();
}

// Looks for the source behind one given track and falls back to the search over all tracks when
// the id is absent, the mob is a source mob or no matching track plays the kind. The answer can
// therefore come from a different track than the one asked for.
const AVBMobGraph::SourceResolve* AVBMobGraph::trackSource(std::uint32_t master, std::optional<std::int32_t> trackId,
                                                           std::int32_t mediaKind) {
    ensureIndex();
    const AVBChunk* chunk = trackId ? find(master) : nullptr;
    const bool withTracks = chunk && chunk->classId == "CMPO" && int32Of(chunk->properties, "mob_type_id") != 3;
    if (const auto* rows = withTracks ? mobgraph::rowsOf(chunk->properties) : nullptr) {
        for (const auto& row : *rows) {
            // `trackId` is set whenever the loop runs, so a row without an `index` cannot match
            // it. A matching row of another media kind does not end the loop, since a later row
            // may have the same index.
            if (int32Of(row, "index") != trackId) continue;
            if (const auto played = trackSourceMob(row, mediaKind))
                return &resolvedSource(played->first, played->second);
        }
    }
    return resolvedSourceUnderMob(master, mediaKind);
}

// The key returned is the one the clip carries, not one read from the source mob, and it becomes
// part of the cache key in `resolvedSource`.
std::optional<std::pair<std::string, std::uint32_t>> AVBMobGraph::trackSourceMob(const AVBPropertyMap& row,
                                                                                 std::int32_t mediaKind) {
    const AVBChunk* clipChunk = trackClip(row);
    // A clip without `media_kind_id` counts as kind 0, so it does not answer a request for kind 1
    // or 2.
    if (!clipChunk || int32Of(clipChunk->properties, "media_kind_id").value_or(0) != mediaKind) return std::nullopt;
    auto clipKey = AVBMobID::key(clipChunk->properties);
    if (!clipKey) return std::nullopt;
    const auto source = namedSourceMob(clipChunk->properties);
    if (!source) return std::nullopt;
    return std::pair{std::move(*clipKey), *source};
}

std::optional<AVBMobGraph::SourceResolve> AVBMobGraph::resolveSourceOfProperties(const AVBPropertyMap& properties) {
    const auto key = AVBMobID::key(properties);
    if (!key) return std::nullopt;
    ensureIndex();
    const auto source = namedSourceMob(properties);
    if (!source) return std::nullopt;
    return resolvedSource(*key, *source);
}

// The chunk indexed for the key wins if it is a source mob. If it is something else, such as a
// master under the same key, the first source mob noted in the key's slot is used; a `firstSource`
// of 0 stands for none.
std::optional<std::uint32_t> AVBMobGraph::findSourceMob(std::string_view key) {
    if (auto entry = indexedChunk(key)) {
        const AVBChunk* chunk = find(*entry);
        if (chunk && chunk->classId == "CMPO" && int32Of(chunk->properties, "mob_type_id") == 3) return entry;
    }
    const KeySlot* slot = keySlot(key);
    if (!slot || !slot->firstSource) return std::nullopt;
    return slot->firstSource;
}

// The second step accepts whatever chunk the key is indexed to, so callers must not assume that
// the result is a source mob.
std::optional<std::uint32_t> AVBMobGraph::findSourceMobOrIndexed(std::string_view key) {
    if (auto source = findSourceMob(key)) return source;
    return indexedChunk(key);
}

std::optional<std::string> AVBMobGraph::fileUMIDForKey(std::string_view key, const IndexSet& visited) {
    // The whole dig shares one budget, however it branches: with 1000 chunks it may take 4 * 1000
    // + 4096 = 8096 steps.
    mobgraph::WorkBudget budget(reader_.chunkCount());
    return fileUMIDForKey(key, visited, budget);
}

std::optional<std::string> AVBMobGraph::masterFileUMID(std::uint32_t mob, std::int32_t mediaKind,
                                                       const IndexSet& visited) {
    mobgraph::WorkBudget budget(reader_.chunkCount());
    return masterFileUMID(mob, mediaKind, visited, budget);
}

// The visited set grows along one road of the dig and is copied for each
// branch, so two branches may enter the same mob; the budget keeps a web of
// mobs that name each other from making that exponential.
std::optional<std::string> AVBMobGraph::fileUMIDForKey(std::string_view key, const IndexSet& visited,
                                                       mobgraph::WorkBudget& budget) {
    const KeySlot* slot = keySlot(key);
    if (!slot) return std::nullopt;
    const std::vector<std::uint32_t> chunks = slotChunks(*slot);
    // The first master is only remembered at this point, because a source mob later in the list
    // has the better claim to the UMID.
    std::optional<std::uint32_t> remembered;
    for (auto k : chunks) {
        if (visited.contains(k)) continue;
        const AVBChunk* chunk = find(k);
        if (!chunk || chunk->classId != "CMPO") continue;
        const auto type = int32Of(chunk->properties, "mob_type_id");
        if (type == 1 || type == 2) {
            if (!remembered) remembered = k;
        } else if (type == 3) {
            if (auto umid = sourceFileUMID(k)) return umid;
            // Only the first unvisited source mob is asked. If it has no UMID the dig goes on with
            // a master seen before it, then with the MSML chunks.
            break;
        }
    }
    if (remembered)
        if (auto umid = masterFileUMID(*remembered, 1, visited, budget)) return umid;
    // The visited set is not consulted here, since reading a UMID from an MSML chunk leads no
    // further and cannot loop.
    for (auto k : chunks) {
        const AVBChunk* chunk = find(k);
        if (!chunk || chunk->classId != "MSML") continue;
        if (auto umid = AVBMobID::umidText(chunk->properties)) return umid;
    }
    return std::nullopt;
}

std::optional<std::string> AVBMobGraph::masterFileUMID(std::uint32_t mob, std::int32_t mediaKind,
                                                       const IndexSet& visited, mobgraph::WorkBudget& budget) {
    // Each entry costs one step. The two digging methods call each other, so charging here bounds
    // both.
    if (!budget.take()) return std::nullopt;
    // A resolved source settles the question even when it has no file UMID; the dig below is only
    // for mobs that resolve to no source.
    if (const SourceResolve* source = resolvedSourceUnderMob(mob, mediaKind)) return source->fileUMID;
    if (visited.contains(mob)) return std::nullopt;
    // The copy keeps this mob off the road of sibling branches, which may still enter it by
    // another way.
    IndexSet road = visited;
    road.insert(mob);
    const AVBChunk* chunk = find(mob);
    if (!chunk) return std::nullopt;
    if (chunk->classId == "MSML") return AVBMobID::umidText(chunk->properties);
    const auto* rows = mobgraph::rowsOf(chunk->properties);
    if (!rows) return std::nullopt;
    std::vector<std::string> keys;
    // The first kind that yields a clip key supplies all the keys; keys of different kinds are not
    // mixed.
    for (const std::int32_t kind : {mediaKind, 1, 2}) {
        for (const auto& row : *rows) {
            const AVBChunk* clipChunk = trackClip(row);
            if (!clipChunk || int32Of(clipChunk->properties, "media_kind_id").value_or(0) != kind) continue;
            if (auto key = AVBMobID::key(clipChunk->properties)) keys.push_back(std::move(*key));
        }
        if (!keys.empty()) break;
    }
    for (const auto& key : keys)
        if (auto umid = fileUMIDForKey(key, road, budget)) return umid;
    return std::nullopt;
}

// Uses the same key rule as `resolvedSourceUnderMob`, so both reach the same cached record.
std::optional<std::string> AVBMobGraph::sourceFileUMID(std::uint32_t source) {
    std::optional<std::string> key;
    if (const AVBChunk* chunk = find(source)) key = AVBMobID::key(chunk->properties);
    return resolvedSource(key.value_or(fallbackKey(source)), source).fileUMID;
}

// A reference is answered from the chunk it names, by its locator path first and its trimmed name
// second. Plain text is turned into a local media path. Text that ends up empty counts as none.
std::optional<std::string> AVBMobGraph::sourceFileText(const AVBValue* value) {
    if (!value) return std::nullopt;
    if (auto ref = value->asRef()) {
        const AVBChunk* chunk = find(*ref);
        if (!chunk) return std::nullopt;
        if (auto path = locatorPath(chunk->properties)) return path;
        if (auto name = textValue(chunk->properties, "name")) {
            std::string trimmed = platform::trimWhitespace(*name);
            if (!trimmed.empty()) return trimmed;
        }
        return std::nullopt;
    }
    if (auto text = value->stringValue()) {
        std::string path = platform::localMediaPath(*text);
        if (!path.empty()) return path;
    }
    return std::nullopt;
}

// The list's own `_SRCFILE` comes before the one in the attribute list that `_IMPORTSETTING`
// names. Only that one level is followed, so lists that refer to each other cannot loop.
std::optional<std::string> AVBMobGraph::importSettingSourceFile(const AVBPropertyMap& properties) {
    if (auto text = sourceFileText(properties.find("_SRCFILE"))) return text;
    const auto setting = refOf(properties, "_IMPORTSETTING");
    if (!setting) return std::nullopt;
    const AVBChunk* chunk = find(*setting);
    if (!chunk || chunk->classId != "ATTR") return std::nullopt;
    return sourceFileText(chunk->properties.find("_SRCFILE"));
}

std::string AVBMobGraph::normalizedUMIDHex(std::string_view text) {
    // Lower case comes before the prefix test so that "0X" is recognised: " 0XAB " gives "0xab",
    // and "AB12" gives "0xab12".
    std::string normalized = platform::toLower(platform::trimWhitespace(text));
    if (normalized.starts_with("0x")) return normalized;
    return "0x" + normalized;
}

}  // namespace tovrin::avb
