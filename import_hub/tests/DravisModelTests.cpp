/*
 * Pins the value semantics of the timeline model: enum raw strings convert in both directions, and
 * equality and hashing reach through optional fields and nested structs. Most checks copy a value,
 * change one field and expect the copy to differ, so a field dropped from a comparison shows up
 * here. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "import_hub/DravisModel.hpp"

using namespace tovrin::hub;

TEST(DravisModel, KindRawValues) {
    EXPECT_EQ(DravisModel::segmentKindFromRawValue("clip"), DravisModel::SegmentKind::clip);
    EXPECT_EQ(DravisModel::segmentKindFromRawValue("gap"), DravisModel::SegmentKind::gap);
    // Matching is case-sensitive: another capitalisation gives nullopt, not the nearest kind. The
    // "subcap" check holds marker kinds to the same rule.
    EXPECT_EQ(DravisModel::segmentKindFromRawValue("Clip"), std::nullopt);
    EXPECT_EQ(DravisModel::markerKindFromRawValue("locator"), DravisModel::MarkerKind::locator);
    EXPECT_EQ(DravisModel::markerKindFromRawValue("subCap"), DravisModel::MarkerKind::subCap);
    EXPECT_EQ(DravisModel::markerKindFromRawValue("subcap"), std::nullopt);
    EXPECT_EQ(DravisModel::rawValue(DravisModel::SegmentKind::gap), "gap");
    EXPECT_EQ(DravisModel::rawValue(DravisModel::MarkerKind::subCap), "subCap");
}

TEST(DravisModel, OptionalFieldsTakePartInEquality) {
    const DravisModel::Segment bare{DravisModel::SegmentKind::clip,
                                    "a",
                                    10,
                                    0,
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt};
    DravisModel::Segment withFps = bare;
    withFps.sourceFps = 25.0;
    DravisModel::Segment withEmptyNote = bare;
    withEmptyNote.note = "";
    EXPECT_EQ(bare, DravisModel::Segment(bare));
    EXPECT_NE(bare, withFps);
    EXPECT_NE(bare, withEmptyNote);  // present-but-empty is not absent

    const DravisModel::Marker marker{"m1", 5, 1, "n", "c", "red", DravisModel::MarkerKind::locator, std::nullopt};
    DravisModel::Marker subCap = marker;
    subCap.kind = DravisModel::MarkerKind::subCap;
    DravisModel::Marker withProvenance = marker;
    withProvenance.provenanceJSON = "{}";
    EXPECT_NE(marker, subCap);
    EXPECT_NE(marker, withProvenance);

    // The repeated marker collapses into the first, while subCap differs in kind alone, so three
    // inserts leave two. This works only if equal values also hash alike.
    std::unordered_set<DravisModel::Marker> markers{marker, subCap, marker};
    EXPECT_EQ(markers.size(), 2u);
    std::unordered_set<DravisModel::Segment> segments{bare, withFps, bare};
    EXPECT_EQ(segments.size(), 2u);
}

TEST(DravisModel, TimelinesCompareThroughTheirTrack) {
    DravisModel::Timeline empty{Dravis::Format::edl, "edl", "EDL", 25.0,
                                std::nullopt,        false, 0,     DravisModel::Track{0, "V1", "video", {}, {}}};
    DravisModel::Timeline copy = empty;
    EXPECT_EQ(empty, copy);
    // Equal hashes are required of equal timelines only. Unequal ones may collide, so the changes
    // below are checked with != alone.
    EXPECT_EQ(std::hash<DravisModel::Timeline>{}(empty), std::hash<DravisModel::Timeline>{}(copy));
    copy.track.markers.push_back(
        DravisModel::Marker{"m", 0, 0, "", "", "", DravisModel::MarkerKind::locator, std::nullopt});
    EXPECT_NE(empty, copy);
    // Restoring the copy drops the added marker, so the next inequality can come from the format
    // alone.
    copy = empty;
    copy.format = Dravis::Format::otio;
    EXPECT_NE(empty, copy);
}
