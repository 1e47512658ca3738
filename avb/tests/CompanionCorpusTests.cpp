// The companion export over every composition of every real bin, with the
// project's invariants, and the facts the samples README records.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "AvidExportTestSupport.hpp"
#include "avb/exports/AVBOTIOExport.hpp"
#include "avb/mob_graph/MobGraphReading.hpp"
#include "otio/tests/OTIOSubsetChecker.hpp"
#include "testing/OtioValidate.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::avb {
namespace {

using Json = nlohmann::json;
using AVBOTIOExport::DravisOptions;

// The result points into samples.files, so it is valid only while that SampleSet lives and its
// list stays unchanged. The match is on the file name alone, whatever the folder, and the first
// hit wins. A missing name gives nullptr, which open() turns into a test failure.
const std::filesystem::path* sample(const testing::SampleSet& samples, std::string_view name) {
    for (const auto& path : samples.files)
        if (path.filename() == name) return &path;
    return nullptr;
}

// Parsing alone is not enough: the parsed value is printed again and must give back the same
// characters. A spelling that parses but differs from what text() writes therefore fails.
bool isUuidText(const std::string& text) {
    const auto parsed = platform::Uuid::parse(text);
    return parsed && parsed->text() == text;
}

// The companion invariants of one written project.
void checkProject(const AVBOTIOExport::Result& result, const AVBDravis::Timeline& timeline) {
    const Json root = Json::parse(result.json);
    EXPECT_TRUE(otio::test::OTIOSubsetChecker().check(root));
    const Json& stack = root["tracks"]["children"];
    // Fatal, because the code below reads stack[0] as the one track. It ends only this helper; the
    // calling loop goes on with the next export.
    ASSERT_LE(stack.size(), 1u);
    EXPECT_EQ(static_cast<int>(stack.size()), result.trackCount);
    const double rate = root["global_start_time"]["rate"].get<double>();
    EXPECT_EQ(rate, result.fps);
    const Json& project = root["metadata"]["dravis"];
    EXPECT_EQ(project["referenceFPS"].get<double>(), rate);
    // One set takes the ids of pool entries, the track and its segments, so an id shared between
    // two of these kinds fails just as a repeat within one kind does.
    std::set<std::string> ids;
    const auto id = [&](const Json& text) {
        EXPECT_TRUE(isUuidText(text.get<std::string>())) << text;
        EXPECT_TRUE(ids.insert(text.get<std::string>()).second) << text;
    };
    // The media pool is stored as a string that itself holds JSON, hence a second parse. A nested
    // object in its place would make get<std::string>() throw.
    const Json pool = Json::parse(project["mediaPool"].get<std::string>());
    std::set<std::string> keys;
    for (const Json& entry : pool["clips"]) {
        id(entry["uuid"]);
        EXPECT_TRUE(keys.insert(entry["mobKey"].get<std::string>()).second);
    }
    // A project without a track must also report no segments and no markers. The return keeps
    // stack[0] below from being read on an empty array.
    if (stack.empty()) {
        EXPECT_EQ(result.segmentCount, 0);
        EXPECT_EQ(result.markerCount, 0);
        return;
    }
    const Json& track = stack[0];
    EXPECT_EQ(track["metadata"]["dravis"]["frameRate"].get<double>(), rate);
    id(track["metadata"]["dravis"]["trackId"]);
    EXPECT_EQ(static_cast<int>(track["children"].size()), result.segmentCount);
    EXPECT_EQ(static_cast<int>(track["markers"].size()), result.markerCount);
    // Both totals are doubles but add up whole frame counts, which a double holds exactly far
    // beyond these sizes, so the plain EXPECT_EQ below needs no tolerance.
    double written = 0, expected = 0;
    for (const Json& item : track["children"]) {
        written += item["source_range"]["duration"]["value"].get<double>();
        id(item["metadata"]["dravis"]["segmentId"]);
    }
    // A negative duration counts as zero on the expected side: 10, -3 and 5 give 15, not 12. The
    // timeline comes from a separate buildTimeline call, so this also compares two runs of the
    // flattening.
    for (const auto& segment : timeline.track.segments) expected += std::max(0, segment.durationFrames);
    EXPECT_EQ(written, expected);
    for (const Json& marker : track["markers"]) {
        const Json& dravis = marker["metadata"]["dravis"];
        // This test must come before the access: operator[] on a const Json may not be given a key
        // that is absent. Markers without provenance are accepted and passed over.
        if (!dravis.contains("markerProvenance")) continue;
        const Json provenance = Json::parse(dravis["markerProvenance"].get<std::string>());
        // Text within text again: the provenance is a JSON string, and its AAF entry is a further
        // JSON string that must parse to an object.
        EXPECT_TRUE(Json::parse(provenance["vendorNamespaces"]["AAF"].get<std::string>()).is_object());
    }
}

TEST(CompanionCorpus, EveryCompositionAndTrack) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    // The counters are checked after the loops, so a corpus that yields no track, or no track
    // headed by a sequence, fails instead of passing with nothing compared.
    std::size_t tracks = 0, sequenceTracks = 0;
    for (const auto& path : samples.files) {
        SCOPED_TRACE(path.filename().string());
        const auto doc = Kelmar::load(path);
        for (const auto& choice : AVBDravis::listCompositions(*doc)) {
            SCOPED_TRACE(choice.label());
            const auto choices = AVBOTIOExport::listTracks(*doc, choice.index);
            // The results of this call and the next are dropped: the point is that neither throws
            // on a real composition.
            AVBOTIOExport::getSubCapInfo(*doc, choice.index);
            AVBOTIOExport::getMarkerSources(*doc, choice.index);
            const AVBChunk& composition = doc->chunk(choice.index);
            const auto* rows = mobgraph::rowsOf(composition.properties);
            for (const auto& track : choices) {
                SCOPED_TRACE(track.displayLabel());
                for (const bool captions : {false, true}) {
                    const DravisOptions options{track.index, captions};
                    const auto timeline = AVBOTIOExport::buildTimeline(*doc, choice.index, options);
                    // The listing promises a segment count before anything is exported; the
                    // flattened timeline has to keep it, with captions on or off.
                    EXPECT_EQ(static_cast<std::int64_t>(timeline.track.segments.size()), track.segmentCount);
                    checkProject(AVBOTIOExport::exportOTIO(*doc, choice.index, options), timeline);
                    // The length check needs one pass per track, and skipping the second also
                    // keeps sequenceTracks from counting a track twice.
                    if (captions) continue;
                    // A track headed by a sequence lasts the composition's length.
                    const AVBChunk* head = nullptr;
                    // Starts at -1 so that the increment below gives the first media row 0, the
                    // way track.index counts. With rows timecode, V1, A1, the timecode row is
                    // skipped and A1 gets 1.
                    std::int64_t media = -1;
                    for (const auto& row : *rows) {
                        const auto component = mobgraph::refOf(row, "component");
                        if (!component || doc->chunk(*component).classId == "TCCP") continue;
                        const auto kind = mobgraph::int32Of(doc->chunk(*component).properties, "media_kind_id");
                        // An absent kind is an empty optional, which compares unequal to both
                        // numbers, so such a row is skipped without moving the count.
                        if (kind != 1 && kind != 2) continue;
                        if (++media == track.index) head = &doc->chunk(*component);
                    }
                    if (head && head->classId == "SEQU") {
                        // Summed in 64 bits from the raw durations. Unlike the total in
                        // checkProject, a negative one would lower this sum.
                        std::int64_t sum = 0;
                        for (const auto& segment : timeline.track.segments) sum += segment.durationFrames;
                        // A composition without a length is taken as 0 frames long, so its
                        // sequence tracks would have to add up to 0.
                        EXPECT_EQ(sum, mobgraph::int32Of(composition.properties, "length").value_or(0));
                        ++sequenceTracks;
                    }
                }
                ++tracks;
            }
        }
    }
    EXPECT_GT(tracks, 0u);
    EXPECT_GT(sequenceTracks, 0u);
}

