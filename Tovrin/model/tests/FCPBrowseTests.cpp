// The xmeml browser's model: rows, crumbs, titles, property rows and the
// moves between levels, over small documents the tests write.
#include <gtest/gtest.h>

#include <deque>

#include "Tovrin/model/FCPBrowse.hpp"
#include "Tovrin/model/FCPPathBrowser.hpp"
#include "Tovrin/model/PathLevelModel.hpp"
#include "Tovrin/model/PathPropertiesModel.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"
#include "xmeml/FCPError.hpp"
#include "xmeml/Prellow.hpp"

namespace tovrin {

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// PathBrowserRow itself; from the test namespace it would not be found when a vector of rows is
// printed. The trailing ">" stands for hasChildren, so two rows that differ only in that flag
// still print differently.
void PrintTo(const PathBrowserRow& row, std::ostream* os) {
    *os << "{" << row.path << " | " << row.title << " | " << row.subtitle << (row.hasChildren ? " | >}" : "}");
}

void PrintTo(const PathCrumb& crumb, std::ostream* os) {
    *os << "{" << crumb.title << " @ " << crumb.path << "}";
}

}  // namespace tovrin

namespace tovrin::test {

namespace {

using Rows = std::vector<PathBrowserRow>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The `version` argument is the whole attribute with its leading space, not just the number.
// Passing "" therefore drops the attribute altogether, which is how PropertyRows gets its "?"
// version.
std::string document(const std::string& body, const std::string& version = " version=\"5\"") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml" + version + ">" + body + "</xmeml>\n";
}

// An out of -1 means that the marker has no end point, and the property table shows it as an en
// dash. Name and comment go in unescaped, so they must not hold "<" or "&".
std::string marker(const std::string& name, const std::string& comment, int in, int out = -1) {
    return "<marker><name>" + name + "</name><comment>" + comment + "</comment><in>" + std::to_string(in) +
           "</in><out>" + std::to_string(out) + "</out></marker>";
}

// A start or end of -1 writes an edge that a neighbouring transition decides. `inside` is put in
// verbatim before the closing tag, which is where tests add file and marker elements.
std::string clip(const std::string& id, const std::string& name, long long start, long long end, int in = 0,
                 int out = 0, const std::string& inside = "") {
    return "<clipitem id=\"" + id + "\"><name>" + name + "</name><start>" + std::to_string(start) + "</start><end>" +
           std::to_string(end) + "</end><in>" + std::to_string(in) + "</in><out>" + std::to_string(out) + "</out>" +
           inside + "</clipitem>";
}

// Two sequences: "Main" with two markers, three video tracks (three clips,
// one clip, none) and one audio track; "Second" at 29.97 with one marker.
const std::string mainDocument = document(
    "<sequence id=\"seq1\"><name>Main</name><uuid>U-1</uuid><duration>1500</duration>"
    "<rate><timebase>25</timebase></rate>"
    "<timecode><string>01:00:00:00</string><frame>90000</frame></timecode>" +
    marker("", "comment", 120, 130) + marker("Hit", "loud", 200) + "<media><video><track>" +
    clip("c1", "Shot 1", 0, 100, 5, 105,
         "<file id=\"f1\"><pathurl>file:///media/shot1.mov</pathurl></file>" + marker("", "comment", 10, 20) +
             marker("Flash", "bright", 30, 31)) +
    clip("c2", "", 100, 200) + clip("c3", "Late", 2147483647, 2147483647, 0, 0, marker("Edge", "", 1)) +
    "</track><track>" + clip("solo", "Solo", 0, 50) + "</track><track></track></video><audio><track>" +
    clip("a1", "Music", 0, 1500) +
    "</track></audio></media></sequence>"
    "<sequence id=\"seq2\"><name>Second</name><duration>50</duration>"
    "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>" +
    marker("One", "", 3) + "</sequence>");

// A std::string rather than a literal, because the expected texts chain it as "Video" + dot + "3
// clips", and two bare literals cannot be added.
const std::string dot = " \u00B7 ";

// GoogleTest builds a new fixture for each test, so browse state never carries over from one test
// to the next. dir_ is declared before rig_ and so is destroyed after it: the opened file's
// directory outlives the model.
class FCPBrowseTest : public ::testing::Test {
protected:
    // Opens `text` in the model as x.xml.
    void open(const std::string& text, const std::string& name = "Cut 5.xml") {
        // A second open() in one test under the default name overwrites the first file, and the
        // same model then takes the new document from the same path.
        writeText(dir_ / name, text);
        rig_->openFile(dir_ / name);
        // The status message is attached so that a refused document reports the model's own
        // reason. ASSERT_TRUE returns without a value, which is why this helper has to be void.
        ASSERT_TRUE(rig_->fcpDocument()) << rig_->statusMessage().toStdString();
    }
    DocumentModel& m() { return *rig_; }
    // Asks FCPBrowse directly and moves nothing, so the path need not be the level that the model
    // shows.
    Rows rowsAt(const std::string& path) { return FCPBrowse::rows(m().fcpDocument(), path); }
    // The header and rows of the properties pane for a selected path.
    void select(const std::string& path) { m().setFcpSelectionPath(path); }

