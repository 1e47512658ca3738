// The search for the source clip inside a component, the pickers of a track
// group's inner track, and the media kind of a component.
#include "avb/mob_graph/AVBMobGraph.hpp"

#include <algorithm>

namespace tovrin::avb {

using mobgraph::int32Of;
using mobgraph::refOf;

namespace {

// Searches run at depths 0 to 23. This limit is also what ends a search through chunks that refer
// to each other in a circle.
constexpr std::int64_t kInnerClipMaxDepth = 23;
// A chunk of a class without special handling may hold many references; only its first 8 are
// tried.
constexpr std::size_t kOtherClassFanOut = 8;

}  // namespace

// Classes whose inner content is reached through track rows. PVOL, TNFX and SLCT appear here but
// not in effectSegmentClasses, because walkSegments has a separate branch for each of them.
const std::set<std::string, std::less<>>& AVBMobGraph::trackGroupClasses() {
    static const std::set<std::string, std::less<>> classes = {"TKFX", "PVOL", "ASPI", "EQMB", "WARP", "MASK",
                                                               "STRB", "SPED", "REPT", "RSET", "TNFX", "SLCT"};
    return classes;
}

// Of the track groups, these are entered by their highest-indexed track; the rest go through
// pickInnerTrack, which takes the first match.
const std::set<std::string, std::less<>>& AVBMobGraph::highestIndexClasses() {
    static const std::set<std::string, std::less<>> classes = {"TKFX", "WARP", "MASK"};
    return classes;
}

// Classes that walkSegments turns into one composition segment each. One added here must also be
// in trackGroupClasses if findInnerClip is to pick among its rows.
const std::set<std::string, std::less<>>& AVBMobGraph::effectSegmentClasses() {
    static const std::set<std::string, std::less<>> classes = {"TKFX", "ASPI", "EQMB", "WARP", "MASK",
                                                               "STRB", "SPED", "REPT", "RSET"};
    return classes;
}

std::optional<std::uint32_t> AVBMobGraph::findInnerClip(std::uint32_t index, std::int32_t mediaKind,
                                                        std::int64_t depth) {
    // Searches from the top are a pure function of the document: kept.
    if (depth == 0) {
        const auto key = std::make_pair(index, mediaKind);
        if (auto known = innerClips_.find(key); known != innerClips_.end()) return known->second;
        std::unordered_map<std::uint32_t, std::int64_t> barren;
        const auto found = findInnerClipSearch(index, mediaKind, 0, barren);
        // A search without a result is stored too, so it is not repeated. The search can come back
        // into this method through mediaKindId and add entries of its own, so no iterator is held
        // across it.
        innerClips_.emplace(key, found);
        return found;
    }
    std::unordered_map<std::uint32_t, std::int64_t> barren;
    return findInnerClipSearch(index, mediaKind, depth, barren);
}

// `barren` holds, for this search, each chunk whose search found nothing and
// the lowest depth it was searched at: from there or deeper it finds nothing
// again (less room below the depth limit), so each chunk is searched in full
// about once and a sequence that lists one child many times stays linear.
std::optional<std::uint32_t> AVBMobGraph::findInnerClipSearch(std::uint32_t index, std::int32_t mediaKind,
                                                              std::int64_t depth,
                                                              std::unordered_map<std::uint32_t, std::int64_t>& barren) {
    if (depth > kInnerClipMaxDepth) return std::nullopt;
    // If a chunk gave nothing at depth 5, a visit at depth 7 is answered at once, but one at depth
    // 3 searches again, since it can reach two levels further down.
    if (auto seen = barren.find(index); seen != barren.end() && seen->second <= depth) return std::nullopt;

    const auto search = [&]() -> std::optional<std::uint32_t> {
        const AVBChunk* chunk = find(index);
        if (!chunk) return std::nullopt;
        const AVBPropertyMap& properties = chunk->properties;
        // The first clip reached ends the search whatever its own kind; mediaKind only steers
        // which track of a group is entered.
        if (chunk->classId == "SCLP" || chunk->classId == "CLIP") return index;
        if (chunk->classId == "SLCT") {
            // An absent "selected" means row 0. A value out of range, or a row without a
            // component, ends the search here; the other rows are not tried.
            const std::int64_t selected = int32Of(properties, "selected").value_or(0);
            const auto* rows = mobgraph::rowsOf(properties);
            if (!rows || selected < 0 || selected >= static_cast<std::int64_t>(rows->size())) return std::nullopt;
            const auto component = refOf((*rows)[static_cast<std::size_t>(selected)], "component");
            if (!component) return std::nullopt;
            return findInnerClipSearch(*component, mediaKind, depth + 1, barren);
        }
        if (chunk->classId == "SEQU") {
            const auto* components = refsValue(properties, "components");
            if (!components) return std::nullopt;
            // Members are tried in order until one holds a clip, so leading fillers without one
            // are passed over.
            for (auto c : *components) {
                if (c == 0) continue;
                if (auto found = findInnerClipSearch(c, mediaKind, depth + 1, barren)) return found;
            }
            return std::nullopt;
        }
        const std::string classId = AVBChunkReader::classCode(*chunk);
        if (trackGroupClasses().contains(classId)) {
            const auto* rows = mobgraph::rowsOf(properties);
            if (!rows) return std::nullopt;
            std::optional<std::uint32_t> track;
            if (highestIndexClasses().contains(classId)) {
                // The kind asked for comes first, then kind 1, then any track. Just one track is
                // entered: if it holds no clip, its siblings are not tried.
                track = highestIndexTrack(mediaKind, *rows);
                if (!track && mediaKind != 1) track = highestIndexTrack(1, *rows);
                if (!track) track = highestIndexTrack(std::nullopt, *rows);
            } else {
                track = pickInnerTrack(*rows, mediaKind);
            }
            if (!track) return std::nullopt;
            return findInnerClipSearch(*track, mediaKind, depth + 1, barren);
        }
        const auto references = referencesInProperties(properties);
        const std::size_t count = std::min(references.size(), kOtherClassFanOut);
        for (std::size_t i = 0; i < count; ++i)
            if (auto found = findInnerClipSearch(references[i], mediaKind, depth + 1, barren)) return found;
        return std::nullopt;
    };

    const auto found = search();
    if (!found) {
        // The chunk may already be listed, either from a deeper visit or because a circle led back
        // to it during its own search. The smaller depth is kept, as it rules out more later
        // visits.
        auto [entry, inserted] = barren.try_emplace(index, depth);
        if (!inserted) entry->second = std::min(entry->second, depth);
    }
    return found;
}

// An unknown kind is 0 here, so such a track matches a request for kind 0 but not for kind 1.
// trackChoices falls back to 1 instead.
std::int32_t AVBMobGraph::trackComponentKind(std::uint32_t component) {
    return mediaKindId(component).value_or(0);
}

std::optional<std::uint32_t> AVBMobGraph::firstTrackOfKind(std::optional<std::int32_t> kind, const TrackRows& rows) {
    for (const auto& row : rows) {
        const auto component = refOf(row, "component");
        if (!component) continue;
        if (!kind || trackComponentKind(*component) == *kind) return component;
    }
    return std::nullopt;
}

// A row without an "index" counts by its position. Rows with index 5, none and 2 compare as 5, 1
// and 2, so the first wins. No kind means that any row with a component may win.
std::optional<std::uint32_t> AVBMobGraph::highestIndexTrack(std::optional<std::int32_t> kind, const TrackRows& rows) {
    std::optional<std::uint32_t> best;
    std::int64_t bestIndex = 0;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const auto& row = rows[position];
        const auto component = refOf(row, "component");
        if (!component) continue;
        if (kind && trackComponentKind(*component) != *kind) continue;
        const std::int64_t index = int32Of(row, "index")
                                       .value_or(static_cast<std::int32_t>(std::min<std::size_t>(
                                           position, static_cast<std::size_t>(mobgraph::kInt32Max))));
        // On equal indexes the later row wins because of >=.
        if (!best || index >= bestIndex) {
            best = component;
            bestIndex = index;
        }
    }
    return best;
}

