#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"

// The media-descriptor family: what kind of media a source mob holds. Every
// class starts with the MDES level; all but MDES, mdes, MDTP, MDFM and MDNG
// continue with the MDFL level, then the level of their class (the picture
// levels live in DIDDescriptorLevel and PictureDescriptorLevels).
namespace tovrin::avb::codecs {

AVBPropertyMap decodeMediaDescriptorFamily(std::string_view classId, const AVBData& payload, AVBByteOrder order);
// The same, from a reader at the payload's first byte that spans it.
AVBPropertyMap decodeMediaDescriptorFamily(std::string_view classId, AVBReader& payload);
AVBBytes encodeMediaDescriptorFamily(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order);

// The two base levels; the locator family's RLED runs them too, final flag off.
void decodeMDESLevel(AVBReader& reader, AVBFields& map, bool final);
void encodeMDESLevel(AVBFieldWriter& out, bool final);
void decodeMDFLLevel(AVBReader& reader, AVBFields& map, bool final);
void encodeMDFLLevel(AVBFieldWriter& out, bool final);

// Class levels; each reads and writes its end byte, except DATD, which has none.
void decodeMULDLevel(AVBReader& reader, AVBFields& map);
void decodeWAVELevel(AVBReader& reader, AVBFields& map);
void decodeAIFCLevel(AVBReader& reader, AVBFields& map);
void decodePCMALevel(AVBReader& reader, AVBFields& map);
void decodeMPGALevel(AVBReader& reader, AVBFields& map);
void decodeDATDLevel(AVBReader& reader, AVBFields& map);
void encodeMDTPLevel(AVBFieldWriter& out);
void encodeMULDLevel(AVBFieldWriter& out);
void encodeWAVELevel(AVBFieldWriter& out);
void encodeAIFCLevel(AVBFieldWriter& out);
void encodePCMALevel(AVBFieldWriter& out);
void encodeMPGALevel(AVBFieldWriter& out);
void encodeDATDLevel(AVBFieldWriter& out);
void encodeANCDLevel(AVBFieldWriter& out);

// The descriptor's UTF-16 name: a leading byte-order mark is dropped but does
// not choose the encoding, which is always the file's byte order. None when
// the bytes are not UTF-16.
std::optional<std::string> decodeWcharString(std::span<const std::uint8_t> bytes, AVBByteOrder order);

}  // namespace tovrin::avb::codecs
