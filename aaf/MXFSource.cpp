/*
 * Serves byte ranges from a shared vector or an open file behind one bounds rule. A factory sets
 * either bytes_ or file_ and fixes size_; reads and copies then test bytes_ to pick the store.
 * Both read and readUpTo end in readInto, while copyTo writes to the descriptor without building a
 * vector here.
 */
#include "aaf/MXFSource.hpp"

#include <algorithm>

#include "aaf/AAFError.hpp"
#include "platform/FileIO.hpp"

namespace tovrin::aaf {

std::shared_ptr<const MXFSource> MXFSource::fromBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    std::shared_ptr<MXFSource> source(new MXFSource());
    source->size_ = bytes ? bytes->size() : 0;
    // A null buffer becomes an empty one: a null bytes_ would send reads to file_, which is unset
    // here.
    source->bytes_ = bytes ? std::move(bytes) : std::make_shared<const std::vector<std::uint8_t>>();
    return source;
}

std::shared_ptr<const MXFSource> MXFSource::fromBytes(std::vector<std::uint8_t> bytes) {
    return fromBytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

std::shared_ptr<const MXFSource> MXFSource::openFile(const std::filesystem::path& path) {
    std::shared_ptr<MXFSource> source(new MXFSource());
    source->file_ = platform::OpenFile::open(path);
    source->size_ = source->file_->size();
    return source;
}

void MXFSource::readInto(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Comparing with the remainder avoids a sum that could wrap: size 100, offset 90 and 20 bytes
    // gives 20 > 10 and throws.
    if (offset > size_ || out.size() > size_ - offset) throw AAFError::truncated();
    if (bytes_) {
        std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return;
    }
    file_->readAt(offset, out);
}

std::vector<std::uint8_t> MXFSource::read(std::uint64_t offset, std::size_t count) const {
    // Tested before the allocation, so an oversized count throws without claiming memory.
    if (offset > size_ || count > size_ - offset) throw AAFError::truncated();
    std::vector<std::uint8_t> out(count);
    readInto(offset, out);
    return out;
}

std::vector<std::uint8_t> MXFSource::readUpTo(std::uint64_t offset, std::size_t count) const {
    // Returning here also keeps size_ - offset from wrapping below.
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
    file_->copyTo(fd, offset, count, target);
}

}  // namespace tovrin::aaf
