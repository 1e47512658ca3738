// The graph's records and texts, the mob index and peers, and the inner clip
// search with its track pickers.
#include <gtest/gtest.h>

#include "MobGraphTestSupport.hpp"
#include "avb/AVBMobID.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using Graph = AVBMobGraph;

TEST(MobGraphRecords, IdsAndTexts) {
    // The id joins the depth, the two optional indices, with a dash for a missing one, and the
    // hop's label. The trailing text is no part of it, so hops that differ in that text alone
    // share an id.
    EXPECT_EQ((Graph::Hop{2, "indexed", 14, std::nullopt, "CMPO"}.id()), "2|14|-|indexed");
    EXPECT_EQ((Graph::Hop{0, "FILL", std::nullopt, std::nullopt, "gap len=3"}.id()), "0|-|-|FILL");

    Graph::Segment segment;
    segment.kind = Graph::SegmentKind::gap;
    segment.atomIndex = 7;
    segment.lengthFrames = 25;
    // Nothing has set timelineStart yet, so the leading 0 also checks its default.
    EXPECT_EQ(segment.id(), "0|7|gap|25");
    segment.kind = Graph::SegmentKind::clip;
    segment.timelineStart = 40;
    segment.atomIndex = 9;
    segment.lengthFrames = 0;
    // A clip of length 0 and the next clip can both start at 40. The atom index and the length
    // keep their ids apart.
    EXPECT_EQ(segment.id(), "40|9|clip|0");
    segment.atomIndex = 10;
    segment.lengthFrames = 25;
    EXPECT_EQ(segment.id(), "40|10|clip|25");

    Graph::TrackChoice choice{1, "Track 1", 1, "picture", 12, 3};
    EXPECT_EQ(choice.title(), "Track 1 \u00B7 picture \u00B7 3 segs \u00B7 #12");
    choice.segmentCount = 1;
    EXPECT_EQ(choice.title(), "Track 1 \u00B7 picture \u00B7 1 seg \u00B7 #12");
    choice.segmentCount = 0;
    EXPECT_EQ(choice.title(), "Track 1 \u00B7 picture \u00B7 0 segs \u00B7 #12");

    struct Case {
        Graph::CompositionTiming timing;
        const char* expected;
    };
    // At 25 fps, 250 frames are 10 seconds and 90000 are one hour. A rate of 0 counts as one frame
    // per second, so 250 becomes 4:10, and 90000 becomes 25 hours, without wrapping at 24. With
    // drop frame, two labels are skipped in 54 of the 60 minutes, so an hour is 108000 - 108 =
    // 107892 frames, and frame 1800 is labelled 00:01:00;02.
    const Case cases[] = {
        {{1, 25, false, 90000, 250}, "25 fps \u00B7 len 00:00:10:00 (250f) \u00B7 start 01:00:00:00 (90000f)"},
        {{1, 0, false, 90000, 250}, "0 fps \u00B7 len 00:04:10:00 (250f) \u00B7 start 25:00:00:00 (90000f)"},
        {{1, 30, true, 107892, 1800}, "30 fps \u00B7 len 00:01:00;02 (1800f) \u00B7 start 01:00:00;00 (107892f)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.timing.summary(), c.expected);

    EXPECT_EQ(Graph::rawValue(Graph::SegmentStatus::warn), "warn");
    EXPECT_EQ(Graph::segmentStatus("fail"), Graph::SegmentStatus::fail);
    EXPECT_EQ(Graph::segmentKind("gap"), Graph::SegmentKind::gap);
    // Parsing is case-sensitive, and an unknown text gives no value instead of a default kind.
    EXPECT_EQ(Graph::segmentKind("Gap"), std::nullopt);
}

// Puts two chunks with the same MobID into a bin and checks which one the index keeps. The winner
// is a chunk index, 1 for the first in the list and 2 for the second.
TEST(MobIndex, WinnerOfEachKey) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, AVBPropertyMap>> chunks;  // all share the key
        std::uint32_t winner;
    };
    // Leaves out "name" when the text is empty, which is why the case that needs a stored but
    // empty name builds its map by hand.
    const auto cmpo = [](std::int32_t type, std::optional<AVBValue> usage, std::string name = "") {
        AVBPropertyMap map = M({{"mob_type_id", I(type)}});
        if (usage) map.set("usage_code", *usage);
        if (!name.empty()) map.set("name", S(name));
        return std::make_pair(std::string("CMPO"), map);
    };
    // In the uint case both chunks carry a usage of 4. Were the unsigned one read as well, the two
    // would tie and the lower index would win, so the expected 2 shows that it is passed over.
    const Case cases[] = {
        {"master over composition, composition first", {cmpo(1, I(0)), cmpo(2, I(0))}, 2},
        {"master over composition, master first", {cmpo(2, I(0)), cmpo(1, I(0))}, 1},
        {"group composition wins", {cmpo(1, I(0)), cmpo(1, I(4))}, 2},
        {"group companion loses", {cmpo(1, I(5)), cmpo(1, I(0))}, 2},
        {"a uint usage counts as missing (rank 1)", {cmpo(1, U(4)), cmpo(1, I(4))}, 2},
        {"a named one wins at a higher index",
         {std::make_pair(std::string("CMPO"), M({{"mob_type_id", I(1)}, {"name", S("")}})), cmpo(1, I(0), "Named")},
         2},
        {"the lower index of equals", {cmpo(1, std::nullopt), cmpo(1, std::nullopt)}, 1},
        {"a source mob over a media-file link", {{"MSML", M({})}, cmpo(3, std::nullopt)}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MobBin bin;
        // The binding copies the pair, so the shared key is written into a copy and the constant
        // table stays as it is.
        for (auto [classId, map] : c.chunks) {
            setWords(map, Words{0xAB, 0xCD});
            bin.add(classId, map);
        }
        const auto doc = bin.document();
        Graph graph(*doc);
        graph.buildIndex();
        EXPECT_EQ(graph.indexedChunk(keyOf({0xAB, 0xCD})), c.winner);
    }
}

TEST(MobIndex, KeysAndPeers) {
    MobBin bin;
    const Words words{0x11, 0x22};
    const auto master = bin.mob(2, words, {}, "Master");
    const auto composition = bin.mob(1, words, {}, "Cut");
    auto clip = bin.clip(5, 0, words);
    const auto noKey = bin.add("CMPO", M({{"mob_type_id", I(1)}, {"mob_id", S("")}}));
    const auto longKey = bin.add("CMPO", M({{"mob_type_id", I(3)}, {"mob_id", S(" text key ")}}));
    const auto doc = bin.document();
    Graph graph(*doc);
    // The index is built lazily, so these checks have to come before the first lookup that has a
    // key.
    EXPECT_FALSE(graph.didBuildIndex());
    EXPECT_EQ(graph.mobIndexSize(), 0u);

    EXPECT_TRUE(graph.peersOfProperties(M({{"name", S("x")}}), std::nullopt).empty());
    EXPECT_FALSE(graph.didBuildIndex());  // no key: nothing built

    // The chunk passed as the second argument is left out of its own peers, so of the three chunks
    // with this key two remain. Below, the clip asks in its own name and gets the master and the
    // composition.
    const auto peers = graph.peers(keyOf(words), master);
    EXPECT_TRUE(graph.didBuildIndex());
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0], (Graph::Peer{composition, "CMPO", 90, "Cut"}));
    EXPECT_EQ(peers[1], (Graph::Peer{clip, "SCLP", 20, std::nullopt}));
    EXPECT_EQ(graph.peersOfProperties(doc->chunk(clip).properties, clip).size(), 2u);

    EXPECT_EQ(graph.indexedChunk(keyOf(words)), master);
    // The spaces are part of the key: a text "mob_id" is matched as stored, without trimming.
    EXPECT_EQ(graph.indexedChunk(" text key "), longKey);
    EXPECT_EQ(graph.mobIndexSize(), 2u);  // the empty "mob_id" is no key
    (void)noKey;

    EXPECT_EQ(Graph::usageRank(doc->chunk(clip)), 0);
    EXPECT_EQ(Graph::usageRank(doc->chunk(master)), 1);
}

