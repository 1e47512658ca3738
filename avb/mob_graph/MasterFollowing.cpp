// From the mob a clip names down to its master, through compositions and
// group compositions, and the source frame the clip starts at on the way.
#include "avb/AVBMobID.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"
#include "avb/mob_graph/AVBTransitionRule.hpp"

namespace tovrin::avb {

using mobgraph::int32Of;
using mobgraph::nameOf;
using mobgraph::refOf;

namespace {

// Checked by followToMaster and followMasterTracks. The start walk passes one depth counter
// through mobs and components alike, so each component level entered also uses up part of this
// limit.
constexpr std::int64_t kMaxMobDepth = 5;
constexpr std::int64_t kMaxComponentDepth = 13;
// Lies outside the range of a 32-bit track id, so "no track id" cannot share a memo key with a
// real one.
constexpr std::int64_t kNoTrackId = std::int64_t{1} << 40;

const std::vector<AVBPropertyMap>* rowsOf(const AVBChunk& chunk) {
    return mobgraph::rowsOf(chunk.properties);
}

// Each hop is copied, since the source may be a remembered result, and takes its step from the
// target's size: steps 0 and 1 appended to three hops become 3 and 4.
void appendRenumbered(std::vector<AVBMobGraph::Hop>& to, const std::vector<AVBMobGraph::Hop>& from) {
    for (AVBMobGraph::Hop hop : from) {
        hop.step = static_cast<std::int64_t>(to.size());
        to.push_back(std::move(hop));
    }
}

}  // namespace

// Shows the name, or the class code if there is none; "?" marks a chunk that was not found.
std::string AVBMobGraph::masterHopDetail(const AVBChunk* chunk) {
    if (!chunk) return "?";
    return nameOf(chunk->properties, "name").value_or(AVBChunkReader::classCode(*chunk));
}

// The fixed text is used for a nameless composition as well as for an absent chunk.
std::string AVBMobGraph::compositionHopDetail(const AVBChunk* chunk) {
    if (chunk)
        if (auto name = nameOf(chunk->properties, "name")) return *name;
    return "Comp (no Master under tracks)";
}

// Gives for example "SCLP track_id=2", or just the class code when the clip has no track id.
std::string AVBMobGraph::clipHopDetail(const AVBChunk* chunk) {
    if (!chunk) return "?";
    std::string detail = AVBChunkReader::classCode(*chunk);
    if (auto trackId = int32Of(chunk->properties, "track_id")) detail += " track_id=" + std::to_string(*trackId);
    return detail;
}

// Kept per graph: within one graph the walk is a pure function of its
// arguments, and compositions whose tracks name each other would otherwise
// be followed once per path, exponentially many under the depth limit.
std::optional<AVBMobGraph::Followed> AVBMobGraph::followToMaster(std::uint32_t mob, std::optional<std::int32_t> trackId,
                                                                 std::int64_t depth) {
    if (depth > kMaxMobDepth) return std::nullopt;
    // The depth belongs in the key: the same mob reached deeper has fewer levels left and may end
    // elsewhere.
    const auto memoKey = std::make_tuple(mob, trackId ? std::int64_t{*trackId} : kNoTrackId, depth);
    if (auto known = followed_.find(memoKey); known != followed_.end()) return known->second;

    const auto follow = [&]() -> std::optional<Followed> {
        const AVBChunk* chunk = find(mob);
        if (!chunk || chunk->classId != "CMPO") return std::nullopt;
        const auto type = int32Of(chunk->properties, "mob_type_id");
        // Type 3 gives no result and type 2 is the master that ends the walk. Other types are
        // followed through their tracks.
        if (type == 3) return std::nullopt;
        if (type == 2) return Followed{mob, {Hop{0, "MasterMob", std::nullopt, mob, masterHopDetail(chunk)}}};
        // Tries the narrowest match first: track id with kind 1, track id alone, kind 1 alone,
        // then any track. startThroughTracks goes through the same order in its numbered passes.
        const auto throughTracks = [&](const TrackRows& rows, std::uint32_t owner) -> std::optional<Followed> {
            if (trackId) {
                if (auto found = followTracksToMaster(rows, owner, trackId, 1, depth)) return found;
                if (auto found = followTracksToMaster(rows, owner, trackId, std::nullopt, depth)) return found;
            }
            if (auto found = followTracksToMaster(rows, owner, std::nullopt, 1, depth)) return found;
            return followTracksToMaster(rows, owner, std::nullopt, std::nullopt, depth);
        };
        if (const auto* rows = rowsOf(*chunk))
            if (auto found = throughTracks(*rows, mob)) return found;
        if (type == 1) {
            if (const auto key = AVBMobID::key(chunk->properties)) {
                // Other compositions with the same mob key are tried only after this one's own
                // tracks have led nowhere. The peer is passed as owner, so a clip that names the
                // peer itself is skipped.
                for (auto peer : compositionPeers(*key, mob)) {
                    const AVBChunk* peerChunk = find(peer);
                    const auto* rows = peerChunk ? rowsOf(*peerChunk) : nullptr;
                    if (!rows) continue;
                    if (auto found = throughTracks(*rows, peer)) return found;
                }
            }
        }
        // When no track leads on, the composition itself is the answer, so a result need not be a
        // master. Callers see an empty result only for a non-composition, for type 3 or beyond the
        // depth limit.
        return Followed{mob, {Hop{0, "Comp", std::nullopt, mob, compositionHopDetail(chunk)}}};
    };
    auto result = follow();
    followed_.emplace(memoKey, result);
    return result;
}

// Follows the first row that passes the filters and whose mob gives a result. Rows that lead
// nowhere are passed over and their hops discarded.
std::optional<AVBMobGraph::Followed> AVBMobGraph::followTracksToMaster(const TrackRows& rows, std::uint32_t owner,
                                                                       std::optional<std::int32_t> trackId,
                                                                       std::optional<std::int32_t> mediaKind,
                                                                       std::int64_t depth) {
    for (const auto& row : rows) {
        if (row.empty()) continue;
        const auto index = int32Of(row, "index");
        // A row without an "index" does not match a given track id, because an empty optional
        // differs from a set one.
        if (trackId && index != trackId) continue;
        const auto component = refOf(row, "component");
        const AVBChunk* clipChunk = trackClip(row);
        if (!clipChunk) continue;
        const std::uint32_t clip = clipChunk->index;
        if (mediaKind) {
            const auto kind = int32Of(clipChunk->properties, "media_kind_id");
            // A clip without a kind counts as kind 0, so it fails a request for kind 1.
            if (kind ? *kind != *mediaKind : *mediaKind != 0) continue;
        }
        const auto next = namedChunk(clipChunk->properties);
        // A clip that names the composition it sits in would only lead back to the same tracks.
        if (!next || *next == owner) continue;

        std::vector<Hop> hops;
        if (trackId) {
            const std::string t = std::to_string(*trackId);
            hops.push_back(
                {0, "track_id", owner, *component, "SCLP.track_id=" + t + " \u2192 tracks[index=" + t + "]"});
        } else if (index) {
            hops.push_back({0, "track", owner, *component,
                            std::string("first ") + (mediaKind == 1 ? "picture" : "any") +
                                " track.index=" + std::to_string(*index)});
        }
        // The hop before this one is optional: with neither a track id nor a row index it is
        // absent and this becomes step 0. Steps are therefore taken from the size.
        hops.push_back({static_cast<std::int64_t>(hops.size()), "SCLP", *component, clip, clipHopDetail(clipChunk)});
        const AVBChunk* nextChunk = find(*next);
        hops.push_back({static_cast<std::int64_t>(hops.size()), "indexed", clip, *next,
                        nextChunk ? AVBChunkReader::classCode(*nextChunk) : "?"});
        // From here on the clip's own track_id selects the track in the next mob; the id this
        // method was given applied only to the current rows.
        if (auto found = followToMaster(*next, int32Of(clipChunk->properties, "track_id"), depth + 1)) {
            // The followed hops start again at step 0, so they are renumbered to continue this
            // list.
            appendRenumbered(hops, found->second);
            return Followed{found->first, std::move(hops)};
        }
    }
    return std::nullopt;
}

// Lists the type 1 compositions that share the key. If any has usage code 5, only those are
// returned; otherwise all the others are, in the order mobMatches gave them.
std::vector<std::uint32_t> AVBMobGraph::compositionPeers(std::string_view key, std::uint32_t excluding) {
    std::vector<std::uint32_t> companions, others;
    for (auto k : mobMatches(key, excluding)) {
        const AVBChunk* chunk = find(k);
        if (!chunk || chunk->classId != "CMPO" || int32Of(chunk->properties, "mob_type_id") != 1) continue;
        (int32Of(chunk->properties, "usage_code") == 5 ? companions : others).push_back(k);
    }
    return companions.empty() ? others : companions;
}

// The overloads without a budget are entry points: each call starts a fresh one, which the inner
// overloads then share along the entire road.
std::int32_t AVBMobGraph::followMasterTracks(std::uint32_t mob, std::optional<std::int32_t> trackId, std::int32_t start,
                                             std::int64_t depth) {
    mobgraph::WorkBudget budget(reader_.chunkCount());
    return followMasterTracks(mob, trackId, start, depth, budget);
}

std::optional<std::int32_t> AVBMobGraph::startThroughTracks(const TrackRows& rows, std::uint32_t owner,
                                                            std::optional<std::int32_t> trackId, std::int32_t start,
                                                            std::int64_t depth) {
    mobgraph::WorkBudget budget(reader_.chunkCount());
    return startThroughTracks(rows, owner, trackId, start, depth, budget);
}

std::int32_t AVBMobGraph::startThroughComponent(std::uint32_t component, std::int32_t offset, std::int64_t depth) {
    mobgraph::WorkBudget budget(reader_.chunkCount());
    return startThroughComponent(component, offset, depth, budget);
}

// The start walk follows one road, but compositions and components that name
// each other can make that road long: its budget ends it with the offset held.
std::int32_t AVBMobGraph::followMasterTracks(std::uint32_t mob, std::optional<std::int32_t> trackId, std::int32_t start,
                                             std::int64_t depth, mobgraph::WorkBudget& budget) {
    if (depth > kMaxMobDepth || !budget.take()) return start;
    const AVBChunk* chunk = find(mob);
    if (!chunk || chunk->classId != "CMPO") return start;
    const auto type = int32Of(chunk->properties, "mob_type_id");
    // The walk has arrived: `start` is now a frame within this mob.
    if (type == 2 || type == 3) return start;
    const auto key = AVBMobID::key(chunk->properties);
    // Usage code 4 hands over to the first peer before its own tracks are looked at; only without
    // a peer are they used. Two such compositions can name each other, and the rising depth ends
    // that.
    if (type == 1 && int32Of(chunk->properties, "usage_code") == 4 && key) {
        const auto peers = compositionPeers(*key, mob);
        if (!peers.empty()) return followMasterTracks(peers.front(), trackId, start, depth + 1, budget);
    }
    if (const auto* rows = rowsOf(*chunk))
        if (auto found = startThroughTracks(*rows, mob, trackId, start, depth, budget)) return *found;
    // Unlike followToMaster, which looks at peers for type 1 only, this tries them for any type
    // that gets this far.
    if (key) {
        for (auto peer : compositionPeers(*key, mob)) {
            const AVBChunk* peerChunk = find(peer);
            const auto* rows = peerChunk ? rowsOf(*peerChunk) : nullptr;
            if (!rows) continue;
            if (auto found = startThroughTracks(*rows, peer, trackId, start, depth, budget)) return *found;
        }
    }
    return start;
}

std::optional<std::int32_t> AVBMobGraph::startThroughTracks(const TrackRows& rows, std::uint32_t owner,
                                                            std::optional<std::int32_t> trackId, std::int32_t start,
                                                            std::int64_t depth, mobgraph::WorkBudget& budget) {
    // Tells whether the clip inside a component names the owner again. Following such a row would
    // add its start offset and return to the same composition.
    const auto leadsBack = [&](std::uint32_t component) {
        const auto clip = findInnerClip(component, 1, 0);
        const AVBChunk* clipChunk = clip ? find(*clip) : nullptr;
        if (!clipChunk) return false;
        return namedChunk(clipChunk->properties) == owner;
    };
    // Pass 1 wants track id and kind 1, pass 2 the id, pass 3 kind 1, and pass 4 takes any row.
    // Without a track id the first two have nothing to compare, so it starts at 3.
    for (int pass = trackId ? 1 : 3; pass <= 4; ++pass) {
        for (const auto& row : rows) {
            if (row.empty()) continue;
            const auto component = refOf(row, "component");
            if (!component) continue;
            if ((pass == 1 || pass == 2) && int32Of(row, "index") != trackId) continue;
            if ((pass == 1 || pass == 3) && mediaKindId(*component) != 1) continue;
            if (leadsBack(*component)) continue;
            // The first row that qualifies decides. There is no return to other rows if it leads
            // nowhere, so an empty result means that no row qualified.
            return startThroughComponent(*component, start, depth, budget);
        }
    }
    return std::nullopt;
}

std::int32_t AVBMobGraph::startThroughComponent(std::uint32_t component, std::int32_t offset, std::int64_t depth,
                                                mobgraph::WorkBudget& budget) {
    // Running out of depth or budget is no error here: the offset reached so far is the answer.
    if (depth > kMaxComponentDepth || !budget.take()) return offset;
    const AVBChunk* chunk = find(component);
    if (!chunk) return offset;
    const AVBPropertyMap& properties = chunk->properties;
    if (chunk->classId == "SCLP" || chunk->classId == "CLIP") {
        // An offset of 10 into a clip whose start_time is 100 gives frame 110 of the mob it names,
        // and the walk goes on there with the clip's track_id. A negative offset counts as 0.
        const std::int32_t start =
            mobgraph::addSaturating(std::max(offset, 0), int32Of(properties, "start_time").value_or(0));
        const auto entry = namedChunk(properties);
        if (!entry) return start;
        return followMasterTracks(*entry, int32Of(properties, "track_id"), start, depth + 1, budget);
    }
    if (chunk->classId == "SEQU") {
        const auto* references = refsValue(properties, "components");
        if (!references) return offset;
        std::vector<const AVBChunk*> members;
        std::vector<bool> isTransition;
        for (auto c : *references) {
            // Members that cannot be found are left out before the transitions are judged, so both
            // vectors stay aligned and neighbours close up.
            const AVBChunk* member = c ? find(c) : nullptr;
            if (!member) continue;
            members.push_back(member);
            isTransition.push_back(member->classId == "TNFX");
        }
        const auto applies = AVBTransitionRule::applyingTransitions(isTransition);
        // A member is chosen when the offset lies before the end of its visible
        // window (the windows follow one another), and entered at the offset
        // less its uncut start; a transition is never chosen.
        std::int64_t position = 0, cutBefore = 0;
        const AVBChunk* last = nullptr;
        std::int64_t lastVisible = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (isTransition[i]) continue;
            const AVBChunk& member = *members[i];
            const std::int32_t storedLength = int32Of(member.properties, "length").value_or(0);
            const std::int64_t start = position, end = start + std::max(0, storedLength);
            AVBTransitionRule::Overlap after;
            if (i + 1 < members.size() && applies[i + 1])
                after =
                    AVBTransitionRule::clampOverlap(AVBTransitionRule::overlapOf(members[i + 1]->properties), end, 0);
            const auto window = AVBTransitionRule::visibleWindow(start, end, cutBefore, after);
            // A member of 100 frames followed by an overlap of 20 puts the next one's uncut start
            // at 80. If offset 95 falls to that next member, it is entered at 15.
            position = end - after.length;
            cutBefore = after.cutpoint;
            // A filler moves the position on but is not entered. With 50 frames of filler before a
            // clip, offset 20 falls to the clip and enters it at 0, as 20 - 50 is raised to 0. The
            // position must be updated before this line.
            if (member.classId == "FILL") continue;
            // A member without length has an empty window, so the first test fails when it sits
            // exactly at the offset; the second lets it be chosen.
            const bool chosen = offset < window.end || (storedLength < 1 && start >= offset);
            if (chosen)
                return startThroughComponent(
                    member.index, mobgraph::saturate(std::max<std::int64_t>(offset - start, 0)), depth + 1, budget);
            last = &member;
            lastVisible = std::min(end, window.end) - start;
        }
        if (!last) return offset;
        // An offset beyond the end lands on the last visible frame of the last member that is
        // neither filler nor transition: frame 99 of an uncut 100. With no such member, the offset
        // is returned unchanged.
        return startThroughComponent(last->index, mobgraph::saturate(std::max<std::int64_t>(lastVisible - 1, 0)),
                                     depth + 1, budget);
    }
    if (chunk->classId == "SLCT") {
        const std::int64_t selected = int32Of(properties, "selected").value_or(0);
        const auto* rows = rowsOf(*chunk);
        if (!rows || selected < 0 || selected >= static_cast<std::int64_t>(rows->size())) return offset;
        const auto inner = refOf((*rows)[static_cast<std::size_t>(selected)], "component");
        if (!inner) return offset;
        // A selector does not shift time, so the offset goes on unchanged into the selected row.
        return startThroughComponent(*inner, offset, depth + 1, budget);
    }
    if (trackGroupClasses().contains(AVBChunkReader::classCode(*chunk))) {
        // Enters the first row that has a component, whatever its kind or index, unlike
        // findInnerClip, which weighs both. Selectors were dealt with above and do not get here.
        if (const auto* rows = rowsOf(*chunk))
            for (const auto& row : *rows)
                if (auto inner = refOf(row, "component"))
                    return startThroughComponent(*inner, offset, depth + 1, budget);
    }
    return offset;
}

}  // namespace tovrin::avb
