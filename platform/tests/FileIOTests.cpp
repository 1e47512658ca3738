/*
 * Exercises reading, atomic saving, moving aside and range copying on real files, pipes, devices
 * and /proc entries, so it needs Linux. The base fixture provides a temporary folder, and the
 * helpers bring about conditions that are hard to meet by chance: a write that fails half-way, a
 * process bound by mode bits, a changed modification time. The derived fixture adds a source file
 * with a known word in its middle, to check what an already open file reads and reports once its
 * path is cut short, touched or replaced.
 */
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileIO.hpp"
#include "platform/PlatformError.hpp"
#include "testing/TempDir.hpp"

namespace fs = std::filesystem;
using tovrin::platform::PlatformError;

namespace {

class TempFolder : public ::testing::Test {
protected:
    const tovrin::testing::TempDir temp_;
    // Initialised from temp_, so it must stay declared after it.
    const fs::path dir_ = temp_.path();
};

void writeText(const fs::path& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // the code under test opens it.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Hidden entries count as well, so a temporary file left behind by a save shows up.
std::size_t entryCount(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Makes every write past `limit` bytes fail with EFBIG while it lives, so a
// save fails half-way like it would on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        // By default SIGXFSZ ends the process; once it is ignored, the write returns EFBIG
        // instead. It stays ignored after this object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

// Runs `step` as a user without privileges when the tests run as root (root
// ignores mode bits), in a child process; otherwise runs it here. The step's
// outcome: 0 when it returned, 1 when it threw PlatformError.
int runUnprivileged(const std::function<void()>& step) {
    const auto outcome = [&] {
        try {
            step();
            return 0;
        } catch (const PlatformError&) {
            return 1;
        }
    };
    if (geteuid() != 0) return outcome();
    const pid_t child = fork();
    if (child == 0) {
        const gid_t nobody = 65534;
        // The groups go before the user, because after setuid the process may no longer change
        // them. Exit code 3 keeps a failure here apart from the step's outcomes 0 and 1.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
        // _exit runs no destructors or exit handlers, so the fixture copied by fork is not torn
        // down in the child while the parent still uses the folder.
        _exit(outcome());
    }
    int status = 0;
    // A failed fork is tested first, since waitpid with -1 would wait for just any child. A child
    // ended by a signal also gives -1, which matches neither outcome.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST_F(TempFolder, ReadsAtExactSizeWithoutGrowingTheBuffer) {
    for (std::size_t size : {std::size_t(1), std::size_t(4096), std::size_t(65536), std::size_t(300001)}) {
        SCOPED_TRACE(size);
        writeText(dir_ / "a.bin", std::string(size, 'z'));
        const std::vector<std::uint8_t> whole = tovrin::platform::readFile(dir_ / "a.bin");
        EXPECT_EQ(whole.size(), size);
        EXPECT_EQ(whole.capacity(), size) << "the buffer was reallocated past the file's size";
        // A limit above the file's size must not enlarge the buffer: the room follows the smaller
        // of the two.
        EXPECT_EQ(tovrin::platform::readFilePrefix(dir_ / "a.bin", size + 10).capacity(), size);
    }
    // A file whose size the system reports as 0 is still read whole.
    const std::vector<std::uint8_t> status = tovrin::platform::readFile("/proc/self/status");
    EXPECT_NE(std::string(status.begin(), status.end()).find("VmHWM"), std::string::npos);
}

TEST_F(TempFolder, ReadsWholeFileAndPrefix) {
    std::string text(300000, 'x');
    // A last byte unlike the rest makes a lost or misplaced tail visible.
    text[299999] = 'y';
    writeText(dir_ / "a.bin", text);
    EXPECT_EQ(tovrin::platform::readFile(dir_ / "a.bin"), bytes(text));
    EXPECT_EQ(tovrin::platform::readFilePrefix(dir_ / "a.bin", 3), bytes("xxx"));
    writeText(dir_ / "empty.bin", "");
    EXPECT_TRUE(tovrin::platform::readFile(dir_ / "empty.bin").empty());
}

TEST_F(TempFolder, ReadsIntoAnUnfilledBufferWhatReadFileReads) {
    const auto read = [](const fs::path& path) {
        const tovrin::platform::FileBytes whole = tovrin::platform::readFileBytes(path);
        return std::string(whole.span().begin(), whole.span().end());
    };
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(4096), std::size_t(300001)}) {
        SCOPED_TRACE(size);
        std::string text(size, 'z');
        if (size > 0) text.back() = 'y';
        writeText(dir_ / "a.bin", text);
        EXPECT_EQ(read(dir_ / "a.bin"), text);
    }
    // Sizes the system reports as 0: the buffer grows, by the probe and then
    // by larger steps, and keeps what it already holds.
    const std::vector<std::uint8_t> cmdline = tovrin::platform::readFile("/proc/self/cmdline");
    // The command line stays the same between two reads, so the results can be compared whole. The
    // memory map below may change from one read to the next and is checked only by what it must
    // contain.
    EXPECT_EQ(read("/proc/self/cmdline"), std::string(cmdline.begin(), cmdline.end()));
    const std::string maps = read("/proc/self/maps");
    EXPECT_GT(maps.size(), 4096u);
    // The first and last match agree only if the entry appears once; a block stored twice while
    // the buffer grew could repeat it.
    EXPECT_EQ(maps.rfind("[stack]"), maps.find("[stack]"));
    EXPECT_NE(maps.find("[stack]"), std::string::npos);
    // The executable and the stack stand in different parts of the listing, so finding both shows
    // that growing kept the earlier bytes.
    EXPECT_NE(maps.find(fs::read_symlink("/proc/self/exe").string()), std::string::npos);

    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    for (const fs::path& refused : {dir_ / "missing.avb", dir_, dir_ / "pipe", fs::path("/dev/zero")}) {
        SCOPED_TRACE(refused);
        // Filled by readFile, so both readers must refuse with the same message. If readFile did
        // not throw, the text would stay empty and be compared as such.
        std::string expected;
        try {
            tovrin::platform::readFile(refused);
        } catch (const PlatformError& e) {
            expected = e.what();
        }
        try {
            tovrin::platform::readFileBytes(refused);
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.kind(), PlatformError::Kind::io);
            EXPECT_EQ(e.what(), expected);
        }
    }
}

