#pragma once

// The class levels that follow the shared track-group levels: Composition,
// Time Warp, and the effect, time-warp, essence-group and selector classes.
// Only the track-group family dispatchers run them.

#include <cstdint>
#include <string_view>

#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"

namespace tovrin::avb::codecs::trackgroup {

// The twelve effect fields shared by the Track Effect and Transition Effect levels.
void decodeEffectInfoFields(AVBReader& r, AVBFields& map);
void encodeEffectInfoFields(AVBFieldWriter& out);

void decodeCompositionLevel(AVBReader& r, AVBFields& map);
void encodeCompositionLevel(AVBFieldWriter& out);

void decodeTimeWarpLevel(AVBReader& r, AVBFields& map);
void encodeTimeWarpLevel(AVBFieldWriter& out);

void decodePanVolumeEffectLevel(AVBReader& r, AVBFields& map);
void encodePanVolumeEffectLevel(AVBFieldWriter& out);
void decodeTransitionEffectLevels(AVBReader& r, AVBFields& map);
void encodeTransitionEffectLevels(AVBFieldWriter& out);
void decodeCaptureMaskLevel(AVBReader& r, AVBFields& map);
void encodeCaptureMaskLevel(AVBFieldWriter& out);
void decodeStrobeEffectLevel(AVBReader& r, AVBFields& map);
void encodeStrobeEffectLevel(AVBFieldWriter& out);
void decodeMotionEffectLevel(AVBReader& r, AVBFields& map);
void encodeMotionEffectLevel(AVBFieldWriter& out);
void decodeRepeatLevel(AVBReader& r, AVBFields& map);
void encodeRepeatLevel(AVBFieldWriter& out);
void decodeEssenceGroupLevel(AVBReader& r, AVBFields& map);
void encodeEssenceGroupLevel(AVBFieldWriter& out);
void decodeSelectorLevel(AVBReader& r, AVBFields& map);
void encodeSelectorLevel(AVBFieldWriter& out);

}  // namespace tovrin::avb::codecs::trackgroup
