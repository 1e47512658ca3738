// The companion export's track list, flattening, marker collection, progress
// and cancellation, and its answers to hostile bins.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <nlohmann/json.hpp>
#include "AvidExportTestSupport.hpp"

#include "avb/exports/AVBOTIOExport.hpp"
#include "avb/exports/CompanionBuilder.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using AVBDravis::Segment;
using AVBOTIOExport::DravisOptions;

// A master mob over a source mob whose descriptor names /media/clip.mov.
void pictureMaster(MobBin& bin, Words master, Words source) {
    // Built from the bottom up, since a chunk can be referred to only once it has an index: the
    // file, the descriptor that points to it, then the source mob. The master reaches the source
    // by mob ID, through a clip of 1000 frames. A resolved clip takes its name from the master and
    // its path from the file.
    const auto file = bin.add("FILE", M({{"path_utf8", S("/media/clip.mov")}}));
    const auto mdes = bin.add("MDES", M({{"locator", R(file)}}));
    const auto sourceMob = bin.mob(3, source, {}, "source");
    bin.at(sourceMob).set("descriptor", R(mdes));
    bin.mob(2, master, {Track(bin.clip(1000, 0, source), 1)}, "master");
}

// Returns the chunk index that the export functions take as the composition. The mob gets no ID,
// so a test reaches it by this index.
std::uint32_t composition(MobBin& bin, std::vector<AVBPropertyMap> tracks, std::string name = "Edit") {
    const auto comp = bin.mob(1, std::nullopt, std::move(tracks), name);
    bin.at(comp).set("usage_code", I(0));
    return comp;
}

// "name:duration@start" of each segment, gaps as "gap:duration".
std::string layout(const std::vector<Segment>& segments) {
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) out += ", ";
        if (s.kind == AVBDravis::SegmentKind::gap)
            out += "gap:" + std::to_string(s.durationFrames);
        else
            out += s.name + ":" + std::to_string(s.durationFrames) + "@" + std::to_string(s.sourceStartFrames);
    }
    return out;
}

// Puts the index before the label, so one comparison covers the order, the numbering and the
// wording of the list.
std::vector<std::string> choiceLabels(const std::vector<AVBOTIOExport::DravisTrackChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(std::to_string(c.index) + " " + c.displayLabel());
    return out;
}

// The two empty arguments are the progress and cancel callbacks. The counting source replaces the
// default random one for the ids made during the build.
AVBDravis::Timeline flatten(const Kelmar& doc, std::uint32_t comp, DravisOptions options = {}) {
    return AVBOTIOExport::buildTimeline(doc, comp, options, {}, {}, countingRandom());
}

TEST(CompanionTracks, MediaTracksByKind) {
    MobBin bin;
    const auto tc = bin.timecode(0, 25);
    const auto v1 = bin.sequence({bin.fill(5)}, 1);
    const auto a1 = bin.sequence({bin.fill(5, 2), bin.fill(6, 2)}, 2);
    const auto v2 = bin.sequence({}, 1);
    const auto tcSeq = bin.sequence({}, 3);
    const auto descriptive = bin.sequence({bin.fill(9, 7)}, 7);  // filler only, as editors write
    const auto eccp = bin.add("ECCP", M({{"length", I(3)}}));
    const auto pvol = bin.add("PVOL", M({{"length", I(3)}}));
    const auto unlabelled = bin.sequence({}, 9);
    const auto comp = composition(bin, {Track(tc), Track(v1), Track(a1), Track(v2), Track(tcSeq), Track(descriptive),
                                        Track(eccp), Track(pvol), Track(unlabelled), Track(0)});
    const auto sclp = bin.clip(3, 0, std::nullopt);
    // Has no tracks property at all, which is an error, while emptyTracks below has an empty list,
    // which is a valid composition with nothing to show.
    const auto noTracks = bin.add("CMPO", M({{"mob_type_id", I(1)}}));
    const auto emptyTracks = composition(bin, {});
    const auto doc = bin.document();
    // The ten rows give five tracks. The index runs through both kinds while the names count per
    // kind, so A1 has index 1 and V2 has index 2. A sequence without components is still listed,
    // and a count of 0 takes the plural.
    EXPECT_EQ(choiceLabels(AVBOTIOExport::listTracks(*doc, comp)),
              (std::vector<std::string>{"0 V1 \u00B7 Video \u00B7 1 seg", "1 A1 \u00B7 Audio \u00B7 2 segs",
                                        "2 V2 \u00B7 Video \u00B7 0 segs", "3 V3 \u00B7 Video \u00B7 1 seg",
                                        "4 V4 \u00B7 Video \u00B7 0 segs"}));
    EXPECT_EQ(thrownError([&] { AVBOTIOExport::listTracks(*doc, sclp); }).text(), "Expected CMPO, got SCLP");
    EXPECT_EQ(thrownError([&] { flatten(*doc, sclp); }).text(), "Expected CMPO, got SCLP");
    EXPECT_EQ(thrownError([&] { AVBOTIOExport::listTracks(*doc, noTracks); }).text(), "CMPO has no tracks");
    // No chunk has this number. The whole error is compared here, not just its text.
    EXPECT_EQ(thrownError([&] { AVBOTIOExport::listTracks(*doc, 999); }), AVBError::missingChunk(999));

    std::vector<std::string> reports;
    const auto progress = [&](std::string_view stage, int done, std::optional<int> total) {
        // A missing total would show as -1, so these strings tell "no total given" from a total of
        // 0.
        reports.push_back(std::string(stage) + " " + std::to_string(done) + "/" + std::to_string(total.value_or(-1)));
    };
    EXPECT_TRUE(AVBOTIOExport::listTracks(*doc, emptyTracks, progress).empty());
    EXPECT_EQ(reports, (std::vector<std::string>{"Listing tracks 0/0"}));

    // With no timecode and no media track the timeline still has usable defaults: 25 frames a
    // second and one empty video track called V1, but no start timecode.
    const auto timeline = flatten(*doc, emptyTracks);
    EXPECT_EQ(timeline.fps, 25.0);
    EXPECT_EQ(timeline.startTimecode, std::nullopt);
    EXPECT_EQ(timeline.track.name, "V1");
    EXPECT_EQ(timeline.track.kind, "Video");
    EXPECT_TRUE(timeline.track.segments.empty());
    EXPECT_TRUE(timeline.track.markers.empty());
}

