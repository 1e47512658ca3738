// The companion timeline and its OTIO project over real AAF files, and the
// facts the samples' makers assert about them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "aaf/AAFPropertyPID.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/exports/AAFOTIOExport.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "aaf/tests/CompanionFixture.hpp"
#include "aaf/tests/MobGraphSampleSupport.hpp"
#include "testing/OtioValidate.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

using nlohmann::json;

// Puts AAF files through the companion timeline and its OTIO project and checks them in two ways.
// General rules run over every track: expectEveryTrack builds and exports each one, then hands the
// results to expectCompanionInvariants and expectOneRatePerTrack, and compositions built in memory
// take the same path. Facts about single files come after, with clipRanges and layoutOf flattening
// a timeline into values that compare in one line. A named sample that is absent leaves its block
// out without a failure.
const tovrin::testing::SampleFilter aafFiles = ::tovrin::testing::withExtension({".aaf"});

// What holds for any companion project: one stack of at most one track,
// whose children and markers are the timeline's, durations of clips never
// negative, and the AAF keys in place.
void expectCompanionInvariants(const json& root, const AAFDravis::Timeline& timeline,
                               const otio::ExportResult& result) {
    EXPECT_EQ(root["OTIO_SCHEMA"], "Timeline.1");
    const json& project = root["metadata"]["dravis"];
    EXPECT_EQ(project["sourceFormat"], "AAF");
    EXPECT_EQ(project["compositionPath"], timeline.compositionPath);
    EXPECT_EQ(project["projectType"], "Dravis project");
    EXPECT_TRUE(json::accept(project["mediaPool"].get<std::string>()));
    const json& tracks = root["tracks"]["children"];
    EXPECT_EQ(static_cast<int>(tracks.size()), result.trackCount);
    // The timeline comes from a separate call of buildTimeline, so these counts compare two builds
    // of one track, not a result with itself.
    EXPECT_EQ(result.segmentCount, static_cast<int>(timeline.track.segments.size()));
    EXPECT_EQ(result.markerCount, static_cast<int>(timeline.track.markers.size()));
    // A track with neither segments nor markers isn't written, and the counts were compared above,
    // so nothing is left to look at.
    if (tracks.empty()) return;
    const json& track = tracks[0];
    // A failed ASSERT leaves only this function; the caller still goes on to its check of the
    // rates.
    ASSERT_EQ(track["children"].size(), timeline.track.segments.size());
    ASSERT_EQ(track["markers"].size(), timeline.track.markers.size());
    for (const json& child : track["children"]) {
        // Gaps are passed over because the writer keeps a gap's negative length, while it raises a
        // clip's to 0.
        if (child["OTIO_SCHEMA"] == "Clip.2") {
            EXPECT_GE(child["source_range"]["duration"]["value"], 0.0);
        }
    }
    // Starting from the smallest value lets the first marker pass at whatever frame it has. Equal
    // frames pass too, as two markers may share one.
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    for (const json& marker : track["markers"]) {
        const auto frame = static_cast<std::int64_t>(marker["marked_range"]["start_time"]["value"].get<double>());
        EXPECT_GE(frame, previous) << "markers by frame";
        previous = frame;
    }
}

// The rate a slot counts its positions in, as the file stores it.
std::optional<double> slotEditRate(const Ostrel& doc, const std::string& slotPath) {
    const AAFObject* slot = doc.findObject(slotPath);
    const AAFProperty* stored = slot ? slot->properties.find(AAFPropertyPID::editRate) : nullptr;
    const auto rate = stored ? rationalFromData(stored->data) : std::nullopt;
    if (!rate || rate->denominator == 0) return std::nullopt;
    return static_cast<double>(rate->numerator) / static_cast<double>(rate->denominator);
}

