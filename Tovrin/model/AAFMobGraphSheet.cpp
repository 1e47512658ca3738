/*
 * Turns what the AAF mob graph found for one track into the texts, table cells, rows and dig nodes
 * that the generic mob-graph sheet shows. The functions keep no state between calls apart from
 * three column lists, so each result follows from the arguments. Objects appear under the last
 * component of their storage path, while links carry the whole path as their target. Such a target
 * comes back through openLink, which hands it to the host's jump callback. Counting, timing and
 * status rules shared with other sheets stay in the view model.
 */
#include "Tovrin/model/AAFMobGraphSheet.hpp"

#include "Tovrin/model/MobGraphSheetKind.hpp"

namespace tovrin {

using Sheet = AAFMobGraphSheet;
using ViewModel = MobGraphSheetViewModel;
using Table = MobGraphScrollTableViewModel;
using Graph = aaf::AAFMobGraph;

namespace {

Table::Cell pathLink(const std::string& path) {
    return Table::Cell::link(Sheet::shortPath(path), path);
}

// A hop may lack either end; that cell then shows the missing text and offers no link.
Table::Cell endCell(const std::optional<std::string>& path) {
    return path ? pathLink(*path) : Table::Cell::plain(std::string(ViewModel::missingText));
}

ViewModel::DigNode jumpNode(std::string label, const std::string& path) {
    return {std::move(label), path, Sheet::shortPath(path), "Jump to " + path};
}

// An empty UMID counts as missing, just like an absent one.
std::string umidShown(const std::optional<std::string>& umid) {
    return umid && !umid->empty() ? *umid : std::string(ViewModel::missingText);
}

}  // namespace

// The summary has to be built first, because the resolve it reads is moved away with the inputs in
// the next step. Without pathTitle the summary is set to none.
ViewModel::Inputs Sheet::sheetInputs(Inputs inputs) {
    std::optional<std::string> summary;
    if (inputs.pathTitle) summary = summaryText(inputs.resolve, inputs.pathTitle);
    ViewModel::Inputs generic = genericSheetInputs<Sheet>(std::move(inputs));
    generic.summary = std::move(summary);
    return generic;
}

bool Sheet::sameTrack(const Resolve& a, const Resolve& b) {
    return a.segmentPath == b.segmentPath && a.trackIndex == b.trackIndex;
}

ViewModel::Status Sheet::status(Graph::SegmentStatus status) {
    return ViewModel::statusOf(status);
}

// For example, "a/b" gives "b" and "a/" gives an empty string.
std::string Sheet::shortPath(std::string_view path) {
    if (path.empty()) return std::string(ViewModel::missingText);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Sheet::summaryText(const Resolve& resolve,
                               const std::function<std::string(const std::string&)>& pathTitle) {
    // A title lookup that is absent or answers with an empty string falls back to the short path,
    // so "a/b" without a title reads "b".
    const auto name = [&](const std::string& path) {
        std::string title = pathTitle && !path.empty() ? pathTitle(path) : std::string();
        return title.empty() ? shortPath(path) : title;
    };
    std::vector<std::string> parts;
    if (resolve.compositionPath) parts.push_back(name(*resolve.compositionPath));
    if (resolve.trackIndex) parts.push_back("Track " + std::to_string(*resolve.trackIndex));
    parts.push_back(name(resolve.segmentPath));
    const auto [fail, warn] = ViewModel::failAndWarn(resolve.segments);
    return ViewModel::summaryText(std::move(parts), resolve.mediaKindLabel, resolve.segments.size(), fail, warn);
}

// No timing gives no line at all; timing without a timecode path gives the summary text without a
// button.
std::optional<ViewModel::TimingLine> Sheet::timingLine(const Resolve& resolve) {
    if (!resolve.timing) return std::nullopt;
    ViewModel::TimingLine line{resolve.timing->summary(), std::nullopt, {}};
    if (!resolve.timing->timecodePath.empty()) {
        line.buttonTitle = "Timecode";
        line.buttonTarget = resolve.timing->timecodePath;
    }
    return line;
}

// A segment without an atom path has nothing to jump to, so its class name is plain text instead
// of a link.
Table::Row Sheet::segmentRow(const Graph::Segment& segment, const std::optional<std::string>& selectedID) {
    Table::Cell atom = segment.atomPath.empty()
                           ? Table::Cell::plain(segment.className)
                           : Table::Cell::link(shortPath(segment.atomPath) + " " + segment.className, segment.atomPath);
    return ViewModel::segmentRow(segment, isClip(segment), std::move(atom), selectedID);
}

// The list is built on the first call and lives until the program ends, so callers may hold the
// reference.
const std::vector<Table::Column>& Sheet::descriptorColumns() {
    static const auto columns = ViewModel::descriptorColumns(140, true);
    return columns;
}

const std::vector<Table::Column>& Sheet::peerColumns() {
    static const auto columns = ViewModel::peerColumns(140);
    return columns;
}

const std::vector<Table::Column>& Sheet::hopColumns() {
    static const auto columns = ViewModel::hopColumns(120);
    return columns;
}

Table::Row Sheet::descriptorRow(const Graph::DescriptorNode& node) {
    Table::Row row;
    // The prefix keeps this id apart from that of a peer row for the same path.
    row.id = "desc-" + node.path;
    row.cells = {pathLink(node.path), Table::Cell::plain(node.className), Table::Cell::plain(node.role),
                 Table::Cell::plain(node.detail.value_or(""))};
    return row;
}

Table::Row Sheet::peerRow(const Graph::Peer& peer) {
    Table::Row row;
    row.id = "peer-" + peer.path;
    row.cells = {Table::Cell::plain(std::to_string(peer.rank)), pathLink(peer.path), Table::Cell::plain(peer.className),
                 Table::Cell::plain(peer.name ? *peer.name : std::string(ViewModel::missingText))};
    return row;
}

Table::Row Sheet::hopRow(const Graph::Hop& hop, std::size_t position) {
    Table::Row row;
    row.id = std::to_string(position);
    row.cells = {Table::Cell::plain(ViewModel::stepText(hop.step)), Table::Cell::plain(hop.label),
                 endCell(hop.fromPath), endCell(hop.toPath), Table::Cell::plain(ViewModel::orMissing(hop.detail))};
    return row;
}

std::string Sheet::digTitle(const Graph::Segment* segment) {
    if (!segment) return "Dig";
    const std::string atom = "#" + segment->atomPath + " " + segment->className;
    if (!segment->mediaResolved) return "Dig \u2014 click segment to resolve \u00B7 " + atom;
    return "Dig \u2014 " + atom + " \u00B7 " + segment->name;
}

// Nodes run from the atom through master to source, each present only when its path is known, and
// end with the media file if there is one.
std::vector<ViewModel::DigNode> Sheet::digChain(const Graph::Segment& segment) {
    std::vector<ViewModel::DigNode> nodes;
    if (!segment.atomPath.empty()) nodes.push_back(jumpNode(segment.className, segment.atomPath));
    if (segment.masterPath) nodes.push_back(jumpNode("Master", *segment.masterPath));
    if (segment.sourcePath) nodes.push_back(jumpNode("Source", *segment.sourcePath));
    if (auto file = ViewModel::fileNode(segment.mediaPath)) {
        // A file node wins over a bare file UMID, which is added even after other nodes. "no dig"
        // appears only when there is neither and the chain is still empty, so the result always
        // holds at least one node.
        nodes.push_back(std::move(*file));
    } else if (segment.fileUMID) {
        nodes.push_back({"UMID-only", std::nullopt, "Relink", "Relink"});
    } else if (nodes.empty()) {
        nodes.push_back({segment.className.empty() ? "?" : segment.className, std::nullopt, "no dig", "no dig"});
    }
    return nodes;
}

ViewModel::Detail Sheet::detail(const Graph::Segment& segment) {
    ViewModel::Detail detail =
        ViewModel::detail(segment.timelineStart, segment.lengthFrames, segment.sourceStartFrames, segment.sourceFps,
                          segment.mediaDurationFrames, segment.mediaPath, segment.notes);
    detail.materialUMID = {"Material UMID", umidShown(segment.materialUMID)};
    detail.fileUMID = {"File UMID", umidShown(segment.fileUMID)};
    // With an empty atom path the jump target stays as the view model left it.
    if (!segment.atomPath.empty()) detail.jumpAtomTarget = segment.atomPath;
    return detail;
}

void Sheet::openLink(const std::string& target, const Jump& onJump) {
    if (!onJump) return;
    // The call runs on a copy, so the callable stays alive even if the jump replaces or destroys
    // the one passed in.
    const Jump jump = onJump;
    jump(target);
}

}  // namespace tovrin
