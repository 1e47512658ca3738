// Deleting an object with orphan purge from large bins, then undoing and
// redoing the step, beside the floor of opening (and dropping) the same bin
// in the same process; and a user's property edit, checked against what the
// object's encoder stores, beside the same edit set unchecked. A quarter of each generated bin is orphaned: every
// fourth object hangs in a chain of orphans that only the purge removes. Peak memory is the heap high-water mark during
// the step, as a multiple of the file size. The growth from the size before is measured in the same process, the two
// sizes alternated like work and floor.
#include <malloc.h>

#include <array>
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

// One bin brought to the state a phase starts from, and the phase's step.
class PhaseRun {
public:
    PhaseRun(std::uint32_t count, Phase phase) : bytes_(binOf(count)), phase_(phase) {}

    // A fresh bin, brought to the state the phase starts from, in a heap
    // that holds no free memory: the step's memory is then new to the
    // process at every size, as in a program that has just opened the bin.
    // Left to itself, the allocator gave the previous run's freed pages
    // back to the system or kept them depending on how they lay, so some
    // sizes timed reused memory and others fresh pages (tens of µs each
    // to fault in here), and the growth between sizes showed which.
    // `other`, a run at another size in the same process, is dropped first
    // so that its bin is not what the step reuses either.
    void prepare(PhaseRun* other = nullptr) {
        if (other) other->doc_.reset();
        doc_.reset();
        doc_ = Kelmar::parse(bytes_);
        if (phase_ != Phase::remove) removed_ = doc_->deleteChunk(2, true).size();
        if (phase_ == Phase::redo) doc_->undo();
        ::malloc_trim(0);
    }
    void step() {
        switch (phase_) {
            case Phase::remove:
                removed_ = doc_->deleteChunk(2, true).size();
                break;
            case Phase::undo:
                doc_->undo();
                break;
            case Phase::redo:
                doc_->redo();
                break;
        }
    }
    void drop() { doc_.reset(); }
    const AVBBytes& bytes() const { return bytes_; }
    std::size_t removed() const { return removed_; }

private:
    const AVBBytes& bytes_;
    Phase phase_;
    std::unique_ptr<Kelmar> doc_;
    std::size_t removed_ = 0;
};

constexpr std::array<std::uint32_t, 3> kSizes{10000, 20000, 50000};

void runPhase(benchmark::State& state, Phase phase) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t from = sizeBefore(kSizes, count);
    PhaseRun run(count, phase);
    PairTimes times, growth;
    double peak = 0;
    for (auto _ : state) {
        // The floor opens the bin and drops it again.
        times = alternate(
            kPairs, [&] { run.step(); }, [&] { benchmark::DoNotOptimize(Kelmar::parse(run.bytes())); },
            [&] { run.prepare(); });
        if (from != 0) {
            PhaseRun smaller(from, phase);
            growth = alternate(
                kPairs, [&] { run.step(); }, [&] { smaller.step(); }, [&] { run.prepare(&smaller); },
                [&] { smaller.prepare(&run); });
        }
        run.prepare();
        peak = peakHeapBytes([&] { run.step(); });
        run.drop();
    }
    report(state, count, static_cast<double>(run.bytes().size()), times, peak);
    if (from != 0) reportGrowth(state, from, growth);
    state.counters["removed"] = static_cast<double>(run.removed());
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

// A user's edit as the property pane makes it: the rule of the field that
// stores the property, then the edit checked by encoding the object and
// reading it back; beside the same edits set as given, which is what an edit
// cost before the check. Of a clip, whose cost stays flat, and of the root
// bin, whose items grow with the bin (a composition bin of about as many
// objects): the check encodes and decodes the whole object. A run is a batch
// of edits, each to a new value.
constexpr int kEditsPerRun = 200;
enum class Edited { clip, root };

void runCheckedEdit(benchmark::State& state, Edited edited) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    const auto compositions = static_cast<int>(count / kObjectsPerComposition);
    static std::map<std::uint32_t, AVBBytes> made;
    AVBBytes& bytes = made[count];
    if (bytes.empty()) bytes = generateCompositionBin(compositions, kOrder);
    const auto doc = Kelmar::parse(bytes);
    // The first composition's first clip, or the root.
    const std::uint32_t index = edited == Edited::root ? compositionBinObjects(compositions) : 3;
    const std::string key = edited == Edited::root ? "display_mode" : "track_id";
    int edits = 0;
    auto next = [&] { return AVBValue::int_(++edits % 2 + 2); };
    PairTimes times;
    for (auto _ : state) {
        times = alternate(
            kPairs,
            [&] {
                for (int i = 0; i < kEditsPerRun; ++i) {
                    benchmark::DoNotOptimize(doc->fieldRule(index, key));
                    doc->editProperty(index, key, next());
                }
            },
            [&] {
                for (int i = 0; i < kEditsPerRun; ++i) doc->setProperty(index, key, next());
            });
    }
    report(state, count, static_cast<double>(bytes.size()), times);
}

void BM_AVBCheckedEditClip(benchmark::State& state) {
    runCheckedEdit(state, Edited::clip);
}
void BM_AVBCheckedEditRoot(benchmark::State& state) {
    runCheckedEdit(state, Edited::root);
}

BENCHMARK(BM_AVBDeleteWithOrphans)->Apply(atSizes<kSizes>);
BENCHMARK(BM_AVBUndoDelete)->Apply(atSizes<kSizes>);
BENCHMARK(BM_AVBRedoDelete)->Apply(atSizes<kSizes>);
BENCHMARK(BM_AVBCheckedEditClip)->Apply(atSizes<kSizes>);
BENCHMARK(BM_AVBCheckedEditRoot)->Apply(atSizes<kSizes>);

}  // namespace
}  // namespace tovrin::bench

BENCHMARK_MAIN();
