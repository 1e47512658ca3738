// Tracks, timing, captions, markers and inspections over real AAF files, and
// the facts the samples' makers assert about them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "aaf/exports/AAFDravis/EventMarkers.hpp"
#include "aaf/exports/AAFSubCap.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/tests/MobGraphSampleSupport.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::aaf {
namespace {

using mobgraphtest::pathsOfClass;
using mobgraphtest::topLevelCompositions;

// Runs the track resolver, composition timing, marker collection and mob inspections over sample
// files, first with rules that hold for each file, then with exact values for named ones. Track
// checks go from listTracks to resolveTrack by the track's index; marker checks call
// collectEventMarkers on a mob's path and need no graph. Many results are turned into short
// strings and compared as whole lists, which checks order and count along with content. A named
// file that the folder lacks is passed over or skips its test, so a run over another folder may
// make few exact checks.
TEST(MobGraphTrackSamples, EveryTrackOfEveryComposition) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    for (const auto& file : samples.files) {
        SCOPED_TRACE(file.string());
        const std::unique_ptr<Ostrel> doc = Ostrel::openURL(file);
        AAFMobGraph graph(*doc);
        for (const std::string& composition : topLevelCompositions(*doc)) {
            SCOPED_TRACE(composition);
            for (const auto& track : graph.listTracks(composition)) {
                SCOPED_TRACE(track.name);
                const AAFObject& slot = *doc->findObject(track.slotPath);
                const AAFObject& segment = *doc->findObject(track.segmentPath);
                for (bool media : {false, true}) {
                    const auto resolved = graph.resolveTrack(composition, track.index, media);
                    // End to end from the slot's Origin to Origin + Length: a
                    // Transition overlaps its neighbours.
                    std::int64_t position = slotOrigin(slot);
                    for (const auto& s : resolved.segments) {
                        EXPECT_EQ(s.timelineStart, position) << s.atomPath;
                        // Goes on from the segment's own start, not from the old position, so one
                        // misplaced segment doesn't set off a chain of failures. After 720+480 the
                        // next start has to be 1200. Widening to 64 bits first keeps the sum from
                        // overflowing.
                        position = std::int64_t{s.timelineStart} + s.lengthFrames;
                    }
                    // Also covers a track with no segments: position is then still the origin, and
                    // the check holds only if the length is 0.
                    EXPECT_EQ(position, std::int64_t{slotOrigin(slot)} + componentLength(segment));
                }
            }
            (void)graph.compositionTiming(composition);
            EXPECT_TRUE(AAFSubCap::extractCaptions(*doc, composition).empty());  // no SubCap in the samples
            for (const auto& marker : AAFDravis::collectEventMarkers(*doc, composition)) {
                // The value under AAF is itself JSON text inside a JSON string, hence the second
                // parse. A missing key makes at() throw, which fails the test.
                const auto outer = nlohmann::json::parse(marker.provenance->encodeJSON());
                const auto inner = nlohmann::json::parse(outer.at("vendorNamespaces").at("AAF").get<std::string>());
                EXPECT_EQ(inner.at("Position"), marker.frameIn);
            }
        }
        for (const std::string& path : pathsOfClass(*doc, {AAFClassIDs::masterMob, AAFClassIDs::sourceMob})) {
            const bool master = doc->findObject(path)->classID == AAFClassIDs::masterMob;
            const auto inspected = master ? graph.inspectMasterMob(path) : graph.inspectSourceMob(path);
            // Fatal: the first mob that can't be inspected ends the test, and the files after it
            // aren't examined.
            ASSERT_TRUE(inspected) << path;
            for (const auto& peer : inspected->peers) EXPECT_NE(peer.path, path);
        }
    }
}

