// Saves of every AAF sample compared with the original file, through our own
// reader and two outside ones run as black boxes (python3-olefile and libgsf's
// gsf): an unedited save keeps every storage with its class ID (the root
// entry's included) and every stream byte for byte, "properties" streams too;
// one edit changes that object's "properties" stream and nothing else. Only
// the compound-file layout may differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "aaf/AAFCFBBackend.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/tests/CompoundFileOracle.hpp"
#include "platform/FileIO.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

namespace fs = std::filesystem;
using aaf::testing::classIDText;
using aaf::testing::listingDiff;
using aaf::testing::oracleListings;
using aaf::testing::ourClassListing;
using aaf::testing::ourListing;

// The samples are walked in shards, each its own test with its own time
// limit, so that the outside readers' start-up costs on a loaded machine
// cannot add up past one limit; the files are found when the test runs.
constexpr int kShards = 6;

class AAFSaveFidelityCorpus : public ::testing::TestWithParam<int> {
protected:
    // Every kShards-th sample, starting at this shard's index.
    std::vector<fs::path> shardOf(const std::vector<fs::path>& files) const {
        std::vector<fs::path> shard;
        for (std::size_t i = static_cast<std::size_t>(GetParam()); i < files.size(); i += kShards) {
            shard.push_back(files[i]);
        }
        return shard;
    }
};

// Every sample saved unedited into `folder` (the n-th as "n.aaf", since
// samples in different folders may share a name), in the order of `samples`.
std::vector<fs::path> saveUnedited(const std::vector<fs::path>& samples, const tovrin::testing::TempDir& folder) {
    std::vector<fs::path> saved;
    for (const fs::path& sample : samples) {
        SCOPED_TRACE(sample.string());
        saved.push_back(folder / (std::to_string(saved.size()) + ".aaf"));
        auto document = Ostrel::openURL(sample);
        EXPECT_EQ(document->damagedStreamCount(), 0u) << "a whole file reads whole";
        document->saveToURL(saved.back());
    }
    return saved;
}

// Each file's listing by `reader` against its saved copy's, the outside
// readers run once for all originals and once for all copies.
void expectSameListings(const std::string& reader, const std::vector<fs::path>& samples,
                        const std::vector<fs::path>& saved) {
    auto before = oracleListings(reader, samples, "blake2b");
    auto after = oracleListings(reader, saved, "blake2b");
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(reader + " " + samples[i].string());
        const std::string& original = before[samples[i]];
        EXPECT_NE(original.find(reader == "olefile-classes" ? "C / " : "/properties "), std::string::npos)
            << original.substr(0, 200);
        EXPECT_EQ(listingDiff(original, after[saved[i]]), "");
    }
}

TEST_P(AAFSaveFidelityCorpus, UneditedSaveKeepsEveryClassID) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", tovrin::testing::withExtension({".aaf"}));
    const std::vector<fs::path> files = shardOf(samples.files);
    tovrin::testing::TempDir folder("tovrin-aaf-classes");
    std::vector<fs::path> saved = saveUnedited(files, folder);
    auto olefile = oracleListings("olefile-classes", files, "blake2b");
    for (std::size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(files[i].string());
        AAFCompoundFile before(platform::readFile(files[i]));
        AAFCompoundFile after(platform::readFile(saved[i]));
        EXPECT_EQ(classIDText(after.rootClassID()), classIDText(before.rootClassID())) << "header";
        EXPECT_EQ(classIDText(after.rootEntryClassID()), classIDText(before.rootEntryClassID())) << "root entry";
        EXPECT_EQ(after.sectorSize(), before.sectorSize());
        EXPECT_EQ(listingDiff(ourClassListing(before), ourClassListing(after)), "");
        EXPECT_EQ(listingDiff(olefile[files[i]], ourClassListing(before)), "")
            << "olefile reads the class IDs as we do";
    }
    expectSameListings("olefile-classes", files, saved);
}

