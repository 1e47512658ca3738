// Opening and saving generated AAF compound files beside the floor of the same
// work, both run in this process and alternated pair by pair (see
// Harness.hpp):
//
//   open   Ostrel::openURL (read the file, parse it, decode every storage's
//          properties) against an exact-size read of the same file into a
//          buffer reused across runs;
//   save   an unedited Ostrel::saveToURL (lay the file out, stream it into
//          an atomic write) against platform::writeFileAtomically of the
//          same bytes, which syncs the same way.
//
// Peak memory is the heap high-water mark of one run of the work, as a
// multiple of the file size. The files are generated deterministically into
// the temporary folder and removed at the end.
//
//     bench/aaf_compound [--benchmark_filter=...]
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "aaf/AAFCompoundFile.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFTypeDictionary.hpp"
#include "aaf/Ostrel.hpp"
#include "platform/FileIO.hpp"

#include "AAFTrees.hpp"
#include "Harness.hpp"

namespace tovrin::bench {

namespace {

namespace fs = std::filesystem;
using aaf::AAFCompoundFile;
using aaf::Ostrel;
using Bytes = std::vector<std::uint8_t>;

Bytes generateFile(std::uint32_t storages) {
    return AAFCompoundFile::encodeNodes(Ostrel::aafSS, {aaftrees::header(storages)}, 4096,
                                        {{"properties", aaftrees::rootProperties()}});
}

fs::path scratchFolder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("tovrin-bench-aaf-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// The generated file of `storages` storages, written once.
const fs::path& generatedFile(std::uint32_t storages) {
    static std::map<std::uint32_t, fs::path> files;
    auto& path = files[storages];
    if (path.empty()) {
        path = scratchFolder() / ("storages-" + std::to_string(storages) + ".aaf");
        platform::writeFileAtomically(path, generateFile(storages));
    }
    return path;
}

constexpr int kOpenPairs = 21;
constexpr int kSavePairs = 11;

// An open of the generated file, beside the floor.
void BM_AAFOpen(benchmark::State& state) {
    const auto storages = static_cast<std::uint32_t>(state.range(0));
    const fs::path& path = generatedFile(storages);
    ExactFileReader reader(path);
    const double fileBytes = static_cast<double>(reader.read().size());
    std::unique_ptr<Ostrel> document;
    PairTimes times;
    double peak = 0;
    for (auto _ : state) {
        times = alternate(
            kOpenPairs, [&] { document = Ostrel::openURL(path); },
            [&] { benchmark::DoNotOptimize(reader.read().data()); }, [&] { document.reset(); });
        document.reset();
        peak = peakHeapBytes([&] { document = Ostrel::openURL(path); });
        document.reset();
    }
    report(state, storages, fileBytes, times, peak);
}

void BM_AAFUneditedSave(benchmark::State& state) {
    const auto storages = static_cast<std::uint32_t>(state.range(0));
    const fs::path& path = generatedFile(storages);
    auto document = Ostrel::openURL(path);
    const fs::path saved = scratchFolder() / "saved.aaf";
    const fs::path written = scratchFolder() / "written.aaf";
    document->saveToURL(saved);
    const Bytes bytes = platform::readFile(saved);
    if (!enoughDisk(scratchFolder(), bytes.size())) {
        state.SkipWithError("not enough free disk");
        return;
    }
    PairTimes times;
    double peak = 0;
    for (auto _ : state) {
        times = alternate(
            kSavePairs, [&] { document->saveToURL(saved); }, [&] { platform::writeFileAtomically(written, bytes); });
        peak = peakHeapBytes([&] { document->saveToURL(saved); });
    }
    report(state, storages, static_cast<double>(bytes.size()), times, peak);
    fs::remove(saved);
    fs::remove(written);
}

// The type dictionary the property pane builds on its first typed value,
// over the objects of an open file: kept off the open itself.
void BM_AAFTypeDictionary(benchmark::State& state) {
    const auto storages = static_cast<std::uint32_t>(state.range(0));
    const auto document = Ostrel::openURL(generatedFile(storages));
    for (auto _ : state) {
        aaf::AAFTypeDictionary dictionary = aaf::AAFTypeDictionary::build(document->objects());
        benchmark::DoNotOptimize(dictionary.typeCount());
    }
    state.counters["storages"] = storages;
}

BENCHMARK(BM_AAFTypeDictionary)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AAFOpen)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AAFUneditedSave)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace tovrin::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(tovrin::bench::scratchFolder(), ignored);
    return 0;
}
