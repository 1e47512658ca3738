/*
 * Runs the external validator on OTIO files, turns its line-based report into OtioView values and
 * compares such a view with the expected one. Control goes from findOtioValidator to
 * runOtioValidator, which captures the output in a file and hands it to parseOtioValidatorOutput;
 * readBackOtio puts a step in front that writes the bytes to disk. Parsing is strict and throws on
 * a line it does not understand, while otioViewMatches collects differences and returns them as
 * one test result. The validator must have been found before it is run.
 */
#include "testing/OtioValidate.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "platform/TextEncoding.hpp"
#include "testing/TempDir.hpp"

// Handed to posix_spawn so that the validator inherits this process's environment.
extern char** environ;

namespace tovrin::testing {

namespace fs = std::filesystem;

namespace {

// Being noreturn, it lets the parsers carry on after a check as if the input were good. The
// exception passes through parseOtioValidatorOutput and runOtioValidator to the test.
[[noreturn]] void unreadable(std::string_view line, std::string_view why) {
    throw std::runtime_error("otio_validate output not understood (" + std::string(why) + "): " + std::string(line));
}

// One output line taken apart: the words before the first key=value field,
// and the fields. Quoted values are unescaped (\" \\ \uXXXX \n \r \t).
struct Line {
    std::vector<std::string> words;
    // std::less<> allows a lookup by string_view without building a string first.
    std::map<std::string, std::string, std::less<>> fields;

    // Throws when the key is absent, so a required field cannot silently read as empty. The
    // reference points into this Line and lasts only as long as it does; `raw` serves the error
    // message alone.
    const std::string& field(std::string_view raw, std::string_view key) const {
        const auto found = fields.find(key);
        if (found == fields.end()) unreadable(raw, "no " + std::string(key));
        return found->second;
    }
};

// Scans left to right, and each token is decided by whether a space or '=' comes first. For
// example, 0 kind=Video name="A 1" gives the word "0" and the fields kind → Video and name → A 1.
// Quotes matter only directly after '=', and they are what lets a value hold spaces.
Line split(std::string_view text) {
    Line line;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '=') ++end;
        if (end >= text.size() || text[end] == ' ') {
            line.words.emplace_back(text.substr(i, end - i));
            i = end;
            continue;
        }
        std::string key(text.substr(i, end - i));
        i = end + 1;
        std::string value;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                // Ordinary characters are copied as they are. A backslash at the very end has
                // nothing to escape, so it is copied too, and the check for the closing quote then
                // rejects the line.
                if (text[i] != '\\' || i + 1 >= text.size()) {
                    value.push_back(text[i++]);
                    continue;
                }
                const char escaped = text[i + 1];
                i += 2;
                switch (escaped) {
                    case 'n':
                        value.push_back('\n');
                        break;
                    case 'r':
                        value.push_back('\r');
                        break;
                    case 't':
                        value.push_back('\t');
                        break;
                    case 'u': {
                        unsigned cp = 0;
                        const auto parsed =
                            std::from_chars(text.data() + i, text.data() + std::min(i + 4, text.size()), cp, 16);
                        if (parsed.ptr != text.data() + i + 4) unreadable(text, "a bad \\u escape");
                        platform::appendUtf8(value, cp);
                        i += 4;
                        break;
                    }
                    // Covers \" and \\, and any other escaped character, which is kept without its
                    // backslash.
                    default:
                        value.push_back(escaped);
                }
            }
            // The loop ends at a closing quote or at the end of the text; only the first is valid,
            // and the quote is then stepped over.
            if (i >= text.size()) unreadable(text, "an unterminated text");
            ++i;
        } else {
            // An unquoted value runs to the next space, so it may be empty or contain further '='
            // signs.
            const std::size_t stop = text.find(' ', i);
            value = std::string(text.substr(i, stop == std::string_view::npos ? std::string_view::npos : stop - i));
            i = stop == std::string_view::npos ? text.size() : stop;
        }
        // emplace does not overwrite: if a key is repeated, its first value stays.
        line.fields.emplace(std::move(key), std::move(value));
    }
    return line;
}

