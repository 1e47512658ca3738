// AAF as the editors that write it lay it out (Media Composer, Pro Tools,
// Premiere Pro, DaVinci Resolve), over compositions built in memory: each case
// is a way of writing that a real file uses, and what the timeline, its
// markers and its exports make of it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/exports/AAFOTIOExport.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/tests/CompanionFixture.hpp"
#include "testing/OtioValidate.hpp"

namespace tovrin::aaf {
namespace {

using AAFDravis::SegmentKind;
using companiontest::Composition;
using companiontest::countingRandom;
using mobgraphtest::Bytes;
using mobgraphtest::DocumentBuilder;
using mobgraphtest::le32;
using mobgraphtest::mobID;
using nlohmann::json;

// The legacy identifiers are other values than the AAFClassIDs constants below, so a lookup that
// compares against just those constants would miss tracks written with them.
const AAFAuid legacyPicture = AAFAuid::fromHex("e18c3c6fef6cd211807d006008143e6f");
const AAFAuid legacySound = AAFAuid::fromHex("e1ebe178ef6cd211807d006008143e6f");
const AAFAuid legacyTimecode = AAFAuid::fromHex("815e277fe577d211807f006008143e6f");
const AAFAuid legacyEdgecode = AAFAuid::fromHex("f02abbd234d2d21189ee006097116212");
const AAFAuid& picture = AAFClassIDs::pictureDataDef;
const AAFAuid& sound = AAFClassIDs::soundDataDef;

// The companion project of a composition, read back by OpenTimelineIO
// wherever its validator is built.
json exportProject(const Ostrel& document, const std::string& composition, std::int64_t track = 0) {
    // The options carry the track index first. Tests pass the same trio straight to buildTimeline
    // as {0, true, false}, so the timeline checked in a test and the project exported here are
    // made under the same settings.
    const auto result = AAFDravis::exportOTIO(document, composition, {track, true, false}, {}, {}, countingRandom());
    const tovrin::testing::OtioValidator validator = tovrin::testing::findOtioValidator();
    // The validator has more than two outcomes. A missing one fails the test, a found one reads
    // the project back, and any further status skips the read-back and still returns the JSON.
    // These are EXPECTs because GoogleTest's ASSERT macros need a void function.
    EXPECT_NE(validator.status, tovrin::testing::OtioValidator::Status::missing) << validator.message();
    if (validator.status == tovrin::testing::OtioValidator::Status::found) {
        const auto validation = tovrin::testing::readBackOtio(validator, result.json);
        EXPECT_EQ(validation.exitStatus, 0) << validation.output;
        // The size is compared first so that the short circuit keeps files[0] from being read when
        // the validator reports no file.
        EXPECT_TRUE(validation.files.size() == 1 && validation.files[0].clean) << validation.output;
    }
    // Parsing throws on malformed JSON, which ends the calling test with a failure instead of
    // handing it a partial document.
    return json::parse(result.json);
}

// Flattens the segments to one string so that a single comparison covers their order, kind,
// length, name and muted state, as in "clip 10 Before, clip 40 Muted take (muted)". A track
// without segments gives an empty string.
std::string layout(const AAFDravis::Timeline& timeline) {
    std::string text;
    for (const auto& s : timeline.track.segments) {
        if (!text.empty()) text += ", ";
        text += std::string(rawValue(s.kind)) + " " + std::to_string(s.durationFrames) + " " + s.name;
        if (!s.enabled) text += " (muted)";
    }
    return text;
}

// Keeps the order of listTracks, so an expected list checks the numbering and the order together.
std::vector<std::string> trackNames(const Ostrel& document, const std::string& composition) {
    std::vector<std::string> names;
    for (const auto& track : AAFDravis::listTracks(document, composition)) names.push_back(track.name);
    return names;
}

// A marker of `composition` at `position` in the slot whose sequence is
// `holder`, with tagged attributes under the usual pid.
std::string markerIn(DocumentBuilder& b, const std::string& holder, std::optional<std::int64_t> position,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> crm = {},
                     const AAFAuid& classID = AAFClassIDs::descriptiveMarker) {
    // The marker starts with a null data definition and no length. A test that needs a Length sets
    // it afterwards on the returned path.
    const std::string marker = b.component(holder, classID, AAFAuid{}, std::nullopt);
    // An absent position leaves the property out altogether, which differs from writing 0: without
    // it the reader has to work out the place from the components before the marker.
    if (position) b.setInt64(marker, AAFPropertyPID::eventPosition, *position);
    for (const auto& [name, value] : crm) {
        // Each pair becomes an element of its own holding a plain text name and an indirect value,
        // so the reader has to match attributes by name.
        const std::string element = b.element(marker, AAFPropertyPID::commentMarkerAttributes, "Attributes", {});
        b.setText(element, AAFPropertyPID::taggedValueName, name);
        b.set(element, AAFPropertyPID::taggedValueValue, mobgraphtest::indirectText(value));
    }
    return marker;
}

// --- Data definitions ---

TEST(EditorVariants, LegacyAndDictionaryDataDefinitions) {
    // Pro Tools and older writers name kinds by the AAF v1.0 definitions, and
    // some by identifiers only their own dictionary names.
    const AAFAuid privatePicture = AAFAuid::fromHex("00112233445566778899aabbccddeeff");
    const AAFAuid privateSound = AAFAuid::fromHex("0102030405060708090a0b0c0d0e0f10");
    const AAFAuid privateOther = AAFAuid::fromHex("1112131415161718191a1b1c1d1e1f20");
    Composition c;
    // The three names differ in form on purpose: one has the DataDef_ prefix, one is a bare
    // lower-case word, and one has the prefix but names neither picture nor sound, so it has to
    // come out as Other.
    c.b.defineDataDefinition(privatePicture, "DataDef_Picture");
    c.b.defineDataDefinition(privateSound, "sound");
    c.b.defineDataDefinition(privateOther, "DataDef_Auxiliary");
    const std::string timecodeSlot = c.b.slot(c.path, 1, 25, 1);
    // The timecode segment carries the legacy definition, so finding the start timecode further
    // down also shows that the older identifier is accepted for timecode.
    const std::string timecode = c.b.segment(timecodeSlot, AAFClassIDs::timecode, legacyTimecode, 500);
    c.b.setInt64(timecode, AAFPropertyPID::timecodeStart, 90000);
    const struct {
        AAFAuid kind;
        const char* mediaKind;
    } slots[] = {{legacyPicture, "Video"}, {legacySound, "Audio"},  {privatePicture, "Video"},
                 {privateSound, "Audio"},  {privateOther, "Other"}, {legacyEdgecode, "Other"}};
    // Holds the path of each sequence in table order, so segments[i] belongs to slots[i] in the
    // checks below.
    std::vector<std::string> segments;
    for (const auto& slot : slots) {
        const std::string sequence = c.sequenceTrack(25, 1, slot.kind);
        c.clip(sequence, 50, 0, "file:///mnt/media/a.mov");
        segments.push_back(sequence);
    }

    // Six sequences give four names. The two of kind Other and the timecode slot are left out, and
    // picture and sound are numbered separately, so the third sequence is V2 and not V3.
    EXPECT_EQ(trackNames(c.b.doc(), c.path), (std::vector<std::string>{"V1", "A1", "V2", "A2"}));
    // The graph is built from the whole document and so can look up the private identifiers in its
    // dictionary, which the free function mediaKindLabel, given just one object, can't do.
    AAFMobGraph graph(c.b.doc());
    for (std::size_t i = 0; i < std::size(slots); ++i) {
        EXPECT_EQ(graph.mediaKind(c.b.at(segments[i])), slots[i].mediaKind) << i;
    }
    // Without the file's dictionary the legacy identifiers are still known.
    EXPECT_EQ(mediaKindLabel(c.b.at(segments[0])), "Video");
    // Index 2 is the private picture definition. The graph calls it Video through its dictionary
    // name, but from the object alone it can only be Other.
    EXPECT_EQ(mediaKindLabel(c.b.at(segments[2])), "Other");
    EXPECT_EQ(graph.slotTrackLabels(c.path).at(timecodeSlot), std::vector<std::string>{"TC1"});

    // Track 0 is the sequence with the legacy picture definition. Its start follows from the
    // timecode slot: 90000 frames / 25 = 3600 seconds, or 01:00:00:00.
    const auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {0, true, false});
    EXPECT_EQ(layout(timeline), "clip 50 Clip");
    EXPECT_EQ(timeline.startTimecode, "01:00:00:00");
    // The returned JSON is dropped; the call is made for the validator checks inside
    // exportProject.
    exportProject(c.b.doc(), c.path);
}

// --- Markers ---

TEST(EditorVariants, MarkersWhereverTheWriterPutThem) {
    Composition c;
    const std::string sequence = c.sequenceTrack();  // V1, SlotID 1
    c.clip(sequence, 100, 0, "file:///mnt/media/a.mov");
    const std::string second = c.sequenceTrack();  // V2, SlotID 2
    c.clip(second, 100, 0, "file:///mnt/media/b.mov");
    const std::string soundTrack = c.sequenceTrack(25, 1, sound);  // A1, SlotID 3
    c.clip(soundTrack, 100, 0, "file:///mnt/media/c.wav");
    // Bytes{0} is the drop-frame flag switched off; the drop-frame test below passes Bytes{1}.
    c.timecode(90000, Bytes{0});  // TC1, SlotID 4

    // Media Composer's "Segmentation" slot: a timeline slot of fillers and
    // markers, where a marker without a Position stands where the fillers
    // before it end.
    const std::string segmentation = c.b.slot(c.path, 5, 25, 1);
    c.b.setText(segmentation, AAFPropertyPID::slotName, "Segmentation");
    // This definition is neither picture nor sound, so the slot adds no V or A track and the
    // labels V1, V2 and A1 stay as noted above.
    const AAFAuid descriptiveMetadata = AAFAuid::fromHex("0102030100100000060e2b3404010101");
    const std::string holder = c.b.segment(segmentation, AAFClassIDs::sequence, descriptiveMetadata, 100);
    c.b.component(holder, AAFClassIDs::filler, descriptiveMetadata, 30);
    // With no position given, the 30-frame filler before it puts this marker at frame 30, where
    // the expected list has it.
    const std::string placed = markerIn(c.b, holder, std::nullopt);
    c.b.setInt64(placed, AAFPropertyPID::length, 10);
    c.b.setText(placed, AAFPropertyPID::eventComment, "segment start");
    c.b.component(holder, AAFClassIDs::filler, descriptiveMetadata, 20);
    // A written position wins over the fillers: 30 + 20 would give frame 50, but the marker is
    // expected at 70. It also has no Length, which the last provenance check relies on.
    markerIn(c.b, holder, 70, {{"_ATN_CRM_MARKNAME", "named"}, {"_ATN_CRM_COM", "its comment"}});

    // Resolve: no Avid attributes, the colour as 8-bit levels under the pid
    // the file's meta-dictionary gives CommentMarkerColor, and a Length.
    c.b.defineProperty("CommentMarkerAttributeList", AAFPropertyPID::commentMarkerAttributes);
    // The number has to be the same one used to set the colour in the loop below, since this entry
    // is what ties it to the property name.
    c.b.defineProperty("CommentMarkerColor", 0xFFE1);
    const struct {
        std::int64_t position;
        std::uint16_t red, green, blue;
        std::int64_t length;
        std::int32_t describedSlot;
    } resolveMarkers[] = {{10, 0xe1, 0x24, 0x01, 10, 2}, {20, 0x90, 0x13, 0xfe, 1, 3}, {40, 0x00, 0xff, 0x00, 0, 4}};
    for (const auto& m : resolveMarkers) {
        // These use the plain commentMarker class and no attributes, so name, colour and track
        // have to come from the marker's own properties.
        const std::string marker = c.marker(m.position, {}, AAFClassIDs::commentMarker);
        // No separate name is written, so this text is expected twice in the timeline, as the name
        // and as the comment.
        c.b.setText(marker, AAFPropertyPID::eventComment, "resolve " + std::to_string(m.position));
        // Three little-endian 16-bit words whose high bytes are zero: the first marker is e1 00 24
        // 00 01 00. Read as full 16-bit levels these would be almost black, yet Red is expected,
        // so the levels have to be taken on an 8-bit scale.
        c.b.set(marker, 0xFFE1,
                Bytes{static_cast<std::uint8_t>(m.red), 0, static_cast<std::uint8_t>(m.green), 0,
                      static_cast<std::uint8_t>(m.blue), 0});
        // The three lengths cover a span, a single frame and zero. The zero-length marker at 40 is
        // expected as one frame in the timeline.
        c.b.setInt64(marker, AAFPropertyPID::length, m.length);
        // The number is a SlotID, not a track index: 2, 3 and 4 have to come out as V2, A1 and
        // TC1. A timecode slot can therefore be a marker's track even though it isn't offered for
        // export.
        c.b.set(marker, AAFPropertyPID::describedSlots, le32(m.describedSlot));
    }
    // Media Composer's own label wins over the described slot.
    const std::string avid = c.marker(50, {{"_ATN_CRM_TRK", "V9"}, {"_ATN_CRM_COLOR", "Yellow"}});
    c.b.set(avid, AAFPropertyPID::describedSlots, le32(1));

    const auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {0, true, false});
    // Each line reads as start, length, name, comment, colour and track label, so one comparison
    // pins all six markers.
    std::vector<std::string> markers;
    for (const auto& m : timeline.track.markers) {
        markers.push_back(std::to_string(m.frameIn) + "+" + std::to_string(m.length) + " " + m.name + " / " +
                          m.comment + " " + m.color + " " + m.provenance->trackLabel);
    }
    // Markers from the event slot and from the Segmentation slot are merged by frame, whatever
    // order they were added in. The defaults show here too: no colour gives Blue, no Length gives
    // 1, and a marker with neither name nor comment leaves both blank, hence the double spaces at
    // 50.
    EXPECT_EQ(markers, (std::vector<std::string>{
                           "10+10 resolve 10 / resolve 10 Red V2",
                           "20+1 resolve 20 / resolve 20 Magenta A1",
                           "30+10 segment start / segment start Blue V1",
                           "40+1 resolve 40 / resolve 40 Green TC1",
                           "50+1  /  Yellow V9",
                           "70+1 named / its comment Blue V1",
                       }));
    // The provenance reports what the file holds and not the adjusted value: the marker at 70
    // lasts one frame in the timeline, but its Length here is null because none was written.
    EXPECT_EQ(timeline.track.markers[0].provenance->aafDescription()["Length"], 10);
    EXPECT_EQ(timeline.track.markers[1].provenance->aafDescription()["Length"], 1);
    EXPECT_EQ(timeline.track.markers[5].provenance->aafDescription()["Length"], "<null>");

