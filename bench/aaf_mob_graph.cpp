// The AAF mob graph on generated documents, beside the floor of the same
// file: opening it.
//   - Compositions of 1k and 10k source clips, masters shared one per clip or
//     one per ten: resolving every clip (clip media and hop trail) should grow
//     linearly and cost at most about twice the open.
//   - A sequence of 1k or 10k components (clips, fillers, transitions,
//     effects) and as many event markers: listing the tracks and resolving
//     the track with media should cost at most three times the open, and
//     collecting the markers at most the open.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFDravis/EventMarkers.hpp"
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

// One composition: a picture sequence of `components` components in groups
// of four (a clip, a transition, a filler, an effect over a clip) over 100
// masters, and an event slot of as many markers with their attributes.
std::vector<std::uint8_t> generateTimeline(int components) {
    DocumentBuilder b;
    for (std::uint32_t i = 0; i < 100; ++i) {
        b.fileSource("Source", mobID(1000 + i), "file://Media/clip" + std::to_string(i) + ".mov", {{50, 1}}, 5000);
        b.masterOf("Master", mobID(2000 + i), mobID(1000 + i), 5000);
    }
    const std::string composition = b.composition("Cut", mobID(1));
    const std::string sequence =
        b.segment(b.slot(composition, 1), AAFClassIDs::sequence, AAFClassIDs::pictureDataDef, components * 5);
    for (int i = 0; i < components / 4; ++i) {
        const auto master = mobID(2000 + static_cast<std::uint32_t>(i % 100));
        b.sourceClip(sequence, 10, master, i % 50, 1);
        b.transition(sequence, 4, 2);
        b.filler(sequence, 5);
        const std::string effect = b.component(sequence, AAFClassIDs::operationGroup, AAFClassIDs::pictureDataDef, 6);
        const std::string input = b.input(effect, AAFClassIDs::sourceClip, AAFClassIDs::pictureDataDef, 6);
        b.clipRefersTo(input, master, 3, 1);
    }
    const std::string events = b.segment(b.slot(composition, 1000, 25, 1, AAFClassIDs::eventMobSlot),
                                         AAFClassIDs::sequence, AAFAuid{}, std::nullopt);
    for (int i = 0; i < components; ++i) {
        const std::string marker = b.component(events, AAFClassIDs::descriptiveMarker, AAFAuid{}, std::nullopt);
        b.setInt64(marker, AAFPropertyPID::eventPosition, i * 3);
        b.set(marker, AAFPropertyPID::describedSlots, mobgraphtest::le32(1));
        for (const auto& [name, value] :
             {std::pair<const char*, std::string>{"_ATN_CRM_COM", "note " + std::to_string(i)},
              {"_ATN_CRM_COLOR", "Red"},
              {"_ATN_CRM_USER", "editor"}}) {
            const std::string tagged =
                b.element(marker, AAFPropertyPID::commentMarkerAttributes, "Attributes", AAFAuid{});
            b.setText(tagged, AAFPropertyPID::taggedValueName, name);
            b.set(tagged, AAFPropertyPID::taggedValueValue, mobgraphtest::indirectText(value));
        }
    }
    return b.bytes();
}

const std::vector<std::uint8_t>& cachedTimeline(int components) {
    static std::map<int, std::vector<std::uint8_t>> files;
    auto& file = files[components];
    if (file.empty()) file = generateTimeline(components);
    return file;
}

std::string compositionOf(const Ostrel& doc) {
    for (const auto& [path, object] : doc.objects()) {
        if (AAFClassIDs::matches(object, AAFClassIDs::compositionMob)) return path;
    }
    return {};
}

void BM_TimelineOpenFloor(benchmark::State& state) {
    const auto& file = cachedTimeline(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Ostrel::initWithData(file));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListTracks(benchmark::State& state) {
    const auto doc = Ostrel::initWithData(cachedTimeline(static_cast<int>(state.range(0))));
    const std::string composition = compositionOf(*doc);
    for (auto _ : state) {
        AAFMobGraph graph(*doc);
        benchmark::DoNotOptimize(graph.listTracks(composition));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ResolveTrackWithMedia(benchmark::State& state) {
    const auto doc = Ostrel::initWithData(cachedTimeline(static_cast<int>(state.range(0))));
    const std::string composition = compositionOf(*doc);
    for (auto _ : state) {
        AAFMobGraph graph(*doc);
        benchmark::DoNotOptimize(graph.resolveTrack(composition, 0, true));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CollectEventMarkers(benchmark::State& state) {
    const auto doc = Ostrel::initWithData(cachedTimeline(static_cast<int>(state.range(0))));
    const std::string composition = compositionOf(*doc);
    for (auto _ : state) benchmark::DoNotOptimize(AAFDravis::collectEventMarkers(*doc, composition));
    state.SetItemsProcessed(state.iterations() * state.range(0));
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

BENCHMARK(BM_TimelineOpenFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListTracks)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveTrackWithMedia)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectEventMarkers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
