// The mob graph and the timing helpers over every real bin, and the facts
// the samples README records for some of them.
#include <gtest/gtest.h>
#include <utility>

#include <map>
#include <set>

#include "MobGraphTestSupport.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/exports/CompositionTiming.hpp"
#include "avb/mob_graph/AVBTransitionRule.hpp"
#include "testing/Samples.hpp"

namespace tovrin::avb {
namespace {

using Graph = AVBMobGraph;
using mobgraph::int32Of;

// Returns the list by value, so a caller's loop runs over its own copy; sample() below needs the
// set itself because it hands out pointers into it.
std::vector<std::filesystem::path> sampleBins(const testing::SampleSet& samples) {
    return samples.files;
}

// The index's order, restated: higher match rank, usage rank, a name, lower index.
bool better(const AVBChunk& a, const AVBChunk& b) {
    // Builds a tuple that compares field by field, so a later field decides only when all earlier
    // ones tie. The index is widened to a signed 64-bit value before it is negated, because
    // negating an unsigned index would wrap; with the sign turned, index 5 gives -5 and beats
    // index 9 at -9.
    const auto key = [](const AVBChunk& c) {
        const auto name = textValue(c.properties, "name");
        // A missing name and an empty one count the same: both rank below a chunk that has text in
        // its name.
        return std::make_tuple(AVBMobID::matchRank(c), Graph::usageRank(c), name && !name->empty(),
                               -static_cast<std::int64_t>(c.index));
    };
    // Strictly greater, so a chunk never beats itself and two chunks with different indices never
    // tie, which leaves one definite winner for each key.
    return key(a) > key(b);
}

// Where a sequence's members end by the transition rule, from their "length".
std::int64_t sequenceEnd(const Kelmar& doc, const AVBChunk& sequence) {
    // Adds up member lengths and takes back the overlap of each applying transition. For 71, a
    // transition of 48, then 71 and 226, the position runs 71, 23, 94, 320. A sequence without a
    // component list ends at 0.
    const auto* components = refsValue(sequence.properties, "components");
    if (!components) return 0;
    std::vector<const AVBChunk*> members;
    std::vector<bool> isTransition;
    for (auto c : *components) {
        // Null references and references without a stored chunk are left out of both vectors
        // together, so one index keeps meaning the same member in members, isTransition and
        // applies.
        if (const AVBChunk* member = c ? doc.storedChunk(c) : nullptr) {
            members.push_back(member);
            isTransition.push_back(member->classId == "TNFX");
        }
    }
    // Whether a transition applies depends on its neighbours, so the rule is given the flags of
    // the whole sequence at once instead of being asked member by member.
    const auto applies = AVBTransitionRule::applyingTransitions(isTransition);
    std::int64_t position = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // A transition adds no length of its own; it counts only through the overlap subtracted
        // after the member before it.
        if (isTransition[i]) continue;
        // A missing or negative length counts as 0, so a damaged member cannot pull the position
        // backwards.
        position += std::max<std::int64_t>(0, int32Of(members[i]->properties, "length").value_or(0));
        // The overlap is taken off as soon as the member before the transition has been added,
        // because the clamp needs the position reached so far as the material available on the
        // left side.
        if (i + 1 < members.size() && applies[i + 1])
            position -=
                AVBTransitionRule::clampOverlap(AVBTransitionRule::overlapOf(members[i + 1]->properties), position, 0)
                    .length;
    }
    return position;
}

// Keeps the order of the document's chunks. A chunk without a mob_type_id gives an empty optional,
// which does not equal 1, so it is left out.
std::vector<std::uint32_t> compositions(const Kelmar& doc) {
    std::vector<std::uint32_t> found;
    for (const AVBChunk& chunk : doc.chunks())
        if (chunk.classId == "CMPO" && int32Of(chunk.properties, "mob_type_id") == 1) found.push_back(chunk.index);
    return found;
}

// Checks the index, the source walk and the timing helpers against answers worked out here
// directly from the chunks, so the expectations hold for whatever bins the sample set contains.
TEST(MobGraphCorpus, IndexSourcesAndTiming) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    std::size_t sources = 0, sequenceTracks = 0;
    for (const auto& path : sampleBins(samples)) {
        SCOPED_TRACE(path.filename().string());
        const auto doc = Kelmar::load(path);
        Graph graph(*doc);
        // The index has to be built before its size and its winners are compared with the map
        // below.
        graph.buildIndex();

        std::map<std::string, const AVBChunk*> best;
        for (const AVBChunk& chunk : doc->chunks()) {
            // Both mobs and MSML chunks can carry a MobID and compete for the same key, so the
            // restated index has to consider both classes.
            if (chunk.classId != "CMPO" && chunk.classId != "MSML") continue;
            const auto key = AVBMobID::key(chunk.properties);
            if (!key) continue;
            // The first chunk of a key is entered as it is; a later one replaces it only when
            // better() says so, and at the end the map holds one winner per key.
            auto [entry, inserted] = best.try_emplace(*key, &chunk);
            if (!inserted && better(chunk, *entry->second)) entry->second = &chunk;
        }
        // Fatal on a mismatch. Together with the lookup of every expected key below, an equal size
        // means the graph's index has no extra keys either.
        ASSERT_EQ(graph.mobIndexSize(), best.size());
        for (const auto& [key, winner] : best) {
            SCOPED_TRACE(key);
            EXPECT_EQ(graph.indexedChunk(key), winner->index);
            // Peers are the other chunks of the same key, so the index passed in must not come
            // back among them.
            for (const auto& peer : graph.peers(key, winner->index)) EXPECT_NE(peer.index, winner->index);
        }

        for (const AVBChunk& chunk : doc->chunks()) {
            if (chunk.classId != "CMPO" || int32Of(chunk.properties, "mob_type_id") != 3) continue;
            SCOPED_TRACE("source #" + std::to_string(chunk.index));
            // A source mob without a MobID has no key to ask for, so "#" and its index stand in;
            // the index passed beside it still says which chunk is meant.
            const auto key = AVBMobID::key(chunk.properties).value_or("#" + std::to_string(chunk.index));
            const auto r = graph.resolveSource(key, chunk.index);
            // Hop steps are numbered from 0 without gaps, so a hop's step equals its position in
            // the list.
            for (std::size_t i = 0; i < r.hops.size(); ++i) EXPECT_EQ(r.hops[i].step, static_cast<std::int64_t>(i));
            EXPECT_NE(r.status, Graph::SegmentStatus::fail);
            // Insertion into the set fails on a repeated index, which shows that a descriptor
            // chain visits no descriptor twice, even where descriptors refer to each other.
            std::set<std::uint32_t> nodes;
            for (const auto& node : r.descriptors) EXPECT_TRUE(nodes.insert(node.index).second) << node.index;
            ++sources;
        }

        for (const AVBChunk& chunk : doc->chunks()) {
            if (chunk.classId != "CMPO") continue;
            SCOPED_TRACE("CMPO #" + std::to_string(chunk.index));
            const auto* rows = listValue(chunk.properties, "tracks");
            // Stays default-constructed when no track holds a TCCP chunk, and readTimecodeTrack is
            // expected to return that same default then.
            TimecodeTrack first;
            bool seenTimecode = false;
            // A mob without a track list is walked as an empty one. The conditional yields a
            // temporary vector that the range-for keeps alive until the loop ends.
            for (const auto& row : rows ? *rows : std::vector<AVBPropertyMap>{}) {
                const auto component = refValue(row, "component");
                const AVBChunk* track = component && *component ? std::as_const(*doc).storedChunk(*component) : nullptr;
                if (!track) continue;
                // Only the first timecode track in row order counts; later ones are passed over
                // even if their values differ.
                if (track->classId == "TCCP" && !seenTimecode) {
                    seenTimecode = true;
                    // Restates the reader's defaults: start 0 and 25 fps when absent, a rate of at
                    // least 1 so that it can be divided by, and drop frame for any flags value
                    // other than 0.
                    first = {int32Of(track->properties, "start").value_or(0),
                             std::max(1, int32Of(track->properties, "fps").value_or(25)),
                             int32Of(track->properties, "flags").value_or(0) != 0};
                }
                // Every sequence track of a composition must end exactly at the composition's
                // length. Masters and sources are not held to this.
                if (track->classId == "SEQU" && int32Of(chunk.properties, "mob_type_id") == 1) {
                    EXPECT_EQ(sequenceEnd(*doc, *track), int32Of(chunk.properties, "length").value_or(0))
                        << "SEQU #" << track->index;
                    ++sequenceTracks;
                }
            }
            EXPECT_EQ(readTimecodeTrack(*doc, chunk), first);
            // The result is dropped on purpose; the call is here so that an exception on a real
            // bin fails the test.
            mapComponentStarts(*doc, chunk);
        }
    }
    // The loops above pass without checking anything when the samples hold no source mob or
    // sequence track, so these counts make sure that some were met.
    EXPECT_GT(sources, 0u);
    EXPECT_GT(sequenceTracks, 0u);
}