    // The Avid list names each marker's own track where the file says so,
    // else the track exported; a 10-frame marker stays 10 frames.
    const auto context = AAFAvidMarkerExport::makeContext(c.b.doc(), c.path, 0, false);
    // A missing label would show as "-", so it can't be mistaken for a real track name in the
    // comparison.
    std::vector<std::string> columns;
    for (const auto& m : context.markers) {
        columns.push_back(m.trackLabel.value_or("-") + " " + m.colorBasic + " " + std::to_string(m.length));
    }
    EXPECT_EQ(columns, (std::vector<std::string>{"V2 Red 10", "A1 Magenta 1", "V1 Blue 10", "TC1 Green 1",
                                                 "V9 Yellow 1", "V1 Blue 1"}));

    const json project = exportProject(c.b.doc(), c.path);
    const json& written = project["tracks"]["children"][0]["markers"];
    // This is an ASSERT because indexing a const json array past its end is undefined, so the test
    // has to stop if markers are lacking.
    ASSERT_EQ(written.size(), 6u);
    EXPECT_EQ(written[0]["name"], "resolve 10");
    EXPECT_EQ(written[0]["color"], "RED");
    EXPECT_EQ(written[0]["marked_range"]["duration"]["value"], 10.0);
    EXPECT_EQ(written[1]["color"], "MAGENTA");
}

