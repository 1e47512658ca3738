#pragma once
#include <filesystem>
#include <string_view>

namespace tovrin::testing {

// A file the repository keeps for its tests (a golden file, a fuzz corpus,
// an oracle's script), by its path from the repository root: found whatever
// the working folder, and however a compiler cache recorded the test's own
// source path.
std::filesystem::path sourcePath(std::string_view fromRoot);

}  // namespace tovrin::testing
