#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edl/EDLDravis.hpp"
#include "edl/EDLParser.hpp"
#include "edl/EDLText.hpp"
#include "edl/EDLTimecode.hpp"

using namespace tovrin::edl;

namespace {

EDLDravis::Timeline build(const std::string& text, std::optional<double> fps = std::nullopt) {
    return EDLDravis::timeline(EDLParser::parse(text), fps, EDLDravis::compositionID());
}

// A fresh document's one event: reel "R", one second from 01:00:00:00.
EDLEvent& oneEvent(EDLDocument& document, std::string_view channels = "V") {
    EDLEvent& event = document.events.emplace_back();
    event.reel = "R";
    event.channels = channels;
    event.recordIn = "01:00:00:00";
    event.recordOut = "01:00:01:00";
    return event;
}

}  // namespace

TEST(EDLDravis, VideoEventsBecomeSegmentsEndToEnd) {
    const auto timeline = build(
        "TITLE:  Reel One  \n"
        "001 AX V C 00:00:10:00 00:00:15:00 01:00:00:00 01:00:05:00\n"
        "* FROM CLIP NAME: take_1\n"
        "* a free note\n"
        "002 BX A C 00:00:00:00 00:00:01:00 00:59:00:00 00:59:01:00\n"
        "003 CX V C \xD9\xA0\xD9\xA0:00:00:00 00:00:02:00 01:00:10:00 01:00:12:00\n"  // grammatical, no count
        "* SOURCE FILE: c.mov\n"
        "* an ignored note\n");
    EXPECT_EQ(timeline.compositionID, "edl");
    EXPECT_EQ(timeline.name, "Reel One");
    EXPECT_EQ(timeline.fps, 25.0);
    EXPECT_FALSE(timeline.isDropFrame);
    EXPECT_EQ(timeline.startFrames, 90000);  // the audio event before it is not relevant
    EXPECT_EQ(timeline.startTimecode, "01:00:00:00");
    EXPECT_EQ(timeline.track.index, 0);
    EXPECT_EQ(timeline.track.name, "V1");
    EXPECT_EQ(timeline.track.kind, "video");
    const std::vector<EDLDravis::Segment> expected = {
        {"take_1", 125, 250, "a free note"},
        {"CX", 50, 0, "c.mov"},  // source in unreadable: 0; SOURCE FILE before any note
    };
    EXPECT_EQ(timeline.track.segments, expected);
    EXPECT_TRUE(timeline.track.markers.empty());
}

TEST(EDLDravis, EventsThatContributeNothing) {
    const auto timeline = build(
        "001 AX V C 00:00:00:00 00:00:00:00 01:00:00:00 01:00:00:00\n"  // outgoing side of a dissolve
        "002 AX V D 030 00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n"
        "003 AX V C 00:00:00:00 00:00:01:00 01:00:05:00 01:00:04:00\n"  // runs backwards
        "004 AX V C 00:00:00:00 00:00:01:00 01:00:05:00 99999999:00:00:00\n");
    ASSERT_EQ(timeline.track.segments.size(), 1u);
    EXPECT_EQ(timeline.track.segments[0].durationFrames, 25);
    EXPECT_EQ(timeline.startFrames, 90000);
    EXPECT_EQ(timeline.startTimecode, "01:00:00:00");  // the first of equal counts
}

TEST(EDLDravis, AudioOnlyListHasAnEmptyTrack) {
    const EDLDocument document = EDLParser::parse(
        "001 AX A C 00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n"
        "002 AX A2 C 00:00:00:00 00:00:01:00 01:00:01:00 01:00:02:00\n"
        "003 AX AA C 00:00:00:00 00:00:01:00 01:00:02:00 01:00:03:00\n");
    const auto timeline = EDLDravis::timeline(document, std::nullopt, "edl");
    EXPECT_TRUE(timeline.track.segments.empty());
    EXPECT_TRUE(timeline.track.markers.empty());
    EXPECT_EQ(timeline.startFrames, 0);
    EXPECT_FALSE(timeline.startTimecode);
    EXPECT_EQ(timeline.name, "EDL");
    EXPECT_FALSE(EDLDravis::isMarkerOnly(document, std::nullopt));
    EXPECT_EQ(EDLDravis::trackList(document, std::nullopt),
              (std::vector<EDLDravis::TrackEntry>{{0, "V1", "video", 0}}));
}

