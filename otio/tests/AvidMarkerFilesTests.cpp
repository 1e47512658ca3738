// The marker files as any toolkit writes them: no AVB or AAF code here, only
// the shared records, a default user and an identifier maker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "otio/AvidMarkerFiles.hpp"
#include "otio/MarkerColor.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::otio {
namespace {

using namespace AvidMarkerFiles;

// 7 March 2026 09:05:30 in a zone one hour east of UTC.
ExportDate march7() {
    // Nine o'clock in the zone is eight o'clock UTC, hence hours{8}. The instant is 1772870730
    // seconds after the Unix epoch, the number the golden document expects in both of its LONG
    // date attributes. A change here must therefore be made there too, and in the texts
    // 03//07//2026 and 09:05.
    const auto utc = std::chrono::sys_days{std::chrono::year{2026} / 3 / 7} + std::chrono::hours{8} +
                     std::chrono::minutes{5} + std::chrono::seconds{30};
    // The offset is fixed at 3600 seconds, so the expected dates do not depend on the time zone of
    // the machine that runs the tests.
    return {platform::TimePoint(utc), platform::TimeZone::fixed(3600)};
}

// The line cases below copy this marker and change one or two fields, so a differing column points
// at the field that was changed. It has no track label and a length of 1, which together give the
// track V1.
Marker intro() {
    Marker marker;
    marker.frameIn = 250;
    marker.length = 1;
    marker.name = "Intro";
    marker.comment = "check";
    marker.colorBasic = "Red";
    marker.colorExtended = "Red";
    marker.id = "ID-1";
    marker.user = "ed";
    return marker;
}

// The count is static and lasts for the whole process, so each call gives a text not given before.
// Its numbers depend on which calls came earlier, so an expected text should not contain one.
std::string counterId() {
    static int next = 0;
    return "made-" + std::to_string(++next);
}

// The text of a whole context is checked first, then single lines with one rule in each case.
TEST(AvidMarkerText, LinesAndColumns) {
    Context context;
    context.fps = 25;
    context.startFrames = 90000;
    context.markers = {intro()};
    // The marker's frame is added to the start: 250 + 90000 = 90250 frames, which at 25 are 3610
    // seconds, so 01:00:10:00. Eight columns are parted by tabs, and the line ends with a line
    // feed.
    EXPECT_EQ(renderAvidText(context, "ostrel"), "ed\t01:00:10:00\tV1\tRed\tcheck\t1\tIntro\tRed\n");
    context.markers.clear();
    // Without markers the text is empty; the format has no header that would remain.
    EXPECT_EQ(renderAvidText(context, "ostrel"), "");

    struct Case {
        const char* what;
        Marker marker;
        int fps;
        // Frame number of the first timeline frame, added to the marker's frameIn before the
        // timecode is made.
        std::int32_t start;
        bool drop;
        // The line without its line feed: renderTextLine gives none, and renderAvidText adds it.
        std::string line;
    };
    // The negative frame is raised to 0 before the start is added. If −5 went into the sum, 89995
    // would come out as 00:59:59:20.
    Marker atZero = intro();
    atZero.frameIn = -5;
    // Used twice. From start 0, frame 30 is one second. From start 107862 the sum is 107892;
    // drop-frame counting skips 2 numbers in 54 of the hour's 60 minutes, and 107892 + 108 =
    // 108000 is exactly one hour at 30.
    Marker drop = intro();
    drop.frameIn = 30;
    // Two rules at once: a marker longer than one frame and without a label goes to TC1 instead of
    // V1, and a user made only of spaces counts as none, so the default user is written.
    Marker long5 = intro();
    long5.length = 5;
    long5.user = "  ";
    // A label of the marker's own is used once its outer spaces are trimmed. The length 0 is
    // written as 1, the least the column shows here.
    Marker labelled = intro();
    labelled.trackLabel = " A2 ";
    labelled.length = 0;
    // A tab or line break inside a field would split the column or the line. Each such character
    // is replaced by one space, so "\r\n" leaves two spaces between b and c.
    Marker broken = intro();
    broken.comment = "a\tb\r\nc";
    broken.name = "n\tm";
    // Only the basic colour column is mapped, from Gold to Yellow; the last column keeps the
    // extended name as it was.
    Marker gold = intro();
    gold.colorBasic = "";
    gold.colorExtended = "Gold";
    Marker noColour = intro();
    noColour.colorBasic = "";
    noColour.colorExtended = "";
    // The highest Int32 frame plus a start of 100 would overflow, so the sum stays at 2147483647.
    // At 25 that is 85899345 seconds and 22 frames: 23860 hours, 55 minutes and 45 seconds, with
    // the hours not wrapped at 24.
    Marker huge = intro();
    huge.frameIn = 2147483647;
    const Case cases[] = {
        {"frame 0 or below sits at the start", atZero, 25, 90000, false,
         "ed\t01:00:00:00\tV1\tRed\tcheck\t1\tIntro\tRed"},
        {"drop frame at 30", drop, 30, 0, true, "ed\t00:00:01;00\tV1\tRed\tcheck\t1\tIntro\tRed"},
        {"drop frame counts dropped labels", drop, 30, 107862, true, "ed\t01:00:00;00\tV1\tRed\tcheck\t1\tIntro\tRed"},
        {"blank user and long marker", long5, 25, 0, false, "ostrel\t00:00:10:00\tTC1\tRed\tcheck\t5\tIntro\tRed"},
        {"track label trimmed", labelled, 25, 0, false, "ed\t00:00:10:00\tA2\tRed\tcheck\t1\tIntro\tRed"},
        {"breaks become spaces", broken, 25, 0, false, "ed\t00:00:10:00\tV1\tRed\ta b  c\t1\tn m\tRed"},
        {"basic colour from the extended one", gold, 25, 0, false,
         "ed\t00:00:10:00\tV1\tYellow\tcheck\t1\tIntro\tGold"},
        {"no colour at all", noColour, 25, 0, false, "ed\t00:00:10:00\tV1\tRed\tcheck\t1\tIntro\tRed"},
        {"the sum is held at the Int32 bound", huge, 25, 100, false,
         "ed\t23860:55:45:22\tV1\tRed\tcheck\t1\tIntro\tRed"},
    };
    for (const Case& c : cases) EXPECT_EQ(renderTextLine(c.marker, c.fps, c.start, c.drop, "ostrel"), c.line) << c.what;
}

// The first marker's block is compared letter by letter with a golden text. The second marker
// holds the awkward values, which are looked up in its properties and in its own block.
TEST(AvidMarkerXML, GoldenDocument) {
    Context context;
    context.fps = 25;
    context.startFrames = 90000;
    Marker second = intro();
    // A blank id counts as missing, so the id maker is asked for one; intro() keeps its ID-1 in
    // the same document.
    second.id = " ";
    second.user.reset();
    second.name = "A&B <\"x\"> 'y' &amp;";
    // Holds a control character, U+FFFF as three bytes and a byte that is not UTF-8. Each of the
    // three becomes one U+FFFD, while the line feed is kept.
    second.comment = "line\nbreak\x01\xEF\xBF\xBF\xFF";
    second.date = "01//02//2003";
    second.length = 3;
    context.markers = {intro(), second};
    // The text ends after the first AvClass because it is matched with starts_with; the second
    // marker's block follows it. Being a raw string, its indentation and line breaks are part of
    // the check. NumItems is 13 although the list has a fourteenth, empty ListElem at its end,
    // which is not counted.
    const std::string expected = R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<!DOCTYPE Avid:StreamItems SYSTEM "AvidSettingsFile.dtd">
<Avid:StreamItems xmlns:Avid="http://www.avid.com">

  <Avid:XMLFileData>
    <AvProp name="DomainMagic" type="string">Domain</AvProp>
    <AvProp name="DomainKey" type="char4">1480739396x</AvProp>
    <AvClass id="ATTR">
      <AvProp id="ATTR" name="__OMFI:ATTR:NumItems" type="int32">13</AvProp>
      <List id="OMFI:ATTR:AttrRefs">
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">2</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_ID</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:StringAttribute" type="string">ID-1</AvProp>
        </ListElem>
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">1</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_LONG_CREATE_DATE</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:IntAttribute" type="int32">1772870730</AvProp>
        </ListElem>
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">2</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_USER</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:StringAttribute" type="string">ed</AvProp>
        </ListElem>
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">2</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_DATE</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:StringAttribute" type="string">03//07//2026</AvProp>
        </ListElem>
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">2</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_TIME</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:StringAttribute" type="string">09:05</AvProp>
        </ListElem>
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">2</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_COLOR_EXTENDED</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:StringAttribute" type="string">Red</AvProp>
        </ListElem>
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">2</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_COLOR</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:StringAttribute" type="string">Red</AvProp>
        </ListElem>
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">2</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_COM</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:StringAttribute" type="string">check</AvProp>
        </ListElem>
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">2</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_MARKNAME</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:StringAttribute" type="string">Intro</AvProp>
        </ListElem>
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">1</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_LONG_MOD_DATE</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:IntAttribute" type="int32">1772870730</AvProp>
        </ListElem>
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">2</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_TC</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:StringAttribute" type="string">01:00:10:00</AvProp>
        </ListElem>
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">2</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_TRK</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:StringAttribute" type="string">V1</AvProp>
        </ListElem>
        <ListElem>
          <AvProp id="ATTR" name="OMFI:ATTB:Kind" type="int32">1</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:Name" type="string">_ATN_CRM_LENGTH</AvProp>
          <AvProp id="ATTR" name="OMFI:ATTB:IntAttribute" type="int32">1</AvProp>
        </ListElem>
        <ListElem/>
      </List>
    </AvClass>
)";
    const std::string xml = renderStreamItemsXML(context, march7(), "ostrel", [] { return std::string("NEW-ID"); });
    ASSERT_TRUE(xml.starts_with(expected)) << xml;
    EXPECT_TRUE(xml.ends_with("    </AvClass>\n  </Avid:XMLFileData>\n\n</Avid:StreamItems>"));

