// The marker files, the Avid OTIO export and its reader over every
// composition of every real bin, and the facts the samples README records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "MobGraphTestSupport.hpp"
#include "avb/exports/AVBAvidMarkerExport.hpp"
#include "avb/exports/AVBOTIOAvidCanonical.hpp"
#include "avb/exports/AVBOTIOAvidExport.hpp"
#include "avb/exports/AVBOTIOExport.hpp"
#include "avb/mob_graph/MobGraphReading.hpp"
#include "otio/tests/OTIOSubsetChecker.hpp"
#include "platform/JsonReader.hpp"
#include "testing/OtioValidate.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::avb {
namespace {

using Json = nlohmann::json;
using mobgraph::int32Of;

// The two fields treat absence differently. A missing "mob_type_id" leaves an empty optional,
// which does not equal 1, so the chunk is refused; a missing "usage_code" reads as 0 and passes.
// The tests below choose their compositions with this one filter, so loosening it changes what
// they all cover.
bool isComposition(const AVBChunk& chunk) {
    return chunk.classId == "CMPO" && int32Of(chunk.properties, "mob_type_id") == 1 &&
           int32Of(chunk.properties, "usage_code").value_or(0) == 0;
}

// The search resumes one character after each hit, not after the whole match, so overlapping
// matches count too: "aa" is found twice in "aaa". The strings counted below cannot overlap
// themselves, so for them the result is the plain number of occurrences.
std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Walks the whole JSON tree, calling f on a matching object before going into its members, so a
// match nested inside another match is found as well. The schema must be equal including its
// version: "Marker.2" does not find "Marker.1". Members come in the JSON object's own key order,
// so callers should count or sort what they gather and not rely on file order.
template <typename F>
void forEachSchema(const Json& value, std::string_view schema, F&& f) {
    if (value.is_object()) {
        const auto found = value.find("OTIO_SCHEMA");
        if (found != value.end() && *found == schema) f(value);
        for (const auto& [key, member] : value.items()) forEachSchema(member, schema, f);
    } else if (value.is_array()) {
        for (const auto& element : value) forEachSchema(element, schema, f);
    }
}

// Every time counts at the composition's rate, but for a clip's source start
// and its media's available range: those count at the media's own rate, one
// rate for both.
void checkRates(const Json& value, double fps) {
    // Arrays and objects recurse with the same fps, so a nested stack or track is held to the rate
    // of the outer composition. Scalars hold no times and end the descent.
    if (value.is_array()) {
        for (const auto& element : value) checkRates(element, fps);
        return;
    }
    if (!value.is_object()) return;
    const auto schema = value.find("OTIO_SCHEMA");
    // A RationalTime is a leaf of this walk. Its rate is compared exactly, so the fps the export
    // reports must survive being written to JSON and read back without rounding.
    if (schema != value.end() && *schema == "RationalTime.1") {
        EXPECT_EQ(value["rate"].get<double>(), fps);
        return;
    }
    // The prefix ends in a dot, so it accepts a clip schema of whatever version but no other
    // schema name that merely begins with "Clip".
    const bool clip = schema != value.end() && schema->get<std::string>().starts_with("Clip.");
    std::optional<double> sourceRate;
    // A clip's range mixes two rates: where it starts is counted in the media, how long it lasts
    // is counted on the timeline. Both halves are checked here by hand, and the loop below must
    // then skip "source_range", or the start would be held to fps and fail for media of another
    // rate.
    if (clip && value.contains("source_range") && value["source_range"].is_object()) {
        sourceRate = value["source_range"]["start_time"]["rate"].get<double>();
        EXPECT_GT(*sourceRate, 0.0);
        EXPECT_EQ(value["source_range"]["duration"]["rate"].get<double>(), fps);
    }
    for (const auto& [key, member] : value.items()) {
        if (clip && key == "source_range") continue;
        // Here the range's two halves need only agree with each other, since there is no clip
        // start at hand to compare them with. Descending into it would wrongly demand the
        // composition's rate.
        if (key == "available_range" && member.is_object()) {
            EXPECT_EQ(member["start_time"]["rate"], member["duration"]["rate"]);
            continue;
        }
        // "media_references" is the map a Clip.2 holds and "media_reference" the single member of
        // a Clip.1. The helper finds the external references in either, and the continue keeps
        // media rates away from the fps check.
        if (clip && (key == "media_references" || key == "media_reference")) {
            forEachSchema(member, "ExternalReference.1", [&](const Json& reference) {
                // A reference with a null or absent available range passes, and so does a clip
                // that had no source range, because there is then no rate to compare.
                if (sourceRate && reference.contains("available_range") && reference["available_range"].is_object()) {
                    EXPECT_EQ(reference["available_range"]["start_time"]["rate"].get<double>(), *sourceRate);
                }
            });
            continue;
        }
        checkRates(member, fps);
    }
}

// The track's items as "name start+duration", their starts on the track.
std::string placed(const Json& track) {
    // An item's start is the sum of the durations before it; its own source start plays no part.
    // Durations 720, 83 and 722 give "0+720", "720+83" and "803+722". The casts drop any fraction,
    // so the text suits whole frame counts. Each child needs a source_range, since its duration is
    // read without a test.
    std::string out;
    double at = 0;
    for (const Json& item : track["children"]) {
        const double duration = item["source_range"]["duration"]["value"];
        if (!out.empty()) out += ", ";
        out += item["name"].get<std::string>() + " " + std::to_string(static_cast<long long>(at)) + "+" +
               std::to_string(static_cast<long long>(duration));
        at += duration;
    }
    return out;
}

// Picture tracks and the first timecode track, found apart from the export.
struct TrackCensus {
    int pictures = 0;
    // Stays empty when no component row leads to a TCCP chunk, and the comparison in checkExport
    // then expects the export to report no start timecode either.
    std::optional<std::string> startTimecode;
};
// Reads the bin's chunks directly, so that checkExport compares the export with an independent
// count and not with its own result.
TrackCensus censusOf(Kelmar& doc, const AVBChunk& composition) {
    TrackCensus census;
    const auto* rows = mobgraph::rowsOf(composition.properties);
    // The conditional yields a vector by value, a copy of the rows or an empty one, and the
    // range-for keeps that temporary alive for the loop. A composition without rows therefore
    // gives zero pictures and no timecode.
    for (const auto& row : rows ? *rows : std::vector<AVBPropertyMap>{}) {
        const auto component = mobgraph::refOf(row, "component");
        if (!component) continue;
        const AVBChunk& chunk = doc.chunk(*component);
        if (chunk.classId == "TCCP") {
            // The first TCCP in row order wins and later ones are ignored. Missing fields fall
            // back to start 0, 25 fps and a false flag.
            if (!census.startTimecode)
                census.startTimecode = formatTimecode(int32Of(chunk.properties, "start").value_or(0),
                                                      int32Of(chunk.properties, "fps").value_or(25),
                                                      int32Of(chunk.properties, "flags").value_or(0) != 0);
        } else if (int32Of(chunk.properties, "media_kind_id") == 1 &&
                   std::string_view("SEQU SCLP TKFX PVOL ASPI EQMB WARP MASK STRB SPED REPT SLCT RSET")
                           .find(std::string_view(chunk.classId)) != std::string_view::npos) {
            // The class id is searched for as a substring of a list of four-letter codes parted by
            // spaces. A four-letter id without a space can match only a whole entry there, so new
            // codes must be added with a space between. Components of another media kind are left
            // out even when their class is listed.
            ++census.pictures;
        }
    }
    return census;
}

// Checks both marker files by their shape: the counts must follow from the number of markers, so a
// composition without markers must give no lines and no list entries.
void checkMarkerFiles(const AVBAvidMarkerExport::Context& context, const std::filesystem::path& folder) {
    const std::string text = AVBAvidMarkerExport::renderAvidText(context);
    EXPECT_EQ(count(text, "\n"), context.markers.size());
    // Cuts the text at its newlines, start being the first character after the last one. Seven
    // tabs mean eight fields in each line, so a tab or newline let through from a marker's comment
    // would upset one of these counts.
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        EXPECT_EQ(count(std::string_view(text).substr(start, end - start), "\t"), 7u);
        start = end + 1;
    }
    const std::string xml = AVBAvidMarkerExport::renderStreamItemsXML(context);
    // The full and the empty element are counted apart, because "<ListElem>" with its closing
    // bracket does not match "<ListElem/>". Ten markers must give 10 attribute lists, 130 filled
    // elements and 10 empty ones.
    EXPECT_EQ(count(xml, "<AvClass id=\"ATTR\">"), context.markers.size());
    EXPECT_EQ(count(xml, "<ListElem>"), 13 * context.markers.size());
    EXPECT_EQ(count(xml, "<ListElem/>"), context.markers.size());
    // The same path is overwritten for each composition. The unnamed stream on the next line is
    // destroyed at the end of its statement, which flushes and closes the file before xmllint
    // opens it.
    const auto path = folder / "markers.xml";
    std::ofstream(path, std::ios::binary) << xml;
    // The quotes keep a folder name with spaces in one piece. With --noout the tool prints no
    // document, --nonet keeps it off the network, and exit status 0 means the XML is well formed.
    EXPECT_EQ(std::system(("xmllint --noout --nonet '" + path.string() + "'").c_str()), 0);
}

