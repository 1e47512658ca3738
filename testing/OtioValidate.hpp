#pragma once
// Reads OTIO files back with OpenTimelineIO itself: runs its `otio_validate -v`
// (built from ../shared/oracles by ./test.sh, a black box to this project) and
// parses what it prints, so an export test can compare what the library sees
// with what the writer meant.
//
// The validator is $TOVRIN_OTIO_VALIDATE when that is set (a set path that is
// missing fails the test), otherwise the one ./test.sh builds into the build
// folder; without either the tests that need it skip and say why.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovrin::testing {

struct OtioTime {
    double value = 0.0;
    double rate = 0.0;
};

struct OtioRange {
    OtioTime start;
    OtioTime duration;
};

// One child of a track, or of a stack or track inside it ("ITEM" line).
struct OtioItem {
    std::string path;    // "track[0]/1", "track[0]/1/0/0" for an item nested in it
    std::string schema;  // "Clip", "Gap", "Transition"...
    std::string name;
    std::optional<OtioRange> sourceRange;
    std::string reference;  // the media reference's schema, "-" for none
    std::string url;
};

// One marker ("MARKER" line); `owner` is "track" for the track's own markers,
// else the path of the item that holds it.
struct OtioMarker {
    std::string owner = "track";
    std::string name;
    OtioRange range;
    std::string color;
    std::string comment;
};

struct OtioTrack {
    std::string kind;
    std::string name;
    int clips = 0;
    int gaps = 0;
    int transitions = 0;
    std::vector<OtioItem> items;
    std::vector<OtioMarker> markers;
};

// What OpenTimelineIO read from one file.
struct OtioView {
    std::string path;
    bool clean = false;  // loaded, and no unread key, unknown schema or error
    std::string root;    // "Timeline.1"
    std::string timelineName;
    std::optional<OtioTime> globalStart;
    std::optional<OtioTime> duration;
    std::vector<OtioTrack> tracks;
    std::vector<std::string> problems;  // LOAD FAIL, DYNAMIC, UNKNOWN_SCHEMA and ERROR lines
};

struct OtioValidator {
    enum class Status { absent, missing, found };
    Status status = Status::absent;
    std::filesystem::path path;

    // Why it cannot be used, or where it is.
    std::string message() const;
};

OtioValidator findOtioValidator();

struct OtioValidation {
    int exitStatus = -1;
    std::string output;
    std::vector<OtioView> files;  // in the order given
};

// Runs `otio_validate -v` on the files; throws std::runtime_error when it
// cannot be started or its output cannot be parsed.
OtioValidation runOtioValidator(const OtioValidator& validator, const std::vector<std::filesystem::path>& files);

// Writes `json` to a temporary .otio file and reads it back.
OtioValidation readBackOtio(const OtioValidator& validator, std::span<const std::uint8_t> json);

// Parses the validator's output (exposed for tests of the parser).
std::vector<OtioView> parseOtioValidatorOutput(const std::string& output);

// Whether OTIO's view of a file is what the writer meant: the file loaded
// cleanly, and the timeline's name, duration (when `expected` has one),
// tracks (kind, name, clip/gap/transition counts), every item (schema, name,
// source range, media reference kind and URL) and every marker (owner, name,
// range, colour, comment) agree. Numbers agree to the ten significant digits
// the validator prints. Every difference is listed, not only the first.
::testing::AssertionResult otioViewMatches(const OtioView& expected, const OtioView& actual);

}  // namespace tovrin::testing

// Declares `var` as the validator: skips the test when it was not built,
// fails it when TOVRIN_OTIO_VALIDATE names a file that is not there.
#define TOVRIN_OTIO_VALIDATOR_OR_SKIP(var)                                                             \
    const ::tovrin::testing::OtioValidator var = ::tovrin::testing::findOtioValidator();               \
    if (var.status == ::tovrin::testing::OtioValidator::Status::absent) GTEST_SKIP() << var.message(); \
    ASSERT_EQ(var.status, ::tovrin::testing::OtioValidator::Status::found) << var.message()