TEST(EDLDravis, MarkerComments) {
    const EDLDocument document = EDLParser::parse(
        "FCM: NON-DROP FRAME\n"
        "003 AX V C 00:00:00:00 00:00:01:00 01:00:10:00 01:00:11:00\n"
        "* |C: Blue |M: Marker 1 |D: 24\n"
        "004 AX A C 00:00:00:00 00:00:01:00 00:59:59:00 01:00:00:00\n"
        "* cue point | C: ResolveColorRed\n"
        "005 AX V C 00:00:00:00 00:00:01:00 \xD9\xA1:00:00:00 01:00:01:00\n"
        "* |M: unreadable record in\n"
        "006 AX V C 00:00:00:00 00:00:01:00 01:00:20:00 01:00:21:00\n"
        "* | D: 99999999999\n");
    const auto timeline = EDLDravis::timeline(document, std::nullopt, "edl");
    EXPECT_TRUE(timeline.track.segments.empty());  // marker events never give segments
    EXPECT_EQ(timeline.startFrames, 89975);        // the audio marker event counts
    EXPECT_EQ(timeline.startTimecode, "00:59:59:00");
    const std::vector<EDLDravis::Marker> expected = {
        {"edl-003-0", 275, 24, "Marker 1", "", "Blue"},
        {"edl-004-1", 0, 1, "", "cue point", "ResolveColorRed"},
        {"edl-006-2", 525, std::numeric_limits<std::int32_t>::max(), "", "", ""},
    };
    EXPECT_EQ(timeline.track.markers, expected);
    EXPECT_TRUE(EDLDravis::isMarkerOnly(document, std::nullopt));
    EXPECT_EQ(EDLDravis::trackList(document, std::nullopt)[0].segmentCount, 0);
}

TEST(EDLDravis, MarkerLengths) {
    const char* const fields[] = {"D: 0",  "D: 1",  "D: -5", "D: abc", "C: Red", "D: 2",   "D: +7",
                                  "D: 00", "D: 09", "D: 99", "D: 100", "D: 2x",  "D: x2",  "D: -1"};
    const std::int32_t lengths[] = {1, 1, 1, 1, 1, 2, 7, 1, 9, 99, 100, 1, 1, 1};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(fields[i]);
        const auto timeline =
            build(std::string("001 AX V C 00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n* |") + fields[i]);
        ASSERT_EQ(timeline.track.markers.size(), 1u);
        EXPECT_EQ(timeline.track.markers[0].length, lengths[i]);
        EXPECT_EQ(timeline.track.markers[0].name, "");
    }
}