// Keeps the listing's order, so a comparison with the result pins the order of the tracks as well
// as their names.
std::vector<std::string> trackNames(const std::vector<AVBOTIOExport::DravisTrackChoice>& choices) {
    std::vector<std::string> names;
    for (const auto& c : choices) names.push_back(c.name);
    return names;
}

// Writes a clip as duration@source start and a gap with its duration alone: "236@159, gap 119" is
// 236 frames from source frame 159, then 119 empty ones. Names are left out.
std::string layout(const AVBDravis::Timeline& timeline) {
    std::string out;
    for (const auto& s : timeline.track.segments) {
        if (!out.empty()) out += ", ";
        out += (s.kind == AVBDravis::SegmentKind::gap ? "gap " : "") + std::to_string(s.durationFrames);
        if (s.kind == AVBDravis::SegmentKind::clip) out += "@" + std::to_string(s.sourceStartFrames);
    }
    return out;
}

// The choices carry chunk indices that mean something only together with doc, so the two travel as
// a pair. A null doc with no choices is the answer for a missing sample.
struct Opened {
    std::unique_ptr<Kelmar> doc;
    std::vector<AVBDravis::CompositionChoice> compositions;
};

Opened open(const testing::SampleSet& samples, std::string_view name) {
    const auto* path = sample(samples, name);
    if (!path) {
        // Fatal assertions need a function returning void, so this records a failure and returns
        // an empty result. Callers check compositions before they dereference doc. The check that
        // expects an empty list would pass on that result, but the recorded failure still fails
        // the test.
        ADD_FAILURE() << "no " << name;
        return {};
    }
    Opened opened{Kelmar::load(*path), {}};
    opened.compositions = AVBDravis::listCompositions(*opened.doc);
    return opened;
}