    const std::vector<Prop> props =
        makeProps(second, 25, 90000, false, march7(), "ostrel", [] { return std::string("NEW-ID"); });
    // The properties are read by index below, so a wrong count must stop the test here. The order
    // is part of the format too: it is the order of the list elements in the golden text.
    ASSERT_EQ(props.size(), 13u);
    EXPECT_EQ(props[0], (Prop{"_ATN_CRM_ID", 2, "NEW-ID"}));
    EXPECT_EQ(props[2], (Prop{"_ATN_CRM_USER", 2, "ostrel"}));
    EXPECT_EQ(props[3], (Prop{"_ATN_CRM_DATE", 2, "01//02//2003"}));
    EXPECT_EQ(props[11], (Prop{"_ATN_CRM_TRK", 2, "TC1"}));
    // The value is carried as text even for kind 1, the kind written as an int32 attribute.
    EXPECT_EQ(props[12], (Prop{"_ATN_CRM_LENGTH", 1, "3"}));
    const std::string block =
        renderAvClass(second, 25, 90000, false, march7(), "ostrel", [] { return std::string("X"); });
    // The "&amp;" already in the name is escaped again to "&amp;amp;", so that a reader of the XML
    // gets back the very text of the marker.
    EXPECT_NE(block.find("A&amp;B &lt;&quot;x&quot;&gt; &apos;y&apos; &amp;amp;"), std::string::npos);
    // The line break stays; the control, U+FFFF and the stray byte do not.
    EXPECT_NE(block.find("line\nbreak\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD</AvProp>"), std::string::npos) << block;

