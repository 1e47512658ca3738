#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "aaf/AAFChildPaths.hpp"

namespace tovrin::aaf {
namespace {

std::vector<std::string> strings(const AAFChildPaths& paths) {
    return {paths.begin(), paths.end()};
}

// A list built a path at a time agrees with a vector after every step, as
// its block grows (paths of every size, empty ones too), and copies and
// moves of it stay whole and apart from it.
TEST(ChildPaths, AgreesWithAVectorAsItGrowsAndIsCopied) {
    AAFChildPaths paths;
    std::vector<std::string> expected;
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(paths.begin(), paths.end());
    for (int i = 0; i < 300; ++i) {
        const std::string path = i % 7 == 0 ? std::string() : "/Mobs-1901{" + std::string(i % 97, 'a') + "}";
        paths.push_back(path);
        expected.push_back(path);
        ASSERT_EQ(strings(paths), expected) << i;
        ASSERT_EQ(paths.back(), path);
    }
    EXPECT_EQ(paths.front(), expected.front());
    EXPECT_EQ(std::vector<std::string>(paths.rbegin(), paths.rend()),
              std::vector<std::string>(expected.rbegin(), expected.rend()));

    AAFChildPaths copy = paths;
    AAFChildPaths assigned;
    assigned = paths;
    paths.push_back("/after");
    paths.clear();
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(assigned, copy);
    copy.push_back("/more");
    EXPECT_EQ(copy.size(), expected.size() + 1);
    EXPECT_EQ(copy.back(), "/more");
    EXPECT_EQ(assigned, expected);

    AAFChildPaths moved = std::move(assigned);
    EXPECT_EQ(moved, expected);
    EXPECT_FALSE(moved == copy);
}

// A writer fills exactly the room it made, each path through its entry as
// well as by index, and refuses a path past it without breaking the list.
TEST(ChildPaths, WriterFillsTheRoomItMadeAndNoMore) {
    AAFChildPaths paths{"/old"};
    AAFChildPaths::Writer writer(paths, 2, 7);
    EXPECT_TRUE(paths.empty());
    std::string("/A/b").copy(writer.append(4), 4);
    const AAFChildPaths::Entry* first = writer.last();
    writer.append(std::string_view("/C/"));
    EXPECT_THROW(writer.append(0), std::length_error);
    EXPECT_EQ(paths, (std::vector<std::string>{"/A/b", "/C/"}));
    EXPECT_EQ(first->path(), "/A/b");
    EXPECT_EQ(writer.last()->path(), "/C/");
    // A copied block needs no fixing: entries count from themselves.
    const AAFChildPaths copy = paths;
    paths.clear();
    EXPECT_EQ(copy, (std::vector<std::string>{"/A/b", "/C/"}));

    AAFChildPaths tightList;
    AAFChildPaths::Writer tight(tightList, 2, 3);
    tight.append(std::string_view("/ab"));
    EXPECT_THROW(tight.append(std::string_view("/")), std::length_error);
    EXPECT_EQ(tightList, (std::vector<std::string>{"/ab"}));
}

// The 32-bit block: header, 8-byte entries and bytes together within 4 GiB.
TEST(ChildPaths, FitsOnlyWhatThirtyTwoBitOffsetsReach) {
    constexpr std::size_t limit = 0xFFFFFFFFu;
    constexpr std::size_t header = 16;
    struct Case {
        std::size_t count;
        std::size_t bytes;
        bool fits;
    };
    for (const Case& c :
         {Case{0, 0, true}, Case{2, 7, true}, Case{1, limit - header - 8, true}, Case{1, limit - header - 7, false},
          Case{(limit - header) / 8, 0, true}, Case{(limit - header) / 8 + 1, 0, false},
          Case{0, std::size_t{1} << 40, false}, Case{std::size_t{1} << 62, 0, false}}) {
        EXPECT_EQ(AAFChildPaths::fits(c.count, c.bytes), c.fits) << c.count << " paths, " << c.bytes << " bytes";
    }
}

}  // namespace
}  // namespace tovrin::aaf
