#pragma once

#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"

// Levels of the locator family that hold settings and opaque effect data:
// the parameter item PRIT, the setting ASET, the bin view BVst (a setting
// level followed by the bin view level), the byte blocks of GRFX and SHLP and
// the colour correction CCFX. The family dispatchers are in LocatorCodecs.
namespace tovrin::avb::codecs {

void decodePRITLevel(AVBReader& reader, AVBFields& map);
void encodePRITLevel(AVBFieldWriter& out);

// Has no end byte: an ASET object ends after it, a BVst goes on with its bin view level.
void decodeSettingLevel(AVBReader& reader, AVBFields& map);
void encodeSettingLevel(AVBFieldWriter& out);

void decodeBinViewLevel(AVBReader& reader, AVBFields& map);
void encodeBinViewLevel(AVBFieldWriter& out);

// GRFX keeps its bytes under "pict_data", SHLP under "shape_data".
void decodeByteBlockLevel(AVBReader& reader, AVBFields& map, AVBKey key);
void encodeByteBlockLevel(AVBFieldWriter& out, std::string_view key);

void decodeColorCorrectionLevel(AVBReader& reader, AVBFields& map);
void encodeColorCorrectionLevel(AVBFieldWriter& out);

}  // namespace tovrin::avb::codecs
