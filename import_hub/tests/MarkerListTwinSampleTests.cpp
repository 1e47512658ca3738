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

std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) out.push_back(field);
    return out;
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
    // Both files say which track each marker belongs to: the bin by the track
    // its component lies on, the AAF file by the slot its event slot stands
    // for or describes. The comments name the same track ("GREEN: TC1: ..."),
    // or V1 for the markers without one.
    EXPECT_EQ(sortedLines(aafList), sortedLines(avbList)) << "AAF:\n" << aafList << "AVB:\n" << avbList;
    std::vector<std::pair<std::string, std::string>> tracks;  // (comment, track)
    for (const std::string& line : sortedLines(avbList)) {
        const auto fields = columns(line);
        ASSERT_EQ(fields.size(), 8u) << line;
        tracks.emplace_back(fields[4], fields[2]);
    }
    std::sort(tracks.begin(), tracks.end());
    EXPECT_EQ(tracks, (std::vector<std::pair<std::string, std::string>>{
                          {"BLUE: V2 (no FX): zts02_1020: f1134: seq.f1327", "V2"},
                          {"CYAN: V3: zts02_1030: f1212: seq.f1665", "V3"},
                          {"FX", "V2"},
                          {"GREEN: TC1: zts02_1080: f1206: seq.f2604", "TC1"},
                          {"GREEN: V1: zts02_1010: f1104: seq.f1104", "V1"},
                          {"INSERT", "V3"},
                          {"MAGENTA: V4: zts02_1040: f1001: seq.f1666", "V4"},
                          {"PUBLISH", "V1"},
                          {"RED: V5: zts02_1050: f1061: seq.f1885", "V5"},
                          {"YELLOW: V5: Digital Header: In gap", "V5"}}));
}

}  // namespace
}  // namespace tovrin