// Each sample has its own block, so its trace ends with it. A failed ASSERT ends the whole test,
// however, and the samples after it are then not looked at.
TEST(CompanionCorpus, Facts) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    {
        SCOPED_TRACE("multiple_top_level_mobs.avb");
        const auto o = open(samples, "multiple_top_level_mobs.avb");
        ASSERT_EQ(o.compositions.size(), 2u);
        EXPECT_EQ(o.compositions[0].name, "nestTest2");
        EXPECT_EQ(o.compositions[1].name, "testNest30_2");
    }
    {
        SCOPED_TRACE("marker-over-audio.avb");
        EXPECT_TRUE(open(samples, "marker-over-audio.avb").compositions.empty());
    }
    {
        SCOPED_TRACE("simple.avb");
        const auto o = open(samples, "simple.avb");
        ASSERT_EQ(o.compositions.size(), 1u);
        const auto index = o.compositions[0].index;
        const auto choices = AVBOTIOExport::listTracks(*o.doc, index);
        EXPECT_EQ(trackNames(choices), (std::vector<std::string>{"V1", "A1", "A2"}));
        EXPECT_EQ(choices[0].displayLabel(), "V1 \u00B7 Video \u00B7 5 segs");
        const auto t = AVBOTIOExport::buildTimeline(*o.doc, index, {});
        // The five clips touch without gaps and add up to 3282 frames.
        EXPECT_EQ(layout(t), "720@0, 480@0, 722@0, 640@0, 720@0");
        std::vector<std::string> names;
        for (const auto& s : t.track.segments) names.push_back(s.name);
        EXPECT_EQ(names, (std::vector<std::string>{"tech.fux (loop)-HD.mp4", "t-hawk (loop)-HD.mp4",
                                                   "out-b (loop)-HD.mp4", "KOLL-HD.mp4", "brokchrd (loop)-HD.mp4"}));
    }
    {
        SCOPED_TRACE("multitrack.avb");
        const auto o = open(samples, "multitrack.avb");
        ASSERT_EQ(o.compositions.size(), 1u);
        EXPECT_EQ(trackNames(AVBOTIOExport::listTracks(*o.doc, o.compositions[0].index)),
                  (std::vector<std::string>{"V1", "V2", "V3", "A1", "A2"}));
    }
    {
        SCOPED_TRACE("preflattened.avb");
        const auto o = open(samples, "preflattened.avb");
        ASSERT_EQ(o.compositions.size(), 1u);
        const auto index = o.compositions[0].index;
        const auto choices = AVBOTIOExport::listTracks(*o.doc, index);
        EXPECT_EQ(trackNames(choices), (std::vector<std::string>{"A1", "A2", "V1"}));
        // The tracks are listed as A1, A2, V1 here, so the picture track has index 2; empty
        // options would not name it.
        const auto t = AVBOTIOExport::buildTimeline(*o.doc, index, {2, false});
        // 482 + 480 + 236 + 640 + 119 + 720 + 605 is again 3282 frames, the gaps included.
        EXPECT_EQ(layout(t), "482@0, 480@0, 236@159, 640@0, gap 119, 720@0, gap 605");
    }
    {
        SCOPED_TRACE("nesting_test.avb");
        const auto o = open(samples, "nesting_test.avb");
        ASSERT_FALSE(o.compositions.empty());
        const auto t = AVBOTIOExport::buildTimeline(*o.doc, o.compositions[0].index, {});
        // The source runs on across the borders: 16 frames from 24 end where the second segment
        // starts at 40, and 8 frames from 24 end where the fourth starts at 32. The two middle
        // segments are the ones noted as TKFX below.
        EXPECT_EQ(layout(t), "16@24, 8@40, 8@24, 16@32");
        ASSERT_EQ(t.track.segments.size(), 4u);
        EXPECT_EQ(t.track.segments[1].note, "TKFX");
        EXPECT_EQ(t.track.segments[2].note, "TKFX");
    }
    {
        SCOPED_TRACE("marker-over-transition.avb");
        const auto o = open(samples, "marker-over-transition.avb");
        ASSERT_FALSE(o.compositions.empty());
        const auto t = AVBOTIOExport::buildTimeline(*o.doc, o.compositions[0].index, {});
        // The cut falls inside the transition, which leaves no segment of its own.
        // ResolvedClipsAndTransitionCuts builds a bin with this same layout and shows the lengths
        // it comes from.
        EXPECT_EQ(layout(t), "47@0, 47@38, 226@0");
    }
    {
        SCOPED_TRACE("2997fps.avb");
        const auto o = open(samples, "2997fps.avb");
        ASSERT_FALSE(o.compositions.empty());
        const auto result = AVBOTIOExport::exportOTIO(*o.doc, o.compositions[0].index, {});
        EXPECT_DOUBLE_EQ(result.fps, 30000.0 / 1001.0);
        EXPECT_EQ(result.startTimecode, "00:00:00:00");
        const Json root = Json::parse(result.json);
        // Compared exactly, unlike the fps above, so the rate must survive being written as text
        // and parsed back in all three places.
        EXPECT_EQ(root["metadata"]["dravis"]["referenceFPS"], result.fps);
        EXPECT_EQ(root["tracks"]["children"][0]["metadata"]["dravis"]["frameRate"], result.fps);
        EXPECT_EQ(root["global_start_time"]["rate"], result.fps);
    }
    {
        SCOPED_TRACE("multiple_markers.avb");
        const auto o = open(samples, "multiple_markers.avb");
        ASSERT_FALSE(o.compositions.empty());
        const auto index = o.compositions[0].index;
        const auto sources = AVBOTIOExport::getMarkerSources(*o.doc, index);
        EXPECT_EQ(sources.locatorCount, 10);
        EXPECT_EQ(sources.subCapCount, 0);
        EXPECT_EQ(sources.unlabeledCount, 0);
        // The counts per label add up to the ten locators (1 + 2 + 2 + 2 + 1 + 2), which agrees
        // with no marker being unlabelled.
        EXPECT_EQ(sources.trackLabels, (std::vector<AVBOTIOExport::DravisMarkerSources::TrackLabelChoice>{
                                           {"TC1", 1}, {"V1", 2}, {"V2", 2}, {"V3", 2}, {"V4", 1}, {"V5", 2}}));
        const auto t = AVBOTIOExport::buildTimeline(*o.doc, index, {});
        ASSERT_EQ(t.track.markers.size(), 10u);
        for (const auto& marker : t.track.markers) {
            ASSERT_TRUE(marker.provenance);
            EXPECT_EQ(marker.provenance->externalId, marker.id);
            const Json provenance = Json::parse(marker.provenance->encodeJSON());
            const Json description = Json::parse(provenance["vendorNamespaces"]["AAF"].get<std::string>());
            // Only the attribute names are looked up in the AAF description; their values are not
            // compared.
            for (const auto& [name, value] : marker.provenance->crm)
                EXPECT_TRUE(description["CommentMarkerAttributeList"].contains(name)) << name;
        }
    }
}

