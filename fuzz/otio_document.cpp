// Reads arbitrary bytes as an OTIO document (JSON or zipped archive): the
// sniffers, construction, classification, every listing and the conversion of
// every video track with every marker source on.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "import_hub/Dravis/Error.hpp"
#include "import_hub/otio/OTIODocument.hpp"

using namespace tovrin::hub;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    // Both sniffers must run before construction, which moves `bytes` away.
    const bool sniffed = OTIODocument::isOTIOJSON(bytes);
    const bool zipped = OTIODocument::isZipArchive(bytes);

    // Stays null when construction throws the hub's error; an exception of another type escapes
    // and ends the run.
    std::unique_ptr<OTIODocument> document;
    try {
        document = std::make_unique<OTIODocument>(std::move(bytes));
    } catch (const Dravis::Error&) {
    }
    // The sniffer answers exactly as construction does for anything but an
    // archive.
    if (!zipped && sniffed != (document != nullptr)) __builtin_trap();
    if (!document) return 0;

    const OTIOClassification classification = OTIODocument::classify(*document);
    if (OTIODocument::listCompositions(*document).size() != 1) __builtin_trap();
    const auto tracks = OTIODocument::listTracks(*document, "timeline");
    // The listing and the classification must agree on how many video tracks there are.
    if (static_cast<int>(tracks.size()) != classification.videoTrackCount) __builtin_trap();

    // A fixed zone keeps results independent of the local time zone of the machine.
    const OTIOEnvironment environment{tovrin::platform::TimeZone::fixed(0)};
    for (const auto& track : tracks) {
        if (OTIODocument::listMarkerSources(*document, "", track.index).size() != 4) __builtin_trap();
        const Dravis::Options everySource(track.index, false, false, true, false, false, true, true, true, true);
        const auto timeline = OTIODocument::buildTimeline(*document, "timeline", everySource, environment);
        // The finite test is needed as well, since NaN compares false with `<= 0` and would slip
        // through.
        if (!std::isfinite(timeline.fps) || timeline.fps <= 0) __builtin_trap();
        if (timeline.track.segments.size() != static_cast<std::size_t>(track.segmentCount)) __builtin_trap();
        for (const auto& segment : timeline.track.segments) {
            // Zero frames is accepted here; negative lengths and starts are not.
            if (segment.durationFrames < 0 || segment.sourceStartFrames < 0) __builtin_trap();
            // An absent rate is fine. The negated comparison rejects NaN along with zero and
            // negative rates.
            if (segment.sourceFps && !(*segment.sourceFps > 0)) __builtin_trap();
        }
        // The estimate is an upper bound for each single track, so fewer markers pass: with an
        // estimate of 5, 3 are fine and 6 trap.
        if (static_cast<int>(timeline.track.markers.size()) > classification.markerEstimate) __builtin_trap();
    }
    return 0;
}
