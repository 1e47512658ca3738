// Opening a bin through the document model and building the first screen of
// its root level, beside `Kelmar::load` of the same file in the same process.
// The model should add little to the load: it copies no object data and works
// out the texts of the rows on screen only. The bins are AVBBins.hpp's
// composition bins (20,000 and 100,000 compositions).
//   x_floor       model open ÷ load, aim under 1.1
//   mem_x_load    peak heap of the model open ÷ peak heap of the load, aim under 1.1
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QModelIndex>

#include "Tovrin/bench/IdleScheduler.hpp"
#include "Tovrin/bench/QtBenchmarkMain.hpp"
#include "Tovrin/model/BrowserLevelModel.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/Services.hpp"
#include "avb/Kelmar.hpp"
#include "bench/AVBBins.hpp"
#include "bench/Harness.hpp"
#include "platform/FileIO.hpp"

namespace tovrin::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kPairs = 5;
constexpr int kFirstScreenRows = 40;

class InlineJobRunner : public JobRunner {
public:
    void start(std::function<void()> work, std::function<void()> finish) override {
        work();
        finish();
    }
};

Services benchServices() {
    Services services;
    services.scheduler = std::make_shared<IdleScheduler>();
    services.jobRunner = std::make_shared<InlineJobRunner>();
    return services;
}

struct Sample {
    fs::path path;
    std::uint64_t bytes = 0;
    std::uint32_t objects = 0;
};

const Sample& sampleOf(int compositions) {
    static std::map<int, Sample> samples;
    auto it = samples.find(compositions);
    if (it != samples.end()) return it->second;
    const fs::path dir = fs::temp_directory_path() / "tovrin-bench-model";
    fs::create_directories(dir);
    Sample sample;
    sample.path = dir / ("bin-" + std::to_string(compositions) + ".avb");
    const avb::AVBBytes bytes = generateCompositionBin(compositions, avb::AVBByteOrder::little);
    sample.bytes = bytes.size();
    sample.objects = compositionBinObjects(compositions);
    platform::writeFileAtomically(sample.path, bytes);
    return samples.emplace(compositions, sample).first->second;
}

// What the window does for a newly opened bin: the root level's rows, and
// the texts of the rows on its first screen.
void openAndShowRoot(const fs::path& path, std::unique_ptr<DocumentModel>& model,
                     std::unique_ptr<BrowserLevelModel>& level) {
    model = std::make_unique<DocumentModel>(benchServices());
    model->openFile(path);
    level = std::make_unique<BrowserLevelModel>(model.get());
    const int rows = std::min(level->rowCount(), kFirstScreenRows);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = level->index(row);
        benchmark::DoNotOptimize(level->data(index, BrowserLevelModel::TitleRole));
        benchmark::DoNotOptimize(level->data(index, BrowserLevelModel::DetailRole));
    }
    if (!model->document()) throw std::runtime_error("the model did not open " + path.string());
}

void BM_ModelOpenBin(benchmark::State& state) {
    const Sample& sample = sampleOf(static_cast<int>(state.range(0)));
    std::unique_ptr<DocumentModel> model;
    std::unique_ptr<BrowserLevelModel> level;
    std::unique_ptr<avb::Kelmar> loaded;
    PairTimes times;
    double modelPeak = 0, loadPeak = 0;
    const auto drop = [&] {
        level.reset();
        model.reset();
        loaded.reset();
    };
    for (auto _ : state) {
        times = alternate(
            kPairs, [&] { openAndShowRoot(sample.path, model, level); },
            [&] { loaded = avb::Kelmar::load(sample.path); }, drop);
        drop();
        loadPeak = peakHeapBytes([&] { loaded = avb::Kelmar::load(sample.path); });
        drop();
        modelPeak = peakHeapBytes([&] { openAndShowRoot(sample.path, model, level); });
        drop();
    }
    report(state, sample.objects, static_cast<double>(sample.bytes), times, modelPeak);
    state.counters["mem_x_load"] = loadPeak > 0 ? modelPeak / loadPeak : 0;
}

BENCHMARK(BM_ModelOpenBin)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovrin::bench

int main(int argc, char** argv) {
    return tovrin::bench::runBenchmarksInside<QCoreApplication>(argc, argv);
}
