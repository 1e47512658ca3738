#pragma once

#include <span>
#include <string_view>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"

// The class families of the object codecs. Each family names its class codes
// and its two dispatchers; a family whose dispatchers are not built yet has
// null ones, and its objects then keep their raw payload with a decode error.
namespace tovrin::avb::codecs {

// Reads the payload that `payload` spans, from its first byte.
using FamilyDecoder = AVBPropertyMap (*)(std::string_view classId, AVBReader& payload);
using FamilyEncoder = AVBBytes (*)(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order);

struct AVBCodecFamily {
    std::string_view name;
    std::span<const std::string_view> classIds;
    FamilyDecoder decode = nullptr;
    FamilyEncoder encode = nullptr;
};

std::span<const AVBCodecFamily> codecFamilies();

}  // namespace tovrin::avb::codecs