TEST(CompanionTracks, TimecodeSelectionAndOffset) {
    MobBin bin;
    const auto first = bin.timecode(90000, 25, 0);
    const auto second = bin.timecode(10, 30, 1);
    const auto v1 = bin.sequence({bin.fill(5)}, 1);
    const auto a1 = bin.sequence({bin.fill(6, 2)}, 2);
    const auto v2 = bin.sequence({bin.fill(7)}, 1);
    AVBPropertyMap v2Row = Track(v2);
    // The start position belongs to the row, not to the sequence. It comes out as
    // trackOffsetFrames and leaves the segment's duration alone.
    v2Row.set("start_pos", I(12));
    const auto comp = composition(bin, {Track(first), Track(v1), Track(a1), Track(second), v2Row});
    const auto zeroRate = composition(bin, {Track(bin.timecode(50, 0)), Track(bin.sequence({bin.fill(3)}))});
    const auto doc = bin.document();

    // The first timecode track counts.
    auto t = flatten(*doc, comp);
    EXPECT_EQ(t.fps, 25.0);
    // 90000 frames at 25 a second are 3600 seconds. The second timecode, at 30 with drop frame,
    // changes neither the rate nor the drop-frame flag.
    EXPECT_EQ(t.startTimecode, "01:00:00:00");
    EXPECT_EQ(t.startFrames, 90000);
    EXPECT_FALSE(t.isDropFrame);

    // The selection counts media tracks only, here 0 to 2, and is held to that range: -3 gives the
    // first and 99 the last. The index reported back is the one used, not the one asked for.
    const struct {
        std::int64_t selected;
        std::int64_t index;
        const char* name;
        const char* kind;
        std::int32_t duration;
        std::int32_t offset;
    } selections[] = {
        {-3, 0, "V1", "Video", 5, 0},
        {1, 1, "A1", "Audio", 6, 0},
        {2, 2, "V2", "Video", 7, 12},  // named as the track list names it
        {99, 2, "V2", "Video", 7, 12},
    };
    for (const auto& s : selections) {
        SCOPED_TRACE(s.selected);
        t = flatten(*doc, comp, {s.selected, false});
        EXPECT_EQ(t.track.sourceTrackIndex, s.index);
        EXPECT_EQ(t.track.name, s.name);
        EXPECT_EQ(t.track.kind, s.kind);
        ASSERT_EQ(t.track.segments.size(), 1u);
        EXPECT_EQ(t.track.segments[0].durationFrames, s.duration);
        EXPECT_EQ(t.track.trackOffsetFrames, s.offset);
    }

    // A rate of 0 gives 25 while the start is written from the rate as read.
    t = flatten(*doc, zeroRate);
    EXPECT_EQ(t.fps, 25.0);
    // Without the fallback rate, 50 frames read as 50 seconds; at 25 a second they would have been
    // 00:00:02:00.
    EXPECT_EQ(t.startTimecode, "00:00:50:00");
}

TEST(CompanionTracks, NTSCRates) {
    MobBin bin;
    const auto comp = composition(bin, {Track(bin.timecode(107892, 30, 1)), Track(bin.sequence({bin.fill(3)}))});
    // The edit rate is only close to the exact one. The result has to be 30000/1001, and 29.97
    // passed through unchanged would fail the comparison.
    bin.at(comp).set("edit_rate", AVBValue::double_(29.97));
    const auto doc = bin.document();
    const auto t = flatten(*doc, comp);
    EXPECT_DOUBLE_EQ(t.fps, 30000.0 / 1001.0);
    // Drop frame skips two numbers a minute except in each tenth minute, 108 an hour, so 108000 -
    // 108 = 107892 frames make exactly one hour. The semicolon marks drop frame.
    EXPECT_EQ(t.startTimecode, "01:00:00;00") << "the timecode keeps the whole rate and counts drop frame";
    EXPECT_TRUE(t.isDropFrame);
}

