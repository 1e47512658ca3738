/*
 * Builds timelines from small OTIO JSON documents and checks the results field by field. A JSON
 * root goes through build, which wraps it with timelineDocument and hands it to
 * OTIODocument::buildTimeline with the marker sources a test asks for. The tests cover the choice
 * of track, the frame rate, the segments, the markers gathered from stack, tracks and clips, and
 * numbers too large for 32 bits. They share no state, so their order does not matter. Where a
 * failure is expected, hubError supplies the text to compare.
 */
#include <gtest/gtest.h>

#include <limits>

#include "OTIOTestSupport.hpp"

using namespace tovrin::hub;
using namespace tovrin::hub::testing;
using DravisModel::SegmentKind;

namespace {

// Every marker source on (collapse), track 0.
Dravis::Options allSources(int track = 0) {
    return Dravis::Options(track, false, false, false, false);
}

// Switches four marker sources one by one through the long constructor, on track 0. The flags are
// positional and all bool, so a swapped pair would still compile and would test the wrong source.
Dravis::Options sources(bool sequence, bool selectedTrack, bool clips, bool others) {
    return Dravis::Options(0, false, false, sequence, false, false, false, selectedTrack, clips, others);
}

// The zone is pinned to offset 0, so that no result can depend on the local zone of the machine
// running the tests.
DravisModel::Timeline build(std::string_view root, const Dravis::Options& options = allSources()) {
    return OTIODocument::buildTimeline(timelineDocument(root), "", options, {tovrin::platform::TimeZone::fixed(0)});
}

// A marker of zero length at the given frame, counted at 24. The name is spliced in raw, so it
// must not need JSON escaping. The extra text lands after marked_range inside the same object and
// must therefore start with its own comma.
std::string marker(const std::string& name, int frame, const std::string& extra = "") {
    return R"({"OTIO_SCHEMA":"Marker.2","name":")" + name + R"(","marked_range":{"start_time":{"value":)" +
           std::to_string(frame) + R"(,"rate":24},"duration":{"value":0,"rate":24}})" + extra + "}";
}

// Keeps the order of the timeline's list, so comparing these pairs also checks the order in which
// the sources are gathered.
std::vector<std::pair<std::string, int>> markerPositions(const DravisModel::Timeline& timeline) {
    std::vector<std::pair<std::string, int>> positions;
    for (const auto& m : timeline.track.markers) positions.emplace_back(m.name, m.frameIn);
    return positions;
}

}  // namespace

TEST(OTIOTimeline, CompositionTrackChoiceAndNames) {
    // A track without a kind counts as video and audio is left out of the count, so V1 has index 0
    // although it is the second child.
    const std::string twoVideo = R"({"name":"Cut","tracks":{"children":[
        {"kind":"Audio","name":"A1"},
        {"name":"V1","metadata":{"dravis":{"startTimecode":"01:00:00:00","isDropFrame":1}}},
        {"kind":"Video"}
    ]}})";
    // Track numbers out of range are clamped: -3 lands on the first video track, index 0, and 7
    // further down lands on the last of the two, index 1.
    const auto first = build(twoVideo, allSources(-3));
    EXPECT_EQ(first.format, Dravis::Format::otio);
    EXPECT_EQ(first.compositionID, "timeline");
    EXPECT_EQ(first.name, "Cut");
    EXPECT_EQ(first.track.index, 0);
    EXPECT_EQ(first.track.name, "V1");
    EXPECT_EQ(first.track.kind, "Video");
    EXPECT_EQ(first.startTimecode, "01:00:00:00");
    // The JSON holds the number 1 rather than true, and it still counts as drop frame.
    EXPECT_TRUE(first.isDropFrame);
    // The start timecode is carried as text; 01:00:00:00 is not turned into a frame count here.
    EXPECT_EQ(first.startFrames, 0);

    const auto second = build(twoVideo, allSources(7));
    EXPECT_EQ(second.track.index, 1);
    EXPECT_EQ(second.track.name, "Track");
    // Start timecode and drop frame belong to the chosen track's metadata, so nothing of V1 may
    // carry over to the second video track.
    EXPECT_EQ(second.startTimecode, std::nullopt);
    EXPECT_FALSE(second.isDropFrame);
    EXPECT_EQ(build(R"({"name":"","tracks":{"children":[{}]}})").name, "Timeline");

    const OTIODocument document = timelineDocument(twoVideo);
    // An unknown id must fail instead of falling back to the one composition that exists.
    EXPECT_EQ(hubError([&] { OTIODocument::buildTimeline(document, "timeline2", allSources()); }),
              "Composition not found: timeline2");
    EXPECT_EQ(OTIODocument::buildTimeline(document, "timeline", allSources()).compositionID, "timeline");
    EXPECT_EQ(hubError([] { build(R"({"tracks":{"children":[{"kind":"Audio"}]}})"); }),
              "No video track in OTIO timeline");
    EXPECT_EQ(hubError([] { build("{}"); }), "No video track in OTIO timeline");
}

