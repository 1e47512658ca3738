// The model's exports over real files: an AAF composition's Avid marker text
// list, a bin composition as Avid-flavoured and as companion OTIO, and an
// xmeml sequence as companion OTIO, each written through the Save panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "import_hub/Dravis/Listing.hpp"
#include "platform/FileIO.hpp"
#include "testing/Bytes.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {
namespace {

namespace fs = std::filesystem;

// Matches on the bare file name, so a sample is found whatever folder of the set holds it, and the
// first match wins if two share a name. An absent sample gives nullopt, which the tests turn into
// a skip.
std::optional<fs::path> named(const tovrin::testing::SampleSet& samples, const std::string& name) {
    const auto found = std::find_if(samples.files.begin(), samples.files.end(),
                                    [&](const fs::path& path) { return path.filename() == name; });
    if (found == samples.files.end()) return std::nullopt;
    return *found;
}

// Reads the written file back from disk. Text that is not JSON, or a root without the key, throws
// and so fails the calling test.
std::string rootSchema(const fs::path& file) {
    const auto bytes = platform::readFile(file);
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end());
    return json.at("OTIO_SCHEMA").get<std::string>();
}

// One model with its own folder. The rig comes last because its hook writes hubResult through
// this: the result must be built before the rig and outlive it. For the same reason the struct has
// to stay where it was built.
struct Exporter {
    tovrin::testing::TempDir dir;
    // What the hub's exporter handed back last: its identifiers are new on
    // every call, so the file is compared with this.
    std::optional<otio::ExportResult> hubResult;
    ModelRig rig{[this](Services& services) {
        // The init capture copies the real exporter before the assignment replaces it. Reading the
        // member at call time instead would make the hook call itself without end.
        services.exports.exportOTIO = [this, real = services.exports.exportOTIO](const hub::Dravis::Document& document,
                                                                                 std::string_view id,
                                                                                 const hub::Dravis::Options& options) {
            hubResult = real(document, id, options);
            return *hubResult;
        };
    }};
    DocumentModel& m() { return *rig; }

    void open(const fs::path& path) {
        m().openFile(path);
        // An AAF is read by a queued job that waits to be released, while a bin or an xmeml file
        // is open when openFile returns and leaves nothing to release.
        if (rig.jobs->pending() == 1u) rig.jobs->releaseNext();
    }
    // Has to run before the export, since the fake panel answers from this value. The returned
    // path is the one to read back.
    fs::path target(const std::string& name) {
        rig.dialogs->saveAnswer = dir / name;
        return dir / name;
    }
};

TEST(ExportSamples, AAFMarkersAsAvidText) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    const auto path = named(samples, "multiple-markers-over-transitions.aaf");
    if (!path) GTEST_SKIP() << "multiple-markers-over-transitions.aaf is not among the samples";
    Exporter e;
    e.open(*path);
    ASSERT_TRUE(e.m().aafDocument()) << e.m().statusMessage().toStdString();
    // For an AAF this only prepares the sheet; the file is written by performPreparedExport.
    e.m().exportMarkers(false);
    ASSERT_TRUE(e.m().showDravisExport());
    const fs::path file = e.target("markers.txt");
    e.m().performPreparedExport();
    ASSERT_EQ(e.m().statusMessage(), "Exported markers markers.txt");

    // Rendered from the composition and track the sheet settled on, so a wrong choice or a changed
    // byte in the model's writing shows up in the comparison.
    const auto context = aaf::AAFAvidMarkerExport::makeContext(*e.m().aafDocument(), e.m().dravisCompositionID(),
                                                               e.m().dravisTrackIndex(), false);
    const std::string expected = aaf::AAFAvidMarkerExport::renderAvidText(context);
    const auto written = platform::readFile(file);
    EXPECT_BYTES_EQ(written, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    // Both sides above come from the same renderer, so this count is the one figure that would
    // catch it dropping markers.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 59);
}

TEST(ExportSamples, BinCompositionAsAvidAndCompanionOTIO) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", ::tovrin::testing::withExtension({".avb"}));
    const auto path = named(samples, "multitrack.avb");
    if (!path) GTEST_SKIP() << "multitrack.avb is not among the samples";
    Exporter e;
    e.open(*path);
    ASSERT_TRUE(e.m().document()) << e.m().statusMessage().toStdString();
    const auto compositions = hub::Dravis::listCompositions(hub::Dravis::Document(e.m().document()));
    ASSERT_FALSE(compositions.empty());
    // The hub gives a bin composition's id as its object number in decimal text, while the
    // selection wants the number itself.
    e.m().setSelection(avb::TreeSelection::chunk(static_cast<std::uint32_t>(std::stoul(compositions.front().id))));
    ASSERT_TRUE(e.m().isCompositionSelected());

    // The Avid road opens no sheet and asks for its file at once, so the answer must be in place
    // before the call.
    const fs::path avid = e.target("avid.otio");
    e.m().exportAvidOTIO();
    ASSERT_EQ(e.m().statusMessage(), "Exported Avid OTIO avid.otio");
    EXPECT_EQ(rootSchema(avid), "Timeline.1");

    e.m().exportDravisOTIO();
    ASSERT_TRUE(e.m().showDravisExport());
    const fs::path companion = e.target("companion.otio");
    e.m().performPreparedExport();
    ASSERT_EQ(e.m().statusMessage(), "Exported OTIO companion.otio");
    // Empty if the model went round the watched exporter; stopping here keeps the next line from
    // reading an empty optional.
    ASSERT_TRUE(e.hubResult);
    EXPECT_BYTES_EQ(platform::readFile(companion), e.hubResult->json);
    EXPECT_EQ(rootSchema(companion), "Timeline.1");
}

TEST(ExportSamples, XmemlSequenceAsCompanionOTIO) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "xmeml", ::tovrin::testing::withExtension({".xml"}));
    const auto path = named(samples, "premiere_example.xml");
    if (!path) GTEST_SKIP() << "premiere_example.xml is not among the samples";
    Exporter e;
    e.open(*path);
    ASSERT_TRUE(e.m().fcpDocument()) << e.m().statusMessage().toStdString();
    // No sequence is selected, so the sheet falls back on the first one listed.
    e.m().exportDravisOTIO();
    ASSERT_TRUE(e.m().showDravisExport());
    const fs::path file = e.target("premiere.otio");
    e.m().performPreparedExport();
    ASSERT_EQ(e.m().statusMessage(), "Exported OTIO premiere.otio");
    ASSERT_TRUE(e.hubResult);
    EXPECT_BYTES_EQ(platform::readFile(file), e.hubResult->json);
    EXPECT_EQ(rootSchema(file), "Timeline.1");
}

}  // namespace
}  // namespace tovrin::test
