#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "aaf/AAFCompoundFile.hpp"
#include "aaf/tests/CompoundFileFixtures.hpp"

namespace tovrin::aaf {
namespace {

using namespace testing;

// A chain of nested storages, each the only child of the one before, every
// name 31 three-byte characters long: a file of some 35 KB whose storage
// paths would add up to about 3 MB, and a thousand such chains to gigabytes.
std::vector<std::uint8_t> deepChainOfLongNames(int depth, std::u16string name) {
    RawCompoundFile raw;
    const int slots = depth + 1;
    const int dirSectors = (slots + 3) / 4;
    std::vector<std::uint32_t> fat{kFatSect};
    std::vector<std::uint32_t> dirs;
    for (int i = 0; i < dirSectors; ++i) {
        dirs.push_back(static_cast<std::uint32_t>(i + 1));
        fat.push_back(i + 1 < dirSectors ? static_cast<std::uint32_t>(i + 2) : kEnd);
    }
    raw.addFat(fat);
    for (int i = 0; i < dirSectors; ++i) raw.addSector();
    put32(raw.header, 48, 1);
    for (int sid = 0; sid < slots; ++sid) {
        RawEntry e{sid == 0 ? u"Root Entry" : name, static_cast<std::uint8_t>(sid == 0 ? 5 : 1)};
        if (sid + 1 < slots) e.child = static_cast<std::uint32_t>(sid + 1);
        raw.putEntry(dirs[sid / 4], sid % 4, e);
    }
    return raw.bytes();
}

TEST(HostileCompoundFile, PathsOfDeepLongNamesAreBoundedByTheFileSize) {
    const int depth = AAFCompoundFile::kMaxStorageDepth;
    {
        SCOPED_TRACE("short names: listed in full");
        AAFCompoundFile file(deepChainOfLongNames(depth, u"Mobs-1"));
        EXPECT_EQ(file.listStorages(false).size(), static_cast<std::size_t>(depth));
    }
    {
        SCOPED_TRACE("31-character names: refused when the file is opened");
        try {
            AAFCompoundFile file(deepChainOfLongNames(depth, std::u16string(31, u'\u4E00')));
            ADD_FAILURE() << "no AAFCFBError thrown";
        } catch (const AAFCFBError& e) {
            EXPECT_EQ(e.errorCase(), AAFCFBError::Case::corruptDirectory);
        }
    }
}

// A chain of `depth` storages of 31-character names whose last holds
// `leaves` more such storages, each with a path of some 24 KB, and a file
// padded to `fileBytes`, so that the share of its size allowed for paths
// does not refuse it first. 4096-byte sectors: one FAT sector maps the
// whole directory, and the padding after it lies in no chain.
std::vector<std::uint8_t> wideBottomOfLongNames(int depth, int leaves, std::size_t fileBytes) {
    constexpr int perSector = 4096 / 128;
    RawCompoundFile raw(4096);
    const int slots = 1 + depth + leaves;
    const int dirSectors = (slots + perSector - 1) / perSector;
    std::vector<std::uint32_t> fat{kFatSect};
    for (int i = 0; i < dirSectors; ++i) fat.push_back(i + 1 < dirSectors ? static_cast<std::uint32_t>(i + 2) : kEnd);
    raw.addFat(fat);
    for (int i = 0; i < dirSectors; ++i) raw.addSector();
    put32(raw.header, 48, 1);
    const std::u16string chainName(31, u'\u4E00');
    for (int sid = 0; sid < slots; ++sid) {
        RawEntry e{chainName, 1};
        if (sid == 0) e = RawEntry{u"Root Entry", 5};
        if (sid < depth) e.child = static_cast<std::uint32_t>(sid + 1);
        if (sid == depth) e.child = static_cast<std::uint32_t>(depth + 1);
        if (sid > depth) {
            // Siblings differ in their last two characters, each of three UTF-8 bytes.
            const int leaf = sid - depth - 1;
            e.name[29] = static_cast<char16_t>(u'\u4E00' + leaf / 256);
            e.name[30] = static_cast<char16_t>(u'\u4E00' + leaf % 256);
            if (sid + 1 < slots) e.right = static_cast<std::uint32_t>(sid + 1);
        }
        raw.putEntry(static_cast<std::uint32_t>(1 + sid / perSector), sid % perSector, e);
    }
    std::vector<std::uint8_t> bytes = raw.bytes();
    bytes.resize(std::max(bytes.size(), fileBytes), 0);
    return bytes;
}

// Some 270 MB of paths from a file of 9 MiB: within its share of the size,
// but past the ceiling every file has, so refused when it is opened.
TEST(HostileCompoundFile, PathsOfALargeFileStayBelowTheCeiling) {
    const int depth = AAFCompoundFile::kMaxStorageDepth - 1;
    try {
        AAFCompoundFile file(wideBottomOfLongNames(depth, 11'200, std::size_t{9} << 20));
        ADD_FAILURE() << "no AAFCFBError thrown";
    } catch (const AAFCFBError& e) {
        EXPECT_EQ(e.errorCase(), AAFCFBError::Case::corruptDirectory);
    }
    // The same tree with a tenth of the leaves opens: the ceiling is what refused it.
    AAFCompoundFile file(wideBottomOfLongNames(depth, 1'120, std::size_t{9} << 20));
    EXPECT_EQ(file.storages().size(), static_cast<std::size_t>(depth + 1'120));
}

}  // namespace
}  // namespace tovrin::aaf
