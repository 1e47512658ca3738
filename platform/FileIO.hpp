#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace tovrin::platform {

// Reads the whole file into a buffer of its exact size (open, fstat, read,
// and one short probe read for a file that grew meanwhile). Only regular
// files are read: a FIFO or a device throws at once instead of blocking or
// never ending. Throws PlatformError(io).
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

// A whole file's bytes in a buffer that is never zero-filled first: the read
// writes every byte it holds, so a large file is touched once, not twice.
class FileBytes {
public:
    FileBytes() = default;
    const std::uint8_t* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::span<const std::uint8_t> span() const noexcept { return {data_.get(), size_}; }
    // Hands the storage over; this is left empty.
    std::unique_ptr<std::uint8_t[]> release() noexcept {
        size_ = 0;
        return std::move(data_);
    }

private:
    friend class FileBytesBuilder;
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

// The same read, checks and errors as readFile, into a FileBytes.
FileBytes readFileBytes(const std::filesystem::path& path);

// Reads the file from its start through `block`, handing each filled part to
// `visit` (every part but the last fills the block), so that a file can be
// taken in without being held whole. `visit` returns false to stop: the rest
// of the file is then not read. True when every part was handed over and
// none was refused. The same checks and errors as readFile.
bool readFileInBlocks(const std::filesystem::path& path, std::span<std::uint8_t> block,
                      const std::function<bool(std::span<const std::uint8_t>)>& visit);

// Reads at most `maxBytes` from the start of the file; fewer when it is shorter.
std::vector<std::uint8_t> readFilePrefix(const std::filesystem::path& path, std::size_t maxBytes);

// A regular file kept open from the open of a document to its save, read in
// place by positioned reads: a file of gigabytes costs only what is asked of
// it. It never maps the file, so a file cut short after the open gives an
// error, not a fault. The identity taken at the open (device, inode, size,
// modification time) tells whether the file at the path is still the one
// read. Reads from several threads need no lock (pread).
class OpenFile {
public:
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const Identity&) const = default;
    };

    // The same checks and errors as readFile; reads nothing yet.
    static std::shared_ptr<const OpenFile> open(const std::filesystem::path& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    // The size at the open: every offset a reader computes is checked against it.
    std::uint64_t size() const noexcept { return identity_.size; }
    const Identity& identity() const noexcept { return identity_; }
    // Fills `out` with the bytes at `offset`, which lie inside size(). A file
    // that no longer holds them throws PlatformError(io) "Could not read
    // PATH: it is shorter than when it was opened".
    void readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // Appends `count` bytes from `offset` to `to` at its current position,
    // in kernel copies where the file systems allow, else through a block of
    // a megabyte. Errors as readAt; write errors name `target`.
    void copyTo(int to, std::uint64_t offset, std::uint64_t count, const std::filesystem::path& target) const;
    // Whether the file at path() is still this file, unchanged since the open.
    bool unchangedAtPath() const;
    // Whether the kept file itself is unchanged (it may have been renamed or
    // replaced at its path): its bytes are still the ones the open saw.
    bool keptUnchanged() const;

private:
    OpenFile(int fd, std::filesystem::path path, const Identity& identity)
        : fd_(fd), path_(std::move(path)), identity_(identity) {}
    [[noreturn]] void throwShorter() const;

    int fd_;
    std::filesystem::path path_;
    Identity identity_;
};

// Replaces `path` with `bytes` so that a reader sees either the old file or the
// new one, never a mix: a temporary file in the same folder is written, synced,
// given the old file's mode, renamed over the target, and the folder synced.
// A symbolic link as target is resolved and its destination replaced. On any
// failure the old file is untouched and the temporary file removed; the error
// names the target and carries the errno (EFBIG past a file-size limit, once
// the process ignores SIGXFSZ). Once the rename has succeeded the save has:
// syncing the folder is best effort and never an error.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The same for content too large to hold in memory: `produce` writes into the
// open temporary file; `name` is the path its error texts should name (the
// target). When it throws, the temporary file is removed, the target
// untouched, and the error passes on.
using FileProducer = std::function<void(int fd, const std::filesystem::path& name)>;
void writeFileAtomically(const std::filesystem::path& path, const FileProducer& produce);

// Writes every byte to `fd`; PlatformError(io) naming `path` otherwise.
void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

// Renames `from` to `to` and never replaces an existing `to`: throws
// PlatformError(exists) when `to` is taken, PlatformError(io) otherwise.
void moveAside(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tovrin::platform