// The track layouts as "V1: clip 0+720, gap 2038+108, ...".
std::vector<std::string> trackLayouts(AAFMobGraph& graph, const std::string& composition) {
    std::vector<std::string> layouts;
    for (const auto& track : graph.listTracks(composition)) {
        std::string text = track.name + ":";
        // The loop may walk the temporary's segments because binding to a data member keeps the
        // whole object alive; behind an accessor function that would not hold before C++23.
        for (const auto& s : graph.resolveTrack(composition, track.index, false).segments) {
            text += " " + std::string(rawValue(s.kind)) + " " + std::to_string(s.timelineStart) + "+" +
                    std::to_string(s.lengthFrames);
        }
        layouts.push_back(text);
    }
    return layouts;
}

// One sample and the layouts its first top-level composition must give, one string per track, in
// listTracks order and in the form trackLayouts writes.
struct LayoutFact {
    const char* file;
    std::vector<std::string> layouts;
};

TEST(MobGraphTrackSamples, TrackLayouts) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    // Shared by the three tracks of simple.aaf, which are cut alike. Each start is the previous
    // start plus its length, as in 720 + 480 = 1200, up to an end at 2562 + 720 = 3282.
    const std::string simple = " clip 0+720 clip 720+480 clip 1200+722 clip 1922+640 clip 2562+720";
    const std::vector<LayoutFact> facts{
        {"simple.aaf", {"V1:" + simple, "A1:" + simple, "A2:" + simple}},
        {"trims.aaf",
         {"V1: clip 0+720 clip 720+359 clip 1079+400 clip 1479+559 gap 2038+108 clip 2146+651",
          "A1: clip 0+720 clip 720+359 clip 1079+400 clip 1479+559 gap 2038+108 clip 2146+651",
          "A2: clip 0+720 clip 720+359 clip 1079+400 clip 1479+559 gap 2038+108 clip 2146+651"}},
        {"essence_group.aaf", {"V1: clip 0+12"}},  // the title effect shows its fill
        {"nested_audio_dissolve.aaf", {"A1: clip 0+43"}},
        {"avid_data_track_example.aaf", {"V1: clip 0+20 clip 20+10 clip 30+9", "A1: gap 0+39"}},
    };
    for (const LayoutFact& fact : facts) {
        const auto path = mobgraphtest::sampleNamed(samples, fact.file);
        // Goes on to the next fact instead of skipping the test, so the files that are there still
        // get checked.
        if (!path) continue;
        const std::unique_ptr<Ostrel> doc = Ostrel::openURL(*path);
        AAFMobGraph graph(*doc);
        // at(0) throws when the file has no top-level composition, which gtest reports as a
        // failure; [0] would be undefined behaviour.
        EXPECT_EQ(trackLayouts(graph, topLevelCompositions(*doc).at(0)), fact.layouts) << fact.file;
    }
}

TEST(MobGraphTrackSamples, TrackNames) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    // The order is part of the fact: multitrack.aaf lists its V tracks first and preflattened.aaf
    // its A tracks, so sorting the names in listTracks would break one of them.
    const std::vector<std::pair<const char*, std::vector<std::string>>> facts{
        {"multitrack.aaf", {"V1", "V2", "V3", "A1", "A2"}},
        {"preflattened.aaf", {"A1", "A2", "V1"}},
        {"nesting_test.aaf", {"V1"}},
        {"one_audio_clip.aaf", {"A1"}},
    };
    for (const auto& [file, names] : facts) {
        const auto path = mobgraphtest::sampleNamed(samples, file);
        if (!path) continue;
        const std::unique_ptr<Ostrel> doc = Ostrel::openURL(*path);
        AAFMobGraph graph(*doc);
        std::vector<std::string> listed;
        for (const auto& track : graph.listTracks(topLevelCompositions(*doc).at(0))) listed.push_back(track.name);
        EXPECT_EQ(listed, names) << file;
    }
}