// Every position of a track counts in one rate: the durations of its items
// and the places of its markers (a clip's source start counts in its media's
// own frames). A composition of sound tracks alone counts at its tracks' own
// rate, the sample rate, while its project keeps a frame rate for its
// timecode; any other composition counts at its picture rate.
void expectOneRatePerTrack(const json& root, const otio::ExportResult& result, const std::string& track, bool soundOnly,
                           std::optional<double> trackRate, std::optional<double> pictureRate) {
    const json& tracks = root["tracks"]["children"];
    if (tracks.empty()) return;
    // The set compares doubles exactly, so two rates that differ only in the last digit, having
    // been worked out in different ways, count as two.
    std::set<double> rates;
    for (const json& child : tracks[0]["children"])
        rates.insert(child["source_range"]["duration"]["rate"].get<double>());
    for (const json& marker : tracks[0]["markers"]) {
        rates.insert(marker["marked_range"]["start_time"]["rate"].get<double>());
        rates.insert(marker["marked_range"]["duration"]["rate"].get<double>());
    }
    if (rates.empty()) return;
    ASSERT_EQ(rates.size(), 1u) << track << ": positions in more than one rate";
    const double rate = *rates.begin();
    EXPECT_GT(result.fps, 0.0);
    // A sample rate such as 48000 taken for the project's rate would pass the check above zero but
    // not this one.
    EXPECT_LE(result.fps, 120.0) << track << ": the project's rate is a frame rate";
    // In this branch the rate isn't held against result.fps, as the two are meant to differ: 48000
    // for the items, a frame rate for the timecode. In the other branch the track's own rate goes
    // unused, since a sound track beside picture has to count in picture frames too.
    if (soundOnly) {
        ASSERT_TRUE(trackRate) << track;
        EXPECT_DOUBLE_EQ(rate, *trackRate) << track;
    } else {
        ASSERT_TRUE(pictureRate) << track;
        EXPECT_DOUBLE_EQ(rate, *pictureRate) << track;
        EXPECT_DOUBLE_EQ(rate, result.fps) << track;
    }
}

// The timeline and the project of every track of a composition.
void expectEveryTrack(const Ostrel& doc, const std::string& compositionPath) {
    const auto tracks = AAFDravis::listTracks(doc, compositionPath);
    // The first video track stands for the whole composition: its slot gives the rate that every
    // track is held to.
    const auto picture =
        std::find_if(tracks.begin(), tracks.end(), [](const auto& track) { return track.kind == "Video"; });
    const bool soundOnly = picture == tracks.end();
    // Without a video track, picture is the end iterator, so soundOnly has to be tested before it
    // is dereferenced.
    const auto pictureRate = soundOnly ? std::nullopt : slotEditRate(doc, picture->slotPath);
    for (const auto& track : tracks) {
        // The same options go to this call and to exportOTIO below; with different ones the counts
        // compared afterwards would have no reason to agree.
        const auto timeline = AAFDravis::buildTimeline(doc, compositionPath, {track.index, true, true});
        EXPECT_EQ(timeline.track.sourceTrackIndex, track.index);
        // The count the listing shows for a track has to be the one its timeline ends up with, so
        // the two must split the track alike.
        EXPECT_EQ(static_cast<std::int64_t>(timeline.track.segments.size()), track.segmentCount);
        const auto result = AAFDravis::exportOTIO(doc, compositionPath, {track.index, true, true});
        const json root = json::parse(result.json);
        expectCompanionInvariants(root, timeline, result);
        expectOneRatePerTrack(root, result, track.name, soundOnly, slotEditRate(doc, track.slotPath), pictureRate);
    }
}

TEST(CompanionSamples, EveryTrackOfEveryComposition) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", aafFiles);
    for (const auto& file : samples.files) {
        SCOPED_TRACE(file.string());
        const std::unique_ptr<Ostrel> doc = Ostrel::openURL(file);
        for (const auto& composition : AAFDravis::listCompositions(*doc)) {
            SCOPED_TRACE(composition.name);
            expectEveryTrack(*doc, composition.path);
        }
    }
}

