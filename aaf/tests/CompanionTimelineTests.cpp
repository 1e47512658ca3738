// The companion timeline: compositions, tracks, the flattened track with its
// media, markers and captions, the start timecode, progress and cancellation.
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "aaf/AAFError.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/tests/CompanionFixture.hpp"

namespace tovrin::aaf {
namespace {

using AAFDravis::Marker;
using AAFDravis::Segment;
using AAFDravis::SegmentKind;
using companiontest::Composition;
using mobgraphtest::Bytes;
using mobgraphtest::mobID;

// One progress call as the tests compare it. The stage is copied into a std::string because the
// callback receives a string_view, which need not stay valid after the call. The defaulted
// equality compares stage, count and total together, so whole vectors of reports can be checked in
// one expectation.
struct Report {
    std::string stage;
    int completed;
    std::optional<int> total;
    friend bool operator==(const Report&, const Report&) = default;
};

// Records what an operation reports, and answers the cancel test with true
// from its `cancelAt`-th poll on (1 for the first).
struct Recorder {
    std::vector<Report> reports;
    int polls = 0;
    // Zero means never cancel; the polls are still counted, which lets a test check how often the
    // operation asked.
    int cancelAt = 0;
    // The returned function holds a pointer to this Recorder, so the Recorder must outlive the
    // operation and must not be moved or copied in between.
    AAFDravis::ProgressCallback progress() {
        return [this](std::string_view stage, int completed, std::optional<int> total) {
            reports.push_back({std::string(stage), completed, total});
        };
    }
    AAFDravis::CancelTest cancel() {
        // The increment comes first, so a poll is counted even when the answer is false. With
        // cancelAt 3 the answers are false, false, true, and then true for each later poll.
        return [this] { return ++polls >= cancelAt && cancelAt > 0; };
    }
};

// Two picture tracks of two clips and a gap each, at 25 frames per second.
struct TwoTracks : Composition {
    std::string first, second;
    // The first track is 10 + 5 + 20 = 35 frames long and the second 30. That difference of 5
    // frames is what the track choice test later expects as a Filler at the end of V2, so changing
    // a length here changes the expectations there.
    TwoTracks() {
        first = sequenceTrack();
        clip(first, 10, 0, "");
        b.filler(first, 5);
        clip(first, 20, 7, "file:///Volumes/Media/b.mov");
        second = sequenceTrack();
        clip(second, 30, 3, "file:///Volumes/Media/c.mov");
    }
};

TEST(CompanionTimeline, ProgressAndCancellationAtEveryPoll) {
    // The reports of a run that is not cancelled, in order. The track listing counts tracks on its
    // own scale, 2 of 2 here, while the other stages count steps out of 4.
    const std::vector<Report> all{{"Resolving composition", 0, 4},
                                  {"Listing tracks", 2, 2},
                                  {"Flattening track", 2, 4},
                                  {"Collecting markers", 3, 4},
                                  {"Ready", 4, 4}};
    // The cancel test is polled on entry, twice in the track listing, before
    // and after the flattening; each poll cancels after what came before it.
    const std::vector<std::pair<int, std::size_t>> cases{{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {0, 5}};
    TwoTracks c;
    for (const auto& [cancelAt, reported] : cases) {
        SCOPED_TRACE(cancelAt);
        Recorder r;
        r.cancelAt = cancelAt;
        if (cancelAt == 0) {
            EXPECT_NO_THROW(AAFDravis::flattenTrack(c.b.doc(), c.path, 0, true, true, r.progress(), r.cancel()));
            EXPECT_EQ(r.polls, 5);
        } else {
            try {
                AAFDravis::flattenTrack(c.b.doc(), c.path, 0, true, true, r.progress(), r.cancel());
                // Reached only when the call returns normally, so a cancellation that is ignored
                // fails here instead of passing unnoticed.
                ADD_FAILURE() << "not cancelled";
            } catch (const AAFError& error) {
                EXPECT_EQ(error, AAFError::cancelled());
                EXPECT_STREQ(error.what(), "Cancelled");
            }
        }
        // The reports must be exactly the first `reported` entries of the full run: a missing
        // stage fails, and so does a stage reported after the cancellation. For {5, 3} that is
        // everything up to "Flattening track".
        EXPECT_EQ(r.reports, std::vector<Report>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(reported)));
    }

    // Called directly, the listing makes the same single report and the same two polls as it does
    // inside flattenTrack. This Recorder never cancels; its cancel test only counts.
    Recorder listing;
    EXPECT_EQ(AAFDravis::listTracks(c.b.doc(), c.path, listing.progress(), listing.cancel()).size(), 2u);
    EXPECT_EQ(listing.reports, (std::vector<Report>{{"Listing tracks", 2, 2}}));
    EXPECT_EQ(listing.polls, 2);
    // A composition without tracks is no error for the listing: it returns an empty list and still
    // reports once, with 0 of 0. The cancel test is left out here, so it is optional.
    Recorder empty;
    Composition bare;
    EXPECT_TRUE(AAFDravis::listTracks(bare.b.doc(), bare.path, empty.progress()).empty());
    EXPECT_EQ(empty.reports, (std::vector<Report>{{"Listing tracks", 0, 0}}));
}

TEST(CompanionTimeline, Failures) {
    TwoTracks c;
    // This object exists in the document but is a master, not a composition. It must be refused
    // like a path that is not there, with an error that carries its path, and after the first
    // stage has been reported but before the listing.
    const std::string master = c.b.master("M", mobID(50));
    Recorder r;
    try {
        AAFDravis::flattenTrack(c.b.doc(), master, 0, true, false, r.progress());
        ADD_FAILURE();
    } catch (const AAFError& error) {
        EXPECT_EQ(error, AAFError::objectNotFound(master));
    }
    EXPECT_EQ(r.reports, (std::vector<Report>{{"Resolving composition", 0, 4}}));
    EXPECT_THROW(AAFDravis::listTracks(c.b.doc(), "/nowhere"), AAFError);

    // Listing the tracks of such a composition succeeds with an empty list, but a timeline needs a
    // track to flatten, so building one throws with a text of its own.
    Composition noTracks;
    try {
        AAFDravis::buildTimeline(noTracks.b.doc(), noTracks.path, {});
        ADD_FAILURE();
    } catch (const AAFError& error) {
        EXPECT_EQ(std::string(error.what()), "No picture or sound tracks in this composition");
    }
}

TEST(CompanionTimeline, TrackChoiceClampedAndMapped) {
    TwoTracks c;
    const auto tracks = AAFDravis::listTracks(c.b.doc(), c.path);
    ASSERT_EQ(tracks.size(), 2u);
    // The escapes are the two UTF-8 bytes of a middle dot. The three segments are clip, filler and
    // clip.
    EXPECT_EQ(tracks[0].displayLabel(), "V1 \xC2\xB7 Video \xC2\xB7 3 segs");
    // V2 stops 5 frames before V1 ends: it runs on to the composition's end
    // in a Filler, as Media Composer draws it and writes it in a bin.
    EXPECT_EQ(tracks[1].displayLabel(), "V2 \xC2\xB7 Video \xC2\xB7 2 segs");

    // A track index out of range is clamped, not refused: -3 becomes the first track, and 99
    // becomes index 1, the last of the two.
    for (const auto& [selected, expected] : std::vector<std::pair<std::int64_t, std::int64_t>>{{-3, 0}, {99, 1}}) {
        const auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {selected, false, false});
        EXPECT_EQ(timeline.track.sourceTrackIndex, expected);
        EXPECT_EQ(timeline.track.name, expected == 0 ? "V1" : "V2");
        // The count from the listing and the flattened segments must agree, and for V2 both
        // include the Filler added at the end.
        EXPECT_EQ(static_cast<std::int64_t>(timeline.track.segments.size()), tracks[expected].segmentCount);
        if (expected == 1) {
            EXPECT_EQ(timeline.track.segments.back(), Segment::makeGap("Filler", 5, std::nullopt));
        }
    }

