#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "edl/EDLParser.hpp"
#include "edl/EDLText.hpp"
#include "platform/PlatformError.hpp"
#include "testing/TempDir.hpp"

using namespace tovrin::edl;

namespace {

const char* const kTimecodes = "01:00:00:00 01:00:05:00 01:00:10:00 01:00:15:00";

std::string eventLine(const std::string& head) {
    return head + " " + kTimecodes;
}

}  // namespace

TEST(EDLParser, EventGrammar) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<EDLEvent> expected;
    };
    auto event = [](std::string number, std::string reel, std::string channels, EDLTransition transition,
                    std::optional<std::int64_t> duration) {
        EDLEvent e;
        e.number = std::move(number);
        e.reel = std::move(reel);
        e.channels = std::move(channels);
        e.transition = std::move(transition);
        e.transitionDuration = duration;
        e.sourceIn = "01:00:00:00";
        e.sourceOut = "01:00:05:00";
        e.recordIn = "01:00:10:00";
        e.recordOut = "01:00:15:00";
        return e;
    };
    const Case cases[] = {
        {"cut", eventLine("001  AX  V  C"), event("001", "AX", "V", EDLTransition::cut(), std::nullopt)},
        {"dissolve with duration", eventLine("002 AX V D 030"), event("002", "AX", "V", EDLTransition::dissolve(), 30)},
        {"unreadable duration", eventLine("002 AX V D XX"),
         event("002", "AX", "V", EDLTransition::dissolve(), std::nullopt)},
        {"signed duration", eventLine("002 AX V D -05"), event("002", "AX", "V", EDLTransition::dissolve(), -5)},
        {"extra tokens ignored", eventLine("003 BL AA/V W001 025 extra words"),
         event("003", "BL", "AA/V", EDLTransition::wipe("001"), 25)},
        {"tabs separate", "004\tAX\tB\tK\t" + std::string(kTimecodes),
         event("004", "AX", "B", EDLTransition::key(), std::nullopt)},
        {"Arabic-Indic event number", eventLine("\xD9\xA1\xD9\xA2 AX V C"),
         event("\xD9\xA1\xD9\xA2", "AX", "V", EDLTransition::cut(), std::nullopt)},
        // Runs and tokens longer than a machine word, tabs among spaces, and
        // bytes that are a space or a tab with the high bit set.
        {"long runs and tokens",
         eventLine("0000000001\t \t \t \t REEL\xA0\x89NAME0001          AA/V \t  W001         025  \t "),
         event("0000000001", "REEL\xA0\x89NAME0001", "AA/V", EDLTransition::wipe("001"), 25)},
        {"seven tokens", "001 AX V C 01:00:00:00 01:00:05:00 01:00:10:00", std::nullopt},
        {"M2 line", "M2 AX 050.0 01:00:00:00 01:00:00:00 01:00:00:00 01:00:00:00 01:00:00:00", std::nullopt},
        {"three-field timecode", "001 AX V C 01:00:00 01:00:05:00 01:00:10:00 01:00:15:00", std::nullopt},
        {"fraction in timecode", "001 AX V C 01:00:00:00.5 01:00:05:00 01:00:10:00 01:00:15:00", std::nullopt},
        {"five fields", "001 AX V C 01:00:00:00:00 01:00:05:00 01:00:10:00 01:00:15:00", std::nullopt},
        {"no-break space is not a separator",
         "001\xC2\xA0"
         "AX V C X " +
             std::string(kTimecodes),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EDLParser::parseEventLine(c.line), c.expected);
    }
    // Empty pieces between separators are dropped; drop-frame separators pass.
    const auto odd = EDLParser::parseEventLine("001 AX V C 01::00:00:00 01:00:00;00 01;00;00;00 01:00:01:00");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->sourceIn, "01::00:00:00");
    EXPECT_EQ(odd->sourceOut, "01:00:00;00");
}

// Lines that end in four two-digit timecodes are taken at once; a trailing
// blank sends the same line down the token-by-token path, which must agree
// whatever byte stands anywhere in the last 48 and however long the line's
// head is. Endings separated by spaces alone are judged by a form of their
// own, so every byte of theirs is changed too.
TEST(EDLParser, TimecodeEndsTakenAtOnceAgreeWithTheTokenWalk) {
    const std::string endings[] = {" 01:00:00:00 01:00:05:00\t01:00:10;00 01:00:15:00",
                                   " 01:00:00:00 01:00:05:00 01:00:10:00 01:00:15:00"};
    const std::string heads[] = {"1 AX V C", "001 AX V C 030", "1", "12345678901234", "\t7 R V C  ", "1 A V"};
    // With the bytes next to each class: "/" below the digits, "!" above a
    // space, a space or a tab with the high bit set.
    const char replacements[] = {'5', ':', ';', ' ', '\t', 'x', '\x80', '/', '!', '\xA0', '\x89'};
    for (const std::string& ending : endings) {
        for (const std::string& head : heads) {
            for (std::size_t at = 0; at < 48; ++at) {
                for (const char replacement : replacements) {
                    std::string line = head + ending;
                    line[line.size() - 48 + at] = replacement;
                    EXPECT_EQ(EDLParser::parseEventLine(line), EDLParser::parseEventLine(line + " ")) << line;
                }
            }
        }
    }
}

