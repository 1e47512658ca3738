/*
 * Loads sample AAF files, saves them without a change and checks that the content survives. One
 * test stays within our own code: it compares listings, decoded objects and the bytes of a second
 * save. The other compares our listing with those of outside readers, on the original and on the
 * saved copy. The sample files are read only; saved copies live in memory or in a temporary
 * directory.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "aaf/AAFCFBBackend.hpp"
#include "aaf/tests/CompoundFileFixtures.hpp"
#include "aaf/tests/CompoundFileOracle.hpp"
#include "platform/FileIO.hpp"
#include "testing/Samples.hpp"

namespace tovrin::aaf {
namespace {

using namespace testing;
namespace fs = std::filesystem;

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
        // The trailing space ends the stream name, so a longer name that begins the same way does
        // not match. The 11 characters kept are "/properties" without that space.
        std::size_t properties = line.find("/properties ");
        kept += (properties == std::string::npos ? line : line.substr(0, properties + 11)) + "\n";
        start = end + 1;
    }
    return kept;
}

void expectSameObjects(const AAFObjectMap& before, const AAFObjectMap& after) {
    // Equal sizes, together with each earlier path being found again, prove that the two maps have
    // the same keys; an added object fails here.
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [path, object] : before) {
        SCOPED_TRACE(path);
        auto it = after.find(path);
        // Must end the function on a missing path, since the lines below dereference the iterator.
        ASSERT_NE(it, after.end());
        EXPECT_EQ(it->second.classID, object.classID);
        EXPECT_EQ(it->second.childPaths, object.childPaths);
        EXPECT_EQ(it->second.streams, object.streams);
        EXPECT_TRUE(it->second.properties == object.properties);
    }
}

void opensAndSavesUnchanged(const fs::path& path) {
    AAFCFBBackend backend(platform::readFile(path));
    AAFObjectMap objects = backend.loadObjects();
    // With hardly anything loaded, the comparisons below would pass without showing much.
    EXPECT_GT(objects.size(), 1u);

    std::vector<std::uint8_t> saved = backend.serialize(objects);
    AAFCFBBackend reopened(saved);
    EXPECT_EQ(reopened.compound().sectorSize(), backend.compound().sectorSize());
    EXPECT_EQ(reopened.rootClassID(), backend.rootClassID());
    // The "properties" bytes may differ after a save, so they are left out here; their decoded
    // values are compared through the objects instead.
    EXPECT_EQ(listingDiff(rawStreamListing(backend.compound()), rawStreamListing(reopened.compound())), "");
    expectSameObjects(objects, reopened.loadObjects());
    // Starts from the reopened file but with the first object map, so the output must not depend
    // on which of the two files it was written from.
    EXPECT_EQ(saved, reopened.serialize(objects)) << "a second save gives the same bytes";
}

void outsideReadersAgreeBeforeAndAfterASave(const fs::path& path) {
    AAFCFBBackend backend(platform::readFile(path));
    // Here the full listing is compared, sizes and bytes of the "properties" streams included,
    // because both readers look at the same file.
    EXPECT_EQ(listingDiff(ourListing(backend.compound()), oracleListing("olefile", path)), "");

    std::vector<std::uint8_t> saved = backend.serialize(backend.loadObjects());
    // Must stay in scope until the outside readers are done, as the saved copy lies inside it.
    const tovrin::testing::TempDir dir;
    fs::path out = writeTemp(dir, saved, path.filename().string());
    std::string listing = ourListing(AAFCompoundFile(saved));
    EXPECT_EQ(listingDiff(listing, oracleListing("olefile", out)), "");
    EXPECT_EQ(listingDiff(listing, oracleListing("gsf", out)), "");
    // mediainfo names some AAF files by the essence it finds in them; the
    // ones it knows as AAF must stay AAF.
    if (mediainfoFormat(path) == "AAF") {
        EXPECT_EQ(mediainfoFormat(out), "AAF");
    }
}

TEST(CompoundFileSamples, EveryFileOpensAndSavesUnchanged) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", tovrin::testing::withExtension({".aaf"}));
    for (const fs::path& path : samples.files) {
        SCOPED_TRACE(path.string());
        opensAndSavesUnchanged(path);
    }
}

// The outside readers take most of the time: in shards.
class CompoundFileReaderSamples : public ::testing::TestWithParam<int> {};

TEST_P(CompoundFileReaderSamples, OutsideReadersAgreeBeforeAndAfterASave) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", tovrin::testing::withExtension({".aaf"}));
    // Each test parameter takes one share of the samples, so a sample is covered only if its shard
    // is among the instantiated values.
    for (const fs::path& path : tovrin::testing::shardOf(samples, GetParam())) {
        SCOPED_TRACE(path.string());
        outsideReadersAgreeBeforeAndAfterASave(path);
    }
}

// Range leaves out its end, so the shards run from 0 to kSampleShards - 1.
INSTANTIATE_TEST_SUITE_P(Shard, CompoundFileReaderSamples, ::testing::Range(0, tovrin::testing::kSampleShards));

}  // namespace
}  // namespace tovrin::aaf