// "<value>@<rate>" at the front of `text`; the rest is left in `text`.
OtioTime takeTime(std::string_view& text, std::string_view raw) {
    // Works on the front of the view and shortens it only once both numbers are read.
    // "24@24+48@24" gives value 24 and rate 24 and leaves "+48@24", because from_chars stops at a
    // '+' that is not part of an exponent.
    OtioTime time;
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto parsed = std::from_chars(begin, end, time.value);
    // The end test must come before the dereference, since a bare number such as "24" leaves the
    // pointer at the end.
    if (parsed.ec != std::errc() || parsed.ptr == end || *parsed.ptr != '@') unreadable(raw, "a bad time");
    parsed = std::from_chars(parsed.ptr + 1, end, time.rate);
    if (parsed.ec != std::errc()) unreadable(raw, "a bad rate");
    text.remove_prefix(static_cast<std::size_t>(parsed.ptr - begin));
    return time;
}

// Takes its own copy of the view, so the caller's text does not move, and insists that the time
// fills all of it.
OtioTime parseTime(std::string_view text, std::string_view raw) {
    const OtioTime time = takeTime(text, raw);
    if (!text.empty()) unreadable(raw, "text after a time");
    return time;
}

// "0@24+48@24" splits into start 0@24 and duration 48@24. The second half goes through parseTime,
// so anything after the duration is an error.
OtioRange parseRange(std::string_view text, std::string_view raw) {
    OtioRange range;
    range.start = takeTime(text, raw);
    if (text.empty() || text.front() != '+') unreadable(raw, "a bad range");
    text.remove_prefix(1);
    range.duration = parseTime(text, raw);
    return range;
}

// The number must fill the whole text: both "" and "12x" throw.
int parseCount(const std::string& text, std::string_view raw) {
    int value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) unreadable(raw, "a bad count");
    return value;
}

std::size_t trackIndex(const std::string& word, std::string_view raw) {
    return static_cast<std::size_t>(parseCount(word, raw));
}

// Grows the list on demand, so ITEM and MARKER lines need not follow their TRACK line. Index 2 in
// an empty view creates three default tracks. A later call that grows the list invalidates the
// returned reference, so use it before calling again.
OtioTrack& trackAt(OtioView& view, std::size_t index) {
    if (view.tracks.size() <= index) view.tracks.resize(index + 1);
    return view.tracks[index];
}

bool sameNumber(double a, double b) {
    // Also accepts equal infinities, whose difference would be NaN and fail the test below.
    if (a == b) return true;
    // The tolerance is relative, but never below 1e-9. A rate of 24000/1001 printed as 23.97602398
    // is about 4e-9 off, within the roughly 2.4e-8 allowed.
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

std::string text(const OtioTime& time) {
    std::ostringstream out;
    // The default of six digits could print two values alike that sameNumber tells apart.
    out.precision(12);
    out << time.value << "@" << time.rate;
    return out.str();
}

std::string text(const std::optional<OtioRange>& range) {
    return range ? text(range->start) + "+" + text(range->duration) : "none";
}

// Value and rate are compared separately, so 24@24 and 48@48 differ although both mean one second.
bool same(const OtioTime& a, const OtioTime& b) {
    return sameNumber(a.value, b.value) && sameNumber(a.rate, b.rate);
}

bool same(const std::optional<OtioRange>& a, const std::optional<OtioRange>& b) {
    // A missing range matches only another missing range.
    if (!a || !b) return !a && !b;
    return same(a->start, b->start) && same(a->duration, b->duration);
}

// Collects differences, each with where it is, and stops listing after a few
// dozen so that one systematic fault does not flood the log.
class Differences {
public:
    // Uses exact ==, so times and ranges go through same() or checkRange instead. Both arguments
    // must have the same type for T to be deduced.
    template <typename T>
    void check(const std::string& where, const T& expected, const T& actual) {
        if (expected == actual) return;
        std::ostringstream line;
        line << where << ": expected " << ::testing::PrintToString(expected) << ", OTIO read "
             << ::testing::PrintToString(actual);
        add(line.str());
    }
    // Also takes marker ranges, which are plain OtioRange values and convert to a filled optional.
    void checkRange(const std::string& where, const std::optional<OtioRange>& expected,
                    const std::optional<OtioRange>& actual) {
        if (!same(expected, actual)) add(where + ": expected " + text(expected) + ", OTIO read " + text(actual));
    }
    void add(const std::string& line) {
        // Counting goes on after the list is full: 55 differences give a total of 55, forty lines
        // and a closing "...".
        if (++count_ <= 40) lines_ += "\n  " + line;
    }
    ::testing::AssertionResult result() const {
        if (count_ == 0) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure()
                       << count_ << " difference(s) between the export and OTIO's reading" << lines_;
        if (count_ > 40) failure << "\n  ...";
        return failure;
    }

private:
    int count_ = 0;
    std::string lines_;
};

}  // namespace

