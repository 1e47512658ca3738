/*
 * Converts media descriptor payloads to property maps and back. Every chain starts with the MDES
 * level; a few classes stop there or add one small level, and the others go on through MDFL to the
 * levels of their class. The levels share one stream and one map and must run in file order, and a
 * final flag tells a level that can be last whether to handle the end byte. The MDES and MDFL
 * levels also serve the locator family's RLED, so a change to them reaches beyond this file.
 */
#include "avb/codecs/MediaDescriptorCodecs.hpp"

#include <iterator>
#include <optional>

#include "avb/codecs/DIDDescriptorLevel.hpp"
#include "avb/codecs/MediaDescriptorFields.hpp"
#include "avb/codecs/PictureDescriptorLevels.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::avb::codecs {

namespace {

using namespace descriptor_fields;

// The level chain after the MDES level, by class code.
enum class Chain { mdes, mdtp, empty, mdfl, muld, wave, aifc, pcma, mpga, didd, cdci, mpgi, jped, rgba, datd, ancd };

// Codes with the same layout share a chain: MDES with mdes, MDFM with MDNG, and WAVE with WAVD.
// The decoded map does not tell such a pair apart, so the class code has to travel beside it.
constexpr std::pair<std::string_view, Chain> kChains[] = {
    {"MDES", Chain::mdes}, {"mdes", Chain::mdes}, {"MDTP", Chain::mdtp}, {"MDFM", Chain::empty}, {"MDNG", Chain::empty},
    {"MDFL", Chain::mdfl}, {"MULD", Chain::muld}, {"WAVE", Chain::wave}, {"WAVD", Chain::wave},  {"AIFC", Chain::aifc},
    {"PCMA", Chain::pcma}, {"MPGA", Chain::mpga}, {"DIDD", Chain::didd}, {"CDCI", Chain::cdci},  {"MPGI", Chain::mpgi},
    {"JPED", Chain::jped}, {"RGBA", Chain::rgba}, {"DATD", Chain::datd}, {"ANCD", Chain::ancd},
};

// One per chain, and a last one for a code outside the table.
AVBFieldHint kHints[static_cast<std::size_t>(Chain::ancd) + 2];

// kClassLevelVersion is shared by the class levels of MDFM, MDNG, MULD, WAVE, AIFC, PCMA, MPGA,
// DATD and ANCD. If one of them needs another version, give it a constant of its own, because
// raising this one changes them all.
constexpr std::uint8_t kMDESVersion = 3;
constexpr std::uint8_t kMDFLVersion = 3;
constexpr std::uint8_t kMDTPVersion = 2;
constexpr std::uint8_t kClassLevelVersion = 1;
constexpr std::uint32_t kUUIDItemLength = 16;
// Fallback rates handed to writeRate: the edit rate for the MDFL level, the sample rate for PCMA
// and MPGA.
constexpr double kDefaultEditRate = 25.0;
constexpr double kDefaultSampleRate = 48000.0;

// The platform text functions have their own byte order type, so the file's order is translated
// before UTF-16 is read or written.
platform::Endian endianOf(AVBByteOrder order) {
    return order == AVBByteOrder::little ? platform::Endian::little : platform::Endian::big;
}

// The fields that PCMA and MPGA share, in file order.
void decodeAudioFields(AVBReader& r, AVBFields& map) {
    // Widths and signs matter here. FF FE in a big-endian file is 65534 as channels but -2 as
    // audio_ref_level, the one signed 16-bit field of the run.
    map.set("channels", AVBValue::int_(r.readUInt16()));
    map.set("quantization_bits", AVBValue::int_(r.readUInt16()));
    readRate(r, map, kSampleRateKeys);
    map.set("locked", AVBValue::bool_(r.readBool()));
    map.set("audio_ref_level", AVBValue::int_(r.readInt16()));
    map.set("electro_spatial_formulation", AVBValue::int_(r.readInt32()));
    map.set("dial_norm", AVBValue::int_(r.readUInt16()));
    map.set("coding_format", AVBValue::int_(r.readInt32()));
}

// Must mirror decodeAudioFields field by field. PCMA and MPGA both continue right after this run,
// so a width changed here shifts what follows in both classes.
void encodeAudioFields(AVBFieldWriter& out) {
    out.u16Low("channels");
    out.u16Low("quantization_bits");
    writeRate(out, kSampleRateKeys, kDefaultSampleRate);
    out.boolean("locked");
    out.i16("audio_ref_level");
    out.i32("electro_spatial_formulation");
    out.u16Low("dial_norm");
    out.i32("coding_format");
}

// A summary behind four magic bytes and a size whose byte order is fixed by
// the chunk format it copies (RIFF: little-endian, FORM: big-endian).
void decodeSummary(AVBReader& r, AVBFields& map, std::string_view magic, AVBByteOrder sizeOrder) {
    const auto stored = r.readBytes(4);
    // The four magic bytes are compared and then dropped, as the level already implies them. Any
    // other value stops the decode before the size is read.
    if (std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()) != magic)
        throw AVBError::truncated();
    // The size does not follow the byte order of the payload. After RIFF, the bytes 10 00 00 00
    // mean 16 even in a big-endian file; after FORM, 16 is stored as 00 00 00 10.
    const std::uint32_t size = sizeOrder == AVBByteOrder::little ? r.readUInt32LE() : r.readUInt32BE();
    map.set("summary", readBytes(r, size));
}