// An event number of at most eight bytes is read as one word, and one of at
// most sixteen from a mask of the digits among a line's first bytes: it must
// open an event exactly when the character-by-character check calls it
// numeric, for every byte value at every place of numbers of one to
// seventeen bytes (digits beyond ASCII and broken sequences included).
TEST(EDLParser, EventNumbersReadAsWordsAgreeWithTheNumericCheck) {
    std::vector<std::string> numbers = {"\xD9\xA1\xD9\xA2", "12\xD9\xA1", "\xC2\xB2", "\xEF\xBC\x91\xEF\xBC\x92"};
    for (std::size_t length = 1; length <= 17; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                // A separator or a line end would end the number, not change it.
                if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f')
                    continue;
                std::string number(length, '7');
                number[at] = static_cast<char>(byte);
                numbers.push_back(number);
            }
        }
    }
    for (const std::string& number : numbers) {
        const auto event = EDLParser::parseEventLine(eventLine(number + " AX V C"));
        ASSERT_EQ(event.has_value(), text::isNumeric(number)) << testing::PrintToString(number);
        if (event) {
            EXPECT_EQ(event->number, number);
        }
    }
}

// The tokens before the timecodes are split at once when they span fewer
// than 64 bytes and walked one by one otherwise: padding a line's head past that
// length, or growing any of its tokens, the first too, across it must not
// change what is taken.
TEST(EDLParser, ShortHeadsSplitAsTheTokenWalk) {
    std::vector<std::string> heads = {"1 AX V C",         "1\tAX\tV\tC\t030", "1  AX  V",         "1 A B C D E F G",
                                      "1 AX V C 030 ",    "1 \xD0\x9A V C",   "12x AX V C",       "1 AX V",
                                      "1 AX V D 030 7 8", "1 AX V c",         "\xD9\xA1 AX V C 9"};
    for (std::size_t length = 50; length <= 66; ++length) {
        heads.push_back("1 " + std::string(length, 'R') + " V C");
        heads.push_back("1 A V " + std::string(length, 'C'));
        heads.push_back(std::string(length, '7') + " A V C");
    }
    for (const std::string& head : heads) {
        const std::string ending = " 01:00:00:00 01:00:05:00 01:00:10:00 01:00:15:00";
        const std::string line = head + ending;
        const auto walked = EDLParser::parseEventLine(head + std::string(70, ' ') + ending);
        EXPECT_EQ(EDLParser::parseEventLine(line), walked) << head;
        // A document's events are filled from the split on their own way,
        // inside the text and at its end.
        const EDLDocument document = EDLParser::parse(line + "\n" + line);
        ASSERT_EQ(document.events.size(), walked ? 2u : 0u) << head;
        for (const EDLEvent& event : document.events) EXPECT_EQ(event, *walked) << head;
    }
}

// An event line inside a longer text has its seven texts taken together
// when all are short enough to be held in place; a line that ends its text
// has each taken on its own. Either way, with any one of the texts grown past
// that length, the event must be the same.
TEST(EDLParser, EventTextsTakenTogetherAgreeWithOneByOne) {
    const std::string tokens[] = {"001", "AX", "V", "C", "01:00:00:00", "01:00:05:00", "01:00:10:00", "01:00:15:00"};
    for (const std::size_t which : {0, 1, 2, 4, 5, 6, 7}) {
        for (const std::size_t length : {14, 15, 16, 17}) {
            std::string line;
            for (std::size_t k = 0; k < std::size(tokens); ++k) {
                // Leading zeros keep a number or a timecode what it was.
                const char pad = k == 1 || k == 2 ? 'R' : '0';
                line +=
                    (k == 0 ? "" : " ") + (k == which ? std::string(length - tokens[k].size(), pad) : "") + tokens[k];
            }
            SCOPED_TRACE(line);
            const auto alone = EDLParser::parseEventLine(line);
            ASSERT_TRUE(alone);
            const EDLDocument document = EDLParser::parse(line + "\n" + line + "\n");
            ASSERT_EQ(document.events.size(), 2u);
            EXPECT_EQ(document.events[0], *alone);
            EXPECT_EQ(document.events[1], *alone);
        }
    }
}

