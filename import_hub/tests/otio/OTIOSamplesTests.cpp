/*
 * Runs the reader over sample files on disk and checks what comes out. The first test walks
 * through all samples and checks rules that hold whatever the content, such as matching track
 * counts and unique marker ids; the others pin exact names, frames and paths for one named file
 * each. The usual path is from file to OTIODocument, then listTracks, then buildTimeline with a
 * track index. Segments carry a duration but no start here, so the helpers work out positions by
 * adding up the durations before them.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>

#include "OTIOTestSupport.hpp"
#include "platform/FileIO.hpp"
#include "platform/Unicode.hpp"
#include "testing/Samples.hpp"

using namespace tovrin::hub;
using namespace tovrin::hub::testing;
namespace fs = std::filesystem;
using tovrin::testing::findSamples;
using tovrin::testing::withExtension;

namespace {

// With all four flags false, markers of every source stay in, and the track index is the one thing
// that varies between calls.
Dravis::Options everySource(int track) {
    return Dravis::Options(track, false, false, false, false);
}

// The extension to compare with must be in small letters and include the dot, because only the
// file's side is lowered.
bool hasExtension(const fs::path& file, std::string_view extension) {
    std::string text = file.extension().string();
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes outside ASCII.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text == extension;
}

// Start and duration are both in frames of the timeline, with the start counted from the beginning
// of the track.
struct Placed {
    std::string name;
    std::int32_t start;
    std::int32_t duration;
};

// Where the segment of that name lies on the flattened track.
std::optional<Placed> placed(const DravisModel::Timeline& timeline, const std::string& name) {
    std::int32_t start = 0;
    for (const auto& segment : timeline.track.segments) {
        // The first segment with the name wins, so a later one of the same name cannot be found
        // this way. The start is the sum of the durations before it: after a segment at 165 that
        // lasts 157, the next one starts at 322.
        if (segment.name == name) return Placed{name, start, segment.durationFrames};
        start += segment.durationFrames;
    }
    // An absent name gives no value, which is why callers assert on the result before they read
    // it.
    return std::nullopt;
}

// The sum is kept in 64 bits, so adding many 32-bit durations does not overflow.
std::int64_t trackLength(const DravisModel::Timeline& timeline) {
    std::int64_t length = 0;
    for (const auto& segment : timeline.track.segments) length += segment.durationFrames;
    return length;
}

// The sample file by its path below the kind's folder; the test fails when
// it is missing.
#define SAMPLE_OR_SKIP(var, relative)                                             \
    TOVRIN_SAMPLES_OR_SKIP(var##Set, "otio", withExtension({".otio", ".otioz"})); \
    const fs::path var = var##Set.folder / (relative);                            \
    ASSERT_TRUE(fs::is_regular_file(var)) << var

}  // namespace

// Every OTIO file opens or is refused with the hub's error, and every video
// track converts with every marker source on.
TEST(OTIOSamples, EveryFileOpensListsAndConverts) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "otio", withExtension({".otio", ".otioz"}));
    for (const auto& file : samples.files) {
        SCOPED_TRACE(file.string());
        const std::vector<std::uint8_t> bytes = tovrin::platform::readFile(file);
        const bool zipped = hasExtension(file, ".otioz");
        // The archive check looks at the bytes alone, and its answer must agree with the file's
        // extension in both directions.
        EXPECT_EQ(OTIODocument::isZipArchive(bytes), zipped);

        // The pointer lets the document outlive the try block and stays null when the file is
        // refused.
        std::unique_ptr<OTIODocument> document;
        try {
            document = std::make_unique<OTIODocument>(bytes, file);
        } catch (const Dravis::Error& error) {
            // A refusal must be of this one kind. An exception of another type is not caught here
            // and fails the test.
            EXPECT_EQ(error.kind(), Dravis::Error::Case::otioParseFailed);
        }
        // For plain files the quick check must say yes exactly when the constructor accepts the
        // file. Archives are left out, as the check gets the raw bytes and not the document
        // inside.
        if (!zipped) {
            EXPECT_EQ(OTIODocument::isOTIOJSON(bytes), document != nullptr);
        }
        // A refused file has nothing to list, so its checks end here and the loop goes on.
        if (!document) continue;

        const OTIOClassification classification = OTIODocument::classify(*document);
        const auto compositions = OTIODocument::listCompositions(*document);
        // This stops the whole test, not just this file, because the next line reads the first
        // element.
        ASSERT_EQ(compositions.size(), 1u);
        EXPECT_EQ(compositions[0].id, "timeline");

        const auto tracks = OTIODocument::listTracks(*document, compositions[0].id);
        EXPECT_EQ(static_cast<int>(tracks.size()), classification.videoTrackCount);
        // These are the raw JSON tracks in the same order as the listed ones, so videos[i] is the
        // source of tracks[i].
        const auto videos = OTIODocument::videoTracks(OTIODocument::stackList(document->root(), "children"));
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            SCOPED_TRACE("video track " + std::to_string(i));
            const int index = static_cast<int>(i);
            // The list has four entries whether or not the file has markers in them.
            EXPECT_EQ(OTIODocument::listMarkerSources(*document, "timeline", index).size(), 4u);
            const auto timeline = OTIODocument::buildTimeline(*document, "timeline", everySource(index));
            EXPECT_EQ(timeline.track.index, index);
            // Each child object gives one segment, transitions included, so nothing is merged or
            // dropped.
            EXPECT_EQ(timeline.track.segments.size(),
                      OTIODocument::objectList(OTIODocument::member(videos[i], "children")).size());
            // Zero is allowed, since a transition becomes a gap of no length.
            for (const auto& segment : timeline.track.segments) EXPECT_GE(segment.durationFrames, 0) << segment.name;
            // The check for a finite value is needed beside the next one, because infinity is also
            // greater than 0.
            EXPECT_TRUE(std::isfinite(timeline.fps));
            EXPECT_GT(timeline.fps, 0);
            std::set<std::string> ids;
            for (const auto& marker : timeline.track.markers) {
                // insert reports false for an id already seen. Ids are compared in NFC, so two
                // that differ only in how an accented letter is composed count as duplicates.
                EXPECT_TRUE(ids.insert(tovrin::platform::toNFC(marker.id)).second) << marker.id;
            }
            // The estimate covers the whole file, so one track may have fewer markers but not
            // more; Markers.otio has an estimate of 8 and gives 6.
            EXPECT_LE(static_cast<int>(timeline.track.markers.size()), classification.markerEstimate);
        }
    }
}

TEST(OTIOSamples, BigIntIsNotStrictJson) {
    SAMPLE_OR_SKIP(file, "opentimelineio/big_int.otio");
    const auto bytes = tovrin::platform::readFile(file);
    // If the file were accepted, hubError would return "no error" and the prefix check would fail.
    // The byte offset after the prefix is left open.
    const std::string error = hubError([&] { OTIODocument document(bytes, file); });
    EXPECT_TRUE(error.starts_with("OTIO parse failed: Invalid JSON at byte ")) << error;
    EXPECT_FALSE(OTIODocument::isOTIOJSON(bytes));
}

TEST(OTIOSamples, SingleClipArchive) {
    SAMPLE_OR_SKIP(file, "tlrender/SingleClip.otioz");
    // The document is made const so that both pointers have the same type, which the loop's braced
    // list below needs.
    const auto fromBytes = std::make_shared<const OTIODocument>(tovrin::platform::readFile(file), file);
    const auto fromPath = OTIODocument::fromFile(file);
    EXPECT_EQ(fromBytes->rawData(), fromPath->rawData());
    for (const auto& document : {fromBytes, fromPath}) {
        EXPECT_EQ(document->root().at("name"), "SingleClip");
        // An empty composition id works here just as "timeline" does in other tests.
        const auto tracks = OTIODocument::listTracks(*document, "");
        ASSERT_EQ(tracks.size(), 1u);
        const auto timeline = OTIODocument::buildTimeline(*document, "", everySource(0));
        EXPECT_EQ(timeline.name, "SingleClip");
        EXPECT_EQ(timeline.fps, 30.0);
        ASSERT_EQ(timeline.track.segments.size(), 1u);
        const auto& clip = timeline.track.segments[0];
        EXPECT_EQ(clip.kind, DravisModel::SegmentKind::clip);
        EXPECT_EQ(clip.name, "BART_2021-02-07");
        // At 30 fps the clip lasts 3 seconds and starts 3 seconds into its source.
        EXPECT_EQ(clip.durationFrames, 90);
        EXPECT_EQ(clip.sourceStartFrames, 90);
        EXPECT_EQ(clip.sourceFps, 30.0);
        // The path stays relative to the archive and is not joined to the archive's folder on
        // disk.
        EXPECT_EQ(clip.mediaPath, "media/BART_2021-02-07.m4v");
    }
}

TEST(OTIOSamples, SingleClipSequenceArchive) {
    SAMPLE_OR_SKIP(file, "tlrender/SingleClipSeq.otioz");
    const auto bytes = tovrin::platform::readFile(file);

    // 92 entries, not in name order: the entry is found by its name.
    int error = 0;
    // The archive is opened with libzip directly, so the facts about its entries do not depend on
    // the reader under test.
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    std::vector<std::string> names;
    // The names are copied into strings because libzip's pointers are valid only while the archive
    // is open.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.emplace_back(zip_get_name(archive, i, 0));
    zip_discard(archive);
    EXPECT_EQ(names.size(), 92u);
    // If the entries were sorted, finding the document would no longer show that it is looked up
    // by name.
    EXPECT_FALSE(std::is_sorted(names.begin(), names.end()));

    const OTIODocument document(bytes, file);
    const auto timeline = OTIODocument::buildTimeline(document, "timeline", everySource(0));
    EXPECT_EQ(timeline.name, "SingleClipSeq");
    const auto clips = std::count_if(timeline.track.segments.begin(), timeline.track.segments.end(),
                                     [](const auto& s) { return s.kind == DravisModel::SegmentKind::clip; });
    // The count is asserted first, so the search below is sure to find a clip and its result can
    // be dereferenced. Segments of other kinds may stand beside it.
    ASSERT_EQ(clips, 1);
    const auto& clip = *std::find_if(timeline.track.segments.begin(), timeline.track.segments.end(),
                                     [](const auto& s) { return s.kind == DravisModel::SegmentKind::clip; });
    EXPECT_EQ(clip.sourceStartFrames, 0);
    EXPECT_EQ(clip.mediaPath, std::nullopt);  // an image sequence has no "target_url"
}

TEST(OTIOSamples, MultitrackTracks) {
    SAMPLE_OR_SKIP(file, "opentimelineio/multitrack.otio");
    const auto document = OTIODocument::fromFile(file);
    const auto tracks = OTIODocument::listTracks(*document, "timeline");
    // Whole entries are compared, so the order and the indexes matter as well as the names.
    const std::vector<Dravis::TrackChoice> expected = {
        {0, "Sequence", "Video", 6}, {1, "Sequence 2", "Video", 3}, {2, "Sequence 3", "Video", 3}};
    EXPECT_EQ(tracks, expected);
    for (int i = 0; i < 3; ++i) {
        const auto timeline = OTIODocument::buildTimeline(*document, "timeline", everySource(i));
        EXPECT_EQ(timeline.fps, 24.0);
        // The three tracks have different segments but the same total, 3282 frames or 136.75
        // seconds at 24 fps.
        EXPECT_EQ(trackLength(timeline), 3282);
    }
    // The timeline is a temporary that ends with this statement; the result stays valid because
    // Placed holds its own copy of the name.
    const auto third = placed(OTIODocument::buildTimeline(*document, "", everySource(2)), "KOLL-HD.mp4");
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->start, 1198);
    EXPECT_EQ(third->duration, 640);
    const auto first = placed(OTIODocument::buildTimeline(*document, "", everySource(0)), "out-b (loop)-HD.mp4");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->start, 803);
    EXPECT_EQ(first->duration, 722);
}

TEST(OTIOSamples, PremiereExampleMarkers) {
    SAMPLE_OR_SKIP(file, "opentimelineio/premiere_example.otio");
    const auto document = OTIODocument::fromFile(file);
    const auto tracks = OTIODocument::listTracks(*document, "timeline");
    const std::vector<Dravis::TrackChoice> expected = {
        {0, "Track 1", "Video", 2}, {1, "Track 2", "Video", 8}, {2, "Track 3", "Video", 2}, {3, "Track 4", "Video", 4}};
    EXPECT_EQ(tracks, expected);

    // Index 1 is "Track 2" in the list above, as indexes start at 0.
    const auto timeline = OTIODocument::buildTimeline(*document, "timeline", everySource(1));
    EXPECT_EQ(timeline.fps, 30.0);
    const auto clip = placed(timeline, "sc01_sh020_anim.mov");
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->start, 165);
    EXPECT_EQ(clip->duration, 157);
    const auto transition = std::find_if(timeline.track.segments.begin(), timeline.track.segments.end(),
                                         [](const auto& s) { return s.name == "Transition.1"; });
    ASSERT_NE(transition, timeline.track.segments.end());
    // A transition stays in the list as a gap of no length, so it does not move the segments after
    // it.
    EXPECT_EQ(transition->kind, DravisModel::SegmentKind::gap);
    EXPECT_EQ(transition->durationFrames, 0);

    // Pairs in a vector keep the order and allow repeated names; two of the markers have an empty
    // one. The order is not by frame, as 492 comes before 298.
    std::vector<std::pair<std::string, int>> markers;
    for (const auto& marker : timeline.track.markers) {
        markers.emplace_back(marker.name, marker.frameIn);
        EXPECT_EQ(marker.color, "red");  // the file's colours are objects
    }
    // The clip marker: 73 on the clip that starts at 322, the asserted 00:00:13:05.
    EXPECT_EQ(markers,
              (std::vector<std::pair<std::string, int>>{{"My MArker 1", 113}, {"dsf", 492}, {"", 298}, {"", 395}}));
}

TEST(OTIOSamples, MarkersOnEverySource) {
    SAMPLE_OR_SKIP(file, "tlrender/Markers.otio");
    const auto document = OTIODocument::fromFile(file);
    // The estimate counts 8 markers, though track 0 ends up with 6, so it is an upper bound and
    // not the exact number.
    EXPECT_EQ(OTIODocument::classify(*document).markerEstimate, 8);
    const auto timeline = OTIODocument::buildTimeline(*document, "timeline", everySource(0));
    struct Expected {
        const char* name;
        int frameIn;
        const char* color;
    };
    // The order is the one conversion gives, not that of names or frames: the marker at frame 10
    // stands between markers at 0. Colours keep their capitals, as the file writes them.
    const Expected expected[] = {{"Marker 4", 0, "ORANGE"}, {"Marker 7", 0, "MAGENTA"}, {"Marker 0", 10, "RED"},
                                 {"Marker 1", 0, "GREEN"},  {"Marker 2", 15, "BLUE"},   {"Marker 3", 30, "YELLOW"}};
    // The sizes must match before the loop, which uses the same index for both lists.
    ASSERT_EQ(timeline.track.markers.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(timeline.track.markers[i].name, expected[i].name);
        EXPECT_EQ(timeline.track.markers[i].frameIn, expected[i].frameIn);
        EXPECT_EQ(timeline.track.markers[i].color, expected[i].color);
    }
    EXPECT_EQ(timeline.track.markers[1].length, 90);  // 3 s at 44100 on the audio track
}

TEST(OTIOSamples, SimpleCutMediaPaths) {
    SAMPLE_OR_SKIP(file, "opentimelineio/simple_cut.otio");
    // The document is a temporary that is gone after this statement, while the timeline is still
    // read below.
    const auto timeline = OTIODocument::buildTimeline(*OTIODocument::fromFile(file), "timeline", everySource(0));
    // The count must be right before elements 1 and 3 are read.
    ASSERT_EQ(timeline.track.segments.size(), 4u);
    // file:///folder/... names /folder/... here, whether or not it exists.
    EXPECT_EQ(timeline.track.segments[1].mediaPath, "/folder/wind-up.mov");
    EXPECT_EQ(timeline.track.segments[3].mediaPath, "/folder/credits.mov");
}
