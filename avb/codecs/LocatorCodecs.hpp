#pragma once

#include <string_view>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"

// The locator family: file, URL and MSM locators, bin and mob references,
// markers and the RLE descriptor here; the settings, bin views, parameter
// items, pictures, colour corrections and trackers of the same family are in
// SettingCodecs and TrackerCodecs.
namespace tovrin::avb::codecs {

AVBPropertyMap decodeLocatorFamily(std::string_view classId, const AVBData& payload, AVBByteOrder order);
// The same, from a reader at the payload's first byte that spans it.
AVBPropertyMap decodeLocatorFamily(std::string_view classId, AVBReader& payload);
AVBBytes encodeLocatorFamily(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order);

// FILE, WINF, UNXL and WINL share this level.
void decodeFileLocatorLevel(AVBReader& reader, AVBFields& map);
void encodeFileLocatorLevel(AVBFieldWriter& out);
void decodeMSMLLevel(AVBReader& reader, AVBFields& map);
void encodeMSMLLevel(AVBFieldWriter& out);
void decodeMCBRLevel(AVBReader& reader, AVBFields& map);
void encodeMCBRLevel(AVBFieldWriter& out);
// Final for MCMR; the base of TMBC, final flag off.
void decodeMobRefLevel(AVBReader& reader, AVBFields& map, bool final);
void encodeMobRefLevel(AVBFieldWriter& out, bool final);
void decodeTMBCLevel(AVBReader& reader, AVBFields& map);
void encodeTMBCLevel(AVBFieldWriter& out);

}  // namespace tovrin::avb::codecs
