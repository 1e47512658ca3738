/*
 * Builds media-descriptor and locator payloads together with the property maps they should decode
 * to. Most helpers append bytes to a Fixture and record the matching key in the same call, so
 * calls must follow the field order of the format. The level helpers chain: each leaves the
 * payload open unless its final flag asks for the end byte. The functions at the end run such
 * cases through a decoder, through the registry, or into seed bins.
 */
#pragma once

// Fixtures of the media-descriptor and locator families, on the payload
// builder of the timeline codec tests: the field kinds those tests do not
// need, and the MDES, MDFL and DIDD levels that both families share.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ComponentTestSupport.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/codecs/LocatorCodecs.hpp"
#include "avb/codecs/MediaDescriptorCodecs.hpp"
#include "platform/TextEncoding.hpp"
#include "testing/FuzzSeeds.hpp"

namespace tovrin::avb::test::media {

inline AVBPropertyMap mapOf(std::initializer_list<std::pair<std::string_view, AVBValue>> entries) {
    AVBPropertyMap map;
    for (const auto& [key, value] : entries) map.set(AVBKey::copy(key), value);
    return map;
}

// An empty argument gives an empty list value, which is not the same as a missing key.
inline AVBValue rows(std::initializer_list<AVBPropertyMap> maps) {
    return AVBValue::list(std::vector(maps));
}

// Records nothing in the map, so it suits magic bytes such as RIFF that a decoder checks but does
// not report.
inline void ascii(Fixture& f, std::string_view text) {
    for (char c : text) f.writer().writeUInt8(static_cast<std::uint8_t>(c));
}

// A counted UTF-8 text behind the 00 00 prefix; decodes with form utf8Prefixed.
inline void utf8Text(Fixture& f, std::string_view key, std::string_view text) {
    f.writer().writeString(text, AVBStringForm::utf8Prefixed);
    // The map gets the text without its prefix, but with the form that makes the encoder write the
    // prefix again.
    f.set(key, AVBValue::string(std::string(text), AVBStringForm::utf8Prefixed));
}

inline void uuid(Fixture& f, std::string_view key, std::string_view text) {
    f.writer().writeUUID(text);
    // The map keeps the text as given, so it must be spelt the way the decoder prints a UUID, with
    // capital hex digits and dashes.
    f.set(key, AVBValue::string(std::string(text), AVBStringForm::macRoman));
}

inline void fourCC(Fixture& f, std::string_view key, std::string_view text) {
    f.writer().writeFourCC(text);
    f.set(key, AVBValue::string(std::string(text), AVBStringForm::macRoman));
}

// Length-prefixed bytes: a u32 or u16 length in the file's order.
inline void bytes32(Fixture& f, std::string_view key, const std::vector<std::uint8_t>& bytes) {
    // The length counts the bytes alone, not its own four.
    f.count32(static_cast<std::uint32_t>(bytes.size())).data(key, bytes);
}
inline void bytes16(Fixture& f, std::string_view key, const std::vector<std::uint8_t>& bytes) {
    f.count16(static_cast<std::uint16_t>(bytes.size())).data(key, bytes);
}

// One six-byte field stands behind three keys. The double is derived from the other two: 441 with
// exponent 2 gives 44100.
inline void sampleRate(Fixture& f, std::int32_t mantissa, std::int16_t exponent) {
    f.writer().writeInt32(mantissa);
    f.writer().writeInt16(exponent);
    f.set("sample_rate_mantissa", AVBValue::int_(mantissa));
    f.set("sample_rate_exp10", AVBValue::int_(exponent));
    f.set("sample_rate", AVBValue::double_(std::pow(10.0, exponent) * static_cast<double>(mantissa)));
}

inline platform::Endian endianOf(AVBByteOrder order) {
    return order == AVBByteOrder::little ? platform::Endian::little : platform::Endian::big;
}

// The MDES level; with `blocks`, its three extension blocks, the name behind
// a byte-order mark.
inline void mdesLevel(Fixture& f, bool final, bool blocks) {
    // Without blocks and end byte this is 12 bytes: 02 03, the kind byte, a four-byte reference,
    // the boolean byte and another reference. Tests that index into encoded bytes rely on that
    // size.
    f.level(3).byte("mob_kind", 2).ref("locator", 7).boolean("intermediate", true).ref("physical_media", 9);
    if (blocks) {
        // The UUID item has a length in front, which has to be 16.
        f.ext(0x01, 0x41).count32(16);
        uuid(f, "uuid", "01234567-89AB-CDEF-0011-223344556677");
        // The byte-order mark is U+FEFF in the file's own order, so it agrees with the text
        // encoded below.
        std::vector<std::uint8_t> name = f.order() == AVBByteOrder::little ? std::vector<std::uint8_t>{0xFF, 0xFE}
                                                                           : std::vector<std::uint8_t>{0xFE, 0xFF};
        const auto text = platform::encodeUtf16("Clip \xC3\x84", endianOf(f.order()));
        name.insert(name.end(), text.begin(), text.end());
        f.ext(0x02, 0x41);
        // Six UTF-16 units and the mark make a length of 14 bytes.
        bytes32(f, "wchar", name);
        // Adds a key without adding bytes: the decoder derives this text, without the mark, from
        // the bytes kept under "wchar".
        f.set("wchar_string", AVBValue::string("Clip \xC3\x84", AVBStringForm::macRoman));
        f.ext(0x03, 0x48).ref("attributes", 5);
    }
    if (final) f.end();
}

inline void mdflLevel(Fixture& f, bool final) {
    // 18 bytes: 02 03, six for the rate, then four, two and four. 2997 with exponent -2 is 29.97.
    // There is no blocks flag because the decoder accepts no extension blocks in this level.
    f.level(3).rate(2997, -2).i32("length", -1).i16("is_omfi", -1).i32("data_offset", 1234);
    if (final) f.end();
}

// A box is four points with a tag before each coordinate, 40 bytes in all. Base 10 gives (10, -10)
// to (13, -13), so a swapped axis or point shows up.
inline void box(Fixture& f, std::string_view key, std::int32_t base) {
    std::vector<AVBPropertyMap> points;
    for (std::int32_t i = 0; i < 4; ++i) {
        f.raw({0x47});
        f.writer().writeInt32(base + i);
        f.raw({0x47});
        f.writer().writeInt32(-(base + i));
        points.push_back(mapOf({{"x", AVBValue::int_(base + i)}, {"y", AVBValue::int_(-(base + i))}}));
    }
    f.set(key, AVBValue::list(std::move(points)));
}

// The DIDD level; with `blocks`, every extension block it knows.
inline void diddLevel(Fixture& f, bool final, bool blocks) {
    f.level(2);
    // The ten fields get the values 1080 to 1089, so two fields read in the wrong order cannot
    // compare equal.
    std::int32_t n = 1080;
    for (const char* key :
         {"stored_height", "stored_width", "sampled_height", "sampled_width", "sampled_x_offset", "sampled_y_offset",
          "display_height", "display_width", "display_x_offset", "display_y_offset"})
        f.i32(key, n++);
    f.i16("frame_layout", 1).i32("aspect_num", 4).i32("aspect_den", 3);
    // The line map's size is in bytes: 8 for the two four-byte values.
    f.count32(8);
    f.writer().writeInt32(21);
    f.writer().writeInt32(-584);
    f.set("line_map", rows({mapOf({{"value", AVBValue::int_(21)}}), mapOf({{"value", AVBValue::int_(-584)}})}));
    f.i32("alpha_transparency", 1).boolean("uniformness", true).i32("did_image_size", 4096).ref("next_did_desc", 12);
    fourCC(f, "compress_method", "PRLE");
    f.i32("resolution_id", 1235).i32("image_alignment_factor", 8192);
    if (blocks) {
        f.ext(0x01, 0x45).i16("frame_index_byte_order", 0x4949);
        f.ext(0x02, 0x47).i32("frame_sample_size", 100);
        f.ext(0x03, 0x47).i32("first_frame_offset", 200);
        // The second value sits in the same block, so it has its own tag but no new marker and id.
        f.ext(0x04, 0x47).i32("client_fill_start", 3).raw({0x47}).i32("client_fill_end", 4);
        f.ext(0x05, 0x47).i32("offset_to_rle_frame_index", -5);
        f.ext(0x06, 0x47).i32("frame_start_offset", 6);
        // Only the marker and id are written here, since box() puts a tag before every coordinate.
        f.raw({0x01, 0x08});
        box(f, "valid_box", 10);
        box(f, "essence_box", 20);
        box(f, "source_box", 30);
        f.raw({0x01, 0x09});
        box(f, "framing_box", 40);
        // Shares block 0x09 with the framing box. The encoder writes that block only when both
        // keys are present.
        f.raw({0x47}).i32("reformatting_option", 2);
        f.ext(0x0A, 0x50);
        uuid(f, "transfer_characteristic", "060E2B34-0401-0101-0401-010101020000");
        f.ext(0x0B, 0x50);
        uuid(f, "color_primaries", "060E2B34-0401-0106-0401-010103030000");
        f.raw({0x50});
        uuid(f, "coding_equations", "060E2B34-0401-0101-0401-010102020000");
        f.ext(0x0C, 0x50);
        uuid(f, "essence_compression", "060E2B34-0401-010A-0401-020171030000");
        // The ids skip 0x07 and 0x0D, which the decoder reports as unknown.
        f.ext(0x0E, 0x44).byte("essence_element_size_kind", 200);
        f.ext(0x0F, 0x42).boolean("frame_checked_with_mapper", true);
    }
    if (final) f.end();
}

// The toolkit error that `f` throws, or none when it returns.
template <typename F>
std::optional<AVBError> failureOf(F&& f) {
    // Only AVBError is caught. Any other exception leaves this function and fails the test that
    // called it.
    try {
        f();
    } catch (const AVBError& e) {
        return e;
    }
    return std::nullopt;
}

// Decodes `bytes` of `classId` with the family's decoder; the error, if any.
inline std::optional<AVBError> decodeError(FamilyDecode decode, std::string_view classId,
                                           const std::vector<std::uint8_t>& bytes, AVBByteOrder order) {
    return failureOf([&] { decode(classId, AVBData(bytes), order); });
}

// Each case's class has a codec in the registry, which decodes the case's
// payload to its map.
inline void expectRoutedByRegistry(const std::vector<CodecCase>& cases, AVBByteOrder order) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(AVBCodecs::hasCodec(c.classId));
        // The payload is built anew for the order under test, because the bytes depend on it.
        Fixture f(order);
        c.build(f);
        EXPECT_EQ(AVBCodecs::decode(c.classId, AVBData(f.bytes()), order), f.map());
    }
}

// One bin per byte order holding every case's payload, as seeds of the bin
// fuzz target ("<name>_le", "<name>_be").
inline std::vector<testing::FuzzSeed> seedBins(const std::string& name, const std::vector<CodecCase>& cases) {
    std::vector<testing::FuzzSeed> seeds;
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        // Payload order and bin order are set alike, so the objects in a seed agree with the file
        // around them.
        BinBuilder bin;
        bin.order = order;
        for (const auto& c : cases) {
            Fixture f(order);
            c.build(f);
            bin.add(c.classId, f.bytes());
        }
        seeds.push_back({name + (order == AVBByteOrder::little ? "_le" : "_be"), bin.build()});
    }
    return seeds;
}

}  // namespace tovrin::avb::test::media
