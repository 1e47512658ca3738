// The hub's OTIO reader on generated timelines of 10k and 100k clips with 10k
// markers spread over the stack, the track and the clips, plain and deflated
// in an archive. Each case reports its peak resident memory; the floors are
// nlohmann's own parse of the same bytes and libzip's inflation of the same
// entry, so the figures read as ratios:
//   construction          within 1.2x parse (+ inflation for the archive)
//   classify + conversion within 0.5x parse
//   isOTIOJSON            within 1x parse, peak under 2x the file size
//   every case            linear from 10k to 100k clips
#include <malloc.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "BenchMemory.hpp"
#include "import_hub/Dravis/Options.hpp"
#include "import_hub/otio/OTIODocument.hpp"

using tovrin::hub::OTIODocument;

namespace {

constexpr int kMarkers = 10000;
// Clip index modulo this picks the media. Indexes ending in 9 become gaps, and 1000 is a multiple
// of 10, so media numbers ending in 9 never appear and at most 900 distinct URLs reach the
// timeline.
constexpr int kDistinctMedia = 1000;

// std::to_string writes a double with six decimals, so 24 becomes 24.000000 and a JSON parser
// reads it as a floating-point number, not an integer.
std::string rationalTime(double value, double rate) {
    return R"({"OTIO_SCHEMA":"RationalTime.1","rate":)" + std::to_string(rate) + R"(,"value":)" +
           std::to_string(value) + "}";
}

std::string timeRange(double start, double duration, double rate) {
    return R"({"OTIO_SCHEMA":"TimeRange.1","duration":)" + rationalTime(duration, rate) + R"(,"start_time":)" +
           rationalTime(start, rate) + "}";
}

// Every third marker is Avid-flavoured, the others companion markers.
std::string marker(int n) {
    // The marked range is one frame long and starts at n % 50, so marker 120 starts at frame 20
    // whatever it is attached to. The metadata object is left for one of the two branches to fill
    // and close; the last brace closes the marker itself.
    std::string text = R"({"OTIO_SCHEMA":"Marker.2","name":"Marker )" + std::to_string(n) +
                       R"(","color":"RED","marked_range":)" + timeRange(n % 50, 1, 24) + R"(,"metadata":)";
    if (n % 3 == 0) {
        text +=
            R"({"AAF":{"Position":)" + std::to_string(n * 7) +
            R"(,"Comment":"note","CommentMarkerUser":"ed","CommentMarkerAttributeList":{"_ATN_CRM_COLOR":"Red","_ATN_CRM_ID":"id)" +
            std::to_string(n) + R"(","_ATN_CRM_LONG_CREATE_DATE":1700000000,"_ATN_CRM_TC":90000}}})";
    } else {
        text += R"({"dravis":{"markerId":"M)" + std::to_string(n) + R"(","markerColor":"green"}})";
    }
    return text + "}";
}

// Numbers run on from `first`, so callers that pass adjoining ranges get distinct names and ids
// across the whole timeline. A count of zero gives an empty but valid list.
std::string markerList(int first, int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + marker(first + i);
    return list + "]";
}

