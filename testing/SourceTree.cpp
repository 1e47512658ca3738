/*
 * Joins a repository path onto the source root compiled in as TOVRIN_SOURCE_ROOT.
 */
#include "testing/SourceTree.hpp"

namespace tovrin::testing {

std::filesystem::path sourcePath(std::string_view fromRoot) {
    return std::filesystem::path(TOVRIN_SOURCE_ROOT) / fromRoot;
}

}  // namespace tovrin::testing
