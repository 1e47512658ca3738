#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Tovrin/model/Binding.hpp"
#include "Tovrin/model/MobGraphScrollTableViewModel.hpp"

namespace tovrin {

// The result page of the mob-graph dialog, for a bin's mob graph and an AAF
// file's alike: the track's summary, timing and counts, the segments table,
// the dig panel of the selected segment, and the descriptors and MobID peers
// of an inspected mob. What differs between the two kinds (how objects are
// named, what a link names, the chain's nodes) comes from a `Kind`; the
// selection, the enabled states, the keys and the busy state live here once.
class MobGraphSheetViewModel {
public:
    using Table = MobGraphScrollTableViewModel;

    enum class Status { ok, warn, fail };

    // What the shared logic needs of one segment.
    struct SegmentFacts {
        std::string id;
        bool clip = false;
        bool resolved = false;
        Status status = Status::ok;
    };

    // One element of the dig chain. A node with a target jumps (through the
    // kind's link rule) and has "Jump to …" as help; the others show their
    // detail as help.
    struct DigNode {
        std::string label;
        std::optional<std::string> target;
        std::string detail;
        std::string help;

        friend bool operator==(const DigNode&, const DigNode&) = default;
    };

    struct DetailPair {
        std::string label;
        std::string value;

        friend bool operator==(const DetailPair&, const DetailPair&) = default;
    };

    // The details of a resolved segment.
    struct Detail {
        // "Timeline", "Source in", and "sourceFps" and "Master len" when known.
        std::vector<DetailPair> firstLine;
        DetailPair path;
        DetailPair materialUMID;
        DetailPair fileUMID;
        std::optional<DetailPair> notes;
        // "Jump atom" and "Reveal in File Manager", when shown.
        std::optional<std::string> jumpAtomTarget;
        std::optional<std::string> revealPath;

        friend bool operator==(const Detail&, const Detail&) = default;
    };

    struct TimingLine {
        std::string text;
        // The jump button ("#12 TCCP", "Timecode") and its link target.
        std::optional<std::string> buttonTitle;
        std::string buttonTarget;

        friend bool operator==(const TimingLine&, const TimingLine&) = default;
    };

    struct StatusChip {
        std::string text;
        Status status = Status::ok;
        std::string toolTip;

        friend bool operator==(const StatusChip&, const StatusChip&) = default;
    };

    // Everything that differs between the kinds, over one result.
    class Kind {
    public:
        virtual ~Kind() = default;
        // Whether `other` shows the same track (same component or segment
        // path, same track index): a change selects the first segment again.
        virtual bool sameTrack(const Kind& other) const = 0;
        virtual std::size_t segmentCount() const = 0;
        virtual SegmentFacts segmentFacts(std::size_t segment) const = 0;
        // Whether segment `segment` of `previous` (of the same track) is this one's.
        virtual bool sameSegment(const Kind& previous, std::size_t segment) const = 0;
        virtual Table::Row segmentRow(std::size_t segment, const std::optional<std::string>& selectedID) const = 0;
        virtual const std::vector<std::string>& notes(std::size_t segment) const = 0;
        virtual std::string summaryText() const = 0;
        virtual std::optional<TimingLine> timingLine() const = 0;
        virtual const std::vector<Table::Column>& descriptorColumns() const = 0;
        virtual const std::vector<Table::Column>& peerColumns() const = 0;
        virtual const std::vector<Table::Column>& hopColumns() const = 0;
        virtual std::vector<Table::Row> descriptorRows() const = 0;
        virtual std::vector<Table::Row> peerRows() const = 0;
        virtual std::vector<Table::Row> hopRows(std::size_t segment) const = 0;
        virtual std::string digTitle(std::optional<std::size_t> segment) const = 0;
        virtual std::vector<DigNode> digChain(std::size_t segment) const = 0;
        virtual Detail detail(std::size_t segment) const = 0;
        // Hands the object a link's text names to the host, or does nothing.
        virtual void openLink(const std::string& target) const = 0;
    };

    struct TrackEntry {
        std::int64_t index = 0;
        std::string title;

        friend bool operator==(const TrackEntry&, const TrackEntry&) = default;
    };

    struct Inputs {
        std::string title;
        std::shared_ptr<const Kind> kind;
        std::vector<TrackEntry> tracks;
        Binding<std::int64_t> selectedTrackIndex;
        bool isBusy = false;
        std::string busyPhase;
        std::function<void()> onClose;
        std::function<void(const std::string&)> onEnrichSegment;
        std::function<void()> onResolveAll;
        // The summary line as the host words it; the kind's own without.
        std::optional<std::string> summary;
    };