// A project of any track names that track as the track list does, and
// OpenTimelineIO reads it with its clips, gaps and markers.
TEST(CompanionCorpus, ChosenTracksReadBack) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", testing::withExtension({".avb"}));
    TOVRIN_OTIO_VALIDATOR_OR_SKIP(validator);
    const auto o = open(samples, "multitrack.avb");
    ASSERT_EQ(o.compositions.size(), 1u);
    const auto index = o.compositions[0].index;
    const auto choices = AVBOTIOExport::listTracks(*o.doc, index);
    // Fatal because the names become file names below: five different names keep one export from
    // overwriting another.
    ASSERT_EQ(trackNames(choices), (std::vector<std::string>{"V1", "V2", "V3", "A1", "A2"}));
    testing::TempDir folder;
    std::vector<std::filesystem::path> files;
    for (const auto& choice : choices) {
        const auto result = AVBOTIOExport::exportOTIO(*o.doc, index, {choice.index, false});
        files.push_back(folder / (choice.name + ".otio"));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the validator opens it. Binary mode keeps the bytes as exported.
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(result.json.data()), static_cast<std::streamsize>(result.json.size()));
    }
    const auto read = testing::runOtioValidator(validator, files);
    ASSERT_EQ(read.files.size(), choices.size()) << read.output;
    // (name, kind, clips, gaps, markers): every marker of the composition on
    // the one track.
    std::vector<std::tuple<std::string, std::string, int, int, std::size_t>> tracks;
    // The results are collected in the order the validator gives them and compared as a list, so
    // they must come back in the order the files were passed.
    for (const auto& view : read.files) {
        EXPECT_TRUE(view.clean) << read.output;
        ASSERT_EQ(view.tracks.size(), 1u) << read.output;
        const auto& track = view.tracks[0];
        tracks.emplace_back(track.name, track.kind, track.clips, track.gaps, track.markers.size());
    }
    EXPECT_EQ(tracks,
              (std::vector<std::tuple<std::string, std::string, int, int, std::size_t>>{{"V1", "Video", 3, 3, 3},
                                                                                        {"V2", "Video", 1, 2, 3},
                                                                                        {"V3", "Video", 1, 2, 3},
                                                                                        {"A1", "Audio", 8, 0, 3},
                                                                                        {"A2", "Audio", 8, 0, 3}}));
}

}  // namespace
}  // namespace tovrin::avb
