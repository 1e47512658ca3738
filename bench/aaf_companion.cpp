// The AAF companion exports on a generated composition of resolved clips and
// event markers, each beside its floor:
//   - the companion OTIO project (exportOTIO: the track flattened with media,
//     the markers collected, the document built and written) beside
//     resolving the same track with media through the mob graph alone; aim:
//     at most twice that;
//   - the marker text list and the StreamItems XML beside writing the same
//     bytes to a file; aim: at most twice that;
//   - both growing linearly from 5k to 50k markers.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "Harness.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/exports/AAFOTIOExport.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/tests/CompanionFixture.hpp"

using namespace tovrin::aaf;

namespace {

constexpr int kPairs = 5;

struct Case {
    std::unique_ptr<companiontest::Composition> composition;
    double bytes = 0;  // the composition as an AAF file
};

// One composition per size, kept for the whole run.
const Case& cachedCase(int clips, int markers) {
    static std::map<std::pair<int, int>, Case> cases;
    Case& found = cases[{clips, markers}];
    if (!found.composition) {
        found.composition = std::make_unique<companiontest::Composition>();
        companiontest::buildLargeComposition(*found.composition, clips, markers);
        found.bytes = static_cast<double>(found.composition->b.bytes().size());
    }
    return found;
}

const tovrin::platform::RandomSource fixedRandom = [](std::span<std::uint8_t> out) {
    for (std::uint8_t& b : out) b = 0x42;
};

// Writes the bytes to a file of their own and closes it: the least that
// saving an export costs.
class FileWriter {
public:
    FileWriter() : path_(std::filesystem::temp_directory_path() / ("aaf_companion_" + std::to_string(::getpid()))) {}
    ~FileWriter() { std::filesystem::remove(path_); }
    void write(const std::string& bytes) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("cannot write " + path_.string());
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }

private:
    std::filesystem::path path_;
};

void BM_ExportOTIOOverResolveTrack(benchmark::State& state) {
    const Case& c = cachedCase(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Ostrel& doc = c.composition->b.doc();
    const std::string& path = c.composition->path;
    tovrin::bench::PairTimes times;
    double peak = 0;
    for (auto _ : state) {
        times = tovrin::bench::alternate(
            kPairs,
            [&] {
                benchmark::DoNotOptimize(AAFDravis::exportOTIO(doc, path, {0, true, false}, {}, {}, fixedRandom));
            },
            [&] {
                AAFMobGraph graph(doc);
                benchmark::DoNotOptimize(graph.resolveTrack(path, 0, true));
            });
        peak = tovrin::bench::peakHeapBytes([&] {
            benchmark::DoNotOptimize(AAFDravis::exportOTIO(doc, path, {0, true, false}, {}, {}, fixedRandom));
        });
    }
    tovrin::bench::report(state, static_cast<double>(state.range(0) + state.range(1)), c.bytes, times, peak);
}

template <typename Render>
void rendererOverWrite(benchmark::State& state, Render render) {
    const Case& c = cachedCase(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto context = AAFAvidMarkerExport::makeContext(c.composition->b.doc(), c.composition->path, 0, false);
    const std::string rendered = render(context);
    FileWriter writer;
    tovrin::bench::PairTimes times;
    for (auto _ : state) {
        times = tovrin::bench::alternate(
            kPairs, [&] { writer.write(render(context)); }, [&] { writer.write(rendered); });
    }
    tovrin::bench::report(state, static_cast<double>(state.range(1)), static_cast<double>(rendered.size()), times);
}

void BM_MarkerTextOverWrite(benchmark::State& state) {
    rendererOverWrite(state, [](const AAFAvidMarkerExport::Context& context) {
        return AAFAvidMarkerExport::renderAvidText(context);
    });
}

void BM_StreamItemsOverWrite(benchmark::State& state) {
    const tovrin::platform::Clock clock = [] { return tovrin::platform::TimePoint(std::chrono::seconds(1700000000)); };
    rendererOverWrite(state, [&](const AAFAvidMarkerExport::Context& context) {
        return AAFAvidMarkerExport::renderStreamItemsXML(context, clock, tovrin::platform::TimeZone::fixed(0),
                                                         fixedRandom);
    });
}

}  // namespace

BENCHMARK(BM_ExportOTIOOverResolveTrack)
    ->Args({5000, 5000})
    ->Args({5000, 50000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerTextOverWrite)
    ->Args({5000, 5000})
    ->Args({5000, 50000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamItemsOverWrite)
    ->Args({5000, 5000})
    ->Args({5000, 50000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
