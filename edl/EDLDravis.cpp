#include "edl/EDLDravis.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "edl/EDLText.hpp"
#include "edl/EDLTimecode.hpp"
#include "platform/ShortCopy.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::edl::EDLDravis {

namespace {

constexpr std::int64_t maxFrames = std::numeric_limits<std::int32_t>::max();

// Counts that leave the 32-bit range are held at its top.
std::int32_t saturated(std::int64_t value) {
    return static_cast<std::int32_t>(std::min(value, maxFrames));
}

std::int32_t saturatedSigned(std::int64_t value) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), maxFrames));
}

// The fields a marker takes from its comment; null where absent.
struct MarkerFields {
    const std::string* color = nullptr;   // C
    const std::string* length = nullptr;  // D
    const std::string* name = nullptr;    // M
};

// EDLComment::field for "C", "D" and "M" together. The keys are ordered byte
// by byte, unsigned, so one walk up to the first key past "M" finds all
// three, where a lookup apiece compares key after key on its way down.
MarkerFields markerFields(const EDLComment& comment) {
    MarkerFields found;
    for (const auto& [key, value] : comment.pipeFields) {
        // An empty key reads its terminating NUL here.
        const auto first = static_cast<unsigned char>(key[0]);
        if (first > 'M') break;
        if (key.size() != 1) continue;
        if (first == 'C') {
            found.color = &value;
        } else if (first == 'D') {
            found.length = &value;
        } else if (first == 'M') {
            found.name = &value;
        }
    }
    return found;
}

std::int32_t markerLength(const std::string* field) {
    if (!field) return 1;
    // A length of one or two digits, as nearly every list writes it, is read
    // in place: readInteger gives the same, at the cost of a call and a test
    // against overflow for each digit.
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const std::string& digits = *field;
    if (digits.size() == 1 && isDigit(digits[0])) return std::max(digits[0] - '0', 1);
    if (digits.size() == 2 && isDigit(digits[0]) && isDigit(digits[1])) {
        return std::max((digits[0] - '0') * 10 + (digits[1] - '0'), 1);
    }
    const std::optional<std::int64_t> value = text::readInteger(digits);
    if (!value || *value < 2) return 1;
    return saturated(*value);
}

// Whether `line` may begin with a key or prefix whose first character is
// the ASCII letter `initial` (upper case), ASCII letters compared in either
// case. Keys are matched character by character from the first, each upper-
// cased on its own, so an ASCII first character that differs, or an empty
// line, turns the line away at once for every key of that initial; any other
// first byte is left to the full comparison.
bool mayOpenWith(std::string_view line, char initial) {
    if (line.empty()) return false;
    const auto first = static_cast<unsigned char>(line.front());
    return first >= 0x80 || text::asciiUpper(static_cast<char>(first)) == initial;
}

// Hands `visit` each word of the first bytes of `line` (at least as many as
// `prefix` holds, at least eight, known here) beside the same word of
// `prefix`, the words overlapping at the prefix's end.
template <std::size_t N, typename Visit>
[[gnu::always_inline]] inline void forEachPrefixWord(std::string_view line, const char (&prefix)[N], Visit&& visit) {
    constexpr std::size_t size = N - 1;
    static_assert(size >= 8);
    for (std::size_t at = 0;; at += 8) {
        const std::size_t start = std::min(at, size - 8);
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, line.data() + start, 8);
        std::memcpy(&b, prefix + start, 8);
        visit(a, b);
        if (start == size - 8) break;
    }
}

// Whether `line` opens with the very bytes of `prefix` (at least eight,
// known here).
template <std::size_t N>
[[gnu::always_inline]] inline bool opensWithBytes(std::string_view line, const char (&prefix)[N]) {
    if (line.size() < N - 1) return false;
    std::uint64_t changed = 0;
    forEachPrefixWord(line, prefix, [&](std::uint64_t a, std::uint64_t b) { changed |= a ^ b; });
    return changed == 0;
}

