// Arbitrary bytes through the canonical OTIO reader: it either reads them or
// refuses them with the toolkit's own error; its markers always come out
// ordered and one per position.
#include <cstddef>
#include <cstdint>
#include <span>

#include "avb/AVBError.hpp"
#include "avb/exports/AVBOTIOAvidCanonical.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrin::avb;
    try {
        const auto canonical = AVBOTIOAvidExport::parseCanonical(std::span<const std::uint8_t>(data, size));
        for (std::size_t i = 1; i < canonical.markers.size(); ++i)
            if (canonical.markers[i - 1].position >= canonical.markers[i].position) __builtin_trap();
    } catch (const AVBError&) {
    }
    return 0;
}