// The rule the samples are held to, over what they lack: sound alone at
// 48 kHz under a 25 fps timecode, and picture with sound at 25.
TEST(CompanionSamples, TheRateRuleOfBuiltCompositions) {
    using companiontest::Composition;
    Composition soundAlone("Sound");
    const std::string samples = soundAlone.sequenceTrack(48000, 1, AAFClassIDs::soundDataDef);
    // 96000 samples at 48 kHz are 2 seconds, taken from 0.1 second into the media. With the 4800
    // of the filler the track lasts 100800 samples.
    soundAlone.clip(samples, 96000, 4800, "file:///Volumes/Media/a.wav", {{48000, 1}});
    soundAlone.b.filler(samples, 4800, AAFClassIDs::soundDataDef);
    // This slot keeps the default of 25 fps, the only frame rate in the document: the track and
    // the events count at 48000, far over the 120 allowed for the project's rate.
    soundAlone.timecode(90000, {0});
    // marker() makes the event slot on its first call and reuses it afterwards, so the rate has to
    // be set before. Set later, the marker's 48000 would be counted at 25 fps and no longer lie
    // one second in.
    soundAlone.eventRate = {48000, 1};
    soundAlone.marker(48000, {{"_ATN_CRM_COM", "a second in"}});
    expectEveryTrack(soundAlone.b.doc(), soundAlone.path);

    // There is no Timecode track here, so the frame rate has to be found without one. Both tracks
    // and the event slot count at 25, which puts the marker at frame 25 one second in.
    Composition both("Both");
    both.clip(both.sequenceTrack(), 50, 10, "file:///Volumes/Media/a.mov");
    both.clip(both.sequenceTrack(25, 1, AAFClassIDs::soundDataDef), 50, 10, "file:///Volumes/Media/a.wav");
    both.marker(25, {{"_ATN_CRM_COM", "a second in"}});
    expectEveryTrack(both.b.doc(), both.path);
}

// Every project of every sample read back by OpenTimelineIO, in shards.
class CompanionOTIOReadBackSamples : public ::testing::TestWithParam<int> {};

TEST_P(CompanionOTIOReadBackSamples, ReadsCleanly) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", aafFiles);
    TOVRIN_OTIO_VALIDATOR_OR_SKIP(validator);
    for (const auto& file : tovrin::testing::shardOf(samples, GetParam())) {
        SCOPED_TRACE(file.string());
        const std::unique_ptr<Ostrel> doc = Ostrel::openURL(file);
        for (const auto& composition : AAFDravis::listCompositions(*doc)) {
            // Track 0 is asked for below, and a composition without tracks has none to export.
            if (AAFDravis::listTracks(*doc, composition.path).empty()) continue;
            // Only the first track is read back by the validator; EveryTrackOfEveryComposition
            // exports the others too, but checks them only as parsed JSON.
            const auto result = AAFDravis::exportOTIO(*doc, composition.path, {0, true, true});
            const auto validation = tovrin::testing::readBackOtio(validator, result.json);
            EXPECT_EQ(validation.exitStatus, 0) << validation.output;
            ASSERT_EQ(validation.files.size(), 1u);
            EXPECT_TRUE(validation.files[0].clean) << validation.output;
        }
    }
}

// Range leaves out its end, so the parameters run from 0 to kSampleShards - 1. Each makes a test
// of its own that can be run apart from the others.
INSTANTIATE_TEST_SUITE_P(Shards, CompanionOTIOReadBackSamples, ::testing::Range(0, tovrin::testing::kSampleShards));

// Keeps the order of the listing, so a comparison with the result checks the order as well as the
// names.
std::vector<std::string> names(const std::vector<AAFDravis::CompositionChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& choice : choices) out.push_back(choice.name);
    return out;
}

TEST(CompanionSamples, Compositions) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", aafFiles);
    if (const auto path = mobgraphtest::sampleNamed(samples, "multiple_top_level_mobs.aaf")) {
        // The temporary document lives to the end of the full expression, which covers both the
        // listing and the copying of the names.
        EXPECT_EQ(names(AAFDravis::listCompositions(*Ostrel::openURL(*path))),
                  (std::vector<std::string>{"nestTest2", "testNest30_2"}));
    }
    if (const auto path = mobgraphtest::sampleNamed(samples, "marker-over-audio.aaf")) {
        // Its markers lie on a master mob, which is no composition.
        EXPECT_TRUE(AAFDravis::listCompositions(*Ostrel::openURL(*path)).empty());
    }
    if (const auto path = mobgraphtest::sampleNamed(samples, "essence_group.aaf")) {
        const auto doc = Ostrel::openURL(*path);
        const auto choices = AAFDravis::listCompositions(*doc);
        ASSERT_EQ(choices.size(), 1u);
        const auto timeline = AAFDravis::buildTimeline(*doc, choices[0].path, {0, true, true});
        std::int64_t frames = 0;
        // Gaps are summed with the clips, so the 12 frames are the length of the whole track.
        for (const auto& segment : timeline.track.segments) frames += segment.durationFrames;
        EXPECT_EQ(frames, 12);
    }
}

