// The mob-graph table on 100 and 100 000 rows, shown in a window under the
// offscreen platform. The floor is copying the host's rows, which every
// update does once; the figures read as ratios within one run:
//   setting other rows (a reset)   within 3x copying them
//   1000 presses of Down           on 100 000 rows within 2x on 100 rows
#include <malloc.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>

#include <benchmark/benchmark.h>

#include "Tovrin/bench/QtBenchmarkMain.hpp"
#include "Tovrin/ui/MobGraphScrollTable.hpp"

namespace {

using tovrin::MobGraphScrollTable;
using Table = tovrin::MobGraphScrollTableViewModel;

// Rows shaped as the segments table's: a start, a name, a length, a link to
// the object and a media path; `tag` keeps the ids of two sets apart.
Table::Inputs segmentInputs(int count, char tag) {
    Table::Inputs in;
    in.columns = {{"start", "START", 72, Table::Alignment::trailing, false},
                  {"name", "NAME", 160, Table::Alignment::leading, false},
                  {"length", "LEN", 72, Table::Alignment::trailing, false},
                  {"atom", "ATOM", 72, Table::Alignment::leading, false},
                  {"media", "MEDIA", 200, Table::Alignment::leading, true}};
    in.rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        in.rows.push_back({std::string(1, tag) + n + "|/Mobs/Composition/Slot-1/Segment-" + n + "|clip|24",
                           {Table::Cell::plain(std::to_string(i * 24)), Table::Cell::plain("Clip " + n),
                            Table::Cell::plain("24"), Table::Cell::link("#" + n, n),
                            Table::Cell::plain("/Volumes/Media/Avid MediaFiles/MXF/1/clip" + n + ".mxf")},
                           i % 17 == 0 ? std::optional(Table::Accent::warn) : std::nullopt,
                           false});
    }
    in.maxVisibleRows = std::nullopt;
    return in;
}

struct ShownTable {
    MobGraphScrollTable table;
    ShownTable() {
        table.resize(900, 600);
        table.show();
        QApplication::processEvents();
    }
};

void BM_CopyRows(benchmark::State& state) {
    const auto inputs = segmentInputs(static_cast<int>(state.range(0)), 'a');
    for (auto _ : state) {
        auto copy = inputs;
        benchmark::DoNotOptimize(copy.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each iteration hands the table the other of two sets of rows, so each is
// a reset: copied, indexed by id and shown from the top.
void BM_SetRows(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Table::Inputs sets[2] = {segmentInputs(count, 'a'), segmentInputs(count, 'b')};
    ShownTable shown;
    std::size_t next = 0;
    for (auto _ : state) {
        shown.table.setInputs(sets[next]);
        next ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// 1000 presses of Down in the focused table; the host marks the chosen row
// through the selection-only update, and goes back to the first row at the
// end so that every press moves the selection.
void BM_PressDown(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ShownTable shown;
    auto inputs = segmentInputs(count, 'a');
    const std::string first = inputs.rows.front().id, last = inputs.rows.back().id;
    inputs.selectedID = first;
    inputs.onSelect = [&shown, &first, &last](const std::string& id) {
        shown.table.setSelectedID(id == last ? first : id);
    };
    shown.table.setInputs(std::move(inputs));
    QTableView* view = shown.table.view();
    view->setFocus();
    for (auto _ : state) {
        for (int press = 0; press < 1000; ++press) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(view, &down);
        }
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

}  // namespace

BENCHMARK(BM_CopyRows)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetRows)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PressDown)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The heap keeps what an iteration frees, so that a case and its floor alike
// measure their own work, not the return of hundreds of thousands of freed
// rows' pages to the system and their faulting back in the next iteration.
int main(int argc, char** argv) {
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return tovrin::bench::runBenchmarksInside<QApplication>(argc, argv);
}