    // What `setInputs` changed, for the page to apply.
    struct Change {
        // Another track, or other segments: the tables start over.
        bool tablesReset = true;
        // Same track and segments: the segments whose rows show something else.
        std::vector<std::size_t> changedSegments;
        bool selectionChanged = false;
    };

    enum class DigState { noSelection, resolving, resolved };
    enum class Key { returnKey, enter, escape, other };

    static constexpr std::string_view missingText = "\u2014";
    static constexpr std::string_view unresolvedStatus = "\u2026";
    static constexpr std::string_view countsHint =
        "Click or \u2191\u2193 a segment to dig Comp \u2192 Master \u2192 Source \u2192 media";
    static constexpr std::string_view resolveAllTitle = "Resolve all";
    static constexpr std::string_view resolveAllHelp =
        "Dig Master \u2192 Source \u2192 FILE for every segment on this track";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view trackLabel = "Track";
    static constexpr std::string_view defaultBusyPhase = "Resolving\u2026";
    static constexpr std::string_view noSelectionText = "Select a segment";
    static constexpr std::string_view resolvingText = "Resolving graph\u2026";
    static constexpr std::string_view jumpAtomTitle = "Jump atom";
    static constexpr std::string_view revealTitle = "Reveal in File Manager";
    static constexpr int minimumWidth = 1100;
    static constexpr int minimumHeight = 640;
    static constexpr int idealWidth = 1400;
    static constexpr int idealHeight = 900;
    static constexpr int pickerMaximumWidth = 360;

    MobGraphSheetViewModel() = default;
    // The tables' actions point back here.
    MobGraphSheetViewModel(const MobGraphSheetViewModel&) = delete;
    MobGraphSheetViewModel& operator=(const MobGraphSheetViewModel&) = delete;

    const Inputs& inputs() const { return inputs_; }
    const Kind* kind() const { return inputs_.kind.get(); }
    // Takes the host's values; calls none of its actions.
    Change setInputs(Inputs inputs);
    // A new opening of the sheet: the next inputs are shown as the first,
    // whatever the last opening showed (its selection, its dug segment).
    void startOver() { hasInputs_ = false; }

    // --- Selection ---
    const std::optional<std::string>& selectedSegmentID() const { return selectedSegmentID_; }
    // The first clip segment, else the first segment, else none; calls nothing.
    void selectFirstSegment();
    // The segments table's select action: digs an unresolved segment once.
    void selectSegment(const std::string& id);
    // What the sheet shows first is dug like a segment the user picks: the
    // selected segment, when unresolved and nothing runs, is asked for once
    // per track shown (a dig that fails is not asked for again and again).
    void digSelectedSegment();
    // The first segment of the selected id; none when it names none.
    std::optional<std::size_t> selectedSegment() const;
    std::optional<std::size_t> segmentOf(std::string_view id) const;
    std::size_t segmentCount() const { return facts_.size(); }
    const SegmentFacts& facts(std::size_t segment) const { return facts_.at(segment); }

    // --- Header ---
    bool showsPicker() const { return !inputs_.tracks.empty(); }
    // The picker's entry of the binding's value; none when no entry has it.
    std::optional<std::size_t> pickerPosition() const;
    // A choice in the picker: the binding's setter, nothing more.
    void chooseTrack(std::size_t position) const;
    bool pickerEnabled() const { return !inputs_.isBusy; }
    bool resolveAllEnabled() const;
    // Done (and Return and Escape) also while a job runs: closing cancels it.
    bool doneEnabled() const { return true; }
    void resolveAll() const;
    void close() const;
    std::string summaryText() const;

    // --- Timing and counts ---
    std::optional<TimingLine> timingLine() const;
    // "clips N", "gaps N" and the hint.
    std::vector<std::string> mobGraphCountsLine() const;
    static std::vector<std::string> mobGraphCountsLine(std::int64_t clips, std::int64_t gaps);

    // --- Tables ---
    static const std::vector<Table::Column>& segmentColumns();
    // The inspection and hop tables' columns; the kinds differ in the width of
    // the columns that name objects (numbers or paths).
    static std::vector<Table::Column> descriptorColumns(double objectWidth, bool objectFlexible);
    static std::vector<Table::Column> peerColumns(double objectWidth);
    static std::vector<Table::Column> hopColumns(double objectWidth);
    Table::Inputs segmentsTable();
    std::vector<Table::Row> segmentRows() const;
    Table::Row segmentRow(std::size_t segment) const;
    Table::Inputs descriptorsTable() const;
    Table::Inputs peersTable() const;
    Table::Inputs hopsTable() const;
    bool showsDescriptors() const;
    bool showsPeers() const;
    void openLink(const std::string& target) const;