// The pointer leads into samples.files, so the set must outlive it. Gives null when no file has
// that exact name, which callers test before loading.
const std::filesystem::path* sample(const testing::SampleSet& samples, std::string_view name) {
    for (const auto& path : samples.files)
        if (path.filename() == name) return &path;
    return nullptr;
}

TEST(MobGraphCorpus, TimingFacts) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    struct Fact {
        const char* file;
        TimecodeTrack timing;
        const char* start;
    };
    // An hour of frames at each rate: 24 × 3600 = 86400 and 30 × 3600 = 108000, so all three read
    // 01:00:00:00 without drop frame.
    const Fact facts[] = {
        {"simple.avb", {86400, 24, false}, "01:00:00:00"},
        {"trims.avb", {86400, 24, false}, "01:00:00:00"},
        {"30fps.avb", {108000, 30, false}, "01:00:00:00"},
    };
    for (const auto& fact : facts) {
        SCOPED_TRACE(fact.file);
        const auto* path = sample(samples, fact.file);
        ASSERT_NE(path, nullptr);
        const auto doc = Kelmar::load(*path);
        const auto found = compositions(*doc);
        // The fact belongs to the bin's one composition; the check also guards found[0] below.
        ASSERT_EQ(found.size(), 1u);
        const auto timing = readTimecodeTrack(*doc, doc->chunk(found[0]));
        EXPECT_EQ(timing, fact.timing);
        EXPECT_EQ(formatTimecode(timing.startFrames, timing.fps, timing.dropFrame), fact.start);
    }
}

