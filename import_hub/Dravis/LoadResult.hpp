/*
 * Carries the outcome of a load as exactly one of two values held in a variant. The constructors
 * are private, so a result is made through the two named factories, and a reader either asks which
 * case it holds or takes the pointer and tests it for null.
 */
#pragma once

#include <variant>

#include "import_hub/DravisModel.hpp"
#include "import_hub/otio/OTIOProjectPayload.hpp"

namespace tovrin::hub::Dravis {

// What a load gives: the shared timeline, or an OTIO companion project
// handed back whole.
class LoadResult {
public:
    static LoadResult timeline(DravisModel::Timeline timeline) { return LoadResult(std::move(timeline)); }
    static LoadResult project(OTIOProjectPayload payload) { return LoadResult(std::move(payload)); }

    bool isTimeline() const { return std::holds_alternative<DravisModel::Timeline>(value_); }
    bool isProject() const { return std::holds_alternative<OTIOProjectPayload>(value_); }
    // Null for the other case.
    const DravisModel::Timeline* timelineValue() const { return std::get_if<DravisModel::Timeline>(&value_); }
    const OTIOProjectPayload* projectValue() const { return std::get_if<OTIOProjectPayload>(&value_); }
    // The mutable form lets loadTimeline move the timeline out of a result instead of copying it.
    // The pointer is valid only while the LoadResult lives.
    DravisModel::Timeline* timelineValue() { return std::get_if<DravisModel::Timeline>(&value_); }

private:
    explicit LoadResult(DravisModel::Timeline timeline) : value_(std::move(timeline)) {}
    explicit LoadResult(OTIOProjectPayload payload) : value_(std::move(payload)) {}

    std::variant<DravisModel::Timeline, OTIOProjectPayload> value_;
};

}  // namespace tovrin::hub::Dravis
