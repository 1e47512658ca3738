#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tovrin::aaf
