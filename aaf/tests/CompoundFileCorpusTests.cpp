#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "aaf/AAFCFBBackend.hpp"
#include "aaf/tests/CompoundFileFixtures.hpp"
#include "aaf/tests/CompoundFileOracle.hpp"
#include "platform/FileIO.hpp"

namespace tovrin::aaf {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Every *.aaf below $TOVRIN_SAMPLES/aaf/; none when the variable is unset.
std::optional<std::vector<fs::path>> corpusFiles() {
    const char* root = std::getenv("TOVRIN_SAMPLES");
    if (!root || !*root) return std::nullopt;
    std::vector<fs::path> files;
    fs::path folder = fs::path(root) / "aaf";
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".aaf") files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Our listing with the "properties" streams, which a save re-encodes, shown
// without their size and bytes.
std::string rawStreamListing(const AAFCompoundFile& file) {
    std::string listing = ourListing(file);
    std::string kept;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(start, end - start);
        std::size_t properties = line.find("/properties ");
        kept += (properties == std::string::npos ? line : line.substr(0, properties + 11)) + "\n";
        start = end + 1;
    }
    return kept;
}

void expectSameObjects(const AAFObjectMap& before, const AAFObjectMap& after) {
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [path, object] : before) {
        SCOPED_TRACE(path);
        auto it = after.find(path);
        ASSERT_NE(it, after.end());
        EXPECT_EQ(it->second.classID, object.classID);
        EXPECT_EQ(it->second.childPaths, object.childPaths);
        EXPECT_EQ(it->second.streams, object.streams);
        EXPECT_TRUE(it->second.properties == object.properties);
    }
}

TEST(CompoundFileCorpus, SamplesArePresent) {
    auto files = corpusFiles();
    if (!files) GTEST_SKIP() << "TOVRIN_SAMPLES is not set";
    EXPECT_FALSE(files->empty()) << "no .aaf files below $TOVRIN_SAMPLES/aaf";
}

// One test per sample file, so that each runs within its own time limit.
class CompoundFileCorpusFile : public ::testing::TestWithParam<fs::path> {};

TEST_P(CompoundFileCorpusFile, OpensAndSavesUnchanged) {
    AAFCFBBackend backend(platform::readFile(GetParam()));
    AAFObjectMap objects = backend.loadObjects();
    EXPECT_GT(objects.size(), 1u);

    std::vector<std::uint8_t> saved = backend.serialize(objects);
    AAFCFBBackend reopened(saved);
    EXPECT_EQ(reopened.compound().sectorSize(), backend.compound().sectorSize());
    EXPECT_EQ(reopened.rootClassID(), backend.rootClassID());
    EXPECT_EQ(listingDiff(rawStreamListing(backend.compound()), rawStreamListing(reopened.compound())), "");
    expectSameObjects(objects, reopened.loadObjects());
    EXPECT_EQ(saved, reopened.serialize(objects)) << "a second save gives the same bytes";
}

TEST_P(CompoundFileCorpusFile, OutsideReadersAgreeBeforeAndAfterASave) {
    const fs::path& path = GetParam();
    AAFCFBBackend backend(platform::readFile(path));
    EXPECT_EQ(listingDiff(ourListing(backend.compound()), oracleListing("olefile", path)), "");

    std::vector<std::uint8_t> saved = backend.serialize(backend.loadObjects());
    fs::path out = writeTemp(saved, path.filename().string());
    std::string listing = ourListing(AAFCompoundFile(saved));
    EXPECT_EQ(listingDiff(listing, oracleListing("olefile", out)), "");
    EXPECT_EQ(listingDiff(listing, oracleListing("gsf", out)), "");
    // mediainfo names some AAF files by the essence it finds in them; the
    // ones it knows as AAF must stay AAF.
    if (mediainfoFormat(path) == "AAF") {
        EXPECT_EQ(mediainfoFormat(out), "AAF");
    }
    fs::remove(out);
}

std::string testName(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = std::to_string(info.index) + "_";
    for (char c : info.param.stem().string()) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Samples, CompoundFileCorpusFile,
                         ::testing::ValuesIn(corpusFiles().value_or(std::vector<fs::path>{})), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CompoundFileCorpusFile);

}  // namespace
}  // namespace tovrin::aaf
