// Graphs over one const document, each on its own thread, each resolving
// every source and the whole composition: nothing of the document is written,
// so ThreadSanitizer sees no race, and both threads get what one thread alone gets.
#include <gtest/gtest.h>

#include <thread>

#include "../MobGraphTestSupport.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/exports/CompositionTiming.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using Graph = AVBMobGraph;

// Masters with picture sources (one an AMA link behind a physical source),
// and a composition that plays them.
MobBin sampleBin() {
    MobBin bin;
    std::vector<std::uint32_t> clips;
    for (std::uint32_t n = 1; n <= 12; ++n) {
        const Words source{0x100 + n, n}, master{0x200 + n, n};
        const auto file = bin.add("FILE", M({{"path_utf8", S("/media/" + std::to_string(n) + ".mov")}}));
        const auto msml = bin.add("MSML", M({{"domain_type", I(n % 2 ? 0 : 4)}}));
        const auto mdes =
            bin.add("MDES", M({{"locator", R(n % 3 ? file : 0)}, {"physical_media", R(msml)}, {"mob_kind", I(1)}}));
        auto sourceMob = bin.mob(3, source, {}, "source " + std::to_string(n));
        bin.at(sourceMob).set("descriptor", R(mdes));
        const auto sourceClip = bin.clip(100, 0, source);
        bin.mob(2, master, {Track(sourceClip, 1)}, "master " + std::to_string(n));
        clips.push_back(bin.clip(50, static_cast<std::int32_t>(n), master, 1));
    }
    bin.mob(1, Words{0x999, 1}, {Track(bin.sequence(clips), 1), Track(bin.timecode(86400, 24), 2)}, "cut");
    return bin;
}

// Everything the graph answers about the document, as one text.
std::string survey(const Kelmar& doc) {
    Graph graph(doc);
    graph.buildIndex();
    std::string out;
    for (std::uint32_t k = 1; k <= doc.chunks().size(); ++k) {
        const AVBChunk* chunk = graph.chunkAt(k);
        if (chunk->classId == "CMPO") {
            if (mobgraph::int32Of(chunk->properties, "mob_type_id") == 3) {
                const auto r = graph.resolveSource(*AVBMobID::key(chunk->properties), k);
                out += std::to_string(k) + ":" + r.mediaPath.value_or("-") + ":" + r.fileUMID.value_or("-") + ":" +
                       std::to_string(r.hops.size()) + ";";
            }
            if (auto under = graph.resolveSourceUnderMob(k, 1)) out += "u" + std::to_string(under->sourceIndex) + ";";
            if (mobgraph::int32Of(chunk->properties, "mob_type_id") == 1) {
                for (const auto& segment : graph.resolveTrack(k, 0, true).segments)
                    out += "r" + segment.id() + ":" + segment.mediaPath.value_or("-") + ":" +
                           std::to_string(segment.sourceStartFrames) + ";";
            }
            const auto timing = readTimecodeTrack(doc, *chunk);
            out += "t" + std::to_string(timing.startFrames) + "/" + std::to_string(timing.fps) + ";";
            out += "s" + std::to_string(mapComponentStarts(doc, *chunk).size()) + ";";
        }
        if (auto clip = graph.findInnerClip(k, 1)) out += "c" + std::to_string(*clip) + ";";
    }
    return out;
}

TEST(MobGraphThreads, TwoGraphsOverOneConstDocument) {
    const MobBin bin = sampleBin();
    for (bool decodedFirst : {true, false}) {
        SCOPED_TRACE(decodedFirst ? "decoded document" : "nothing decoded yet");
        const auto doc = decodedFirst ? Kelmar::parse(bin.bytes()) : bin.undecodedDocument();
        const Kelmar& shared = *doc;
        const std::string alone = survey(shared);
        std::string first, second;
        std::thread a([&] { first = survey(shared); });
        std::thread b([&] { second = survey(shared); });
        a.join();
        b.join();
        EXPECT_EQ(first, alone);
        EXPECT_EQ(second, alone);
        EXPECT_NE(alone.find("/media/1.mov"), std::string::npos);
        EXPECT_NE(alone.find("r50|"), std::string::npos);  // the composition's second clip
    }
}

}  // namespace
}  // namespace tovrin::avb
