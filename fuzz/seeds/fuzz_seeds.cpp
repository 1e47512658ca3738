// Writes the seeds that the test suites declare with TOVRIN_FUZZ_SEEDS, one
// folder per fuzz target: OUTPUT/<target>/<seed name>. CI runs it before
// fuzzing; pointed at fuzz/corpus it refreshes the committed seeds.
//
// Usage: fuzz_seeds OUTPUT_FOLDER
// Fails when a declaration throws, gives no seed, gives a name that is not a
// plain file name, or repeats a name within its target.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "testing/FuzzSeeds.hpp"

namespace {

namespace fs = std::filesystem;

bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out.good();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path output = argv[1];
    const auto& sources = tovrin::testing::fuzzSeedSources();
    if (sources.empty()) {
        std::fprintf(stderr, "fuzz seeds: no test suite declares any seed\n");
        return 1;
    }

    int failures = 0;
    std::map<std::string, std::set<std::string>> written;  // target → seed names
    for (const auto& source : sources) {
        const std::string target(source.target);
        const std::string label = target + "/" + std::string(source.name);
        std::vector<tovrin::testing::FuzzSeed> seeds;
        try {
            seeds = source.write();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "fuzz seeds %s: %s\n", label.c_str(), error.what());
            ++failures;
            continue;
        }
        if (seeds.empty()) {
            std::fprintf(stderr, "fuzz seeds %s: no seed\n", label.c_str());
            ++failures;
            continue;
        }
        std::error_code ec;
        fs::create_directories(output / target, ec);
        if (ec) {
            std::fprintf(stderr, "fuzz seeds %s: cannot make %s: %s\n", label.c_str(), (output / target).c_str(),
                         ec.message().c_str());
            ++failures;
            continue;
        }
        for (const auto& seed : seeds) {
            if (!isPlainFileName(seed.name)) {
                std::fprintf(stderr, "fuzz seeds %s: \"%s\" is not a plain file name\n", label.c_str(),
                             seed.name.c_str());
                ++failures;
            } else if (!written[target].insert(seed.name).second) {
                std::fprintf(stderr, "fuzz seeds %s: \"%s\" is written twice\n", label.c_str(), seed.name.c_str());
                ++failures;
            } else if (!writeBytes(output / target / seed.name, seed.bytes)) {
                std::fprintf(stderr, "fuzz seeds %s: cannot write %s\n", label.c_str(),
                             (output / target / seed.name).c_str());
                ++failures;
            }
        }
    }
    for (const auto& [target, names] : written) {
        std::printf("fuzz seeds: %zu for %s\n", names.size(), target.c_str());
    }
    return failures == 0 ? 0 : 1;
}