// A marker takes its C, D and M fields from among any others, whatever their
// case as written, where they sort, or how long their values run; its id
// keeps an event number of any length.
TEST(EDLDravis, MarkerFieldsAmongOthers) {
    struct Case {
        const char* number;
        const char* comment;
        EDLDravis::Marker expected;
    };
    const Case cases[] = {
        {"001", "* |A: a |C: Green |CA: x |D: 3 |MM: y |M: Name |N: n |Z: z",
         {"edl-001-0", 0, 3, "Name", "", "Green"}},
        {"002", "* note |m: low |c: Pink |d: 4 |C: Last", {"edl-002-0", 0, 4, "low", "note", "Last"}},
        {"003", "* |\xC3\xA9: e |N: n |0: zero |M: Only", {"edl-003-0", 0, 1, "Only", "", ""}},
        {"0000000000000000000000000000000000000042",
         "* a note longer than fifteen bytes |C: a colour name well past thirty-two bytes |M: a name past fifteen",
         {"edl-0000000000000000000000000000000000000042-0", 0, 1, "a name past fifteen",
          "a note longer than fifteen bytes", "a colour name well past thirty-two bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        const auto timeline = build(std::string(c.number) + " AX V C 00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n" +
                                    c.comment);
        ASSERT_EQ(timeline.track.markers.size(), 1u);
        EXPECT_EQ(timeline.track.markers[0], c.expected);
    }
}

// The id counts the markers before it, across every added digit.
TEST(EDLDravis, MarkerIdsCountOnPastEachPowerOfTen) {
    std::string list;
    for (int i = 0; i <= 1000; ++i) list += "7 AX V C 00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n* |M: m\n";
    const auto timeline = build(list);
    ASSERT_EQ(timeline.track.markers.size(), 1001u);
    const std::size_t indices[] = {0, 1, 9, 10, 11, 99, 100, 101, 999, 1000};
    for (const std::size_t index : indices) {
        EXPECT_EQ(timeline.track.markers[index].id, "edl-7-" + std::to_string(index));
    }
}

// A comment is a marker by an exact "C", "D" or "M" key, wherever it sorts
// among keys that no parsed line gives (empty, lower case, beyond ASCII).
TEST(EDLDravis, MarkerKeysAmongFieldsBuiltInCode) {
    struct Case {
        std::vector<std::string> keys;
        bool isMarker;
    };
    const Case cases[] = {
        {{}, false},
        {{"C"}, true},
        {{"D"}, true},
        {{"M"}, true},
        {{"", "A", "B", "Z"}, false},
        {{"", "M"}, true},
        {{"@", "0", "CA", "C\x80", "LZ", "M ", "MA", "M\x80", "N"}, false},
        {{"CA", "CC", "D", "DD"}, true},
        {{"c", "d", "m", "\x80", "\xFF"}, false},
        {{"A", "N", "\xFF", "M"}, true},
        {{std::string("C\0", 2), std::string("M\0", 2)}, false},
    };
    for (const Case& c : cases) {
        EDLEvent event;
        event.comments.emplace_back("* note");
        for (const std::string& key : c.keys) event.comments.back().pipeFields[key] = "v";
        SCOPED_TRACE(testing::PrintToString(c.keys));
        EXPECT_EQ(event.comments.back().isMarker(), c.isMarker);
        EXPECT_EQ(EDLDravis::hasMarkerComment(event), c.isMarker);
    }
}

TEST(EDLDravis, RateAndDropFrame) {
    const std::string list =
        "FCM: DROP FRAME\n"
        "001 AX V C 00:00:00:00 00:00:01:00 00:01:00:00 00:02:00:00\n";
    // No rate and no hint: 25, where the drop-frame flag is ignored.
    auto timeline = build(list);
    EXPECT_TRUE(timeline.isDropFrame);
    EXPECT_EQ(timeline.fps, 25.0);
    EXPECT_EQ(timeline.startFrames, 1500);
    EXPECT_EQ(timeline.track.segments.at(0).durationFrames, 1500);

    timeline = build(list, 29.97);
    EXPECT_EQ(timeline.startFrames, 1798);
    EXPECT_EQ(timeline.track.segments.at(0).durationFrames, 1798);

    EDLDocument hinted = EDLParser::parse(list);
    hinted.fpsHint = 24.0;
    EXPECT_EQ(EDLDravis::timeline(hinted, std::nullopt, "x").startFrames, 1440);
    EXPECT_EQ(EDLDravis::timeline(hinted, 30.0, "x").startFrames, 1798);  // the argument wins

    // Absent FCM: non-drop even at 29.97.
    EXPECT_EQ(build("001 AX V C 00:00:00:00 00:00:01:00 00:01:00:00 00:02:00:00", 29.97).startFrames, 1800);
}

TEST(EDLDravis, LongSpansSaturate) {
    // The grammar admits no signs, but a document built by a caller may hold
    // them: record times more than 2^31 - 1 frames apart at 1 fps give
    // lengths and offsets held within 32 bits instead of wrapped ones.
    EDLDocument document = EDLParser::parse(
        "001 AX V C 0:0:0:0 0:0:0:1 0:0:0:0 0:0:2147483647:0\n"
        "002 AX V C 0:0:0:0 0:0:0:1 0:0:2147483647:0 0:0:2147483647:1\n"
        "* |M: far\n");
    ASSERT_EQ(document.events.size(), 2u);
    document.events[0].recordIn = "0:0:-2147483648:0";
    const auto timeline = EDLDravis::timeline(document, 1.0, "edl");
    ASSERT_EQ(timeline.track.segments.size(), 1u);
    EXPECT_EQ(timeline.track.segments[0].durationFrames, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(timeline.startFrames, std::numeric_limits<std::int32_t>::min());
    ASSERT_EQ(timeline.track.markers.size(), 1u);
    EXPECT_EQ(timeline.track.markers[0].frameIn, std::numeric_limits<std::int32_t>::max());
}

TEST(EDLDravis, NamesAndNotes) {
    EXPECT_EQ(build("TITLE:  \t ").name, "EDL");
    EXPECT_EQ(build("TITLE:").name, "EDL");
    EXPECT_EQ(build("").name, "EDL");

    EDLEvent event;
    event.reel = "R1";
    event.comments = {EDLComment("* FROM CLIP NAME: a"), EDLComment("* source file: b | x: 1"),
                      EDLComment("* FINAL CUT PRO REEL: r"), EDLComment("* |C: Red"), EDLComment("* plain")};
    EXPECT_EQ(EDLDravis::segmentNote(event), "b | x: 1");
    event.comments.erase(event.comments.begin() + 1);
    EXPECT_EQ(EDLDravis::segmentNote(event), "plain");
    event.comments.pop_back();
    EXPECT_FALSE(EDLDravis::segmentNote(event));
    EXPECT_TRUE(EDLDravis::hasMarkerComment(event));
}

// Names short enough to sit in a string's own room and longer ones, at every
// length across that edge, from a reel and from a clip name, keep their bytes.
TEST(EDLDravis, SegmentNamesOfEveryLength) {
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string reel;
        std::string clip;
        for (std::size_t i = 0; i < length; ++i) {
            reel += static_cast<char>('a' + i % 26);
            clip += static_cast<char>(i % 2 == 0 ? '\xD0' : '\x9A');
        }
        EDLDocument document;
        for (int k = 0; k < 2; ++k) {
            EDLEvent& event = document.events.emplace_back();
            event.reel = reel;
            event.channels = "V";
            event.recordIn = k == 0 ? "01:00:00:00" : "01:00:01:00";
            event.recordOut = k == 0 ? "01:00:01:00" : "01:00:02:00";
            if (k == 1) event.comments.push_back(EDLComment::parse("* FROM CLIP NAME: " + clip));
        }
        const auto timeline = EDLDravis::timeline(document, std::nullopt, EDLDravis::compositionID());
        ASSERT_EQ(timeline.track.segments.size(), 2u) << length;
        EXPECT_EQ(timeline.track.segments[0].name, reel) << length;
        EXPECT_EQ(timeline.track.segments[1].name, length == 0 ? reel : clip) << length;
    }
}

// Notes held in place and on the heap, at the lengths around that edge, keep
// their bytes from the timeline, through copies, moves and assignments
// between the two forms, and compare as the optional strings they stand for.
TEST(EDLDravis, SegmentNotesOfEveryLength) {
    const std::size_t lengths[] = {1, 15, 16, 37, 38, 39, 40, 200};
    std::vector<EDLDravis::Segment> kept;
    std::vector<std::string> expected;
    for (const std::size_t length : lengths) {
        std::string path(length, ' ');
        for (std::size_t i = 0; i < length; ++i) path[i] = static_cast<char>('a' + (i + length) % 26);
        EDLDocument document;
        EDLEvent& event = oneEvent(document);
        event.comments.push_back(EDLComment::parse("* SOURCE FILE: " + path));
        auto timeline = EDLDravis::timeline(document, std::nullopt, EDLDravis::compositionID());
        ASSERT_EQ(timeline.track.segments.size(), 1u) << length;
        const EDLDravis::SegmentNote& note = timeline.track.segments[0].note;
        EXPECT_EQ(note, path) << length;
        EXPECT_EQ(note, std::optional<std::string>(path)) << length;
        EXPECT_NE(note, std::nullopt) << length;
        EXPECT_EQ(note.toOptional(), path) << length;
        kept.push_back(timeline.track.segments[0]);
        expected.push_back(path);
        // Each earlier segment takes this one's note and gives it back.
        for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
            EDLDravis::SegmentNote saved = std::move(kept[k].note);
            kept[k].note = note;
            EXPECT_EQ(kept[k].note, path);
            kept[k].note = EDLDravis::SegmentNote(path.substr(0, path.size() / 2));
            kept[k].note = saved;
            EXPECT_EQ(kept[k].note, expected[k]);
        }
    }
    for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k].note, expected[k]) << k;
    EDLDravis::SegmentNote empty("");
    EXPECT_TRUE(empty.has_value());
    EXPECT_EQ(empty, std::optional<std::string>(""));
    EXPECT_NE(empty, EDLDravis::SegmentNote());
    EXPECT_EQ(EDLDravis::SegmentNote(), std::nullopt);
    EXPECT_EQ(EDLDravis::SegmentNote().toOptional(), std::nullopt);
    EXPECT_EQ(EDLDravis::SegmentNote(std::optional<std::string>()), EDLDravis::SegmentNote());
}