std::string generate(int clips) {
    // Integer division gives 3333 markers to the stack (0 to 3332) and 3333 to the video track
    // (3333 to 6665). That leaves 3334 numbers for the clips, starting at 6666.
    const int perSource = kMarkers / 3;
    std::string text =
        R"({"OTIO_SCHEMA":"Timeline.1","name":"Bench","global_start_time":)" + rationalTime(0, 24) +
        R"(,"metadata":{"dravis":{"projectType":"Dravis project","projectProtocolVersion":1.0,"referenceFPS":24.0}},)" +
        R"("tracks":{"OTIO_SCHEMA":"Stack.1","markers":)" + markerList(0, perSource) +
        R"(,"children":[{"OTIO_SCHEMA":"Track.1","kind":"Video","name":"V1","markers":)" +
        markerList(perSource, perSource) + R"(,"children":[)";
    // Spacing of the clip markers: 10000 / 3334 gives every 2nd index, 100000 / 3334 every 29th.
    // `clips` must be at least 3334, since a smaller count makes this 0 and the modulo in the loop
    // would divide by zero.
    const int clipMarkerEvery = clips / (kMarkers - 2 * perSource);
    int nextMarker = 2 * perSource;
    for (int i = 0; i < clips; ++i) {
        if (i) text += ",";
        // Every tenth child is a gap, so 10000 children are 9000 clips and 1000 gaps. The comma is
        // already written, and the `continue` also passes over the marker step, so a gap never
        // carries one.
        if (i % 10 == 9) {
            text += R"({"OTIO_SCHEMA":"Gap.1","name":"Filler","source_range":)" + timeRange(0, 12, 24) + "}";
            continue;
        }
        const int media = i % kDistinctMedia;
        // A disk without its "/Volumes" folder: each distinct path is tested.
        const std::string url = media % 2 ? "file:///MediaDisk/Reel" + std::to_string(media % 10) + "/clip%20" +
                                                std::to_string(media) + ".mov"
                                          : "file://localhost/Volumes/Media/clip" + std::to_string(media) + ".mov";
        // The source range ends at frame 670 at the latest (start 599, length 71), well inside the
        // available range of 10000 frames. The closing braces end the media reference and its map
        // but leave the clip open, so markers can still be added.
        text +=
            R"({"OTIO_SCHEMA":"Clip.2","name":"clip )" + std::to_string(i) + R"(","source_range":)" +
            timeRange(100 + i % 500, 24 + i % 48, 24) +
            R"(,"active_media_reference_key":"DEFAULT_MEDIA","media_references":{"DEFAULT_MEDIA":{"OTIO_SCHEMA":"ExternalReference.1","target_url":")" +
            url + R"(","available_range":)" + timeRange(0, 10000, 24) + "}}";
        // With 10000 children, marker 6666 lands on index 0, 6667 on index 2 and the last, 9999,
        // on index 6666. The second test then stops the numbering at kMarkers.
        if (i % clipMarkerEvery == 0 && nextMarker < kMarkers) {
            text += R"(,"markers":)" + markerList(nextMarker++, 1);
        }
        text += "}";
    }
    // Closes the video track, adds an empty audio track, then closes the stack and the timeline.
    text += R"(]},{"OTIO_SCHEMA":"Track.1","kind":"Audio","name":"A1","children":[]}]}})";
    return text;
}

std::vector<std::uint8_t> zipped(const std::string& json) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
    // zip_close drops the archive's own reference to the source; this extra one keeps the written
    // bytes readable afterwards and is released by zip_source_free below.
    zip_source_keep(buffer);
    zip_file_add(archive, "version.txt", zip_source_buffer(archive, "1.0.0", 5, 0), 0);
    // The final 0 means libzip neither copies nor frees the text. It is read and deflated only in
    // zip_close, so `json` must stay alive until then.
    zip_file_add(archive, "content.otio", zip_source_buffer(archive, json.data(), json.size(), 0), 0);
    zip_close(archive);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Taken after zip_close, when the buffer holds the finished archive, so the size is that of
    // the compressed file.
    zip_source_stat(buffer, &stat);
    std::vector<std::uint8_t> bytes(stat.size);
    zip_source_open(buffer);
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

// Inputs are made once per size and kept across cases.
struct Input {
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> archive;
};

// The reference stays valid only until a call with a new size, because growing the vector may move
// its elements. A case asks for one size throughout, so its repeated calls find the existing
// entry.
const Input& input(int clips) {
    static std::vector<std::pair<int, Input>> made;
    for (const auto& [count, inputs] : made) {
        if (count == clips) return inputs;
    }
    const std::string json = generate(clips);
    // `zipped` returns its own bytes, so nothing kept here refers to the local text.
    made.emplace_back(clips, Input{{json.begin(), json.end()}, zipped(json)});
    return made.back().second;
}

// The high-water mark is reset before the loop; what was resident then (the
// inputs) is not the case's own.
std::uint64_t resetPeak() {
    malloc_trim(0);  // freed heap pages would otherwise hide a case's own growth
    tovrin::bench::resetPeakMemory();
    return tovrin::bench::peakResidentBytes();
}

// Call after the loop, with the value `resetPeak` returned before it. `bytes` is the plain JSON
// size even for archive cases, so their throughput compares directly with the parse floor.
void report(benchmark::State& state, std::size_t bytes, std::uint64_t residentBefore) {
    constexpr double kMB = 1024.0 * 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["fileMB"] = static_cast<double>(bytes) / kMB;
    const std::uint64_t peak = tovrin::bench::peakResidentBytes();
    // Both figures are unsigned, so a peak at or below the starting level must give 0 instead of
    // wrapping round to a huge number.
    state.counters["peakMB"] = static_cast<double>(peak > residentBefore ? peak - residentBefore : 0) / kMB;
}