// How `line` opens against `upperPrefix` (upper-case ASCII, at least eight
// bytes, known here), ASCII letters of the line in either case. When the line
// is that long and its first bytes are all ASCII, the prefix's words, overlapping
// at its end, decide it without a call; anything else is left undecided.
// Inlined, as keyedValue: made apart, its call costs about as much as the
// few words it reads.
template <std::size_t N>
[[gnu::always_inline]] inline text::AsciiPrefix openingOf(std::string_view line, const char (&upperPrefix)[N]) {
    constexpr std::size_t size = N - 1;
    static_assert(size >= 8);
    if (line.size() < size) return text::AsciiPrefix::undecided;
    // Nearly every list writes its keys in upper case: the same bytes decide
    // it at once, without a case to fold or a byte to check for ASCII.
    if (opensWithBytes(line, upperPrefix)) return text::AsciiPrefix::same;
    // Every word is read before any is judged: the bytes that differ are only
    // meaningful once all are known to be ASCII.
    std::uint64_t seen = 0;
    std::uint64_t differing = 0;
    forEachPrefixWord(line, upperPrefix, [&](std::uint64_t a, std::uint64_t b) {
        seen |= a;
        differing |= text::asciiUpperWord(a) ^ b;
    });
    if ((seen & 0x8080808080808080ull) != 0) return text::AsciiPrefix::undecided;
    return differing == 0 ? text::AsciiPrefix::same : text::AsciiPrefix::differs;
}

// text::upperStartsWith for a prefix known here.
template <std::size_t N>
bool opensWith(std::string_view line, const char (&upperPrefix)[N]) {
    switch (openingOf(line, upperPrefix)) {
        case text::AsciiPrefix::same:
            return true;
        case text::AsciiPrefix::differs:
            return false;
        case text::AsciiPrefix::undecided:
            break;
    }
    return text::upperStartsWith(line, upperPrefix);
}

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

bool isAsciiText(char c) {
    return static_cast<unsigned char>(c) < 0x80 && !isSpaceOrTab(c);
}

// text::trim for a value that ends in ASCII other than a space or a tab, as
// the lines of keyedLine do, decided from its bytes also where it opens, past
// its spaces and tabs, with a two-byte lead from C3 to DF (names in Cyrillic,
// Greek and most Latin letters beyond ASCII): such a lead begins a character
// from U+00C0 to U+07FF, or stands for U+FFFD, and no space separator lies
// there. Anything else takes text::trim. Inlined, as keyedValue: a call
// costs about as much as the few bytes it looks at.
[[gnu::always_inline]] inline std::string_view trimmedValue(std::string_view value) {
    std::size_t begin = 0;
    while (begin < value.size() && isSpaceOrTab(value[begin])) ++begin;
    if (begin < value.size()) {
        const auto first = static_cast<unsigned char>(value[begin]);
        const auto last = static_cast<unsigned char>(value.back());
        const bool opensKnown = first < 0x80 || (first >= 0xC3 && first <= 0xDF);
        if (opensKnown && isAsciiText(static_cast<char>(last))) return value.substr(begin);
    }
    return text::trim(value);
}

// EDLEvent::keyedLineView for a key known here, given with its colon; empty
// for none (a value found is never empty).
template <std::size_t N>
[[gnu::always_inline]] inline std::string_view keyedValue(std::string_view line, const char (&upperKeyColon)[N]) {
    switch (openingOf(line, upperKeyColon)) {
        case text::AsciiPrefix::same:
            return trimmedValue(line.substr(N - 1));
        case text::AsciiPrefix::differs:
            return {};
        case text::AsciiPrefix::undecided:
            break;
    }
    return EDLEvent::keyedLineView(line, std::string_view(upperKeyColon, N - 2)).value_or(std::string_view());
}

// A comment whose note segmentNote may fall back on.
bool isPlainNote(const EDLComment& comment) {
    if (comment.isMarker() || !comment.note || comment.note->empty()) return false;
    const std::string_view note = *comment.note;
    return !((mayOpenWith(note, 'F') && (opensWith(note, "FROM CLIP NAME:") || opensWith(note, "FINAL CUT PRO REEL:"))) ||
             (mayOpenWith(note, 'S') && opensWith(note, "SOURCE FILE:")));
}

// What a segment takes from its event's comments, found in one walk over
// them: the FROM CLIP NAME and SOURCE FILE values as commentView finds them
// (each comment's line, then its note), and the first plain note. Each is
// empty when not found: a value found never is.
struct SegmentTexts {
    std::string_view clipName;
    std::string_view sourceFile;
    std::string_view plainNote;

