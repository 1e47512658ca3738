/*
 * Writes timeline markers in two Avid formats: tab-separated text with one line per marker, and a
 * StreamItems XML document with one attribute list per marker. Small helpers first settle each
 * field, putting a fallback where the marker has nothing usable. The append functions then add to
 * one growing string, and the render functions wrap them for callers who want a single piece or
 * the whole output. For the XML, propsOf turns a marker into named values, which are escaped as
 * they are written. The texts of the export instant are made once per document and shared by its
 * markers.
 */
#include "otio/AvidMarkerFiles.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "otio/MarkerColor.hpp"
#include "otio/Timecode.hpp"
#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::otio::AvidMarkerFiles {

namespace {

// A marker covers at least one frame, so a length of 0 or below is written as 1.
std::int32_t duration(const Marker& marker) {
    return std::max<std::int32_t>(marker.length, 1);
}

// The trimmed text, or none when it is absent or blank.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    // Absent and blank text end up the same here, which lets callers chain value_or for their
    // fallback. Trimming comes before the empty test, so a text of spaces alone counts as absent.
    if (!text) return std::nullopt;
    std::string value = platform::trimWhitespace(*text);
    if (value.empty()) return std::nullopt;
    return value;
}

// The marker's own user is trimmed, but the default is used exactly as passed in.
std::string user(const Marker& marker, std::string_view defaultUser) {
    return trimmed(marker.user).value_or(std::string(defaultUser));
}

// A label on the marker wins. Without one the length decides: 0 or 1 frame gives V1, 2 frames or
// more give TC1.
std::string track(const Marker& marker) {
    if (auto label = trimmed(marker.trackLabel)) return *label;
    return marker.length <= 1 ? "V1" : "TC1";
}

// A basic colour that is set is passed on unchecked; otherwise the name is derived from the
// extended colour.
std::string basicColor(const Marker& marker) {
    return marker.colorBasic.empty() ? MarkerColor::normalizeColorName(marker.colorExtended) : marker.colorBasic;
}

// Whole seconds, with the fraction cut off: 1.9 gives 1. The zone plays no part, unlike in the
// date and time texts.
std::int64_t epochSeconds(const ExportDate& date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time.time_since_epoch()).count();
}

// Expects a code point from valid UTF-8, which cannot encode surrogates, so there is no test for
// them.
bool isXMLCharacter(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    return c != 0xFFFE && c != 0xFFFF;
}

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<!DOCTYPE Avid:StreamItems SYSTEM \"AvidSettingsFile.dtd\">\n";
constexpr std::string_view kFileDataStart =
    "\n"
    "  <Avid:XMLFileData>\n"
    "    <AvProp name=\"DomainMagic\" type=\"string\">Domain</AvProp>\n"
    "    <AvProp name=\"DomainKey\" type=\"char4\">1480739396x</AvProp>\n";
// Starts with the line break that the last marker block leaves out, and ends without one.
constexpr std::string_view kFooter = "\n  </Avid:XMLFileData>\n\n</Avid:StreamItems>";

}  // namespace

// The marker's frame counts from the start of the timeline. With a start of 86400, frame 10 gives
// 86410, while 0 or a negative frame gives the start itself.
std::string markerTimecode(const Marker& marker, int fps, std::int32_t startFrames, bool drop) {
    std::int64_t position = startFrames;
    if (marker.frameIn >= 1) position += marker.frameIn;
    // The sum is made in 64 bits and clamped before the cast, so a start near the 32-bit limit
    // stays at the limit instead of wrapping to a negative position.
    position = std::clamp<std::int64_t>(position, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max());
    return timecodeText(static_cast<std::int32_t>(position), fps, drop);
}