TEST(EDLParser, TransitionCodes) {
    struct Case {
        const char* code;
        EDLTransition expected;
    };
    const Case cases[] = {
        {"C", EDLTransition::cut()},      {"c", EDLTransition::cut()},          {"D", EDLTransition::dissolve()},
        {"d", EDLTransition::dissolve()}, {"W001", EDLTransition::wipe("001")}, {"w01a", EDLTransition::wipe("01A")},
        {"W", EDLTransition::wipe("")},   {"KB", EDLTransition::key()},         {"k", EDLTransition::key()},
        {"X", EDLTransition::other("X")}, {"cd", EDLTransition::other("cd")},   {"", EDLTransition::other("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(EDLTransition::parse(c.code), c.expected);
    }
    EXPECT_EQ(*EDLTransition::wipe("001").code(), "001");
    EXPECT_EQ(EDLTransition::cut().code(), nullptr);
    EXPECT_NE(EDLTransition::wipe("1"), EDLTransition::other("1"));
}

// Every case gives back its value and code, and copies and moves keep them:
// a copy is equal and owns its code, and a transition moved from is still
// one that can be read.
TEST(EDLParser, TransitionValuesCopyAndMove) {
    const EDLTransition cases[] = {EDLTransition::wipe("001"), EDLTransition::other("X9"), EDLTransition::cut(),
                                   EDLTransition::dissolve(), EDLTransition::key()};
    for (const EDLTransition& original : cases) {
        SCOPED_TRACE(static_cast<int>(original.kind()));
        EXPECT_EQ(original.value().index(), static_cast<std::size_t>(original.kind()));
        EXPECT_EQ(EDLTransition(original.value()), original);
        EDLTransition copy = original;
        EXPECT_EQ(copy, original);
        if (original.code()) {
            EXPECT_NE(copy.code(), original.code());
        }
        EDLTransition moved = std::move(copy);
        EXPECT_EQ(moved, original);
        EXPECT_EQ(copy.code() == nullptr, copy.value().index() > 1);
        copy = moved;
        EXPECT_EQ(copy, original);
    }
    EXPECT_EQ(std::get<EDLTransition::Wipe>(cases[0].value()).code, "001");
    EXPECT_EQ(*cases[1].code(), "X9");
    EXPECT_NE(cases[0], cases[1]);
    EXPECT_NE(cases[2], cases[3]);
}

TEST(EDLParser, CommentLines) {
    using Fields = EDLComment::PipeFields;
    struct Case {
        const char* name;
        std::string line;
        std::optional<std::string> note;
        Fields fields;
    };
    const Case cases[] = {
        {"plain", "* FROM CLIP NAME: take_1", "FROM CLIP NAME: take_1", {}},
        {"star only", "*", std::nullopt, {}},
        {"no star", "EFFECTS NAME IS CROSS DISSOLVE", "EFFECTS NAME IS CROSS DISSOLVE", {}},
        {"one star removed", "**x", "*x", {}},
        {"fields only", "*  | C: Red | M:Note", std::nullopt, {{"C", "Red"}, {"M", "Note"}}},
        {"bad pieces skipped", "* Scene 4 |bad|:x|m : Name", "Scene 4", {{"M", "Name"}}},
        {"later key wins", "*|c: Red|C: Blue|d:", std::nullopt, {{"C", "Blue"}, {"D", ""}}},
        {"empty pieces", "* a ||| M: x ||", "a", {{"M", "x"}}},
        {"value keeps its colons", "*|M: 01:00:00:00 cue", std::nullopt, {{"M", "01:00:00:00 cue"}}},
        {"full upper-casing of keys",
         "*|stra\xC3\x9F"
         "e: x",
         std::nullopt,
         {{"STRASSE", "x"}}},
        {"keys in one normal form", "*|E\xCC\x81: 1|\xC3\xA9: 2", std::nullopt, {{"\xC3\x89", "2"}}},
        {"Unicode spaces trimmed", "*\xE3\x80\x80note\xC2\xA0|\tC:\xE2\x80\x83Red\t", "note", {{"C", "Red"}}},
        // The space after the "*" and any blanks beyond it.
        {"star and space only", "* ", std::nullopt, {}},
        {"blanks after the space", "* \t x", "x", {}},
        {"Unicode space after the space", "* \xE3\x80\x80note \t", "note", {}},
        {"letter beyond ASCII after the space", "* \xD0\x96 ", "\xD0\x96", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EDLComment comment(c.line);
        EXPECT_EQ(comment.raw, c.line);
        EXPECT_EQ(comment.note, c.note);
        EXPECT_EQ(comment.pipeFields, c.fields);
    }
    EXPECT_TRUE(EDLComment("*|d: 5").isMarker());
    EXPECT_FALSE(EDLComment("*|X: 5").isMarker());
    EXPECT_FALSE(EDLComment("* C: Red").isMarker());  // a field needs a "|"
}

// The first "|" ends the note wherever it lies, in short bodies and long,
// whether another "|" follows or not; and a comment read from a file
// splits as one made from its line.
TEST(EDLParser, CommentNoteEndsAtTheFirstBarAtAnyOffset) {
    using Fields = EDLComment::PipeFields;
    for (std::size_t size = 1; size <= 40; ++size) {
        for (std::size_t bar = 0; bar <= size; ++bar) {
            SCOPED_TRACE("size " + std::to_string(size) + ", bar at " + std::to_string(bar));
            const std::string note(bar, 'n');
            const std::optional<std::string> expectedNote =
                note.empty() ? std::nullopt : std::optional<std::string>(note);
            struct Shape {
                std::string body;
                Fields fields;
            };
            std::vector<Shape> shapes;
            if (bar == size) {
                shapes.push_back({note, {}});
                shapes.push_back({note + "|", {}});
            } else {
                const std::string value(size - bar, 'v');
                shapes.push_back({note + "|K:" + value, {{"K", value}}});
                shapes.push_back({note + "|K:" + value + "|J:" + value, {{"J", value}, {"K", value}}});
            }
            for (const Shape& shape : shapes) {
                const std::string line = "* " + shape.body;
                const EDLComment made(line);
                EXPECT_EQ(made.note, expectedNote) << line;
                EXPECT_EQ(made.pipeFields, shape.fields) << line;
                const EDLDocument document = EDLParser::parse(eventLine("001  AX  V  C") + "\n" + line + "\n");
                ASSERT_EQ(document.events.size(), 1u);
                ASSERT_EQ(document.events[0].comments.size(), 1u);
                EXPECT_EQ(document.events[0].comments[0], made) << line;
            }
        }
    }
}

TEST(EDLParser, KeyedLookups) {
    struct Case {
        const char* name;
        std::string text;
        const char* key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"star and spaces", "  * FROM CLIP NAME:  take_1 ", "FROM CLIP NAME", "take_1"},
        {"no space after star", "*FROM CLIP NAME: take_1", "FROM CLIP NAME", "take_1"},
        {"case-insensitive key, value keeps case", "* from clip name: Take_1", "From Clip Name", "Take_1"},
        {"empty value", "* FROM CLIP NAME:", "FROM CLIP NAME", std::nullopt},
        {"other key", "* SOURCE FILE: a.mov", "FROM CLIP NAME", std::nullopt},
        {"no colon", "* FROM CLIP NAME take_1", "FROM CLIP NAME", std::nullopt},
        {"pipes kept", "* FROM CLIP NAME: a |C: Red", "FROM CLIP NAME", "a |C: Red"},
        {"dotless i upper-cases to I", "* t\xC4\xB1tle: x", "TITLE", "x"},
        {"long s upper-cases to S",
         "\xC5\xBF"
         "ource file: a",
         "SOURCE FILE", "a"},
        {"differs past the first eight bytes", "* FROM CLIP NAMX: a", "FROM CLIP NAME", std::nullopt},
        {"differs before a letter that upper-cases to it", "* FROX CLIP NAM\xC5\xBF: a", "FROM CLIP NAMS",
         std::nullopt},
        {"shorter than the key", "* FROM", "FROM CLIP NAME", std::nullopt},
        {"em spaces trimmed", "\xE2\x80\x83* FROM CLIP NAME: take\xE2\x80\x83", "FROM CLIP NAME", "take"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EDLEvent::keyedValue(c.text, c.key), c.expected);
    }

    EDLEvent event;
    event.comments = {EDLComment("* FROM CLIP NAME:"), EDLComment("* note | x: 1"),
                      EDLComment("FROM CLIP NAME: clip 1 |C: Red"), EDLComment("* SOURCE FILE: a.mov")};
    EXPECT_EQ(event.fromClipName(), "clip 1 |C: Red");  // the whole line is tried first
    EXPECT_EQ(event.sourceFile(), "a.mov");
    ASSERT_NE(event.markerComment(), nullptr);
    EXPECT_EQ(event.markerComment()->raw, "FROM CLIP NAME: clip 1 |C: Red");

    // A note that carries the key is found when the raw line is not.
    EDLEvent noted;
    noted.comments = {EDLComment("x SOURCE FILE: no | M: m"), EDLComment("* SOURCE FILE: b.mov | M: marker")};
    EXPECT_EQ(noted.commentValue("source file"), "b.mov | M: marker");
    EDLEvent notedOnly;
    notedOnly.comments = {EDLComment::parse("* | C: Red")};
    notedOnly.comments[0].note = "SOURCE FILE: c.mov";
    EXPECT_EQ(notedOnly.sourceFile(), "c.mov");
}

TEST(EDLParser, DocumentStructure) {
    const std::string text =
        "* before any event: dropped\n"
        "title: My Cut\n"
        "FCM: NON-DROP FRAME\n"
        "\n" +
        eventLine("001  AX  V  C") +
        "\n"
        "* FROM CLIP NAME: one\n"
        "M2   AX       050.0                      01:00:00:00\n"
        "TITLE:   Second  \n"
        "004 not an event line\n" +
        eventLine("002  BX  A  C") +
        "\n"
        "FCM: 25\n"
        "* last comment";
    const EDLDocument document = EDLParser::parse(text, std::filesystem::path("/x/cut.edl"));
    EXPECT_EQ(document.title, "Second");
    EXPECT_EQ(document.isDropFrame, false);  // "FCM: 25" names no mode
    EXPECT_FALSE(document.fpsHint);
    EXPECT_EQ(document.fileURL, std::filesystem::path("/x/cut.edl"));
    ASSERT_EQ(document.events.size(), 2u);
    const auto& first = document.events[0];
    ASSERT_EQ(first.comments.size(), 3u);
    EXPECT_EQ(first.comments[0].raw, "* FROM CLIP NAME: one");
    EXPECT_EQ(first.comments[1].raw, "M2   AX       050.0                      01:00:00:00");
    EXPECT_EQ(first.comments[2].raw, "004 not an event line");
    ASSERT_EQ(document.events[1].comments.size(), 1u);
    EXPECT_EQ(document.events[1].comments[0].raw, "* last comment");
}

// Whatever its first byte, a line that is neither a header nor an event is
// the comment of the event above it, in order, however many lines an event
// has: lines that may open a header or an event are looked at further, and
// all others are noted as comments by that byte alone.
TEST(EDLParser, LinesOfAnyOpeningThatAreNoHeaderOrEventAreComments) {
    struct Line {
        const char* text;
        const char* comment;  // the line trimmed
    };
    const Line lines[] = {
        {"* FROM CLIP NAME: a", "* FROM CLIP NAME: a"},  // opens neither
        {"FROM the top", "FROM the top"},                // may open a header
        {"fcm drop frame", "fcm drop frame"},
        {"Titled: x", "Titled: x"},
        {"12 not an event", "12 not an event"},                    // may open an event
        {"\xC3\x89vent 01:00:00:00", "\xC3\x89vent 01:00:00:00"},  // beyond ASCII: may open either
        {"\t M2   AX       050.0   01:00:00:00 \t", "M2   AX       050.0   01:00:00:00"},
    };
    // Each line of the table taken once in turn, or a run of it at a time.
    for (const auto& [perEvent, run] : {std::pair<std::size_t, std::size_t>{1, 1}, {2, 1}, {5, 1}, {17, 1}, {17, 9}}) {
        SCOPED_TRACE(testing::Message() << perEvent << " per event, runs of " << run);
        std::string text = "TITLE: Cut\n";
        std::vector<std::vector<std::string>> expected(3);
        std::size_t next = 0;
        for (std::size_t event = 0; event < expected.size(); ++event) {
            text += eventLine("00" + std::to_string(event + 1) + "  AX  V  C") + "\n";
            for (std::size_t k = 0; k < perEvent; ++k, ++next) {
                const Line& line = lines[next / run % std::size(lines)];
                text += std::string(line.text) + (next % 2 == 0 ? "\n" : "\r\n");
                expected[event].push_back(line.comment);
            }
        }
        const EDLDocument document = EDLParser::parse(text, std::filesystem::path("/x/cut.edl"));
        EXPECT_EQ(document.title, "Cut");
        EXPECT_FALSE(document.isDropFrame);
        ASSERT_EQ(document.events.size(), expected.size());
        for (std::size_t event = 0; event < expected.size(); ++event) {
            std::vector<std::string> comments;
            for (const auto& comment : document.events[event].comments) comments.push_back(comment.raw.str());
            EXPECT_EQ(comments, expected[event]) << event;
        }
    }
}

// A parsed document keeps its comments in storage of its own: a copy reads
// the same after the original is gone, and assigning one parsed document
// over another (copy or move) leaves every comment readable.
TEST(EDLParser, CommentsOutliveTheDocumentTheyWereParsedIn) {
    const auto text = [](const std::string& clip) {
        return eventLine("001  AX  V  C") + "\n* FROM CLIP NAME: " + clip + " | C: Red | M: a marker name\n* x\n" +
               eventLine("002  AX  V  C") + "\n* SOURCE FILE: /a/long/path/to/" + clip + ".mov\n";
    };
    const auto expectComments = [](const EDLDocument& document, const std::string& clip) {
        ASSERT_EQ(document.events.size(), 2u);
        ASSERT_EQ(document.events[0].comments.size(), 2u);
        EXPECT_EQ(document.events[0].comments[0].raw, "* FROM CLIP NAME: " + clip + " | C: Red | M: a marker name");
        EXPECT_EQ(document.events[0].comments[0].note, "FROM CLIP NAME: " + clip);
        ASSERT_NE(document.events[0].comments[0].field("M"), nullptr);
        EXPECT_EQ(*document.events[0].comments[0].field("M"), "a marker name");
        EXPECT_EQ(document.events[0].fromClipName(), clip + " | C: Red | M: a marker name");
        EXPECT_EQ(document.events[1].sourceFile(), "/a/long/path/to/" + clip + ".mov");
    };
    const std::string first(40, 'f');
    const std::string second(40, 's');
    auto original = std::make_unique<EDLDocument>(EDLParser::parse(text(first)));
    const EDLDocument copy = *original;
    EDLEvent event = original->events[0];
    EDLDocument assigned = EDLParser::parse(text(second));
    assigned = *original;
    EDLDocument moved = EDLParser::parse(text(second));
    moved = std::move(*original);
    original.reset();
    expectComments(copy, first);
    expectComments(assigned, first);
    expectComments(moved, first);
    EXPECT_EQ(event.comments, copy.events[0].comments);
    EXPECT_EQ(moved, copy);
}

TEST(EDLParser, HeaderLines) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> title;
        std::optional<bool> dropFrame;
    };
    const Case cases[] = {
        {"nothing", "", std::nullopt, std::nullopt},
        {"empty title is present", "TITLE:", "", std::nullopt},
        {"title keeps case", "  Title:\tMy Cut  ", "My Cut", std::nullopt},
        {"title in lower case", "title: x", "x", std::nullopt},
        {"drop frame", "FCM: DROP FRAME", std::nullopt, true},
        {"non-drop frame", "fcm: non-drop frame", std::nullopt, false},
        {"last mode wins", "FCM: DROP FRAME\nFCM: NON-DROP FRAME\nFCM: 25", std::nullopt, false},
        {"mode without a name", "FCM: 25", std::nullopt, std::nullopt},
        {"dotless i title", "T\xC4\xB1TLE: x", "x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EDLDocument document = EDLParser::parse(c.text);
        EXPECT_EQ(document.title, c.title);
        EXPECT_EQ(document.isDropFrame, c.dropFrame);
    }
}

TEST(EDLParser, LineEnds) {
    const std::string breaks[] = {"\n", "\r", "\r\n", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    for (const auto& lineBreak : breaks) {
        SCOPED_TRACE(testing::PrintToString(lineBreak));
        const std::string text = "TITLE: t" + lineBreak + eventLine("001 AX V C") + lineBreak + "* note" + lineBreak +
                                 eventLine("002 AX V C") + lineBreak;
        const EDLDocument document = EDLParser::parse(text);
        EXPECT_EQ(document.title, "t");
        ASSERT_EQ(document.events.size(), 2u);
        ASSERT_EQ(document.events[0].comments.size(), 1u);
        EXPECT_EQ(document.events[0].comments[0].note, "note");
    }
}

TEST(EDLParser, ParsesBytesThroughTheDecoder) {
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    for (char c : eventLine("001 AX V C")) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    const auto result = EDLParser::parseWithDecoding(bytes);
    EXPECT_EQ(result.decoded.encodingName, "utf16");
    ASSERT_EQ(result.document.events.size(), 1u);
    EXPECT_EQ(result.document.events[0].number, "001");
    EXPECT_EQ(EDLParser::parseData(bytes), result.document);
    EXPECT_TRUE(EDLParser::looksLikeEDLData(bytes));
}

// Data longer than what a sniff decodes is cut at a line end, so its first
// lines read as the whole would: no UTF-16 unit of either byte order is cut
// in two.
TEST(EDLParser, SniffingLongDataKeepsItsCharacters) {
    const auto encoded = [](const std::string& ascii, const char* encoding) {
        std::vector<std::uint8_t> bytes;
        const std::string name = encoding;
        if (name == "utf16le") bytes = {0xFF, 0xFE};
        if (name == "utf16be") bytes = {0xFE, 0xFF};
        for (char c : ascii) {
            const auto byte = static_cast<std::uint8_t>(c);
            if (name == "utf16be") bytes.push_back(0);
            bytes.push_back(byte);
            if (name == "utf16le") bytes.push_back(0);
        }
        return bytes;
    };
    std::string notes;
    while (notes.size() < 300 * 1024) notes += "* note\n";
    for (const char* encoding : {"utf16le", "utf16be"}) {
        SCOPED_TRACE(encoding);
        EXPECT_TRUE(EDLParser::looksLikeEDLData(encoded("TITLE: x\n" + notes, encoding)));
        // The window ends just after a line feed, on either byte of the pair.
        EXPECT_TRUE(EDLParser::looksLikeEDLData(encoded("TITLE: x\n" + notes.substr(1), encoding)));
    }
    // Past the window nothing counts, even within the first 40 lines.
    std::vector<std::uint8_t> late(300 * 1024, ' ');
    for (char c : std::string("\nTITLE: x\n")) late.push_back(static_cast<std::uint8_t>(c));
    EXPECT_FALSE(EDLParser::looksLikeEDLData(late));
}

TEST(EDLParser, EventsAreReservedFromTheLinesThatCanHoldThem) {
    std::string text = "TITLE: t\r\n";
    for (int i = 1; i <= 1000; ++i) {
        text += eventLine("  " + std::to_string(i) + "  AX  V  C") + "\r\n* FROM CLIP NAME: c\r\n";
    }
    const EDLDocument document = EDLParser::parse(text);
    ASSERT_EQ(document.events.size(), 1000u);
    EXPECT_EQ(document.events.capacity(), 1000u) << "the events grew past their count";

    // Short numbered lines cannot be events: they must not reserve room.
    std::string numbers;
    for (int i = 0; i < 100'000; ++i) numbers += std::to_string(i) + "\n";
    EXPECT_EQ(EDLParser::parse(numbers).events.capacity(), 0u);

    // Wherever the breaks fall in the scan's sixteen-byte steps, exactly the
    // lines of 39 bytes or more after their blanks that open with a digit
    // count, the last line's too.
    const std::string shortest = "1" + std::string(38, 'x');
    const char* const breaks[] = {"\n", "\r", "\r\n"};
    for (std::size_t lead = 0; lead < 32; ++lead) {
        std::string lines(lead, 'x');
        std::size_t expected = 1;
        for (int i = 0; i < 12; ++i) {
            lines += breaks[i % 3];
            if (i % 4 == 3) lines += "\t ";
            lines += i % 2 == 0 ? shortest : shortest.substr(0, 38);
            expected += i % 2 == 0 ? 1 : 0;
        }
        lines += "\n" + shortest;
        EXPECT_EQ(EDLParser::parse(lines).events.capacity(), expected) << lead;
    }
}

TEST(EDLParser, Sniffing) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string event = eventLine("001 AX V C");
    struct Case {
        const char* name;
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {"event line", event, true},
        {"title only", "TITLE: x\nhello", true},
        {"FCM only", "  fcm: drop frame", true},
        {"prose", "Dear diary,\nnothing here.", false},
        {"empty", "", false},
        {"event on line 40", repeat("\n", 39) + event, true},
        {"event on line 41", repeat("\n", 40) + event, false},
        // CR LF is one line end when sniffing, so a Windows EDL is judged
        // over the same 40 lines as a Unix one.
        {"CR LF event on line 40", repeat("\r\n", 39) + event, true},
        {"CR LF event on line 41", repeat("\r\n", 40) + event, false},
        {"CR alone still one end each", repeat("\r", 39) + event, true},
        {"prose then event", "Notes:\n" + event, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EDLParser::looksLikeEDLText(c.text), c.expected);
    }
    // Parsing is not limited to 40 lines, and CR LF leaves empty lines there.
    EXPECT_EQ(EDLParser::parse(repeat("\r\n", 100) + event).events.size(), 1u);
}

class EDLFileTest : public testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& content) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    const tovrin::testing::TempDir temp_;
    const std::filesystem::path dir_ = temp_.path();
};

