// The composition walk and its track choices, composition segments and their
// enrichment, and the inspection of single mobs.
#include <gtest/gtest.h>

#include "MobGraphTestSupport.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using Graph = AVBMobGraph;
using Kind = Graph::SegmentKind;
using Status = Graph::SegmentStatus;

// Renders each segment as class, timeline start, "+" and length, so one string checks the whole
// order and placement. Only a clip shows its source start after "@", and a gap hides its class: a
// fill of 10 at frame 0 reads "gap 0+10".
std::string layout(const std::vector<Graph::Segment>& segments) {
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) out += ", ";
        out += (s.kind == Kind::gap ? "gap " : s.classId + " ") + std::to_string(s.timelineStart) + "+" +
               std::to_string(s.lengthFrames) +
               (s.kind == Kind::clip ? " @" + std::to_string(s.sourceStartFrames) : "");
    }
    return out;
}

// Lets a test compare the ids of two walks apart from the rest of the segment, since an id has to
// stay the same when a skeleton is resolved.
std::vector<std::string> ids(const std::vector<Graph::Segment>& segments) {
    std::vector<std::string> out;
    for (const auto& s : segments) out.push_back(s.id());
    return out;
}

// Builds the full chain behind a picture clip: a master whose clip names the source's words, a
// source mob, its descriptor and the file with the media path. Children are added before the
// objects that refer to them, because a reference needs an index that `add` has already given.
// Returns the master's index, though most callers reach it through its words instead.
std::uint32_t pictureMaster(MobBin& bin, Words master, Words source) {
    const auto file = bin.add("FILE", M({{"path_utf8", S("/media/clip.mov")}}));
    const auto mdes = bin.add("MDES", M({{"locator", R(file)}}));
    auto sourceMob = bin.mob(3, source, {}, "source");
    bin.at(sourceMob).set("descriptor", R(mdes));
    return bin.mob(2, master, {Track(bin.clip(1000, 0, source), 1)}, "master");
}

