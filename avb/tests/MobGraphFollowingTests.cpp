// Following a clip to its master and source start, and resolving one clip.
#include <gtest/gtest.h>

#include <functional>

#include "MobGraphTestSupport.hpp"
#include "avb/AVBMobID.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using Graph = AVBMobGraph;
using Status = Graph::SegmentStatus;

// A master with a picture source under it; gives the master's index.
std::uint32_t masterWithSource(MobBin& bin, Words master, Words source, std::string name = "Master") {
    // Adds five chunks in a fixed order: file, source mob, descriptor, clip, master. The source is
    // therefore at the master's index minus 3 and the master's clip at minus 1, and the
    // ClipLookups tests count on those distances, so adding or reordering chunks here breaks them.
    const auto file = bin.add("FILE", M({{"path_utf8", S("/media/" + name + ".mov")}}));
    auto sourceMob = bin.mob(3, source, {}, name + " source");
    const auto mdes = bin.add("MDES", M({{"locator", R(file)}}));
    bin.at(sourceMob).set("descriptor", R(mdes));
    // The clip is an argument of the call, so it is added before the master and takes the index
    // just below it. The name is moved only here, after the path and the source's name have been
    // built from it.
    return bin.mob(2, master, {Track(bin.clip(1000, 0, source), 1)}, std::move(name));
}

// Covers how a row is picked (by track id, first picture row, first row of any kind) and where the
// walk ends when no master can be reached.
TEST(FollowToMaster, TracksCompositionsAndCompanions) {
    MobBin bin;
    const Words m1{0x1, 1}, m2{0x2, 2};
    const auto master1 = masterWithSource(bin, m1, Words{0x11, 1}, "One");
    const auto master2 = masterWithSource(bin, m2, Words{0x12, 2}, "Two");
    // A composition whose rows 1 and 2 lead to the two masters.
    const auto row1 = bin.clip(10, 0, m1, std::nullopt, 2);
    // The last argument is the media kind. Row 1's clip is kind 2 and this one kind 1, which is
    // what decides the choice when no track id is given.
    const auto row2 = bin.clip(10, 0, m2, std::nullopt, 1);
    const Words compWords{0x30, 3};
    const auto comp = bin.mob(1, compWords, {Track(row1, 1), Track(row2, 2)}, "Comp");
    // A composition whose only track leads back to itself, and one that leads to a source.
    const Words selfWords{0x40, 4};
    auto self = bin.mob(1, selfWords, {});
    // The clip carries the MobID of the composition that holds it, so a walk without a guard would
    // go round forever.
    bin.at(self).set("tracks", Rows({Track(bin.clip(5, 0, selfWords), 1)}));
    const Words toSourceWords{0x50, 5};
    const auto toSource = bin.mob(1, toSourceWords, {Track(bin.clip(5, 0, Words{0x11, 1}), 1)}, "Sourced");
    const auto doc = bin.document();
    Graph graph(*doc);
    graph.buildIndex();

    // Starting on a master ends at once with a single hop; the track id plays no part.
    const auto direct = graph.followToMaster(master1, 1, 0);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->first, master1);
    EXPECT_EQ(direct->second, (std::vector<Graph::Hop>{{0, "MasterMob", std::nullopt, master1, "One"}}));

    const auto byTrack = graph.followToMaster(comp, 2, 0);
    ASSERT_TRUE(byTrack);
    EXPECT_EQ(byTrack->first, master2);
    // The labels show the path: the chosen row, its clip, the index lookup of the clip's MobID,
    // then the master.
    EXPECT_EQ(hopLabels(byTrack->second), (std::vector<std::string>{"track_id", "SCLP", "indexed", "MasterMob"}));
    EXPECT_EQ(byTrack->second[0].detail, "SCLP.track_id=2 \u2192 tracks[index=2]");
    EXPECT_EQ(byTrack->second[3].step, 3);

    // Without a track id the first picture row is used, so row 1 is passed over although it comes
    // first.
    const auto firstPicture = graph.followToMaster(comp, std::nullopt, 0);
    ASSERT_TRUE(firstPicture);
    EXPECT_EQ(firstPicture->first, master2);  // row 1's clip is sound
    EXPECT_EQ(firstPicture->second[0].detail, "first picture track.index=2");

    // The walk comes back to where it began and gives up: the composition itself is the result,
    // with one hop that says no master was found and nothing of the failed detour.
    const auto itself = graph.followToMaster(self, std::nullopt, 0);
    ASSERT_TRUE(itself);
    EXPECT_EQ(itself->first, self);
    EXPECT_EQ(itself->second,
              (std::vector<Graph::Hop>{{0, "Comp", std::nullopt, self, "Comp (no Master under tracks)"}}));
    // A source mob does not count as a master, so the last hop falls back to the composition,
    // described by its name.
    const auto sourced = graph.followToMaster(toSource, std::nullopt, 0);
    EXPECT_EQ(sourced->second.back().label, "Comp");
    EXPECT_EQ(sourced->second.back().detail, "Sourced");

    // A separate bin, because the fallback to a row of any kind is taken only when the composition
    // has no picture row.
    MobBin anyBin;
    const auto m = masterWithSource(anyBin, m1, Words{0x11, 1});
    const auto sound = anyBin.mob(1, compWords, {Track(anyBin.clip(10, 0, m1, std::nullopt, 2), 7)});
    const auto anyDoc = anyBin.document();
    Graph anyGraph(*anyDoc);
    anyGraph.buildIndex();
    const auto any = anyGraph.followToMaster(sound, std::nullopt, 0);
    EXPECT_EQ(any->first, m);
    EXPECT_EQ(any->second[0].detail, "first any track.index=7");
}