// --- Timecode and rates ---

TEST(EditorVariants, DropFrameAtEveryNTSCRate) {
    // Each start is one hour of drop-frame counting. At 29.97 two numbers are skipped in 54 of the
    // 60 minutes, so 30 × 3600 - 2 × 54 = 107892. The other two rates skip four and eight, giving
    // 216000 - 216 = 215784 and 432000 - 432 = 431568.
    const struct {
        std::int64_t numerator;
        std::int64_t start;
        const char* text;
    } cases[] = {{30000, 107892, "01:00:00;00"}, {60000, 215784, "01:00:00;00"}, {120000, 431568, "01:00:00;00"}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.numerator);
        Composition c;
        const std::string sequence = c.sequenceTrack(tc.numerator, 1001);
        c.clip(sequence, 10, 0, "file:///mnt/media/a.mov");
        c.timecode(tc.start, Bytes{1}, tc.numerator, 1001);
        // The event slot has a rate of its own, so it's set to the timecode's before the markers
        // are added; their positions then count the same frames as the track.
        c.eventRate = {tc.numerator, 1001};
        c.marker(0, {{"_ATN_CRM_COM", "start"}});
        // 7200 frames make a minute only at the highest rate; at 30 they are four minutes and at
        // 60 two. The loop therefore checks just the start marker's timecode.
        c.marker(7200, {{"_ATN_CRM_COM", "a minute on"}});
        const auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {0, true, false});
        EXPECT_EQ(timeline.startTimecode, tc.text);
        EXPECT_TRUE(timeline.isDropFrame);
        const std::string text =
            AAFAvidMarkerExport::renderAvidText(AAFAvidMarkerExport::makeContext(c.b.doc(), c.path, 0, false));
        // The tabs on both sides make the search match a whole column, not a part of a longer
        // text.
        EXPECT_NE(text.find("\t01:00:00;00\t"), std::string::npos) << text;
    }
    // At 119.88 the minute skips eight frame numbers: 7200 frames on is ;08.
    Composition c;
    c.clip(c.sequenceTrack(120000, 1001), 10, 0, "file:///mnt/media/a.mov");
    c.timecode(431568, Bytes{1}, 120000, 1001);
    c.eventRate = {120000, 1001};
    c.marker(7200, {{"_ATN_CRM_COM", "a minute on"}});
    const std::string text =
        AAFAvidMarkerExport::renderAvidText(AAFAvidMarkerExport::makeContext(c.b.doc(), c.path, 0, false));
    // The hour's first minute is a multiple of ten and skips nothing, so its 7200 frames run from
    // ;00 to ;119. The next frame opens minute 01, where 00 to 07 are skipped.
    EXPECT_NE(text.find("\t01:01:00;08\t"), std::string::npos) << text;
}