// Has the same order of fallbacks as the highest-index choice: the given kind, then kind 1, then
// the first row with a component.
std::optional<std::uint32_t> AVBMobGraph::pickInnerTrack(const TrackRows& rows, std::int32_t kind) {
    if (auto track = firstTrackOfKind(kind, rows)) return track;
    if (kind != 1)
        if (auto track = firstTrackOfKind(1, rows)) return track;
    return firstTrackOfKind(std::nullopt, rows);
}

// Takes the chunk's own kind if it has one, else that of the clip found inside it. Finding that
// clip may ask for the kinds of inner tracks, which leads back here for other chunks. Unknown
// kinds are cached as well.
std::optional<std::int32_t> AVBMobGraph::mediaKindId(std::uint32_t index) {
    if (auto known = mediaKinds_.find(index); known != mediaKinds_.end()) return known->second;
    // A track group whose track is the group itself, without a kind of its
    // own, would ask for its own kind again: that inner question finds none.
    if (!mediaKindsInProgress_.insert(index).second) return std::nullopt;
    const auto compute = [&]() -> std::optional<std::int32_t> {
        const AVBChunk* chunk = find(index);
        if (!chunk) return std::nullopt;
        if (auto own = int32Of(chunk->properties, "media_kind_id")) return own;
        // The search asks for kind 1 because no kind is known yet. The answer is then read
        // straight from the clip found, so a group with only sound tracks can still report its own
        // kind.
        const auto clip = findInnerClip(index, 1, 0);
        if (!clip) return std::nullopt;
        const AVBChunk* clipChunk = find(*clip);
        if (!clipChunk) return std::nullopt;
        return int32Of(clipChunk->properties, "media_kind_id");
    };
    const auto kind = compute();
    // The mark is taken off only after compute has returned, as it has to stand during the inner
    // questions.
    mediaKindsInProgress_.erase(index);
    mediaKinds_.emplace(index, kind);
    return kind;
}

}  // namespace tovrin::avb