    // The length 7 is needed because the text holds a NUL, which would otherwise end it. The
    // expected literal is split since "\xBD" followed by b would be read as one longer hex escape.
    // Tab and carriage return stay.
    EXPECT_EQ(escapeXMLValue(std::string("a\0b\tc\rd", 7)),
              "a\xEF\xBF\xBD"
              "b\tc\rd");

    // Well-formed by xmllint, where it is installed.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    testing::TempDir dir;
    const auto path = dir.path() / "markers.xml";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // xmllint opens the file.
    std::ofstream(path, std::ios::binary) << xml;
    EXPECT_EQ(std::system(("xmllint --noout --nonet '" + path.string() + "'").c_str()), 0);
}

// With no markers the place between header and footer leaves just one blank line, and the id maker
// has nothing to supply.
TEST(AvidMarkerXML, NoMarkersIsHeaderAndFooter) {
    const std::string xml = renderStreamItemsXML({}, march7(), "kelmar", counterId);
    EXPECT_TRUE(xml.ends_with("1480739396x</AvProp>\n\n  </Avid:XMLFileData>\n\n</Avid:StreamItems>")) << xml;
    EXPECT_EQ(formatExportDate(march7()), "03//07//2026");
    EXPECT_EQ(formatExportTime(march7()), "09:05");
}

// Known names are matched in any case and mapped to an Avid colour; an empty name gives Red. An
// unknown name gets a capital first letter and small letters after it, beyond ASCII too. Spaces
// are not trimmed, so " red" is unknown and comes back unchanged.
TEST(MarkerColorNames, NormalizeColorName) {
    const std::pair<const char*, const char*> cases[] = {
        {"PINK", "Magenta"}, {"Orange", "Red"}, {"turquoise", "Turquoise"}, {"light BLUE", "Light blue"},
        {"", "Red"},         {" red", " red"},  {"Gold", "Yellow"},         {"grey", "Black"},
        {"Violet", "Blue"},  {"denim", "Cyan"}, {"white", "White"},         {"éCLAIR", "Éclair"},
    };
    for (const auto& [input, result] : cases) EXPECT_EQ(MarkerColor::normalizeColorName(input), result) << input;
}

// The scale is chosen for the three levels together: if none is above 255 they are read as 8-bit.
// That is why 255, 255, 255 is White while 256, 255, 255, almost nothing out of 65535, is Black.
// Levels outside both scales still give a colour.
TEST(MarkerColorNames, NearestAvidColor) {
    const struct {
        std::int64_t red, green, blue;
        const char* color;
    } cases[] = {
        // The levels Media Composer stores with its colours.
        {41471, 12134, 6564, "Red"},
        {13107, 52428, 13107, "Green"},
        {13107, 13107, 52428, "Blue"},
        {13107, 52428, 52428, "Cyan"},
        {52428, 13107, 52428, "Magenta"},
        {58981, 58981, 6553, "Yellow"},
        {0, 0, 0, "Black"},
        {65535, 65535, 65535, "White"},
        // 8-bit levels, as DaVinci Resolve writes them.
        {0xe1, 0x24, 0x01, "Red"},
        {0x90, 0x13, 0xfe, "Magenta"},
        {255, 255, 255, "White"},
        {200, 200, 50, "Yellow"},
        // One level above 255 puts all three on the 16-bit scale.
        {256, 255, 255, "Black"},
        {70000, -5, -5, "Red"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarkerColor::nearestAvidColor(c.red, c.green, c.blue), c.color)
            << c.red << " " << c.green << " " << c.blue;
    }
}

}  // namespace
}  // namespace tovrin::otio
