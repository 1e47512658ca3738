// Any byte string that opens as a bin through the mob graph and the timing
// helpers: build the index, resolve every source mob, find the inner clip and
// media kind of every object, read the timing, component starts and parents
// of every composition, list its tracks and walk each both ways, enrich every
// skeleton segment, inspect every master and source mob, and run both marker
// files and the Avid OTIO export (read back by the canonical reader) on every
// composition. Only the walks and the export may throw, and only the
// toolkit's own error; nothing may loop or crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "avb/AVBError.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBAvidMarkerExport.hpp"
#include "avb/exports/AVBOTIOAvidCanonical.hpp"
#include "avb/exports/AVBOTIOAvidExport.hpp"
#include "avb/exports/CompositionTiming.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrin::avb;
    std::unique_ptr<Kelmar> doc;
    try {
        doc = Kelmar::parse(std::span<const std::uint8_t>(data, size));
    } catch (const AVBError&) {
        return 0;
    }
    const Kelmar& shared = *doc;
    AVBMobGraph graph(shared);
    graph.buildIndex();
    const auto count = static_cast<std::uint32_t>(shared.chunks().size());
    // Fixed bytes for the identifiers of markers stored without one.
    const tovrin::platform::RandomSource random = [](std::span<std::uint8_t> out) {
        for (auto& byte : out) byte = 0x5A;
    };
    const tovrin::platform::Clock clock = [] { return tovrin::platform::TimePoint{}; };
    for (std::uint32_t k = 1; k <= count; ++k) {
        const AVBChunk* chunk = graph.chunkAt(k);
        if (!chunk) __builtin_trap();
        graph.findInnerClip(k, 1);
        graph.findInnerClip(k, 2);
        graph.mediaKindId(k);
        if (chunk->classId != "CMPO") continue;
        const auto type = mobgraph::int32Of(chunk->properties, "mob_type_id");
        const auto key = AVBMobID::key(chunk->properties).value_or("#" + std::to_string(k));
        if (type == 3) {
            const auto resolved = graph.resolveSource(key, k);
            for (std::size_t i = 0; i < resolved.hops.size(); ++i)
                if (resolved.hops[i].step != static_cast<std::int64_t>(i)) __builtin_trap();
        }
        graph.resolveSourceUnderMob(k, 1);
        graph.masterFileUMID(k, 1, {});
        graph.peers(key, k);
        graph.amaPathForMob(k);
        graph.masterImportSourcePath(*chunk);
        graph.masterAMAToken(*chunk, std::nullopt);

        if (type == 2) graph.inspectMasterMob(k);
        if (type == 3) graph.inspectSourceMob(k);
        try {
            for (const auto& choice : graph.trackChoices(k)) {
                try {
                    const auto skeleton = graph.resolveTrack(k, choice.index, false);
                    const auto resolved = graph.resolveTrack(k, choice.index, true);
                    if (skeleton.segments.size() != resolved.segments.size()) __builtin_trap();
                    for (std::size_t i = 0; i < skeleton.segments.size(); ++i) {
                        if (skeleton.segments[i].id() != resolved.segments[i].id()) __builtin_trap();
                        graph.enrichSegment(skeleton.segments[i], choice.mediaKindId);
                    }
                } catch (const AVBError&) {
                }
            }
        } catch (const AVBError&) {
        }

        readTimecodeTrack(shared, *chunk);
        const auto starts = mapComponentStarts(shared, *chunk);
        const auto parents = buildParentMap(shared, k, referencesInProperties(chunk->properties));
        for (const auto& [index, start] : starts) findEnclosingComponent(index, parents);

        if (type == 1) {
            const auto context = AVBAvidMarkerExport::makeContext(shared, k, random);
            AVBAvidMarkerExport::renderAvidText(context);
            AVBAvidMarkerExport::renderStreamItemsXML(context, clock, tovrin::platform::TimeZone::fixed(0), random);
            try {
                const auto result = AVBOTIOAvidExport::export_(shared, k, random);
                if (result.trackCount > 0) AVBOTIOAvidExport::parseCanonical(result.json);
            } catch (const AVBError&) {
            }
        }
    }
    return 0;
}
