// The mob-graph result page over a track of 20 000 segments, shown under the
// offscreen platform. The figures read as ratios within one run:
//   building the segments' rows         beside copying the segments
//   the update after one segment's dig  within a tenth of a full reset
//   a selection change by key           the same on 200 and 20 000 segments
#include <malloc.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>

#include <benchmark/benchmark.h>

#include "Tovrin/bench/QtBenchmarkMain.hpp"
#include "Tovrin/model/AVBMobGraphSheet.hpp"
#include "Tovrin/ui/MobGraphScrollTable.hpp"
#include "Tovrin/ui/MobGraphSheet.hpp"

namespace {

using tovrin::AVBMobGraphSheet;
using tovrin::MobGraphSheet;
using tovrin::MobGraphSheetViewModel;
using Graph = tovrin::avb::AVBMobGraph;

// A listed track: clips and every fifth a gap, none dug yet.
Graph::TrackResolve track(int count, std::uint32_t component) {
    Graph::TrackResolve resolve;
    resolve.compositionIndex = 12;
    resolve.trackIndex = 0;
    resolve.componentIndex = component;
    resolve.mediaKindLabel = "picture";
    resolve.segments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Graph::Segment segment;
        segment.kind = i % 5 == 4 ? Graph::SegmentKind::gap : Graph::SegmentKind::clip;
        segment.atomIndex = static_cast<std::uint32_t>(1000 + i);
        segment.classId = "SCLP";
        segment.timelineStart = i * 24;
        segment.lengthFrames = 24;
        segment.name = "Clip " + std::to_string(i);
        resolve.segments.push_back(std::move(segment));
    }
    return resolve;
}

void dig(Graph::Segment& segment) {
    segment.mediaResolved = true;
    segment.masterIndex = 7;
    segment.sourceIndex = 8;
    segment.mediaPath = "/Volumes/Media/Avid MediaFiles/MXF/1/" + segment.name + ".mxf";
    segment.hops = {{0, "master", segment.atomIndex, 7, ""}, {1, "source", 7, 8, ""}};
}

AVBMobGraphSheet::Inputs inputs(Graph::TrackResolve resolve) {
    AVBMobGraphSheet::Inputs in;
    in.title = "CMPO #12";
    in.resolve = std::move(resolve);
    in.onEnrichSegment = [](const std::string&) {};
    return in;
}

struct ShownSheet {
    MobGraphSheet sheet;
    ShownSheet() {
        sheet.resize(1400, 900);
        sheet.show();
        QApplication::processEvents();
    }
};

void BM_CopySegments(benchmark::State& state) {
    const auto resolve = track(static_cast<int>(state.range(0)), 40);
    for (auto _ : state) {
        auto copy = resolve.segments;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The segments' rows, as the view-model builds them for the table.
void BM_BuildRows(benchmark::State& state) {
    MobGraphSheetViewModel model;
    model.setInputs(AVBMobGraphSheet::sheetInputs(inputs(track(static_cast<int>(state.range(0)), 40))));
    for (auto _ : state) {
        auto rows = model.segmentRows();
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each iteration shows the other of two tracks: a full reset of the page.
void BM_ResetPage(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Graph::TrackResolve tracks[2] = {track(count, 40), track(count, 41)};
    ShownSheet shown;
    std::size_t next = 0;
    for (auto _ : state) {
        shown.sheet.setInputs(inputs(tracks[next]));
        QApplication::processEvents();
        next ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each iteration hands the page the same track with one more segment dug:
// what the host passes after a dig.
void BM_UpdateAfterDig(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Graph::TrackResolve resolve = track(count, 40);
    ShownSheet shown;
    shown.sheet.setInputs(inputs(resolve));
    std::size_t next = 0;
    // Prepared outside the timing: the host's copy of its result is not the page's work.
    std::vector<AVBMobGraphSheet::Inputs> prepared;
    for (auto _ : state) {
        state.PauseTiming();
        if (next >= resolve.segments.size()) {
            resolve = track(count, 40);
            shown.sheet.setInputs(inputs(resolve));
            next = 0;
        }
        dig(resolve.segments[next++]);
        auto in = inputs(resolve);
        state.ResumeTiming();
        shown.sheet.setInputs(std::move(in));
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A press of Down in the focused segments table: the selection moves and
// the dig panel follows; the first row again after the last.
void BM_SelectByKey(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ShownSheet shown;
    auto resolve = track(count, 40);
    for (auto& segment : resolve.segments) dig(segment);
    shown.sheet.setInputs(inputs(resolve));
    QTableView* view = shown.sheet.segmentsTable()->view();
    view->setFocus();
    for (auto _ : state) {
        for (int press = 0; press < 100; ++press) {
            QKeyEvent down(QEvent::KeyPress, press == 99 ? Qt::Key_Home : Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(view, &down);
        }
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

}  // namespace

BENCHMARK(BM_CopySegments)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildRows)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResetPage)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateAfterDig)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectByKey)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The heap keeps what an iteration frees, so that a case and its floor alike
// measure their own work.
int main(int argc, char** argv) {
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return tovrin::bench::runBenchmarksInside<QApplication>(argc, argv);
}