void encodeSummary(AVBFieldWriter& out, std::string_view magic, AVBByteOrder sizeOrder) {
    // The summary holds only the bytes after the size, so the magic and the size are rebuilt here,
    // and an edited summary gets a matching count.
    const auto summary = bytesOf(out.map(), "summary");
    // The limit check comes before the size is narrowed to 32 bits below.
    checkByteCount(out, "summary", summary.size(), kMaxUInt32);
    out.writer().writeData(platform::bytesOf(magic));
    const auto size = static_cast<std::uint32_t>(summary.size());
    if (sizeOrder == AVBByteOrder::little)
        out.writer().writeUInt32LE(size);
    else
        out.writer().writeUInt32BE(size);
    out.writer().writeData(summary);
}

}  // namespace

// An empty result and no result are different: no bytes give an empty string, while no value tells
// the caller that the bytes did not decode. A leading byte order mark is only skipped, and the
// order argument decides how the units are read. In little-endian order, both 41 00 and FF FE 41
// 00 give "A".
std::optional<std::string> decodeWcharString(std::span<const std::uint8_t> bytes, AVBByteOrder order) {
    if (bytes.empty()) return std::string();
    if (bytes.size() >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE)))
        bytes = bytes.subspan(2);
    return platform::decodeUtf16(bytes, endianOf(order));
}

