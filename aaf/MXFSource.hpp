#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace tovrin::platform {
class OpenFile;
}

namespace tovrin::aaf {

// The bytes an MXF document was opened from: a buffer in memory, or a file
// that stays open and is read in parts, so that a file of many gigabytes
// costs only what its header needs. Immutable once built; shared by the
// document's backend and the save that copies from it.
//
// Reads are bounded by size(), the size the file had when it was opened; a
// file cut short behind the document's back reads as truncated, never as
// zeros.
class MXFSource {
public:
    static std::shared_ptr<const MXFSource> fromBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
    static std::shared_ptr<const MXFSource> fromBytes(std::vector<std::uint8_t> bytes);
    // Throws platform::PlatformError(io) when the file cannot be opened or is
    // not a regular file.
    static std::shared_ptr<const MXFSource> openFile(const std::filesystem::path& path);

    MXFSource(const MXFSource&) = delete;
    MXFSource& operator=(const MXFSource&) = delete;

    std::uint64_t size() const noexcept { return size_; }
    // The file read in place; null for bytes in memory.
    const std::shared_ptr<const platform::OpenFile>& file() const noexcept { return file_; }
    // The bytes when they are held in memory; null for a file.
    const std::vector<std::uint8_t>* memory() const noexcept { return bytes_.get(); }

    // Fills `out` with the bytes at `offset`. Throws AAFError::truncated()
    // when they lie past size() or the file has become shorter, and
    // PlatformError(io) when the file cannot be read.
    void readInto(std::uint64_t offset, std::span<std::uint8_t> out) const;
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t count) const;
    // Up to `count` bytes at `offset`, fewer where size() ends first.
    std::vector<std::uint8_t> readUpTo(std::uint64_t offset, std::size_t count) const;

    // Appends the bytes [offset, offset + count) to the open file `fd` at its
    // current position: copy_file_range from a file source (the kernel copies,
    // nothing passes through a mapping), plain reads and writes where that is
    // not available. `target` names the output in error texts.
    void copyTo(int fd, std::uint64_t offset, std::uint64_t count, const std::filesystem::path& target) const;

private:
    MXFSource() = default;

    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    std::shared_ptr<const platform::OpenFile> file_;
    std::uint64_t size_ = 0;
};

}  // namespace tovrin::aaf
