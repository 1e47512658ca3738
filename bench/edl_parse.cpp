// Decoding, parsing and flattening generated EDLs, beside copying the same
// bytes, so the figures read as a ratio on any machine. Every case should
// stay at the same cost per event from 1k to 100k events.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "edl/EDLDravis.hpp"
#include "edl/EDLParser.hpp"

namespace {

std::string timecode(long frames, int fps) {
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld:%02ld", frames / (3600L * fps), frames / (60L * fps) % 60,
                  frames / fps % 60, frames % fps);
    return text;
}

// A CMX-style list: one video cut, a clip name and every tenth event a marker
// comment. `cyrillic` writes the names in CP1251 so the decoder has to guess.
std::vector<std::uint8_t> generate(int events, bool cyrillic) {
    const int fps = 25;
    std::string text = "TITLE: Bench\r\nFCM: NON-DROP FRAME\r\n\r\n";
    // "Клип" in CP1251.
    const std::string name = cyrillic ? std::string("\xCA\xEB\xE8\xEF") : std::string("Clip");
    long record = 3600L * fps;
    for (int i = 1; i <= events; ++i) {
        long length = 25 + (i * 7) % 100;
        char head[64];
        std::snprintf(head, sizeof head, "%06d  AX%04d  V     C        ", i, i % 10000);
        text += head;
        text += timecode(record, fps) + " " + timecode(record + length, fps) + " " + timecode(record, fps) + " " +
                timecode(record + length, fps) + "\r\n";
        text += "* FROM CLIP NAME: " + name + " " + std::to_string(i) + "\r\n";
        if (i % 10 == 0) text += "* LOC: " + timecode(record + 3, fps) + " RED     " + name + "\r\n";
        record += length;
    }
    return {text.begin(), text.end()};
}

void parseAndFlatten(benchmark::State& state, bool cyrillic) {
    const auto bytes = generate(static_cast<int>(state.range(0)), cyrillic);
    for (auto _ : state) {
        auto document = tovrin::edl::EDLParser::parseData(bytes);
        auto timeline = tovrin::edl::EDLDravis::timeline(document, std::nullopt, "edl");
        benchmark::DoNotOptimize(timeline);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ParseUtf8(benchmark::State& state) { parseAndFlatten(state, false); }
void BM_ParseCp1251(benchmark::State& state) { parseAndFlatten(state, true); }

// The floor: touching the same bytes once.
void BM_CopyBytes(benchmark::State& state) {
    const auto bytes = generate(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ParseUtf8)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCp1251)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBytes)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
