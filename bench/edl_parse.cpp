// Reading, decoding, parsing and flattening generated EDL files, beside the
// floor of the same bytes: an exact-size read of the file into a buffer
// reused across runs, in the same process, alternated pair after pair (see
// Harness.hpp). Peak memory is the heap high-water mark of one parse and
// flatten, the file buffer included, as a multiple of the file size; 1k, 10k
// and 100k events give the growth between sizes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "edl/EDLDravis.hpp"
#include "edl/EDLParser.hpp"

#include "Harness.hpp"
#include "ScratchFolder.hpp"

namespace tovrin::bench {
namespace {

namespace fs = std::filesystem;

std::string timecode(long frames, int fps) {
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld:%02ld", frames / (3600L * fps), frames / (60L * fps) % 60,
                  frames / fps % 60, frames % fps);
    return text;
}

// A CMX-style list: one video cut, a clip name and every tenth event a marker
// comment. `cyrillic` writes the names in CP1251 so the decoder has to guess.
std::string generate(int events, bool cyrillic) {
    const int fps = 25;
    std::string text = "TITLE: Bench\r\nFCM: NON-DROP FRAME\r\n\r\n";
    // "Клип" in CP1251.
    const std::string name = cyrillic ? std::string("\xCA\xEB\xE8\xEF") : std::string("Clip");
    long record = 3600L * fps;
    for (int i = 1; i <= events; ++i) {
        const long length = 25 + (i * 7) % 100;
        char head[64];
        std::snprintf(head, sizeof head, "%06d  AX%04d  V     C        ", i, i % 10000);
        text += head;
        text += timecode(record, fps) + " " + timecode(record + length, fps) + " " + timecode(record, fps) + " " +
                timecode(record + length, fps) + "\r\n";
        text += "* FROM CLIP NAME: " + name + " " + std::to_string(i) + "\r\n";
        if (i % 10 == 0) text += "* LOC: " + timecode(record + 3, fps) + " RED     " + name + "\r\n";
        record += length;
    }
    return text;
}

const ScratchFolder& folder() {
    static const ScratchFolder instance("tovrin-bench-edl");
    return instance;
}

void runCase(benchmark::State& state, const char* name, bool cyrillic) {
    const int events = static_cast<int>(state.range(0));
    const fs::path path = folder().path() / (std::string(name) + "-" + std::to_string(events) + ".edl");
    std::ofstream(path, std::ios::binary) << generate(events, cyrillic);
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