TEST(MobGraphTrackSamples, TransitionsResolved) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    TOVRIN_AAF_SAMPLE_OR_SKIP(doc, samples, "transitions.aaf");
    AAFMobGraph graph(*doc);
    const std::string composition = topLevelCompositions(*doc).at(0);
    const auto track = graph.resolveTrack(composition, 0, true);
    std::vector<std::string> layout;
    for (const auto& s : track.segments) {
        layout.push_back(std::string(rawValue(s.kind)) + " " + std::to_string(s.timelineStart) + "+" +
                         std::to_string(s.lengthFrames) + " " + s.name + " " + std::to_string(s.sourceStartFrames));
    }
    // The asserted source starts less the sources' timecode; the positions
    // and durations are the asserted ones.
    EXPECT_EQ(layout,
              (std::vector<std::string>{"clip 0+117 tech.fux (loop)-HD.mp4 0", "clip 117+77 t-hawk (loop)-HD.mp4 123",
                                        "gap 194+53 Filler 0", "clip 247+144 KOLL-HD.mp4 55",
                                        "clip 391+130 brokchrd (loop)-HD.mp4 0"}));
    ASSERT_TRUE(track.timing);
    EXPECT_EQ(track.timing->lengthFrames, 521);  // 00:00:21:17 at 24
}

TEST(MobGraphTrackSamples, Timing) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    // Each fact holds the file, the start in frames, the rate and the drop-frame flag. 86400 is
    // one hour at 24, 3600 * 24. Drop-frame 05:00:00;00 counts 5 * 3600 * 30 = 540000, less two
    // numbers for each of the 270 minutes in 300 that aren't a multiple of ten, 540, which gives
    // 539460.
    const std::vector<std::tuple<const char*, std::int32_t, double, bool>> facts{
        {"simple.aaf", 86400, 24.0, false},
        {"2997fps-DFTC.aaf", 539460, 30000.0 / 1001.0, true},  // asserted 05:00:00;00 at 30000/1001
    };
    for (const auto& [file, start, fps, drop] : facts) {
        const auto path = mobgraphtest::sampleNamed(samples, file);
        if (!path) continue;
        const std::unique_ptr<Ostrel> doc = Ostrel::openURL(*path);
        AAFMobGraph graph(*doc);
        const auto timing = graph.compositionTiming(topLevelCompositions(*doc).at(0));
        ASSERT_TRUE(timing) << file;
        EXPECT_EQ(timing->startFrames, start) << file;
        // 30000 / 1001 has no exact binary form, so the rate is compared within a few units in the
        // last place.
        EXPECT_DOUBLE_EQ(timing->fps, fps) << file;
        EXPECT_EQ(timing->dropFrame, drop) << file;
    }
}

std::vector<std::string> markerTexts(const std::vector<AAFDravis::Marker>& markers) {
    std::vector<std::string> texts;
    for (const auto& m : markers) texts.push_back(std::to_string(m.frameIn) + " " + m.comment + " " + m.color);
    return texts;
}

TEST(MobGraphTrackSamples, MultipleMarkers) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    TOVRIN_AAF_SAMPLE_OR_SKIP(doc, samples, "multiple_markers.aaf");
    const auto markers = AAFDravis::collectEventMarkers(*doc, topLevelCompositions(*doc).at(0));
    // Three markers share frame 0, so their order among themselves is fixed here as well, not only
    // the order by frame.
    EXPECT_EQ(markerTexts(markers), (std::vector<std::string>{
                                        "0 PUBLISH Red",
                                        "0 FX Yellow",
                                        "0 INSERT Cyan",
                                        "106 YELLOW: V5: Digital Header: In gap Yellow",
                                        "295 GREEN: V1: zts02_1010: f1104: seq.f1104 Green",
                                        "518 BLUE: V2 (no FX): zts02_1020: f1134: seq.f1327 Blue",
                                        "856 CYAN: V3: zts02_1030: f1212: seq.f1665 Cyan",
                                        "857 MAGENTA: V4: zts02_1040: f1001: seq.f1666 Magenta",
                                        "1076 RED: V5: zts02_1050: f1061: seq.f1885 Red",
                                        "1795 GREEN: TC1: zts02_1080: f1206: seq.f2604 Green",
                                    }));
    for (const auto& m : markers) {
        EXPECT_EQ(m.provenance->user, "stephn");
        EXPECT_EQ(m.name, m.comment);  // asserted names: the markers' comments
        EXPECT_EQ(m.length, 1);
    }
}