// Keys in any case, cut short, followed by something other than a colon, or
// holding characters that upper-case into them; lines whose note is the line
// itself, another text, or the line with a "*" of its own: a segment's name
// and note agree with the comment lookup and prefix rules they are defined
// by, each line alone and beside a plain note before or after it.
TEST(EDLDravis, SegmentTextsAgreeWithCommentLookup) {
    const char* const lines[] = {
        "* FROM CLIP NAME: a",
        "FROM CLIP NAME:a",
        "* from clip name:\t b \t",
        "* From Clip Name: c",
        "* FROM CLIP NAME:",
        "* FROM CLIP NAME:   ",
        "* FROM CLIP NAME :x",
        "* FROM CLIP NAMEX: y",
        "* FROM CLIP NAM",
        "* FROM CLIP NAME: \xC3\xA9t\xC3\xA9",
        "* FROM CLIP NAME: \xD0\x9A\xD0\xBB\xD0\xB8\xD0\xBF 1",
        "* FROM CLIP NAME:\t\xC3\x80x",
        "* FROM CLIP NAME: \t two blanks",
        "* FROM CLIP NAME:  \xD0\x9A 2",
        "* FROM CLIP NAME: \xDF\xBF-",
        "* FROM CLIP NAME: \xD0 1",
        "* FROM CLIP NAME: \xC2\xA0x",
        "* FROM CLIP NAME: \xE3\x80\x80x",
        "* SOURCE FILE: \xC3\xA9 ",
        "* SOURCE FILE: \xCF\x80\t",
        "* FROM CLIP NAM\xC3\xA9: x",
        "* \xEF\xAC\x80rom clip name: x",  // a ligature upper-cased to "FF"
        "* \xEF\xAC\x81nal cut pro reel: r",
        "* final cut pro reel: r",
        "* FINAL CUT PRO REE",
        "* SOURCE FILE: s",
        "* source file:\tt ",
        "* SOURCE FILE:",
        "* SOURCE FILEs: x",
        "* \xC5\xBFource file: s",  // long s, upper-cased to "S"
        "* SOURCE FIL\xC3\x89: s",
        "* plain",
        "* Source",
        "* * FROM CLIP NAME: n",  // the note keeps a "*" of its own
        "** SOURCE FILE: n",
        "  \t*\t FROM CLIP NAME: c  ",
        ("*\xC2\xA0"
         "FROM CLIP NAME: d"),
        "* FROM CLIP NAME: e\xE3\x80\x80",
        "\xE3\x80\x80* SOURCE FILE: f",
        "* x | FROM CLIP NAME: y",
        "* FROM CLIP NAME: g | X: 1",
        "*",
        "* \xFF",
        "*FROM CLIP NAME: no space after the star",
        "*\t \tSOURCE FILE: spaces and tabs after the star",
        "*\t\xC2\xA0SOURCE FILE: a wide space after the star",
        "* FROM CLIP NAME: a name that ends in a star *",
        "* FROM CLIP NAME: a name, then a tab\t",
        // Ends beyond ASCII: a letter, a letter and a combining mark, the top
        // of the two-byte range, a wide space.
        "* LOC: 01:00:00:03 RED     \xD0\x9A\xD0\xBB\xD0\xB8\xD0\xBF",
        "* source file: \xD0\x9A",
        "* x\xC3\xA9\xCC\x81",
        "*\ty \xDF\xBF",
        "* FROM CLIP NAME: z\xC2\xA0",
    };
    const std::string_view prefixes[] = {"FROM CLIP NAME:", "FINAL CUT PRO REEL:", "SOURCE FILE:"};
    // The comments are moved in, so those that borrow their line keep it.
    const auto check = [&](std::vector<EDLComment> comments) {
        EDLDocument document;
        EDLEvent& event = oneEvent(document);
        event.comments.assign(std::make_move_iterator(comments.begin()), std::make_move_iterator(comments.end()));
        const auto timeline = EDLDravis::timeline(document, std::nullopt, EDLDravis::compositionID());
        ASSERT_EQ(timeline.track.segments.size(), 1u);
        EXPECT_EQ(timeline.track.segments[0].name, event.commentView("FROM CLIP NAME").value_or("R"));

        std::optional<std::string> note = event.sourceFile();
        for (const EDLComment& comment : event.comments) {
            if (note) break;
            if (!comment.isMarker() && comment.note && !comment.note->empty() &&
                std::none_of(std::begin(prefixes), std::end(prefixes),
                             [&](std::string_view p) { return text::upperStartsWith(*comment.note, p); })) {
                note = comment.note->str();
            }
        }
        EXPECT_EQ(timeline.track.segments[0].note, note);
        EXPECT_EQ(EDLDravis::segmentNote(event), note);
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const EDLComment parsed(line);
        const std::string text = line;
        const EDLComment borrowed = EDLComment::parseBorrowing(text);
        // The same raw line with a note that is some other text.
        const EDLComment otherNote(EDLString(line), EDLString("other"), {});
        const EDLComment plain("* plain note");
        for (const EDLComment& comment : {parsed, borrowed, otherNote}) {
            check({comment});
            check({comment, plain});
            check({plain, comment});
        }
        // Copies above own their texts; as a parsed list holds it, moved in,
        // the note stays a view into the line's own bytes.
        const auto borrowing = [&](std::optional<EDLComment> before, std::optional<EDLComment> after) {
            std::vector<EDLComment> comments;
            if (before) comments.push_back(*before);
            comments.push_back(EDLComment::parseBorrowing(text));
            if (after) comments.push_back(*after);
            return comments;
        };
        check(borrowing(std::nullopt, std::nullopt));
        check(borrowing(std::nullopt, plain));
        check(borrowing(plain, std::nullopt));
        // A source file in a later comment outranks any note of this one.
        check(borrowing(std::nullopt, EDLComment("* SOURCE FILE: later")));
        // The line twice, each borrowing it: a later line that names the clip
        // or the source again is no plain note.
        std::vector<EDLComment> twice;
        twice.push_back(EDLComment::parseBorrowing(text));
        twice.push_back(EDLComment::parseBorrowing(text));
        check(std::move(twice));
        // A note holding the line while the raw line says something else.
        check({EDLComment(EDLString("* plain"), EDLString(line), {})});
        check({EDLComment(EDLString("* plain"), EDLString(line), {}), plain});
    }
    // A note made to borrow the end of its line after more than a star and
    // spaces: the whole line is still tried first.
    const std::string text = "*FROM CLIP NAME: first FROM CLIP NAME: second";
    for (const std::size_t cut : {std::size_t{1}, text.find(" FROM", 2), text.find("FROM", 2)}) {
        SCOPED_TRACE(cut);
        std::vector<EDLComment> comments;
        comments.emplace_back(EDLString::borrowed(text), EDLString::borrowed(std::string_view(text).substr(cut)),
                              EDLComment::PipeFields());
        check(std::move(comments));
    }
}