namespace {

// TABs, LFs and CRs each become one space, appended as they go.
void appendOneLine(std::string& out, std::string_view text) {
    // The replacement begins where the new text does. Starting at 0 would also turn the tabs
    // already written between fields into spaces.
    const std::size_t from = out.size();
    out.append(text);
    for (std::size_t i = from; i < out.size(); ++i)
        if (out[i] == '\t' || out[i] == '\n' || out[i] == '\r') out[i] = ' ';
}

// Eight fields with seven tabs between them. An empty comment or name still keeps its tabs, so
// later fields do not move to another column. Free text goes through appendOneLine, because a tab
// or line break inside it would split the field or the line.
void appendTextLine(std::string& out, const Marker& marker, int fps, std::int32_t startFrames, bool drop,
                    std::string_view defaultUser) {
    const std::string basic = basicColor(marker);
    appendOneLine(out, user(marker, defaultUser));
    out += '\t';
    out += markerTimecode(marker, fps, startFrames, drop);
    out += '\t';
    appendOneLine(out, track(marker));
    out += '\t';
    appendOneLine(out, basic);
    out += '\t';
    appendOneLine(out, marker.comment);
    out += '\t';
    out += std::to_string(duration(marker));
    out += '\t';
    appendOneLine(out, marker.name);
    out += '\t';
    // Falls back to the basic colour, whereas propsOf falls back to Red for the same gap.
    appendOneLine(out, marker.colorExtended.empty() ? basic : marker.colorExtended);
}

}  // namespace

// The line comes without a line break; renderAvidText adds one after each marker, the last
// included.
std::string renderTextLine(const Marker& marker, int fps, std::int32_t startFrames, bool drop,
                           std::string_view defaultUser) {
    std::string line;
    appendTextLine(line, marker, fps, startFrames, drop, defaultUser);
    return line;
}

std::string renderAvidText(const Context& context, std::string_view defaultUser) {
    std::string text;
    // A line is a timecode and a few short words; the guess only spares the
    // regrowth of the text.
    text.reserve(context.markers.size() * 96);
    for (const Marker& marker : context.markers) {
        appendTextLine(text, marker, context.fps, context.startFrames, context.drop, defaultUser);
        text += '\n';
    }
    return text;
}

std::string formatExportDate(const ExportDate& date) {
    std::string year = platform::formatTime(date.time, "%Y", date.zone);
    // The year can come back with fewer than four digits, so it is padded by hand: 987 becomes
    // 0987.
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
    return platform::formatTime(date.time, "%m//%d//", date.zone) + year;
}

std::string formatExportTime(const ExportDate& date) {
    return platform::formatTime(date.time, "%H:%M", date.zone);
}

namespace {

// What every marker of one export shares: the export instant's texts, made
// once rather than per marker.
struct ExportStamp {
    // The same instant everywhere, but seconds is independent of the zone while date and time are
    // texts in the export's zone.
    std::string seconds;
    std::string date;
    std::string time;