TEST(CompanionSamples, RatesAndTimecodes) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", aafFiles);
    const double ntsc = 30000.0 / 1001.0;
    if (const auto path = mobgraphtest::sampleNamed(samples, "2997fps-DFTC.aaf")) {
        const auto doc = Ostrel::openURL(*path);
        // at(0) throws when the sample lists no composition, which fails the test instead of
        // reading past the end. The path is copied because the list itself is a temporary.
        const std::string composition = AAFDravis::listCompositions(*doc).at(0).path;
        const auto timeline = AAFDravis::buildTimeline(*doc, composition, {0, true, true});
        EXPECT_EQ(timeline.startTimecode, std::optional<std::string>("05:00:00;00"));
        EXPECT_TRUE(timeline.isDropFrame);
        // Five hours at 30 labels a second are 540000. Drop-frame counting skips two labels in
        // every minute except each tenth, so in 270 of the 300 minutes; that takes off 540 and
        // leaves 539460.
        EXPECT_EQ(timeline.startFrames, 539460);
        EXPECT_DOUBLE_EQ(timeline.fps, ntsc);
        const json root = json::parse(AAFDravis::exportOTIO(*doc, composition, {0, true, true}).json);
        // Compared exactly, not within a few units as above, so the rate has to be written with
        // enough digits to read back as the same double.
        EXPECT_EQ(root["global_start_time"]["rate"], ntsc);
        for (const json& child : root["tracks"]["children"][0]["children"]) {
            EXPECT_EQ(child["source_range"]["duration"]["rate"], ntsc);
        }
    }
    for (const auto& [name, fps] :
         std::vector<std::pair<std::string, double>>{{"30fps.aaf", 30.0}, {"2997fps.aaf", ntsc}}) {
        if (const auto path = mobgraphtest::sampleNamed(samples, name)) {
            const auto doc = Ostrel::openURL(*path);
            const auto timeline =
                AAFDravis::buildTimeline(*doc, AAFDravis::listCompositions(*doc).at(0).path, {0, true, true});
            EXPECT_DOUBLE_EQ(timeline.fps, fps) << name;
        }
    }
}

// Pairs of source start and length, in that order. Gaps are left out, so a pair's place isn't its
// segment's index: transitions.aaf gives four pairs for five segments.
std::vector<std::pair<std::int32_t, std::int32_t>> clipRanges(const AAFDravis::Timeline& timeline) {
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    for (const auto& segment : timeline.track.segments) {
        if (segment.kind == AAFDravis::SegmentKind::clip) {
            ranges.emplace_back(segment.sourceStartFrames, segment.durationFrames);
        }
    }
    return ranges;
}

TEST(CompanionSamples, Tracks) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", aafFiles);
    if (const auto path = mobgraphtest::sampleNamed(samples, "simple.aaf")) {
        const auto doc = Ostrel::openURL(*path);
        const auto timeline =
            AAFDravis::buildTimeline(*doc, AAFDravis::listCompositions(*doc).at(0).path, {0, true, true});
        EXPECT_EQ(timeline.fps, 24.0);
        EXPECT_EQ(timeline.startTimecode, std::optional<std::string>("01:00:00:00"));
        EXPECT_EQ(timeline.track.name, "V1");
        std::vector<std::int32_t> durations;
        for (const auto& range : clipRanges(timeline)) durations.push_back(range.second);
        EXPECT_EQ(durations, (std::vector<std::int32_t>{720, 480, 722, 640, 720}));
    }
    if (const auto path = mobgraphtest::sampleNamed(samples, "transitions.aaf")) {
        const auto doc = Ostrel::openURL(*path);
        const auto timeline =
            AAFDravis::buildTimeline(*doc, AAFDravis::listCompositions(*doc).at(0).path, {0, true, true});
        std::vector<std::string> layout;
        for (const auto& segment : timeline.track.segments) {
            layout.push_back(std::string(rawValue(segment.kind)) + " " + std::to_string(segment.durationFrames));
        }
        EXPECT_EQ(layout, (std::vector<std::string>{"clip 117", "clip 77", "gap 53", "clip 144", "clip 130"}));
        EXPECT_EQ(clipRanges(timeline),
                  (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 117}, {123, 77}, {55, 144}, {0, 130}}));
    }
}

