// The Avid marker files of an AAF composition: the context built from the
// companion timeline, and the text list and StreamItems XML it renders to.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "aaf/AAFError.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "aaf/exports/AAFOTIOExport.hpp"
#include "aaf/tests/CompanionFixture.hpp"
#include "platform/Unicode.hpp"
#include "testing/Bytes.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

using companiontest::Composition;
using companiontest::countingRandom;
using companiontest::expectGolden;

// 2024-03-05 14:07:00 UTC.
const platform::Clock fixedClock = [] { return platform::TimePoint(std::chrono::seconds(1709647620)); };
// The offset is given in seconds: fixed(3600) further down turns 14:07 into 15:07.
const platform::TimeZone utc = platform::TimeZone::fixed(0);

// Whether xmllint finds the text well-formed; skips where it is missing.
::testing::AssertionResult wellFormedXML(const std::string& xml) {
    // Reports success instead of skipping the test, so the caller's remaining checks still run.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return ::testing::AssertionSuccess();
    tovrin::testing::TempDir dir;
    const std::filesystem::path path = dir.path() / "markers.xml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it. Binary mode keeps line breaks as they are.
    std::ofstream(path, std::ios::binary) << xml;
    if (std::system(("xmllint --noout --nonet '" + path.string() + "' 2>/dev/null").c_str()) == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "xmllint refuses:\n" << xml;
}

// A V1 of two clips at 25 with a one-hour timecode, markers of every kind
// of value, and a caption.
struct MarkerComposition : Composition {
    // The markers go in as 10, 0 and -5, out of order on purpose for the checks, since the context
    // lists them by frame. The timecode start of 90000 is one hour at 25 frames a second.
    MarkerComposition() : Composition("Reel 1") {
        const std::string sequence = sequenceTrack();
        clip(sequence, 40, 0, "file:///Volumes/Media/a.mov");
        caption(sequence, 12, "a caption");
        timecode(90000, {0});
        marker(10, {{"_ATN_CRM_COM", "tab\there <b> & \"q\" 'a'"},
                    {"_ATN_CRM_COLOR", "Red"},
                    {"_ATN_CRM_USER", "editor"},
                    {"_ATN_CRM_DATE", "01/02/2024"},
                    {"_ATN_CRM_TIME", "09:15"},
                    {"_ATN_CRM_ID", "ID-10"},
                    {"_ATN_CRM_LENGTH", "4"}});
        marker(0, {});  // no name, comment, colour, user or id
        marker(-5, {{"_ATN_CRM_COM", "line\nbreak\rhere"}, {"_ATN_CRM_COLOR", "pink"}, {"_ATN_CRM_LENGTH", "0"}});
    }
    // Asks for track 0 as given; true as the last argument would look for a video track instead.
    AAFAvidMarkerExport::Context context() const { return AAFAvidMarkerExport::makeContext(b.doc(), path, 0, false); }
};

TEST(AvidMarkerExport, Context) {
    MarkerComposition c;
    const auto context = c.context();
    EXPECT_EQ(context.fps, 25);
    EXPECT_EQ(context.startFrames, 90000);
    EXPECT_FALSE(context.drop);
    EXPECT_EQ(context.compositionName, "Reel 1");
    ASSERT_EQ(context.markers.size(), 3u) << "the caption is left out";

    // In frame order the markers are -5, 0 and 10, so index 1 is the one without attributes and
    // shows the defaults.
    const AAFCompositionMarker& bare = context.markers[1];
    EXPECT_EQ(bare.frameIn, 0);
    EXPECT_EQ(bare.name, "Marker");
    EXPECT_EQ(bare.colorExtended, "Blue");
    EXPECT_EQ(bare.colorBasic, "Blue");
    EXPECT_EQ(bare.trackLabel, "V1");
    // The missing user stays absent in the context; the name "ostrel" comes in when the text is
    // rendered.
    EXPECT_EQ(bare.user, std::nullopt);

    const AAFCompositionMarker& full = context.markers[2];
    EXPECT_EQ(full.frameIn, 10);
    EXPECT_EQ(full.length, 4);
    EXPECT_EQ(full.name, full.comment) << "the comment names a marker without a name";
    EXPECT_EQ(full.id, "ID-10");
    EXPECT_EQ(full.user, "editor") << "as the file records it";
    EXPECT_EQ(full.date, "01/02/2024");
    EXPECT_EQ(full.time, "09:15");

    // A recorded length of 0 is raised to 1. The colour "pink" is kept as the extended colour,
    // while the basic one becomes Magenta; the text line carries both.
    EXPECT_EQ(context.markers[0].length, 1);
    EXPECT_EQ(context.markers[0].colorBasic, "Magenta");

    const std::string text = AAFAvidMarkerExport::renderAvidText(context);
    // Reads from "editor" to the end of the text, so this line must also be the last one. Frame 10
    // on top of 90000 gives 01:00:00:10. The tab in the comment becomes a space, because tabs
    // separate the fields.
    EXPECT_EQ(text.substr(text.find("editor")),
              "editor\t01:00:00:10\tV1\tRed\ttab here <b> & \"q\" 'a'\t4\t"
              "tab here <b> & \"q\" 'a'\tRed\n");
    // Frame -5 would fall at 00:59:59:20, but a marker before the start is shown at the start
    // itself. Line feed and carriage return each become one space, keeping the marker on one line.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "ostrel\t01:00:00:00\tV1\tMagenta\tline break here\t1\t"
              "line break here\tpink");
}

