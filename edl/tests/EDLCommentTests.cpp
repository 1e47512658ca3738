#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "edl/EDLComment.hpp"

using namespace tovrin::edl;

namespace {

// Keys of every length around a string's own room, upper-cased, with values
// of every length around it, the bars and colons that end them at every
// offset within and across blocks of sixteen bytes.
TEST(EDLComment, FieldsOfEveryLength) {
    for (std::size_t keySize = 0; keySize <= 20; ++keySize) {
        for (std::size_t valueSize = 0; valueSize <= 40; ++valueSize) {
            std::string key;
            std::string upperKey;
            for (std::size_t i = 0; i < keySize; ++i) {
                key += static_cast<char>((i % 2 ? 'a' : 'A') + i % 26);
                upperKey += static_cast<char>('A' + i % 26);
            }
            const std::string value(valueSize, 'v');
            const std::string line = "* n|" + key + ":" + value + "|Z:z";
            SCOPED_TRACE(line);
            EDLComment::PipeFields expected = {{"Z", "z"}};
            if (keySize != 0) expected[upperKey] = value;
            const EDLComment comment(line);
            EXPECT_EQ(comment.pipeFields, expected);
            EXPECT_EQ(EDLComment::parseBorrowing(line).pipeFields, expected);
        }
    }
}

// Keys are upper-cased, and beyond ASCII composed, so that canonically
// equivalent keys are one, short or long; a later value replaces an earlier,
// longer or shorter.
TEST(EDLComment, EquivalentKeysAreOne) {
    const struct {
        const char* line;
        EDLComment::PipeFields fields;
    } cases[] = {
        {"*|C: a value past fifteen bytes|c: x|M: m|m: a long name past fifteen|M:",
         {{"C", "x"}, {"M", ""}}},
        {"*|D: 1|d: a value past fifteen bytes|D: a longer value past fifteen bytes",
         {{"D", "a longer value past fifteen bytes"}}},
        {"*|e\xCC\x81: 1|\xC3\xA9: 2", {{"\xC3\x89", "2"}}},
        {"*|\xC3\xA9: 1|E\xCC\x81: 2|c: 3", {{"C", "3"}, {"\xC3\x89", "2"}}},
        {"*|abcdefghijklmn\xC3\xA9: x|ABCDEFGHIJKLMNE\xCC\x81: y", {{"ABCDEFGHIJKLMN\xC3\x89", "y"}}},
        {"*|\xD0\xB4: \xD0\xB4 |m:\tM\t", {{"M", "M"}, {"\xD0\x94", "\xD0\xB4"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(EDLComment(c.line).pipeFields, c.fields);
    }
}

// Both parses of `line` keep it whole and take `note` (none when empty) as
// its one note, with no fields.
void expectNoteOnly(const std::string& line, const std::string& note) {
    const std::optional<EDLString> expected = note.empty() ? std::nullopt : std::optional<EDLString>(EDLString(note));
    for (const EDLComment& comment : {EDLComment::parse(line), EDLComment::parseBorrowing(line)}) {
        EXPECT_EQ(comment.raw, EDLString(line));
        EXPECT_EQ(comment.note, expected);
        EXPECT_TRUE(comment.pipeFields.empty());
    }
}

// Notes of every length around the blocks of sixteen bytes the search for a
// "|" compares, after each way a line opens, ending in a "|", a space, a
// tab or a character beyond ASCII, or with a "|" first: the note is the
// text before the first "|", trimmed, and the line is kept whole, whether
// the comment owns its texts or borrows them.
TEST(EDLComment, NotesOfEveryLength) {
    const struct {
        const char* head;
        const char* kept;  // what of the head stays in the note
    } heads[] = {{"", ""}, {"*", ""}, {"* ", ""}, {"*  ", ""}, {"*\t", ""}, {" ", ""}, {"**", "*"}, {"* *", "*"}};
    const struct {
        const char* before;
        const char* after;
        bool keepsBefore;  // else trimmed off, or where the note ends
        bool keepsAfter;   // else trimmed off, or where the note ends
    } ends[] = {{"", "", true, true},           {"", " ", true, false},        {"\t", "", false, true},
                {"", "|", true, false},         {"", "\xC3\xA9", true, true}, {"\xC3\xA9", "", true, true},
                {"!", "~", true, true},         {"|", "", false, false}};
    for (const auto& head : heads) {
        for (const auto& end : ends) {
            for (std::size_t size = 0; size <= 40; ++size) {
                std::string text;
                for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
                const std::string line = head.head + (end.before + text + end.after);
                SCOPED_TRACE(testing::PrintToString(line));
                std::string note = head.kept;
                if (std::string_view(end.before) != "|") {
                    if (end.keepsBefore || (!note.empty() && !text.empty())) note += end.before;
                    note += text;
                    if (end.keepsAfter) note += end.after;
                }
                expectNoteOnly(line, note);
            }
        }
    }
}

// Longer notes, as names beyond ASCII make them, with a "|" at every offset
// or none, ending in a letter of two bytes (kept), a space separator of two
// or three bytes (trimmed), or a stray lead or continuation byte (kept): the
// note is the text before the first "|", or the whole body trimmed.
TEST(EDLComment, LongerNotesEndingBeyondAscii) {
    const struct {
        const char* end;
        bool kept;
    } ends[] = {{"z", true},         {"\xD0\x9F", true},      {"\xDF\xBF", true},      {"\xC3\x80", true},
                {"\xC2\xA0", false}, {"\xE3\x80\x80", false}, {"\xE2\x80\xAF", false}, {"\xC3", true},
                {"\x9F", true},      {"\xE0\x9F", true},      {"\xC2\x85", true}};
    for (const auto& end : ends) {
        for (std::size_t size = 12; size <= 72; ++size) {
            for (std::size_t pipe = 0; pipe <= size; ++pipe) {
                std::string text;
                for (std::size_t i = 0; i < size; ++i) text += static_cast<char>(i == pipe ? '|' : 'A' + i % 26);
                const std::string line = "* " + text + end.end;
                SCOPED_TRACE(testing::PrintToString(line));
                std::string note = text.substr(0, pipe);
                if (pipe == size && end.kept) note += end.end;
                expectNoteOnly(line, note);
            }
        }
    }
}

// A comment's fields are values: a copy owns its own, changed apart from the
// original's; one assigned over drops them; and a comment whose pieces give
// no field has none to walk, look up or compare, as one without a "|".
TEST(EDLComment, FieldsAreValues) {
    const EDLComment original("* note | C: Red | M: Name");
    EDLComment copy = original;
    EXPECT_EQ(copy, original);
    copy.pipeFields["C"] = "Blue";
    copy.pipeFields["Z"] = "z";
    EXPECT_EQ(*original.field("C"), "Red");
    EXPECT_EQ(original.field("Z"), nullptr);
    EXPECT_EQ(*copy.field("C"), "Blue");
    EXPECT_NE(copy, original);
    const EDLComment::PipeFields expected = {{"C", "Blue"}, {"M", "Name"}, {"Z", "z"}};
    EXPECT_EQ(copy.pipeFields, expected);

    copy = EDLComment("* note");
    for (const EDLComment& none : {copy, EDLComment("* note |bad| :x |")}) {
        EXPECT_TRUE(none.pipeFields.empty());
        EXPECT_EQ(none.pipeFields.size(), 0u);
        EXPECT_EQ(none.pipeFields.begin(), none.pipeFields.end());
        EXPECT_EQ(none.field("C"), nullptr);
        EXPECT_FALSE(none.isMarker());
        EXPECT_EQ(none.pipeFields, EDLComment::PipeFields());
    }
}

}  // namespace
