// Reading, decoding, parsing and flattening generated EDL files, beside the
// floor of the same bytes: an exact-size read of the file into a buffer
// reused across runs, in the same process. Work and floor run alternately,
// pair after pair (thread CPU time, so other programs on the machine do not
// count), and each case reports the median of the pairs' ratios, the peak
// memory of the work as a multiple of the file size, and, between 1k, 10k and
// 100k events, the growth exponent of the work (1 is linear).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "edl/EDLDravis.hpp"
#include "edl/EDLParser.hpp"

namespace tovrin::bench {

struct PairedTimes {
    double ratio = 0.0;  // median of work ÷ floor per pair
    double work = 0.0;   // median seconds
    double floor = 0.0;  // median seconds
};

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

inline double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double secondsOf(const std::function<void()>& run) {
    const double start = threadSeconds();
    run();
    return threadSeconds() - start;
}

// The order inside a pair alternates too, so drift and cache warmth even out.
inline PairedTimes alternate(int pairs, const std::function<void()>& work, const std::function<void()>& floor) {
    work();
    floor();
    std::vector<double> ratios, works, floors;
    for (int i = 0; i < pairs; ++i) {
        double w = 0.0, f = 0.0;
        if (i % 2 == 0) {
            f = secondsOf(floor);
            w = secondsOf(work);
        } else {
            w = secondsOf(work);
            f = secondsOf(floor);
        }
        ratios.push_back(w / f);
        works.push_back(w);
        floors.push_back(f);
    }
    return {median(ratios), median(works), median(floors)};
}

inline std::uint64_t statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size())) * 1024;  // kB
    }
    return 0;
}

// Resident bytes that one run of `run` adds at its peak: freed heap is given
// back first and the high-water mark reset, so earlier cases do not hide it.
inline std::uint64_t peakBytesOf(const std::function<void()>& run) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = statusField("VmRSS");
    run();
    const std::uint64_t peak = statusField("VmHWM");
    return peak > before ? peak - before : 0;
}

// The floor: open, fstat and read the whole file into `buffer`, which keeps
// its storage from one run to the next.
inline void readExactly(const std::filesystem::path& path, std::vector<std::uint8_t>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    struct stat info {};
    ::fstat(fd, &info);
    buffer.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
}

struct CaseResult {
    std::string name;
    double size = 0.0;  // events
    double fileBytes = 0.0;
    PairedTimes times;
    double peakBytes = 0.0;
};

inline std::vector<CaseResult>& results() {
    static std::vector<CaseResult> all;
    return all;
}

inline void printTable() {
    std::printf("\n%-16s %10s %10s %12s %14s\n", "case", "events", "file MB", "ratio", "memory / file");
    for (const CaseResult& r : results()) {
        std::printf("%-16s %10.0f %10.2f %11.2fx %13.2fx\n", r.name.c_str(), r.size, r.fileBytes / (1 << 20),
                    r.times.ratio, r.peakBytes / r.fileBytes);
    }
    for (std::size_t i = 0; i + 1 < results().size(); ++i) {
        const CaseResult& a = results()[i];
        const CaseResult& b = results()[i + 1];
        if (a.name != b.name) continue;
        std::printf("growth %-9s %.0f -> %.0f events: exponent %.2f\n", a.name.c_str(), a.size, b.size,
                    std::log(b.times.work / a.times.work) / std::log(b.size / a.size));
    }
}

}  // namespace tovrin::bench

namespace {

namespace fs = std::filesystem;

std::string timecode(long frames, int fps) {
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld:%02ld", frames / (3600L * fps), frames / (60L * fps) % 60,
                  frames / fps % 60, frames % fps);
    return text;
}

// A CMX-style list: one video cut, a clip name and every tenth event a marker
// comment. `cyrillic` writes the names in CP1251 so the decoder has to guess.
std::string generate(int events, bool cyrillic) {
    const int fps = 25;
    std::string text = "TITLE: Bench\r\nFCM: NON-DROP FRAME\r\n\r\n";
    // "Клип" in CP1251.
    const std::string name = cyrillic ? std::string("\xCA\xEB\xE8\xEF") : std::string("Clip");
    long record = 3600L * fps;
    for (int i = 1; i <= events; ++i) {
        const long length = 25 + (i * 7) % 100;
        char head[64];
        std::snprintf(head, sizeof head, "%06d  AX%04d  V     C        ", i, i % 10000);
        text += head;
        text += timecode(record, fps) + " " + timecode(record + length, fps) + " " + timecode(record, fps) + " " +
                timecode(record + length, fps) + "\r\n";
        text += "* FROM CLIP NAME: " + name + " " + std::to_string(i) + "\r\n";
        if (i % 10 == 0) text += "* LOC: " + timecode(record + 3, fps) + " RED     " + name + "\r\n";
        record += length;
    }
    return text;
}

// The generated files live in one temporary folder for the program's run.
class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/tovrin-bench-edl-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const Folder& folder() {
    static const Folder instance;
    return instance;
}

void runCase(benchmark::State& state, const char* name, bool cyrillic) {
    using namespace tovrin::bench;
    const int events = static_cast<int>(state.range(0));
    const fs::path path = folder().path() / (std::string(name) + "-" + std::to_string(events) + ".edl");
    std::ofstream(path, std::ios::binary) << generate(events, cyrillic);
    const auto work = [&] {
        const auto document = tovrin::edl::EDLParser::parseFile(path);
        benchmark::DoNotOptimize(tovrin::edl::EDLDravis::timeline(document, std::nullopt, "edl"));
    };
    std::vector<std::uint8_t> buffer;
    const auto floor = [&] {
        readExactly(path, buffer);
        benchmark::DoNotOptimize(buffer.data());
    };

    CaseResult result{name, static_cast<double>(events), static_cast<double>(fs::file_size(path)), {}, 0.0};
    for (auto _ : state) {
        result.times = alternate(events >= 100'000 ? 9 : 21, work, floor);
        state.SetIterationTime(result.times.work);
    }
    result.peakBytes = static_cast<double>(peakBytesOf(work));
    state.counters["ratio_to_read"] = result.times.ratio;
    state.counters["read_ms"] = result.times.floor * 1e3;
    state.counters["file_MB"] = result.fileBytes / (1 << 20);
    state.counters["memory_per_file"] = result.peakBytes / result.fileBytes;
    state.SetItemsProcessed(events);
    results().push_back(result);
}

void BM_EdlUtf8(benchmark::State& state) {
    runCase(state, "utf8", false);
}
void BM_EdlCp1251(benchmark::State& state) {
    runCase(state, "cp1251", true);
}

}  // namespace

BENCHMARK(BM_EdlUtf8)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdlCp1251)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tovrin::bench::printTable();
    return 0;
}
