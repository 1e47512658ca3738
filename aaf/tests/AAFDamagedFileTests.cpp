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
#include "aaf/tests/CompoundFileDamage.hpp"
#include "platform/FileIO.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Layout;
using test::put32;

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
         [&](Bytes& b) { put32(b, layout.fatEntry(layout.lastOfFat(miniStream)), miniStream); },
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
