// Deleting an object with orphan purge from large bins, then undoing and
// redoing the step, beside the open time of the same bin. A quarter of each
// generated bin is orphaned: every fourth object hangs in a chain of orphans
// that only the purge removes. Peak memory is the high-water mark of live heap
// bytes during the step, as a multiple of the heap the open bin holds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <new>

#include "avb/Kelmar.hpp"

#include "HeapCounter.hpp"

namespace {

using namespace tovrin::avb;

AVBPropertyMap sequence(std::uint32_t index, std::vector<std::uint32_t> components) {
    AVBPropertyMap map;
    map.set("name", AVBValue::string("sequence " + std::to_string(index)));
    map.set("media_kind_id", AVBValue::int_(1));
    map.set("length", AVBValue::int_(static_cast<std::int32_t>(index)));
    map.set("components", AVBValue::refs(std::move(components)));
    return map;
}

// Object 1 is the root and lists every reachable object; every fourth object
// is an orphan pointing at the next orphan; object 2 is the one deleted.
const AVBBytes& binOf(std::uint32_t count) {
    static std::map<std::uint32_t, AVBBytes> made;
    auto& bytes = made[count];
    if (!bytes.empty()) return bytes;
    std::vector<AVBChunk> chunks;
    std::vector<std::uint32_t> reachable;
    for (std::uint32_t i = 2; i <= count; ++i)
        if (i % 4 != 0) reachable.push_back(i);
    for (std::uint32_t i = 1; i <= count; ++i) {
        AVBChunk chunk;
        chunk.index = i;
        chunk.classId = "SEQU";
        chunk.isDecoded = true;
        chunk.isDirty = true;
        if (i == 1)
            chunk.properties = sequence(i, reachable);
        else if (i % 4 == 0)
            chunk.properties = sequence(i, {i + 4 <= count ? i + 4 : 0, i - 1});
        else
            chunk.properties = sequence(i, {});
        chunks.push_back(std::move(chunk));
    }
    AVBHeader header;
    header.numObjects = count;
    header.rootIndex = 1;
    bytes = Kelmar(header, std::move(chunks), nullptr).serialize();
    return bytes;
}

void BM_Open(benchmark::State& state) {
    const auto& bytes = binOf(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Kelmar::parse(bytes));
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

enum class Phase { remove, undo, redo };

void runPhase(benchmark::State& state, Phase phase) {
    const auto& bytes = binOf(static_cast<std::uint32_t>(state.range(0)));
    double peakRatio = 0;
    std::size_t removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = heap::live;
        auto doc = Kelmar::parse(bytes);
        const std::size_t binHeap = heap::live - before;
        if (phase != Phase::remove) removed = doc->deleteChunk(2, true).size();
        if (phase == Phase::redo) doc->undo();
        heap::peak = heap::live;
        const std::size_t start = heap::live;
        state.ResumeTiming();
        switch (phase) {
            case Phase::remove:
                removed = doc->deleteChunk(2, true).size();
                break;
            case Phase::undo:
                doc->undo();
                break;
            case Phase::redo:
                doc->redo();
                break;
        }
        state.PauseTiming();
        peakRatio = static_cast<double>(heap::peak - start + binHeap) / static_cast<double>(binHeap);
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["removed"] = static_cast<double>(removed);
    state.counters["peak_x_bin"] = peakRatio;
}

void BM_DeleteWithOrphans(benchmark::State& state) {
    runPhase(state, Phase::remove);
}
void BM_UndoDelete(benchmark::State& state) {
    runPhase(state, Phase::undo);
}
void BM_RedoDelete(benchmark::State& state) {
    runPhase(state, Phase::redo);
}

}  // namespace

BENCHMARK(BM_Open)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteWithOrphans)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoDelete)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedoDelete)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