TEST(AvidMarkerExport, GoldenFiles) {
    MarkerComposition c;
    const auto context = c.context();
    expectGolden("aaf_markers.txt", AAFAvidMarkerExport::renderAvidText(context));
    // Fixed clock, fixed zone and counted random numbers make dates and identifiers the same on
    // every run, which the golden file needs.
    const std::string xml = AAFAvidMarkerExport::renderStreamItemsXML(context, fixedClock, utc, countingRandom(7));
    expectGolden("aaf_markers.xml", xml);
    EXPECT_TRUE(wellFormedXML(xml));
    EXPECT_NE(xml.find("line\nbreak"), std::string::npos) << "line breaks stay in the XML";
    EXPECT_NE(xml.find("&lt;b&gt; &amp; &quot;q&quot; &apos;a&apos;"), std::string::npos);
}

TEST(AvidMarkerExport, ExportDateAndIdentifiers) {
    AAFCompositionMarker marker;
    marker.colorExtended = "Green";
    const otio::AvidMarkerFiles::ExportDate date{fixedClock(), utc};
    const auto first = AAFAvidMarkerExport::makeProps(marker, 25, 0, false, date, platform::systemRandom());
    const auto second = AAFAvidMarkerExport::makeProps(marker, 25, 0, false, date, platform::systemRandom());
    ASSERT_EQ(first.size(), 13u);
    EXPECT_EQ(first[0].name, "_ATN_CRM_ID");
    // The marker has no id of its own, so makeProps draws a UUID from the random source.
    EXPECT_TRUE(platform::Uuid::parse(first[0].value));
    EXPECT_EQ(first[0].value, platform::toUpper(first[0].value)) << "upper-case UUID text";
    EXPECT_NE(first[0].value, second[0].value) << "a fresh one each time";
    // The clock's time as seconds since 1970, independent of the zone.
    EXPECT_EQ(first[1].value, "1709647620");
    EXPECT_EQ(first[2].value, "ostrel");
    // Month first, with every slash doubled in this value.
    EXPECT_EQ(first[3].value, "03//05//2024");
    EXPECT_EQ(first[4].value, "14:07");
    EXPECT_EQ(AAFAvidMarkerExport::formatExportTime({fixedClock(), platform::TimeZone::fixed(3600)}), "15:07");
}

TEST(AvidMarkerExport, Timecodes) {
    struct Case {
        std::int32_t frameIn, start;
        int fps;
        bool drop;
        std::string text;
    };
    // At 30 drop-frame, an hour is 3600 * 30 = 108000 frames less two for each of 54 minutes,
    // which makes 107892. Frame -4 counts as 0. Hours grow past two digits: 360000 frames at rate
    // 1 are 100 hours. In the last row the sum of start and frame exceeds the int32 range and is
    // held at its maximum instead of wrapping to a negative number.
    const std::vector<Case> cases{
        {10, 90000, 25, false, "01:00:00:10"},
        {10, 90000, 25, true, "01:00:00;10"},  // no frames are dropped at 25
        {0, 107892, 30, true, "01:00:00;00"},
        {-4, 107892, 30, true, "01:00:00;00"},
        {0, 360000, 1, false, "100:00:00:00"},
        {2147483647, 2147483647, 25, false, AAFOTIOExport::formatTimecode(2147483647, 25, false)},
    };
    for (const Case& test : cases) {
        AAFCompositionMarker marker;
        marker.frameIn = test.frameIn;
        const std::string line = AAFAvidMarkerExport::renderTextLine(marker, test.fps, test.start, test.drop);
        // The timecode is the second field, so the comparison starts after the first tab.
        EXPECT_EQ(line.substr(line.find('\t') + 1, test.text.size()), test.text);
    }
    // A negative count formats as zero, and a rate of 0 is treated as 1, so 7 frames read as 7
    // seconds.
    EXPECT_EQ(AAFOTIOExport::formatTimecode(-5, 30, false), "00:00:00:00");
    EXPECT_EQ(AAFOTIOExport::formatTimecode(7, 0, false), "00:00:07:00");
}

