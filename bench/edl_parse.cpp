// Reading, decoding, parsing and flattening generated EDL files, beside the
// floor of the same bytes: an exact-size read of the file into a buffer
// reused across runs, in the same process, alternated pair after pair (see
// Harness.hpp). Peak memory is the heap high-water mark of one parse and
// flatten, the file buffer included, as a multiple of the file size; 1k, 10k
// and 100k events give the growth between sizes.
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

void runCase(benchmark::State& state, const char* name, bool cyrillic) {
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
        times = alternate(21, work, [&] { benchmark::DoNotOptimize(reader.read().data()); });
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
