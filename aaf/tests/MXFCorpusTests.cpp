// Real MXF files through the whole road: open, unedited save, and an edit of
// the writing application's product name checked with ffprobe and mediainfo.
// ffmpeg makes the files at test time; every *.mxf under
// $TOVRIN_SAMPLES/mxf/ runs through the same checks, the outside readers in a
// test of their own, since they take most of the time.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

#include "aaf/AAFError.hpp"
#include "aaf/AAFKLV.hpp"
#include "aaf/AAFKLVBackend.hpp"
#include "aaf/Ostrel.hpp"
#include "platform/FileIO.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The status stays -1 when the pipe cannot be opened or the command does not exit normally, so 0
// means only a clean exit.
struct CommandResult {
    int status = -1;
    std::string output;
};

// Makes a path one shell word. A quote inside it closes the quoting, adds an escaped quote and
// opens it again: a'b becomes 'a'\''b'.
std::string quoted(const fs::path& path) {
    std::string text = "'";
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// The command goes through the shell, so callers must quote paths themselves. Only standard output
// is kept.
CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    // Closed only after reading to the end: pclose waits for the command, and closing early could
    // kill it while it still writes.
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The lookup is a shell builtin, which run can reach because popen starts a shell. The name is not
// quoted, so it must be a plain word.
bool haveProgram(const char* name) {
    return run(std::string("command -v ") + name).status == 0;
}

// The outside readers that check an edited file.
struct OutsideReaders {
    // Both are off by default, so passing {} to checkFile leaves the outside readers out.
    bool ffprobe = false;
    bool mediainfo = false;

    static OutsideReaders installed() { return {haveProgram("ffprobe"), haveProgram("mediainfo")}; }
};

// Identification sets: 06 0E 2B 34 02 53 01 xx 0D 01 01 01 01 01 30 00.
bool isIdentification(const AAFAuid& key) {
    static const AAFAuid pattern = AAFAuid::fromHex("060e2b34025301010d01010101013000");
    for (std::size_t i = 0; i < 16; ++i) {
        // Byte 7 is not compared, so keys that differ from the pattern only there match too.
        if (i != 7 && key.bytes[i] != pattern.bytes[i]) return false;
    }
    return true;
}

constexpr std::uint16_t productNameTag = 0x3C02;

// A final newline adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The listing names no file, so the output for two files at different paths can be compared
// directly.
std::string ffprobeStreams(const fs::path& file, int& status) {
    auto result =
        run("ffprobe -v error -show_entries "
            "stream=index,codec_name,codec_type,width,height,sample_rate,channels,duration_ts -of csv " +
            quoted(file));
    status = result.status;
    return result.output;
}

// Whether a partition after the first holds header metadata of its own (a
// Primer pack right after its partition pack, fill items aside).
bool repeatsHeaderMetadata(const Bytes& file) {
    auto packets = AAFKLV::parsePackets(file, 0, 1000000, false);
    // Starts past the first packet, so the header at the start of the file does not count as a
    // repeat. The bound leaves room for a following packet and ends the loop at once on an empty
    // list.
    for (std::size_t i = 1; i + 1 < packets.size(); ++i) {
        if (!AAFKLV::isPartitionKey(packets[i].key)) continue;
        std::size_t next = i + 1;
        while (next < packets.size() && AAFKLV::isFillKey(packets[next].key)) ++next;
        // Fill items may run to the end of the list, so next is checked before it is used.
        if (next < packets.size() && AAFMXF::isPrimerKey(packets[next].key)) return true;
    }
    return false;
}

// With mustSave a refused save fails the test; with mayLackRoom one refusal is accepted, that the
// header metadata has no room.
enum class EditExpectation { mustSave, mayLackRoom };

// The checks every MXF file must pass.
void checkFile(const fs::path& file, const fs::path& work, EditExpectation expectation, OutsideReaders readers) {
    SCOPED_TRACE(file.string());
    Bytes original = platform::readFile(file);
    auto document = Ostrel::openURL(file);
    // A failed ASSERT leaves only this function, so a loop over samples still goes on to the next
    // file.
    ASSERT_EQ(document->format(), AAFStoredFormat::klvMXF);
    ASSERT_NE(document->findObject("/"), nullptr);
    const auto& backend = dynamic_cast<const AAFKLVBackend&>(document->backend());
    ASSERT_TRUE(backend.layout());
    // The bounds of the region, taken before the edit, later tell which bytes the save must leave
    // alone.
    const AAFMXF::Layout layout = *backend.layout();

    // Unedited: the same bytes.
    fs::path copy = work / "unedited.mxf";
    document->saveToURL(copy);
    EXPECT_EQ(platform::readFile(copy), original);
    EXPECT_FALSE(document->dirty());

    // Only closed and complete headers are edited.
    if (layout.partitionPack.key.bytes[14] != 0x04) return;
    std::vector<std::string> identifications;
    for (const auto& [path, object] : document->objects()) {
        // Only sets that already hold the item are taken, so the edit replaces a value and never
        // adds one.
        if (isIdentification(object.classID) && object.properties.contains(productNameTag)) {
            identifications.push_back(path);
        }
    }
    if (identifications.empty()) return;

    const std::string newName = "Tovrin edited product";
    // A second document takes the edit; the first keeps the original properties for the comparison
    // after reopening.
    auto edited = Ostrel::openURL(file);
    edited->beginTransaction("rename");
    for (const auto& path : identifications) {
        edited->setPropertyData(path, productNameTag, AAFBytes(edited->encodeText(newName)));
    }
    edited->commitTransaction();
    EXPECT_EQ(edited->findObject(identifications.front())->properties.at(productNameTag).value,
              AAFValue::utf16String(newName));

    fs::path target = work / "edited.mxf";
    // The save goes over a copy, so the sample itself stays untouched and a refused save can be
    // checked against the original bytes.
    fs::copy_file(file, target, fs::copy_options::overwrite_existing);
    // The copy takes over the permissions of its source, so a read-only sample would give a target
    // that cannot be written.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    try {
        edited->saveToURL(target);
    } catch (const AAFError& error) {
        ASSERT_EQ(expectation, EditExpectation::mayLackRoom) << error.what();
        EXPECT_EQ(error.errorCase(), AAFError::Case::saveFailed);
        // Matches the start of the message only; whatever follows may vary.
        EXPECT_EQ(std::string(error.what()).rfind("Save failed: the header metadata has no room", 0), 0u)
            << error.what();
        // A refused save must leave the target as it was and the edit still pending.
        EXPECT_EQ(platform::readFile(target), original);
        EXPECT_TRUE(edited->dirty());
        return;
    }
    EXPECT_FALSE(edited->dirty());
    Bytes saved = platform::readFile(target);
    // Must stop here on a mismatch, since the comparison below reads the saved bytes at offsets of
    // the original.
    ASSERT_EQ(saved.size(), original.size());
    // Compares the half-open range from..to at the same offsets in both files.
    auto outside = [&](std::uint64_t from, std::uint64_t to) {
        return std::equal(original.begin() + static_cast<long>(from), original.begin() + static_cast<long>(to),
                          saved.begin() + static_cast<long>(from));
    };
    EXPECT_TRUE(outside(0, layout.regionStart));
    EXPECT_TRUE(outside(layout.regionEnd, original.size()));

    auto reopened = Ostrel::openURL(target);
    for (const auto& path : identifications) {
        EXPECT_EQ(reopened->findObject(path)->properties.at(productNameTag).value, AAFValue::utf16String(newName));
    }
    for (const auto& [path, object] : document->objects()) {
        // Renamed sets are skipped whole; every other object must keep all its properties.
        if (std::find(identifications.begin(), identifications.end(), path) != identifications.end()) continue;
        ASSERT_NE(reopened->findObject(path), nullptr) << path;
        EXPECT_EQ(reopened->findObject(path)->properties, object.properties) << path;
    }

    if (readers.ffprobe) {
        int before = 0, after = 0;
        std::string streamsBefore = ffprobeStreams(file, before);
        std::string streamsAfter = ffprobeStreams(target, after);
        // The two statuses are compared with each other, not with 0: a file that ffprobe rejects
        // must be rejected the same way after the edit.
        EXPECT_EQ(after, before);
        EXPECT_EQ(streamsAfter, streamsBefore);
    }
    if (readers.mediainfo) {
        auto before = lines(run("mediainfo " + quoted(file)).output);
        auto after = lines(run("mediainfo " + quoted(target)).output);
        // Equal counts keep after[i] in range in the loop below.
        ASSERT_EQ(after.size(), before.size());
        bool shown = false;
        for (std::size_t i = 0; i < before.size(); ++i) {
            // The line with the file's path differs between the two files anyway. Any other
            // changed line must show the new name.
            if (before[i].rfind("Complete name", 0) == 0 || after[i] == before[i]) continue;
            EXPECT_NE(after[i].find(newName), std::string::npos) << "changed: " << before[i] << " → " << after[i];
            shown = true;
        }
        // A reader may take a copy of the header metadata that a later
        // partition repeats; the save leaves such copies as they are.
        if (repeatsHeaderMetadata(original)) return;
        EXPECT_TRUE(shown) << "mediainfo does not show the new product name";
    }
}