TEST_F(TempFolder, ReadsInBlocks) {
    std::string text(300001, 'x');
    text[300000] = 'y';
    writeText(dir_ / "a.bin", text);
    std::vector<std::uint8_t> block(65536);
    std::vector<std::size_t> parts;
    std::vector<std::uint8_t> whole;
    EXPECT_TRUE(tovrin::platform::readFileInBlocks(dir_ / "a.bin", block, [&](std::span<const std::uint8_t> part) {
        parts.push_back(part.size());
        whole.insert(whole.end(), part.begin(), part.end());
        return true;
    }));
    EXPECT_EQ(whole, bytes(text));
    // 4 * 65536 = 262144, which leaves 37857 of the 300001 bytes for the last part.
    EXPECT_EQ(parts, (std::vector<std::size_t>{65536, 65536, 65536, 65536, 37857}));
    // A refused part ends the reading there, the last part included.
    for (const std::size_t stopAt : {1, 5}) {
        parts.clear();
        EXPECT_FALSE(tovrin::platform::readFileInBlocks(dir_ / "a.bin", block, [&](auto part) {
            parts.push_back(part.size());
            // With stopAt 1 the first part is refused, as 1 < 1 is false. With 5 it is the last
            // part, so the call returns false although every byte was delivered.
            return parts.size() < stopAt;
        }));
        EXPECT_EQ(parts.size(), stopAt);
    }
    writeText(dir_ / "empty.bin", "");
    parts.clear();
    EXPECT_TRUE(tovrin::platform::readFileInBlocks(dir_ / "empty.bin", block, [&](auto part) {
        parts.push_back(part.size());
        return true;
    }));
    // An empty file succeeds without a call, rather than handing over an empty part.
    EXPECT_TRUE(parts.empty());
    const auto ignore = [](std::span<const std::uint8_t>) { return true; };
    EXPECT_THROW(tovrin::platform::readFileInBlocks(dir_ / "missing.bin", block, ignore), PlatformError);
    EXPECT_THROW(tovrin::platform::readFileInBlocks(dir_, block, ignore), PlatformError);
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    EXPECT_THROW(tovrin::platform::readFileInBlocks(dir_ / "pipe", block, ignore), PlatformError);
}

TEST_F(TempFolder, RefusesFifosAndDevicesWithoutBlocking) {
    // Nobody opens the pipe for writing, so a plain blocking open for reading would hang the test
    // instead of failing it. /dev/zero has no end, so it has to be refused rather than read
    // through.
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
    // Linux lets a folder be opened read-only, so refusing one takes more than a failed open.
    EXPECT_THROW(tovrin::platform::readFile(dir_), PlatformError);
}

