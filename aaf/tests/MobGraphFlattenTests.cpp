// Segment flattening and the track operations over documents built in
// memory.
#include <gtest/gtest.h>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

namespace tovrin::aaf {
namespace {

using mobgraphtest::Bytes;
using mobgraphtest::DocumentBuilder;
using mobgraphtest::indirect;
using mobgraphtest::le32;
using mobgraphtest::mobID;
using mobgraphtest::utf16;
using Kind = AAFMobGraph::SegmentKind;

const AAFAuid& picture = AAFClassIDs::pictureDataDef;
const AAFAuid& sound = AAFClassIDs::soundDataDef;

// "gap 0+10", "clip 10+17@2" (source start after "@"), in order.
std::vector<std::string> layout(const std::vector<AAFMobGraph::Segment>& segments) {
    // A gap prints no source start, so a test that cares about that field of a gap has to read it
    // from the segment itself.
    std::vector<std::string> out;
    for (const auto& s : segments) {
        std::string text = std::string(rawValue(s.kind)) + " " + std::to_string(s.timelineStart) + "+" +
                           std::to_string(s.lengthFrames);
        if (s.kind == Kind::clip) text += "@" + std::to_string(s.sourceStartFrames);
        out.push_back(text);
    }
    return out;
}

// What one flattening gives back: the segments, and the timeline position it left for whatever
// would follow them. The two are checked apart because the position need not be the end of the
// last segment.
struct Flattened {
    std::vector<AAFMobGraph::Segment> segments;
    std::int32_t position;
};

// Makes a new graph on each call, so a test can change the builder between calls and see the
// change in the next result. flattenSegment moves the position it is given; the local copy starts
// at `from` and is returned after the call. With `resolve` false the clips keep their own start
// frames and stay unresolved.
Flattened flatten(const DocumentBuilder& b, const std::string& path, std::int32_t from = 0, bool resolve = false,
                  double rate = 25.0) {
    AAFMobGraph graph(b.doc());
    std::int32_t position = from;
    auto segments = graph.flattenSegment(path, position, resolve, 0, rate);
    return {std::move(segments), position};
}

TEST(MobGraphFlatten, SequencesOfClipsAndFillers) {
    // From 100 the filler of 10 reaches 110 and the clip of 20 reaches 130. The fillers of 0 and
    // -4 leave no segment and do not move the position, so the clip of 5 runs from 130 to 135.
    DocumentBuilder b;
    const std::string sequence = b.add("/", "Seq", AAFClassIDs::sequence);
    b.filler(sequence, 10);
    b.sourceClip(sequence, 20, std::nullopt, 7);
    b.filler(sequence, 0);
    b.filler(sequence, -4);
    b.sourceClip(sequence, 5, std::nullopt);
    // A clip of length 0 is kept as a segment, unlike the filler of length 0 above.
    b.sourceClip(sequence, 0, std::nullopt);
    const auto f = flatten(b, sequence, 100);
    EXPECT_EQ(layout(f.segments),
              (std::vector<std::string>{"gap 100+10", "clip 110+20@7", "clip 130+5@0", "clip 135+0@0"}));
    EXPECT_EQ(f.position, 135);
    // The clip names no source, so the class name stands in for its name.
    EXPECT_EQ(f.segments[1].name, "SourceClip");
    EXPECT_EQ(f.segments[1].className, "SourceClip");
    EXPECT_EQ(f.segments[1].notes, std::vector<std::string>{"composition segment SourceClip"});
    EXPECT_FALSE(f.segments[1].mediaResolved);
    EXPECT_EQ(f.segments[0].className, "Filler");
    EXPECT_EQ(f.segments[0].name, "Filler");
    // A gap has no media to look up and counts as resolved at once, even though this call did not
    // ask for resolving.
    EXPECT_TRUE(f.segments[0].mediaResolved);
    EXPECT_TRUE(flatten(b, b.add("/", "Empty", AAFClassIDs::sequence), 3).segments.empty());
}

TEST(MobGraphFlatten, GroupsFitWhatTheyHold) {
    DocumentBuilder b;
    auto group = [&] {
        // The name is numbered by how many children the root has so far, which gives each group in
        // this test a path of its own.
        return b.add("/", "OG" + std::to_string(b.at("/").childPaths.size()), AAFClassIDs::operationGroup);
    };
    const std::string one = group();
    b.setInt64(one, AAFPropertyPID::length, 48);
    // The input is 2 frames longer than its group. The group's length wins, so the clip is cut
    // from 50 to 48.
    b.input(one, AAFClassIDs::sourceClip, picture, 50);
    EXPECT_EQ(layout(flatten(b, one, 5).segments), std::vector<std::string>{"clip 5+48@0"});
    // Notes run from the outside in: the group's label first, then what the clip says of itself.
    EXPECT_EQ(flatten(b, one).segments[0].notes,
              (std::vector<std::string>{"OperationGroup", "composition segment SourceClip"}));

    const std::string two = group();
    b.setInt64(two, AAFPropertyPID::length, 48);
    b.input(two, AAFClassIDs::sourceClip, picture, 30);
    b.input(two, AAFClassIDs::sourceClip, picture, 30);
    // Several inputs: the effect shows its first, not all of them laid end to end.
    EXPECT_EQ(layout(flatten(b, two).segments), (std::vector<std::string>{"clip 0+48@0"}));

    const std::string nested = group();
    b.setInt64(nested, AAFPropertyPID::length, 48);
    // The inner sequence fills 20 + 10 = 30 of the group's 48 frames. The remaining 18 become a
    // gap, so that whatever follows the group still starts at 48.
    const std::string inner = b.input(nested, AAFClassIDs::sequence, picture, 30);
    b.sourceClip(inner, 20, std::nullopt);
    b.sourceClip(inner, 10, std::nullopt);
    const auto filled = flatten(b, nested);
    EXPECT_EQ(layout(filled.segments), (std::vector<std::string>{"clip 0+20@0", "clip 20+10@0", "gap 30+18"}));
    EXPECT_EQ(filled.segments[2].notes, std::vector<std::string>{"OperationGroup"});
    // The padding gap stands for no object in the document, so it carries the group's note but no
    // path.
    EXPECT_EQ(filled.segments[2].atomPath, "");
    EXPECT_EQ(filled.position, 48);

    const std::string empty = group();
    b.setInt64(empty, AAFPropertyPID::length, 12);
    // A group without inputs still takes its time: one gap of its whole length, labelled as the
    // group.
    const auto alone = flatten(b, empty, 2);
    EXPECT_EQ(layout(alone.segments), std::vector<std::string>{"gap 2+12"});
    EXPECT_EQ(alone.segments[0].notes, std::vector<std::string>{"OperationGroup"});
    b.setInt64(empty, AAFPropertyPID::length, 0);
    // With length 0 and no inputs there is nothing to show, and the position stays where it was.
    const auto none = flatten(b, empty, 2);
    EXPECT_TRUE(none.segments.empty());
    EXPECT_EQ(none.position, 2);

    // Labels by operation: SubCap before Motion.
    b.set(empty, AAFPropertyPID::length, mobgraphtest::le64(12));
    // Three bytes stand before the effect's ID, so the label has to be found at an offset and not
    // just at the start of the value.
    Bytes definition(3, 0);
    definition.insert(definition.end(), AAFClassIDs::motionEffect.bytes.begin(), AAFClassIDs::motionEffect.bytes.end());
    b.set(empty, AAFPropertyPID::operationDefinition, definition);
    EXPECT_EQ(flatten(b, empty).segments[0].notes, std::vector<std::string>{"Motion"});
    // The value now holds both IDs, Motion ahead of SubCap. The label is still SubCap, so the
    // order of the checks decides and not the order of the bytes.
    definition.insert(definition.end(), AAFClassIDs::subCapEffect.bytes.begin(), AAFClassIDs::subCapEffect.bytes.end());
    b.set(empty, AAFPropertyPID::operationDefinition, definition);
    EXPECT_EQ(flatten(b, empty).segments[0].notes, std::vector<std::string>{"SubCap"});
}

TEST(MobGraphFlatten, ChoicesAndNestedScopes) {
    DocumentBuilder b;
    const std::string selector = b.add("/", "Sel", AAFClassIDs::selector);
    b.setInt64(selector, AAFPropertyPID::length, 9);
    // The selected reference names a child that was not added, so the flattening has to fall back
    // to the first alternate.
    b.set(selector, AAFPropertyPID::selected, utf16("Gone"), AAFStoredForm::strongObjectReference);
    const std::string alternate =
        b.element(selector, AAFPropertyPID::alternates, "Alternates", AAFClassIDs::sourceClip);
    b.setInt64(alternate, AAFPropertyPID::startTime, 4);
    const auto chosen = flatten(b, selector);
    // The length 9 is the selector's, the source start 4 the alternate's own.
    EXPECT_EQ(layout(chosen.segments), std::vector<std::string>{"clip 0+9@4"});
    EXPECT_EQ(chosen.segments[0].atomPath, alternate);
    EXPECT_EQ(chosen.segments[0].notes.front(), "SLCT");

    const std::string group = b.add("/", "EG", AAFClassIDs::essenceGroup);
    b.setInt64(group, AAFPropertyPID::length, 6);
    b.element(group, AAFPropertyPID::choices, "Choices", AAFClassIDs::sourceClip);
    // The still frame wins over the choice, although the choice was added first.
    const std::string still = b.child(group, AAFPropertyPID::stillFrame, "StillFrame-0502", AAFClassIDs::sourceClip);
    EXPECT_EQ(flatten(b, group).segments[0].atomPath, still);

    const std::string scope = b.add("/", "NS", AAFClassIDs::nestedScope);
    b.setInt64(scope, AAFPropertyPID::length, 30);
    // The slots hold 66 frames together and the scope claims 30. Flattening takes the first slot
    // alone, and the position moves by that slot's 11 frames and not by the scope's length.
    for (std::int64_t length : {11, 22, 33}) b.scopeSlot(scope, AAFClassIDs::sourceClip, picture, length);
    const auto first = flatten(b, scope);
    EXPECT_EQ(layout(first.segments), std::vector<std::string>{"clip 0+11@0"});
    EXPECT_EQ(first.position, 11);

    // A scope without slots becomes a gap named after the object, with the scope's class kept in
    // the notes.
    const std::string bare = b.add("/", "Bare", AAFClassIDs::nestedScope);
    b.setInt64(bare, AAFPropertyPID::length, 7);
    const auto gap = flatten(b, bare);
    ASSERT_EQ(gap.segments.size(), 1u);
    EXPECT_EQ(gap.segments[0].name, "Bare");
    EXPECT_EQ(gap.segments[0].className, "Filler");
    EXPECT_EQ(gap.segments[0].notes, std::vector<std::string>{"NestedScope"});

    // A class the flattening does not know (an EdgeCode) takes its time.
    const std::string edge = b.add("/", "EdgeCode-1", AAFAuid::fromHex("0101010d01010004060e2b3402060101"));
    b.setInt64(edge, AAFPropertyPID::length, 5);
    const auto edged = flatten(b, edge, 1);
    EXPECT_EQ(layout(edged.segments), std::vector<std::string>{"gap 1+5"});
    EXPECT_EQ(edged.segments[0].name, "EdgeCode-1");
    // The note is the first 16 hex digits of the class ID, the first 8 of its 16 bytes, which lets
    // a reader tell unknown classes apart.
    EXPECT_EQ(edged.segments[0].notes, std::vector<std::string>{"0101010d01010004"});
    EXPECT_EQ(edged.position, 6);
}

TEST(MobGraphFlatten, DepthAndMissingObjects) {
    auto nestedClip = [](int levels) {
        DocumentBuilder b;
        std::string path = b.add("/", "Top", AAFClassIDs::sequence);
        const std::string top = path;
        // The top sequence is depth 0 and the loop adds levels - 1 sequences below it, so the clip
        // added afterwards lies at depth `levels`.
        for (int i = 1; i < levels; ++i) path = b.component(path, AAFClassIDs::sequence, picture, 10);
        b.sourceClip(path, 10, std::nullopt);
        return flatten(b, top).segments.size();
    };
    EXPECT_EQ(nestedClip(47), 1u);  // the clip at depth 47
    // Past the limit the content is dropped without an error. Moving the limit by one level in
    // either direction breaks one of these two checks.
    EXPECT_EQ(nestedClip(48), 0u);  // the clip at depth 48

    DocumentBuilder b;
    const std::string sequence = b.add("/", "Seq", AAFClassIDs::sequence);
    b.sourceClip(sequence, 10, std::nullopt);
    // Leaves the sequence with two dangling child paths: {7} never had an object, and {0} loses
    // the one it had. The error below must name {0}, the first in order.
    b.at(sequence).childPaths.push_back(sequence + "/Components-1001{7}");
    b.objects().erase(b.at(sequence).childPaths[0]);
    AAFMobGraph graph(b.doc());
    std::int32_t position = 0;
    try {
        graph.flattenSegment(sequence, position, false, 0, 25.0);
        // Reached when nothing was thrown; without it the test would pass without having checked
        // any error.
        ADD_FAILURE() << "no error";
    } catch (const AAFError& error) {
        EXPECT_EQ(error.errorCase(), AAFError::Case::objectNotFound);
        EXPECT_EQ(error.text(), sequence + "/Components-1001{0}");
    }
}

TEST(MobGraphFlatten, SpeedEffectsKeepTheirInputsStart) {
    // A motion effect over a clip with source start 11: the clip's StartTime
    // already is the first media frame the effect reads, whatever its speed.
    auto startWith = [](std::optional<std::pair<std::int64_t, std::int64_t>> ratio) {
        DocumentBuilder b;
        // The media runs at 25, the same as the default rate of flatten(), so no rate conversion
        // can change the 11 and hide or imitate an effect of the speed.
        b.fileSource("S", mobID(1), "file:///Volumes/V/a.mov", {{25, 1}});
        const std::string group = b.add("/", "OG", AAFClassIDs::operationGroup);
        b.setInt64(group, AAFPropertyPID::length, 10);
        Bytes definition(AAFClassIDs::motionEffect.bytes.begin(), AAFClassIDs::motionEffect.bytes.end());
        b.set(group, AAFPropertyPID::operationDefinition, definition);
        const std::string clip = b.input(group, AAFClassIDs::sourceClip, picture, 10);
        b.clipRefersTo(clip, mobID(1), 11, std::nullopt);
        if (ratio) {
            // The motion effect's SpeedRatio parameter.
            const std::string parameter =
                b.element(group, AAFPropertyPID::parameters, "Parameters", AAFClassIDs::constantValue);
            const AAFAuid speedRatio = AAFAuid::fromHex("809a5572d724d3118a500050040ef7d2");
            b.set(parameter, AAFPropertyPID::parameterDefinition,
                  Bytes(speedRatio.bytes.begin(), speedRatio.bytes.end()));
            b.set(parameter, AAFPropertyPID::constantValue,
                  indirect(mobgraphtest::rational(ratio->first, ratio->second)));
        }
        const auto segments = flatten(b, group, 0, true).segments;
        EXPECT_EQ(segments.at(0).effectName, "Motion");  // the dictionary names no effect here
        return segments.at(0).sourceStartFrames;
    };
    // Scaling the start by the speed would give 22 for 2/1 and about 5 for 1/2. The last call has
    // no SpeedRatio parameter at all.
    EXPECT_EQ(startWith({{2, 1}}), 11);
    EXPECT_EQ(startWith({{1, 2}}), 11);
    EXPECT_EQ(startWith(std::nullopt), 11);
}

TEST(MobGraphFlatten, TransitionsOverlapTheirNeighbours) {
    // [Filler 10, SourceClip 20, Transition 5 CutPoint 2, SourceClip 15]:
    // the transition cuts at 27, and the second clip starts 2 frames in.
    DocumentBuilder b;
    const std::string sequence = b.add("/", "Seq", AAFClassIDs::sequence);
    b.filler(sequence, 10);
    b.sourceClip(sequence, 20, std::nullopt, 0);
    b.transition(sequence, 5, 2);
    b.sourceClip(sequence, 15, std::nullopt, 0);
    // The first clip would end at 30. The transition pulls the rest back by 5 to 25 and cuts 2
    // frames later, at 27, so the first clip keeps 17 of its 20 frames. The second starts at 25,
    // loses the 2 frames before the cut and ends at 25 + 15 = 40.
    const auto f = flatten(b, sequence);
    EXPECT_EQ(layout(f.segments), (std::vector<std::string>{"gap 0+10", "clip 10+17@0", "clip 27+13@2"}));
    EXPECT_EQ(f.position, 40);

    // Each component is a letter, T for transition, C for clip or F for filler, with its length
    // and CutPoint. An empty CutPoint leaves the property out. For C and F the second number is
    // ignored, and clips start at source frame 0.
    struct Case {
        const char* name;
        std::vector<std::pair<char, std::pair<std::int64_t, std::optional<std::int64_t>>>> components;
        std::vector<std::string> layout;
        std::int32_t end;
    };
    // An overlap cannot reach back before the sequence's start: a transition of 8 after 3 frames
    // begins at 0 and cuts at 1. In the case with a short component after it, the transition
    // begins at 2 and cuts at 10, but the clip of 3 ends at 5. It stays as an empty clip at 10,
    // and the position 5 lies before it. The CutPoint of 2^40 has to be limited before it is
    // narrowed: its low 32 bits are 0, which would cut at the transition's start.
    const std::vector<Case> cases{
        {"first, last and adjacent transitions take no time",
         {{'T', {5, 2}}, {'C', {10, 0}}, {'T', {4, 2}}, {'T', {4, 2}}, {'C', {10, 0}}, {'T', {5, 2}}},
         {"clip 0+10@0", "clip 10+10@0"},
         20},
        {"no CutPoint cuts at the transition's end",
         {{'C', {10, 0}}, {'T', {4, {}}}, {'C', {10, 0}}},
         {"clip 0+10@0", "clip 10+6@4"},
         16},
        {"CutPoint below 0 cuts at its start",
         {{'C', {10, 0}}, {'T', {4, -5}}, {'C', {10, 0}}},
         {"clip 0+6@0", "clip 6+10@0"},
         16},
        {"CutPoint past the length cuts at its end",
         {{'C', {10, 0}}, {'T', {4, std::int64_t{1} << 40}}, {'C', {10, 0}}},
         {"clip 0+10@0", "clip 10+6@4"},
         16},
        {"a gap left empty goes", {{'F', {4, 0}}, {'T', {4, 0}}, {'C', {10, 0}}}, {"clip 0+10@0"}, 10},
        {"longer than the frames before it",
         {{'C', {3, 0}}, {'T', {8, 1}}, {'C', {10, 0}}},
         {"clip 0+1@0", "clip 1+9@1"},
         10},
        {"longer than the component after it",
         {{'C', {10, 0}}, {'T', {8, 8}}, {'C', {3, 0}}},
         {"clip 0+10@0", "clip 10+0@8"},
         5},
        {"a negative length counts as none",
         {{'C', {10, 0}}, {'T', {-4, 2}}, {'C', {10, 0}}},
         {"clip 0+10@0", "clip 10+10@0"},
         20},
    };
    for (const Case& c : cases) {
        // Each case gets its own document, so its positions count from 0 and no component of an
        // earlier case is left in the sequence.
        DocumentBuilder d;
        const std::string seq = d.add("/", "Seq", AAFClassIDs::sequence);
        for (const auto& [kind, values] : c.components) {
            if (kind == 'T') d.transition(seq, values.first, values.second);
            if (kind == 'C') d.sourceClip(seq, values.first, std::nullopt, 0);
            if (kind == 'F') d.filler(seq, values.first);
        }
        const auto result = flatten(d, seq);
        // The case name goes into the failure message, since the cases share these two checks.
        EXPECT_EQ(layout(result.segments), c.layout) << c.name;
        EXPECT_EQ(result.position, c.end) << c.name;
    }
}

// A composition "Cut" with a picture track whose sequence holds a clip of 20,
// a transition of 6 cutting at 2, and a clip of 15 with StartTime 10; the
// clips name a master whose media runs at 50 while the track runs at 25.
struct CutWithTransition {
    DocumentBuilder b;
    // Paths the tests need later, filled in by the constructor. `second` is the clip after the
    // transition, the one that loses frames at its head.
    std::string composition, slot, sequence, second;
    CutWithTransition() {
        b.fileSource("S", mobID(1), "file:///Volumes/V/s.mov", {{50, 1}});
        b.masterOf("M", mobID(2), mobID(1));
        composition = b.composition("Cut", mobID(3));
        slot = b.slot(composition, 1);
        // The track's timeline starts at 10 and not at 0, so its segments are shifted by 10
        // against the positions inside the sequence.
        b.setInt64(slot, AAFPropertyPID::origin, 10);
        // 29 is what the components come to: 20 - 6 + 15.
        sequence = b.segment(slot, AAFClassIDs::sequence, picture, 29);
        b.sourceClip(sequence, 20, mobID(2), 0, 1);
        b.transition(sequence, 6, 2);
        second = b.sourceClip(sequence, 15, mobID(2), 10, 1);
    }
};

TEST(MobGraphFlatten, CutClipsResolveAsTheyFlatten) {
    CutWithTransition f;
    AAFMobGraph graph(f.b.doc());
    const auto skeleton = graph.resolveTrack(f.composition, 0, false);
    // From the Origin 10 the first clip would end at 30. The transition begins at 24 and cuts at
    // 26, which leaves 16 frames. The second clip keeps 13 of its 15, and its start goes from 10
    // to 12. It ends at 39, the Origin plus 29.
    EXPECT_EQ(layout(skeleton.segments), (std::vector<std::string>{"clip 10+16@0", "clip 26+13@12"}));
    const auto resolved = graph.resolveTrack(f.composition, 0, true);
    // The head cut of 2 frames at 25 is 4 frames of the media at 50.
    EXPECT_EQ(layout(resolved.segments), (std::vector<std::string>{"clip 10+16@0", "clip 26+13@24"}));
    // Resolving one segment later must give the same as resolving the whole track at once. The
    // segment carries its cut start of 12 for that; the clip object in the document still says 10,
    // which would give 20 and not 24.
    EXPECT_EQ(graph.enrichSegment(skeleton.segments[1], 25.0), resolved.segments[1]);
    EXPECT_EQ(graph.enrichSegment(skeleton.segments[0], 25.0), resolved.segments[0]);
}

TEST(MobGraphFlatten, ACancelTestEndsTheWorkWherever) {
    CutWithTransition f;
    // Takes the graph through listing a track, resolving one segment and resolving the whole
    // track, so the cancel test is asked in all the work these do.
    const auto run = [&](AAFMobGraph& graph) {
        const auto skeleton = graph.resolveTrack(f.composition, 0, false);
        graph.enrichSegment(skeleton.segments[1], 25.0);
        return graph.resolveTrack(f.composition, 0, true);
    };
    int asked = 0;
    {
        AAFMobGraph graph(f.b.doc());
        // Counts the questions and declines each time. The result must equal that of a graph
        // without a cancel test, so asking has no effect on the work.
        graph.setCancelTest([&] { return ++asked, false; });
        AAFMobGraph plain(f.b.doc());
        EXPECT_EQ(run(graph), run(plain));
    }
    // An ASSERT, because the loop below derives its stopping points from this count and means
    // little when there are few questions.
    ASSERT_GT(asked, 10);
    for (const int after : {0, 1, asked / 2, asked - 1}) {
        SCOPED_TRACE(after);
        AAFMobGraph graph(f.b.doc());
        int left = after;
        // Lets `after` questions pass and cancels at the next. With 1, the first question sees 1
        // and goes on, the second sees 0 and cancels. With asked - 1 the cancel falls on the very
        // last question of the run.
        graph.setCancelTest([&] { return left-- <= 0; });
        try {
            run(graph);
            ADD_FAILURE() << "not cancelled";
        } catch (const AAFError& error) {
            EXPECT_EQ(error.errorCase(), AAFError::Case::cancelled);
        }
    }
}

TEST(MobGraphTracks, ListingNamesAndKinds) {
    DocumentBuilder b;
    const std::string composition = b.composition("C", mobID(1));
    b.clipSlot(composition, 1, picture, 10, std::nullopt);
    b.clipSlot(composition, 2, sound, 10, std::nullopt);
    b.segment(b.slot(composition, 3), AAFClassIDs::timecode, AAFClassIDs::topLevelUsage, 10);
    // This segment is a picture sequence like others here, so it is the event slot's class that
    // keeps it out of the list.
    b.segment(b.slot(composition, 4, 25, 1, AAFClassIDs::eventMobSlot), AAFClassIDs::sequence, picture, std::nullopt);
    b.clipSlot(composition, 5, sound, 10, std::nullopt);
    const std::string nested = b.segment(b.slot(composition, 6), AAFClassIDs::nestedScope, picture, 10);
    // Each slot of the scope becomes a track of its own, three tracks from one mob slot. Their
    // sequences are empty, hence "0 segs".
    for (int i = 0; i < 3; ++i) b.scopeSlot(nested, AAFClassIDs::sequence, picture, 10);
    const std::string bare = b.segment(b.slot(composition, 7), AAFClassIDs::nestedScope, picture, 4);
    AAFMobGraph graph(b.doc());
    const auto tracks = graph.listTracks(composition);
    std::vector<std::string> titles;
    // The index runs over all listed tracks, while the V and A numbers count each kind apart. The
    // timecode and event slots use up neither, so the next sound slot is A2 at index 2.
    for (const auto& t : tracks) titles.push_back(std::to_string(t.index) + " " + t.title());
    EXPECT_EQ(titles, (std::vector<std::string>{"0 V1 \u00B7 Video \u00B7 1 seg", "1 A1 \u00B7 Audio \u00B7 1 seg",
                                                "2 A2 \u00B7 Audio \u00B7 1 seg", "3 V2 \u00B7 Video \u00B7 0 segs",
                                                "4 V3 \u00B7 Video \u00B7 0 segs", "5 V4 \u00B7 Video \u00B7 0 segs",
                                                "6 V5 \u00B7 Video \u00B7 1 seg"}));
    // Tracks from one scope share the slot path and differ in the segment path, which leads to the
    // sequence inside the scope. A scope without slots is listed once, under its own path.
    EXPECT_EQ(tracks[3].slotPath, tracks[5].slotPath);
    EXPECT_EQ(tracks[4].segmentPath, b.at(nested).childPaths[1]);
    EXPECT_EQ(tracks[6].segmentPath, bare);

    // With true the first sound track is chosen, with false the first picture track. Asking for
    // sound among picture tracks falls back to the first of them, and an empty list gives no
    // index.
    EXPECT_EQ(AAFMobGraph::defaultTrackIndex(tracks, true), 1);
    EXPECT_EQ(AAFMobGraph::defaultTrackIndex(tracks, false), 0);
    EXPECT_EQ(AAFMobGraph::defaultTrackIndex({tracks[0], tracks[3]}, true), 0);
    EXPECT_EQ(AAFMobGraph::defaultTrackIndex({}, false), std::nullopt);

    // One path leads nowhere, the other to a child of the composition, which exists but is no
    // composition. Both are reported as not found.
    for (const std::string& wrong : {std::string("/nothing"), std::string(b.at(composition).childPaths[0])}) {
        try {
            graph.listTracks(wrong);
            ADD_FAILURE() << wrong;
        } catch (const AAFError& error) {
            EXPECT_EQ(error, AAFError::objectNotFound(wrong));
        }
    }
}

TEST(MobGraphTracks, ResolutionAndItsErrors) {
    CutWithTransition f;
    AAFMobGraph graph(f.b.doc());
    const auto track = graph.resolveTrack(f.composition, 0, false);
    EXPECT_EQ(track.compositionPath, f.composition);
    EXPECT_EQ(track.trackIndex, 0);
    EXPECT_EQ(track.slotPath, f.slot);
    EXPECT_EQ(track.segmentPath, f.sequence);
    EXPECT_EQ(track.mediaKindLabel, "Video");
    EXPECT_EQ(track.editFps, 25.0);
    EXPECT_EQ(track.segments.front().timelineStart, 10);  // the slot's Origin
    // The composition holds no timecode, so there is no timing to report.
    EXPECT_EQ(track.timing, std::nullopt);
    // Sound is asked for, but the composition has one picture track, and that is what comes back.
    EXPECT_EQ(graph.resolveFirstTrack(f.composition, true, false), track);

    // The values on either side of the single valid index, 0.
    for (std::int64_t index : {-1, 1}) {
        try {
            graph.resolveTrack(f.composition, index, false);
            ADD_FAILURE() << index;
        } catch (const AAFError& error) {
            EXPECT_EQ(error, AAFError::corruptProperties("track index " + std::to_string(index) + " out of range"));
        }
    }
    DocumentBuilder empty;
    const std::string none = empty.composition("None", mobID(1));
    AAFMobGraph emptyGraph(empty.doc());
    // A composition without slots has no track to fall back to, so this is an error and not an
    // empty result.
    try {
        emptyGraph.resolveFirstTrack(none, false, false);
        ADD_FAILURE();
    } catch (const AAFError& error) {
        EXPECT_EQ(error, AAFError::noTracks());
        EXPECT_EQ(std::string(error.what()), "No picture or sound tracks in this composition");
    }

    // Taken by its own path, the clip knows no track around it. It has no composition or slot, its
    // rate is 24, and the transition beside it does not count: it starts at 0 with all 15 frames
    // from 10, not 13 from 12.
    const auto lone = graph.resolveSegmentPath(f.second, "Video", false);
    EXPECT_EQ(lone.compositionPath, std::nullopt);
    EXPECT_EQ(lone.slotPath, std::nullopt);
    EXPECT_EQ(lone.mediaKindLabel, "Video");
    EXPECT_EQ(lone.editFps, 24.0);
    EXPECT_EQ(layout(lone.segments), std::vector<std::string>{"clip 0+15@10"});
}

TEST(MobGraphTracks, EnrichingOneSegment) {
    CutWithTransition f;
    AAFMobGraph graph(f.b.doc());
    AAFMobGraph::Segment gap;
    // The path leads to no object. The gap must come back unchanged, without an error for the
    // path.
    gap.atomPath = "/anything";
    EXPECT_EQ(graph.enrichSegment(gap, 25.0), gap);

    DocumentBuilder b;
    const std::string filler = b.add("/", "F", AAFClassIDs::filler);
    AAFMobGraph fillerGraph(b.doc());
    // A segment that claims to be a clip while its path leads to a Filler. The mismatch is told in
    // the segment and not thrown: the old notes stay, one is added, and the status becomes fail.
    // It counts as resolved all the same.
    AAFMobGraph::Segment notAClip;
    notAClip.kind = Kind::clip;
    notAClip.atomPath = filler;
    notAClip.notes = {"kept"};
    const auto failed = fillerGraph.enrichSegment(notAClip, 25.0);
    EXPECT_EQ(failed.notes, (std::vector<std::string>{"kept", "not a SourceClip"}));
    EXPECT_EQ(failed.status, AAFMobGraph::SegmentStatus::fail);
    EXPECT_TRUE(failed.mediaResolved);
}

TEST(MobGraphTracks, CompositionTimingAndDrop) {
    // The flag is accepted in one, two or four bytes, and a 1 in any place tried there sets it. A
    // 1 in the fifth byte does not, and an empty value is false.
    const std::vector<std::pair<Bytes, bool>> drops{
        {{1}, true},     {{0}, false},     {{0, 1}, true},           {{0, 0, 0}, false},
        {le32(1), true}, {le32(0), false}, {{0, 0, 0, 0, 1}, false}, {{}, false},
    };
    for (const auto& [drop, expected] : drops) {
        DocumentBuilder b;
        const std::string composition = b.composition("C", mobID(1));
        b.clipSlot(composition, 1, picture, 10, std::nullopt);
        // The timecode sits in a slot with its own rate of 30000/1001. The expected fps shows that
        // this slot's rate is used and not that of the picture slot.
        const std::string slot = b.slot(composition, 2, 30000, 1001);
        // The negative length is reported as 0 frames below.
        const std::string timecode = b.segment(slot, AAFClassIDs::timecode, AAFClassIDs::topLevelUsage, -3);
        b.setInt64(timecode, AAFPropertyPID::timecodeStart, 539460);
        b.set(timecode, AAFPropertyPID::drop, drop);
        AAFMobGraph graph(b.doc());
        const auto timing = graph.compositionTiming(composition);
        ASSERT_TRUE(timing);
        EXPECT_EQ(timing->dropFrame, expected) << ::testing::PrintToString(drop);
        EXPECT_EQ(timing->timecodePath, timecode);
        EXPECT_DOUBLE_EQ(timing->fps, 30000.0 / 1001.0);
        // The stored start comes back unchanged, whether the drop flag is set or not.
        EXPECT_EQ(timing->startFrames, 539460);
        EXPECT_EQ(timing->lengthFrames, 0);
    }
    DocumentBuilder b;
    const std::string composition = b.composition("C", mobID(1));
    b.clipSlot(composition, 1, picture, 10, std::nullopt);
    AAFMobGraph graph(b.doc());
    // Without a timecode the answer is empty; no start or rate is made up.
    EXPECT_EQ(graph.compositionTiming(composition), std::nullopt);
}

}  // namespace
}  // namespace tovrin::aaf
