// The Avid marker exports over generated compositions of 10k clips carrying
// 10k or 100k markers (each clip's attribute list names a marker list; each
// marker has its own attribute list), one master for every ten clips.
//
// - Export: the Avid-flavoured OTIO export, beside its floor: a resolve-all
//   of the same picture track on a fresh graph plus the JSON writer on the
//   export's own tree. Aim: at most 2×.
// - Markers: collecting and placing the markers on the first track's items,
//   beside copying the bin's bytes; the growth from 10k to 100k markers shows
//   whether it is linear (aim: 100k under ten times 10k).
// - MarkerFiles: rendering the text list and StreamItems XML of 100k markers,
//   beside writing the same bytes. Aim: at most 2×.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AVBBins.hpp"
#include "Harness.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBAvidMarkerExport.hpp"
#include "avb/exports/AVBOTIOAvidExport.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"
#include "platform/JsonReader.hpp"
#include "platform/JsonWriter.hpp"

namespace {

using namespace tovrin;
using namespace tovrin::avb;

// Builds a synthetic bin in memory, opens it, and times three stages of marker export on it, each
// against a cheaper floor. Objects numbers the encoded objects; addMaster and addMarker add them
// children first, because a parent can refer only to a number already given out. composition
// assembles the timeline from these and caches one opened document per marker count, shared by the
// benchmarks. Each benchmark prepares its inputs untimed, hands a work lambda and a floor lambda
// to bench::alternate, and passes the times to bench::report. Random bytes, clock and time zone
// are fixed so that repeated runs get the same input.
constexpr AVBByteOrder kOrder = AVBByteOrder::little;
constexpr std::uint32_t kClips = 10000;
// Must divide kClips evenly: 10000 / 10 gives 1000 masters, and clip n takes masters[n / 10], so
// clip 9999 takes entry 999. With a remainder, the last clips would index past the end of the
// list.
constexpr std::uint32_t kClipsPerMaster = 10;

AVBValue text(std::string value) {
    return AVBValue::string(std::move(value), AVBStringForm::utf8);
}

using tovrin::bench::trackOf;
using tovrin::bench::words;

// Collects encoded objects in the order they are added. That order is also their numbering, so
// entries must not be reordered or removed once a reference to them exists.
class Objects {
public:
    std::uint32_t add(std::string_view classId, const AVBPropertyMap& map) {
        payloads_.emplace_back(std::string(classId), AVBCodecs::encode(classId, map, kOrder, {}).toVector());
        // The size after the append is the object's 1-based number: the first object added is 1.
        return static_cast<std::uint32_t>(payloads_.size());
    }
    AVBBytes bin() const {
        std::size_t bytes = 0;
        // The 8 extra bytes per object cover its class id and its length, four bytes each.
        for (const auto& [classId, payload] : payloads_) bytes += payload.size() + 8;
        const auto count = static_cast<std::uint32_t>(payloads_.size());
        // The count is passed twice, as the number of objects and as the root's number, so
        // whatever was added last becomes the root.
        bench::AVBBinWriter writer(kOrder, count, count, bytes + 256);
        for (const auto& [classId, payload] : payloads_) writer.add(classId, payload);
        return writer.take();
    }

private:
    std::vector<std::pair<std::string, AVBBytes>> payloads_;
};

// Adds five objects: file locator, descriptor, source mob, source clip, master mob. The clip and
// the source mob are linked by carrying the same MobID words, not by an object reference. The
// returned words are the master's, for timeline clips to carry in the same way.
std::pair<std::uint32_t, std::uint32_t> addMaster(Objects& bin, std::uint32_t unit) {
    // Different high words keep source and master MobIDs apart although both use the unit as the
    // low word.
    const std::uint32_t sourceHi = 0x10000000u + unit, masterHi = 0x20000000u + unit;
    AVBPropertyMap file;
    file.set("path_utf8", text("/Volumes/Media/clip" + std::to_string(unit) + ".mxf"));
    AVBPropertyMap mdes;
    mdes.set("mob_kind", AVBValue::int_(1));
    mdes.set("locator", AVBValue::ref(bin.add("FILE", file)));
    AVBPropertyMap source;
    source.set("mob_type_id", AVBValue::int_(3));
    source.set("descriptor", AVBValue::ref(bin.add("MDES", mdes)));
    words(source, sourceHi, unit);
    bin.add("CMPO", source);
    AVBPropertyMap sourceClip;
    sourceClip.set("length", AVBValue::int_(1000));
    sourceClip.set("media_kind_id", AVBValue::int_(1));
    words(sourceClip, sourceHi, unit);
    AVBPropertyMap master;
    master.set("mob_type_id", AVBValue::int_(2));
    master.set("name", text("Master " + std::to_string(unit)));
    master.set("tracks", AVBValue::list({trackOf(bin.add("SCLP", sourceClip), 1)}));
    words(master, masterHi, unit);
    bin.add("CMPO", master);
    return {masterHi, unit};
}

// Adds the attribute list, then the marker that refers to it, and returns the marker's number. n
// should be unique across the bin, since the comment text and the marker id are made from it.
std::uint32_t addMarker(Objects& bin, std::uint32_t n) {
    AVBPropertyMap attributes;
    // The angle brackets and ampersand make an XML renderer do escaping work for each marker.
    attributes.set("_ATN_CRM_COM", text("Marker " + std::to_string(n) + " <check & fix>"));
    attributes.set("_ATN_CRM_ID", text("060a2b340101010501010f1013-000000-" + std::to_string(1000000 + n)));
    attributes.set("_ATN_CRM_COLOR", text(n % 2 ? "Red" : "Green"));
    attributes.set("_ATN_CRM_USER", text("editor"));
    attributes.set("_ATN_CRM_LENGTH", AVBValue::int_(1));
    AVBPropertyMap marker;
    marker.set("attributes", AVBValue::ref(bin.add("ATTR", attributes)));
    // The remainder keeps the offset in 0 to 23, inside the 24-frame clip that holds the marker.
    marker.set("comp_offset", AVBValue::int_(static_cast<std::int32_t>(n % 24)));
    return bin.add("TMBC", marker);
}

struct Composition {
    AVBBytes bytes;
    std::unique_ptr<Kelmar> doc;
    std::uint32_t index = 0;
};

// The returned reference stays valid when another size is built later, because inserting into a
// std::map does not move its elements.
const Composition& composition(std::uint32_t markers) {
    static std::map<std::uint32_t, Composition> made;
    if (auto it = made.find(markers); it != made.end()) return it->second;
    Objects bin;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> masters;
    for (std::uint32_t unit = 1; unit <= kClips / kClipsPerMaster; ++unit) masters.push_back(addMaster(bin, unit));
    std::vector<std::uint32_t> clips;
    // Whole division: 10000 markers give 1 per clip and 100000 give 10. A count below kClips gives
    // none, and a remainder is dropped.
    const std::uint32_t perClip = markers / kClips;
    for (std::uint32_t n = 0; n < kClips; ++n) {
        std::vector<std::uint32_t> items;
        // Numbers markers without gaps across clips: with 10 per clip, marker 2 of clip 3 is 32.
        for (std::uint32_t m = 0; m < perClip; ++m) items.push_back(addMarker(bin, n * perClip + m));
        AVBPropertyMap list;
        list.set("items", AVBValue::refs(std::move(items)));
        AVBPropertyMap attributes;
        attributes.set("_markers", AVBValue::ref(bin.add("TMCS", list)));
        AVBPropertyMap clip;
        clip.set("length", AVBValue::int_(24));
        // Starts vary from 0 to 99, so a 24-frame clip ends by frame 123, well within the
        // 1000-frame source.
        clip.set("start_time", AVBValue::int_(static_cast<std::int32_t>(n % 100)));
        clip.set("media_kind_id", AVBValue::int_(1));
        clip.set("track_id", AVBValue::int_(1));
        clip.set("attributes", AVBValue::ref(bin.add("ATTR", attributes)));
        const auto& [hi, lo] = masters[n / kClipsPerMaster];
        words(clip, hi, lo);
        clips.push_back(bin.add("SCLP", clip));
    }
    AVBPropertyMap sequence;
    sequence.set("components", AVBValue::refs(std::move(clips)));
    sequence.set("media_kind_id", AVBValue::int_(1));
    sequence.set("length", AVBValue::int_(static_cast<std::int32_t>(24 * kClips)));
    const auto sequenceIndex = bin.add("SEQU", sequence);
    AVBPropertyMap timecode;
    timecode.set("start", AVBValue::int_(86400));
    timecode.set("fps", AVBValue::int_(24));
    timecode.set("media_kind_id", AVBValue::int_(3));
    const auto timecodeIndex = bin.add("TCCP", timecode);
    AVBPropertyMap root;
    root.set("mob_type_id", AVBValue::int_(1));
    root.set("name", text("Cut"));
    // The picture sequence must come first: BM_Export resolves track 0.
    root.set("tracks", AVBValue::list({trackOf(sequenceIndex, 1), trackOf(timecodeIndex, 1)}));
    Composition c;
    // The composition has to be the last object added, since bin() makes the last one the root.
    // With 10000 markers its number is 55003: 5000 objects for masters, 50000 for clips and
    // markers, then sequence, timecode and this.
    c.index = bin.add("CMPO", root);
    c.bytes = bin.bin();
    c.doc = Kelmar::parse(c.bytes);
    // Decoding everything here keeps that cost out of the timed runs.
    c.doc->decodeAll();
    return made.emplace(markers, std::move(c)).first->second;
}

// Each request is filled with the same byte, so ids drawn from this source repeat instead of being
// unique.
platform::RandomSource fixedRandom() {
    return [](std::span<std::uint8_t> out) { std::memset(out.data(), 0x5A, out.size()); };
}

void BM_Export(benchmark::State& state) {
    const Composition& c = composition(static_cast<std::uint32_t>(state.range(0)));
    const auto random = fixedRandom();
    // One untimed export supplies the tree, so the floor writes the same JSON content as the
    // export.
    const auto tree = platform::readJson(AVBOTIOAvidExport::export_(*c.doc, c.index, random).json);
    bench::PairTimes times;
    for (auto _ : state) {
        times = bench::alternate(
            5, [&] { benchmark::DoNotOptimize(AVBOTIOAvidExport::export_(*c.doc, c.index, random)); },
            [&] {
                // Built inside the lambda so that each floor run pays for its own graph and reuses
                // no earlier results.
                AVBMobGraph graph(*c.doc);
                benchmark::DoNotOptimize(graph.resolveTrack(c.index, 0, true));
                benchmark::DoNotOptimize(platform::writeJson(tree, platform::JsonStyle::pretty));
            });
    }
    bench::report(state, static_cast<double>(state.range(0)), static_cast<double>(c.bytes.size()), times);
}

void BM_Markers(benchmark::State& state) {
    const Composition& c = composition(static_cast<std::uint32_t>(state.range(0)));
    const auto random = fixedRandom();
    const AVBChunk& root = c.doc->chunk(c.index);
    // Plain 24-frame segments, one per timeline clip and as long as those clips, stand in for the
    // track's exported items.
    std::vector<AVBOTIOAvidExport::Json> items;
    for (std::uint32_t n = 0; n < kClips; ++n)
        items.push_back(AVBOTIOAvidExport::makeSegmentJSON(
            AVBOTIOAvidExport::ClipSeg{"c", 24, 0, std::nullopt, std::nullopt}, 24.0));
    // Declared outside the lambdas so that its storage is kept: after the first floor run, only
    // the byte copy remains.
    AVBBytes copy;
    bench::PairTimes times;
    for (auto _ : state) {
        times = bench::alternate(
            5,
            [&] {
                // Each run starts from items without markers. This copy is timed too, and costs
                // the same at both marker counts.
                auto placed = items;
                const auto markers = AVBOTIOAvidExport::collectMarkers(*c.doc, c.index, root, random);
                benchmark::DoNotOptimize(AVBOTIOAvidExport::attachMarkers(placed, markers, 24.0));
            },
            [&] {
                copy.assign(c.bytes.begin(), c.bytes.end());
                benchmark::DoNotOptimize(copy.data());
            });
    }
    bench::report(state, static_cast<double>(state.range(0)), static_cast<double>(c.bytes.size()), times);
}

void BM_MarkerFiles(benchmark::State& state) {
    const Composition& c = composition(static_cast<std::uint32_t>(state.range(0)));
    const auto random = fixedRandom();
    // Collected once, outside the timing, so that only the rendering is measured.
    const auto context = AVBAvidMarkerExport::makeContext(*c.doc, c.index, random);
    const platform::Clock clock = [] { return platform::TimePoint(std::chrono::seconds(1772870730)); };
    const auto zone = platform::TimeZone::fixed(0);
    const std::string text = AVBAvidMarkerExport::renderAvidText(context);
    const std::string xml = AVBAvidMarkerExport::renderStreamItemsXML(context, clock, zone, random);
    bench::PairTimes times;
    for (auto _ : state) {
        times = bench::alternate(
            5,
            [&] {
                benchmark::DoNotOptimize(AVBAvidMarkerExport::renderAvidText(context));
                benchmark::DoNotOptimize(AVBAvidMarkerExport::renderStreamItemsXML(context, clock, zone, random));
            },
            [&] {
                // The same bytes written into fresh text, piece by piece as
                // the renderers append them (one line of each at a time).
                std::string a, b;
                // append takes what is left when fewer than 64 bytes remain: 150 bytes go in as
                // 64, 64 and 22. Nothing is reserved, so the string's regrowth counts towards the
                // floor.
                for (std::size_t at = 0; at < text.size(); at += 64) a.append(text, at, 64);
                for (std::size_t at = 0; at < xml.size(); at += 64) b.append(xml, at, 64);
                benchmark::DoNotOptimize(a.data());
                benchmark::DoNotOptimize(b.data());
            });
    }
    // Reports the markers actually collected and the size of the rendered output, where the other
    // two cases use the requested count and the bin's size.
    bench::report(state, static_cast<double>(context.markers.size()), static_cast<double>(text.size() + xml.size()),
                  times);
}

// The argument is the marker count. One iteration is enough because alternate repeats work and
// floor itself, and each iteration would overwrite the previous times.
BENCHMARK(BM_Export)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Markers)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerFiles)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
