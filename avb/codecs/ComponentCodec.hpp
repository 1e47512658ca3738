#pragma once

#include <string_view>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"
#include "avb/AVBWriter.hpp"

// The component family: COMP, SEQU, CLIP, SCLP, TCCP, ECCP, TRKR, PRCL, CTRL
// and FILL. Every payload starts with the Component level; all but COMP and
// SEQU add the Clip level, then the class's own level.
namespace tovrin::avb::codecs {

AVBPropertyMap decodeComponentFamily(std::string_view classId, const AVBData& payload, AVBByteOrder order);
// The same, from a reader at the payload's first byte that spans it.
AVBPropertyMap decodeComponentFamily(std::string_view classId, AVBReader& payload);
AVBBytes encodeComponentFamily(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order);

// The Component level (version 3, never ends). It is also the first level of
// the track-group family and of the ASPI and EQMB effects; its unknown
// extension ids are reported as "COMP" whatever the object's class.
void decodeComponentLevel(AVBReader& reader, AVBFields& map);
void encodeComponentLevel(AVBFieldWriter& out);

// The Clip level: version 1, "length", never ends.
void encodeClipLevel(AVBFieldWriter& out);
// 02 01 03: the Filler level, and the Repeat level of the track-group family.
void encodeFillerLevel(AVBFieldWriter& out);

}  // namespace tovrin::avb::codecs
