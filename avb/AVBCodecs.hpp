#pragma once

#include <set>
#include <string>
#include <string_view>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBPropertyMap.hpp"

// The one place that maps a class code to the codec of its payload.
namespace tovrin::avb::AVBCodecs {

// Decodes a payload by its class code. A code with no codec in the class
// table gives the opaque map ("_raw", "_note"); a codec's error passes on.
AVBPropertyMap decode(std::string_view classId, const AVBData& payload, AVBByteOrder order);
// Encodes a property map by its class code; a code with no codec in the class
// table gives `rawPayload` back unchanged.
AVBData encode(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order,
               const AVBData& rawPayload);

// The class codes whose payloads this build decodes and encodes.
const std::set<std::string, std::less<>>& supportedClassIds();
// Whether the class table routes the code to a codec that exists in this build.
bool hasCodec(std::string_view classId);
// Whether the class table knows the code (so it is not written back as opaque).
bool isKnownClass(std::string_view classId);

// The core codecs.
AVBPropertyMap decodeAttributes(const AVBData& payload, AVBByteOrder order);
AVBBytes encodeAttributes(const AVBPropertyMap& properties, AVBByteOrder order);
AVBPropertyMap decodeParameterList(const AVBData& payload, AVBByteOrder order);
AVBBytes encodeParameterList(const AVBPropertyMap& properties, AVBByteOrder order);
AVBPropertyMap decodeTimeCrumbList(const AVBData& payload, AVBByteOrder order);
AVBBytes encodeTimeCrumbList(const AVBPropertyMap& properties, AVBByteOrder order);
AVBPropertyMap decodeBin(std::string_view classId, const AVBData& payload, AVBByteOrder order);
AVBBytes encodeBin(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order);

}  // namespace tovrin::avb::AVBCodecs