// Holds the exported JSON against three other sources: the summary the export returns beside it,
// the census taken from the bin, and the number of markers collected separately. It then reads the
// JSON back through parseCanonical and compares again.
void checkExport(const AVBOTIOExport::Result& result, const TrackCensus& census, std::size_t collected) {
    const Json root = platform::readJson(result.json);
    EXPECT_TRUE(otio::test::OTIOSubsetChecker().check(root));
    checkRates(root, result.fps);
    // The timeline itself counts from zero; the composition's start timecode is carried apart, in
    // the result's startTimecode.
    EXPECT_EQ(root["global_start_time"]["value"], 0.0);
    const Json& tracks = root["tracks"]["children"];
    EXPECT_EQ(static_cast<int>(tracks.size()), census.pictures);
    EXPECT_EQ(result.trackCount, census.pictures);
    EXPECT_EQ(result.startTimecode, census.startTimecode);
    int segments = 0;
    for (const Json& track : tracks) {
        // The items of a track must fill it exactly, gaps included. On the first track of
        // multitrack.avb, 720+83+722+432+720+605 gives the Length 3282. A nest counts as one
        // segment here, as its inner items are not children of the track.
        double total = 0;
        for (const Json& item : track["children"]) total += item["source_range"]["duration"]["value"].get<double>();
        EXPECT_EQ(total, track["metadata"]["AAF"]["Length"].get<double>());
        segments += static_cast<int>(track["children"].size());
    }
    EXPECT_EQ(result.segmentCount, segments);
    int placed = 0;
    forEachSchema(root, "Marker.2", [&](const Json&) { ++placed; });
    EXPECT_EQ(result.markerCount, placed);
    // The count is compared only where the first track has an item to hold markers, since markers
    // from a track that is not a picture track are placed there.
    if (!tracks.empty() && !tracks[0]["children"].empty()) {
        EXPECT_EQ(static_cast<std::size_t>(placed), collected);
    }

    // With no tracks the reader must refuse the document with exactly this text. The return is
    // needed because the checks below index tracks[0].
    if (tracks.empty()) {
        EXPECT_EQ(test::thrownError([&] { AVBOTIOAvidExport::parseCanonical(result.json); }).text(),
                  "OTIO has no tracks");
        return;
    }
    const auto canonical = AVBOTIOAvidExport::parseCanonical(result.json);
    const std::string name = root["name"];
    // Cuts the export's suffix from the last ".Exported" on: "OTIO TEST 1.Exported.01" becomes
    // "OTIO TEST 1". If the suffix is absent, rfind gives npos and the whole name is compared.
    EXPECT_EQ(canonical.name, name.substr(0, name.rfind(".Exported")));
    EXPECT_EQ(canonical.rate, result.fps);
    // The loop indexes both lists with one counter, so unequal sizes must stop here. ASSERT leaves
    // this function only; the calling test goes on to the next composition.
    ASSERT_EQ(canonical.v1.size(), tracks[0]["children"].size());
    for (std::size_t i = 0; i < canonical.v1.size(); ++i) {
        const Json& item = tracks[0]["children"][i];
        EXPECT_EQ(canonical.v1[i].duration, item["source_range"]["duration"]["value"].get<double>());
        EXPECT_EQ(canonical.v1[i].sourceStart, item["source_range"]["start_time"]["value"].get<double>());
    }
    // The set sorts the positions and drops repeats, which is what the reader is expected to
    // return: ascending, one marker to a frame. Ten markers of which three lie on frame 0 and the
    // rest on frames of their own leave eight positions.
    std::set<std::int64_t> positions;
    forEachSchema(root, "Marker.2",
                  [&](const Json& m) { positions.insert(m["metadata"]["AAF"]["Position"].get<std::int64_t>()); });
    std::vector<std::int64_t> read;
    for (const auto& m : canonical.markers) read.push_back(m.position);
    EXPECT_EQ(read, std::vector<std::int64_t>(positions.begin(), positions.end()));
}