void BM_ParseFloor(benchmark::State& state) {
    const auto& bytes = input(static_cast<int>(state.range(0))).plain;
    const std::uint64_t resident = resetPeak();
    for (auto _ : state) {
        // The parsed value is destroyed at the end of each pass, so the time includes freeing the
        // tree and the peak does not pile up over iterations.
        auto value = nlohmann::json::parse(bytes.begin(), bytes.end());
        benchmark::DoNotOptimize(value);
    }
    report(state, bytes.size(), resident);
}

void BM_InflateFloor(benchmark::State& state) {
    const auto& archive = input(static_cast<int>(state.range(0))).archive;
    const std::uint64_t resident = resetPeak();
    for (auto _ : state) {
        zip_error_t error;
        zip_error_init(&error);
        // The source borrows the archive's bytes without a copy, so the peak shows the inflated
        // output and libzip's own state, not a second archive.
        zip_t* zip = zip_open_from_source(zip_source_buffer_create(archive.data(), archive.size(), 0, &error),
                                          ZIP_RDONLY, &error);
        const zip_int64_t index = zip_name_locate(zip, "content.otio", 0);
        zip_stat_t stat;
        zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat);
        // The entry's stat gives the uncompressed size, so one exact allocation holds the whole
        // text.
        std::vector<std::uint8_t> bytes(stat.size);
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
        zip_fread(file, bytes.data(), bytes.size());
        zip_fclose(file);
        // Releases the archive and its source without writing anything back.
        zip_discard(zip);
        zip_error_fini(&error);
        benchmark::DoNotOptimize(bytes.data());
    }
    report(state, input(static_cast<int>(state.range(0))).plain.size(), resident);
}

void BM_ConstructPlain(benchmark::State& state) {
    const auto& bytes = input(static_cast<int>(state.range(0))).plain;
    const std::uint64_t resident = resetPeak();
    for (auto _ : state) {
        OTIODocument document(bytes);
        benchmark::DoNotOptimize(document.root());
    }
    report(state, bytes.size(), resident);
}

void BM_ConstructArchive(benchmark::State& state) {
    const auto& archive = input(static_cast<int>(state.range(0))).archive;
    const std::uint64_t resident = resetPeak();
    for (auto _ : state) {
        OTIODocument document(archive);
        benchmark::DoNotOptimize(document.root());
    }
    report(state, input(static_cast<int>(state.range(0))).plain.size(), resident);
}

void BM_Sniff(benchmark::State& state) {
    const auto& bytes = input(static_cast<int>(state.range(0))).plain;
    const std::uint64_t resident = resetPeak();
    for (auto _ : state) benchmark::DoNotOptimize(OTIODocument::isOTIOJSON(bytes));
    report(state, bytes.size(), resident);
}

void BM_ClassifyAndConvert(benchmark::State& state) {
    // Built before the peak is reset and outside the timed loop, so neither its construction time
    // nor its resident memory counts towards the conversion.
    const OTIODocument document(input(static_cast<int>(state.range(0))).plain);
    const tovrin::hub::OTIOEnvironment environment{tovrin::platform::TimeZone::fixed(0)};
    const tovrin::hub::Dravis::Options everySource(0, false, false, true, false);
    const std::uint64_t resident = resetPeak();
    for (auto _ : state) {
        auto classification = OTIODocument::classify(document);
        auto sources = OTIODocument::listMarkerSources(document, "timeline", 0);
        auto timeline = OTIODocument::buildTimeline(document, "timeline", everySource, environment);
        benchmark::DoNotOptimize(classification);
        benchmark::DoNotOptimize(sources);
        benchmark::DoNotOptimize(timeline);
    }
    report(state, document.rawData().size(), resident);
}

}  // namespace

// No iteration count is fixed, so the library may call a case several times while settling on one.
// Each call resets the peak anew, while the generated inputs are reused.
BENCHMARK(BM_ParseFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstructPlain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstructArchive)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sniff)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyAndConvert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
