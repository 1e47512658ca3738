// The search through compositions that a clip may name: the mob behind a
// composition, and the source start at a frame of one.
#include <algorithm>
#include <limits>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFFrames.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFTransitionRule.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"

namespace tovrin::aaf {

namespace {

// The test covers each kind of reference: a search at depth 5 gives depth + 1 = 6 and passes over
// master and source mobs too, not only compositions.
constexpr int kMaxFollowDepth = 6;  // a referenced mob is followed while depth + 1 stays below
constexpr int kFirstSourceClipDepth = 23;
constexpr int kOffsetWalkDepth = 13;
constexpr int kCompositionFollowDepth = 5;  // sourceStartAt enters compositions below this depth
// 2^40 lies outside the 32-bit range of slot ids, so a search without a slot filter never shares a
// cache key with one for a real id, 0 and negative ids included.
constexpr std::int64_t kNoSlot = std::int64_t{1} << 40;

// The frame of a component that a walk enters it at: frame - uncut start,
// never below 0.
std::int32_t enteredOffset(std::int32_t offset, std::int32_t start) noexcept {
    // The subtraction runs in 64 bits so that it can't overflow. Frame 30 in a component starting
    // at 10 enters it at 20; frame 10 inside a skipped filler, with the next clip at 50, gives -40
    // and enters that clip at 0.
    return clampToInt32(std::max<std::int64_t>(0, std::int64_t{offset} - start));
}

bool isMasterOrSource(const AAFObject& mob) noexcept {
    return AAFClassIDs::matches(mob, AAFClassIDs::masterMob) || AAFClassIDs::matches(mob, AAFClassIDs::sourceMob);
}

}  // namespace

// A non-Transition component of a Sequence where the offset walks place it:
// its uncut start, its length (clamped to 0 and up) and the end of the part
// that transitions leave visible.
struct AAFMobGraph::PlacedComponent {
    // Points into the path list given to placeComponents, so that list must outlive the entry.
    const std::string* path = nullptr;
    bool filler = false;
    std::int32_t start = 0;
    std::int32_t length = 0;
    // Equals start + length until an active transition after the component takes its tail away.
    std::int32_t visibleEnd = 0;
};

// 4 steps per object of the document and a fixed allowance: far more than
// any honest walk takes, so only a hostile nesting of compositions meets it.
AAFMobGraph::OffsetBudget::OffsetBudget(AAFMobGraph& graph) : graph_(graph), owner_(graph.offsetSteps_ < 0) {
    // A negative count means that no budget is open. The outermost walk opens one and owns it, and
    // the walks it calls draw on the same count; a document of 1000 objects gets 8096 steps.
    if (owner_) graph_.offsetSteps_ = 4 * static_cast<std::int64_t>(graph_.doc_.objects().size()) + 4096;
}

AAFMobGraph::OffsetBudget::~OffsetBudget() {
    // A nested walk must leave the count alone: resetting it here would lift the limit for the
    // rest of the outer walk.
    if (owner_) graph_.offsetSteps_ = -1;
}

std::size_t AAFMobGraph::SearchKeyHash::operator()(const SearchKey& key) const noexcept {
    std::size_t h = std::hash<std::string>{}(key.path);
    h ^= std::hash<std::int64_t>{}(key.slotID) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    // Doubling the depth leaves the lowest bit to the flag, so two different pairs of depth and
    // flag never feed the same number: depth 2 gives 4 or 5, depth 3 gives 6 or 7.
    h ^= static_cast<std::size_t>(key.depth * 2 + (key.pictureOnly ? 1 : 0)) + 0x9E3779B97F4A7C15ull + (h << 6) +
         (h >> 2);
    return h;
}

bool AAFMobGraph::spendOffsetStep() noexcept {
    // Without an open budget steps are free, as when searchCompositionForSource calls
    // firstSourceClip outside an offset walk; there the depth limit alone bounds the descent.
    if (offsetSteps_ < 0) return true;
    // The count stays at 0 once spent, so each later step fails too and the whole walk unwinds
    // until its owner closes the budget.
    if (offsetSteps_ == 0) return false;
    --offsetSteps_;
    return true;
}

bool AAFMobGraph::passesSlotID(const AAFObject& slot, std::optional<std::int32_t> slotID) const {
    if (!slotID) return true;
    const AAFProperty* stored = property(slot, AAFPropertyPID::slotID);
    const auto id = stored ? uint32FromData(stored->data) : std::nullopt;
    // A slot whose id is missing or unreadable answers to id 0 only.
    if (!id) return *slotID == 0;
    // Compared as unsigned because sourceMobSlotID returns the stored 32 bits as signed: a
    // requested -1 matches a stored 0xFFFFFFFF.
    return *id == static_cast<std::uint32_t>(*slotID);
}

bool AAFMobGraph::isPicture(std::string_view path) {
    const AAFObject* found = object(path);
    return found && dataKind(*found) == AAFDataKind::picture;
}

// Takes the slots in order and follows the first source clip of each. The first usable reference
// to a master, source or composition mob settles the result; a slot without one is passed over.
// Null means that no slot led anywhere.
const AAFObject* AAFMobGraph::searchCompositionForSource(const AAFObject& mob, std::optional<std::int32_t> slotID,
                                                         bool pictureOnly, int depth) {
    // The depth belongs to the key because it decides how many references may still be followed:
    // the same mob can give a result at depth 0 and none at depth 5.
    SearchKey key{mob.path, slotID ? *slotID : kNoSlot, pictureOnly, depth};
    if (auto found = searches_.find(key); found != searches_.end()) return found->second;
    const AAFObject* result = nullptr;
    for (const std::string& slotPath : childPaths(mob.path, AAFPropertyPID::slots)) {
        const AAFObject* slot = object(slotPath);
        const auto segmentPath = slot ? slotSegmentPath(slotPath) : std::nullopt;
        if (!segmentPath || !passesSlotID(*slot, slotID)) continue;
        if (pictureOnly && !isPicture(*segmentPath)) continue;
        const auto clipPath = firstSourceClip(*segmentPath, 0);
        const AAFObject* clip = clipPath ? object(*clipPath) : nullptr;
        const AAFProperty* sourceID = clip ? property(*clip, AAFPropertyPID::sourceID) : nullptr;
        const AAFObject* referenced = sourceID ? findMob(sourceID->data) : nullptr;
        // A mob that refers to itself is skipped at once. Longer cycles, such as A to B to A, end
        // through the depth limit, since each hop raises the depth and so never meets its own
        // cache key.
        if (!referenced || referenced->path == mob.path || depth + 1 >= kMaxFollowDepth) continue;
        if (isMasterOrSource(*referenced)) {
            result = referenced;
            break;
        }
        if (AAFClassIDs::matches(*referenced, AAFClassIDs::compositionMob)) {
            // The slot filter applies to the outer mob only. Inside the referenced composition
            // picture slots are tried first, then all slots, and if neither search finds a mob the
            // composition itself is the result.
            result = searchCompositionForSource(*referenced, std::nullopt, true, depth + 1);
            if (!result) result = searchCompositionForSource(*referenced, std::nullopt, false, depth + 1);
            if (!result) result = referenced;
            break;
        }
    }
    // Null results are stored as well, so a fruitless search isn't repeated. The key is moved here
    // and must not be used afterwards.
    searches_.emplace(std::move(key), result);
    return result;
}

// The first slot that passes the filters decides. None means that no slot passed or that the
// budget ran out before one was chosen; once a slot is chosen, sourceStartAt gives a number even
// where its walk fails.
std::optional<std::int32_t> AAFMobGraph::compositionSourceStart(const AAFObject& mob,
                                                                std::optional<std::int32_t> slotID, bool pictureOnly,
                                                                std::int32_t offset, int depth) {
    OffsetBudget budget(*this);
    for (const std::string& slotPath : childPaths(mob.path, AAFPropertyPID::slots)) {
        if (!spendOffsetStep()) return std::nullopt;
        const AAFObject* slot = object(slotPath);
        const auto segmentPath = slot ? slotSegmentPath(slotPath) : std::nullopt;
        if (!segmentPath || !passesSlotID(*slot, slotID)) continue;
        if (pictureOnly) {
            // The clip playing at this frame is tested, not the slot's segment, so one slot may
            // pass at one frame and fail at another.
            const auto clip = sourceClipAt(*segmentPath, offset, 0);
            if (!clip || !isPicture(*clip)) continue;
        }
        return sourceStartAt(*segmentPath, offset, depth);
    }
    return std::nullopt;
}

// Searches depth first, in stored order and without regard to time. A Sequence of a filler, an
// OperationGroup with inputs A and B, and a clip C gives A.
std::optional<std::string> AAFMobGraph::firstSourceClip(std::string_view path, int depth) {
    if (depth > kFirstSourceClipDepth || !spendOffsetStep()) return std::nullopt;
    const AAFObject* segment = object(path);
    if (!segment) return std::nullopt;
    if (AAFClassIDs::matches(*segment, AAFClassIDs::sourceClip)) return std::string(path);
    if (AAFClassIDs::matches(*segment, AAFClassIDs::filler)) return std::nullopt;
    if (AAFClassIDs::matches(*segment, AAFClassIDs::essenceGroup) ||
        AAFClassIDs::matches(*segment, AAFClassIDs::selector)) {
        const bool essence = AAFClassIDs::matches(*segment, AAFClassIDs::essenceGroup);
        const auto chosen = essence ? essenceGroupChoice(path) : selectorChoice(path);
        // Only the chosen alternative is searched; when it holds no clip, the others aren't tried.
        return chosen ? firstSourceClip(*chosen, depth + 1) : std::nullopt;
    }
    std::uint16_t children = 0;
    if (AAFClassIDs::matches(*segment, AAFClassIDs::sequence)) {
        children = AAFPropertyPID::components;
    } else if (AAFClassIDs::matches(*segment, AAFClassIDs::operationGroup)) {
        children = AAFPropertyPID::inputSegments;
    } else if (AAFClassIDs::matches(*segment, AAFClassIDs::nestedScope)) {
        children = AAFPropertyPID::nestedScopeSlots;
    } else {
        return std::nullopt;
    }
    for (const std::string& child : childPaths(path, children)) {
        if (auto clip = firstSourceClip(child, depth + 1)) return clip;
    }
    return std::nullopt;
}

// The components of a Sequence as the offset walks see them: missing objects
// left out, transitions taking no time of their own but moving the position
// back (never past the Sequence's start), each component's visible end cut
// back by the transition after it. None when the budget runs out.
std::optional<std::vector<AAFMobGraph::PlacedComponent>> AAFMobGraph::placeComponents(
    const std::vector<std::string>& paths) {
    std::vector<const AAFObject*> objects;
    std::vector<const std::string*> kept;
    objects.reserve(paths.size());
    kept.reserve(paths.size());
    for (const std::string& path : paths) {
        // Missing objects are dropped from both lists together, so objects[i] and kept[i] stay a
        // pair and activeTransitions sees the real neighbours.
        if (const AAFObject* component = object(path)) {
            objects.push_back(component);
            kept.push_back(&path);
        }
    }
    const std::vector<bool> active = AAFTransitionRule::activeTransitions(objects);
    std::vector<PlacedComponent> placed;
    placed.reserve(objects.size());
    std::int32_t position = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!spendOffsetStep()) return std::nullopt;
        if (AAFTransitionRule::isTransition(objects[i])) {
            // A transition that is inactive, or has no component before it, moves nothing; the
            // empty test also guards placed.back() below.
            if (!active[i] || placed.empty()) continue;
            // With A of 100 frames, then a cut of length 20 and tail 8, then B: the position goes
            // from 100 back to 80, where B starts, and A stays visible up to 92. Frame 91 belongs
            // to A, and frame 92 enters B at 12.
            const auto cut = AAFTransitionRule::cut(*objects[i], position);
            position = addFrames(position, -std::int64_t{cut.length});
            placed.back().visibleEnd = addFrames(placed.back().visibleEnd, -std::int64_t{cut.tail()});
            continue;
        }
        PlacedComponent entry;
        entry.path = kept[i];
        // Fillers are placed too because they take time and shift what follows; the walks skip
        // them when they choose a component.
        entry.filler = AAFClassIDs::matches(*objects[i], AAFClassIDs::filler);
        entry.start = position;
        entry.length = std::max<std::int32_t>(componentLength(*objects[i]), 0);
        position = addFrames(position, entry.length);
        entry.visibleEnd = position;
        placed.push_back(entry);
    }
    return placed;
}