// Segments and markers are placed from the smallest record in of video and
// marker events, wherever in the list it comes, also from an event that
// gives no segment.
TEST(EDLDravis, EventsSitFromTheSmallestRecordInWhereverItComes) {
    const auto timeline = build(
        "001 AX A C 00:00:00:00 00:00:01:00 00:00:01:00 00:00:02:00\n"
        "002 AX V C 00:00:00:00 00:00:01:00 01:00:10:00 01:00:11:00\n"
        "003 AX V C 00:00:00:00 00:00:01:00 01:00:05:00 01:00:06:00\n"
        "004 AX V C 00:00:00:00 00:00:01:00 01:00:02:00 01:00:02:00\n"
        "005 AX V C 00:00:00:00 00:00:01:00 01:00:03:00 01:00:04:00\n"
        "* |M: m\n"
        "006 AX V C 00:00:00:00 00:00:01:00 01:00:02:10 01:00:03:00\n");
    EXPECT_EQ(timeline.startFrames, 90050);
    EXPECT_EQ(timeline.startTimecode, "01:00:02:00");
    std::vector<std::int32_t> starts;
    for (const auto& segment : timeline.track.segments) starts.push_back(segment.recordStartFrames);
    EXPECT_EQ(starts, (std::vector<std::int32_t>{200, 75, 10}));
    ASSERT_EQ(timeline.track.markers.size(), 1u);
    EXPECT_EQ(timeline.track.markers[0].frameIn, 25);
}