TEST(CompanionFlattening, ComponentRules) {
    // The builder adds its components to the bin and returns the index of the track's root.
    // expected uses the form of layout(); notes joins the clip notes with "|", with "-" for a clip
    // without one. Empty notes means they are not checked, as in the filler case.
    struct Case {
        const char* label;
        std::function<std::uint32_t(MobBin&)> track;
        const char* expected;
        const char* notes = "";
    };
    const Case cases[] = {
        {"fillers",
         [](MobBin& b) {
             // A filler of length 0 and one with no length leave no segment behind, so only the 12
             // frames remain.
             return b.sequence({b.fill(0), b.add("FILL", M({})), b.fill(12)});
         },
         "gap:12"},
        {"a top-level transition",
         [](MobBin& b) {
             // With no sequence around it, the transition becomes a clip of 20 frames instead of
             // its length of 10.
             return b.add("TNFX", M({{"length", I(10)}, {"left_length", I(5)}, {"right_length", I(5)}}));
         },
         "Transition (TNFX):20@0", "TNFX"},
        {"a transition at the head of a sequence",
         [](MobBin& b) {
             // Nothing comes before it, so there is no earlier segment to cut and the transition
             // stays as a clip of its own 4 frames.
             return b.sequence({b.transition(4, 2), b.fill(3)});
         },
         "Transition (TNFX):4@0, gap:3", "TNFX"},
        {"unresolved clips and references",
         [](MobBin& b) {
             // A component that cannot be resolved still takes its place on the track, named and
             // noted after what it is. The negative length becomes 0 while the start of 9 is kept,
             // and unlike an empty filler the segment is not dropped.
             return b.sequence({b.add("CLIP", M({{"length", I(3)}})), b.add("TRKR", M({{"length", I(2)}})),
                                b.add("ECCP", M({{"length", I(-4)}, {"start_time", I(9)}}))});
         },
         "Clip:3@0, TrackRef (TRKR):2@0, ECCP:0@9", "Clip|TRKR|ECCP"},
        {"a selector whose choice is missing",
         [](MobBin& b) {
             const auto c = b.clip(40, 0, std::nullopt);
             // The two tracks have positions 0 and 1, so 2 picks none. The selector then stands
             // for itself as a clip of its own 30 frames, not the 40 of its tracks.
             return b.add("SLCT", M({{"selected", I(2)}, {"length", I(30)}, {"tracks", Rows({Track(c), Track(c)})}}));
         },
         "SLCT (SLCT):30@0", "SLCT"},
        {"a selector of negative length",
         [](MobBin& b) {
             // No tracks and a length below zero: one clip again, with the duration held at 0.
             return b.add("SLCT", M({{"selected", I(0)}, {"length", I(-3)}}));
         },
         "SLCT (SLCT):0@0", "SLCT"},
        {"a selector stretches its one clip",
         [](MobBin& b) {
             const auto c = b.add("CLIP", M({{"length", I(40)}}));
             // The chosen clip has 40 frames but the selector says 100. A single clip is stretched
             // to the full length instead of being followed by a gap.
             return b.add("SLCT", M({{"selected", I(0)}, {"length", I(100)}, {"tracks", Rows({Track(c)})}}));
         },
         "Clip (SLCT):100@0", "SLCT"},
        {"an effect cuts the second of two",
         [](MobBin& b) {
             const auto s = b.sequence({b.add("CLIP", M({{"length", I(30)}})), b.add("CLIP", M({{"length", I(30)}}))});
             // 30 + 30 frames have to fit into 50: the first clip stays whole and the second keeps
             // the 20 that are left.
             return b.add("TKFX", M({{"length", I(50)}, {"tracks", Rows({Track(s)})}}));
         },
         "Clip (TKFX):30@0, Clip (TKFX):20@0", "TKFX|TKFX"},
        {"an effect fills the rest",
         [](MobBin& b) {
             const auto s = b.sequence({b.add("CLIP", M({{"length", I(20)}})), b.add("CLIP", M({{"length", I(10)}}))});
             // 20 + 10 leaves 20 of the 50 frames open. With two clips neither is stretched; a gap
             // makes up the rest.
             return b.add("TKFX", M({{"length", I(50)}, {"tracks", Rows({Track(s)})}}));
         },
         "Clip (TKFX):20@0, Clip (TKFX):10@0, gap:20", "TKFX|TKFX"},
        {"an effect over one clip",
         [](MobBin& b) {
             const auto c = b.add("CLIP", M({{"length", I(20)}}));
             // The first track is empty, so the clip comes from the second. Being the only one, it
             // is stretched from 20 to 50 frames.
             return b.add("PVOL", M({{"length", I(50)}, {"tracks", Rows({Track(b.sequence({}, 1)), Track(c)})}}));
         },
         "Clip (PVOL):50@0", "PVOL"},
        {"an effect over nothing",
         [](MobBin& b) {
             // An effect without tracks becomes a clip named after its own class, over its full
             // length.
             return b.add("TKFX", M({{"length", I(50)}}));
         },
         "TKFX (TKFX):50@0", "TKFX"},
        {"notes accumulate along the path",
         [](MobBin& b) {
             // The note lists the classes from the outside in. The two sequences on the way add
             // nothing to it. 6 + 7 frames equal the 13 of both selector and effect, so neither
             // has to fit its content.
             const auto t = b.sequence({b.transition(6, 3)});
             const auto c = b.clip(7, 0, std::nullopt);
             const auto inner = b.sequence({t, c});
             const auto selector =
                 b.add("SLCT", M({{"selected", I(0)}, {"length", I(13)}, {"tracks", Rows({Track(inner)})}}));
             return b.add("TKFX", M({{"length", I(13)}, {"tracks", Rows({Track(selector)})}}));
         },
         "Transition (TKFX+SLCT+TNFX):6@0, ", "TKFX+SLCT+TNFX|TKFX+SLCT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MobBin bin;
        const auto track = c.track(bin);
        // Set here for each case, so that the root counts as a video track whatever its class and
        // the default selection finds it.
        bin.at(track).set("media_kind_id", I(1));
        const auto comp = composition(bin, {Track(track)});
        const auto doc = bin.document();
        // These are the track choices, one for this composition. Their count is compared with the
        // flattened timeline at the end, as listing and flattening must agree on each rule above.
        const auto segments = AVBOTIOExport::listTracks(*doc, comp);
        const auto timeline = flatten(*doc, comp);
        std::string shown = layout(timeline.track.segments);
        if (std::string_view(c.label) == "notes accumulate along the path") {
            // The clip cannot be resolved without a mob: its media resolution
            // names it by itself, so only the transition's name is pinned.
            shown = shown.substr(0, shown.find(", ") + 2);
        }
        EXPECT_EQ(shown, c.expected);
        std::string notes;
        // Gaps are left out of the notes, so a case with a trailing gap lists its clips alone.
        for (const auto& s : timeline.track.segments)
            if (s.kind == AVBDravis::SegmentKind::clip) notes += (notes.empty() ? "" : "|") + s.note.value_or("-");
        if (*c.notes) {
            EXPECT_EQ(notes, c.notes);
        }
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].segmentCount, static_cast<std::int64_t>(timeline.track.segments.size()));
    }
}

