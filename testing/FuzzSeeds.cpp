#include "testing/FuzzSeeds.hpp"

namespace tovrin::testing {

namespace {

// A function-local list: declarations run from other files' static
// initialisers, in no order the language fixes.
std::vector<FuzzSeedSource>& sources() {
    static std::vector<FuzzSeedSource> list;
    return list;
}

}  // namespace

const std::vector<FuzzSeedSource>& fuzzSeedSources() {
    return sources();
}

bool registerFuzzSeeds(std::string_view target, std::string_view name, FuzzSeedWriter write) {
    sources().push_back({target, name, write});
    return true;
}

}  // namespace tovrin::testing