// "t2.Exported.04": FILL 0, SCLP 71, TNFX (48, cut 24), SCLP 71, SCLP 226, FILL 0.
TEST(MobGraphCorpus, StartsAcrossATransition) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    const auto* path = sample(samples, "marker-over-transition.avb");
    ASSERT_NE(path, nullptr);
    const auto doc = Kelmar::load(*path);
    const auto found = compositions(*doc);
    ASSERT_EQ(found.size(), 1u);
    const AVBChunk& composition = doc->chunk(found[0]);
    // Pins the composition by name, since the expected numbers describe this cut alone.
    ASSERT_EQ(*textValue(composition.properties, "name"), "t2.Exported.04");
    const auto starts = mapComponentStarts(*doc, composition);
    std::vector<std::pair<std::int32_t, std::int32_t>> clips;  // (length, start) of the picture clips
    for (const auto& row : *listValue(composition.properties, "tracks")) {
        const AVBChunk& track = doc->chunk(*refValue(row, "component"));
        // Keeps the picture sequences only; sound tracks have clips of their own that would add
        // entries to the list.
        if (track.classId != "SEQU" || int32Of(track.properties, "media_kind_id") != 1) continue;
        for (auto c : *refsValue(track.properties, "components")) {
            const AVBChunk& member = doc->chunk(c);
            // Lookup by at() throws when a member has no mapped start, so a gap in the map fails
            // the test instead of reading as 0.
            if (member.classId == "SCLP") clips.emplace_back(*int32Of(member.properties, "length"), starts.at(c));
        }
    }
    // The second clip starts at 71 - 48 = 23, where the overlap begins, and not at the cut; the
    // third follows at 23 + 71 = 94.
    EXPECT_EQ(clips, (std::vector<std::pair<std::int32_t, std::int32_t>>{{71, 0}, {71, 23}, {226, 94}}));
}