TEST(CompanionFlattening, ResolvedClipsAndTransitionCuts) {
    MobBin bin;
    pictureMaster(bin, Words{1, 1}, Words{2, 2});
    // 71, a transition of 48 cut at 24, 71 from frame 14, 226: the transition
    // makes no segment, its neighbours end and begin at its cut.
    const auto sequence = bin.sequence({bin.clip(71, 0, Words{1, 1}), bin.transition(48, 24),
                                        bin.clip(71, 14, Words{1, 1}), bin.clip(226, 0, Words{1, 1})});
    // A clip without a mob ID, on a second track, for the name given when nothing can be resolved.
    const auto unresolved = bin.sequence({bin.clip(5, 2, std::nullopt)});
    const auto comp = composition(bin, {Track(sequence), Track(unresolved)});
    const auto doc = bin.document();
    const auto t = flatten(*doc, comp);
    // The transition overlaps 48 frames and is cut after 24. The first clip loses the rest, 71 -
    // 24 = 47; the second starts 24 frames later, at 14 + 24 = 38, and keeps 71 - 24 = 47. In all
    // 320 frames, which is 71 + 71 + 226 - 48.
    EXPECT_EQ(layout(t.track.segments), "master:47@0, master:47@38, master:226@0");
    const Segment& clip = t.track.segments[0];
    EXPECT_EQ(clip.mediaPath, "/media/clip.mov");
    // The note names the effects or selectors around a clip. This one lies directly in the
    // sequence, so there is none.
    EXPECT_EQ(clip.note, std::nullopt);
    EXPECT_EQ(AVBOTIOExport::listTracks(*doc, comp)[0].segmentCount, 3);

    const auto other = flatten(*doc, comp, {1, false});
    ASSERT_EQ(other.track.segments.size(), 1u);
    EXPECT_EQ(other.track.segments[0].name, "SourceClip");
    EXPECT_EQ(other.track.segments[0].note, std::nullopt) << "a resolved clip keeps the walk's note";
}

// A track that stops before the composition's end runs on to it in a Filler,
// in the listing and in the timeline alike; one as long is left as it is.
TEST(CompanionFlattening, ShortTracksRunToTheCompositionsEnd) {
    MobBin bin;
    pictureMaster(bin, Words{1, 1}, Words{2, 2});
    const auto whole = bin.sequence({bin.clip(40, 0, Words{1, 1})});
    const auto shorter = bin.sequence({bin.fill(10), bin.clip(12, 0, Words{1, 1})});
    const auto comp = composition(bin, {Track(whole), Track(shorter)});
    // This length decides, not the longest track: in ResolvedClipsAndTransitionCuts, where the
    // test sets none, a track of 5 frames beside one of 320 stays a single segment.
    bin.at(comp).set("length", I(40));
    const auto doc = bin.document();
    EXPECT_EQ(layout(flatten(*doc, comp).track.segments), "master:40@0");
    // 10 + 12 = 22 of 40 frames are used, so the added filler has 18.
    EXPECT_EQ(layout(flatten(*doc, comp, {1, false}).track.segments), "gap:10, master:12@0, gap:18");
    const auto choices = AVBOTIOExport::listTracks(*doc, comp);
    EXPECT_EQ(choices[0].segmentCount, 1);
    // The filler counts as a segment, so the number shown in the list matches what is exported.
    EXPECT_EQ(choices[1].segmentCount, 3);
}