    tovrin::testing::TempDir dir_;
    ModelRig rig_;
};

}  // namespace

// Rows print their counts without a singular, as in "1 markers" and "1 clips". The header of the
// selected item does tell them apart in places, so the texts here and in TitlesAndSubtitles must
// not be unified by mistake.
TEST_F(FCPBrowseTest, RowsOfEachLevel) {
    open(mainDocument);
    struct Case {
        std::string level;
        Rows rows;
    };
    // An empty name is handled by kind: a marker without one is titled by its place, "Marker
    // @120", while clip c2 keeps an empty row title. hasChildren follows the content: c1 with two
    // markers can be entered and c2 with none cannot, nor can V3 without clips. A timebase of 30
    // with ntsc TRUE is rounded to "30fps" here, though the property table gives 29.970.
    const Case cases[] = {
        {"/",
         {{"/seq1", "Main", "sequence" + dot + "1500f" + dot + "25fps" + dot + "2 markers", true},
          {"/seq2", "Second", "sequence" + dot + "50f" + dot + "30fps" + dot + "1 markers", true}}},
        {"/seq1",
         {{"/seq1/#markers", "Sequence markers", "2", true},
          {"/seq1/V1", "V1", "Video" + dot + "3 clips", true},
          {"/seq1/V2", "V2", "Video" + dot + "1 clips", true},
          {"/seq1/V3", "V3", "Video" + dot + "0 clips", false},
          {"/seq1/A1", "A1", "Audio" + dot + "1 clips", true}}},
        {"/seq1/#markers",
         {{"/seq1/#markers/0", "Marker @120", "in 120" + dot + "comment", false},
          {"/seq1/#markers/1", "Hit", "in 200" + dot + "loud", false}}},
        {"/seq1/V1",
         {{"/seq1/V1/c1", "Shot 1", "0\u2013100" + dot + "2 markers", true},
          {"/seq1/V1/c2", "", "100\u2013200" + dot + "0 markers", false},
          {"/seq1/V1/c3", "Late", "2147483647\u20132147483647" + dot + "1 markers", true}}},
        {"/seq1/V1/c1",
         {{"/seq1/V1/c1/m0", "Marker @10", "clip-local in 10" + dot + "comment", false},
          {"/seq1/V1/c1/m1", "Flash", "clip-local in 30" + dot + "bright", false}}},
        {"/seq1/V3", {}},
        // Nothing below a clip marker, and nothing where a path names nothing.
        {"/seq1/V1/c1/m0", {}},
        {"/seq1/V1/c1/m0/x", {}},
        {"/seq1/#markers/0", {}},
        {"/missing", {}},
        {"/seq1/V9", {}},
        {"/seq1/V1/none", {}},
        {"/seq1/#markers/V1", {}},
    };
    // The trace names the level, since a mismatch between two lists of rows would not show which
    // case it came from.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(rowsAt(c.level), c.rows);
    }
    // The second sequence has no tracks: only its markers folder.
    EXPECT_EQ(rowsAt("/seq2"), (Rows{{"/seq2/#markers", "Sequence markers", "1", true}}));
    // A sequence without markers has no folder row.
    open(document("<sequence id=\"q\"><media><video><track/></video></media></sequence>"));
    EXPECT_EQ(rowsAt("/q"), (Rows{{"/q/V1", "V1", "Video" + dot + "0 clips", false}}));
}

// A label is a kind letter and a position counted from 1 within that kind, so V3 is
// videoTracks[2], and V0 is no track.
TEST_F(FCPBrowseTest, TrackLabelsGoByPosition) {
    open(mainDocument);
    // A reference into the open document, so it is good only while that document stays open in the
    // model.
    const xmeml::FCPSequence& sequence = m().fcpDocument()->sequences()[0];
    struct Case {
        std::string label;
        const xmeml::FCPTrack* track;
    };
    // The number may carry a plus sign, so "V+2" is the second video track, but the letter must be
    // a capital. The twenty-digit label exceeds 64 bits and must yield no track rather than wrap
    // round to some valid position.
    const Case cases[] = {
        {"V1", &sequence.videoTracks[0]},
        {"V3", &sequence.videoTracks[2]},
        {"A1", &sequence.audioTracks[0]},
        {"V+2", &sequence.videoTracks[1]},
        {"V0", nullptr},
        {"V", nullptr},
        {"Vx", nullptr},
        {"V4", nullptr},
        {"A2", nullptr},
        {"v1", nullptr},
        {"V-1", nullptr},
        {"V99999999999999999999", nullptr},
        {"", nullptr},
    };
    // Compares addresses, so the lookup must return the very track held by the document; an equal
    // copy would fail.
    for (const auto& c : cases) EXPECT_EQ(FCPBrowse::track(sequence, c.label), c.track) << c.label;
}

