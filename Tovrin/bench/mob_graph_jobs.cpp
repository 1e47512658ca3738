// The mob-graph jobs through the document model beside the resolver called
// directly on the same bin, in the same process: the listing of one
// composition (Space, with the automatic resolve of its short track left out
// of the timing) and "Resolve all" of its track, in a bin of 20,000
// compositions, each a track of four clips naming a master mob whose clip
// names a source the bin lacks, so that the resolver builds its mob index
// over the whole bin and follows each clip as far as it goes. The model adds the generation
// checks, the refusal bookkeeping, the bin's decode check and the copies of
// the results into its fields.
//   x_floor       model job ÷ resolver call
//   model_share   (model job − resolver call) ÷ resolver call, aim under 0.1
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <QCoreApplication>

#include "Tovrin/bench/IdleScheduler.hpp"
#include "Tovrin/bench/QtBenchmarkMain.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/Services.hpp"
#include "avb/Kelmar.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"
#include "bench/AVBBins.hpp"
#include "bench/Harness.hpp"
#include "platform/FileIO.hpp"

namespace tovrin::bench {
namespace {

namespace fs = std::filesystem;
using Graph = avb::AVBMobGraph;

constexpr int kPairs = 9;

// Jobs wait here until the benchmark runs them, work then finish, on this thread.
class QueuedJobRunner : public JobRunner {
public:
    void start(std::function<void()> work, std::function<void()> finish) override {
        jobs_.push_back({std::move(work), std::move(finish)});
    }
    void runOne() {
        if (jobs_.empty()) throw std::runtime_error("no mob-graph job was started");
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        job.first();
        job.second();
    }
    void runAll() {
        while (!jobs_.empty()) runOne();
    }

private:
    std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs_;
};

struct Rig {
    fs::path path;
    std::uint64_t bytes = 0;
    std::uint32_t objects = 0;
    std::uint32_t composition = 0;
    std::shared_ptr<QueuedJobRunner> runner = std::make_shared<QueuedJobRunner>();
    std::unique_ptr<DocumentModel> model;
};

constexpr int kClips = 4;
constexpr std::uint32_t kObjectsPer = 4 + kClips;  // CMPO, SEQU, the SCLPs, the master's SCLP, master

avb::AVBPropertyMap mob(std::int32_t type, std::uint32_t hi, std::uint32_t lo,
                        std::vector<avb::AVBPropertyMap> tracks) {
    avb::AVBPropertyMap map;
    map.set("mob_type_id", avb::AVBValue::int_(type));
    words(map, hi, lo);
    map.set("tracks", avb::AVBValue::list(std::move(tracks)));
    return map;
}

avb::AVBPropertyMap clip(std::uint32_t hi, std::uint32_t lo) {
    avb::AVBPropertyMap map;
    map.set("length", avb::AVBValue::int_(96));
    map.set("start_time", avb::AVBValue::int_(0));
    map.set("media_kind_id", avb::AVBValue::int_(1));
    map.set("track_id", avb::AVBValue::int_(1));
    words(map, hi, lo);
    return map;
}

// Composition c is object 1 + c × kObjectsPer.
avb::AVBBytes generateBin(int compositions) {
    AVBObjects objects;
    std::vector<avb::AVBPropertyMap> items;
    for (int c = 0; c < compositions; ++c) {
        const auto n = static_cast<std::uint32_t>(c);
        const std::uint32_t cmpo = 1 + n * kObjectsPer, sequ = cmpo + 1;
        objects.add("CMPO", mob(1, 0x00100000u + n, 1, {trackOf(sequ, 1)}));
        avb::AVBPropertyMap sequence;
        std::vector<std::uint32_t> clips;
        for (int k = 0; k < kClips; ++k) clips.push_back(sequ + 1 + static_cast<std::uint32_t>(k));
        sequence.set("components", avb::AVBValue::refs(clips));
        sequence.set("media_kind_id", avb::AVBValue::int_(1));
        objects.add("SEQU", sequence);
        for (int k = 0; k < kClips; ++k) objects.add("SCLP", clip(0x00200000u + n, 2));
        objects.add("SCLP", clip(0x00300000u + n, 3));
        objects.add("CMPO", mob(2, 0x00200000u + n, 2, {trackOf(sequ + 1 + kClips, 1)}));
        items.push_back(avb::AVBPropertyMap());
        items.back().set("mob", avb::AVBValue::ref(cmpo));
    }
    avb::AVBPropertyMap root;
    root.set("items", avb::AVBValue::list(std::move(items)));
    objects.add("ABIN", root);
    return objects.bin();
}

Rig& rigOf(int compositions) {
    static std::map<int, std::unique_ptr<Rig>> rigs;
    auto& rig = rigs[compositions];
    if (rig) return *rig;
    rig = std::make_unique<Rig>();
    const fs::path dir = fs::temp_directory_path() / "tovrin-bench-mob-graph-jobs";
    fs::create_directories(dir);
    rig->path = dir / ("bin-" + std::to_string(compositions) + ".avb");
    const avb::AVBBytes bytes = generateBin(compositions);
    rig->bytes = bytes.size();
    rig->objects = static_cast<std::uint32_t>(compositions) * kObjectsPer + 1;
    platform::writeFileAtomically(rig->path, bytes);
    // The composition in the middle of the bin.
    rig->composition = 1 + static_cast<std::uint32_t>(compositions / 2) * kObjectsPer;
    Services services;
    services.scheduler = std::make_shared<IdleScheduler>();
    services.jobRunner = rig->runner;
    rig->model = std::make_unique<DocumentModel>(std::move(services));
    rig->model->openFile(rig->path);
    if (!rig->model->document()) throw std::runtime_error("the model did not open " + rig->path.string());
    rig->model->setSelection(avb::TreeSelection::chunk(rig->composition));
    return *rig;
}

void reportShare(benchmark::State& state, const Rig& rig, const PairTimes& times) {
    report(state, rig.objects, static_cast<double>(rig.bytes), times);
    state.counters["model_share"] = times.floor > 0 ? (times.work - times.floor) / times.floor : 0;
}

void BM_MobGraphListing(benchmark::State& state) {
    Rig& rig = rigOf(static_cast<int>(state.range(0)));
    DocumentModel& m = *rig.model;
    const avb::Kelmar& bin = *m.document();
    PairTimes times;
    for (auto _ : state) {
        times = alternate(
            kPairs,
            [&] {
                m.openMobGraph();
                rig.runner->runOne();
                if (!m.mobGraphResolveValue()) throw std::runtime_error("the listing failed");
            },
            [&] {
                Graph graph(bin);
                const auto choices = graph.trackChoices(rig.composition);
                const auto track = Graph::defaultTrackIndex(choices, false).value_or(choices.front().index);
                benchmark::DoNotOptimize(graph.resolveTrack(rig.composition, track, false));
            },
            [&] {
                rig.runner->runAll();
                m.cancelMobGraph();
            });
    }
    reportShare(state, rig, times);
}

void BM_MobGraphResolveAll(benchmark::State& state) {
    Rig& rig = rigOf(static_cast<int>(state.range(0)));
    DocumentModel& m = *rig.model;
    const avb::Kelmar& bin = *m.document();
    const auto listed = QVariant::fromValue(Graph(bin).resolveTrack(rig.composition, 0, false));
    PairTimes times;
    for (auto _ : state) {
        times = alternate(
            kPairs,
            [&] {
                m.resolveAllMobGraphSegments();
                rig.runner->runOne();
                if (m.mobGraphBusy()) throw std::runtime_error("resolve all did not finish");
            },
            [&] { benchmark::DoNotOptimize(Graph(bin).resolveTrack(rig.composition, 0, true)); },
            [&] {
                // A shown sheet with the composition's track listed, nothing resolved yet.
                rig.runner->runAll();
                m.cancelMobGraph();
                m.setShowMobGraph(true);
                m.setMobGraphCompositionIndex(rig.composition);
                m.setMobGraphResolve(listed);
            });
    }
    reportShare(state, rig, times);
}

BENCHMARK(BM_MobGraphListing)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MobGraphResolveAll)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovrin::bench

int main(int argc, char** argv) {
    return tovrin::bench::runBenchmarksInside<QCoreApplication>(argc, argv);
}