TEST_F(EDLFileTest, SniffsFilesByExtensionOrContent) {
    EXPECT_TRUE(EDLParser::looksLikeEDLFile(write("CUT.EDL", "")));
    EXPECT_TRUE(EDLParser::looksLikeEDLFile(dir_ / "missing.edl"));  // not read at all
    EXPECT_TRUE(EDLParser::looksLikeEDLFile(write("cut.txt", "TITLE: x\n")));
    EXPECT_FALSE(EDLParser::looksLikeEDLFile(write("notes.txt", "hello\n")));
    EXPECT_FALSE(EDLParser::looksLikeEDLFile(dir_ / "missing.txt"));
    EXPECT_FALSE(EDLParser::looksLikeEDLFile(dir_));
    // Judged on the first 40 lines however long they are: a comment longer
    // than a disk block may come first.
    const std::string longComment = "* " + std::string(5000, 'x') + "\n";
    EXPECT_TRUE(EDLParser::looksLikeEDLFile(write("late.txt", longComment + "TITLE: x\n")));
    EXPECT_FALSE(EDLParser::looksLikeEDLFile(write("later.txt", std::string(40, '\n') + "TITLE: x\n")));
}

TEST_F(EDLFileTest, ParsesFilesAndPassesReadErrorsOn) {
    const auto path = write("cut.txt", "TITLE: x\n" + eventLine("001 AX V C"));
    const EDLDocument document = EDLParser::parseFile(path);
    EXPECT_EQ(document.fileURL, path);
    EXPECT_EQ(document.events.size(), 1u);
    EXPECT_THROW(EDLParser::parseFile(dir_ / "missing.edl"), tovrin::platform::PlatformError);
}