void decodeMDESLevel(AVBReader& r, AVBFields& map, bool final) {
    // Every descriptor starts here, so the run is read in its byte order known
    // when compiling: each value is made in its place.
    const auto readFields = [&](auto& in) {
        // The run is 12 bytes: 2 for the level's opening, 1 for mob_kind, 4 for locator, 1 for
        // intermediate and 4 for physical_media. The run lengths passed below depend on this sum,
        // so a field added here has to change them too.
        AVBLevel::begin(in, kMDESVersion);
        const std::int32_t mobKind = in.readUInt8();
        map.setMade("mob_kind", [mobKind]() noexcept { return AVBValue::int_(mobKind); });
        const std::uint32_t locator = in.readUInt32();
        map.setMade("locator", [locator]() noexcept { return AVBValue::ref(locator); });
        const bool intermediate = in.readBool();
        map.setMade("intermediate", [intermediate]() noexcept { return AVBValue::bool_(intermediate); });
        const std::uint32_t physicalMedia = in.readUInt32();
        map.setMade("physical_media", [physicalMedia]() noexcept { return AVBValue::ref(physicalMedia); });
    };
    // A last level without blocks (a plain MDES) ends right after the run: its
    // end byte joins the run, so neither the block loop nor the end reads apart.
    if (final) {
        // Index 12 is the byte right after the 12-byte run. Any other value there, such as the
        // start of a block, falls through to the general path with nothing consumed yet.
        if (const std::uint8_t* at = r.peekRun(13); at && at[12] == AVBLevel::kEnd) {
            // This moves the reader past the end byte as well, which is why the early return skips
            // AVBLevel::end.
            r.takeRun(13);
            readRunInOrder(at, r.byteOrder(), readFields);
            return;
        }
    }
    readFixedInOrder(r, 12, readFields);
    AVBLevel::readExtensions(r, "MDES", [&](std::uint8_t id) {
        switch (id) {
            case 0x01:
                r.expectTag(kItemA);
                // The length is stored although a UUID has one size only, so anything but 16 is
                // refused before the UUID is read.
                if (r.readUInt32() != kUUIDItemLength) throw AVBError::truncated();
                map.set("uuid", AVBValue::string(r.readUUID(), AVBStringForm::macRoman));
                return true;
            case 0x02: {
                r.expectTag(kItemA);
                AVBData bytes = r.readData(r.readInt32());
                // A repeated block replaces both keys, so a name that no longer
                // decodes must not leave the earlier block's text behind.
                if (auto text = decodeWcharString(bytes.bytes(), r.byteOrder()))
                    map.set("wchar_string", AVBValue::string(std::move(*text), AVBStringForm::macRoman));
                else
                    map.erase("wchar_string");
                // This has to come after the decoding above, because the move gives the bytes
                // away. The raw bytes are kept beside the text, and the encoder prefers them.
                map.set("wchar", AVBValue::data(std::move(bytes)));
                return true;
            }
            case 0x03:
                r.expectTag(kItemH);
                map.set("attributes", AVBValue::ref(r.readUInt32()));
                return true;
            default:
                return false;
        }
    });
    if (final) AVBLevel::end(r);
}

void encodeMDESLevel(AVBFieldWriter& out, bool final) {
    AVBWriter& w = out.writer();
    const AVBPropertyMap& map = out.map();
    AVBLevel::begin(w, kMDESVersion);
    out.byteLow("mob_kind");
    out.ref("locator");
    out.boolean("intermediate");
    out.ref("physical_media");
    if (beginBlock(out, 0x01, "uuid", kItemA)) {
        w.writeUInt32(kUUIDItemLength);
        out.uuid("uuid");
    }
    // This block is opened by hand because either of two keys can call for it.
    if (map.contains("wchar") || map.contains("wchar_string")) {
        AVBBytes encoded;
        std::span<const std::uint8_t> bytes;
        // Stored bytes win over the text, so an untouched name goes back byte for byte. To change
        // the name, a caller has to remove wchar as well as set wchar_string; otherwise the old
        // bytes are written again.
        if (const AVBData* stored = dataValue(map, "wchar")) {
            bytes = stored->bytes();
        } else {
            const std::string_view text = textValue(map, "wchar_string").value_or("");
            // Text that is not valid UTF-8 is not converted, and the block is then written with a
            // length of 0. The buffer is declared outside this branch because the span still
            // points into it when the data is written.
            if (platform::isValidUtf8(text)) encoded = platform::encodeUtf16(text, endianOf(w.byteOrder()));
            bytes = encoded;
        }
        checkByteCount(out, "wchar", bytes.size(), kMaxUInt32);
        AVBLevel::beginExtension(w, 0x02);
        w.writeUInt8(kItemA);
        w.writeUInt32(static_cast<std::uint32_t>(bytes.size()));
        w.writeData(bytes);
    }
    if (beginBlock(out, 0x03, "attributes", kItemH)) out.ref("attributes");
    if (final) AVBLevel::end(w);
}

// The file-level part common to the descriptors that go past MDES. is_omfi is kept as a signed
// 16-bit number and not as a flag, so values other than 0 and 1 survive a round trip.
void decodeMDFLLevel(AVBReader& r, AVBFields& map, bool final) {
    AVBLevel::begin(r, kMDFLVersion);
    readRate(r, map, kEditRateKeys);
    map.set("length", AVBValue::int_(r.readInt32()));
    map.set("is_omfi", AVBValue::int_(r.readInt16()));
    map.set("data_offset", AVBValue::int_(r.readInt32()));
    if (final) AVBLevel::end(r);
}

