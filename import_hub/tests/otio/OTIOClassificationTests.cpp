/*
 * Checks what OTIODocument reports about a timeline: its classification, reference rate, counts,
 * compositions, tracks and marker sources. Those tests build small JSON roots, pass them through
 * timelineDocument and compare the answers with literal values. Track indices here count video
 * tracks only, and this ties two calls together: the index that listTracks hands out is the one
 * listMarkerSources takes. The last test needs no document and checks how Dravis::Options turns
 * into the four marker source flags.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "OTIOTestSupport.hpp"
#include "import_hub/Dravis/OTIOMarkerSourceFlags.hpp"

using namespace tovrin::hub;
using namespace tovrin::hub::testing;

namespace {

// The comma goes before every element except the first, so 2 gives "[{},{}]" and 0 gives "[]",
// both valid JSON. Empty objects are enough because a marker is counted for being an object,
// whatever it holds.
std::string markers(int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += i ? ",{}" : "{}";
    return list + "]";
}

// Joined like markers(), but with gaps as elements: a gap counts as a segment, so children(3) adds
// 3 to a video track's total.
std::string children(int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += i ? R"(,{"OTIO_SCHEMA":"Gap.1"})" : R"({"OTIO_SCHEMA":"Gap.1"})";
    return list + "]";
}

}  // namespace

// Compatibility is judged only for a companion project. Version 2 makes a "Dravis project"
// incompatible, while the same version beside "dravis Project" is still reported but leaves the
// result compatible, because the type must match exactly, case included. A project without a
// version also counts as compatible.
TEST(OTIOClassification, CompanionProjects) {
    struct Case {
        const char* name;
        const char* metadata;
        bool project;
        std::optional<std::int64_t> version;
        bool compatible;
    };
    // The version is read leniently: 1, 1.0 and the text "1" all give 1.
    const Case cases[] = {
        {"version 1", R"({"dravis":{"projectType":"Dravis project","projectProtocolVersion":1}})", true, 1, true},
        {"version 1.0", R"({"dravis":{"projectType":"Dravis project","projectProtocolVersion":1.0}})", true, 1, true},
        {"version 2", R"({"dravis":{"projectType":"Dravis project","projectProtocolVersion":2}})", true, 2, false},
        {"version as text", R"({"dravis":{"projectType":"Dravis project","projectProtocolVersion":"1"}})", true, 1,
         true},
        {"no version", R"({"dravis":{"projectType":"Dravis project"}})", true, std::nullopt, true},
        {"other capitalisation", R"({"dravis":{"projectType":"dravis Project","projectProtocolVersion":2}})", false, 2,
         true},
        {"no companion metadata", R"({"other":{}})", false, std::nullopt, true},
        {"companion metadata not an object", R"({"dravis":"Dravis project"})", false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = OTIODocument::classify(timelineDocument(std::string(R"({"metadata":)") + c.metadata + "}"));
        EXPECT_EQ(result.isDravisProject, c.project);
        EXPECT_EQ(result.projectProtocolVersion, c.version);
        EXPECT_EQ(result.projectCompatible, c.compatible);
    }
}

// The companion's referenceFPS wins over the rate of global_start_time, so 23.976 is expected
// although 24 is declared too. The value is passed on as written: 0 and -24 are not filtered out,
// so callers can't assume a positive rate. Only when neither place declares a rate is the result
// empty.
TEST(OTIOClassification, ReferenceRateAsDeclared) {
    struct Case {
        const char* root;
        std::optional<double> fps;
    };
    const Case cases[] = {
        {R"({"global_start_time":{"rate":24,"value":0}})", 24.0},
        {R"({"metadata":{"dravis":{"referenceFPS":23.976}},"global_start_time":{"rate":24}})", 23.976},
        {R"({"metadata":{"dravis":{"referenceFPS":0}}})", 0.0},
        {R"({"metadata":{"dravis":{"referenceFPS":-24}}})", -24.0},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(OTIODocument::classify(timelineDocument(c.root)).referenceFPS, c.fps);
    }
}

TEST(OTIOClassification, CountsAndSummary) {
    // Segments come from the video tracks alone: 3 gaps plus 4 clips make 7, and the 10 audio
    // children are left out. Markers come from everywhere: 2 on the stack, 1 on the first track, 3
    // on a clip and 1 on the audio track, where the number and the text are skipped because they
    // are not objects, again 7.
    const std::string root = R"({"tracks":{"markers":)" + markers(2) + R"(,"children":[
        {"kind":"Video","children":)" +
                             children(3) + R"(,"markers":)" + markers(1) + R"(},
        {"kind":"Video","children":[{"markers":)" +
                             markers(3) + R"(},{},{},{}]},
        {"kind":"Audio","children":)" +
                             children(10) + R"(,"markers":[{},1,"x"]}
    ]}})";
    const auto result = OTIODocument::classify(timelineDocument(root));
    EXPECT_EQ(result.videoTrackCount, 2);
    EXPECT_EQ(result.markerEstimate, 7);
    EXPECT_EQ(result.summary, "2 video \u00B7 7 segs \u00B7 \u22487 markers");

    const auto empty = OTIODocument::classify(timelineDocument("{}"));
    // A timeline without tracks is no error. Comparing the whole struct also pins that its summary
    // is still written out with zeros.
    EXPECT_EQ(empty, (OTIOClassification{false, std::nullopt, true, "0 video \u00B7 0 segs \u00B7 \u22480 markers",
                                         std::nullopt, 0, 0}));
}

TEST(OTIOClassification, CompositionsAndTracks) {
    // The id is "timeline" whatever the document is called; only the label follows the name, and
    // an empty name falls back to "Timeline".
    EXPECT_EQ(OTIODocument::listCompositions(timelineDocument(R"({"name":""})")),
              (std::vector<Dravis::CompositionChoice>{{"timeline", "Timeline"}}));
    EXPECT_EQ(OTIODocument::listCompositions(timelineDocument(R"({"name":"Cut 3"})")),
              (std::vector<Dravis::CompositionChoice>{{"timeline", "Cut 3"}}));

    // The audio track is left out and takes no number, so the second child becomes index 0 and,
    // having no name, "Track 1". Its missing kind is reported as "Video", and its child 3 is not
    // counted. The kind " video\n" is recognised as video but returned with its white space, and
    // children that are not an array count as 0.
    const OTIODocument document = timelineDocument(R"({"tracks":{"children":[
        {"kind":"Audio","name":"A1"},
        {"children":[{},{},3]},
        {"kind":" video\n","name":"B-Roll","children":{}}
    ]}})");
    const std::vector<Dravis::TrackChoice> expected = {{0, "Track 1", "Video", 2}, {1, "B-Roll", " video\n", 0}};
    EXPECT_EQ(OTIODocument::listTracks(document, ""), expected);
    // An empty id stands for the one composition there is. Otherwise the id must match exactly, so
    // the label "Timeline" is refused below.
    EXPECT_EQ(OTIODocument::listTracks(document, "timeline"), expected);
    EXPECT_EQ(hubError([&] { OTIODocument::listTracks(document, "Timeline"); }), "Composition not found: Timeline");
}

TEST(OTIOClassification, MarkerSources) {
    const OTIODocument document = timelineDocument(R"({"tracks":{"markers":[{},{},{},{},{}],"children":[
        {"name":"A","markers":[{}],"children":[{"markers":[{},{}]}]},
        {"name":"B","kind":"Audio","markers":[{},{}]},
        {"name":"C","markers":[{},{},{}],"children":[{"markers":[{}]},{"markers":[{},{},{},{}]},{}]}
    ]}})");
    // Index 1 means C, since the audio track B is not numbered. C has 3 markers of its own and 1 +
    // 4 + 0 on its clips. The other tracks give A's 1 + 2 = 3; B's two markers must not appear, or
    // the sum would be 5.
    const auto sources = OTIODocument::listMarkerSources(document, "timeline", 1);
    const std::vector<OTIOMarkerSourceChoice> expected = {
        {"sequence", "Sequence", 5, true},
        {"selectedTrack", "Selected track", 3, true},
        {"selectedTrackClips", "Selected track clips", 5, true},
        {"otherTracks", "Other tracks", 3, true},
    };
    EXPECT_EQ(sources, expected);
    EXPECT_EQ(sources[0].displayLabel(), "Sequence (5)");
    // The hash set needs std::hash and equality to work together: equal choices must have equal
    // hashes. Two pairs of sources share a count here, 5 and 3, yet all four must stay distinct.
    EXPECT_EQ(std::unordered_set<OTIOMarkerSourceChoice>(sources.begin(), sources.end()).size(), 4u);

    const OTIODocument single = timelineDocument(R"({"tracks":{"children":[{}]}})");
    const auto empty = OTIODocument::listMarkerSources(single, "", 0);
    ASSERT_EQ(empty.size(), 4u);
    // Sources without markers are still listed, so a caller gets four entries in any case where
    // the index is valid.
    for (const auto& source : empty) EXPECT_EQ(source.markerCount, 0);
    EXPECT_EQ(hubError([&] { OTIODocument::listMarkerSources(single, "", 1); }), "Track index 1 out of range");
    EXPECT_EQ(hubError([&] { OTIODocument::listMarkerSources(single, "", -1); }), "Track index -1 out of range");
    // Without tracks even index 0 is out of range, so a caller has to expect this error for an
    // empty timeline.
    EXPECT_EQ(hubError([&] { OTIODocument::listMarkerSources(timelineDocument("{}"), "", 0); }),
              "Track index 0 out of range");
    EXPECT_EQ(hubError([&] { OTIODocument::listMarkerSources(single, "edl", 0); }), "Composition not found: edl");
}

TEST(OTIOClassification, MarkerSourceFlagsFromOptions) {
    struct Case {
        const char* name;
        Dravis::Options options;
        Dravis::OTIOMarkerSourceFlags flags;
    };
    // Counting the leading 0 as the first argument, a true seventh argument turns on all four
    // flags even with the others false. The eighth and tenth give the second and fourth flag. The
    // fifth has no influence: it is true in "nothing", where every flag stays off. Arguments left
    // at their defaults also turn everything on.
    const Case cases[] = {
        {"collapse turns every source on",
         Dravis::Options(0, false, false, false, false, false, true, false, false, false),
         {true, true, true, true}},
        {"defaults", Dravis::Options(0, false, false, false, false), {true, true, true, true}},
        {"each switch alone",
         Dravis::Options(0, false, false, true, false, false, false, false, true, false),
         {true, false, true, false}},
        {"other tracks",
         Dravis::Options(0, false, false, false, true, false, false, true, false, true),
         {false, true, false, true}},
        {"nothing",
         Dravis::Options(0, true, true, false, true, true, false, false, false, false),
         {false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Dravis::OTIOMarkerSourceFlags(c.options), c.flags);
    }
}
