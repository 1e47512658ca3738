// Opening and saving large bins, each beside its floor in the same process:
// an exact-size read of the same file into a reused buffer (for open) and an
// atomic write of the same bytes (for save). Peak memory is the heap high-water
// mark of one open, the file buffer included, as a multiple of the file size.
//
// The bins are generated deterministically: per composition a CMPO whose one
// track holds a SEQU of four SCLPs, and an MDES; the root ABIN lists every
// composition. 20,000 and 100,000 compositions make 140,001 and 700,001 objects.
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
constexpr int kClipsPerSequence = 4;
constexpr std::uint32_t kObjectsPerComposition = 3 + kClipsPerSequence;  // CMPO, SEQU, SCLPs, MDES
constexpr int kPairs = 7;

AVBBytes generateBin(int compositions) {
    const std::uint32_t objects = 1 + static_cast<std::uint32_t>(compositions) * kObjectsPerComposition;
    AVBBinWriter bin(kOrder, objects, objects, static_cast<std::size_t>(compositions) * 900);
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
        bin.add("CMPO", encodeOrFill("CMPO", composition, kOrder, 180));

        std::vector<std::uint32_t> clips;
        for (int k = 0; k < kClipsPerSequence; ++k) clips.push_back(firstClip + static_cast<std::uint32_t>(k));
        AVBPropertyMap sequence;
        sequence.set("components", AVBValue::refs(clips));
        sequence.set("length", AVBValue::int_(96 * kClipsPerSequence));
        bin.add("SEQU", encodeOrFill("SEQU", sequence, kOrder, 60));

        for (int k = 0; k < kClipsPerSequence; ++k) {
            AVBPropertyMap clip;
            clip.set("length", AVBValue::int_(96));
            clip.set("mob_id_hi", AVBValue::uint(0x10000000u + static_cast<std::uint32_t>(c)));
            clip.set("mob_id_lo", AVBValue::uint(static_cast<std::uint32_t>(k)));
            clip.set("track_id", AVBValue::int_(1));
            clip.set("start_time", AVBValue::int_(86400 + 96 * k));
            bin.add("SCLP", encodeOrFill("SCLP", clip, kOrder, 60));
        }
        AVBPropertyMap descriptor;
        descriptor.set("mob_kind", AVBValue::int_(1));
        bin.add("MDES", encodeOrFill("MDES", descriptor, kOrder, 80));

        AVBPropertyMap item;
        item.set("mob", AVBValue::ref(cmpo));
        item.set("x", AVBValue::int_(static_cast<std::int32_t>(c % 100)));
        items.push_back(std::move(item));
    }
    AVBPropertyMap root;
    root.set("items", AVBValue::list(std::move(items)));
    bin.add("ABIN", encodeOrFill("ABIN", root, kOrder, 0));
    return bin.take();
}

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
    const AVBBytes bytes = generateBin(compositions);
    sample.bytes = bytes.size();
    sample.objects = 1 + static_cast<std::uint32_t>(compositions) * kObjectsPerComposition;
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