    // Made in the optional's own room: a string made aside is moved in and
    // then destroyed, for every segment that has a note.
    std::optional<std::string> note() const {
        const std::string_view text = noteText();
        if (text.empty()) return std::nullopt;
        return std::optional<std::string>(std::in_place, text);
    }
    // The note's text, empty when there is none.
    std::string_view noteText() const { return sourceFile.empty() ? plainNote : sourceFile; }
};

// A segment made by conversion where the list keeps it, each text made in
// its field by a conversion of its own: a segment built aside and moved in
// copies the bytes of its name twice, and one made empty first is
// zero-filled before each of its fields is set.
struct NameText {
    std::string_view text;
    operator std::string() const { return platform::stringOf(text); }
};

struct NoteText {
    const SegmentTexts& texts;
    operator SegmentNote() const {
        const std::string_view text = texts.noteText();
        return text.empty() ? SegmentNote() : SegmentNote(text);
    }
};

struct SegmentMaker {
    std::string_view name;
    std::int32_t durationFrames;
    std::int32_t sourceStartFrames;
    const SegmentTexts& texts;
    std::int32_t recordStartFrames;
    // Inlined, as the compiler otherwise makes it apart once the name is
    // copied in place, and the segment then goes through memory.
    [[gnu::always_inline]] operator Segment() const {
        return Segment{NameText{name}, durationFrames, sourceStartFrames, NoteText{texts}, recordStartFrames};
    }
};

// A line that keyedLine gives back whole: its ends are ASCII, neither a
// space nor a tab, and it does not open with "*".
bool isKeyedLineAlready(std::string_view line) {
    return !line.empty() && isAsciiText(line.front()) && line.front() != '*' && isAsciiText(line.back());
}

// Whether keyedLine(raw) is `note` itself, told from where the note lies:
// a parsed comment's note that borrows the end of its line, as "* NOTE"
// gives it. The line then opens with "*" and nothing but spaces and tabs
// before the note, whose ends are ASCII other than those: keyedLine drops
// exactly that much. Here for a note the caller has already seen open with
// ASCII other than a space or a tab; isRawKeyedLine looks at that too.
// Inlined, as keyedValue: made apart, its call costs about as much as the
// few bytes it looks at.
[[gnu::always_inline]] inline bool isRawKeyedLineOfTextOpening(std::string_view raw, std::string_view note) {
    if (note.empty() || raw.size() <= note.size() || raw.front() != '*') return false;
    const std::size_t gap = raw.size() - note.size();
    if (raw.data() + gap != note.data()) return false;
    if (!isAsciiText(note.back())) return false;
    // "* NOTE", the form nearly every list writes, without the walk.
    if (gap == 2) return isSpaceOrTab(raw[1]);
    for (std::size_t i = 1; i < gap; ++i) {
        if (!isSpaceOrTab(raw[i])) return false;
    }
    return true;
}

bool isRawKeyedLine(std::string_view raw, std::string_view note) {
    return !note.empty() && isAsciiText(note.front()) && isRawKeyedLineOfTextOpening(raw, note);
}

// isRawKeyedLine for a note that ends in a character from U+00C0 to U+07FF
// (a lead from C3 to DF and one continuation byte: the last letter of a name
// in Cyrillic, Greek and most Latin letters beyond ASCII), where keyedLine
// finds no space separator and keeps the end. Unlike a note with an ASCII
// end, the walk over any comment does not take it as a keyed line already
// (isKeyedLineAlready), which tells whether a note that names the clip may
// still be a plain note.
bool isRawKeyedLineEndingInLetter(std::string_view raw, std::string_view note) {
    if (note.size() < 2 || !isAsciiText(note.front()) || note.front() == '*') return false;
    const auto lead = static_cast<unsigned char>(note[note.size() - 2]);
    const auto last = static_cast<unsigned char>(note.back());
    if (lead < 0xC3 || lead > 0xDF || (last & 0xC0) != 0x80) return false;
    if (raw.size() <= note.size() || raw.front() != '*') return false;
    const std::size_t gap = raw.size() - note.size();
    if (raw.data() + gap != note.data()) return false;
    for (std::size_t i = 1; i < gap; ++i) {
        if (!isSpaceOrTab(raw[i])) return false;
    }
    return true;
}

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.data() == b.data() || a == b);
}

