// Opening and saving generated AAF files that embed their media: one
// EssenceData object whose "Data-2702" stream holds 0, 1 or 4 GiB, in a file
// of four objects and in one of about 5000 (the mobs of bench/aaf_compound
// beside it). Each case runs its work and its floor in this process,
// alternated pair by pair (see Harness.hpp):
//
//   open   Ostrel::openURL of the file with the essence against the same
//          open of the file with the same objects and an empty essence
//          stream: embedded media should cost an open nothing. Peak heap is
//          also reported as a multiple of that file's (mem_x_floor);
//   save   an unedited Ostrel::saveToURL against a copy of the same file
//          (copy_file_range into an atomic write, synced the same way).
//          Peak heap is reported in bytes (peak_heap_bytes) and as a
//          multiple of the file size.
//
// The files are written by the toolkit's compound-file writer, the essence
// made a buffer at a time, into a temporary folder removed at the end; a
// case whose files would not fit three times over in its free space skips.
//
//     bench/aaf_embedded [--benchmark_filter=...]
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aaf/AAFCompoundFileEncoder.hpp"
#include "aaf/Ostrel.hpp"
#include "platform/FileIO.hpp"

#include "AAFTrees.hpp"
#include "Harness.hpp"
#include "ScratchFolder.hpp"

