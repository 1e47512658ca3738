// The mob graph and the timing helpers over every real bin, and the facts
// the samples README records for some of them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "MobGraphTestSupport.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/exports/CompositionTiming.hpp"
#include "avb/mob_graph/AVBTransitionRule.hpp"
#include "testing/Samples.hpp"

namespace tovrin::avb {
namespace {

using Graph = AVBMobGraph;
using mobgraph::int32Of;

std::vector<std::filesystem::path> sampleBins(const testing::SampleSet& samples) {
    return samples.files;
}

// The index's order, restated: higher match rank, usage rank, a name, lower index.
bool better(const AVBChunk& a, const AVBChunk& b) {
    const auto key = [](const AVBChunk& c) {
        const auto name = textValue(c.properties, "name");
        return std::make_tuple(AVBMobID::matchRank(c), Graph::usageRank(c), name && !name->empty(),
                               -static_cast<std::int64_t>(c.index));
    };
    return key(a) > key(b);
}

// Where a sequence's members end by the transition rule, from their "length".
std::int64_t sequenceEnd(const Kelmar& doc, const AVBChunk& sequence) {
    const auto* components = refsValue(sequence.properties, "components");
    if (!components) return 0;
    std::vector<const AVBChunk*> members;
    std::vector<bool> isTransition;
    for (auto c : *components) {
        if (const AVBChunk* member = c ? doc.lookupChunk(c) : nullptr) {
            members.push_back(member);
            isTransition.push_back(member->classId == "TNFX");
        }
    }
    const auto applies = AVBTransitionRule::applyingTransitions(isTransition);
    std::int64_t position = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (isTransition[i]) continue;
        position += std::max<std::int64_t>(0, int32Of(members[i]->properties, "length").value_or(0));
        if (i + 1 < members.size() && applies[i + 1])
            position -=
                AVBTransitionRule::clampOverlap(AVBTransitionRule::overlapOf(members[i + 1]->properties), position, 0)
                    .length;
    }
    return position;
}

std::vector<std::uint32_t> compositions(const Kelmar& doc) {
    std::vector<std::uint32_t> found;
    for (const AVBChunk& chunk : doc.chunks())
        if (chunk.classId == "CMPO" && int32Of(chunk.properties, "mob_type_id") == 1) found.push_back(chunk.index);
    return found;
}

TEST(MobGraphCorpus, IndexSourcesAndTiming) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    std::size_t sources = 0, sequenceTracks = 0;
    for (const auto& path : sampleBins(samples)) {
        SCOPED_TRACE(path.filename().string());
        const auto doc = Kelmar::load(path);
        Graph graph(*doc);
        graph.buildIndex();

        std::map<std::string, const AVBChunk*> best;
        for (const AVBChunk& chunk : doc->chunks()) {
            if (chunk.classId != "CMPO" && chunk.classId != "MSML") continue;
            const auto key = AVBMobID::key(chunk.properties);
            if (!key) continue;
            auto [entry, inserted] = best.try_emplace(*key, &chunk);
            if (!inserted && better(chunk, *entry->second)) entry->second = &chunk;
        }
        ASSERT_EQ(graph.mobIndexSize(), best.size());
        for (const auto& [key, winner] : best) {
            SCOPED_TRACE(key);
            EXPECT_EQ(graph.indexedChunk(key), winner->index);
            for (const auto& peer : graph.peers(key, winner->index)) EXPECT_NE(peer.index, winner->index);
        }

        for (const AVBChunk& chunk : doc->chunks()) {
            if (chunk.classId != "CMPO" || int32Of(chunk.properties, "mob_type_id") != 3) continue;
            SCOPED_TRACE("source #" + std::to_string(chunk.index));
            const auto key = AVBMobID::key(chunk.properties).value_or("#" + std::to_string(chunk.index));
            const auto r = graph.resolveSource(key, chunk.index);
            for (std::size_t i = 0; i < r.hops.size(); ++i) EXPECT_EQ(r.hops[i].step, static_cast<std::int64_t>(i));
            EXPECT_NE(r.status, Graph::SegmentStatus::fail);
            std::set<std::uint32_t> nodes;
            for (const auto& node : r.descriptors) EXPECT_TRUE(nodes.insert(node.index).second) << node.index;
            ++sources;
        }

        for (const AVBChunk& chunk : doc->chunks()) {
            if (chunk.classId != "CMPO") continue;
            SCOPED_TRACE("CMPO #" + std::to_string(chunk.index));
            const auto* rows = listValue(chunk.properties, "tracks");
            TimecodeTrack first;
            bool seenTimecode = false;
            for (const auto& row : rows ? *rows : std::vector<AVBPropertyMap>{}) {
                const auto component = refValue(row, "component");
                const AVBChunk* track = component && *component ? doc->lookupChunk(*component) : nullptr;
                if (!track) continue;
                if (track->classId == "TCCP" && !seenTimecode) {
                    seenTimecode = true;
                    first = {int32Of(track->properties, "start").value_or(0),
                             std::max(1, int32Of(track->properties, "fps").value_or(25)),
                             int32Of(track->properties, "flags").value_or(0) != 0};
                }
                if (track->classId == "SEQU" && int32Of(chunk.properties, "mob_type_id") == 1) {
                    EXPECT_EQ(sequenceEnd(*doc, *track), int32Of(chunk.properties, "length").value_or(0))
                        << "SEQU #" << track->index;
                    ++sequenceTracks;
                }
            }
            EXPECT_EQ(readTimecodeTrack(*doc, chunk), first);
            mapComponentStarts(*doc, chunk);
        }
    }
    EXPECT_GT(sources, 0u);
    EXPECT_GT(sequenceTracks, 0u);
}

