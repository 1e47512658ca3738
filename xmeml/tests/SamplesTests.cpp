/*
 * Runs real sample files through loading, flattening and export. One test takes every .xml sample
 * and checks rules that must hold whatever the file contains: checkFile loads it and walks its
 * sequences and tracks, and checkTimeline looks at each flattened track and its exported JSON. The
 * XmemlSampleFacts tests instead pin known values of named files, such as element counts, segment
 * lengths, markers and rates. They depend on the exact sample files, so replacing a sample means
 * working out its numbers again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/Samples.hpp"
#include "xmeml/FCPDravis.hpp"
#include "xmeml/FCPError.hpp"
#include "xmeml/FCPOTIOExport.hpp"
#include "xmeml/Prellow.hpp"

// Real files made by other programs, found through TOVRIN_SAMPLES.
namespace tovrin::xmeml {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks one flattened track against its sequence, then the JSON exported from it. The ASSERT
// below leaves this function alone, so the caller goes on with the next track.
void checkTimeline(const FCPSequence& sequence, const FCPDravis::Timeline& timeline) {
    std::int64_t covered = 0;
    for (const FCPDravis::Segment& segment : timeline.track.segments) {
        // A gap or clip of no length must not come out of flattening, or the segments would no
        // longer line up one to one with stretches of time.
        EXPECT_GT(segment.durationFrames, 0) << segment.name;
        covered += segment.durationFrames;
    }
    // From frame 0 to the duration, and exactly to it when nothing runs on
    // past the end.
    EXPECT_GE(covered, std::max(0, sequence.duration));
    // A gap at the end is there to fill the track up to the sequence's duration, so it must stop
    // exactly there.
    if (!timeline.track.segments.empty() && timeline.track.segments.back().kind == FCPDravis::SegmentKind::gap) {
        EXPECT_EQ(covered, sequence.duration);
    }

    const FCPOTIOExport::Result result = FCPOTIOExport::exportTimeline(timeline);
    // Parsing throws on malformed JSON; the exception reaches EveryFileIsRefusedOrReadAndExports,
    // which reports it against the file.
    const json root = json::parse(result.json.begin(), result.json.end());
    EXPECT_EQ(root["OTIO_SCHEMA"], "Timeline.1");
    const json& project = root["metadata"]["dravis"];
    for (const char* key : {"projectType", "projectProtocolVersion", "note", "selectedTrackIndex", "referenceFPS",
                            "playheadRefFrame", "mediaPoolSchemaVersion", "mediaPool", "sourceFormat", "sequenceId"}) {
        EXPECT_TRUE(project.contains(key)) << key;
    }
    const json& stack = root["tracks"]["children"];
    // The counts reported with the export must agree with the JSON itself. This has to hold before
    // stack[0] is used below.
    ASSERT_EQ(stack.size(), static_cast<std::size_t>(result.trackCount));
    // A timeline holds one track, and the export leaves it out when it has neither segments nor
    // markers, so there may be nothing to look into.
    if (result.trackCount == 1) {
        EXPECT_EQ(stack[0]["children"].size(), static_cast<std::size_t>(result.segmentCount));
        EXPECT_EQ(stack[0]["markers"].size(), static_cast<std::size_t>(result.markerCount));
        EXPECT_EQ(stack[0]["metadata"]["dravis"]["sourceTrackIndex"], timeline.track.sourceTrackIndex);
    }
}

// A file without the signature is refused as such; one with it is read, or
// refused with the toolkit's own error (a document without sequences, say),
// and every track of every sequence it holds flattens and exports.
void checkFile(const fs::path& file) {
    if (!Prellow::isXMEMLFile(file)) {
        try {
            // The loader must agree with the signature test: a file that one turns down can't be
            // loaded by the other, and the error has to say notFCPXML, not parseFailed.
            Prellow::loadFile(file);
            ADD_FAILURE() << "loaded without the signature";
        } catch (const FCPError& error) {
            EXPECT_EQ(error.kind(), FCPError::Kind::notFCPXML);
        }
        return;
    }
    // Declared outside the try so that errors thrown while flattening or exporting aren't taken
    // for a refusal to load.
    std::shared_ptr<FCPDocument> document;
    try {
        document = Prellow::loadFile(file);
    } catch (const FCPError&) {
        return;
    }
    for (const FCPSequence& sequence : document->sequences()) {
        SCOPED_TRACE(sequence.id);
        const std::vector<FCPDravis::TrackChoice> choices = FCPDravis::trackList(*document, sequence.id);
        for (const FCPDravis::TrackChoice& choice : choices) {
            SCOPED_TRACE(choice.name);
            const FCPDravis::Timeline timeline =
                FCPDravis::timeline(*document, sequence.id, {choice.index, true, true});
            // trackList reports a segment count without handing over the segments; it must match
            // what flattening the same track gives.
            EXPECT_EQ(static_cast<int>(timeline.track.segments.size()), choice.segmentCount);
            checkTimeline(sequence, timeline);
        }
    }
}

TEST(XmemlSamples, EveryFileIsRefusedOrReadAndExports) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "xmeml", tovrin::testing::withExtension({".xml"}));
    for (const fs::path& file : samples.files) {
        SCOPED_TRACE(file.string());
        // Any other exception is a fault of this file; the others are still checked.
        try {
            checkFile(file);
        } catch (const std::exception& error) {
            ADD_FAILURE() << file.string() << ": " << error.what();
        }
    }
}

struct Counts {
    std::size_t sequences = 0, clipItems = 0, markers = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};

// Adds up what the model holds: markers come from the sequences and from their clip items, so
// premiere_example.xml has 3 on its sequence and 1 on a clip item, 4 in all.
Counts countsOf(const FCPDocument& document) {
    Counts counts;
    counts.sequences = document.sequences().size();
    for (const FCPSequence& sequence : document.sequences()) {
        counts.markers += sequence.markers.size();
        // Goes over pointers so that the two track lists aren't copied.
        for (const auto* tracks : {&sequence.videoTracks, &sequence.audioTracks}) {
            for (const FCPTrack& track : *tracks) {
                counts.clipItems += track.clipItems.size();
                for (const FCPClipItem& item : track.clipItems) {
                    counts.markers += item.markers.size();
                }
            }
        }
    }
    return counts;
}

// Gives the tests below a loader for samples named by their path within the xmeml sample folder. A
// refused file makes load throw, which CountsOfTheReadme relies on for the fragment.
class XmemlSampleFacts : public ::testing::Test {
protected:
    void SetUp() override {
        TOVRIN_SAMPLES_OR_SKIP(samples, "xmeml");
        folder_ = samples.folder;
    }
    std::shared_ptr<FCPDocument> load(const std::string& relative) { return Prellow::loadFile(folder_ / relative); }

    fs::path folder_;
};

TEST_F(XmemlSampleFacts, CountsOfTheReadme) {
    // Files without nested sequences: the README's element counts are the
    // model's counts.
    const std::pair<const char*, Counts> files[] = {
        {"otio-fcp-adapter/hiero_xml_export.xml", {1, 2, 0}},
        {"otio-fcp-adapter/premiere_enable_property.xml", {1, 16, 0}},
        {"otio-fcp-adapter/premiere_generators.xml", {1, 8, 0}},
        {"otio-fcp-adapter/sample_just_track.xml", {1, 0, 0}},
        {"opentimelineio-history/kdenlive_example_from_fcp.xml", {1, 192, 0}},
        {"fcp7xml-to-unreal/test_XML_export_resolve.xml", {1, 17, 0}},
        // Nested sequences sit inside clip items, where the model does not
        // look: the text holds 4 sequences, 26 clip items and 5 markers, of
        // which the top-level sequence's tracks hold these.
        {"otio-fcp-adapter/premiere_example.xml", {1, 22, 4}},
        // 3 sequences, 227 clip items, 3 markers in the text.
        {"otio-fcp-adapter/empty_name_tags.xml", {1, 218, 2}},
    };
    for (const auto& [file, expected] : files) {
        SCOPED_TRACE(file);
        const Counts counts = countsOf(*load(file));
        // Compared one by one, so that a failure tells which of the counts is off.
        EXPECT_EQ(counts.sequences, expected.sequences);
        EXPECT_EQ(counts.clipItems, expected.clipItems);
        EXPECT_EQ(counts.markers, expected.markers);
    }
    EXPECT_THROW(load("otio-fcp-adapter/premiere_example_filter.xml"), FCPError) << "a <filter> fragment";
}

// The lengths in track order, gaps included, so that one list pins both the clips and the spaces
// between them.
std::vector<int> durations(const FCPDravis::Timeline& timeline) {
    std::vector<int> result;
    for (const FCPDravis::Segment& segment : timeline.track.segments) {
        result.push_back(segment.durationFrames);
    }
    return result;
}

TEST_F(XmemlSampleFacts, PremiereExample) {
    const auto document = load("otio-fcp-adapter/premiere_example.xml");
    const FCPSequence& sequence = document->sequences().at(0);
    EXPECT_EQ(sequence.name, "sc01_sh010_layerA");
    EXPECT_EQ(sequence.videoTracks.size(), 4u);
    EXPECT_DOUBLE_EQ(FCPDravis::sequenceFPS(sequence), 30.0);

    // The second video track without its transition: the clip item that runs
    // into the transition (end -1) ends where the transition ends.
    const FCPDravis::Timeline v2 = FCPDravis::timeline(*document, sequence.id, {1, true, true});
    // These add up to 956 frames, as do the 15 and 941 of track index 2, while track index 0 comes
    // to 636: a track isn't padded to the length of the longest one.
    EXPECT_THAT(durations(v2), ::testing::ElementsAre(13, 100, 52, 157, 235, 79, 320));
    EXPECT_EQ(v2.track.segments[3].name, "sc01_sh020_anim.mov");
    EXPECT_EQ(v2.track.segments[3].sourceStartFrames, 0);
    EXPECT_THAT(durations(FCPDravis::timeline(*document, sequence.id, {0, true, true})),
                ::testing::ElementsAre(536, 100));
    EXPECT_THAT(durations(FCPDravis::timeline(*document, sequence.id, {2, true, true})),
                ::testing::ElementsAre(15, 941));

    // The markers aren't sorted by frame: 113, 492, 298. Code that needs them in order of time has
    // to sort them itself.
    ASSERT_EQ(sequence.markers.size(), 3u);
    EXPECT_EQ(sequence.markers[0].name, "My MArker 1");
    EXPECT_EQ(sequence.markers[0].inFrame, 113);
    EXPECT_EQ(sequence.markers[0].comment, "so, this happened");
    EXPECT_EQ(sequence.markers[1].name, "dsf");
    EXPECT_EQ(sequence.markers[1].inFrame, 492);
    EXPECT_EQ(sequence.markers[1].comment, "fsfsfs");
    EXPECT_EQ(sequence.markers[2].name, "");
    EXPECT_EQ(sequence.markers[2].inFrame, 298);

    // This index counts clip items alone, unlike the segment indices above, which count gaps too.
    const FCPClipItem& sh030 = sequence.videoTracks[1].clipItems.at(2);
    EXPECT_EQ(sh030.name, "sc01_sh030_anim.mov");
    ASSERT_EQ(sh030.markers.size(), 1u);
    EXPECT_EQ(sh030.markers[0].name, "");
    EXPECT_EQ(sh030.markers[0].inFrame, 73);
}

TEST_F(XmemlSampleFacts, OtherFiles) {
    const auto hiero = load("otio-fcp-adapter/hiero_xml_export.xml");
    const FCPTrack& video = hiero->sequences().at(0).videoTracks.at(0);
    ASSERT_EQ(video.clipItems.size(), 2u);
    EXPECT_EQ(video.clipItems[0].name, "A160C005_171213_R0MN");
    EXPECT_EQ(video.clipItems[0].end - video.clipItems[0].start, 1055);
    // The media path is the file's URL as written, with its scheme and localhost, not a path on
    // disk.
    EXPECT_EQ(video.clipItems[0].mediaPath,
              std::optional<std::string>("file://localhost/A160R0MN/A160R0MN/A160C005_171213_R0MN.mxf"));
    // An odd name such as a lone slash is kept as it is.
    EXPECT_EQ(video.clipItems[1].name, "/");

    const auto tags = load("otio-fcp-adapter/empty_name_tags.xml");
    const FCPSequence& myshow = tags->sequences().at(0);
    EXPECT_EQ(myshow.videoTracks.size(), 12u);
    EXPECT_EQ(FCPDravis::trackList(*tags, myshow.id).at(0).segmentCount, 34);

    const auto kdenlive = load("opentimelineio-history/kdenlive_example_from_fcp.xml");
    const FCPSequence& challenges = kdenlive->sequences().at(0);
    EXPECT_EQ(challenges.name, "Challenges_v004");
    // A timebase of 30 with the flag set is the 29.97 fps rate; the Resolve sequence below has the
    // flag off and runs at a true 24.
    EXPECT_EQ(challenges.rate, (FCPRate{30, true}));
    EXPECT_EQ(FCPDravis::timeline(*kdenlive, challenges.id, {0, true, true}).track.segments.at(35).durationFrames, 807);

    const auto resolve = load("fcp7xml-to-unreal/test_XML_export_resolve.xml");
    const FCPSequence& edit = resolve->sequences().at(0);
    EXPECT_EQ(edit.name, "edit_v02 (Resolve)");
    EXPECT_EQ(edit.duration, 783);
    EXPECT_EQ(edit.rate, (FCPRate{24, false}));
    EXPECT_EQ(edit.startTimecode, std::optional<std::string>("01:00:00:00"));
    // The start timecode in frames: one hour is 3600 s, times 24 frames makes 86400.
    EXPECT_EQ(edit.startFrames, 86400);
}

}  // namespace
}  // namespace tovrin::xmeml