// Seven compositions stacked on a master are more than the walk will descend, so it has to stop on
// a composition and not reach the master.
TEST(FollowToMaster, ChainOfSevenCompositions) {
    MobBin bin;
    std::uint32_t below = masterWithSource(bin, Words{0x1, 1}, Words{0x2, 2});
    // Clips name their target by words and not by index, so each round must hand its own words on
    // to the next one.
    Words belowWords{0x1, 1};
    std::vector<std::uint32_t> chain;
    for (std::uint32_t n = 0; n < 7; ++n) {
        // Different words for each composition keep them apart in the index; shared words would
        // make one stand in for another.
        const Words words{0x100 + n, n};
        below = bin.mob(1, words, {Track(bin.clip(10, 0, belowWords), 1)}, "C" + std::to_string(n));
        belowWords = words;
        chain.push_back(below);
    }
    const auto doc = bin.document();
    Graph graph(*doc);
    graph.buildIndex();
    const auto followed = graph.followToMaster(chain.back(), std::nullopt, 0);
    ASSERT_TRUE(followed);
    // C6 is at depth 0, C5 at 1, and so on to C1 at 5. C0 and the master below it are not reached,
    // and C1 is returned as the nearest composition.
    EXPECT_EQ(followed->first, chain[1]);  // at depth 5: its clip's mob would be at depth 6
    // The expected step is the list's size minus one, so the hops gathered on the way down stay
    // numbered in sequence.
    EXPECT_EQ(followed->second.back(), (Graph::Hop{static_cast<std::int64_t>(followed->second.size() - 1), "Comp",
                                                   std::nullopt, chain[1], "C1"}));
}

