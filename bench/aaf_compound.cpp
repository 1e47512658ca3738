// Open and save of generated AAF compound files, beside the floor of the same
// work: reading (summing) the same bytes. Sizes grow ten- and fiftyfold; the
// time per storage should stay about flat. The large-stream case reports its
// peak memory against the file size (run it alone: --benchmark_filter=Large).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bench/BenchMemory.hpp"
#include "aaf/AAFCFBBackend.hpp"
#include "aaf/AAFCompoundFile.hpp"

using namespace tovrin::aaf;

namespace {

const AAFAuid kAAFSS = AAFAuid::fromHex("414146420d004f4d060e2b34010101ff");

// A properties stream of a few typical entries (a length, a name, an id).
std::vector<std::uint8_t> propertiesFor(int i) {
    std::vector<std::uint8_t> out{0x4C, 0x20, 3, 0};
    const std::uint16_t table[] = {0x0201, 0x82, 8, 0x4402, 0x82, 20, 0x4401, 0x82, 32};
    for (std::uint16_t v : table) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>(i >> b));
    std::string name = "Clip " + std::to_string(i);
    name.resize(9, ' ');
    for (char c : name) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
    out.insert(out.end(), {0, 0});
    for (int b = 0; b < 32; ++b) out.push_back(static_cast<std::uint8_t>(i * 31 + b));
    return out;
}

// Header → Content → Mobs{i} → Slots{0}: storages in groups of two per mob,
// so that a big sibling tree sits under Content.
std::shared_ptr<const std::vector<std::uint8_t>> generateFile(int storages) {
    AAFCFBNode content{"Content-3b03", AAFAuid::zero(), {}, {{"properties", propertiesFor(0)}}, {}};
    for (int i = 0; i < storages / 2; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Mobs-1901{%x}", i);
        AAFCFBNode slot{"Slots-4403{0}", AAFAuid::zero(), {}, {{"properties", propertiesFor(i + 1)}}, {}};
        content.children.push_back({name, AAFAuid::zero(), {slot}, {{"properties", propertiesFor(i)}}, {}});
    }
    AAFCFBNode header{"Header-2", AAFAuid::zero(), {content}, {{"properties", propertiesFor(1)}}, {}};
    return std::make_shared<const std::vector<std::uint8_t>>(
        AAFCompoundFile::encodeNodes(kAAFSS, {header}, 4096, {{"properties", propertiesFor(2)}}));
}

std::shared_ptr<const std::vector<std::uint8_t>> cachedFile(int storages) {
    static std::map<int, std::shared_ptr<const std::vector<std::uint8_t>>> files;
    auto& file = files[storages];
    if (!file) file = generateFile(storages);
    return file;
}

void BM_ReadBytes(benchmark::State& state) {
    auto file = cachedFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::accumulate(file->begin(), file->end(), std::uint64_t{0}));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Open(benchmark::State& state) {
    auto file = cachedFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        AAFCFBBackend backend(file);
        benchmark::DoNotOptimize(backend.loadObjects());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Save(benchmark::State& state) {
    auto file = cachedFile(static_cast<int>(state.range(0)));
    AAFCFBBackend backend(file);
    AAFObjectMap objects = backend.loadObjects();
    for (auto _ : state) benchmark::DoNotOptimize(backend.serialize(objects));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ReadBytes)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);


// One 500 MB essence stream: open and save, with the peak memory of the two
// beside the file size (the source bytes are held throughout, so about 2× is
// the floor: source plus output).
void BM_LargeStreamOpenAndSave(benchmark::State& state) {
    const std::size_t streamBytes = static_cast<std::size_t>(state.range(0)) << 20;
    std::shared_ptr<const std::vector<std::uint8_t>> file;
    {
        std::vector<std::uint8_t> essence(streamBytes);
        for (std::size_t i = 0; i < essence.size(); i += 4096) essence[i] = static_cast<std::uint8_t>(i >> 12);
        AAFCFBNode data{"EssenceData-1902{0}",
                        AAFAuid::zero(),
                        {},
                        {{"properties", propertiesFor(1)}, {"Data-2702", std::move(essence)}},
                        {}};
        AAFCFBNode header{"Header-2", AAFAuid::zero(), {data}, {{"properties", propertiesFor(1)}}, {}};
        file = std::make_shared<const std::vector<std::uint8_t>>(
            AAFCompoundFile::encodeNodes(kAAFSS, {header}, 4096, {{"properties", propertiesFor(2)}}));
    }
    std::uint64_t peak = 0;
    for (auto _ : state) {
        tovrin::bench::resetPeakMemory();
        AAFCFBBackend backend(file);
        std::vector<std::uint8_t> saved = backend.serialize(backend.loadObjects());
        benchmark::DoNotOptimize(saved.data());
        peak = std::max(peak, tovrin::bench::peakResidentBytes());
    }
    state.counters["file_MB"] = static_cast<double>(file->size()) / (1 << 20);
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_per_file"] = static_cast<double>(peak) / static_cast<double>(file->size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->size()));
}

void BM_LargeStreamReadBytes(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)) << 20, 1);
    for (auto _ : state) benchmark::DoNotOptimize(std::accumulate(bytes.begin(), bytes.end(), std::uint64_t{0}));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_LargeStreamReadBytes)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargeStreamOpenAndSave)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
