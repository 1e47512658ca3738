// The mob-graph sheets' rules as tables, for bins and AAF files: the header
// lines, every kind of row, the dig panel, the selection steps, links and
// revealing, keys and in-place updates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Tovrin/model/AAFMobGraphSheet.hpp"
#include "Tovrin/model/AVBMobGraphSheet.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "avb/AVBMobID.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace {

using VM = MobGraphSheetViewModel;
using Table = MobGraphScrollTableViewModel;
using Cell = Table::Cell;
using AVB = avb::AVBMobGraph;
using AAF = aaf::AAFMobGraph;

// What the sheets show for a value that is not there. In UTF-8 it takes three bytes, which matters
// where a test cuts a text by size.
const std::string dash = "\u2014";

// An undug segment: mediaResolved and status keep their defaults. Atom 0 means no atom, so a row
// built from it has no link. A gap differs from a clip in kind, class and its empty name.
AVB::Segment avbSegment(std::int32_t start, std::uint32_t atom, bool clip = true, std::int32_t length = 10) {
    AVB::Segment segment;
    segment.kind = clip ? AVB::SegmentKind::clip : AVB::SegmentKind::gap;
    segment.atomIndex = atom;
    segment.classId = clip ? "SCLP" : "FILL";
    segment.timelineStart = start;
    segment.lengthFrames = length;
    segment.name = clip ? "Shot " + std::to_string(atom) : "";
    return segment;
}

// Works on a copy, so the caller's segment stays undug unless the result is assigned back. Both
// fields are set together because a status counts for nothing until mediaResolved is true.
AVB::Segment resolved(AVB::Segment segment, AVB::SegmentStatus status = AVB::SegmentStatus::ok) {
    segment.mediaResolved = true;
    segment.status = status;
    return segment;
}

// The AAF twin of avbSegment: the atom is a path, where an empty one means no atom, and every clip
// has the same name.
AAF::Segment aafSegment(std::int32_t start, std::string atom, bool clip = true, std::int32_t length = 10) {
    AAF::Segment segment;
    segment.kind = clip ? AAF::SegmentKind::clip : AAF::SegmentKind::gap;
    segment.atomPath = std::move(atom);
    segment.className = clip ? "SourceClip" : "Filler";
    segment.timelineStart = start;
    segment.lengthFrames = length;
    segment.name = clip ? "Shot" : "";
    return segment;
}

// Folds a link's text and target into one string, so a single comparison checks both: a cell "#7
// SCLP" that leads to 7 reads "[#7 SCLP->7]". A plain cell is its text alone.
std::vector<std::string> texts(const std::vector<Cell>& cells) {
    std::vector<std::string> list;
    for (const auto& cell : cells)
        list.push_back(cell.isLink() ? "[" + cell.text + "->" + *cell.target + "]" : cell.text);
    return list;
}

// Writes a node as "label/detail->target (help)" and drops the arrow part when there is no target:
// "Master/#8->8 (Jump to #8)", but "FILE/A001.mov (A001.mov)".
std::vector<std::string> nodes(const std::vector<VM::DigNode>& chain) {
    std::vector<std::string> list;
    for (const auto& node : chain)
        list.push_back(node.label + "/" + node.detail + (node.target ? "->" + *node.target : "") + " (" + node.help +
                       ")");
    return list;
}

// A host double for a bin's sheet: records the actions, owns the track index.
struct AVBHost {
    // Tests edit this in place and then call push; until then the model goes on showing what it
    // was last given.
    AVB::TrackResolve resolve;
    std::vector<AVB::TrackChoice> tracks;
    // Read through the getter at the moment the model asks, so a change shows without a push. The
    // setter does not touch it; it only notes the wish in trackWrites.
    std::int64_t trackIndex = 0;
    bool busy = false;
    std::string phase;
    int closes = 0, resolveAlls = 0;
    std::vector<std::string> enriched;
    std::vector<std::uint32_t> jumps;
    std::vector<std::int64_t> trackWrites;

    // The callbacks capture this, so the host must stay where it is, alive and not copied, for as
    // long as the model may call them.
    AVBMobGraphSheet::Inputs inputs() {
        AVBMobGraphSheet::Inputs in;
        in.title = "CMPO #12";
        in.resolve = resolve;
        in.tracks = tracks;
        in.selectedTrackIndex = {[this] { return trackIndex; }, [this](std::int64_t v) { trackWrites.push_back(v); }};
        in.isBusy = busy;
        in.busyPhase = phase;
        in.onClose = [this] { ++closes; };
        in.onJump = [this](std::uint32_t n) { jumps.push_back(n); };
        in.onEnrichSegment = [this](const std::string& id) { enriched.push_back(id); };
        in.onResolveAll = [this] { ++resolveAlls; };
        return in;
    }
    // Builds the inputs anew from the host's present state, the way a real host would after each
    // change, and returns what the model says has changed.
    VM::Change push(VM& model) { return model.setInputs(AVBMobGraphSheet::sheetInputs(inputs())); }
};

}  // namespace