TEST(StartThroughComponent, SequencesSelectorsAndTransitions) {
    MobBin bin;
    const auto master = masterWithSource(bin, Words{0x1, 1}, Words{0x2, 2});
    const Words masterWords{0x1, 1};
    // The Part's example: a subclip whose sequence holds a filler and a clip.
    const auto inner = bin.clip(100, 500, masterWords);
    const Words subWords{0x3, 3};
    bin.mob(1, subWords, {Track(bin.sequence({bin.fill(20), inner}), 1)}, "subclip");
    // Enters the subclip at frame 10, which falls inside its 20-frame filler.
    const auto outer = bin.clip(50, 10, subWords, 1);

    // The 0-frame clip and the 40-frame clip both begin at frame 30, which makes that position
    // ambiguous unless the first one wins.
    const auto zeroLength = bin.sequence({bin.fill(30), bin.clip(0, 7, std::nullopt), bin.clip(40, 100, std::nullopt)});
    const auto twoClips = bin.sequence({bin.clip(10, 0, std::nullopt), bin.clip(10, 1000, std::nullopt)});
    // The selected row is 3, but the only rows there are carry the track ids of their position in
    // the list, so nothing can be followed.
    const auto selector =
        bin.add("SLCT", M({{"selected", I(3)}, {"tracks", Rows({Track(twoClips), Track(twoClips)})}}));
    // The second clip begins at 71 - 48 = 23 and the cut lies 24 frames later, at 47.
    const auto dissolve =
        bin.sequence({bin.clip(71, 0, std::nullopt), bin.transition(48, 24), bin.clip(71, 14, std::nullopt)});
    const auto doc = bin.document();
    Graph graph(*doc);
    graph.buildIndex();

    // The master's clip starts at frame 0 of its source, so the position passes through unchanged.
    EXPECT_EQ(graph.followMasterTracks(master, 1, 33, 0), 33);
    // Position 10 lies in the filler, which has no source, so the start of the clip after it is
    // used: 500, and not 500 plus or minus some offset.
    EXPECT_EQ(graph.resolveSegment(doc->chunk(outer), 1, 0).sourceStartFrames, 500);
    // Gives the 0-frame clip's start, 7, and not the 100 of the longer clip that begins on the
    // same frame.
    EXPECT_EQ(graph.startThroughComponent(zeroLength, 30, 0), 7);   // the 0-frame clip at 30
    // The sequence is 20 frames long, so 50 is past its end and is held to the last frame: 1000 +
    // 10 - 1 = 1009.
    EXPECT_EQ(graph.startThroughComponent(twoClips, 50, 0), 1009);  // last frame of the last clip
    // With no row to follow, the position comes back as it was given.
    EXPECT_EQ(graph.startThroughComponent(selector, 12, 0), 12);    // no row 3
    // Frame 50 is past the cut, so the second clip is used: 50 - 23 = 27 frames in, and 14 + 27 =
    // 41.
    EXPECT_EQ(graph.startThroughComponent(dissolve, 50, 0), 41);    // window 47…94, entered at 27
    // Frame 40 is inside the overlap but before the cut at 47, so the first clip still decides.
    EXPECT_EQ(graph.startThroughComponent(dissolve, 40, 0), 40);    // window 0…47
}

// Three compositions share one MobID and differ in usage code, so the result shows which of them a
// group (code 4) is followed through.
TEST(FollowMasterTracks, GroupCompositionFollowsItsCompanion) {
    MobBin bin;
    const Words shared{0x70, 7};
    const auto ofCompanion = bin.clip(10, 300, std::nullopt);
    const auto ofOther = bin.clip(10, 900, std::nullopt);
    auto group = bin.mob(1, shared, {Track(bin.clip(10, 100, std::nullopt), 1)});
    bin.at(group).set("usage_code", I(4));
    auto companion = bin.mob(1, shared, {Track(ofCompanion, 1)});
    bin.at(companion).set("usage_code", I(5));
    auto other = bin.mob(1, shared, {Track(ofOther, 1)});
    bin.at(other).set("usage_code", I(0));
    const auto doc = bin.document();
    Graph graph(*doc);
    graph.buildIndex();
    // The mob of usage code 5 is a peer of the group; the one of code 0 is not, though its MobID
    // is the same.
    EXPECT_EQ(graph.compositionPeers(keyOf(shared), group), (std::vector<std::uint32_t>{companion}));
    // 300 + 5 through the companion's clip. The group's own clip would give 105 and the other
    // composition's 905.
    EXPECT_EQ(graph.followMasterTracks(group, std::nullopt, 5, 0), 305);
}

