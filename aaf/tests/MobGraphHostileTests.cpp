// Every resolver operation over documents that try to make it loop, blow up
// or read out of range: each must finish (the CTest timeout guards that) and
// give an answer in range.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/exports/AAFDravis/EventMarkers.hpp"
#include "aaf/exports/AAFSubCap.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/tests/MobGraphHostileDocuments.hpp"
#include "aaf/tests/MobGraphSampleSupport.hpp"
#include "testing/FuzzSeeds.hpp"

namespace tovrin::aaf {
namespace {

using mobgraphtest::hostileMobGraphDocuments;
using mobgraphtest::pathsOfClass;

// Runs the clip media chain on every SourceClip of every composition and
// the media lookups on every mob; returns how many clips it resolved.
std::size_t resolveEverything(const Ostrel& doc) {
    AAFMobGraph graph(doc);
    std::size_t resolved = 0;
    for (const std::string& path : pathsOfClass(doc, {AAFClassIDs::sourceClip})) {
        const AAFObject& clip = *doc.findObject(path);
        for (double rate : {24.0, 0.0, 1e-300}) {
            const auto media = graph.clipMedia(clip, rate);
            EXPECT_EQ(media.status == AAFMobGraph::SegmentStatus::ok, media.mediaPath.has_value());
        }
        const auto hops = graph.sourceClipHops(clip, 1);
        for (std::size_t i = 0; i < hops.size(); ++i) EXPECT_EQ(hops[i].step, static_cast<std::int64_t>(i));
        (void)graph.sourceClipAt(path, 5, 0);
        (void)graph.sourceStartAt(path, std::numeric_limits<std::int32_t>::max(), 0);
        ++resolved;
    }
    for (const std::string& path :
         pathsOfClass(doc, {AAFClassIDs::masterMob, AAFClassIDs::sourceMob, AAFClassIDs::compositionMob})) {
        const AAFObject& mob = *doc.findObject(path);
        (void)graph.findMediaPath(mob);
        (void)graph.fileUMID(mob);
        (void)graph.mediaDuration(mob);
        (void)graph.mediaSampleRate(mob);
        (void)graph.sourceMobOfMob(mob);
        (void)graph.fileSourceMob(mob);
        (void)graph.followMob(mob, 1, 0);
        (void)graph.compositionSourceStart(mob, std::nullopt, false, 7, 0);
        for (const std::string& slot : graph.childPaths(path, AAFPropertyPID::slots)) {
            if (auto segment = graph.slotSegmentPath(slot)) {
                (void)graph.firstSourceClip(*segment, 0);
                (void)graph.sourceStartAt(*segment, 3, 0);
            }
        }
    }
    return resolved;
}

// Lists, flattens and resolves every track of every composition, inspects
// every master and source mob, and collects every composition's captions
// and markers; the segments of each track stay in order.
void flattenEverything(const Ostrel& doc) {
    AAFMobGraph graph(doc);
    for (const std::string& composition : pathsOfClass(doc, {AAFClassIDs::compositionMob})) {
        for (const auto& track : graph.listTracks(composition)) {
            for (bool media : {false, true}) {
                const auto resolved = graph.resolveTrack(composition, track.index, media);
                for (std::size_t i = 1; i < resolved.segments.size(); ++i) {
                    EXPECT_LE(resolved.segments[i - 1].timelineStart, resolved.segments[i].timelineStart);
                }
                for (const auto& segment : resolved.segments) (void)graph.enrichSegment(segment, resolved.editFps);
            }
        }
        (void)graph.compositionTiming(composition);
        (void)AAFSubCap::extractCaptions(doc, composition);
        for (const auto& marker : AAFDravis::collectEventMarkers(doc, composition)) {
            const auto parsed = nlohmann::json::parse(marker.provenance->encodeJSON());
            const auto inner = nlohmann::json::parse(parsed.at("vendorNamespaces").at("AAF").get<std::string>());
            EXPECT_TRUE(inner.is_object());
        }
    }
    for (const std::string& path : pathsOfClass(doc, {AAFClassIDs::masterMob}))
        EXPECT_TRUE(graph.inspectMasterMob(path));
    for (const std::string& path : pathsOfClass(doc, {AAFClassIDs::sourceMob}))
        EXPECT_TRUE(graph.inspectSourceMob(path));
}

TEST(MobGraphHostile, EveryOperationFinishes) {
    for (const auto& [name, build] : hostileMobGraphDocuments()) {
        SCOPED_TRACE(name);
        const mobgraphtest::DocumentBuilder doc = build();
        EXPECT_GT(resolveEverything(doc.doc()), 0u);
        flattenEverything(doc.doc());
    }
}

TEST(MobGraphHostile, WalksStopAtTheirDepths) {
    const auto documents = hostileMobGraphDocuments();
    auto named = [&](std::string_view name) {
        return std::find_if(documents.begin(), documents.end(), [&](const auto& d) { return d.first == name; })
            ->second();
    };
    const mobgraphtest::DocumentBuilder deep = named("nesting_sixty_deep");
    const std::string top = mobgraphtest::topLevelCompositions(deep.doc()).at(0);
    AAFMobGraph graph(deep.doc());
    EXPECT_TRUE(graph.resolveTrack(top, 0, true).segments.empty());  // the clip lies past depth 47
    EXPECT_EQ(AAFSubCap::captionCount(deep.doc(), top), 1);          // the caption, at 61, is found

    const mobgraphtest::DocumentBuilder wide = named("selector_of_seventy");
    EXPECT_EQ(AAFSubCap::captionCount(wide.doc(), mobgraphtest::topLevelCompositions(wide.doc()).at(0)), 64);

    const mobgraphtest::DocumentBuilder markers = named("broken_markers");
    const auto collected =
        AAFDravis::collectEventMarkers(markers.doc(), mobgraphtest::topLevelCompositions(markers.doc()).at(0));
    ASSERT_EQ(collected.size(), 3u);
    for (const auto& marker : collected) {
        EXPECT_EQ(marker.provenance->describedSlots, std::vector<std::int32_t>{});  // 3 bytes hold no slot
        EXPECT_EQ(marker.provenance->attachedPhysicalTrackNumber, 1);
    }
}

TEST(MobGraphHostile, CyclesGiveNone) {
    const auto documents = hostileMobGraphDocuments();
    const mobgraphtest::DocumentBuilder selfish = documents[2].second();  // mobs naming themselves
    const Ostrel& doc = selfish.doc();
    AAFMobGraph graph(doc);
    for (const std::string& path : pathsOfClass(doc, {AAFClassIDs::masterMob})) {
        EXPECT_EQ(graph.sourceMobOfMob(*doc.findObject(path)), nullptr) << path;
        EXPECT_EQ(graph.fileUMID(*doc.findObject(path)), std::nullopt) << path;
    }
    const mobgraphtest::DocumentBuilder chainBuilder = documents[1].second();
    const Ostrel& chain = chainBuilder.doc();
    AAFMobGraph chained(chain);
    for (const std::string& path : pathsOfClass(chain, {AAFClassIDs::compositionMob})) {
        EXPECT_EQ(chained.sourceMobOfMob(*chain.findObject(path)), nullptr);
    }
}

TEST(MobGraphHostile, SavedAndReopenedTheSame) {
    // The documents are also the fuzz target's seeds: they must survive a
    // save and reopen with every object.
    for (const auto& [name, build] : hostileMobGraphDocuments()) {
        SCOPED_TRACE(name);
        const mobgraphtest::DocumentBuilder built = build();
        const std::unique_ptr<Ostrel> reopened = Ostrel::initWithData(built.bytes());
        EXPECT_EQ(reopened->objects().size(), built.doc().objects().size());
        EXPECT_EQ(resolveEverything(*reopened), resolveEverything(built.doc()));
    }
}

// The large documents stay out of the seeds, as they would only slow the
// fuzzer down.
TOVRIN_FUZZ_SEEDS(aaf_mob_graph, hostile_documents) {
    std::vector<tovrin::testing::FuzzSeed> seeds;
    for (const auto& [name, build] : hostileMobGraphDocuments()) {
        std::vector<std::uint8_t> bytes = build().bytes();
        if (bytes.size() <= 128 * 1024) seeds.push_back({name, std::move(bytes)});
    }
    return seeds;
}

}  // namespace
}  // namespace tovrin::aaf