    // Field for field what the mob graph's flattening with media gives.
    const auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {0, false, false});
    AAFMobGraph graph(c.b.doc());
    std::int32_t position = 0;
    const auto flattened = graph.flattenSegment(tracks[0].segmentPath, position, true, 0, 25.0);
    // This has to stop the test on a mismatch, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(timeline.track.segments.size(), flattened.size());
    for (std::size_t i = 0; i < flattened.size(); ++i) {
        const Segment& s = timeline.track.segments[i];
        const AAFMobGraph::Segment& f = flattened[i];
        // The two kinds are separate enum types, so they are compared through their raw values.
        EXPECT_EQ(rawValue(s.kind), mobgraph::rawValue(f.kind));
        EXPECT_EQ(s.name, f.name);
        EXPECT_EQ(s.durationFrames, f.lengthFrames);
        // A graph segment can carry several notes, a timeline segment at most one: the first, or
        // nullopt when there are none.
        EXPECT_EQ(s.note, f.notes.empty() ? std::nullopt : std::optional(f.notes.front()));
        if (s.kind == SegmentKind::gap) {
            // Rebuilding the whole segment and comparing it also covers the fields not checked
            // above. A gap takes only name, length and note, so no source or media value of the
            // graph may show up in it.
            EXPECT_EQ(s, Segment::makeGap(f.name, f.lengthFrames, s.note));
        } else {
            EXPECT_EQ(s, Segment::makeClip(f.name, f.lengthFrames, f.sourceStartFrames, f.sourceFps, f.mediaPath,
                                           f.fileUMID, f.materialUMID, f.mediaDurationFrames, s.note));
        }
    }
    EXPECT_GE(flattened[0].notes.size(), 2u);  // only the first is carried
    EXPECT_EQ(timeline.track.segments[1].note, std::nullopt);
    EXPECT_EQ(timeline.track.segments[2].sourceStartFrames, 7);
    EXPECT_EQ(timeline.fps, 25.0);
    EXPECT_EQ(timeline.name, "Cut");
    EXPECT_EQ(timeline.compositionPath, c.path);
}

