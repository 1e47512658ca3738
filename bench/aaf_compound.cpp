// Opening and saving generated AAF compound files beside the floor of the same
// work, both run in this process and alternated pair by pair:
//
//   open   Ostrel::openURL (read the file, parse it, decode every storage's
//          properties) against an exact-size read of the same file into a
//          buffer reused across runs;
//   save   an unedited Ostrel::saveToURL (assemble the file, check it opens,
//          write it atomically) against platform::writeFileAtomically of the
//          same number of bytes, which syncs the same way.
//
// Each case reports the median of the per-pair ratios work ÷ floor, the peak
// heap the work adds, divided by the file size, and, after every case has
// run, one table with the growth exponent of the work's time between sizes
// (1 is linear). The files are generated deterministically into the
// temporary folder and removed at the end.
//
//     bench/aaf_compound [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "aaf/AAFCompoundFile.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/Ostrel.hpp"
#include "bench/HeapCounter.hpp"
#include "platform/FileIO.hpp"

namespace tovrin::bench {

namespace {

namespace fs = std::filesystem;
using aaf::AAFAuid;
using aaf::AAFCFBNode;
using aaf::AAFCompoundFile;
using aaf::Ostrel;
using Bytes = std::vector<std::uint8_t>;

void putLE16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A properties stream as an AAF writer lays it out: the entry table, then the
// values. Each entry is (pid, stored form, value).
Bytes propertiesStream(const std::vector<std::tuple<std::uint16_t, std::uint16_t, Bytes>>& entries) {
    Bytes out{0x4C, 0x20};
    putLE16(out, static_cast<std::uint16_t>(entries.size()));
    for (const auto& [pid, form, value] : entries) {
        putLE16(out, pid);
        putLE16(out, form);
        putLE16(out, static_cast<std::uint16_t>(value.size()));
    }
    for (const auto& entry : entries) out.insert(out.end(), std::get<2>(entry).begin(), std::get<2>(entry).end());
    return out;
}

Bytes utf16(const std::string& text) {
    Bytes out;
    for (char c : text) putLE16(out, static_cast<std::uint8_t>(c));
    putLE16(out, 0);
    return out;
}

Bytes le(std::uint64_t v, int width) {
    Bytes out;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

Bytes pattern(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return out;
}

// Weak reference to a data definition: index, key pid, key size, 16-byte key.
Bytes weakReference(std::uint32_t seed) {
    Bytes out{0x02, 0x00, 0x01, 0x00, 16};
    Bytes key = pattern(16, seed);
    out.insert(out.end(), key.begin(), key.end());
    return out;
}

constexpr std::uint16_t kData = 0x82;
constexpr std::uint16_t kStrongRef = 0x22;
constexpr std::uint16_t kStrongRefVector = 0x32;
constexpr std::uint16_t kWeakRef = 0x02;

// An AAF class id of the kind AAF writers store: 0D 01 01 01 01 01 kk 00 06 0E 2B 34 02 06 01 01.
AAFAuid classID(std::uint8_t kind) {
    return AAFAuid{std::array<std::uint8_t, 16>{0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, kind, 0x00, 0x06, 0x0E, 0x2B, 0x34,
                                                0x02, 0x06, 0x01, 0x01}};
}

// Header → Content → Mobs{i}, each mob with two slots and a segment below
// each slot: five storages per mob, with properties and an index stream such
// as AAF writers leave, so that a big sibling tree sits under Content.
AAFCFBNode mob(std::uint32_t i) {
    AAFCFBNode node;
    char name[32];
    std::snprintf(name, sizeof name, "Mobs-1901{%x}", i);
    node.name = name;
    node.classID = classID(0x34);
    node.streams["properties"] = propertiesStream({{0x4401, kData, pattern(32, i)},
                                                   {0x4402, kData, utf16("Clip " + std::to_string(i))},
                                                   {0x4403, kStrongRefVector, utf16("Slots-4403")},
                                                   {0x4404, kData, le(0x0123456789ull + i, 8)},
                                                   {0x4409, kData, le(0x0123456789ull + 2 * i, 8)}});
    node.streams["Slots-4403 index"] = pattern(10 + 16 * 2, i);
    for (std::uint32_t s = 0; s < 2; ++s) {
        AAFCFBNode segment{"Segment-4803", classID(0x0F), {}, {}, {}};
        segment.streams["properties"] = propertiesStream({{0x0201, kWeakRef, weakReference(i + s)},
                                                          {0x0202, kData, le(1000 + i, 8)},
                                                          {0x1101, kData, pattern(32, i + 7)},
                                                          {0x1102, kData, le(s + 1, 4)},
                                                          {0x1201, kData, le(i * 10, 8)}});
        AAFCFBNode slot{"Slots-4403{" + std::to_string(s) + "}", classID(0x3B), {std::move(segment)}, {}, {}};
        slot.streams["properties"] = propertiesStream({{0x4801, kData, le(s + 1, 4)},
                                                       {0x4802, kData, utf16(s == 0 ? "V1" : "A1")},
                                                       {0x4803, kStrongRef, utf16("Segment-4803")},
                                                       {0x4804, kData, le(s + 1, 4)},
                                                       {0x4B01, kData, le(0x000000010000001Eull, 8)},
                                                       {0x4B02, kData, le(0, 8)}});
        node.children.push_back(std::move(slot));
    }
    return node;
}

Bytes generateFile(std::uint32_t storages) {
    AAFCFBNode content{"Content-3b03", classID(0x18), {}, {}, {}};
    content.streams["properties"] = propertiesStream({{0x1901, kStrongRefVector, utf16("Mobs-1901")}});
    std::uint32_t mobs = storages / 5;
    content.streams["Mobs-1901 index"] = pattern(10 + 20 * static_cast<std::size_t>(mobs), mobs);
    for (std::uint32_t i = 0; i < mobs; ++i) content.children.push_back(mob(i));
    AAFCFBNode header{"Header-2", classID(0x2F), {std::move(content)}, {}, {}};
    header.streams["properties"] = propertiesStream(
        {{0x3B03, kStrongRef, utf16("Content-3b03")}, {0x3B0A, kData, le(0x10001, 4)}, {0x3B06, kData, le(0, 8)}});
    return AAFCompoundFile::encodeNodes(Ostrel::aafSS, {std::move(header)}, 4096,
                                        {{"properties", propertiesStream({{0x0002, kStrongRef, utf16("Header-2")}})}});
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

// The floor of an open: the file read at its exact size into `buffer`, whose
// capacity is kept from run to run.
void readExactly(const fs::path& path, Bytes& buffer) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    struct stat info {};
    ::fstat(fd, &info);
    buffer.resize(static_cast<std::size_t>(info.st_size));
    std::size_t at = 0;
    while (at < buffer.size()) {
        ssize_t n = ::read(fd, buffer.data() + at, buffer.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

template <typename Work>
double secondsOf(Work&& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The heap that `work` adds at its peak, above what was live before it.
template <typename Work>
std::size_t peakHeapOf(Work&& work) {
    std::size_t before = heap::live;
    heap::peak = before;
    work();
    return heap::peak - before;
}

struct Row {
    std::string name;
    std::uint32_t storages = 0;
    std::uint64_t fileBytes = 0;
    double ratio = 0;
    double workSeconds = 0;
    double memoryPerFile = 0;
};

std::vector<Row>& rows() {
    static std::vector<Row> all;
    return all;
}

// Runs work and floor once per iteration, alternating which goes first, and
// reports the median ratio of the pairs. `settle` runs after each pair,
// outside the timing (to free what the work made).
template <typename Work, typename Floor, typename Settle>
void runPairs(benchmark::State& state, const std::string& name, std::uint32_t storages, std::uint64_t fileBytes,
              Work&& work, Floor&& floor, Settle&& settle, std::size_t peakHeap) {
    std::vector<double> ratios;
    std::vector<double> works;
    std::vector<double> floors;
    bool workFirst = false;
    for (auto _ : state) {
        double w = 0;
        double f = 0;
        if (workFirst) {
            w = secondsOf(work);
            f = secondsOf(floor);
        } else {
            f = secondsOf(floor);
            w = secondsOf(work);
        }
        workFirst = !workFirst;
        settle();
        ratios.push_back(w / f);
        works.push_back(w);
        floors.push_back(f);
        state.SetIterationTime(w);
    }
    Row row{name,           storages,      fileBytes,
            median(ratios), median(works), static_cast<double>(peakHeap) / static_cast<double>(fileBytes)};
    state.counters["ratio"] = row.ratio;
    state.counters["floor_ms"] = median(floors) * 1e3;
    state.counters["file_MB"] = static_cast<double>(fileBytes) / (1 << 20);
    state.counters["heap_per_file"] = row.memoryPerFile;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
    rows().push_back(row);
}

// An open of the generated file by `open`, beside the floor.
template <typename Open>
void openCase(benchmark::State& state, const std::string& name, Open&& open) {
    auto storages = static_cast<std::uint32_t>(state.range(0));
    const fs::path& path = generatedFile(storages);
    Bytes buffer;
    readExactly(path, buffer);
    std::unique_ptr<Ostrel> document;
    std::size_t peak = peakHeapOf([&] { document = open(path); });
    document.reset();
    runPairs(
        state, name, storages, buffer.size(), [&] { document = open(path); },
        [&] {
            readExactly(path, buffer);
            benchmark::DoNotOptimize(buffer.data());
        },
        [&] { document.reset(); }, peak);
}

void BM_AAFOpen(benchmark::State& state) {
    openCase(state, "AAF open", [](const fs::path& path) { return Ostrel::openURL(path); });
}

// The same open with the file read at its exact size, as openURL does once
// platform::readFile stops growing its buffer past the file: the parse and
// decode alone against the floor.
void BM_AAFOpenFromExactRead(benchmark::State& state) {
    openCase(state, "AAF open, exact read", [](const fs::path& path) {
        Bytes bytes;
        readExactly(path, bytes);
        return Ostrel::initWithData(std::move(bytes));
    });
}

void BM_AAFUneditedSave(benchmark::State& state) {
    auto storages = static_cast<std::uint32_t>(state.range(0));
    const fs::path& path = generatedFile(storages);
    auto document = Ostrel::openURL(path);
    fs::path saved = scratchFolder() / "saved.aaf";
    fs::path written = scratchFolder() / "written.aaf";
    std::size_t peak = peakHeapOf([&] { document->saveToURL(saved); });
    Bytes bytes = platform::readFile(saved);
    runPairs(
        state, "AAF unedited save", storages, bytes.size(), [&] { document->saveToURL(saved); },
        [&] { platform::writeFileAtomically(written, bytes); }, [] {}, peak);
    fs::remove(saved);
    fs::remove(written);
}

BENCHMARK(BM_AAFOpen)->Arg(5000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(BM_AAFOpenFromExactRead)
    ->Arg(5000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);
BENCHMARK(BM_AAFUneditedSave)->Arg(5000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

// One table over every case: the ratio to its floor, the heap it adds per
// byte of file, and how its time grows from the next smaller size of the
// same case (log of the time ratio over log of the size ratio).
void printTable() {
    std::printf("\n%-20s %9s %9s %8s %12s %8s\n", "case", "storages", "file MB", "ratio", "heap ÷ file", "growth");
    std::map<std::string, const Row*> previous;
    for (const Row& row : rows()) {
        std::string growth = "-";
        if (auto it = previous.find(row.name); it != previous.end()) {
            double exponent = std::log(row.workSeconds / it->second->workSeconds) /
                              std::log(static_cast<double>(row.storages) / it->second->storages);
            char text[16];
            std::snprintf(text, sizeof text, "%.2f", exponent);
            growth = text;
        }
        std::printf("%-20s %9u %9.1f %8.2f %12.2f %8s\n", row.name.c_str(), row.storages,
                    static_cast<double>(row.fileBytes) / (1 << 20), row.ratio, row.memoryPerFile, growth.c_str());
        previous[row.name] = &row;
    }
}

}  // namespace

}  // namespace tovrin::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tovrin::bench::printTable();
    std::error_code ignored;
    std::filesystem::remove_all(tovrin::bench::scratchFolder(), ignored);
    return 0;
}