// Each event's record timecodes are read for what they say, also where they
// repeat or nearly repeat the texts just before them: the same text, one
// differing in any single place, a signed one of the same size, events
// between them that give no segment, and a record in that repeats the one
// before it where the record out between them differs in its first or its
// last bytes alone.
TEST(EDLDravis, RecordTimecodesReadAfterSimilarOnes) {
    struct Event {
        const char* channels;
        const char* recordIn;
        const char* recordOut;
    };
    const Event events[] = {
        {"V", "01:00:00:00", "01:00:05:00"}, {"V", "01:00:05:00", "01:00:06:00"}, {"V", "01:00:06:01", "01:00:07:00"},
        {"V", "01:00:07:00", "01:00:17:00"}, {"V", "01:00:27:00", "01:01:07:00"}, {"V", "01:01:07:00", "01:11:07:00"},
        {"V", "02:11:07:00", "03:11:07:00"}, {"V", "13:11:07:00", "13:11:07:10"}, {"A", "13:11:07:10", "13:11:08:00"},
        {"V", "13:11:07:10", "13:11:07:11"}, {"V", "13:11;07;11", "13:11:07:12"}, {"V", "-1:00:00:00", "-1:00:00:00"},
        {"V", "-1:00:00:00", "00:00:00:00"}, {"V", "00:00:00:00", "0:00:00:001"}, {"V", "0:00:00:001", "0:00:00:003"},
        {"V", "20:00:00:00", "20:00:00:05"}, {"V", "20:00:00:00", "21:00:00:00"}, {"V", "20:00:00:00", "20:00:01:00"},
    };
    // Also at a rate too fast for any timecode to be read inline, where
    // only the smallest ones convert.
    const std::pair<bool, double> rates[] = {{false, 29.97}, {true, 29.97}, {false, 2e6}};
    for (const auto& [dropFrame, fps] : rates) {
        SCOPED_TRACE(testing::Message() << dropFrame << " " << fps);
        EDLDocument document;
        document.isDropFrame = dropFrame;
        std::vector<std::pair<std::int64_t, std::int32_t>> expected;  // record in, duration
        std::optional<std::int32_t> start;
        for (const Event& e : events) {
            EDLEvent& event = document.events.emplace_back();
            event.channels = e.channels;
            event.recordIn = e.recordIn;
            event.recordOut = e.recordOut;
            const auto in = EDLTimecode::frames(e.recordIn, dropFrame, fps);
            const auto out = EDLTimecode::frames(e.recordOut, dropFrame, fps);
            if (fps < 30) {
                ASSERT_TRUE(in && out);
            }
            if (e.channels[0] != 'V' || !in) continue;
            start = std::min(start.value_or(*in), *in);
            if (out && *out > *in) expected.emplace_back(*in, *out - *in);
        }
        ASSERT_TRUE(start);
        const auto timeline = EDLDravis::timeline(document, fps, "edl");
        ASSERT_EQ(timeline.track.segments.size(), expected.size());
        EXPECT_EQ(timeline.startFrames, *start);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(timeline.track.segments[i].recordStartFrames, expected[i].first - timeline.startFrames) << i;
            EXPECT_EQ(timeline.track.segments[i].durationFrames, expected[i].second) << i;
        }
    }
}