// Two rates live side by side here: segments and timeline markers stay in samples, while timecode
// and the Avid list count in video frames. The frame rate comes from the timecode slot if there is
// one, else from a picture track, else it is 25.
TEST(EditorVariants, SoundCountedInSamplesKeepsAVideoTimecode) {
    // Pro Tools: every track sound at 48000, a timecode slot at 25 and the
    // markers in an event slot at 25.
    struct Case {
        const char* label;
        bool timecode;
        std::optional<std::int64_t> pictureRate;
        double frameRate;
        // Empty means the timeline has no start timecode at all, which is different from one of
        // 00:00:00:00.
        std::optional<std::string> start;
    };
    const Case cases[] = {
        {"timecode slot", true, std::nullopt, 25.0, "01:00:00:00"},
        {"picture rate", false, 24, 24.0, std::nullopt},
        {"neither", false, std::nullopt, 25.0, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Composition c;
        const std::string audio = c.sequenceTrack(48000, 1, sound);
        // 96000 samples at 48000 are two seconds, the same span as the 48 picture frames at 24 and
        // the marker's 50 frames at 25. It's added first so that track 0 is the sound track even
        // when a picture track exists.
        c.clip(audio, 96000, 0, "file:///mnt/media/a.wav", std::pair<std::int64_t, std::int64_t>{48000, 1});
        if (k.pictureRate) c.clip(c.sequenceTrack(*k.pictureRate, 1), 48, 0, "file:///mnt/media/b.mov");
        if (k.timecode) c.timecode(90000, Bytes{0});
        c.marker(50, {{"_ATN_CRM_COM", "two seconds in"}});  // event slot at 25

        const auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {0, true, false});
        EXPECT_EQ(timeline.fps, 48000.0);
        EXPECT_EQ(timeline.timecodeFps, k.frameRate);
        EXPECT_EQ(timeline.startTimecode, k.start);
        ASSERT_EQ(timeline.track.markers.size(), 1u);
        EXPECT_EQ(timeline.track.markers[0].frameIn, 96000);  // in samples, as the segments

        const json project = exportProject(c.b.doc(), c.path);
        // The project's metadata takes the video rate, while the clip ranges checked below keep
        // the sample rate, so no sample position is rounded to a frame.
        EXPECT_EQ(project["metadata"]["dravis"]["referenceFPS"], k.frameRate);
        const json& track = project["tracks"]["children"][0];
        EXPECT_EQ(track["metadata"]["dravis"]["frameRate"], k.frameRate);
        EXPECT_EQ(track["children"][0]["source_range"]["duration"]["rate"], 48000.0);
        EXPECT_EQ(track["children"][0]["source_range"]["duration"]["value"], 96000.0);

        const auto context = AAFAvidMarkerExport::makeContext(c.b.doc(), c.path, 0, false);
        EXPECT_EQ(context.fps, static_cast<int>(k.frameRate));
        ASSERT_EQ(context.markers.size(), 1u);
        // The marker is converted from the event rate to the chosen frame rate: 50 at 25 becomes
        // 48 at 24 in the picture case and stays 50 in the others.
        EXPECT_EQ(context.markers[0].frameIn, 2 * k.frameRate);  // two seconds at the frame rate
        const std::string line = AAFAvidMarkerExport::renderAvidText(context);
        // With a timecode slot the hour of its start is added to the two seconds; without one the
        // list counts from zero.
        EXPECT_NE(line.find(k.timecode ? "\t01:00:02:00\t" : "\t00:00:02:00\t"), std::string::npos) << line;
    }
}

