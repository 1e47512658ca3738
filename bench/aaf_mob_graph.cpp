// The AAF mob graph on generated compositions of 1k and 10k source clips,
// beside the floor of the same file: opening it. Resolving every clip (clip
// media and hop trail) should grow linearly and cost at most about twice the
// open; masters are shared one per clip or one per ten clips.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

using namespace tovrin::aaf;
using mobgraphtest::DocumentBuilder;
using mobgraphtest::mobID;

namespace {

// One composition whose picture sequence holds `clips` SourceClips; each
// master has its own file source mob with a network locator and a rate.
std::vector<std::uint8_t> generateFile(int clips, int clipsPerMaster) {
    DocumentBuilder b;
    const int masters = (clips + clipsPerMaster - 1) / clipsPerMaster;
    for (int i = 0; i < masters; ++i) {
        const auto n = static_cast<std::uint32_t>(i);
        b.fileSource("Source " + std::to_string(i), mobID(1000000 + n),
                     "file://Media/Project/clip" + std::to_string(i) + ".mov", {{25, 1}}, 1000);
        b.masterOf("Master " + std::to_string(i), mobID(2000000 + n), mobID(1000000 + n), 1000);
    }
    const std::string composition = b.composition("Cut", mobID(1));
    const std::string sequence =
        b.segment(b.slot(composition, 1), AAFClassIDs::sequence, AAFClassIDs::pictureDataDef, clips * 10);
    for (int i = 0; i < clips; ++i) {
        b.sourceClip(sequence, 10, mobID(2000000 + static_cast<std::uint32_t>(i / clipsPerMaster)), i % 100, 1);
    }
    return b.bytes();
}

const std::vector<std::uint8_t>& cachedFile(int clips, int clipsPerMaster) {
    static std::map<std::pair<int, int>, std::vector<std::uint8_t>> files;
    auto& file = files[{clips, clipsPerMaster}];
    if (file.empty()) file = generateFile(clips, clipsPerMaster);
    return file;
}

void BM_OpenFloor(benchmark::State& state) {
    const auto& file = cachedFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(Ostrel::initWithData(file));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ResolveEveryClip(benchmark::State& state) {
    const auto doc =
        Ostrel::initWithData(cachedFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    std::vector<const AAFObject*> clips;
    for (const auto& [path, object] : doc->objects()) {
        if (AAFClassIDs::matches(object, AAFClassIDs::sourceClip) && path.find("Components") != std::string::npos) {
            clips.push_back(&object);
        }
    }
    for (auto _ : state) {
        AAFMobGraph graph(*doc);
        for (const AAFObject* clip : clips) {
            benchmark::DoNotOptimize(graph.clipMedia(*clip, 25.0));
            benchmark::DoNotOptimize(graph.sourceClipHops(*clip, 1));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(clips.size()));
}

}  // namespace

BENCHMARK(BM_OpenFloor)
    ->Args({1000, 1})
    ->Args({1000, 10})
    ->Args({10000, 1})
    ->Args({10000, 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveEveryClip)
    ->Args({1000, 1})
    ->Args({1000, 10})
    ->Args({10000, 1})
    ->Args({10000, 10})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