class MXFCorpusTest : public ::testing::Test {
protected:
    void makeWithFFmpeg(const std::string& arguments) {
        // The skip returns from this helper only, so a test must do nothing after calling it.
        if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed: no MXF files can be made";
        fs::path file = temp_.path() / "made.mxf";
        auto result = run("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " " + quoted(file));
        ASSERT_EQ(result.status, 0) << "ffmpeg failed";
        checkFile(file, temp_.path(), EditExpectation::mustSave, OutsideReaders::installed());
    }

    // GoogleTest builds a new fixture for each test, so the tests do not share made.mxf.
    const tovrin::testing::TempDir temp_;
};

TEST_F(MXFCorpusTest, FFmpegOP1aMPEG2WithPCM) {
    makeWithFFmpeg(
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i "
        "sine=frequency=1000:sample_rate=48000:duration=2 -c:v mpeg2video -b:v 2M -c:a pcm_s16le -f mxf");
}

TEST_F(MXFCorpusTest, FFmpegOPAtomDNxHDVideo) {
    // At 25 frames a second, 0.2 seconds gives 5 frames, which keeps the large picture cheap to
    // encode.
    makeWithFFmpeg(
        "-f lavfi -i testsrc=size=1920x1080:rate=25:duration=0.2 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f "
        "mxf_opatom");
}

TEST_F(MXFCorpusTest, FFmpegOPAtomPCMAudio) {
    makeWithFFmpeg("-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1 -c:a pcm_s16le -ac 1 -f mxf_opatom");
}

TEST(MXFSamples, EveryFileOpensSavesAndTakesAnEdit) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "mxf", tovrin::testing::withExtension({".mxf"}));
    const tovrin::testing::TempDir work;
    // The work directory is shared, so each file overwrites the copies left by the one before.
    for (const auto& file : samples.files) checkFile(file, work.path(), EditExpectation::mayLackRoom, {});
}

class MXFReaderSamples : public ::testing::TestWithParam<int> {};

TEST_P(MXFReaderSamples, OutsideReadersSeeTheEdit) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "mxf", tovrin::testing::withExtension({".mxf"}));
    const OutsideReaders readers = OutsideReaders::installed();
    // With just one of the two installed the test still runs, with that reader's checks alone.
    if (!readers.ffprobe && !readers.mediainfo) GTEST_SKIP() << "neither ffprobe nor mediainfo is installed";
    const tovrin::testing::TempDir work;
    for (const auto& file : tovrin::testing::shardOf(samples, GetParam())) {
        checkFile(file, work.path(), EditExpectation::mayLackRoom, readers);
    }
}

// Range leaves out its end, so the shards run from 0 to kSampleShards - 1.
INSTANTIATE_TEST_SUITE_P(Shard, MXFReaderSamples, ::testing::Range(0, tovrin::testing::kSampleShards));

}  // namespace
}  // namespace tovrin::aaf
