// The exports of the model: the export sheet's preparation and track reload,
// the companion OTIO project of every document kind, AAF and bin marker
// lists, Avid-flavoured OTIO, default file names, and what a cancelled panel
// or a failed write leaves behind.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/CompanionFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/ExportTexts.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBAvidMarkerExport.hpp"
#include "avb/exports/AVBOTIOAvidExport.hpp"
#include "import_hub/Dravis/ExportOTIO.hpp"
#include "import_hub/Dravis/Listing.hpp"
#include "platform/FileIO.hpp"
#include "testing/Bytes.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;
namespace Dravis = hub::Dravis;
using avb::AVBValue;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A middle dot with a space on each side, the separator between the parts of a banner's message.
const QString dot = QStringLiteral(" \u00B7 ");

// Copies the characters without a terminating NUL, so the result compares directly with the bytes
// of a written file.
Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// What the test model's clock and random source give.
platform::Clock fixedClock() {
    // The same instant on each call, so a list rendered in the test carries the same time as the
    // one the model wrote.
    return [] { return platform::TimePoint(std::chrono::seconds(1700000000)); };
}
// Holds no state: each byte asked for is 7, whatever was drawn before. Identifiers made in the
// test therefore equal those made by the model, even if the two draw in a different order.
platform::RandomSource sevens() {
    return [](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), 7); };
}

// An AAF composition "Edit 1" at 25 with a one-hour timecode: V1 of two
// clips and a SubCap caption, and three event markers.
std::vector<std::uint8_t> markerAAF(std::string_view name = "Edit 1") {
    aaf::companiontest::Composition c(name);
    const std::string sequence = c.sequenceTrack();
    c.clip(sequence, 40, 0, "file:///Volumes/Media/a.mov");
    c.caption(sequence, 12, "a caption");
    // One hour at 25 frames a second: 3600 x 25 = 90000 frames.
    c.timecode(90000, {0});
    // Three markers, the count that the marker list tests expect in the context and in the banner.
    c.marker(10, {{"_ATN_CRM_COM", "first"}, {"_ATN_CRM_COLOR", "Red"}, {"_ATN_CRM_ID", "ID-10"}});
    c.marker(20, {{"_ATN_CRM_COM", "second"}, {"_ATN_CRM_COLOR", "Green"}, {"_ATN_CRM_ID", "ID-20"}});
    c.marker(30, {{"_ATN_CRM_COM", "third"}, {"_ATN_CRM_COLOR", "Blue"}, {"_ATN_CRM_ID", "ID-30"}});
    return c.b.bytes();
}

// One 29.97 sequence of two clips on V1 and one on A1.
std::string ntscXmeml() {
    // The slash in the name must become "-" in a proposed file name. A timebase of 30 with ntsc
    // TRUE means 30 x 1000 / 1001, about 29.97, which banners show as 29. The id "seq-1" is
    // searched for and replaced by the preselection test, so it must stay the first "seq-1" in the
    // text.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">"
           "<sequence id=\"seq-1\"><name>Cut/One</name><duration>100</duration>"
           "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate><media>"
           "<video><track>"
           "<clipitem id=\"a\"><name>a</name><start>0</start><end>50</end><in>100</in><out>150</out></clipitem>"
           "<clipitem id=\"b\"><name>b</name><start>50</start><end>100</end><in>7</in><out>57</out></clipitem>"
           "</track></video>"
           "<audio><track>"
           "<clipitem id=\"c\"><name>c</name><start>0</start><end>100</end><in>0</in><out>100</out></clipitem>"
           "</track></audio>"
           "</media></sequence></xmeml>\n";
}

// Drives one model over fake panels, jobs and prompt, with its files in a temporary folder. A test
// opens a document, selects or prepares, sets the panel's answer and then performs the export. It
// then compares the file, the status line and the last toast with a result rendered by the
// exporter itself or kept from the hub call.
class ExportTest : public ::testing::Test {
protected:
    // The hub's exporter, watched: each call's composition, options and
    // result are kept; `canned_` answers in its place when set.
    struct HubCall {
        std::string compositionID;
        Dravis::Options options;
        otio::ExportResult result;
    };

    // The real exporter is copied into the hook before the member is replaced, so the hook can
    // still reach it.
    ExportTest()
        : rig_([this](Services& services) {
              services.exports.exportOTIO = [this, real = services.exports.exportOTIO](const Dravis::Document& document,
                                                                                       std::string_view id,
                                                                                       const Dravis::Options& options) {
                  // The canned result is copied, not used up, so it answers each further export
                  // until a test sets another.
                  otio::ExportResult result = canned_ ? *canned_ : real(document, id, options);
                  // Reached only when the exporter returned. One that throws leaves no call
                  // behind.
                  hubCalls_.push_back({std::string(id), options, result});
                  return result;
              };
          }) {
        // Tests open one document over another; this answer lets the model go on if it asks about
        // the one being replaced.
        rig_.prompt->answer = Prompt::Answer::discard;
    }

    DocumentModel& m() { return *rig_; }
    FakeFileDialogs& dialogs() { return *rig_.dialogs; }

    // Writes the bin into the test's folder and opens it. The document is there as soon as
    // openFile returns, with no job to release. Reusing a name overwrites the earlier file.
    fs::path openEdit(const std::vector<FixtureObject>& objects = editObjects(), const std::string& name = "Edit.avb") {
        const fs::path path = dir_ / name;
        writeFile(path, binBytes(objects, editRoot));
        m().openFile(path);
        EXPECT_TRUE(m().document());
        return path;
    }
    // Takes an object number, which counts from 1, whereas the fixture's vector counts from 0:
    // object 12, the composition, is objects[11].
    void selectObject(std::uint32_t n) { m().setSelection(avb::TreeSelection::chunk(n)); }
    // An AAF is read by a job, so the document exists only after the release. The count is
    // expected and then tested again, so that a wrong count is reported without releasing a job
    // that may not be there.
    fs::path openAAF(const std::vector<std::uint8_t>& bytes, const std::string& name = "Edit.aaf") {
        const fs::path path = dir_ / name;
        writeFile(path, bytes);
        m().openFile(path);
        EXPECT_EQ(rig_.jobs->pending(), 1u);
        if (rig_.jobs->pending() == 1u) rig_.jobs->releaseNext();
        EXPECT_TRUE(m().aafDocument()) << m().statusMessage().toStdString();
        return path;
    }
    // Like a bin, an xmeml document is open when openFile returns.
    fs::path openXmeml(const std::string& text, const std::string& name = "Cut.xml") {
        const fs::path path = dir_ / name;
        writeText(path, text);
        m().openFile(path);
        EXPECT_TRUE(m().fcpDocument()) << m().statusMessage().toStdString();
        return path;
    }
    // The panel's next answer: a file in the test's folder.
    fs::path answer(const std::string& name) {
        // Must come before the export that asks. The answer stays in force for later panels until
        // another is set.
        dialogs().saveAnswer = dir_ / name;
        return dir_ / name;
    }

