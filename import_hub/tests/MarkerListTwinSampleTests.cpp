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

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A line without its third column, the track.
std::string withoutTrack(const std::string& line) {
    const auto first = line.find('\t');
    const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
    const auto third = second == std::string::npos ? second : line.find('\t', second + 1);
    if (third == std::string::npos) return line;
    return line.substr(0, second) + line.substr(third);
}

std::vector<std::string> sortedWithoutTracks(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : lines(text)) out.push_back(withoutTrack(line));
    std::sort(out.begin(), out.end());
    return out;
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
    // The AAF list still names every marker's track V1, so the track column
    // is compared apart: the bin names the track each marker lies on, which
    // its comment names too ("GREEN: TC1: ..."), or V1 for the markers
    // without one.
    EXPECT_EQ(sortedWithoutTracks(aafList), sortedWithoutTracks(avbList)) << "AAF:\n" << aafList << "AVB:\n" << avbList;
    std::vector<std::pair<std::string, std::string>> tracks;  // (comment, track)
    for (const std::string& line : lines(avbList)) {
        std::vector<std::string> columns;
        std::stringstream in(line);
        for (std::string column; std::getline(in, column, '\t');) columns.push_back(column);
        ASSERT_EQ(columns.size(), 8u) << line;
        tracks.emplace_back(columns[4], columns[2]);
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
