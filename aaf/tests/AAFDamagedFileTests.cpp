// Three damaged copies of simple.aaf, made here byte by byte: each still
// opens, with what could be read, and says how much was lost; none may be
// saved over the file it came from, since that would replace the data the
// file still holds with the less that was read; Save As takes a copy.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "aaf/AAFCompoundFile.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/Ostrel.hpp"
#include "platform/FileIO.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Byte offsets of a file's tables, for changing one entry in place.
class Layout {
public:
    explicit Layout(const Bytes& bytes) : bytes_(bytes), file_(bytes), ss_(file_.sectorSize()) {
        for (std::size_t i = 0; i < 109; ++i) {
            std::uint32_t sector = read32(76 + 4 * i);
            if (sector != AAFCompoundFile::kFreeSect) fatSectors_.push_back(sector);
        }
        for (std::uint32_t sector = read32(60); sector < file_.fat().size(); sector = file_.fat()[sector]) {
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

void put32(Bytes& bytes, std::uint64_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

std::string refusal(std::uint64_t streams) {
    return "Save failed: this file was damaged when it was read (" + std::to_string(streams) +
           " streams could not be read whole); saving it here would lose their data. Use Save As to write a copy.";
}

TEST(AAFDamagedFile, OpensWithWhatWasReadAndIsNeverSavedOverItself) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", [](const fs::path& path) { return path.filename() == "simple.aaf"; });
    const Bytes original = platform::readFile(samples.files.front());
    const auto whole = Ostrel::initWithData(original);
    ASSERT_EQ(whole->damagedStreamCount(), 0u);
    const Layout layout(original);
    const AAFCompoundFile& file = layout.file();
    const std::uint32_t miniStream = *file.entryForPath("/")->sectorStart;
    const AAFDirEntry rootProperties = *file.entryForPath("/properties");
    ASSERT_LT(rootProperties.byteSize, file.minStreamMaxSize()) << "a stream in the mini stream";

    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::function<void(const Ostrel&)> expect;
    };
    const std::vector<Case> cases = {
        {"the mini stream's last FAT link points back to its start",
         [&](Bytes& b) { put32(b, layout.fatEntry(Layout::lastOf(file.fat(), miniStream)), miniStream); },
         [&](const Ostrel& document) {
             EXPECT_EQ(document.objects().size(), whole->objects().size());
             for (const auto& [path, object] : document.objects()) EXPECT_TRUE(object.properties.empty()) << path;
         }},
        {"the root's child link names no entry", [&](Bytes& b) { put32(b, layout.directoryEntry(0) + 76, 0x00FFFFF0); },
         [&](const Ostrel& document) { EXPECT_EQ(document.objects().size(), 1u); }},
        {"the root properties' MiniFAT chain loops",
         [&](Bytes& b) {
             std::uint32_t start = *rootProperties.sectorStart;
             put32(b, layout.miniFatEntry(Layout::lastOf(file.minifat(), start)), start);
         },
         [&](const Ostrel& document) {
             EXPECT_EQ(document.damagedStreamCount(), 1u);
             EXPECT_TRUE(document.findObject("/")->properties.empty());
             for (const auto& [path, object] : whole->objects()) {
                 if (path == "/") continue;
                 EXPECT_EQ(document.findObject(path)->properties, object.properties) << path;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tovrin::testing::TempDir folder("tovrin-aaf-damaged");
        Bytes damaged = original;
        c.damage(damaged);
        const fs::path path = folder / "simple.aaf";
        platform::writeFileAtomically(path, damaged);

        auto document = Ostrel::openURL(path);
        EXPECT_GT(document->damagedStreamCount(), 0u);
        c.expect(*document);

        // Over itself, by any name, refused with the file left as it was.
        for (const fs::path& target : {path, folder / "." / "simple.aaf"}) {
            try {
                document->saveToURL(target);
                ADD_FAILURE() << "saved over " << target;
            } catch (const AAFError& error) {
                EXPECT_EQ(error.errorCase(), AAFError::Case::saveFailed);
                EXPECT_EQ(std::string(error.what()), refusal(document->damagedStreamCount()));
            }
        }
        EXPECT_EQ(platform::readFile(path), damaged);

        // Save As takes what was read, and the copy reads whole.
        const fs::path copy = folder / "copy.aaf";
        document->saveToURL(copy);
        auto reopened = Ostrel::openURL(copy);
        EXPECT_EQ(reopened->damagedStreamCount(), 0u);
        EXPECT_EQ(reopened->objects().size(), document->objects().size());
        EXPECT_EQ(platform::readFile(path), damaged);
    }
}

}  // namespace
}  // namespace tovrin::aaf
