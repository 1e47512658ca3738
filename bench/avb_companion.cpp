// The companion export (flattening with resolved media, markers, provenance
// texts and the project writer) over generated compositions of 1k and 10k
// clips of one picture sequence, one master for every ten clips, carrying
// 10k markers in all (marker lists on the clips, each marker with its
// attributes) and a SubCap caption for every tenth clip on a second track.
//
// - Export: the companion project with SubCap captions off and on, beside
//   the Avid-flavoured OTIO export of the same composition as its floor.
//   Aims: at most 2× the Avid export; time grows linearly from 1k to 10k.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AVBBins.hpp"
#include "Harness.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBOTIOAvidExport.hpp"
#include "avb/exports/AVBOTIOExport.hpp"
#include "platform/TextEncoding.hpp"

namespace {

using namespace tovrin;
using namespace tovrin::avb;

constexpr AVBByteOrder kOrder = AVBByteOrder::little;
// The total stays fixed whatever the clip count, so the density changes with the size: 10 markers
// on each clip at 1,000 clips, one on each at 10,000.
constexpr std::uint32_t kMarkers = 10000;

AVBValue text(std::string value) {
    return AVBValue::string(std::move(value), AVBStringForm::utf8);
}

// Takes the entries by value so that each AVBValue can be moved into the map instead of copied
// again.
AVBPropertyMap properties(std::vector<std::pair<std::string, AVBValue>> entries) {
    AVBPropertyMap map;
    for (auto& [key, value] : entries) map.set(AVBKey::copy(key), std::move(value));
    return map;
}

using Objects = bench::AVBObjects;

// A source mob with its media file and the master mob over it; gives the
// master's MobID words.
std::pair<std::uint32_t, std::uint32_t> master(Objects& bin, std::uint32_t unit) {
    // Objects are added from the leaf up, because a reference needs the index that add returns for
    // its target.
    const auto file =
        bin.add("FILE", properties({{"path_utf8", text("/Volumes/Media/take" + std::to_string(unit) + ".mxf")}}));
    const auto mdes = bin.add("MDES", properties({{"mob_kind", AVBValue::int_(1)}, {"locator", AVBValue::ref(file)}}));
    // The source mob's index is not kept: the master's clip reaches it through the mob ID words,
    // so both must be given the same pair.
    AVBPropertyMap source = properties({{"mob_type_id", AVBValue::int_(3)}, {"descriptor", AVBValue::ref(mdes)}});
    bench::words(source, 0x30000000u + unit, unit);
    bin.add("CMPO", source);
    AVBPropertyMap clip = properties({{"length", AVBValue::int_(2000)}, {"media_kind_id", AVBValue::int_(1)}});
    bench::words(clip, 0x30000000u + unit, unit);
    AVBPropertyMap mob = properties({{"mob_type_id", AVBValue::int_(2)},
                                     {"name", text("Take " + std::to_string(unit))},
                                     {"tracks", AVBValue::list({bench::trackOf(bin.add("SCLP", clip), 1)})}});
    // Masters and sources share the unit number but differ in the first word: unit 7 gives
    // 0x30000007 for the source and 0x40000007 for the master. The two ranges stay apart while
    // unit is below 0x10000000.
    bench::words(mob, 0x40000000u + unit, unit);
    bin.add("CMPO", mob);
    return {0x40000000u + unit, unit};
}

// Builds one caption as a chain of references, the effect to its parameter list, the list to one
// parameter and the parameter to the text data, and gives the effect's index. Its length of 240
// equals ten clips of 24, so one caption for every tenth clip fills the same span as the picture:
// at 1,000 clips, 100 × 240 = 24,000.
std::uint32_t caption(Objects& bin, std::uint32_t n) {
    const auto data = bin.add(
        "CTRL",
        properties({{"data", AVBValue::data(AVBData::copyOf(platform::bytesOf("Caption " + std::to_string(n))))}}));
    const auto item = bin.add(
        "PARM", properties({{"uuid", text("31021A96-5B33-4551-95E0-317FDDF547DF")}, {"value", AVBValue::ref(data)}}));
    const auto list = bin.add("PRLS", properties({{"items", AVBValue::refs(std::vector<std::uint32_t>{item})}}));
    return bin.add("TKFX", properties({{"effect_id", text("E4FE520A-B815-447F-A969-2D5E1C5F6C14")},
                                       {"param_list", AVBValue::ref(list)},
                                       {"length", AVBValue::int_(240)}}));
}

// A generated bin with its parsed document; index is the composition mob's object in it. The
// unique_ptr makes the struct move-only.
struct Composition {
    AVBBytes bytes;
    std::unique_ptr<Kelmar> doc;
    std::uint32_t index = 0;
};

// Builds the bin for a clip count once and keeps it for the process; map nodes don't move, so the
// returned reference outlives later insertions. The count must be a multiple of ten, since clip n
// looks up master n / 10 among clips / 10 masters.
const Composition& composition(std::uint32_t clips) {
    static std::map<std::uint32_t, Composition> made;
    if (auto it = made.find(clips); it != made.end()) return it->second;
    Objects bin;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> masters;
    for (std::uint32_t unit = 0; unit < clips / 10; ++unit) masters.push_back(master(bin, unit));
    std::vector<std::uint32_t> members, captions;
    std::uint32_t marker = 0;
    for (std::uint32_t n = 0; n < clips; ++n) {
        std::vector<std::uint32_t> items;
        // The marker counter runs on across clips, up to a cumulative share. With 1,000 clips,
        // clip 0 stops at 10000 × 1 / 1000 = 10 and takes markers 0 to 9, clip 1 takes 10 to 19,
        // and the last clip ends exactly at 10,000. The product is 32-bit; at 10,000 clips it
        // peaks at 100,000,000.
        for (; marker < kMarkers * (n + 1) / clips; ++marker) {
            const auto attributes = bin.add(
                "ATTR",
                properties({{"_ATN_CRM_COM", text("Note " + std::to_string(marker))},
                            {"_ATN_CRM_ID", text("060a2b340101010501010f1013-000000-" + std::to_string(marker))},
                            {"_ATN_CRM_COLOR", text(marker % 2 ? "Red" : "Blue")},
                            {"_ATN_CRM_USER", text("editor")},
                            {"_ATN_CRM_LENGTH", AVBValue::int_(1)}}));
            items.push_back(
                bin.add("TMBC", properties({{"attributes", AVBValue::ref(attributes)},
                                            {"comp_offset", AVBValue::int_(static_cast<std::int32_t>(marker % 24))}})));
        }
        const auto list = bin.add("TMCS", properties({{"items", AVBValue::refs(std::move(items))}}));
        const auto clipAttributes = bin.add("ATTR", properties({{"_markers", AVBValue::ref(list)}}));
        // Starts cycle through 0 to 99, so a clip ends at 123 at the latest, well inside the 2,000
        // of its master.
        AVBPropertyMap clip = properties({{"length", AVBValue::int_(24)},
                                          {"start_time", AVBValue::int_(static_cast<std::int32_t>(n % 100))},
                                          {"media_kind_id", AVBValue::int_(1)},
                                          {"track_id", AVBValue::int_(1)},
                                          {"attributes", AVBValue::ref(clipAttributes)}});
        bench::words(clip, masters[n / 10].first, masters[n / 10].second);
        members.push_back(bin.add("SCLP", clip));
        if (n % 10 == 0) captions.push_back(caption(bin, n));
    }
    const auto picture =
        bin.add("SEQU", properties({{"components", AVBValue::refs(std::move(members))},
                                    {"media_kind_id", AVBValue::int_(1)},
                                    {"length", AVBValue::int_(static_cast<std::int32_t>(24 * clips))}}));
    const auto subtitles = bin.add("SEQU", properties({{"components", AVBValue::refs(std::move(captions))},
                                                       {"media_kind_id", AVBValue::int_(1)}}));
    // 86400 at 24 fps is 3,600 seconds, a start of one hour.
    const auto timecode = bin.add("TCCP", properties({{"start", AVBValue::int_(86400)},
                                                      {"fps", AVBValue::int_(24)},
                                                      {"media_kind_id", AVBValue::int_(3)}}));
    Composition c;
    // The composition mob goes in last, once the three sequences and components its tracks refer
    // to have their indices.
    c.index =
        bin.add("CMPO", properties({{"mob_type_id", AVBValue::int_(1)},
                                    {"usage_code", AVBValue::int_(0)},
                                    {"name", text("Cut")},
                                    {"tracks", AVBValue::list({bench::trackOf(timecode, 1), bench::trackOf(picture, 1),
                                                               bench::trackOf(subtitles, 2)})}}));
    c.bytes = bin.bin();
    c.doc = Kelmar::parse(c.bytes);
    // Decoding happens here, ahead of the benchmark loop, so that neither export is charged for
    // it.
    c.doc->decodeAll();
    return made.emplace(clips, std::move(c)).first->second;
}

// Fills every request with the same byte, so repeated exports get identical input and the timings
// don't depend on the system's random source.
platform::RandomSource fixedRandom() {
    return [](std::span<std::uint8_t> out) { std::memset(out.data(), 0x5A, out.size()); };
}

void BM_CompanionExport(benchmark::State& state) {
    const Composition& c = composition(static_cast<std::uint32_t>(state.range(0)));
    const bool captions = state.range(1) != 0;
    const auto random = fixedRandom();
    const AVBOTIOExport::DravisOptions options{0, captions};
    // One untimed export checks the generated data first: a clip or marker lost on the way would
    // make the export look faster than it is. Segments must match the clip count exactly, markers
    // only reach the total.
    const auto check = AVBOTIOExport::exportOTIO(*c.doc, c.index, options, {}, {}, random);
    if (check.segmentCount != state.range(0) || check.markerCount < static_cast<int>(kMarkers))
        state.SkipWithError("the generated composition did not export as meant");
    bench::PairTimes times;
    for (auto _ : state) {
        // Both sides export the same decoded document with the same random source, so the ratio
        // compares the exporters alone. The result is assigned, not accumulated, which suits the
        // single iteration registered below; the repetition comes from the five pairs.
        times = bench::alternate(
            5, [&] { benchmark::DoNotOptimize(AVBOTIOExport::exportOTIO(*c.doc, c.index, options, {}, {}, random)); },
            [&] { benchmark::DoNotOptimize(AVBOTIOAvidExport::export_(*c.doc, c.index, random)); });
    }
    bench::report(state, static_cast<double>(state.range(0)), static_cast<double>(c.bytes.size()), times);
}

// Four cases: each clip count with captions off and on. The caption track is in the bin either
// way, so both settings share one cached composition and differ only in the export option.
BENCHMARK(BM_CompanionExport)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"clips", "subcaps"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