TEST_F(FCPBrowseTest, TitlesAndSubtitles) {
    open(mainDocument);
    struct Case {
        std::string path;
        std::string title;
        std::string subtitle;
    };
    // A path that resolves to nothing shows itself as the subtitle, and its title depends on
    // depth: a track or clip component is shown as written, a fourth component gives "Marker", and
    // "/missing" or a fifth component gives "Properties". A marker's timeline is the clip's start
    // plus the marker's in, without the clip's own in point: c1 starts at 0 with in 5, and its
    // marker at 30 gives 30. For c3 the sum 2147483647 + 1 = 2147483648 needs more than 32 bits.
    const Case cases[] = {
        {"/", "FCP XML", "xmeml" + dot + "2 seq"},
        {"/seq1", "Main", "sequence" + dot + "1500f" + dot + "25fps" + dot + "2 markers"},
        {"/seq2", "Second", "sequence" + dot + "50f" + dot + "30fps" + dot + "1 marker"},
        {"/seq1/#markers", "Sequence markers", "2 markers"},
        {"/seq2/#markers", "Sequence markers", "1 markers"},
        {"/seq1/#markers/0", "Marker", "/seq1/#markers/0"},
        {"/seq1/V1", "V1", "video" + dot + "3 clips"},
        {"/seq1/V2", "V2", "video" + dot + "1 clip"},
        {"/seq1/A1", "A1", "audio" + dot + "1 clip"},
        {"/seq1/V3", "V3", "video" + dot + "0 clips"},
        {"/seq1/V9", "V9", "/seq1/V9"},
        {"/seq1/V1/c1", "Shot 1", "0\u2013100" + dot + "2 markers"},
        {"/seq1/V1/c2", "Clip", "100\u2013200" + dot + "0 markers"},
        {"/seq1/V1/c3", "Late", "2147483647\u20132147483647" + dot + "1 marker"},
        {"/seq1/V1/none", "none", "/seq1/V1/none"},
        {"/seq1/V1/c1/m1", "Marker", "clip-local in 30" + dot + "timeline 30"},
        {"/seq1/V1/c3/m0", "Marker", "clip-local in 1" + dot + "timeline 2147483648"},
        {"/seq1/V1/c1/m", "Marker", "/seq1/V1/c1/m"},
        {"/seq1/V1/c1/m-1", "Marker", "/seq1/V1/c1/m-1"},
        {"/seq1/V1/c1/m2", "Marker", "/seq1/V1/c1/m2"},
        {"/seq1/V1/c1/x0", "Marker", "/seq1/V1/c1/x0"},
        {"/seq1/V1/c1/m0/x", "Properties", "/seq1/V1/c1/m0/x"},
        {"/missing", "Properties", "/missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        select(c.path);
        EXPECT_EQ(m().fcpSelectionTitle(), c.title);
        EXPECT_EQ(m().fcpSelectionSubtitle(), c.subtitle);
        // This goes by depth alone: a path of one component counts as a sequence, so "/missing" is
        // expected to count as well, while "/" and anything deeper do not.
        EXPECT_EQ(m().isFCPSequenceSelected(), FCPBrowse::components(c.path).size() == 1);
    }
    // An empty sequence name; no document at all.
    open(document("<sequence id=\"q\"><name></name></sequence>"));
    // The header falls back to "Sequence" for an empty name, as it falls back to "Clip" for the
    // unnamed c2 above.
    select("/q");
    EXPECT_EQ(m().fcpSelectionTitle(), "Sequence");
    // Without a document the root still has a title and a count of 0, and other paths are treated
    // like ones that resolve to nothing. Callers can thus ask for texts before a file is open.
    EXPECT_EQ(FCPBrowse::selectionTitle(nullptr, "/"), "FCP XML");
    EXPECT_EQ(FCPBrowse::selectionSubtitle(nullptr, "/"), "xmeml" + dot + "0 seq");
    EXPECT_EQ(FCPBrowse::selectionTitle(nullptr, "/q"), "Properties");
    EXPECT_EQ(FCPBrowse::selectionSubtitle(nullptr, "/q"), "/q");
    EXPECT_FALSE(FCPBrowse::isSequencePath(nullptr, "/q"));
}

// The tables are compared as ordered lists, so a property that changes its place fails just like
// one that changes its value.
TEST_F(FCPBrowseTest, PropertyRows) {
    open(mainDocument);
    struct Case {
        std::string path;
        Pairs rows;
    };
    // The fps value has three decimals and applies the ntsc flag: 30 * 1000 / 1001 gives 29.970.
    // Names are shown raw, so marker m0 has an empty name here although its row is titled "Marker
    // @10". A path that resolves to nothing gives an empty table, including the marker indexes -1
    // and 2 when there are only two markers.
    const Case cases[] = {
        {"/", {{"xmeml", "5"}, {"sequences", "2"}}},
        {"/seq1",
         {{"id", "seq1"},
          {"name", "Main"},
          {"uuid", "U-1"},
          {"duration", "1500"},
          {"fps", "25.000"},
          {"startTC", "01:00:00:00"},
          {"markers", "2"}}},
        {"/seq2",
         {{"id", "seq2"},
          {"name", "Second"},
          {"uuid", ""},
          {"duration", "50"},
          {"fps", "29.970"},
          {"startTC", ""},
          {"markers", "1"}}},
        {"/seq1/#markers", {{"markers", "2"}}},
        {"/seq1/#markers/1", {{"name", "Hit"}, {"comment", "loud"}, {"in", "200"}, {"out", "\u2013"}}},
        {"/seq1/#markers/2", {}},
        {"/seq1/#markers/-1", {}},
        {"/seq1/V1", {{"kind", "video"}, {"clips", "3"}}},
        {"/seq1/A1", {{"kind", "audio"}, {"clips", "1"}}},
        {"/seq1/V0", {}},
        {"/seq1/V1/c1",
         {{"id", "c1"},
          {"name", "Shot 1"},
          {"start", "0"},
          {"end", "100"},
          {"in", "5"},
          {"out", "105"},
          {"path", "file:///media/shot1.mov"},
          {"markers", "2"}}},
        {"/seq1/V1/c1/m0", {{"name", ""}, {"comment", "comment"}, {"in", "10"}, {"out", "20"}, {"timeline", "10"}}},
        {"/seq1/V1/c3/m0",
         {{"name", "Edge"}, {"comment", ""}, {"in", "1"}, {"out", "\u2013"}, {"timeline", "2147483648"}}},
        {"/seq1/V1/c1/m", {}},
        {"/seq1/V1/c1/m-1", {}},
        {"/seq1/V1/c1/m2", {}},
        {"/seq1/V1/none", {}},
        {"/seq1/V1/c1/m0/x", {}},
        {"/missing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        select(c.path);
        EXPECT_EQ(m().fcpPropertyRows(), c.rows);
    }
    // No version, and a timebase of 0.
    open(document("<sequence id=\"q\"><rate><timebase>0</timebase></rate></sequence>", ""));
    select("/");
    // A missing version attribute shows as "?" and does not drop the row, so the table keeps its
    // shape.
    EXPECT_EQ(m().fcpPropertyRows(), (Pairs{{"xmeml", "?"}, {"sequences", "1"}}));
    select("/q");
    // Row 4 is fps, after id, name, uuid and duration. A timebase of 0 cannot be a frame rate, and
    // the table shows 25.000 in its place.
    EXPECT_EQ(m().fcpPropertyRows()[4], (std::pair<std::string, std::string>{"fps", "25.000"}));
    // Unlike the title and subtitle, which have texts for the root without a document, the
    // property table is then empty even for "/".
    EXPECT_TRUE(FCPBrowse::propertyRows(nullptr, "/").empty());
}

TEST_F(FCPBrowseTest, TimelineTextsStartFromTheResolvedClipStart) {
    // After a transition from 40 to 60 the stored -1 start is 40 (its own
    // length would give 20); with nothing to resolve it, -1 is summed.
    open(document("<sequence id=\"s\"><media><video><track>" + clip("t1", "Out", 0, -1, 0, 60) +
                  "<transitionitem><start>40</start><end>60</end></transitionitem>" +
                  clip("t2", "In", -1, 120, 0, 100, marker("", "", 5)) + "</track><track>" +
                  clip("lone", "Lone", -1, -1, 0, 0, marker("", "", 7)) + "</track></video></media></sequence>"));
    // An edge the file leaves to a transition (-1) shows as "–", in the
    // range texts and in the table alike.
    select("/s/V1/t2");
    // In a clip's table rows 2 and 3 are start and end, after id and name. Only the edge stored as
    // -1 turns into a dash; the stored 120 stays a number.
    EXPECT_EQ(m().fcpPropertyRows()[2], (std::pair<std::string, std::string>{"start", "\u2013"}));
    EXPECT_EQ(m().fcpPropertyRows()[3], (std::pair<std::string, std::string>{"end", "120"}));
    select("/s/V2/lone");
    EXPECT_EQ(m().fcpPropertyRows()[3], (std::pair<std::string, std::string>{"end", "\u2013"}));
    // A marker without a comment ends at its place.
    EXPECT_EQ(rowsAt("/s/V2/lone")[0].subtitle, "clip-local in 7");
    select("/s/V1/t2");
    // The first dash is the open start and the second joins the range, so this reads as "–", "–",
    // "120".
    EXPECT_EQ(m().fcpSelectionSubtitle(), "\u2013\u2013120" + dot + "1 marker");
    EXPECT_EQ(rowsAt("/s/V1")[0].subtitle, "0\u2013\u2013" + dot + "0 markers");
    EXPECT_EQ(rowsAt("/s/V1")[1].subtitle, "\u2013\u2013120" + dot + "1 markers");
    // With both edges open all three characters are dashes: start, joiner and end.
    EXPECT_EQ(rowsAt("/s/V2")[0].subtitle, "\u2013\u2013\u2013" + dot + "1 markers");
    select("/s/V1/t2/m0");
    // The transition starts at 40 and the marker is 5 into the clip, so 40 + 5 = 45. Working back
    // from the clip's end and length, 120 - 100 = 20, would give 25 instead.
    EXPECT_EQ(m().fcpPropertyRows().back(), (std::pair<std::string, std::string>{"timeline", "45"}));
    EXPECT_EQ(m().fcpSelectionSubtitle(), "clip-local in 5" + dot + "timeline 45");
    select("/s/V2/lone/m0");
    // No transition precedes this clip, so the stored -1 goes into the sum as it is: -1 + 7 = 6.
    // The dash is for display only and does not affect the arithmetic.
    EXPECT_EQ(m().fcpPropertyRows().back(), (std::pair<std::string, std::string>{"timeline", "6"}));
}

// Ids become path components, so a slash inside one has to be told apart from a separator. A slash
// is written as %2F, and the percent sign itself as %25.
TEST_F(FCPBrowseTest, IdsHoldingSlashAndPercentCanBeBrowsed) {
    open(document("<sequence id=\"a/b\"><name>Slashed</name><media><video><track>" + clip("x/1", "Cut", 0, 10) +
                  "</track></video></media></sequence><sequence id=\"50%\"><name>Half</name></sequence>"
                  "<sequence id=\"%2F\"><name>Literal</name></sequence>"));
    const Rows root = rowsAt("/");
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[0].path, "/a%2Fb");
    EXPECT_EQ(root[1].path, "/50%25");
    // Escaping the percent sign is what keeps ids apart: the id "%2F" becomes "%252F", which
    // decodes once to "%2F" again. Left as it was, it would decode to "/".
    EXPECT_EQ(root[2].path, "/%252F");

    // The row's path is handed back exactly as the level gave it; paths stay encoded between
    // calls, and sequenceID undoes the escaping when the plain id is needed.
    m().fcpOpenPath(root[0].path);
    EXPECT_EQ(m().fcpRows(), (Rows{{"/a%2Fb/V1", "V1", "Video" + dot + "1 clips", true}}));
    EXPECT_EQ(m().fcpSelectionTitle(), "Slashed");
    EXPECT_TRUE(m().isFCPSequenceSelected());
    EXPECT_EQ(FCPBrowse::sequenceID(m().fcpExaminedPath()), "a/b");
    m().fcpOpenPath("/a%2Fb/V1");
    EXPECT_EQ(m().fcpRows()[0].path, "/a%2Fb/V1/x%2F1");
    m().fcpOpenPath("/a%2Fb/V1/x%2F1");
    EXPECT_EQ(m().fcpSelectionTitle(), "Cut");
    // The root crumb is the file name without its extension and a sequence crumb shows the name,
    // but a clip crumb shows the decoded id, "x/1", even though the clip is named "Cut".
    EXPECT_EQ(m().fcpBreadcrumbs(),
              (std::vector<PathCrumb>{
                  {"Cut 5", "/"}, {"Slashed", "/a%2Fb"}, {"V1", "/a%2Fb/V1"}, {"x/1", "/a%2Fb/V1/x%2F1"}}));
    // Two steps lead from the clip to its sequence only if the escaped slash is not taken for a
    // separator; cutting at it would need one step more.
    m().fcpGoUp();
    m().fcpGoUp();
    EXPECT_EQ(m().fcpBrowsePath(), "/a%2Fb");
    EXPECT_EQ(m().fcpRows().size(), 1u);
    m().fcpGoUp();
    EXPECT_EQ(m().fcpBrowsePath(), "/");

    // Both ids hold a percent sign, so a path that was decoded twice, or not at all, would miss
    // its sequence or report another id.
    for (const auto& [row, id, title] : {std::tuple{1, "50%", "Half"}, std::tuple{2, "%2F", "Literal"}}) {
        m().fcpOpenPath(root[static_cast<std::size_t>(row)].path);
        EXPECT_EQ(m().fcpSelectionTitle(), title);
        EXPECT_EQ(m().fcpBreadcrumbs().back().title, title);
        EXPECT_EQ(FCPBrowse::sequenceID(m().fcpExaminedPath()), id);
        m().fcpGoUp();
    }
    // A crumb for a sequence that is not there shows the decoded component.
    EXPECT_EQ(FCPBrowse::breadcrumbs(m().fcpDocument().get(), std::nullopt, "/no%2Fsuch")[1].title, "no/such");
}

// Rows are made from each sequence in turn, so both names are listed, but a path holds only the id
// and its lookup stops at the first match.
TEST_F(FCPBrowseTest, TwoSequencesOfOneIdReachTheFirst) {
    open(
        document("<sequence id=\"dup\"><name>First</name><media><video><track/></video></media></sequence>"
                 "<sequence id=\"dup\"><name>Second</name></sequence>"));
    const Rows root = rowsAt("/");
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].path, root[1].path);
    EXPECT_EQ(root[1].title, "Second");
    m().fcpOpenPath(root[1].path);
    EXPECT_EQ(m().fcpSelectionTitle(), "First");
    EXPECT_EQ(m().fcpBreadcrumbs().back().title, "First");
    // This count tells the two apart: First has one track and no markers, hence one row, while
    // Second would have none.
    EXPECT_EQ(m().fcpRows().size(), 1u);
}

