#pragma once
// What the mob-graph sample tests share: the sample AAF files, a named one
// among them, and the objects of a document listed in path order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "testing/Samples.hpp"

namespace tovrin::aaf::mobgraphtest {

// The sample file of that name, none when the sample folder has no such
// file (another folder of real files is being run).
inline std::optional<std::filesystem::path> sampleNamed(const ::tovrin::testing::SampleSet& samples,
                                                        std::string_view name) {
    for (const auto& file : samples.files) {
        if (file.filename() == name) return file;
    }
    return std::nullopt;
}

// Paths of the objects whose class is one of `classes`, sorted.
inline std::vector<std::string> pathsOfClass(const Ostrel& doc, std::initializer_list<AAFAuid> classes) {
    std::vector<std::string> paths;
    for (const auto& [path, object] : doc.objects()) {
        for (const AAFAuid& classID : classes) {
            if (object.classID == classID) paths.push_back(path);
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

inline std::vector<std::string> topLevelCompositions(const Ostrel& doc) {
    std::vector<std::string> paths;
    for (const std::string& path : pathsOfClass(doc, {AAFClassIDs::compositionMob})) {
        if (isTopLevelComposition(*doc.findObject(path))) paths.push_back(path);
    }
    return paths;
}

// Opens a named sample, or skips the test when the folder lacks it.
#define TOVRIN_AAF_SAMPLE_OR_SKIP(doc, samples, name)                               \
    const auto doc##Path = ::tovrin::aaf::mobgraphtest::sampleNamed(samples, name); \
    if (!doc##Path) GTEST_SKIP() << name << " is not among the samples";            \
    const std::unique_ptr<::tovrin::aaf::Ostrel> doc = ::tovrin::aaf::Ostrel::openURL(*doc##Path)

}  // namespace tovrin::aaf::mobgraphtest