std::string OtioValidator::message() const {
    switch (status) {
        case Status::absent:
            return "OpenTimelineIO's otio_validate is not built (" + path.string() +
                   " is missing): ./test.sh builds it when ../shared/oracles/opentimelineio exists, or set "
                   "TOVRIN_OTIO_VALIDATE";
        case Status::missing:
            return "TOVRIN_OTIO_VALIDATE names " + path.string() + ", which is not an executable file";
        case Status::found:
            return "otio_validate at " + path.string();
    }
    return {};
}

OtioValidator findOtioValidator() {
    OtioValidator validator;
    const char* chosen = std::getenv("TOVRIN_OTIO_VALIDATE");
    // A variable set to an empty string counts as not set.
    const bool named = chosen != nullptr && *chosen != '\0';
    validator.path = named ? fs::path(chosen) : fs::path(TOVRIN_DEFAULT_OTIO_VALIDATE);
    // Directories can pass the X_OK test too, so the path must also be a regular file.
    const bool usable = ::access(validator.path.c_str(), X_OK) == 0 && fs::is_regular_file(validator.path);
    if (usable) {
        validator.status = OtioValidator::Status::found;
    } else {
        // The two failures are kept apart because TOVRIN_OTIO_VALIDATOR_OR_SKIP skips on absent
        // but fails the test on missing.
        validator.status = named ? OtioValidator::Status::missing : OtioValidator::Status::absent;
    }
    return validator;
}

