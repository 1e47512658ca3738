// The resolver's reference paths, its MobID index and the media lookups of
// one mob.
#include "aaf/mobgraph/AAFMobGraph.hpp"

#include <algorithm>
#include <limits>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "otio/OTIOBuilders.hpp"

namespace tovrin::aaf {

namespace {

// Walks below one object examine at most this many paths, and only the
// first ones examined push their children, a few each.
constexpr int kBelowObjectVisits = 256;
constexpr int kBelowObjectPushers = 199;
// With 199 pushers of 32 children each, a walk stacks at most 6368 paths beyond the start object's
// own children, which are not capped.
constexpr std::size_t kBelowObjectChildren = 32;
// The mob reference walk pops at most this many mobs and follows at most
// this many components of a slot's sequence.
constexpr int kMobReferencePops = 64;
constexpr std::size_t kMobReferenceComponents = 32;
// Depths 0 to 15 are examined, so within one mob a source clip is found under at most 15 nested
// groups.
constexpr int kSourceMobUnderSegmentDepth = 15;
// How many mobs one road of sourceMobOfMob may enter: each step into a new
// mob starts its segment depth again, so only this keeps a long chain of
// mobs from exhausting the stack.
constexpr std::size_t kMaxRoadLength = 256;

// Both bounds are exclusive: a rate of exactly 1 or 120 is passed over and the search goes on.
constexpr double kMinSearchedRate = 1.0;
constexpr double kMaxSearchedRate = 120.0;

// Builds the memo key of a path and pid. The pid takes exactly two bytes at the front, so no
// separator is needed and two different pairs cannot give the same key.
std::string childPathKey(std::string_view path, std::uint16_t pid) {
    std::string key;
    key.reserve(path.size() + 2);
    key += static_cast<char>(pid >> 8);
    key += static_cast<char>(pid & 0xFF);
    key += path;
    return key;
}

// Rank of a mob class in the MobID index: lower wins.
std::optional<int> indexRank(const AAFObject& object) noexcept {
    if (AAFClassIDs::matches(object, AAFClassIDs::masterMob)) return 0;
    if (AAFClassIDs::matches(object, AAFClassIDs::sourceMob)) return 1;
    if (AAFClassIDs::matches(object, AAFClassIDs::compositionMob)) return 2;
    // Objects of other classes stay out of the index even when they carry a MobID.
    return std::nullopt;
}

}  // namespace

// Nothing is read yet. The graph and its dictionary both keep a reference to the document, which
// therefore has to outlive them.
AAFMobGraph::AAFMobGraph(const Ostrel& document) : doc_(document), dictionary_(document) {}

AAFDataKind AAFMobGraph::dataKind(const AAFObject& component) {
    const AAFProperty* found = property(component, AAFPropertyPID::dataDefinition);
    const auto key = found ? weakReferenceKey(found->data) : std::nullopt;
    // A DataDefinition that yields no key counts the same as a missing one.
    if (!key) return AAFDataKind::unknown;
    // Trying the identifier first spares reading the file's dictionary as long as only known
    // definitions turn up.
    if (const auto kind = dataKindOfIdentifier(*key)) return *kind;
    if (const auto name = dictionary_.dataDefinitionName(*key)) {
        if (const auto kind = dataKindOfName(*name)) return *kind;
    }
    return AAFDataKind::other;
}

void AAFMobGraph::pollCancel() const {
    if (cancelTest_ && cancelTest_()) throw AAFError::cancelled();
}

// Every walk looks objects up one by one, so this is where a long one
// notices that nobody waits for it any more.
const AAFObject* AAFMobGraph::object(std::string_view path) const {
    pollCancel();
    // The result points into the document's own table, so it is good only while the document stays
    // unedited.
    const auto found = doc_.objects().find(path);
    return found == doc_.objects().end() ? nullptr : &found->second;
}

// Finds the children once per path and pid and answers from the memo after that. The returned
// reference stays valid while further calls add entries, because an unordered_map does not move
// its elements when it rehashes; the recursive walks rely on this when they loop over one list and
// fill others.
const std::vector<std::string>& AAFMobGraph::childPaths(std::string_view path, std::uint16_t pid) {
    pollCancel();
    std::string key = childPathKey(path, pid);
    if (auto found = childPathMemo_.find(key); found != childPathMemo_.end()) return found->second;
    std::vector<std::string> paths;
    const AAFObject* parent = object(path);
    const AAFProperty* reference = parent ? property(*parent, pid) : nullptr;
    if (reference) {
        const std::string storageName = AAFProperties::decodeUTF16String(reference->data);
        if (!storageName.empty()) {
            // The root path already ends in a slash; with a second one the prefix would match none
            // of its children.
            const std::string prefix = path == "/" ? std::string("/") : std::string(path) + "/";
            for (std::string_view child : parent->childPaths) {
                if (child.starts_with(prefix) && otio::lastPathComponent(child).starts_with(storageName)) {
                    paths.emplace_back(child);
                }
            }
            // Order matters to the callers: selectorChoice and essenceGroupChoice take front() as
            // the first element, and the walks stop at the first match.
            sortByElementIndex(paths);
        } else {
            for (std::string_view child : parent->childPaths) {
                const std::string last = otio::lastPathComponent(child);
                if (last.find('-') != std::string::npos && last.find('{') != std::string::npos)
                    paths.emplace_back(child);
            }
        }
    }
    // A missing object or property is remembered as an empty list, so it is not looked up again
    // either.
    return childPathMemo_.emplace(std::move(key), std::move(paths)).first->second;
}

std::optional<std::string> AAFMobGraph::slotSegmentPath(std::string_view slotPath) const {
    const AAFObject* slot = object(slotPath);
    const AAFProperty* segment = slot ? property(*slot, AAFPropertyPID::segment) : nullptr;
    // A slot without the property gives none at once; the fallback name below serves only a
    // reference that cannot be followed.
    if (!segment) return std::nullopt;
    if (auto path = strongReferencePath(slotPath, *segment); path && object(*path)) return path;
    std::string fallback = std::string(slotPath) + "/Segment-4803";
    if (object(fallback)) return fallback;
    return std::nullopt;
}

std::optional<std::string> AAFMobGraph::selectorChoice(std::string_view path) {
    const AAFObject* selector = object(path);
    if (const AAFProperty* selected = selector ? property(*selector, AAFPropertyPID::selected) : nullptr) {
        // The reference counts only when its target exists, so a dangling one falls through to the
        // stored name and then to the alternates.
        if (auto child = strongReferencePath(path, *selected); child && object(*child)) return child;
    }
    std::string stored = std::string(path) + "/Selected-f01";
    if (object(stored)) return stored;
    const auto& alternates = childPaths(path, AAFPropertyPID::alternates);
    // The first alternate is returned without testing that it names an object, so a caller has to
    // allow for object() giving null on it.
    if (!alternates.empty()) return alternates.front();
    return std::nullopt;
}

std::optional<std::string> AAFMobGraph::essenceGroupChoice(std::string_view path) {
    // Here the stored name comes before any reference property, the reverse of the order in
    // selectorChoice.
    std::string stored = std::string(path) + "/Selected-f01";
    if (object(stored)) return stored;
    const AAFObject* group = object(path);
    if (const AAFProperty* still = group ? property(*group, AAFPropertyPID::stillFrame) : nullptr) {
        if (auto child = strongReferencePath(path, *still); child && object(*child)) return child;
    }
    const auto& choices = childPaths(path, AAFPropertyPID::choices);
    if (!choices.empty()) return choices.front();
    return std::nullopt;
}

std::map<std::string, std::string> AAFMobGraph::taggedValues(std::string_view path, std::uint16_t pid) {
    std::map<std::string, std::string> values;
    for (const std::string& elementPath : childPaths(path, pid)) {
        const AAFObject* element = object(elementPath);
        if (!element) continue;
        const AAFProperty* name = property(*element, AAFPropertyPID::taggedValueName);
        const AAFProperty* value = property(*element, AAFPropertyPID::taggedValueValue);
        if (!name || !value) continue;
        std::string key = AAFProperties::decodeUTF16String(name->data);
        if (key.empty()) continue;
        auto text = indirectValueText(value->data);
        // An element whose value has no text is skipped before it can replace anything: if a name
        // appears first with a readable value and then with an unreadable one, the first value
        // stays.
        if (!text) continue;
        values.insert_or_assign(std::move(key), std::move(*text));
    }
    return values;
}

// The first call scans the whole document and builds an index from MobID bytes to mob; later calls
// are a single hash lookup. The match is on the exact bytes, and an unknown MobID gives null.
const AAFObject* AAFMobGraph::findMob(std::span<const std::uint8_t> mobID) {
    if (!mobIndex_) {
        struct Entry {
            const AAFObject* object;
            int rank;
        };
        std::unordered_map<AAFBytes, Entry> best;
        // A guess of one mob in eight objects, which only saves rehashing; a wrong guess does no
        // harm to the result.
        best.reserve(std::max<std::size_t>(16, doc_.objects().size() / 8));
        for (const auto& [path, candidate] : doc_.objects()) {
            pollCancel();
            const auto rank = indexRank(candidate);
            const AAFProperty* id = rank ? property(candidate, AAFPropertyPID::mobID) : nullptr;
            if (!id) continue;
            auto [slot, inserted] = best.try_emplace(id->data, Entry{&candidate, *rank});
            if (inserted) continue;
            Entry& held = slot->second;
            // Comparing rank and then path makes the choice independent of the order of the scan.
            // If a source mob at /a and a master mob at /b share a MobID, rank 0 beats rank 1 and
            // /b is held.
            if (*rank < held.rank || (*rank == held.rank && candidate.path < held.object->path)) {
                held = Entry{&candidate, *rank};
            }
        }
        std::unordered_map<AAFBytes, const AAFObject*> index;
        index.reserve(best.size());
        for (auto& [bytes, entry] : best) index.emplace(bytes, entry.object);
        // The index is assigned only when complete, so a cancellation thrown during the scan
        // leaves it unset and the next call builds it from the start.
        mobIndex_ = std::move(index);
    }
    auto found = mobIndex_->find(AAFBytes(mobID));
    return found == mobIndex_->end() ? nullptr : found->second;
}

// Depth-first search on an explicit stack, so deep nesting costs no call stack. The last path
// pushed is popped first: among siblings the one stored last is examined first, and the result is
// the first match in that order. The visitor returns a value to stop the walk or nullopt to go on.
template <class Result, class Visit>
std::optional<Result> AAFMobGraph::belowObject(std::string_view startPath, Visit visit) const {
    // Paths point into the document's child lists, which stay put while the
    // document is not edited.
    const AAFChildPaths& top = doc_.listChildPaths(startPath);
    std::vector<std::string_view> stack(top.begin(), top.end());
    int visits = 0;
    while (!stack.empty()) {
        const std::string_view path = stack.back();
        stack.pop_back();
        // Testing before the lookup lets exactly 256 paths through, visits 0 to 255. Paths that
        // name no object count too, as the increment stands outside the test for one.
        if (visits == kBelowObjectVisits) return std::nullopt;
        const AAFObject* current = object(path);
        if (current) {
            if (auto result = visit(*current)) return result;
            // Here visits counts the paths before this one, so the paths numbered 0 to 198 may
            // push, 199 in all. Later ones are still examined, but the walk goes no deeper from
            // them.
            if (visits < kBelowObjectPushers) {
                const std::size_t count = std::min(current->childPaths.size(), kBelowObjectChildren);
                for (std::size_t i = 0; i < count; ++i) stack.push_back(current->childPaths[i]);
            }
        }
        ++visits;
    }
    return std::nullopt;
}

std::optional<std::string> AAFMobGraph::findLocatorURL(std::string_view startPath) const {
    return belowObject<std::string>(startPath, [](const AAFObject& candidate) -> std::optional<std::string> {
        if (!AAFClassIDs::matches(candidate, AAFClassIDs::networkLocator)) return std::nullopt;
        const AAFProperty* url = property(candidate, AAFPropertyPID::urlString);
        if (!url) return std::nullopt;
        std::string text = AAFProperties::decodeUTF16String(url->data);
        // Returning nullopt here means continue, so a locator with an empty URL does not hide a
        // usable one elsewhere below the start.
        if (text.empty()) return std::nullopt;
        return text;
    });
}

std::optional<double> AAFMobGraph::searchSampleRate(std::string_view startPath) const {
    return belowObject<double>(startPath, [](const AAFObject& candidate) -> std::optional<double> {
        // Only the property is tested, not the class of the object that holds it.
        const AAFProperty* rateProperty = property(candidate, AAFPropertyPID::sampleRate);
        if (!rateProperty) return std::nullopt;
        const auto rational = rationalFromData(rateProperty->data);
        if (!rational) return std::nullopt;
        const double rate = static_cast<double>(rational->numerator) / static_cast<double>(rational->denominator);
        // 30000/1001 gives about 29.97 and ends the walk, while an audio rate of 48000/1 is passed
        // over. A zero denominator would give infinity or NaN, and neither passes both
        // comparisons.
        if (rate > kMinSearchedRate && rate < kMaxSearchedRate) return rate;
        return std::nullopt;
    });
}

// Tests a mob first and only then stacks the mobs its source clips name, so a match in the mob
// itself wins over one further away. As the stack is last in, first out, the mob named by the last
// clip of the last slot comes next.
template <class Result, class Test>
std::optional<Result> AAFMobGraph::mobReferenceWalk(const AAFObject& mob, Test test) {
    std::vector<const AAFObject*> stack{&mob};
    std::unordered_set<std::string_view> visited;
    int pops = 0;
    while (!stack.empty()) {
        const AAFObject* current = stack.back();
        stack.pop_back();
        // The limit counts pops, not distinct mobs, so a mob that several clips name uses up one
        // pop for each time it was pushed.
        if (pops == kMobReferencePops) return std::nullopt;
        ++pops;
        // Mobs that refer to each other in a circle end here, as a path already tested is dropped
        // without pushing its references again.
        if (!visited.insert(current->path).second) continue;
        if (auto result = test(*current)) return result;
        for (const std::string& slotPath : childPaths(current->path, AAFPropertyPID::slots)) {
            const auto segmentPath = slotSegmentPath(slotPath);
            const AAFObject* segment = segmentPath ? object(*segmentPath) : nullptr;
            if (!segment) continue;
            // These views point into the child path memo and the document, both of which outlast
            // the loop.
            std::vector<std::string_view> candidates;
            if (AAFClassIDs::matches(*segment, AAFClassIDs::sequence)) {
                const auto& components = childPaths(*segmentPath, AAFPropertyPID::components);
                const std::size_t count = std::min(components.size(), kMobReferenceComponents);
                for (std::size_t i = 0; i < count; ++i) candidates.push_back(components[i]);
            } else {
                candidates.push_back(segment->path);
            }
            for (std::string_view candidatePath : candidates) {
                const AAFObject* clip = object(candidatePath);
                // Only a slot's segment or the direct components of its sequence are considered;
                // clips inside effects or selectors do not lead this walk on.
                if (!clip || !AAFClassIDs::matches(*clip, AAFClassIDs::sourceClip)) continue;
                const AAFProperty* sourceID = property(*clip, AAFPropertyPID::sourceID);
                if (!sourceID) continue;
                if (const AAFObject* referenced = findMob(sourceID->data)) stack.push_back(referenced);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> AAFMobGraph::findMediaPath(const AAFObject& mob) {
    if (auto found = mediaPaths_.find(mob.path); found != mediaPaths_.end()) return found->second;
    auto path = mobReferenceWalk<std::string>(mob, [this](const AAFObject& candidate) -> std::optional<std::string> {
        auto url = findLocatorURL(candidate.path);
        if (!url) return std::nullopt;
        return posixPath(*url);
    });
    // An absent path is stored as well, so a mob without media is walked only once.
    mediaPaths_.emplace(mob.path, path);
    return path;
}

std::optional<double> AAFMobGraph::mediaSampleRate(const AAFObject& mob) {
    if (auto found = sampleRates_.find(mob.path); found != sampleRates_.end()) return found->second;
    auto rate = findSampleRate(mob);
    sampleRates_.emplace(mob.path, rate);
    return rate;
}

std::optional<double> AAFMobGraph::findSampleRate(const AAFObject& mob) {
    // The two limits multiply: up to 64 mobs with up to 256 paths below each make at most 16384
    // paths for one search, which is why mediaSampleRate keeps the answer.
    return mobReferenceWalk<double>(mob,
                                    [this](const AAFObject& candidate) { return searchSampleRate(candidate.path); });
}

// Offers each slot's segment path to found, first for picture slots and then for all slots, and
// stops at the first result that tests true. With a sound slot before a picture slot the order is
// picture, sound, picture, so found may see a segment twice. Its result type has to convert to
// bool and be empty when value-initialised, as std::optional and pointers are.
template <class Found>
auto AAFMobGraph::overSlotsPictureFirst(const AAFObject& mob, Found found) -> decltype(found(std::string_view{})) {
    for (const bool pictureOnly : {true, false}) {
        for (const std::string& slotPath : childPaths(mob.path, AAFPropertyPID::slots)) {
            const auto segmentPath = slotSegmentPath(slotPath);
            const AAFObject* segment = segmentPath ? object(*segmentPath) : nullptr;
            // A slot whose segment cannot be found is skipped, so found receives only paths that
            // name an object.
            if (!segment) continue;
            if (pictureOnly && dataKind(*segment) != AAFDataKind::picture) continue;
            if (auto result = found(*segmentPath)) return result;
        }
    }
    return {};
}

std::optional<std::string> AAFMobGraph::fileUMID(const AAFObject& mob) {
    // A source mob answers from its own MobID, before the memo and without a look at its slots.
    if (AAFClassIDs::matches(mob, AAFClassIDs::sourceMob)) return umidText(mobIDData(mob));
    if (auto found = fileUMIDs_.find(mob.path); found != fileUMIDs_.end()) return found->second;
    auto umid = overSlotsPictureFirst(mob, [this](std::string_view segmentPath) -> std::optional<std::string> {
        const AAFObject* source = sourceMobUnderSegment(segmentPath, 0);
        // A source mob whose MobID gives no UMID text counts as no result, and the search moves on
        // to the next slot.
        return source ? umidText(mobIDData(*source)) : std::nullopt;
    });
    fileUMIDs_.emplace(mob.path, umid);
    return umid;
}

std::optional<std::int32_t> AAFMobGraph::mediaDuration(const AAFObject& mob) {
    if (auto found = mediaDurations_.find(mob.path); found != mediaDurations_.end()) return found->second;
    auto duration = overSlotsPictureFirst(mob, [this](std::string_view segmentPath) -> std::optional<std::int32_t> {
        // object() is dereferenced without a test because overSlotsPictureFirst has just found an
        // object at this path.
        const AAFProperty* length = property(*object(segmentPath), AAFPropertyPID::length);
        const auto value = length ? integerFromData(length->data) : std::nullopt;
        // Lengths below the 32-bit range are refused here and those above it are cut to its end,
        // so the cast below stays in range: 3000000000 becomes 2147483647.
        if (!value || *value < std::numeric_limits<std::int32_t>::min()) return std::nullopt;
        const auto frames =
            static_cast<std::int32_t>(std::min<std::int64_t>(*value, std::numeric_limits<std::int32_t>::max()));
        // A length of zero or less is no result, so the next slot is tried.
        if (frames < 1) return std::nullopt;
        return frames;
    });
    mediaDurations_.emplace(mob.path, duration);
    return duration;
}

// Follows one segment down to a source mob and works in mutual recursion with sourceMobOfMob. This
// function descends through sequences and effect inputs inside a mob, and sourceMobOfMob takes
// over when a clip names another mob. The depth counts nesting inside the current mob only.
const AAFObject* AAFMobGraph::sourceMobUnderSegment(std::string_view path, int depth) {
    if (depth > kSourceMobUnderSegmentDepth) return nullptr;
    const AAFObject* segment = object(path);
    if (!segment) return nullptr;
    if (AAFClassIDs::matches(*segment, AAFClassIDs::sourceClip)) {
        const AAFProperty* sourceID = property(*segment, AAFPropertyPID::sourceID);
        const AAFObject* mob = sourceID ? findMob(sourceID->data) : nullptr;
        if (!mob) return nullptr;
        // The first source mob reached is the answer; the clips in its own slots are not followed
        // to older sources.
        if (AAFClassIDs::matches(*mob, AAFClassIDs::sourceMob)) return mob;
        return sourceMobOfMob(*mob);
    }
    std::uint16_t children = 0;
    if (AAFClassIDs::matches(*segment, AAFClassIDs::sequence)) {
        children = AAFPropertyPID::components;
    } else if (AAFClassIDs::matches(*segment, AAFClassIDs::operationGroup)) {
        children = AAFPropertyPID::inputSegments;
    } else {
        // Any other kind of segment, a selector or filler for example, ends this branch without a
        // result.
        return nullptr;
    }
    for (const std::string& child : childPaths(path, children)) {
        // Children are tried in element order and the first that leads to a source mob wins; a
        // null from one child does not end the search.
        if (const AAFObject* source = sourceMobUnderSegment(child, depth + 1)) return source;
    }
    return nullptr;
}

const AAFObject* AAFMobGraph::sourceMobOfMob(const AAFObject& mob) {
    if (AAFClassIDs::matches(mob, AAFClassIDs::sourceMob)) return &mob;
    // A stored null is an answer too: it means that the mob was searched and no source mob was
    // found.
    if (auto found = sourceMobs_.find(mob.path); found != sourceMobs_.end()) return found->second;
    // If mob A names B and B names A, the second arrival at A finds its path on the road and gives
    // null for that branch instead of recursing forever. The size test refuses a 257th mob on a
    // chain without any circle.
    if (road_.contains(mob.path) || road_.size() >= kMaxRoadLength) return nullptr;
    road_.insert(mob.path);
    // The depth starts again at 0 for each segment of the new mob, so the length of the road is
    // what bounds the recursion across mobs.
    const AAFObject* source = overSlotsPictureFirst(
        mob, [this](std::string_view segmentPath) { return sourceMobUnderSegment(segmentPath, 0); });
    road_.erase(mob.path);
    sourceMobs_.emplace(mob.path, source);
    return source;
}

}  // namespace tovrin::aaf
