#include "platform/FileIO.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PlatformError.hpp"

namespace tovrin::platform {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwIo(const std::string& what, const fs::path& path, int error) {
    throw PlatformError(PlatformError::Kind::io, what + " \"" + path.string() + "\": " + std::strerror(error), error);
}

[[noreturn]] void throwExists(const fs::path& from, const fs::path& to) {
    throw PlatformError(PlatformError::Kind::exists,
                        "Could not move \"" + from.string() + "\" aside: \"" + to.string() + "\" already exists");
}

// Closes the descriptor on every path out of a function.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Gives the descriptor up without closing it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now, so that an error of close itself (a late write error on some
    // file systems) can be reported.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Opens a regular file for reading; `info` gets its status. O_NONBLOCK so
// that opening a FIFO cannot hang; only regular files are read.
int openRegularFile(const fs::path& path, struct stat& info) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throwIo("Could not open", path, errno);
    if (::fstat(fd.get(), &info) != 0) throwIo("Could not read", path, errno);
    if (S_ISDIR(info.st_mode)) throwIo("Could not read", path, EISDIR);
    if (!S_ISREG(info.st_mode)) {
        throw PlatformError(PlatformError::Kind::io, "Could not read \"" + path.string() + "\": not a regular file");
    }
    return fd.release();
}

// Fills `want` bytes at `into` unless the file ends first; how many it read.
std::size_t readFully(int fd, const fs::path& path, std::uint8_t* into, std::size_t want) {
    std::size_t done = 0;
    while (done < want) {
        ssize_t got = ::read(fd, into + done, want - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwIo("Could not read", path, errno);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void appendTo(std::vector<std::uint8_t>& bytes, const std::uint8_t* from, std::size_t count) {
    bytes.insert(bytes.end(), from, from + count);
}

}  // namespace

// Builds a FileBytes the way readUpTo builds a vector: exact size first, and
// growth (with its contents kept) only for a file that grew since fstat.
class FileBytesBuilder {
public:
    explicit FileBytesBuilder(std::size_t size) : data_(new std::uint8_t[size]), size_(size), capacity_(size) {}
    std::uint8_t* data() noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    void resize(std::size_t size) {
        if (size > capacity_) {
            const std::size_t capacity = std::max(size, capacity_ > (std::size_t(-1) >> 1) ? size : capacity_ * 2);
            std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
            if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
            data_ = std::move(grown);
            capacity_ = capacity;
        }
        size_ = size;
    }
    FileBytes finish() && {
        FileBytes bytes;
        bytes.data_ = std::move(data_);
        bytes.size_ = size_;
        return bytes;
    }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_;
    std::size_t capacity_;
};

namespace {

void appendTo(FileBytesBuilder& bytes, const std::uint8_t* from, std::size_t count) {
    const std::size_t old = bytes.size();
    bytes.resize(old + count);
    if (count > 0) std::memcpy(bytes.data() + old, from, count);
}

template <class Buffer>
Buffer readUpTo(const fs::path& path, std::size_t maxBytes) {
    struct stat info {};
    FileDescriptor fd(openRegularFile(path, info));
    const auto readInto = [&](std::uint8_t* into, std::size_t want) { return readFully(fd.get(), path, into, want); };

    // The buffer is sized once from fstat, so a whole file costs one
    // allocation and one pass; a file that shrank meanwhile is cut to what
    // was there.
    const auto statSize = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    Buffer bytes(static_cast<std::size_t>(std::min<std::uint64_t>(statSize, maxBytes)));
    const std::size_t got = readInto(bytes.data(), bytes.size());
    if (got < bytes.size()) {
        bytes.resize(got);
        return bytes;
    }
    // One short probe notices a file that grew since fstat, or one whose size
    // the system does not report (/proc); only then does the buffer grow.
    std::uint8_t probe[4096];
    std::size_t chunk = sizeof probe;
    while (bytes.size() < maxBytes) {
        const std::size_t want = std::min(chunk, maxBytes - bytes.size());
        if (want <= sizeof probe) {
            const std::size_t more = readInto(probe, want);
            appendTo(bytes, probe, more);
            if (more < want) break;
        } else {
            const std::size_t old = bytes.size();
            bytes.resize(old + want);
            const std::size_t more = readInto(bytes.data() + old, want);
            bytes.resize(old + more);
            if (more < want) break;
        }
        if (chunk < (std::size_t(1) << 24)) chunk *= 2;
    }
    return bytes;
}

mode_t currentUmask() {
    // umask(2) can only be read by setting it, which would race with other
    // threads creating files; the kernel reports it in /proc instead.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    return 022;
}

// Makes the rename durable. Best effort: by the time it runs the new file is
// in place, so a folder that cannot be opened (searchable but not readable)
// or synced does not make the save a failure.
void syncDirectory(const fs::path& directory) noexcept {
    FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) (void)::fsync(fd.get());
}

}  // namespace

std::vector<std::uint8_t> readFile(const fs::path& path) {
    return readUpTo<std::vector<std::uint8_t>>(path, static_cast<std::size_t>(-1));
}

FileBytes readFileBytes(const fs::path& path) {
    return readUpTo<FileBytesBuilder>(path, static_cast<std::size_t>(-1)).finish();
}

bool readFileInBlocks(const fs::path& path, std::span<std::uint8_t> block,
                      const std::function<bool(std::span<const std::uint8_t>)>& visit) {
    struct stat info {};
    FileDescriptor fd(openRegularFile(path, info));
    if (block.empty()) return true;
    while (true) {
        const std::size_t got = readFully(fd.get(), path, block.data(), block.size());
        if (got > 0 && !visit(block.first(got))) return false;
        if (got < block.size()) return true;
    }
}

std::vector<std::uint8_t> readFilePrefix(const fs::path& path, std::size_t maxBytes) {
    return readUpTo<std::vector<std::uint8_t>>(path, maxBytes);
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            throwIo("Could not write", path, errno);
        }
        done += static_cast<std::size_t>(wrote);
    }
}

void writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes) {
    writeFileAtomically(path, [bytes](int fd, const fs::path& name) { writeAll(fd, bytes, name); });
}

void writeFileAtomically(const fs::path& path, const FileProducer& produce) {
    fs::path target = path;
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        // Replace what the link points at, not the link itself.
        target = fs::weakly_canonical(path, error);
        if (error) throwIo("Could not resolve", path, error.value());
    }
    fs::path directory = target.parent_path();
    if (directory.empty()) directory = ".";

    struct stat old {};
    bool hadOld = ::stat(target.c_str(), &old) == 0;
    if (hadOld && S_ISDIR(old.st_mode)) throwIo("Could not write", target, EISDIR);
    mode_t mode = hadOld ? (old.st_mode & 07777) : (0666 & ~currentUmask());

    std::string name = ".";
    name.append(target.filename().string()).append(".XXXXXX");
    std::string pattern = (directory / name).string();
    FileDescriptor fd(::mkstemp(pattern.data()));
    if (fd.get() < 0) throwIo("Could not create a temporary file in", directory, errno);
    const fs::path temporary = pattern;

    // Errors name the file the user saves to, not the hidden temporary one.
    try {
        produce(fd.get(), target);
        if (::fchmod(fd.get(), mode) != 0) throwIo("Could not set the mode of", target, errno);
        if (::fsync(fd.get()) != 0) throwIo("Could not write", target, errno);
        if (fd.close() != 0) throwIo("Could not write", target, errno);
        if (::rename(temporary.c_str(), target.c_str()) != 0) throwIo("Could not replace", target, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The save has succeeded once the rename has: nothing after it may fail.
    syncDirectory(directory);
}

namespace {

OpenFile::Identity identityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)),
            std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

}  // namespace

std::shared_ptr<const OpenFile> OpenFile::open(const fs::path& path) {
    struct stat info {};
    FileDescriptor fd(openRegularFile(path, info));
    // Reads block no more: the descriptor was opened non-blocking only so
    // that a FIFO could not hang the open.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    const Identity identity = identityOf(info);
    return std::shared_ptr<const OpenFile>(new OpenFile(fd.release(), path, identity));
}

OpenFile::~OpenFile() {
    ::close(fd_);
}

void OpenFile::throwShorter() const {
    throw PlatformError(PlatformError::Kind::io,
                        "Could not read \"" + path_.string() + "\": it is shorter than when it was opened");
}

void OpenFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (offset > identity_.size || identity_.size - offset < out.size()) throwShorter();
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throwIo("Could not read", path_, errno);
        }
        if (got == 0) throwShorter();
        done += static_cast<std::size_t>(got);
    }
}

void OpenFile::copyTo(int to, std::uint64_t offset, std::uint64_t count, const fs::path& target) const {
    if (offset > identity_.size || identity_.size - offset < count) throwShorter();
    bool kernelCopy = true;
    std::unique_ptr<std::uint8_t[]> block;
    while (count > 0) {
        if (kernelCopy) {
            auto from = static_cast<off_t>(offset);
            const ssize_t copied = ::copy_file_range(
                fd_, &from, to, nullptr, static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 30)), 0);
            if (copied > 0) {
                offset += static_cast<std::uint64_t>(copied);
                count -= static_cast<std::uint64_t>(copied);
                continue;
            }
            if (copied == 0) throwShorter();
            if (errno == EINTR) continue;
            // Across file systems, or where the kernel cannot: the block copy
            // below does the same.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM) {
                throwIo("Could not write", target, errno);
            }
            kernelCopy = false;
        }
        if (!block) block = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBlock);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyBlock));
        readAt(offset, {block.get(), n});
        writeAll(to, {block.get(), n}, target);
        offset += n;
        count -= n;
    }
}

bool OpenFile::unchangedAtPath() const {
    struct stat info {};
    return ::stat(path_.c_str(), &info) == 0 && identityOf(info) == identity_;
}

bool OpenFile::keptUnchanged() const {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 && identityOf(info) == identity_;
}

void moveAside(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (error == EEXIST) throwExists(from, to);
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) throwIo("Could not move", from, error);

    // File systems without RENAME_NOREPLACE: a hard link also refuses to
    // replace, and the original name is dropped only once the link exists.
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = errno;
        if (error == EEXIST) throwExists(from, to);
        throwIo("Could not move", from, error);
    }
    if (::unlink(from.c_str()) != 0) throwIo("Could not move", from, errno);
}

}  // namespace tovrin::platform
