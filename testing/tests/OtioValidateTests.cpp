/*
 * Checks the reading of validator output, the comparison of two parsed views and the search for
 * the validator program. The first two tests share one hand-written output holding a file that
 * loads and one that does not, so no outside program is run for them. The last test changes an
 * environment variable and puts it back before it checks anything.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testing/OtioValidate.hpp"

namespace tovrin::testing {
namespace {

// Lines as otio_validate -v prints them: items and markers of a track come
// before its TRACK line; names are quoted with \" \\ and \u escapes.
const char* const output =
    "FILE /tmp/a.otio\n"
    "ROOT Timeline.1\n"
    "TIMELINE name=\"Edit / v2\" global_start=0@25 duration=1234567.5@29.97002997 tracks=1\n"
    "MARKER 0 track name=\"m=1 x\" range=1e-07@23.976+0@23.976 color=RED comment=\"c\\\"d\"\n"
    "ITEM 0 track[0]/0 Gap name=\"Filler\" source_range=0@25+10@25 trimmed=0@25+10@25 ref=- url=\"\"\n"
    "ITEM 0 track[0]/1 Clip name=\"a \\\"q\\\" \\\\ b\\u000aline \xC3\xA9\" source_range=-5@25+1e+21@29.97 "
    "trimmed=0@25+1@25 ref=ExternalReference.1 url=\"x y\"\n"
    "MARKER 0 track[0]/1 name=\"\" range=3@25+2@25 color=GREEN comment=\"\"\n"
    "TRACK 0 kind=Video name=\"V1\" children=2 clips=1 gaps=1 transitions=0 stacks=0 other=0 markers=1 "
    "clip_markers=1 trimmed=0@25+11@25\n"
    "FIRST_CLIP 0 name=\"a\" source_range=-5@25+1@25 ref=ExternalReference.1 url=\"x y\"\n"
    "RESULT OK /tmp/a.otio\n"
    "FILE /tmp/b.otio\n"
    "LOAD FAIL bad: no such file\n"
    "RESULT FAIL /tmp/b.otio\n"
    "SUMMARY files=2 loaded=1 clean=1 failed_load=1 with_problems=0\n";

// Goes through the sample output field by field, then feeds in two malformed texts that must
// throw.
TEST(OtioValidateOutput, ParsesEveryLineKind) {
    const std::vector<OtioView> views = parseOtioValidatorOutput(output);
    ASSERT_EQ(views.size(), 2u);
    const OtioView& view = views[0];
    EXPECT_TRUE(view.clean);
    EXPECT_TRUE(view.problems.empty());
    EXPECT_EQ(view.root, "Timeline.1");
    EXPECT_EQ(view.timelineName, "Edit / v2");
    ASSERT_TRUE(view.duration);
    // Exact comparison is meant: the decimal text has to parse to the same double as the literal
    // here.
    EXPECT_EQ(view.duration->value, 1234567.5);
    EXPECT_EQ(view.duration->rate, 29.97002997);
    ASSERT_EQ(view.tracks.size(), 1u);
    const OtioTrack& track = view.tracks[0];
    EXPECT_EQ(track.kind, "Video");
    EXPECT_EQ(track.clips, 1);
    EXPECT_EQ(track.gaps, 1);
    // Both ITEM lines stand before the TRACK line, so the parser has to attach them to a track it
    // has not yet met.
    ASSERT_EQ(track.items.size(), 2u);
    EXPECT_EQ(track.items[1].path, "track[0]/1");
    EXPECT_EQ(track.items[1].schema, "Clip");
    EXPECT_EQ(track.items[1].name, "a \"q\" \\ b\nline \xC3\xA9");
    ASSERT_TRUE(track.items[1].sourceRange);
    EXPECT_EQ(track.items[1].sourceRange->start.value, -5.0);
    EXPECT_EQ(track.items[1].sourceRange->duration.value, 1e21);
    EXPECT_EQ(track.items[1].reference, "ExternalReference.1");
    EXPECT_EQ(track.items[1].url, "x y");
    // The list holds the track's own marker and the clip's marker together, though the TRACK line
    // counts them apart as markers=1 and clip_markers=1; owner tells them apart.
    ASSERT_EQ(track.markers.size(), 2u);
    EXPECT_EQ(track.markers[0].comment, "c\"d");
    EXPECT_EQ(track.markers[0].range.start.value, 1e-07);
    EXPECT_EQ(track.markers[1].owner, "track[0]/1");

    EXPECT_FALSE(views[1].clean);
    // The failed load is kept as a problem with its whole line as text.
    EXPECT_EQ(views[1].problems, std::vector<std::string>{"LOAD FAIL bad: no such file"});

    // A ROOT line with no FILE line before it belongs to no view.
    EXPECT_THROW(parseOtioValidatorOutput("ROOT Timeline.1\n"), std::runtime_error);
    // Here duration=5 lacks the @rate part that global_start=0@25 has.
    EXPECT_THROW(parseOtioValidatorOutput("FILE a\nTIMELINE name=\"x\" global_start=0@25 duration=5 tracks=0\n"),
                 std::runtime_error);
}

// Starts from a view that matches itself, then edits a copy so that the expected number of
// differences is known.
TEST(OtioValidateOutput, ComparisonNamesEveryDifference) {
    const OtioView actual = parseOtioValidatorOutput(output).at(0);
    EXPECT_TRUE(otioViewMatches(actual, actual));

    OtioView expected = actual;
    // Off by 1e-10 from the printed 10, which the comparison must accept; the edit stays in place
    // below and must not be counted there either.
    expected.tracks[0].items[0].sourceRange->duration.value = 10.0000000001;  // within the printed digits
    EXPECT_TRUE(otioViewMatches(expected, actual));

    // Three real differences follow: a start rate of 29.97 against 25, a marker colour and a gap
    // count. They give the "3 difference(s)" looked for below.
    expected.tracks[0].items[1].sourceRange->start.rate = 29.97;
    expected.tracks[0].markers[0].color = "GREEN";
    expected.tracks[0].gaps = 2;
    const ::testing::AssertionResult result = otioViewMatches(expected, actual);
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("3 difference(s)"), std::string::npos) << message;
    // The message must say where the difference is, by track, item and the start of the item's
    // name.
    EXPECT_NE(message.find("track 0 item 1 (a"), std::string::npos) << message;
    EXPECT_NE(message.find("-5@29.97"), std::string::npos) << message;
    EXPECT_NE(message.find("colour"), std::string::npos) << message;
}

TEST(OtioValidator, NamedPathThatIsMissingFails) {
    const char* old = std::getenv("TOVRIN_OTIO_VALIDATE");
    // Copied into a string because the pointer from getenv may go stale once setenv replaces the
    // value.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TOVRIN_OTIO_VALIDATE", "/nonexistent/otio_validate", 1);
    const OtioValidator validator = findOtioValidator();
    // Restored before the expectations, so later tests in this process see the old environment
    // whatever the outcome here.
    if (saved) {
        setenv("TOVRIN_OTIO_VALIDATE", saved->c_str(), 1);
    } else {
        // A variable that was absent is removed again, not left behind as an empty one.
        unsetenv("TOVRIN_OTIO_VALIDATE");
    }
    EXPECT_EQ(validator.status, OtioValidator::Status::missing);
    EXPECT_NE(validator.message().find("/nonexistent/otio_validate"), std::string::npos);
}

}  // namespace
}  // namespace tovrin::testing