// Every composition's tracks, walked both ways, and every master and source
// mob inspected.
TEST(MobGraphCorpus, WalksAndInspections) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    std::size_t tracks = 0, inspected = 0;
    for (const auto& path : sampleBins(samples)) {
        SCOPED_TRACE(path.filename().string());
        const auto doc = Kelmar::load(path);
        // buildIndex is not called here, so the track and inspection calls are also tried on a
        // graph whose index nobody asked for beforehand.
        Graph graph(*doc);
        for (auto composition : compositions(*doc)) {
            SCOPED_TRACE("CMPO #" + std::to_string(composition));
            const std::int32_t length = int32Of(doc->chunk(composition).properties, "length").value_or(0);
            std::vector<Graph::TrackChoice> choices;
            ASSERT_NO_THROW(choices = graph.trackChoices(composition));
            for (const auto& choice : choices) {
                SCOPED_TRACE(choice.title());
                Graph::TrackResolve skeleton, resolved;
                // The same track is resolved twice, first without its media and then with it, so
                // that the two results can be compared segment by segment.
                ASSERT_NO_THROW(skeleton = graph.resolveTrack(composition, choice.index, false));
                ASSERT_NO_THROW(resolved = graph.resolveTrack(composition, choice.index, true));
                // Fatal, because the loop below uses one index for both lists.
                ASSERT_EQ(skeleton.segments.size(), resolved.segments.size());
                EXPECT_EQ(static_cast<std::int64_t>(skeleton.segments.size()), choice.segmentCount);
                for (std::size_t i = 0; i < skeleton.segments.size(); ++i) {
                    const auto& bare = skeleton.segments[i];
                    const auto& full = resolved.segments[i];
                    SCOPED_TRACE(full.id());
                    EXPECT_EQ(bare.id(), full.id());
                    // Composition segments carry their own two hops, then the
                    // clip's numbered from 0 again (or a third hop of their own).
                    const bool composed = !full.notes.empty() && full.notes[0].starts_with("composition segment");
                    // Tells the two numberings apart by the third hop: step 0 there means that the
                    // clip's own hops were appended with their numbers kept.
                    const bool restarts = composed && full.hops.size() > 2 && full.hops[2].step == 0;
                    // With five hops, a restarted list reads 0, 1, 0, 1, 2 and a plain one 0, 1,
                    // 2, 3, 4.
                    for (std::size_t h = 0; h < full.hops.size(); ++h)
                        EXPECT_EQ(full.hops[h].step, static_cast<std::int64_t>(restarts && h >= 2 ? h - 2 : h));
                    // Completing a bare segment later must give the same result as resolving the
                    // track with media from the start.
                    Graph::Segment enriched = graph.enrichSegment(bare, choice.mediaKindId);
                    // Gaps are the one exception: enriching adds a FILL hop that the full walk
                    // leaves out, so it is checked and then removed before the comparison.
                    if (full.kind == Graph::SegmentKind::gap) {
                        ASSERT_EQ(enriched.hops.size(), 1u);
                        EXPECT_EQ(enriched.hops[0].label, "FILL");
                        enriched.hops.clear();
                    }
                    EXPECT_EQ(enriched, full);
                }
                // The segments of a sequence must reach the composition's end. Tracks whose
                // component is another class are not held to this.
                if (doc->chunk(choice.componentIndex).classId == "SEQU" && !resolved.segments.empty()) {
                    const auto& last = resolved.segments.back();
                    EXPECT_EQ(last.timelineStart + last.lengthFrames, length);
                }
                ++tracks;
            }
        }
        for (const AVBChunk& chunk : doc->chunks()) {
            if (chunk.classId != "CMPO") continue;
            const auto type = int32Of(chunk.properties, "mob_type_id");
            if (type == 2) {
                EXPECT_TRUE(graph.inspectMasterMob(chunk.index)) << chunk.index;
                ++inspected;
            } else if (type == 3) {
                EXPECT_TRUE(graph.inspectSourceMob(chunk.index)) << chunk.index;
                ++inspected;
            }
        }
    }
    EXPECT_GT(tracks, 0u);
    EXPECT_GT(inspected, 0u);
}

struct PictureClip {
    std::string kind;  // "clip" or "gap"
    std::int32_t start, length, source;

    // Lets whole vectors of clips be compared in a single expectation.
    friend bool operator==(const PictureClip&, const PictureClip&) = default;
    // Used by the test framework to print a mismatch; a clip at 720, 359 frames long, from source
    // frame 121 reads "clip 720+359 @121".
    friend std::ostream& operator<<(std::ostream& os, const PictureClip& c) {
        return os << c.kind << " " << c.start << "+" << c.length << " @" << c.source;
    }
};

// The picture track (the first choice of media kind 1) of the one composition.
Graph::TrackResolve pictureTrack(Graph& graph, const Kelmar& doc) {
    // A function that returns a value cannot use the fatal ASSERT macros, so failures are recorded
    // with EXPECT and at(0) throws on an empty list instead of reading past it.
    const auto found = compositions(doc);
    EXPECT_EQ(found.size(), 1u);
    const auto choices = graph.trackChoices(found.at(0));
    const auto track = Graph::defaultTrackIndex(choices, false);
    EXPECT_TRUE(track);
    // Track 0 stands in when no default was found; the expectation above has already failed the
    // test by then.
    return graph.resolveTrack(found.at(0), track.value_or(0), true);
}

// Reduces segments to the fields the facts state. A gap plays no source, so its source frame is
// set to 0 whatever the segment holds.
std::vector<PictureClip> clipsOf(const Graph::TrackResolve& track) {
    std::vector<PictureClip> clips;
    for (const auto& s : track.segments)
        clips.push_back({std::string(Graph::rawValue(s.kind)), s.timelineStart, s.lengthFrames,
                         s.kind == Graph::SegmentKind::clip ? s.sourceStartFrames : 0});
    return clips;
}

