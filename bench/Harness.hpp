#pragma once

// What every benchmark here reports: its work beside a floor that does the
// least the same job needs (reading the same file, writing the same bytes),
// both run in this process, alternated, so that a busy machine slows both
// alike; the median of the pair ratios, by the wall clock and by the thread's
// CPU time; the peak heap of one run of the work as a multiple of the input
// size. bench/run.sh turns the counters into one table with the growth
// between sizes.
//
// Both clocks are kept because each misleads somewhere: on a loaded machine
// the wall clock of a floor of a few milliseconds swings with every other
// program's share of the cores, while CPU time leaves out what the thread
// waits for (a sync to disk in a save's floor).
//
// Include it in exactly one file of a benchmark program (it replaces the
// global allocation functions, see HeapCounter.hpp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "HeapCounter.hpp"

namespace tovrin::bench {

// glibc gives the top of its heap back to the system once the free space
// there passes a threshold it moves by the largest mapped block freed so far.
// Whether a freed document ends up above that threshold then hangs on where
// the harness's own small allocations happened to land: the same work either
// reuses its pages or faults every one of them in again, several times its
// cost, and an unrelated change moves a figure from one side to the other.
// Both thresholds are fixed before the first run of any case instead, so
// every run after the first reuses the heap, as in a process that keeps
// working, and a change is measured by its own work.
inline void fixAllocatorThresholds() {
    static const bool fixed = [] {
        constexpr int mappedFrom = 32 << 20;  // glibc's largest dynamic value
        return mallopt(M_MMAP_THRESHOLD, mappedFrom) == 1 && mallopt(M_TRIM_THRESHOLD, 4 * mappedFrom) == 1;
    }();
    static_cast<void>(fixed);
}

struct PairTimes {
    double ratio = 0;     // median of work ÷ floor over the pairs, wall clock
    double work = 0;      // median wall seconds of the work
    double floor = 0;     // median wall seconds of the floor
    double cpuRatio = 0;  // median of work ÷ floor over the pairs, thread CPU time
    double workCpu = 0;   // median CPU seconds of the work
    double floorCpu = 0;  // median CPU seconds of the floor
};

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// CPU time of the calling thread, system time (page faults, copies from the
// page cache) included.
inline double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct RunTime {
    double wall = 0;
    double cpu = 0;
};

template <typename F>
RunTime timeOf(F&& f) {
    const double cpuStart = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(), threadCpuSeconds() - cpuStart};
}

template <typename F>
double secondsOf(F&& f) {
    return timeOf(f).wall;
}

// Runs floor and work `pairs` times, alternated (the floor first in even
// pairs, the work first in odd ones), after one untimed run of each.
// `prepare` runs untimed before every run of the work (a fresh document to
// delete from, the previous result dropped), `prepareFloor` before every run
// of the floor.
template <typename Work, typename Floor, typename Prepare, typename PrepareFloor>
PairTimes alternate(int pairs, Work&& work, Floor&& floor, Prepare&& prepare, PrepareFloor&& prepareFloor) {
    fixAllocatorThresholds();
    prepareFloor();
    floor();
    prepare();
    work();
    std::vector<double> ratios, works, floors, cpuRatios, cpuWorks, cpuFloors;
    for (int i = 0; i < pairs; ++i) {
        RunTime w, f;
        if (i % 2 == 0) {
            prepareFloor();
            f = timeOf(floor);
            prepare();
            w = timeOf(work);
        } else {
            prepare();
            w = timeOf(work);
            prepareFloor();
            f = timeOf(floor);
        }
        ratios.push_back(w.wall / f.wall);
        works.push_back(w.wall);
        floors.push_back(f.wall);
        // A floor too short for the CPU clock's grain gives no ratio.
        if (f.cpu > 0) cpuRatios.push_back(w.cpu / f.cpu);
        cpuWorks.push_back(w.cpu);
        cpuFloors.push_back(f.cpu);
    }
    return {median(ratios), median(works), median(floors), median(cpuRatios), median(cpuWorks), median(cpuFloors)};
}

template <typename Work, typename Floor, typename Prepare>
PairTimes alternate(int pairs, Work&& work, Floor&& floor, Prepare&& prepare) {
    return alternate(pairs, work, floor, prepare, [] {});
}

