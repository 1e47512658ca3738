#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "avb/TreeSelection.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"

namespace tovrin::avb {
class Kelmar;
}
namespace tovrin::aaf {
class Ostrel;
}

namespace tovrin {

// What the mob-graph sheet first shows for a bin selection: the listed track,
// master, source or component, with the composition's track choices when it
// is a composition's.
struct MobGraphPayload {
    avb::AVBMobGraph::TrackResolve resolve;
    std::vector<avb::AVBMobGraph::TrackChoice> tracks;
    std::int64_t selectedTrack = 0;  // 0 when `tracks` is empty
    std::optional<std::uint32_t> compositionIndex;
};

// The AAF twin: the composition is named by its storage path.
struct AAFMobGraphPayload {
    aaf::AAFMobGraph::TrackResolve resolve;
    std::vector<aaf::AAFMobGraph::TrackChoice> tracks;
    std::int64_t selectedTrack = 0;
    std::optional<std::string> compositionPath;
};

// The outcome of an inspection: a graph to show, or the reason the selection
// has none. A reason is an answer for the user, not an error.
template <typename Payload>
class MobGraphBuildOf {
public:
    static MobGraphBuildOf resolved(Payload payload) { return MobGraphBuildOf(std::move(payload)); }
    static MobGraphBuildOf unavailable(std::string reason) { return MobGraphBuildOf(std::move(reason)); }

    const Payload* asResolved() const noexcept { return std::get_if<Payload>(&value_); }
    const std::string* asUnavailable() const noexcept { return std::get_if<std::string>(&value_); }

private:
    explicit MobGraphBuildOf(Payload payload) : value_(std::move(payload)) {}
    explicit MobGraphBuildOf(std::string reason) : value_(std::move(reason)) {}
    std::variant<Payload, std::string> value_;
};

using MobGraphBuild = MobGraphBuildOf<MobGraphPayload>;
using AAFMobGraphBuild = MobGraphBuildOf<AAFMobGraphPayload>;

// Turns a bin selection into the sheet's first picture, over a resolver of
// its own; reads the bin only through const views (safe on a job's thread
// while the model's thread reads the same decoded bin). Throws the AVB
// toolkit's errors: a missing object, the track list of a selected
// composition, the track or component walk; `cancelled` is asked before
// each read, and a true answer ends the inspection with AVBError::cancelled.
MobGraphBuild inspectAVBMobGraph(const avb::Kelmar& bin, const avb::TreeSelection& selection,
                                 const std::function<bool()>& cancelled = {});

// The same for the object at an AAF storage path. Throws the AAF mob
// graph's errors, AAFError::cancelled among them.
AAFMobGraphBuild inspectAAFMobGraph(const aaf::Ostrel& document, const std::string& path,
                                    const std::function<bool()>& cancelled = {});

// The object's "mob_type_id" when it holds an int; 0 otherwise (missing,
// another kind of value). 2 is a master mob, 3 a source mob.
std::int32_t mobTypeId(const avb::AVBChunk& object);
// The media kind a loose component is listed with: its "media_kind_id" when
// that holds an int, else 1 (picture).
std::int32_t componentMediaKind(const avb::AVBChunk& object);

}  // namespace tovrin