// An absent composition or track drops its part together with the separator, while track 0 is a
// real track and stays. An empty label keeps its place, which leaves two separators side by side.
// The fail and warn counts appear only when they are above zero.
TEST(MobGraphSheetViewModel, AVBSummary) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> composition;
        std::optional<std::int64_t> track;
        std::string label;
        std::vector<AVB::Segment> segments;
        std::string expected;
    };
    // In the first case three segments hold two fails and one warn, yet the text says "1 fail",
    // because the third segment is not resolved. The last case pins "1 segs": the word has no
    // singular form.
    const Case cases[] = {
        {"every part",
         12,
         1,
         "picture",
         {resolved(avbSegment(0, 1), AVB::SegmentStatus::fail), resolved(avbSegment(10, 2), AVB::SegmentStatus::warn),
          [] {
              auto s = avbSegment(20, 3);
              s.status = AVB::SegmentStatus::fail;  // not yet resolved: not counted
              return s;
          }()},
         "CMPO #12 \u00B7 Track 1 \u00B7 Atom #40 \u00B7 picture \u00B7 3 segs \u00B7 1 fail \u00B7 1 warn"},
        {"an inspected component", std::nullopt, std::nullopt, "", {}, "Atom #40 \u00B7  \u00B7 0 segs"},
        {"one segment, all ok",
         std::nullopt,
         0,
         "sound",
         {resolved(avbSegment(0, 1))},
         "Track 0 \u00B7 Atom #40 \u00B7 sound \u00B7 1 segs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AVB::TrackResolve resolve;
        resolve.compositionIndex = c.composition;
        resolve.trackIndex = c.track;
        resolve.componentIndex = 40;
        resolve.mediaKindLabel = c.label;
        resolve.segments = c.segments;
        EXPECT_EQ(AVBMobGraphSheet::summaryText(resolve), c.expected);
    }
}

TEST(MobGraphSheetViewModel, AAFSummaryAndShortPaths) {
    // The short form is what follows the last slash, so a path that ends in a slash gives an empty
    // text. The dash is kept for the empty path.
    const std::pair<std::string, std::string> shortForms[] = {
        {"", dash}, {"/", ""}, {"a/", ""}, {"Mob-3", "Mob-3"}, {"/Header/Content/Mobs/Comp-1", "Comp-1"}};
    for (const auto& [path, shortForm] : shortForms) EXPECT_EQ(AAFMobGraphSheet::shortPath(path), shortForm) << path;

    AAF::TrackResolve resolve;
    resolve.compositionPath = "/Header/Mobs/Comp-1";
    resolve.trackIndex = 2;
    resolve.segmentPath = "/Header/Mobs/Comp-1/Slots-2/Segment";
    resolve.mediaKindLabel = "Video";
    resolve.segments = {aafSegment(0, "a"), aafSegment(10, "b")};
    // One of the two segments is dug, so the line counts 2 segs but 1 warn.
    resolve.segments[0].mediaResolved = true;
    resolve.segments[0].status = AAF::SegmentStatus::warn;
    EXPECT_EQ(AAFMobGraphSheet::summaryText(resolve),
              "Comp-1 \u00B7 Track 2 \u00B7 Segment \u00B7 Video \u00B7 2 segs \u00B7 1 warn");
    // A composition path that is set but empty still takes its place in the line, as a dash.
    // Reset, as below, it takes the place away.
    resolve.compositionPath = "";
    // The cut is in bytes: three for the dash, then five for a space, the two-byte middle dot, a
    // space and the "T" of "Track".
    EXPECT_EQ(AAFMobGraphSheet::summaryText(resolve).substr(0, dash.size() + 5), dash + " \u00B7 T");
    resolve.compositionPath.reset();
    resolve.trackIndex.reset();
    EXPECT_EQ(AAFMobGraphSheet::summaryText(resolve), "Segment \u00B7 Video \u00B7 2 segs \u00B7 1 warn");
}

TEST(MobGraphSheetViewModel, TimingLines) {
    AVB::TrackResolve avb;
    // Without timing there is no line at all, rather than an empty one.
    EXPECT_FALSE(AVBMobGraphSheet::timingLine(avb));
    avb.timing = AVB::CompositionTiming{0, 25, false, 90000, 250};
    auto line = AVBMobGraphSheet::timingLine(avb);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, avb.timing->summary());
    EXPECT_FALSE(line->buttonTitle);
    // This index lies above 2147483647, the largest signed 32-bit value, so a signed conversion on
    // the way to the title or the target would show as a negative number.
    avb.timing->tccpIndex = 4000000000u;
    line = AVBMobGraphSheet::timingLine(avb);
    EXPECT_EQ(line->buttonTitle, "#4000000000 TCCP");
    EXPECT_EQ(line->buttonTarget, "4000000000");

    AAF::TrackResolve aaf;
    // The rate is shown rounded, 29.97 as "30 fps", and the length comes before the start although
    // the struct holds 900 ahead of 96.
    aaf.timing = AAF::CompositionTiming{"", 29.97, false, 900, 96};
    line = AAFMobGraphSheet::timingLine(aaf);
    EXPECT_EQ(line->text, "30 fps \u00B7 len 96f \u00B7 start 900f");
    EXPECT_FALSE(line->buttonTitle);
    // The button needs a timecode path. Its title is a fixed word, and the full path travels only
    // in the target.
    aaf.timing->timecodePath = "/Mobs/Comp-1/Slots-0/Segment";
    line = AAFMobGraphSheet::timingLine(aaf);
    EXPECT_EQ(line->buttonTitle, "Timecode");
    EXPECT_EQ(line->buttonTarget, "/Mobs/Comp-1/Slots-0/Segment");
    // Neither value has a whole number to round to, and converting one to an integer is undefined
    // in C++. The line must still come out, with the same text as the timing's own summary.
    for (double rate : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        aaf.timing->fps = rate;
        EXPECT_EQ(AAFMobGraphSheet::timingLine(aaf)->text, aaf.timing->summary());
    }
}

