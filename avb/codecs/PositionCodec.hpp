#pragma once

#include <string_view>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"

// The position family: one chain of levels, Position (APOS), BOB Position
// (ABOB), DID Position (DIDP) and MPG Position (MPGP), each class stopping at
// its own level.
namespace tovrin::avb::codecs {

AVBPropertyMap decodePositionFamily(std::string_view classId, const AVBData& payload, AVBByteOrder order);
// The same, from a reader at the payload's first byte that spans it.
AVBPropertyMap decodePositionFamily(std::string_view classId, AVBReader& payload);
AVBBytes encodePositionFamily(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order);

}  // namespace tovrin::avb::codecs
