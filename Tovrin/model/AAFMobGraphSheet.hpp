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
#include "aaf/mobgraph/AAFMobGraph.hpp"

namespace tovrin {

// The mob-graph sheet of an AAF file: objects are named by storage path and
// class name, and a link's text is an object path, handed on unchanged.
class AAFMobGraphSheet {
public:
    using Graph = aaf::AAFMobGraph;
    using Resolve = Graph::TrackResolve;
    using Jump = std::function<void(const std::string&)>;
    using ViewModel = MobGraphSheetViewModel;
    using Table = MobGraphScrollTableViewModel;

    // What the host passes, in the AAF mob graph's own types.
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
        // The name the browser shows for an object path; without it (or
        // where it gives none) the summary shows the path's last component.
        std::function<std::string(const std::string&)> pathTitle;
    };

    static ViewModel::Inputs sheetInputs(Inputs inputs);

    static bool sameTrack(const Resolve& a, const Resolve& b);
    static bool isClip(const Graph::Segment& segment) { return segment.kind == Graph::SegmentKind::clip; }
    static ViewModel::Status status(Graph::SegmentStatus status);

    // "—" for an empty path, else what follows its last "/" (empty after a
    // trailing one); a path without "/" is its own short form.
    static std::string shortPath(std::string_view path);
    static std::string summaryText(const Resolve& resolve,
                                   const std::function<std::string(const std::string&)>& pathTitle = {});
    static std::optional<ViewModel::TimingLine> timingLine(const Resolve& resolve);
    static Table::Row segmentRow(const Graph::Segment& segment, const std::optional<std::string>& selectedID);
    static const std::vector<Table::Column>& descriptorColumns();
    static const std::vector<Table::Column>& peerColumns();
    static const std::vector<Table::Column>& hopColumns();
    static Table::Row descriptorRow(const Graph::DescriptorNode& node);
    static Table::Row peerRow(const Graph::Peer& peer);
    // Rows are keyed by position: a trail may pass the same step twice.
    static Table::Row hopRow(const Graph::Hop& hop, std::size_t position);
    // "Dig" without a segment; the whole atom path otherwise.
    static std::string digTitle(const Graph::Segment* segment);
    static std::vector<ViewModel::DigNode> digChain(const Graph::Segment& segment);
    static ViewModel::Detail detail(const Graph::Segment& segment);
    // Every text is a path to jump to, the empty one included.
    static void openLink(const std::string& target, const Jump& onJump);
};

}  // namespace tovrin
