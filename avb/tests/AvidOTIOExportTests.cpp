/*
 * Tests the export of an Avid composition to OpenTimelineIO JSON, using bins built in memory. The
 * export tests fill a MobBin, pass a composition's id to exportOf, and compare the parsed JSON and
 * the result's counts; shape reduces a list of items to schema, name and duration, so one
 * comparison covers a whole track. Other tests call single steps directly: rate conversion, marker
 * collection, marker attachment and colour mapping. Bins are finished before their document is
 * taken, and checks that read the output back through OpenTimelineIO come last in their tests
 * because they can be skipped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "AvidExportTestSupport.hpp"
#include "avb/exports/AVBOTIOAvidCanonical.hpp"
#include "avb/exports/AVBOTIOAvidExport.hpp"
#include "otio/tests/OTIOSubsetChecker.hpp"
#include "platform/JsonReader.hpp"
#include "testing/OtioValidate.hpp"
#include "testing/SourceTree.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using namespace AVBOTIOAvidExport;
using Json = nlohmann::json;

// Holds one export twice: as returned, with its bytes and counts, and parsed. tracks() and items()
// return references into root, so the Exported must outlive anything taken from them.
struct Exported {
    AVBOTIOExport::Result result;
    Json root;

    // Lookup on a const nlohmann::json inserts nothing, so both keys must exist; a missing one is
    // a broken precondition, not a null result.
    const Json& tracks() const { return root["tracks"]["children"]; }
    // The index counts written tracks, not the composition's: timecode tracks are left out, so
    // index 0 is the first track that is not timecode.
    const Json& items(std::size_t track) const { return tracks()[track]["children"]; }
};

// Exports one composition and parses the bytes again, so the tests see what a reader of the file
// would see. Every document that passes through here is also held to the OTIO subset checker,
// whatever else its test looks at.
Exported exportOf(const MobBin& bin, std::uint32_t composition) {
    const auto doc = bin.document();
    // The random source is passed in because the golden test compares whole documents byte for
    // byte, which needs the same output on each run. The root starts empty and is filled from the
    // result on the next line.
    Exported e{export_(*doc, composition, countingRandom()), {}};
    e.root = platform::readJson(e.result.json);
    // This is EXPECT because gtest's fatal ASSERT macros work only in functions returning void.
    EXPECT_TRUE(otio::test::OTIOSubsetChecker().check(e.root));
    return e;
}

// Each item as (schema, name, duration).
std::vector<std::tuple<std::string, std::string, double>> shape(const Json& items) {
    std::vector<std::tuple<std::string, std::string, double>> out;
    // Only the item itself is read, so a stack shows as one entry; its inner clips need a second
    // call on the children of its inner track.
    for (const Json& item : items)
        out.emplace_back(item["OTIO_SCHEMA"], item["name"], item["source_range"]["duration"]["value"].get<double>());
    return out;
}

using Shape = std::vector<std::tuple<std::string, std::string, double>>;

// Each block builds its own bin and covers one rule for which items a track gets and where it
// ends.
TEST(AvidOTIOExport, TracksItemsAndLength) {
    {
        SCOPED_TRACE("empty track list");
        MobBin bin;
        const auto root = bin.mob(1, std::nullopt, {});
        holdMarkers(bin, root, addMarkerList(bin, {addMarker(bin, 0, 3)}));
        const Exported e = exportOf(bin, root);
        EXPECT_TRUE(e.tracks().empty());
        EXPECT_EQ(e.root["global_start_time"]["rate"], 25.0);
        EXPECT_EQ(e.result.trackCount, 0);
        EXPECT_EQ(e.result.segmentCount, 0);
        EXPECT_EQ(e.result.markerCount, 0);  // collected, but written nowhere
        EXPECT_FALSE(e.result.startTimecode);
        // A composition without a name is called by its chunk type and id.
        EXPECT_EQ(e.root["name"], "CMPO #" + std::to_string(root));
    }
    {
        SCOPED_TRACE(
            "fillers around a clip, a zero-length one left out; a clip heading a track; the first of two timecode "
            "tracks");
        MobBin bin;
        // The fillers of 10 and 7 differ in fate: the first stands before a clip and stays, the
        // last starts at frame 30, where both tracks' clips have ended, and goes.
        const auto first = bin.sequence({bin.fill(10), bin.clip(20, 5, std::nullopt), bin.fill(0), bin.fill(7)});
        const auto root = bin.mob(1, std::nullopt,
                                  {Track(bin.timecode(86400, 24)), Track(first, 1), Track(bin.timecode(0, 30)),
                                   Track(bin.clip(30, 0, std::nullopt), 7)},
                                  "Cut");
        const Exported e = exportOf(bin, root);
        EXPECT_EQ(e.result.fps, 24.0);
        // 86400 frames at 24 a second are 3600 seconds. The second timecode track would have given
        // 00:00:00:00, so this also proves which one is used.
        EXPECT_EQ(e.result.startTimecode, "01:00:00:00");
        // The trailing filler runs past the last clip of every track: cut.
        EXPECT_EQ(shape(e.items(0)), (Shape{{"Gap.1", "Filler", 10}, {"Clip.2", "SourceClip", 20}}));
        EXPECT_EQ(shape(e.items(1)), (Shape{{"Clip.2", "SourceClip", 30}}));
        EXPECT_EQ(e.items(0)[1]["source_range"]["start_time"]["value"], 5.0);
        EXPECT_EQ(e.items(0)[1]["media_references"]["DEFAULT_MEDIA"]["OTIO_SCHEMA"], "MissingReference.1");
        // The slot id is the number given to the track, while the physical number below is its
        // place among the written tracks: 7 and 2 here.
        EXPECT_EQ(e.tracks()[1]["metadata"]["AAF"]["SlotID"], 7);
        EXPECT_EQ(e.tracks()[1]["metadata"]["AAF"]["PhysicalTrackNumber"], 2);
        // Both tracks report the common length: 10 + 20 frames on the first, 30 on the second,
        // without the cut filler of 7.
        EXPECT_EQ(e.tracks()[0]["metadata"]["AAF"]["Length"], 30);
        EXPECT_EQ(e.tracks()[1]["metadata"]["AAF"]["Length"], 30);
        // Two items on the first track and one on the second; dropped fillers are not counted.
        EXPECT_EQ(e.result.segmentCount, 3);
    }
    {
        SCOPED_TRACE("the longer track decides L; trailing fillers are kept up to it");
        MobBin bin;
        const auto first = bin.sequence({bin.clip(800, 0, std::nullopt)});
        const auto second =
            bin.sequence({bin.fill(100), bin.add("TKFX", M({{"length", I(400)}, {"media_kind_id", I(1)}})),
                          bin.fill(200), bin.fill(300)});
        const auto root = bin.mob(1, std::nullopt, {Track(first), Track(second)});
        const Exported e = exportOf(bin, root);
        // This track is 800 long and ends in a clip, which sets the common length for the track
        // below.
        EXPECT_EQ(shape(e.items(0)), (Shape{{"Clip.2", "SourceClip", 800}}));
        // The fillers and the effect fill 100 + 400 + 200 = 700 frames, so only 100 of the last
        // filler's 300 fit below 800. Fillers are named ScopeReference on this second track but
        // Filler on the first, and an effect without media is a stack here but a gap there.
        EXPECT_EQ(shape(e.items(1)), (Shape{{"Gap.1", "ScopeReference", 100},
                                            {"Stack.1", "OperationGroup", 400},
                                            {"Gap.1", "ScopeReference", 200},
                                            {"Gap.1", "ScopeReference", 100}}));
    }
    {
        SCOPED_TRACE("the composition's own length; fillers only; effects on the first track");
        MobBin bin;
        const auto first =
            bin.sequence({bin.fill(40), bin.add("SPED", M({{"length", I(10)}, {"media_kind_id", I(1)}}))});
        const auto root = bin.mob(1, std::nullopt, {Track(first), Track(bin.sequence({bin.fill(90)}))});
        // With no clip to end the timeline, this length decides: without it there would be nothing
        // to cut the 90-frame filler at.
        bin.at(root).set("length", I(60));
        const Exported e = exportOf(bin, root);
        // The SPED effect becomes a plain gap on the first track. The track stays at 50 frames; it
        // is not padded up to 60.
        EXPECT_EQ(shape(e.items(0)), (Shape{{"Gap.1", "Filler", 40}, {"Gap.1", "Filler", 10}}));
        EXPECT_EQ(shape(e.items(1)), (Shape{{"Gap.1", "ScopeReference", 60}}));
    }
}

// A master mob over a source mob of `rate` frames a second whose descriptor
// names `path`.
void media(MobBin& bin, Words master, Words source, double rate, const std::string& path) {
    // The chain is built from the far end, since each chunk refers to the next by an id that must
    // exist first: file, descriptor, source mob, then the master mob whose clip names the source
    // mob by its id words.
    const auto file = bin.add("FILE", M({{"path_utf8", S(path)}}));
    const auto descriptor = bin.add("MDES", M({{"locator", R(file)}}));
    const auto sourceMob = bin.mob(3, source, {}, "source");
    bin.at(sourceMob).set("descriptor", R(descriptor));
    // The rate sits on the source mob, not on the master, so the export has to follow the clip
    // through both mobs to find it.
    bin.at(sourceMob).set("edit_rate", AVBValue::double_(rate));
    // The master is named after the last part of the path, which is the name the tests expect on
    // clips. A path without a slash is used whole, as rfind then gives npos and npos + 1 is 0.
    bin.mob(2, master, {Track(bin.clip(1000, 0, source), 1)}, path.substr(path.rfind('/') + 1));
}

// Adds an effect of the given class whose inputs become its tracks in the order given. The length
// belongs to the effect alone and may differ from its inputs', as in a freeze frame.
std::uint32_t effect(MobBin& bin, std::string classId, std::int32_t length, std::vector<std::uint32_t> inputs) {
    std::vector<AVBPropertyMap> rows;
    for (auto input : inputs) rows.push_back(Track(input));
    return bin.add(std::move(classId),
                   M({{"length", I(length)}, {"media_kind_id", I(1)}, {"tracks", Rows(std::move(rows))}}));
}

std::vector<std::string> effectsOf(const Json& item) {
    std::vector<std::string> names;
    // The default empty array lets items without effects give an empty list; the metadata and AAF
    // keys themselves must be there.
    for (const Json& group : item["metadata"]["AAF"].value("OperationGroups", Json::array()))
        names.push_back(group["Name"]);
    return names;
}

// Every clip is written as a clip with its media, on any track and inside any
// effect: a gap only where the track shows no media of its own.
TEST(AvidOTIOExport, ClipsOnEveryTrackAndInsideEffects) {
    MobBin bin;
    media(bin, Words{1, 1}, Words{2, 2}, 24.0, "/media/a.mov");
    const auto clip = [&](std::int32_t length, std::int32_t start) { return bin.clip(length, start, Words{1, 1}); };
    // A freeze frame: one frame of the media held for the effect's length.
    const auto speed = effect(bin, "SPED", 8, {bin.sequence({bin.fill(0), clip(1, 32), bin.fill(0)})});
    // A nest of two clips.
    const auto nest = effect(bin, "TKFX", 16, {bin.sequence({clip(8, 40), clip(8, 24)})});
    // A selector plays its selected track.
    auto selector = effect(bin, "SLCT", 10, {clip(10, 100), clip(10, 200)});
    // The index counts from 0, so this picks the second input, the clip starting at 200.
    bin.at(selector).set("selected", I(1));
    // An effect over an effect over a clip, whose first input has no media.
    const auto layered = effect(bin, "TKFX", 12, {bin.fill(12), effect(bin, "SPED", 12, {clip(6, 0)})});
    // The same effect without media is used on both tracks, to show that it becomes a gap on the
    // first and a stack on the second.
    const auto title = effect(bin, "TKFX", 6, {bin.fill(6)});
    const auto reference = bin.add("TRKR", M({{"length", I(4)}, {"media_kind_id", I(1)}}));
    const auto first = bin.sequence({speed, nest, selector, layered, title, reference});
    const auto second = bin.sequence({bin.fill(8), clip(16, 3), title, bin.fill(26)});
    // Both tracks add up to 56 frames, 8 + 16 + 10 + 12 + 6 + 4 and 8 + 16 + 6 + 26, so nothing is
    // cut at the end.
    const auto root = bin.mob(1, std::nullopt, {Track(first, 1), Track(second, 2)});
    const Exported e = exportOf(bin, root);

    // An effect that comes down to one clip is written as that clip with the effect's length: the
    // freeze frame is 8 long though its media clip is 1, and the layered effect 12 though its clip
    // is 6. Only the nest of two clips needs a stack.
    EXPECT_EQ(shape(e.items(0)), (Shape{{"Clip.2", "a.mov", 8},
                                        {"Stack.1", "OperationGroup", 16},
                                        {"Clip.2", "a.mov", 10},
                                        {"Clip.2", "a.mov", 12},
                                        {"Gap.1", "Filler", 6},
                                        {"Gap.1", "ScopeReference", 4}}));
    EXPECT_EQ(e.items(0)[0]["source_range"]["start_time"]["value"], 32.0);
    EXPECT_EQ(effectsOf(e.items(0)[0]), (std::vector<std::string>{"SPED"}));
    EXPECT_EQ(e.items(0)[0]["media_references"]["DEFAULT_MEDIA"]["target_url"], "/media/a.mov");
    const Json& stack = e.items(0)[1];
    EXPECT_EQ(effectsOf(stack), (std::vector<std::string>{"TKFX"}));
    // The stack holds one inner track, not the clips directly, since children of a stack play on
    // top of each other and these must play in turn.
    ASSERT_EQ(stack["children"].size(), 1u);
    EXPECT_EQ(stack["children"][0]["OTIO_SCHEMA"], "Track.1");
    EXPECT_EQ(shape(stack["children"][0]["children"]), (Shape{{"Clip.2", "a.mov", 8}, {"Clip.2", "a.mov", 8}}));
    EXPECT_EQ(stack["children"][0]["children"][0]["source_range"]["start_time"]["value"], 40.0);
    EXPECT_EQ(stack["children"][0]["children"][1]["source_range"]["start_time"]["value"], 24.0);
    EXPECT_EQ(e.items(0)[2]["source_range"]["start_time"]["value"], 200.0);
    EXPECT_EQ(effectsOf(e.items(0)[2]), (std::vector<std::string>{"SLCT"}));
    // Outer effect first, then the one inside it.
    EXPECT_EQ(effectsOf(e.items(0)[3]), (std::vector<std::string>{"TKFX", "SPED"}));
    EXPECT_EQ(shape(e.items(1)), (Shape{{"Gap.1", "ScopeReference", 8},
                                        {"Clip.2", "a.mov", 16},
                                        {"Stack.1", "OperationGroup", 6},
                                        {"Gap.1", "ScopeReference", 26}}));
    EXPECT_EQ(e.items(1)[1]["source_range"]["start_time"]["value"], 3.0);
    // Six items on the first track and four on the second; the two clips inside the stack are not
    // counted.
    EXPECT_EQ(e.result.segmentCount, 10);

    // Stands after the checks on the JSON, so these still run where the reader is not available.
    TOVRIN_OTIO_VALIDATOR_OR_SKIP(validator);
    const auto read = testing::readBackOtio(validator, e.result.json);
    ASSERT_EQ(read.files.size(), 1u) << read.output;
    const testing::OtioView& view = read.files[0];
    EXPECT_TRUE(view.clean) << read.output;
    ASSERT_EQ(view.tracks.size(), 2u) << read.output;
    // Counts cover the track's direct children only: the stack is neither a clip nor a gap, and
    // its two clips are left out.
    EXPECT_EQ(view.tracks[0].clips, 3);
    EXPECT_EQ(view.tracks[0].gaps, 2);
    EXPECT_EQ(view.tracks[1].clips, 1);
    EXPECT_EQ(view.tracks[1].gaps, 2);
    // Paths give the place at each level: track[0]/1/0/1 is the second clip in the only inner
    // track of the first track's second item.
    std::vector<std::string> nested;
    for (const auto& item : view.tracks[0].items)
        if (item.path.starts_with("track[0]/1/")) nested.push_back(item.path + " " + item.schema);
    EXPECT_EQ(nested, (std::vector<std::string>{"track[0]/1/0 Track", "track[0]/1/0/0 Clip", "track[0]/1/0/1 Clip"}));
}

// A source start counts in its media's frames and carries the media's rate;
// the media's range adds frames of that rate only.
TEST(AvidOTIOExport, SourceTimesCarryTheMediaRate) {
    MobBin bin;
    media(bin, Words{1, 1}, Words{2, 2}, 50.0, "/media/fifty.mov");
    media(bin, Words{3, 3}, Words{4, 4}, 23.976, "/media/ntsc.mov");
    // 10 timeline frames from media frame 40; a 4-frame transition cut at 2
    // takes 2 timeline frames, 4 media frames, off the next clip's head.
    const auto sequence = bin.sequence({bin.clip(10, 40, Words{1, 1}), bin.transition(4, 2),
                                        bin.clip(10, 40, Words{1, 1}), bin.clip(5, 7, Words{3, 3})});
    const auto root = bin.mob(1, std::nullopt, {Track(bin.timecode(0, 25)), Track(sequence)});
    const Exported e = exportOf(bin, root);
    // The transition between the clips is not an item; it shows only in the shortened clips on
    // either side.
    ASSERT_EQ(e.items(0).size(), 3u);
    const Json& first = e.items(0)[0];
    EXPECT_EQ(first["source_range"]["start_time"],
              (Json{{"OTIO_SCHEMA", "RationalTime.1"}, {"rate", 50.0}, {"value", 40.0}}));
    // Start and duration carry different rates on purpose: the start is a position in 50-frame
    // media, the duration a length on the 25-frame timeline.
    EXPECT_EQ(first["source_range"]["duration"]["rate"], 25.0);
    // The outgoing clip gives up its last 2 of 10 frames to the transition.
    EXPECT_EQ(first["source_range"]["duration"]["value"], 8.0);
    const Json& available = first["media_references"]["DEFAULT_MEDIA"]["available_range"];
    EXPECT_EQ(available["start_time"]["rate"], 50.0);
    EXPECT_EQ(available["duration"]["rate"], 50.0);
    EXPECT_EQ(available["duration"]["value"], 56.0) << "40 + 8 timeline frames counted at 50";
    // 40 plus the 2 timeline frames lost at the head, which are 2 * 50 / 25 = 4 frames of the
    // media.
    EXPECT_EQ(e.items(0)[1]["source_range"]["start_time"]["value"], 44.0);
    // The stored 23.976 is written as the exact NTSC fraction.
    EXPECT_EQ(e.items(0)[2]["source_range"]["start_time"]["rate"], 24000.0 / 1001.0);
}

// Rounded NTSC rates become their exact fractions, while others pass unchanged: 23.95 is too far
// from 24000/1001 to be taken for it, and zero and NaN come back as they are.
TEST(AvidOTIOExport, ExactRates) {
    const std::pair<double, double> rates[] = {{23.976, 24000.0 / 1001},
                                               {29.97, 30000.0 / 1001},
                                               {59.94, 60000.0 / 1001},
                                               {24.0, 24.0},
                                               {25.0, 25.0},
                                               {48000.0, 48000.0},
                                               {23.95, 23.95},
                                               {0.0, 0.0}};
    for (const auto& [rate, exact] : rates) EXPECT_EQ(exactRate(rate), exact) << rate;
    EXPECT_TRUE(std::isnan(exactRate(std::nan(""))));
    // Converts timeline frames to media frames by the ratio of the rates, 10 * 50 / 25.
    EXPECT_EQ(sourceFrames(10, 25.0, 50.0), 20);
    // Without a known media rate the count is kept.
    EXPECT_EQ(sourceFrames(10, 25.0, std::nullopt), 10);
    // The product, 6,000,000,000, does not fit 32 bits and is held at the largest value instead of
    // wrapping.
    EXPECT_EQ(sourceFrames(3'000'000'000LL, 1.0, 2.0), std::numeric_limits<std::int32_t>::max());
}

// A transition overlaps its neighbours, so its frames are taken from the end of the clip before
// and the head of the clip after, and the track keeps its true length.
TEST(AvidOTIOExport, TransitionsCutTheirNeighbours) {
    MobBin bin;
    const auto second = bin.clip(71, 14, std::nullopt);
    const auto sequence = bin.sequence({bin.transition(5, 2), bin.clip(71, 0, std::nullopt), bin.transition(48, 24),
                                        second, bin.clip(226, 0, std::nullopt)});
    const auto root = bin.mob(1, std::nullopt, {Track(sequence)});
    const Exported e = exportOf(bin, root);
    // The leading transition stays an item of its own.
    EXPECT_EQ(shape(e.items(0)), (Shape{{"Clip.2", "TNFX", 5},
                                        {"Clip.2", "SourceClip", 47},
                                        {"Clip.2", "SourceClip", 47},
                                        {"Clip.2", "SourceClip", 226}}));
    // The leading transition has no clip before it to cut, so it is written as a clip named after
    // its class, and its media reference takes the same name.
    EXPECT_EQ(e.items(0)[0]["media_references"]["DEFAULT_MEDIA"]["name"], "TNFX");
    // The transition has 48 - 24 = 24 frames after the cut, so the second clip loses that many at
    // its head: its start moves from 14 to 38 and its length drops from 71 to 47.
    EXPECT_EQ(e.items(0)[2]["source_range"]["start_time"]["value"], 38.0);
    // 5 + 47 + 47 + 226, the sum of the written items.
    EXPECT_EQ(e.tracks()[0]["metadata"]["AAF"]["Length"], 325);
}

// The table checks how the timecode's frame rate and the composition's edit rate combine; the
// second half checks the errors for compositions that cannot be exported.
TEST(AvidOTIOExport, RatesAndErrors) {
    struct Case {
        const char* what;
        std::int32_t fps;
        std::optional<double> editRate;
        double rate;
        const char* start;
    };
    // The edit rate wins only when it is an NTSC rate close to the timecode's: 29.97 over 30 gives
    // 30000/1001, but 29.9 is ignored and 30 stays. The start text always counts in whole timecode
    // frames, so frame 7 reads 00:00:00:07, or seven seconds when the rate of 0 is counted as 1.
    const Case cases[] = {
        {"fps 0 gives 25 and a text at one frame a second", 0, std::nullopt, 25.0, "00:00:07:00"},
        {"29.97 edit rate", 30, 29.97, 30000.0 / 1001, "00:00:00:07"},
        {"23.976 edit rate", 24, 23.976, 24000.0 / 1001, "00:00:00:07"},
        {"an edit rate far from NTSC", 30, 29.9, 30.0, "00:00:00:07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MobBin bin;
        const auto root =
            bin.mob(1, std::nullopt, {Track(bin.timecode(7, c.fps)), Track(bin.clip(10, 0, std::nullopt))});
        if (c.editRate) bin.at(root).set("edit_rate", AVBValue::double_(*c.editRate));
        const Exported e = exportOf(bin, root);
        EXPECT_EQ(e.result.fps, c.rate);
        EXPECT_EQ(e.root["global_start_time"]["rate"].get<double>(), c.rate);
        EXPECT_EQ(e.items(0)[0]["source_range"]["duration"]["rate"].get<double>(), c.rate);
        EXPECT_EQ(e.result.startTimecode, c.start);
    }

    MobBin bin;
    const auto clip = bin.clip(10, 0, std::nullopt);
    // Has no track property at all, which is an error; a composition with an empty track list
    // exports normally.
    const auto noTracks = bin.add("CMPO", M({{"mob_type_id", I(1)}}));
    // Created empty and filled afterwards, because a sequence can refer to itself only once its id
    // is known.
    const auto loop = bin.sequence({});
    bin.at(loop).set("components", Refs({clip, loop}));
    const auto looping = bin.mob(1, std::nullopt, {Track(loop)});
    // The same loop through an effect's input: the effect holds a sequence that holds the effect.
    // The error names the effect, the first component met twice.
    const auto selfish = bin.add("TKFX", M({{"length", I(5)}, {"media_kind_id", I(1)}}));
    bin.at(selfish).set("tracks", Rows({Track(bin.sequence({clip, selfish}))}));
    const auto loopingEffect = bin.mob(1, std::nullopt, {Track(selfish)});
    // Nests 2000 levels of effects and sequences in turn. No component repeats, so the check for
    // loops cannot stop this one; a separate limit must, and its error names the composition
    // instead of a component.
    std::uint32_t deep = bin.clip(1, 0, std::nullopt);
    for (int i = 0; i < 2000; ++i) deep = i % 2 ? bin.sequence({deep}) : effect(bin, "TKFX", 1, {deep});
    const auto tooDeep = bin.mob(1, std::nullopt, {Track(deep)});
    // One document serves all the cases, as an export reads only what it can reach from the id it
    // is given.
    const auto doc = bin.document();
    EXPECT_EQ(thrownError([&] { export_(*doc, clip); }).text(), "Expected CMPO, got SCLP");
    EXPECT_EQ(thrownError([&] { export_(*doc, noTracks); }).text(), "CMPO has no tracks");
    EXPECT_EQ(thrownError([&] { export_(*doc, looping); }).text(),
              "Component #" + std::to_string(loop) + " contains itself");
    EXPECT_EQ(thrownError([&] { export_(*doc, loopingEffect); }).text(),
              "Component #" + std::to_string(selfish) + " contains itself");
    EXPECT_EQ(thrownError([&] { export_(*doc, tooDeep); }).text(),
              "Component tree under #" + std::to_string(tooDeep) + " is too large to walk");
    EXPECT_EQ(thrownError([&] { export_(*doc, 9999); }).errorCase(), AVBError::Case::missingChunk);
}

// Calls the JSON steps directly on hand-made segments, without a bin. The numbers in ClipSeg are
// the length and then the source start.
TEST(AvidOTIOExport, ItemsAndMarkersAsJSON) {
    const ClipSeg one{"c", 1, 0, "/media/a.mov/", "M"};
    const ClipSeg thirty{"c", 20, 10, "/media/b.mov", std::nullopt};
    const ClipSeg noPath{"c", 20, 10, "", std::nullopt};
    const Json a = makeSegmentJSON(one, 24.0)["media_references"]["DEFAULT_MEDIA"];
    // The name is the last part of the path even with a slash at the end, while the URL below
    // keeps the path as given.
    EXPECT_EQ(a["name"], "a.mov");
    EXPECT_EQ(a["target_url"], "/media/a.mov/");
    EXPECT_EQ(a["available_range"]["duration"]["value"], 1.0);
    EXPECT_EQ(
        makeSegmentJSON(thirty, 24.0)["media_references"]["DEFAULT_MEDIA"]["available_range"]["duration"]["value"],
        30.0);
    // A path that is present but empty counts as no media.
    EXPECT_EQ(makeSegmentJSON(noPath, 24.0)["media_references"]["DEFAULT_MEDIA"]["OTIO_SCHEMA"], "MissingReference.1");
    EXPECT_EQ(makeSegmentJSON(one, 24.0)["metadata"]["AAF"]["MobID"], "M");

    const auto marker = [](std::int32_t frame, std::int32_t length, std::string comment) {
        RichMarker m;
        m.frameIn = frame;
        m.length = length;
        m.markName = "mark";
        m.comment = std::move(comment);
        m.colorBasic = "gold";
        m.id = "ID";
        return m;
    };
    // The clip's source starts at frame 86400 of its media.
    std::vector<Json> items = {makeSegmentJSON(GapSeg{"Filler", 100, "Filler"}, 24.0),
                               makeSegmentJSON(ClipSeg{"c", 100, 86400, std::nullopt, std::nullopt}, 24.0)};
    // Each marker goes to the item that covers its frame; one outside the timeline goes to the
    // last item, so none is lost and the return value is 4. The pair is the physical track number
    // and the slot id written into each marker.
    EXPECT_EQ(attachMarkers(items, {marker(120, 1, ""), marker(5000, 12, "c"), marker(-3, 1, "d"), marker(99, 1, "e")},
                            24.0, {3, 7}),
              4);
    ASSERT_EQ(items[0]["markers"].size(), 1u);
    ASSERT_EQ(items[1]["markers"].size(), 3u);
    // Each range counts in its item's source time: a gap's from its start,
    // a clip's from its source start.
    EXPECT_EQ(items[0]["markers"][0]["marked_range"]["start_time"]["value"], 99.0);
    const Json& placed = items[1]["markers"][0];
    // Frame 120 is 20 frames into the clip, whose source starts at 86400.
    EXPECT_EQ(placed["marked_range"]["start_time"]["value"], 86420.0);
    EXPECT_EQ(placed["marked_range"]["duration"]["value"], 1.0);
    // A marker's own name is used only while its comment is empty; with a comment, as in the next
    // marker, the comment becomes the name.
    EXPECT_EQ(placed["name"], "mark");
    EXPECT_EQ(placed["comment"], "");
    EXPECT_EQ(placed["color"], "ORANGE");
    EXPECT_EQ(placed["metadata"]["AAF"]["Position"], 120) << "the composition frame stays";
    EXPECT_EQ(placed["metadata"]["AAF"]["AttachedPhysicalTrackNumber"], 3);
    EXPECT_EQ(placed["metadata"]["AAF"]["AttachedSlotID"], 7);
    EXPECT_EQ(placed["metadata"]["AAF"]["DescribedSlots"], Json::array({7}));
    // 5000 - 100 = 4900 frames into the clip, far past its end, and not clamped to it.
    EXPECT_EQ(items[1]["markers"][1]["marked_range"]["start_time"]["value"], 86400.0 + 4900);
    EXPECT_EQ(items[1]["markers"][1]["marked_range"]["duration"]["value"], 12.0);
    EXPECT_EQ(items[1]["markers"][1]["name"], "c");
    EXPECT_EQ(items[1]["markers"][2]["marked_range"]["start_time"]["value"], 86400.0 - 103)
        << "a frame before the timeline lands on the last item, before its start";

    const std::pair<const char*, const char*> colors[] = {{"Violet", "BLUE"}, {"gold", "ORANGE"}, {"Grey", "BLACK"},
                                                          {"", "BLUE"},       {"Mint", "BLUE"},   {"Pink", "PINK"}};
    // The lowercase word shows that case does not matter to the match, and an empty word still
    // gives a valid colour.
    for (const auto& [word, color] : colors) EXPECT_EQ(mapMarkerColor(word), color) << word;
}

// Checks what is gathered from the bin before anything is attached: which duplicates are dropped,
// the order, and the defaults for absent or unusable attributes.
TEST(AvidOTIOMarkers, Collection) {
    MobBin bin;
    // The frame is stored as text in an attribute while the marker's own position is 0, so the
    // frames expected below show that the attribute wins.
    const auto withId = [&](const char* id, std::int32_t frame) {
        return addMarker(bin, addAttributes(bin, {{"_ATN_CRM_ID", S(id)}, {"_ATN_CRM_TC", S(std::to_string(frame))}}),
                         0);
    };
    const auto a = withId("A", 300);
    const auto b = withId("B", 100);
    const auto c = withId("A", 200);
    const auto d = withId("A", 300);
    const auto green = addMarker(bin, addAttributes(bin, {{"_ATN_CRM_COLOR", S("Green")}, {"_ATN_CRM_LENGTH", I(0)}}),
                                 50, std::vector{1, 2});
    const auto mint = addMarker(bin,
                                addAttributes(bin, {{"_ATN_CRM_COLOR_EXTENDED", S("Mint")},
                                                    {"_ATN_CRM_LONG_CREATE_DATE", U(1ull << 31)},
                                                    {"_ATN_CRM_LONG_MOD_DATE", I(7)},
                                                    {"_ATN_CRM_USER", S("u")}}),
                                60, std::vector{1, 2, 3});
    const auto root = bin.mob(1, std::nullopt, {Track(addMarkerList(bin, {a, b, c, d, green, mint}))});
    const auto doc = bin.document();
    const auto markers = collectMarkers(*doc, root, doc->chunk(root), countingRandom());
    // Six markers go in and five come out: a and d share both id and frame, so one is dropped,
    // while c has the same id at another frame and stays.
    ASSERT_EQ(markers.size(), 5u);
    std::vector<std::int32_t> frames;
    for (const auto& m : markers) frames.push_back(m.frameIn);
    // Sorted by frame, not in the order they were added. The green and mint markers have no
    // timecode attribute and keep their own positions, 50 and 60.
    EXPECT_EQ(frames, (std::vector<std::int32_t>{50, 60, 100, 200, 300}));
    // Either colour attribute fills in for the other: this marker has only the basic one, the next
    // only the extended one.
    EXPECT_EQ(markers[0].colorBasic, "Green");
    EXPECT_EQ(markers[0].colorExtended, "Green");
    EXPECT_EQ(markers[0].markName, "Marker");
    // A stored length of 0 is raised to 1.
    EXPECT_EQ(markers[0].length, 1);
    // Two colour components are not enough, so there is no RGB value rather than a partial one.
    EXPECT_FALSE(markers[0].rgb);
    EXPECT_EQ(markers[1].colorBasic, "Mint");
    EXPECT_EQ(markers[1].colorExtended, "Mint");
    EXPECT_EQ(markers[1].rgb, (std::array<std::int32_t, 3>{1, 2, 3}));
    // The stored date, 2147483648, is one more than a signed 32-bit integer holds, so it is left
    // out instead of wrapping to a negative one.
    EXPECT_FALSE(markers[1].createDate);
    EXPECT_EQ(markers[1].modDate, 7);
    EXPECT_EQ(markers[1].user, "u");
}

// The whole document of a small composition, byte for byte.
// TOVRIN_REGENERATE_GOLDEN=1 rewrites the file for review.
TEST(AvidOTIOExport, GoldenDocument) {
    MobBin bin;
    const auto clip = bin.clip(48, 12, std::nullopt);
    // These markers hang on the clip, not on a track of their own, so their positions 4 and 30
    // count from the clip's start.
    holdMarkers(bin, clip,
                addMarkerList(bin, {addMarker(bin,
                                              addAttributes(bin, {{"_ATN_CRM_COM", S("fix / \"grade\"")},
                                                                  {"_ATN_CRM_COLOR", S("Red")},
                                                                  {"_ATN_CRM_USER", S("ed")},
                                                                  {"_ATN_CRM_LENGTH", I(3)}}),
                                              4, std::vector{200, 10, 10}),
                                    addMarker(bin, 0, 30)}));
    const auto picture = bin.sequence({bin.fill(24), clip});
    // The name is split after its escapes because a hex escape takes in every hex digit that
    // follows, and the d of the next piece is one.
    const auto root = bin.mob(
        1, std::nullopt,
        {Track(bin.timecode(86400, 24)), Track(picture, 1), Track(bin.sequence({bin.clip(72, 0, std::nullopt)}), 2)},
        "Golden \xC3\xA9"
        "dit");
    bin.at(root).set("mob_id", S("060a2b340101010101010f00-13-00-00-00-{b0a4c6e1-0000-0000}"));
    const Exported e = exportOf(bin, root);
    EXPECT_EQ(e.result.markerCount, 2);
    EXPECT_EQ(e.result.trackCount, 2);
    // The filler and clip of the first track and the clip of the second; the timecode track adds
    // nothing here or to the track count.
    EXPECT_EQ(e.result.segmentCount, 3);
    const std::string text(e.result.json.begin(), e.result.json.end());
    const std::filesystem::path golden = tovrin::testing::sourcePath("avb/tests/golden/avid_otio_export.otio");
    // Only the variable's presence is tested, so a value of 0 also rewrites the file. The
    // comparison below still runs afterwards, against the text just written.
    if (std::getenv("TOVRIN_REGENERATE_GOLDEN")) {
        std::filesystem::create_directories(golden.parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read below. Binary mode here and in the read keeps line endings as they are, which
        // a byte comparison needs.
        std::ofstream(golden, std::ios::binary) << text;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << golden;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str());

    // Read back by OpenTimelineIO and by the canonical reader.
    const Canonical canonical = parseCanonical(e.result.json);
    EXPECT_EQ(canonical.name,
              "Golden \xC3\xA9"
              "dit");
    EXPECT_EQ(canonical.rate, 24.0);
    EXPECT_EQ(canonical.v1, (std::vector<Canonical::Seg>{{"Gap", "Filler", 0, 24}, {"Clip", "SourceClip", 12, 48}}));
    // The clip starts at frame 24, after the filler, so its markers at 4 and 30 land on
    // composition frames 28 and 54. The second has no attributes and gets the default name and
    // colour.
    EXPECT_EQ(canonical.markers, (std::vector<Canonical::Marker>{{28, "RED", "fix / \"grade\"", "fix / \"grade\""},
                                                                 {54, "BLUE", "Marker", ""}}));
    TOVRIN_OTIO_VALIDATOR_OR_SKIP(validator);
    const auto read = testing::readBackOtio(validator, e.result.json);
    ASSERT_EQ(read.files.size(), 1u) << read.output;
    EXPECT_TRUE(read.files[0].clean) << read.output;
    ASSERT_EQ(read.files[0].tracks.size(), 2u) << read.output;
    EXPECT_EQ(read.files[0].tracks[0].clips, 1);
    EXPECT_EQ(read.files[0].tracks[0].markers.size(), 2u);
}

}  // namespace
}  // namespace tovrin::avb
