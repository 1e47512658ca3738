// Recognising files and bytes of every kind, the answers by extension alone,
// files that are not regular, opening, and the marker-only EDL probe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "aaf/Ostrel.hpp"
#include "avb/Kelmar.hpp"
#include "import_hub/Dravis/Detection.hpp"
#include "import_hub/tests/facade/HubFixtures.hpp"
#include "platform/PlatformError.hpp"
#include "testing/FuzzSeeds.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::hub {
namespace {

using namespace testing;
using Dravis::Format;

std::vector<std::uint8_t> avbBytes() {
    return avb::Kelmar::newBin(avb::AVBByteOrder::little)->serialize();
}
std::vector<std::uint8_t> aafBytes() {
    return aaf::Ostrel::makeEmpty()->serialize();
}
// A header partition pack key and a few bytes after it.
std::vector<std::uint8_t> mxfBytes() {
    return {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01,
            0x01, 0x02, 0x04, 0x00, 0x83, 0x00, 0x00, 0x58, 0x00, 0x01, 0x00, 0x02};
}
std::vector<std::uint8_t> zipBytes() {
    ZipWriter zip;
    zip.add("content.otio", otioText());
    return zip.finish();
}
const char* const markerOnlyEDL =
    "TITLE: markers\n"
    "001  001      V     C        00:00:00:00 00:00:00:00 01:00:00:00 01:00:00:00\n"
    "* |C:ResolveColorBlue |M:first |D:1\n";

// One small file of each kind for the hub's fuzz target.
TOVRIN_FUZZ_SEEDS(hub_open, one_file_per_kind) {
    return {{"bin.avb", avbBytes()},
            {"composition.aaf", aafBytes()},
            {"clip.mxf", mxfBytes()},
            {"cut.xml", bytesOf(xmemlText())},
            {"plain.otio", bytesOf(otioText())},
            {"bundle.otioz", zipBytes()},
            {"gaps.edl", bytesOf(edlGapText())},
            {"markers.edl", bytesOf(markerOnlyEDL)}};
}

class DravisDetection : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path file = folder_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    std::filesystem::path write(const std::string& name, std::string_view text) { return write(name, bytesOf(text)); }

    tovrin::testing::TempDir folder_;
};

TEST_F(DravisDetection, OneTinyFileOfEachKind) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::optional<Format> byPath;
        std::optional<Format> byBytes;
    };
    const std::vector<Case> cases = {
        {"bin.avb", avbBytes(), Format::avb, Format::avb},
        {"composition.aaf", aafBytes(), Format::aaf, Format::aaf},
        {"clip.mxf", mxfBytes(), Format::aaf, Format::aaf},
        {"cut.xml", bytesOf(xmemlText()), Format::fcpxml, Format::fcpxml},
        {"plain.otio", bytesOf(otioText()), Format::otio, Format::otio},
        {"bundle.otioz", zipBytes(), Format::otio, Format::otio},
        {"cut.edl", bytesOf(edlGapText()), Format::edl, Format::edl},
        {"list.txt", bytesOf(edlGapText()), Format::edl, Format::edl},
        // A long comment first: bytes are judged on their first lines too.
        {"commented.txt", bytesOf("* " + std::string(5000, 'x') + "\n" + edlGapText()), Format::edl, Format::edl},
        {"notes.txt", bytesOf("nothing to see\n"), std::nullopt, std::nullopt},
        // By extension alone, whatever the content.
        {"empty.edl", {}, Format::edl, std::nullopt},
        {"text.OTIOZ", bytesOf("plain text"), Format::otio, std::nullopt},
        // The OTIO test comes first for "otio", then the others.
        {"bin.otio", avbBytes(), Format::avb, Format::avb},
        // A zip archive counts as OTIO by content only without an OTIO
        // extension; by bytes it comes first.
        {"bundle.zip", zipBytes(), Format::otio, Format::otio},
        {"bundle.otio", zipBytes(), std::nullopt, Format::otio},
    };
    for (const auto& c : cases) {
        const auto file = write(c.name, c.bytes);
        EXPECT_EQ(Dravis::detectFormat(file), c.byPath) << c.name;
        EXPECT_EQ(Dravis::detectFormatInData(c.bytes), c.byBytes) << c.name;
    }
}