// A transition overlaps its neighbours and its cut point divides the overlap. Both kinds of walk
// have to agree on the result, and only the resolving one records hops.
TEST(CompositionWalk, TransitionsCutTheirNeighbours) {
    struct Case {
        const char* label;
        std::optional<std::int32_t> cutpoint;
        const char* expected;
    };
    // The outgoing clip covers 10 to 30 and the transition 5, so the incoming one starts at 25.
    // Cut point 2 puts the cut at 25 + 2 = 27: the first clip keeps 17 frames, the second loses 2
    // and has 13 left from source frame 2. Cut point 5 puts it at 30. The total is 40 in each
    // case, 10 + 20 + 15 less the overlap of 5.
    const Case cases[] = {
        {"cut point 2", 2, "gap 0+10, SCLP 10+17 @0, SCLP 27+13 @2"},
        {"cut point 5", 5, "gap 0+10, SCLP 10+20 @0, SCLP 30+10 @5"},
        {"no cut point: at the end", std::nullopt, "gap 0+10, SCLP 10+20 @0, SCLP 30+10 @5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MobBin bin;
        const auto master = pictureMaster(bin, Words{1, 1}, Words{2, 2});
        (void)master;
        const auto sequence = bin.sequence(
            {bin.fill(10), bin.clip(20, 0, Words{1, 1}), bin.transition(5, c.cutpoint), bin.clip(15, 0, Words{1, 1})});
        const auto doc = bin.document();
        Graph graph(*doc);
        const auto skeleton = graph.resolveComponent(sequence, 1, false);
        const auto resolved = graph.resolveComponent(sequence, 1, true);
        EXPECT_EQ(layout(skeleton.segments), c.expected);
        EXPECT_EQ(layout(resolved.segments), c.expected);
        // The ids match although the resolved segments carry more, so a caller can find a skeleton
        // segment again after resolving it.
        EXPECT_EQ(ids(skeleton.segments), ids(resolved.segments));
        EXPECT_EQ(hopLabels(resolved.hops), (std::vector<std::string>{"SEQU", "skip TNFX"}));
        EXPECT_TRUE(skeleton.hops.empty());
        for (std::size_t i = 0; i < skeleton.segments.size(); ++i) {
            // A skeleton enriched is what the resolution gives for it.
            if (skeleton.segments[i].kind == Kind::clip) {
                // Enriching a segment alone must equal the full walk in every compared field, or a
                // segment would change with the way it was reached.
                EXPECT_EQ(graph.enrichSegment(skeleton.segments[i], 1), resolved.segments[i]);
            }
        }
    }
}

// The cut reaches into a nested sequence on one side and trims an effect on the other, where the
// true source position lies in the clip inside the effect.
TEST(CompositionWalk, TransitionsAroundEffectsAndNestedSequences) {
    MobBin bin;
    pictureMaster(bin, Words{1, 1}, Words{2, 2});
    const auto inner = bin.clip(30, 7, Words{1, 1});
    const auto effect = bin.add("TKFX", M({{"length", I(30)}, {"tracks", Rows({Track(inner, 1)})}}));
    // Three members of 10 frames make 30, and the transition's cut falls at 20, exactly where the
    // last clip begins.
    const auto nested = bin.sequence({bin.clip(10, 0, Words{1, 1}), bin.fill(10), bin.clip(10, 50, Words{1, 1})});
    const auto sequence = bin.sequence({nested, bin.transition(15, 5), effect});
    const auto doc = bin.document();
    Graph graph(*doc);
    const auto skeleton = graph.resolveComponent(sequence, 1, false);
    const auto resolved = graph.resolveComponent(sequence, 1, true);
    // X = 30 − 15 + 5 = 20: the nested gap and last clip end there; the
    // effect starts at 15 and is cut by 5.
    EXPECT_EQ(layout(skeleton.segments), "SCLP 0+10 @0, gap 10+10, SCLP 20+0 @50, TKFX 20+25 @5");
    // Only the effect differs from the skeleton: its inner clip starts at source frame 7, and the
    // 5 frames cut away make 12. The last nested clip is left with no frames but keeps its place
    // in the list, so the positions of the two walks still match.
    EXPECT_EQ(layout(resolved.segments), "SCLP 0+10 @0, gap 10+10, SCLP 20+0 @50, TKFX 20+25 @12");
    EXPECT_EQ(ids(skeleton.segments), ids(resolved.segments));
    EXPECT_EQ(graph.enrichSegment(skeleton.segments[3], 1), resolved.segments[3]);
}

// Checks which members become segments, how odd lengths count on the timeline, and where the walk
// stops on deep nesting or a missing object.
TEST(CompositionWalk, ClassesLengthsAndLimits) {
    MobBin bin;
    const auto zeroFill = bin.fill(0);
    const auto pvol = bin.add("PVOL", M({{"length", U(4294967295u)}}));
    const auto tracker = bin.add("TRKR", M({{"length", I(12)}}));
    const auto negative = bin.add("TRKR", M({{"length", I(-3)}}));
    const auto after = bin.clip(5, 0, std::nullopt);
    const auto sequence = bin.sequence({zeroFill, pvol, tracker, negative, after});
    std::uint32_t deep = bin.clip(1, 0, std::nullopt);
    // Each pass wraps the sequence before it, so `deep` ends as the outermost of 40, more levels
    // than the walk enters.
    for (int level = 0; level < 40; ++level) deep = bin.sequence({bin.clip(1, level, std::nullopt), deep});
    auto self = bin.sequence({});
    bin.at(self).set("components", Refs({bin.clip(2, 0, std::nullopt), self}));
    // No object has index 9999, so the reference leads nowhere.
    const auto broken = bin.sequence({bin.clip(2, 0, std::nullopt), 9999});
    const auto doc = bin.document();
    Graph graph(*doc);

    const auto skeleton = graph.resolveComponent(sequence, 1, false);
    // The empty fill and the PVOL give no segment. The tracker with length -3 stays as a segment
    // of 0 frames, so the clip after it still starts at 12 rather than 9.
    EXPECT_EQ(layout(skeleton.segments), "TRKR 0+12 @0, TRKR 12+0 @0, SCLP 12+5 @0");
    EXPECT_EQ(skeleton.segments[0].notes, (std::vector<std::string>{"TRKR"}));
    EXPECT_EQ(skeleton.segments[0].name, "TRKR");
    EXPECT_EQ(skeleton.segments[0].status, Status::warn);
    EXPECT_TRUE(skeleton.segments[0].mediaResolved);
    const auto resolved = graph.resolveComponent(sequence, 1, true);
    EXPECT_EQ(hopLabels(resolved.hops), (std::vector<std::string>{"SEQU", "skip FILL0", "skip PVOL0"}));
    // A skipped member leaves its index in the hop's "from" place and nothing in the "to" place,
    // as the walk does not go on into it.
    EXPECT_EQ(resolved.hops[1], (Graph::Hop{1, "skip FILL0", zeroFill, std::nullopt, "zero length"}));

    // Sequences at depths 0 to 31 are entered; the members of the 31 above
    // the last one are walked.
    EXPECT_EQ(graph.resolveComponent(deep, 1, false).segments.size(), 31u);
    EXPECT_EQ(graph.resolveComponent(self, 1, false).segments.size(), 31u);  // the clip once per level
    // A missing member fails the whole walk, even a skeleton one; the good clip before it is not
    // returned as a partial result.
    EXPECT_EQ(test::thrownError([&] { graph.resolveComponent(broken, 1, false); }), AVBError::missingChunk(9999));
}

// First counts how often the cancel test is asked during a full run, then repeats the run with the
// answer turning to yes at chosen points.
TEST(CompositionWalk, ACancelTestEndsTheWalkWherever) {
    MobBin bin;
    pictureMaster(bin, Words{1, 1}, Words{2, 2});
    std::vector<std::uint32_t> clips;
    for (int i = 0; i < 30; ++i) clips.push_back(bin.clip(10, 0, Words{1, 1}));
    const auto composition = bin.mob(1, Words{3, 3}, {Track(bin.sequence(clips), 1)});
    const auto doc = bin.document();

    // Read by read, a test that says yes after n reads cancels there, also
    // inside the track list (which otherwise counts a failing walk as empty).
    int reads = 0;
    {
        Graph graph(*doc);
        // The comma operator counts the call and then answers no, so this run goes to its end.
        graph.setCancelTest([&] { return ++reads, false; });
        graph.trackChoices(composition);
        graph.resolveTrack(composition, 0, true);
    }
    // With more than 40 reads the five stopping points below are all different, and the middle one
    // is at least 20.
    ASSERT_GT(reads, 40);
    for (const int after : {0, 1, 5, reads / 2, reads - 1}) {
        SCOPED_TRACE(after);
        Graph graph(*doc);
        int left = after;
        // Says no `after` times and yes from then on: with 0 the first question cancels, with
        // `reads - 1` only the last one of the run does.
        graph.setCancelTest([&] { return left-- <= 0; });
        // Both calls share one countdown, as they shared one counter above, so a late stop may
        // fall in either of them.
        const auto error = test::thrownError([&] {
            graph.trackChoices(composition);
            graph.resolveTrack(composition, 0, true);
        });
        EXPECT_EQ(error, AVBError::cancelled());
    }
    // A graph whose test never says yes gives what one without a test gives.
    Graph tested(*doc), plain(*doc);
    tested.setCancelTest([] { return false; });
    EXPECT_EQ(tested.resolveTrack(composition, 0, true), plain.resolveTrack(composition, 0, true));
}

// Covers how track rows turn into choices, how the timing is found, the errors for bad rows, and
// which track is taken by default.
TEST(TrackChoices, RowsNamesAndDefaults) {
    MobBin bin;
    const auto picture = bin.sequence({bin.clip(5, 0, std::nullopt), bin.fill(3)});
    const auto sound = bin.clip(5, 0, std::nullopt, std::nullopt, 2);
    const auto broken = bin.sequence({9999});
    auto uintRow = Track(sound);
    // The same number as in the row before, but stored unsigned; the name of this row then shows
    // no index.
    uintRow.set("index", U(5));
    auto composition = bin.mob(1, Words{1, 1},
                               {Track(picture, 1), M({{"flags", I(0)}}), Track(sound, 5), uintRow, Track(broken, 9),
                                Track(bin.timecode(900, 30, 1, -5), 2), Track(bin.timecode(1, 25), 3)});
    const auto notComposition = bin.fill(3);
    const auto doc = bin.document();
    Graph graph(*doc);
    const auto choices = graph.trackChoices(composition);
    // Seven rows give six choices, because the row without a component is left out.
    ASSERT_EQ(choices.size(), 6u);
    EXPECT_EQ(choices[0], (Graph::TrackChoice{0, "Track 0 \u00B7 index=1", 1, "picture", picture, 2}));
    // The index is the row's position in the mob, not in the list of choices, so it jumps from 0
    // to 2 here. `resolveTrack` takes this same number.
    EXPECT_EQ(choices[1].index, 2);
    EXPECT_EQ(choices[1].name, "Track 2 \u00B7 index=5");
    EXPECT_EQ(choices[2].name, "Track 3");
    EXPECT_EQ(choices[3].segmentCount, 0);  // its walk throws
    EXPECT_EQ(choices[4].mediaKindLabel, "timecode");
    EXPECT_EQ(choices[0].title(),
              "Track 0 \u00B7 index=1 \u00B7 picture \u00B7 2 segs \u00B7 #" + std::to_string(picture));
    EXPECT_EQ(test::thrownError([&] { graph.trackChoices(notComposition); }).text(), "Expected CMPO, got FILL");
    EXPECT_EQ(test::thrownError([&] { graph.trackChoices(9999); }), AVBError::missingChunk(9999));

    const auto timing = graph.compositionTiming(composition);
    ASSERT_TRUE(timing);
    // The timing comes from the timecode at row 5, not from the one at row 6. Its flags value 1
    // gives true, and its length of -5 is raised to 0.
    EXPECT_EQ(*timing, (Graph::CompositionTiming{choices[4].componentIndex, 30, true, 900, 0}));
    const auto track = graph.resolveTrack(composition, 0, false);
    EXPECT_EQ(track.compositionIndex, composition);
    EXPECT_EQ(track.trackIndex, 0);
    EXPECT_EQ(track.timing, timing);
    // Row 1 exists but has no component, while 7 is the first position past the seven rows; each
    // case has its own message.
    EXPECT_EQ(test::thrownError([&] { graph.resolveTrack(composition, 1, false); }).text(), "Track 1 has no component");
    EXPECT_EQ(test::thrownError([&] { graph.resolveTrack(composition, 7, false); }).text(),
              "track 7 missing on #" + std::to_string(composition));
    EXPECT_EQ(graph.resolveDefaultTrack(composition, true, false).trackIndex, 2);

    const auto choice = [](std::int64_t index, std::int32_t kind) {
        return Graph::TrackChoice{index, "", kind, "", 1, 0};
    };
    // For picture, a track of kind 1 wins even when it comes last, and kind 0 stands in when there
    // is none. For sound, kind 0 is not accepted, so the last call finds nothing.
    EXPECT_EQ(Graph::defaultTrackIndex({choice(0, 2), choice(1, 0), choice(2, 1)}, false), 2);
    EXPECT_EQ(Graph::defaultTrackIndex({choice(0, 2), choice(1, 0)}, false), 1);
    EXPECT_EQ(Graph::defaultTrackIndex({choice(0, 1), choice(1, 0)}, true), std::nullopt);

    MobBin untimed;
    const auto plain = untimed.mob(1, std::nullopt, {Track(untimed.clip(3, 0, std::nullopt))});
    const auto untimedDoc = untimed.document();
    Graph untimedGraph(*untimedDoc);
    // A composition without a timecode track has no timing, and that is not an error: its tracks
    // still resolve.
    EXPECT_EQ(untimedGraph.compositionTiming(plain), std::nullopt);
    EXPECT_EQ(untimedGraph.resolveTrack(plain, 0, true).timing, std::nullopt);
    EXPECT_EQ(test::thrownError([&] { untimedGraph.resolveDefaultTrack(plain, true, false); }).text(),
              "No sound track on CMPO #" + std::to_string(plain));
}

// Calls the resolvers for selectors and other composition segments directly, then enriches
// handmade skeletons, including ones with nothing to resolve.
TEST(CompositionSegments, SelectorsEffectsAndEnrichment) {
    MobBin bin;
    pictureMaster(bin, Words{1, 1}, Words{2, 2});
    const auto clip = bin.clip(10, 3, Words{1, 1});
    // The selector has tracks 0 and 1, so 2 points just past them.
    const auto missingSelected =
        bin.add("SLCT", M({{"selected", I(2)}, {"length", I(10)}, {"tracks", Rows({Track(clip), Track(clip)})}}));
    // `selected` counts from 0: with 1 the clip is chosen and not the fill before it.
    const auto selector = bin.add(
        "SLCT", M({{"selected", I(1)}, {"length", I(10)}, {"tracks", Rows({Track(bin.fill(3)), Track(clip)})}}));
    const auto effect = bin.add("TKFX", M({{"length", I(10)}, {"tracks", Rows({Track(clip, 1)})}}));
    const auto noTracks = bin.add("PVOL", M({{"length", I(4)}}));
    const auto opaque = bin.add("CMPO", M({{"length", I(4)}}));
    const auto gap = bin.fill(6);
    const auto doc = bin.document();
    Graph graph(*doc);
    graph.buildIndex();  // as the walk does before it resolves

    const auto s = graph.resolveSelector(doc->chunk(missingSelected), 1, 0);
    EXPECT_EQ(hopLabels(s.hops), (std::vector<std::string>{"SLCT", "SLCT"}));
    EXPECT_EQ(s.hops[1].detail, "missing selected");
    EXPECT_EQ(s.notes.back(), "no inner SCLP");
    EXPECT_EQ(s.status, Status::warn);

    const auto chosen = graph.resolveSelector(doc->chunk(selector), 1, 40);
    EXPECT_EQ(hopLabels(chosen.hops),
              (std::vector<std::string>{"SLCT", "SLCT\u2192component", "SCLP", "mobKey", "indexed", "MasterMob",
                                        "SourceMob", "descriptor", "path"}));
    // The inner clip's hops are appended without renumbering, so a step is not a position in the
    // combined list.
    EXPECT_EQ(chosen.hops[2].step, 0);  // the clip's own numbering
    EXPECT_EQ(chosen.notes[1], "selected=1");
    EXPECT_EQ(chosen.name, "Selector");
    // The start is the clip's own 3; the 40 passed in above is not added to it.
    EXPECT_EQ(chosen.sourceStartFrames, 3);
    EXPECT_EQ(chosen.mediaPath, "/media/clip.mov");

    const auto e = graph.resolveCompositionSegment(doc->chunk(effect), 1, 5, "TKFX");
    EXPECT_EQ(e.hops[0], (Graph::Hop{0, "TKFX", std::nullopt, effect, "len=10"}));
    EXPECT_EQ(e.hops[1], (Graph::Hop{1, "TKFX\u2192component", effect, clip, "kind=1 max-index \u2192 SCLP"}));
    EXPECT_EQ(e.hops[2].step, 0);
    EXPECT_EQ(e.notes[0], "composition segment TKFX");
    EXPECT_EQ(e.notes[1], "inner kind=1 max-index");
    const auto none = graph.resolveCompositionSegment(doc->chunk(noTracks), 1, 5, "Pan Volume");
    // The note names the class of the chunk, not the display name passed by the caller.
    EXPECT_EQ(none.notes, (std::vector<std::string>{"composition segment PVOL", "no inner track"}));

    Graph::Segment skeletonGap;
    skeletonGap.kind = Kind::gap;
    skeletonGap.atomIndex = gap;
    skeletonGap.classId = "FILL";
    skeletonGap.lengthFrames = 6;
    skeletonGap.notes = {"skeleton \u2014 click to resolve"};
    const auto once = graph.enrichSegment(skeletonGap, 1);
    EXPECT_EQ(once.hops, (std::vector<Graph::Hop>{{0, "FILL", std::nullopt, gap, "gap len=6"}}));
    // Enrichment removes the placeholder note of the skeleton, and a gap needs no other in its
    // place.
    EXPECT_TRUE(once.notes.empty());
    // Enriching twice changes nothing, so hops and notes do not pile up when a caller repeats it.
    EXPECT_EQ(graph.enrichSegment(once, 1), once);

    Graph::Segment unknown;
    unknown.atomIndex = opaque;
    unknown.classId = "CMPO";
    unknown.notes = {"skeleton \u2014 click to resolve"};
    const auto undug = graph.enrichSegment(unknown, 1);
    EXPECT_EQ(undug.hops, (std::vector<Graph::Hop>{{0, "CMPO", std::nullopt, opaque, "no media dig"}}));
    EXPECT_EQ(undug.notes, (std::vector<std::string>{"no media dig"}));
    EXPECT_EQ(undug.status, Status::warn);

    Graph::Segment gone = unknown;
    gone.atomIndex = 9999;
    // An index that points to no object throws, whereas index 0 below means that there is no atom
    // and only adds a note.
    EXPECT_EQ(test::thrownError([&] { graph.enrichSegment(gone, 1); }), AVBError::missingChunk(9999));
    Graph::Segment atomless = unknown;
    atomless.atomIndex = 0;
    EXPECT_EQ(graph.enrichSegment(atomless, 1).notes.back(), "no atom");
}

// Inspects mobs on their own, without a composition: which types are accepted, where the media
// path comes from, and how the source is reached from a master.
TEST(MobInspection, SourcesAndMasters) {
    MobBin bin;
    const auto keyless = bin.mob(3, std::nullopt, {}, "keyless");
    const Words sourceWords{0x21, 1};
    const auto source = bin.mob(3, sourceWords, {}, "Source");
    const auto importAttributes = bin.add("ATTR", M({{"_SRCFILE", S("/import.mov")}}));
    auto lonely = bin.mob(2, Words{0x22, 2}, {}, "Lonely");
    bin.at(lonely).set("length", I(-5));
    bin.at(lonely).set("attributes", R(importAttributes));
    // Two source paths compete here, and the first has a suffix after "*" that must not end up in
    // the media path.
    const auto amaAttributes = bin.add("ATTR", M({{"_AMA_SOURCEMOBID1", S("/ama/one.mov*0xFFFF")},
                                                  {"_AMA_SOURCEMOBID2", S("/ama/two.mov")},
                                                  {"comment", S("Created by Resolve")}}));
    auto master = bin.mob(2, Words{0x23, 3}, {Track(bin.clip(5, 0, sourceWords), 1)}, "Master");
    bin.at(master).set("attributes", R(amaAttributes));
    auto uintMaster = bin.mob(2, Words{0x24, 4}, {});
    // Replaces the signed type with an unsigned 2, which still counts as a master. The text "2"
    // set below does not.
    bin.at(uintMaster).set("mob_type_id", U(2));
    auto textMaster = bin.mob(2, Words{0x25, 5}, {});
    bin.at(textMaster).set("mob_type_id", S("2"));
    const auto doc = bin.document();
    Graph graph(*doc);

    const auto own = graph.inspectSourceMob(keyless);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->segments[0].name, "keyless");
    EXPECT_EQ(own->mediaKindLabel, "SourceMob");
    EXPECT_EQ(own->componentIndex, keyless);
    EXPECT_TRUE(own->peers.empty());
    // One past the last index gives no result instead of throwing, unlike the enrichment of a
    // segment.
    EXPECT_EQ(graph.inspectSourceMob(bin.size() + 1), std::nullopt);

    const auto alone = graph.inspectMasterMob(lonely);
    ASSERT_TRUE(alone);
    const auto& segment = alone->segments[0];
    EXPECT_EQ(segment.notes,
              (std::vector<std::string>{"no Source under Master", "path from Master _IMPORTSETTING._SRCFILE"}));
    EXPECT_EQ(hopLabels(segment.hops), (std::vector<std::string>{"MasterMob", "_SRCFILE"}));
    EXPECT_EQ(segment.hops[1].step, 1);
    EXPECT_EQ(segment.status, Status::warn);
    EXPECT_EQ(segment.sourceIndex, std::nullopt);
    EXPECT_EQ(segment.atomIndex, lonely);
    // The stored length of -5 becomes 0. A master with no length at all gives no duration, as the
    // other master shows below.
    EXPECT_EQ(segment.mediaDurationFrames, 0);
    EXPECT_EQ(segment.mediaPath, "/import.mov");

    const auto inspected = graph.inspectMasterMob(master);
    ASSERT_TRUE(inspected);
    const auto& m = inspected->segments[0];
    EXPECT_EQ(m.notes.front(), "Davinci Resolve");
    EXPECT_EQ(std::count(m.notes.begin(), m.notes.end(), "Davinci Resolve"), 1);
    EXPECT_EQ(m.notes.back(), "path from Master _AMA_SOURCEMOBID1 (path*UMID)");
    // The first path is used, and only its part before the "*".
    EXPECT_EQ(m.mediaPath, "/ama/one.mov");
    EXPECT_EQ(m.status, Status::warn);
    EXPECT_EQ(m.sourceIndex, source);
    // The name is that of the source found through the clip's words, not the master's own.
    EXPECT_EQ(m.name, "Source");
    EXPECT_EQ(m.mediaDurationFrames, std::nullopt);
    // Here the steps run through the whole list without a gap, unlike those of a selector, where
    // the inner clip starts again at 0.
    for (std::size_t i = 0; i < m.hops.size(); ++i) EXPECT_EQ(m.hops[i].step, static_cast<std::int64_t>(i));
    EXPECT_EQ(hopLabels(m.hops).back(), "_AMA_SOURCEMOBID1");
    EXPECT_EQ(inspected->hops, m.hops);

    EXPECT_TRUE(graph.inspectMasterMob(uintMaster));
    EXPECT_EQ(graph.inspectMasterMob(textMaster), std::nullopt);
    // A source mob is refused as a master even though it exists, because its type is 3.
    EXPECT_EQ(graph.inspectMasterMob(source), std::nullopt);
}

}  // namespace
}  // namespace tovrin::avb
