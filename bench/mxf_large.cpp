// Opening and saving an MXF file of more than 2 GB, made by ffmpeg, beside a
// plain copy of the same file. Run by hand only:
//
//     bench/mxf_large [--benchmark_filter=...]
//
// The file is made once in $TOVRIN_BENCH_DIR (default: the temporary folder)
// and kept there for later runs. Every case skips itself when ffmpeg is
// missing or the folder has less than three times the file's size free.
// Peak memory is the process's high-water mark (VmHWM), reset before each
// case through /proc/self/clear_refs.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "bench/BenchMemory.hpp"
#include "aaf/AAFKLV.hpp"
#include "aaf/Ostrel.hpp"

namespace {

namespace fs = std::filesystem;
using tovrin::aaf::AAFBytes;
using tovrin::aaf::Ostrel;

constexpr std::uintmax_t fileSize = std::uintmax_t{2300} << 20;  // what the command below makes, roughly

fs::path benchDir() {
    const char* dir = std::getenv("TOVRIN_BENCH_DIR");
    return dir && *dir ? fs::path(dir) : fs::temp_directory_path();
}

// The large file, made on first use; none (with the reason) when it cannot be.
const std::optional<fs::path>& largeFile(std::string& reason) {
    static std::string why;
    static const std::optional<fs::path> file = [&]() -> std::optional<fs::path> {
        fs::path dir = benchDir();
        fs::path path = dir / "tovrin_mxf_large.mxf";
        std::error_code error;
        if (fs::exists(path, error) && fs::file_size(path, error) >= (std::uintmax_t{2} << 30)) return path;
        auto space = fs::space(dir, error);
        if (error || space.available < 3 * fileSize) {
            why = "less than " + std::to_string(3 * fileSize >> 20) + " MB free in " + dir.string();
            return std::nullopt;
        }
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
            why = "ffmpeg is not installed";
            return std::nullopt;
        }
        // MPEG-2 at a constant 100 Mb/s and PCM audio: 180 s make about 2.3 GB.
        std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25:duration=180 "
            "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=180 -c:v mpeg2video -b:v 100M "
            "-minrate 100M -maxrate 100M -bufsize 4M -g 12 -c:a pcm_s16le -f mxf '" +
            path.string() + "'";
        if (std::system(command.c_str()) != 0 || fs::file_size(path, error) < (std::uintmax_t{2} << 30)) {
            why = "ffmpeg did not make a file of 2 GB";
            return std::nullopt;
        }
        return path;
    }();
    reason = why;
    return file;
}


// Skips the case when there is no file; otherwise its path.
std::optional<fs::path> fileOrSkip(benchmark::State& state) {
    std::string reason;
    const auto& file = largeFile(reason);
    if (!file) state.SkipWithError(("skipped: " + reason).c_str());
    return file;
}

void finish(benchmark::State& state, const fs::path& file) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(file)));
    state.counters["peak_MB"] = tovrin::bench::peakMemoryMB();
}

// The floor: the kernel copying the file.
void BM_PlainCopy(benchmark::State& state) {
    auto file = fileOrSkip(state);
    if (!file) return;
    fs::path target = benchDir() / "tovrin_mxf_large_copy.mxf";
    tovrin::bench::resetPeakMemory();
    for (auto _ : state) {
        int in = ::open(file->c_str(), O_RDONLY);
        int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::uintmax_t left = fs::file_size(*file);
        while (left > 0) {
            ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
            if (copied <= 0) break;
            left -= static_cast<std::uintmax_t>(copied);
        }
        ::fsync(out);
        ::close(in);
        ::close(out);
    }
    finish(state, *file);
    fs::remove(target);
}

void BM_Open(benchmark::State& state) {
    auto file = fileOrSkip(state);
    if (!file) return;
    tovrin::bench::resetPeakMemory();
    for (auto _ : state) {
        auto document = Ostrel::openURL(*file);
        benchmark::DoNotOptimize(document->objects().size());
    }
    finish(state, *file);
}

// Open and save; with state.range(0) = 1 the product name is edited first.
void BM_OpenAndSave(benchmark::State& state) {
    auto file = fileOrSkip(state);
    if (!file) return;
    fs::path target = benchDir() / "tovrin_mxf_large_saved.mxf";
    tovrin::bench::resetPeakMemory();
    for (auto _ : state) {
        auto document = Ostrel::openURL(*file);
        if (state.range(0) == 1) {
            for (const auto& [path, object] : document->objects()) {
                if (object.properties.contains(0x3C02) && object.classID.bytes[13] == 0x01 &&
                    object.classID.bytes[14] == 0x30) {
                    document->setPropertyData(path, 0x3C02, AAFBytes(document->encodeText("Tovrin bench")));
                }
            }
        }
        document->saveToURL(target);
    }
    finish(state, *file);
    fs::remove(target);
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenAndSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
