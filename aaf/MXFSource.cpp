#include "aaf/MXFSource.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "aaf/AAFError.hpp"
#include "platform/FileIO.hpp"
#include "platform/PlatformError.hpp"

namespace tovrin::aaf {

namespace {

[[noreturn]] void throwIo(const std::string& what, const std::filesystem::path& path, int error) {
    throw platform::PlatformError(platform::PlatformError::Kind::io,
                                  what + " \"" + path.string() + "\": " + std::strerror(error));
}

constexpr std::size_t copyChunk = std::size_t{1} << 20;

}  // namespace

std::shared_ptr<const MXFSource> MXFSource::fromBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    std::shared_ptr<MXFSource> source(new MXFSource());
    source->size_ = bytes ? bytes->size() : 0;
    source->bytes_ = bytes ? std::move(bytes) : std::make_shared<const std::vector<std::uint8_t>>();
    return source;
}

std::shared_ptr<const MXFSource> MXFSource::fromBytes(std::vector<std::uint8_t> bytes) {
    return fromBytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

std::shared_ptr<const MXFSource> MXFSource::openFile(const std::filesystem::path& path) {
    std::shared_ptr<MXFSource> source(new MXFSource());
    source->path_ = path;
    // Non-blocking, so that a FIFO in place of a file fails instead of hanging.
    source->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source->fd_ < 0) throwIo("Could not open", path, errno);
    struct stat info {};
    if (::fstat(source->fd_, &info) != 0) throwIo("Could not read", path, errno);
    if (S_ISDIR(info.st_mode)) throwIo("Could not read", path, EISDIR);
    if (!S_ISREG(info.st_mode) || info.st_size < 0) throwIo("Could not read", path, EINVAL);
    source->size_ = static_cast<std::uint64_t>(info.st_size);
    return source;
}

MXFSource::~MXFSource() {
    if (fd_ >= 0) ::close(fd_);
}

void MXFSource::readInto(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (offset > size_ || out.size() > size_ - offset) throw AAFError::truncated();
    if (bytes_) {
        std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throwIo("Could not read", path_, errno);
        }
        if (got == 0) throw AAFError::truncated();
        done += static_cast<std::size_t>(got);
    }
}

std::vector<std::uint8_t> MXFSource::read(std::uint64_t offset, std::size_t count) const {
    if (offset > size_ || count > size_ - offset) throw AAFError::truncated();
    std::vector<std::uint8_t> out(count);
    readInto(offset, out);
    return out;
}

std::vector<std::uint8_t> MXFSource::readUpTo(std::uint64_t offset, std::size_t count) const {
    if (offset >= size_) return {};
    return read(offset, static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset)));
}

void MXFSource::copyTo(int fd, std::uint64_t offset, std::uint64_t count, const std::filesystem::path& target) const {
    if (offset > size_ || count > size_ - offset) throw AAFError::truncated();
    if (bytes_) {
        platform::writeAll(
            fd, std::span(*bytes_).subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)), target);
        return;
    }
    loff_t from = static_cast<loff_t>(offset);
    std::uint64_t left = count;
    while (left > 0) {
        ssize_t copied = ::copy_file_range(fd_, &from, fd, nullptr, std::min<std::uint64_t>(left, 1u << 30), 0);
        if (copied > 0) {
            left -= static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied == 0) throw AAFError::truncated();
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) break;
        throwIo("Could not copy into", target, errno);
    }
    // The kernel could not copy between these files: read and write.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(left, copyChunk)));
    while (left > 0) {
        auto part = std::span(buffer).first(static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
        readInto(static_cast<std::uint64_t>(from), part);
        platform::writeAll(fd, part, target);
        from += static_cast<loff_t>(part.size());
        left -= part.size();
    }
}

}  // namespace tovrin::aaf