// What a comment of any form adds to `found` (see segmentTexts). Apart, as
// few comments of a parsed list come this way: the walk over the rest keeps
// no registers for it.
[[gnu::noinline]] void addTextsOfAnyComment(const EDLComment& comment, std::string_view raw, std::string_view note,
                                            SegmentTexts& found) {
    // Whether the comment's line gave the clip name: it then opens with
    // "FROM CLIP NAME:", and so does a note that is the same text.
    bool lineNamesClip = false;
    const auto tryLine = [&](std::string_view line) {
        if (found.clipName.empty() && mayOpenWith(line, 'F')) {
            found.clipName = keyedValue(line, "FROM CLIP NAME:");
            lineNamesClip = !found.clipName.empty();
        }
        if (found.sourceFile.empty() && mayOpenWith(line, 'S')) {
            found.sourceFile = keyedValue(line, "SOURCE FILE:");
        }
    };
    const std::string_view rawLine = EDLEvent::keyedLine(raw);
    tryLine(rawLine);
    // A note without fields is mostly the line itself: the same keyed
    // line finds nothing new. When the note is the line's text and
    // keyedLine would give it back whole, that is known without the walk.
    bool noteIsLine = false;
    if (comment.note) {
        noteIsLine = sameText(note, rawLine) && isKeyedLineAlready(rawLine);
        if (!noteIsLine) {
            const std::string_view noteLine = EDLEvent::keyedLine(note);
            if (!sameText(noteLine, rawLine)) tryLine(noteLine);
        }
    }
    if (found.plainNote.empty() && !(noteIsLine && lineNamesClip) && isPlainNote(comment)) {
        found.plainNote = note;
    }
}

// What the comments from `next` to `end` add to `found`, as if they followed
// those that gave it. Apart, as most events need it for no comment at all.
[[gnu::noinline]] void addTextsOfComments(const EDLComment* next, const EDLComment* end, SegmentTexts& found) {
    for (; next != end; ++next) {
        const EDLComment& comment = *next;
        const std::string_view raw = comment.raw;
        const std::string_view note = comment.note ? comment.note->view() : std::string_view();
        // Nearly every comment of a parsed list is "* TEXT": its note is its
        // keyed line, whole, and opens with an ASCII character other than
        // "*". The line is then tried once, by its first letter alone, and a
        // note that named the clip is no plain note. So is a note that ends
        // in a letter beyond ASCII, but for the plain note.
        const bool keyedAlready = isRawKeyedLine(raw, note) && note.front() != '*';
        if (keyedAlready || isRawKeyedLineEndingInLetter(raw, note)) {
            const char first = text::asciiUpper(note.front());
            bool namesClip = false;
            if (first == 'F') {
                if (found.clipName.empty()) {
                    found.clipName = keyedValue(note, "FROM CLIP NAME:");
                    namesClip = !found.clipName.empty();
                }
            } else if (first == 'S') {
                if (found.sourceFile.empty()) found.sourceFile = keyedValue(note, "SOURCE FILE:");
            }
            if (found.plainNote.empty() && !(keyedAlready && namesClip) && isPlainNote(comment)) found.plainNote = note;
        } else {
            addTextsOfAnyComment(comment, raw, note, found);
        }
        // A source file outranks any plain note: nothing later can change the result.
        if (!found.clipName.empty() && !found.sourceFile.empty()) break;
    }
}