TEST(CompanionTimeline, RateOriginAndNoTimecode) {
    Composition c;
    const std::string sequence = c.sequenceTrack();
    c.clip(sequence, 12, 0, "file:///x.mov");
    const std::string slot(c.b.at(c.path).childPaths[0]);
    // The fixture gives the slot a rate of 25; with the property removed the timeline falls back
    // to 24. No timecode has been added either, so the start is absent, not zero, while the frame
    // count is 0.
    c.b.remove(slot, AAFPropertyPID::editRate);
    auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {});
    EXPECT_EQ(timeline.fps, 24.0);
    EXPECT_EQ(timeline.track.trackOffsetFrames, 0);
    EXPECT_EQ(timeline.startTimecode, std::nullopt);
    EXPECT_FALSE(timeline.isDropFrame);
    EXPECT_EQ(timeline.startFrames, 0);

    c.b.setInt64(slot, AAFPropertyPID::origin, 8);
    timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {});
    EXPECT_EQ(timeline.track.trackOffsetFrames, 8);
}

TEST(CompanionTimeline, StartTimecodes) {
    // One start timecode: the raw bytes of the drop flag, the rate shared by track and timecode,
    // and the expected text and flag.
    struct Case {
        std::int64_t start;
        Bytes drop;
        std::int64_t numerator, denominator;
        std::string text;
        bool isDrop;
    };
    // At 25 fps, 90000 / 25 = 3600 seconds, one hour. Drop frame skips 2 numbers in 54 of the 60
    // minutes, so an hour is 108000 - 108 = 107892 frames; without drop the same count is 3596
    // seconds and 12 frames. A flag set only in a fifth byte does not count. Hours do not wrap at
    // 24.
    const std::vector<Case> cases{
        {90000, {}, 25, 1, "01:00:00:00", false},
        {107892, {1}, 30000, 1001, "01:00:00;00", true},           // a one-byte Boolean
        {107892, {0, 1}, 30000, 1001, "01:00:00;00", true},        // any byte set
        {107892, {0}, 30000, 1001, "00:59:56:12", false},          // unset
        {107892, {0, 0, 0, 1}, 30000, 1001, "01:00:00;00", true},  // 32 bits
        {107892, {0, 0, 0, 0, 1}, 30000, 1001, "00:59:56:12", false},
        {360000, {}, 1, 1, "100:00:00:00", false},
        {5, {}, 2, 5, "00:00:05:00", false},  // 0.4 fps: every frame one second
        {-30, {}, 25, 1, "00:00:00:00", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        Composition c;
        c.clip(c.sequenceTrack(test.numerator, test.denominator), 10, 0, "file:///x.mov");
        c.timecode(test.start, test.drop, test.numerator, test.denominator);
        const auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {});
        EXPECT_EQ(timeline.startTimecode, test.text);
        EXPECT_EQ(timeline.isDropFrame, test.isDrop);
        // The raw start is kept as stored: for -30 the text is clamped to zero, but startFrames
        // stays -30.
        EXPECT_EQ(timeline.startFrames, test.start);
    }
    EXPECT_EQ(AAFDravis::formatTimecode(107892, true, 29.97), "01:00:00;00");
    // A rate that is not a number counts as 1 frame per second: 1000 seconds are 16 minutes and 40
    // seconds.
    EXPECT_EQ(AAFDravis::formatTimecode(1000, false, std::nan("")), "00:16:40:00");
    EXPECT_EQ(AAFDravis::formatTimecode(25, false, 24.5), "00:00:01:00");  // 24.5 rounds to 25
}

