// The facade on documents of every kind: capabilities, listings with their
// error mapping and stages, loads, the toolkit mappings, exports and
// marker-source counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aaf/Ostrel.hpp"
#include "avb/Kelmar.hpp"
#include "edl/EDLDravis.hpp"
#include "import_hub/Dravis/Document.hpp"
#include "import_hub/Dravis/ExportOTIO.hpp"
#include "import_hub/Dravis/Listing.hpp"
#include "import_hub/Dravis/Loading.hpp"
#include "import_hub/Dravis/MarkerSourceCounting.hpp"
#include "import_hub/Dravis/ToolkitSupport.hpp"
#include "import_hub/DravisModelMapping.hpp"
#include "import_hub/tests/facade/HubFixtures.hpp"
#include "platform/JsonReader.hpp"
#include "xmeml/FCPDravis.hpp"
#include "xmeml/FCPError.hpp"

namespace tovrin::hub {
namespace {

using namespace testing;
using Dravis::Document;
using Dravis::Error;
using Dravis::Format;
using Dravis::Options;
using ::testing::ElementsAre;

// Feeds small documents of each kind through the facade and compares results, stage texts and
// errors exactly. hubErrorOf runs a call and hands back the hub's own error, while toolkit
// exceptions that pass through unwrapped are checked with EXPECT_THROW. StageRecorder supplies the
// reporter, keeps each stage as text and can cancel at a named one. The mapping tests need no
// document: they fill a toolkit's timeline by hand and convert it to the hub's model. Each test
// builds its own input, so the tests can run in any order.
Document avbDocument() {
    return Document(std::shared_ptr<avb::Kelmar>(avb::Kelmar::newBin(avb::AVBByteOrder::little)));
}
Document aafDocument() {
    return Document(std::shared_ptr<aaf::Ostrel>(aaf::Ostrel::makeEmpty()));
}

// The "dravis" metadata is what sets this apart from a plain OTIO timeline: in the capabilities
// table it turns on the fifth flag. An empty track stack is enough for that.
const char* const companionText = R"({"OTIO_SCHEMA":"Timeline.1","name":"C","metadata":{"dravis":{
  "projectType":"Dravis project","projectProtocolVersion":1,"referenceFPS":25.0}},"tracks":{"OTIO_SCHEMA":"Stack.1","children":[]}})";

TEST(DravisCompositionID, ReadsAsTheDecisionTableSays) {
    // An ID is a decimal number that must fit 32 unsigned bits: 4294967295 reads, and 4294967296
    // gives no value instead of wrapping to 0. One leading sign and leading zeros are accepted,
    // but a minus only in front of zero. Spaces, letters, a hex prefix, a lone sign and bytes
    // outside ASCII make the whole ID unreadable, so "7a" is not read as 7.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"7", 7},           {"007", 7}, {"+7", 7},   {"0", 0},
        {"+0", 0},          {"-0", 0},  {"-000", 0}, {"4294967295", 4294967295u},
        {"4294967296", {}}, {"-7", {}}, {"7a", {}},  {" 7", {}},
        {"7 ", {}},         {"", {}},   {"+-1", {}}, {"0x7", {}},
        {"\xD9\xA7", {}},   {"+", {}},  {"-", {}},
    };
    for (const auto& [id, expected] : cases) {
        EXPECT_EQ(Dravis::support::readAVBCompositionID(id), expected) << "id \"" << id << "\"";
    }
}

TEST(DravisCompositionID, AVBIdsThatDoNotReadFailBeforeTheToolkitIsAsked) {
    const Document document = avbDocument();
    const Options options(0, true, true, true, true);
    for (const std::string id : {"12x", "-7", ""}) {
        // The error carries the ID exactly as given, even when it is empty, and the same error is
        // expected from all four throwing calls.
        const auto expected = Error::compositionNotFound(id);
        EXPECT_EQ(hubErrorOf([&] { Dravis::listTracks(document, id); }), expected) << id;
        EXPECT_EQ(hubErrorOf([&] { Dravis::exportOTIO(document, id, options); }), expected) << id;
        EXPECT_EQ(hubErrorOf([&] { Dravis::loadTimeline(document, id, options); }), expected) << id;
        EXPECT_EQ(hubErrorOf([&] { Dravis::countSequenceMarkerSources(document, id, 0); }), expected) << id;
        // The sub-caption query does not throw for an unreadable ID; it answers with a count of
        // zero.
        EXPECT_EQ(Dravis::getSubCapInfo(document, id).count, 0);
    }
    EXPECT_EQ(std::string(Error::compositionNotFound("12x").what()), "Composition not found: 12x");
}