// The clip name of a comment that reads "* FROM CLIP NAME: NAME", the key
// in the very bytes nearly every list writes; empty for any other comment,
// which the walk then takes (see segmentTexts). Most events of a list from an
// editing system carry that comment alone: it gives the name and nothing
// else, told here by its bytes, without the registers that the walk over any
// comments keeps. Apart, and a view alone, so that it comes back in two
// registers rather than through memory with the other texts of a segment.
[[gnu::noinline]] std::string_view keyedClipName(const EDLComment& comment) {
    const std::string_view raw = comment.raw;
    const std::string_view note = comment.note ? comment.note->view() : std::string_view();
    constexpr char key[] = "FROM CLIP NAME:";
    // The key first: a note that opens with it opens with ASCII text. Any
    // other note, the key in lower case too, takes the walk, which finds the
    // same.
    if (!opensWithBytes(note, key) || !isRawKeyedLineOfTextOpening(raw, note)) return {};
    // keyedValue, trimmedValue within: the note ends in ASCII other than a
    // space or a tab, so the walk past the value's opening blanks ends within
    // it, and its end needs no second look. A comment that opens with the key
    // is no plain note, whatever the value.
    const std::string_view value = note.substr(sizeof key - 1);
    if (value.empty()) return {};
    // "KEY: VALUE" with one space after the colon, as nearly every list
    // writes it: a second byte from "!" to DEL, told by one signed
    // comparison, is neither a blank nor beyond ASCII, and the value opens
    // there; so does one led by C3 to DF (a name in Cyrillic, Greek or most
    // Latin letters beyond ASCII), which the walk below takes as it is. The
    // note ends in no blank, so a value that opens with one has a second
    // byte. Made as a view in place: through substr, the compiler makes the
    // copy apart, and this function a frame of its own for it.
    if (value[0] == ' ' && static_cast<signed char>(value[1]) > ' ') return {value.data() + 1, value.size() - 1};
    if (value[0] == ' ' && static_cast<unsigned char>(value[1]) - 0xC3u <= 0xDFu - 0xC3u) {
        return {value.data() + 1, value.size() - 1};
    }
    // Any other opening, a control character too, walks the blanks.
    std::size_t start = 0;
    if (isSpaceOrTab(value[0])) {
        start = 1;
        while (isSpaceOrTab(value[start])) ++start;
    }
    const auto first = static_cast<unsigned char>(value[start]);
    const bool opensKnown = first < 0x80 || (first >= 0xC3 && first <= 0xDF);
    return opensKnown ? value.substr(start) : text::trim(value);
}

// What a segment takes from its event's comments (see SegmentTexts), the
// first one's key not tried again when `firstKeyTried`.
SegmentTexts segmentTexts(const EDLEvent& event, bool firstKeyTried = false) {
    const EDLComment* begin = event.comments.data();
    const EDLComment* const end = begin + event.comments.size();
    SegmentTexts found;
    if (begin != end && !firstKeyTried) {
        found.clipName = keyedClipName(*begin);
        if (!found.clipName.empty()) ++begin;
    }
    addTextsOfComments(begin, end, found);
    return found;
}

// The texts of an event whose comments give none, known here, so that a
// segment made with them has its note decided where it is made.
constexpr SegmentTexts noTexts;

// The segment of an event whose texts take the walk over its comments (see
// segmentTexts), the first one's key not tried again when `firstKeyTried`.
// Apart, as few events of a list from an editing system come this way: the
// walk over the events then keeps no room for the texts, and no test of them
// for the note of every other segment.
[[gnu::noinline]] void addSegmentOfComments(std::vector<Segment>& segments, const EDLEvent& event, bool firstKeyTried,
                                            std::int32_t durationFrames, std::int32_t sourceStartFrames,
                                            std::int32_t recordStartFrames) {
    const SegmentTexts texts = segmentTexts(event, firstKeyTried);
    const std::string_view name = texts.clipName.empty() ? event.reel.view() : texts.clipName;
    segments.emplace_back(SegmentMaker{name, durationFrames, sourceStartFrames, texts, recordStartFrames});
}

// isVideoChannel, the one-letter channel of nearly every event decided in
// place. Setting the case bit turns "V" and "v" alike into "v", "B" and "b"
// into "b", and no other byte into either: a video letter is taken at once,
// without a test for ASCII first, and any other ASCII letter turned away.
bool isVideo(std::string_view channels) {
    if (channels.size() == 1) {
        const auto letter = static_cast<unsigned char>(channels[0]);
        const char lower = static_cast<char>(letter | 0x20);
        if (lower == 'v' || lower == 'b') return true;
        if (letter < 0x80) return false;
    }
    return isVideoChannel(channels);
}

// The segments so far moved back to their record ins, for offsetFrom. Apart,
// as few lists need it: inlined, the walk over the events would keep the
// list's start at hand for it, read and stored for every event.
[[gnu::noinline]] void moveToRecordIns(std::int64_t origin, std::vector<Segment>& segments) {
    for (Segment& segment : segments) {
        segment.recordStartFrames = static_cast<std::int32_t>(segment.recordStartFrames + origin);
    }
}