void encodeMDFLLevel(AVBFieldWriter& out, bool final) {
    AVBLevel::begin(out.writer(), kMDFLVersion);
    writeRate(out, kEditRateKeys, kDefaultEditRate);
    out.i32("length");
    out.i16("is_omfi");
    out.i32("data_offset");
    if (final) AVBLevel::end(out.writer());
}

void decodeMULDLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kClassLevelVersion);
    // The count comes first as an unsigned 32-bit number and says how many references follow; the
    // encoder passes the same 32-bit limit to writeRefs32.
    const std::uint32_t count = r.readUInt32();
    map.set("descriptors", readRefs(r, count));
    AVBLevel::end(r);
}

void encodeMULDLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kClassLevelVersion);
    writeRefs32(out, "descriptors", kMaxUInt32);
    AVBLevel::end(out.writer());
}

void decodeWAVELevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kClassLevelVersion);
    decodeSummary(r, map, "RIFF", AVBByteOrder::little);
    AVBLevel::end(r);
}

void encodeWAVELevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kClassLevelVersion);
    encodeSummary(out, "RIFF", AVBByteOrder::little);
    AVBLevel::end(out.writer());
}

void decodeAIFCLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kClassLevelVersion);
    decodeSummary(r, map, "FORM", AVBByteOrder::big);
    // The block is optional and comes after the summary, so the summary's own size has to be right
    // for the reader to find it.
    readOnlyBlock(r, "AIFC", kItemG, [&] { map.set("data_pos", AVBValue::int_(r.readInt32())); });
    AVBLevel::end(r);
}

void encodeAIFCLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kClassLevelVersion);
    encodeSummary(out, "FORM", AVBByteOrder::big);
    if (beginBlock(out, 0x01, "data_pos", kItemG)) out.i32("data_pos");
    AVBLevel::end(out.writer());
}

void decodePCMALevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kClassLevelVersion);
    decodeAudioFields(r, map);
    map.set("block_align", AVBValue::int_(r.readInt32()));
    map.set("sequence_offset", AVBValue::int_(r.readUInt16()));
    map.set("average_bps", AVBValue::int_(r.readInt32()));
    map.set("has_peak_envelope_data", AVBValue::bool_(r.readBool()));
    map.set("peak_envelope_version", AVBValue::int_(r.readInt32()));
    map.set("peak_envelope_format", AVBValue::int_(r.readInt32()));
    map.set("points_per_peak_value", AVBValue::int_(r.readInt32()));
    map.set("peak_envelope_block_size", AVBValue::int_(r.readInt32()));
    map.set("peak_channel_count", AVBValue::int_(r.readInt32()));
    map.set("peak_frame_count", AVBValue::int_(r.readInt32()));
    // The only 64-bit field of the fixed run, unsigned and placed between 32-bit signed ones.
    map.set("peak_of_peaks_offset", AVBValue::uint(r.readUInt64()));
    map.set("peak_envelope_timestamp", AVBValue::int_(r.readInt32()));
    // Ids 0x01 and 0x03 are known here; 0x02 returns false like any other unknown id, and the
    // encoder does not write it.
    AVBLevel::readExtensions(r, "PCMA", [&](std::uint8_t id) {
        switch (id) {
            case 0x01:
                r.expectTag(kItemM);
                map.set("ebu_timestamp", AVBValue::uint(r.readUInt64()));
                return true;
            case 0x03:
                r.expectTag(kItemL);
                map.set("timecode_framerate", r.readStringValue(false));
                return true;
            default:
                return false;
        }
    });
    AVBLevel::end(r);
}

void encodePCMALevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kClassLevelVersion);
    encodeAudioFields(out);
    out.i32("block_align");
    out.u16Low("sequence_offset");
    out.i32("average_bps");
    out.boolean("has_peak_envelope_data");
    out.i32("peak_envelope_version");
    out.i32("peak_envelope_format");
    out.i32("points_per_peak_value");
    out.i32("peak_envelope_block_size");
    out.i32("peak_channel_count");
    out.i32("peak_frame_count");
    out.u64("peak_of_peaks_offset");
    out.i32("peak_envelope_timestamp");
    // The optional blocks follow the whole fixed run, because the reader starts looking for block
    // ids only after peak_envelope_timestamp.
    if (beginBlock(out, 0x01, "ebu_timestamp", kItemM)) out.u64("ebu_timestamp");
    if (beginBlock(out, 0x03, "timecode_framerate", kItemL)) out.string("timecode_framerate");
    AVBLevel::end(out.writer());
}

void decodeMPGALevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kClassLevelVersion);
    decodeAudioFields(r, map);
    map.set("bit_rate", AVBValue::int_(r.readInt32()));
    AVBLevel::readExtensions(r, "MPGA", [&](std::uint8_t id) {
        // The id is tested before the tag is read, so an unknown block is handed back untouched.
        // Both known blocks hold one unsigned 64-bit value under the same tag and differ only in
        // their key.
        if (id != 0x01 && id != 0x02) return false;
        r.expectTag(kItemM);
        map.set(id == 0x01 ? AVBKey("sub_frame_alignment") : AVBKey("origin"), AVBValue::uint(r.readUInt64()));
        return true;
    });
    AVBLevel::end(r);
}

void encodeMPGALevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kClassLevelVersion);
    encodeAudioFields(out);
    out.i32("bit_rate");
    if (beginBlock(out, 0x01, "sub_frame_alignment", kItemM)) out.u64("sub_frame_alignment");
    if (beginBlock(out, 0x02, "origin", kItemM)) out.u64("origin");
    AVBLevel::end(out.writer());
}

// Also the base of ANCD, which opens its own level right after max_sample_size.
void decodeDATDLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kClassLevelVersion);
    map.set("is_offset_to_frame_indexes_valid", AVBValue::bool_(r.readBool()));
    map.set("offset_to_frame_indexes", AVBValue::uint(r.readUInt64()));
    map.set("first_frame_offset", AVBValue::int_(r.readInt32()));
    map.set("min_sample_size", AVBValue::int_(r.readInt32()));
    map.set("max_sample_size", AVBValue::int_(r.readInt32()));
}

void encodeDATDLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kClassLevelVersion);
    out.boolean("is_offset_to_frame_indexes_valid");
    out.u64("offset_to_frame_indexes");
    out.i32("first_frame_offset");
    out.i32("min_sample_size");
    out.i32("max_sample_size");
}

// The reading half of this level is written inline in decodeMediaDescriptorFamily, as is that of
// ANCD, so a change of field has to be made there too.
void encodeMDTPLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kMDTPVersion);
    out.i16("cframe");
    AVBLevel::end(out.writer());
}

void encodeANCDLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kClassLevelVersion);
    out.i32("manifest_element_count");
    AVBLevel::end(out.writer());
}

