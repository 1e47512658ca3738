#pragma once

#include <string_view>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"

// The effect-parameter family: FXPS (effect keyframes) and AVUP (a user
// parameter block) stand alone; ASPI (AudioSuite plug-in) and EQMB
// (multi-band equaliser) start with the Component, Track Group and Track
// Effect levels.
namespace tovrin::avb::codecs {

AVBPropertyMap decodeEffectFamily(std::string_view classId, const AVBData& payload, AVBByteOrder order);
// The same, from a reader at the payload's first byte that spans it.
AVBPropertyMap decodeEffectFamily(std::string_view classId, AVBReader& payload);
AVBBytes encodeEffectFamily(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order);

}  // namespace tovrin::avb::codecs
