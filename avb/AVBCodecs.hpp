#pragma once

#include <set>
#include <string>
#include <string_view>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"

// The one place that maps a class code to the codec of its payload.
namespace tovrin::avb::AVBCodecs {

// Decodes a payload by its class code. A code with no codec in the class
// table gives the opaque map ("_raw", "_note"); a codec's error passes on.
AVBPropertyMap decode(std::string_view classId, const AVBData& payload, AVBByteOrder order);
// The decoder of one class code, found once by a caller that decodes many
// objects: given the code and a reader at the first byte of a payload that it
// spans, it gives what `decode` gives for that payload.
using Decoder = AVBPropertyMap (*)(std::string_view classId, AVBReader& payload);
Decoder decoderOf(std::string_view classId);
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
AVBPropertyMap decodeAttributes(AVBReader& payload);
AVBBytes encodeAttributes(const AVBPropertyMap& properties, AVBByteOrder order);
AVBPropertyMap decodeParameterList(const AVBData& payload, AVBByteOrder order);
AVBPropertyMap decodeParameterList(AVBReader& payload);
AVBBytes encodeParameterList(const AVBPropertyMap& properties, AVBByteOrder order);
AVBPropertyMap decodeTimeCrumbList(const AVBData& payload, AVBByteOrder order);
AVBPropertyMap decodeTimeCrumbList(AVBReader& payload);
AVBBytes encodeTimeCrumbList(const AVBPropertyMap& properties, AVBByteOrder order);
AVBPropertyMap decodeBin(std::string_view classId, const AVBData& payload, AVBByteOrder order);
AVBPropertyMap decodeBin(std::string_view classId, AVBReader& payload);
AVBBytes encodeBin(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order);

}  // namespace tovrin::avb::AVBCodecs
