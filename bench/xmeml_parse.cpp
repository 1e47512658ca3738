// xmeml parse, and parse + flatten + export of every track, beside the floor
// of the same work: libxml2 alone building its tree from the same bytes, in
// the same process. Work and floor run alternately, pair after pair, and each
// case reports the median of the pairs' time ratios, so that the figure holds
// on any machine; times are the thread's CPU time, so that other programs
// on the machine do not count. Peak memory is the resident high-water mark
// of one run of each, as a ratio of libxml2's. Cases of 10k and 100k clips
// give the growth exponent of the work between them.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/Random.hpp"
#include "xmeml/FCPDravis.hpp"
#include "xmeml/FCPOTIOExport.hpp"
#include "xmeml/Prellow.hpp"

// libxml2's headers are private to the xmeml library; the floor needs only
// these two calls.
extern "C" {
struct _xmlDoc;
_xmlDoc* xmlReadMemory(const char* buffer, int size, const char* url, const char* encoding, int options);
void xmlFreeDoc(_xmlDoc* document);
}

namespace tovrin::bench {

// Median time ratio of `work` to `floor` over `pairs` alternated pairs; the
// order inside a pair alternates too, so drift and cache warmth even out.
struct PairedTimes {
    double ratio = 0.0;  // median of work ÷ floor per pair
    double work = 0.0;   // median seconds
    double floor = 0.0;  // median seconds
};

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// CPU time of this thread, system time (page faults) included: unlike the
// wall clock it does not count the time other programs hold the cores.
inline double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double secondsOf(const std::function<void()>& run) {
    const double start = threadSeconds();
    run();
    return threadSeconds() - start;
}

inline PairedTimes alternate(int pairs, const std::function<void()>& work, const std::function<void()>& floor) {
    work();
    floor();
    std::vector<double> ratios, works, floors;
    for (int i = 0; i < pairs; ++i) {
        double w = 0.0, f = 0.0;
        if (i % 2 == 0) {
            f = secondsOf(floor);
            w = secondsOf(work);
        } else {
            w = secondsOf(work);
            f = secondsOf(floor);
        }
        ratios.push_back(w / f);
        works.push_back(w);
        floors.push_back(f);
    }
    return {median(ratios), median(works), median(floors)};
}

inline std::uint64_t statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size())) * 1024;  // kB
    }
    return 0;
}

// Resident bytes that one run of `run` adds at its peak: freed heap is given
// back first and the high-water mark reset, so earlier cases do not hide it.
inline std::uint64_t peakBytesOf(const std::function<void()>& run) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = statusField("VmRSS");
    run();
    const std::uint64_t peak = statusField("VmHWM");
    return peak > before ? peak - before : 0;
}

struct CaseResult {
    std::string name;
    double size = 0.0;  // clips
    PairedTimes times;
    double memoryRatio = 0.0;
};

inline std::vector<CaseResult>& results() {
    static std::vector<CaseResult> all;
    return all;
}

// The exponent k of work ∝ size^k between the first and last case of each
// name: 1 is linear.
inline void printGrowth() {
    std::printf("\n%-28s %10s %12s %12s\n", "case", "clips", "ratio", "memory ratio");
    for (const CaseResult& r : results()) {
        std::printf("%-28s %10.0f %11.2fx %11.2fx\n", r.name.c_str(), r.size, r.times.ratio, r.memoryRatio);
    }
    for (std::size_t i = 0; i < results().size(); ++i) {
        for (std::size_t j = i + 1; j < results().size(); ++j) {
            const CaseResult& a = results()[i];
            const CaseResult& b = results()[j];
            if (a.name != b.name || a.size == b.size) continue;
            std::printf("growth %-21s %.0f -> %.0f clips: exponent %.2f\n", a.name.c_str(), a.size, b.size,
                        std::log(b.times.work / a.times.work) / std::log(b.size / a.size));
        }
    }
}

}  // namespace tovrin::bench

namespace {

constexpr int xmlParseNoNet = 1 << 11;
constexpr int tracks = 8;

// `tracks` video tracks of clip items, every clip with a file description,
// a marker and every fourth a transition after it, plus sequence markers.
std::vector<std::uint8_t> generateXmeml(int clipsPerTrack) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n";
    text += "<sequence id=\"bench\"><name>Bench</name><duration>" + std::to_string(clipsPerTrack * 100) +
            "</duration><rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"
            "<timecode><string>01:00:00;00</string><frame>107892</frame><displayformat>DF</displayformat>"
            "</timecode><media><video>\n";
    for (int track = 0; track < tracks; ++track) {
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
    return {text.begin(), text.end()};
}

void fixedRandom(std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0x5A});
}

void libxml2Parse(const std::vector<std::uint8_t>& bytes) {
    _xmlDoc* document = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                                      nullptr, nullptr, xmlParseNoNet);
    benchmark::DoNotOptimize(document);
    xmlFreeDoc(document);
}

void parseOnly(const std::vector<std::uint8_t>& bytes) {
    benchmark::DoNotOptimize(tovrin::xmeml::Prellow::loadData(bytes, fixedRandom));
}

// What opening a file and exporting each of its tracks costs: the parse,
// then every track flattened and written once.
void parseFlattenExport(const std::vector<std::uint8_t>& bytes) {
    using namespace tovrin::xmeml;
    const auto document = Prellow::loadData(bytes, fixedRandom);
    const FCPSequence& sequence = document->sequences().front();
    const int count = static_cast<int>(sequence.videoTracks.size() + sequence.audioTracks.size());
    std::size_t written = 0;
    for (int index = 0; index < count; ++index) {
        const FCPDravis::Timeline timeline = FCPDravis::timeline(*document, sequence.id, {index, true, true});
        written += FCPOTIOExport::exportTimeline(timeline, fixedRandom).json.size();
    }
    benchmark::DoNotOptimize(written);
}

void runCase(benchmark::State& state, const char* name, void (*work)(const std::vector<std::uint8_t>&)) {
    using namespace tovrin::bench;
    const int clips = static_cast<int>(state.range(0));
    const std::vector<std::uint8_t> bytes = generateXmeml(clips / tracks);
    const int pairs = clips >= 100'000 ? 7 : 15;
    CaseResult result{name, static_cast<double>(clips), {}, 0.0};
    for (auto _ : state) {
        result.times = alternate(
            pairs, [&] { work(bytes); }, [&] { libxml2Parse(bytes); });
        state.SetIterationTime(result.times.work);
    }
    const double floorPeak = static_cast<double>(peakBytesOf([&] { libxml2Parse(bytes); }));
    const double workPeak = static_cast<double>(peakBytesOf([&] { work(bytes); }));
    result.memoryRatio = floorPeak > 0 ? workPeak / floorPeak : 0.0;
    state.counters["ratio_to_libxml2"] = result.times.ratio;
    state.counters["libxml2_ms"] = result.times.floor * 1e3;
    state.counters["input_MB"] = static_cast<double>(bytes.size()) / (1 << 20);
    state.counters["peak_MB"] = workPeak / (1 << 20);
    state.counters["memory_ratio"] = result.memoryRatio;
    results().push_back(result);
}

void BM_XmemlParse(benchmark::State& state) {
    runCase(state, "parse", parseOnly);
}
void BM_XmemlParseFlattenExport(benchmark::State& state) {
    runCase(state, "parse+flatten+export", parseFlattenExport);
}

}  // namespace

BENCHMARK(BM_XmemlParse)->Arg(10'000)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmemlParseFlattenExport)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tovrin::bench::printGrowth();
    return 0;
}