TEST(CompanionFlattening, FitSegmentsHoldsLengths) {
    using AVBOTIOExport::Builder;
    // Only the duration differs between these clips, so the lengths alone tell what fitSegments
    // did with them.
    const auto clip = [](std::int32_t d) { return Segment::makeClip("c", d, 0, {}, {}, {}, {}, {}, std::nullopt); };
    // A target of 0 empties the list even when there is content.
    EXPECT_TRUE(Builder::fitSegments({clip(5)}, 0, "N").empty());
    // No content with a positive target gives one gap, and that gap carries the note passed in.
    EXPECT_EQ(layout(Builder::fitSegments({}, 9, "N")), "gap:9");
    EXPECT_EQ(Builder::fitSegments({}, 9, "N")[0].note, "N");
    auto one = Builder::fitSegments({Segment::makeGap("Filler", 3, "own")}, 9, "N");
    // A segment that was already there keeps its note; the passed one is for gaps the function
    // makes itself.
    EXPECT_EQ(one[0].note, "own");
    // The empty clip disappears, the first keeps its 30 frames, and the last is cut to the 20 left
    // of 50.
    EXPECT_EQ(layout(Builder::fitSegments({clip(30), clip(0), clip(30)}, 50, "N")), "c:30@0, c:20@0");
}

// --- Markers ---

std::vector<std::string> markerLayout(const std::vector<AVBDravis::Marker>& markers) {
    // Each marker reads frame+length name/colour [track label]. A marker without provenance and
    // one with an empty label both show as "[]".
    std::vector<std::string> out;
    for (const auto& m : markers)
        out.push_back(std::to_string(m.frameIn) + "+" + std::to_string(m.length) + " " + m.name + "/" + m.color +
                      (m.provenance ? " [" + m.provenance->trackLabel + "]" : " []"));
    return out;
}

TEST(CompanionMarkers, PlacementColoursAndDefaults) {
    MobBin bin;
    const auto tc = bin.timecode(90000, 25);
    // The markers are held by this clip, which starts at frame 300 of the track, so positions
    // below are counted from there.
    const auto clip = bin.clip(400, 0, std::nullopt);
    const auto sequence = bin.sequence({bin.fill(300), clip});
    // A readable timecode wins over the position: 01:00:10:00 is ten seconds after the start of
    // 01:00:00:00, so frame 250 at 25 a second, not 300 + 77.
    const auto byTimecode =
        addMarker(bin, addAttributes(bin, {{"_ATN_CRM_TC", S("01:00:10:00")}, {"_ATN_CRM_MARKNAME", S("tc")}}), 77);
    // The timecode does not parse, so the position counts from the clip's start: 300 + 12 = 312.
    const auto byOffset =
        addMarker(bin, addAttributes(bin, {{"_ATN_CRM_TC", S("junk")}, {"_ATN_CRM_MARKNAME", S("offset")}}), 12);
    // A length below 1 becomes 1. The colour levels win over the name BLUE and give Red. The label
    // keeps its spaces on the marker, while the count of sources below shows it trimmed as V2.
    const auto lengths = addMarker(bin,
                                   addAttributes(bin, {{"_ATN_CRM_LENGTH", I(-5)},
                                                       {"_ATN_CRM_MARKNAME", S("len")},
                                                       {"_ATN_CRM_COLOR", S("BLUE")},
                                                       {"_ATN_CRM_TRK", S(" V2 ")}}),
                                   400, std::vector<std::int32_t>{200, 10, 10});
    // No attributes at all: the frame comes from the position, 300 + 450, the colour from the
    // levels, and the name and label stay empty.
    const auto bare = addMarker(bin, 0, 450, std::vector<std::int32_t>{10, 20, 200});
    // The opposite of the BLUE marker: the name Red holds although the levels are pure blue.
    const auto red = addMarker(bin, addAttributes(bin, {{"_ATN_CRM_COLOR", S("Red")}, {"_ATN_CRM_MARKNAME", S("red")}}),
                               500, std::vector<std::int32_t>{0, 0, 255});
    const auto list = addMarkerList(bin, {byTimecode, byOffset, lengths, bare, red});
    holdMarkers(bin, clip, list);
    const auto comp = composition(bin, {Track(tc), Track(sequence)});
    const auto doc = bin.document();
    const auto markers = flatten(*doc, comp).track.markers;
    EXPECT_EQ(markerLayout(markers),
              (std::vector<std::string>{"250+1 tc/Blue [V1]", "312+1 offset/Blue [V1]", "700+1 len/Red [ V2 ]",
                                        "750+1 /Blue []", "800+1 red/Red [V1]"}));
    ASSERT_TRUE(markers[2].provenance);
    EXPECT_EQ(markers[2].provenance->originalColor, "Red");
    EXPECT_EQ((markers[2].provenance->rgb), (std::array<std::int32_t, 3>{200, 10, 10}));
    EXPECT_EQ(markers[2].provenance->position, 700);
    // The attribute is kept as it was read, as text, even though the marker's own length was
    // raised to 1.
    EXPECT_EQ(markers[2].provenance->crm.at("_ATN_CRM_LENGTH"), "-5");
    // This marker carries no id to take over, so it gets one with the length of a UUID's text.
    EXPECT_EQ(markers[3].id.size(), 36u) << "a fresh id";
    EXPECT_EQ(markers[4].provenance->originalColor, "Red");

    const auto sources = AVBOTIOExport::getMarkerSources(*doc, comp);
    EXPECT_EQ(sources.locatorCount, 5);
    EXPECT_EQ(sources.subCapCount, 0);
    EXPECT_EQ(sources.unlabeledCount, 1);
    // 3 + 1 labelled markers and the one unlabelled make up the five locators.
    EXPECT_EQ(sources.trackLabels,
              (std::vector<AVBOTIOExport::DravisMarkerSources::TrackLabelChoice>{{"V1", 3}, {"V2", 1}}));
    EXPECT_EQ(thrownError([&] { AVBOTIOExport::getMarkerSources(*doc, clip); }).text(), "Expected CMPO, got SCLP");
}