// "clip 720 name@start" per segment, " (muted)" for a muted clip.
std::string layoutOf(const AAFDravis::Timeline& timeline) {
    std::string text;
    for (const auto& s : timeline.track.segments) {
        if (!text.empty()) text += ", ";
        text += std::string(rawValue(s.kind)) + " " + std::to_string(s.durationFrames) + " " + s.name;
        // Only a clip shows a source start; a gap ends with its name, as in "gap 108 Filler".
        if (s.kind == AAFDravis::SegmentKind::clip) text += "@" + std::to_string(s.sourceStartFrames);
        if (!s.enabled) text += " (muted)";
    }
    return text;
}

// What the samples' makers assert about their timelines, in this model's
// terms: a source start counts from the first frame of the media (the
// adapter's 01:00:00:00 of a source whose timecode starts there is 0), and
// transitions overlap their neighbours.
TEST(CompanionSamples, AssertedTimelines) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", aafFiles);
    struct Fact {
        const char* file;
        const char* name;
        std::vector<std::string> tracks;
        // What layoutOf gives for track 0; the other tracks are checked by name only.
        std::string firstTrack;
        std::optional<std::string> start;
    };
    const std::string frameDebugger = "Frame Debugger ";
    const std::vector<Fact> facts{
        {"simple.aaf",
         "OTIO TEST 1.Exported.01",
         {"V1", "A1", "A2"},
         "clip 720 tech.fux (loop)-HD.mp4@0, clip 480 t-hawk (loop)-HD.mp4@0, clip 722 out-b (loop)-HD.mp4@0, "
         "clip 640 KOLL-HD.mp4@0, clip 720 brokchrd (loop)-HD.mp4@0",
         "01:00:00:00"},
        {"trims.aaf",
         "OTIO TEST 1.Exported.01 - trims.Exported.02",
         {"V1", "A1", "A2"},
         "clip 720 tech.fux (loop)-HD.mp4@0, clip 359 t-hawk (loop)-HD.mp4@121, clip 400 out-b (loop)-HD.mp4@123, "
         "clip 559 KOLL-HD.mp4@0, gap 108 Filler, clip 651 brokchrd (loop)-HD.mp4@69",
         "01:00:00:00"},
        {"transitions.aaf",
         "OTIO TEST - transitions.Exported.01",
         {"V1", "A1", "A2"},
         "clip 117 tech.fux (loop)-HD.mp4@0, clip 77 t-hawk (loop)-HD.mp4@123, gap 53 Filler, "
         "clip 144 KOLL-HD.mp4@55, clip 130 brokchrd (loop)-HD.mp4@0",
         "01:00:00:00"},
        {"nesting_test.aaf",
         "OTIO_Nesting_Test.Exported.01",
         {"V1"},
         "clip 16 " + frameDebugger + "0h.mov@24, clip 8 " + frameDebugger + "0h.mov@40, clip 8 " + frameDebugger +
             "1h.mov@24, clip 16 " + frameDebugger + "1h.mov@32",
         "01:00:00:00"},
        {"timecode_test.aaf",
         "OTIO_Timecode_Test.Exported.01.Exported.01",
         {"V1"},
         "clip 24 " + frameDebugger + "0h.mov@24, clip 24 " + frameDebugger + "1h.mov@24",
         "01:00:00:00"},
        // The bin twin's source starts; the speed effects take the frames their
        // inputs name.
        {"misc_speed_effects.aaf",
         "OTIO_Speed_Effects.Exported.03",
         {"V1"},
         "clip 8 " + frameDebugger + "0h.mov@24, clip 8 " + frameDebugger + "0h.mov@32, clip 8 " + frameDebugger +
             "0h.mov@0, clip 8 " + frameDebugger + "0h.mov@0, clip 8 " + frameDebugger + "0h.mov@0, clip 8 " +
             frameDebugger + "0h.mov@0, clip 8 " + frameDebugger + "1h.mov@0, clip 8 " + frameDebugger +
             "1h.mov@20, clip 8 " + frameDebugger + "1h.mov@24, clip 16 " + frameDebugger + "1h.mov@32",
         "01:00:00:00"},
        {"test_muted_clip.aaf",
         "Untitled Sequence.04.Exported.01",
         {"V1"},
         "clip 120 " + frameDebugger + "0h.mov@0 (muted)",
         "01:00:00:00"},
        // A title effect: its fill's clip, 12 frames.
        {"essence_group.aaf", "EssenceGroupTest.Exported.01", {"V1"}, "clip 12 ATL@0", "01:00:31:18"},
        {"utf8.aaf",
         "Sequence_ABCXYZñçêœ•∑´®†¥¨ˆøπ“‘åß∂ƒ©˙∆˚¬…æΩ≈ç√∫˜µ≤≥÷.Exported.01",
         {"V1", "A1", "A2"},
         "clip 10 Clip_ABCXYZñçêœ•∑´®†¥¨ˆøπ“‘åß∂ƒ©˙∆˚¬…æΩ≈ç√∫˜µ≤≥÷@0",
         "01:00:00:00"},
        // Pro Tools: the clip goes by its subclip's name.
        {"subclip_sourceclip_references_compositionmob_with_mastermob.aaf",
         "SubclipTSVNoData_NoVideo.Exported.02",
         {"A1"},
         "clip 192 Subclip.BREATH@1102",
         "01:02:54:21"},
        // Legacy data definitions throughout.
        {"bad_marker_track_from_avid.aaf",
         "markers_test.Exported.09.Exported.08",
         {"V1", "V2"},
         "gap 133 Filler",
         "01:00:00:00"},
    };
    for (const Fact& fact : facts) {
        const auto path = mobgraphtest::sampleNamed(samples, fact.file);
        // A set of samples may hold only some of these files; the facts of an absent one are
        // passed over.
        if (!path) continue;
        SCOPED_TRACE(fact.file);
        const auto doc = Ostrel::openURL(*path);
        const auto compositions = AAFDravis::listCompositions(*doc);
        // Index 0 is used from here on, so there has to be a composition. A failed ASSERT ends the
        // whole test, and the facts after this file then go unchecked.
        ASSERT_EQ(compositions.size(), 1u);
        EXPECT_EQ(compositions[0].name, fact.name);
        std::vector<std::string> tracks;
        for (const auto& track : AAFDravis::listTracks(*doc, compositions[0].path)) tracks.push_back(track.name);
        EXPECT_EQ(tracks, fact.tracks);
        const auto timeline = AAFDravis::buildTimeline(*doc, compositions[0].path, {0, true, false});
        EXPECT_EQ(layoutOf(timeline), fact.firstTrack);
        EXPECT_EQ(timeline.startTimecode, fact.start);
    }
}

