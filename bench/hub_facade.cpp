// The import hub's facade beside the toolkits it calls, on generated files:
// `hub::Dravis::open`, `listCompositions` and `exportOTIO` of the first
// composition (for an EDL, which the hub does not export, `loadTimeline`),
// against the owning toolkit's own open, listing and export of the same file
// in the same process. The ratio is what the facade adds (detection, the
// document wrapper, id texts, progress and cancel plumbing, the EDL's mapping
// into the shared model); it should stay close to 1.
//
// - AVB: a composition whose picture sequence holds 2k or 20k clips.
// - AAF: a composition of 2k or 20k resolved clips and as many event markers.
// - EDL: 5k or 50k cuts, every tenth with a marker comment.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AVBBins.hpp"
#include "EDLLists.hpp"
#include "Harness.hpp"
#include "ScratchFolder.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/exports/AAFOTIOExport.hpp"
#include "aaf/tests/CompanionFixture.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBDravis.hpp"
#include "avb/exports/AVBOTIOExport.hpp"
#include "edl/EDLDravis.hpp"
#include "edl/EDLParser.hpp"
#include "import_hub/Dravis/Detection.hpp"
#include "import_hub/Dravis/ExportOTIO.hpp"
#include "import_hub/Dravis/Listing.hpp"
#include "import_hub/Dravis/Loading.hpp"
#include "platform/FileIO.hpp"

namespace {

using namespace tovrin;
namespace fs = std::filesystem;
namespace Dravis = hub::Dravis;

constexpr int kPairs = 7;

const bench::ScratchFolder& folder() {
    static const bench::ScratchFolder instance("tovrin-bench-hub");
    return instance;
}

struct Input {
    fs::path path;
    double bytes = 0;
};

// Writes a generated file once per name.
const Input& inputOf(const std::string& name, const std::function<std::vector<std::uint8_t>()>& make) {
    static std::map<std::string, Input> made;
    if (auto it = made.find(name); it != made.end()) return it->second;
    Input input{folder().path() / name, 0};
    const std::vector<std::uint8_t> bytes = make();
    input.bytes = static_cast<double>(bytes.size());
    platform::writeFileAtomically(input.path, bytes);
    return made.emplace(name, std::move(input)).first->second;
}

// One picture sequence of `clips` source clips in a composition, the bin's root.
std::vector<std::uint8_t> avbBin(std::uint32_t clips) {
    using namespace avb;
    bench::AVBObjects bin;
    std::vector<std::uint32_t> members;
    for (std::uint32_t n = 0; n < clips; ++n) {
        AVBPropertyMap clip;
        clip.set("length", AVBValue::int_(24));
        clip.set("start_time", AVBValue::int_(static_cast<std::int32_t>(n % 100)));
        clip.set("media_kind_id", AVBValue::int_(1));
        clip.set("track_id", AVBValue::int_(1));
        bench::words(clip, 0x50000000u + n / 10, n / 10);
        members.push_back(bin.add("SCLP", clip));
    }
    AVBPropertyMap sequence;
    sequence.set("components", AVBValue::refs(std::move(members)));
    sequence.set("media_kind_id", AVBValue::int_(1));
    sequence.set("length", AVBValue::int_(static_cast<std::int32_t>(24 * clips)));
    const std::uint32_t picture = bin.add("SEQU", sequence);
    AVBPropertyMap composition;
    composition.set("mob_type_id", AVBValue::int_(1));
    composition.set("name", AVBValue::string("Cut", AVBStringForm::utf8));
    composition.set("tracks", AVBValue::list({bench::trackOf(picture, 1)}));
    bin.add("CMPO", composition);
    return bin.bin();
}

std::vector<std::uint8_t> edlText(int events) {
    const std::string text = bench::generateEDL(events);
    return {text.begin(), text.end()};
}

const Dravis::Options kOptions{0, true, true, true, true};

// The facade: open, list, export (or load) the first composition.
std::size_t throughHub(const fs::path& path) {
    const Dravis::Document document = Dravis::open(path);
    const auto compositions = Dravis::listCompositions(document);
    if (compositions.empty()) throw std::runtime_error("no composition in " + path.string());
    if (document.format() == Dravis::Format::edl)
        return Dravis::loadTimeline(document, compositions.front().id, kOptions).track.segments.size() + 1;
    return Dravis::exportOTIO(document, compositions.front().id, kOptions).json.size();
}

void runCase(benchmark::State& state, const Input& input, double size, const std::function<std::size_t()>& direct) {
    if (throughHub(input.path) == 0 || direct() == 0) {
        state.SkipWithError("the generated input did not export as meant");
        return;
    }
    bench::PairTimes times;
    double peak = 0, directPeak = 0;
    for (auto _ : state) {
        times = bench::alternate(
            kPairs, [&] { benchmark::DoNotOptimize(throughHub(input.path)); },
            [&] { benchmark::DoNotOptimize(direct()); });
        peak = bench::peakHeapBytes([&] { benchmark::DoNotOptimize(throughHub(input.path)); });
        directPeak = bench::peakHeapBytes([&] { benchmark::DoNotOptimize(direct()); });
    }
    bench::report(state, size, input.bytes, times, peak, directPeak);
}

void BM_HubAVB(benchmark::State& state) {
    const auto clips = static_cast<std::uint32_t>(state.range(0));
    const Input& input = inputOf("cut-" + std::to_string(clips) + ".avb", [&] { return avbBin(clips); });
    runCase(state, input, clips, [&]() -> std::size_t {
        auto document = avb::Kelmar::load(input.path);
        const auto compositions = avb::AVBDravis::listCompositions(*document);
        if (compositions.empty()) return 0;
        return avb::AVBDravis::exportOTIO(*document, compositions.front().index, {0, true}).json.size();
    });
}

void BM_HubAAF(benchmark::State& state) {
    const int clips = static_cast<int>(state.range(0));
    const Input& input = inputOf("cut-" + std::to_string(clips) + ".aaf", [&] {
        aaf::companiontest::Composition composition;
        aaf::companiontest::buildLargeComposition(composition, clips, clips);
        return composition.b.bytes();
    });
    runCase(state, input, clips, [&]() -> std::size_t {
        auto document = aaf::Ostrel::openURL(input.path);
        const auto compositions = aaf::AAFDravis::listCompositions(*document);
        if (compositions.empty()) return 0;
        return aaf::AAFDravis::exportOTIO(*document, compositions.front().path, {0, true, true}).json.size();
    });
}

void BM_HubEDL(benchmark::State& state) {
    const int events = static_cast<int>(state.range(0));
    const Input& input = inputOf("cut-" + std::to_string(events) + ".edl", [&] { return edlText(events); });
    runCase(state, input, events, [&]() -> std::size_t {
        const auto document = edl::EDLParser::parseFile(input.path);
        return edl::EDLDravis::timeline(document, std::nullopt, edl::EDLDravis::compositionID()).track.segments.size() +
               1;
    });
}

}  // namespace

BENCHMARK(BM_HubAVB)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HubAAF)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HubEDL)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
