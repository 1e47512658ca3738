/*
 * Turns the payload of a locator-family object into a property map and back. Both directions look
 * the class code up in one table and run the levels of its chain in file order, sharing one stream
 * and one map. A level opens with its version, goes on with fixed fields and then optional
 * numbered blocks, and the last level of a chain closes with the end byte; URLL is that end byte
 * alone. The fixed fields carry no names in the stream, so the encode twin of a level must keep
 * exactly the same order and widths.
 */
#include "avb/codecs/LocatorCodecs.hpp"

#include <optional>

#include "avb/codecs/DIDDescriptorLevel.hpp"
#include "avb/codecs/MediaDescriptorCodecs.hpp"
#include "avb/codecs/MediaDescriptorFields.hpp"
#include "avb/codecs/SettingCodecs.hpp"
#include "avb/codecs/TrackerCodecs.hpp"

namespace tovrin::avb::codecs {

namespace {

using namespace descriptor_fields;

// One value per payload layout, not per class code, so codes with the same layout share a case.
// The values are only matched, not used as numbers, so their order is free.
enum class Chain {
    fileLocator,
    urlLocator,
    msml,
    mcbr,
    mcmr,
    tmbc,
    rled,
    prit,
    aset,
    bvst,
    grfx,
    shlp,
    ccfx,
    tkmn,
    tkds,
    tkps,
    tkda,
    tkpa
};

// FILE, WINF, UNXL and WINL all lead to fileLocator, and the decoded map does not record which of
// them it came from. The caller has to keep the class code and pass it again when encoding.
constexpr std::pair<std::string_view, Chain> kChains[] = {
    {"FILE", Chain::fileLocator}, {"WINF", Chain::fileLocator}, {"UNXL", Chain::fileLocator},
    {"WINL", Chain::fileLocator}, {"MSML", Chain::msml},        {"URLL", Chain::urlLocator},
    {"MCBR", Chain::mcbr},        {"MCMR", Chain::mcmr},        {"TMBC", Chain::tmbc},
    {"RLED", Chain::rled},        {"PRIT", Chain::prit},        {"GRFX", Chain::grfx},
    {"CCFX", Chain::ccfx},        {"SHLP", Chain::shlp},        {"ASET", Chain::aset},
    {"BVst", Chain::bvst},        {"TKMN", Chain::tkmn},        {"TKDS", Chain::tkds},
    {"TKPS", Chain::tkps},        {"TKDA", Chain::tkda},        {"TKPA", Chain::tkpa},
};

// Each version is given to AVBLevel::begin on both the read and the write side, so a change here
// alters both together. kMobRefVersion also serves the base level of TMBC, whose own level uses
// version 3.
constexpr std::uint8_t kFileLocatorVersion = 2;
constexpr std::uint8_t kMSMLVersion = 2;
constexpr std::uint8_t kMCBRVersion = 1;
constexpr std::uint8_t kMobRefVersion = 1;
constexpr std::uint8_t kTMBCVersion = 3;
// The u16 after a marker's attributes is not kept; writers always store 1.
constexpr std::uint16_t kMarkerReservedWord = 1;
constexpr std::size_t kMarkerColorComponents = 3;

// Counted UTF-8 text: always form utf8Prefixed, so an edited object writes
// it back behind the 00 00 prefix.
AVBValue readUTF8Text(AVBReader& r) {
    // The item tag is consumed here, so callers go straight from the block id to this function and
    // must not expect kItemL themselves.
    r.expectTag(kItemL);
    return r.readUTF8TextValue();
}

// Block id, item tag and text go out together or not at all: the text is written only when
// beginBlock reports that it opened the block.
void writeTextBlock(AVBFieldWriter& out, std::uint8_t id, std::string_view key) {
    if (beginBlock(out, id, key, kItemL)) out.string(key);
}

// The MobID halves stored as fixed fields in front of a level's text or position.
void readMobIDHalves(AVBReader& r, AVBFields& map) {
    // The low half comes first, unlike the uid pair in MCBR, which stores its high half first.
    // Both halves are unsigned: FF FF FF FF gives 4294967295, not -1.
    map.set("mob_id_lo", AVBValue::uint(r.readUInt32()));
    map.set("mob_id_hi", AVBValue::uint(r.readUInt32()));
}

void writeMobIDHalves(AVBFieldWriter& out) {
    out.u32("mob_id_lo");
    out.u32("mob_id_hi");
}

}  // namespace

// The callback returns false for an id outside 1 to 3 before it reads any of that block's content,
// and leaves the outcome to readExtensions. path_posix is read like the fixed path, while the two
// UTF-8 texts keep their prefixed form.
void decodeFileLocatorLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kFileLocatorVersion);
    map.set("path", r.readStringValue(false));
    AVBLevel::readExtensions(r, "FILE", [&](std::uint8_t id) {
        switch (id) {
            case 0x01:
                r.expectTag(kItemL);
                map.set("path_posix", r.readStringValue(false));
                return true;
            case 0x02:
                map.set("path_utf8", readUTF8Text(r));
                return true;
            case 0x03:
                map.set("path2_utf8", readUTF8Text(r));
                return true;
            default:
                return false;
        }
    });
    AVBLevel::end(r);
}