TEST_F(TempFolder, AtomicWriteReplacesAndKeepsMode) {
    fs::path target = dir_ / "bin.avb";
    writeText(target, "old");
    // chmod is not subject to the umask, so the mode is exactly 0640 and a replacement made with
    // default permissions would stand out.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    tovrin::platform::writeFileAtomically(target, bytes("new content"));
    EXPECT_EQ(tovrin::platform::readFile(target), bytes("new content"));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entryCount(dir_), 1u);
}

TEST_F(TempFolder, AtomicWriteThroughLinkReplacesItsTarget) {
    fs::path real = dir_ / "real.avb";
    fs::path link = dir_ / "link.avb";
    writeText(real, "old");
    fs::create_symlink(real, link);
    tovrin::platform::writeFileAtomically(link, bytes("new"));
    // A rename onto the link's own path would replace the link with a regular file, so the save
    // has to go to the path the link leads to.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(tovrin::platform::readFile(real), bytes("new"));
}

TEST_F(TempFolder, FileSizeLimitReportsEFBIGAndLeavesOldFileAndNoTemporary) {
    fs::path target = dir_ / "bin.avb";
    writeText(target, "old");
    // With 0 not even the first byte can be written; with 1024 the 64 KiB save fails after a part
    // has gone through.
    for (rlim_t limit : {rlim_t(0), rlim_t(1024)}) {
        SCOPED_TRACE(limit);
        // Made anew in each round, so the old limit is back before the next round and before the
        // checks after the loop.
        FileSizeLimit lowered(limit);
        std::vector<std::uint8_t> big(64 * 1024, 0xAB);
        try {
            tovrin::platform::writeFileAtomically(target, big);
            ADD_FAILURE() << "wrote past the limit";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.kind(), PlatformError::Kind::io);
            EXPECT_EQ(e.systemError(), EFBIG);
            EXPECT_EQ(std::string(e.what()), "Could not write \"" + target.string() + "\": " + std::strerror(EFBIG))
                << "names the file saved to, not the hidden temporary one";
        }
    }
    EXPECT_EQ(tovrin::platform::readFile(target), bytes("old"));
    EXPECT_EQ(entryCount(dir_), 1u);
}

TEST_F(TempFolder, AtomicWriteSucceedsInAFolderThatCannotBeRead) {
    // Write and search but no read: the temporary file and the rename work,
    // opening the folder to sync it does not.
    const fs::path locked = dir_ / "locked";
    fs::create_directory(locked);
    writeText(locked / "bin.avb", "old");
    // Lets the other user pass through the parent folder to reach `locked`, without letting it
    // list the parent.
    ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
    // 65534 is the user runUnprivileged switches to. Without root the chown is expected to fail,
    // and the folder stays with the current user, for whom 0333 withholds reading just the same.
    ASSERT_EQ(chown(locked.c_str(), 65534, 65534), geteuid() == 0 ? 0 : -1);
    ASSERT_EQ(chmod(locked.c_str(), 0333), 0);
    const int outcome =
        runUnprivileged([&] { tovrin::platform::writeFileAtomically(locked / "bin.avb", bytes("new content")); });
    // Read permission has to be back before entryCount can list the folder, so this comes ahead of
    // the checks.
    ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
    EXPECT_EQ(outcome, 0) << "the save was reported as failed";
    EXPECT_EQ(tovrin::platform::readFile(locked / "bin.avb"), bytes("new content"));
    EXPECT_EQ(entryCount(locked), 1u);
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
        // A plain rename would have replaced the backup without any error, so the call must notice
        // the taken name itself.
        EXPECT_EQ(e.kind(), PlatformError::Kind::exists);
    }
    EXPECT_EQ(tovrin::platform::readFile(to), bytes("older backup"));
    EXPECT_EQ(tovrin::platform::readFile(from), bytes("current"));

    // With the name free the same move succeeds, which shows that the refusal came from the
    // existing file alone.
    fs::remove(to);
    tovrin::platform::moveAside(from, to);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(tovrin::platform::readFile(to), bytes("current"));
}

namespace {

using tovrin::platform::OpenFile;

// Holds a 6006-byte source file with "middle" at offsets 3000 to 3005, so a range read at a wrong
// offset shows up in the text. Base members are built first, which lets file_ use dir_.
class OpenFileTest : public TempFolder {
protected:
    fs::path file_ = dir_ / "source.bin";
    std::string text_ = std::string(3000, 'a') + "middle" + std::string(3000, 'z');

