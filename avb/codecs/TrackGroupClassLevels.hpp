#pragma once

// The class levels that follow the shared track-group levels: Composition,
// Time Warp, and the effect, time-warp, essence-group and selector classes.
// Only the track-group family dispatchers run them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"
#include "avb/codecs/ComponentFields.hpp"

namespace tovrin::avb::codecs::trackgroup {

// The twelve effect fields shared by the Track Effect and Transition Effect levels.
void decodeEffectInfoFields(AVBReader& r, AVBFields& map);
void encodeEffectInfoFields(AVBFieldWriter& out);

void decodeCompositionLevel(AVBReader& r, AVBFields& map);
// The Composition level's fixed fields, its start included; without blocks,
// they and its end byte are its 24 bytes.
constexpr std::size_t kCompositionFixedBytes = 23;
template <typename In>
[[gnu::always_inline]] inline void readCompositionFields(In& in, AVBFields& map) {
    AVBLevel::begin(in, 2);
    fields::u32(in, map, "mob_id_lo");
    fields::u32(in, map, "mob_id_hi");
    fields::u32(in, map, "last_modified");
    fields::byte(in, map, "mob_type_id");
    fields::i32(in, map, "usage_code");
    fields::ref(in, map, "descriptor");
}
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
