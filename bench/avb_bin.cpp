// Opening, decoding and saving large bins, each beside its floor on the same
// machine: reading the file into memory (for open) and writing the same bytes
// atomically (for save). Counters give the ratios and the peak memory of an
// open as a multiple of the file size. Peak memory is the high-water mark of
// live heap bytes during one open (the file buffer included), counted by the
// replaced global allocation functions of HeapCounter.hpp: unlike the resident-set mark it
// does not depend on what earlier cases left in the allocator's free lists.
//
// The bins are generated deterministically: per composition a CMPO whose one
// track holds a SEQU of four SCLPs, and an MDES; the root ABIN lists every
// composition. Objects whose codec is missing from the build are written as
// fixed filler payloads of a typical size, so the file sizes stay comparable.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>

#include "avb/AVBCodecs.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBWriter.hpp"
#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"

#include "HeapCounter.hpp"

namespace {

using namespace tovrin::avb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr AVBByteOrder kOrder = AVBByteOrder::little;
constexpr int kClipsPerSequence = 4;

AVBBytes encodeOr(std::string_view classId, const AVBPropertyMap& map, std::size_t fillerBytes) {
    try {
        return AVBCodecs::encode(classId, map, kOrder, {}).toVector();
    } catch (const AVBError&) {
        AVBBytes filler(fillerBytes, 0x5A);
        filler.front() = 0x02;
        return filler;
    }
}

void appendObject(AVBWriter& w, std::string_view classId, const AVBBytes& payload) {
    w.writeFourCC(classId);
    w.writeUInt32(static_cast<std::uint32_t>(payload.size()));
    w.writeData(payload);
}

AVBBytes generateBin(int compositions) {
    const std::uint32_t perComposition = 3 + kClipsPerSequence;  // CMPO, SEQU, SCLPs, MDES
    const std::uint32_t objects = 1 + static_cast<std::uint32_t>(compositions) * perComposition;
    AVBWriter w(kOrder);
    w.reserve(static_cast<std::size_t>(compositions) * 900);
    w.writeData(AVBBytes{0x06, 0x00, 'D', 'o', 'm', 'a', 'i', 'n'});
    w.writeFourCC("OBJD");
    w.writeCountedString("AObjDoc", AVBTextEncoding::macRoman);
    w.writeUInt8(4);
    w.writeCountedString("2024/03/05 14:07:09", AVBTextEncoding::macRoman);
    w.writeUInt32(objects);
    w.writeUInt32(objects);  // the root comes last
    w.writeData(AVBBytes{'I', 'I', 'I', 'I'});
    w.writeUInt32(1709647629);
    w.writeUInt32(0);
    w.writeFourCC("ATob");
    w.writeFourCC("ATve");
    w.writeCountedString("Benchmark                     ", AVBTextEncoding::macRoman);
    w.writeData(AVBBytes(16, 0));

    std::vector<AVBPropertyMap> items;
    items.reserve(static_cast<std::size_t>(compositions));
    std::uint32_t next = 1;
    for (int c = 0; c < compositions; ++c) {
        const std::uint32_t cmpo = next, sequ = next + 1, firstClip = next + 2;
        const std::uint32_t mdes = firstClip + kClipsPerSequence;
        next = mdes + 1;

        AVBPropertyMap track;
        track.set("component", AVBValue::ref(sequ));
        track.set("index", AVBValue::int_(1));
        AVBPropertyMap composition;
        composition.set("name", AVBValue::string("Composition " + std::to_string(c) + ".Exported.01"));
        composition.set("mob_id_hi", AVBValue::uint(0x00112233u + static_cast<std::uint32_t>(c)));
        composition.set("mob_id_lo", AVBValue::uint(0x44556677u));
        composition.set("mob_type_id", AVBValue::int_(1));
        composition.set("descriptor", AVBValue::ref(mdes));
        composition.set("tracks", AVBValue::list({track}));
        appendObject(w, "CMPO", encodeOr("CMPO", composition, 180));

        std::vector<std::uint32_t> clips;
        for (int k = 0; k < kClipsPerSequence; ++k) clips.push_back(firstClip + static_cast<std::uint32_t>(k));
        AVBPropertyMap sequence;
        sequence.set("components", AVBValue::refs(clips));
        sequence.set("length", AVBValue::int_(96 * kClipsPerSequence));
        appendObject(w, "SEQU", encodeOr("SEQU", sequence, 60));

        for (int k = 0; k < kClipsPerSequence; ++k) {
            AVBPropertyMap clip;
            clip.set("length", AVBValue::int_(96));
            clip.set("mob_id_hi", AVBValue::uint(0x10000000u + static_cast<std::uint32_t>(c)));
            clip.set("mob_id_lo", AVBValue::uint(static_cast<std::uint32_t>(k)));
            clip.set("track_id", AVBValue::int_(1));
            clip.set("start_time", AVBValue::int_(86400 + 96 * k));
            appendObject(w, "SCLP", encodeOr("SCLP", clip, 60));
        }
        AVBPropertyMap descriptor;
        descriptor.set("mob_kind", AVBValue::int_(1));
        appendObject(w, "MDES", encodeOr("MDES", descriptor, 80));

        AVBPropertyMap item;
        item.set("mob", AVBValue::ref(cmpo));
        item.set("x", AVBValue::int_(static_cast<std::int32_t>(c % 100)));
        items.push_back(std::move(item));
    }
    AVBPropertyMap root;
    root.set("items", AVBValue::list(std::move(items)));
    appendObject(w, "ABIN", encodeOr("ABIN", root, 0));
    return w.take();
}

struct Sample {
    fs::path path;
    std::uint64_t bytes = 0;
};

// One generated file per size, kept for the process.
const Sample& sampleOf(int compositions) {
    static std::map<int, Sample> samples;
    auto it = samples.find(compositions);
    if (it != samples.end()) return it->second;
    const fs::path dir = fs::temp_directory_path() / "tovrin-bench-avb";
    fs::create_directories(dir);
    Sample sample;
    sample.path = dir / ("bin-" + std::to_string(compositions) + ".avb");
    const AVBBytes bytes = generateBin(compositions);
    sample.bytes = bytes.size();
    tovrin::platform::writeFileAtomically(sample.path, bytes);
    return samples.emplace(compositions, sample).first->second;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The median of a few runs of `work`: the floor each case is compared with,
// measured like the case itself (a fresh buffer each time).
template <typename F>
double floorSeconds(F&& work) {
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        const auto start = Clock::now();
        work();
        runs.push_back(seconds(Clock::now() - start));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

bool enoughDisk(std::uint64_t bytes) {
    std::error_code error;
    const auto space = fs::space(fs::temp_directory_path(), error);
    return !error && space.available > 3 * bytes;
}

void BM_ReadFile(benchmark::State& state) {
    const Sample& sample = sampleOf(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tovrin::platform::readFile(sample.path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.bytes));
    state.counters["file_MB"] = static_cast<double>(sample.bytes) / 1e6;
}

void BM_OpenAndDecode(benchmark::State& state) {
    const Sample& sample = sampleOf(static_cast<int>(state.range(0)));
    const double readFloor = floorSeconds([&] { benchmark::DoNotOptimize(tovrin::platform::readFile(sample.path)); });
    double total = 0;
    std::size_t objects = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto doc = Kelmar::load(sample.path);
        total += seconds(Clock::now() - start);
        objects = doc->chunks().size();
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * objects));
    state.counters["x_read"] = total / static_cast<double>(state.iterations()) / readFloor;
}

// Peak heap bytes of one open, over the file size.
void BM_OpenPeakMemory(benchmark::State& state) {
    const Sample& sample = sampleOf(static_cast<int>(state.range(0)));
    double ratio = 0;
    std::size_t failures = 0;
    for (auto _ : state) {
        const std::size_t before = heap::live;
        heap::peak = before;
        auto doc = Kelmar::load(sample.path);
        ratio = static_cast<double>(heap::peak - before) / static_cast<double>(sample.bytes);
        failures = 0;
        for (const auto& chunk : doc->chunks()) failures += chunk.decodeFailed ? 1 : 0;
    }
    state.counters["x_file_size"] = ratio;
    state.counters["undecoded_objects"] = static_cast<double>(failures);
}

void BM_WriteFile(benchmark::State& state) {
    const Sample& sample = sampleOf(static_cast<int>(state.range(0)));
    const AVBBytes bytes = tovrin::platform::readFile(sample.path);
    const fs::path out = sample.path.parent_path() / "write-floor.avb";
    for (auto _ : state) tovrin::platform::writeFileAtomically(out, bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.bytes));
}

