#pragma once

// A byte builder for small compound files, written independently of the
// production writer so that reader tests can shape every field, broken ones
// included.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "aaf/AAFAuid.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf::testing {

constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kNone = 0xFFFFFFFF;

inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

struct RawEntry {
    std::u16string name;
    std::uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    std::uint32_t left = kNone;
    std::uint32_t right = kNone;
    std::uint32_t child = kNone;
    std::uint32_t start = kFree;
    std::uint64_t size = 0;
    std::uint8_t classByte = 0;  // fills the class ID
};

// Header + numbered sectors. Sector n is written at (n + 1) × sectorSize.
class RawCompoundFile {
public:
    explicit RawCompoundFile(int sectorSize = 512) : sectorSize(sectorSize), header(512, 0) {
        const std::uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        for (int i = 0; i < 8; ++i) header[i] = magic[i];
        put16(header, 24, 0x3E);
        put16(header, 26, sectorSize == 4096 ? 4 : 3);
        header[28] = 0xFE;
        header[29] = 0xFF;
        put16(header, 30, sectorSize == 4096 ? 12 : 9);
        put16(header, 32, 6);
        put32(header, 48, kEnd);  // first directory sector
        put32(header, 56, 4096);  // mini stream cutoff
        put32(header, 60, kEnd);  // first MiniFAT sector
        put32(header, 68, kEnd);  // first DIFAT sector
        for (int i = 0; i < 109; ++i) put32(header, 76 + 4 * i, kFree);
    }

    std::uint32_t addSector() {
        sectors.emplace_back(sectorSize, 0);
        return static_cast<std::uint32_t>(sectors.size() - 1);
    }

    // A FAT sector holding `entries` (FREESECT after them), listed in the header's DIFAT slot `slot`.
    std::uint32_t addFat(const std::vector<std::uint32_t>& entries, int slot = 0) {
        std::uint32_t n = addSector();
        for (int i = 0; i < sectorSize / 4; ++i) {
            put32(sectors[n], 4 * i, i < static_cast<int>(entries.size()) ? entries[i] : kFree);
        }
        put32(header, 76 + 4 * slot, n);
        put32(header, 44, get32(header, 44) + 1);
        return n;
    }

    void putEntry(std::uint32_t sector, int slot, const RawEntry& e) {
        std::vector<std::uint8_t>& s = sectors[sector];
        std::size_t at = static_cast<std::size_t>(slot) * 128;
        for (std::size_t i = 0; i < e.name.size() && i < 32; ++i) put16(s, at + 2 * i, e.name[i]);
        put16(s, at + 64, static_cast<std::uint16_t>(std::min<std::size_t>(64, (e.name.size() + 1) * 2)));
        s[at + 66] = e.type;
        s[at + 67] = 1;
        put32(s, at + 68, e.left);
        put32(s, at + 72, e.right);
        put32(s, at + 76, e.child);
        for (int i = 0; i < 16; ++i) s[at + 80 + i] = e.classByte;
        put32(s, at + 116, e.start);
        put64(s, at + 120, e.size);
    }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out = header;
        out.resize(sectorSize, 0);
        for (const auto& s : sectors) out.insert(out.end(), s.begin(), s.end());
        return out;
    }

    int sectorSize;
    std::vector<std::uint8_t> header;
    std::vector<std::vector<std::uint8_t>> sectors;
};

// The layout most reader tests start from (512-byte sectors):
//   sector 0  FAT
//   sector 1  directory (4 slots)
//   sector 2  MiniFAT
//   sector 3  mini stream (8 mini sectors)
// Slot 0 is the root (mini stream at sector 3, 512 bytes); tests fill the
// other slots and the MiniFAT and add sectors as they need.
struct BasicFile {
    RawCompoundFile file;
    std::uint32_t dir = 1;
    std::uint32_t minifat = 2;
    std::uint32_t mini = 3;
    std::vector<std::uint32_t> fat{kFatSect, kEnd, kEnd, kEnd};
    RawEntry root{u"Root Entry", 5, kNone, kNone, kNone, 3, 512, 0};

    BasicFile() {
        file.addSector();  // FAT, written by bytes()
        file.addSector();
        file.addSector();
        file.addSector();
        put32(file.header, 48, dir);
        put32(file.header, 60, minifat);
        put32(file.header, 64, 1);
        put32(file.header, 44, 1);
        put32(file.header, 76, 0);
        for (int i = 0; i < 128; ++i) put32(file.sectors[minifat], 4 * i, kFree);
    }
    void entry(int slot, const RawEntry& e) { file.putEntry(dir, slot, e); }
    void miniLinks(const std::vector<std::uint32_t>& links) {
        for (std::size_t i = 0; i < links.size(); ++i) put32(file.sectors[minifat], 4 * i, links[i]);
    }
    std::vector<std::uint8_t> bytes() {
        file.putEntry(dir, 0, root);
        for (int i = 0; i < 128; ++i) {
            put32(file.sectors[0], 4 * i, i < static_cast<int>(fat.size()) ? fat[i] : kFree);
        }
        return file.bytes();
    }
};

using Streams = std::map<std::string, std::vector<std::uint8_t>>;

// The header class ID of AAF files with 512-byte sectors.
inline const AAFAuid kAAFSS = AAFAuid::fromHex("414146420d004f4d060e2b34010101ff");

inline AAFAuid classOf(std::uint8_t b) {
    AAFAuid id;
    id.bytes.fill(b);
    return id;
}

inline std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// A file in a temporary folder, which goes with the folder.
inline std::filesystem::path writeTemp(const tovrin::testing::TempDir& dir, const std::vector<std::uint8_t>& bytes,
                                       const std::string& name) {
    auto path = dir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace tovrin::aaf::testing