TEST(MobGraphTrackSamples, MarkersOverAudioAreTheMastersOwn) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    TOVRIN_AAF_SAMPLE_OR_SKIP(doc, samples, "marker-over-audio.aaf");
    // The file has no top-level composition, so the markers are collected from its one master mob,
    // whose path goes where a composition's otherwise would.
    EXPECT_TRUE(topLevelCompositions(*doc).empty());
    const auto masters = pathsOfClass(*doc, {AAFClassIDs::masterMob});
    ASSERT_EQ(masters.size(), 1u);
    const auto markers = AAFDravis::collectEventMarkers(*doc, masters[0]);
    std::vector<std::string> texts;
    for (const auto& m : markers) {
        // A marker without a user shows as - in its row, so it fails the comparison below and
        // doesn't throw.
        texts.push_back(std::to_string(m.frameIn) + " " + m.provenance->user.value_or("-") + " " + m.color);
    }
    // Labelled by CommentMarkerUSer, as the file's dictionary names it.
    EXPECT_EQ(texts, (std::vector<std::string>{"50 m1 Red", "103 m2 Green", "166 m3 Blue"}));
}

TEST(MobGraphTrackSamples, MarkersOverTransitionsMatchTheEditorsList) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    TOVRIN_AAF_SAMPLE_OR_SKIP(doc, samples, "multiple-markers-over-transitions.aaf");
    // docPath is declared by the macro above, which pastes Path onto the variable name it is
    // given.
    const auto list = docPath->parent_path() / "multiple-markers-over-transitions.txt";
    if (!std::filesystem::exists(list)) GTEST_SKIP() << "the marker list beside it is missing";
    // Columns: user, frame, track, colour, comment, length. The list's last
    // three lines lie at or past the sequence's end and are not in the file.
    const auto columnsOf = [](const std::string& line) {
        std::vector<std::string> columns;
        std::stringstream fields(line);
        // An empty field between two tabs is kept as a column, but nothing is added after a tab
        // that ends the line: a, tab, tab, b gives three columns, while a, tab, b, tab gives two.
        for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
        return columns;
    };
    std::ifstream in(list);
    std::vector<std::vector<std::string>> expected;
    std::string line;
    while (std::getline(in, line) && expected.size() < 59) {
        expected.push_back(columnsOf(line));
        ASSERT_GE(expected.back().size(), 6u) << line;
    }
    const std::string composition = topLevelCompositions(*doc).at(0);
    const auto markers = AAFDravis::collectEventMarkers(*doc, composition);
    // Markers and rows are paired by their place in the list, not by frame, so the counts have to
    // agree before the loop indexes expected.
    ASSERT_EQ(markers.size(), expected.size());
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const auto& m = markers[i];
        EXPECT_EQ(std::to_string(m.frameIn) + " " + m.comment, expected[i][1] + " " + expected[i][4]);
        EXPECT_EQ(m.name, m.comment);  // the marker has no name of its own
        EXPECT_EQ(m.provenance->user, "username");
        EXPECT_EQ(m.provenance->trackLabel, "V1");
        EXPECT_EQ(m.color, "Red");
        EXPECT_EQ(m.length, 1);
    }

    // The Avid list the editor imports holds every one of them, on the
    // editor's frames (the composition starts at 01:00:00:00, 86400 at 24).
    const std::string text =
        AAFAvidMarkerExport::renderAvidText(AAFAvidMarkerExport::makeContext(*doc, composition, 0, false));
    std::stringstream rendered(text);
    // Declared outside the loop so that it can be compared afterwards: the assertion inside stops
    // a surplus row from indexing past expected, and the check at the end catches rows that are
    // missing.
    std::size_t count = 0;
    for (std::string row; std::getline(rendered, row); ++count) {
        ASSERT_LT(count, expected.size()) << row;
        const auto ours = columnsOf(row);
        // columnsOf drops what follows a final tab, so a row of seven fields that ends in one
        // counts as seven and fails.
        ASSERT_EQ(ours.size(), 8u) << row;
        const auto& theirs = expected[count];
        int h = 0, m = 0, sec = 0, f = 0;
        // All four numbers must be read, with colons between them; a semicolon before the frames
        // would stop the scan at 3.
        ASSERT_EQ(std::sscanf(ours[1].c_str(), "%d:%d:%d:%d", &h, &m, &sec, &f), 4) << row;
        // Turns the timecode into frames at 24 from the composition's start: 01:00:04:10 is 3604 *
        // 24 + 10 = 86506, and less 86400 that gives 106.
        EXPECT_EQ(std::to_string(((h * 60 + m) * 60 + sec) * 24 + f - 86400), theirs[1]) << row;
        EXPECT_EQ(ours[0], theirs[0]);
        EXPECT_EQ(ours[2], theirs[2]);
        // The export writes Red where the editor's list has red, so our side is lowered before the
        // comparison.
        EXPECT_EQ(platform::toLower(ours[3]), theirs[3]);
        EXPECT_EQ(ours[4], theirs[4]);
        EXPECT_EQ(ours[5], theirs[5]);
        EXPECT_EQ(ours[6], theirs[4]) << "named by its comment";
    }
    EXPECT_EQ(count, expected.size());
}