void BM_SaveUnedited(benchmark::State& state) {
    const Sample& sample = sampleOf(static_cast<int>(state.range(0)));
    if (!enoughDisk(sample.bytes)) {
        state.SkipWithError("not enough free disk");
        return;
    }
    auto doc = Kelmar::load(sample.path);
    const AVBBytes bytes = tovrin::platform::readFile(sample.path);
    const fs::path floorPath = sample.path.parent_path() / "write-floor.avb";
    const double writeFloor = floorSeconds([&] { tovrin::platform::writeFileAtomically(floorPath, bytes); });
    const fs::path out = sample.path.parent_path() / "saved.avb";
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        doc->save(out);
        total += seconds(Clock::now() - start);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.bytes));
    state.counters["x_write"] = total / static_cast<double>(state.iterations()) / writeFloor;
}

// Thousands of compositions.
#define AVB_SIZES Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ReadFile)->AVB_SIZES;
BENCHMARK(BM_OpenAndDecode)->AVB_SIZES;
BENCHMARK(BM_OpenPeakMemory)->AVB_SIZES->Iterations(1);
BENCHMARK(BM_WriteFile)->AVB_SIZES;
BENCHMARK(BM_SaveUnedited)->AVB_SIZES;

}  // namespace

// A fixed mmap threshold: every large buffer, in a case and in its floor alike,
// is mapped fresh, instead of depending on what earlier runs left in the heap.
int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