TEST(AvidExportsSamples, EveryComposition) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    // A missing tool is a failure and not a skip, found once here instead of as a failed XML check
    // for every composition.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_FAIL() << "xmllint is not installed";
    testing::TempDir folder;
    std::size_t seen = 0;
    for (const auto& path : samples.files) {
        SCOPED_TRACE(path.filename().string());
        const auto doc = Kelmar::load(path);
        for (const AVBChunk& chunk : doc->chunks()) {
            if (!isComposition(chunk)) continue;
            SCOPED_TRACE("CMPO #" + std::to_string(chunk.index));
            const auto context = AVBAvidMarkerExport::makeContext(*doc, chunk.index);
            checkMarkerFiles(context, folder.path());
            const auto result = AVBOTIOAvidExport::export_(*doc, chunk.index);
            checkExport(result, censusOf(*doc, chunk),
                        AVBOTIOAvidExport::collectMarkers(*doc, chunk.index, chunk, platform::systemRandom()).size());
            // Counted so that sample bins without one matching composition fail the test below
            // instead of passing with nothing checked.
            ++seen;
        }
    }
    EXPECT_GT(seen, 0u);
}

// Owns the opened bin along with the chunk index of its composition. Keep the struct alive while
// anything read from the document is in use. An index of 0 means that no chunk passed the filter.
struct Sample {
    std::unique_ptr<Kelmar> doc;
    std::uint32_t composition = 0;
};
// Gives nullopt when no sample has that file name, so callers must test the result before using
// it. The inner loop does not stop at a match: in a bin with several compositions the last one is
// taken.
std::optional<Sample> sample(const testing::SampleSet& samples, std::string_view file) {
    for (const auto& path : samples.files) {
        if (path.filename() != file) continue;
        Sample s{Kelmar::load(path), 0};
        for (const AVBChunk& chunk : s.doc->chunks())
            if (isComposition(chunk)) s.composition = chunk.index;
        return s;
    }
    return std::nullopt;
}