// --- Selectors and effects ---

// A Selector of Media Composer's muted clip: a Filler selected, the clip as
// its alternate, and the mute flag among its attributes (when `flagged`).
std::string mutedClip(Composition& c, const std::string& sequence, bool flagged) {
    const std::string selector = c.b.component(sequence, AAFClassIDs::selector, picture, 40);
    const std::string selected = c.b.child(selector, AAFPropertyPID::selected, "Selected-f01", AAFClassIDs::filler);
    // The child is created without a data definition or a length, so both are set by hand to match
    // the 40-frame selector.
    c.b.set(selected, AAFPropertyPID::dataDefinition, mobgraphtest::weakReference(picture),
            AAFStoredForm::weakObjectReference);
    c.b.setInt64(selected, AAFPropertyPID::length, 40);
    const std::string alternate =
        c.b.element(selector, AAFPropertyPID::alternates, "Alternates", AAFClassIDs::sequence);
    // The start of 12 and the name belong to the alternate alone, so finding them in the timeline
    // proves that the clip came from there and not from the selected filler.
    c.clip(alternate, 40, 12, "file:///mnt/media/muted.mov", std::nullopt, std::string_view("Muted take"));
    c.b.defineProperty("ComponentAttributeList", 0xFFCB);
    const std::string flag = c.b.element(selector, 0xFFCB, "ComponentAttributeList", {});
    c.b.setText(flag, AAFPropertyPID::taggedValueName, "_DISABLE_CLIP_FLAG");
    // The flag is written in both variants, as 1 or 0, so a reader that tests only for the
    // attribute's presence would wrongly mute the second one.
    c.b.set(flag, AAFPropertyPID::taggedValueValue, mobgraphtest::indirect(le32(flagged ? 1 : 0)));
    return selector;
}

