/*
 * Takes sample lists from disk through parsing and on to a flattened timeline. One test walks each
 * sample that sniffing accepts and checks rules that hold for whatever list it meets; the other
 * two open named files and compare them with recorded counts, modes, lengths and names. Each test
 * gets its own `samples` from the macro, whose `files` serve the walk and whose `folder` is the
 * base for the named paths, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "edl/EDLDravis.hpp"
#include "edl/EDLParser.hpp"
#include "platform/FileIO.hpp"
#include "testing/Samples.hpp"

using namespace tovrin::edl;
namespace fs = std::filesystem;

// Every file the toolkit's own sniffing takes for a list: by its extension,
// or a .txt file by its first lines.
TEST(EDLSamples, EveryFileDecodesSniffsParsesAndFlattens) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "edl", [](const fs::path& path) { return EDLParser::looksLikeEDLFile(path); });
    for (const auto& file : samples.files) {
        SCOPED_TRACE(file.string());
        const std::vector<std::uint8_t> bytes = tovrin::platform::readFile(file);
        const auto parsed = EDLParser::parseWithDecoding(bytes, file);
        EXPECT_NE(parsed.decoded.encodingName, "empty");
        // The filter above judged the path; this asks the same of the bytes alone, so a file let
        // in by its extension must also read as a list by its content.
        EXPECT_TRUE(EDLParser::looksLikeEDLData(bytes));
        EXPECT_FALSE(parsed.document.events.empty());
        // With no rate passed, the document's hint decides, or 25 when it has none.
        const auto timeline = EDLDravis::timeline(parsed.document, std::nullopt, EDLDravis::compositionID());
        // Events whose record out is at or before their record in give no segment, so a length of
        // zero here means one slipped through.
        for (const auto& segment : timeline.track.segments) EXPECT_GT(segment.durationFrames, 0) << segment.name;
        for (const auto& marker : timeline.track.markers) {
            // Marker positions count from the smallest record in among video and marker events, so
            // none can lie before 0.
            EXPECT_GE(marker.frameIn, 0);
            // A missing, zero or unreadable "D" field still gives a length of one frame.
            EXPECT_GE(marker.length, 1);
        }
    }
}

// Facts the samples README records: event lines (every line of a transition
// pair is an event here), the frame-code mode, and markers (none of these
// lists writes "|C:|M:|D:" marker comments; their "* LOC:" lines are plain
// comments).
TEST(EDLCorpus, RecordedFacts) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "edl");
    struct Fact {
        const char* file;
        std::size_t eventLines;
        // Empty means the parse set no mode, which is kept apart from false, although the timeline
        // counts both as non-drop.
        std::optional<bool> dropFrame;
    };
    const Fact facts[] = {
        {"otio-cmx3600-adapter/25fps.edl", 4, false},
        {"otio-cmx3600-adapter/avid_example.edl", 2, std::nullopt},
        {"otio-cmx3600-adapter/nucoda_example.edl", 2, std::nullopt},
        {"otio-cmx3600-adapter/premiere_example.edl", 2, std::nullopt},
        {"otio-cmx3600-adapter/screening_example.edl", 9, false},
        {"otio-cmx3600-adapter/no_spaces_test.edl", 9, false},
        {"otio-cmx3600-adapter/cdl.edl", 2, std::nullopt},
        {"otio-cmx3600-adapter/dissolve_test.edl", 4, false},
        {"otio-cmx3600-adapter/dissolve_test_2.edl", 4, false},
        {"otio-cmx3600-adapter/dissolve_test_fail.edl", 4, false},
        {"otio-cmx3600-adapter/dissolve_test_3.edl", 4, false},
        {"otio-cmx3600-adapter/dissolve_test_4.edl", 8, false},
        {"otio-cmx3600-adapter/wipe_test.edl", 4, false},
        {"otio-cmx3600-adapter/transition_duration.edl", 5, false},
        {"otio-cmx3600-adapter/gap_test.edl", 3, false},
        {"otio-cmx3600-adapter/multi_audio.edl", 1, false},
        {"otio-cmx3600-adapter/timecode_mismatch.edl", 20, false},
        {"otio-cmx3600-adapter/speed_effects.edl", 548, std::nullopt},
        {"otio-cmx3600-adapter/speed_effects_small.edl", 5, std::nullopt},
    };
    for (const auto& fact : facts) {
        SCOPED_TRACE(fact.file);
        const EDLDocument document = EDLParser::parseFile(samples.folder / fact.file);
        EXPECT_EQ(document.events.size(), fact.eventLines);
        EXPECT_EQ(document.isDropFrame, fact.dropFrame);
        EXPECT_TRUE(EDLDravis::timeline(document, std::nullopt, "edl").track.markers.empty());
    }
}

TEST(EDLCorpus, ClipNamesAndLengths) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "edl");
    const fs::path folder = samples.folder / "otio-cmx3600-adapter";

    // Read at 25: the four record durations the README gives for this file.
    auto timeline = EDLDravis::timeline(EDLParser::parseFile(folder / "25fps.edl"), std::nullopt, "edl");
    std::vector<std::int32_t> durations;
    for (const auto& segment : timeline.track.segments) durations.push_back(segment.durationFrames);
    // At 25, 161 frames are 6 seconds and 11 frames (6 * 25 + 11); another rate would give other
    // counts.
    EXPECT_EQ(durations, (std::vector<std::int32_t>{161, 200, 86, 49}));

    // Clips of 24 frames each; the record gaps between them are not kept.
    timeline = EDLDravis::timeline(EDLParser::parseFile(folder / "gap_test.edl"), 24.0, "edl");
    // The vector is reused, so the four lengths of the previous file must go first.
    durations.clear();
    for (const auto& segment : timeline.track.segments) durations.push_back(segment.durationFrames);
    EXPECT_EQ(durations, (std::vector<std::int32_t>{24, 24, 24}));

    for (const char* file : {"screening_example.edl", "no_spaces_test.edl"}) {
        SCOPED_TRACE(file);
        timeline = EDLDravis::timeline(EDLParser::parseFile(folder / file), 24.0, "edl");
        std::vector<std::string> names;
        for (const auto& segment : timeline.track.segments) names.push_back(segment.name);
        // Nine names for the nine event lines recorded above for both files: no event is dropped,
        // and list order is kept, with 504C ahead of 504B.
        EXPECT_EQ(names, (std::vector<std::string>{"ZZ100_501 (LAY3)", "ZZ100_502A (LAY3)", "ZZ100_503A (LAY1)",
                                                   "ZZ100_504C (LAY1)", "ZZ100_504B (LAY1)", "ZZ100_507C (LAY2)",
                                                   "ZZ100_508 (LAY2)", "ZZ100_510 (LAY1)", "ZZ100_510B (LAY1)"}));
        EXPECT_EQ(timeline.name, "Example_Screening.01");
    }
}