// `recordIn - origin` for a segment's recordStartFrames while the start is
// not yet known. Two counts that converted can lie further apart than 32
// bits hold: the segments so far are then moved back to their record ins,
// which always fit, and `origin` becomes 0, so that nothing is lost for the
// move to the start. An offset that fits is one that its own low 32 bits
// give back.
std::int32_t offsetFrom(std::int64_t& origin, std::int64_t recordIn, std::vector<Segment>& segments) {
    const std::int64_t offset = recordIn - origin;
    const auto low = static_cast<std::int32_t>(offset);
    if (low == offset) [[likely]] return low;
    moveToRecordIns(origin, segments);
    origin = 0;
    return static_cast<std::int32_t>(recordIn);
}

// segments.reserve(count), apart for the same reason: it is made once a list.
[[gnu::noinline]] void reserveSegments(std::vector<Segment>& segments, std::size_t count) {
    segments.reserve(count);
}

// EDLTimecode::frameCount for the record timecodes of a list, in event
// order. In a list of cuts an event's record out is nearly always the next
// event's record in: the count of the last inline-form timecode is kept with
// its eleven bytes, as the two words frameCount reads (at 0 and at 3, which
// together cover them all), and a timecode with the same bytes takes it
// without the arithmetic. It starts as eleven NUL bytes and their count, so
// it always holds a pair that belongs together.
class RecordTimecodes {
public:
    explicit RecordTimecodes(const EDLTimecode::Rate& rate) : rate_(rate) {
        const char none[11] = {};
        count_ = EDLTimecode::frameCount(std::string_view(none, sizeof none), rate_);
    }

    // A rate that reads no timecode inline keeps nothing: each takes
    // frameCountOfAnyForm.
    std::int64_t operator()(std::string_view timecode) {
        if (timecode.size() != rate_.directSize) return EDLTimecode::frameCountOfAnyForm(timecode, rate_);
        std::uint64_t front;
        std::uint64_t back;
        std::memcpy(&front, timecode.data(), sizeof front);
        std::memcpy(&back, timecode.data() + 3, sizeof back);
        if (front != front_ || back != back_) {
            front_ = front;
            back_ = back;
            count_ = EDLTimecode::frameCountOfDirectSize(timecode, rate_);
        }
        return count_;
    }

    // The record out of the event whose record in was read last. It differs
    // from that record in wherever the event makes a segment, which has to
    // run forward, so it is converted without the comparison, and kept for
    // the next event's record in.
    std::int64_t recordOut(std::string_view timecode) {
        if (timecode.size() != rate_.directSize) return EDLTimecode::frameCountOfAnyForm(timecode, rate_);
        std::memcpy(&front_, timecode.data(), sizeof front_);
        std::memcpy(&back_, timecode.data() + 3, sizeof back_);
        count_ = EDLTimecode::frameCountOfDirectSize(timecode, rate_);
        return count_;
    }

private:
    const EDLTimecode::Rate& rate_;
    std::uint64_t front_ = 0;
    std::uint64_t back_ = 0;
    std::int64_t count_ = 0;
};

std::string_view textOrEmpty(const std::string* text) {
    return text ? std::string_view(*text) : std::string_view();
}

// The count of the markers made so far, kept as its decimal digits: each
// marker's id writes the count, and a count that goes up by one changes its
// last digit and seldom another, where a conversion from binary divides for
// every digit.
class MarkerCount {
public:
    // Zeros throughout, so that a carry past the first digit reads one.
    MarkerCount() { std::memset(digits_, '0', sizeof digits_); }

    std::string_view digits() const { return {digits_ + start_, room - start_}; }

    void advance() {
        std::size_t at = room - 1;
        while (digits_[at] == '9') {
            digits_[at] = '0';
            --at;
        }
        if (at < start_) {
            digits_[at] = '1';
            start_ = at;
        } else {
            ++digits_[at];
        }
    }

private:
    // Room for every count of a size_t and one digit more, so that the
    // carry always finds a place to go.
    static constexpr std::size_t room = std::numeric_limits<std::size_t>::digits10 + 2;
    char digits_[room];
    std::size_t start_ = room - 1;
};

