// The synthetic bins decode as the other tests assume.
#include <gtest/gtest.h>

#include "Tovrin/model/BinAccess.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin::test {

TEST(BinFixture, ReelBinDecodesEveryObject) {
    auto bin = avb::Kelmar::parse(binBytes(reelObjects(), reelRoot));
    // An ASSERT, because the lookups below go by object number and mean nothing if the bin holds a
    // different set.
    ASSERT_EQ(bin->header().numObjects, 12u);
    EXPECT_EQ(bin->header().rootIndex, reelRoot);
    for (const auto& object : bin->chunks()) EXPECT_FALSE(object.decodeFailed) << object.index << " " << object.classId;
    EXPECT_EQ(BinAccess::classCode(*BinAccess::object(*bin, reelComposition)), "CMPO");
    // Track rows count from 0, so index 1 is the second and last track; index 2 is past the end
    // and must give null.
    ASSERT_NE(BinAccess::trackRow(*bin, reelComposition, 1), nullptr);
    EXPECT_EQ(BinAccess::trackRow(*bin, reelComposition, 2), nullptr);
    EXPECT_EQ(BinAccess::trackChildren(*bin, reelComposition, 0), (std::vector<std::uint32_t>{7}));
}

}  // namespace tovrin::test