// A file is parsed as it is read, in runs of whole lines: the result must be
// that of parsing its decoded text whole, wherever the reads cut it.
TEST_F(EDLFileTest, ReadingInRunsParsesAsTheWholeText) {
    std::string text = "\xEF\xBB\xBFTITLE: \xD0\x9A\xD0\xBB\xD0\xB8\xD0\xBF\r\n";
    for (int i = 1; i <= 3000; ++i) {
        const std::string number = std::to_string(i);
        text += eventLine(number + " AX" + number + " V C") + "\n";
        // Every break the parser knows, multi-byte ones included.
        const char* const breaks[] = {"\r\n", "\n", "\r", "\xE2\x80\xA8", "\xC2\x85", "\f"};
        text += "* FROM CLIP NAME: \xD0\x9A " + number + breaks[i % 6];
        if (i == 1500) text += "* " + std::string(150'000, 'x') + "\n";  // a line longer than a read
    }
    const auto utf8 = write("utf8.edl", text);
    EXPECT_EQ(EDLParser::parseFile(utf8), EDLParser::parse(text.substr(3), utf8));

    // A Cyrillic code page: judged and decoded run by run too. "\xCA" is
    // "\xD0\x9A" in code page 1251; the other non-ASCII breaks are dropped.
    std::string cp1251;
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (text.compare(i, 2, "\xD0\x9A") == 0) {
            cp1251 += '\xCA';
            ++i;
        } else if (static_cast<unsigned char>(text[i]) < 0x80) {
            cp1251 += text[i];
        }
    }
    cp1251 += "* \xCA\xEB\xE8\xEF\n";
    const auto other = write("cp1251.edl", cp1251);
    const std::vector<std::uint8_t> bytes(cp1251.begin(), cp1251.end());
    EXPECT_EQ(EDLParser::parseFile(other), EDLParser::parseData(bytes, other));

    const auto empty = write("empty.edl", "");
    EXPECT_EQ(EDLParser::parseFile(empty), EDLParser::parse("", empty));
}