    // --- Dig panel ---
    DigState digState() const;
    std::string digTitle() const;
    std::vector<DigNode> digChain() const;
    std::optional<StatusChip> statusChip() const;
    std::optional<Detail> detail() const;
    static StatusChip statusChip(Status status, const std::vector<std::string>& notes);

    // --- Busy state and keys ---
    bool isBusy() const { return inputs_.isBusy; }
    std::string busyText() const;
    // True when the key was the page's (it has acted); false when it goes on.
    bool pressKey(Key key) const;

    // --- Revealing a media file ---
    // What Reveal says instead of showing a file that is not on this
    // computer: a relative, Windows or UNC path, or a file that is missing.
    static std::optional<std::string> revealProblem(std::string_view mediaPath);
    // Hands a file that is here to the revealer (the file manager shows it
    // selected); otherwise keeps the problem as `revealMessage`.
    void reveal(const std::string& mediaPath);
    void setRevealer(std::function<void(const std::string&)> revealer) { revealer_ = std::move(revealer); }
    // The last Reveal's problem, until the selection changes.
    const std::optional<std::string>& revealMessage() const { return revealMessage_; }
    // Told after the selection has changed by `selectSegment`, before any dig is asked for.
    void setSelectionObserver(std::function<void()> observer) { selectionObserver_ = std::move(observer); }

    // --- Shared texts of both kinds ---
    static std::string_view rawValue(Status status);
    // A mob graph's own status enumeration, which has the same three cases.
    template <typename E>
    static Status statusOf(E status) {
        return status == E::fail ? Status::fail : status == E::warn ? Status::warn : Status::ok;
    }
    // The failed and warned segments among those resolved.
    template <typename Segments>
    static std::pair<std::size_t, std::size_t> failAndWarn(const Segments& segments) {
        std::size_t fail = 0, warn = 0;
        for (const auto& segment : segments) {
            if (!segment.mediaResolved) continue;
            fail += statusOf(segment.status) == Status::fail;
            warn += statusOf(segment.status) == Status::warn;
        }
        return {fail, warn};
    }
    // A row of the segments table; the kinds differ only in the atom cell.
    template <typename Segment>
    static Table::Row segmentRow(const Segment& segment, bool clip, Table::Cell atom,
                                 const std::optional<std::string>& selectedID) {
        Table::Row row;
        row.id = segment.id();
        row.cells = segmentCells(clip, std::move(atom), segment.timelineStart, segment.lengthFrames, segment.name,
                                 segment.mediaResolved, statusOf(segment.status), segment.mediaPath);
        row.accent = accentOf(segment.mediaResolved, statusOf(segment.status));
        row.selected = selectedID && *selectedID == row.id;
        return row;
    }
    // A hop's step, "%02d".
    static std::string stepText(std::int64_t step);
    static std::optional<Table::Accent> accentOf(bool resolved, Status status);
    // The summary's parts from the media kind on, after the kind's own.
    static std::string summaryText(std::vector<std::string> parts, const std::string& mediaKindLabel,
                                   std::size_t segments, std::size_t fail, std::size_t warn);
    // The six cells beside the atom cell, in column order with it.
    static std::vector<Table::Cell> segmentCells(bool clip, Table::Cell atom, std::int32_t timelineStart,
                                                 std::int32_t lengthFrames, const std::string& name, bool resolved,
                                                 Status status, const std::optional<std::string>& mediaPath);
    // The detail grid but the UMIDs and the jump target.
    static Detail detail(std::int32_t timelineStart, std::int32_t lengthFrames, std::int32_t sourceStartFrames,
                         std::optional<double> sourceFps, std::optional<std::int32_t> mediaDurationFrames,
                         const std::optional<std::string>& mediaPath, const std::vector<std::string>& notes);
    // The closing "FILE" node: the last component of a non-empty path.
    static std::optional<DigNode> fileNode(const std::optional<std::string>& mediaPath);
    static std::string lastPathComponent(std::string_view path);
    static std::string joined(const std::vector<std::string>& texts, std::string_view separator);
    static std::string orMissing(const std::string& text) { return text.empty() ? std::string(missingText) : text; }

private:
    void rebuildFacts();

    Inputs inputs_;
    bool hasInputs_ = false;
    std::optional<std::string> selectedSegmentID_;
    std::vector<SegmentFacts> facts_;
    // The first segment of each id.
    std::unordered_map<std::string, std::size_t> firstOfID_;
    std::function<void(const std::string&)> revealer_;
    std::optional<std::string> revealMessage_;
    // The segment `digSelectedSegment` asked for on this track.
    std::optional<std::string> dugSelected_;
    std::function<void()> selectionObserver_;
};

}  // namespace tovrin