    // Needs at least one toast; the callers check for that first.
    const ToastItem& lastToast() { return m().toasts().back(); }
    // Checks only the newest toast. A toast without a message is compared as an empty one. The
    // ASSERT leaves this helper alone, so the calling test goes on after a failure. In these tests
    // warnings last 6.0, successes and errors 5.0.
    void expectToast(ToastKind kind, const QString& title, const QString& message, double lifetime) {
        ASSERT_FALSE(m().toasts().empty());
        const ToastItem& toast = lastToast();
        EXPECT_EQ(toast.kind, kind);
        EXPECT_EQ(toast.title, title);
        EXPECT_EQ(toast.message.value_or(QString()), message);
        EXPECT_EQ(toast.lifetime, lifetime);
    }
    // Bare names from the top folder only. They are sorted because a directory is listed in no
    // fixed order, and two listings are compared whole.
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_.path())) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The reference points into hubCalls_, so use it before the next export: appending another
    // call may move the vector's storage.
    const HubCall& lastHubCall() {
        EXPECT_FALSE(hubCalls_.empty());
        return hubCalls_.back();
    }

    std::vector<HubCall> hubCalls_;
    std::optional<otio::ExportResult> canned_;
    tovrin::testing::TempDir dir_;
    // Declared last, so it is built after the members its hook writes to and destroyed before
    // them, and before the folder that holds its files.
    ModelRig rig_;
};

}  // namespace

// ---- Names and figures

