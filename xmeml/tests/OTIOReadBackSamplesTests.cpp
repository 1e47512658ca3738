/*
 * Flattens the tracks of real sample files, exports them, and compares what OpenTimelineIO reads
 * back with the view that expectedOtioView derives from the same timeline. The first test does
 * this for whole documents, one validator run per document; the second pins the numbers of one
 * clip whose media rate differs from its sequence's. Both skip when the samples or the validator
 * can't be found.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/OtioValidate.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"
#include "xmeml/FCPDravis.hpp"
#include "xmeml/FCPError.hpp"
#include "xmeml/FCPOTIOExport.hpp"
#include "xmeml/Prellow.hpp"
#include "xmeml/tests/OTIOExpectation.hpp"
#include "xmeml/tests/XmemlTestSupport.hpp"

// Every export of every real xmeml file, read back by OpenTimelineIO itself.
namespace tovrin::xmeml {
namespace {

namespace fs = std::filesystem;
using tovrin::testing::OtioValidation;

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // the validator is started.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(XmemlOTIOReadBack, EverySequenceAndTrackOfEverySample) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "xmeml", tovrin::testing::withExtension({".xml"}));
    TOVRIN_OTIO_VALIDATOR_OR_SKIP(validator);
    int exports = 0;
    for (const fs::path& file : samples.files) {
        SCOPED_TRACE(file.string());
        std::shared_ptr<FCPDocument> document;
        try {
            document = Prellow::loadFile(file);
        } catch (const FCPError&) {
            continue;  // refused files are the loader tests' concern
        }
        const tovrin::testing::TempDir scratch("tovrin-xmeml-otio");
        // These three lists run in step: index i stands for one exported track in each, and
        // validation.files is read with the same index.
        std::vector<fs::path> written;
        std::vector<tovrin::testing::OtioView> expected;
        std::vector<std::string> labels;
        for (const FCPSequence& sequence : document->sequences()) {
            for (const FCPDravis::TrackChoice& choice : FCPDravis::trackList(*document, sequence.id)) {
                const FCPDravis::Timeline timeline =
                    FCPDravis::timeline(*document, sequence.id, {choice.index, true, true});
                // The name comes from the size before the push, so the files are 0.otio, 1.otio
                // and so on, unique within this document's folder.
                written.push_back(scratch / (std::to_string(written.size()) + ".otio"));
                writeFile(written.back(), FCPOTIOExport::exportTimeline(timeline).json);
                expected.push_back(testing::expectedOtioView(timeline));
                labels.push_back("sequence " + sequence.id + ", track " + choice.name);
            }
        }
        if (written.empty()) continue;
        // One run takes all of the document's exports, rather than one run for each track.
        const OtioValidation validation = tovrin::testing::runOtioValidator(validator, written);
        EXPECT_EQ(validation.exitStatus, 0);
        for (std::size_t i = 0; i < written.size(); ++i) {
            SCOPED_TRACE(labels[i]);
            EXPECT_TRUE(tovrin::testing::otioViewMatches(expected[i], validation.files[i]));
        }
        exports += static_cast<int>(written.size());
    }
    // Without this the test would pass when every file was refused or held no tracks.
    EXPECT_GT(exports, 0) << "no sample file could be exported";
}

// A 29.97 fps sequence over 25 fps media: the first clip starts 55396 media
// frames in, which OTIO must read as 2,216 s, not as 55396 frames at 29.97.
TEST(XmemlOTIOReadBack, KdenliveClipStartsAtItsMediaRate) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "xmeml",
                           [](const fs::path& path) { return path.filename() == "kdenlive_example_from_fcp.xml"; });
    TOVRIN_OTIO_VALIDATOR_OR_SKIP(validator);
    const auto document = Prellow::loadFile(samples.files.at(0));
    const FCPSequence& sequence = document->sequences().at(0);
    const OtioValidation validation =
        tovrin::testing::readBackOtio(validator, FCPOTIOExport::export_(*document, sequence.id, {0, true, true}).json);
    // Stops here with the validator's output, since the lines below index into files that a failed
    // run may not have delivered.
    ASSERT_EQ(validation.exitStatus, 0) << validation.output;
    const tovrin::testing::OtioItem* first = nullptr;
    // A track may open with a gap, so the first item isn't necessarily the first clip.
    for (const auto& item : validation.files.at(0).tracks.at(0).items) {
        if (item.schema == "Clip") {
            first = &item;
            break;
        }
    }
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->sourceRange);
    // Value and rate are checked apart because the rate is what can go wrong: 55396 / 25 is
    // 2215.84 s, while 55396 / 29.97 would be about 1848 s.
    EXPECT_EQ(first->sourceRange->start.value, 55396.0);
    EXPECT_EQ(first->sourceRange->start.rate, 25.0);
    EXPECT_NEAR(first->sourceRange->start.value / first->sourceRange->start.rate, 2215.84, 1e-9);
}

}  // namespace
}  // namespace tovrin::xmeml