// "edl-<number>-<index>", written where the marker keeps it: appended piece
// by piece, each piece takes a call.
struct MarkerID {
    std::string_view number;
    std::string_view digits;
    operator std::string() const {
        constexpr std::string_view prefix = "edl-";
        const std::size_t digitCount = digits.size();
        const std::size_t size = prefix.size() + number.size() + 1 + digitCount;
        // The short form filled with a constant size, which takes no call.
        std::string id = size <= platform::kShortStringRoom ? std::string(platform::kShortStringRoom, '\0') : std::string(size, '\0');
        id.resize(size);
        char* out = id.data();
        std::memcpy(out, prefix.data(), prefix.size());
        out += prefix.size();
        // copyShort takes up to 32 bytes: nearly every event number.
        if (number.size() <= 32) {
            platform::copyShort(out, number.data(), number.size());
        } else {
            std::memcpy(out, number.data(), number.size());
        }
        out += number.size();
        *out++ = '-';
        platform::copyShort(out, digits.data(), digitCount);
        return id;
    }
};

// A marker made by conversion where the list keeps it (see SegmentMaker):
// one built aside and moved in copies each of its texts once more.
struct MarkerMaker {
    MarkerID id;
    std::int32_t frameIn;
    std::int32_t length;
    std::string_view name;
    std::string_view comment;
    std::string_view color;
    operator Marker() const {
        return Marker{id, frameIn, length, std::string(name), std::string(comment), std::string(color)};
    }
};

// The marker of `event`, whose marker comment is `comment`, recorded at
// `frameIn`; `count` holds the number of markers in the list and counts
// this one. Apart, as fewer events are markers than clips: the walk over
// the events keeps no registers for it.
[[gnu::noinline]] void addMarker(std::vector<Marker>& markers, MarkerCount& count, const EDLEvent& event,
                                 const EDLComment& comment, std::int32_t frameIn) {
    const MarkerFields fields = markerFields(comment);
    markers.emplace_back(MarkerMaker{{event.number.view(), count.digits()},
                                     frameIn,
                                     markerLength(fields.length),
                                     textOrEmpty(fields.name),
                                     comment.note ? comment.note->view() : std::string_view(),
                                     textOrEmpty(fields.color)});
    count.advance();
}

}  // namespace

std::string compositionID() {
    return "edl";
}

Timeline timeline(const EDLDocument& document, std::optional<double> fps, std::string compositionID) {
    return buildTimeline(document, fps, std::move(compositionID));
}

