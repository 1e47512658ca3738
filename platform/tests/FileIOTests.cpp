#include <csignal>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/FileIO.hpp"
#include "platform/PlatformError.hpp"
#include "testing/TempDir.hpp"

namespace fs = std::filesystem;
using tovrin::platform::PlatformError;

namespace {

class TempFolder : public ::testing::Test {
protected:
    const tovrin::testing::TempDir temp_;
    const fs::path dir_ = temp_.path();
};

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::size_t entryCount(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Makes every write past `limit` bytes fail with EFBIG while it lives, so a
// save fails half-way like it would on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

}  // namespace

TEST_F(TempFolder, ReadsWholeFileAndPrefix) {
    std::string text(300000, 'x');
    text[299999] = 'y';
    writeText(dir_ / "a.bin", text);
    EXPECT_EQ(tovrin::platform::readFile(dir_ / "a.bin"), bytes(text));
    EXPECT_EQ(tovrin::platform::readFilePrefix(dir_ / "a.bin", 3), bytes("xxx"));
    writeText(dir_ / "empty.bin", "");
    EXPECT_TRUE(tovrin::platform::readFile(dir_ / "empty.bin").empty());
}

TEST_F(TempFolder, RefusesFifosAndDevicesWithoutBlocking) {
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    EXPECT_THROW(tovrin::platform::readFilePrefix(dir_ / "pipe", 12), PlatformError);
    EXPECT_THROW(tovrin::platform::readFile(fs::path("/dev/zero")), PlatformError);
}

TEST_F(TempFolder, ReadErrorsNameThePath) {
    try {
        tovrin::platform::readFile(dir_ / "missing.avb");
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.kind(), PlatformError::Kind::io);
        EXPECT_NE(std::string(e.what()).find("missing.avb"), std::string::npos) << e.what();
    }
    EXPECT_THROW(tovrin::platform::readFile(dir_), PlatformError);
}

TEST_F(TempFolder, AtomicWriteReplacesAndKeepsMode) {
    fs::path target = dir_ / "bin.avb";
    writeText(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    tovrin::platform::writeFileAtomically(target, bytes("new content"));
    EXPECT_EQ(tovrin::platform::readFile(target), bytes("new content"));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entryCount(dir_), 1u);
}

TEST_F(TempFolder, AtomicWriteThroughLinkReplacesItsTarget) {
    fs::path real = dir_ / "real.avb";
    fs::path link = dir_ / "link.avb";
    writeText(real, "old");
    fs::create_symlink(real, link);
    tovrin::platform::writeFileAtomically(link, bytes("new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(tovrin::platform::readFile(real), bytes("new"));
}

TEST_F(TempFolder, FailedAtomicWriteLeavesOldFileAndNoTemporary) {
    fs::path target = dir_ / "bin.avb";
    writeText(target, "old");
    {
        FileSizeLimit limit(1024);
        std::vector<std::uint8_t> big(64 * 1024, 0xAB);
        EXPECT_THROW(tovrin::platform::writeFileAtomically(target, big), PlatformError);
    }
    EXPECT_EQ(tovrin::platform::readFile(target), bytes("old"));
    EXPECT_EQ(entryCount(dir_), 1u);
}

TEST_F(TempFolder, AtomicWriteIntoMissingFolderFails) {
    EXPECT_THROW(tovrin::platform::writeFileAtomically(dir_ / "no" / "bin.avb", bytes("x")), PlatformError);
}

TEST_F(TempFolder, MoveAsideNeverReplaces) {
    fs::path from = dir_ / "bin.avb";
    fs::path to = dir_ / "bin_old.avb";
    writeText(from, "current");
    writeText(to, "older backup");
    try {
        tovrin::platform::moveAside(from, to);
        FAIL() << "replaced an existing file";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.kind(), PlatformError::Kind::exists);
    }
    EXPECT_EQ(tovrin::platform::readFile(to), bytes("older backup"));
    EXPECT_EQ(tovrin::platform::readFile(from), bytes("current"));

    fs::remove(to);
    tovrin::platform::moveAside(from, to);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(tovrin::platform::readFile(to), bytes("current"));
}
