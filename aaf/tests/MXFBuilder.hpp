#pragma once

// Byte builders for small synthetic MXF files, written independently of the
// toolkit's own encoders so that tests check one against the other.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aaf/AAFAuid.hpp"

namespace tovrin::aaf::testing {

using Bytes = std::vector<std::uint8_t>;

inline AAFAuid key(const char* hex) {
    return AAFAuid::fromHex(hex);
}

// Header partition pack, closed and complete (byte 14 = 04).
inline const AAFAuid headerPartitionKey = key("060e2b34020501010d01020101020400");
inline const AAFAuid bodyPartitionKey = key("060e2b34020501010d01020101030400");
inline const AAFAuid footerPartitionKey = key("060e2b34020501010d01020101040400");
inline const AAFAuid primerKey = key("060e2b34020501010d01020101050100");
inline const AAFAuid fillKey = key("060e2b34010101020301021001000000");
// Identification and ContentStorage sets.
inline const AAFAuid identificationKey = key("060e2b34025301010d01010101013000");
inline const AAFAuid contentStorageKey = key("060e2b34025301010d01010101011800");
inline const AAFAuid indexSegmentKey = key("060e2b34025301010d01020101100100");
inline const AAFAuid essenceKey = key("060e2b34010201010d01030115010501");

// A BER length in exactly `width` bytes (0: the shortest form).
inline Bytes ber(std::uint64_t length, int width = 0) {
    if (width == 0) {
        if (length < 0x80) return {static_cast<std::uint8_t>(length)};
        width = 1;
        for (std::uint64_t rest = length; rest; rest >>= 8) ++width;
    }
    if (width == 1) return {static_cast<std::uint8_t>(length)};
    Bytes out{static_cast<std::uint8_t>(0x80 + width - 1)};
    for (int i = width - 2; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    return out;
}

inline void append(Bytes& to, const Bytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

inline Bytes klv(const AAFAuid& k, const Bytes& value, int berWidth = 0) {
    Bytes out(k.bytes.begin(), k.bytes.end());
    append(out, ber(value.size(), berWidth));
    append(out, value);
    return out;
}

inline void putBE(Bytes& to, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A partition pack value (88 bytes, no essence containers) with this
// HeaderByteCount.
inline Bytes partitionValue(std::uint64_t headerByteCount) {
    Bytes v;
    putBE(v, 1, 2);    // major version
    putBE(v, 3, 2);    // minor version
    putBE(v, 512, 4);  // KAG size
    putBE(v, 0, 8);    // this partition
    putBE(v, 0, 8);    // previous partition
    putBE(v, 0, 8);    // footer partition
    putBE(v, headerByteCount, 8);
    putBE(v, 0, 8);               // index byte count
    putBE(v, 0, 4);               // index SID
    putBE(v, 0, 8);               // body offset
    putBE(v, 1, 4);               // body SID
    v.insert(v.end(), 16, 0x00);  // operational pattern
    putBE(v, 0, 4);               // essence container batch: count
    putBE(v, 16, 4);              //                           item size
    return v;
}

// A Primer value with items of `itemLength` bytes (tag, label, zero padding).
inline Bytes primerValue(const std::vector<std::pair<std::uint16_t, AAFAuid>>& items, std::uint32_t itemLength = 18,
                         std::uint32_t declaredCount = 0xFFFFFFFF) {
    Bytes v;
    putBE(v, declaredCount == 0xFFFFFFFF ? items.size() : declaredCount, 4);
    putBE(v, itemLength, 4);
    for (const auto& [tag, label] : items) {
        putBE(v, tag, 2);
        v.insert(v.end(), label.bytes.begin(), label.bytes.end());
        v.insert(v.end(), itemLength - 18, 0x00);
    }
    return v;
}

inline Bytes localSet(const std::vector<std::pair<std::uint16_t, Bytes>>& items) {
    Bytes v;
    for (const auto& [tag, value] : items) {
        putBE(v, tag, 2);
        putBE(v, value.size(), 2);
        append(v, value);
    }
    return v;
}

inline Bytes utf16be(const std::string& ascii) {
    Bytes out;
    for (char c : ascii) {
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

inline Bytes instanceUID(std::uint8_t n) {
    Bytes uid(16, 0x11);
    uid[15] = n;
    return uid;
}

// A small MXF file:
//   header partition pack (4-byte BER, HeaderByteCount = the region's size)
//   fill (4-byte BER)
//   region: Primer, Identification set (4-byte BER), fill of 30 bytes, ContentStorage
//           set, index segment, fill of `trailingFill` bytes in all
//   body partition pack, essence, footer partition pack
struct SmallMXF {
    Bytes bytes;
    std::uint64_t regionStart = 0;
    std::uint64_t regionEnd = 0;
    std::uint64_t bodyOffset = 0;
};

inline const Bytes productName = utf16be("Tovrin test writer");

inline Bytes identificationValue() {
    return localSet({{0x3C0A, instanceUID(1)},
                     {0x3C01, utf16be("Company")},
                     {0x3C02, productName},
                     {0x3C04, utf16be("1.0")},
                     {0x3C05, instanceUID(9)},
                     {0x3C06, {0x00, 0x00, 0x00, 0x01}}});
}

inline SmallMXF smallMXF(std::uint64_t trailingFill = 120, bool countedHeader = true, bool middleFill = true) {
    Bytes region;
    append(region, klv(primerKey, primerValue({{0x3C0A, key("060e2b34010101010101150200000000")},
                                               {0x3C02, key("060e2b34010101020520070102010000")}})));
    append(region, klv(identificationKey, identificationValue(), 4));
    if (middleFill) append(region, klv(fillKey, Bytes(10, 0), 4));
    append(region, klv(contentStorageKey, localSet({{0x3C0A, instanceUID(2)}, {0x1901, Bytes(24, 0x22)}})));
    append(region, klv(indexSegmentKey, localSet({{0x3F0B, Bytes(8, 0x01)}})));
    if (trailingFill > 0) append(region, klv(fillKey, Bytes(trailingFill - 20, 0), 4));

    SmallMXF file;
    append(file.bytes, klv(headerPartitionKey, partitionValue(countedHeader ? region.size() : 0), 4));
    append(file.bytes, klv(fillKey, Bytes(7, 0), 4));
    file.regionStart = file.bytes.size();
    append(file.bytes, region);
    file.regionEnd = file.bytes.size();
    file.bodyOffset = file.bytes.size();
    append(file.bytes, klv(bodyPartitionKey, partitionValue(0), 4));
    append(file.bytes, klv(essenceKey, Bytes(300, 0xAB), 4));
    append(file.bytes, klv(footerPartitionKey, partitionValue(0), 4));
    return file;
}

inline const AAFAuid materialPackageKey = key("060e2b34025301010d01010101013600");
inline const AAFAuid timelineTrackKey = key("060e2b34025301010d01010101013b00");
inline const AAFAuid timecodeKey = key("060e2b34025301010d01010101011400");
inline const AAFAuid darkSetKey = key("060e2b34025301010d0101010101ee00");

inline Bytes beBytes(std::uint64_t value, int width) {
    Bytes out;
    putBE(out, value, width);
    return out;
}

inline Bytes umid(std::uint8_t n) {
    const AAFAuid label = key("060a2b340101010501010f2013000000");
    Bytes id(label.bytes.begin(), label.bytes.end());
    id.insert(id.end(), 16, n);
    return id;
}

// A file of a header partition pack, the header metadata `region` and a
// footer partition pack.
inline Bytes headerOnlyFile(const Bytes& region) {
    Bytes file;
    append(file, klv(headerPartitionKey, partitionValue(region.size()), 4));
    append(file, region);
    append(file, klv(footerPartitionKey, partitionValue(0), 4));
    return file;
}

// An MXF file whose header holds a Material Package (Set-0001), a Timeline
// Track (Set-0002), a Timecode (Set-0003) and a set of no registered class
// (Set-0004), with a Primer that maps static tags, a dynamic tag (0x8001, to
// EditRate) and a tag of no register (0x8002), and fill room for a longer
// name.
inline Bytes typedMXF() {
    Bytes region;
    append(region, klv(primerKey, primerValue({
                                      {0x3C0A, key("060e2b34010101010101150200000000")},  // InstanceID
                                      {0x4401, key("060e2b34010101010101151000000000")},  // PackageID
                                      {0x4402, key("060e2b34010101010103030201000000")},  // PackageName
                                      {0x4403, key("060e2b34010101020601010406050000")},  // PackageTracks
                                      {0x4404, key("060e2b34010101020702011002050000")},  // PackageLastModified
                                      {0x4801, key("060e2b34010101020107010100000000")},  // TrackID
                                      {0x4802, key("060e2b34010101020107010201000000")},  // TrackName
                                      {0x4803, key("060e2b34010101020601010402040000")},  // TrackSegment
                                      {0x8001, key("060e2b34010101020530040500000000")},  // EditRate
                                      {0x4B02, key("060e2b34010101020702010301030000")},  // Origin
                                      {0x1503, key("060e2b34010101010404010105000000")},  // DropFrame
                                      {0x8002, key("060e2b34010101010e0e0e0e0e0e0e00")},  // no register
                                  })));
    Bytes tracks = beBytes(2, 4);
    append(tracks, beBytes(16, 4));
    append(tracks, instanceUID(3));
    append(tracks, instanceUID(4));
    append(region, klv(materialPackageKey, localSet({{0x3C0A, instanceUID(1)},
                                                     {0x4401, umid(7)},
                                                     {0x4402, utf16be("Reel")},
                                                     {0x4403, tracks},
                                                     {0x4404, {0x07, 0xE2, 11, 7, 1, 14, 9, 0}}})));
    append(region, klv(timelineTrackKey, localSet({{0x3C0A, instanceUID(3)},
                                                   {0x4801, beBytes(2, 4)},
                                                   {0x4802, utf16be("Picture")},
                                                   {0x4803, instanceUID(5)},
                                                   {0x8001, Bytes{0, 0, 0x5D, 0xC0, 0, 0, 0x03, 0xE9}},
                                                   {0x4B02, beBytes(static_cast<std::uint64_t>(-3), 8)},
                                                   {0x8002, utf16be("looks like text")},
                                                   {0x7F7E, utf16be("unlisted")}})));
    append(region, klv(timecodeKey, localSet({{0x3C0A, instanceUID(6)}, {0x1503, {1}}})));
    append(region, klv(darkSetKey, localSet({{0x3C0A, instanceUID(8)}, {0x8002, utf16be("dark")}})));
    append(region, klv(fillKey, Bytes(60, 0), 4));
    return headerOnlyFile(region);
}

inline const AAFAuid prefaceKey = key("060e2b34025301010d01010101012f00");
inline const AAFAuid cdciDescriptorKey = key("060e2b34025301010d01010101012800");
inline const AAFAuid audioChannelLabelKey = key("060e2b34025301010d01010101016b00");
inline const AAFAuid utf8TextSetKey = key("060e2b34025301010d01040104020200");

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// An MXF file whose values are each read by their type, as writers store
// them:
//   Set-0001 Identification: strings ending in " (…)" and two version
//            records of five UInt16
//   Set-0002 Preface: an empty batch as FFmpeg writes it (item size 0) and
//            one as bmx does (item size 16)
//   Set-0003 CDCI Descriptor: an enumeration
//   Set-0004 Audio Channel Label: an ISO7 language with its NUL
//   Set-0005 UTF-8 text
//   Set-0006 Audio Channel Label: an ISO7 item holding a byte above 0x7F
// with a Primer of eleven tags (0x8001 and 0x8002 dynamic) and fill room
// for longer values.
inline Bytes valuesMXF() {
    Bytes region;
    append(region, klv(primerKey, primerValue({
                                      {0x3C0A, key("060e2b34010101010101150200000000")},  // InstanceID
                                      {0x3C02, key("060e2b34010101020520070103010000")},  // ApplicationName
                                      {0x3C03, key("060e2b34010101020520070104000000")},  // ApplicationVersion
                                      {0x3C07, key("060e2b3401010102052007010a000000")},  // ToolkitVersion
                                      {0x3C08, key("060e2b34010101020520070106010000")},  // ApplicationPlatform
                                      {0x3B0A, key("060e2b34010101050102021002010000")},  // EssenceContainers
                                      {0x3B0B, key("060e2b34010101050102021002020000")},  // DescriptiveSchemes
                                      {0x320C, key("060e2b34010101010401030104000000")},  // FrameLayout
                                      {0x8001, key("060e2b340101010d0301010203150000")},  // RFC5646SpokenLanguage
                                      {0x8002, key("060e2b340101010d0301022003010000")},  // UTF8TextData
                                      {0x3C01, key("060e2b34010101020520070102010000")},  // ApplicationSupplierName
                                  })));
    append(region, klv(identificationKey, localSet({{0x3C0A, instanceUID(1)},
                                                    {0x3C01, utf16be("FFmpeg")},
                                                    {0x3C02, utf16be("Audio Mixdown (1)")},
                                                    {0x3C03, {0, 59, 0, 27, 0, 100, 0, 0, 0, 0}},
                                                    {0x3C07, {0, 1, 0, 2, 0, 0, 0, 19, 0, 4}},
                                                    {0x3C08, utf16be("Lavf (linux)")}})));
    append(region, klv(prefaceKey, localSet({{0x3C0A, instanceUID(2)},
                                             {0x3B0B, {0, 0, 0, 0, 0, 0, 0, 0}},
                                             {0x3B0A, {0, 0, 0, 0, 0, 0, 0, 16}}})));
    append(region, klv(cdciDescriptorKey, localSet({{0x3C0A, instanceUID(3)}, {0x320C, {0}}})));
    append(region, klv(audioChannelLabelKey, localSet({{0x3C0A, instanceUID(4)}, {0x8001, bytesOf({"en-GB\0", 6})}})));
    append(region, klv(utf8TextSetKey,
                       localSet({{0x3C0A, instanceUID(5)}, {0x8002, bytesOf("Gr\u00fc\u00dfe \u65e5\u672c")}})));
    append(region, klv(audioChannelLabelKey, localSet({{0x3C0A, instanceUID(6)}, {0x8001, bytesOf("caf\xe9")}})));
    append(region, klv(fillKey, Bytes(120, 0), 4));
    return headerOnlyFile(region);
}

}  // namespace tovrin::aaf::testing
