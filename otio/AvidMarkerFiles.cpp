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

std::int32_t duration(const Marker& marker) {
    return std::max<std::int32_t>(marker.length, 1);
}

// The trimmed text, or none when it is absent or blank.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string value = platform::trimWhitespace(*text);
    if (value.empty()) return std::nullopt;
    return value;
}

std::string user(const Marker& marker, std::string_view defaultUser) {
    return trimmed(marker.user).value_or(std::string(defaultUser));
}

std::string track(const Marker& marker) {
    if (auto label = trimmed(marker.trackLabel)) return *label;
    return marker.length <= 1 ? "V1" : "TC1";
}

std::string basicColor(const Marker& marker) {
    return marker.colorBasic.empty() ? MarkerColor::normalizeColorName(marker.colorExtended) : marker.colorBasic;
}

// TABs, then LFs, then CRs each become one space.
std::string oneLine(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\t', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    std::replace(out.begin(), out.end(), '\r', ' ');
    return out;
}

std::int64_t epochSeconds(const ExportDate& date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time.time_since_epoch()).count();
}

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
constexpr std::string_view kFooter = "\n  </Avid:XMLFileData>\n\n</Avid:StreamItems>";

}  // namespace

std::string markerTimecode(const Marker& marker, int fps, std::int32_t startFrames, bool drop) {
    std::int64_t position = startFrames;
    if (marker.frameIn >= 1) position += marker.frameIn;
    position = std::clamp<std::int64_t>(position, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max());
    return timecodeText(static_cast<std::int32_t>(position), fps, drop);
}

std::string renderTextLine(const Marker& marker, int fps, std::int32_t startFrames, bool drop,
                           std::string_view defaultUser) {
    const std::string basic = basicColor(marker);
    std::string line;
    line += oneLine(user(marker, defaultUser));
    line += '\t';
    line += markerTimecode(marker, fps, startFrames, drop);
    line += '\t';
    line += oneLine(track(marker));
    line += '\t';
    line += oneLine(basic);
    line += '\t';
    line += oneLine(marker.comment);
    line += '\t';
    line += std::to_string(duration(marker));
    line += '\t';
    line += oneLine(marker.name);
    line += '\t';
    line += oneLine(marker.colorExtended.empty() ? basic : marker.colorExtended);
    return line;
}

std::string renderAvidText(const Context& context, std::string_view defaultUser) {
    std::string text;
    for (const Marker& marker : context.markers) {
        text += renderTextLine(marker, context.fps, context.startFrames, context.drop, defaultUser);
        text += '\n';
    }
    return text;
}

std::string formatExportDate(const ExportDate& date) {
    std::string year = platform::formatTime(date.time, "%Y", date.zone);
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
    return platform::formatTime(date.time, "%m//%d//", date.zone) + year;
}

std::string formatExportTime(const ExportDate& date) {
    return platform::formatTime(date.time, "%H:%M", date.zone);
}

std::vector<Prop> makeProps(const Marker& marker, int fps, std::int32_t startFrames, bool drop, const ExportDate& date,
                            std::string_view defaultUser, const MarkerIdMaker& makeMarkerId) {
    std::string id = platform::trimWhitespace(marker.id);
    if (id.empty()) id = makeMarkerId();
    const std::string seconds = std::to_string(epochSeconds(date));
    const std::string extended = marker.colorExtended.empty() ? std::string("Red") : marker.colorExtended;
    return {
        {"_ATN_CRM_ID", 2, std::move(id)},
        {"_ATN_CRM_LONG_CREATE_DATE", 1, seconds},
        {"_ATN_CRM_USER", 2, user(marker, defaultUser)},
        {"_ATN_CRM_DATE", 2, trimmed(marker.date).value_or(formatExportDate(date))},
        {"_ATN_CRM_TIME", 2, trimmed(marker.time).value_or(formatExportTime(date))},
        {"_ATN_CRM_COLOR_EXTENDED", 2, extended},
        {"_ATN_CRM_COLOR", 2, basicColor(marker)},
        {"_ATN_CRM_COM", 2, marker.comment},
        {"_ATN_CRM_MARKNAME", 2, marker.name},
        {"_ATN_CRM_LONG_MOD_DATE", 1, seconds},
        {"_ATN_CRM_TC", 2, markerTimecode(marker, fps, startFrames, drop)},
        {"_ATN_CRM_TRK", 2, track(marker)},
        {"_ATN_CRM_LENGTH", 1, std::to_string(duration(marker))},
    };
}

std::string escapeXMLValue(std::string_view value) {
    const std::string valid = platform::sanitizeUtf8(value);
    std::string out;
    out.reserve(valid.size());
    std::size_t i = 0;
    while (i < valid.size()) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        // Sequence length of valid UTF-8 from its lead byte.
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t c = byte;
        if (length == 2) {
            c = ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(valid[i + 1]) & 0x3Fu);
        } else if (length == 3) {
            c = ((byte & 0x0Fu) << 12) | ((static_cast<unsigned char>(valid[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(valid[i + 2]) & 0x3Fu);
        }
        if (!isXMLCharacter(c)) {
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
    return out;
}

std::string renderListElem(const Prop& prop) {
    std::string text = "        <ListElem>\n";
    text += "          <AvProp id=\"ATTR\" name=\"OMFI:ATTB:Kind\" type=\"int32\">" + std::to_string(prop.kind) +
            "</AvProp>\n";
    text += "          <AvProp id=\"ATTR\" name=\"OMFI:ATTB:Name\" type=\"string\">" + prop.name + "</AvProp>\n";
    text += prop.kind == 1 ? "          <AvProp id=\"ATTR\" name=\"OMFI:ATTB:IntAttribute\" type=\"int32\">"
                           : "          <AvProp id=\"ATTR\" name=\"OMFI:ATTB:StringAttribute\" type=\"string\">";
    text += escapeXMLValue(prop.value);
    text += "</AvProp>\n";
    text += "        </ListElem>";
    return text;
}

std::string renderAvClass(const Marker& marker, int fps, std::int32_t startFrames, bool drop, const ExportDate& date,
                          std::string_view defaultUser, const MarkerIdMaker& makeMarkerId) {
    const std::vector<Prop> props = makeProps(marker, fps, startFrames, drop, date, defaultUser, makeMarkerId);
    std::string text = "    <AvClass id=\"ATTR\">\n";
    text += "      <AvProp id=\"ATTR\" name=\"__OMFI:ATTR:NumItems\" type=\"int32\">" + std::to_string(props.size()) +
            "</AvProp>\n";
    text += "      <List id=\"OMFI:ATTR:AttrRefs\">\n";
    for (const Prop& prop : props) {
        text += renderListElem(prop);
        text += '\n';
    }
    text += "        <ListElem/>\n";
    text += "      </List>\n";
    text += "    </AvClass>";
    return text;
}

std::string renderStreamItemsXML(const Context& context, const ExportDate& date, std::string_view defaultUser,
                                 const MarkerIdMaker& makeMarkerId) {
    std::string text(kHeader);
    text += "<Avid:StreamItems xmlns:Avid=\"";
    text += vendorNamespaceURI;
    text += "\">\n";
    text += kFileDataStart;
    for (std::size_t i = 0; i < context.markers.size(); ++i) {
        if (i > 0) text += '\n';
        text += renderAvClass(context.markers[i], context.fps, context.startFrames, context.drop, date, defaultUser,
                              makeMarkerId);
    }
    text += kFooter;
    return text;
}

}  // namespace tovrin::otio::AvidMarkerFiles