// The first word of a line selects how the rest is read. FILE opens a new view, and the lines
// after it fill that view until the next FILE. Empty output gives an empty list, which
// runOtioValidator catches by comparing counts.
std::vector<OtioView> parseOtioValidatorOutput(const std::string& output) {
    std::vector<OtioView> views;
    std::istringstream lines(output);
    std::string raw;
    while (std::getline(lines, raw)) {
        if (raw.empty()) continue;
        const std::size_t space = raw.find(' ');
        const std::string kind = raw.substr(0, space);
        // Points into `raw`, which the next getline overwrites, so whatever is kept must be copied
        // into strings.
        const std::string_view rest =
            space == std::string::npos ? std::string_view() : std::string_view(raw).substr(space + 1);
        // Handled before the check for an open view, because it is skipped wherever it appears.
        if (kind == "SUMMARY") continue;
        if (kind == "FILE") {
            // The path is taken whole rather than through split, so spaces in it survive.
            views.emplace_back().path = std::string(rest);
            continue;
        }
        if (views.empty()) unreadable(raw, "a line before the first FILE");
        OtioView& view = views.back();
        if (kind == "ROOT") {
            view.root = std::string(rest);
        } else if (kind == "TIMELINE") {
            const Line line = split(rest);
            view.timelineName = line.field(raw, "name");
            const std::string& start = line.field(raw, "global_start");
            // "none" leaves the optional empty. The duration below has no such form and must
            // parse.
            if (start != "none") view.globalStart = parseTime(start, raw);
            view.duration = parseTime(line.field(raw, "duration"), raw);
        } else if (kind == "TRACK") {
            const Line line = split(rest);
            if (line.words.empty()) unreadable(raw, "no track index");
            OtioTrack& track = trackAt(view, trackIndex(line.words[0], raw));
            track.kind = line.field(raw, "kind");
            track.name = line.field(raw, "name");
            track.clips = parseCount(line.field(raw, "clips"), raw);
            track.gaps = parseCount(line.field(raw, "gaps"), raw);
            track.transitions = parseCount(line.field(raw, "transitions"), raw);
        } else if (kind == "ITEM") {
            const Line line = split(rest);
            // The words are the track index, the item's path and its schema, in that order.
            if (line.words.size() < 3) unreadable(raw, "no track, path and schema");
            OtioItem item;
            item.path = line.words[1];
            item.schema = line.words[2];
            item.name = line.field(raw, "name");
            const std::string& range = line.field(raw, "source_range");
            if (range != "none") item.sourceRange = parseRange(range, raw);
            item.reference = line.field(raw, "ref");
            item.url = line.field(raw, "url");
            // The item is filled first and then moved in, so nothing is added to the track if one
            // of its fields fails to parse.
            trackAt(view, trackIndex(line.words[0], raw)).items.push_back(std::move(item));
        } else if (kind == "MARKER") {
            const Line line = split(rest);
            if (line.words.size() < 2) unreadable(raw, "no track and owner");
            OtioMarker marker;
            marker.owner = line.words[1];
            marker.name = line.field(raw, "name");
            marker.range = parseRange(line.field(raw, "range"), raw);
            marker.color = line.field(raw, "color");
            marker.comment = line.field(raw, "comment");
            trackAt(view, trackIndex(line.words[0], raw)).markers.push_back(std::move(marker));
        } else if (kind == "RESULT") {
            // `clean` starts as false, so a view with no RESULT line counts as not clean.
            view.clean = rest.starts_with("OK ");
        } else if (kind == "LOAD" || kind == "DYNAMIC" || kind == "UNKNOWN_SCHEMA" || kind == "ERROR") {
            // Kept as the raw line, kind included, because otioViewMatches lists it unchanged as a
            // difference.
            view.problems.push_back(raw);
        } else if (kind != "FIRST_CLIP") {
            // FIRST_CLIP is known and ignored; any other kind throws, so a change in the
            // validator's output is noticed instead of dropped.
            unreadable(raw, "an unknown line");
        }
    }
    return views;
}

// Output goes to a file rather than a pipe, so the parent can simply wait for the child and read
// afterwards, with no pipe buffer that could fill and block it. A non-zero exit status is
// recorded, not thrown.
OtioValidation runOtioValidator(const OtioValidator& validator, const std::vector<fs::path>& files) {
    if (validator.status != OtioValidator::Status::found) throw std::runtime_error(validator.message());
    const TempDir scratch("tovrin-otio-validate");
    const fs::path outputPath = scratch / "output.txt";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the action that opens stdout: the actions run in the order added, and stderr is
    // to share that file. The other way round it would go to the parent's stdout.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // A read from standard input ends at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> arguments = {validator.path.string(), "-v"};
    for (const fs::path& file : files) arguments.push_back(file.string());
    std::vector<char*> argv;
    // Pointers are taken only after the last push_back, since a reallocation could move the
    // strings and leave argv dangling. `arguments` must stay unchanged until the spawn, and the
    // list has to end in a null pointer.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, validator.path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error code directly, so the result is tested against zero rather
    // than for -1.
    if (spawned != 0) throw std::runtime_error("could not start " + validator.path.string());
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs, so EINTR just waits again.
        if (errno != EINTR) throw std::runtime_error("lost " + validator.path.string());
    }

    OtioValidation validation;
    // Follows the shell convention for a child ended by a signal: signal 9 gives 137.
    validation.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(outputPath, std::ios::binary);
    std::ostringstream output;
    output << in.rdbuf();
    validation.output = output.str();
    validation.files = parseOtioValidatorOutput(validation.output);
    // With one view for each file, callers can index `files` without checking its size; the full
    // output goes into the error to show where the report stopped.
    if (validation.files.size() != files.size()) {
        throw std::runtime_error("otio_validate reported " + std::to_string(validation.files.size()) + " of " +
                                 std::to_string(files.size()) + " files:\n" + validation.output);
    }
    return validation;
}

