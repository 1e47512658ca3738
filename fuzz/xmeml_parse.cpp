// Parses bytes as xmeml, then flattens and writes every track of every
// sequence, so the parser, the flattening and the writer all see the input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/PlatformError.hpp"
#include "platform/Random.hpp"
#include "xmeml/FCPDravis.hpp"
#include "xmeml/FCPError.hpp"
#include "xmeml/FCPOTIOExport.hpp"
#include "xmeml/FCPParser.hpp"
#include "xmeml/Prellow.hpp"

namespace {

// Deterministic ids keep runs reproducible and spare a system call per id.
void fixedRandom(std::span<std::uint8_t> out) {
    for (std::uint8_t& byte : out) {
        byte = 0x5A;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrin::xmeml;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)Prellow::isXMEMLData(bytes);
    const tovrin::platform::RandomSource random = fixedRandom;
    try {
        const auto document = FCPParser::parse(bytes, random);
        for (const FCPSequence& sequence : document->sequences()) {
            for (const FCPDravis::TrackChoice& choice : FCPDravis::trackList(*document, sequence.id)) {
                const FCPDravis::Timeline timeline =
                    FCPDravis::timeline(*document, sequence.id, {choice.index, true, true});
                (void)FCPOTIOExport::exportTimeline(timeline, random);
            }
        }
    } catch (const FCPError&) {
    }
    return 0;
}
