/*
 * Tests the helpers that other tests rely on: sample discovery, byte comparison, temporary folders
 * and fuzz seed declarations. The discovery tests build their own small folder tree or list, so
 * they do not depend on real samples being installed. Where the environment matters, a scoped
 * object swaps the variable and restores it at the end of the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "testing/Bytes.hpp"
#include "testing/FuzzSeeds.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::testing {
namespace {

namespace fs = std::filesystem;

// Sets TOVRIN_SAMPLES for one test and puts the old value back.
class ScopedSamplesVariable {
public:
    // A null value removes the variable for the life of the object.
    explicit ScopedSamplesVariable(const char* value) {
        // The old text is copied before setenv or unsetenv can invalidate the pointer.
        if (const char* old = std::getenv("TOVRIN_SAMPLES")) old_ = old;
        if (value)
            setenv("TOVRIN_SAMPLES", value, 1);
        else
            unsetenv("TOVRIN_SAMPLES");
    }
    ~ScopedSamplesVariable() {
        if (old_)
            setenv("TOVRIN_SAMPLES", old_->c_str(), 1);
        else
            unsetenv("TOVRIN_SAMPLES");
    }

private:
    // Empty when the variable did not exist, which is kept distinct from a variable set to empty
    // text.
    std::optional<std::string> old_;
};

// Creates missing parent folders first, since an ofstream does not make them.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(SampleDiscovery, ReadsTheVariableWhenCalledAndWalksFoldersRecursively) {
    TempDir root;
    touch(root / "edl/b.EDL");
    touch(root / "edl/nested/a.edl");
    touch(root / "edl/notes.txt");
    fs::create_directories(root / "xmeml");
    // Declared after root, so it is destroyed first and the variable stops naming the folder
    // before that folder is removed.
    ScopedSamplesVariable variable(root.path().c_str());

    const auto all = findSamples("edl");
    ASSERT_EQ(all.status, SampleSet::Status::found);
    EXPECT_EQ(all.files.size(), 3u);

    const auto edl = findSamples("edl", withExtension({".edl"}));
    ASSERT_EQ(edl.files.size(), 2u);
    // Whole paths are sorted, not file names: "edl/b.EDL" comes before "edl/nested/a.edl" because
    // b sorts before n.
    EXPECT_EQ(edl.files[0].filename(), "b.EDL");
    EXPECT_EQ(edl.files[1].filename(), "a.edl");

    // This folder exists but is empty, while "mxf" below was never made, so the two statuses must
    // differ.
    EXPECT_EQ(findSamples("xmeml").status, SampleSet::Status::noFiles);
    EXPECT_EQ(findSamples("mxf").status, SampleSet::Status::missingFolder);
}

TEST(SampleDiscovery, UnsetVariableMeansSkip) {
    ScopedSamplesVariable variable(nullptr);
    const auto set = findSamples("avb");
    EXPECT_EQ(set.status, SampleSet::Status::unset);
    EXPECT_EQ(set.message(), kSamplesUnsetText);
}

TEST(SampleDiscovery, ShardsTakeEveryFileOnceInOrder) {
    SampleSet set;
    // 3 * 8 + 2 = 26 files: shards 0 and 1 get four, the other six get three.
    for (int i = 0; i < 3 * kSampleShards + 2; ++i) set.files.push_back("f" + std::to_string(i));
    std::vector<fs::path> seen;
    for (int shard = 0; shard < kSampleShards; ++shard) {
        const auto files = shardOf(set, shard);
        EXPECT_EQ(files.size(), shard < 2 ? 4u : 3u) << shard;
        // Order is judged by place in set.files, because as text "f10" would sort before "f2".
        EXPECT_TRUE(std::is_sorted(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) {
            return std::find(set.files.begin(), set.files.end(), a) < std::find(set.files.begin(), set.files.end(), b);
        }));
        seen.insert(seen.end(), files.begin(), files.end());
    }
    // The shards were joined one after another, so both lists are sorted before they are compared;
    // a lost or repeated file would still show.
    std::sort(seen.begin(), seen.end());
    std::vector<fs::path> all = set.files;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(seen, all);
}

TEST(ByteComparison, NamesTheFirstDifferingOffset) {
    std::vector<std::uint8_t> a(40, 0x11), b(40, 0x11);
    EXPECT_TRUE(bytesEqual(a, b));
    EXPECT_EQ(firstDifference(a, b), std::nullopt);
    b[20] = 0x22;
    EXPECT_EQ(firstDifference(a, b), 20u);
    const auto result = bytesEqual(a, b);
    ASSERT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("offset 20 (0x14)"), std::string::npos) << result.message();
    // Cuts off the changed byte, leaving b a pure prefix of a; the difference is now the missing
    // byte at 20.
    b.resize(20);
    EXPECT_NE(std::string(bytesEqual(a, b).message()).find("offset 20"), std::string::npos);
    EXPECT_EQ(firstDifference(b, a), 20u) << "a prefix differs where it ends";
}

TEST(TemporaryFolder, RemovesEvenWhatWasMadeUnreadable) {
    fs::path kept;
    {
        TempDir dir;
        kept = dir.path();
        fs::create_directories(dir / "locked/inner");
        touch(dir / "locked/inner/file");
        // Without the read bit an ordinary user cannot list the folder, so removal depends on the
        // destructor restoring it.
        fs::permissions(dir / "locked", fs::perms::owner_write | fs::perms::owner_exec);
    }
    EXPECT_FALSE(fs::exists(kept));
}

// The macro supplies the function head; this body becomes the write() that the next test calls.
// The second seed is deliberately empty.
TOVRIN_FUZZ_SEEDS(example_target, two_seeds) {
    return {{"first", {1, 2}}, {"second", {}}};
}

TEST(FuzzSeedDeclarations, AreListedWithTheirTargetAndWriteTheirSeeds) {
    const auto& sources = fuzzSeedSources();
    // Looked up by name, so the test does not depend on the entry's place in the list.
    const auto it = std::find_if(sources.begin(), sources.end(),
                                 [](const FuzzSeedSource& source) { return source.name == "two_seeds"; });
    ASSERT_NE(it, sources.end());
    EXPECT_EQ(it->target, "example_target");
    const auto seeds = it->write();
    ASSERT_EQ(seeds.size(), 2u);
    EXPECT_EQ(seeds[0].name, "first");
    EXPECT_EQ(seeds[0].bytes, (std::vector<std::uint8_t>{1, 2}));
}

}  // namespace
}  // namespace tovrin::testing