TEST(ExportTexts, SafeFileNames) {
    const std::string cluster = "e\u0301";  // 3 bytes, one grapheme cluster
    std::string longName;
    for (int i = 0; i < 100; ++i) longName += cluster;  // 300 bytes
    // The name is tried first, then the stem of the document's file, then lastResort. The next one
    // is taken only when cleaning leaves nothing: ".." empties and gives way to "Reel 3", while
    // "./" still leaves "-" and is kept. The suffix is added afterwards.
    struct Case {
        const char* trace;
        std::string name;
        std::optional<fs::path> file;
        std::string lastResort;
        std::string suffix;
        std::string expected;
    } cases[] = {
        {"kept", "Reel 3 cut", {}, "timeline", ".otio", "Reel 3 cut.otio"},
        {"slash", "Reel/1", {}, "timeline", ".otio", "Reel-1.otio"},
        {"leading dots", "..hidden", {}, "timeline", ".otio", "hidden.otio"},
        {"tab and NUL", std::string("a\tb\0c\x7f", 6), {}, "timeline", ".otio", "abc.otio"},
        {"spaces and dots", " . x. ", {}, "timeline", "_markers.txt", "x._markers.txt"},
        {"unicode spaces", "\u00A0Cut\u2003", {}, "timeline", ".otio", "Cut.otio"},
        {"a slash alone", "./", fs::path("/bins/Reel 3.avb"), "timeline", ".otio", "-.otio"},
        {"empties to the file", "..", fs::path("/bins/Reel 3.avb"), "timeline", ".otio", "Reel 3.otio"},
        {"file made safe too", "", fs::path("/bins/.hidden bin.avb"), "Composition", ".otio", "hidden bin.otio"},
        {"sheet road last resort", "\t", {}, "timeline", ".otio", "timeline.otio"},
        {"bin road last resort", "", {}, "Composition", "_markers.xml", "Composition_markers.xml"},
        // 255 - 5 = 250 bytes hold 83 clusters (249 bytes); the 84th would split.
        {"cut at a cluster",
         longName,
         {},
         "timeline",
         ".otio",
         [&] {
             // 83 clusters of 3 bytes and the 5 of ".otio" make 254 bytes, one below the limit,
             // because a cluster is dropped whole.
             std::string s;
             for (int i = 0; i < 83; ++i) s += cluster;
             return s + ".otio";
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        const std::string proposed = ExportTexts::proposedFileName(c.name, c.file, c.lastResort, c.suffix);
        EXPECT_EQ(proposed, c.expected);
        // The limit covers the suffix as well, so a long name gives up room for it.
        EXPECT_LE(proposed.size(), ExportTexts::maxFileNameBytes);
    }
    // A huge name is cut all the same, and quickly.
    const std::string huge(1 << 22, 'x');
    EXPECT_EQ(ExportTexts::proposedFileName(huge, {}, "timeline", ".otio").size(), 255u);
}

// The figure is cut towards zero, not rounded: 29.97 gives 29, and -0.5 gives 0 without a sign.
// Values that a signed 64-bit integer cannot hold, whose bound is about 9.22e18, give "?", as do
// NaN and the infinities. Hence 9.2e18 is printed and 9.3e18 is not.
TEST(ExportTexts, FrameRateFigures) {
    const std::pair<double, std::string> cases[] = {
        {25.0, "25"},
        {29.97, "29"},
        {59.94, "59"},
        {0.5, "0"},
        {-0.5, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "?"},
        {std::numeric_limits<double>::infinity(), "?"},
        {-std::numeric_limits<double>::infinity(), "?"},
        {9.3e18, "?"},
        {-9.3e18, "?"},
        {9.2e18, "9200000000000000000"},
    };
    for (const auto& [fps, expected] : cases) EXPECT_EQ(ExportTexts::fpsFigure(fps), expected) << fps;
}

// A name that is present wins, even an empty one. Without one the file's stem serves, and without
// a file the word "Composition". An unreadable object counts as having no name and raises no
// error.
TEST(ExportTexts, BinCompositionNames) {
    auto objects = reelObjects();
    objects[7].properties = props({{"name", text("")}});  // #8, an empty name
    objects[10] = rawObject("CMPO", {1, 2, 3});           // #11, unreadable
    // The parse succeeds although one object cannot be read, so the name lookup has to cope with
    // such an object.
    auto bin = avb::Kelmar::parse(binBytes(objects, reelRoot));
    const fs::path file = "/bins/Reel 3.avb";
    EXPECT_EQ(ExportTexts::avbCompositionName(*bin, reelComposition, file), "Reel 3 cut");
    // The empty name is passed on as it is; proposedFileName is where an empty name gives way to
    // the file's.
    EXPECT_EQ(ExportTexts::avbCompositionName(*bin, 8, file), "") << "an empty text is still the name";
    EXPECT_EQ(ExportTexts::avbCompositionName(*bin, 5, file), "Reel 3") << "no name";
    EXPECT_EQ(ExportTexts::avbCompositionName(*bin, 11, file), "Reel 3");
    EXPECT_EQ(ExportTexts::avbCompositionName(*bin, 11, std::nullopt), "Composition");
    EXPECT_EQ(ExportTexts::avbCompositionName(*bin, 400, std::nullopt), "Composition");
}

// ---- The sheet's state

TEST(ExportSheet, PickCompositionID) {
    const CompositionChoices list = {{"/A", "a"}, {"/A/B", "b"}, {"/C", "c"}, {"/D", "d"}};
    const CompositionChoices twice = {{"/A", "first"}, {"/A", "second"}, {"/B", "b"}};
    struct Case {
        const char* trace;
        OptionalText preselected;
        const CompositionChoices* compositions;
        std::string expected;
    } cases[] = {
        {"none", std::nullopt, &list, "/A"},   {"empty", std::string(), &list, "/A"},
        {"exact", "/C", &list, "/C"},          {"inside the deepest", "/A/B/C", &list, "/A/B"},
        {"inside one", "/A/X", &list, "/A"},   {"a prefix without its slash", "/AB", &list, "/A"},
        {"no candidate", "/E/F", &list, "/A"}, {"equal lengths: the first in list order", "/A/x", &twice, "/A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        EXPECT_EQ(DocumentModel::pickCompositionID(c.preselected, *c.compositions), c.expected);
    }
    // Lengths in grapheme clusters: a composition inside another is always
    // the longer, whatever its combining marks.
    const CompositionChoices lengths = {{"/e\u0301e\u0301", "x"}, {"/e\u0301e\u0301/abcd", "y"}, {"/abcd", "z"}};
    // The path lies inside the first entry, 3 clusters long, and the second, 8 clusters long, so
    // the second wins. The third begins differently and does not count.
    EXPECT_EQ(DocumentModel::pickCompositionID("/e\u0301e\u0301/abcd/q", lengths), "/e\u0301e\u0301/abcd");
}

// Each refusal shows a toast and leaves the sheet closed. The fields are changed only once a
// preparation has something to show.
TEST_F(ExportTest, PreparationRefusals) {
    m().prepareDravisExport(ExportKind::otioDravis, std::nullopt);
    expectToast(ToastKind::warning, "Export", "Open an AVB, AAF, or FCP XML file first", 6.0);
    EXPECT_FALSE(m().showDravisExport());

    // With nothing open every control is off but the track picker.
    Dravis::Capabilities onlyTracks;
    onlyTracks.supportsTrackPicker = true;
    EXPECT_EQ(m().dravisExportCapabilities(), onlyTracks);
    // With no document open the format reads avb, so this value alone does not tell that a bin is
    // open.
    EXPECT_EQ(m().dravisExportFormat(), Dravis::Format::avb);

    openEdit();
    // The sheet refuses marker lists for a bin, whose lists take the direct road through
    // exportMarkers instead.
    for (const auto kind : {ExportKind::markersTXT, ExportKind::markersXML}) {
        m().prepareDravisExport(kind, std::nullopt);
        expectToast(ToastKind::warning, "Export", "Avid marker export is available for AAF only", 6.0);
        EXPECT_FALSE(m().showDravisExport());
    }
    openXmeml(xmemlText(1));
    // An xmeml document has no direct road, so the same call ends in the sheet's refusal.
    m().exportMarkers(false);
    expectToast(ToastKind::warning, "Export", "Avid marker export is available for AAF only", 6.0);

    // A bin without a composition: the banner, and the sheet's fields stay.
    m().newBin();
    // Values unlike those a preparation would set, so that a reset before the refusal would be
    // seen.
    m().setDravisExportKind(ExportKind::markersXML);
    m().setDravisCompositionID("kept");
    m().setDravisIncludeClipMarkers(false);
    m().setDravisTrackIndex(4);
    // The refusal speaks through the toast alone; the status line must stay as it was.
    const QString status = m().statusMessage();
    m().prepareDravisExport(ExportKind::otioDravis, std::nullopt);
    expectToast(ToastKind::warning, "Export", "No compositions / sequences found", 6.0);
    EXPECT_FALSE(m().showDravisExport());
    EXPECT_EQ(m().dravisExportKind(), ExportKind::markersXML);
    EXPECT_EQ(m().dravisCompositionID(), "kept");
    EXPECT_FALSE(m().dravisIncludeClipMarkers());
    EXPECT_EQ(m().dravisTrackIndex(), 4);
    EXPECT_EQ(m().statusMessage(), status);
}

TEST_F(ExportTest, EachPreparationResetsTheToggles) {
    openAAF(markerAAF());
    m().exportDravisOTIO();
    ASSERT_TRUE(m().showDravisExport());
    EXPECT_EQ(m().dravisExportKind(), ExportKind::otioDravis);
    EXPECT_EQ(m().dravisExportFormat(), Dravis::Format::aaf);
    EXPECT_TRUE(m().dravisExportCapabilities().supportsSubCapMarkers);
    EXPECT_EQ(m().dravisSubCapInfo().count, 1);
    // Each toggle is turned away from its starting value: captions start off, the three marker
    // toggles on.
    m().setDravisIncludeSubCapAsMarkers(true);
    m().setDravisIncludeEventMarkers(false);
    m().setDravisIncludeSequenceMarkers(false);
    m().setDravisIncludeClipMarkers(false);
    // Closed by hand, so that the next assertion proves that the second preparation opened the
    // sheet.
    m().setShowDravisExport(false);

    // The document and its composition are unchanged, so only the new preparation can have put the
    // toggles back.
    m().exportMarkers(true);
    ASSERT_TRUE(m().showDravisExport());
    EXPECT_EQ(m().dravisExportKind(), ExportKind::markersXML);
    EXPECT_FALSE(m().dravisIncludeSubCapAsMarkers());
    EXPECT_TRUE(m().dravisIncludeEventMarkers());
    EXPECT_TRUE(m().dravisIncludeSequenceMarkers());
    EXPECT_TRUE(m().dravisIncludeClipMarkers());
}

TEST_F(ExportTest, PreselectionByDocumentKind) {
    // A bin composition by its object number, with the dispatch of the menu.
    openEdit();
    selectObject(editComposition);
    ASSERT_TRUE(m().isCompositionSelected());
    m().exportDravisOTIO();
    ASSERT_TRUE(m().showDravisExport());
    EXPECT_EQ(m().dravisCompositionID(), "12");

    // Object 11 is the sequence inside the composition, not a composition itself, so the selection
    // does not qualify.
    selectObject(11);
    EXPECT_FALSE(m().isCompositionSelected());
    // Closes the sheet left from the first export; otherwise the last check here would see that
    // one still open.
    m().setShowDravisExport(false);
    m().exportDravisForAVBSelection();
    expectToast(ToastKind::warning, "Export OTIO", "Select a CMPO", 6.0);
    EXPECT_FALSE(m().showDravisExport());

    // An xmeml sequence by the first piece of the selected path.
    openXmeml(xmemlText(3));
    // Only the first piece, "seq-2", names the sequence. The rest of the path leads inside it.
    m().setFcpSelectionPath(std::string("/seq-2/video/0"));
    m().exportDravisOTIO();
    EXPECT_EQ(m().dravisCompositionID(), "seq-2");
    m().setFcpSelectionPath(std::nullopt);
    m().exportDravisOTIO();
    EXPECT_EQ(m().dravisCompositionID(), "seq-1") << "the root path preselects nothing";
    // Ids holding "%" or "/" stand escaped in paths; the sequence is the one
    // the path names, not the first, nor the one named by the id's start.
    std::string escaped = ntscXmeml();
    // Builds one document of four sequences. Each turn cuts the sequence element out of a fresh
    // copy, gives it another id and inserts it before the closing tag, so the order is seq-1, c,
    // a%b, c/d. With "c" ahead of "c/d", a match on the start of an id would pick the wrong one.
    for (const char* id : {"c", "a%b", "c/d"}) {
        std::string sequence = ntscXmeml();
        sequence = sequence.substr(sequence.find("<sequence"));
        sequence = sequence.substr(0, sequence.find("</xmeml>"));
        sequence.replace(sequence.find("seq-1"), 5, id);
        escaped.insert(escaped.find("</xmeml>"), sequence);
    }
    openXmeml(escaped, "Escaped.xml");
    // The path must be split at its slashes before the escapes are undone. "/c%2Fd/V1" has the
    // first piece "c%2Fd", which reads "c/d". Undoing the escapes first would give "/c/d/V1" and
    // so the sequence "c".
    for (const auto& [path, id] : std::vector<std::pair<std::string, std::string>>{
             {"/a%25b", "a%b"}, {"/c%2Fd/V1", "c/d"}, {"/c/V1", "c"}, {"/seq-1", "seq-1"}}) {
        SCOPED_TRACE(path);
        m().setFcpSelectionPath(path);
        m().exportDravisOTIO();
        EXPECT_EQ(m().dravisCompositionID(), id);
    }

    // An AAF composition by the path that lies inside it.
    openAAF(markerAAF());
    m().exportDravisOTIO();
    const std::string id = m().dravisCompositionID();
    ASSERT_EQ(m().dravisCompositions().size(), 1u);
    EXPECT_EQ(id, m().dravisCompositions().front().id);
    // The selected path goes deeper than the composition. The preparation must come back to the
    // composition's own id, not take the whole path.
    m().setAafSelectionPath(id + "/Slots/1");
    EXPECT_EQ(m().aafCurrentPath(), id + "/Slots/1");
    m().exportMarkers(false);
    EXPECT_EQ(m().dravisExportKind(), ExportKind::markersTXT);
    EXPECT_EQ(m().dravisCompositionID(), id);
}

TEST_F(ExportTest, RefreshTracksPicksTheFirstVideoTrack) {
    openXmeml(ntscXmeml());
    m().exportDravisOTIO();
    ASSERT_FALSE(m().dravisTracks().empty());
    const auto& tracks = m().dravisTracks();
    // Repeats the rule being tested: the first track of kind "Video" in list order. Its index
    // field is compared, not its position in the list.
    const auto video = std::find_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.kind == "Video"; });
    ASSERT_NE(video, tracks.end());
    EXPECT_EQ(m().dravisTrackIndex(), video->index);

    // A composition without tracks gives 0; the composition setter reloads.
    openXmeml(xmemlText(2));
    m().exportDravisOTIO();
    // An index other than 0, so that the reset by the reload can be seen.
    m().setDravisTrackIndex(5);
    m().chooseDravisComposition("seq-2");
    EXPECT_EQ(m().dravisCompositionID(), "seq-2");
    EXPECT_TRUE(m().dravisTracks().empty());
    EXPECT_EQ(m().dravisTrackIndex(), 0);

    // A listing that fails keeps the index.
    openEdit();
    m().setDravisTrackIndex(3);
    // A bin composition is named by its object number, so this id makes the listing throw. The
    // tracks and the caption count are emptied, but the index set before stays at 3.
    m().chooseDravisComposition("not a number");
    EXPECT_TRUE(m().dravisTracks().empty());
    EXPECT_EQ(m().dravisSubCapInfo().count, 0);
    EXPECT_EQ(m().dravisTrackIndex(), 3);
    const Dravis::Document bin(m().document());
    std::string description;
    // Makes the same failing call directly to learn the hub's own wording, which the toast must
    // repeat unchanged.
    try {
        Dravis::listTracks(bin, "not a number");
    } catch (const std::exception& error) {
        description = error.what();
    }
    // Still empty if the listing did not throw, in which case the toast comparison would mean
    // nothing.
    ASSERT_FALSE(description.empty());
    expectToast(ToastKind::error, "Tracks", QString::fromStdString(description), 5.0);
}

// Without a "Video" track the choice falls on the first listed track, by its own index, and not on
// 0 as for a composition without tracks.
TEST_F(ExportTest, RefreshTracksWithoutAVideoTrackTakesTheFirst) {
    // Only sound tracks.
    aaf::companiontest::Composition c("Sound");
    const std::string a1 = c.sequenceTrack(25, 1, aaf::AAFClassIDs::soundDataDef);
    c.clip(a1, 40, 0, "file:///a.wav");
    const std::string a2 = c.sequenceTrack(25, 1, aaf::AAFClassIDs::soundDataDef);
    c.clip(a2, 40, 0, "file:///b.wav");
    openAAF(c.b.bytes());
    m().exportDravisOTIO();
    ASSERT_GE(m().dravisTracks().size(), 2u);
    for (const auto& track : m().dravisTracks()) EXPECT_NE(track.kind, "Video");
    EXPECT_EQ(m().dravisTrackIndex(), m().dravisTracks().front().index);
}

// ---- The companion project

TEST_F(ExportTest, CompanionOTIOOfABin) {
    openEdit();
    selectObject(editComposition);
    m().exportDravisOTIO();
    ASSERT_TRUE(m().showDravisExport());
    ASSERT_FALSE(m().dravisTracks().empty());
    // A name unlike the proposed "Edit.otio", so the status line shows whether it reports the file
    // chosen or the one proposed.
    const fs::path target = answer("chosen.otio");
    // Starts as true, so the check below also fails if the panel is not asked at all.
    bool shownWhenAsked = true;
    // Runs while the panel is being asked, the only moment at which the order of closing the sheet
    // and asking can be observed.
    dialogs().onSaveAsk = [&] { shownWhenAsked = m().showDravisExport(); };
    m().performPreparedExport();
    EXPECT_FALSE(shownWhenAsked) << "the sheet closes before the work";
    EXPECT_FALSE(m().showDravisExport());
    EXPECT_EQ(dialogs().saveAsked, 1);
    EXPECT_EQ(dialogs().proposedName, "Edit.otio");
    EXPECT_EQ(dialogs().extension, "otio");

    const HubCall& call = lastHubCall();
    EXPECT_EQ(call.compositionID, "12");
    // The first five values are the chosen track and the toggles as a preparation leaves them:
    // captions off, event, sequence and clip markers on. The model supplies the rest itself.
    EXPECT_EQ(call.options, Dravis::Options(m().dravisTrackIndex(), false, true, true, true, /*openAsProject=*/false,
                                            /*collapse=*/true, /*selectedTrackMarkers=*/true,
                                            /*selectedTrackClipMarkers=*/true, /*otherTrackMarkers=*/false));
    EXPECT_BYTES_EQ(platform::readFile(target), call.result.json);
    EXPECT_EQ(m().statusMessage(), "Exported OTIO chosen.otio");
    // The timecode is optional, and the expected message below reads it.
    ASSERT_TRUE(call.result.startTimecode);
    expectToast(ToastKind::success, "OTIO saved",
                "Dravis" + dot + QString::fromStdString(m().dravisTracks().front().displayLabel()) + dot +
                    QString::number(call.result.markerCount) + " markers" + dot + "25 fps" + dot + "TC " +
                    QString::fromStdString(*call.result.startTimecode),
                5.0);
}

TEST_F(ExportTest, CompanionOTIOOfAnAAFComposition) {
    openAAF(markerAAF("Reel/1"));
    m().exportDravisOTIO();
    ASSERT_TRUE(m().showDravisExport());
    const std::string id = m().dravisCompositionID();
    // A copy, because each preparation in the loop loads the model's list anew.
    const auto tracks = m().dravisTracks();
    ASSERT_FALSE(tracks.empty());
    EXPECT_EQ(m().dravisSubCapInfo().count, 1);

    struct Case {
        const char* trace;
        bool subCaps;
        QString subCapText;
    } cases[] = {{"without captions", false, ""}, {"with captions", true, dot + "SubCap included"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        // Prepares again for each case. The toggles must be set after this call, which puts them
        // back to their starting values.
        m().prepareDravisExport(ExportKind::otioDravis, id);
        m().setDravisIncludeSubCapAsMarkers(c.subCaps);
        m().setDravisIncludeEventMarkers(false);
        const fs::path target = answer(std::string(c.trace) + ".otio");
        // Calls the OTIO export itself, without the dispatch on the sheet's kind that
        // performPreparedExport makes.
        m().performDravisExport();
        const HubCall& call = lastHubCall();
        // The second and third values are the caption toggle and the event marker toggle, the two
        // changed above. They must reach the hub in these places and leave the others alone.
        EXPECT_EQ(call.options, Dravis::Options(m().dravisTrackIndex(), c.subCaps, false, true, true, false, true, true,
                                                true, false));
        ASSERT_TRUE(call.result.startTimecode);
        EXPECT_EQ(dialogs().proposedName, "Reel-1.otio");
        EXPECT_BYTES_EQ(platform::readFile(target), call.result.json);
        EXPECT_EQ(m().statusMessage(), QString("Exported OTIO ") + c.trace + ".otio");
        expectToast(ToastKind::success, "OTIO saved",
                    "Dravis" + dot + QString::fromStdString(tracks.front().displayLabel()) + dot +
                        QString::number(call.result.markerCount) + " markers" + dot + "25 fps" + c.subCapText + dot +
                        "TC " + QString::fromStdString(*call.result.startTimecode),
                    5.0);
    }
}

TEST_F(ExportTest, CompanionOTIOOfAnXmemlSequence) {
    openXmeml(ntscXmeml());
    m().exportDravisOTIO();
    ASSERT_TRUE(m().showDravisExport());
    answer("cut");  // the extension is added
    m().performDravisExport();
    EXPECT_EQ(dialogs().proposedName, "Cut-One.otio");
    EXPECT_EQ(lastHubCall().compositionID, "seq-1");
    EXPECT_BYTES_EQ(platform::readFile(dir_ / "cut.otio"), lastHubCall().result.json);
    // The extension is added to the answer before writing, so nothing may be left under the bare
    // name.
    EXPECT_FALSE(fs::exists(dir_ / "cut"));
    EXPECT_EQ(m().statusMessage(), "Exported OTIO cut.otio");
    ASSERT_FALSE(m().toasts().empty());
    const QString message = lastToast().message.value_or("");
    // The rate comes last because this sequence carries no timecode, so the message has no "TC"
    // part. 29.97 is cut to 29.
    EXPECT_TRUE(message.endsWith(" markers" + dot + "29 fps")) << message.toStdString();
}

// Canned results bring figures that a real sequence would hardly give. The track index is not in
// the list, so the banner says "track 3" where a label would stand. A rate that is not finite
// reads "?", and an absent timecode drops its part.
TEST_F(ExportTest, CompanionBannerFigures) {
    openXmeml(ntscXmeml());
    struct Case {
        const char* trace;
        int trackIndex;
        double fps;
        std::optional<std::string> timecode;
        QString message;
    } cases[] = {
        {"a track the list does not hold", 3, 24.0, std::nullopt,
         "Dravis" + dot + "track 3" + dot + "2 markers" + dot + "24 fps"},
        {"a rate that is not a number", 3, std::nan(""), "00:59:59;28",
         "Dravis" + dot + "track 3" + dot + "2 markers" + dot + "? fps" + dot + "TC 00:59:59;28"},
        {"an endless rate", 3, HUGE_VAL, std::nullopt, "Dravis" + dot + "track 3" + dot + "2 markers" + dot + "? fps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        otio::ExportResult result;
        result.json = bytesOf("{}");
        result.markerCount = 2;
        result.fps = c.fps;
        result.startTimecode = c.timecode;
        canned_ = result;
        m().exportDravisOTIO();
        // Must follow the preparation, which picks a track of its own and would overwrite the
        // index.
        m().setDravisTrackIndex(c.trackIndex);
        answer("figures.otio");
        m().performDravisExport();
        EXPECT_EQ(m().statusMessage(), "Exported OTIO figures.otio") << "the export is still written";
        expectToast(ToastKind::success, "OTIO saved", c.message, 5.0);
    }
}

TEST_F(ExportTest, CompanionOTIOFailures) {
    openEdit();
    selectObject(editComposition);
    m().exportDravisOTIO();
    // Swapped in after a good preparation, so the failure comes from the export itself and not
    // from preparing the sheet.
    m().setDravisCompositionID("12345");  // no such object
    answer("never.otio");
    dialogs().saveAsked = 0;
    m().performDravisExport();
    EXPECT_FALSE(m().showDravisExport());
    // The hub builds the result before the panel is shown, so an export that fails does not ask
    // for a file name.
    EXPECT_EQ(dialogs().saveAsked, 0) << "nothing to save, nothing asked";
    ASSERT_TRUE(m().statusMessage().startsWith("OTIO export failed: ")) << m().statusMessage().toStdString();
    // The status line is a prefix and the error's text; the toast must carry that same text
    // without the prefix.
    const QString description = m().statusMessage().mid(QString("OTIO export failed: ").size());
    EXPECT_FALSE(description.isEmpty());
    expectToast(ToastKind::error, "OTIO Error", description, 5.0);
    EXPECT_FALSE(fs::exists(dir_ / "never.otio"));
}

// ---- AAF markers through the sheet

TEST_F(ExportTest, AAFMarkerListsInBothFormats) {
    openAAF(markerAAF());
    struct Case {
        bool asXML;
        const char* proposed;
        const char* extension;
    } cases[] = {{false, "Edit 1_markers.txt", "txt"}, {true, "Edit 1_markers.xml", "xml"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed);
        m().exportMarkers(c.asXML);
        ASSERT_TRUE(m().showDravisExport());
        EXPECT_EQ(m().dravisExportKind(), c.asXML ? ExportKind::markersXML : ExportKind::markersTXT);
        // Read after exportMarkers, which is what settles the composition and the track.
        const auto context = aaf::AAFAvidMarkerExport::makeContext(*m().aafDocument(), m().dravisCompositionID(),
                                                                   m().dravisTrackIndex(), false);
        ASSERT_EQ(context.markers.size(), 3u);
        // The XML also depends on a clock, a time zone and a random source, so the test passes the
        // ones its model is expected to use: the fixed time, an offset of 0 and bytes of 7. The
        // text form needs none of them.
        const std::string expected = c.asXML ? aaf::AAFAvidMarkerExport::renderStreamItemsXML(
                                                   context, fixedClock(), platform::TimeZone::fixed(0), sevens())
                                             : aaf::AAFAvidMarkerExport::renderAvidText(context);
        const fs::path target = answer(c.proposed);
        m().performPreparedExport();
        EXPECT_FALSE(m().showDravisExport());
        EXPECT_EQ(dialogs().proposedName, c.proposed);
        // The extension is given to the panel without its dot.
        EXPECT_EQ(dialogs().extension, c.extension);
        EXPECT_BYTES_EQ(platform::readFile(target), bytesOf(expected));
        EXPECT_EQ(m().statusMessage(), QString("Exported markers ") + c.proposed);
        expectToast(ToastKind::success, "Markers saved", "3 markers" + dot + "Edit 1", 5.0);
    }
}

TEST_F(ExportTest, AAFMarkerFailuresWriteNothing) {
    openAAF(markerAAF("A/B"));
    m().exportMarkers(false);
    EXPECT_EQ(dialogs().proposedName, "") << "not asked yet";
    m().setDravisCompositionID("/no/such/composition");
    answer("never.txt");
    // Calls the export directly. Going through exportMarkers would prepare the sheet again and
    // replace the unknown id with a real one.
    m().exportAAFMarkers(false);
    ASSERT_TRUE(m().statusMessage().startsWith("Marker export failed: ")) << m().statusMessage().toStdString();
    const QString description = m().statusMessage().mid(QString("Marker export failed: ").size());
    expectToast(ToastKind::error, "Markers Error", description, 5.0);
    // The composition is looked up before the panel is shown, so the failure costs the user no
    // question.
    EXPECT_EQ(dialogs().saveAsked, 0);
    EXPECT_FALSE(fs::exists(dir_ / "never.txt"));

    // "/" in an AAF name becomes "-".
    m().exportMarkers(true);
    dialogs().saveAnswer = FakeFileDialogs::cancel;
    // The panel records the proposed name even when it is cancelled, so no file is needed to check
    // the name.
    m().performPreparedExport();
    EXPECT_EQ(dialogs().proposedName, "A-B_markers.xml");
}

// A composition without markers gives no marker list: no panel, no file,
// and a line that says so, on either road.
TEST_F(ExportTest, ACompositionWithoutMarkersWritesNoMarkerList) {
    auto objects = editObjects();
    // Empties the list held by object 9, which leaves the composition without markers.
    objects[8].properties.set("items", AVBValue::refs(std::vector<std::uint32_t>{}));
    openEdit(objects);
    selectObject(editComposition);
    answer("never.txt");
    for (const bool asXML : {false, true}) {
        // For a bin this goes straight to the export, so the message appears without a sheet in
        // between.
        m().exportMarkers(asXML);
        EXPECT_EQ(m().statusMessage(), "No markers in Edit");
        expectToast(ToastKind::warning, "Export Markers", "No markers in Edit", 6.0);
    }

    aaf::companiontest::Composition quiet("Quiet");
    quiet.clip(quiet.sequenceTrack(), 40, 0, "file:///Volumes/Media/a.mov");
    openAAF(quiet.b.bytes());
    // An AAF opens the sheet even without markers; their absence is found only when the export is
    // performed.
    m().exportMarkers(true);
    ASSERT_TRUE(m().showDravisExport());
    m().performPreparedExport();
    EXPECT_FALSE(m().showDravisExport());
    EXPECT_EQ(m().statusMessage(), "No markers in Quiet");
    expectToast(ToastKind::warning, "Export Markers", "No markers in Quiet", 6.0);
    // Counts over the whole test, so it covers both formats of the bin as well as the AAF.
    EXPECT_EQ(dialogs().saveAsked, 0);
    // Only the two documents that the test wrote itself.
    EXPECT_EQ(files(), (std::vector<std::string>{"Edit.aaf", "Edit.avb"}));
}

// ---- Directly from a bin

TEST_F(ExportTest, BinExportsNeedAComposition) {
    openEdit();
    // A sequence, not a composition. All three exports from a bin refuse it, each under its own
    // title.
    selectObject(11);
    m().exportAvidOTIO();
    expectToast(ToastKind::warning, "Export OTIO (Avid)", "Select a CMPO", 6.0);
    m().exportAVBMarkers(false);
    expectToast(ToastKind::warning, "Export Markers", "Select a CMPO", 6.0);
    m().exportDravisForAVBSelection();
    expectToast(ToastKind::warning, "Export OTIO", "Select a CMPO", 6.0);
    EXPECT_EQ(dialogs().saveAsked, 0);
    EXPECT_FALSE(m().canExportMarkers());
    // The companion export does not hang on the selection, because its sheet lets the user pick a
    // composition.
    EXPECT_TRUE(m().canExportDravisOTIO());
}

TEST_F(ExportTest, AvidOTIOOfABinComposition) {
    openEdit();
    selectObject(editComposition);
    // Rendered with the same constant random source as the model's, so the identifiers agree and
    // whole files can be compared.
    const auto expected = avb::AVBOTIOAvidExport::export_(*m().document(), editComposition, sevens());
    EXPECT_EQ(expected.markerCount, 3);
    const fs::path target = answer("avid.otio");
    m().exportAvidOTIO();
    EXPECT_EQ(dialogs().proposedName, "Edit.otio");
    EXPECT_EQ(dialogs().extension, "otio");
    EXPECT_BYTES_EQ(platform::readFile(target), expected.json);
    EXPECT_EQ(m().statusMessage(), "Exported Avid OTIO avid.otio");
    // Tracks, segments and rate are totals of the whole composition, where the companion banner
    // names a single track.
    expectToast(ToastKind::success, "OTIO (Avid) saved",
                "Avid" + dot + QString::number(expected.trackCount) + " tracks" + dot +
                    QString::number(expected.segmentCount) + " segs" + dot + "3 markers" + dot + "25 fps",
                5.0);
}

TEST_F(ExportTest, AvidOTIOFailure) {
    auto objects = editObjects();
    // Object 11 is objects[10], and its own number stands among its components. Following it would
    // not end, so the export has to stop with an error that names the object.
    objects[10].properties.set("components", AVBValue::refs({2, 10, 11}));  // the sequence holds itself
    openEdit(objects);
    selectObject(editComposition);
    answer("never.otio");
    m().exportAvidOTIO();
    ASSERT_TRUE(m().statusMessage().startsWith("Avid OTIO export failed: ")) << m().statusMessage().toStdString();
    const QString description = m().statusMessage().mid(QString("Avid OTIO export failed: ").size());
    EXPECT_TRUE(description.contains("#11")) << description.toStdString();
    expectToast(ToastKind::error, "OTIO (Avid) Error", description, 5.0);
    // The result is built before the panel is shown, so a failing export asks nothing.
    EXPECT_EQ(dialogs().saveAsked, 0);
    EXPECT_FALSE(fs::exists(dir_ / "never.otio"));
}

TEST_F(ExportTest, BinMarkerListsInBothFormats) {
    openEdit();
    selectObject(editComposition);
    // The context takes a random source too. It has to yield the same bytes as the model's or the
    // lists would differ.
    const auto context = avb::AVBAvidMarkerExport::makeContext(*m().document(), editComposition, sevens());
    ASSERT_EQ(context.markers.size(), 3u);
    // The two formats differ in the toast's title, while the status line reads alike for both.
    struct Case {
        bool asXML;
        const char* proposed;
        const char* title;
        std::string expected;
    } cases[] = {
        {false, "Edit_markers.txt", "Avid TXT saved", avb::AVBAvidMarkerExport::renderAvidText(context)},
        {true, "Edit_markers.xml", "StreamItems saved",
         avb::AVBAvidMarkerExport::renderStreamItemsXML(context, fixedClock(), platform::TimeZone::fixed(0), sevens())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed);
        const fs::path target = answer(c.proposed);
        // The common entry point: with a bin open it leads to the bin's own export, and no
        // preparation is needed.
        m().exportMarkers(c.asXML);
        EXPECT_FALSE(m().showDravisExport()) << "the direct road opens no sheet";
        EXPECT_EQ(dialogs().proposedName, c.proposed);
        EXPECT_BYTES_EQ(platform::readFile(target), bytesOf(c.expected));
        EXPECT_EQ(m().statusMessage(), QString("Exported markers ") + c.proposed);
        expectToast(ToastKind::success, c.title, "3 markers" + dot + "25 fps", 5.0);
    }
}

TEST_F(ExportTest, BinNamesAreMadeSafe) {
    auto objects = editObjects();
    // objects[11] is object 12, the composition itself.
    objects[11].properties.set("name", text("Reel/1"));
    openEdit(objects, "Reel.avb");
    selectObject(editComposition);
    // Cancelling is enough here, since the proposed name is recorded before the panel answers.
    dialogs().saveAnswer = FakeFileDialogs::cancel;
    m().exportAvidOTIO();
    EXPECT_EQ(dialogs().proposedName, "Reel-1.otio");

    // The dots are stripped and the tab is removed, which leaves nothing, so the stem of
    // "Reel.avb" takes over.
    objects[11].properties.set("name", text("..\t"));
    openEdit(objects, "Reel.avb");
    selectObject(editComposition);
    m().exportAVBMarkers(true);
    EXPECT_EQ(dialogs().proposedName, "Reel_markers.xml") << "a name that empties gives the file's";

    // Through the sheet the bin's name is made safe alike.
    m().exportDravisOTIO();
    // The composition's name is still the one that empties, so this road must fall back on the
    // file's name as well.
    m().performDravisExport();
    EXPECT_EQ(dialogs().proposedName, "Reel.otio");
}

// ---- Cancel and failure

TEST_F(ExportTest, PanelsStartInTheFolderLastUsedElseTheDocuments) {
    openEdit();
    selectObject(editComposition);
    fs::create_directory(dir_ / "elsewhere");
    dialogs().saveAnswer = FakeFileDialogs::cancel;
    m().exportAvidOTIO();
    EXPECT_EQ(dialogs().startFolder, dir_.path());
    // saveAs is used as a probe: the panel is cancelled, so it shows the starting folder without
    // writing anything.
    m().saveAs();
    EXPECT_EQ(dialogs().startFolder, dir_.path()) << "a cancelled panel leaves no folder behind";

    dialogs().saveAnswer = dir_ / "elsewhere" / "Cut.otio";
    m().exportAvidOTIO();
    // The remembered folder depends on this write, so the checks below mean nothing without it.
    ASSERT_TRUE(fs::exists(dir_ / "elsewhere" / "Cut.otio"));
    dialogs().saveAnswer = FakeFileDialogs::cancel;
    m().saveAs();
    EXPECT_EQ(dialogs().startFolder, dir_ / "elsewhere");
    m().exportAVBMarkers(false);
    EXPECT_EQ(dialogs().startFolder, dir_ / "elsewhere");

    // A folder that has gone since gives way to the document's.
    fs::remove_all(dir_ / "elsewhere");
    m().saveAs();
    EXPECT_EQ(dialogs().startFolder, dir_.path());
}

TEST_F(ExportTest, ACancelledPanelChangesNothing) {
    openEdit();
    selectObject(editComposition);
    const QString status = m().statusMessage();
    // A copy taken beforehand, since the comparison below needs the list as it stood.
    const ToastList toasts = m().toasts();
    const auto before = files();
    dialogs().saveAnswer = FakeFileDialogs::cancel;
    m().exportAvidOTIO();
    m().exportAVBMarkers(false);
    m().exportAVBMarkers(true);
    m().exportDravisOTIO();
    m().performDravisExport();
    // One question each for the Avid OTIO, the two marker formats and the companion project.
    EXPECT_EQ(dialogs().saveAsked, 4);
    EXPECT_EQ(m().statusMessage(), status);
    EXPECT_EQ(m().toasts(), toasts);
    // The sheet closes before the panel is shown, so a cancelled panel does not bring it back.
    EXPECT_FALSE(m().showDravisExport());
    EXPECT_EQ(files(), before);
}

TEST_F(ExportTest, ATargetInAMissingFolderFailsAndWritesNothing) {
    openEdit();
    selectObject(editComposition);
    const auto before = files();
    struct Case {
        const char* trace;
        // Each road is a callable, so that the same checks apply to all three. They capture by
        // reference and run only within this test.
        std::function<void()> run;
        QString statusPrefix;
        QString title;
    } cases[] = {
        {"Avid OTIO", [&] { m().exportAvidOTIO(); }, "Avid OTIO export failed: ", "OTIO (Avid) Error"},
        {"bin markers", [&] { m().exportAVBMarkers(false); }, "Marker export failed: ", "Markers Error"},
        {"companion",
         [&] {
             m().exportDravisOTIO();
             m().performDravisExport();
         },
         "OTIO export failed: ", "OTIO Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        // The folder "missing" does not exist, so the export succeeds in memory and fails on
        // writing.
        dialogs().saveAnswer = dir_ / "missing" / "out.otio";
        c.run();
        ASSERT_TRUE(m().statusMessage().startsWith(c.statusPrefix)) << m().statusMessage().toStdString();
        const QString description = m().statusMessage().mid(c.statusPrefix.size());
        // The error has to name the path, so that the user can tell which target failed.
        EXPECT_TRUE(description.contains("missing")) << description.toStdString();
        expectToast(ToastKind::error, c.title, description, 5.0);
    }
    // Neither a partial nor a temporary file may stay behind, and the next check shows that the
    // missing folder is not created either.
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// The sheet's compositions and tracks were listed from the document being replaced, so leaving it
// open would offer choices that no longer fit. Opening an xmeml file, opening a bin and making a
// new bin must each close it.
TEST_F(ExportTest, OpeningADocumentClosesTheSheet) {
    openAAF(markerAAF());
    m().exportDravisOTIO();
    ASSERT_TRUE(m().showDravisExport());
    openXmeml(xmemlText(1));
    EXPECT_FALSE(m().showDravisExport());

    m().exportDravisOTIO();
    ASSERT_TRUE(m().showDravisExport());
    openEdit();
    EXPECT_FALSE(m().showDravisExport());

    // The reopened bin needs a selection of its own before the last round, which replaces it with
    // an empty bin.
    selectObject(editComposition);
    m().exportDravisOTIO();
    ASSERT_TRUE(m().showDravisExport());
    m().newBin();
    EXPECT_FALSE(m().showDravisExport());
}

}  // namespace tovrin::test