template <typename Work, typename Floor>
PairTimes alternate(int pairs, Work&& work, Floor&& floor) {
    return alternate(pairs, work, floor, [] {});
}

// Peak heap bytes of one run of `work` above what was live before it.
template <typename Work>
double peakHeapBytes(Work&& work) {
    heap::live = 0;
    heap::peak = 0;
    heap::counting = true;
    try {
        work();
    } catch (...) {
        heap::counting = false;
        throw;
    }
    heap::counting = false;
    return static_cast<double>(heap::peak);
}

// The read floor: the file read at its exact size into one buffer that is
// kept across runs, so each run costs the read alone (no allocation, no
// first touch of fresh pages).
class ExactFileReader {
public:
    explicit ExactFileReader(std::filesystem::path path) : path_(std::move(path)) {}

    std::span<const std::uint8_t> read() {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open " + path_.string());
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot stat " + path_.string());
        }
        const auto size = static_cast<std::size_t>(info.st_size);
        if (buffer_.size() < size) buffer_.resize(size);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, buffer_.data() + done, size - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return {buffer_.data(), done};
    }

private:
    std::filesystem::path path_;
    std::vector<std::uint8_t> buffer_;
};

// The counters bench/run.sh reads: `size` (the case's size in its own unit,
// such as objects), `input_bytes`, `x_floor` and `x_floor_cpu` (median pair
// ratios by wall clock and by CPU time), `work_s`, `floor_s`, `work_cpu_s`,
// `floor_cpu_s` and, when measured, `mem_x_input` (peak heap ÷ input bytes)
// and `mem_x_floor` (peak heap ÷ the floor's peak heap, for a floor that
// builds something, such as another library's parse); see reportGrowth for
// `growth_from` and `growth_x_cpu`.
inline void report(benchmark::State& state, double size, double inputBytes, const PairTimes& times,
                   double peakBytes = -1, double floorPeakBytes = -1) {
    state.counters["size"] = size;
    state.counters["input_bytes"] = inputBytes;
    state.counters["x_floor"] = times.ratio;
    state.counters["work_s"] = times.work;
    state.counters["floor_s"] = times.floor;
    state.counters["x_floor_cpu"] = times.cpuRatio;
    state.counters["work_cpu_s"] = times.workCpu;
    state.counters["floor_cpu_s"] = times.floorCpu;
    if (peakBytes >= 0) state.counters["mem_x_input"] = peakBytes / inputBytes;
    if (peakBytes >= 0 && floorPeakBytes > 0) state.counters["mem_x_floor"] = peakBytes / floorPeakBytes;
}

// The growth from a smaller size of the same case, measured like a floor:
// the work at both sizes in this process, alternated, so that the exponent
// compares like with like. Medians of separate processes do not: on a shared
// host a process keeps to the speed of the core it landed on (one delete of
// 20k objects took 14.5 ms of CPU in some processes, 19.9 ms in others), and
// the exponent between two processes swung from 0.5 to 1.5 for work whose
// instruction count grows linearly.
inline void reportGrowth(benchmark::State& state, double fromSize, const PairTimes& times) {
    state.counters["growth_from"] = fromSize;
    state.counters["growth_x_cpu"] = times.cpuRatio;
}

// The size a case's growth is measured from: the one before `size` among
// the case's `sizes`, none (0) for the first.
template <typename T, std::size_t N>
T sizeBefore(const std::array<T, N>& sizes, T size) {
    const auto* at = std::find(sizes.begin(), sizes.end(), size);
    return at == sizes.begin() || at == sizes.end() ? T{} : *(at - 1);
}

// Registers a case at each of `Sizes`, run once each (the pairs are its own).
template <const auto& Sizes>
void atSizes(benchmark::internal::Benchmark* bench) {
    for (const auto size : Sizes) bench->Arg(size);
    bench->Iterations(1)->Unit(benchmark::kMillisecond);
}

inline bool enoughDisk(const std::filesystem::path& folder, std::uint64_t bytes) {
    std::error_code error;
    const auto space = std::filesystem::space(folder, error);
    return !error && space.available > 3 * bytes;
}

}  // namespace tovrin::bench