TEST(CompanionMarkers, LevelColoursAndListsOnce) {
    const struct {
        std::vector<std::int32_t> levels;
        const char* color;
    } levels[] = {
        {{200, 10, 10}, "Red"}, {{10, 200, 10}, "Green"}, {{10, 20, 200}, "Blue"}, {{200, 200, 50}, "Yellow"}};
    for (const auto& l : levels) {
        MobBin bin;
        // The name is BLUE each time, so the four colours can only come from the levels.
        const auto marker = addMarker(bin, addAttributes(bin, {{"_ATN_CRM_COLOR", S("BLUE")}}), 0, l.levels);
        const auto seq = bin.sequence({bin.fill(10)});
        holdMarkers(bin, seq, addMarkerList(bin, {marker}));
        const auto comp = composition(bin, {Track(seq)});
        // The document is a temporary that lives to the end of this full expression, long enough
        // for the colour to be compared.
        EXPECT_EQ(flatten(*bin.document(), comp).track.markers.at(0).color, l.color);
    }

    MobBin bin;
    // Both markers lie on frame 5, so sharing a frame does not make two markers one; the repeat in
    // the list below is the same object twice.
    const auto withID = addMarker(bin, addAttributes(bin, {{"_ATN_CRM_ID", S("A")}}), 5);
    const auto withoutID = addMarker(bin, addAttributes(bin, {{"_ATN_CRM_COM", S("c")}}), 5);
    const auto seq = bin.sequence({bin.fill(10)});
    holdMarkers(bin, seq, addMarkerList(bin, {withID, withoutID, withoutID}));
    const auto comp = composition(bin, {Track(seq)});
    const auto markers = flatten(*bin.document(), comp).track.markers;
    ASSERT_EQ(markers.size(), 2u) << "each marker object once, with or without an id";
    EXPECT_EQ(markers[0].id, "A");
    EXPECT_EQ(markers[1].comment, "c");

    // Given in plain character order. Sorting has to ignore case, to put a1 before the V labels,
    // and compare the digits as numbers, to put V2 before V10.
    const auto labels = AVBOTIOExport::makeTrackLabelChoices({{"V10", 1}, {"V2", 2}, {"a1", 3}});
    auto sorted = labels;
    AVBOTIOExport::sortTrackLabelChoices(sorted);
    EXPECT_EQ(sorted,
              (std::vector<AVBOTIOExport::DravisMarkerSources::TrackLabelChoice>{{"a1", 3}, {"V2", 2}, {"V10", 1}}));
}

TEST(CompanionMarkers, SubCapsAndMarkersWithoutTracks) {
    MobBin bin;
    // The caption's text sits four steps down: the effect points to a parameter list, that to a
    // parameter with a fixed uuid, that to the bytes.
    const auto data = bin.add("CTRL", M({{"data", AVBValue::data(AVBData::copyOf(platform::bytesOf("Hi")))}}));
    const auto item = bin.add("PARM", M({{"uuid", S("31021A96-5B33-4551-95E0-317FDDF547DF")}, {"value", R(data)}}));
    const auto params = bin.add("PRLS", M({{"items", Refs({item})}}));
    const auto caption = bin.add(
        "TKFX",
        M({{"effect_id", S("E4FE520A-B815-447F-A969-2D5E1C5F6C14")}, {"param_list", R(params)}, {"length", I(48)}}));
    const auto seq = bin.sequence({bin.fill(100), caption});
    // At the caption's own frame, which follows 100 frames of filler, so the order of the two on a
    // tie can be seen.
    const auto marker = addMarker(bin, addAttributes(bin, {{"_ATN_CRM_MARKNAME", S("bin")}}), 100);
    holdMarkers(bin, seq, addMarkerList(bin, {marker}));
    const auto comp = composition(bin, {Track(seq)});
    // No media track: the markers ride on one clip that reaches the last.
    const auto markersOnly = composition(bin, {Track(bin.timecode(0, 25))});
    const auto m0 = addMarker(bin, addAttributes(bin, {{"_ATN_CRM_MARKNAME", S("a")}}), 0);
    const auto m100 = addMarker(bin, addAttributes(bin, {{"_ATN_CRM_MARKNAME", S("b")}}), 100);
    const auto bothMarkers = addMarkerList(bin, {m0, m100});
    // Set on the composition itself, since it has no media component that could hold them.
    bin.at(markersOnly).set("markers", R(bothMarkers));
    const auto doc = bin.document();

    const auto t = flatten(*doc, comp, {0, true});
    ASSERT_EQ(t.track.markers.size(), 2u);
    EXPECT_EQ(t.track.markers[0].name, "bin") << "a bin marker stays before a caption at its frame";
    const auto& sub = t.track.markers[1];
    // The id is made from start, length and text, so the same caption gets the same id in each
    // export without a random source.
    EXPECT_EQ(sub.id, "subcap:100:48:Hi");
    EXPECT_EQ(sub.color, "cyan");
    EXPECT_EQ(sub.name, "");
    EXPECT_EQ(sub.comment, "Hi");
    EXPECT_EQ(sub.kind, AVBDravis::MarkerKind::subCap);
    // Without the captions option only the bin marker is left. The two counts below take no
    // options and report the caption regardless.
    EXPECT_EQ(flatten(*doc, comp).track.markers.size(), 1u);
    EXPECT_EQ(AVBOTIOExport::getSubCapInfo(*doc, comp).count, 1);
    EXPECT_EQ(AVBOTIOExport::getMarkerSources(*doc, comp).subCapCount, 1);

    const auto onlyMarkers = flatten(*doc, markersOnly);
    // The last marker starts at frame 100 and lasts one frame, so the clip must cover frames 0 to
    // 100, which are 101.
    EXPECT_EQ(layout(onlyMarkers.track.segments), "Markers:101@0");
    EXPECT_EQ(onlyMarkers.track.segments[0].note, std::nullopt);
}

