// Parse, flatten and write a generated xmeml of about 20 MB, beside the floor
// of the same work: libxml2 alone building its tree from the same bytes.
// Run one case per process (--benchmark_filter) for a clean peak-memory
// figure; the "peak_MB" counter is the high-water mark of the case.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchMemory.hpp"
#include "platform/Random.hpp"
#include "xmeml/FCPDravis.hpp"
#include "xmeml/FCPOTIOExport.hpp"
#include "xmeml/FCPParser.hpp"
#include "xmeml/Prellow.hpp"

// libxml2's headers are private to the xmeml library; the baseline needs only
// these two calls.
extern "C" {
struct _xmlDoc;
_xmlDoc* xmlReadMemory(const char* buffer, int size, const char* url, const char* encoding, int options);
void xmlFreeDoc(_xmlDoc* document);
}

namespace {

constexpr int xmlParseNoNet = 1 << 11;

// 8 video tracks of `clipsPerTrack` clip items each, every clip with a file
// description, a marker and a transition after it, plus sequence markers.
std::string generateXmeml(int clipsPerTrack) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n";
    text += "<sequence id=\"bench\"><name>Bench</name><duration>" + std::to_string(clipsPerTrack * 100) +
            "</duration><rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"
            "<timecode><string>01:00:00;00</string><frame>107892</frame><displayformat>DF</displayformat>"
            "</timecode><media><video>\n";
    for (int track = 0; track < 8; ++track) {
        text += "<track>\n";
        for (int clip = 0; clip < clipsPerTrack; ++clip) {
            const int start = clip * 100;
            const std::string id = std::to_string(track) + "-" + std::to_string(clip);
            text += "<clipitem id=\"clip-" + id + "\"><name>Shot " + id + ".mov</name><start>" + std::to_string(start) +
                    "</start><end>" + (clip % 4 == 0 ? "-1" : std::to_string(start + 90)) + "</end><in>" +
                    std::to_string(clip) + "</in><out>" + std::to_string(clip + 90) + "</out>";
            text += "<file id=\"file-" + std::to_string(clip % 500) + "\"><pathurl>file:///Volumes/Media/Reel%20" +
                    std::to_string(clip % 500) + "/shot.mov</pathurl><rate><timebase>" + (clip % 3 == 0 ? "25" : "30") +
                    "</timebase></rate></file>";
            text += "<marker><name>Note " + id +
                    "</name><comment>check / fix</comment><in>5</in><out>9</out>"
                    "<color>Violet</color></marker></clipitem>\n";
            if (clip % 4 == 0) {
                text += "<transitionitem><start>" + std::to_string(start + 85) + "</start><end>" +
                        std::to_string(start + 95) + "</end></transitionitem>\n";
            }
        }
        text += "</track>\n";
    }
    text += "</video></media>\n";
    for (int marker = 0; marker < clipsPerTrack; ++marker) {
        text += "<marker><name>M" + std::to_string(marker) + "</name><in>" + std::to_string(marker * 100) +
                "</in></marker>\n";
    }
    text += "</sequence></xmeml>\n";
    return text;
}

const std::vector<std::uint8_t>& input() {
    static const std::vector<std::uint8_t> bytes = [] {
        const std::string text = generateXmeml(7000);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}


void fixedRandom(std::span<std::uint8_t> out) {
    for (std::uint8_t& byte : out) {
        byte = 0x5A;
    }
}

void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input().size()));
    state.counters["peak_MB"] = tovrin::bench::peakMemoryMB();
    state.counters["input_MB"] = static_cast<double>(input().size()) / (1024.0 * 1024.0);
}

void BM_Libxml2TreeOnly(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = input();
    tovrin::bench::resetPeakMemory();
    for (auto _ : state) {
        _xmlDoc* document = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                                          nullptr, nullptr, xmlParseNoNet);
        benchmark::DoNotOptimize(document);
        xmlFreeDoc(document);
    }
    report(state);
}

void BM_XmemlParse(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = input();
    tovrin::bench::resetPeakMemory();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovrin::xmeml::Prellow::loadData(bytes, fixedRandom));
    }
    report(state);
}

void BM_XmemlParseFlattenAndWrite(benchmark::State& state) {
    using namespace tovrin::xmeml;
    const std::vector<std::uint8_t>& bytes = input();
    tovrin::bench::resetPeakMemory();
    std::size_t written = 0;
    for (auto _ : state) {
        const auto document = Prellow::loadData(bytes, fixedRandom);
        const FCPSequence& sequence = document->sequences().front();
        for (const FCPDravis::TrackChoice& choice : FCPDravis::trackList(*document, sequence.id)) {
            const FCPDravis::Timeline timeline =
                FCPDravis::timeline(*document, sequence.id, {choice.index, true, true});
            written += FCPOTIOExport::exportTimeline(timeline, fixedRandom).json.size();
        }
    }
    benchmark::DoNotOptimize(written);
    report(state);
}

}  // namespace

BENCHMARK(BM_Libxml2TreeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmemlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmemlParseFlattenAndWrite)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