TEST(DravisDocument, CapabilitiesByKind) {
    struct Case {
        const char* name;
        Document document;
        Format format;
        Dravis::Capabilities expected;
    };
    // The eight flags are positional. Adding or reordering a member of Capabilities can leave
    // these rows compiling while their meaning shifts, so update them together.
    const std::vector<Case> cases = {
        {"avb", avbDocument(), Format::avb, {true, false, false, true, false, true, false, false}},
        {"aaf", aafDocument(), Format::aaf, {true, true, false, true, false, true, false, false}},
        {"xmeml", xmemlDocument(), Format::fcpxml, {false, false, true, false, false, true, false, false}},
        {"otio", otioDocument(), Format::otio, {false, false, false, false, false, true, true, true}},
        {"companion", otioDocument(companionText), Format::otio, {false, false, false, false, true, true, true, true}},
        {"edl", edlDocument(""), Format::edl, {false, false, false, false, false, true, false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.document.format(), c.format) << c.name;
        EXPECT_EQ(Dravis::getCapabilities(c.document), c.expected) << c.name;
    }
}

TEST(DravisDocument, WrappersShareTheDocument) {
    const std::shared_ptr<avb::Kelmar> bin = avb::Kelmar::newBin(avb::AVBByteOrder::little);
    const Document first(bin);
    const Document second(bin);
    // Comparing addresses, not contents, shows that both wrappers refer to the one bin and that
    // wrapping makes no copy.
    EXPECT_EQ(first.avb(), second.avb());
    EXPECT_EQ(first.avb(), bin.get());
    // Asking for another kind's document gives null, so a caller has to check the format or the
    // pointer before using it.
    EXPECT_EQ(first.aaf(), nullptr);
}

TEST(DravisListing, CompositionsByKind) {
    EXPECT_THAT(Dravis::listCompositions(xmemlDocument()), ElementsAre(Dravis::CompositionChoice{"s", "Cut"}));
    EXPECT_THAT(Dravis::listCompositions(otioDocument()), ElementsAre(Dravis::CompositionChoice{"timeline", "Plain"}));
    // The extra space after the colon and the carriage return are both dropped from the title. The
    // ID is the fixed word "edl", whatever the title says.
    EXPECT_THAT(Dravis::listCompositions(edlDocument("TITLE:  Reel one\r\n")),
                ElementsAre(Dravis::CompositionChoice{"edl", "Reel one"}));
    // Without a TITLE line the name falls back to "EDL", so the choice still has something to
    // show.
    EXPECT_THAT(Dravis::listCompositions(edlDocument("001 AX V C 00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n")),
                ElementsAre(Dravis::CompositionChoice{"edl", "EDL"}));
    EXPECT_TRUE(Dravis::listCompositions(avbDocument()).empty());
}

TEST(DravisListing, TracksWithTheirStagesAndErrors) {
    StageRecorder xmeml;
    // The 4 for V1 includes gaps: it equals the segment count that the export test gets for track
    // 0 of the same sequence.
    EXPECT_THAT(Dravis::listTracks(xmemlDocument(), "s", xmeml.reporter()),
                ElementsAre(Dravis::TrackChoice{0, "V1", "Video", 4}, Dravis::TrackChoice{1, "A1", "Audio", 2}));
    EXPECT_THAT(xmeml.stages(), ElementsAre("Listing tracks 0/1", "Listing tracks 1/1"));
    // An unknown xmeml sequence is reported as trackListFailed with the reason in its text, while
    // EDL and OTIO documents below answer compositionNotFound. Callers that tell errors apart must
    // expect both.
    EXPECT_EQ(hubErrorOf([] { Dravis::listTracks(xmemlDocument(), "nope"); }),
              Error::trackListFailed("Sequence not found: nope"));

    // The EDL's track counts its mapped segments, gaps included.
    const Document edl = edlDocument(edlGapText());
    // Five segments are three clips and the two gaps between them. The kind is lower-case "video"
    // for an EDL but "Video" for xmeml and OTIO, so a case-sensitive comparison would miss one of
    // them.
    const std::vector<Dravis::TrackChoice> edlTracks = {{0, "V1", "video", 5}};
    EXPECT_EQ(Dravis::listTracks(edl, "edl"), edlTracks);
    // An EDL holds a single composition, so an empty ID is accepted as well as "edl"; other text,
    // such as "x", is refused.
    EXPECT_EQ(Dravis::listTracks(edl, ""), edlTracks);
    EXPECT_EQ(hubErrorOf([&] { Dravis::listTracks(edl, "x"); }), Error::compositionNotFound("x"));

    EXPECT_THAT(Dravis::listTracks(otioDocument(), "timeline"), ElementsAre(Dravis::TrackChoice{0, "V1", "Video", 1}));
    EXPECT_EQ(hubErrorOf([] { Dravis::listTracks(otioDocument(), "other"); }), Error::compositionNotFound("other"));
}

TEST(DravisListing, ACancelledReporterStopsBeforeTheToolkit) {
    for (const auto& document : {xmemlDocument(), otioDocument(), edlDocument(edlGapText())}) {
        StageRecorder recorder;
        recorder.reporter()->cancel();
        // Counting the stages after cancel() keeps anything recorded by the cancel itself out of
        // the comparison. What matters is that listTracks adds no stage of its own.
        const std::size_t before = recorder.stages().size();
        EXPECT_EQ(hubErrorOf([&] { Dravis::listTracks(document, "", recorder.reporter()); }), Error::cancelled());
        EXPECT_EQ(recorder.stages().size(), before);
    }
}

TEST(DravisListing, SubCapsAndOTIOOperations) {
    for (const auto& document : {xmemlDocument(), otioDocument(), edlDocument(edlGapText())}) {
        EXPECT_EQ(Dravis::getSubCapInfo(document, "anything").count, 0);
    }
    EXPECT_EQ(Dravis::getSubCapInfo(aafDocument(), "/nowhere").count, 0);
    EXPECT_TRUE(Dravis::classifyOTIO(otioDocument()).has_value());
    // For a document that is not OTIO, classification answers with an empty optional, while asking
    // for marker sources throws. Only the second needs an error handler.
    EXPECT_FALSE(Dravis::classifyOTIO(xmemlDocument()).has_value());
    EXPECT_EQ(Dravis::otioMarkerSources(otioDocument(), "timeline", 0).size(), 4u);
    const auto error = hubErrorOf([] { Dravis::otioMarkerSources(avbDocument(), "1", 0); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "otioMarkerSources requires an OTIO document");
}

TEST(DravisLoading, StagesPerKind) {
    const Options options(0, true, true, true, true);
    StageRecorder xmeml;
    Dravis::loadTimeline(xmemlDocument(), "s", options, xmeml.reporter());
    EXPECT_THAT(xmeml.stages(),
                ElementsAre("Resolving composition 0/4", "Flattening track 1/4", "Mapping timeline 4/4"));
    StageRecorder edl;
    Dravis::loadTimeline(edlDocument(edlGapText()), "", options, edl.reporter());
    // An EDL load has to report the same stages as an xmeml load, so a change to one sequence must
    // be made to both. OTIO has its own pair of stages.
    EXPECT_EQ(edl.stages(), xmeml.stages());
    StageRecorder otio;
    Dravis::loadTimeline(otioDocument(), "timeline", options, otio.reporter());
    EXPECT_THAT(otio.stages(), ElementsAre("Loading OTIO 0/1", "Loading OTIO 1/1"));
}

TEST(DravisLoading, ACancelDuringTheXmemlFlatteningEndsAfterIt) {
    StageRecorder recorder;
    recorder.cancelAt("Flattening track");
    EXPECT_EQ(hubErrorOf([&] {
                  Dravis::loadTimeline(xmemlDocument(), "s", Options(0, true, true, true, true), recorder.reporter());
              }),
              Error::cancelled());
    // The full load reports "Mapping timeline 4/4" as its third stage. Its absence here shows that
    // the cancel takes effect before mapping begins.
    EXPECT_THAT(recorder.stages(), ElementsAre("Resolving composition 0/4", "Flattening track 1/4"));
}

TEST(DravisLoading, OTIOAsTimelineOrProject) {
    const Document plain = otioDocument();
    // The same document is loaded with two sets of options, so openAsProject alone decides between
    // the timeline case and the project case.
    Options project(0, false, false, true, false);
    project.openAsProject = true;

    const Dravis::LoadResult asTimeline = Dravis::loadResult(plain, "timeline", Options(0, false, false, true, false));
    ASSERT_TRUE(asTimeline.isTimeline());
    EXPECT_EQ(asTimeline.timelineValue()->compositionID, "timeline");

    // The project case whether or not the file is a companion project.
    const Dravis::LoadResult asProject = Dravis::loadResult(plain, "timeline", project);
    ASSERT_TRUE(asProject.isProject());
    EXPECT_FALSE(asProject.projectValue()->classification.isDravisProject);
    // The project keeps the source bytes unchanged instead of writing the parsed timeline out
    // again, so content the hub does not model is not lost.
    EXPECT_EQ(asProject.projectValue()->rawOTIOData, bytesOf(otioText()));
    // This document was made from text, so there is no file to name.
    EXPECT_FALSE(asProject.projectValue()->fileURL);

    StageRecorder recorder;
    const auto error = hubErrorOf([&] { Dravis::loadTimeline(plain, "timeline", project, recorder.reporter()); });
    EXPECT_EQ(error, Error::otioProjectLoadRequiresPayload());
    EXPECT_STREQ(error->what(), "OTIO project mode returns a project payload \u2014 use loadResult(\u2026)");
    // Both stages are reported before the error, so the mismatch between project options and a
    // timeline result comes to light only after the OTIO load has run its course.
    EXPECT_THAT(recorder.stages(), ElementsAre("Loading OTIO 0/1", "Loading OTIO 1/1"));

    // The toolkit-level load refuses the same request with unsupportedFile, not with the error
    // that points to loadResult.
    EXPECT_EQ(hubErrorOf([&] { Dravis::loadToolkitTimeline(plain, "timeline", project); }), Error::unsupportedFile());
}

TEST(DravisLoading, EDLHolesBecomeGapsAndIdsAreChecked) {
    const Document document = edlDocument(edlGapText());
    const Options options(0, false, false, false, false);
    const DravisModel::Timeline byName = Dravis::loadTimeline(document, "edl", options);
    // The empty ID is resolved to "edl" before it is stored; otherwise the two timelines would
    // differ in compositionID and this comparison would fail.
    EXPECT_EQ(Dravis::loadTimeline(document, "", options), byName);
    EXPECT_EQ(byName.compositionID, "edl");
    EXPECT_EQ(byName.format, Format::edl);
    EXPECT_EQ(segmentsText(byName), "clip 25, gap 16, clip 25, gap 40, clip 25");
    ASSERT_EQ(byName.track.markers.size(), 1u);
    // Two seconds at 25 frames are frame 50. The second clip starts at 25 + 16 = 41 and ends at
    // 66, so the marker falls inside it.
    EXPECT_EQ(byName.track.markers[0].frameIn, 50);  // record 00:00:02:00, inside the second clip
    EXPECT_EQ(hubErrorOf([&] { Dravis::loadTimeline(document, "x", options); }), Error::compositionNotFound("x"));
}

TEST(DravisLoading, DropFrameListWithoutARateReadsAt2997) {
    const Document document = edlDocument(
        "FCM: DROP FRAME\n"
        "001 AX V C 00:00:00:00 00:00:00:04 00:00:59:28 00:01:00:02\n");
    const DravisModel::Timeline timeline = Dravis::loadTimeline(document, "", Options(0, false, false, false, false));
    // With a drop-frame line and no rate given, 30000/1001 is chosen, since drop-frame counting
    // belongs to that rate family and not to 25.
    EXPECT_DOUBLE_EQ(timeline.fps, 30000.0 / 1001.0);
    EXPECT_TRUE(timeline.isDropFrame);
    // The length comes from the record times, not from the four source frames. Drop-frame counting
    // skips labels 00 and 01 at the start of minute one, so 00:00:59:28 is frame 1798 and
    // 00:01:00:02 is frame 1800, which leaves 2. Counting without the skip would give 4. The 1798
    // frames before the first event do not become a leading gap.
    EXPECT_EQ(segmentsText(timeline), "clip 2");
    EXPECT_EQ(Dravis::listTracks(document, "edl")[0].segmentCount, 1);
}

TEST(DravisMapping, EDLTwins) {
    edl::EDLDravis::Timeline twin;
    twin.compositionID = "edl";
    // A timeline with no segments maps to an empty track, without a filler.
    EXPECT_TRUE(DravisModel::initFromEDL(twin).track.segments.empty());
    EXPECT_TRUE(DravisModel::initFromEDL(twin).track.markers.empty());

    // A clip at or before the end of those before it follows end to end.
    const auto clip = [](std::int32_t start, std::int32_t duration) {
        edl::EDLDravis::Segment segment;
        segment.name = "c";
        segment.durationFrames = duration;
        segment.sourceStartFrames = 7;
        segment.note = "n";
        segment.recordStartFrames = start;
        return segment;
    };
    // Traced from position 0: the first clip starts at 10, so a gap of 10 precedes it and it ends
    // at 15. The second asks for 12, is placed at 15 and ends at 20. The third starts at 20 with
    // no gap and ends at 22. The last leaves a gap of 2147483647 - 22 = 2147483625. Its end,
    // 2147483648, no longer fits a signed 32-bit integer, so a running position of that width
    // would overflow here.
    twin.track.segments = {clip(10, 5), clip(12, 5), clip(20, 2), clip(2147483647, 1)};
    const DravisModel::Timeline mapped = DravisModel::initFromEDL(twin);
    EXPECT_EQ(segmentsText(mapped), "gap 10, clip 5, clip 5, clip 2, gap 2147483625, clip 1");
    // Index 1 is the first clip, because the gap in front of it takes index 0.
    const DravisModel::Segment& first = mapped.track.segments[1];
    EXPECT_EQ(first.kind, DravisModel::SegmentKind::clip);
    EXPECT_EQ(first.sourceStartFrames, 7);
    EXPECT_EQ(first.note, "n");
    // An edit list supplies none of these values. They have to stay empty, since a zero or an
    // empty string would look like real media data.
    EXPECT_FALSE(first.sourceFps || first.mediaPath || first.mediaFileUUID || first.mediaDurationFrames);
    EXPECT_EQ(mapped.track.segments[0].name, "Filler");
}

TEST(DravisMapping, AvidTwins) {
    avb::AVBDravis::Timeline avb;
    avb.compositionIndex = 42;
    avb.track.sourceTrackIndex = 2;
    avb.track.trackOffsetFrames = 17;
    avb::AVBDravis::Segment gap;
    gap.kind = avb::AVBDravis::SegmentKind::gap;
    gap.durationFrames = 5;
    avb::AVBDravis::Segment clip;
    clip.kind = avb::AVBDravis::SegmentKind::clip;
    clip.mediaFileUUID = "file";
    clip.mediaDurationFrames = 90;
    avb.track.segments = {gap, clip};
    avb::AVBDravis::Marker caption;
    caption.kind = avb::AVBDravis::MarkerKind::subCap;
    avb::AVBDravis::Marker locator;
    // The optional needs a value before its label can be set through the arrow on the next line.
    locator.provenance = avb::AVBDravis::MarkerProvenance{};
    locator.provenance->trackLabel = "V1";
    avb.track.markers = {caption, locator};

    const DravisModel::Timeline mapped = DravisModel::initFromAVB(avb);
    // The numeric index becomes decimal text, the form that readAVBCompositionID turns back into a
    // number when the ID is passed to a later call.
    EXPECT_EQ(mapped.compositionID, "42");
    EXPECT_EQ(mapped.format, Format::avb);
    EXPECT_EQ(mapped.track.index, 2);
    // The clip was given no duration and comes through with length 0; the mapping keeps it instead
    // of dropping it.
    EXPECT_EQ(segmentsText(mapped), "gap 5, clip 0");
    EXPECT_EQ(mapped.track.segments[1].mediaFileUUID, "file");
    EXPECT_EQ(mapped.track.segments[1].mediaDurationFrames, 90);
    EXPECT_EQ(mapped.track.markers[0].kind, DravisModel::MarkerKind::subCap);
    EXPECT_FALSE(mapped.track.markers[0].provenanceJSON);
    // The hub stores provenance as the toolkit's own JSON text. The caption above had none, so its
    // field stays empty and does not become an empty object.
    EXPECT_EQ(mapped.track.markers[1].provenanceJSON, locator.provenance->encodeJSON());

    aaf::AAFDravis::Timeline aaf;
    aaf.compositionPath = "/Content/Mobs/{1}";
    // For AAF the composition path itself is the ID and must pass through unchanged, braces and
    // slashes included, or later lookups by ID would fail.
    EXPECT_EQ(DravisModel::initFromAAF(aaf).compositionID, "/Content/Mobs/{1}");
    EXPECT_EQ(DravisModel::initFromAAF(aaf).format, Format::aaf);
    EXPECT_TRUE(DravisModel::initFromAAF(aaf).track.segments.empty());
}

TEST(DravisMapping, XmemlTwins) {
    xmeml::FCPDravis::Timeline twin;
    twin.sequenceID = "seq-9";
    twin.name = "N";
    twin.fps = 24.0;
    twin.track.sourceTrackIndex = 3;
    twin.track.trackOffsetFrames = 99;
    xmeml::FCPDravis::Segment clip;
    clip.kind = xmeml::FCPDravis::SegmentKind::clip;
    clip.name = "a.mov";
    clip.durationFrames = 10;
    clip.mediaPath = "/media/a.mov";
    clip.sourceFps = 30.0;
    twin.track.segments = {clip};
    xmeml::FCPDravis::Marker marker;
    marker.id = "m";
    marker.provenance = xmeml::FCPDravis::MarkerProvenance{"V1", "premiere", 1, 2, std::nullopt, "clip"};
    // The second marker is left at its defaults to cover the case without provenance next to the
    // case with it.
    twin.track.markers = {marker, xmeml::FCPDravis::Marker{}};

    const DravisModel::Timeline mapped = DravisModel::initFromFCP(twin);
    EXPECT_EQ(mapped.format, Format::fcpxml);
    EXPECT_EQ(mapped.compositionID, "seq-9");
    EXPECT_EQ(mapped.track.index, 3);
    const DravisModel::Segment& segment = mapped.track.segments.at(0);
    EXPECT_EQ(segment.mediaPath, "/media/a.mov");
    EXPECT_EQ(segment.sourceFps, 30.0);
    // This is the reverse of the Avid mapping: xmeml brings a media path and a source rate, while
    // the media identifiers and the media duration stay empty.
    EXPECT_FALSE(segment.mediaFileUUID || segment.mediaGroupUUID || segment.mediaDurationFrames);
    EXPECT_EQ(mapped.track.markers.at(0).provenanceJSON, marker.provenance->jsonString());
    EXPECT_FALSE(mapped.track.markers.at(1).provenanceJSON);
}

TEST(DravisExport, DispatchAndStages) {
    const Options options(0, false, false, true, true);
    StageRecorder recorder;
    const DravisModel::OTIOResult result = Dravis::exportOTIO(xmemlDocument(), "s", options, recorder.reporter());
    // The exact match also fixes that the stages inside the load do not reach the caller's
    // reporter for this kind of document.
    EXPECT_THAT(recorder.stages(), ElementsAre("Loading timeline 0/2", "Writing OTIO 2/2"));
    EXPECT_EQ(result.trackCount, 1);
    EXPECT_EQ(result.segmentCount, 4);  // clip, gap, clip, gap to the end
    // Five is the three sequence markers plus the two clip markers that the marker count test
    // finds in the same sequence.
    EXPECT_EQ(result.markerCount, 5);
    EXPECT_EQ(result.fps, 25.0);
    EXPECT_NO_THROW(platform::readJson(result.json));
    // The last two options govern xmeml markers. With those off, turning on the second and third
    // instead brings none in.
    EXPECT_EQ(Dravis::exportOTIO(xmemlDocument(), "s", Options(0, true, true, false, false)).markerCount, 0);

    for (const auto& document : {otioDocument(), edlDocument(edlGapText())}) {
        StageRecorder refused;
        const auto error = hubErrorOf([&] { Dravis::exportOTIO(document, "", options, refused.reporter()); });
        EXPECT_EQ(error, Error::unsupportedFile());
        EXPECT_STREQ(error->what(), "Unsupported file (no AVB / AAF / MXF / FCP XML / OTIO / EDL signature)");
        // The refusal comes after the first stage has been reported, so a listener sees an export
        // begin even for a kind that cannot be exported.
        EXPECT_THAT(refused.stages(), ElementsAre("Loading timeline 0/2"));
    }
    // An unknown sequence surfaces here as the toolkit's own FCPError, whereas listTracks wraps
    // the same mistake in a hub error.
    EXPECT_THROW(Dravis::exportOTIO(xmemlDocument(), "nope", options), xmeml::FCPError);

    StageRecorder late;
    late.cancelAt("Loading timeline");
    EXPECT_EQ(hubErrorOf([&] { Dravis::exportOTIO(xmemlDocument(), "s", options, late.reporter()); }),
              Error::cancelled());
}

TEST(DravisMarkerSources, CountsPerKind) {
    StageRecorder recorder;
    Dravis::SequenceMarkerSources xmeml =
        Dravis::countSequenceMarkerSources(xmemlDocument(), "s", 0, recorder.reporter());
    EXPECT_EQ(xmeml.sequenceCount, 3);
    EXPECT_EQ(xmeml.clipCount, 2);
    // Clearing the two counts already checked and comparing with a default value proves that every
    // other member was left untouched, and it goes on covering members added later.
    xmeml.sequenceCount = xmeml.clipCount = 0;
    EXPECT_EQ(xmeml, Dravis::SequenceMarkerSources{});
    // This must stop the test on failure, because the lines below read the first two entries.
    ASSERT_GE(recorder.stages().size(), 2u);
    EXPECT_EQ(recorder.stages().front(), "Counting markers 0/1");
    // Counting runs a full timeline load, whose stages appear between the opening and closing
    // "Counting markers" entries.
    EXPECT_EQ(recorder.stages()[1], "Resolving composition 0/4");
    EXPECT_EQ(recorder.stages().back(), "Counting markers 1/1");

    EXPECT_EQ(Dravis::countSequenceMarkerSources(edlDocument(edlGapText()), "edl", 0).locatorCount, 1);
    // An empty list has no markers to count and gives all zeros instead of an error.
    EXPECT_EQ(Dravis::countSequenceMarkerSources(edlDocument(""), "edl", 0), Dravis::SequenceMarkerSources{});
    EXPECT_EQ(hubErrorOf([] { Dravis::countSequenceMarkerSources(otioDocument(), "timeline", 0); }),
              Error::unsupportedFile());
}

TEST(DravisMarkerSources, TrackLabels) {
    const auto marker = [](std::optional<std::string> provenance) {
        DravisModel::Marker made;
        made.provenanceJSON = std::move(provenance);
        return made;
    };
    using Label = Dravis::SequenceMarkerSources::TrackLabelChoice;

    // Labels are trimmed before they are compared, so "V1" and " V1 " merge into one entry with a
    // count of 2.
    const auto trimmed = Dravis::countTrackLabels(
        {marker(R"({"trackLabel":"V1"})"), marker(R"({"trackLabel":" V1 "})"), marker(R"({"trackLabel":"V2"})")});
    EXPECT_EQ(trimmed, (Dravis::TrackLabelCount{{Label{"V1", 2}, Label{"V2", 1}}, 0}));

    // Each of these has to count as one unlabeled marker and must not throw: no text, broken JSON,
    // a root that is not an object, a missing key, a value that is not a string, and a label of
    // spaces only. The 100000 nested brackets would exhaust the stack of a parser that recursed
    // without a depth limit, and the last entry is a string of 8388608 characters with no end.
    const std::vector<std::optional<std::string>> unreadable = {
        std::nullopt,
        "not json",
        R"(["trackLabel","V1"])",
        R"({"other":"V1"})",
        R"({"trackLabel":3})",
        R"({"trackLabel":"   "})",
        std::string(100000, '[') + std::string(100000, ']'),
        "{\"trackLabel\":\"" + std::string(8 << 20, 'x'),  // megabytes, never closed
    };
    for (const auto& text : unreadable) {
        EXPECT_EQ(Dravis::countTrackLabels({marker(text)}), (Dravis::TrackLabelCount{{}, 1}))
            << (text ? text->substr(0, 40) : "none");
    }

    const auto sorted = Dravis::countTrackLabels({marker(R"({"trackLabel":"V10"})"), marker(R"({"trackLabel":"v1"})"),
                                                  marker(R"({"trackLabel":"V9"})"), marker(R"({"trackLabel":"V1"})")});
    // Digits are ordered by their value, so V9 comes before V10, which plain text order would
    // reverse. Labels that differ only in case stay separate and next to each other, capital
    // first, even though "v1" came earlier in the input.
    EXPECT_EQ(sorted.labels, (std::vector<Label>{Label{"V1", 1}, Label{"v1", 1}, Label{"V9", 1}, Label{"V10", 1}}));
}

}  // namespace
}  // namespace tovrin::hub