namespace tovrin::bench {

namespace {

namespace fs = std::filesystem;
using aaf::AAFCFBGeneratedStream;
using aaf::AAFCFBNode;
using aaf::AAFCompoundFile;
using aaf::Ostrel;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::array<std::int64_t, 3> kSizes{0, 1, 4};  // GiB of essence
// Storages of the object tree: the header, content and EssenceData alone,
// or those and a thousand mobs of five storages each.
constexpr std::uint32_t kSmallTree = 0;
constexpr std::uint32_t kLargeTree = 5000;

ScratchFolder& scratch() {
    static ScratchFolder folder("tovrin-bench-aaf-embedded");
    return folder;
}

// The essence's bytes: a pattern that repeats every 64 KiB less one byte,
// so that no two sectors of a stream hold the same bytes at the same place.
void fillEssence(std::uint64_t offset, std::span<std::uint8_t> out) {
    static const std::vector<std::uint8_t> period = [] {
        std::vector<std::uint8_t> bytes((std::size_t{1} << 16) - 1);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
        return bytes;
    }();
    std::size_t done = 0;
    while (done < out.size()) {
        const auto at = static_cast<std::size_t>((offset + done) % period.size());
        const std::size_t n = std::min(out.size() - done, period.size() - at);
        std::memcpy(out.data() + done, period.data() + at, n);
        done += n;
    }
}

// The file of `storages` mobs' storages and `gib` GiB of essence, written once.
const fs::path& generatedFile(std::uint32_t storages, std::int64_t gib) {
    static std::map<std::pair<std::uint32_t, std::int64_t>, fs::path> files;
    fs::path& path = files[{storages, gib}];
    if (!path.empty()) return path;
    AAFCFBNode essence = aaftrees::essenceData(0);
    essence.generatedStreams["Data-2702"] = AAFCFBGeneratedStream{static_cast<std::uint64_t>(gib) * kGiB, fillEssence};
    std::vector<AAFCFBNode> essences;
    essences.push_back(std::move(essence));
    const std::vector<AAFCFBNode> roots{aaftrees::header(storages, std::move(essences))};
    const std::map<std::string, std::vector<std::uint8_t>> rootStreams{{"properties", aaftrees::rootProperties()}};
    path = scratch().path() / ("storages-" + std::to_string(storages) + "-" + std::to_string(gib) + "GiB.aaf");
    // Version 4 sectors: a file past 2 GB needs them.
    platform::writeFileAtomically(path, [&](int fd, const fs::path& name) {
        aaf::cfbencoder::write(
            Ostrel::aafSS, roots, 4096, rootStreams, aaf::cfbencoder::Limits::forSectorSize(4096),
            AAFCompoundFile::kRootEntryClassID,
            [&](std::span<const std::uint8_t> bytes) { platform::writeAll(fd, bytes, name); }, std::size_t{1} << 20);
    });
    return path;
}

bool roomFor(benchmark::State& state, std::int64_t gib) {
    if (enoughDisk(scratch().path(), static_cast<std::uint64_t>(gib) * kGiB)) return true;
    state.SkipWithError("not enough free disk");
    return false;
}

constexpr int kOpenPairs = 11;

void openCase(benchmark::State& state, std::uint32_t storages) {
    const std::int64_t gib = state.range(0);
    if (!roomFor(state, gib)) return;
    const fs::path& path = generatedFile(storages, gib);
    const fs::path& bare = generatedFile(storages, 0);
    std::unique_ptr<Ostrel> document;
    std::unique_ptr<Ostrel> floorDocument;
    PairTimes times;
    double peak = 0;
    double floorPeak = 0;
    for (auto _ : state) {
        times = alternate(
            kOpenPairs, [&] { document = Ostrel::openURL(path); }, [&] { floorDocument = Ostrel::openURL(bare); },
            [&] { document.reset(); }, [&] { floorDocument.reset(); });
        document.reset();
        floorDocument.reset();
        peak = peakHeapBytes([&] { document = Ostrel::openURL(path); });
        document.reset();
        floorPeak = peakHeapBytes([&] { floorDocument = Ostrel::openURL(bare); });
        floorDocument.reset();
    }
    report(state, static_cast<double>(gib), static_cast<double>(fs::file_size(path)), times, peak, floorPeak);
    state.counters["peak_heap_bytes"] = peak;
}

// Fewer pairs where each run writes gigabytes.
int savePairs(std::int64_t gib) {
    return gib == 0 ? 11 : 3;
}

void saveCase(benchmark::State& state, std::uint32_t storages) {
    const std::int64_t gib = state.range(0);
    // The source, the saved file and the copy.
    if (!roomFor(state, 2 * gib)) return;
    const fs::path& path = generatedFile(storages, gib);
    auto document = Ostrel::openURL(path);
    const auto source = platform::OpenFile::open(path);
    const fs::path saved = scratch().path() / "saved.aaf";
    const fs::path copied = scratch().path() / "copied.aaf";
    PairTimes times;
    double peak = 0;
    for (auto _ : state) {
        times = alternate(
            savePairs(gib), [&] { document->saveToURL(saved); },
            [&] {
                platform::writeFileAtomically(
                    copied, [&](int fd, const fs::path& name) { source->copyTo(fd, 0, source->size(), name); });
            });
        peak = peakHeapBytes([&] { document->saveToURL(saved); });
    }
    report(state, static_cast<double>(gib), static_cast<double>(fs::file_size(path)), times, peak);
    state.counters["peak_heap_bytes"] = peak;
    document.reset();
    fs::remove(saved);
    fs::remove(copied);
}

void BM_AAFEmbeddedOpen(benchmark::State& state) {
    openCase(state, kSmallTree);
}
void BM_AAFEmbeddedOpen5k(benchmark::State& state) {
    openCase(state, kLargeTree);
}
void BM_AAFEmbeddedSave(benchmark::State& state) {
    saveCase(state, kSmallTree);
}
void BM_AAFEmbeddedSave5k(benchmark::State& state) {
    saveCase(state, kLargeTree);
}

BENCHMARK(BM_AAFEmbeddedOpen)->Apply(atSizes<kSizes>);
BENCHMARK(BM_AAFEmbeddedOpen5k)->Apply(atSizes<kSizes>);
BENCHMARK(BM_AAFEmbeddedSave)->Apply(atSizes<kSizes>);
BENCHMARK(BM_AAFEmbeddedSave5k)->Apply(atSizes<kSizes>);

}  // namespace

}  // namespace tovrin::bench

BENCHMARK_MAIN();
