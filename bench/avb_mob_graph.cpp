// The mob graph over large generated bins, beside the time to open and
// decode the same bin: building the mob index and resolving every source mob,
// with the heap the graph adds to the open document. Counters give the ratios
// (x_open: this case's time over the open's) and the peak heap as a multiple of
// the file size.
//
// Each generated unit is a master mob whose track plays a source mob, the
// source's descriptor chain (MDES → FILE locator, MSML) and, for every fourth
// unit, a physical track on the source leading to an AMA source (MDES with
// mob_kind 5 → FILE). The composition cases add a picture sequence of 1k or
// 10k clips over masters of their own (one per clip, or one per ten clips),
// every source with such a physical track, and time a resolve-all of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "AVBBins.hpp"
#include "HeapCounter.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/AVBWriter.hpp"
#include "avb/Kelmar.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"

namespace {

using namespace tovrin::avb;
namespace heap = tovrin::bench::heap;
using Clock = std::chrono::steady_clock;

constexpr AVBByteOrder kOrder = AVBByteOrder::little;
constexpr std::uint32_t kAMAEvery = 4;

using tovrin::bench::trackOf;
using tovrin::bench::words;

class BinWriter {
public:
    std::uint32_t add(std::string_view classId, const AVBPropertyMap& properties) {
        const AVBData payload = AVBCodecs::encode(classId, properties, kOrder, {});
        objects_.writeFourCC(classId);
        objects_.writeUInt32(static_cast<std::uint32_t>(payload.size()));
        objects_.writeData(payload.bytes());
        return ++count_;
    }
    std::uint32_t next() const { return count_ + 1; }