// Record ins that a document built in code may hold, signed and more than 32
// bits of frames apart, wherever the smallest comes: each segment's offset
// from the start is exact, held at the top of the 32-bit range when it
// leaves it.
TEST(EDLDravis, SegmentsSitFromTheStartAcrossFarApartRecordIns) {
    constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::vector<std::string> recordIns;  // one frame each, at 25 fps
        std::int32_t startFrames;
        std::vector<std::int32_t> starts;
    };
    const Case cases[] = {
        {{"23860:00:00:00", "-23860:00:00:00"}, -2'147'400'000, {top, 0}},
        {{"-23860:00:00:00", "23860:00:00:00", "00:00:00:00"}, -2'147'400'000, {0, top, 2'147'400'000}},
        {{"00:00:00:00", "23860:00:00:00", "-1:00:00:00"}, -90'000, {90'000, top, 0}},
        {{"23860:00:00:00", "-23860:00:00:00", "23860:00:00:00", "-23860:00:00:01"}, -2'147'400'000, {top, 0, top, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recordIns.front());
        EDLDocument document;
        for (const auto& recordIn : c.recordIns) {
            EDLEvent& event = document.events.emplace_back();
            event.channels = "V";
            event.recordIn = recordIn;
            const std::size_t frames = recordIn.rfind(':') + 1;
            event.recordOut = recordIn.substr(0, frames) + std::to_string(std::stoi(recordIn.substr(frames)) + 1);
        }
        const auto timeline = EDLDravis::timeline(document, std::nullopt, "edl");
        EXPECT_EQ(timeline.startFrames, c.startFrames);
        std::vector<std::int32_t> starts;
        for (const auto& segment : timeline.track.segments) starts.push_back(segment.recordStartFrames);
        EXPECT_EQ(starts, c.starts);
    }
}

