#pragma once
// Where tests find real files made by other programs: $TOVRIN_SAMPLES/<kind>/,
// read when the test runs (never when the test list is discovered), so one
// build can be pointed at any folder of real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::testing {

using SampleFilter = std::function<bool(const std::filesystem::path&)>;

struct SampleSet {
    enum class Status { unset, missingFolder, noFiles, found };
    Status status = Status::unset;
    std::filesystem::path folder;
    std::vector<std::filesystem::path> files;  // sorted, regular files only

    // Why the set is unusable, or a count of what was found.
    std::string message() const;
};

// Every regular file below $TOVRIN_SAMPLES/<kind>/, recursively and sorted,
// that `accept` takes (all of them without a filter).
SampleSet findSamples(std::string_view kind, const SampleFilter& accept = {});

// A sample test that runs outside programs over every file takes long; it is
// split into this many test cases (a value-parameterised test over
// ::testing::Range(0, kSampleShards)), each taking every kSampleShards-th
// file, so CTest runs the parts side by side, each within its own time limit,
// whatever the number of files found when the test runs.
inline constexpr int kSampleShards = 8;

// The files of one shard: those whose place in `set.files` is `shard` modulo
// kSampleShards.
std::vector<std::filesystem::path> shardOf(const SampleSet& set, int shard);

// A filter for file names ending in one of the extensions, compared without
// regard to ASCII case; each extension is given with its dot (".avb").
SampleFilter withExtension(std::initializer_list<std::string_view> extensions);

// The text a skipped sample test prints, so the test runner can count them.
inline constexpr std::string_view kSamplesUnsetText = "TOVRIN_SAMPLES is not set";

}  // namespace tovrin::testing

// Declares `var` as the sample set of a kind: skips the test when
// TOVRIN_SAMPLES is unset, fails it when the kind's folder is missing or holds
// no accepted file.
#define TOVRIN_SAMPLES_OR_SKIP(var, ...)                                                          \
    const ::tovrin::testing::SampleSet var = ::tovrin::testing::findSamples(__VA_ARGS__);         \
    if (var.status == ::tovrin::testing::SampleSet::Status::unset) GTEST_SKIP() << var.message(); \
    ASSERT_EQ(var.status, ::tovrin::testing::SampleSet::Status::found) << var.message()