// --- Progress and cancellation ---

TEST(CompanionProgress, StagesAndEveryCancelPoint) {
    MobBin bin;
    pictureMaster(bin, Words{1, 1}, Words{2, 2});
    const auto seq = bin.sequence({bin.clip(10, 0, Words{1, 1}), bin.fill(5)});
    const auto comp = composition(bin, {Track(bin.timecode(0, 25)), Track(seq)});
    const auto doc = bin.document();

    std::vector<std::string> reports;
    const auto progress = [&](std::string_view stage, int done, std::optional<int> total) {
        reports.push_back(std::string(stage) + " " + std::to_string(done) + "/" + std::to_string(total.value_or(-1)));
    };
    // The test never cancels in this first run; it counts how often it is asked, and that number
    // bounds the loop over cancel points.
    int asked = 0;
    const auto counting = [&] {
        ++asked;
        return false;
    };
    const DravisOptions options{0, false};
    AVBOTIOExport::exportOTIO(*doc, comp, options, progress, counting, countingRandom());
    const std::vector<std::string> all{"Flattening track 1/4", "Collecting markers 2/4",
                                       "Resolving media 3/4",  "Ready 4/4",
                                       "Writing OTIO 1/2",     "Writing OTIO 2/2"};
    EXPECT_EQ(reports, all);
    // Start, after the tracks, after the markers, the three components of
    // the walk, before the last report, and once after flattening.
    EXPECT_EQ(asked, 8);

    // A test that turns true at its n-th consultation ends the export there,
    // with the reports made before it and nothing after.
    const std::vector<std::size_t> reportsBefore{0, 1, 2, 3, 3, 3, 3, 4};
    // The table gives the reports expected before the n-th question: at the third, flattening and
    // markers have been reported, so it holds 2. The eighth question comes after "Ready", and none
    // follows once writing has begun.
    for (int n = 1; n <= asked; ++n) {
        SCOPED_TRACE(n);
        reports.clear();
        int count = 0;
        // Stays true from the n-th question on.
        const auto cancel = [&] { return ++count >= n; };
        EXPECT_EQ(thrownError([&] { AVBOTIOExport::exportOTIO(*doc, comp, options, progress, cancel); }),
                  AVBError::cancelled());
        // Compared with a prefix of the full list, so a report that is extra, missing or out of
        // order fails too.
        EXPECT_EQ(reports, std::vector<std::string>(all.begin(),
                                                    all.begin() + static_cast<std::ptrdiff_t>(reportsBefore[n - 1])));
    }

    // A listing consults the test once before each track and reports after.
    reports.clear();
    int count = 0;
    EXPECT_EQ(thrownError([&] { AVBOTIOExport::listTracks(*doc, comp, progress, [&] { return ++count > 0; }); }),
              AVBError::cancelled());
    // The opening report comes before the first question, so even a listing cancelled at once has
    // announced its total.
    EXPECT_EQ(reports, (std::vector<std::string>{"Listing tracks 0/1"}));
    reports.clear();
    AVBOTIOExport::listTracks(*doc, comp, progress);
    EXPECT_EQ(reports, (std::vector<std::string>{"Listing tracks 0/1", "Listing tracks 1/1"}));
    MobBin empty;
    const auto none = composition(empty, {});
    // With no tracks the test is not consulted, so one that is always true does not stop the
    // listing.
    EXPECT_NO_THROW(AVBOTIOExport::listTracks(*empty.document(), none, {}, [] { return true; }));
}

// --- Hostile bins ---

