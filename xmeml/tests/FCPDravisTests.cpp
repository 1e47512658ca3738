/*
 * Tests how a track's clip items are flattened into clip and gap segments, how source positions
 * are converted between rates, and how sequence and clip markers are gathered onto a chosen track.
 * The segment tests build tracks by hand, while the timeline and marker tests parse small xmeml
 * bodies first, so they depend on the parser as well. Results are turned into short strings by
 * describe and summarize, and a change to either format changes the expected texts. The last tests
 * pin the provenance JSON byte for byte.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

#include "platform/JsonWriter.hpp"
#include "platform/PlatformError.hpp"
#include "xmeml/FCPDravis.hpp"
#include "xmeml/FCPError.hpp"
#include "xmeml/tests/XmemlTestSupport.hpp"

namespace tovrin::xmeml::FCPDravis {

// "Filler 10", "clip 10 @5" (source start), "clip 10 @202/50" (with source fps).
std::string describe(const std::vector<Segment>& segments) {
    std::ostringstream out;
    for (const Segment& segment : segments) {
        // Nothing has been written before the first segment, so the separator goes only between
        // segments and an empty list gives an empty string.
        if (out.tellp() > 0) {
            out << ", ";
        }
        if (segment.kind == SegmentKind::gap) {
            out << segment.name << " " << segment.durationFrames;
        } else {
            out << "clip " << segment.durationFrames << " @" << segment.sourceStartFrames;
            // Printed with the stream's default precision of six digits, so a rate of 1000000000
            // appears as 1e+09 in the expected texts.
            if (segment.sourceFps) {
                out << "/" << *segment.sourceFps;
            }
        }
    }
    return out.str();
}

namespace {

using testing::parseBody;

// The id and name come from the start frame, so two items that both start at -1 share the id
// "c-1". With in and out left at 0 the item has no source length from which a missing edge could
// be worked out.
FCPClipItem item(std::int32_t start, std::int32_t end, std::int32_t in = 0, std::int32_t out = 0) {
    FCPClipItem clip;
    clip.id = "c" + std::to_string(start);
    clip.name = clip.id;
    clip.start = start;
    clip.end = end;
    clip.sourceIn = in;
    clip.sourceOut = out;
    return clip;
}

TEST(FCPDravisSegments, Flattening) {
    struct Case {
        const char* label;
        std::vector<FCPClipItem> items;
        std::vector<FCPTransitionItem> transitions;
        std::int32_t duration;
        const char* expected;
    };
    // In the overlap case the second item covers 50 to 150 but frame 100 is already taken, so 50
    // frames go from its head: length 50, source 10 + 50 = 60. A transition's edge wins over the
    // clip's own length: the last clip between two transitions starts at 120, not at 150 - 80 =
    // 70, then loses 10 frames to the clip ending at 130, giving "clip 20 @10". A skipped item
    // adds no clip but still splits the gap, hence "Filler 100, Filler 50". Clips running past the
    // duration are not cut.
    const Case cases[] = {
        {"holes become Filler",
         {item(10, 20), item(30, 40)},
         {},
         50,
         "Filler 10, clip 10 @0, Filler 10, clip 10 @0, Filler 10"},
        {"items are sorted by start",
         {item(30, 40), item(0, 10)},
         {},
         50,
         "clip 10 @0, Filler 20, clip 10 @0, Filler 10"},
        {"a skipped item keeps its leading gap",
         {item(100, 100), item(150, 200)},
         {},
         200,
         "Filler 100, Filler 50, clip 50 @0"},
        {"no items", {}, {}, 75, "Filler 75"},
        {"no items and no duration", {}, {}, 0, ""},
        {"negative duration", {}, {}, -5, ""},
        {"items beyond the duration", {item(0, 120)}, {}, 100, "clip 120 @0"},
        {"an item inside the one before adds nothing", {item(0, 100), item(50, 80)}, {}, 0, "clip 100 @0"},
        {"an overlapping item is trimmed at its head",
         {item(0, 100, 0, 100), item(50, 150, 10, 110)},
         {},
         150,
         "clip 100 @0, clip 50 @60"},
        {"an unresolved -1 start is trimmed to frame 0", {item(-1, 200, 5, 0)}, {}, 200, "clip 200 @6"},
        {"-1 at both ends without a transition or a length", {item(-1, -1)}, {}, 10, "Filler 10"},
        {"outgoing clip ends at the transition's end, incoming starts at its start",
         {item(0, -1, 0, 110), item(-1, 200, 40, 150)},
         {{90, 110, 0u, 1u}},
         200,
         "clip 110 @0, clip 90 @60"},
        {"a clip between two transitions",
         {item(0, -1, 0, 60), item(-1, -1, 100, 180), item(-1, 150, 0, 80)},
         {{50, 60, 0u, 1u}, {120, 130, 1u, 2u}},
         150,
         "clip 60 @0, clip 70 @110, clip 20 @10"},
        {"the clip's own length gives the missing edge",
         {item(0, -1, 10, 60), item(-1, 100, 0, 40)},
         {},
         100,
         "clip 50 @10, Filler 10, clip 40 @0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FCPTrack track;
        track.clipItems = c.items;
        track.transitionItems = c.transitions;
        EXPECT_EQ(describe(buildSegments(track, c.duration, 25.0)), c.expected);
        // One item's edges alone are those the whole track gives it.
        const std::vector<ClipEdges> edges = resolvedEdges(track);
        // Fatal on a mismatch, because the loop below uses the index of one list in a comparison
        // about the other.
        ASSERT_EQ(edges.size(), track.clipItems.size());
        for (std::size_t i = 0; i < edges.size(); ++i) {
            EXPECT_EQ(resolvedEdges(track, i), edges[i]) << "item " << i;
        }
        // An index one past the last item gives default edges instead of an error.
        EXPECT_EQ(resolvedEdges(track, track.clipItems.size()), ClipEdges{});
    }
}

// The transition from 90 to 110 gives the first item its end and the second its start. The third
// has neither a neighbouring transition nor a source length, so both its edges stay -1. The fourth
// gets its start from its own length: 300 - 50 = 250.
TEST(FCPDravisSegments, ResolvedEdges) {
    FCPTrack track;
    track.clipItems = {item(0, -1, 0, 110), item(-1, 200, 40, 150), item(-1, -1), item(-1, 300, 0, 50)};
    track.transitionItems = {{90, 110, 0u, 1u}};
    EXPECT_EQ(resolvedEdges(track), (std::vector<ClipEdges>{{0, 110}, {90, 200}, {-1, -1}, {250, 300}}));
}

// Compares whole segments, so a field that describe leaves out, such as the media path, is covered
// here. The clip ends at frame 10, exactly the duration, so no closing gap follows and two
// segments remain.
TEST(FCPDravisSegments, SegmentFields) {
    FCPTrack track;
    track.clipItems = {item(5, 10)};
    track.clipItems[0].name = "shot";
    track.clipItems[0].mediaPath = "file:///a.mov";
    const std::vector<Segment> segments = buildSegments(track, 10, 25.0);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (Segment{SegmentKind::gap, "Filler", 5, 0, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(segments[1],
              (Segment{SegmentKind::clip, "shot", 5, 0, std::nullopt, std::string("file:///a.mov"), std::nullopt}));
}

TEST(FCPDravisSegments, RateConversion) {
    struct Case {
        const char* label;
        FCPRate sequence;
        std::optional<FCPRate> media;
        std::int32_t sourceIn;
        const char* expected;
    };
    // The source start is scaled by media rate over sequence rate: 101 * 50 / 25 = 202, and 1000 *
    // 30 / (30000 / 1001) = 1001. Halves move away from zero, so 3 * 25 / 50 = 1.5 becomes 2 and
    // -1.5 becomes -2. The last case would reach 10^12 and is held at the largest 32-bit value.
    // Where the expected text has no "/", no conversion took place and the segment carries no
    // source rate.
    const Case cases[] = {
        {"25 to 50", {25, false}, FCPRate{50, false}, 101, "clip 10 @202/50"},
        {"no media rate", {25, false}, std::nullopt, 101, "clip 10 @101"},
        {"equal NTSC rates", {30, true}, FCPRate{30, true}, 101, "clip 10 @101"},
        {"30 in a 29.97 sequence", {30, true}, FCPRate{30, false}, 1000, "clip 10 @1001/30"},
        {"media timebase 0 counts as 25", {50, false}, FCPRate{0, false}, 10, "clip 10 @5/25"},
        {"halves round away from zero", {50, false}, FCPRate{25, false}, 3, "clip 10 @2/25"},
        {"negative halves too", {50, false}, FCPRate{25, false}, -3, "clip 10 @-2/25"},
        {"a sequence rate of 0 converts nothing", {0, false}, FCPRate{50, false}, 7, "clip 10 @7"},
        {"beyond 32 bits holds at the limit",
         {1, false},
         FCPRate{1'000'000'000, false},
         1000,
         "clip 10 @2147483647/1e+09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FCPTrack track;
        track.clipItems = {item(0, 10, c.sourceIn, c.sourceIn + 10)};
        track.clipItems[0].mediaRate = c.media;
        // FCPRate::fps() turns a timebase of 0 into 25.0, so the zero has to be passed directly
        // for the case without a usable sequence rate.
        const double sequenceRate = c.sequence.timebase == 0 ? 0.0 : c.sequence.fps();
        EXPECT_EQ(describe(buildSegments(track, 10, sequenceRate)), c.expected);
    }
}

// Flattened against the duration of 50, the first video track gives gap, clip, gap; the second a
// single clip; the audio track a clip and a gap. These are the counts 3, 1 and 2 expected from
// trackList. The second sequence has no media at all.
const char* const threeTracks =
    "<sequence id=\"s\"><name>Edit</name><duration>50</duration>"
    "<timecode><string>01:00:00;00</string><frame>107892</frame><displayformat>DF</displayformat></timecode>"
    "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate><media>"
    "<video><track><clipitem id=\"v1\"><start>10</start><end>20</end></clipitem></track>"
    "<track><clipitem id=\"v2\"><start>0</start><end>50</end></clipitem></track></video>"
    "<audio><track><clipitem id=\"a1\"><name>music</name><start>0</start><end>30</end></clipitem></track></audio>"
    "</media></sequence><sequence id=\"t\"><name>Other</name></sequence>";

TEST(FCPDravis, CompositionsAndTrackChoices) {
    const auto document = parseBody(threeTracks);
    EXPECT_THAT(compositions(*document),
                ::testing::ElementsAre(CompositionChoice{"s", "Edit"}, CompositionChoice{"t", "Other"}));
    // Indices run through the video tracks first and on into the audio tracks, so the first audio
    // track is 2 here, although its own index within its kind is 0.
    EXPECT_THAT(trackList(*document, "s"),
                ::testing::ElementsAre(TrackChoice{0, "V1", "Video", 3}, TrackChoice{1, "V2", "Video", 1},
                                       TrackChoice{2, "A1", "Audio", 2}));
    // A sequence without tracks gives an empty list; only an unknown sequence id throws.
    EXPECT_TRUE(trackList(*document, "t").empty());
    EXPECT_THROW(trackList(*document, "missing"), FCPError);
}

TEST(FCPDravis, TimelineOfTheChosenTrack) {
    const auto document = parseBody(threeTracks);
    // The braces hold the track index, then whether to include sequence markers, then whether to
    // include clip markers.
    const Timeline audio = timeline(*document, "s", {2, true, true});
    EXPECT_EQ(audio.sequenceID, "s");
    EXPECT_EQ(audio.name, "Edit");
    EXPECT_DOUBLE_EQ(audio.fps, 30000.0 / 1001.0);
    EXPECT_EQ(audio.startTimecode, std::optional<std::string>("01:00:00;00"));
    EXPECT_TRUE(audio.isDropFrame);
    EXPECT_EQ(audio.startFrames, 107892);
    EXPECT_EQ(audio.track.sourceTrackIndex, 2);
    EXPECT_EQ(audio.track.name, "A1");
    EXPECT_EQ(audio.track.kind, "Audio");
    EXPECT_EQ(audio.track.trackOffsetFrames, 0);
    EXPECT_EQ(describe(audio.track.segments), "clip 30 @0, Filler 20");
    EXPECT_EQ(audio.track.segments[0].name, "music");

    // With three tracks the valid indices are 0 to 2, so these are the nearest values outside on
    // either side. The error is caught by hand because its value and message are checked, not just
    // its type.
    for (const int index : {3, -1}) {
        SCOPED_TRACE(index);
        try {
            timeline(*document, "s", {index, true, true});
            ADD_FAILURE() << "no error";
        } catch (const FCPError& error) {
            EXPECT_EQ(error, FCPError::trackIndexOutOfRange(index));
            EXPECT_EQ(std::string(error.what()), "Track index out of range: " + std::to_string(index));
        }
    }
    try {
        timeline(*document, "nope", {0, true, true});
        ADD_FAILURE() << "no error";
    } catch (const FCPError& error) {
        EXPECT_STREQ(error.what(), "Sequence not found: nope");
    }
}

// Each marker sets up one rule. Sequence marker "a" at 105 meets a clip marker of the same name
// and comment at 100 + 5. The two at 300 would look alike if name and comment were simply joined
// with "|". The clip item from 400 to 400 has no length, and its marker lands at 400 - 390 = 10.
// An out of -1 or a missing out gives a length of 1.
const char* const markedSequence =
    "<sequence id=\"s\"><duration>500</duration>"
    "<marker><name>a</name><comment>same</comment><in>105</in><out>-1</out></marker>"
    "<marker><name>b</name><in>10</in><out>11</out><color>Violet</color></marker>"
    "<marker><name>c</name><in>10</in><out>15</out></marker>"
    "<marker><name>x|y</name><comment>z</comment><in>300</in></marker>"
    "<marker><name>x</name><comment>y|z</comment><in>300</in></marker>"
    "<media><video><track>"
    "<clipitem id=\"clip-1\"><start>100</start><end>200</end>"
    "<marker><name>a</name><comment>same</comment><in>5</in></marker>"
    "<marker><name>inside</name><in>7</in><out>9</out></marker></clipitem>"
    "<clipitem id=\"skipped\"><start>400</start><end>400</end><marker><name>kept</name><in>-390</in></marker>"
    "</clipitem>"
    "</track></video></media></sequence>";

// Writes name@frame+length, colour and scope, for example "inside@107+2 Green clip". The "?"
// stands in for a marker without provenance, so a missing one shows up as a mismatch instead of a
// null access.
std::vector<std::string> summarize(const std::vector<Marker>& markers) {
    std::vector<std::string> summary;
    for (const Marker& marker : markers) {
        summary.push_back(marker.name + "@" + std::to_string(marker.frameIn) + "+" + std::to_string(marker.length) +
                          " " + marker.color + " " + (marker.provenance ? marker.provenance->scope : "?"));
    }
    return summary;
}

TEST(FCPDravisMarkers, CollectedDeduplicatedAndSorted) {
    const auto document = parseBody(markedSequence);
    const std::vector<Marker> markers = timeline(*document, "s", {0, true, true}).track.markers;
    // The clip marker "a" repeats the sequence marker "a" (105 = 100 + 5) and
    // is dropped; "|" inside names does not merge the two markers at 300; a
    // skipped clip item still gives its markers.
    EXPECT_THAT(summarize(markers),
                ::testing::ElementsAre("b@10+1 Violet sequence", "c@10+5 Green sequence", "kept@10+1 Green clip",
                                       "a@105+1 Green sequence", "inside@107+2 Green clip", "x|y@300+1 Green sequence",
                                       "x@300+1 Green sequence"));
    const Marker& inside = markers[4];
    EXPECT_EQ(inside.kind, MarkerKind::locator);
    // Provenance keeps the in and out as written in the clip, 7 and 9, while the marker itself
    // stands at timeline frame 100 + 7 = 107.
    EXPECT_EQ(inside.provenance, (MarkerProvenance{"V1", "premiere", 7, 9, std::string("clip-1"), "clip"}));
    EXPECT_EQ(inside.id, document->sequences()[0].videoTracks[0].clipItems[0].markers[1].id);

    // With sequence markers left out, the clip's "a" has nothing to repeat and is kept, now with
    // clip scope.
    EXPECT_THAT(summarize(timeline(*document, "s", {0, false, true}).track.markers),
                ::testing::ElementsAre("kept@10+1 Green clip", "a@105+1 Green clip", "inside@107+2 Green clip"));
    EXPECT_EQ(timeline(*document, "s", {0, true, false}).track.markers.size(), 5u);
    EXPECT_TRUE(timeline(*document, "s", {0, false, false}).track.markers.empty());
}

// Clip "b" has a start of -1 and takes 90 from the transition, so its marker lands at 90 + 5 = 95.
// The markers placed directly under the track are not expected in the result. Of the two spellings
// of the accented name the first is kept, and the matcher compares its bytes.
TEST(FCPDravisMarkers, ClipMarkersFollowATransitionStart) {
    const auto document = parseBody(
        "<sequence id=\"s\"><duration>300</duration><media><video><track>"
        "<clipitem id=\"a\"><start>0</start><end>-1</end><in>0</in><out>110</out></clipitem>"
        "<transitionitem><start>90</start><end>110</end></transitionitem>"
        "<clipitem id=\"b\"><start>-1</start><end>200</end><in>0</in><out>110</out>"
        "<marker><name>m</name><in>5</in></marker></clipitem>"
        "<marker><name>s1</name><in>1</in></marker><marker><name>s2</name><in>1</in></marker>"
        "<marker><name>s1</name><in>1</in></marker>"
        "</track></video></media>"
        "<marker><name>caf\xC3\xA9</name><in>1</in></marker><marker><name>cafe\xCC\x81</name><in>1</in></marker>"
        "</sequence>");
    const std::vector<Marker> markers = timeline(*document, "s", {0, true, true}).track.markers;
    EXPECT_THAT(summarize(markers), ::testing::ElementsAre("caf\xC3\xA9@1+1 Green sequence", "m@95+1 Green clip"))
        << "canonically equal names are one marker; the clip starts where the transition starts";
}

// The vendor part is a JSON object stored as a string, so its text is escaped a second time: a
// slash is "\/" in the inner text and "\\\/" in the outer. Without a clip id both externalId and
// clipId are left out. Ill-formed UTF-8 in one field reduces the entire result to "{}".
TEST(FCPDravisMarkers, ProvenanceJSON) {
    const MarkerProvenance sequence{"V1", "premiere", 10, -1, std::nullopt, "sequence"};
    EXPECT_EQ(
        sequence.jsonString(),
        R"({"source":"premiere","trackLabel":"V1","vendorNamespaces":{"XMEML":"{\"in\":10,\"out\":-1,\"scope\":\"sequence\"}"}})");
    const MarkerProvenance clip{"A2", "premiere", 5, 9, std::string("clip/1"), "clip"};
    EXPECT_EQ(clip.jsonString(),
              R"({"externalId":"clip\/1","source":"premiere","trackLabel":"A2","vendorNamespaces":{"XMEML":)"
              R"("{\"clipId\":\"clip\\\/1\",\"in\":5,\"out\":9,\"scope\":\"clip\"}"}})");
    const MarkerProvenance broken{"\xFF", "premiere", 0, 0, std::nullopt, "clip"};
    EXPECT_EQ(broken.jsonString(), "{}");
}

// The provenance text is written by hand; the general JSON writer, given the
// same members as a tree, is what it must match byte for byte.
TEST(FCPDravisMarkers, ProvenanceJSONQuotesAsTheJsonWriter) {
    // The three texts at the end are ill-formed UTF-8 and lead to the "{}" branch. The text with a
    // null byte is given its length, because building it from the bare literal would stop at the
    // null.
    const std::string texts[] = {
        "plain",
        "a/b",
        "q\"uote",
        "back\\slash",
        "tab\tnl\ncr\rbs\bff\f",
        std::string("nul\0x", 5),
        "\x01\x1F\x7F",
        "caf\xC3\xA9 \xF0\x9F\x98\x80",
        "",
        "\xC3",
        "a\xFF",
        "\xE2\x82",
    };
    for (const std::string& text : texts) {
        // The fields sit at different depths: the track label only in the outer object, the scope
        // only in the inner one, and the clip id in both, so each text meets single and double
        // escaping.
        for (int field = 0; field < 3; ++field) {
            SCOPED_TRACE(::testing::PrintToString(text) + " in field " + std::to_string(field));
            MarkerProvenance provenance{"V1", "premiere", -7, 2147483647, std::string("clip"), "clip"};
            if (field == 0) provenance.clipID = text;
            if (field == 1) provenance.trackLabel = text;
            if (field == 2) provenance.scope = text;
            std::string expected;
            try {
                // nlohmann::json sorts object keys by default, so the hand-written text has to put
                // its members in alphabetical order to match.
                const nlohmann::json inner = {
                    {"clipId", *provenance.clipID}, {"in", -7}, {"out", 2147483647}, {"scope", provenance.scope}};
                const nlohmann::json outer = {
                    {"externalId", *provenance.clipID},
                    {"source", "premiere"},
                    {"trackLabel", provenance.trackLabel},
                    {"vendorNamespaces", {{"XMEML", platform::writeJson(inner, platform::JsonStyle::compact)}}}};
                expected = platform::writeJson(outer, platform::JsonStyle::compact);
            } catch (const platform::PlatformError&) {
                // The general writer throws on ill-formed text where jsonString returns "{}", so
                // the exception is mapped to that result before the two are compared.
                expected = "{}";
            }
            EXPECT_EQ(provenance.jsonString(), expected);
        }
    }
}

}  // namespace
}  // namespace tovrin::xmeml::FCPDravis
