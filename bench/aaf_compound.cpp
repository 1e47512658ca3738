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
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "aaf/AAFCompoundFile.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/Ostrel.hpp"
#include "platform/FileIO.hpp"

#include "Harness.hpp"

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
        AAFCFBNode segment{"Segment-4803", classID(0x0F), {}, {}, {}, {}};
        segment.streams["properties"] = propertiesStream({{0x0201, kWeakRef, weakReference(i + s)},
                                                          {0x0202, kData, le(1000 + i, 8)},
                                                          {0x1101, kData, pattern(32, i + 7)},
                                                          {0x1102, kData, le(s + 1, 4)},
                                                          {0x1201, kData, le(i * 10, 8)}});
        AAFCFBNode slot{"Slots-4403{" + std::to_string(s) + "}", classID(0x3B), {std::move(segment)}, {}, {}, {}};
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
    AAFCFBNode content{"Content-3b03", classID(0x18), {}, {}, {}, {}};
    content.streams["properties"] = propertiesStream({{0x1901, kStrongRefVector, utf16("Mobs-1901")}});
    std::uint32_t mobs = storages / 5;
    content.streams["Mobs-1901 index"] = pattern(10 + 20 * static_cast<std::size_t>(mobs), mobs);
    for (std::uint32_t i = 0; i < mobs; ++i) content.children.push_back(mob(i));
    AAFCFBNode header{"Header-2", classID(0x2F), {std::move(content)}, {}, {}, {}};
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
