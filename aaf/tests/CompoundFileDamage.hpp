#pragma once
// Changing single entries of a compound file's tables in place, to make
// damaged copies of a file that still open.
#include <cstdint>
#include <cstring>
#include <vector>

#include "aaf/AAFCompoundFile.hpp"

namespace tovrin::aaf::test {

using Bytes = std::vector<std::uint8_t>;

// Byte offsets of a file's tables, for changing one entry in place.
class Layout {
public:
    explicit Layout(const Bytes& bytes) : bytes_(bytes), file_(bytes), ss_(file_.sectorSize()) {
        for (std::size_t i = 0; i < 109; ++i) {
            std::uint32_t sector = read32(76 + 4 * i);
            if (sector != AAFCompoundFile::kFreeSect) fatSectors_.push_back(sector);
        }
        for (std::uint32_t sector = read32(60); sector < file_.fatEntryCount(); sector = file_.fatLink(sector)) {
            miniFatSectors_.push_back(sector);
        }
    }

    const AAFCompoundFile& file() const { return file_; }
    std::uint64_t fatEntry(std::uint32_t index) const { return tableEntry(fatSectors_, index); }
    std::uint64_t miniFatEntry(std::uint32_t index) const { return tableEntry(miniFatSectors_, index); }
    std::uint64_t directoryEntry(std::uint32_t sid) const {
        return (std::uint64_t{file_.dirChain().at(sid / (ss_ / 128))} + 1) * ss_ + sid % (ss_ / 128) * 128;
    }
    // The last sector of a chain through `table` that starts at `start`.
    static std::uint32_t lastOf(const std::vector<std::uint32_t>& table, std::uint32_t start) {
        while (table.at(start) != AAFCompoundFile::kEndOfChain) start = table.at(start);
        return start;
    }
    // The same through the file's FAT.
    std::uint32_t lastOfFat(std::uint32_t start) const {
        while (file_.fatLink(start) != AAFCompoundFile::kEndOfChain) start = file_.fatLink(start);
        return start;
    }

private:
    std::uint32_t read32(std::size_t at) const {
        std::uint32_t v;
        std::memcpy(&v, bytes_.data() + at, 4);
        return v;
    }
    std::uint64_t tableEntry(const std::vector<std::uint32_t>& sectors, std::uint32_t index) const {
        std::uint32_t perSector = static_cast<std::uint32_t>(ss_ / 4);
        return (std::uint64_t{sectors.at(index / perSector)} + 1) * ss_ + index % perSector * 4;
    }

    const Bytes& bytes_;
    AAFCompoundFile file_;
    std::uint64_t ss_;
    std::vector<std::uint32_t> fatSectors_;
    std::vector<std::uint32_t> miniFatSectors_;
};

inline void put32(Bytes& bytes, std::uint64_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// The damage the application's tests also use: the MiniFAT chain of the root
// object's "properties" stream made to point back to its start, so that
// stream cannot be read whole.
inline Bytes withLoopingRootProperties(const Bytes& original) {
    const Layout layout(original);
    const std::uint32_t start = *layout.file().entryForPath("/properties")->sectorStart;
    Bytes damaged = original;
    put32(damaged, layout.miniFatEntry(Layout::lastOf(layout.file().minifat(), start)), start);
    return damaged;
}

}  // namespace tovrin::aaf::test
