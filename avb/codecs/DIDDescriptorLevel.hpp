#pragma once

#include <span>

#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"

// The DIDD level that every picture descriptor (DIDD, CDCI, MPGI, JPED, RGBA)
// and the RLE descriptor carry after their MDES and MDFL levels: picture
// geometry, frame layout, line map, and optional boxes and identifiers.
namespace tovrin::avb::codecs {

void decodeDIDDLevel(AVBReader& reader, AVBFields& map, bool final);
void encodeDIDDLevel(AVBFieldWriter& out, bool final);

// A box: four points of 'G' x 'G' y, decoded as four rows {"x", "y"}.
AVBValue decodeBox(AVBReader& reader);
// Points from the first four rows; missing rows or fields write 0.
void encodeBox(AVBWriter& writer, std::span<const AVBPropertyMap> rows);

}  // namespace tovrin::avb::codecs
