/*
 * Checks that a source opened from a file and one built from bytes serve identical ranges, and
 * that ranges past the end are refused. The fixture writes one patterned buffer to a temporary
 * file before each test and keeps it in memory as the expected result. Copies are then checked
 * against the same buffer, through a regular file and a pipe.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "aaf/AAFError.hpp"
#include "aaf/MXFSource.hpp"
#include "platform/PlatformError.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t n) {
    Bytes bytes(n);
    // The shift term changes every 512 bytes: bytes 0 and 512 would both be 0 without it, but are
    // 0 and 1.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    return bytes;
}

class MXFSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // a test opens it.
        std::ofstream(dir_ / "f.mxf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    }
    const tovrin::testing::TempDir temp_;
    // Initialised from temp_, so it must stay declared after it.
    const fs::path dir_ = temp_.path();
    Bytes bytes_ = pattern(40000);
};

TEST_F(MXFSourceTest, FileAndMemorySourcesReadTheSameBoundedBytes) {
    auto file = MXFSource::openFile(dir_ / "f.mxf");
    auto memory = MXFSource::fromBytes(bytes_);
    for (const auto& source : {file, memory}) {
        SCOPED_TRACE(source->memory() ? "memory" : "file");
        EXPECT_EQ(source->size(), bytes_.size());
        EXPECT_EQ(source->read(1000, 3), Bytes(bytes_.begin() + 1000, bytes_.begin() + 1003));
        EXPECT_EQ(source->readUpTo(39998, 10), Bytes(bytes_.end() - 2, bytes_.end()));
        EXPECT_TRUE(source->readUpTo(40000, 10).empty());
        EXPECT_THROW(source->read(39999, 2), AAFError);
        // Offset plus length wraps to 1 here, so a bounds check that simply adds them would accept
        // the range.
        EXPECT_THROW(source->read(~std::uint64_t{0}, 2), AAFError);
    }
    EXPECT_THROW(MXFSource::openFile(dir_ / "missing"), platform::PlatformError);
    EXPECT_THROW(MXFSource::openFile(dir_), platform::PlatformError);
}

TEST_F(MXFSourceTest, CopiesRangesIntoFilesAndIntoWhatTheKernelCannotCopyTo) {
    auto file = MXFSource::openFile(dir_ / "f.mxf");
    {
        std::ofstream(dir_ / "out");
        int fd = ::open((dir_ / "out").c_str(), O_WRONLY);
        file->copyTo(fd, 100, 30000, dir_ / "out");
        ::close(fd);
        std::ifstream in(dir_ / "out", std::ios::binary);
        Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, Bytes(bytes_.begin() + 100, bytes_.begin() + 30100));
    }
    // A pipe refuses copy_file_range: the copy falls back to reads and writes.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Nothing reads until this returns, so the 20000 bytes must fit in the pipe's buffer or the
    // test hangs.
    file->copyTo(fds[1], 5, 20000, "pipe");
    ::close(fds[1]);
    Bytes got(20000);
    std::size_t done = 0;
    // A pipe may return fewer bytes than asked.
    while (done < got.size()) {
        ssize_t n = ::read(fds[0], got.data() + done, got.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    EXPECT_EQ(got, Bytes(bytes_.begin() + 5, bytes_.begin() + 20005));
    EXPECT_THROW(file->copyTo(fds[1], 39000, 2000, "pipe"), AAFError);
}

}  // namespace
}  // namespace tovrin::aaf