// The first usable rate wins. A reference rate beats the track's, a global start time beats the
// children, and within a child the duration's rate comes before the start time's. Children are
// tried in order until one has a rate above 0, and 25 is the last resort.
TEST(OTIOTimeline, FrameRateCascade) {
    struct Case {
        const char* name;
        const char* root;
        double fps;
    };
    const Case cases[] = {
        {"companion rate first",
         R"({"metadata":{"dravis":{"referenceFPS":23.976}},"tracks":{"children":[{"metadata":{"dravis":{"frameRate":25}}}]}})",
         23.976},
        {"global start time",
         R"({"global_start_time":{"rate":30,"value":0},"tracks":{"children":[{"children":[{"source_range":{"duration":{"rate":24}}}]}]}})",
         30},
        {"first child's duration",
         R"({"tracks":{"children":[{"children":[{"source_range":{"duration":{"value":3,"rate":24}}}]}]}})", 24},
        {"nothing at all", R"({"tracks":{"children":[{}]}})", 25},
        // A rate of 0 or below counts as absent.
        {"reference rate 0 gives the track's",
         R"({"metadata":{"dravis":{"referenceFPS":0}},"tracks":{"children":[{"metadata":{"dravis":{"frameRate":25}}}]}})",
         25},
        {"negative reference rate and nothing else",
         R"({"metadata":{"dravis":{"referenceFPS":-24}},"tracks":{"children":[{}]}})", 25},
        {"duration rate 0, start time rate 24",
         R"({"tracks":{"children":[{"children":[{"source_range":{"duration":{"rate":0},"start_time":{"rate":24}}}]}]}})",
         24},
        {"first child all 0, the next at 30",
         R"({"tracks":{"children":[{"children":[{"source_range":{"duration":{"rate":0},"start_time":{"rate":0}}},{"source_range":{"duration":{"rate":30}}}]}]}})",
         30},
        {"a tiny rate is still a rate", R"({"metadata":{"dravis":{"referenceFPS":1e-300}},"tracks":{"children":[{}]}})",
         1e-300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is exact, so a rate must come through as written: 23.976 must not be
        // rounded or replaced by 24000/1001.
        EXPECT_EQ(build(c.root).fps, c.fps);
    }
}

// Each child yields one segment in document order. Clip schemas of either version become clips; a
// transition and a child without a schema become gaps that still take up their duration.
TEST(OTIOTimeline, SegmentsByChildSchema) {
    const auto timeline = build(R"({"tracks":{"children":[{"children":[
        {"OTIO_SCHEMA":"Gap.1","source_range":{"duration":{"value":48,"rate":24}}},
        {"OTIO_SCHEMA":"Transition.1","source_range":{"duration":{"value":48,"rate":24}}},
        {"OTIO_SCHEMA":"Clip.2","name":"","source_range":{"duration":{"value":-5,"rate":24}}},
        {"OTIO_SCHEMA":"Clip.1","name":5},
        {"name":"schema-less","source_range":{"duration":{"value":12,"rate":24}}},
        {"OTIO_SCHEMA":"Clip.2","source_range":{"start_time":{"value":60},"duration":{"value":30}},
         "media_reference":{"OTIO_SCHEMA":"ExternalReference.1","target_url":"/Users/me/a.mov"}}
    ]}]},"metadata":{"dravis":{"referenceFPS":24}}})");
    struct Expected {
        SegmentKind kind;
        const char* name;
        std::int32_t duration;
    };
    // Gaps ignore the child's name, so the schema-less one is not called by it. A clip's numeric
    // name 5 becomes text, a clip without a name is called Clip, and both a duration of -5 and a
    // missing range give 0.
    const Expected expected[] = {
        {SegmentKind::gap, "Gap", 48}, {SegmentKind::gap, "Transition.1", 48},
        {SegmentKind::clip, "", 0},    {SegmentKind::clip, "5", 0},
        {SegmentKind::gap, "", 12},    {SegmentKind::clip, "Clip", 30},
    };
    // Stops the test on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(timeline.track.segments.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto& segment = timeline.track.segments[i];
        EXPECT_EQ(segment.kind, expected[i].kind);
        EXPECT_EQ(segment.name, expected[i].name);
        EXPECT_EQ(segment.durationFrames, expected[i].duration);
        if (segment.kind == SegmentKind::gap) {
            EXPECT_EQ(segment.sourceFps, std::nullopt);
            EXPECT_EQ(segment.mediaPath, std::nullopt);
            EXPECT_EQ(segment.sourceStartFrames, 0);
        }
    }
    // A clip naming no rate: its media rate is 25, while its in-point is
    // counted at the timeline's 24.
    const auto& clip = timeline.track.segments.back();
    EXPECT_EQ(clip.sourceFps, 25.0);
    // Counted at 25, the 60 would come out as 57.6 frames at 24.
    EXPECT_EQ(clip.sourceStartFrames, 60);
    EXPECT_EQ(clip.mediaPath, "/Users/me/a.mov");
}