TEST(AvidExportsSamples, Facts) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    // A lambda that returns a value cannot use ASSERT, which returns void. A missing sample is
    // therefore recorded with EXPECT, and the caller receives a default result and a null JSON
    // value.
    const auto exported = [&](std::string_view file) {
        auto s = sample(samples, file);
        EXPECT_TRUE(s) << file;
        AVBOTIOExport::Result result;
        if (s) result = AVBOTIOAvidExport::export_(*s->doc, s->composition);
        return std::make_pair(result, result.json.empty() ? Json() : platform::readJson(result.json));
    };
    {
        SCOPED_TRACE("simple.avb");
        const auto [result, root] = exported("simple.avb");
        EXPECT_EQ(root["name"], "OTIO TEST 1.Exported.01");
        EXPECT_EQ(AVBOTIOAvidExport::parseCanonical(result.json).name, "OTIO TEST 1");
        EXPECT_EQ(result.fps, 24.0);
        EXPECT_EQ(result.startTimecode, "01:00:00:00");
        ASSERT_EQ(root["tracks"]["children"].size(), 1u);
        const Json& track = root["tracks"]["children"][0];
        EXPECT_EQ(track["metadata"]["AAF"]["Length"], 3282);
        // The five durations, 720+480+722+640+720, add up to the Length 3282 checked just above,
        // so the clips lie end to end with no gap.
        const std::vector<std::pair<std::string, double>> clips = {{"tech.fux (loop)-HD.mp4", 720},
                                                                   {"t-hawk (loop)-HD.mp4", 480},
                                                                   {"out-b (loop)-HD.mp4", 722},
                                                                   {"KOLL-HD.mp4", 640},
                                                                   {"brokchrd (loop)-HD.mp4", 720}};
        ASSERT_EQ(track["children"].size(), clips.size());
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const Json& item = track["children"][i];
            EXPECT_EQ(item["OTIO_SCHEMA"], "Clip.2");
            EXPECT_EQ(item["name"], clips[i].first);
            EXPECT_EQ(item["source_range"]["duration"]["value"], clips[i].second);
            EXPECT_EQ(item["source_range"]["start_time"]["value"], 0.0);
        }
    }
    {
        SCOPED_TRACE("30fps.avb");
        EXPECT_EQ(exported("30fps.avb").first.fps, 30.0);
    }
    {
        SCOPED_TRACE("2997fps.avb");
        const auto [result, root] = exported("2997fps.avb");
        // Compared without tolerance, so the rate must be the double nearest to 30000/1001; a rate
        // rounded to 29.97 would fail.
        EXPECT_EQ(result.fps, 30000.0 / 1001.0);
        EXPECT_EQ(root["global_start_time"]["rate"].get<double>(), 30000.0 / 1001.0);
        EXPECT_EQ(result.startTimecode, "00:00:00:00");
    }
    {
        SCOPED_TRACE("multitrack.avb");
        const auto [result, root] = exported("multitrack.avb");
        const Json& tracks = root["tracks"]["children"];
        ASSERT_EQ(tracks.size(), 3u);
        for (const Json& track : tracks) EXPECT_EQ(track["metadata"]["AAF"]["Length"], 3282);
        // Clips with their media on every track: t-hawk on the second, KOLL
        // on the third, the track below showing through elsewhere.
        EXPECT_EQ(placed(tracks[0]),
                  "tech.fux (loop)-HD.mp4 0+720, Filler 720+83, out-b (loop)-HD.mp4 803+722, "
                  "Filler 1525+432, brokchrd (loop)-HD.mp4 1957+720, Filler 2677+605");
        // All three tracks fill the same 3282 frames. Here 482+480+2320 does, and on the next
        // track 1198+640+1444. The clip sits between two ScopeReference items, which is why the
        // loop below looks at child 1 of the upper tracks.
        EXPECT_EQ(placed(tracks[1]), "ScopeReference 0+482, t-hawk (loop)-HD.mp4 482+480, ScopeReference 962+2320");
        EXPECT_EQ(placed(tracks[2]), "ScopeReference 0+1198, KOLL-HD.mp4 1198+640, ScopeReference 1838+1444");
        for (std::size_t t = 1; t < 3; ++t)
            EXPECT_EQ(tracks[t]["children"][1]["media_references"]["DEFAULT_MEDIA"]["OTIO_SCHEMA"],
                      "ExternalReference.1");
    }
    {
        SCOPED_TRACE("misc_speed_effects.avb");
        const auto [result, root] = exported("misc_speed_effects.avb");
        ASSERT_EQ(root["tracks"]["children"].size(), 1u);
        const Json& items = root["tracks"]["children"][0]["children"];
        // Ten clips: one plain, then eight 8-frame speed effects and a
        // 16-frame one, each keeping its clip and its effect.
        EXPECT_EQ(placed(root["tracks"]["children"][0]),
                  "Frame Debugger 0h.mov 0+8, Frame Debugger 0h.mov 8+8, Frame Debugger 0h.mov 16+8, "
                  "Frame Debugger 0h.mov 24+8, Frame Debugger 0h.mov 32+8, Frame Debugger 0h.mov 40+8, "
                  "Frame Debugger 1h.mov 48+8, Frame Debugger 1h.mov 56+8, Frame Debugger 1h.mov 64+8, "
                  "Frame Debugger 1h.mov 72+16");
        ASSERT_EQ(items.size(), 10u);
        std::vector<double> starts;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]["OTIO_SCHEMA"], "Clip.2");
            // The first clip is the plain one and must not have the key; the other nine must.
            // Printing i on failure tells which clip broke the pattern.
            EXPECT_EQ(items[i]["metadata"]["AAF"].contains("OperationGroups"), i > 0) << i;
            starts.push_back(items[i]["source_range"]["start_time"]["value"]);
        }
        // The starts do not follow from the places on the track: a speed effect's clip keeps its
        // own source start, so the list is spelled out in item order.
        EXPECT_EQ(starts, (std::vector<double>{24, 32, 0, 0, 0, 0, 0, 20, 24, 32}));
    }
    {
        SCOPED_TRACE("nesting_test.avb");
        const auto [result, root] = exported("nesting_test.avb");
        const Json& track = root["tracks"]["children"][0];
        EXPECT_EQ(placed(track), "Frame Debugger 0h.mov 0+16, OperationGroup 16+16, Frame Debugger 1h.mov 32+16");
        const Json& nest = track["children"][1];
        EXPECT_EQ(nest["OTIO_SCHEMA"], "Stack.1");
        ASSERT_EQ(nest["children"].size(), 1u);
        EXPECT_EQ(nest["children"][0]["OTIO_SCHEMA"], "Track.1");
        // The start and duration of each clip inside the nest. Two clips of 8 frames fill the 16
        // frames that the nest takes up on the outer track.
        std::vector<std::pair<double, double>> nested;
        for (const Json& item : nest["children"][0]["children"])
            nested.emplace_back(item["source_range"]["start_time"]["value"], item["source_range"]["duration"]["value"]);
        EXPECT_EQ(nested, (std::vector<std::pair<double, double>>{{40, 8}, {24, 8}}));
        EXPECT_EQ(track["children"][0]["source_range"]["start_time"]["value"], 24.0);
        EXPECT_EQ(track["children"][2]["source_range"]["start_time"]["value"], 32.0);
    }
    {
        SCOPED_TRACE("multiple_markers.avb");
        // Opens the bin directly and not through the lambda above, because the marker context
        // needs the document as well as the export.
        auto s = sample(samples, "multiple_markers.avb");
        ASSERT_TRUE(s);
        const auto context = AVBAvidMarkerExport::makeContext(*s->doc, s->composition);
        const std::vector<std::tuple<std::int32_t, std::string, std::string>> expected = {
            {0, "PUBLISH", "Red"},
            {0, "FX", "Yellow"},
            {0, "INSERT", "Cyan"},
            {106, "YELLOW: V5: Digital Header: In gap", "Yellow"},
            {295, "GREEN: V1: zts02_1010: f1104: seq.f1104", "Green"},
            {518, "BLUE: V2 (no FX): zts02_1020: f1134: seq.f1327", "Blue"},
            {856, "CYAN: V3: zts02_1030: f1212: seq.f1665", "Cyan"},
            {857, "MAGENTA: V4: zts02_1040: f1001: seq.f1666", "Magenta"},
            {1076, "RED: V5: zts02_1050: f1061: seq.f1885", "Red"},
            {1795, "GREEN: TC1: zts02_1080: f1206: seq.f2604", "Green"}};
        ASSERT_EQ(context.markers.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& m = context.markers[i];
            // The three fields are compared as one tuple, in order. Markers must come by ascending
            // frame, and the three that share frame 0 must keep the order PUBLISH, FX, INSERT.
            EXPECT_EQ(std::make_tuple(m.frameIn, m.comment, m.colorExtended), expected[i]);
            EXPECT_EQ(m.user, "stephn");
            EXPECT_TRUE(m.id.starts_with("060a2b34")) << m.id;
        }
        // Each marker on the track its component lies on.
        std::map<std::string, std::string> tracks;
        // Keyed by comment, which works because the ten comments differ; two equal ones would
        // overwrite each other. A marker without a track label shows as an empty string, so it
        // fails the comparison instead of stopping the test.
        for (const auto& m : context.markers) tracks[m.comment] = m.trackLabel.value_or("");
        EXPECT_EQ(tracks, (std::map<std::string, std::string>{{"PUBLISH", "V1"},
                                                              {"FX", "V2"},
                                                              {"INSERT", "V3"},
                                                              {"YELLOW: V5: Digital Header: In gap", "V5"},
                                                              {"GREEN: V1: zts02_1010: f1104: seq.f1104", "V1"},
                                                              {"BLUE: V2 (no FX): zts02_1020: f1134: seq.f1327", "V2"},
                                                              {"CYAN: V3: zts02_1030: f1212: seq.f1665", "V3"},
                                                              {"MAGENTA: V4: zts02_1040: f1001: seq.f1666", "V4"},
                                                              {"RED: V5: zts02_1050: f1061: seq.f1885", "V5"},
                                                              {"GREEN: TC1: zts02_1080: f1206: seq.f2604", "TC1"}}));

        // In the Avid export each marker sits on an item of its own picture
        // track (the timecode track's on the first), its range in that
        // item's source time; "Position" keeps the composition frame.
        const Json root = platform::readJson(AVBOTIOAvidExport::export_(*s->doc, s->composition).json);
        // Track label, item name, start in the item's source time, composition frame and colour,
        // gathered track by track and then item by item. The order thus differs from that of the
        // marker list above.
        std::vector<std::tuple<std::string, std::string, double, std::int64_t, std::string>> markers;
        const Json& tracksJSON = root["tracks"]["children"];
        ASSERT_EQ(tracksJSON.size(), 5u);
        for (std::size_t t = 0; t < tracksJSON.size(); ++t)
            for (const Json& item : tracksJSON[t]["children"])
                for (const Json& m : item["markers"])
                    markers.emplace_back("V" + std::to_string(t + 1), item["name"],
                                         m["marked_range"]["start_time"]["value"],
                                         m["metadata"]["AAF"]["Position"].get<std::int64_t>(), m["color"]);
        // Start and position part wherever an item's source time does not match the composition's:
        // frame 295 is 1103 in zts02_1010, and 857 is 0 in Drop_24.mov. The single ScopeReference
        // filling V2 counts from 0 along with the track, so 518 stays 518. The timecode track's
        // marker at 1795 appears under V1.
        EXPECT_EQ(markers, (std::vector<std::tuple<std::string, std::string, double, std::int64_t, std::string>>{
                               {"V1", "Filler", 0, 0, "RED"},
                               {"V1", "zts02_1010", 1103, 295, "GREEN"},
                               {"V1", "zts02_1080", 1205, 1795, "GREEN"},
                               {"V2", "ScopeReference", 0, 0, "YELLOW"},
                               {"V2", "ScopeReference", 518, 518, "BLUE"},
                               {"V3", "ScopeReference", 0, 0, "CYAN"},
                               {"V3", "ScopeReference", 856, 856, "CYAN"},
                               {"V4", "Drop_24.mov", 0, 857, "MAGENTA"},
                               {"V5", "ScopeReference", 106, 106, "YELLOW"},
                               {"V5", "OperationGroup", 884, 1076, "RED"}}));
    }
    {
        SCOPED_TRACE("marker-over-transition.avb");
        auto s = sample(samples, "marker-over-transition.avb");
        ASSERT_TRUE(s);
        const auto context = AVBAvidMarkerExport::makeContext(*s->doc, s->composition);
        ASSERT_EQ(context.markers.size(), 2u);
        for (const auto& m : context.markers) {
            EXPECT_EQ(m.comment, "s999_1.gt_2");
            EXPECT_EQ(m.colorExtended, "Blue");
        }
        EXPECT_EQ(context.markers[0].frameIn, 0);
        EXPECT_EQ(context.markers[1].frameIn, 94);
        const auto result = AVBOTIOAvidExport::export_(*s->doc, s->composition);
        const auto canonical = AVBOTIOAvidExport::parseCanonical(result.json);
        std::vector<double> durations;
        for (const auto& seg : canonical.v1) durations.push_back(seg.duration);
        // The first two clips last 47 frames each, so the third begins at 94, the frame of the
        // second marker.
        EXPECT_EQ(durations, (std::vector<double>{47, 47, 226}));
        EXPECT_EQ(canonical.v1[1].sourceStart, 38.0);
        // The second marker begins the third clip (at 94): its range starts at
        // that clip's source start, so OpenTimelineIO puts it on frame 94.
        const Json items = platform::readJson(result.json)["tracks"]["children"][0]["children"];
        ASSERT_EQ(items[2]["markers"].size(), 1u);
        // The marker lies 94-94 = 0 frames into its clip, so its start has to equal the clip's
        // source start exactly.
        EXPECT_EQ(items[2]["markers"][0]["marked_range"]["start_time"]["value"],
                  items[2]["source_range"]["start_time"]["value"]);
    }
}

