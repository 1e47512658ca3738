// Every resolver operation over documents that try to make it loop, blow up
// or read out of range: each must finish (the CTest timeout guards that) and
// give an answer in range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/tests/MobGraphHostileDocuments.hpp"
#include "aaf/tests/MobGraphSampleSupport.hpp"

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

TEST(MobGraphHostile, EveryOperationFinishes) {
    for (const auto& [name, build] : hostileMobGraphDocuments()) {
        SCOPED_TRACE(name);
        const mobgraphtest::DocumentBuilder doc = build();
        EXPECT_GT(resolveEverything(doc.doc()), 0u);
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

// Writes the hostile documents as seeds of the mob graph's fuzz target when
// TOVRIN_WRITE_FUZZ_SEEDS names the seed folder; the large ones stay out, as
// they would only slow the fuzzer down.
TEST(MobGraphHostile, WritesFuzzSeedsOnRequest) {
    const char* folder = std::getenv("TOVRIN_WRITE_FUZZ_SEEDS");
    if (!folder) GTEST_SKIP() << "TOVRIN_WRITE_FUZZ_SEEDS is not set";
    for (const auto& [name, build] : hostileMobGraphDocuments()) {
        const std::vector<std::uint8_t> bytes = build().bytes();
        if (bytes.size() > 128 * 1024) continue;
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }
}

}  // namespace
}  // namespace tovrin::aaf