TEST(MobGraphSheetViewModel, SegmentRows) {
    struct Case {
        const char* name;
        AVB::Segment segment;
        std::vector<std::string> cells;
        std::optional<Table::Accent> accent;
    };
    // Takes an optional so that a case can tell an empty path from none: the first gives an empty
    // cell, the second a dash.
    auto withPath = [](AVB::Segment s, std::optional<std::string> path) {
        s.mediaPath = std::move(path);
        return s;
    };
    // The cells run start, kind, atom, length, name, status, path. Until a segment is dug its
    // status is an ellipsis and its path a dash, even if a path is already set, as in the first
    // case. Only warn and fail colour the row.
    const Case cases[] = {
        {"unresolved clip",
         withPath(avbSegment(0, 7), "/m/a.mov"),
         {"0", "clip", "[#7 SCLP->7]", "10", "Shot 7", "\u2026", dash},
         std::nullopt},
        {"resolved ok",
         resolved(withPath(avbSegment(5, 7), "/m/a.mov")),
         {"5", "clip", "[#7 SCLP->7]", "10", "Shot 7", "ok", "/m/a.mov"},
         std::nullopt},
        {"resolved warn, empty path",
         resolved(withPath(avbSegment(5, 7), ""), AVB::SegmentStatus::warn),
         {"5", "clip", "[#7 SCLP->7]", "10", "Shot 7", "warn", ""},
         Table::Accent::warn},
        {"resolved fail, no path",
         resolved(avbSegment(5, 7), AVB::SegmentStatus::fail),
         {"5", "clip", "[#7 SCLP->7]", "10", "Shot 7", "fail", dash},
         Table::Accent::fail},
        {"gap without atom", avbSegment(-3, 0, false), {"-3", "gap", "FILL", "10", dash, "\u2026", dash}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Passing the segment's own id marks the row selected; passing none, as at the end of the
        // loop, leaves it unselected.
        const auto row = AVBMobGraphSheet::segmentRow(c.segment, c.segment.id());
        EXPECT_EQ(row.id, c.segment.id());
        EXPECT_EQ(texts(row.cells), c.cells);
        EXPECT_EQ(row.accent, c.accent);
        EXPECT_TRUE(row.selected);
        EXPECT_FALSE(AVBMobGraphSheet::segmentRow(c.segment, std::nullopt).selected);
    }
    // The atom cell shows the last part of the path but links to the whole of it. Once the path is
    // cleared the cell is plain text with just the class name.
    auto aaf = aafSegment(0, "/Mobs/Comp-1/Slots-1/Segment/Components-0");
    EXPECT_EQ(texts({AAFMobGraphSheet::segmentRow(aaf, std::nullopt).cells[2]}),
              std::vector<std::string>{"[Components-0 SourceClip->/Mobs/Comp-1/Slots-1/Segment/Components-0]"});
    aaf.atomPath.clear();
    EXPECT_EQ(texts({AAFMobGraphSheet::segmentRow(aaf, std::nullopt).cells[2]}),
              std::vector<std::string>{"SourceClip"});
}

TEST(MobGraphSheetViewModel, DescriptorPeerAndHopRows) {
    // The msml role is coloured as a warning in a bin's table. The same role in an AAF table gets
    // no accent, which the loop over roles below checks.
    const auto msml = AVBMobGraphSheet::descriptorRow({9, "MSML", "msml", std::nullopt});
    EXPECT_EQ(msml.id, "desc-9");
    EXPECT_EQ(texts(msml.cells), (std::vector<std::string>{"[#9->9]", "MSML", "msml", ""}));
    EXPECT_EQ(msml.accent, Table::Accent::warn);
    EXPECT_FALSE(AVBMobGraphSheet::descriptorRow({9, "WAVD", "media", "48k"}).accent);
    for (const char* role : {"locator", "media", "msml"})
        EXPECT_FALSE(AAFMobGraphSheet::descriptorRow({"/a/Desc", "X", role, std::nullopt}).accent) << role;
    const auto aafNode = AAFMobGraphSheet::descriptorRow({"/a/Desc", "CDCIDescriptor", "media", "1920"});
    EXPECT_EQ(aafNode.id, "desc-/a/Desc");
    EXPECT_EQ(texts(aafNode.cells), (std::vector<std::string>{"[Desc->/a/Desc]", "CDCIDescriptor", "media", "1920"}));

    // The offset, third in the peer, comes first in the row, and the index moves to the second
    // cell as the link. A peer without a name shows a dash.
    const auto peer = AVBMobGraphSheet::peerRow({31, "CMPO", 90, std::nullopt});
    EXPECT_EQ(peer.id, "peer-31");
    EXPECT_EQ(texts(peer.cells), (std::vector<std::string>{"90", "[#31->31]", "CMPO", dash}));
    const auto aafPeer = AAFMobGraphSheet::peerRow({"/M/Mob-2", "MasterMob", 2, "Take"});
    EXPECT_EQ(aafPeer.id, "peer-/M/Mob-2");
    EXPECT_EQ(texts(aafPeer.cells), (std::vector<std::string>{"2", "[Mob-2->/M/Mob-2]", "MasterMob", "Take"}));

    // The step number is padded to two digits, 3 as "03", and the note loses its surrounding white
    // space. The third value is unset and gives a dash; the fourth, 14, becomes a link.
    const auto hop = AVBMobGraphSheet::hopRow({3, "master", std::nullopt, 14, "  abc \n"}, 5);
    EXPECT_EQ(hop.id, "5");  // by position: a trail may repeat a step
    EXPECT_EQ(texts(hop.cells), (std::vector<std::string>{"03", "master", dash, "[#14->14]", "abc"}));
    EXPECT_EQ(AVBMobGraphSheet::hopRow({12, "x", 1, std::nullopt, ""}, 0).cells[4].text, dash);
    // An AAF note keeps its spaces, unlike a bin's, while an empty note gives a dash for both
    // kinds.
    const auto aafHop = AAFMobGraphSheet::hopRow({0, "source", "/M/Mob-1", std::nullopt, "  kept  "}, 1);
    EXPECT_EQ(texts(aafHop.cells), (std::vector<std::string>{"00", "source", "[Mob-1->/M/Mob-1]", dash, "  kept  "}));
    EXPECT_EQ(AAFMobGraphSheet::hopRow({0, "s", std::nullopt, std::nullopt, ""}, 0).cells[4].text, dash);
}

TEST(MobGraphSheetViewModel, DigTitles) {
    auto avb = avbSegment(0, 7);
    // A null segment is a valid argument: it stands for no selection.
    EXPECT_EQ(AVBMobGraphSheet::digTitle(nullptr), "Dig");
    EXPECT_EQ(AVBMobGraphSheet::digTitle(&avb), "Dig \u2014 click segment to resolve \u00B7 #7 SCLP");
    // Digging swaps the title's parts: the prompt goes and the name comes in at the end. An
    // emptied name still leaves its separator, hence the trailing space in the expected text.
    avb = resolved(avb);
    avb.name.clear();
    EXPECT_EQ(AVBMobGraphSheet::digTitle(&avb), "Dig \u2014 #7 SCLP \u00B7 ");
    // The title writes the full path behind the "#", not the short form the table cells use.
    auto aaf = aafSegment(0, "/Mobs/Comp-1/Slots-1/Segment");
    EXPECT_EQ(AAFMobGraphSheet::digTitle(&aaf),
              "Dig \u2014 click segment to resolve \u00B7 #/Mobs/Comp-1/Slots-1/Segment SourceClip");
    aaf.mediaResolved = true;
    EXPECT_EQ(AAFMobGraphSheet::digTitle(&aaf), "Dig \u2014 #/Mobs/Comp-1/Slots-1/Segment SourceClip \u00B7 Shot");
    // The "#" is written even with no path behind it, so it stands alone before the class name.
    aaf.atomPath.clear();
    EXPECT_EQ(AAFMobGraphSheet::digTitle(&aaf), "Dig \u2014 # SourceClip \u00B7 Shot");
}

TEST(MobGraphSheetViewModel, AVBDigChains) {
    struct Case {
        const char* name;
        AVB::Segment segment;
        std::vector<std::string> chain;
    };
    // Every link of the chain is set, so this case also pins the order: atom, master, source,
    // descriptor, MSML, file. The file node shows the last part of the path and has no target, so
    // its help is the file name instead of a jump.
    auto full = resolved(avbSegment(0, 7));
    full.masterIndex = 8;
    full.sourceIndex = 9;
    full.descriptorIndex = 10;
    full.msmlIndex = 11;
    full.mediaPath = "/media/day 1/A001.mov";
    // Atom 0 leaves out the atom node. That the file UMID is set is enough for a relink node when
    // no media path is there.
    auto relink = resolved(avbSegment(0, 0));
    relink.fileUMID = "";
    // With an MSML index the relink node is no longer a dead end: it leads to 11, the same place
    // as the MSML node before it.
    auto relinkMSML = relink;
    relinkMSML.msmlIndex = 11;
    // No atom, no class and no file: the chain is still not empty but holds one placeholder node,
    // so the panel has something to draw.
    auto bare = resolved(avbSegment(0, 0));
    bare.classId.clear();
    const Case cases[] = {
        {"every node",
         full,
         {"SCLP/#7->7 (Jump to #7)", "Master/#8->8 (Jump to #8)", "Source/#9->9 (Jump to #9)",
          "Desc/#10->10 (Jump to #10)", "MSML/#11->11 (Jump to #11)", "FILE/A001.mov (A001.mov)"}},
        {"a file UMID without MSML", relink, {"MSML-only/Relink (Relink)"}},
        {"a file UMID with MSML", relinkMSML, {"MSML/#11->11 (Jump to #11)", "MSML-only/Relink->11 (Jump to #11)"}},
        {"nothing at all", bare, {"?/no dig (no dig)"}},
        {"an atom alone", resolved(avbSegment(0, 7)), {"SCLP/#7->7 (Jump to #7)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nodes(AVBMobGraphSheet::digChain(c.segment)), c.chain);
    }
}

TEST(MobGraphSheetViewModel, AAFDigChains) {
    // The details are short forms while targets and help carry the whole path. An AAF chain has no
    // descriptor or MSML node between source and file.
    auto full = aafSegment(0, "/M/Comp-1/S-1/Seg");
    full.mediaResolved = true;
    full.masterPath = "/M/Mob-2";
    full.sourcePath = "/M/Mob-3";
    full.mediaPath = "/media/A001.mxf";
    EXPECT_EQ(nodes(AAFMobGraphSheet::digChain(full)),
              (std::vector<std::string>{"SourceClip/Seg->/M/Comp-1/S-1/Seg (Jump to /M/Comp-1/S-1/Seg)",
                                        "Master/Mob-2->/M/Mob-2 (Jump to /M/Mob-2)",
                                        "Source/Mob-3->/M/Mob-3 (Jump to /M/Mob-3)", "FILE/A001.mxf (A001.mxf)"}));
    // An empty media path counts as no file, so the last node turns from FILE into the relink node
    // that the UMID calls for.
    full.mediaPath = "";
    full.fileUMID = "060a2b34";
    EXPECT_EQ(nodes(AAFMobGraphSheet::digChain(full)).back(), "UMID-only/Relink (Relink)");
    auto alone = aafSegment(0, "/M/Seg");
    alone.mediaResolved = true;
    EXPECT_EQ(nodes(AAFMobGraphSheet::digChain(alone)),
              std::vector<std::string>{"SourceClip/Seg->/M/Seg (Jump to /M/Seg)"});
    // With the class cleared as well, the same placeholder appears as for a bin.
    alone.atomPath.clear();
    alone.className.clear();
    EXPECT_EQ(nodes(AAFMobGraphSheet::digChain(alone)), std::vector<std::string>{"?/no dig (no dig)"});
}

TEST(MobGraphSheetViewModel, StatusChipsAndDetails) {
    // A chip without notes falls back to the status word as its help text. With notes they are
    // joined by a middle dot, and a line break inside a note is kept.
    EXPECT_EQ(VM::statusChip(VM::Status::warn, {}), (VM::StatusChip{"WARN", VM::Status::warn, "warn"}));
    EXPECT_EQ(VM::statusChip(VM::Status::fail, {"no MSML", "line\nbreak"}),
              (VM::StatusChip{"FAIL", VM::Status::fail, "no MSML \u00B7 line\nbreak"}));

    // The optional values are all filled first and then taken away below, so the two halves show
    // which pairs go and which stay with a dash.
    auto avb = resolved(avbSegment(100, 7, true, 50));
    avb.sourceStartFrames = 20;
    avb.sourceFps = 25;
    avb.mediaDurationFrames = 900;
    avb.mediaPath = "";
    // The surrounding spaces make the normalizing visible: the detail must equal the normalized
    // text and must differ from the stored one.
    avb.materialUMID = "  060a2b340101010501010d1213000000000000000000000000000000000000  ";
    avb.fileUMID = "";
    avb.notes = {"a", "b"};
    auto detail = AVBMobGraphSheet::detail(avb);
    // The timeline pair is start plus length, 100 and 50, not the end frame 150. The rate has
    // three decimals.
    EXPECT_EQ(detail.firstLine,
              (std::vector<VM::DetailPair>{
                  {"Timeline", "100 + 50f"}, {"Source in", "20"}, {"sourceFps", "25.000"}, {"Master len", "900f"}}));
    EXPECT_EQ(detail.path, (VM::DetailPair{"Path", ""}));  // empty, not missing
    EXPECT_EQ(detail.materialUMID.value, avb::AVBMobID::normalizedText(*avb.materialUMID));
    EXPECT_NE(detail.materialUMID.value, *avb.materialUMID);
    EXPECT_EQ(detail.fileUMID.value, dash);
    EXPECT_EQ(detail.notes, (VM::DetailPair{"Notes", "a \u00B7 b"}));
    EXPECT_EQ(detail.jumpAtomTarget, "7");
    EXPECT_FALSE(detail.revealPath);

    // Atom 0 takes away the jump, just as it takes away the row's link.
    avb.atomIndex = 0;
    avb.sourceFps.reset();
    avb.mediaDurationFrames.reset();
    avb.mediaPath.reset();
    avb.notes.clear();
    detail = AVBMobGraphSheet::detail(avb);
    // Rate and master length leave the line when unset, so of the four pairs only the timeline and
    // the source start remain. The path keeps its place with a dash, and the notes pair goes
    // entirely.
    EXPECT_EQ(detail.firstLine.size(), 2u);
    EXPECT_EQ(detail.path.value, dash);
    EXPECT_FALSE(detail.notes);
    EXPECT_FALSE(detail.jumpAtomTarget);

    // An AAF sheet does not normalize the UMID, so its spaces survive. A filled media path is also
    // offered for revealing, which the bin's empty path above was not.
    auto aaf = aafSegment(0, "/M/Seg");
    aaf.mediaResolved = true;
    aaf.materialUMID = "  urn:smpte:umid:060a  ";
    aaf.mediaPath = "/media/A001.mxf";
    const auto aafDetail = AAFMobGraphSheet::detail(aaf);
    EXPECT_EQ(aafDetail.materialUMID.value, "  urn:smpte:umid:060a  ");  // as stored
    EXPECT_EQ(aafDetail.fileUMID.value, dash);
    EXPECT_EQ(aafDetail.jumpAtomTarget, "/M/Seg");
    EXPECT_EQ(aafDetail.revealPath, "/media/A001.mxf");
}

TEST(MobGraphSheetViewModel, LinksAndReveal) {
    struct LinkCase {
        std::string text;
        std::optional<std::uint32_t> jump;
    };
    // The whole text has to be a decimal number that fits 32 unsigned bits: 4294967295 is the last
    // that jumps, and 4294967296 is one too many. A sign, a leading space or a trailing letter
    // refuses the text. Zero parses like any other number, although segments use it for no atom.
    const LinkCase links[] = {{"", std::nullopt},           {"-1", std::nullopt},
                              {"4294967296", std::nullopt}, {"12x", std::nullopt},
                              {" 12", std::nullopt},        {"0", 0u},
                              {"4294967295", 4294967295u},  {"12", 12u}};
    for (const auto& c : links) {
        std::vector<std::uint32_t> jumps;
        AVBMobGraphSheet::openLink(c.text, [&](std::uint32_t n) { jumps.push_back(n); });
        // Comparing the whole list also catches a second call for a single click.
        EXPECT_EQ(jumps, c.jump ? std::vector<std::uint32_t>{*c.jump} : std::vector<std::uint32_t>{}) << c.text;
    }
    // AAF targets are handed over without any check or change, down to the empty path and
    // characters that markup would escape.
    for (const std::string path : {"", "/", "a/", "<b>&"}) {
        std::vector<std::string> jumps;
        AAFMobGraphSheet::openLink(path, [&](const std::string& p) { jumps.push_back(p); });
        EXPECT_EQ(jumps, std::vector<std::string>{path});
    }

    // A file on this computer goes to the file manager; anything else is named.
    tovrin::testing::TempDir dir;
    // The spaces in the name show that the path reaches the revealer unchanged, without quoting or
    // escaping.
    const std::string here = (dir / "day 1 A001.mov").string();
    writeText(dir / "day 1 A001.mov", "media");
    // Apart from the first, none names a file that can be found here: one was never written, one
    // is relative, two are in Windows forms and one is empty.
    const std::string paths[] = {
        here, (dir / "missing.mov").string(), "media/A001.mov", "C:\\Media\\A001.mxf", "\\\\server\\share\\A.mxf", ""};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        // A new model for each path, so a message left by one cannot be taken for the answer to
        // the next.
        VM model;
        std::vector<std::string> revealed;
        // Stands in for the real file manager, so the test opens no window and can see which path
        // was asked for.
        model.setRevealer([&](const std::string& f) { revealed.push_back(f); });
        model.reveal(path);
        if (path == here) {
            EXPECT_EQ(revealed, std::vector<std::string>{here});
            EXPECT_FALSE(model.revealMessage());
        } else {
            EXPECT_TRUE(revealed.empty());
            EXPECT_EQ(model.revealMessage(), "Media not found on this computer: " + path);
        }
    }
}

// The selection as a table of steps: each step changes the host's inputs or
// picks a row, then checks the selection and what was asked of the host.
TEST(MobGraphSheetViewModel, SelectionSteps) {
    // The steps build on one another: host and model are shared, and the count of asked digs
    // carries over from step to step, so their order matters.
    AVBHost host;
    host.resolve.componentIndex = 40;
    host.resolve.trackIndex = 0;
    // The gap comes first, so choosing a clip as the first selection has to pass over index 0.
    host.resolve.segments = {avbSegment(0, 0, false), avbSegment(10, 7), avbSegment(20, 8)};
    // Ids are noted before any dig. Digging changes neither start nor atom, and the selection kept
    // below shows that the id stays the same.
    const std::string gap = host.resolve.segments[0].id(), first = host.resolve.segments[1].id(),
                      second = host.resolve.segments[2].id();
    VM model;

    // First shown: the first clip, nothing dug.
    auto change = host.push(model);
    EXPECT_EQ(model.selectedSegmentID(), first);
    EXPECT_TRUE(change.selectionChanged);
    EXPECT_EQ(model.digState(), VM::DigState::resolving);
    EXPECT_TRUE(host.enriched.empty());

    // A click on an unresolved segment digs it once.
    model.selectSegment(second);
    // Showing the track asked for nothing; this click is the first request the host sees.
    EXPECT_EQ(host.enriched, std::vector<std::string>{second});

    // Its dig arrives: same track, selection kept, the row updated in place.
    host.resolve.segments[2] = resolved(host.resolve.segments[2]);
    // Only segment 2 differs from the last push and its id is the same, so the model can report
    // one changed row instead of starting the tables over.
    change = host.push(model);
    EXPECT_FALSE(change.tablesReset);
    EXPECT_EQ(change.changedSegments, std::vector<std::size_t>{2});
    EXPECT_EQ(model.selectedSegmentID(), second);
    EXPECT_EQ(model.digState(), VM::DigState::resolved);

    // Selecting a resolved segment asks nothing.
    model.selectSegment(second);
    EXPECT_EQ(host.enriched.size(), 1u);

    // An unknown id: no selection, nothing asked.
    model.selectSegment("nope");
    EXPECT_EQ(model.digState(), VM::DigState::noSelection);
    EXPECT_EQ(model.digTitle(), "Dig");
    EXPECT_EQ(host.enriched.size(), 1u);

    // Another track selects its first clip again, a gaps-only track its first gap.
    host.resolve.trackIndex = 1;
    host.resolve.segments = {avbSegment(0, 0, false), avbSegment(10, 0, false)};
    change = host.push(model);
    EXPECT_TRUE(change.tablesReset);
    EXPECT_EQ(model.selectedSegmentID(), gap);
    // Still the one dig from the click: a push selects but does not dig by itself.
    EXPECT_TRUE(host.enriched.size() == 1u);

    // Another component with no segments: no selection, "Resolve all" off.
    host.resolve.componentIndex = 41;
    host.resolve.segments.clear();
    host.push(model);
    EXPECT_FALSE(model.selectedSegmentID());
    EXPECT_FALSE(model.resolveAllEnabled());
    EXPECT_EQ(model.mobGraphCountsLine()[0], "clips 0");
    EXPECT_EQ(model.mobGraphCountsLine()[1], "gaps 0");
}

// Each opening of the sheet digs what it shows first, also when it shows the
// track the last opening showed, dug or left mid-dig; the digs the sheet
// asks for by itself stay one per segment within an opening.
TEST(MobGraphSheetViewModel, EveryOpeningDigsItsFirstSegment) {
    AVBHost host;
    host.resolve.componentIndex = 40;
    host.resolve.trackIndex = 0;
    host.resolve.segments = {avbSegment(0, 7), avbSegment(10, 8)};
    // A copy of the undug state, because the steps below mark segments of the host as resolved.
    const auto listed = host.resolve;
    const std::string first = listed.segments[0].id(), second = listed.segments[1].id();
    VM model;

    host.push(model);
    // Called twice on purpose: the second call finds the segment already asked for and adds no
    // request.
    model.digSelectedSegment();
    model.digSelectedSegment();
    EXPECT_EQ(host.enriched, std::vector<std::string>{first});
    host.resolve.segments[0] = resolved(host.resolve.segments[0]);
    host.push(model);
    // A click digs at once, without digSelectedSegment, and leaves the second segment waiting for
    // an answer.
    model.selectSegment(second);
    EXPECT_EQ(host.enriched, (std::vector<std::string>{first, second}));

    // Closed mid-dig, opened again: the same track, listed anew.
    for (int opening = 0; opening < 2; ++opening) {
        // The first round follows an opening with the first segment dug and the second still
        // waiting. The second round follows one whose only dig never came back.
        SCOPED_TRACE(opening);
        host.enriched.clear();
        host.resolve = listed;
        // Has to come before the push. The track and its ids are the ones already shown, so
        // otherwise the push would count as an update in place: the selection would stay and the
        // first segment would not be dug again.
        model.startOver();
        const auto change = host.push(model);
        EXPECT_TRUE(change.tablesReset);
        EXPECT_TRUE(change.selectionChanged);
        EXPECT_EQ(model.selectedSegmentID(), first);
        EXPECT_EQ(model.digState(), VM::DigState::resolving);
        // Starting over allows a new request for the same segment, but within this opening it is
        // again just one.
        model.digSelectedSegment();
        model.digSelectedSegment();
        EXPECT_EQ(host.enriched, std::vector<std::string>{first});
    }
    // The answer arrives after the reopening and is taken up as usual.
    host.resolve.segments[0] = resolved(host.resolve.segments[0]);
    host.push(model);
    EXPECT_EQ(model.digState(), VM::DigState::resolved);
}

TEST(MobGraphSheetViewModel, UpdatesInPlaceOnlyForTheSameTrackAndIDs) {
    AVBHost host;
    host.resolve.componentIndex = 40;
    host.resolve.segments = {avbSegment(0, 7), avbSegment(10, 7)};
    // Moving the second segment from 10 to 0 gives it the start and atom of the first, and with
    // them the same id.
    host.resolve.segments[1].timelineStart = 0;  // a duplicate id
    VM model;
    host.push(model);
    const std::string id = host.resolve.segments[0].id();
    ASSERT_EQ(id, host.resolve.segments[1].id());
    EXPECT_EQ(model.segmentOf(id), 0u);  // the first answers

    // Rows are compared by position, so the second row is reported as changed. The dig state goes
    // by id and finds the first segment, which is still undug.
    host.resolve.segments[1] = resolved(host.resolve.segments[1]);
    auto change = host.push(model);
    EXPECT_FALSE(change.tablesReset);
    EXPECT_EQ(change.changedSegments, std::vector<std::size_t>{1});
    EXPECT_EQ(model.digState(), VM::DigState::resolving);  // the first of the id is not resolved

    // Same track, other segments: the tables start over, the selection stays.
    model.selectSegment("kept");
    // A third segment no longer matches the ids shown, so updating in place is out. The track is
    // the same, though, and that alone decides whether the selection is chosen anew.
    host.resolve.segments.push_back(avbSegment(20, 9));
    change = host.push(model);
    EXPECT_TRUE(change.tablesReset);
    EXPECT_EQ(model.selectedSegmentID(), "kept");
    EXPECT_EQ(model.digState(), VM::DigState::noSelection);
}

TEST(MobGraphSheetViewModel, HeaderKeysAndBusyState) {
    AVBHost host;
    host.resolve.segments = {avbSegment(0, 7)};
    // The second track has index 3 but position 1, so mixing up the two would show in the checks
    // below.
    host.tracks = {{0, "V1", 1, "picture", 30, 1}, {3, "A1", 2, "sound", 31, 2}};
    host.trackIndex = 3;
    VM model;
    host.push(model);
    EXPECT_TRUE(model.showsPicker());
    EXPECT_EQ(model.inputs().tracks[1].title, host.tracks[1].title());
    // The position is found by searching the tracks for the host's index: 3 is at position 1.
    EXPECT_EQ(model.pickerPosition(), 1u);
    model.chooseTrack(0);
    EXPECT_EQ(host.trackWrites, std::vector<std::int64_t>{0});
    EXPECT_EQ(model.pickerPosition(), 1u);  // the host decides
    // No push in between: the picker asks the host each time, and an index that belongs to no
    // track gives no position rather than a wrong one.
    host.trackIndex = 99;
    EXPECT_FALSE(model.pickerPosition());

    EXPECT_TRUE(model.resolveAllEnabled());
    model.resolveAll();
    EXPECT_EQ(host.resolveAlls, 1);
    // Each of the three keys is taken and closes the sheet, which makes three closes. Any other
    // key is refused and left to whoever handles it next.
    for (auto key : {VM::Key::returnKey, VM::Key::enter, VM::Key::escape}) EXPECT_TRUE(model.pressKey(key));
    EXPECT_FALSE(model.pressKey(VM::Key::other));
    EXPECT_EQ(host.closes, 3);
    // The host gave no phase, so a default text stands in.
    EXPECT_EQ(model.busyText(), "Resolving\u2026");

    // While a job runs, closing still works: it cancels the job.
    host.busy = true;
    host.phase = "Digging 3/9";
    host.push(model);
    // Three closes from before, three keys here and one direct call to close make the seven
    // checked below. The resolveAll call is ignored while busy, so its count stays at 1.
    for (auto key : {VM::Key::returnKey, VM::Key::enter, VM::Key::escape}) EXPECT_TRUE(model.pressKey(key));
    model.close();
    model.resolveAll();
    EXPECT_EQ(host.closes, 7);
    EXPECT_EQ(host.resolveAlls, 1);
    EXPECT_FALSE(model.resolveAllEnabled());
    EXPECT_TRUE(model.doneEnabled());
    EXPECT_FALSE(model.pickerEnabled());
    EXPECT_EQ(model.busyText(), "Digging 3/9");

    // The job is over, so busy can no longer be the reason that "Resolve all" is off.
    host.busy = false;
    host.resolve.segments[0] = resolved(host.resolve.segments[0]);
    host.push(model);
    EXPECT_FALSE(model.resolveAllEnabled());  // every segment resolved
}

TEST(MobGraphSheetViewModel, TablesOfAnInspectedMob) {
    AVBHost host;
    // One descriptor and no peers, so the two tables can be told apart: the first is shown, the
    // second is not.
    host.resolve.descriptors = {{9, "MSML", "msml", std::nullopt}};
    VM model;
    host.push(model);
    EXPECT_TRUE(model.showsDescriptors());
    EXPECT_FALSE(model.showsPeers());
    const auto descriptors = model.descriptorsTable();
    EXPECT_EQ(descriptors.maxVisibleRows, 5);
    EXPECT_TRUE(descriptors.wrapCells);
    EXPECT_FALSE(descriptors.onSelect);
    // A table that is not shown can still be asked for, and it keeps its columns and limits.
    const auto peers = model.peersTable();
    EXPECT_EQ(peers.maxVisibleRows, 5);
    EXPECT_FALSE(peers.wrapCells);
    // The column that names the object is narrow in a bin, where it holds a number, and wider for
    // AAF paths, as checked below with 140.
    EXPECT_EQ(peers.columns[1].width, 72);

    // Every link of every table goes through the kind's rule.
    descriptors.onJump("9");
    // The text does not parse as an index, so the click is dropped without reaching the host.
    descriptors.onJump("x");
    EXPECT_EQ(host.jumps, std::vector<std::uint32_t>{9});

    AAFMobGraphSheet::Inputs aaf;
    aaf.resolve.peers = {{"/M/Mob-2", "MasterMob", 2, std::nullopt}};
    std::vector<std::string> jumps;
    // The callback refers to the list outside, so it goes on filling it after the inputs have been
    // moved into the model.
    aaf.onJump = [&](const std::string& path) { jumps.push_back(path); };
    VM aafModel;
    aafModel.setInputs(AAFMobGraphSheet::sheetInputs(std::move(aaf)));
    EXPECT_EQ(aafModel.peersTable().columns[1].width, 140);
    // The columns that name objects: numbers in a bin, paths in an AAF file.
    EXPECT_EQ(AVBMobGraphSheet::descriptorColumns()[0],
              (Table::Column{"idx", "#", 72, Table::Alignment::leading, false}));
    EXPECT_EQ(AAFMobGraphSheet::descriptorColumns()[0],
              (Table::Column{"idx", "#", 140, Table::Alignment::leading, true}));
    EXPECT_EQ(AVBMobGraphSheet::hopColumns()[2].width, 72);
    EXPECT_EQ(AAFMobGraphSheet::hopColumns()[3].width, 120);
    EXPECT_TRUE(AAFMobGraphSheet::hopColumns()[4].flexible);
    EXPECT_TRUE(aafModel.descriptorsTable().rows.empty());
    // The table built from the moved inputs still reaches the host's callback, and the path
    // arrives whole, not in the short form.
    aafModel.peersTable().onJump("/M/Mob-2");
    EXPECT_EQ(jumps, std::vector<std::string>{"/M/Mob-2"});
}

}  // namespace tovrin::test