// Both variants have the same structure and differ in the flag's value. With 1 the alternate is
// shown as a disabled clip; with 0 the selected filler stands, as a gap of 40.
TEST(EditorVariants, MutedClipsStayClips) {
    for (const bool flagged : {true, false}) {
        SCOPED_TRACE(flagged);
        Composition c;
        const std::string sequence = c.sequenceTrack();
        c.clip(sequence, 10, 0, "file:///mnt/media/a.mov", std::nullopt, std::string_view("Before"));
        mutedClip(c, sequence, flagged);
        const auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {0, true, false});
        if (!flagged) {
            EXPECT_EQ(layout(timeline), "clip 10 Before, gap 40 Filler");
            // The checks further down index the second segment as a clip, which holds for the
            // flagged variant only.
            continue;
        }
        EXPECT_EQ(layout(timeline), "clip 10 Before, clip 40 Muted take (muted)");
        const auto& muted = timeline.track.segments[1];
        EXPECT_EQ(muted.sourceStartFrames, 12);
        EXPECT_EQ(muted.mediaPath, "/mnt/media/muted.mov");
        EXPECT_EQ(muted.note, "muted");

        AAFMobGraph graph(c.b.doc());
        // The graph's own resolution is checked next to the timeline, so that the two agree on the
        // disabled state and the "muted" note.
        const auto resolved = graph.resolveTrack(c.path, 0, false);
        ASSERT_EQ(resolved.segments.size(), 2u);
        EXPECT_EQ(resolved.segments[1].kind, AAFMobGraph::SegmentKind::clip);
        EXPECT_FALSE(resolved.segments[1].enabled);
        EXPECT_EQ(resolved.segments[1].notes.front(), "muted");

        const json project = exportProject(c.b.doc(), c.path);
        const json& children = project["tracks"]["children"][0]["children"];
        // The clip before it must stay enabled: muting belongs to the one selector and not to the
        // track.
        EXPECT_EQ(children[0]["enabled"], true);
        EXPECT_EQ(children[1]["OTIO_SCHEMA"], "Clip.2");
        EXPECT_EQ(children[1]["enabled"], false);
        EXPECT_EQ(children[1]["name"], "Muted take");
    }
}

