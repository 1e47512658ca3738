#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateText.hpp"

// The two marker files Avid editing systems import: the marker text list
// (one TAB-separated line per marker) and StreamItems XML (one attribute list
// per marker). The AVB and AAF marker exports write the same files from the
// same records; they differ only in the user written for a marker without one
// and in the identifier made for a marker without one, which every renderer
// takes as parameters.
namespace tovrin::otio::AvidMarkerFiles {

// One marker of a composition, placed on its timeline.
struct Marker {
    std::int32_t frameIn = 0;  // frames from the composition's first frame
    std::int32_t length = 1;   // frames
    std::string name;
    std::string comment;
    std::string colorExtended;  // any colour word of the source
    std::string colorBasic;     // a basic Avid colour word, or empty
    std::string id;
    std::optional<std::string> user;
    std::optional<std::string> date;
    std::optional<std::string> time;
    std::optional<std::string> trackLabel;  // "V1", "A2", ...

    friend bool operator==(const Marker&, const Marker&) = default;
};

// The markers of one composition and its timecode.
struct Context {
    std::vector<Marker> markers;  // in export order
    int fps = 25;                 // at least 1
    std::int32_t startFrames = 0;
    bool drop = false;
    std::string compositionName;  // not written by the renderers

    friend bool operator==(const Context&, const Context&) = default;
};

// One attribute of a marker's StreamItems block.
struct Prop {
    std::string name;
    int kind = 2;  // 1 integer, 2 text
    std::string value;

    friend bool operator==(const Prop&, const Prop&) = default;
};

// When the XML is written: the instant, and the zone its date and time texts
// are shown in.
struct ExportDate {
    platform::TimePoint time;
    platform::TimeZone zone = platform::TimeZone::local();
};

// Makes the identifier of a marker whose own is blank.
using MarkerIdMaker = std::function<std::string()>;

// The vendor's namespace of the StreamItems root element.
inline constexpr std::string_view vendorNamespaceURI = "http://www.avid.com";

// The marker's timecode: startFrames (plus frameIn when that is 1 or more,
// the sum held at the Int32 bounds) at the context's rate, drop frame counted.
std::string markerTimecode(const Marker& marker, int fps, std::int32_t startFrames, bool drop);

// One line per marker joined by LF, with a final LF when there is a marker;
// no markers give the empty text.
std::string renderAvidText(const Context& context, std::string_view defaultUser);
// user, timecode, track, basic colour, comment, duration, name, extended
// colour, joined by TAB. Every TAB, LF and CR of the text columns becomes a
// space; the bytes are otherwise kept as stored.
std::string renderTextLine(const Marker& marker, int fps, std::int32_t startFrames, bool drop,
                           std::string_view defaultUser);

// The fixed header, the markers' blocks joined by LF, the fixed footer (which
// has no final LF).
std::string renderStreamItemsXML(const Context& context, const ExportDate& date, std::string_view defaultUser,
                                 const MarkerIdMaker& makeMarkerId);
// One AvClass block, lines joined by LF, no final LF.
std::string renderAvClass(const Marker& marker, int fps, std::int32_t startFrames, bool drop, const ExportDate& date,
                          std::string_view defaultUser, const MarkerIdMaker& makeMarkerId);
// The five lines of one attribute, joined by LF.
std::string renderListElem(const Prop& prop);
// The 13 attributes of a marker, in the order Avid lists them.
std::vector<Prop> makeProps(const Marker& marker, int fps, std::int32_t startFrames, bool drop, const ExportDate& date,
                            std::string_view defaultUser, const MarkerIdMaker& makeMarkerId);

// "%02d//%02d//%04d" of month, day and year, and "%02d:%02d" of hour and
// minute, in the date's zone.
std::string formatExportDate(const ExportDate& date);
std::string formatExportTime(const ExportDate& date);

// A value as XML character data: text that is not UTF-8 and every character
// XML 1.0 forbids (controls other than TAB, LF and CR, U+FFFE, U+FFFF) become
// U+FFFD, then "&", "<", ">", '"' and "'" are escaped, in that order. Line
// breaks stay as they are.
std::string escapeXMLValue(std::string_view value);

}  // namespace tovrin::otio::AvidMarkerFiles