const std::filesystem::path* sample(const testing::SampleSet& samples, std::string_view name) {
    for (const auto& path : samples.files)
        if (path.filename() == name) return &path;
    return nullptr;
}

TEST(MobGraphCorpus, TimingFacts) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    struct Fact {
        const char* file;
        TimecodeTrack timing;
        const char* start;
    };
    const Fact facts[] = {
        {"simple.avb", {86400, 24, false}, "01:00:00:00"},
        {"trims.avb", {86400, 24, false}, "01:00:00:00"},
        {"30fps.avb", {108000, 30, false}, "01:00:00:00"},
    };
    for (const auto& fact : facts) {
        SCOPED_TRACE(fact.file);
        const auto* path = sample(samples, fact.file);
        ASSERT_NE(path, nullptr);
        const auto doc = Kelmar::load(*path);
        const auto found = compositions(*doc);
        ASSERT_EQ(found.size(), 1u);
        const auto timing = readTimecodeTrack(*doc, doc->chunk(found[0]));
        EXPECT_EQ(timing, fact.timing);
        EXPECT_EQ(formatTimecode(timing.startFrames, timing.fps, timing.dropFrame), fact.start);
    }
}

// "t2.Exported.04": FILL 0, SCLP 71, TNFX (48, cut 24), SCLP 71, SCLP 226, FILL 0.
TEST(MobGraphCorpus, StartsAcrossATransition) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    const auto* path = sample(samples, "marker-over-transition.avb");
    ASSERT_NE(path, nullptr);
    const auto doc = Kelmar::load(*path);
    const auto found = compositions(*doc);
    ASSERT_EQ(found.size(), 1u);
    const AVBChunk& composition = doc->chunk(found[0]);
    ASSERT_EQ(*textValue(composition.properties, "name"), "t2.Exported.04");
    const auto starts = mapComponentStarts(*doc, composition);
    std::vector<std::pair<std::int32_t, std::int32_t>> clips;  // (length, start) of the picture clips
    for (const auto& row : *listValue(composition.properties, "tracks")) {
        const AVBChunk& track = doc->chunk(*refValue(row, "component"));
        if (track.classId != "SEQU" || int32Of(track.properties, "media_kind_id") != 1) continue;
        for (auto c : *refsValue(track.properties, "components")) {
            const AVBChunk& member = doc->chunk(c);
            if (member.classId == "SCLP") clips.emplace_back(*int32Of(member.properties, "length"), starts.at(c));
        }
    }
    EXPECT_EQ(clips, (std::vector<std::pair<std::int32_t, std::int32_t>>{{71, 0}, {71, 23}, {226, 94}}));
}

}  // namespace
}  // namespace tovrin::avb