TEST(MobGraphCorpus, PictureTrackFacts) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    // Reports a missing sample by name, then loads an empty path instead of dereferencing null,
    // since a lambda that returns a value cannot stop with ASSERT.
    const auto open = [&](std::string_view name) {
        const auto* path = sample(samples, name);
        EXPECT_NE(path, nullptr) << name;
        return Kelmar::load(path ? *path : std::filesystem::path());
    };
    {
        SCOPED_TRACE("simple.avb");
        const auto doc = open("simple.avb");
        Graph graph(*doc);
        const auto track = pictureTrack(graph, *doc);
        // Each start is the sum of the lengths before it, such as 720 + 480 = 1200; the last clip
        // ends at 2562 + 720 = 3282, the length in the summary below.
        EXPECT_EQ(clipsOf(track), (std::vector<PictureClip>{{"clip", 0, 720, 0},
                                                            {"clip", 720, 480, 0},
                                                            {"clip", 1200, 722, 0},
                                                            {"clip", 1922, 640, 0},
                                                            {"clip", 2562, 720, 0}}));
        std::vector<std::string> names;
        for (const auto& s : track.segments) names.push_back(s.name);
        EXPECT_EQ(names, (std::vector<std::string>{"tech.fux (loop)-HD.mp4", "t-hawk (loop)-HD.mp4",
                                                   "out-b (loop)-HD.mp4", "KOLL-HD.mp4", "brokchrd (loop)-HD.mp4"}));
        ASSERT_TRUE(track.timing);
        // 3282 frames at 24 fps are 136 seconds and 18 frames, hence 00:02:16:18.
        EXPECT_EQ(track.timing->summary(), "24 fps \u00B7 len 00:02:16:18 (3282f) \u00B7 start 01:00:00:00 (86400f)");
    }
    {
        SCOPED_TRACE("trims.avb");
        const auto doc = open("trims.avb");
        Graph graph(*doc);
        // The gap takes up room like a clip: it begins at 2038, lasts 108 frames, and the last
        // clip follows at 2146.
        EXPECT_EQ(clipsOf(pictureTrack(graph, *doc)), (std::vector<PictureClip>{{"clip", 0, 720, 0},
                                                                                {"clip", 720, 359, 121},
                                                                                {"clip", 1079, 400, 123},
                                                                                {"clip", 1479, 559, 0},
                                                                                {"gap", 2038, 108, 0},
                                                                                {"clip", 2146, 651, 69}}));
    }
    {
        SCOPED_TRACE("timecode_test.avb");
        const auto doc = open("timecode_test.avb");
        Graph graph(*doc);
        const auto clips = clipsOf(pictureTrack(graph, *doc));
        // Fatal, so that clips[1] is not read from a list that is too short.
        ASSERT_GE(clips.size(), 2u);
        EXPECT_EQ(clips[1].source, 24);
    }
    {
        SCOPED_TRACE("nesting_test.avb");
        const auto doc = open("nesting_test.avb");
        Graph graph(*doc);
        const auto track = pictureTrack(graph, *doc);
        EXPECT_EQ(clipsOf(track),
                  (std::vector<PictureClip>{{"clip", 0, 16, 24}, {"clip", 16, 16, 40}, {"clip", 32, 16, 32}}));
        ASSERT_EQ(track.segments.size(), 3u);
        // A segment made from a TKFX component still counts as a clip, while its classId keeps the
        // component's own class.
        EXPECT_EQ(track.segments[1].classId, "TKFX");
    }
    {
        SCOPED_TRACE("marker-over-transition.avb");
        const auto doc = open("marker-over-transition.avb");
        Graph graph(*doc);
        // Segments meet at the cut, unlike the component starts of the test above. The overlap
        // begins at 23 and is cut 24 frames in, so the first clip shows up to 47 and the second is
        // entered 24 frames after its own start; source frame 38 includes those 24.
        EXPECT_EQ(clipsOf(pictureTrack(graph, *doc)),
                  (std::vector<PictureClip>{{"clip", 0, 47, 0}, {"clip", 47, 47, 38}, {"clip", 94, 226, 0}}));
    }
    {
        SCOPED_TRACE("30fps.avb");
        const auto doc = open("30fps.avb");
        Graph graph(*doc);
        const auto track = pictureTrack(graph, *doc);
        ASSERT_TRUE(track.timing);
        // Only the ending is compared, because the recorded fact covers the start and not the
        // length.
        EXPECT_TRUE(track.timing->summary().ends_with(" \u00B7 start 01:00:00:00 (108000f)"))
            << track.timing->summary();
    }
}

}  // namespace
}  // namespace tovrin::avb