// Finds the clip that plays at a frame by descending through the component that covers it and
// restating the frame relative to that component at each Sequence.
std::optional<std::string> AAFMobGraph::sourceClipAt(std::string_view path, std::int32_t offset, int depth) {
    OffsetBudget budget(*this);
    if (depth > kOffsetWalkDepth || !spendOffsetStep()) return std::nullopt;
    const AAFObject* segment = object(path);
    if (!segment) return std::nullopt;
    if (AAFClassIDs::matches(*segment, AAFClassIDs::sourceClip)) return std::string(path);
    if (AAFClassIDs::matches(*segment, AAFClassIDs::sequence)) {
        const auto& components = childPaths(path, AAFPropertyPID::components);
        if (components.empty()) return std::nullopt;
        const auto placed = placeComponents(components);
        if (!placed) return std::nullopt;
        const PlacedComponent* last = nullptr;
        for (const PlacedComponent& entry : *placed) {
            if (entry.filler) continue;
            // Entries are in time order, so the first match wins. The second test is for
            // components of no length: one at 10 has its end at 10, and frame 10 would otherwise
            // miss it.
            if (offset < entry.visibleEnd || (entry.length == 0 && entry.start >= offset)) {
                return sourceClipAt(*entry.path, enteredOffset(offset, entry.start), depth + 1);
            }
            last = &entry;
        }
        // Past the last visible end the last non-filler component answers, entered at its first
        // frame. A Sequence of fillers alone has no clip.
        return last ? sourceClipAt(*last->path, 0, depth + 1) : std::nullopt;
    }
    const bool essence = AAFClassIDs::matches(*segment, AAFClassIDs::essenceGroup);
    if (essence || AAFClassIDs::matches(*segment, AAFClassIDs::selector)) {
        if (const auto chosen = essence ? essenceGroupChoice(path) : selectorChoice(path)) {
            return sourceClipAt(*chosen, offset, depth + 1);
        }
    } else if (AAFClassIDs::matches(*segment, AAFClassIDs::operationGroup)) {
        const auto& inputs = childPaths(path, AAFPropertyPID::inputSegments);
        if (!inputs.empty()) return sourceClipAt(inputs.front(), offset, depth + 1);
    }
    // A NestedScope ends up here, and so does a group without a choice or inputs. The frame plays
    // no part from here on, and the depth carries over into the higher limit of firstSourceClip.
    return firstSourceClip(path, depth);
}

