// Opening and saving large bins, each beside its floor in the same process:
// an exact-size read of the same file into a reused buffer (for open) and an
// atomic write of the same bytes (for save). Peak memory is the heap high-water
// mark of one open, the file buffer included, as a multiple of the file size.
//
// The bins are AVBBins.hpp's composition bins: 20,000 and 100,000
// compositions make 140,001 and 700,001 objects.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"

#include "AVBBins.hpp"
#include "Harness.hpp"

namespace tovrin::bench {
namespace {

using namespace tovrin::avb;
namespace fs = std::filesystem;

constexpr AVBByteOrder kOrder = AVBByteOrder::little;
constexpr int kPairs = 7;

struct Sample {
    fs::path path;
    std::uint64_t bytes = 0;
    std::uint32_t objects = 0;
};

fs::path workFolder() {
    const fs::path dir = fs::temp_directory_path() / "tovrin-bench-avb";
    fs::create_directories(dir);
    return dir;
}

// One generated file per size, kept for the process.
const Sample& sampleOf(int compositions) {
    static std::map<int, Sample> samples;
    auto it = samples.find(compositions);
    if (it != samples.end()) return it->second;
    Sample sample;
    sample.path = workFolder() / ("bin-" + std::to_string(compositions) + ".avb");
    const AVBBytes bytes = generateCompositionBin(compositions, kOrder);
    sample.bytes = bytes.size();
    sample.objects = compositionBinObjects(compositions);
    platform::writeFileAtomically(sample.path, bytes);
    return samples.emplace(compositions, sample).first->second;
}

void BM_AVBOpen(benchmark::State& state) {
    const Sample& sample = sampleOf(static_cast<int>(state.range(0)));
    ExactFileReader reader(sample.path);
    std::unique_ptr<Kelmar> doc;
    PairTimes times;
    double peak = 0;
    std::size_t undecoded = 0;
    for (auto _ : state) {
        times = alternate(
            kPairs, [&] { doc = Kelmar::load(sample.path); }, [&] { benchmark::DoNotOptimize(reader.read().data()); },
            [&] { doc.reset(); });
        doc.reset();
        peak = peakHeapBytes([&] { doc = Kelmar::load(sample.path); });
        undecoded = 0;
        for (const auto& chunk : doc->chunks()) undecoded += chunk.decodeFailed ? 1 : 0;
        doc.reset();
    }
    report(state, sample.objects, static_cast<double>(sample.bytes), times, peak);
    state.counters["undecoded"] = static_cast<double>(undecoded);
}

void BM_AVBSaveUnedited(benchmark::State& state) {
    const Sample& sample = sampleOf(static_cast<int>(state.range(0)));
    if (!enoughDisk(sample.path.parent_path(), sample.bytes)) {
        state.SkipWithError("not enough free disk");
        return;
    }
    auto doc = Kelmar::load(sample.path);
    const AVBBytes bytes = platform::readFile(sample.path);
    const fs::path floorPath = workFolder() / "write-floor.avb";
    const fs::path out = workFolder() / "saved.avb";
    PairTimes times;
    double peak = 0;
    for (auto _ : state) {
        times = alternate(
            kPairs, [&] { doc->save(out); }, [&] { platform::writeFileAtomically(floorPath, bytes); });
        peak = peakHeapBytes([&] { doc->save(out); });
    }
    report(state, sample.objects, static_cast<double>(sample.bytes), times, peak);
}

BENCHMARK(BM_AVBOpen)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AVBSaveUnedited)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovrin::bench

BENCHMARK_MAIN();
