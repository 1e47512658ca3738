// The graph's records and their texts, the mob index, the chunks of each
// MobID and the peers.
#include "avb/mob_graph/AVBMobGraph.hpp"

#include <algorithm>

#include "avb/AVBMobID.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/CompositionTiming.hpp"

namespace tovrin::avb {

using mobgraph::int32Of;
using mobgraph::nameOf;

namespace {

// An absent index prints as "-", so an id built from this text keeps the same number of fields
// whether or not a hop has both ends.
std::string indexText(const std::optional<std::uint32_t>& index) {
    return index ? std::to_string(*index) : std::string("-");
}

// Whether `candidate` takes the index entry from `entered`: higher match
// rank, then usage rank, then having a name, then the lower index, so the
// winner does not depend on the order of the visit.
bool beats(const AVBChunk& candidate, const AVBChunk& entered) {
    // Each test decides only when the ones before it tie. Two chunks have different indexes, so
    // the last test settles what is left and no pair is ever a draw.
    const int rankA = AVBMobID::matchRank(candidate), rankB = AVBMobID::matchRank(entered);
    if (rankA != rankB) return rankA > rankB;
    const auto usageA = AVBMobGraph::usageRank(candidate), usageB = AVBMobGraph::usageRank(entered);
    if (usageA != usageB) return usageA > usageB;
    const bool namedA = nameOf(candidate.properties, "name").has_value();
    const bool namedB = nameOf(entered.properties, "name").has_value();
    if (namedA != namedB) return namedA;
    return candidate.index < entered.index;
}

// Enters a key in whichever of the two maps holds its kind; gives the
// entry's value and whether it is new.
template <typename WordMap, typename TextMap>
std::pair<std::uint32_t*, bool> emplaceKey(WordMap& byWords, TextMap& byText, bool isWords, std::uint64_t words,
                                           std::string& text, std::uint32_t value) {
    // `text` is read and moved from only on the text side. buildIndex and keySlot reuse one string
    // for the whole loop, which works because chunkKey assigns it anew whenever it reports a text
    // key.
    if (isWords) {
        auto [entry, inserted] = byWords.try_emplace(words, value);
        return {&entry->second, inserted};
    }
    auto [entry, inserted] = byText.try_emplace(std::move(text), value);
    return {&entry->second, inserted};
}

// The whole MobID a chunk stores beside its hi/lo words; null when none.
const std::string* storedMobID(const AVBPropertyMap& properties) {
    // An empty text counts as none. The pointer leads into `properties`, so it must not outlive
    // that map.
    const AVBValue* value = properties.find("mob_id");
    const std::string* text = value ? value->asString() : nullptr;
    return text && !text->empty() ? text : nullptr;
}

// Whether the chunk stores a whole MobID other than `mobID`.
bool namesOtherMob(const AVBChunk* chunk, const std::string& mobID) {
    // A chunk that is null or stores no whole MobID gives false here and in storesMobID alike, so
    // neither test is the negation of the other.
    const std::string* stored = chunk ? storedMobID(chunk->properties) : nullptr;
    return stored && *stored != mobID;
}

// Whether the chunk stores the whole MobID `mobID`.
bool storesMobID(const AVBChunk* chunk, const std::string& mobID) {
    const std::string* stored = chunk ? storedMobID(chunk->properties) : nullptr;
    return stored && *stored == mobID;
}

}  // namespace

std::string_view AVBMobGraph::rawValue(SegmentKind kind) noexcept {
    return kind == SegmentKind::clip ? "clip" : "gap";
}

std::string_view AVBMobGraph::rawValue(SegmentStatus status) noexcept {
    switch (status) {
        case SegmentStatus::ok:
            return "ok";
        case SegmentStatus::warn:
            return "warn";
        case SegmentStatus::fail:
            return "fail";
    }
    // Reached only by a value outside the three enumerators.
    return "ok";
}

// The inverse of rawValue: an exact, case-sensitive match, with nullopt for any other text.
std::optional<AVBMobGraph::SegmentKind> AVBMobGraph::segmentKind(std::string_view raw) noexcept {
    if (raw == "clip") return SegmentKind::clip;
    if (raw == "gap") return SegmentKind::gap;
    return std::nullopt;
}

std::optional<AVBMobGraph::SegmentStatus> AVBMobGraph::segmentStatus(std::string_view raw) noexcept {
    if (raw == "ok") return SegmentStatus::ok;
    if (raw == "warn") return SegmentStatus::warn;
    if (raw == "fail") return SegmentStatus::fail;
    return std::nullopt;
}

std::string AVBMobGraph::Hop::id() const {
    // `detail` is left out, so two hops that differ only there share an id.
    return std::to_string(step) + "|" + indexText(fromIndex) + "|" + indexText(toIndex) + "|" + label;
}

std::string AVBMobGraph::Segment::id() const {
    // Built from position, chunk, kind and length only; a change of name, status, notes or media
    // leaves the id as it was.
    return std::to_string(timelineStart) + "|" + std::to_string(atomIndex) + "|" + std::string(rawValue(kind)) + "|" +
           std::to_string(lengthFrames);
}

std::string AVBMobGraph::CompositionTiming::summary() const {
    // The timecodes are formatted with a rate of at least 1, while the text still shows the stored
    // `fps`, even when that is 0 or negative.
    const std::int64_t rate = fps < 2 ? 1 : fps;
    return std::to_string(fps) + " fps \u00B7 len " + formatTimecode(lengthFrames, rate, dropFrame) + " (" +
           std::to_string(lengthFrames) + "f) \u00B7 start " + formatTimecode(startFrames, rate, dropFrame) + " (" +
           std::to_string(startFrames) + "f)";
}

std::string AVBMobGraph::TrackChoice::title() const {
    return name + " \u00B7 " + mediaKindLabel + " \u00B7 " + std::to_string(segmentCount) +
           (segmentCount == 1 ? " seg" : " segs") + " \u00B7 #" + std::to_string(componentIndex);
}

AVBMobGraph::AVBMobGraph(const Kelmar& document) : reader_(document) {}

std::int64_t AVBMobGraph::usageRank(const AVBChunk& chunk) {
    if (chunk.classId != "CMPO") return 0;
    const auto usage = intValue(chunk.properties, "usage_code");
    if (!usage) return 1;
    if (*usage == 4) return 2;
    // Gives the same 0 as an "MSML" chunk, so between two such chunks of equal match rank beats()
    // goes on to the name and then the index.
    if (*usage == 5) return 0;
    return 1;
}

void AVBMobGraph::ensureIndex() {
    if (didBuildIndex_) return;
    didBuildIndex_ = true;
    buildIndex();
}

// Only the exact shape, 8 upper-case hex digits, a dash and 8 more, becomes words:
// "0000000A-00000010" gives 0xA00000010. Lower-case digits keep the key as text, so two different
// key texts never fall on the same words. The text result is a view of `key` and lives only as
// long as the caller's characters.
AVBMobGraph::KeyRef AVBMobGraph::keyRef(std::string_view key) {
    const auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (key.size() == 17 && key[8] == '-') {
        std::uint64_t words = 0;
        for (std::size_t i = 0; i < 17; ++i) {
            if (i == 8) continue;
            const int digit = hexDigit(key[i]);
            if (digit < 0) return {std::nullopt, key};
            // Sixteen digits of four bits fill the 64 bits exactly, the first eight ending up in
            // the high half.
            words = words << 4 | static_cast<std::uint64_t>(digit);
        }
        return {words, {}};
    }
    return {std::nullopt, key};
}

bool AVBMobGraph::chunkKey(const AVBPropertyMap& properties, std::uint64_t& words, std::string& text, bool& isWords) {
    if (const auto pair = AVBMobID::hiLo(properties)) {
        // Widened before the shift, since shifting a 32-bit value by 32 is undefined. The high
        // half takes the first word, the same layout keyRef builds from a key text.
        words = static_cast<std::uint64_t>(pair->first) << 32 | pair->second;
        isWords = true;
        return true;
    }
    // Without a hi/lo pair the key text is made after all and sent through keyRef, so a text of
    // the words' shape lands in the map where a lookup by that text will search.
    auto key = AVBMobID::key(properties);
    if (!key) return false;
    const KeyRef ref = keyRef(*key);
    // `ref.text` views `*key`, so only `ref.words` may be used once the text branch has moved the
    // key away. Just one of `words` and `text` is written; the other keeps its value from an
    // earlier call, and callers must go by `isWords`.
    isWords = ref.words.has_value();
    if (isWords)
        words = *ref.words;
    else
        text = std::move(*key);
    return true;
}

// Never builds the index itself: until ensureIndex or buildIndex has run, every key gives nullopt.
std::optional<std::uint32_t> AVBMobGraph::indexedChunk(std::string_view key) const {
    const KeyRef ref = keyRef(key);
    if (ref.words) {
        const auto found = indexByWords_.find(*ref.words);
        if (found != indexByWords_.end()) return found->second;
    } else {
        const auto found = indexByText_.find(ref.text);
        if (found != indexByText_.end()) return found->second;
    }
    return std::nullopt;
}

// The hi/lo words are only part of a MobID: two masters linked from two
// files can share them and differ in their instance and material numbers.
// The index holds one mob per pair of words, so when `found` (what the words
// give) is another mob than the one the referrer names in full, the mob of
// that full MobID is looked for among the chunks of the words: the first
// that `accepts` takes, or the best of them by the index's own rule when
// `ranked`. The words alone decide when either side stores no full MobID.
template <typename Accept>
std::optional<std::uint32_t> AVBMobGraph::byWholeMobID(const AVBPropertyMap& referrer, const std::string& key,
                                                        std::optional<std::uint32_t> found, bool ranked,
                                                        Accept&& accepts) {
    const std::string* mobID = storedMobID(referrer);
    // `found` stands when there is none, when the referrer stores no whole MobID, or when the
    // found chunk stores none or the same one.
    if (!found || !mobID || !namesOtherMob(find(*found), *mobID)) return found;
    const KeySlot* slot = keySlot(key);
    std::optional<std::uint32_t> best;
    // Say the index gave 12, and the slot holds 12, 30 and 41, of which 30 and 41 store the wanted
    // MobID and are accepted. Unranked gives 30, the lowest index; ranked gives 41 if it beats 30.
    // If none fits, or the key has no slot, the answer falls back to 12.
    for (std::uint32_t i = 0; slot && i < slot->count; ++i) {
        const std::uint32_t k = slotMembers_[slot->begin + i];
        const AVBChunk* chunk = find(k);
        if (!storesMobID(chunk, *mobID) || !accepts(*chunk)) continue;
        if (!ranked) return k;
        if (!best || beats(*chunk, *find(*best))) best = k;
    }
    return best ? best : found;
}

std::optional<std::uint32_t> AVBMobGraph::namedChunk(const AVBPropertyMap& referrer) {
    const auto key = AVBMobID::key(referrer);
    if (!key) return std::nullopt;
    // The classes accepted are those buildIndex enters, so a replacement is always a chunk the
    // index could have held.
    return byWholeMobID(referrer, *key, indexedChunk(*key), true, [](const AVBChunk& chunk) {
        return chunk.classId == "CMPO" || chunk.classId == "MSML";
    });
}

std::optional<std::uint32_t> AVBMobGraph::namedSourceMob(const AVBPropertyMap& referrer) {
    const auto key = AVBMobID::key(referrer);
    if (!key) return std::nullopt;
    // The test is the one keySlot uses for `firstSource`, and being unranked it likewise takes the
    // lowest index that fits.
    return byWholeMobID(referrer, *key, findSourceMob(*key), false, [](const AVBChunk& chunk) {
        return chunk.classId == "CMPO" && int32Of(chunk.properties, "mob_type_id") == 3;
    });
}

void AVBMobGraph::buildIndex() {
    const std::uint32_t count = reader_.chunkCount();
    std::uint64_t words = 0;
    std::string text;
    bool isWords = false;
    // Chunk indexes start at 1, which leaves 0 free to mean none.
    for (std::uint32_t k = 1; k <= count; ++k) {
        const AVBChunk* chunk = find(k);
        if (!chunk || (chunk->classId != "CMPO" && chunk->classId != "MSML")) continue;
        if (!chunkKey(chunk->properties, words, text, isWords)) continue;
        auto [entry, inserted] = emplaceKey(indexByWords_, indexByText_, isWords, words, text, k);
        if (inserted) continue;
        const AVBChunk* entered = find(*entry);
        // `entry` points at the value in the map, so a better chunk replaces the holder in place
        // and the key stays.
        if (!entered || beats(*chunk, *entered)) *entry = k;
    }
}

const AVBMobGraph::KeySlot* AVBMobGraph::keySlot(std::string_view key) {
    if (!didScanKeys_) {
        didScanKeys_ = true;
        // One pass gives each keyed chunk its slot; the chunks are then laid
        // out slot by slot, each slot's in ascending order as visited.
        const std::uint32_t count = reader_.chunkCount();
        // Holds slot number plus one, so that 0 can mark a chunk without a key.
        std::vector<std::uint32_t> slotOf(count + 1, 0);
        std::uint64_t words = 0;
        std::string text;
        bool isWords = false;
        for (std::uint32_t k = 1; k <= count; ++k) {
            const AVBChunk* chunk = find(k);
            if (!chunk || !chunkKey(chunk->properties, words, text, isWords)) continue;
            // The number a new slot would get; it is dropped when the key already has one.
            const auto next = static_cast<std::uint32_t>(slots_.size());
            auto [entry, inserted] = emplaceKey(slotByWords_, slotByText_, isWords, words, text, next);
            // The slot must be added before the reference below is taken, because growing the
            // vector can move its elements.
            if (inserted) slots_.emplace_back();
            KeySlot& slot = slots_[*entry];
            ++slot.count;
            slotOf[k] = *entry + 1;
            if (chunk->classId == "CMPO" && int32Of(chunk->properties, "mob_type_id") == 3) {
                if (!slot.firstSource) slot.firstSource = k;
                // descriptorMobKind is asked only until one chunk of the key answers 5. That chunk
                // may be the same as `firstSource`.
                if (!slot.firstAMASource && descriptorMobKind(k) == 5) slot.firstAMASource = k;
            } else if (chunk->classId == "MSML" && !slot.firstMSML) {
                slot.firstMSML = k;
            }
        }
        std::uint32_t offset = 0;
        // Turns counts into start positions: counts 2, 1, 3 give begins 0, 2, 3 and a total of 6.
        // Each count goes back to 0 because the next pass uses it as the write position and so
        // counts it up again.
        for (KeySlot& slot : slots_) {
            slot.begin = offset;
            offset += slot.count;
            slot.count = 0;
        }
        slotMembers_.resize(offset);
        for (std::uint32_t k = 1; k <= count; ++k) {
            if (!slotOf[k]) continue;
            KeySlot& slot = slots_[slotOf[k] - 1];
            slotMembers_[slot.begin + slot.count++] = k;
        }
    }
    const KeyRef ref = keyRef(key);
    if (ref.words) {
        const auto found = slotByWords_.find(*ref.words);
        return found == slotByWords_.end() ? nullptr : &slots_[found->second];
    }
    const auto found = slotByText_.find(ref.text);
    return found == slotByText_.end() ? nullptr : &slots_[found->second];
}

std::vector<std::uint32_t> AVBMobGraph::mobMatches(std::string_view key, std::optional<std::uint32_t> excluding) {
    if (key.empty()) return {};
    const KeySlot* slot = keySlot(key);
    if (!slot) return {};
    std::vector<std::pair<int, std::uint32_t>> ranked;
    ranked.reserve(slot->count);
    for (std::uint32_t i = 0; i < slot->count; ++i) {
        const std::uint32_t k = slotMembers_[slot->begin + i];
        // The scan put only chunks that find() could give into a slot, hence no null test here.
        if (!excluding || k != *excluding) ranked.emplace_back(AVBMobID::matchRank(*find(k)), k);
    }
    // Stability keeps equal ranks in ascending index order: chunks 4, 9, 11 with ranks 1, 2, 1
    // come out as 9, 4, 11.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::uint32_t> matches;
    matches.reserve(ranked.size());
    for (const auto& [rank, k] : ranked) matches.push_back(k);
    return matches;
}

std::vector<AVBMobGraph::Peer> AVBMobGraph::peers(std::string_view key, std::optional<std::uint32_t> excluding) {
    // The matches come from the key scan, not from the mob index; this call means that
    // didBuildIndex() is true once peers have been asked for.
    ensureIndex();
    std::vector<Peer> result;
    for (auto k : mobMatches(key, excluding)) {
        const AVBChunk* chunk = find(k);
        if (!chunk) continue;
        result.push_back(
            Peer{k, AVBChunkReader::classCode(*chunk), AVBMobID::matchRank(*chunk), nameOf(chunk->properties, "name")});
    }
    return result;
}

std::vector<AVBMobGraph::Peer> AVBMobGraph::peersOfProperties(const AVBPropertyMap& properties,
                                                              std::optional<std::uint32_t> excluding) {
    const auto key = AVBMobID::key(properties);
    // Properties without a MobID key have no peers.
    if (!key) return {};
    return peers(*key, excluding);
}

const AVBPropertyMap* AVBMobGraph::attributeList(const AVBChunk& mob) {
    const auto ref = mobgraph::refOf(mob.properties, "attributes");
    if (!ref) return nullptr;
    const AVBChunk* attributes = find(*ref);
    // A reference to a chunk of another class counts as no list, the same as a missing reference
    // or an unreadable chunk. The result points into the chunk's own properties, so callers must
    // not keep it beyond that chunk.
    if (!attributes || attributes->classId != "ATTR") return nullptr;
    return &attributes->properties;
}

}  // namespace tovrin::avb
