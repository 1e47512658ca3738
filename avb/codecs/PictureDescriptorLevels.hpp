#pragma once

#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"

// The picture levels that follow the DIDD level: CDCI (subsampling, siting,
// reference levels), MPGI and JPED on top of a CDCI level, and RGBA.
namespace tovrin::avb::codecs {

// CDCI takes the final flag: on for a CDCI object, off below MPGI and JPED.
void decodeCDCILevel(AVBReader& reader, AVBFields& map, bool final);
void encodeCDCILevel(AVBFieldWriter& out, bool final);

// Each reads and writes its end byte.
void decodeMPGILevel(AVBReader& reader, AVBFields& map);
void encodeMPGILevel(AVBFieldWriter& out);
void decodeJPEDLevel(AVBReader& reader, AVBFields& map);
void encodeJPEDLevel(AVBFieldWriter& out);
void decodeRGBALevel(AVBReader& reader, AVBFields& map);
void encodeRGBALevel(AVBFieldWriter& out);

}  // namespace tovrin::avb::codecs