TEST(MobIndex, BuiltOnceForTheGraphsLife) {
    MobBin bin;
    const auto master = bin.mob(2, Words{1, 1}, {});
    const auto doc = bin.document();
    Graph graph(*doc);
    graph.peers(keyOf({1, 1}), std::nullopt);
    ASSERT_EQ(graph.mobIndexSize(), 1u);
    // Changes the key after the index was built. The next lookup doesn't rebuild it, so the old
    // key is still found and the new one is not. Code that edits MobIDs needs a new graph to see
    // the change.
    doc->setProperty(master, "mob_id_lo", U(2));
    graph.peers(keyOf({1, 2}), std::nullopt);
    EXPECT_TRUE(graph.indexedChunk(keyOf({1, 1})).has_value());
    EXPECT_FALSE(graph.indexedChunk(keyOf({1, 2})).has_value());
}

TEST(InnerClip, TrackPickers) {
    MobBin bin;
    const auto c1 = bin.clip(5, 0, std::nullopt);
    const auto c2 = bin.clip(5, 0, std::nullopt);
    const auto c3 = bin.clip(5, 0, std::nullopt);
    // Tracks 2 and 3 share index 3 to test the tie. Both groups get the same rows, so their
    // different answers come from the class alone: TKFX takes the last of the highest index, PVOL
    // the first track of the kind.
    const std::vector<AVBPropertyMap> rows = {Track(c1, 1), Track(c2, 3), Track(c3, 3)};
    const auto tkfx = bin.add("TKFX", M({{"tracks", Rows(rows)}}));
    const auto pvol = bin.add("PVOL", M({{"tracks", Rows(rows)}}));

    // Components without a kind of their own, and one whose clip has none.
    const auto bare = bin.add("SCLP", M({{"length", I(5)}}));
    const auto bareSequence = bin.add("SEQU", M({{"components", Refs({bare})}}));
    const auto picture = bin.clip(5, 0, std::nullopt, std::nullopt, 1);
    const std::vector<AVBPropertyMap> mixed = {Track(bareSequence, 7), Track(picture, 2)};
    const auto mixedGroup = bin.add("PVOL", M({{"tracks", Rows(mixed)}}));

    const auto sound = bin.clip(5, 0, std::nullopt, std::nullopt, 2);
    const auto soundFirst = bin.add("SEQU", M({{"components", Refs({sound, picture})}}));

    std::vector<std::uint32_t> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(bin.fill(1));
    const auto ninth = bin.clip(1, 0, std::nullopt);
    ten[8] = ninth;
    // This list is stored with a fill in the eighth place and a clip in the ninth. Changing the
    // vector afterwards affects just the second list, where the clip in the eighth place is the
    // last reference the search reaches.
    const auto wide = bin.add("ZZZZ", M({{"items", Refs(ten)}}));
    const auto eighth = bin.clip(1, 0, std::nullopt);
    ten[7] = eighth;
    const auto wideFound = bin.add("ZZZZ", M({{"items", Refs(ten)}}));

    auto selector = bin.add("SLCT", M({{"selected", I(1)}, {"tracks", Rows({Track(c1), Track(c2)})}}));
    auto badSelector = bin.add("SLCT", M({{"selected", I(2)}, {"tracks", Rows({Track(c1), Track(c2)})}}));

    const auto doc = bin.document();
    Graph graph(*doc);
    EXPECT_EQ(graph.findInnerClip(tkfx, 1), c3);
    EXPECT_EQ(graph.findInnerClip(pvol, 1), c1);
    EXPECT_EQ(graph.findInnerClip(tkfx, 2), c3);  // falls back to the highest picture track
    EXPECT_EQ(graph.highestIndexTrack(std::nullopt, mixed), bareSequence);
    // A component without a kind matches kind 0. For kind 2, which neither row has, the picker
    // falls back to the picture track.
    EXPECT_EQ(graph.firstTrackOfKind(0, mixed), bareSequence);
    EXPECT_EQ(graph.firstTrackOfKind(1, mixed), picture);
    EXPECT_EQ(graph.pickInnerTrack(mixed, 2), picture);
    EXPECT_EQ(graph.findInnerClip(mixedGroup, 0), bare);
    EXPECT_EQ(graph.mediaKindId(bareSequence), std::nullopt);
    // A sequence without a kind takes it from its components in order, so the sound clip ahead of
    // the picture decides.
    EXPECT_EQ(graph.mediaKindId(soundFirst), 2);
    EXPECT_EQ(graph.findInnerClip(wide, 1), std::nullopt);  // the ninth reference is not searched
    EXPECT_EQ(graph.findInnerClip(wideFound, 1), eighth);
    // "selected" counts from zero, so 1 picks the second track. With two tracks a value of 2 is
    // out of range and gives no clip; there is no fallback to another track.
    EXPECT_EQ(graph.findInnerClip(selector, 1), c2);
    EXPECT_EQ(graph.findInnerClip(badSelector, 1), std::nullopt);
    // The third argument is the depth to start from. At 24 the search gives up before it looks at
    // the chunk, even though that chunk is itself a clip.
    EXPECT_EQ(graph.findInnerClip(c1, 1, 24), std::nullopt);
}

