#pragma once

#include <string_view>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"
#include "avb/AVBWriter.hpp"

// The track-group family: TRKG, CMPO, TKFX, TNFX, PVOL, WARP, MASK, STRB,
// SPED, REPT, RSET and SLCT. Each payload is the Component level, the Track
// Group level (the "tracks" rows, each pointing at a component), and the
// levels of its class.
namespace tovrin::avb::codecs {

AVBPropertyMap decodeTrackGroupFamily(std::string_view classId, const AVBData& payload, AVBByteOrder order);
// The same, from a reader at the payload's first byte that spans it.
AVBPropertyMap decodeTrackGroupFamily(std::string_view classId, AVBReader& payload);
AVBBytes encodeTrackGroupFamily(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order);

// Track Group level: version 8, never ends; "mc_mode", "length",
// "num_scalars", "tracks" and the lock-number blocks (level code "TRKG").
void decodeTrackGroupLevel(AVBReader& reader, AVBFields& map);
void encodeTrackGroupLevel(AVBFieldWriter& out);

// Track Effect level: version 6, takes the final flag (level code "TKFX").
void decodeTrackEffectLevel(AVBReader& reader, AVBFields& map, bool final);
void encodeTrackEffectLevel(AVBFieldWriter& out, bool final);

// The highest track flags word the decoder accepts; higher bits select no
// field and are refused on both sides.
constexpr std::int32_t kMaxTrackFlags = 0x3FF;

}  // namespace tovrin::avb::codecs
