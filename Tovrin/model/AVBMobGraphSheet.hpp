#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tovrin/model/Binding.hpp"
#include "Tovrin/model/MobGraphSheetViewModel.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"

namespace tovrin {

// The mob-graph sheet of a bin: objects are named by object number and class
// code, and a link's text is an object number.
class AVBMobGraphSheet {
public:
    using Graph = avb::AVBMobGraph;
    using Resolve = Graph::TrackResolve;
    using Jump = std::function<void(std::uint32_t)>;
    using ViewModel = MobGraphSheetViewModel;
    using Table = MobGraphScrollTableViewModel;

    // What the host passes, in the bin's own types.
    struct Inputs {
        std::string title;
        Resolve resolve;
        std::vector<Graph::TrackChoice> tracks;
        Binding<std::int64_t> selectedTrackIndex;
        bool isBusy = false;
        std::string busyPhase;
        std::function<void()> onClose;
        Jump onJump;
        std::function<void(const std::string&)> onEnrichSegment;
        std::function<void()> onResolveAll;
    };

    // Names the component in the summary: the segment's own object is its atom.
    static constexpr std::string_view componentLabel = "Atom #";

    static ViewModel::Inputs sheetInputs(Inputs inputs);

    static bool sameTrack(const Resolve& a, const Resolve& b);
    static bool isClip(const Graph::Segment& segment) { return segment.kind == Graph::SegmentKind::clip; }
    static ViewModel::Status status(Graph::SegmentStatus status);

    static std::string summaryText(const Resolve& resolve);
    static std::optional<ViewModel::TimingLine> timingLine(const Resolve& resolve);
    static Table::Row segmentRow(const Graph::Segment& segment, const std::optional<std::string>& selectedID);
    static const std::vector<Table::Column>& descriptorColumns();
    static const std::vector<Table::Column>& peerColumns();
    static const std::vector<Table::Column>& hopColumns();
    static Table::Row descriptorRow(const Graph::DescriptorNode& node);
    static Table::Row peerRow(const Graph::Peer& peer);
    // Rows are keyed by position: a trail may pass the same step twice.
    static Table::Row hopRow(const Graph::Hop& hop, std::size_t position);
    // "Dig" without a segment.
    static std::string digTitle(const Graph::Segment* segment);
    static std::vector<ViewModel::DigNode> digChain(const Graph::Segment& segment);
    static ViewModel::Detail detail(const Graph::Segment& segment);
    // An unsigned 32-bit decimal number, nothing else.
    static std::optional<std::uint32_t> linkTarget(std::string_view text);
    // Jumps to the object a link names; does nothing when the text names none.
    static void openLink(const std::string& target, const Jump& onJump);
};

}  // namespace tovrin