TEST(CompanionSamples, AssertedEffects) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", aafFiles);
    if (const auto path = mobgraphtest::sampleNamed(samples, "linear_speed_effects.aaf")) {
        // Item 0 plain, items 1-19 each in a linear time warp.
        const auto doc = Ostrel::openURL(*path);
        const auto timeline =
            AAFDravis::buildTimeline(*doc, AAFDravis::listCompositions(*doc).at(0).path, {0, true, false});
        // The loop below reads up to index 19, so the count has to be right before it starts.
        ASSERT_EQ(timeline.track.segments.size(), 20u);
        EXPECT_EQ(timeline.track.segments[0].effectName, std::nullopt);
        for (std::size_t i = 1; i < 20; ++i) EXPECT_EQ(timeline.track.segments[i].effectName, "Motion Control") << i;
    }
    if (const auto path = mobgraphtest::sampleNamed(samples, "keyframed_properties.aaf")) {
        // Three DVEs, then four motion effects and a perspective DVE over a
        // fifth; the bin twin starts every clip at 1000.
        const auto doc = Ostrel::openURL(*path);
        const auto timeline =
            AAFDravis::buildTimeline(*doc, AAFDravis::listCompositions(*doc).at(0).path, {1, true, false});
        std::vector<std::string> effects;
        for (const auto& s : timeline.track.segments) {
            if (s.kind != AAFDravis::SegmentKind::clip) continue;
            // A clip without an effect gets a dash, so a lost effect shows in the comparison as
            // "-@1000" instead of throwing on an empty optional.
            effects.push_back(s.effectName.value_or("-") + "@" + std::to_string(s.sourceStartFrames));
        }
        const std::string dve = "SBlend_v2@1000", motion = "Motion Control@1000";
        // Three DVEs and five motion effects: the last clip, with a DVE laid over its motion
        // effect, goes by the inner one.
        EXPECT_EQ(effects, (std::vector<std::string>{dve, dve, dve, motion, motion, motion, motion, motion}));
    }
}

}  // namespace
}  // namespace tovrin::aaf
