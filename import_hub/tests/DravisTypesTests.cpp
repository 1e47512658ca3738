/*
 * Checks the small value types that describe an import: format names, track and composition
 * choices, marker counts, options and errors. Strings are compared exactly, so a changed
 * separator, prefix or wording fails here. Tables drive the format and error tests, while the
 * equality tests change single fields or count what is left in a hash set.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "import_hub/Dravis/Capabilities.hpp"
#include "import_hub/Dravis/CompositionChoice.hpp"
#include "import_hub/Dravis/Error.hpp"
#include "import_hub/Dravis/Format.hpp"
#include "import_hub/Dravis/Options.hpp"
#include "import_hub/Dravis/SequenceMarkerSources.hpp"
#include "import_hub/Dravis/SubCapInfo.hpp"
#include "import_hub/Dravis/TrackChoice.hpp"

using namespace tovrin::hub;

TEST(DravisFormat, RawValuesAreExact) {
    struct Case {
        const char* raw;
        std::optional<Dravis::Format> format;
    };
    // Lookup neither trims nor folds case: "AVB" and "edl " give nullopt just as the unknown names
    // and the empty string do.
    const Case cases[] = {
        {"avb", Dravis::Format::avb},   {"aaf", Dravis::Format::aaf}, {"fcpxml", Dravis::Format::fcpxml},
        {"otio", Dravis::Format::otio}, {"edl", Dravis::Format::edl}, {"AVB", std::nullopt},
        {"fcp", std::nullopt},          {"mxf", std::nullopt},        {"", std::nullopt},
        {"edl ", std::nullopt},
    };
    for (const auto& c : cases) {
        // All rows share the same assertion lines, so the trace is what tells which raw string
        // failed.
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(Dravis::formatFromRawValue(c.raw), c.format);
        // Only rows with a format have a way back, and an empty optional must not be dereferenced.
        // For the others this closes the round trip: "otio" becomes Format::otio and then "otio"
        // again.
        if (c.format) {
            EXPECT_EQ(Dravis::rawValue(*c.format), c.raw);
        }
    }
}

TEST(DravisChoices, DisplayLabels) {
    // An empty name still leaves its separator, hence the leading space in the second label, and a
    // count of -1 is printed as it stands rather than clamped to 0.
    EXPECT_EQ((Dravis::TrackChoice{2, "V1", "Video", 12}).displayLabel(), "V1 \u00B7 Video \u00B7 12 segs");
    EXPECT_EQ((Dravis::TrackChoice{0, "", "Video", 0}).displayLabel(), " \u00B7 Video \u00B7 0 segs");
    EXPECT_EQ((Dravis::TrackChoice{0, "A1", "Audio", -1}).displayLabel(), "A1 \u00B7 Audio \u00B7 -1 segs");
    EXPECT_EQ((Dravis::CompositionChoice{"12", "Cut"}).displayLabel(), "Cut");
    // With an empty second field the label falls back to the first, so the choice never shows up
    // blank.
    EXPECT_EQ((Dravis::CompositionChoice{"12", ""}).displayLabel(), "12");
    EXPECT_EQ((Dravis::SequenceMarkerSources::TrackLabelChoice{"V1", 3}).displayLabel(), "V1 (3)");
    EXPECT_EQ((Dravis::SequenceMarkerSources::TrackLabelChoice{"", 0}).displayLabel(), " (0)");
}

TEST(DravisChoices, EqualityAndHashingOverAllFields) {
    // Two entries are identical and the third differs only in its last field, 4 instead of 3, so
    // the set keeps two. A comparison that ignored that field would leave one.
    std::unordered_set<Dravis::TrackChoice> tracks{{0, "V1", "Video", 3}, {0, "V1", "Video", 3}, {0, "V1", "Video", 4}};
    EXPECT_EQ(tracks.size(), 2u);
    std::unordered_set<Dravis::CompositionChoice> compositions{{"a", "x"}, {"a", "y"}, {"a", "x"}};
    EXPECT_EQ(compositions.size(), 2u);
    std::unordered_set<Dravis::SequenceMarkerSources::TrackLabelChoice> labels{{"V1", 1}, {"V1", 1}, {"V2", 1}};
    EXPECT_EQ(labels.size(), 2u);

    Dravis::SequenceMarkerSources a{1, 2, 3, 4, 5, 6, {{"V1", 3}}};
    Dravis::SequenceMarkerSources b = a;
    EXPECT_EQ(a, b);
    // Only a count inside the nested list changes, from 3 to 4, so the comparison has to go
    // through the list's elements and not stop at the six numbers before it.
    b.trackLabels[0].markerCount = 4;
    EXPECT_NE(a, b);
    EXPECT_NE(Dravis::SubCapInfo{1}, Dravis::SubCapInfo{2});
    Dravis::Capabilities flags;
    flags.supportsCollapseAllMarkersOntoTrack = true;
    EXPECT_NE(flags, Dravis::Capabilities{});
}

TEST(DravisOptions, DefaultsOfTheOptionalSwitches) {
    const Dravis::Options options(3, true, false, true, false);
    EXPECT_EQ(options.selectedTrackIndex, 3);
    EXPECT_FALSE(options.openAsProject);
    EXPECT_TRUE(options.collapseAllMarkersOntoTargetTrack);
    EXPECT_TRUE(options.includeSelectedTrackMarkers);
    EXPECT_TRUE(options.includeSelectedTrackClipMarkers);
    EXPECT_FALSE(options.includeOtherTrackMarkers);
    Dravis::Options other = options;
    EXPECT_EQ(options, other);
    // The copy differs in this one switch, which shows that it takes part in equality.
    other.includeOtherTrackMarkers = true;
    EXPECT_NE(options, other);
}

TEST(DravisError, DescriptionsAreExact) {
    struct Case {
        Dravis::Error error;
        Dravis::Error::Case kind;
        const char* description;
    };
    // Two factories put a fixed prefix before their detail, so "7" reads "Composition not found:
    // 7", while trackListFailed passes its text through unchanged, even when empty. In the escaped
    // string, a hex digit typed directly after an escape would be read as part of it.
    const Case cases[] = {
        {Dravis::Error::compositionNotFound("7"), Dravis::Error::Case::compositionNotFound, "Composition not found: 7"},
        {Dravis::Error::trackListFailed("Bad bin"), Dravis::Error::Case::trackListFailed, "Bad bin"},
        {Dravis::Error::trackListFailed(""), Dravis::Error::Case::trackListFailed, ""},
        {Dravis::Error::otioParseFailed("not JSON"), Dravis::Error::Case::otioParseFailed,
         "OTIO parse failed: not JSON"},
        {Dravis::Error::unsupportedFile(), Dravis::Error::Case::unsupportedFile,
         "Unsupported file (no AVB / AAF / MXF / FCP XML / OTIO / EDL signature)"},
        {Dravis::Error::otioProjectLoadRequiresPayload(), Dravis::Error::Case::otioProjectLoadRequiresPayload,
         "OTIO project mode returns a project payload \xE2\x80\x94 use loadResult(\xE2\x80\xA6)"},
        {Dravis::Error::cancelled(), Dravis::Error::Case::cancelled, "Cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.error.kind(), c.kind);
        // Both accessors must give the same text, whichever one a caller uses.
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_STREQ(c.error.what(), c.description);
    }
    EXPECT_EQ(Dravis::Error::compositionNotFound("a"), Dravis::Error::compositionNotFound("a"));
    EXPECT_NE(Dravis::Error::compositionNotFound("a"), Dravis::Error::compositionNotFound("b"));
    // The detail "a" is the same on both sides, so the inequality rests on the kind alone.
    EXPECT_NE(Dravis::Error::compositionNotFound("a"), Dravis::Error::otioParseFailed("a"));
}