// The Part's example: clip 40 names master 12 ("Interview A"), source 7 under it.
TEST(ResolveSegment, WorkedExample) {
    // The filler chunks pad the bin so that the source, the master and the clip land on indices 7,
    // 12 and 40, which the expected hops below state as plain numbers.
    MobBin bin;
    while (bin.size() < 3) bin.add("ZZZZ");
    const auto file = bin.add("FILE", M({{"path_utf8", S("/media/interview.mov")}}));
    const auto mdes = bin.add("MDES", M({{"locator", R(file)}}));
    const Words sourceWords{0x77, 0x77};
    while (bin.size() < 6) bin.add("ZZZZ");
    auto source = bin.mob(3, sourceWords, {}, "Interview A.src");
    bin.at(source).set("descriptor", R(mdes));
    ASSERT_EQ(source, 7u);
    // Has to be made before the padding up to 11. Made inside the mob call, it would take index 12
    // itself and push the master to 13.
    const auto sourceClip = bin.clip(1000, 0, sourceWords);
    while (bin.size() < 11) bin.add("ZZZZ");
    const auto master = bin.mob(2, Words{0xABCD, 0x1234}, {Track(sourceClip, 1)}, "Interview A");
    // Stops here if the numbering has shifted, instead of failing in every hop below.
    ASSERT_EQ(master, 12u);
    while (bin.size() < 39) bin.add("ZZZZ");
    const auto clip = bin.clip(100, 20, Words{0xABCD, 0x1234}, 1);
    ASSERT_EQ(clip, 40u);
    const auto doc = bin.document();
    Graph graph(*doc);
    graph.buildIndex();
    const auto segment = graph.resolveSegment(doc->chunk(clip), 1, 0);
    // Fatal, because the first five hops are read by position. Hops after those are checked only
    // for their numbering.
    ASSERT_GE(segment.hops.size(), 5u);
    EXPECT_EQ(segment.hops[0], (Graph::Hop{0, "SCLP", std::nullopt, 40, "len=100 start=20 track_id=1"}));
    // The key is the two words as eight hex digits each, padded with zeros and joined by a hyphen.
    EXPECT_EQ(segment.hops[1], (Graph::Hop{1, "mobKey", 40, std::nullopt, "0000ABCD-00001234"}));
    // From here the hop names both ends: clip 40 as the origin and chunk 12 as what the index gave
    // for its key.
    EXPECT_EQ(segment.hops[2], (Graph::Hop{2, "indexed", 40, 12, "CMPO"}));
    EXPECT_EQ(segment.hops[3], (Graph::Hop{3, "MasterMob", std::nullopt, 12, "Interview A"}));
    EXPECT_EQ(segment.hops[4], (Graph::Hop{4, "SourceMob", std::nullopt, 7, "type=3 key=00000077-00000077"}));
    for (std::size_t i = 0; i < segment.hops.size(); ++i) EXPECT_EQ(segment.hops[i].step, static_cast<std::int64_t>(i));
    EXPECT_EQ(segment.notes.front(), "followed SCLP.track_id=1 on Group/Comp tracks");
    EXPECT_EQ(segment.name, "Interview A");
    EXPECT_EQ(segment.masterIndex, 12u);
    EXPECT_EQ(segment.sourceIndex, 7u);
    EXPECT_EQ(segment.mediaPath, "/media/interview.mov");
    EXPECT_EQ(segment.mediaDurationFrames, std::nullopt);  // the master has no "length"
    EXPECT_EQ(segment.status, Status::ok);
}