TEST_F(DravisDetection, OpensEachKind) {
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
        {"bin.avb", avbBytes()},           {"composition.aaf", aafBytes()},
        {"cut.xml", bytesOf(xmemlText())}, {"plain.otio", bytesOf(otioText())},
        {"bundle.otioz", zipBytes()},      {"cut.edl", bytesOf(edlGapText())},
    };
    for (const auto& [name, bytes] : files) {
        const auto file = write(name, bytes);
        const Dravis::Document byPath = Dravis::open(file);
        const Dravis::Document byBytes = Dravis::openData(bytes);
        EXPECT_EQ(byPath.format(), *Dravis::detectFormat(file)) << name;
        EXPECT_EQ(byBytes.format(), byPath.format()) << name;
        if (byPath.format() == Format::otio) {
            EXPECT_EQ(byPath.otio()->fileURL(), file);
            EXPECT_FALSE(byBytes.otio()->fileURL());
            EXPECT_EQ(byPath.otio()->rawData(), bytesOf(otioText())) << name;
        }
        if (byPath.format() == Format::edl) {
            EXPECT_EQ(byPath.edl()->fileURL, file);
            EXPECT_EQ(byPath.edl()->title, "gap test");
        }
    }
    const auto notes = write("notes.txt", "nothing to see\n");
    EXPECT_EQ(hubErrorOf([&] { Dravis::open(notes); }), Dravis::Error::unsupportedFile());
    EXPECT_EQ(hubErrorOf([&] { Dravis::openData(bytesOf("nothing")); }), Dravis::Error::unsupportedFile());
}

TEST_F(DravisDetection, StagesOfOpening) {
    const auto file = write("cut.edl", edlGapText());
    StageRecorder recorder;
    Dravis::open(file, recorder.reporter());
    EXPECT_THAT(recorder.stages(), ::testing::ElementsAre("Detecting format 0/-", "Opening file 0/-", "Ready 0/-"));
    StageRecorder data;
    Dravis::openData(bytesOf(edlGapText()), data.reporter());
    EXPECT_THAT(data.stages(), ::testing::ElementsAre("Detecting format 0/-", "Opening data 0/-", "Ready 0/-"));

    // Cancelled before anything is read: a missing file is never noticed.
    StageRecorder cancelled;
    cancelled.reporter()->cancel();
    const std::size_t before = cancelled.stages().size();
    EXPECT_EQ(hubErrorOf([&] { Dravis::open(folder_ / "missing.avb", cancelled.reporter()); }),
              Dravis::Error::cancelled());
    EXPECT_THAT(std::vector(cancelled.stages().begin() + static_cast<std::ptrdiff_t>(before), cancelled.stages().end()),
                ::testing::ElementsAre("Detecting format 0/-"));
}

TEST_F(DravisDetection, MissingAndNonRegularFiles) {
    // "otioz" answers unread, even for a file that is not there; opening it
    // then fails with the read error.
    const auto missing = folder_ / "gone.OTIOZ";
    EXPECT_EQ(Dravis::detectFormat(missing), Format::otio);
    EXPECT_THROW(Dravis::open(missing), platform::PlatformError);

    const auto fifo = folder_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder_ / "folder.otio");
    for (const std::filesystem::path& path :
         {fifo, std::filesystem::path("/dev/zero"), folder_.path(), folder_ / "folder.otio"}) {
        EXPECT_EQ(Dravis::detectFormat(path), std::nullopt) << path;
        EXPECT_ANY_THROW(Dravis::open(path)) << path;
        EXPECT_FALSE(Dravis::isMarkerOnlyEDL(path)) << path;
    }
    // Named as an EDL, a FIFO is detected by its extension, then fails to
    // open with the read error instead of waiting for a writer.
    const auto edlFifo = folder_ / "pipe.edl";
    ASSERT_EQ(::mkfifo(edlFifo.c_str(), 0600), 0);
    EXPECT_EQ(Dravis::detectFormat(edlFifo), Format::edl);
    EXPECT_THROW(Dravis::open(edlFifo), platform::PlatformError);
}

TEST_F(DravisDetection, MarkerOnlyProbe) {
    EXPECT_TRUE(Dravis::isMarkerOnlyEDLData(bytesOf(markerOnlyEDL)));
    EXPECT_TRUE(Dravis::isMarkerOnlyEDL(write("markers.txt", markerOnlyEDL)));
    EXPECT_FALSE(Dravis::isMarkerOnlyEDLData(bytesOf(edlGapText())));
    EXPECT_FALSE(Dravis::isMarkerOnlyEDL(folder_ / "missing.edl"));

    // 100 MB of marker lines is refused unread.
    std::string big;
    big.reserve(100u << 20);
    while (big.size() < (100u << 20)) big += markerOnlyEDL;
    EXPECT_FALSE(Dravis::isMarkerOnlyEDLData(bytesOf(big)));
    EXPECT_TRUE(Dravis::isMarkerOnlyEDLData(bytesOf(std::string_view(big).substr(0, 1 << 20))));
}

}  // namespace
}  // namespace tovrin::hub