// Blocks are written in ascending id order, whatever order they were read in.
void encodeFileLocatorLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kFileLocatorVersion);
    out.string("path");
    writeTextBlock(out, 0x01, "path_posix");
    writeTextBlock(out, 0x02, "path_utf8");
    writeTextBlock(out, 0x03, "path2_utf8");
    AVBLevel::end(out.writer());
}

void decodeMSMLLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kMSMLVersion);
    readMobIDHalves(r, map);
    map.set("last_known_volume", r.readStringValue(false));
    // Block ids have a meaning only within their level: 0x01 is a 32-bit domain_type here, a POSIX
    // path in FILE and a name in MCBR.
    AVBLevel::readExtensions(r, "MSML", [&](std::uint8_t id) {
        switch (id) {
            case 0x01:
                r.expectTag(kItemG);
                map.set("domain_type", AVBValue::int_(r.readInt32()));
                return true;
            case 0x02:
                readMobIDItem(r, map);
                return true;
            case 0x03:
                map.set("last_known_volume_utf8", readUTF8Text(r));
                return true;
            default:
                return false;
        }
    });
    AVBLevel::end(r);
}

void encodeMSMLLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kMSMLVersion);
    writeMobIDHalves(out);
    out.string("last_known_volume");
    if (beginBlock(out, 0x01, "domain_type", kItemG)) out.i32("domain_type");
    writeMobIDBlock(out, 0x02);
    writeTextBlock(out, 0x03, "last_known_volume_utf8");
    AVBLevel::end(out.writer());
}

void decodeMCBRLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kMCBRVersion);
    map.set("uid_high", AVBValue::int_(r.readInt32()));
    map.set("uid_low", AVBValue::int_(r.readInt32()));
    map.set("name", r.readStringValue(false));
    // The tag argument is 0 because readUTF8Text expects the kItemL tag itself. TMBC below does
    // the opposite: it passes kItemB and its callback reads only the value.
    readOnlyBlock(r, "MCBR", 0, [&] { map.set("name_utf8", readUTF8Text(r)); });
    AVBLevel::end(r);
}

void encodeMCBRLevel(AVBFieldWriter& out) {
    AVBLevel::begin(out.writer(), kMCBRVersion);
    out.i32("uid_high");
    out.i32("uid_low");
    out.string("name");
    writeTextBlock(out, 0x01, "name_utf8");
    AVBLevel::end(out.writer());
}

// With final off, the byte after the blocks belongs to the next level, so it must not be read as
// an end. TMBC depends on this; MCMR passes true and closes here.
void decodeMobRefLevel(AVBReader& r, AVBFields& map, bool final) {
    AVBLevel::begin(r, kMobRefVersion);
    readMobIDHalves(r, map);
    map.set("position", AVBValue::int_(r.readInt32()));
    readOnlyBlock(r, "MCMR", 0, [&] { readMobIDItem(r, map); });
    if (final) AVBLevel::end(r);
}

void encodeMobRefLevel(AVBFieldWriter& out, bool final) {
    AVBLevel::begin(out.writer(), kMobRefVersion);
    writeMobIDHalves(out);
    out.i32("position");
    writeMobIDBlock(out, 0x01);
    if (final) AVBLevel::end(out.writer());
}

void decodeTMBCLevel(AVBReader& r, AVBFields& map) {
    AVBLevel::begin(r, kTMBCVersion);
    map.set("comp_offset", AVBValue::int_(r.readInt32()));
    map.set("attributes", AVBValue::ref(r.readUInt32()));
    // The word is dropped, but it has to be read to keep the reader in step. With a word of 1 and
    // colours 10, 20, 30, skipping this read would give 1, 10, 20.
    r.readUInt16();
    std::vector<AVBPropertyMap> color;
    color.reserve(kMarkerColorComponents);
    for (std::size_t i = 0; i < kMarkerColorComponents; ++i) {
        AVBFields row;
        // Components are unsigned 16-bit values held as integers, so FF FF becomes 65535.
        row.set("value", AVBValue::int_(r.readUInt16()));
        color.push_back(row.take());
    }
    map.set("color", AVBValue::list(std::move(color)));
    readOnlyBlock(r, "TMBC", kItemB, [&] { map.set("handled_codes", AVBValue::bool_(r.readBool())); });
    AVBLevel::end(r);
}

void encodeTMBCLevel(AVBFieldWriter& out) {
    AVBWriter& w = out.writer();
    AVBLevel::begin(w, kTMBCVersion);
    out.i32("comp_offset");
    out.ref("attributes");
    w.writeUInt16(kMarkerReservedWord);
    const auto color = rowsOf(out.map(), "color");
    // Exactly three components are written whatever the list holds, since the reader takes three
    // without a count. Missing rows or values become 0, rows past the third are left out, and only
    // the low 16 bits are kept: 65537 is stored as 1.
    for (std::size_t i = 0; i < kMarkerColorComponents; ++i) {
        const std::int32_t value = i < color.size() ? intValue(color[i], "value").value_or(0) : 0;
        w.writeUInt16(static_cast<std::uint16_t>(value));
    }
    if (beginBlock(out, 0x01, "handled_codes", kItemB)) out.boolean("handled_codes");
    AVBLevel::end(w);
}

