/*
 * Translates a bin's mob-graph types into the generic rows, texts and nodes of the shared
 * mob-graph sheet. `sheetInputs` enters the shared template with this class as its argument, and
 * the other functions convert one item at a time, without state of their own. Object numbers leave
 * as decimal text in link targets and come back through `openLink`, which parses them and calls
 * the host's jump. Where a plain index is 0 it stands for no object and gets no link; other
 * indices are optionals.
 */
#include "Tovrin/model/AVBMobGraphSheet.hpp"

#include <charconv>

#include "Tovrin/model/MobGraphSheetKind.hpp"
#include "avb/AVBMobID.hpp"

namespace tovrin {

using Sheet = AVBMobGraphSheet;
using ViewModel = MobGraphSheetViewModel;
using Table = MobGraphScrollTableViewModel;
using Graph = avb::AVBMobGraph;

namespace {

std::string number(std::uint32_t index) {
    return std::to_string(index);
}

// For display only: `linkTarget` rejects the "#", so link targets use `number` instead.
std::string hashed(std::uint32_t index) {
    return "#" + number(index);
}

// Object 42 is shown as "#42" and carries the target "42".
Table::Cell indexLink(std::uint32_t index) {
    return Table::Cell::link(hashed(index), number(index));
}

Table::Cell endCell(const std::optional<std::uint32_t>& index) {
    return index ? indexLink(*index) : Table::Cell::plain(std::string(ViewModel::missingText));
}

// For "Master" and 12 this gives the target "12", the text "#12" and the help "Jump to #12".
ViewModel::DigNode jumpNode(std::string label, std::uint32_t index) {
    return {std::move(label), number(index), hashed(index), "Jump to " + hashed(index)};
}

// An absent and an empty identifier both show the missing text; others are shown in normalized
// form.
std::string umidShown(const std::optional<std::string>& umid) {
    if (!umid || umid->empty()) return std::string(ViewModel::missingText);
    return avb::AVBMobID::normalizedText(*umid);
}

}  // namespace

ViewModel::Inputs Sheet::sheetInputs(Inputs inputs) {
    return genericSheetInputs<Sheet>(std::move(inputs));
}

// Both indices must match, because the same track number can occur under different components. Two
// absent track indices count as equal.
bool Sheet::sameTrack(const Resolve& a, const Resolve& b) {
    return a.componentIndex == b.componentIndex && a.trackIndex == b.trackIndex;
}

ViewModel::Status Sheet::status(Graph::SegmentStatus status) {
    return ViewModel::statusOf(status);
}

// The composition and track parts are left out when absent, while the component is always named.
// Composition 12, track 2 and component 40 give "CMPO #12", "Track 2" and "Atom #40", in that
// order, before the shared code adds the media kind and the segment counts.
std::string Sheet::summaryText(const Resolve& resolve) {
    std::vector<std::string> parts;
    if (resolve.compositionIndex) parts.push_back("CMPO #" + number(*resolve.compositionIndex));
    if (resolve.trackIndex) parts.push_back("Track " + std::to_string(*resolve.trackIndex));
    parts.push_back(std::string(componentLabel) + number(resolve.componentIndex));
    const auto [fail, warn] = ViewModel::failAndWarn(resolve.segments);
    return ViewModel::summaryText(std::move(parts), resolve.mediaKindLabel, resolve.segments.size(), fail, warn);
}

// No timing means no line at all. Timing with a `tccpIndex` of 0 gives a line without a button; 77
// gives a button "#77 TCCP" with the target "77".
std::optional<ViewModel::TimingLine> Sheet::timingLine(const Resolve& resolve) {
    if (!resolve.timing) return std::nullopt;
    ViewModel::TimingLine line{resolve.timing->summary(), std::nullopt, {}};
    if (resolve.timing->tccpIndex != 0) {
        line.buttonTitle = hashed(resolve.timing->tccpIndex) + " TCCP";
        line.buttonTarget = number(resolve.timing->tccpIndex);
    }
    return line;
}

// Only the atom cell is made here, as a link when the segment has an object number and as the bare
// class code when it has none. The shared view model builds the rest of the row.
Table::Row Sheet::segmentRow(const Graph::Segment& segment, const std::optional<std::string>& selectedID) {
    Table::Cell atom = segment.atomIndex != 0 ? Table::Cell::link(hashed(segment.atomIndex) + " " + segment.classId,
                                                                  number(segment.atomIndex))
                                              : Table::Cell::plain(segment.classId);
    return ViewModel::segmentRow(segment, isClip(segment), std::move(atom), selectedID);
}

// The columns are built on the first call and kept for the life of the program, so the returned
// reference stays valid. `peerColumns` and `hopColumns` work the same way.
const std::vector<Table::Column>& Sheet::descriptorColumns() {
    static const auto columns = ViewModel::descriptorColumns(72, false);
    return columns;
}

const std::vector<Table::Column>& Sheet::peerColumns() {
    static const auto columns = ViewModel::peerColumns(72);
    return columns;
}

const std::vector<Table::Column>& Sheet::hopColumns() {
    static const auto columns = ViewModel::hopColumns(72);
    return columns;
}

// The "desc-" prefix keeps the row's id distinct from that of a peer with the same object number.
Table::Row Sheet::descriptorRow(const Graph::DescriptorNode& node) {
    Table::Row row;
    row.id = "desc-" + number(node.index);
    row.cells = {indexLink(node.index), Table::Cell::plain(node.classId), Table::Cell::plain(node.role),
                 Table::Cell::plain(node.detail.value_or(""))};
    // The match is exact, so a role in other letter case gets no accent.
    if (node.role == "msml") row.accent = Table::Accent::warn;
    return row;
}

// Only an absent name becomes the missing text; an empty one is shown as empty.
Table::Row Sheet::peerRow(const Graph::Peer& peer) {
    Table::Row row;
    row.id = "peer-" + number(peer.index);
    row.cells = {Table::Cell::plain(std::to_string(peer.rank)), indexLink(peer.index), Table::Cell::plain(peer.classId),
                 Table::Cell::plain(peer.name ? *peer.name : std::string(ViewModel::missingText))};
    return row;
}

// `position` must differ for each row of the table, since it alone makes the id.
Table::Row Sheet::hopRow(const Graph::Hop& hop, std::size_t position) {
    Table::Row row;
    row.id = std::to_string(position);
    row.cells = {Table::Cell::plain(ViewModel::stepText(hop.step)), Table::Cell::plain(hop.label),
                 endCell(hop.fromIndex), endCell(hop.toIndex),
                 Table::Cell::plain(hop.detail.empty() ? std::string(ViewModel::missingText)
                                                       : avb::AVBMobID::normalizedText(hop.detail))};
    return row;
}

// An unresolved segment gets a prompt to click it and its atom, but not its name. A resolved one
// shows the atom and then the name.
std::string Sheet::digTitle(const Graph::Segment* segment) {
    if (!segment) return "Dig";
    const std::string atom = hashed(segment->atomIndex) + " " + segment->classId;
    if (!segment->mediaResolved) return "Dig \u2014 click segment to resolve \u00B7 " + atom;
    return "Dig \u2014 " + atom + " \u00B7 " + segment->name;
}

// Nodes run from the segment's own object towards the media file, and links that are absent are
// skipped. The result is never empty: the last branch supplies a node when nothing else did.
std::vector<ViewModel::DigNode> Sheet::digChain(const Graph::Segment& segment) {
    std::vector<ViewModel::DigNode> nodes;
    if (segment.atomIndex != 0) nodes.push_back(jumpNode(segment.classId, segment.atomIndex));
    if (segment.masterIndex) nodes.push_back(jumpNode("Master", *segment.masterIndex));
    if (segment.sourceIndex) nodes.push_back(jumpNode("Source", *segment.sourceIndex));
    if (segment.descriptorIndex) nodes.push_back(jumpNode("Desc", *segment.descriptorIndex));
    if (segment.msmlIndex) nodes.push_back(jumpNode("MSML", *segment.msmlIndex));
    if (auto file = ViewModel::fileNode(segment.mediaPath)) {
        nodes.push_back(std::move(*file));
    } else if (segment.fileUMID) {
        // Used when there is a file UMID but no file node. It has no target unless an MSML object
        // is known, in which case the node jumps there.
        ViewModel::DigNode relink{"MSML-only", std::nullopt, "Relink", "Relink"};
        if (segment.msmlIndex) {
            relink.target = number(*segment.msmlIndex);
            relink.help = "Jump to " + hashed(*segment.msmlIndex);
        }
        nodes.push_back(std::move(relink));
    } else if (nodes.empty()) {
        // With no target the node cannot jump; "?" stands in for an empty class code.
        nodes.push_back({segment.classId.empty() ? "?" : segment.classId, std::nullopt, "no dig", "no dig"});
    }
    return nodes;
}

// The shared view model works out the timing, media and notes. The UMIDs and the jump target are
// added here because they depend on the bin's own types.
ViewModel::Detail Sheet::detail(const Graph::Segment& segment) {
    ViewModel::Detail detail =
        ViewModel::detail(segment.timelineStart, segment.lengthFrames, segment.sourceStartFrames, segment.sourceFps,
                          segment.mediaDurationFrames, segment.mediaPath, segment.notes);
    detail.materialUMID = {"Material UMID", umidShown(segment.materialUMID)};
    detail.fileUMID = {"File UMID", umidShown(segment.fileUMID)};
    if (segment.atomIndex != 0) detail.jumpAtomTarget = number(segment.atomIndex);
    return detail;
}

// The whole text must be consumed, so "12a" fails although its start parses. Signs and spaces fail
// too, and so does overflow: "4294967295" is accepted, "4294967296" is not.
std::optional<std::uint32_t> Sheet::linkTarget(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

void Sheet::openLink(const std::string& target, const Jump& onJump) {
    const auto index = linkTarget(target);
    if (!index || !onJump) return;
    // Calls a copy, so the callable stays alive even if the jump replaces or destroys the
    // `std::function` that `onJump` refers to.
    const Jump jump = onJump;
    jump(*index);
}

}  // namespace tovrin