TEST(CompanionTimeline, MarkersAndCaptions) {
    Composition c;
    const std::string sequence = c.sequenceTrack();
    c.clip(sequence, 5, 0, "file:///x.mov");
    c.caption(sequence, 48, "Hi");
    // Added latest first, so the order checked below can only come from sorting by frame.
    c.marker(20, {{"_ATN_CRM_COM", "late"}});
    c.marker(10, {{"_ATN_CRM_COM", "early"}});

    auto timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {0, true, true});
    ASSERT_EQ(timeline.track.markers.size(), 3u);
    const Marker& caption = timeline.track.markers[0];
    // The caption starts at 5, right after the 5-frame clip. Its id is put together from start,
    // length and text.
    EXPECT_EQ(caption, (Marker{"subcap:5:48:Hi", 5, 48, "", "Hi", "cyan", AAFDravis::MarkerKind::subCap, {}}));
    EXPECT_EQ(timeline.track.markers[1].comment, "early");
    EXPECT_EQ(timeline.track.markers[2].comment, "late");

    // At equal frames the event marker stays before the caption.
    c.marker(5, {{"_ATN_CRM_COM", "same"}});
    timeline = AAFDravis::buildTimeline(c.b.doc(), c.path, {0, true, true});
    ASSERT_EQ(timeline.track.markers.size(), 4u);
    EXPECT_EQ(timeline.track.markers[0].comment, "same");
    EXPECT_EQ(timeline.track.markers[1].kind, AAFDravis::MarkerKind::subCap);

    // The second option switches the event markers and the third the captions, independently: one
    // caption alone, three events alone, or nothing.
    EXPECT_EQ(AAFDravis::buildTimeline(c.b.doc(), c.path, {0, false, true}).track.markers.size(), 1u);
    EXPECT_EQ(AAFDravis::buildTimeline(c.b.doc(), c.path, {0, true, false}).track.markers.size(), 3u);
    EXPECT_TRUE(AAFDravis::buildTimeline(c.b.doc(), c.path, {0, false, false}).track.markers.empty());
}

// Of the seven mobs four are listed. The nested composition, the one with the short usage code and
// the master are left out.
TEST(CompanionTimeline, CompositionList) {
    mobgraphtest::DocumentBuilder b;
    const std::string upper = b.composition("Alpha", mobID(1));
    const std::string lower = b.composition("alpha", mobID(2));
    b.composition("beta", mobID(3));
    const std::string spaces = b.composition("   ", mobID(4));
    b.composition("nested", mobID(5), false);
    const std::string short15 = b.composition("short", mobID(6));
    // A usage code is a 16-byte identifier; with 15 bytes it cannot be read as one, and the
    // composition is not listed.
    b.set(short15, AAFPropertyPID::usageCode, Bytes(15, 0x01));
    b.master("master", mobID(7));

    const auto choices = AAFDravis::listCompositions(b.doc());
    // A name of spaces alone is replaced by the last component of the object's path.
    const std::string spacesName = spaces.substr(spaces.rfind('/') + 1);
    ASSERT_EQ(choices.size(), 4u);
    // The two names are equal when case is ignored, so the path breaks the tie, whichever of them
    // the builder gave the smaller one.
    EXPECT_EQ(choices[0].path, std::min(upper, lower));
    EXPECT_EQ(choices[1].path, std::max(upper, lower));
    EXPECT_EQ(choices[2].name, "beta");
    EXPECT_EQ(choices[3].name, spacesName);  // "Mobs-1901{3}" sorts after the letters
    // Needs the hash and the equality of CompositionChoice to work together; names differing only
    // in case must remain separate entries.
    std::unordered_set<AAFDravis::CompositionChoice> unique(choices.begin(), choices.end());
    EXPECT_EQ(unique.size(), 4u);
}

TEST(CompanionTimeline, SegmentKindRawTexts) {
    for (SegmentKind kind : {SegmentKind::gap, SegmentKind::clip}) {
        EXPECT_EQ(AAFDravis::segmentKindFromRaw(rawValue(kind)), kind);
    }
    // A text that matches no kind gives nullopt, not a default kind.
    EXPECT_EQ(AAFDravis::segmentKindFromRaw("Clip"), std::nullopt);
    EXPECT_EQ(AAFDravis::segmentKindFromRaw(""), std::nullopt);
}

}  // namespace
}  // namespace tovrin::aaf