TEST(AvidMarkerExport, CaptionsOnlyGiveEmptyFiles) {
    Composition c;
    c.caption(c.sequenceTrack(), 12, "only a caption");
    const auto context = AAFAvidMarkerExport::makeContext(c.b.doc(), c.path, 0, false);
    EXPECT_TRUE(context.markers.empty());
    EXPECT_EQ(AAFAvidMarkerExport::renderAvidText(context), "");
    const std::string xml = AAFAvidMarkerExport::renderStreamItemsXML(context, fixedClock, utc);
    // The 21 is the length of the searched text, so the comparison starts right behind the last
    // header property and shows that no marker element follows.
    EXPECT_EQ(xml.substr(xml.find("1480739396x</AvProp>\n") + 21), "\n  </Avid:XMLFileData>\n\n</Avid:StreamItems>");
}

TEST(AvidMarkerExport, TrackChoice) {
    const std::vector<mobgraph::TrackChoice> tracks{{0, "", "", "A1", "Audio", 1}, {1, "", "", "V1", "Video", 1}};
    EXPECT_EQ(AAFAvidMarkerExport::pickVideoTrack(0, true, tracks), 1);
    EXPECT_EQ(AAFAvidMarkerExport::pickVideoTrack(0, false, tracks), 0);
    // With no video track to find, the result is 0 even though 5 was asked for.
    EXPECT_EQ(AAFAvidMarkerExport::pickVideoTrack(5, true, {}), 0);
    EXPECT_EQ(AAFAvidMarkerExport::pickVideoTrack(5, true, {tracks[0]}), 0);

    Composition c;
    // The sound track is added first and so gets index 0. Asking for index 0 gives V1 when video
    // is preferred and A1 when it isn't.
    c.clip(c.sequenceTrack(25, 1, AAFClassIDs::soundDataDef), 10, 0, "file:///a.wav");
    c.clip(c.sequenceTrack(), 10, 0, "file:///v.mov");
    c.marker(3, {});
    EXPECT_EQ(AAFAvidMarkerExport::makeContext(c.b.doc(), c.path, 0, true).markers.at(0).trackLabel, "V1");
    EXPECT_EQ(AAFAvidMarkerExport::makeContext(c.b.doc(), c.path, 0, false).markers.at(0).trackLabel, "A1");
}

TEST(AvidMarkerExport, Failures) {
    Composition c;
    EXPECT_THROW(AAFAvidMarkerExport::makeContext(c.b.doc(), "/none", 0, false), AAFError);
    // Caught by hand, since the message is checked as well as the type. The composition exists
    // here but has no tracks.
    try {
        AAFAvidMarkerExport::makeContext(c.b.doc(), c.path, 0, false);
        ADD_FAILURE();
    } catch (const AAFError& error) {
        EXPECT_EQ(std::string(error.what()), "No picture or sound tracks in this composition");
    }
}

TEST(AvidMarkerExport, HostileTextsStayWellFormed) {
    Composition c;
    c.clip(c.sequenceTrack(), 10, 0, "file:///v.mov");
    // Start and marker frame both sit at the int32 maximum, so adding them in 32 bits would
    // overflow.
    c.timecode(2147483647, {});
    // The explicit length is needed because the text holds a NUL, where a C string would end; 17
    // also counts the literal's closing NUL. U+FFFF and the control characters below are not
    // allowed in XML 1.0 even as escapes, so they can't pass into the output.
    c.marker(2147483647, {{"_ATN_CRM_COM", std::string_view("\xEF\xBF\xBF and nul\0 end", 17)},
                          {"_ATN_CRM_MARKNAME", "bell \x07"},
                          {"_ATN_CRM_COLOR", "\x01"}});
    const auto context = AAFAvidMarkerExport::makeContext(c.b.doc(), c.path, 0, false);
    ASSERT_EQ(context.markers.size(), 1u);
    const std::string xml = AAFAvidMarkerExport::renderStreamItemsXML(context, fixedClock, utc, countingRandom());
    EXPECT_TRUE(wellFormedXML(xml));
    // The length of 1 matters: a plain "\0" would be an empty search text, which is found in any
    // string.
    EXPECT_EQ(xml.find(std::string_view("\0", 1)), std::string::npos);
    const std::string text = AAFAvidMarkerExport::renderAvidText(context);
    // One marker makes one line of eight fields, hence seven tabs; one more would mean that a text
    // had split a field.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 7);
}

}  // namespace
}  // namespace tovrin::aaf
