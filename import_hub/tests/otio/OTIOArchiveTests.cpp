/*
 * Checks which entry of an .otioz archive OTIODocument reads and how it refuses an archive it
 * cannot use. Archives are built in memory with ZipWriter; where a header or data must be wrong,
 * the finished bytes are altered through zipbytes or by hand. The table of cases compares one
 * string per archive, either the entry's text or the error. The later tests cover the size limit,
 * and whole documents opened from bytes and from files, with the temporary folder watched for
 * anything left behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OTIOTestSupport.hpp"
#include "platform/FileIO.hpp"
#include "testing/TempDir.hpp"

using namespace tovrin::hub;
using namespace tovrin::hub::testing;
using Method = ZipWriter::Method;

namespace {

const std::string kTimeline = R"({"OTIO_SCHEMA":"Timeline.1","name":"inside"})";

// Success and failure share one string, so a case needs a single expected value. The text is
// returned only when hubError says "no error"; otherwise its message takes the place of the text.
std::string extracted(const std::vector<std::uint8_t>& archive) {
    std::string result;
    const std::string error = hubError([&] {
        const auto bytes = OTIODocument::extractOTIOZ(archive);
        result.assign(bytes.begin(), bytes.end());
    });
    return error == "no error" ? result : error;
}

// The 22 bytes of an archive without entries.
std::vector<std::uint8_t> emptyArchive() {
    // A lone end record is a complete zip archive. After its four signature bytes every count,
    // size and offset is zero, which is what an archive with nothing in it declares.
    std::vector<std::uint8_t> bytes(22, 0);
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

// Runs `body` with TMPDIR pointing at an empty folder, and tells whether the
// folder is still empty afterwards.
bool leavesTemporaryFolderEmpty(const std::function<void()>& body) {
    tovrin::testing::TempDir folder("otioz-tmpdir");
    const char* old = std::getenv("TMPDIR");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", folder.path().c_str(), 1);
    // The variable belongs to the whole process and is put back after this call, so the body has
    // to return normally and nothing else should depend on TMPDIR meanwhile.
    body();
    // A variable that was not set is removed again and not left as an empty string, which other
    // code could treat differently.
    if (old) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    // The folder is inspected while the TempDir object still exists.
    return std::filesystem::is_empty(folder.path());
}

}  // namespace

TEST(OTIOArchive, ChoosesTheEntryAnExtractionWouldLeave) {
    struct Case {
        const char* name;
        // The archive is built by a function, so it is made inside the loop under the trace that
        // names its case.
        std::function<std::vector<std::uint8_t>()> archive;
        std::string result;  // the entry's text, or the error
    };
    const std::vector<Case> cases = {
        {"content.otio before any other .otio",
         [] {
             ZipWriter zip;
             zip.add("a.otio", "first");
             zip.add("content.otio", "content");
             zip.add("b.otio", "second");
             return zip.finish();
         },
         "content"},
        {"the last content.otio wins, as when overwritten",
         [] {
             ZipWriter zip;
             zip.add("content.otio", "one");
             // Without its "." part this is the same path as the entry before it, so it replaces
             // that one. The nested entry that follows has another path and does not.
             zip.add("./content.otio", "two");
             zip.add("media/content.otio", "nested");
             return zip.finish();
         },
         "two"},
        {"first .otio in any case, in a subfolder, in directory order",
         [] {
             ZipWriter zip;
             zip.add("version.txt", "1.0.0");
             // The folder z sorts after a, so this result shows that the order in the archive
             // decides and not the alphabet.
             zip.add("z/Cut.OTIO", "upper");
             zip.add("a/cut.otio", "later");
             return zip.finish();
         },
         "upper"},
        {"names lose their . and .. parts",
         [] {
             ZipWriter zip;
             zip.add("../content.otio", "escaped");
             return zip.finish();
         },
         "escaped"},
        {"a/../b.otio is a/b.otio",
         [] {
             ZipWriter zip;
             zip.add("a/../b.otio", "b");
             return zip.finish();
         },
         "b"},
        {"a link named content.otio is never read",
         [] {
             ZipWriter zip;
             // 0120000 in the Unix mode marks a symbolic link, and its data is the path it points
             // to. The entry is passed over despite its preferred name.
             zip.setUnixMode(zip.add("content.otio", "/etc/hostname", Method::stored), 0120777);
             zip.add("real.otio", "real");
             return zip.finish();
         },
         "real"},
        {"a file without type bits is a regular file",
         [] {
             ZipWriter zip;
             // 0600 holds permissions only. A missing type must not be confused with a type other
             // than a regular file.
             zip.setUnixMode(zip.add("content.otio", "plain"), 0600);
             return zip.finish();
         },
         "plain"},
        {"AppleDouble entries are skipped",
         [] {
             ZipWriter zip;
             // The length is given because the data starts with a zero byte; without it the string
             // would end there and be empty.
             zip.add("__MACOSX/._content.otio", std::string("\x00\x05\x16\x07\xFF\xFE", 6));
             // This name lacks the "._" prefix, so it is the folder __MACOSX that rules it out.
             zip.add("__MACOSX/x.otio", "mac");
             zip.add("._clip.otio", std::string("\x00\x05\x16\x07", 4));
             zip.add("clip.otio", "clip");
             return zip.finish();
         },
         "clip"},
        {"a directory named a.otio is no entry",
         [] {
             ZipWriter zip;
             zip.addDirectory("a.otio");
             zip.add("readme.txt", "text");
             return zip.finish();
         },
         "OTIO parse failed: No .otio entry inside .otioz"},
        {"a link is the only .otio",
         [] {
             ZipWriter zip;
             zip.setUnixMode(zip.add("content.otio", "/etc/hostname"), 0120777);
             return zip.finish();
         },
         "OTIO parse failed: No .otio entry inside .otioz"},
        {"no .otio at all",
         [] {
             ZipWriter zip;
             zip.add("content.json", "{}");
             zip.add("otio", "{}");
             return zip.finish();
         },
         "OTIO parse failed: No .otio entry inside .otioz"},
        {"an empty archive", [] { return emptyArchive(); }, "OTIO parse failed: Could not unzip .otioz"},
        {"an absolute name anywhere",
         [] {
             ZipWriter zip;
             zip.add("content.otio", "content");
             // One absolute name makes the whole archive unusable, even though a proper
             // content.otio stands before it.
             zip.add("/etc/passwd.otio", "absolute");
             return zip.finish();
         },
         "OTIO parse failed: Could not unzip .otioz"},
        {"an encrypted entry",
         [] {
             ZipWriter zip;
             zip.encrypt(zip.add("content.otio", kTimeline));
             return zip.finish();
         },
         "OTIO parse failed: Could not unzip .otioz"},
        {"Deflate64, which libzip does not inflate",
         [] {
             ZipWriter zip;
             zip.add("content.otio", kTimeline);
             auto bytes = zip.finish();
             zipbytes::setMethod(bytes, ZIP_CM_DEFLATE64);
             return bytes;
         },
         "OTIO parse failed: Could not unzip .otioz"},
        {"a local header that claims fewer bytes than its data",
         [] {
             ZipWriter zip;
             zip.add("content.otio", kTimeline, Method::stored);
             auto bytes = zip.finish();
             const std::size_t local = zipbytes::records(bytes, 3, 4).front();
             // Offsets 18 and 22 of a local header hold the compressed and uncompressed sizes. The
             // central directory keeps the true ones, so the two records now contradict each
             // other.
             zipbytes::write32(bytes, local + 18, 4);
             zipbytes::write32(bytes, local + 22, 4);
             return bytes;
         },
         "OTIO parse failed: Could not unzip .otioz"},
        {"damaged data of the chosen entry (CRC)",
         [] {
             ZipWriter zip;
             zip.add("content.otio", kTimeline, Method::stored);
             auto bytes = zip.finish();
             // The data is stored, so flipping one bit changes one character and no length. The
             // checksum is all that can reveal it.
             bytes[zipbytes::firstDataOffset(bytes) + 5] ^= 0x20;  // inside the stored text
             return bytes;
         },
         "OTIO parse failed: Could not unzip .otioz"},
        {"damaged data of an entry not read",
         [] {
             ZipWriter zip;
             zip.add("media/a.bin", "0123456789abcdef", Method::stored);
             zip.add("content.otio", "content");
             auto bytes = zip.finish();
             // The damage lies in media/a.bin, the first entry. The expected result is still the
             // timeline's text, so entries that are not chosen do not have their checksums tested.
             bytes[zipbytes::firstDataOffset(bytes) + 3] ^= 0x20;
             return bytes;
         },
         "content"},
        {"a truncated archive",
         [] {
             ZipWriter zip;
             zip.add("content.otio", kTimeline);
             auto bytes = zip.finish();
             // The directory of a zip archive stands at its end, so cutting off the second half
             // removes it.
             bytes.resize(bytes.size() / 2);
             return bytes;
         },
         "OTIO parse failed: Could not unzip .otioz"},
        {"a zip64 archive",
         [] {
             ZipWriter zip;
             zip.add("content.otio", "sixty-four");
             auto bytes = zip.finish();
             zipbytes::makeZip64(bytes);
             return bytes;
         },
         "sixty-four"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extracted(c.archive()), c.result);
    }
}

TEST(OTIOArchive, EntriesBeyondTheCapFailBeforeTheyAreRead) {
    ZipWriter zip;
    // One byte more than the limit is enough. Blanks compress so well that the archive stays
    // small.
    zip.add("content.otio", std::string(OTIODocument::kMaxEntryBytes + 1, ' '));
    std::vector<std::uint8_t> bomb = zip.finish();
    // With the archive itself under 1 MiB, the refusal below must come from the size of the entry
    // and not from that of the input.
    ASSERT_LT(bomb.size(), 1u << 20);
    EXPECT_EQ(extracted(bomb), "OTIO parse failed: OTIO entry inside .otioz exceeds 64 MiB");

    // The same entry declaring a small size in both headers: the read stops
    // at the cap or at the declared end, and fails either way.
    for (std::size_t at : zipbytes::records(bomb, 3, 4)) zipbytes::write32(bomb, at + 22, 100);
    // The uncompressed size lies at offset 24 in a central record but at 22 in a local header, so
    // each kind of record needs its own write.
    for (std::size_t at : zipbytes::records(bomb, 1, 2)) zipbytes::write32(bomb, at + 24, 100);
    const std::string result = extracted(bomb);
    EXPECT_TRUE(result == "OTIO parse failed: Could not unzip .otioz" ||
                result == "OTIO parse failed: OTIO entry inside .otioz exceeds 64 MiB")
        << result;

    // Exactly at the cap is still read.
    ZipWriter atCap;
    atCap.add("content.otio", std::string(OTIODocument::kMaxEntryBytes, ' '));
    // The limit is inclusive: 67108864 bytes are accepted and one more is refused.
    EXPECT_EQ(OTIODocument::extractOTIOZ(atCap.finish()).size(), OTIODocument::kMaxEntryBytes);
}

TEST(OTIOArchive, DocumentsFromArchiveBytesAndFilesWriteNothing) {
    ZipWriter zip;
    zip.add("version.txt", "1.0.0");
    zip.add("content.otio", kTimeline);
    const std::vector<std::uint8_t> archive = zip.finish();
    tovrin::testing::TempDir folder("otioz-file");
    // This folder is made before TMPDIR is redirected, so the test's own archive does not count
    // against the watched folder.
    const auto path = folder / "cut.otioz";
    tovrin::platform::writeFileAtomically(path, archive);

    EXPECT_TRUE(leavesTemporaryFolderEmpty([&] {
        // The path given with the bytes is kept as the document's URL, while rawData is the
        // extracted timeline and not the archive.
        const OTIODocument fromBytes(archive, path);
        EXPECT_EQ(fromBytes.rawData(), bytesOf(kTimeline));
        EXPECT_EQ(fromBytes.root().at("name"), "inside");
        EXPECT_EQ(fromBytes.fileURL(), path);

        const auto fromFile = OTIODocument::fromFile(path);
        EXPECT_EQ(fromFile->rawData(), bytesOf(kTimeline));
        EXPECT_EQ(fromFile->fileURL(), path);

        // The failing openings run inside the watched call as well, since an early exit must not
        // leave files behind either.
        EXPECT_EQ(hubError([] { OTIODocument document(emptyArchive()); }), "OTIO parse failed: Could not unzip .otioz");
        ZipWriter wrong;
        wrong.add("content.otio", R"({"OTIO_SCHEMA":"Clip.2"})");
        EXPECT_EQ(hubError([&] { OTIODocument document(wrong.finish()); }),
                  "OTIO parse failed: Expected Timeline.*, got Clip.2");
    }));
    // Only the archive the test wrote is in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    // A plain file, and a file that is not there.
    tovrin::platform::writeFileAtomically(folder / "cut.otio", bytesOf(kTimeline));
    EXPECT_EQ(OTIODocument::fromFile(folder / "cut.otio")->root().at("name"), "inside");
    // A missing file surfaces as the platform's error and is not turned into a parse failure of
    // the hub.
    EXPECT_THROW(OTIODocument::fromFile(folder / "missing.otio"), tovrin::platform::PlatformError);
}
