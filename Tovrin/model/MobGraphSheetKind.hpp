/*
 * Adapts one concrete resolve result to the virtual interface that the sheet's view-model reads,
 * so selection and busy logic need not know the result's type. `genericSheetInputs` moves an
 * adaptor's inputs into a shared, const kind. After that the view-model asks the kind for facts,
 * rows and texts by segment index. Wording and layout are forwarded to static functions of
 * `Sheet`, while this class does the indexing, looping and type checks.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tovrin/model/MobGraphSheetViewModel.hpp"

namespace tovrin {

// One kind of mob-graph result behind the sheet's generic view-model: the
// result itself and the host's jump action, shown through the adaptor
// `Sheet` (`AVBMobGraphSheet`, `AAFMobGraphSheet`), which names the Parts'
// functions for that kind.
template <typename Sheet>
class MobGraphSheetKind final : public MobGraphSheetViewModel::Kind {
public:
    using Resolve = typename Sheet::Resolve;
    using Jump = typename Sheet::Jump;
    using Table = MobGraphScrollTableViewModel;
    using ViewModel = MobGraphSheetViewModel;

    MobGraphSheetKind(Resolve resolve, Jump onJump) : resolve_(std::move(resolve)), onJump_(std::move(onJump)) {}

    const Resolve& resolve() const { return resolve_; }

    // Two kinds built on different adaptors fail the cast and count as different tracks, so the
    // view-model starts over instead of comparing unrelated results.
    bool sameTrack(const Kind& other) const override {
        const auto* same = dynamic_cast<const MobGraphSheetKind*>(&other);
        return same && Sheet::sameTrack(resolve_, same->resolve_);
    }
    std::size_t segmentCount() const override { return resolve_.segments.size(); }
    // The braces fill `SegmentFacts` by position: id, clip, resolved, status. The two middle
    // values are both bool, so swapping them would still compile.
    ViewModel::SegmentFacts segmentFacts(std::size_t segment) const override {
        const auto& s = resolve_.segments.at(segment);
        return {s.id(), Sheet::isClip(s), s.mediaResolved, Sheet::status(s.status)};
    }
    // Compares whole segments by value at the same index. Both bounds are tested first because the
    // two results may differ in length; an index missing from either one counts as changed.
    bool sameSegment(const Kind& previous, std::size_t segment) const override {
        const auto* same = dynamic_cast<const MobGraphSheetKind*>(&previous);
        return same && segment < same->resolve_.segments.size() && segment < resolve_.segments.size() &&
               same->resolve_.segments[segment] == resolve_.segments[segment];
    }
    Table::Row segmentRow(std::size_t segment, const std::optional<std::string>& selectedID) const override {
        return Sheet::segmentRow(resolve_.segments.at(segment), selectedID);
    }
    const std::vector<std::string>& notes(std::size_t segment) const override {
        return resolve_.segments.at(segment).notes;
    }
    std::string summaryText() const override { return Sheet::summaryText(resolve_); }
    std::optional<ViewModel::TimingLine> timingLine() const override { return Sheet::timingLine(resolve_); }
    // Only a reference is passed on, so the adaptor has to return columns that outlive the call,
    // such as a function-local static.
    const std::vector<Table::Column>& descriptorColumns() const override { return Sheet::descriptorColumns(); }
    const std::vector<Table::Column>& peerColumns() const override { return Sheet::peerColumns(); }
    const std::vector<Table::Column>& hopColumns() const override { return Sheet::hopColumns(); }
    std::vector<Table::Row> descriptorRows() const override {
        std::vector<Table::Row> rows;
        rows.reserve(resolve_.descriptors.size());
        for (const auto& node : resolve_.descriptors) rows.push_back(Sheet::descriptorRow(node));
        return rows;
    }
    std::vector<Table::Row> peerRows() const override {
        std::vector<Table::Row> rows;
        rows.reserve(resolve_.peers.size());
        for (const auto& peer : resolve_.peers) rows.push_back(Sheet::peerRow(peer));
        return rows;
    }
    // The hop's zero-based position goes along with the hop, so the adaptor can number the step. A
    // segment index out of range throws from `at`.
    std::vector<Table::Row> hopRows(std::size_t segment) const override {
        const auto& hops = resolve_.segments.at(segment).hops;
        std::vector<Table::Row> rows;
        rows.reserve(hops.size());
        for (std::size_t i = 0; i < hops.size(); ++i) rows.push_back(Sheet::hopRow(hops[i], i));
        return rows;
    }
    // No segment becomes a null pointer, which the adaptor's `digTitle` has to accept.
    std::string digTitle(std::optional<std::size_t> segment) const override {
        return Sheet::digTitle(segment ? &resolve_.segments.at(*segment) : nullptr);
    }
    std::vector<ViewModel::DigNode> digChain(std::size_t segment) const override {
        return Sheet::digChain(resolve_.segments.at(segment));
    }
    ViewModel::Detail detail(std::size_t segment) const override {
        return Sheet::detail(resolve_.segments.at(segment));
    }
    void openLink(const std::string& target) const override { Sheet::openLink(target, onJump_); }

private:
    // No method changes the result after construction, so references handed out by `resolve` and
    // `notes` stay valid as long as this kind lives.
    Resolve resolve_;
    Jump onJump_;
};

// The generic inputs of an adaptor's inputs: the result moved into its kind,
// the track choices as the picker's entries.
template <typename Sheet>
MobGraphSheetViewModel::Inputs genericSheetInputs(typename Sheet::Inputs inputs) {
    MobGraphSheetViewModel::Inputs generic;
    generic.title = std::move(inputs.title);
    generic.kind =
        std::make_shared<const MobGraphSheetKind<Sheet>>(std::move(inputs.resolve), std::move(inputs.onJump));
    generic.tracks.reserve(inputs.tracks.size());
    // The entry keeps the choice's own index, which may differ from its position in the list; the
    // picker translates between the two.
    for (const auto& choice : inputs.tracks) generic.tracks.push_back({choice.index, choice.title()});
    generic.selectedTrackIndex = std::move(inputs.selectedTrackIndex);
    generic.isBusy = inputs.isBusy;
    generic.busyPhase = std::move(inputs.busyPhase);
    generic.onClose = std::move(inputs.onClose);
    generic.onEnrichSegment = std::move(inputs.onEnrichSegment);
    generic.onResolveAll = std::move(inputs.onResolveAll);
    return generic;
}

}  // namespace tovrin