TEST(MobGraphTrackSamples, MoreMarkers) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    // Each file has its own if, since the skipping macro would leave the whole test at the first
    // absent file.
    if (const auto path = mobgraphtest::sampleNamed(samples, "marker-over-transition.aaf")) {
        const std::unique_ptr<Ostrel> doc = Ostrel::openURL(*path);
        std::vector<std::int32_t> frames;
        for (const auto& m : AAFDravis::collectEventMarkers(*doc, topLevelCompositions(*doc).at(0))) {
            frames.push_back(m.frameIn);
        }
        EXPECT_EQ(frames, (std::vector<std::int32_t>{0, 94}));
    }
    if (const auto path =
            mobgraphtest::sampleNamed(samples, "subclip_sourceclip_references_compositionmob_with_mastermob.aaf")) {
        // The composition's own marker describes the DX slot, the first sound
        // slot but the editor's track 2 (its PhysicalTrackNumber, as the bin's
        // row index says too).
        const std::unique_ptr<Ostrel> doc = Ostrel::openURL(*path);
        const std::string composition = topLevelCompositions(*doc).at(0);
        const auto markers = AAFDravis::collectEventMarkers(*doc, composition);
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_EQ(markers[0].name, "NEED PDX");
        EXPECT_EQ(markers[0].provenance->trackLabel, "A2");
        const auto context = AAFAvidMarkerExport::makeContext(*doc, composition, 0, false);
        ASSERT_EQ(context.markers.size(), 1u);
        EXPECT_EQ(context.markers[0].trackLabel, "A2");
    }
    if (const auto path = mobgraphtest::sampleNamed(samples, "bad_marker_track_from_avid.aaf")) {
        // The marker names slot 9, which the export kept (as track 1).
        const std::unique_ptr<Ostrel> doc = Ostrel::openURL(*path);
        const auto markers = AAFDravis::collectEventMarkers(*doc, topLevelCompositions(*doc).at(0));
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_EQ(markers[0].frameIn, 54);
        // Slot ID and physical track number are separate values and need not agree: 9 and 1 here.
        EXPECT_EQ(markers[0].provenance->attachedSlotID, 9);
        EXPECT_EQ(markers[0].provenance->attachedPhysicalTrackNumber, 1);
    }
}

}  // namespace
}  // namespace tovrin::aaf