TEST(InnerClip, DepthLimitAndSelfReference) {
    MobBin bin;
    std::uint32_t below = bin.clip(5, 0, std::nullopt);
    std::vector<std::uint32_t> groups;
    for (int level = 0; level < 30; ++level) {
        // Each group states its own media kind, so the track picker needn't look for one further
        // down, and the limit seen below is that of the clip search itself.
        below = bin.add("PVOL", M({{"media_kind_id", I(1)}, {"tracks", Rows({Track(below)})}}));
        groups.push_back(below);
    }
    auto self = bin.add("TKFX");
    bin.at(self) = M({{"tracks", Rows({Track(self, 1)})}});
    const auto doc = bin.document();
    Graph graph(*doc);
    EXPECT_EQ(graph.findInnerClip(groups[22], 1), 1u);  // 23 groups above the clip: depth 23
    // One more group puts the clip at depth 24, the first depth that is refused. Together with the
    // line above this pins the limit from both sides.
    EXPECT_EQ(graph.findInnerClip(groups[23], 1), std::nullopt);
    EXPECT_EQ(graph.findInnerClip(groups.back(), 1), std::nullopt);
    EXPECT_EQ(graph.findInnerClip(self, 1), std::nullopt);
    EXPECT_EQ(graph.mediaKindId(self), std::nullopt);
}

}  // namespace
}  // namespace tovrin::avb
