// Opening and saving large bins, each beside its floor in the same process:
// an exact-size read of the same file into a reused buffer (for open) and an
// atomic write of the same bytes (for save). Peak memory is the heap high-water
// mark of one open, the file buffer included, as a multiple of the file size.
//
// Beside the wall-clock ratio the open reports the median ratio of the two
// runs' thread CPU time (`x_floor_cpu`), which other processes on a busy
// machine disturb less.
//
// The bins are AVBBins.hpp's composition bins: 20,000 and 100,000
// compositions make 140,001 and 700,001 objects. The open's growth from the
// smaller bin is measured in the same process, the two opens alternated.
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"

#include "AVBBins.hpp"
#include "Harness.hpp"

namespace tovrin::bench {
namespace {

using namespace tovrin::avb;
namespace fs = std::filesystem;

constexpr AVBByteOrder kOrder = AVBByteOrder::little;
// Enough pairs that the median outlasts one of the host's slow spells (the
// largest open takes a few tens of milliseconds).
constexpr int kPairs = 15;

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

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Page faults the process has taken so far: on fresh memory each costs far
// more than the work that touches it, so the open reports its own.
double pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// Thread CPU seconds of each run of `f`, in order, and its page faults.
template <typename F>
auto cpuTimed(std::vector<double>& seconds, F f, std::vector<double>* faults = nullptr) {
    return [&seconds, f, faults] {
        const double faultsBefore = pageFaults();
        const double start = threadCpuSeconds();
        f();
        seconds.push_back(threadCpuSeconds() - start);
        if (faults) faults->push_back(pageFaults() - faultsBefore);
    };
}

// The median of work ÷ floor over runs made by `alternate`, which runs each
// once untimed before the pairs.
double medianCpuRatio(const std::vector<double>& work, const std::vector<double>& floor) {
    std::vector<double> ratios;
    for (std::size_t i = 1; i < std::min(work.size(), floor.size()); ++i)
        if (floor[i] > 0) ratios.push_back(work[i] / floor[i]);
    return median(ratios);
}

constexpr std::array<int, 2> kCompositions{20000, 100000};

void BM_AVBOpen(benchmark::State& state) {
    const Sample& sample = sampleOf(static_cast<int>(state.range(0)));
    const int from = sizeBefore(kCompositions, static_cast<int>(state.range(0)));
    ExactFileReader reader(sample.path);
    std::unique_ptr<Kelmar> doc;
    PairTimes times, growth;
    double peak = 0;
    std::size_t undecoded = 0;
    std::vector<double> workCpu, floorCpu, workFaults;
    for (auto _ : state) {
        workCpu.clear();
        floorCpu.clear();
        workFaults.clear();
        times = alternate(kPairs,
                          cpuTimed(
                              workCpu, [&] { doc = Kelmar::load(sample.path); }, &workFaults),
                          cpuTimed(floorCpu, [&] { benchmark::DoNotOptimize(reader.read().data()); }),
                          [&] { doc.reset(); });
        doc.reset();
        if (from != 0) {
            // Each open starts from a heap that holds no free memory: the
            // pages one size freed would otherwise serve the other, or go
            // back to the system, by how much the allocator keeps.
            const Sample& smaller = sampleOf(from);
            auto fresh = [&] {
                doc.reset();
                ::malloc_trim(0);
            };
            growth = alternate(
                kPairs, [&] { doc = Kelmar::load(sample.path); }, [&] { doc = Kelmar::load(smaller.path); }, fresh,
                fresh);
            doc.reset();
        }
        peak = peakHeapBytes([&] { doc = Kelmar::load(sample.path); });
        undecoded = 0;
        for (const auto& chunk : doc->chunks()) undecoded += chunk.decodeFailed ? 1 : 0;
        doc.reset();
    }
    report(state, sample.objects, static_cast<double>(sample.bytes), times, peak);
    if (from != 0) reportGrowth(state, compositionBinObjects(from), growth);
    state.counters["undecoded"] = static_cast<double>(undecoded);
    state.counters["x_floor_cpu"] = medianCpuRatio(workCpu, floorCpu);
    state.counters["work_cpu_s"] = median(std::vector<double>(workCpu.begin() + 1, workCpu.end()));
    state.counters["work_faults"] = median(std::vector<double>(workFaults.begin() + 1, workFaults.end()));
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

BENCHMARK(BM_AVBOpen)->Apply(atSizes<kCompositions>);
BENCHMARK(BM_AVBSaveUnedited)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovrin::bench

BENCHMARK_MAIN();
