// xmeml parse, and parse + flatten + export of every track, beside the floor
// of the same work: libxml2 alone building its tree from the same bytes, in
// the same process, alternated pair after pair (see Harness.hpp). Peak memory
// is the heap high-water mark of one run of each, libxml2's own allocations
// counted too (its allocator is routed through the counter), reported per
// byte of input and as a ratio of libxml2's. Cases of 10k and 100k clips give
// the growth of the work between them.
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/Random.hpp"
#include "xmeml/FCPDravis.hpp"
#include "xmeml/FCPOTIOExport.hpp"
#include "xmeml/Prellow.hpp"

#include "Harness.hpp"

// libxml2's headers are private to the xmeml library; the floor needs only
// these calls.
extern "C" {
struct _xmlDoc;
_xmlDoc* xmlReadMemory(const char* buffer, int size, const char* url, const char* encoding, int options);
void xmlFreeDoc(_xmlDoc* document);
int xmlMemSetup(void (*freeFunc)(void*), void* (*mallocFunc)(std::size_t), void* (*reallocFunc)(void*, std::size_t),
                char* (*strdupFunc)(const char*));
}

namespace {

// libxml2 allocates with malloc, past the counting operator new; these keep
// the same books for it, so that both its parse and ours are measured whole.
namespace heap = tovrin::bench::heap;

void countIn(void* p) {
    if (!p || !heap::counting) return;
    heap::live += static_cast<std::ptrdiff_t>(malloc_usable_size(p));
    if (heap::live > heap::peak) heap::peak = heap::live;
}

void countOut(void* p) {
    if (p && heap::counting) heap::live -= static_cast<std::ptrdiff_t>(malloc_usable_size(p));
}

void countedFree(void* p) {
    countOut(p);
    std::free(p);
}

void* countedMalloc(std::size_t size) {
    void* p = std::malloc(size);
    countIn(p);
    return p;
}

void* countedRealloc(void* old, std::size_t size) {
    const auto before = old ? static_cast<std::ptrdiff_t>(malloc_usable_size(old)) : 0;
    void* p = std::realloc(old, size);
    if (p && heap::counting) {
        heap::live -= before;
        countIn(p);
    }
    return p;
}

char* countedStrdup(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(countedMalloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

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

void runCase(benchmark::State& state, void (*work)(const std::vector<std::uint8_t>&)) {
    using namespace tovrin::bench;
    const int clips = static_cast<int>(state.range(0));
    const std::vector<std::uint8_t> bytes = generateXmeml(clips / tracks);
    const int pairs = clips >= 100'000 ? 7 : 15;
    PairTimes times;
    double workPeak = 0;
    double floorPeak = 0;
    for (auto _ : state) {
        times = alternate(
            pairs, [&] { work(bytes); }, [&] { libxml2Parse(bytes); });
        floorPeak = peakHeapBytes([&] { libxml2Parse(bytes); });
        workPeak = peakHeapBytes([&] { work(bytes); });
    }
    report(state, clips, static_cast<double>(bytes.size()), times, workPeak, floorPeak);
}

void BM_XmemlParse(benchmark::State& state) {
    runCase(state, parseOnly);
}
void BM_XmemlParseFlattenExport(benchmark::State& state) {
    runCase(state, parseFlattenExport);
}

}  // namespace

BENCHMARK(BM_XmemlParse)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmemlParseFlattenExport)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Before libxml2's first allocation, so that every block it frees came
    // from the counted malloc.
    xmlMemSetup(countedFree, countedMalloc, countedRealloc, countedStrdup);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