// keyedLine walks each end once where the trims stop at ASCII bytes or at a
// two-byte letter's end: for every mix of spaces, tabs, stars, wide spaces,
// letters and other bytes beyond ASCII at either end, it gives the very bytes
// of a trim, one "*" dropped, and a trim of the rest.
TEST(EDLEvent, KeyedLineIsTheTrimmedLineWithoutOneStar) {
    const std::string_view heads[] = {"", " ", "\t ", "\xC2\xA0", "\xE3\x80\x80 ", "\xFF"};
    const std::string_view stars[] = {"", "*", "**", "* *", "*\t ", "*\xE2\x80\x83", "*\x80"};
    const std::string_view bodies[] = {"", "a", "FROM CLIP NAME: x", "\xD0\x9A", "x\xC2\xA0y", " "};
    const std::string_view tails[] = {"",   " ",    "\t",       "\xC2\xA0",   " \xE3\x80\x80", "\xFF",
                                      " *", "\xC2", "\xD0\x9F", "\xDF\xBF\t", "\xC3\x80 ",     "\x9F"};
    for (const auto head : heads) {
        for (const auto star : stars) {
            for (const auto body : bodies) {
                for (const auto tail : tails) {
                    const std::string text =
                        std::string(head) + std::string(star) + std::string(body) + std::string(tail);
                    SCOPED_TRACE(text);
                    std::string_view expected = text::trim(text);
                    if (expected.starts_with('*')) expected = text::trim(expected.substr(1));
                    const std::string_view line = EDLEvent::keyedLine(text);
                    EXPECT_EQ(line.data() - text.data(), expected.data() - text.data());
                    EXPECT_EQ(line.size(), expected.size());
                }
            }
        }
    }
}

TEST(EDLDravis, VideoChannels) {
    struct Case {
        const char* channels;
        bool video;
    };
    // "F", "r", "\x16", "\x02", and "V", "B", "v", "b" with the top bit set,
    // lie one bit from a video letter: a case fold that is too loose takes them.
    const Case cases[] = {
        {"V", true},     {"v", true},         {"AA/V", true},  {"V2", true},    {"B", true},     {"b/a", true},
        {"A", false},    {"A2", false},       {"AA", false},   {"A/B", false},  {"BA", false},   {"", false},
        {"W", false},    {"\xC3\xA9", false}, {"b", true},     {"\xE1", false}, {"F", false},    {"r", false},
        {"\x16", false}, {"\x02", false},     {"\xF6", false}, {"\xD6", false}, {"\xC2", false}, {"\xE2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        EXPECT_EQ(EDLDravis::isVideoChannel(c.channels), c.video);
        // The timeline tells its events' channels the same way.
        EDLDocument document;
        oneEvent(document, c.channels);
        EXPECT_EQ(EDLDravis::timeline(document, std::nullopt, "edl").track.segments.size(), c.video ? 1u : 0u);
    }
}
