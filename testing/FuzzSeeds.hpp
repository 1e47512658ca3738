#pragma once
// Seeds for the fuzz targets, written from the same fixtures the tests build,
// so a seed follows its fixture when the format code changes. A test file
// declares them with TOVRIN_FUZZ_SEEDS; the seed program under fuzz/ links the
// suites and writes every declared seed before a fuzzing run.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::testing {

struct FuzzSeed {
    std::string name;  // file name inside the target's seed folder
    std::vector<std::uint8_t> bytes;
};

using FuzzSeedWriter = std::vector<FuzzSeed> (*)();

struct FuzzSeedSource {
    std::string_view target;  // the fuzz target's name: fuzz/<target>.cpp
    std::string_view name;
    FuzzSeedWriter write;
};

// Every source declared in the program, in the order the linker ran their
// files' initialisers.
const std::vector<FuzzSeedSource>& fuzzSeedSources();

bool registerFuzzSeeds(std::string_view target, std::string_view name, FuzzSeedWriter write);

}  // namespace tovrin::testing

// Declares a function body returning the seeds `name` of the fuzz target
// `target` (both plain identifiers):
//   TOVRIN_FUZZ_SEEDS(avb_bin, media_locators) { return {{"a", bytes}}; }
#define TOVRIN_FUZZ_SEEDS(target, name)                                                           \
    static std::vector<::tovrin::testing::FuzzSeed> tovrinFuzzSeeds_##target##_##name();          \
    [[maybe_unused]] static const bool tovrinFuzzSeedsDeclared_##target##_##name =                \
        ::tovrin::testing::registerFuzzSeeds(#target, #name, &tovrinFuzzSeeds_##target##_##name); \
    static std::vector<::tovrin::testing::FuzzSeed> tovrinFuzzSeeds_##target##_##name()
