/*
 * Checks the timing of an exported composition: frame counts to and from timecode text, the start
 * and rate read from a timecode track, the timeline start of components, and the climb from an
 * object to the component that holds it. The text tests are plain tables. The others assemble a
 * small object graph in a bin, keep the indices it returns, and query the finished document by
 * those indices. The bin is completed, `at()` edits included, before `document()` is called.
 */
#include <gtest/gtest.h>

#include <limits>

#include "MobGraphTestSupport.hpp"
#include "avb/exports/CompositionTiming.hpp"

namespace tovrin::avb {
namespace {

using namespace test;

TEST(FormatTimecode, Table) {
    struct Case {
        const char* label;
        std::int32_t frames;
        std::int64_t fps;
        bool drop;
        const char* expected;
    };
    // Drop frame at 30 skips two labels each minute except every tenth, but no frames. Frame 1800
    // has passed one such minute, so it takes the label of 1802, 00:01:00;02. An hour skips 2 × 54
    // = 108 labels, which puts 01:00:00;00 on frame 108000 − 108 = 107892.
    const Case cases[] = {
        {"negative frames count as 0", -5, 25, false, "00:00:00:00"},
        {"one hour at 25", 90000, 25, false, "01:00:00:00"},
        {"hours are not wrapped", 25 * 3600 * 24, 25, false, "24:00:00:00"},
        {"drop frame puts ; before the frames", 30, 30, true, "00:00:01;00"},
        {"fps 0 counts as 1", 7, 0, false, "00:00:07:00"},
        {"drop frame counts at 30: one hour", 107892, 30, true, "01:00:00;00"},
        {"drop frame: last frame of minute 0", 1799, 30, true, "00:00:59;29"},
        {"drop frame: minute 1 starts at ;02", 1800, 30, true, "00:01:00;02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(formatTimecode(c.frames, c.fps, c.drop), c.expected);
    }
}

// The frames in the closing loop sit at edges of the drop-frame rule: 17981 is 00:09:59;29, 17982
// is 00:10:00;00 because the tenth minute skips nothing, and 2589407 is 23:59:59;29, from 24 ×
// 107892 − 1.
TEST(ParseTimecodeFrames, Table) {
    struct Case {
        const char* label;
        const char* text;
        std::int64_t fps;
        bool drop;
        std::optional<std::int32_t> expected;
    };
    // Four numbers give ((h × 60 + m) × 60 + s) × fps + f, less the skipped labels when the flag
    // applies: 00:01:00;02 is 1802 − 2 = 1800 at 30, and 00:01:00;04 is 3604 − 4 = 3600 at 60. A
    // skipped label is still accepted. A minus sign is refused in a plain count but not inside
    // four-part text, and a result that does not fit 32 bits gives nullopt.
    const Case cases[] = {
        {"spaces around", " 01:00:00:10 ", 25, false, 90010},
        {"semicolons", "01;00;00;10", 25, false, 90010},
        {"an empty piece is dropped", "1:2::3:4", 25, false, ((1 * 60 + 2) * 60 + 3) * 25 + 4},
        {"three numbers", "01:00:00", 25, false, std::nullopt},
        {"a plain count", "1500", 25, false, 1500},
        {"a negative count", "-3", 25, false, std::nullopt},
        {"empty", "", 25, false, std::nullopt},
        {"blank", " \t\n", 25, false, std::nullopt},
        {"fps 0 with a colon", "01:00:00:10", 0, false, std::nullopt},
        {"two signs are not a number", "+-5", 25, false, std::nullopt},
        {"no drop-frame correction without the flag", "00:01:00;02", 30, false, 1802},
        {"drop frame at 30: minute 1 ;02", "00:01:00;02", 30, true, 1800},
        {"drop frame at 30: one hour", "01:00:00;00", 30, true, 107892},
        {"drop frame at 30: skipped label ;00", "00:01:00;00", 30, true, 1798},
        {"drop frame at 60: minute 1 ;04", "00:01:00;04", 60, true, 3600},
        {"the flag changes nothing at 25", "01:00:00;10", 25, true, 90010},
        {"a negative result stands", "00:00:-1:00", 25, false, -25},
        {"past Int32", "99999:00:00:00", 30, false, std::nullopt},
        {"past 64 bits", "9223372036854775807:00:00:00", 30, false, std::nullopt},
        {"a count past Int32", "2147483648", 25, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parseTimecodeFrames(c.text, c.fps, c.drop), c.expected);
    }
    // The text of every frame reads back, drop frame included.
    for (std::int32_t frame : {0, 1799, 1800, 17981, 17982, 107892, 2589407})
        EXPECT_EQ(parseTimecodeFrames(formatTimecode(frame, 30, true), 30, true), frame);
}

TEST(ReadTimecodeTrack, FirstTimecodeTrackOnly) {
    struct Case {
        const char* label;
        AVBPropertyMap first;
        TimecodeTrack expected;
    };
    // A missing fps gives 25 but a stored 0 gives 1, so absent and zero must stay distinct. A
    // start of 1u << 31 is one past the largest signed 32-bit number and falls back to 0.
    const Case cases[] = {
        {"fps 1", M({{"fps", I(1)}, {"start", I(5)}}), {5, 1, false}},
        {"fps 0 becomes 1", M({{"fps", I(0)}}), {0, 1, false}},
        {"no fps gives 25", M({{"start", I(90000)}}), {90000, 25, false}},
        {"a uint start counts", M({{"fps", I(24)}, {"start", U(86400)}}), {86400, 24, false}},
        {"a uint past Int32 counts as missing", M({{"fps", U(4000000000u)}, {"start", U(1u << 31)}}), {0, 25, false}},
        {"drop frame from flags", M({{"fps", I(30)}, {"flags", I(1)}}), {0, 30, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MobBin bin;
        const auto sound = bin.fill(10, 2);
        const auto first = bin.add("TCCP", c.first);
        const auto second = bin.timecode(90000, 25);
        // The sound track ahead of the timecode tracks must be passed over, and the second
        // timecode track must not override the first.
        const auto composition = bin.mob(1, Words{1, 2}, {Track(sound), Track(first), Track(second)});
        const auto doc = bin.document();
        EXPECT_EQ(readTimecodeTrack(*doc, doc->chunk(composition)), c.expected);
    }
    MobBin none;
    const auto composition = none.mob(1, std::nullopt, {Track(none.fill(3))});
    const auto doc = none.document();
    EXPECT_EQ(readTimecodeTrack(*doc, doc->chunk(composition)), (TimecodeTrack{0, 25, false}));
}

// Sequences place members one after another; a transition between two
// members moves the next one back by its length; its side lengths play no part.
TEST(MapComponentStarts, SequencesAndTransitions) {
    MobBin bin;
    const auto fill = bin.fill(10);
    auto tnfx = bin.transition(4, std::nullopt);
    bin.at(tnfx).set("left_length", I(2));
    bin.at(tnfx).set("right_length", I(2));
    const auto clip = bin.clip(20, 0, std::nullopt);
    // The clip would start at 10 and moves back by the transition's full length of 4. Using a side
    // length of 2 would give 8.
    const auto sequence = bin.sequence({fill, tnfx, clip});

    // The picture track of the sample "t2.Exported.04".
    const auto lead = bin.fill(0);
    const auto a = bin.clip(71, 0, std::nullopt);
    const auto dissolve = bin.transition(48, 24);
    const auto b = bin.clip(71, 14, std::nullopt);
    const auto c = bin.clip(226, 0, std::nullopt);
    const auto tail = bin.fill(0);
    // `a` covers 0 to 71, the dissolve steps back 48 to 23, `b` runs to 94, and `c` follows
    // without overlap to 94 + 226 = 320, where the empty fill still gets a start.
    const auto picture = bin.sequence({lead, a, dissolve, b, c, tail});

    // Transitions that are ignored: first, last, and beside another one.
    const auto firstT = bin.transition(5, 0);
    const auto d = bin.clip(10, 0, std::nullopt);
    const auto pairT1 = bin.transition(4, 2);
    const auto pairT2 = bin.transition(3, 1);
    const auto e = bin.clip(5, 0, std::nullopt);
    const auto lastT = bin.transition(2, 1);
    // If the neighbouring pair counted, `e` would land at 10 − 4 − 3 = 3 and not at 10.
    const auto ignored = bin.sequence({firstT, d, pairT1, pairT2, e, lastT});

    // A transition longer than the member before it moves back only to the
    // sequence's own start.
    const auto shortClip = bin.clip(3, 0, std::nullopt);
    const auto longT = bin.transition(10, 5);
    const auto after = bin.clip(5, 0, std::nullopt);
    const auto inner = bin.sequence({shortClip, longT, after});
    // Starting the inner sequence at 100 tells a limit at its own start from a limit at 0, which
    // would leave `after` at 100 + 3 − 10 = 93.
    const auto outer = bin.sequence({bin.fill(100), inner});

    const auto composition = bin.mob(
        1, Words{1, 1}, {Track(sequence), Track(picture), Track(ignored), Track(outer), Track(bin.timecode(0, 25))});
    const auto doc = bin.document();
    const auto starts = mapComponentStarts(*doc, doc->chunk(composition));

    EXPECT_EQ(starts.at(fill), 0);
    EXPECT_EQ(starts.at(clip), 6);  // 10 − 4
    EXPECT_FALSE(starts.contains(tnfx));
    EXPECT_FALSE(starts.contains(sequence));

    EXPECT_EQ(starts.at(a), 0);
    EXPECT_EQ(starts.at(b), 23);  // 71 − 48: the uncut start
    EXPECT_EQ(starts.at(c), 94);  // 23 + 71
    EXPECT_EQ(starts.at(tail), 320);

    EXPECT_EQ(starts.at(d), 0);
    EXPECT_EQ(starts.at(e), 10);

    EXPECT_EQ(starts.at(shortClip), 100);
    EXPECT_EQ(starts.at(after), 100);  // back by 3, not 10

    // A transition takes up no time of its own, though its length is 4, and an index with no
    // object gives 0 and no error.
    EXPECT_EQ(componentTimelineLength(*doc, tnfx), 0);
    EXPECT_EQ(componentTimelineLength(*doc, clip), 20);
    EXPECT_EQ(componentTimelineLength(*doc, 9999), 0);
}

TEST(MapComponentStarts, NestingTracksAndFirstStart) {
    MobBin bin;
    const auto t1 = bin.clip(5, 0, std::nullopt);
    const auto t2 = bin.clip(5, 0, std::nullopt);
    const auto nested = bin.clip(5, 0, std::nullopt);
    // Objects under "tracks" and under "components" both run inside the effect, so they start
    // where it starts: at 50, after the fill.
    auto effect = bin.add("TKFX", M({{"length", I(5)}, {"tracks", Rows({Track(t1), Track(t2)})}}));
    bin.at(effect).set("components", Refs({nested}));
    // The second `t1` would start at 55, after the effect's length of 5, but the start found
    // first, 50, is kept.
    const auto sequence = bin.sequence({bin.fill(50), effect, t1});  // t1 again, later
    const auto underTimecode = bin.clip(9, 0, std::nullopt);
    auto timecode = bin.timecode(0, 25);
    // This clip can be reached only through the TCCP and ECCP objects, whose components are not
    // walked, so it gets no start.
    bin.at(timecode).set("components", Refs({underTimecode}));
    auto edgecode = bin.add("ECCP", M({{"components", Refs({underTimecode})}}));
    const auto lengthAsUInt = bin.add("SCLP", M({{"length", U(7)}}));
    const auto afterUInt = bin.clip(1, 0, std::nullopt);
    const auto uintSequence = bin.sequence({lengthAsUInt, afterUInt});
    const auto composition =
        bin.mob(1, std::nullopt, {Track(sequence), Track(timecode), Track(edgecode), Track(uintSequence)});
    const auto doc = bin.document();
    const auto starts = mapComponentStarts(*doc, doc->chunk(composition));
    EXPECT_EQ(starts.at(effect), 50);
    EXPECT_EQ(starts.at(t1), 50);
    EXPECT_EQ(starts.at(t2), 50);
    EXPECT_EQ(starts.at(nested), 50);
    EXPECT_FALSE(starts.contains(underTimecode));
    EXPECT_EQ(starts.at(afterUInt), 0);  // a `uint` length counts as none here

    // The walk fills the map it is given and counts from the position passed in: 1000 + 50 for the
    // fill.
    ComponentStarts fromWalk;
    walkComponentStarts(*doc, sequence, 1000, fromWalk);
    EXPECT_EQ(fromWalk.at(effect), 1050);
}

// The starts are 0, 2147483647 and then 2147483647 + 1, which must come out as −2147483648. Signed
// overflow is undefined in C++, so the sum has to be made in a way that wraps.
TEST(MapComponentStarts, SumsWrapAt32Bits) {
    MobBin bin;
    const auto big = bin.clip(std::numeric_limits<std::int32_t>::max(), 0, std::nullopt);
    const auto one = bin.clip(1, 0, std::nullopt);
    const auto next = bin.clip(1, 0, std::nullopt);
    const auto composition = bin.mob(1, std::nullopt, {Track(bin.sequence({big, one, next}))});
    const auto doc = bin.document();
    const auto starts = mapComponentStarts(*doc, doc->chunk(composition));
    EXPECT_EQ(starts.at(next), std::numeric_limits<std::int32_t>::min());
}

TEST(ParentMap, BreadthFirstParentsAndEnclosingComponent) {
    MobBin bin;
    const auto marker = bin.add("TMBC");
    const auto list = bin.add("TMCS", M({{"items", Refs({marker})}}));
    auto clip = bin.clip(10, 0, std::nullopt);
    bin.at(clip).set("attributes", R(list));
    const auto sequence = bin.sequence({clip});
    const auto lonely = bin.add("TMBC");
    const auto lonelyList = bin.add("TMCS", M({{"items", Refs({lonely})}}));
    const auto composition = bin.mob(1, std::nullopt, {Track(sequence)}, "Composition");
    bin.at(composition).set("attributes", R(lonelyList));
    const auto doc = bin.document();

    // The references in the composition's own properties seed the map, so the objects directly
    // below it get the composition as parent. A link holds the parent's index and class code.
    const auto parents = buildParentMap(*doc, composition, referencesInProperties(doc->chunk(composition).properties));
    EXPECT_EQ(parents.at(list), (ParentLink{clip, "SCLP"}));
    EXPECT_EQ(parents.at(sequence), (ParentLink{composition, "CMPO"}));
    // The climb starts at the parent. From the marker it passes the TMCS and stops at the clip;
    // from the clip it passes the sequence, which does not count as an enclosing component, and
    // ends without a result.
    EXPECT_EQ(findEnclosingComponent(marker, parents), clip);
    EXPECT_EQ(findEnclosingComponent(lonely, parents), std::nullopt);  // the climb meets the CMPO
    EXPECT_EQ(findEnclosingComponent(clip, parents), std::nullopt);    // never the object itself
}

}  // namespace
}  // namespace tovrin::avb
