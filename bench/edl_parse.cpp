// Reading, decoding, parsing and flattening generated EDL files, beside the
// floor of the same bytes: an exact-size read of the file into a buffer
// reused across runs, in the same process, alternated pair after pair (see
// Harness.hpp). Peak memory is the heap high-water mark of one parse and
// flatten, the file buffer included, as a multiple of the file size; 1k, 10k
// and 100k events give the growth between sizes.
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "edl/EDLDravis.hpp"
#include "edl/EDLParser.hpp"

#include "EDLLists.hpp"
#include "Harness.hpp"
#include "ScratchFolder.hpp"

namespace tovrin::bench {
namespace {

namespace fs = std::filesystem;

const ScratchFolder& folder() {
    static const ScratchFolder instance("tovrin-bench-edl");
    return instance;
}

// glibc gives the top of its heap back to the system once the free space
// there passes a threshold it moves by the largest mapped block freed so far.
// Whether a freed document ends up above that threshold then hangs on where
// the harness's own small allocations happened to land: the same parse
// either reuses its pages or faults every one of them in again, several
// times its cost. Both thresholds are set once here instead, so every parse
// after the first reuses the heap, as in a process that keeps working, and a
// change to the parse is measured by its own work.
void fixAllocatorThresholds() {
    static const bool fixed = [] {
        constexpr int mappedFrom = 32 << 20;  // glibc's largest dynamic value
        mallopt(M_MMAP_THRESHOLD, mappedFrom);
        mallopt(M_TRIM_THRESHOLD, 4 * mappedFrom);
        return true;
    }();
    (void)fixed;
}

void runCase(benchmark::State& state, const char* name, bool cyrillic) {
    fixAllocatorThresholds();
    const int events = static_cast<int>(state.range(0));
    const fs::path path = folder().path() / (std::string(name) + "-" + std::to_string(events) + ".edl");
    std::ofstream(path, std::ios::binary) << generateEDL(events, cyrillic);
    const auto work = [&] {
        const auto document = edl::EDLParser::parseFile(path);
        benchmark::DoNotOptimize(edl::EDLDravis::timeline(document, std::nullopt, "edl"));
    };
    ExactFileReader reader(path);
    PairTimes times;
    double peak = 0;
    for (auto _ : state) {
        times = alternate(events >= 100'000 ? 9 : 21, work, [&] { benchmark::DoNotOptimize(reader.read().data()); });
        peak = peakHeapBytes(work);
    }
    report(state, events, static_cast<double>(fs::file_size(path)), times, peak);
}

void BM_EdlUtf8(benchmark::State& state) {
    runCase(state, "utf8", false);
}
void BM_EdlCp1251(benchmark::State& state) {
    runCase(state, "cp1251", true);
}

BENCHMARK(BM_EdlUtf8)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdlCp1251)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovrin::bench

BENCHMARK_MAIN();
