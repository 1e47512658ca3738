#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tovrin::avb {
class Kelmar;
}

namespace tovrin {

// The name the bin's undo history records for a conversion.
inline constexpr const char* firstBinConversionName = "BINF\u2192ABIN";

// Rewrites the First Bin object `index` (none: the root) into an ordinary bin
// in place, as one undo step: class code ABIN, "binf_attributes" and
// "unknown_s32" removed, "large_bin" set to true for more than 65535 items,
// and every object no longer reachable from the root removed. Throws the
// toolkit's AVBError; after a failure the bin is as it was. Answers the
// numbers of the objects removed, as they stood before, ascending.
std::vector<std::uint32_t> convertFirstBinToBin(avb::Kelmar& bin, std::optional<std::uint32_t> index = std::nullopt);

}  // namespace tovrin
