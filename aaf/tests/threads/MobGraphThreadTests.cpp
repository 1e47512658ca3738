// Resolvers only read the document they are given: two of them over one
// const document, on two threads at once, give the same answers as one
// alone (ThreadSanitizer watches for a write to the shared document).
#include <gtest/gtest.h>

#include <thread>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

namespace tovrin::aaf {
namespace {

using mobgraphtest::DocumentBuilder;
using mobgraphtest::mobID;

// A composition of 40 clips over 10 masters, each with its own source mob.
DocumentBuilder sharedDocument() {
    DocumentBuilder b;
    for (std::uint32_t i = 0; i < 10; ++i) {
        b.fileSource("Source", mobID(100 + i), "file://Media/clip" + std::to_string(i) + ".mov", {{25, 1}});
        b.masterOf("Master", mobID(200 + i), mobID(100 + i));
    }
    const std::string composition = b.composition("Cut", mobID(1));
    const std::string sequence =
        b.segment(b.slot(composition, 1), AAFClassIDs::sequence, AAFClassIDs::pictureDataDef, 400);
    for (std::uint32_t i = 0; i < 40; ++i) b.sourceClip(sequence, 10, mobID(200 + i % 10), i, 1);
    return b;
}

std::vector<AAFMobGraph::ClipMedia> resolveAll(const Ostrel& doc) {
    AAFMobGraph graph(doc);
    std::vector<AAFMobGraph::ClipMedia> results;
    for (const auto& [path, object] : doc.objects()) {
        if (!AAFClassIDs::matches(object, AAFClassIDs::sourceClip)) continue;
        results.push_back(graph.clipMedia(object, 50.0));
        (void)graph.sourceClipHops(object, 1);
    }
    return results;
}

TEST(MobGraphThreads, TwoResolversShareOneDocument) {
    const DocumentBuilder built = sharedDocument();
    const Ostrel& doc = built.doc();
    const auto alone = resolveAll(doc);
    std::vector<AAFMobGraph::ClipMedia> first, second;
    std::thread a([&] { first = resolveAll(doc); });
    std::thread b([&] { second = resolveAll(doc); });
    a.join();
    b.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
    EXPECT_EQ(alone.size(), 60u);  // the 40 of the cut and one in each master and source
}

}  // namespace
}  // namespace tovrin::aaf