    void SetUp() override { writeText(file_, text_); }

    // Reads through the standard library, so the check does not depend on the code under test.
    static std::string readBack(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A modification time the open cannot have seen, whatever the clock's grain.
    static void touchLater(const fs::path& path) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    }
};

TEST_F(OpenFileTest, ReadsAndCopiesRangesInPlace) {
    auto file = OpenFile::open(file_);
    EXPECT_EQ(file->size(), text_.size());
    std::vector<std::uint8_t> out(6);
    // The buffer's size sets how much is read: six bytes, exactly the word.
    file->readAt(3000, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "middle");

    // To a file (kernel copy) and to a pipe (the block copy), appended where
    // the descriptor stands.
    const fs::path copy = dir_ / "copy.bin";
    {
        std::FILE* out = std::fopen(copy.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fputs("head:", out);
        // copyTo writes straight to the descriptor, past stdio's buffer; without the flush "head:"
        // would land after the copied ranges.
        std::fflush(out);
        // Bytes 2990 to 3009 are ten "a", "middle" and four "z". The next copy starts again at 0,
        // so the source offset must not carry over from one call to another.
        file->copyTo(fileno(out), 2990, 20, copy);
        file->copyTo(fileno(out), 0, 3, copy);
        std::fclose(out);
    }
    EXPECT_EQ(readBack(copy), "head:" + text_.substr(2990, 20) + "aaa");
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Ten bytes fit in the pipe's own buffer, so the write finishes although nothing reads until
    // afterwards.
    file->copyTo(pipeEnds[1], 2998, 10, copy);
    ::close(pipeEnds[1]);
    char got[16] = {};
    EXPECT_EQ(::read(pipeEnds[0], got, sizeof got), 10);
    ::close(pipeEnds[0]);
    EXPECT_EQ(std::string(got, 10), text_.substr(2998, 10));

    EXPECT_TRUE(file->unchangedAtPath());
    EXPECT_TRUE(file->keptUnchanged());
    EXPECT_THROW(OpenFile::open(dir_ / "missing"), PlatformError);
    EXPECT_THROW(OpenFile::open(dir_), PlatformError);
}

TEST_F(OpenFileTest, ReadsPastTheEndOfAFileCutShortAreErrors) {
    auto file = OpenFile::open(file_);
    std::vector<std::uint8_t> out(100);
    // Past the size seen at the open, before anything changed.
    EXPECT_THROW(file->readAt(text_.size() - 50, out), PlatformError);

    fs::resize_file(file_, 1000);
    const std::string message = "Could not read \"" + file_.string() + "\": it is shorter than when it was opened";
    try {
        file->readAt(2000, out);
        FAIL() << "read past the new end";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.what(), message);
    }
    const fs::path copy = dir_ / "copy.bin";
    std::FILE* target = std::fopen(copy.c_str(), "wb");
    ASSERT_NE(target, nullptr);
    try {
        // Bytes 500 to 999 still exist and the rest are gone, so the copy runs out part-way. The
        // message names the source file, not the copy.
        file->copyTo(fileno(target), 500, 1000, copy);
        FAIL() << "copy past the new end";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.what(), message);
    }
    std::fclose(target);
    // Bytes 0 to 99 lie within the 1000 that remain.
    file->readAt(0, out);  // what is still there reads
    EXPECT_FALSE(file->unchangedAtPath());
    EXPECT_FALSE(file->keptUnchanged());
}

TEST_F(OpenFileTest, TellsAFileChangedInPlaceFromOneReplacedByRename) {
    {
        auto file = OpenFile::open(file_);
        // Size and content stay the same, so only the modification time can give the change away.
        touchLater(file_);
        EXPECT_FALSE(file->unchangedAtPath());
        EXPECT_FALSE(file->keptUnchanged());
    }
    auto file = OpenFile::open(file_);
    const fs::path other = dir_ / "other.bin";
    // The new file holds the same text, so comparing contents could not tell the two apart.
    writeText(other, text_);
    fs::rename(other, file_);
    // Another file at the path, while the kept one still holds its bytes.
    EXPECT_FALSE(file->unchangedAtPath());
    EXPECT_TRUE(file->keptUnchanged());
    std::vector<std::uint8_t> out(6);
    // The open descriptor keeps the old file alive after the rename has taken its name, so its
    // bytes can still be read.
    file->readAt(3000, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "middle");
}

}  // namespace