// OpenTimelineIO reads the Avid export of every composition cleanly, with
// the clips, gaps and markers the export wrote, and the facts of the named
// bins as the samples README records them.
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Binary mode keeps the bytes unchanged on platforms that translate line ends. The stream is a
    // temporary, closed when the statement ends, so the validator can open the file as soon as
    // this returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What OpenTimelineIO read of each file, every one read without a problem.
testing::OtioValidation readBackClean(const testing::OtioValidator& validator,
                                      const std::vector<std::filesystem::path>& files) {
    // Runs the validator once over the whole list. EXPECT lets the loop report each unclean file
    // together with the tool's output, and the views are returned even then, so the caller still
    // has to check their number.
    auto read = testing::runOtioValidator(validator, files);
    for (const testing::OtioView& view : read.files) EXPECT_TRUE(view.clean) << view.path << "\n" << read.output;
    return read;
}

// Writes the exports first, then has them read in a single validator run. The vectors files and
// roots grow together, so index f means the same composition in both, and also in the views that
// come back.
TEST(AvidExportsSamples, OpenTimelineIOReadsEveryExport) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    TOVRIN_OTIO_VALIDATOR_OR_SKIP(validator);
    testing::TempDir folder;
    std::vector<std::filesystem::path> files;
    std::vector<Json> roots;
    std::map<std::string, std::size_t> named;  // bin name: its file's place
    for (const auto& path : samples.files) {
        const auto doc = Kelmar::load(path);
        for (const AVBChunk& chunk : doc->chunks()) {
            if (!isComposition(chunk)) continue;
            const auto result = AVBOTIOAvidExport::export_(*doc, chunk.index);
            // The chunk index in the name keeps several compositions of one bin from overwriting
            // each other's file.
            files.push_back(folder / (path.stem().string() + "-" + std::to_string(chunk.index) + ".otio"));
            writeFile(files.back(), result.json);
            roots.push_back(platform::readJson(result.json));
            // try_emplace leaves an existing entry alone, so the name stands for the first
            // composition of its bin. The helper sample() takes the last, so the two agree only
            // for a bin with a single composition.
            named.try_emplace(path.filename().string(), files.size() - 1);
        }
    }
    const auto read = readBackClean(validator, files);
    // The views are matched to the files by place, so a missing one would shift the comparison or
    // run past the end; the test stops here instead.
    ASSERT_EQ(read.files.size(), files.size()) << read.output;
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f].filename().string());
        const testing::OtioView& view = read.files[f];
        const Json& tracks = roots[f]["tracks"]["children"];
        ASSERT_EQ(view.tracks.size(), tracks.size());
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            int clips = 0, gaps = 0;
            std::size_t markers = 0;
            for (const Json& item : tracks[t]["children"]) {
                // The comparisons add 0 or 1. A nest, being a Stack, counts neither as clip nor as
                // gap, and markers on items inside it are not added, since just the track's direct
                // children are visited.
                clips += item["OTIO_SCHEMA"] == "Clip.2";
                gaps += item["OTIO_SCHEMA"] == "Gap.1";
                markers += item["markers"].size();
            }
            EXPECT_EQ(view.tracks[t].clips, clips);
            EXPECT_EQ(view.tracks[t].gaps, gaps);
            EXPECT_EQ(view.tracks[t].markers.size(), markers);
        }
    }

    // (clips, gaps, markers) per track.
    using Counts = std::vector<std::tuple<int, int, std::size_t>>;
    // An unknown bin gives a named failure and an empty list, so the remaining bins are still
    // compared.
    const auto counts = [&](std::string_view file) {
        Counts out;
        const auto found = named.find(std::string(file));
        if (found == named.end()) {
            ADD_FAILURE() << "no " << file;
            return out;
        }
        for (const auto& track : read.files[found->second].tracks)
            out.emplace_back(track.clips, track.gaps, track.markers.size());
        return out;
    };
    EXPECT_EQ(counts("multitrack.avb"), (Counts{{3, 3, 1}, {1, 2, 1}, {1, 2, 1}}));
    EXPECT_EQ(counts("misc_speed_effects.avb"), (Counts{{10, 0, 0}}));
    // The track has three items, but the middle one is the nest, which leaves two clips and no
    // gap.
    EXPECT_EQ(counts("nesting_test.avb"), (Counts{{2, 0, 0}}));
    // The markers per track, 3+2+2+1+2, make up the ten of this bin: the Avid export spreads them
    // over the tracks and does not repeat them.
    EXPECT_EQ(counts("multiple_markers.avb"), (Counts{{10, 2, 3}, {0, 1, 2}, {0, 1, 2}, {12, 0, 1}, {0, 2, 2}}));
    EXPECT_EQ(counts("marker-over-transition.avb"), (Counts{{3, 0, 2}}));

    // What OpenTimelineIO sees of the nest and of the marker on V4.
    const testing::OtioView& nesting = read.files[named.at("nesting_test.avb")];
    // The validator lists nested items along with the track's own, told apart by path. The prefix
    // "track[0]/1/" selects what lies beneath the second item; its last slash leaves out that item
    // itself and paths such as "track[0]/10". Items without a source range are passed over.
    std::vector<std::tuple<std::string, double, double>> nested;
    for (const auto& item : nesting.tracks.at(0).items)
        if (item.path.starts_with("track[0]/1/") && item.sourceRange)
            nested.emplace_back(item.schema, item.sourceRange->start.value, item.sourceRange->duration.value);
    EXPECT_EQ(nested, (std::vector<std::tuple<std::string, double, double>>{{"Clip", 40, 8}, {"Clip", 24, 8}}));
    const testing::OtioView& markers = read.files[named.at("multiple_markers.avb")];
    ASSERT_EQ(markers.tracks.size(), 5u);
    ASSERT_EQ(markers.tracks[3].markers.size(), 1u);
    // The owner names the fifth item of the fourth track, and the next checks look that item up at
    // place 4.
    EXPECT_EQ(markers.tracks[3].markers[0].owner, "track[3]/4");
    EXPECT_EQ(markers.tracks[3].items.at(4).name, "Drop_24.mov");
    // Frame 857 is where Drop_24.mov begins, so the marker has to start exactly at the clip's
    // source start.
    EXPECT_EQ(markers.tracks[3].markers[0].range.start.value, markers.tracks[3].items.at(4).sourceRange->start.value);
}