// The order of the inputs matters only among those that fit: scope references are passed over, a
// picture clip beats an earlier sound clip on this picture track, and the first of two pictures
// wins. Sound is used when there is no picture, and a filler gives a gap.
TEST(EditorVariants, EffectsShowTheirPrimaryInput) {
    // An OperationGroup of 30 frames on a picture track, its inputs in order.
    enum class Input { scopeReference, soundClip, pictureClip, secondPictureClip, filler };
    struct Case {
        const char* label;
        std::vector<Input> inputs;
        const char* layout;
    };
    const Case cases[] = {
        {"a key over the track below", {Input::scopeReference, Input::pictureClip}, "clip 30 Fill"},
        {"a composite of two pictures", {Input::pictureClip, Input::secondPictureClip}, "clip 30 Fill"},
        {"a sound input before the picture", {Input::soundClip, Input::pictureClip}, "clip 30 Fill"},
        {"only sound", {Input::soundClip}, "clip 30 Voice"},
        {"no clip at all", {Input::scopeReference, Input::filler}, "gap 30 Filler"},
    };
    const AAFAuid pictureInPicture = AAFAuid::fromHex("5c2ade3a8b7ad3118a380050040ef7d2");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Composition c;
        // The effect's name exists only in this definition; the group below points at it by
        // identifier, so effectName has to be looked up through the dictionary.
        c.b.defineOperation(pictureInPicture, "Picture-in-Picture");
        const std::string sequence = c.sequenceTrack();
        const std::string group = c.b.component(sequence, AAFClassIDs::operationGroup, picture, 30);
        c.b.set(group, AAFPropertyPID::operationDefinition, mobgraphtest::weakReference(pictureInPicture),
                AAFStoredForm::weakObjectReference);
        for (const Input input : k.inputs) {
            switch (input) {
                case Input::scopeReference:
                    c.b.input(group, AAFClassIDs::scopeReference, picture, 30);
                    break;
                case Input::filler:
                    c.b.input(group, AAFClassIDs::filler, picture, 30);
                    break;
                case Input::soundClip:
                case Input::pictureClip:
                case Input::secondPictureClip: {
                    const bool isSound = input == Input::soundClip;
                    // The clip sits in a sequence inside the group, so the search for the input
                    // has to go down a level to reach it.
                    const std::string inner = c.b.input(group, AAFClassIDs::sequence, isSound ? sound : picture, 30);
                    c.clip(inner, 30, 5, "file:///mnt/media/in.mov", std::nullopt,
                           std::string_view(isSound                       ? "Voice"
                                            : input == Input::pictureClip ? "Fill"
                                                                          : "Second"));
                    break;
                }
            }
        }
        const auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {0, true, false});
        EXPECT_EQ(layout(timeline), k.layout);
        // Since the layout check doesn't stop the test, at(0) is used: on an empty track it
        // throws, where operator[] would be undefined.
        const auto& only = timeline.track.segments.at(0);
        // The case without a clip ends at its layout; effect name and source start are checked
        // only where a clip was found.
        if (only.kind == SegmentKind::clip) {
            EXPECT_EQ(only.effectName, "Picture-in-Picture");
            EXPECT_EQ(only.sourceStartFrames, 5);
            const json project = exportProject(c.b.doc(), c.path);
            EXPECT_EQ(project["tracks"]["children"][0]["children"][0]["metadata"]["dravis"]["effectName"],
                      "Picture-in-Picture");
        }
    }
}

TEST(EditorVariants, MultichannelSoundIsOneClip) {
    // DaVinci Resolve's 5.1 clip: a group of 167 frames whose six inputs are
    // the channels of one source, each a frame shorter.
    Composition c;
    const std::string audio = c.sequenceTrack(25, 1, sound);
    const std::string group = c.b.component(audio, AAFClassIDs::operationGroup, sound, 167);
    c.b.fileSource("Surround", mobID(500), "file:///mnt/media/surround.wav", std::nullopt, 200);
    c.b.masterOf("Surround 5.1", mobID(501), mobID(500), 200);
    // All six inputs refer to the same master from position 0 and differ only in channel, which is
    // what lets them count as one clip.
    for (std::uint32_t channel = 1; channel <= 6; ++channel) {
        const std::string input = c.b.input(group, AAFClassIDs::sourceClip, sound, 166);
        c.b.clipRefersTo(input, mobID(501), 0, channel);
    }
    const auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {0, true, false});
    // The length is the group's 167 and not the inputs' 166, and the name is the master's and not
    // that of the file source, "Surround".
    EXPECT_EQ(layout(timeline), "clip 167 Surround 5.1");
    exportProject(c.b.doc(), c.path);
}