Timeline buildTimeline(const EDLDocument& document, std::optional<double> fps, std::string compositionID) {
    Timeline timeline;
    timeline.compositionID = std::move(compositionID);
    const std::string trimmedTitle = document.title ? platform::trimWhitespace(*document.title) : std::string();
    timeline.name = trimmedTitle.empty() ? "EDL" : trimmedTitle;
    timeline.fps = fps ? *fps : document.fpsHint.value_or(25.0);
    timeline.isDropFrame = document.isDropFrame.value_or(false);
    const EDLTimecode::Rate rate = EDLTimecode::rate(timeline.isDropFrame, timeline.fps);
    const auto frameCount = [&](std::string_view timecode) { return EDLTimecode::frameCount(timecode, rate); };
    RecordTimecodes recordFrames(rate);
    MarkerCount markerCount;
    constexpr std::int64_t none = EDLTimecode::noFrames;

    // One walk over the events. Markers take their record in as it is;
    // segments take it less `origin`, the record in of the first event that
    // counts towards the start, which in a list written in record order is
    // the start itself: their offsets are then final, and the segments, the
    // largest part of the timeline, are not walked again. Once the smallest
    // record in is known, whatever does not yet count from it is moved to it.
    Track& track = timeline.track;
    const EDLEvent* startEvent = nullptr;
    std::int64_t startFrames = 0;
    std::int64_t origin = 0;
    // The bounds are taken once: the compiler cannot tell that the segments
    // written in the walk leave the document's list alone, and would read its
    // size back after each.
    const EDLEvent* const end = document.events.data() + document.events.size();
    for (const EDLEvent* next = document.events.data(); next != end; ++next) {
        const EDLEvent& event = *next;
        const std::int64_t recordIn = recordFrames(event.recordIn);
        if (recordIn == none) continue;
        const EDLComment* markerComment = event.markerComment();
        if (!markerComment && !isVideo(event.channels)) continue;
        if (!startEvent || recordIn < startFrames) {
            if (!startEvent) origin = recordIn;
            startEvent = &event;
            startFrames = recordIn;
        }
        if (markerComment) {
            // A count that converted fits in 32 bits.
            addMarker(track.markers, markerCount, event, *markerComment, static_cast<std::int32_t>(recordIn));
            continue;
        }
        const std::int64_t recordOut = recordFrames.recordOut(event.recordOut);
        if (recordOut == none) continue;
        const std::int64_t duration = recordOut - recordIn;
        if (duration < 1) continue;
        // An event whose one comment names its clip, as nearly every event
        // of a list from an editing system, has no other text to take: its
        // name comes back in registers, and it has no note. Any other event
        // takes the walk over its comments, apart.
        std::string_view name;
        const bool oneComment = event.comments.size() == 1;
        if (oneComment) name = keyedClipName(event.comments.front());
        const std::int64_t sourceIn = frameCount(event.sourceIn);
        const std::int32_t sourceStart = sourceIn == none ? 0 : static_cast<std::int32_t>(sourceIn);
        const std::int32_t recordOffset = offsetFrom(origin, recordIn, track.segments);
        // Room for every event from here on, made at the first segment: each
        // adds at most one, so the list is never moved, and a list without
        // video takes none. Told by the same two ends the append compares,
        // so that it reads them once.
        if (track.segments.size() == track.segments.capacity()) {
            reserveSegments(track.segments, static_cast<std::size_t>(end - next));
        }
        if (name.empty()) {
            addSegmentOfComments(track.segments, event, oneComment, saturated(duration), sourceStart, recordOffset);
            continue;
        }
        track.segments.emplace_back(SegmentMaker{name, saturated(duration), sourceStart, noTexts, recordOffset});
    }
    if (startEvent) {
        timeline.startFrames = static_cast<std::int32_t>(startFrames);
        timeline.startTimecode = startEvent->recordIn.str();
    }
    if (startFrames != origin) {
        const std::int64_t shift = origin - startFrames;
        for (Segment& segment : track.segments) {
            segment.recordStartFrames = saturatedSigned(std::int64_t{segment.recordStartFrames} + shift);
        }
    }
    for (Marker& marker : track.markers) {
        const std::int64_t offset = std::int64_t{marker.frameIn} - startFrames;
        marker.frameIn = offset < 1 ? 0 : saturated(offset);
    }
    return timeline;
}

std::vector<TrackEntry> trackList(const EDLDocument& document, std::optional<double> fps) {
    const Timeline built = buildTimeline(document, fps, compositionID());
    return {TrackEntry{
        0, "V1", "video",
        static_cast<int>(std::min<std::size_t>(built.track.segments.size(), std::numeric_limits<int>::max()))}};
}

bool isMarkerOnly(const EDLDocument& document, std::optional<double> fps) {
    const Timeline built = buildTimeline(document, fps, compositionID());
    return built.track.segments.empty() && !built.track.markers.empty();
}

bool isVideoChannel(std::string_view channels) {
    // The usual one-letter channel is decided here.
    if (channels.size() == 1 && static_cast<unsigned char>(channels[0]) < 0x80) {
        const char c = text::asciiUpper(channels[0]);
        return c == 'V' || c == 'B';
    }
    if (text::isAscii(channels)) {
        const auto isB = [](char c) { return c == 'B' || c == 'b'; };
        return channels.find_first_of("Vv") != std::string_view::npos || (channels.size() == 1 && isB(channels[0])) ||
               (channels.size() >= 2 && isB(channels[0]) && channels[1] == '/');
    }
    const std::string upper = text::upper(channels);
    return upper.find('V') != std::string::npos || upper == "B" || upper.starts_with("B/");
}

bool hasMarkerComment(const EDLEvent& event) {
    return event.markerComment() != nullptr;
}

std::optional<std::string> segmentNote(const EDLEvent& event) {
    return segmentTexts(event).note();
}

}  // namespace tovrin::edl::EDLDravis