AVBPropertyMap decodeMediaDescriptorFamily(std::string_view classId, AVBReader& r) {
    const auto chain = chainIn(kChains, classId);
    // The hint slot is chosen before the code is checked: ancd is 15, the table has 17 slots, and
    // an unknown code takes slot 16. Chain::ancd must stay the last enumerator, since it sizes the
    // table.
    AVBFields map(kHints[chain ? static_cast<std::size_t>(*chain) : std::size(kHints) - 1]);
    // An unknown code compares unequal to mdes, so its MDES level is read as an open one before
    // the throw below. A payload that already fails in that level reports its own error first.
    decodeMDESLevel(r, map, chain == Chain::mdes);
    if (!chain) throw AVBError::cannotEncode(std::string(classId));
    switch (*chain) {
        case Chain::mdes:
            return map.take();
        case Chain::mdtp:
            AVBLevel::begin(r, kMDTPVersion);
            map.set("cframe", AVBValue::int_(r.readInt16()));
            AVBLevel::end(r);
            return map.take();
        case Chain::empty:
            AVBLevel::begin(r, kClassLevelVersion);
            AVBLevel::end(r);
            return map.take();
        default:
            break;
    }
    // Only chains with an MDFL level get this far. A new class without one has to return from the
    // switch above.
    decodeMDFLLevel(r, map, chain == Chain::mdfl);
    switch (*chain) {
        case Chain::muld:
            decodeMULDLevel(r, map);
            break;
        case Chain::wave:
            decodeWAVELevel(r, map);
            break;
        case Chain::aifc:
            decodeAIFCLevel(r, map);
            break;
        case Chain::pcma:
            decodePCMALevel(r, map);
            break;
        case Chain::mpga:
            decodeMPGALevel(r, map);
            break;
        case Chain::didd:
            decodeDIDDLevel(r, map, true);
            break;
        case Chain::cdci:
            decodeDIDDLevel(r, map, false);
            decodeCDCILevel(r, map, true);
            break;
        case Chain::mpgi:
        case Chain::jped:
            // MPGI and JPED build on the CDCI layout, so DIDD and CDCI both stay open and the
            // class's own level comes last. For CDCI itself the same level is the closing one.
            decodeDIDDLevel(r, map, false);
            decodeCDCILevel(r, map, false);
            if (chain == Chain::mpgi)
                decodeMPGILevel(r, map);
            else
                decodeJPEDLevel(r, map);
            break;
        case Chain::rgba:
            decodeDIDDLevel(r, map, false);
            decodeRGBALevel(r, map);
            break;
        case Chain::datd:
            decodeDATDLevel(r, map);
            break;
        case Chain::ancd:
            decodeDATDLevel(r, map);
            // The ANCD level starts directly after the DATD fields, with its own version, and its
            // end byte closes the object.
            AVBLevel::begin(r, kClassLevelVersion);
            map.set("manifest_element_count", AVBValue::int_(r.readInt32()));
            AVBLevel::end(r);
            break;
        default:
            break;  // MDFL: complete
    }
    return map.take();
}

AVBPropertyMap decodeMediaDescriptorFamily(std::string_view classId, const AVBData& payload, AVBByteOrder order) {
    AVBReader r(payload, order);
    return decodeMediaDescriptorFamily(classId, r);
}

AVBBytes encodeMediaDescriptorFamily(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order) {
    AVBWriter w(order);
    AVBFieldWriter out(w, properties, classId);
    const auto chain = chainIn(kChains, classId);
    // As in decoding, an unknown code gets as far as the MDES level and then throws; the bytes
    // written so far go away with the local writer.
    encodeMDESLevel(out, chain == Chain::mdes);
    if (!chain) throw AVBError::cannotEncode(std::string(classId));
    switch (*chain) {
        case Chain::mdes:
            return w.take();
        case Chain::mdtp:
            encodeMDTPLevel(out);
            return w.take();
        case Chain::empty:
            AVBLevel::begin(w, kClassLevelVersion);
            AVBLevel::end(w);
            return w.take();
        default:
            break;
    }
    // The end byte is written here only for a plain MDFL, which then matches no case below and
    // falls to the default.
    encodeMDFLLevel(out, chain == Chain::mdfl);
    switch (*chain) {
        case Chain::muld:
            encodeMULDLevel(out);
            break;
        case Chain::wave:
            encodeWAVELevel(out);
            break;
        case Chain::aifc:
            encodeAIFCLevel(out);
            break;
        case Chain::pcma:
            encodePCMALevel(out);
            break;
        case Chain::mpga:
            encodeMPGALevel(out);
            break;
        case Chain::didd:
            encodeDIDDLevel(out, true);
            break;
        case Chain::cdci:
            encodeDIDDLevel(out, false);
            encodeCDCILevel(out, true);
            break;
        case Chain::mpgi:
        case Chain::jped:
            // The flags must match those used in decoding: an end byte after DIDD or CDCI would
            // stand where the reader expects the next level to open.
            encodeDIDDLevel(out, false);
            encodeCDCILevel(out, false);
            if (chain == Chain::mpgi)
                encodeMPGILevel(out);
            else
                encodeJPEDLevel(out);
            break;
        case Chain::rgba:
            encodeDIDDLevel(out, false);
            encodeRGBALevel(out);
            break;
        case Chain::datd:
            encodeDATDLevel(out);
            break;
        case Chain::ancd:
            encodeDATDLevel(out);
            encodeANCDLevel(out);
            break;
        default:
            break;
    }
    return w.take();
}

}  // namespace tovrin::avb::codecs
