#pragma once

#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"

// The tracker classes of the locator family: manager (TKMN), data slot (TKDS),
// parameter slot (TKPS), data (TKDA) and parameter (TKPA). Each is one level
// that always ends with 0x03; the family dispatchers are in LocatorCodecs.
namespace tovrin::avb::codecs {

void decodeTKMNLevel(AVBReader& reader, AVBFields& map);
void encodeTKMNLevel(AVBFieldWriter& out);
void decodeTKDSLevel(AVBReader& reader, AVBFields& map);
void encodeTKDSLevel(AVBFieldWriter& out);
void decodeTKPSLevel(AVBReader& reader, AVBFields& map);
void encodeTKPSLevel(AVBFieldWriter& out);
void decodeTKDALevel(AVBReader& reader, AVBFields& map);
void encodeTKDALevel(AVBFieldWriter& out);
void decodeTKPALevel(AVBReader& reader, AVBFields& map);
void encodeTKPALevel(AVBFieldWriter& out);

}  // namespace tovrin::avb::codecs
