// Decodes, sniffs, parses and flattens arbitrary bytes as an EDL, and parses
// them once more as raw (possibly malformed UTF-8) text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "edl/EDLDravis.hpp"
#include "edl/EDLParser.hpp"
#include "edl/EDLTimecode.hpp"

using namespace tovrin::edl;

namespace {

// A broken rule ends the process through __builtin_trap, and exceptions are left to escape.
void flatten(const EDLDocument& document) {
    // Covers a missing rate, two fractional rates and 1e300, which is finite but far beyond what
    // any integer type holds.
    for (std::optional<double> fps : {std::optional<double>(), std::optional<double>(29.97),
                                      std::optional<double>(59.94), std::optional<double>(1e300)}) {
        const auto timeline = EDLDravis::timeline(document, fps, EDLDravis::compositionID());
        (void)EDLDravis::isMarkerOnly(document, fps);
        for (const auto& segment : timeline.track.segments) {
            if (segment.durationFrames < 1) __builtin_trap();
        }
        for (const auto& marker : timeline.track.markers) {
            // A marker may start at frame 0 but must cover at least one frame.
            if (marker.frameIn < 0 || marker.length < 1) __builtin_trap();
        }
    }
    // Results are dropped because completing the calls is the test; the out point is converted at
    // a negative rate on purpose.
    for (const EDLEvent& event : document.events) {
        (void)event.fromClipName();
        (void)EDLDravis::segmentNote(event);
        (void)EDLTimecode::frames(event.sourceIn, true, 29.97);
        (void)EDLTimecode::frames(event.sourceOut, true, -1.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto parsed = EDLParser::parseWithDecoding(bytes);
    (void)EDLParser::looksLikeEDLText(parsed.decoded.text);
    flatten(parsed.document);

    // The view borrows the input undecoded, so the parser meets bytes that the decoding above may
    // have changed.
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    (void)EDLParser::looksLikeEDLText(raw);
    flatten(EDLParser::parse(raw));
    return 0;
}