// Turns a frame of a segment into a source start, going on through clips that refer to
// compositions. Where the walk can't go on, the frame it has reached is returned unchanged.
std::int32_t AAFMobGraph::sourceStartAt(std::string_view path, std::int32_t offset, int depth) {
    OffsetBudget budget(*this);
    if (depth > kOffsetWalkDepth || !spendOffsetStep()) return offset;
    const AAFObject* segment = object(path);
    if (!segment) return offset;
    if (AAFClassIDs::matches(*segment, AAFClassIDs::sourceClip)) {
        // Frame 12 of a clip whose StartTime is 100 gives 112. If the clip refers to a
        // composition, 112 is then the frame at which that composition is entered.
        const std::int32_t start =
            addFrames(std::max<std::int32_t>(offset, 0), int32Property(*segment, AAFPropertyPID::startTime));
        const AAFProperty* sourceID = property(*segment, AAFPropertyPID::sourceID);
        const AAFObject* mob = sourceID ? findMob(sourceID->data) : nullptr;
        // The depth counts nested segments as well as compositions, so a clip five levels down in
        // containers gives its own start and enters no composition.
        if (!mob || depth >= kCompositionFollowDepth || !AAFClassIDs::matches(*mob, AAFClassIDs::compositionMob)) {
            return start;
        }
        std::optional<std::string> firstSegment;
        for (const std::string& slotPath : childPaths(mob->path, AAFPropertyPID::slots)) {
            const auto segmentPath = slotSegmentPath(slotPath);
            if (!segmentPath) continue;
            if (!firstSegment) firstSegment = segmentPath;
            // The first slot showing a picture at this frame is preferred, with the first slot
            // that has a segment as fallback. This lookup restarts its depth at 0 but spends from
            // the same budget.
            const auto clip = sourceClipAt(*segmentPath, start, 0);
            if (clip && isPicture(*clip)) return sourceStartAt(*segmentPath, start, depth + 1);
        }
        return firstSegment ? sourceStartAt(*firstSegment, start, depth + 1) : start;
    }
    if (AAFClassIDs::matches(*segment, AAFClassIDs::sequence)) {
        const auto& components = childPaths(path, AAFPropertyPID::components);
        if (components.empty()) return offset;
        const auto placed = placeComponents(components);
        if (!placed) return offset;
        const PlacedComponent* last = nullptr;
        for (const PlacedComponent& entry : *placed) {
            if (entry.filler) continue;
            if (offset < entry.visibleEnd || (entry.length == 0 && entry.start >= offset)) {
                return sourceStartAt(*entry.path, enteredOffset(offset, entry.start), depth + 1);
            }
            last = &entry;
        }
        // A frame past the end is held on the last frame: a last component of 100 frames is
        // entered at 99, an empty one at 0.
        return last ? sourceStartAt(*last->path, std::max(0, last->length - 1), depth + 1) : offset;
    }
    const bool essence = AAFClassIDs::matches(*segment, AAFClassIDs::essenceGroup);
    if (essence || AAFClassIDs::matches(*segment, AAFClassIDs::selector)) {
        if (const auto chosen = essence ? essenceGroupChoice(path) : selectorChoice(path)) {
            return sourceStartAt(*chosen, offset, depth + 1);
        }
        return offset;
    }
    std::uint16_t firstOf = 0;
    if (AAFClassIDs::matches(*segment, AAFClassIDs::operationGroup)) {
        firstOf = AAFPropertyPID::inputSegments;
    } else if (AAFClassIDs::matches(*segment, AAFClassIDs::nestedScope)) {
        firstOf = AAFPropertyPID::nestedScopeSlots;
    } else {
        return offset;
    }
    // Inputs and scope slots run side by side from the same start, so the first one is entered at
    // the unchanged frame.
    const auto& children = childPaths(path, firstOf);
    return children.empty() ? offset : sourceStartAt(children.front(), offset, depth + 1);
}

}  // namespace tovrin::aaf