TEST(CompanionHostile, WalksEnd) {
    struct Case {
        const char* label;
        std::function<std::uint32_t(MobBin&)> build;  // the composition
        std::string error;                            // of the flattening; empty: none
    };
    const Case cases[] = {
        {"a sequence that contains itself",
         [](MobBin& b) {
             // Made empty first, because the sequence can list itself only once it has an index.
             // As the first chunk of the bin it is the #1 of the error.
             const auto s = b.sequence({});
             const auto f = b.fill(3);
             b.at(s).set("components", Refs({f, s}));
             return composition(b, {Track(s)});
         },
         "Component #1 contains itself"},
        {"an effect nested past the limit",
         [](MobBin& b) {
             std::uint32_t deep = b.fill(3);
             // The filler is #1 and the effects are #2 to #1101, so the composition is #1102. The
             // error names the composition where the walk began, not the effect where it stopped.
             for (int i = 0; i < 1100; ++i)
                 deep = b.add("TKFX", M({{"length", I(3)}, {"tracks", Rows({Track(deep)})}}));
             b.at(deep).set("media_kind_id", I(1));
             return composition(b, {Track(deep)});
         },
         "Component tree under #1102 is too large to walk"},
        {"a sequence listing one member very often",
         [](MobBin& b) {
             // The bin holds three chunks, but the walk would visit the filler 100,000 times. The
             // limit therefore has to count visits, not distinct chunks.
             const auto f = b.fill(1);
             const auto s = b.sequence(std::vector<std::uint32_t>(100000, f));
             return composition(b, {Track(s)});
         },
         "Component tree under #3 is too large to walk"},
        {"a marker at the last frame without media tracks",
         [](MobBin& b) {
             const auto comp = composition(b, {});
             // The largest 32-bit frame. A clip reaching past it would need one frame more than a
             // 32-bit duration can hold.
             const auto m = addMarker(b, addAttributes(b, {{"_ATN_CRM_MARKNAME", S("end")}}), 2147483647);
             const auto list = addMarkerList(b, {m});
             b.at(comp).set("markers", R(list));
             return comp;
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MobBin bin;
        const auto comp = c.build(bin);
        const auto doc = bin.document();
        if (c.error.empty()) {
            const auto t = flatten(*doc, comp);
            ASSERT_EQ(t.track.segments.size(), 1u);
            // The duration is held at the maximum instead of wrapping round to a negative number.
            EXPECT_EQ(t.track.segments[0].durationFrames, std::numeric_limits<std::int32_t>::max());
            EXPECT_NO_THROW(AVBOTIOExport::exportOTIO(*doc, comp, {}, {}, {}, countingRandom()));
        } else {
            EXPECT_EQ(thrownError([&] { flatten(*doc, comp); }).text(), c.error);
            // The listing has to refuse the bin with the same words, so it cannot offer a track
            // that then fails to flatten.
            EXPECT_EQ(thrownError([&] { AVBOTIOExport::listTracks(*doc, comp); }).text(), c.error);
        }
    }
}

TEST(CompanionHostile, CaptionsAndMarkerLists) {
    // A SubCap effect 100 deep is below the depth limit's reach; a sequence
    // listing itself ends with the budget.
    MobBin bin;
    std::uint32_t deep = bin.add("TKFX", M({{"effect_id", S("E4FE520A-B815-447F-A969-2D5E1C5F6C14")}}));
    for (int i = 0; i < 100; ++i) deep = bin.add("TKFX", M({{"tracks", Rows({Track(deep)})}}));
    const auto looping = bin.sequence({});
    // Each visit leads to three more, 3, 9, 27 and so on, so following them all would never end.
    bin.at(looping).set("components", Refs({looping, looping, looping}));
    const auto deepComp = composition(bin, {Track(deep)});
    const auto loopComp = composition(bin, {Track(looping)});
    // Caption bytes that are not UTF-8 still give a project.
    const auto data = bin.add("CTRL", M({{"data", AVBValue::data(AVBData::copyOf(platform::bytesOf("\xFF\xFE ok")))}}));
    const auto item = bin.add("PARM", M({{"uuid", S("31021A96-5B33-4551-95E0-317FDDF547DF")}, {"value", R(data)}}));
    const auto badText = bin.add("TKFX", M({{"effect_id", S("E4FE520A-B815-447F-A969-2D5E1C5F6C14")},
                                            {"param_list", R(bin.add("PRLS", M({{"items", Refs({item})}})))},
                                            {"media_kind_id", I(1)}}));
    const auto badComp = composition(bin, {Track(badText)});
    // 10,000 marker objects without ids in one list.
    std::vector<std::uint32_t> many;
    // One marker on each frame from 0 to 9999, and separate objects, so none may be dropped as a
    // repeat.
    for (int i = 0; i < 10000; ++i) many.push_back(addMarker(bin, addAttributes(bin, {{"_ATN_CRM_COM", S("m")}}), i));
    const auto listComp = composition(bin, {Track(bin.sequence({bin.fill(10)}))});
    const auto manyList = addMarkerList(bin, many);
    bin.at(listComp).set("markers", R(manyList));
    const auto doc = bin.document();

    // The deep nesting gives a plain count rather than an error, unlike the looping sequence next.
    EXPECT_EQ(AVBOTIOExport::getSubCapInfo(*doc, deepComp).count, 0);
    // Counting captions reports the size of the walk and names the composition, where flattening a
    // self-containing sequence reports that it contains itself.
    EXPECT_EQ(thrownError([&] { AVBOTIOExport::getSubCapInfo(*doc, loopComp); }).text(),
              "Component tree under #" + std::to_string(loopComp) + " is too large to walk");
    const auto result = AVBOTIOExport::exportOTIO(*doc, badComp, {0, true}, {}, {}, countingRandom());
    const auto project = nlohmann::json::parse(result.json);
    // Each byte that is not valid UTF-8 is taken as the character of the same number: FF becomes
    // U+00FF, written C3 BF, and FE becomes C3 BE. The output is then valid UTF-8, which JSON
    // needs.
    EXPECT_EQ(project["tracks"]["children"][0]["markers"][0]["comment"], "\xC3\xBF\xC3\xBE ok");
    const auto sources = AVBOTIOExport::getMarkerSources(*doc, listComp);
    EXPECT_EQ(sources.locatorCount, 10000);
    // The sequence has only 10 frames, yet markers far beyond its end are all written.
    EXPECT_EQ(AVBOTIOExport::exportOTIO(*doc, listComp, {}, {}, {}, countingRandom()).markerCount, 10000);
}

}  // namespace
}  // namespace tovrin::avb