// A file is judged UTF-8 sixteen bytes at a time, each stretch of non-ASCII
// bytes checked on its own, and a Cyrillic code page is surveyed and decoded
// the same way: wherever a stretch falls against those steps, well-formed or
// not, and however early or late in the file, the file parses as its bytes
// decoded whole.
TEST_F(EDLFileTest, NonAsciiStretchesAnywhereParseAsTheDecodedBytes) {
    const std::string stretches[] = {
        "\xD0\x9A\xD0\xBB",       // Cyrillic in UTF-8
        "\xE2\x82\xAC",           // three bytes
        "\xF0\x9F\x8E\xAC",       // four bytes
        std::string(12, '\xD0'),  // leads without continuations
        // Over a whole step.
        "\xD0\x9A\xD0\xBB\xD0\xB8\xD0\xBF\xD0\x9A\xD0\xBB\xD0\xB8\xD0\xBF\xD0\x9A\xD0\xBB",
        // Ill-formed: a byte never in UTF-8, overlong, surrogate, past U+10FFFF,
        // cut short, a lone continuation.
        "\xFF",
        "\xC0\xAF",
        "\xC1\xBF",
        "\xE0\x80\x80",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xC3",
        "\xE2\x82",
        "\xF0\x9F\x8E",
        "\x80",
        "\xD0\x9A\xD0",
        "\xDF\xBF\xC2\x80\xC2",
        // Four letters, as they are and with one pair in turn ill-formed: an
        // overlong lead, a lead of three bytes, a continuation that is not.
        "\xD0\x9A\xD0\xBB\xD0\xB8\xD0\xBF",
        "\xC1\xBF\xD0\xBB\xD0\xB8\xD0\xBF",
        "\xD0\x9A\xD0\xBB\xE2\x82\xD0\xBF",
        "\xD0\x9A\xD0\xBB\xD0\xB8\xD0\xFF",
        // Letters of two bytes, then a character of three, then an overlong one.
        "\xD0\x9A\xD0\xBB\xE2\x82\xAC",
        "\xD0\x9A\xD0\xBB\xC0\xAF",
        // Code page 1251, without and with a zero byte.
        "\xCA\xEB\xE8\xEF",
        std::string("\xCA\0\xEB", 3),
    };
    for (const std::string& stretch : stretches) {
        for (std::size_t lead = 0; lead < 34; ++lead) {
            for (const char* after : {"x\r\n", ""}) {  // ASCII after it, or the end of the file
                const std::string text = eventLine("1 AX V C") + "\n* " + std::string(lead, 'a') + stretch + after;
                const auto path = write("stretch.edl", text);
                const std::vector<std::uint8_t> bytes(text.begin(), text.end());
                ASSERT_EQ(EDLParser::parseFile(path), EDLParser::parseData(bytes, path))
                    << testing::PrintToString(stretch) << " after " << lead;
            }
        }
    }
    // Past the first reads of the file: the whole file is judged, not its start.
    std::string many;
    for (int i = 1; i <= 4000; ++i) many += eventLine(std::to_string(i) + " AX V C") + "\r\n* \xD0\x9A\xD0\xBB\r\n";
    for (const std::string& late :
         {std::string("\xD0"), std::string("\xCA\xEB\xE8\xEF"), std::string("\xE2\x82\xAC")}) {
        const std::string text = many + "* " + late + "\r\n" + eventLine("9 BX V C");
        const auto path = write("late.edl", text);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        EXPECT_EQ(EDLParser::parseFile(path), EDLParser::parseData(bytes, path)) << testing::PrintToString(late);
    }
}