TEST_F(FCPBrowseTest, WhatCanBeOpened) {
    open(mainDocument);
    struct Case {
        std::string level;
        std::optional<std::string> selection;
        bool opens;
    };
    // For a row of the level the answer mostly follows its content: a clip needs markers, and a
    // marker never opens. Off the level only sequences and tracks open, so c1 opens while its own
    // track V1 is shown but not while V2 is, although it has markers either way. The level's own
    // path does not open again.
    const Case cases[] = {
        {"/", "/seq1", true},
        {"/", std::nullopt, false},
        {"/", "/", false},
        {"/seq1", "/seq1", false},
        {"/seq1", "/seq1/#markers", true},
        {"/seq1", "/seq1/V3", true},  // a track without clips opens to an empty level
        {"/seq1/V1", "/seq1/V1/c1", true},
        {"/seq1/V1", "/seq1/V1/c2", false},  // a clip without markers
        {"/seq1/V1/c1", "/seq1/V1/c1/m0", false},
        {"/seq1/#markers", "/seq1/#markers/0", false},
        // Not a row of the level: sequences and tracks still open.
        {"/seq1/V1", "/seq2", true},
        {"/seq1/V1", "/seq1/V2", true},
        {"/seq1/V2", "/seq1/V1/c1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level + " " + c.selection.value_or("none"));
        m().fcpOpenPath(c.level);
        // The selection is set after the level is opened, because opening a level replaces the
        // selection.
        m().setFcpSelectionPath(c.selection);
        EXPECT_EQ(m().fcpCanOpenSelection(), c.opens);
    }
    m().fcpOpenPath("/seq1/V3");
    EXPECT_TRUE(m().fcpRows().empty());
}

TEST_F(FCPBrowseTest, MovingBetweenLevels) {
    open(mainDocument);
    // The root starts with its first row selected.
    EXPECT_EQ(m().fcpBrowsePath(), "/");
    EXPECT_EQ(m().fcpSelectionPath(), std::optional<std::string>("/seq1"));
    EXPECT_EQ(m().fcpBreadcrumbs(), (std::vector<PathCrumb>{{"Cut 5", "/"}}));

    // Taken after the file is open, so that only the moves below count; expectMove then carries
    // both values forward from one move to the next.
    auto token = m().browserFocusToken();
    auto revision = m().treeRevision();
    int changes = 0;
    QObject::connect(&m(), &DocumentModel::changed, [&] { ++changes; });
    // A level examines itself; the root selects the row of the level left.
    auto expectMove = [&](const std::string& level, int slide, const std::string& selected = {}) {
        EXPECT_EQ(m().fcpBrowsePath(), level);
        // Without a `selected` argument the level itself is expected to be selected, which holds
        // for each level but the root.
        EXPECT_EQ(m().fcpSelectionPath(), std::optional<std::string>(selected.empty() ? level : selected));
        // The slide gives a direction, not a distance: 1 for deeper and -1 for back, so the jump
        // from "/" straight to a clip three levels down is still 1.
        EXPECT_EQ(m().browseSlide(), slide);
        // Raising the expected value here demands a step of exactly one for each move. Every move
        // must therefore be followed by one expectMove, or the next check is off.
        EXPECT_EQ(m().browserFocusToken(), ++token);
        EXPECT_EQ(m().treeRevision(), ++revision);
        // One move must reach listeners as a single changed signal, although it alters the level,
        // the selection and the slide together.
        EXPECT_EQ(changes, 1);
        changes = 0;
    };
    m().fcpOpenPath("/seq1/V1/c1");
    expectMove("/seq1/V1/c1", 1);
    EXPECT_EQ(m().fcpBreadcrumbs(),
              (std::vector<PathCrumb>{{"Cut 5", "/"}, {"Main", "/seq1"}, {"V1", "/seq1/V1"}, {"c1", "/seq1/V1/c1"}}));
    m().fcpGoUp();
    expectMove("/seq1/V1", -1);
    m().fcpGoToBreadcrumb(1);
    expectMove("/seq1", -1);
    m().fcpGoUp();
    expectMove("/", -1, "/seq1");
    m().fcpOpenPath("/seq2");
    expectMove("/seq2", 1);
    m().fcpGoToBreadcrumb(0);
    expectMove("/", -1, "/seq2");

    // Going up at "/" and crumbs out of range or at the current level do nothing.
    m().fcpGoUp();
    // The going up at "/" just before has no check of its own. Had it counted as a move, the
    // token, revision and signal count after this one would each be too high.
    m().fcpOpenPath("/seq1/#markers");
    expectMove("/seq1/#markers", 1);
    // Three crumbs are shown here, with indexes 0 to 2: -1 and 3 lie outside, and 2 is the level
    // already open.
    for (const int index : {-1, 3, 2}) m().fcpGoToBreadcrumb(index);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(m().browserFocusToken(), token);
    EXPECT_EQ(m().fcpBreadcrumbs()[2].title, "Sequence markers");
    // A deep path's crumbs: a fourth component beginning with "m" is a marker.
    EXPECT_EQ(FCPBrowse::breadcrumbs(m().fcpDocument().get(), std::nullopt, "/seq1/V1/m1/m0"),
              (std::vector<PathCrumb>{{"Document", "/"},
                                      {"Main", "/seq1"},
                                      {"V1", "/seq1/V1"},
                                      {"m1", "/seq1/V1/m1"},
                                      {"Marker", "/seq1/V1/m1/m0"}}));
}

TEST(FCPBrowsePaths, ComponentsAndNumbers) {
    // Empty parts are dropped, so doubled or trailing slashes do not add a level.
    EXPECT_EQ(FCPBrowse::components("//a//b/"), (std::vector<std::string>{"a", "b"}));
    // Decoding accepts the slash escape in either letter case, but it is no general percent
    // decoder: "%41" does not become "A", and a lone "%" at the end is kept.
    EXPECT_EQ(FCPBrowse::components("/a%2Fb/%25/%2f/%41%"), (std::vector<std::string>{"a/b", "%", "/", "%41%"}));
    EXPECT_TRUE(FCPBrowse::components("/").empty());
    EXPECT_EQ(FCPBrowse::pathOf({}), "/");
    // The "#" is not escaped, so the markers folder keeps the spelling that other code builds and
    // compares.
    EXPECT_EQ(FCPBrowse::pathOf({"a/b", "50%", "#markers"}), "/a%2Fb/50%25/#markers");
    // Each id must survive encoding and decoding unchanged. It is used twice so that the separator
    // between two awkward components is tested too.
    for (const std::string id : {"a/b", "%2F", "%", "/", "plain", "%%//"})
        EXPECT_EQ(FCPBrowse::components(FCPBrowse::pathOf({id, id})), (std::vector<std::string>{id, id})) << id;

    struct Case {
        std::string text;
        std::optional<std::int64_t> value;
    };
    // One optional sign and then digits only: no spaces, no hexadecimal, and "007" is 7. Both ends
    // of the 64-bit range are accepted, and one step beyond either gives no value instead of a
    // wrapped one.
    const Case cases[] = {
        {"0", 0},
        {"+12", 12},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"-+1", std::nullopt},
        {"--1", std::nullopt},
        {"1x", std::nullopt},
        {" 1", std::nullopt},
        {"0x1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FCPBrowse::decimal(c.text), c.value) << c.text;
}

TEST_F(FCPBrowseTest, NothingIsWorkedOutAgainForABannerOrAStatus) {
    open(mainDocument);
    // Declared before the two models that are given its address, so it is destroyed after them.
    FCPPathBrowser browser(&m());
    PathLevelModel level(&browser);
    PathPropertiesModel properties(&browser);
    m().fcpOpenPath("/seq1");
    ASSERT_EQ(level.rowCount(), 5);
    // Rows are worked out when they are asked for, so each is read once before the counts are
    // recorded. Otherwise the second reading below would raise rowsComputed for a good reason.
    for (int i = 0; i < level.rowCount(); ++i) level.rowAt(i);
    const auto levels = level.levelsBuilt(), rows = level.rowsComputed(), details = properties.detailsBuilt();

    m().showToast(ToastKind::info, "Hello", QString("there"), 2.5);
    // Advances the rig's scheduler by 10, well past the toast's lifetime of 2.5, so both its
    // appearance and its removal are covered.
    rig_.scheduler->advance(10);
    ASSERT_TRUE(m().toasts().empty());
    m().setShowAbout(true);
    for (int i = 0; i < level.rowCount(); ++i) level.rowAt(i);
    EXPECT_EQ(level.levelsBuilt(), levels);
    EXPECT_EQ(level.rowsComputed(), rows);
    EXPECT_EQ(properties.detailsBuilt(), details);

    // A selection changes the properties, not the level.
    m().setFcpSelectionPath("/seq1/V1");
    // Exactly one rebuild is allowed, and the level count below must not move, because a selection
    // leaves the rows as they were.
    EXPECT_EQ(properties.detailsBuilt(), details + 1);
    EXPECT_EQ(properties.details().title, "V1");
    EXPECT_EQ(level.levelsBuilt(), levels);
    // V1 is row 1 because the markers folder takes row 0.
    EXPECT_EQ(level.rowOf(std::string("/seq1/V1")), 1);
    // A new level is taken once.
    m().fcpOpenPath("/seq1/V1");
    EXPECT_EQ(level.levelsBuilt(), levels + 1);
    EXPECT_EQ(level.rowCount(), 3);
    EXPECT_EQ(level.crumbs().back().title, "V1");
}

TEST(FCPBrowseLongLevel, AHundredThousandClipsShowTheirLevelWithoutMakingEveryRow) {
    constexpr int count = 100000;
    // The sequence is built in memory, so the test measures the level model and not the reading of
    // a huge file.
    xmeml::FCPSequence sequence;
    sequence.id = "long";
    xmeml::FCPTrack track;
    track.clipItems.resize(count);
    for (int i = 0; i < count; ++i) {
        track.clipItems[static_cast<std::size_t>(i)].id = "c" + std::to_string(i);
        track.clipItems[static_cast<std::size_t>(i)].start = i;
    }
    sequence.videoTracks.push_back(std::move(track));
    auto made = std::make_shared<const xmeml::FCPDocument>(std::nullopt, std::vector{sequence});
    ModelRig rig([&](Services& services) {
        // Both loaders are replaced: the first accepts the file whatever it holds, and the second
        // hands back the ready document. The "x" written below is therefore never parsed.
        services.loaders.isXMEMLFile = [](const std::filesystem::path&) { return true; };
        services.loaders.loadXMEML = [made](const std::filesystem::path&) { return made; };
    });
    tovrin::testing::TempDir dir;
    writeText(dir / "long.xml", "x");
    rig->openFile(dir / "long.xml");
    ASSERT_TRUE(rig->fcpDocument());

    FCPPathBrowser browser(rig.model.get());
    PathLevelModel level(&browser);
    rig->fcpOpenPath("/long/V1");
    EXPECT_EQ(level.rowCount(), count);
    // The level knows its length without making a row, which keeps a long track cheap to open.
    EXPECT_EQ(level.rowsComputed(), 0u);
    rig->setFcpSelectionPath("/long/V1/c99999");
    // Finding the row of a selection at the far end must not make the rows before it either; the
    // count of 1 after the next rowAt proves it.
    EXPECT_EQ(level.rowOf(rig->fcpSelectionPath()), count - 1);
    EXPECT_FALSE(rig->fcpCanOpenSelection());
    // Only start was set on these clips, so the end is still its default of 0.
    EXPECT_EQ(level.rowAt(count - 1).subtitle, "99999\u20130" + dot + "0 markers");
    EXPECT_EQ(level.rowsComputed(), 1u);
}

// Every xmeml file of the samples opens, or is refused as its toolkit
// refuses it (a project that holds clips but no sequence); a walk from "/"
// through every level of each that opens builds its rows, crumbs and every
// row's header and property rows.
TEST(FCPBrowseSamples, EveryLevelOfEveryFile) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "xmeml",
                           [](const std::filesystem::path& file) { return xmeml::Prellow::isXMEMLFile(file); });
    // Records that the example was met, so the exact checks on it cannot be skipped unnoticed when
    // the file is absent.
    bool sawPremiereExample = false;
    for (const auto& file : samples.files) {
        SCOPED_TRACE(file.string());
        ModelRig rig;
        rig->openFile(file);
        if (!rig->fcpDocument()) {
            try {
                // The toolkit is asked directly for the same file: it must throw too, and the
                // status must carry its message word for word. Reading it without an error means
                // the model refused a good file.
                xmeml::Prellow::loadFile(file);
                ADD_FAILURE() << "refused, but the toolkit reads it: " << rig->statusMessage().toStdString();
            } catch (const xmeml::FCPError& error) {
                EXPECT_EQ(rig->statusMessage(), QStringLiteral("Open failed: ") + QString::fromUtf8(error.what()));
            }
            continue;
        }
        // A queue of paths still to visit, so the walk goes level by level. It ends because only
        // rows with children are added, and each lies one component deeper than its level.
        std::deque<std::string> levels{"/"};
        std::size_t visited = 0;
        while (!levels.empty()) {
            const std::string path = levels.front();
            levels.pop_front();
            ++visited;
            const auto crumbs = FCPBrowse::breadcrumbs(rig->fcpDocument().get(), rig->fileURL(), path);
            ASSERT_FALSE(crumbs.empty());
            EXPECT_EQ(crumbs.front().path, "/");
            // One crumb for the root and one for each component, so "/seq1/V1" has three.
            EXPECT_EQ(crumbs.size(), FCPBrowse::components(path).size() + 1);
            for (const auto& row : FCPBrowse::rows(rig->fcpDocument(), path)) {
                rig->setFcpSelectionPath(row.path);
                // This must hold even for a row whose own title is empty, such as an unnamed clip,
                // because the header has a fallback.
                EXPECT_FALSE(rig->fcpSelectionTitle().empty());
                EXPECT_FALSE(rig->fcpSelectionSubtitle().empty());
                EXPECT_FALSE(rig->fcpPropertyRows().empty()) << row.path;
                if (row.hasChildren) levels.push_back(row.path);
            }
        }
        // A document that opens must offer at least one level below the root; otherwise the walk
        // would pass having tested almost nothing.
        EXPECT_GT(visited, 1u);
        if (file.filename() == "premiere_example.xml") {
            sawPremiereExample = true;
            const auto first = FCPBrowse::rows(rig->fcpDocument(), "/").front();
            EXPECT_EQ(first.title, "sc01_sh010_layerA");
            EXPECT_EQ(first.subtitle, "sequence" + dot + "636f" + dot + "30fps" + dot + "3 markers");
        }
    }
    EXPECT_TRUE(sawPremiereExample);
}

}  // namespace tovrin::test