AVBPropertyMap decodeLocatorFamily(std::string_view classId, AVBReader& r) {
    const auto chain = chainIn(kChains, classId);
    if (!chain) throw AVBError::cannotEncode(std::string(classId));
    AVBFields map;
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new Chain value missing here or in the encoder.
    switch (*chain) {
        case Chain::fileLocator:
            decodeFileLocatorLevel(r, map);
            break;
        case Chain::urlLocator:
            // URLL has no fields of its own. The empty key gives the map an entry to show for it,
            // and the encoder does not look at it.
            r.expectTag(AVBLevel::kEnd);
            map.set("empty", AVBValue::bool_(true));
            break;
        case Chain::msml:
            decodeMSMLLevel(r, map);
            break;
        case Chain::mcbr:
            decodeMCBRLevel(r, map);
            break;
        case Chain::mcmr:
            decodeMobRefLevel(r, map, true);
            break;
        case Chain::tmbc:
            // The base level has to come first and stay open; the marker's own level then reads
            // the single end byte.
            decodeMobRefLevel(r, map, false);
            decodeTMBCLevel(r, map);
            break;
        case Chain::rled:
            // RLED is a media descriptor by layout: the first two levels stay open and DIDD closes
            // the object.
            decodeMDESLevel(r, map, false);
            decodeMDFLLevel(r, map, false);
            decodeDIDDLevel(r, map, true);
            break;
        case Chain::prit:
            decodePRITLevel(r, map);
            break;
        case Chain::aset:
            decodeSettingLevel(r, map);
            break;
        case Chain::bvst:
            decodeSettingLevel(r, map);
            decodeBinViewLevel(r, map);
            break;
        case Chain::grfx:
            // GRFX and SHLP share one level layout and differ here only in the key that holds the
            // bytes.
            decodeByteBlockLevel(r, map, "pict_data");
            break;
        case Chain::shlp:
            decodeByteBlockLevel(r, map, "shape_data");
            break;
        case Chain::ccfx:
            decodeColorCorrectionLevel(r, map);
            break;
        case Chain::tkmn:
            decodeTKMNLevel(r, map);
            break;
        case Chain::tkds:
            decodeTKDSLevel(r, map);
            break;
        case Chain::tkps:
            decodeTKPSLevel(r, map);
            break;
        case Chain::tkda:
            decodeTKDALevel(r, map);
            break;
        case Chain::tkpa:
            decodeTKPALevel(r, map);
            break;
    }
    return map.take();
}

AVBPropertyMap decodeLocatorFamily(std::string_view classId, const AVBData& payload, AVBByteOrder order) {
    AVBReader r(payload, order);
    return decodeLocatorFamily(classId, r);
}

AVBBytes encodeLocatorFamily(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order) {
    const auto chain = chainIn(kChains, classId);
    // Checked before a writer exists, so an unknown code produces no output at all.
    if (!chain) throw AVBError::cannotEncode(std::string(classId));
    AVBWriter w(order);
    AVBFieldWriter out(w, properties, classId);
    switch (*chain) {
        case Chain::fileLocator:
            encodeFileLocatorLevel(out);
            break;
        case Chain::urlLocator:
            AVBLevel::end(w);
            break;
        case Chain::msml:
            encodeMSMLLevel(out);
            break;
        case Chain::mcbr:
            encodeMCBRLevel(out);
            break;
        case Chain::mcmr:
            encodeMobRefLevel(out, true);
            break;
        case Chain::tmbc:
            // The same final flags as in decoding; true here would put an end byte between the two
            // levels.
            encodeMobRefLevel(out, false);
            encodeTMBCLevel(out);
            break;
        case Chain::rled:
            encodeMDESLevel(out, false);
            encodeMDFLLevel(out, false);
            encodeDIDDLevel(out, true);
            break;
        case Chain::prit:
            encodePRITLevel(out);
            break;
        case Chain::aset:
            encodeSettingLevel(out);
            break;
        case Chain::bvst:
            encodeSettingLevel(out);
            encodeBinViewLevel(out);
            break;
        case Chain::grfx:
            encodeByteBlockLevel(out, "pict_data");
            break;
        case Chain::shlp:
            encodeByteBlockLevel(out, "shape_data");
            break;
        case Chain::ccfx:
            encodeColorCorrectionLevel(out);
            break;
        case Chain::tkmn:
            encodeTKMNLevel(out);
            break;
        case Chain::tkds:
            encodeTKDSLevel(out);
            break;
        case Chain::tkps:
            encodeTKPSLevel(out);
            break;
        case Chain::tkda:
            encodeTKDALevel(out);
            break;
        case Chain::tkpa:
            encodeTKPALevel(out);
            break;
    }
    return w.take();
}

}  // namespace tovrin::avb::codecs