TEST_P(AAFSaveFidelityCorpus, UneditedSaveKeepsEveryStream) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", tovrin::testing::withExtension({".aaf"}));
    const std::vector<fs::path> files = shardOf(samples.files);
    tovrin::testing::TempDir folder("tovrin-aaf-streams");
    std::vector<fs::path> saved = saveUnedited(files, folder);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(files[i].string());
        EXPECT_EQ(listingDiff(ourListing(AAFCompoundFile(platform::readFile(files[i]))),
                              ourListing(AAFCompoundFile(platform::readFile(saved[i])))),
                  "");
    }
    expectSameListings("olefile", files, saved);
}

TEST_P(AAFSaveFidelityCorpus, UneditedSaveKeepsEveryStreamForGsf) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", tovrin::testing::withExtension({".aaf"}));
    const std::vector<fs::path> files = shardOf(samples.files);
    tovrin::testing::TempDir folder("tovrin-aaf-gsf");
    expectSameListings("gsf", files, saveUnedited(files, folder));
}

// The first object in path order with a data property to change, and the pid.
std::pair<std::string, std::uint16_t> firstEditable(const Ostrel& document) {
    std::vector<std::string> paths;
    for (const auto& [path, object] : document.objects()) paths.push_back(path);
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        if (path == "/") continue;
        for (const AAFProperty& property : document.findObject(path)->properties) {
            if (property.form == AAFStoredForm::data && !property.data.empty()) return {path, property.pid};
        }
    }
    return {};
}

// The lines of a listing diff, each with its leading "- " or "+ ".
std::vector<std::string> diffLines(const std::string& diff) {
    std::vector<std::string> lines;
    std::istringstream in(diff);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_P(AAFSaveFidelityCorpus, OneEditChangesOnlyThatObjectsStream) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", tovrin::testing::withExtension({".aaf"}));
    const std::vector<fs::path> files = shardOf(samples.files);
    tovrin::testing::TempDir folder("tovrin-aaf-edit");
    std::vector<fs::path> saved;
    std::vector<std::string> editedPaths;
    for (const fs::path& sample : files) {
        SCOPED_TRACE(sample.string());
        auto document = Ostrel::openURL(sample);
        auto [path, pid] = firstEditable(*document);
        ASSERT_FALSE(path.empty()) << "no data property to edit";
        AAFBytes bytes = document->findObject(path)->properties.at(pid).data;
        bytes.data()[bytes.size() - 1] ^= 0xFF;
        document->setPropertyData(path, pid, bytes);
        saved.push_back(folder / (std::to_string(saved.size()) + ".aaf"));
        editedPaths.push_back(path);
        document->saveToURL(saved.back());
        EXPECT_EQ(Ostrel::openURL(saved.back())->findObject(path)->properties.at(pid).data, bytes) << path;
    }

    // Exactly the edited object's "properties" stream differs, once on each side.
    auto before = oracleListings("olefile", files, "blake2b");
    auto after = oracleListings("olefile", saved, "blake2b");
    for (std::size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(files[i].string() + " " + editedPaths[i]);
        const std::string changed = "F " + editedPaths[i] + "/properties ";
        for (auto [name, diff] :
             {std::pair{"ours", listingDiff(ourListing(AAFCompoundFile(platform::readFile(files[i]))),
                                            ourListing(AAFCompoundFile(platform::readFile(saved[i]))))},
              std::pair{"olefile", listingDiff(before[files[i]], after[saved[i]])}}) {
            SCOPED_TRACE(name);
            std::vector<std::string> lines = diffLines(diff);
            ASSERT_EQ(lines.size(), 2u) << diff.substr(0, 2000);
            EXPECT_EQ(lines[0].rfind("- " + changed, 0), 0u) << lines[0];
            EXPECT_EQ(lines[1].rfind("+ " + changed, 0), 0u) << lines[1];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, AAFSaveFidelityCorpus, ::testing::Range(0, kShards));

}  // namespace
}  // namespace tovrin::aaf
