// Deleting an object with orphan purge from large bins, then undoing and
// redoing the step, beside the floor of opening (and dropping) the same bin
// in the same process. A quarter of each generated bin is orphaned: every fourth object
// hangs in a chain of orphans that only the purge removes. Peak memory is the
// heap high-water mark during the step, as a multiple of the file size.
#include <malloc.h>

#include <map>
#include <memory>
#include <string>

#include "avb/Kelmar.hpp"

#include "AVBBins.hpp"
#include "Harness.hpp"

namespace tovrin::bench {
namespace {

using namespace tovrin::avb;

constexpr AVBByteOrder kOrder = AVBByteOrder::little;
// The steps take a few milliseconds, so a pair is short beside the host's
// slow spells: enough pairs that the median outlasts one.
constexpr int kPairs = 21;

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
    std::vector<std::uint32_t> reachable;
    for (std::uint32_t i = 2; i <= count; ++i)
        if (i % 4 != 0) reachable.push_back(i);
    AVBBinWriter bin(kOrder, count, 1, static_cast<std::size_t>(count) * 64);
    for (std::uint32_t i = 1; i <= count; ++i) {
        AVBPropertyMap map;
        if (i == 1)
            map = sequence(i, reachable);
        else if (i % 4 == 0)
            map = sequence(i, {i + 4 <= count ? i + 4 : 0, i - 1});
        else
            map = sequence(i, {});
        bin.add("SEQU", encodeOrFill("SEQU", map, kOrder, 40));
    }
    bytes = bin.take();
    return bytes;
}

enum class Phase { remove, undo, redo };

void runPhase(benchmark::State& state, Phase phase) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    const AVBBytes& bytes = binOf(count);
    std::unique_ptr<Kelmar> doc;
    std::size_t removed = 0;
    // A fresh bin, brought to the state the phase starts from, in a heap
    // that holds no free memory: the step's memory is then new to the
    // process at every size, as in a program that has just opened the bin.
    // Left to itself, the allocator gave the previous run's freed pages
    // back to the system or kept them depending on how they lay, so some
    // sizes timed reused memory and others fresh pages (tens of µs each
    // to fault in here), and the growth between sizes showed which.
    auto prepare = [&] {
        doc.reset();
        doc = Kelmar::parse(bytes);
        if (phase != Phase::remove) removed = doc->deleteChunk(2, true).size();
        if (phase == Phase::redo) doc->undo();
        ::malloc_trim(0);
    };
    auto step = [&] {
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
    };
    PairTimes times;
    double peak = 0;
    for (auto _ : state) {
        // The floor opens the bin and drops it again.
        times = alternate(
            kPairs, step, [&] { benchmark::DoNotOptimize(Kelmar::parse(bytes)); }, prepare);
        prepare();
        peak = peakHeapBytes(step);
        doc.reset();
    }
    report(state, count, static_cast<double>(bytes.size()), times, peak);
    state.counters["removed"] = static_cast<double>(removed);
}

void BM_AVBDeleteWithOrphans(benchmark::State& state) {
    runPhase(state, Phase::remove);
}
void BM_AVBUndoDelete(benchmark::State& state) {
    runPhase(state, Phase::undo);
}
void BM_AVBRedoDelete(benchmark::State& state) {
    runPhase(state, Phase::redo);
}

#define AVB_EDIT_SIZES Arg(10000)->Arg(20000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_AVBDeleteWithOrphans)->AVB_EDIT_SIZES;
BENCHMARK(BM_AVBUndoDelete)->AVB_EDIT_SIZES;
BENCHMARK(BM_AVBRedoDelete)->AVB_EDIT_SIZES;

}  // namespace
}  // namespace tovrin::bench

BENCHMARK_MAIN();