// Each case builds its own small bin and states the hops, notes and status that one way of
// resolving, or failing to resolve, must give.
TEST(ResolveSegment, Roads) {
    struct Case {
        const char* label;
        std::function<std::uint32_t(MobBin&)> build;  // gives the clip
        std::vector<std::string> hops;
        std::vector<std::string> notes;  // the whole list, or its ends (see `ends`)
        Status status;
        bool ends = false;  // `notes` holds the first and the last note only
    };
    // The lambdas in the table capture these words by reference, so the words have to be declared
    // in this function and before the table.
    const Words words{0xA1, 0xA2};
    const std::vector<Case> cases = {
        {"no MobID", [](MobBin& b) { return b.clip(-12, 5, std::nullopt); }, {"SCLP"}, {"no MobID key"}, Status::fail},
        {"key not indexed",
         [&](MobBin& b) { return b.clip(5, 0, words); },
         {"SCLP", "mobKey"},
         {"mobKey not in index"},
         Status::fail},
        {"only a media-file link carries the key",
         [&](MobBin& b) {
             // The MSML chunk puts the key in the index without being a mob, so the lookup
             // succeeds and the step after it fails.
             AVBPropertyMap link = M({});
             setWords(link, words);
             b.add("MSML", link);
             return b.clip(5, 0, words);
         },
         {"SCLP", "mobKey", "indexed"},
         {"MasterMob resolve failed"},
         Status::fail},
        {"a master named directly, with a track id",
         [&](MobBin& b) {
             masterWithSource(b, words, Words{0xB, 0xB});
             return b.clip(5, 0, words, 1);
         },
         {"SCLP", "mobKey", "indexed", "MasterMob", "SourceMob", "descriptor", "path"},
         {"followed SCLP.track_id=1 on Group/Comp tracks", "File Package UMID from SourceMob"},
         Status::ok},
        {"a source named directly",
         [&](MobBin& b) {
             // The source has no descriptor and so no path to a file, but its own MobID still
             // gives a file UMID, which makes this a warning and not a failure.
             b.mob(3, words, {}, "Direct");
             return b.clip(5, 0, words);
         },
         {"SCLP", "mobKey", "indexed", "SourceMob"},
         {"no descriptor", "File Package UMID from SourceMob", "MSML-only (Relink)"},
         Status::warn},
        {"a master without a material UMID",
         [&](MobBin& b) {
             // With the hi and lo words gone, master and clip can be matched only by the same
             // mob_id text. The file is still found through the source, yet the missing material
             // UMID lowers the status to warn.
             const auto master = masterWithSource(b, Words{0xC, 0xC}, Words{0xD, 0xD});
             b.at(master).erase("mob_id_hi");
             b.at(master).erase("mob_id_lo");
             b.at(master).set("mob_id", S("plain master"));
             // Made without words, so the text set on the next line is the clip's only key.
             auto clip = b.clip(5, 0, std::nullopt);
             b.at(clip).set("mob_id", S("plain master"));
             return clip;
         },
         {"SCLP", "mobKey", "indexed", "MasterMob", "SourceMob", "descriptor", "path"},
         {"File Package UMID from SourceMob", "no Material UMID"},
         Status::warn},
        {"a master with nothing under it",
         [&](MobBin& b) {
             b.mob(2, words, {}, "Empty");
             return b.clip(5, 0, words);
         },
         {"SCLP", "mobKey", "indexed", "MasterMob"},
         {"no path / no File UMID"},
         Status::warn},
        {"a master whose clips lead to a link with a UMID",
         [&](MobBin& b) {
             // The master's clip leads to an MSML chunk, not a source mob: its UMID is enough for
             // a relink note, but no SourceMob hop is added.
             AVBPropertyMap link = M({});
             setWords(link, Words{0xE, 0xE});
             b.add("MSML", link);
             b.mob(2, words, {Track(b.clip(5, 0, Words{0xE, 0xE}), 1)}, "Linked");
             return b.clip(5, 0, words);
         },
         {"SCLP", "mobKey", "indexed", "MasterMob"},
         {"MSML-only (Relink)"},
         Status::warn},
        {"an import path after the source's notes",
         [&](MobBin& b) {
             // The import path is stored on the master and the source below has none, so the path
             // hop and its note come after the source's. Finding this path does not lift the
             // status above warn.
             const auto attributes = b.add("ATTR", M({{"_SRCFILE", S("/import/a.mov")}}));
             b.mob(3, Words{0xF, 0xF}, {}, "Pathless");
             auto master = b.mob(2, words, {Track(b.clip(5, 0, Words{0xF, 0xF}), 1)}, "Imported");
             b.at(master).set("attributes", R(attributes));
             return b.clip(5, 0, words);
         },
         {"SCLP", "mobKey", "indexed", "MasterMob", "SourceMob", "_SRCFILE"},
         {"no descriptor", "File Package UMID from SourceMob", "MSML-only (Relink)",
          "path from Master _IMPORTSETTING._SRCFILE"},
         Status::warn},
        {"media made by Resolve, without a material UMID",
         [&](MobBin& b) {
             const auto attributes = b.add("ATTR", M({{"comment", S("Created by Resolve")}}));
             // Added as a bare chunk with just the properties listed, so it has no hi and lo words
             // and no tracks to follow.
             auto master = b.add("CMPO", M({{"mob_type_id", I(2)}, {"mob_id", S("resolve master")}}));
             b.at(master).set("attributes", R(attributes));
             auto clip = b.clip(5, 0, std::nullopt);
             b.at(clip).set("mob_id", S("resolve master"));
             return clip;
         },
         {"SCLP", "mobKey", "indexed", "MasterMob"},
         {"Davinci Resolve", "no Material UMID"},
         Status::warn,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh bin for each case, since the cases reuse the same words and would compete for
        // one key in a shared bin.
        MobBin bin;
        const auto clip = c.build(bin);
        const auto doc = bin.document();
        Graph graph(*doc);
        graph.buildIndex();
        const auto segment = graph.resolveSegment(doc->chunk(clip), 1, 100);
        EXPECT_EQ(hopLabels(segment.hops), c.hops);
        // For a case with ends set, only the first and last notes are compared and the ones
        // between them may vary.
        if (c.ends) {
            ASSERT_FALSE(segment.notes.empty());
            EXPECT_EQ(segment.notes.front(), c.notes.front());
            EXPECT_EQ(segment.notes.back(), c.notes.back());
        } else {
            EXPECT_EQ(segment.notes, c.notes);
        }
        EXPECT_EQ(segment.status, c.status);
        // The timeline start is the value passed in, untouched by how the resolving went.
        EXPECT_EQ(segment.timelineStart, 100);
        // Expected even of the cases that fail, so the flag says that resolving was carried out
        // and not that a file was found.
        EXPECT_TRUE(segment.mediaResolved);
    }
}

TEST(ResolveSegment, ClipFieldsAndSpecialForms) {
    MobBin bin;
    auto negative = bin.clip(-12, 5, std::nullopt);
    auto bigTrack = bin.clip(10, 3, std::nullopt);
    // 4000000000 is more than a signed 32-bit number can hold (2147483647), so it cannot be read
    // as a track id.
    bin.at(bigTrack).set("track_id", U(4000000000u));
    const Words compWords{0x90, 9};
    // The nested composition's clip has no MobID, so there is no master below it to reach.
    const auto comp = bin.mob(1, compWords, {Track(bin.clip(5, 0, std::nullopt), 1)}, "Nested edit");
    const auto toComp = bin.clip(10, 0, compWords);
    const Words sourceWords{0x91, 9};
    bin.mob(3, sourceWords, {}, "Direct source");
    const auto toSource = bin.clip(10, 0, sourceWords);
    const auto fill = bin.fill(3);
    const auto doc = bin.document();
    Graph graph(*doc);
    graph.buildIndex();

    const auto n = graph.resolveSegment(doc->chunk(negative), 1, 0);
    // The segment's length is held at 0 or more, while the hop's text keeps the stored -12 for
    // whoever inspects the bin.
    EXPECT_EQ(n.lengthFrames, 0);
    EXPECT_EQ(n.sourceStartFrames, 5);
    EXPECT_EQ(n.hops[0].detail, "len=-12 start=5");
    const auto big = graph.resolveSegment(doc->chunk(bigTrack), 1, 0);
    // The oversized track id is treated as absent: the text ends after the start.
    EXPECT_EQ(big.hops[0].detail, "len=10 start=3");

    const auto c = graph.resolveSegment(doc->chunk(toComp), 1, 0);
    // With no master below, the composition takes its place as masterIndex and gives the segment
    // its name.
    EXPECT_EQ(c.masterIndex, comp);
    EXPECT_EQ(c.name, "Nested edit");
    EXPECT_EQ(hopLabels(c.hops).back(), "Comp");

    const auto s = graph.resolveSegment(doc->chunk(toSource), 1, 0);
    // A clip that names a source directly has no master, so there is no material UMID, and its
    // absence is not noted as a fault.
    EXPECT_EQ(s.masterIndex, std::nullopt);
    EXPECT_EQ(s.materialUMID, std::nullopt);
    EXPECT_EQ(s.name, "Direct source");
    EXPECT_EQ(std::count(s.notes.begin(), s.notes.end(), "no Material UMID"), 0);

    const auto media = graph.clipMedia(toSource, 1, 25.0);
    EXPECT_EQ(media.name, "Direct source");
    // Equals the clip's own length of 10 frames; the source mob here has no length stored.
    EXPECT_EQ(media.durationFrames, 10);
    // A chunk of another class is refused with an error that names both classes, and an index
    // without a chunk gives a different error.
    EXPECT_EQ(test::thrownError([&] { graph.clipMedia(fill, 1, 25.0); }).text(), "Expected SCLP, got FILL");
    EXPECT_EQ(test::thrownError([&] { graph.clipMedia(999, 1, 25.0); }), AVBError::missingChunk(999));
}

TEST(ReportedSourceFps, Table) {
    struct Case {
        std::optional<double> source, composition, expected;
    };
    // A source rate is reported only when it is positive and really differs from the
    // composition's: 25.0004 against 25 is taken as equal, 29.97 against 30 is not. With no
    // composition rate to compare, a valid source rate is reported.
    const Case cases[] = {
        {25.0004, 25.0, std::nullopt}, {29.97, 30.0, 29.97},       {24.0, std::nullopt, 24.0},
        {0.0, 25.0, std::nullopt},     {-5.0, 25.0, std::nullopt}, {std::nullopt, 25.0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Graph::reportedSourceFps(c.source, c.composition), c.expected);
}

TEST(ClipLookups, SourceForKeyAndMasterOfClip) {
    MobBin bin;
    const Words masterWords{0x5, 5}, sourceWords{0x6, 6};
    const auto master = masterWithSource(bin, masterWords, sourceWords);
    const auto clip = bin.clip(5, 0, masterWords);
    const auto doc = bin.document();
    Graph graph(*doc);
    // No buildIndex call comes first, so these lookups have to work on a graph that was just
    // constructed.
    EXPECT_EQ(graph.masterIndexForClip(clip), master);
    // The helper adds the source three chunks before the master.
    EXPECT_EQ(graph.resolveSourceForKey(keyOf(sourceWords))->sourceIndex, master - 3);
    EXPECT_EQ(graph.resolveSourceForKey("missing"), std::nullopt);
    // An index without a chunk gives no result here, where clipMedia throws for the same input.
    EXPECT_EQ(graph.masterIndexForClip(9999), std::nullopt);
}

// Two files linked into one bin can give their masters, and the sources under
// them, the same hi/lo words; the whole MobID a clip stores names the one it
// plays, and the words decide only where no whole MobID tells them apart.
TEST(ClipLookups, WholeMobIDTellsApartMobsOfTheSameWords) {
    MobBin bin;
    const Words shared{0x7, 7}, sharedSource{0x8, 8};
    const auto whole = [&](std::uint32_t index, const std::string& material) {
        // Sets only the text and leaves the hi and lo words alone, so the mobs still share one key
        // and differ just in the material part.
        bin.at(index).set("mob_id", S("smpte:060A2B340101010501010D12 len:19 inst:1.2.3 material:" + material));
    };
    const auto sound = masterWithSource(bin, shared, sharedSource, "Sound");
    const auto picture = masterWithSource(bin, shared, sharedSource, "Picture");
    // Tags '1' and '2' mark the masters, and adding 4 gives their sources '5' and '6'. The
    // master's clip gets the same tag as its source, or the step from master to source would have
    // only the shared words to go by.
    for (const auto& [master, tag] : {std::pair{sound, '1'}, std::pair{picture, '2'}}) {
        whole(master, std::string(32, tag));
        whole(master - 3, std::string(32, static_cast<char>(tag + 4)));  // its source
        whole(master - 1, std::string(32, static_cast<char>(tag + 4)));  // the master's clip of that source
    }
    const auto toPicture = bin.clip(5, 0, shared);
    whole(toPicture, std::string(32, '2'));
    // Has no whole MobID, so only the shared words can decide.
    const auto byWords = bin.clip(5, 0, shared);
    const auto toNone = bin.clip(5, 0, shared);
    // Matches neither master, which must lead back to the words and not to an empty result.
    whole(toNone, std::string(32, '9'));
    const auto doc = bin.document();
    Graph graph(*doc);

    EXPECT_EQ(graph.masterIndexForClip(toPicture), picture);
    const auto media = graph.clipMedia(toPicture, 1, 25.0);
    EXPECT_EQ(media.name, "Picture");
    // The sources share their words too, so reaching the right one shows that the whole MobID is
    // used again on the step below the master.
    EXPECT_EQ(media.sourceIndex, picture - 3);
    ASSERT_TRUE(media.mediaPath);
    EXPECT_NE(media.mediaPath->find("Picture.mov"), std::string::npos);
    // The index keeps the first of the words' masters.
    EXPECT_EQ(graph.masterIndexForClip(byWords), sound);
    EXPECT_EQ(graph.masterIndexForClip(toNone), sound);
    // Once the words have led to the first master, its clip's whole MobID leads on to that
    // master's own source.
    EXPECT_EQ(graph.clipMedia(byWords, 1, 25.0).sourceIndex, sound - 3);
}

}  // namespace
}  // namespace tovrin::avb
