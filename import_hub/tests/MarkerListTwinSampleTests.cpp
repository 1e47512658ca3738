// The same timeline saved by Media Composer as an AAF file and as a bin gives
// the same Avid marker text list through either toolkit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBAvidMarkerExport.hpp"
#include "avb/exports/AVBDravis.hpp"
#include "testing/Samples.hpp"

namespace tovrin {
namespace {

std::optional<std::filesystem::path> named(const testing::SampleSet& samples, std::string_view name) {
    for (const auto& file : samples.files) {
        if (file.filename() == name) return file;
    }
    return std::nullopt;
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(MarkerListTwinSamples, MultipleMarkers) {
    TOVRIN_SAMPLES_OR_SKIP(aafSamples, "aaf", testing::withExtension({".aaf"}));
    TOVRIN_SAMPLES_OR_SKIP(avbSamples, "avb", testing::withExtension({".avb"}));
    const auto aafPath = named(aafSamples, "multiple_markers.aaf");
    const auto avbPath = named(avbSamples, "multiple_markers.avb");
    if (!aafPath || !avbPath) GTEST_SKIP() << "the twins are not among the samples";

    const auto aafDocument = aaf::Ostrel::openURL(*aafPath);
    const auto compositions = aaf::AAFDravis::listCompositions(*aafDocument);
    ASSERT_EQ(compositions.size(), 1u);
    const std::string aafList = aaf::AAFAvidMarkerExport::renderAvidText(
        aaf::AAFAvidMarkerExport::makeContext(*aafDocument, compositions[0].path, 0, false));

    const auto bin = avb::Kelmar::load(*avbPath);
    const auto sequences = avb::AVBDravis::listCompositions(*bin);
    ASSERT_EQ(sequences.size(), 1u);
    const std::string avbList =
        avb::AVBAvidMarkerExport::renderAvidText(avb::AVBAvidMarkerExport::makeContext(*bin, sequences[0].index));

    EXPECT_FALSE(aafList.empty());
    EXPECT_EQ(sortedLines(aafList), sortedLines(avbList)) << "AAF:\n" << aafList << "AVB:\n" << avbList;
}

}  // namespace
}  // namespace tovrin
