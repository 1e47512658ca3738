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

std::string indexText(const std::optional<std::uint32_t>& index) {
    return index ? std::to_string(*index) : std::string("-");
}

// Whether `candidate` takes the index entry from `entered`: higher match
// rank, then usage rank, then having a name, then the lower index, so the
// winner does not depend on the order of the visit.
bool beats(const AVBChunk& candidate, const AVBChunk& entered) {
    const int rankA = AVBMobID::matchRank(candidate), rankB = AVBMobID::matchRank(entered);
    if (rankA != rankB) return rankA > rankB;
    const auto usageA = AVBMobGraph::usageRank(candidate), usageB = AVBMobGraph::usageRank(entered);
    if (usageA != usageB) return usageA > usageB;
    const bool namedA = nameOf(candidate.properties, "name").has_value();
    const bool namedB = nameOf(entered.properties, "name").has_value();
    if (namedA != namedB) return namedA;
    return candidate.index < entered.index;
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
    return "ok";
}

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
    return std::to_string(step) + "|" + indexText(fromIndex) + "|" + indexText(toIndex) + "|" + label;
}

std::string AVBMobGraph::Segment::id() const {
    return std::to_string(timelineStart) + "|" + std::to_string(atomIndex) + "|" + std::string(rawValue(kind)) + "|" +
           std::to_string(lengthFrames);
}

std::string AVBMobGraph::CompositionTiming::summary() const {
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
    if (*usage == 5) return 0;
    return 1;
}

void AVBMobGraph::ensureIndex() {
    if (didBuildIndex_) return;
    didBuildIndex_ = true;
    buildIndex();
}

void AVBMobGraph::buildIndex() {
    const std::uint32_t count = reader_.chunkCount();
    for (std::uint32_t k = 1; k <= count; ++k) {
        const AVBChunk* chunk = find(k);
        if (!chunk || (chunk->classId != "CMPO" && chunk->classId != "MSML")) continue;
        auto key = AVBMobID::key(chunk->properties);
        if (!key) continue;
        auto [entry, inserted] = mobIndex_.try_emplace(std::move(*key), k);
        if (inserted) continue;
        const AVBChunk* entered = find(entry->second);
        if (!entered || beats(*chunk, *entered)) entry->second = k;
    }
}

const AVBMobGraph::KeyChunks* AVBMobGraph::keyChunks(std::string_view key) {
    if (!didScanKeys_) {
        didScanKeys_ = true;
        const std::uint32_t count = reader_.chunkCount();
        for (std::uint32_t k = 1; k <= count; ++k) {
            const AVBChunk* chunk = find(k);
            if (!chunk) continue;
            auto chunkKey = AVBMobID::key(chunk->properties);
            if (!chunkKey) continue;
            KeyChunks& entry = keyChunks_[std::move(*chunkKey)];
            entry.ascending.push_back(k);
            if (chunk->classId == "CMPO" && int32Of(chunk->properties, "mob_type_id") == 3) {
                if (!entry.firstSource) entry.firstSource = k;
                if (!entry.firstAMASource && descriptorMobKind(k) == 5) entry.firstAMASource = k;
            } else if (chunk->classId == "MSML" && !entry.firstMSML) {
                entry.firstMSML = k;
            }
        }
        for (auto& [text, entry] : keyChunks_) {
            std::vector<std::pair<int, std::uint32_t>> ranked;
            ranked.reserve(entry.ascending.size());
            for (auto k : entry.ascending) ranked.emplace_back(AVBMobID::matchRank(*find(k)), k);
            std::stable_sort(ranked.begin(), ranked.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            entry.matchOrder.reserve(ranked.size());
            for (const auto& [rank, k] : ranked) entry.matchOrder.push_back(k);
        }
    }
    const auto found = keyChunks_.find(key);
    return found == keyChunks_.end() ? nullptr : &found->second;
}

std::vector<std::uint32_t> AVBMobGraph::mobMatches(std::string_view key, std::optional<std::uint32_t> excluding) {
    if (key.empty()) return {};
    const KeyChunks* entry = keyChunks(key);
    if (!entry) return {};
    std::vector<std::uint32_t> matches;
    matches.reserve(entry->matchOrder.size());
    for (auto k : entry->matchOrder)
        if (!excluding || k != *excluding) matches.push_back(k);
    return matches;
}

std::vector<AVBMobGraph::Peer> AVBMobGraph::peers(std::string_view key, std::optional<std::uint32_t> excluding) {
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
    if (!key) return {};
    return peers(*key, excluding);
}

const AVBPropertyMap* AVBMobGraph::attributeList(const AVBChunk& mob) {
    const auto ref = mobgraph::refOf(mob.properties, "attributes");
    if (!ref) return nullptr;
    const AVBChunk* attributes = find(*ref);
    if (!attributes || attributes->classId != "ATTR") return nullptr;
    return &attributes->properties;
}

}  // namespace tovrin::avb