// --- Names and media ---

TEST(EditorVariants, SubclipsGoByTheirOwnName) {
    for (const bool subclip : {true, false}) {
        SCOPED_TRACE(subclip);
        Composition c;
        // The file source has no name, so a clip name can come only from the master or the
        // subclip.
        c.b.fileSource(std::nullopt, mobID(600), "file:///mnt/media/take.mov", std::nullopt);
        c.b.masterOf("Take 12", mobID(601), mobID(600));
        // The subclip: a composition of its own, whose clip names the master.
        const std::string sub = c.b.composition("Take 12.Sub.01", mobID(602), false);
        // The usage code is the sole difference between the two runs. Without it the composition
        // is merely passed through and the master's name is shown.
        if (subclip) {
            c.b.set(sub, AAFPropertyPID::usageCode,
                    Bytes(AAFClassIDs::subClipUsage.bytes.begin(), AAFClassIDs::subClipUsage.bytes.end()));
        }
        c.b.clipSlot(sub, 1, picture, 100, mobID(601), 1);
        const std::string sequence = c.sequenceTrack();
        // The clip refers to the composition 602, whose slot refers to master 601 and on to file
        // source 600. The media path is expected to be the same in both runs, so the name doesn't
        // affect how the file is found.
        c.b.sourceClip(sequence, 20, mobID(602), 3, 1);
        const auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {0, true, false});
        EXPECT_EQ(layout(timeline), subclip ? "clip 20 Take 12.Sub.01" : "clip 20 Take 12");
        EXPECT_EQ(timeline.track.segments[0].mediaPath, "/mnt/media/take.mov");
    }
}

// An empty host gives an absolute path, and a named host is kept as a leading //nas01. For a drive
// letter the slash before it goes and escapes are decoded, so /C%3A/Avid%20MediaFiles becomes
// C:/Avid MediaFiles.
TEST(EditorVariants, MediaPathsOfEveryPlatform) {
    const std::pair<const char*, const char*> locators[] = {
        {"file:///mnt/nas/a.mov", "/mnt/nas/a.mov"},
        {"file:///media/ed/CARD/b.mov", "/media/ed/CARD/b.mov"},
        {"file://nas01/share/c.mov", "//nas01/share/c.mov"},
        {"file:///C%3A/Avid%20MediaFiles/MXF/1/d.mxf", "C:/Avid MediaFiles/MXF/1/d.mxf"},
    };
    Composition c;
    const std::string sequence = c.sequenceTrack();
    // All clips go into one sequence in table order, so segment i has to carry the path of locator
    // i; the size is asserted before that pairing is used.
    for (const auto& [url, path] : locators) c.clip(sequence, 10, 0, url);
    const auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {0, true, false});
    ASSERT_EQ(timeline.track.segments.size(), std::size(locators));
    for (std::size_t i = 0; i < std::size(locators); ++i) {
        EXPECT_EQ(timeline.track.segments[i].mediaPath, locators[i].second);
    }
    exportProject(c.b.doc(), c.path);
}

// The composition isn't empty: it has a timecode slot and a marker, and neither counts as a track.
// The timeline, the Avid list and the graph must each refuse it with the same error.
TEST(EditorVariants, NoPictureOrSoundTracksSaysSo) {
    Composition c;
    c.timecode(90000, Bytes{0});
    c.marker(5, {{"_ATN_CRM_COM", "alone"}});
    for (const auto& attempt : std::vector<std::function<void()>>{
             [&] { AAFDravis::buildTimeline(c.b.doc(), c.path, {}); },
             [&] { AAFAvidMarkerExport::makeContext(c.b.doc(), c.path, 0, false); },
             [&] { AAFMobGraph(c.b.doc()).resolveFirstTrack(c.path, false, false); },
         }) {
        try {
            attempt();
            // Reached only when the call returns normally. An exception of another type isn't
            // caught here and fails the test as a whole.
            ADD_FAILURE() << "no error";
        } catch (const AAFError& error) {
            EXPECT_EQ(error.errorCase(), AAFError::Case::noTracks);
            EXPECT_STREQ(error.what(), "No picture or sound tracks in this composition");
        }
    }
}

}  // namespace
}  // namespace tovrin::aaf
