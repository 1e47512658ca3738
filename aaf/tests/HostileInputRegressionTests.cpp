#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "aaf/AAFCompoundFile.hpp"
#include "aaf/tests/CompoundFileFixtures.hpp"

namespace tovrin::aaf {
namespace {

using namespace testing;

// A chain of `depth` nested storages named `name`, each the only child of
// the one before but the last, which holds `leaves` more (siblings that
// differ in their last two characters, so `name` must then be 31 long).
// With 31 three-byte characters a chain of 256 is a file of some 35 KB
// whose storage paths add up to about 3 MB, and each leaf below it adds
// 24 KB more. The file is padded to `fileBytes`, so that the share of its
// size allowed for paths can be made large; one FAT sector maps the whole
// directory, and the padding lies in no chain.
std::vector<std::uint8_t> treeOfLongNames(int depth, std::u16string name, int leaves = 0, std::size_t fileBytes = 0,
                                          int sectorSize = 512) {
    const int perSector = sectorSize / 128;
    RawCompoundFile raw(sectorSize);
    const int slots = 1 + depth + leaves;
    const int dirSectors = (slots + perSector - 1) / perSector;
    std::vector<std::uint32_t> fat{kFatSect};
    for (int i = 0; i < dirSectors; ++i) fat.push_back(i + 1 < dirSectors ? static_cast<std::uint32_t>(i + 2) : kEnd);
    raw.addFat(fat);
    for (int i = 0; i < dirSectors; ++i) raw.addSector();
    put32(raw.header, 48, 1);
    for (int sid = 0; sid < slots; ++sid) {
        RawEntry e{sid == 0 ? u"Root Entry" : name, static_cast<std::uint8_t>(sid == 0 ? 5 : 1)};
        if (sid < depth || (sid == depth && leaves > 0)) e.child = static_cast<std::uint32_t>(sid + 1);
        if (sid > depth) {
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

TEST(HostileCompoundFile, PathsOfDeepLongNamesAreBoundedByTheFileSize) {
    const int depth = AAFCompoundFile::kMaxStorageDepth;
    {
        SCOPED_TRACE("short names: listed in full");
        AAFCompoundFile file(treeOfLongNames(depth, u"Mobs-1"));
        EXPECT_EQ(file.listStorages(false).size(), static_cast<std::size_t>(depth));
    }
    {
        SCOPED_TRACE("31-character names: refused when the file is opened");
        try {
            AAFCompoundFile file(treeOfLongNames(depth, std::u16string(31, u'\u4E00')));
            ADD_FAILURE() << "no AAFCFBError thrown";
        } catch (const AAFCFBError& e) {
            EXPECT_EQ(e.errorCase(), AAFCFBError::Case::corruptDirectory);
        }
    }
}

// Some 270 MB of paths from a file of 9 MiB: within its share of the size,
// but past the ceiling every file has, so refused when it is opened.
TEST(HostileCompoundFile, PathsOfALargeFileStayBelowTheCeiling) {
    const int depth = AAFCompoundFile::kMaxStorageDepth - 1;
    const std::u16string longName(31, u'\u4E00');
    try {
        AAFCompoundFile file(treeOfLongNames(depth, longName, 11'200, std::size_t{9} << 20, 4096));
        ADD_FAILURE() << "no AAFCFBError thrown";
    } catch (const AAFCFBError& e) {
        EXPECT_EQ(e.errorCase(), AAFCFBError::Case::corruptDirectory);
    }
    // The same tree with a tenth of the leaves opens: the ceiling is what refused it.
    AAFCompoundFile file(treeOfLongNames(depth, longName, 1'120, std::size_t{9} << 20, 4096));
    EXPECT_EQ(file.storages().size(), static_cast<std::size_t>(depth + 1'120));
}

}  // namespace
}  // namespace tovrin::aaf