// Two markers share the id "same", one on the stack and one on the selected track. The rest have
// no id and must not be merged with each other.
TEST(OTIOTimeline, MarkerSourcesAndDeduplication) {
    const std::string root = R"({"tracks":{"markers":[)" +
                             marker("stack", 1, R"(,"metadata":{"dravis":{"markerId":"same"}})") + "," +
                             marker("stack2", 2) + R"(],"children":[
        {"markers":[)" + marker("track", 3, R"(,"metadata":{"dravis":{"markerId":"same"}})") +
                             "," + marker("track2", 4) +
                             R"(],"children":[
            {"OTIO_SCHEMA":"Clip.2","source_range":{"duration":{"value":100,"rate":24}}},
            {"OTIO_SCHEMA":"Gap.1","source_range":{"duration":{"value":50,"rate":24}}},
            {"OTIO_SCHEMA":"Clip.2","markers":[)" +
                             marker("onClip", 10) + "," + marker("onClipAAF", 10, R"(,"metadata":{"AAF":{}})") + "," +
                             marker("onClipAAFPosition", 10, R"(,"metadata":{"AAF":{"Position":7}})") + R"(]}
        ]},
        {"kind":"Audio","markers":[)" +
                             marker("audio", 5) + R"(]},
        {"markers":[)" + marker("video2", 6) +
                             R"(]}
    ]},"metadata":{"dravis":{"referenceFPS":24}}})";

    using Positions = std::vector<std::pair<std::string, int>>;
    // Sources are read as stack, selected track, other tracks, clips, and the first holder of an
    // id stays, so "track" is missing. A clip's marker is shifted by the clip's start: 100 + 50 +
    // 10 = 160. AAF metadata turns the shift off, leaving 10, and a Position in it replaces the
    // frame with 7.
    EXPECT_EQ(markerPositions(build(root)), (Positions{{"stack", 1},
                                                       {"stack2", 2},
                                                       {"track2", 4},
                                                       {"audio", 5},
                                                       {"video2", 6},
                                                       {"onClip", 160},
                                                       {"onClipAAF", 10},
                                                       {"onClipAAFPosition", 7}}));
    // With the stack switched off its marker no longer claims the id, so "track" reappears.
    EXPECT_EQ(markerPositions(build(root, sources(false, true, false, false))),
              (Positions{{"track", 3}, {"track2", 4}}));
    EXPECT_EQ(markerPositions(build(root, sources(false, false, true, false))),
              (Positions{{"onClip", 160}, {"onClipAAF", 10}, {"onClipAAFPosition", 7}}));
    // The other tracks include audio, although an audio track cannot be selected.
    EXPECT_EQ(markerPositions(build(root, sources(false, false, false, true))),
              (Positions{{"audio", 5}, {"video2", 6}}));
    EXPECT_TRUE(build(root, sources(false, false, false, false)).track.markers.empty());

    // Ids are compared by their canonical form: é precomposed and decomposed.
    const auto canonical = build(R"({"tracks":{"children":[{"markers":[)" +
                                 marker("a", 1, R"(,"metadata":{"dravis":{"markerId":"\u00e9"}})") + "," +
                                 marker("b", 2, R"(,"metadata":{"dravis":{"markerId":"e\u0301"}})") + R"(]}]}})");
    // Both ids compose to the same é, so the second marker is dropped as a duplicate.
    EXPECT_EQ(markerPositions(canonical), (Positions{{"a", 1}}));
}

TEST(OTIOTimeline, NumbersAtTheirLimits) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // 1e15 frames do not fit in 32 bits. The clip's start time, 1e15 at a rate of 1e-300, comes to
    // 2.4e316 frames at 24, which is beyond even the largest double, about 1.8e308.
    const auto timeline = build(R"({"metadata":{"dravis":{"referenceFPS":24}},"tracks":{"children":[{"children":[
        {"OTIO_SCHEMA":"Gap.1","source_range":{"duration":{"value":1e15,"rate":24}}},
        {"OTIO_SCHEMA":"Gap.1","source_range":{"duration":{"value":1e15,"rate":24}}},
        {"OTIO_SCHEMA":"Clip.2","source_range":{"duration":{"value":-0.0,"rate":24},"start_time":{"value":1e15,"rate":1e-300}},
         "markers":[{"name":"late","marked_range":{"start_time":{"value":10,"rate":24}}}]}
    ]}]}})");
    ASSERT_EQ(timeline.track.segments.size(), 3u);
    EXPECT_EQ(timeline.track.segments[0].durationFrames, kMax);
    EXPECT_EQ(timeline.track.segments[2].durationFrames, 0);
    EXPECT_EQ(timeline.track.segments[2].sourceStartFrames, kMax);
    // The running start is past 2^31: the shifted marker saturates.
    ASSERT_EQ(timeline.track.markers.size(), 1u);
    // Two full gaps and the marker's 10 make 4294967304, which would wrap to 8 in 32 bits.
    EXPECT_EQ(timeline.track.markers[0].frameIn, kMax);
}