// Comment lines are taken by the next event line, which may come reads
// later, or the comments of one event may run on over the end of a read (in
// a code page, over the end of the text a read decodes to): every length up
// to and past what a string holds in place, at every place against the ends
// of the reads, must give each event the comments of the whole text.
TEST_F(EDLFileTest, ShortCommentsHeldOverAReadStayTheirEvents) {
    for (const char filler : {'c', '\xEB'}) {  // UTF-8, and code page 1251
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(filler)));
        std::string text;
        for (int i = 1; text.size() < (std::size_t{5} << 16); ++i) {
            text += eventLine(std::to_string(i) + " AX V C") + "\n";
            for (int k = 0; k < i % 4; ++k) {
                text += "*" + std::string(static_cast<std::size_t>((i + k) % 19), filler) + "|\n";
            }
        }
        const auto path = write("short.edl", text);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        EXPECT_EQ(EDLParser::parseFile(path), EDLParser::parseData(bytes, path));
    }
}

// A line left unfinished at the end of a read is joined to its rest in place
// when it is short, and gathered aside when it is long; either way the file
// must parse as its whole text. Each case starts a long comment line so many
// bytes before the first 64 KiB read ends.
TEST_F(EDLFileTest, LinesCutByAReadParseAsTheWholeText) {
    constexpr std::size_t read = std::size_t{1} << 16;
    struct Case {
        std::size_t beforeCut;
        std::size_t length;
    };
    const Case cases[] = {
        {1, 100},         {4096, 5000},     {4097, 5000},  {4096, 4096}, {4097, 4097},
        {20'000, 30'000}, {20'000, 20'000}, {100, 70'000}, {0, 200'000}, {read - 300, 200'000},
    };
    for (const Case& c : cases) {
        std::string text = "TITLE: t\n";
        for (int i = 1; text.size() < read - c.beforeCut - 200; ++i) {
            text += eventLine(std::to_string(i) + " AX V C") + "\n* FROM CLIP NAME: c\n";
        }
        text += "* " + std::string(read - c.beforeCut - text.size() - 3, 'p') + "\n";
        ASSERT_EQ(text.size(), read - c.beforeCut);
        text += "* \xD0\x9A" + std::string(c.length, 'x') + "\r\n" + eventLine("99 BX V C") + "\n* tail\n";
        const auto path = write("cut.edl", text);
        EXPECT_EQ(EDLParser::parseFile(path), EDLParser::parse(text, path)) << c.beforeCut << " " << c.length;
    }
}

// A UTF-8 file is parsed in the one pass that checks it, so the room for its
// events is foreseen from the rate of events read so far. Lists whose events
// crowd in or thin out after that rate is first taken must still parse as
// their whole text; a list of like events must not take much more room than
// its events, nor any list more than its bytes can hold.
TEST_F(EDLFileTest, RoomForeseenForEventsHoldsWhateverTheirRate) {
    struct Case {
        const char* name;
        int events;
        int commentsFrom;  // the events from this one on carry `comments` comments each
        int comments;
        std::size_t commentLength;
    };
    const Case cases[] = {
        {"like events", 20'000, 1, 1, 20},
        {"few events", 300, 1, 1, 20},
        {"sparse, then crowded", 20'000, 15'000, 0, 0},
        {"crowded, then sparse", 5'000, 1'000, 3, 300},
        {"rate taken on the last event", 512, 1, 0, 0},
        {"one event past it", 513, 1, 0, 0},
        {"crowded, then long comments", 600, 520, 100, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "TITLE: t\n";
        for (int i = 1; i <= c.events; ++i) {
            text += eventLine(std::to_string(i) + " AX V C") + "\n";
            const bool early = c.commentsFrom > 1 && c.comments == 0;
            const int comments = early ? (i < c.commentsFrom ? 4 : 0) : (i >= c.commentsFrom ? c.comments : 0);
            const std::size_t length = early ? 150 : c.commentLength;
            for (int k = 0; k < comments; ++k) text += "* " + std::string(length, 'c') + "\n";
        }
        const auto path = write("rate.edl", text);
        const EDLDocument document = EDLParser::parseFile(path);
        EXPECT_EQ(document, EDLParser::parse(text, path));
        ASSERT_EQ(document.events.size(), static_cast<std::size_t>(c.events));
        EXPECT_LE(document.events.capacity(), text.size() / 39 + 1);
        EXPECT_LE(document.events.capacity(), std::max<std::size_t>(document.events.size(), 512) * 17);
        if (c.commentsFrom == 1 && c.events > 512) {
            EXPECT_LE(document.events.capacity(), document.events.size() + document.events.size() / 8);
        }
    }
}

// A file in a Cyrillic code page is decoded in the page its first read reads
// best in while the whole file is judged; when the whole file is judged to
// be in another page, or the first read judges nothing, it must still parse
// as its bytes decoded whole.
TEST_F(EDLFileTest, CodePageOfTheFirstReadGivesWayToTheWholeFile) {
    const auto range = [](int from, int to) {
        std::string bytes;
        for (int b = from; b < to; ++b) bytes += static_cast<char>(b);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string early;  // the comment of each event within the first read
        std::string late;   // the comment of each of the events after it
    };
    const Case cases[] = {
        {"866, then 1251", range(0x80, 0xB0), range(0xC0, 0x100)},
        {"1251, then 866", range(0xC0, 0x100), range(0x80, 0xB0) + range(0x80, 0xB0) + range(0x80, 0xB0)},
        {"Mac Cyrillic, then 1251", range(0x80, 0xA0) + range(0xE0, 0xFF), range(0xC0, 0x100) + range(0xC0, 0x100)},
        {"1251 throughout", range(0xC0, 0x100), range(0xC0, 0x100)},
        {"ASCII, then 1251", "plain", range(0xC0, 0x100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        int i = 1;
        for (; text.size() < 70'000; ++i) {
            text += eventLine(std::to_string(i) + " AX V C") + "\r\n* " + c.early + "\r\n";
        }
        for (const int last = i + 3000; i < last; ++i) {
            text += eventLine(std::to_string(i) + " AX V C") + "\r\n* " + c.late + "\r\n";
        }
        const auto path = write("pages.edl", text);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        EXPECT_EQ(EDLParser::parseFile(path), EDLParser::parseData(bytes, path));
    }
}
