// Bins built to make the mob graph and the timing helpers loop, recurse
// without end or blow up. Each case is run on the objects held decoded, on the
// bin written through the codecs and read back, and on that bin with nothing
// decoded yet, and asserts what the operation gives; CTest's timeout catches a hang.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "MobGraphTestSupport.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/exports/CompositionTiming.hpp"
#include "testing/FuzzSeeds.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using Graph = AVBMobGraph;

// One bin together with the checks it must pass. The check receives the root as a parameter and
// captures other chunk indices by value, so for a checked case the codecs must keep chunk
// numbering unchanged through a write and a read.
struct HostileCase {
    std::string name;
    MobBin bin;
    std::uint32_t root = 0;
    // Runs the operations on a graph over the document and asserts their results.
    std::function<void(Graph&, const Kelmar&, std::uint32_t root)> check;
    // The codecs store some hostile values differently (the encoded bins are
    // then only run, not checked) or refuse them (no encoded bin at all).
    enum class Encoded { checked, runOnly, none } encoded = Encoded::checked;
};

// Builds the table afresh on each call, for both the test and the fuzz seeds. Chunk indices follow
// the order of the add calls, starting at 1 in each bin, and some checks use such numbers
// directly, so adding a chunk in the middle of a case can shift them.
std::vector<HostileCase> hostileCases() {
    std::vector<HostileCase> cases;

    {
        HostileCase c;
        c.name = "descriptor_cycle";
        auto a = c.bin.add("MDES");
        auto b = c.bin.add("MDES", M({{"physical_media", R(a)}, {"locator", R(a)}}));
        // A chunk has to exist before its index can be referred to, so the loop is closed
        // afterwards: a points to b, and b points back to a through two properties.
        c.bin.at(a).set("physical_media", R(b));
        c.root = c.bin.mob(3, Words{1, 2}, {});
        c.bin.at(c.root).set("descriptor", R(a));
        c.check = [](Graph& g, const Kelmar&, std::uint32_t root) {
            const auto r = g.resolveSource(keyOf({1, 2}), root);
            // Chunks a and b are listed once each, although b leads back to a twice.
            EXPECT_EQ(r.descriptors.size(), 2u);
            EXPECT_EQ(r.mediaPath, std::nullopt);
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "descriptor_chain_of_100";
        std::uint32_t next = c.bin.add("MDES");
        // One descriptor plus 99 wrappers makes 100 distinct chunks, so remembering visited chunks
        // would not shorten the walk. The expected 64 shows that a separate cap on its length ends
        // it.
        for (int i = 0; i < 99; ++i) next = c.bin.add("MDES", M({{"physical_media", R(next)}}));
        c.root = c.bin.mob(3, Words{1, 2}, {});
        c.bin.at(c.root).set("descriptor", R(next));
        c.check = [](Graph& g, const Kelmar&, std::uint32_t root) {
            EXPECT_EQ(g.resolveSource(keyOf({1, 2}), root).descriptors.size(), 64u);
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "attribute_lists_refer_to_each_other";
        auto a = c.bin.add("ATTR", M({{"_AMA_SOURCEMOBID1", S("/a.mov*0x0a")}}));
        auto b = c.bin.add("ATTR", M({{"_AMA_SOURCEMOBID2", S("/b.mov")}, {"back", R(a)}}));
        // Closes the loop from a through "next" to b and through "back" to a again. The three
        // tokens expected below are therefore the one in a, the one in b, and the one in a a
        // second time.
        c.bin.at(a).set("next", R(b));
        c.root = c.bin.mob(2, Words{3, 4}, {});
        c.bin.at(c.root).set("attributes", R(a));
        c.check = [a](Graph& g, const Kelmar&, std::uint32_t root) {
            // The top list is entered once more through the nested one.
            EXPECT_EQ(g.sortedAMASourceMobIDTokens(g.chunkAt(a)->properties, 6).size(), 3u);
            EXPECT_FALSE(g.mentionsResolve(g.chunkAt(a)->properties, 6));
            std::vector<std::string> notes;
            const AVBChunk& master = *g.chunkAt(root);
            g.noteResolveMedia(master, notes);
            EXPECT_TRUE(notes.empty());
            // The stored text is "/a.mov*0x0a". The token after the star matches despite the
            // different letter case, and the path returned is the part before the star.
            EXPECT_EQ(g.masterAMAToken(master, "0x0A")->path, "/a.mov");
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "track_group_holds_itself";
        // Added empty first, because the track rows need the group's own index. Both tracks then
        // lead straight back to the group, so no clip can be reached on either media kind.
        c.root = c.bin.add("TKFX");
        c.bin.at(c.root) = M({{"tracks", Rows({Track(c.root, 1), Track(c.root, 2)})}});
        c.check = [](Graph& g, const Kelmar&, std::uint32_t root) {
            EXPECT_EQ(g.findInnerClip(root, 1), std::nullopt);
            EXPECT_EQ(g.findInnerClip(root, 2), std::nullopt);
            // Accepts a missing kind as well as a kind of 0; what matters is that the search for a
            // kind through the tracks comes to an end.
            EXPECT_EQ(g.mediaKindId(root).value_or(0), 0);
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "track_groups_nested_30_deep";
        std::uint32_t below = c.bin.clip(5, 0, Words{5, 6});
        for (int level = 0; level < 30; ++level) {
            const char* classId = level % 2 ? "TKFX" : "PVOL";
            // Both tracks name the same chunk, so 30 levels would give 2^30 paths to a search that
            // tried every one. The two class ids alternate so that both kinds of group lie on the
            // path.
            below = c.bin.add(classId, M({{"tracks", Rows({Track(below, 1), Track(below, 2)})}}));
        }
        c.root = below;
        c.check = [](Graph& g, const Kelmar&, std::uint32_t root) {
            EXPECT_EQ(g.findInnerClip(root, 1), std::nullopt);
            // The clip is chunk 1 and the groups are chunks 2 to 31, so the root is 31 and root -
            // 7 is chunk 24, the 23rd group. From there the clip is still within the depth limit,
            // while from the root it is not.
            EXPECT_EQ(g.findInnerClip(root - 7, 1), 1u);  // 23 groups above the clip
        };
        cases.push_back(std::move(c));
    }
    {
        // Each level lists the one below eight times: 8^20 paths, one clip-less leaf.
        HostileCase c;
        c.name = "sequence_lists_child_eight_times_20_deep";
        // The leaf holds a fill and no clip, so a search for a clip can't end early by finding one
        // and has to be bounded in some other way.
        std::uint32_t below = c.bin.sequence({c.bin.fill(3)});
        for (int level = 0; level < 20; ++level) below = c.bin.sequence(std::vector<std::uint32_t>(8, below));
        c.root = c.bin.mob(1, Words{7, 8}, {Track(below)});
        c.check = [below](Graph& g, const Kelmar& doc, std::uint32_t root) {
            EXPECT_EQ(g.findInnerClip(below, 1), std::nullopt);
            EXPECT_EQ(g.mediaKindId(below), 1);
            EXPECT_EQ(mapComponentStarts(doc, *g.chunkAt(root)).size(), 1u);  // the FILL
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "component_chain_5000_deep";
        const auto clip = c.bin.clip(4, 0, std::nullopt);
        std::uint32_t below = clip;
        for (int level = 0; level < 5000; ++level) below = c.bin.sequence({below});
        const auto near = c.bin.fill(2);
        // The fill sits beside the deep chain, directly under the top sequence. Its start must be
        // in the map even though the walk gives up further down, so reaching the limit must not
        // discard or throw away the shallow results.
        below = c.bin.sequence({near, below});
        c.root = c.bin.mob(1, std::nullopt, {Track(below)});
        c.check = [near, clip, below](Graph& g, const Kelmar& doc, std::uint32_t root) {
            const auto starts = mapComponentStarts(doc, *g.chunkAt(root));
            EXPECT_EQ(starts.at(near), 0);
            EXPECT_FALSE(starts.contains(clip));  // past 1024 levels
            EXPECT_EQ(g.findInnerClip(below, 1), std::nullopt);
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "component_cycle";
        const auto fill = c.bin.fill(5);
        const auto clip = c.bin.clip(7, 0, std::nullopt);
        auto a = c.bin.sequence({fill});
        const auto b = c.bin.sequence({clip, a});
        // Now a holds b and b holds a. The effect adds a second way into the loop through its
        // track, and lists itself among its own components.
        c.bin.at(a).set("components", Refs({fill, b}));
        auto effect = c.bin.add("TKFX", M({{"tracks", Rows({Track(a)})}}));
        c.bin.at(effect).set("components", Refs({effect, a}));
        c.root = c.bin.mob(1, std::nullopt, {Track(a), Track(effect)});
        c.check = [fill, clip, a](Graph& g, const Kelmar& doc, std::uint32_t root) {
            const auto starts = mapComponentStarts(doc, *g.chunkAt(root));
            EXPECT_EQ(starts.at(fill), 0);
            // The first track starts a at 0, the fill takes 5 frames, so b starts at 5 and its
            // first component, the clip, starts there too. Coming round the loop again must not
            // replace these starts with later ones.
            EXPECT_EQ(starts.at(clip), 5);
            EXPECT_EQ(g.findInnerClip(a, 1), clip);
            const auto parents = buildParentMap(doc, root, {});
            // The root, b and the effect all refer to a. The parent kept is the root, whose first
            // track names it directly.
            EXPECT_EQ(parents.at(a).index, root);
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "garbage_mob_ids";
        auto clip = c.bin.add("SCLP", M({{"mob_id", S("smpte:zz len:999 inst:a.b")}, {"length", I(3)}}));
        auto mob = c.bin.add("CMPO", M({{"mob_type_id", I(3)}, {"mob_id", S("smpte:")}}));
        // This mob has a malformed "mob_id" as well as malformed "mob_id_data", so neither
        // property can supply an identifier for the other.
        c.bin.at(mob).set("mob_id_data", AVBValue::data(hex("41 FFFFFFFF 00")));
        c.bin.add("MSML", M({{"mob_id_data", AVBValue::data(hex("41 0000000C 01 02"))}, {"mob_id", S("\xFF\xFE")}}));
        c.root = mob;
        c.encoded = HostileCase::Encoded::none;  // the codecs write only well-formed MobIDs
        c.check = [clip](Graph& g, const Kelmar&, std::uint32_t root) {
            EXPECT_EQ(AVBMobID::umidText(g.chunkAt(root)->properties), std::nullopt);
            // The bare prefix is still accepted as a lookup key. The call returns a result without
            // a File UMID and says so in its last note, where a throw would fail the test.
            const auto r = g.resolveSource("smpte:", root);
            EXPECT_EQ(r.fileUMID, std::nullopt);
            EXPECT_EQ(r.notes.back(), "no path / no File UMID");
            // The bytes FF FE can't occur in valid UTF-8, so this also shows that a key need not
            // be readable text for the lookup to return normally.
            EXPECT_EQ(g.fileUMIDForKey("\xFF\xFE", {}), std::nullopt);
            EXPECT_EQ(g.resolveSourceOfProperties(g.chunkAt(clip)->properties), std::nullopt);
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "edit_rate_exponent_32767";
        c.root = c.bin.mob(3, Words{9, 9}, {});
        c.bin.at(c.root).set("edit_rate_mantissa", I(1));
        // As a power of ten, 1 x 10^32767 is far above the largest double, about 1.8 x 10^308. The
        // check expects no edit rate at all, where plain arithmetic would give infinity.
        c.bin.at(c.root).set("edit_rate_exp10", I(32767));
        c.encoded = HostileCase::Encoded::runOnly;  // the codec also stores a double rate
        c.check = [](Graph& g, const Kelmar&, std::uint32_t root) {
            EXPECT_EQ(g.resolveSource(keyOf({9, 9}), root).editRate, std::nullopt);
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "tracks_row_without_component";
        // Three ways for a row to lack a component: an empty row, a reference of 0, and a row that
        // has flags and an index but no "component" property.
        c.root = c.bin.mob(2, Words{10, 11},
                           {M({}), M({{"flags", I(4)}, {"component", R(0)}}), M({{"flags", I(1)}, {"index", I(1)}})});
        c.check = [](Graph& g, const Kelmar& doc, std::uint32_t root) {
            const AVBChunk& mob = *g.chunkAt(root);
            // With no usable timecode component the reader returns 0, 25 and false as its fallback
            // instead of failing.
            EXPECT_EQ(readTimecodeTrack(doc, mob), (TimecodeTrack{0, 25, false}));
            EXPECT_TRUE(mapComponentStarts(doc, mob).empty());
            EXPECT_EQ(g.resolveSourceUnderMob(root, 1), std::nullopt);
            EXPECT_EQ(g.masterFileUMID(root, 1, {}), std::nullopt);
            // The dereference needs "tracks" to be present as a list, so the incomplete rows must
            // survive encoding as rows and not make the whole property vanish.
            EXPECT_EQ(g.amaTrackPath(*listValue(mob.properties, "tracks"), 1), std::nullopt);
            EXPECT_EQ(g.highestIndexTrack(std::nullopt, *listValue(mob.properties, "tracks")), std::nullopt);
        };
        cases.push_back(std::move(c));
    }
    {
        // Two compositions whose ten tracks each name the other.
        HostileCase c;
        c.name = "compositions_name_each_other";
        const Words a{0xA, 1}, b{0xB, 2};
        std::vector<AVBPropertyMap> aTracks, bTracks;
        for (std::int32_t n = 1; n <= 10; ++n) {
            // The clips name the other composition by its MobID words and not by chunk index,
            // which is why they can be created before either composition exists.
            aTracks.push_back(Track(c.bin.clip(10, n, b, n), n));
            bTracks.push_back(Track(c.bin.clip(10, n, a, n), n));
        }
        const auto compA = c.bin.mob(1, a, aTracks, "A");
        const auto compB = c.bin.mob(1, b, bTracks, "B");
        c.root = c.bin.mob(1, Words{0xC, 3}, {Track(c.bin.sequence({c.bin.clip(10, 5, a, 1)}), 1)}, "Top");
        c.check = [compA, compB](Graph& g, const Kelmar&, std::uint32_t root) {
            const auto track = g.resolveTrack(root, 0, true);
            ASSERT_EQ(track.segments.size(), 1u);
            const auto master = track.segments[0].masterIndex;
            // A loop has no true end, so either composition is accepted as the place where the
            // walk stops. What is fixed is that the one clip gives one segment.
            EXPECT_TRUE(master == compA || master == compB);
            EXPECT_EQ(g.trackChoices(compA).size(), 10u);
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "chain_of_seven_compositions";
        Words below{0x1, 1};
        c.bin.mob(2, below, {}, "Master");
        std::vector<std::uint32_t> chain;
        for (std::uint32_t n = 0; n < 7; ++n) {
            const Words words{0x100 + n, n};
            // C0 names the master, C1 names C0, and so on up to C6, which the top composition
            // names. The master is therefore a real end of the chain, but it lies beyond the depth
            // limit.
            chain.push_back(c.bin.mob(1, words, {Track(c.bin.clip(10, 1, below), 1)}, "C" + std::to_string(n)));
            below = words;
        }
        c.root = c.bin.mob(1, Words{0x200, 0}, {Track(c.bin.clip(10, 0, below), 1)}, "Top");
        c.check = [chain](Graph& g, const Kelmar&, std::uint32_t root) {
            const auto track = g.resolveTrack(root, 0, true);
            ASSERT_EQ(track.segments.size(), 1u);
            // Counting down from C6, C5 is depth 1, C4 is 2, C3 is 3, C2 is 4 and C1 is 5. The
            // walk ends at chain[1] and reaches neither C0 nor the master.
            EXPECT_EQ(track.segments[0].masterIndex, chain[1]);  // at depth 5 below C6
            EXPECT_EQ(track.segments[0].hops.back().label, "Comp");
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "clip_names_its_own_composition";
        const Words own{0xD, 4};
        c.root = c.bin.mob(1, own, {Track(c.bin.sequence({c.bin.clip(10, 7, own, 1)}), 1)}, "Self");
        c.check = [](Graph& g, const Kelmar&, std::uint32_t root) {
            const auto track = g.resolveTrack(root, 0, true);
            ASSERT_EQ(track.segments.size(), 1u);
            EXPECT_EQ(track.segments[0].masterIndex, root);
            // The clip's own start of 7 is reported once. Following the clip into its composition
            // again and again would keep adding to it, giving 14, 21 and so on.
            EXPECT_EQ(track.segments[0].sourceStartFrames, 7);
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "sequences_nested_40_deep";
        std::uint32_t deep = c.bin.clip(1, 0, std::nullopt);
        for (int level = 0; level < 40; ++level) deep = c.bin.sequence({c.bin.clip(1, 0, std::nullopt), deep});
        c.root = c.bin.mob(1, std::nullopt, {Track(deep, 1)});
        c.check = [](Graph& g, const Kelmar&, std::uint32_t root) {
            // Each of the 40 sequences holds one clip of its own beside the next level, so 31
            // segments mean that 31 levels were entered and the deeper clips left out. The count
            // offered for the track must agree with what resolving it yields.
            EXPECT_EQ(g.trackChoices(root).at(0).segmentCount, 31);
            EXPECT_EQ(g.resolveTrack(root, 0, true).segments.size(), 31u);
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "sequence_lists_itself_four_times";
        auto self = c.bin.sequence({});
        const auto clip = c.bin.clip(2, 0, std::nullopt);
        // Four self references multiply the visits by four per level: ten levels already make
        // 4^10, or 1048576. A depth limit alone would not keep this short, so the walk also has to
        // give up on size.
        c.bin.at(self).set("components", Refs({clip, self, self, self, self}));
        c.root = c.bin.mob(1, std::nullopt, {Track(self, 1)});
        c.check = [self](Graph& g, const Kelmar&, std::uint32_t root) {
            // Listing the tracks turns the failure into a count of 0, while resolving the same
            // track reports it by throwing. Callers of the two must expect this difference.
            EXPECT_EQ(g.trackChoices(root).at(0).segmentCount, 0);
            EXPECT_EQ(test::thrownError([&] { g.resolveTrack(root, 0, true); }).text(),
                      "Component tree under #" + std::to_string(self) + " is too large to walk");
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "components_name_a_missing_chunk";
        c.root = c.bin.mob(1, std::nullopt, {Track(c.bin.sequence({c.bin.clip(2, 0, std::nullopt), 9999}), 1)});
        c.check = [](Graph& g, const Kelmar&, std::uint32_t root) {
            // The valid clip ahead of the missing chunk isn't counted either: the list shows 0
            // segments and not 1, and resolving throws an error that names the missing index.
            EXPECT_EQ(g.trackChoices(root).at(0).segmentCount, 0);
            EXPECT_EQ(test::thrownError([&] { g.resolveTrack(root, 0, true); }), AVBError::missingChunk(9999));
        };
        cases.push_back(std::move(c));
    }
    {
        HostileCase c;
        c.name = "lengths_at_the_int32_bounds";
        // Static, so the lambda below can use it without a capture even though EXPECT_EQ binds its
        // arguments by reference.
        static constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
        const auto first = c.bin.clip(most, most, std::nullopt);
        const auto second = c.bin.clip(most, 0, std::nullopt);
        const auto third = c.bin.clip(5, 0, std::nullopt);
        const auto sequence = c.bin.sequence({first, second, c.bin.fill(-most), c.bin.transition(most, most), third});
        c.root = c.bin.mob(1, std::nullopt, {Track(sequence, 1)});
        c.check = [sequence, first](Graph& g, const Kelmar&, std::uint32_t root) {
            const auto track = g.resolveTrack(root, 0, true);
            ASSERT_EQ(track.segments.size(), 3u);
            // The first clip ends at 2147483647, where the second starts. Adding the second length
            // would give 4294967294, which doesn't fit in 32 bits, so the third segment's start
            // stays at the bound and doesn't wrap to a negative number.
            EXPECT_EQ(track.segments[1].timelineStart, most);
            EXPECT_EQ(track.segments[2].timelineStart, most);
            EXPECT_EQ(g.startThroughComponent(first, most, 0), most);  // offset plus start stays at the bound
            EXPECT_EQ(g.startThroughComponent(sequence, most, 0), 0);  // the second clip, entered at its start
        };
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(MobGraphHostile, Table) {
    for (auto& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("decoded in memory");
            const auto doc = c.bin.document();
            // The graph builds its mob index once and keeps it, so every document gets a graph of
            // its own. A failed ASSERT inside a check leaves just that lambda, and the next
            // document is still run.
            Graph graph(*doc);
            c.check(graph, *doc, c.root);
        }
        if (c.encoded == HostileCase::Encoded::none) continue;
        for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
            SCOPED_TRACE(orderName(order));
            const auto parsed = Kelmar::parse(c.bin.bytes(order));
            const auto undecoded = c.bin.undecodedDocument(order);
            // Both documents come from the same bin and byte order, and must give the same results
            // whether or not their chunks were decoded beforehand. Their owners above have to
            // outlive the graphs, which work on the plain pointers.
            for (const Kelmar* doc : {parsed.get(), undecoded.get()}) {
                Graph graph(*doc);
                if (c.encoded == HostileCase::Encoded::checked) {
                    c.check(graph, *doc, c.root);
                } else {
                    // The results are ignored here, because the stored values differ from those in
                    // memory. The calls must simply return without throwing.
                    graph.buildIndex();
                    graph.resolveSource("K", c.root);
                }
            }
        }
    }
}

TOVRIN_FUZZ_SEEDS(avb_mob_graph, hostile_graphs) {
    // Seeds stay small so that the fuzzer's mutations stay quick; the deep
    // chains are covered by the table above.
    constexpr std::size_t kMaxSeedBytes = 16 * 1024;
    std::vector<tovrin::testing::FuzzSeed> seeds;
    for (auto& c : hostileCases()) {
        if (c.encoded == HostileCase::Encoded::none) continue;
        auto bytes = c.bin.bytes(AVBByteOrder::little);
        // The size is compared before the bytes are moved into the seed. A bin of exactly 16384
        // bytes is still kept.
        if (bytes.size() <= kMaxSeedBytes) seeds.push_back({c.name, std::move(bytes)});
    }
    return seeds;
}

}  // namespace
}  // namespace tovrin::avb