// The companion project of every track of three bins: the track names the
// track list gives, and the media path of each clip, read back by
// OpenTimelineIO. simple.avb's masters keep the path the editor imported from
// in the user comment "UNC Path", ahead of the Windows locator under Media
// Composer's program folder; the masters of one_clip.avb and of
// keyframed_properties.avb name the AAF file they were imported from (as
// Media Composer on Windows resolved it), ahead of the MXF files on a share
// (\\VSD\...) or a Windows drive that their sources locate; each effect on
// V2 of keyframed_properties.avb shows the clip of its second input (its first
// holds no clip).
TEST(AvidExportsSamples, CompanionTrackNamesAndMediaPaths) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    TOVRIN_OTIO_VALIDATOR_OR_SKIP(validator);
    // What one track's file must hold. firstPath stays empty for a track without clips, matching
    // the value_or("") used in the comparison.
    struct Expected {
        std::string track;
        int clips = 0;
        int gaps = 0;
        std::size_t markers = 0;
        std::string firstPath;  // the first clip's
    };
    const std::string demo = "/Users/joshm/Desktop/DemoClips/";
    const std::string imported =
        "C:/Program Files/Avid/Avid Media Composer/reverb/Users/edit/Desktop/ppjoshm_1.SIM1.aaf";
    const std::string slug = "C:/Users/bettyng/Desktop/Editron Testing/SLUG.aaf";
    // The tracks are listed in the order listTracks must give them. Within a bin the marker count
    // is the same on each track, 11 on all five of keyframed_properties.avb, even on a track that
    // is nothing but gaps. This differs from the Avid export, where a marker goes to one track.
    const std::vector<std::pair<std::string, std::vector<Expected>>> cases = {
        {"simple.avb",
         {{"V1", 5, 0, 0, demo + "tech.fux (loop)-HD.mp4"},
          {"A1", 5, 0, 0, demo + "tech.fux (loop)-HD.mp4"},
          {"A2", 5, 0, 0, demo + "tech.fux (loop)-HD.mp4"}}},
        {"one_clip.avb", {{"V1", 1, 0, 1, imported}, {"A1", 1, 0, 1, imported}, {"A2", 0, 1, 1, ""}}},
        {"keyframed_properties.avb",
         {{"V1", 10, 2, 11, slug},
          {"V2", 8, 2, 11, slug},
          {"V3", 0, 1, 11, ""},
          {"V4", 12, 0, 11,
           "C:/Users/bettyng/Desktop/Editron Testing/Footage/digital_clock_leader/generic/"
           "1920x1080_rec709_prores/DIGITAL_CLOCK_LEADER_Generic_r709_1080p.mov"},
          {"V5", 0, 3, 11, ""}}},
    };
    testing::TempDir folder;
    std::vector<std::filesystem::path> files;
    // Points into cases, which is const and lives to the end of the test, so the pointers stay
    // valid. It is filled in step with files.
    std::vector<const Expected*> expected;
    for (const auto& [file, tracks] : cases) {
        SCOPED_TRACE(file);
        const auto s = sample(samples, file);
        ASSERT_TRUE(s);
        const auto choices = AVBOTIOExport::listTracks(*s->doc, s->composition);
        std::vector<std::string> names;
        for (const auto& choice : choices) names.push_back(choice.name);
        std::vector<std::string> wanted;
        for (const Expected& track : tracks) wanted.push_back(track.track);
        // Compares names and order at once, and has to stop on a difference because the loop below
        // indexes choices by t.
        ASSERT_EQ(names, wanted);
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            // The track is chosen by the index its list entry carries, not by its place t in the
            // list.
            const auto timeline = AVBOTIOExport::buildTimeline(*s->doc, s->composition, {choices[t].index, false});
            EXPECT_EQ(timeline.track.name, tracks[t].track);
            // Keeps the first path met among the clip segments; gaps are skipped, so a track may
            // begin with one. A track that yields no path must have an empty one in the table.
            std::optional<std::string> firstPath;
            for (const auto& segment : timeline.track.segments)
                if (segment.kind == AVBDravis::SegmentKind::clip && !firstPath) firstPath = segment.mediaPath;
            EXPECT_EQ(firstPath.value_or(""), tracks[t].firstPath) << tracks[t].track;
            const auto result = AVBOTIOExport::exportTimeline(timeline);
            // Bin name and track name together make the file name, so the tracks of one bin do not
            // overwrite each other.
            files.push_back(folder / (std::filesystem::path(file).stem().string() + "-" + tracks[t].track + ".otio"));
            writeFile(files.back(), result.json);
            expected.push_back(&tracks[t]);
        }
    }
    const auto read = readBackClean(validator, files);
    ASSERT_EQ(read.files.size(), files.size()) << read.output;
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f].filename().string());
        const testing::OtioView& view = read.files[f];
        // A companion file holds a single track, unlike the Avid export with its whole set. The
        // test stops if that fails, as the checks below read tracks[0].
        ASSERT_EQ(view.tracks.size(), 1u);
        EXPECT_EQ(view.tracks[0].name, expected[f]->track);
        EXPECT_EQ(view.tracks[0].clips, expected[f]->clips);
        EXPECT_EQ(view.tracks[0].gaps, expected[f]->gaps);
        EXPECT_EQ(view.tracks[0].markers.size(), expected[f]->markers);
    }
}

}  // namespace
}  // namespace tovrin::avb
