/*
 * Ties groups of four-character class codes to the pair of functions that decode and encode them.
 * The codes sit in constant arrays, the family table holds views of those arrays plus the function
 * pointers, and codecFamilies hands the table out as a span. No code is listed in two families, so
 * a lookup by code has one possible answer.
 */
#include "avb/codecs/AVBCodecFamilies.hpp"

#include <array>

#include "avb/codecs/LocatorCodecs.hpp"
#include "avb/codecs/MediaDescriptorCodecs.hpp"

#include "avb/codecs/ComponentCodec.hpp"
#include "avb/codecs/EffectParameterCodec.hpp"
#include "avb/codecs/PositionCodec.hpp"
#include "avb/codecs/TrackGroupCodec.hpp"

namespace tovrin::avb::codecs {

namespace {

// The table keeps a view of this array, not a copy, so it must have static storage like the ones
// below.
constexpr std::string_view kComponent[] = {"COMP", "SEQU", "CLIP", "SCLP", "TCCP",
                                           "ECCP", "TRKR", "PRCL", "CTRL", "FILL"};
constexpr std::string_view kTrackGroup[] = {"TRKG", "CMPO", "TKFX", "TNFX", "PVOL", "WARP",
                                            "MASK", "STRB", "SPED", "REPT", "RSET", "SLCT"};
constexpr std::string_view kLocator[] = {"FILE", "WINF", "UNXL", "WINL", "MSML", "PRIT", "GRFX",
                                         "ASET", "BVst", "MCBR", "MCMR", "TMBC", "TKMN", "TKDS",
                                         "TKPS", "TKDA", "TKPA", "URLL", "CCFX", "SHLP", "RLED"};
constexpr std::string_view kEffect[] = {"FXPS", "AVUP", "ASPI", "EQMB"};
constexpr std::string_view kPosition[] = {"APOS", "ABOB", "DIDP", "MPGP"};
// Codes compare byte for byte, so "MDES" and "mdes" are two separate entries.
constexpr std::string_view kMediaDescriptor[] = {"MDES", "mdes", "MDTP", "MDFM", "MDNG", "MDFL", "MULD",
                                                 "WAVE", "WAVD", "AIFC", "PCMA", "MPGA", "DIDD", "CDCI",
                                                 "MPGI", "JPED", "RGBA", "DATD", "ANCD"};

// In the registry's dispatch order. A family's dispatchers are filled in here
// when its codec file is added under avb/codecs/.
const std::array<AVBCodecFamily, 6> kFamilies = {{
    {"component", kComponent, decodeComponentFamily, encodeComponentFamily},
    {"track-group", kTrackGroup, decodeTrackGroupFamily, encodeTrackGroupFamily},
    {"locator", kLocator, decodeLocatorFamily, encodeLocatorFamily},
    {"effect-parameter", kEffect, decodeEffectFamily, encodeEffectFamily},
    {"position", kPosition, decodePositionFamily, encodePositionFamily},
    {"media-descriptor", kMediaDescriptor, decodeMediaDescriptorFamily, encodeMediaDescriptorFamily},
}};

}  // namespace

// The span points at a static array, so callers may keep it without owning anything.
std::span<const AVBCodecFamily> codecFamilies() { return kFamilies; }

}  // namespace tovrin::avb::codecs