    AVBBytes finish() {
        AVBWriter w(kOrder);
        w.writeData(AVBBytes{0x06, 0x00, 'D', 'o', 'm', 'a', 'i', 'n'});
        w.writeFourCC("OBJD");
        w.writeCountedString("AObjDoc", AVBTextEncoding::macRoman);
        w.writeUInt8(4);
        w.writeCountedString("2024/03/05 14:07:09", AVBTextEncoding::macRoman);
        w.writeUInt32(count_);
        w.writeUInt32(count_);
        w.writeData(AVBBytes{'I', 'I', 'I', 'I'});
        w.writeUInt32(1709647629);
        w.writeUInt32(0);
        w.writeFourCC("ATob");
        w.writeFourCC("ATve");
        w.writeCountedString("Benchmark                     ", AVBTextEncoding::macRoman);
        w.writeData(AVBBytes(16, 0));
        AVBBytes out = w.take();
        const AVBBytes body = objects_.take();
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    AVBWriter objects_{kOrder};
    std::uint32_t count_ = 0;
};

// One master with its source and media; gives the master's MobID words.
std::pair<std::uint32_t, std::uint32_t> addMedia(BinWriter& bin, std::uint32_t unit, bool withAMA) {
    const std::uint32_t sourceHi = 0x10000000u + unit, masterHi = 0x20000000u + unit, amaHi = 0x30000000u + unit;
    AVBPropertyMap file;
    file.set("path_utf8", AVBValue::string("/Volumes/Media/clip" + std::to_string(unit) + ".mxf", AVBStringForm::utf8));
    const auto fileIndex = bin.add("FILE", file);
    AVBPropertyMap msml;
    msml.set("domain_type", AVBValue::int_(4));
    words(msml, sourceHi, unit);
    const auto msmlIndex = bin.add("MSML", msml);
    AVBPropertyMap mdes;
    mdes.set("mob_kind", AVBValue::int_(1));
    mdes.set("locator", AVBValue::ref(fileIndex));
    mdes.set("physical_media", AVBValue::ref(msmlIndex));
    const auto mdesIndex = bin.add("MDES", mdes);

    std::vector<AVBPropertyMap> sourceTracks;
    if (withAMA) {
        AVBPropertyMap amaFile;
        amaFile.set("path_utf8", AVBValue::string("/ama/clip" + std::to_string(unit) + ".mov", AVBStringForm::utf8));
        const auto amaFileIndex = bin.add("FILE", amaFile);
        AVBPropertyMap amaMdes;
        amaMdes.set("mob_kind", AVBValue::int_(5));
        amaMdes.set("locator", AVBValue::ref(amaFileIndex));
        const auto amaMdesIndex = bin.add("MDES", amaMdes);
        AVBPropertyMap ama;
        ama.set("mob_type_id", AVBValue::int_(3));
        ama.set("descriptor", AVBValue::ref(amaMdesIndex));
        words(ama, amaHi, unit);
        bin.add("CMPO", ama);
        AVBPropertyMap physicalClip;
        physicalClip.set("length", AVBValue::int_(1000));
        physicalClip.set("media_kind_id", AVBValue::int_(1));
        words(physicalClip, amaHi, unit);
        sourceTracks.push_back(trackOf(bin.add("SCLP", physicalClip), 1));
    }
    AVBPropertyMap source;
    source.set("mob_type_id", AVBValue::int_(3));
    source.set("name", AVBValue::string("clip" + std::to_string(unit), AVBStringForm::utf8));
    source.set("descriptor", AVBValue::ref(mdesIndex));
    source.set("tracks", AVBValue::list(std::move(sourceTracks)));
    words(source, sourceHi, unit);
    bin.add("CMPO", source);

    AVBPropertyMap sourceClip;
    sourceClip.set("length", AVBValue::int_(1000));
    sourceClip.set("media_kind_id", AVBValue::int_(1));
    words(sourceClip, sourceHi, unit);
    const auto sourceClipIndex = bin.add("SCLP", sourceClip);
    AVBPropertyMap master;
    master.set("mob_type_id", AVBValue::int_(2));
    master.set("name", AVBValue::string("Master " + std::to_string(unit), AVBStringForm::utf8));
    master.set("length", AVBValue::int_(1000));
    master.set("tracks", AVBValue::list({trackOf(sourceClipIndex, 1)}));
    words(master, masterHi, unit);
    bin.add("CMPO", master);
    return {masterHi, unit};
}

// Media units until the bin holds about `chunks` objects.
AVBBytes mediaBin(std::uint32_t chunks) {
    BinWriter bin;
    for (std::uint32_t unit = 1; bin.next() <= chunks; ++unit) addMedia(bin, unit, unit % kAMAEvery == 0);
    return bin.finish();
}

const AVBBytes& cachedBin(std::uint32_t chunks) {
    static std::map<std::uint32_t, AVBBytes> bins;
    auto it = bins.find(chunks);
    if (it == bins.end()) it = bins.emplace(chunks, mediaBin(chunks)).first;
    return it->second;
}

// A composition whose picture sequence plays `clips` clips, one master for
// every `clipsPerMaster` of them, every source with a physical track leading
// to an AMA source.
AVBBytes compositionBin(std::uint32_t clips, std::uint32_t clipsPerMaster) {
    BinWriter bin;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> masters;
    for (std::uint32_t unit = 1; unit <= (clips + clipsPerMaster - 1) / clipsPerMaster; ++unit)
        masters.push_back(addMedia(bin, unit, true));
    std::vector<std::uint32_t> members;
    for (std::uint32_t n = 0; n < clips; ++n) {
        AVBPropertyMap clip;
        clip.set("length", AVBValue::int_(24));
        clip.set("start_time", AVBValue::int_(static_cast<std::int32_t>(n % 100)));
        clip.set("media_kind_id", AVBValue::int_(1));
        clip.set("track_id", AVBValue::int_(1));
        const auto& [hi, lo] = masters[n / clipsPerMaster];
        words(clip, hi, lo);
        members.push_back(bin.add("SCLP", clip));
    }
    AVBPropertyMap sequence;
    sequence.set("components", AVBValue::refs(std::move(members)));
    sequence.set("media_kind_id", AVBValue::int_(1));
    sequence.set("length", AVBValue::int_(static_cast<std::int32_t>(24 * clips)));
    const auto sequenceIndex = bin.add("SEQU", sequence);
    AVBPropertyMap timecode;
    timecode.set("start", AVBValue::int_(86400));
    timecode.set("fps", AVBValue::int_(24));
    timecode.set("media_kind_id", AVBValue::int_(3));
    const auto timecodeIndex = bin.add("TCCP", timecode);
    AVBPropertyMap composition;
    composition.set("mob_type_id", AVBValue::int_(1));
    composition.set("name", AVBValue::string("Cut", AVBStringForm::utf8));
    composition.set("tracks", AVBValue::list({trackOf(sequenceIndex, 1), trackOf(timecodeIndex, 1)}));
    words(composition, 0x7FFFFFFF, 1);
    bin.add("CMPO", composition);
    return bin.finish();
}

const AVBBytes& cachedComposition(std::uint32_t clips, std::uint32_t clipsPerMaster) {
    static std::map<std::pair<std::uint32_t, std::uint32_t>, AVBBytes> bins;
    const auto key = std::make_pair(clips, clipsPerMaster);
    auto it = bins.find(key);
    if (it == bins.end()) it = bins.emplace(key, compositionBin(clips, clipsPerMaster)).first;
    return it->second;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double medianOpenSeconds(const AVBBytes& bytes) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(Kelmar::parse(bytes));
        runs.push_back(seconds(Clock::now() - start));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

std::size_t resolveEverySource(AVBMobGraph& graph) {
    std::size_t resolved = 0;
    const auto count = static_cast<std::uint32_t>(graph.document().chunks().size());
    for (std::uint32_t k = 1; k <= count; ++k) {
        const AVBChunk* chunk = graph.chunkAt(k);
        if (chunk->classId != "CMPO" || mobgraph::int32Of(chunk->properties, "mob_type_id") != 3) continue;
        benchmark::DoNotOptimize(graph.resolveSource(*AVBMobID::key(chunk->properties), k));
        ++resolved;
    }
    return resolved;
}

void BM_OpenAndDecode(benchmark::State& state) {
    const AVBBytes& bytes = cachedBin(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Kelmar::parse(bytes));
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_BuildIndex(benchmark::State& state) {
    const AVBBytes& bytes = cachedBin(static_cast<std::uint32_t>(state.range(0)));
    const auto doc = Kelmar::parse(bytes);
    const double open = medianOpenSeconds(bytes);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        AVBMobGraph graph(*doc);
        graph.buildIndex();
        total += seconds(Clock::now() - start);
        benchmark::DoNotOptimize(graph.mobIndexSize());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["x_open"] = total / static_cast<double>(state.iterations()) / open;
}

void BM_ResolveEverySource(benchmark::State& state) {
    const AVBBytes& bytes = cachedBin(static_cast<std::uint32_t>(state.range(0)));
    const auto doc = Kelmar::parse(bytes);
    const double open = medianOpenSeconds(bytes);
    double total = 0;
    std::size_t sources = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        AVBMobGraph graph(*doc);
        graph.buildIndex();
        sources = resolveEverySource(graph);
        total += seconds(Clock::now() - start);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sources));
    state.counters["x_open"] = total / static_cast<double>(state.iterations()) / open;
}

// Peak heap of the open document, and what a graph adds to the document's
// live heap: after its index, after its per-key scan, and at its peak while
// resolving every source (which keeps every result); then what it adds to
// the peak the open reached. All over the file size.
void BM_GraphMemory(benchmark::State& state) {
    const AVBBytes& bytes = cachedBin(static_cast<std::uint32_t>(state.range(0)));
    double documentRatio = 0, graphRatio = 0, indexRatio = 0, keysRatio = 0, addedRatio = 0;
    for (auto _ : state) {
        heap::counting = true;
        const auto before = heap::live;
        heap::peak = heap::live;
        auto doc = Kelmar::parse(AVBBytes(bytes));
        const auto documentPeak = heap::peak - before;
        const auto withDocument = heap::live;
        heap::peak = heap::live;
        const double file = static_cast<double>(bytes.size());
        {
            AVBMobGraph graph(*doc);
            graph.buildIndex();
            indexRatio = static_cast<double>(heap::live - withDocument) / file;
            graph.findAMASourceMob("");  // the per-key scan
            keysRatio = static_cast<double>(heap::live - withDocument) / file;
            resolveEverySource(graph);
        }
        documentRatio = static_cast<double>(documentPeak) / file;
        graphRatio = static_cast<double>(heap::peak - withDocument) / file;
        // What the graph adds to the highest mark the open document reached.
        addedRatio = static_cast<double>(std::max(heap::peak, before + documentPeak) - (before + documentPeak)) / file;
        heap::counting = false;
    }
    state.counters["doc_x_file"] = documentRatio;
    state.counters["index_x_file"] = indexRatio;
    state.counters["keys_x_file"] = keysRatio;
    state.counters["graph_x_file"] = graphRatio;
    state.counters["added_peak_x_file"] = addedRatio;
}

// A resolve-all of the picture track on a fresh graph (index included), beside
// the open of the same bin; the peak heap of the resolve over the file size.
void BM_ResolveAllOfATrack(benchmark::State& state) {
    const auto clips = static_cast<std::uint32_t>(state.range(0));
    const auto clipsPerMaster = static_cast<std::uint32_t>(state.range(1));
    const AVBBytes& bytes = cachedComposition(clips, clipsPerMaster);
    const auto doc = Kelmar::parse(bytes);
    const double open = medianOpenSeconds(bytes);
    const auto composition = static_cast<std::uint32_t>(doc->chunks().size());
    double total = 0;
    std::size_t segments = 0, peak = 0;
    for (auto _ : state) {
        heap::counting = true;
        const auto before = heap::live;
        heap::peak = heap::live;
        const auto start = Clock::now();
        AVBMobGraph graph(*doc);
        const auto track = graph.resolveTrack(composition, 0, true);
        total += seconds(Clock::now() - start);
        segments = track.segments.size();
        peak = static_cast<std::size_t>(heap::peak - before);
        heap::counting = false;
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * segments));
    state.counters["x_open"] = total / static_cast<double>(state.iterations()) / open;
    state.counters["resolve_x_file"] = static_cast<double>(peak) / static_cast<double>(bytes.size());
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int chunks : {10000, 50000, 100000}) b->Arg(chunks);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OpenAndDecode)->Apply(sizes)->Complexity(benchmark::oN);
BENCHMARK(BM_BuildIndex)->Apply(sizes)->Complexity(benchmark::oN);
BENCHMARK(BM_ResolveEverySource)->Apply(sizes)->Complexity(benchmark::oN);
BENCHMARK(BM_GraphMemory)->Apply(sizes)->Iterations(1);
BENCHMARK(BM_ResolveAllOfATrack)
    ->ArgsProduct({{1000, 10000}, {1, 10}})
    ->ArgNames({"clips", "per_master"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