OtioValidation readBackOtio(const OtioValidator& validator, std::span<const std::uint8_t> json) {
    const TempDir scratch("tovrin-otio-export");
    const fs::path file = scratch / "export.otio";
    // The stream is a temporary, destroyed at the end of this statement, so the data is flushed
    // and the file closed before the validator opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(json.data()), static_cast<std::streamsize>(json.size()));
    return runOtioValidator(validator, {file});
}

::testing::AssertionResult otioViewMatches(const OtioView& expected, const OtioView& actual) {
    Differences differences;
    // Comparison goes on after a bad load, so the report shows both the validator's complaints and
    // what they did to the content.
    if (!actual.clean) differences.add("the file did not load cleanly");
    for (const std::string& problem : actual.problems) differences.add(problem);
    differences.check("root", expected.root, actual.root);
    differences.check("timeline name", expected.timelineName, actual.timelineName);
    if (expected.globalStart && actual.globalStart) {
        if (!same(*expected.globalStart, *actual.globalStart)) {
            differences.add("global start: expected " + text(*expected.globalStart) + ", OTIO read " +
                            text(*actual.globalStart));
        }
    } else {
        // Reached when at least one side has no global start: both missing passes, one missing is
        // a difference.
        differences.check("has a global start", expected.globalStart.has_value(), actual.globalStart.has_value());
    }
    // Checked only when the expected view gives a duration; a missing actual one then counts as a
    // difference.
    if (expected.duration && (!actual.duration || !same(*expected.duration, *actual.duration))) {
        differences.add("timeline duration: expected " + text(*expected.duration) + ", OTIO read " +
                        (actual.duration ? text(*actual.duration) : std::string("none")));
    }
    differences.check("track count", expected.tracks.size(), actual.tracks.size());
    // Stops at the shorter list; a different length has already been reported by the count check.
    // Items and markers below are handled the same way.
    for (std::size_t t = 0; t < std::min(expected.tracks.size(), actual.tracks.size()); ++t) {
        const OtioTrack& want = expected.tracks[t];
        const OtioTrack& got = actual.tracks[t];
        const std::string where = "track " + std::to_string(t);
        differences.check(where + " kind", want.kind, got.kind);
        differences.check(where + " name", want.name, got.name);
        differences.check(where + " clips", want.clips, got.clips);
        differences.check(where + " gaps", want.gaps, got.gaps);
        differences.check(where + " transitions", want.transitions, got.transitions);
        differences.check(where + " item count", want.items.size(), got.items.size());
        // Items are paired by position, so one extra item near the front makes the later ones
        // differ as well. The label uses the expected name, and the item's path is not compared.
        for (std::size_t i = 0; i < std::min(want.items.size(), got.items.size()); ++i) {
            const std::string item = where + " item " + std::to_string(i) + " (" + want.items[i].name + ")";
            differences.check(item + " schema", want.items[i].schema, got.items[i].schema);
            differences.check(item + " name", want.items[i].name, got.items[i].name);
            differences.checkRange(item + " source range", want.items[i].sourceRange, got.items[i].sourceRange);
            differences.check(item + " reference", want.items[i].reference, got.items[i].reference);
            differences.check(item + " url", want.items[i].url, got.items[i].url);
        }
        differences.check(where + " marker count", want.markers.size(), got.markers.size());
        for (std::size_t m = 0; m < std::min(want.markers.size(), got.markers.size()); ++m) {
            const std::string marker = where + " marker " + std::to_string(m) + " (" + want.markers[m].name + ")";
            // The owner is compared as text, so a marker that moved from the track to one of its
            // items is reported here.
            differences.check(marker + " owner", want.markers[m].owner, got.markers[m].owner);
            differences.check(marker + " name", want.markers[m].name, got.markers[m].name);
            differences.checkRange(marker + " range", want.markers[m].range, got.markers[m].range);
            differences.check(marker + " colour", want.markers[m].color, got.markers[m].color);
            differences.check(marker + " comment", want.markers[m].comment, got.markers[m].comment);
        }
    }
    return differences.result();
}

}  // namespace tovrin::testing