    explicit ExportStamp(const ExportDate& when)
        : seconds(std::to_string(epochSeconds(when))), date(formatExportDate(when)), time(formatExportTime(when)) {}
};

// The order of this list is the order in the XML. Kind 1 marks a number and kind 2 a text, though
// the value is held as text in both cases.
std::vector<Prop> propsOf(const Marker& marker, int fps, std::int32_t startFrames, bool drop, const ExportStamp& stamp,
                          std::string_view defaultUser, const MarkerIdMaker& makeMarkerId) {
    std::string id = platform::trimWhitespace(marker.id);
    // A new id is requested just for a marker whose own is blank, so a maker that counts does not
    // advance for the others.
    if (id.empty()) id = makeMarkerId();
    const std::string extended = marker.colorExtended.empty() ? std::string("Red") : marker.colorExtended;
    // The marker's own date and time are kept as text when present, but both LONG dates take the
    // export instant regardless.
    return {
        {"_ATN_CRM_ID", 2, std::move(id)},
        {"_ATN_CRM_LONG_CREATE_DATE", 1, stamp.seconds},
        {"_ATN_CRM_USER", 2, user(marker, defaultUser)},
        {"_ATN_CRM_DATE", 2, trimmed(marker.date).value_or(stamp.date)},
        {"_ATN_CRM_TIME", 2, trimmed(marker.time).value_or(stamp.time)},
        {"_ATN_CRM_COLOR_EXTENDED", 2, extended},
        {"_ATN_CRM_COLOR", 2, basicColor(marker)},
        {"_ATN_CRM_COM", 2, marker.comment},
        {"_ATN_CRM_MARKNAME", 2, marker.name},
        {"_ATN_CRM_LONG_MOD_DATE", 1, stamp.seconds},
        {"_ATN_CRM_TC", 2, markerTimecode(marker, fps, startFrames, drop)},
        {"_ATN_CRM_TRK", 2, track(marker)},
        {"_ATN_CRM_LENGTH", 1, std::to_string(duration(marker))},
    };
}

// Valid UTF-8 whose characters XML allows and that needs no escape: the
// common case, copied as it is.
bool isPlainXMLText(std::string_view value) {
    for (const char ch : value) {
        const auto byte = static_cast<unsigned char>(ch);
        // Any byte from 0x80 up takes the slow path, even in valid text, because this test does
        // not check sequences.
        if (byte >= 0x80 || (byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D) || byte == '&' ||
            byte == '<' || byte == '>' || byte == '"' || byte == '\'')
            return false;
    }
    return true;
}

// Takes raw text: a value that is already escaped would be escaped again, &amp; turning into
// &amp;amp;.
void appendEscapedXMLValue(std::string& out, std::string_view value) {
    if (isPlainXMLText(value)) {
        out.append(value);
        return;
    }
    // Must come before the loop, which trusts each lead byte and reads the bytes after it without
    // a bounds check.
    const std::string valid = platform::sanitizeUtf8(value);
    std::size_t i = 0;
    while (i < valid.size()) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        // Sequence length of valid UTF-8 from its lead byte.
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // A four-byte sequence is not decoded. Its c stays the lead byte, 0xF0 or more, which
        // passes the character test, matches no escape and is copied whole. For é, C3 A9 gives (3
        // << 6) | 0x29 = 0xE9.
        char32_t c = byte;
        if (length == 2) {
            c = ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(valid[i + 1]) & 0x3Fu);
        } else if (length == 3) {
            c = ((byte & 0x0Fu) << 12) | ((static_cast<unsigned char>(valid[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(valid[i + 2]) & 0x3Fu);
        }
        if (!isXMLCharacter(c)) {
            // These bytes are U+FFFD. A control character such as 0x01, or U+FFFE, is replaced
            // rather than dropped, so the loss stays visible.
            out += "\xEF\xBF\xBD";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '\'') {
            out += "&apos;";
        } else {
            out.append(valid, i, length);
        }
        i += length;
    }
}

void appendListElem(std::string& out, const Prop& prop) {
    out +=
        "        <ListElem>\n"
        "          <AvProp id=\"ATTR\" name=\"OMFI:ATTB:Kind\" type=\"int32\">";
    out += std::to_string(prop.kind);
    out +=
        "</AvProp>\n"
        "          <AvProp id=\"ATTR\" name=\"OMFI:ATTB:Name\" type=\"string\">";
    // The name is written without escaping, unlike the value, so it must hold no markup; those
    // from propsOf are plain constants.
    out += prop.name;
    out += "</AvProp>\n";
    // Kind 1 selects the integer attribute and any other kind the string one, so this has to agree
    // with the Kind number written above.
    out += prop.kind == 1 ? "          <AvProp id=\"ATTR\" name=\"OMFI:ATTB:IntAttribute\" type=\"int32\">"
                          : "          <AvProp id=\"ATTR\" name=\"OMFI:ATTB:StringAttribute\" type=\"string\">";
    appendEscapedXMLValue(out, prop.value);
    out +=
        "</AvProp>\n"
        "        </ListElem>";
}

void appendAvClass(std::string& out, const Marker& marker, int fps, std::int32_t startFrames, bool drop,
                   const ExportStamp& stamp, std::string_view defaultUser, const MarkerIdMaker& makeMarkerId) {
    const std::vector<Prop> props = propsOf(marker, fps, startFrames, drop, stamp, defaultUser, makeMarkerId);
    out +=
        "    <AvClass id=\"ATTR\">\n"
        "      <AvProp id=\"ATTR\" name=\"__OMFI:ATTR:NumItems\" type=\"int32\">";
    // Counts the real attributes, 13 from propsOf. The empty ListElem that closes the list is not
    // included.
    out += std::to_string(props.size());
    out +=
        "</AvProp>\n"
        "      <List id=\"OMFI:ATTR:AttrRefs\">\n";
    for (const Prop& prop : props) {
        appendListElem(out, prop);
        out += '\n';
    }
    out +=
        "        <ListElem/>\n"
        "      </List>\n"
        "    </AvClass>";
}

// Bytes of one marker's block beyond its texts, rounded up: 13 attributes of five
// fixed lines each.
constexpr std::size_t kAvClassBytes = 4200;

}  // namespace

// Makes a stamp for this one call. It lives until propsOf has returned, and the result keeps its
// own copies of the texts.
std::vector<Prop> makeProps(const Marker& marker, int fps, std::int32_t startFrames, bool drop, const ExportDate& date,
                            std::string_view defaultUser, const MarkerIdMaker& makeMarkerId) {
    return propsOf(marker, fps, startFrames, drop, ExportStamp(date), defaultUser, makeMarkerId);
}

std::string escapeXMLValue(std::string_view value) {
    std::string out;
    // Room for a value without escapes; each escape makes the text longer and may cause it to
    // grow.
    out.reserve(value.size());
    appendEscapedXMLValue(out, value);
    return out;
}

std::string renderListElem(const Prop& prop) {
    std::string text;
    appendListElem(text, prop);
    return text;
}

// Formats the date anew on each call, so for many markers renderStreamItemsXML is the cheaper way.
std::string renderAvClass(const Marker& marker, int fps, std::int32_t startFrames, bool drop, const ExportDate& date,
                          std::string_view defaultUser, const MarkerIdMaker& makeMarkerId) {
    std::string text;
    appendAvClass(text, marker, fps, startFrames, drop, ExportStamp(date), defaultUser, makeMarkerId);
    return text;
}

std::string renderStreamItemsXML(const Context& context, const ExportDate& date, std::string_view defaultUser,
                                 const MarkerIdMaker& makeMarkerId) {
    // Just an estimate for the reserve below. Names and comments are the free texts counted here;
    // escapes and longer fields may still make the string grow.
    std::size_t textBytes = 0;
    for (const Marker& marker : context.markers) textBytes += marker.name.size() + marker.comment.size();
    std::string text;
    text.reserve(kHeader.size() + kFileDataStart.size() + kFooter.size() + 128 +
                 context.markers.size() * kAvClassBytes + textBytes);
    text += kHeader;
    text += "<Avid:StreamItems xmlns:Avid=\"";
    text += vendorNamespaceURI;
    text += "\">\n";
    text += kFileDataStart;
    // Without markers the date is never formatted, and the document is still complete with its
    // header, domain entries and footer.
    if (!context.markers.empty()) {
        const ExportStamp stamp(date);
        for (std::size_t i = 0; i < context.markers.size(); ++i) {
            // A block ends without a line break, so one goes between two blocks, and the footer
            // brings the one after the last.
            if (i > 0) text += '\n';
            appendAvClass(text, context.markers[i], context.fps, context.startFrames, context.drop, stamp, defaultUser,
                          makeMarkerId);
        }
    }
    text += kFooter;
    return text;
}

}  // namespace tovrin::otio::AvidMarkerFiles
