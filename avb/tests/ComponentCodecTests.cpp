/*
 * Checks the codec for Component-family objects by comparing bytes, property maps and error
 * messages. A Fixture is filled level by level in stored order and keeps both the payload and the
 * map that decoding it should give, so one builder serves both directions and both byte orders.
 * The shared level builders must run in sequence, Component first, then Clip, then the level of
 * the class itself. Cases built this way sit in one table, used here by the round-trip,
 * trailing-byte and hostile-input tests and handed to other tests by the accessor at the end.
 * Hand-written hex payloads check the layout without relying on the Fixture, and separate tables
 * pair broken payloads or unusable maps with the message they must cause.
 */
#include <gtest/gtest.h>

#include "ComponentTestSupport.hpp"
#include "avb/codecs/ComponentCodec.hpp"

namespace tovrin::avb {
namespace {

using codecs::decodeComponentFamily;
using codecs::encodeComponentFamily;
using test::CodecCase;
using test::errorOf;
using test::Fixture;
using test::hex;
using test::toHex;

// Writes the level that starts each object. With an empty name both texts are empty, since
// effect_id is empty here in every case, and the level has a fixed size of 34 bytes: 2 for the
// start byte and version, 16 up to the texts, 4 for the two text counts and 12 for the last three
// references. The cases "without texts" depend on that. A version other than 3 is meant for error
// cases.
void componentLevel(Fixture& f, bool paramList = false, std::string_view name = "V1 clip", std::uint8_t version = 3) {
    f.level(version)
        .ref("left_bob", 0)
        .ref("right_bob", 7)
        .i16("media_kind_id", -2)
        .rate(2997, -2)
        .string("name", name)
        .string("effect_id", "")
        .ref("attributes", 5)
        .ref("session_attrs", 0)
        .ref("precomputed", 6);
    // The optional block follows the last reference as 01 01 48 and a four-byte reference. It
    // makes the level 7 bytes longer, which moves everything after it.
    if (paramList) f.ext(0x01, 0x48).ref("param_list", 9);
}

// Adds 6 bytes: 02 01 and the four-byte length. It has to follow componentLevel directly, because
// no other level may come between them.
void clipLevel(Fixture& f, std::int32_t length = 250) {
    f.level(1).i32("length", length);
}

// Builds one control point whose value has the width that valueType asks for: four bytes for type
// 1, eight for type 2, and a reference otherwise. A type 1 point takes 38 bytes: 12 for offset and
// timescale, 4 for the value, 2 for the pp count, then pp rows of 8 and 12 bytes.
Fixture paramPoint(Fixture& f, int valueType) {
    Fixture p = f.row();
    p.i32("offset_num", 1).i32("offset_den", 2).i32("timescale", 25);
    switch (valueType) {
        case 1:
            p.i32("value", -1);
            break;
        case 2:
            // The doubles 0.5 and -2.25 have exact binary forms, so comparing maps for equality
            // needs no tolerance.
            p.float64("value", 0.5);
            break;
        default:
            p.ref("value", 12);
            break;
    }
    Fixture a = p.row();
    Fixture b = p.row();
    // The count is stored ahead of the rows, so it is written before any field of a or b, and it
    // must match the number of rows given to the list below.
    p.count16(2);
    // Each pp row carries its own type, independent of the value type of the clip, so one point
    // mixes a four-byte and an eight-byte row. The value 70000 would be cut if it were handled as
    // 16 bits.
    a.i16("code", 3).i16("type", 1).i32("value", 70000);
    b.i16("code", -4).i16("type", 2).float64("value", -2.25);
    p.list("pp", {a, b});
    return p;
}

// Builds a whole PRCL object, end byte included, so callers add nothing after it. valueType goes
// both into the stored value_type and into the layout of the points; the two have to agree or the
// decoder would read the points at the wrong width.
void paramClip(Fixture& f, int valueType) {
    componentLevel(f);
    clipLevel(f);
    f.level(1).i32("interp_kind", 2).i16("value_type", static_cast<std::int16_t>(valueType)).count32(2);
    Fixture p1 = paramPoint(f, valueType);
    Fixture p2 = paramPoint(f, valueType);
    f.list("control_points", {p1, p2});
    // Both blocks come after the points and before the end byte, in rising order of their number,
    // each with item type 0x47 ahead of a four-byte integer.
    f.ext(0x01, 0x47).i32("extrap_kind", 1).ext(0x02, 0x47).i32("fields", -3).end();
}

// The table is a function-local static, built on the first call, so references to it stay valid
// afterwards. Order matters for the first case of a class, because
// ObjectsEndWhereTheirLastLevelEnds takes the first match. Each builder starts from the Fixture it
// is given, which lets the same case run in either byte order.
const std::vector<CodecCase>& componentCases() {
    static const std::vector<CodecCase> cases = {
        {"COMP", "COMP", [](Fixture& f) { componentLevel(f); }},
        {"COMP with param_list", "COMP", [](Fixture& f) { componentLevel(f, true); }},
        {"SEQU", "SEQU",
         [](Fixture& f) {
             componentLevel(f);
             // A reference list is a 32-bit count followed by four bytes for each entry. The 0 in
             // the middle has to stay an entry of its own rather than be dropped or end the list.
             f.level(3).refs("components", {3, 0, 4}).end();
         }},
        {"SEQU empty", "SEQU",
         [](Fixture& f) {
             componentLevel(f, true);
             f.level(3).refs("components", {}).end();
         }},
        // Without texts a sequence is read as one run unless a block follows
        // its Component level; a reference may hold the end byte's value.
        {"SEQU without texts", "SEQU",
         [](Fixture& f) {
             componentLevel(f, false, "");
             // 0x03000003 has 03 as its first and last byte in either byte order, and 0x01020301
             // is made up of the values that mark blocks, levels and ends. A decoder that searched
             // for marker bytes instead of counting would stop inside the list.
             f.level(3).refs("components", {0x03000003, 0, 0x01020301}).end();
         }},
        {"SEQU without texts, empty", "SEQU",
         [](Fixture& f) {
             componentLevel(f, false, "");
             f.level(3).refs("components", {}).end();
         }},
        {"SEQU without texts, with param_list", "SEQU",
         [](Fixture& f) {
             componentLevel(f, true, "");
             f.level(3).refs("components", {5}).end();
         }},
        {"CLIP", "CLIP",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f, -1);
         }},
        {"SCLP", "SCLP",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             // 0xFFFFFFFF has to come back as a large unsigned number, while track_id in the same
             // level is signed and keeps its -1.
             f.level(3).u32("mob_id_lo", 0xFFFFFFFF).u32("mob_id_hi", 0x12345678).i16("track_id", -1);
             f.i32("start_time", 100).end();
         }},
        {"SCLP with MobID", "SCLP",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(3).u32("mob_id_lo", 1).u32("mob_id_hi", 2).i16("track_id", 1).i32("start_time", 0);
             // The MobID block starts with 01 01 and sits between start_time and the end byte.
             f.raw({0x01, 0x01}).mobID().end();
         }},
        // Without texts a clip is read as one run unless a block follows a level.
        {"SCLP without texts", "SCLP",
         [](Fixture& f) {
             componentLevel(f, false, "");
             clipLevel(f, 0x01020301);
             f.level(3).u32("mob_id_lo", 0x03).u32("mob_id_hi", 0x01).i16("track_id", 0x0103).i32("start_time", -1);
             f.end();
         }},
        // The block puts an end byte (of mob_id_hi) where a run would end.
        {"SCLP without texts, with param_list", "SCLP",
         [](Fixture& f) {
             componentLevel(f, true, "");
             clipLevel(f);
             // Worked out: without the block the object is 34 + 6 + 17 = 57 bytes, so its end byte
             // is at offset 56. With the 7 extra bytes this level starts at offset 47 and
             // mob_id_hi covers 53 to 56, so offset 56 holds 03 in both byte orders. Looking only
             // at that byte would take the object for a run without a block.
             f.level(3).u32("mob_id_lo", 2).u32("mob_id_hi", 0x03000003).i16("track_id", 1).i32("start_time", 0);
             f.end();
         }},
        {"SCLP without texts, with MobID", "SCLP",
         [](Fixture& f) {
             componentLevel(f, false, "");
             clipLevel(f);
             f.level(3).u32("mob_id_lo", 1).u32("mob_id_hi", 2).i16("track_id", 1).i32("start_time", 0);
             f.raw({0x01, 0x01}).mobID().end();
         }},
        {"TCCP", "TCCP",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(1).i32("flags", 1).u16("fps", 30).data("unused6", {1, 2, 3, 4, 5, 6}).i32("start", 107892);
             f.end();
         }},
        {"ECCP", "ECCP",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             // 200 and 65535 lie above the signed ranges of their widths, so they show that these
             // fields are read unsigned. unused_u32 is handled as signed despite its name and
             // keeps -5.
             f.level(1).data("header", {9, 8, 7, 6, 5, 4, 3, 2}).byte("film_kind", 200).byte("code_format", 1);
             f.u16("base_perf", 65535).i32("unused_u32", -5).i32("start_ec", 16).end();
         }},
        {"TRKR", "TRKR",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(1).i16("relative_scope", 0).i16("relative_track", -1).end();
         }},
        {"PRCL value type 1", "PRCL", [](Fixture& f) { paramClip(f, 1); }},
        {"PRCL value type 2", "PRCL", [](Fixture& f) { paramClip(f, 2); }},
        {"PRCL value type 4", "PRCL", [](Fixture& f) { paramClip(f, 4); }},
        {"PRCL value type 3 without points", "PRCL",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             // Value type 3 is accepted only with a count of 0, as no point layout is known for
             // it; the error and refusal tables hold the same type with one point.
             f.level(1).i32("interp_kind", 0).i16("value_type", 3).count32(0).list("control_points", {}).end();
         }},
        {"CTRL", "CTRL",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(3).i32("interp_kind", 1).count32(1);
             Fixture p = f.row();
             // The raw byte between time_scale and value_num is a flag that gets no property. The
             // key is time_scale here but timescale in a PRCL point, and the maps must keep that
             // difference.
             p.i32("offset_num", 0).i32("offset_den", 1).i32("time_scale", 25).raw({0x01});
             p.i32("value_num", 50).i32("value_den", 100).count16(1);
             Fixture pp = p.row();
             // A CTRL pp row has no type field, unlike a PRCL row: it is a code and two 32-bit
             // integers, 10 bytes in all.
             pp.i16("code", 7).i32("value_num", 1).i32("value_den", -2);
             p.list("pp", {pp});
             f.list("control_points", {p}).end();
         }},
        {"FILL", "FILL",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             // The Filler's own level has a start byte and version but no fields, so these bytes
             // add nothing to the expected map.
             f.raw({0x02, 0x01, 0x03});
         }},
    };
    return cases;
}

TEST(ComponentCodecTest, CanonicalPayloadsRoundTripInBothByteOrders) {
    test::expectRoundTrips(componentCases(), decodeComponentFamily, encodeComponentFamily);
}

TEST(ComponentCodecTest, PinnedBigEndianPayloads) {
    // COMP: no end byte after the Component level; name and effect id null.
    const auto comp = hex("02 03 00000001 00000002 0001 00000019 0000 FFFF FFFF 00000003 00000000 00000000");
    const AVBPropertyMap map = decodeComponentFamily("COMP", AVBData(comp), AVBByteOrder::big);
    // The eleven are the nine stored fields, with the rate counted as mantissa and exponent, plus
    // the derived edit_rate: 25 times 10 to the power 0 gives 25.0. Without its block param_list
    // is absent from the map, not present as 0.
    EXPECT_EQ(map.size(), 11u);
    EXPECT_EQ(*map.find("left_bob"), AVBValue::ref(1));
    EXPECT_EQ(*map.find("edit_rate"), AVBValue::double_(25.0));
    EXPECT_EQ(*map.find("name"), AVBValue::string("", AVBStringForm::null));
    EXPECT_EQ(toHex(encodeComponentFamily("COMP", map, AVBByteOrder::big)), toHex(comp));

    // The same object in a little-endian file.
    const auto compLE = hex("02 03 01000000 02000000 0100 19000000 0000 FFFF FFFF 03000000 00000000 00000000");
    // Only the multi-byte fields are swapped; the start byte and version are single bytes and stay
    // as they are. The map must not depend on the byte order of the file.
    EXPECT_EQ(decodeComponentFamily("COMP", AVBData(compLE), AVBByteOrder::little), map);

    // FILL: Component, Clip (length 10), then 02 01 03.
    const auto fill =
        hex("02 03 00000000 00000000 0000 00000019 0000 FFFF FFFF 00000000 00000000 00000000"
            "02 01 0000000A 02 01 03");
    const AVBPropertyMap filler = decodeComponentFamily("FILL", AVBData(fill), AVBByteOrder::big);
    EXPECT_EQ(*filler.find("length"), AVBValue::int_(10));
    EXPECT_EQ(toHex(encodeComponentFamily("FILL", filler, AVBByteOrder::big)), toHex(fill));
}

// Each case gives a name, a class code, a builder for the broken payload and the exact message
// expected. Messages print tags in decimal and block numbers in hex, so an item type 0x47 appears
// as 71.
TEST(ComponentCodecTest, DecodeErrorsNameTheLevelAndTheBytes) {
    const std::vector<test::DecodeErrorCase> cases = {
        {"Component level version 4", "SEQU",
         [](Fixture& f) {
             f.raw({0x02, 0x04});
         },
         "Unexpected tag 4, expected 3"},
        {"unknown Component block in a SEQU", "SEQU",
         [](Fixture& f) {
             componentLevel(f);
             // The message says COMP although the object is a SEQU, because the Component level is
             // decoded by shared code that reports its own level.
             f.raw({0x01, 0x07});
         },
         "Unknown ext 0x7 in COMP"},
        {"marker as the last byte", "COMP",
         [](Fixture& f) {
             componentLevel(f);
             // A COMP needs no end byte, so it may simply stop, but a 01 at this place starts a
             // block and a block number has to follow it.
             f.raw({0x01});
         },
         "Unexpected end of data"},
        {"param_list item with type G", "COMP",
         [](Fixture& f) {
             componentLevel(f);
             f.raw({0x01, 0x01, 0x47, 0, 0, 0, 0});
         },
         "Unexpected tag 71, expected 72"},
        {"Source Clip block 2", "SCLP",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(3).u32("mob_id_lo", 1).u32("mob_id_hi", 2).i16("track_id", 1).i32("start_time", 0);
             f.raw({0x01, 0x02});
         },
         "Unknown ext 0x2 in SCLP"},
        // Whole levels that end where they should, read as one run, still
        // have their version checked.
        {"Source Clip level version 1", "SCLP",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(1).u32("mob_id_lo", 1).u32("mob_id_hi", 2).i16("track_id", 1).i32("start_time", 0).end();
         },
         "Unexpected tag 1, expected 3"},
        {"Clip level version 2 after a component without texts", "SCLP",
         [](Fixture& f) {
             componentLevel(f, false, "");
             // All sizes still fit: 34 + 6 + 17 gives the expected 57 bytes and the last one is
             // 03. Only the version byte is wrong, so checking the length and the end byte alone
             // would let this object through.
             f.level(2).i32("length", 1);
             f.level(3).u32("mob_id_lo", 1).u32("mob_id_hi", 2).i16("track_id", 1).i32("start_time", 0).end();
         },
         "Unexpected tag 2, expected 1"},
        {"Source Clip level version 1 after a component without texts", "SCLP",
         [](Fixture& f) {
             componentLevel(f, false, "");
             clipLevel(f);
             f.level(1).u32("mob_id_lo", 1).u32("mob_id_hi", 2).i16("track_id", 1).i32("start_time", 0).end();
         },
         "Unexpected tag 1, expected 3"},
        {"Sequence level version 1", "SEQU",
         [](Fixture& f) {
             componentLevel(f);
             f.level(1).refs("components", {1, 2}).end();
         },
         "Unexpected tag 1, expected 3"},
        // The same levels, the start byte included, when the whole object
        // is one run.
        {"Component level version 4 in a clip without texts", "SCLP",
         [](Fixture& f) {
             // Version 4 leaves every later field where version 3 has it, so only the check of the
             // version byte itself can report it.
             componentLevel(f, false, "", 4);
             clipLevel(f);
             f.level(3).u32("mob_id_lo", 1).u32("mob_id_hi", 2).i16("track_id", 1).i32("start_time", 0).end();
         },
         "Unexpected tag 4, expected 3"},
        {"Clip level starting 0x05 after a component without texts", "SCLP",
         [](Fixture& f) {
             componentLevel(f, false, "");
             f.raw({0x05, 0x01}).i32("length", 1);
             f.level(3).u32("mob_id_lo", 1).u32("mob_id_hi", 2).i16("track_id", 1).i32("start_time", 0).end();
         },
         "Unexpected tag 5, expected 2"},
        {"Sequence level version 1 after a component without texts", "SEQU",
         [](Fixture& f) {
             componentLevel(f, false, "");
             f.level(1).refs("components", {1, 2}).end();
         },
         "Unexpected tag 1, expected 3"},
        {"Param Clip block 3", "PRCL",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             // Blocks 1 and 2 are the ones a Param Clip knows. The item type that follows is
             // valid, which leaves the block number as the reason for the error.
             f.level(1).i32("interp_kind", 0).i16("value_type", 1).count32(0).raw({0x01, 0x03, 0x47});
         },
         "Unknown ext 0x3 in PRCL"},
        {"value type 3 with a point", "PRCL",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(1).i32("interp_kind", 0).i16("value_type", 3).count32(1);
             // These are the 18 bytes of a full point with a four-byte value and no pp rows. The
             // data therefore does not run out, and the value type is what gets reported. The
             // one-letter names are only labels, as the case expects an error and not a map.
             f.i32("a", 0).i32("b", 0).i32("c", 0).i32("d", 0).count16(0).end();
         },
         "PRCL value_type 3"},
        {"value type -2 with a point", "PRCL",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(1).i32("interp_kind", 0).i16("value_type", -2).count32(1);
             f.i32("a", 0).i32("b", 0).i32("c", 0).i32("d", 0).count16(0).end();
         },
         "PRCL value_type -2"},
        {"pp type 0", "PRCL",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(1).i32("interp_kind", 0).i16("value_type", 1).count32(1);
             // The clip's value type is valid here, so decoding gets as far as the pp row and its
             // type 0 is what fails.
             f.i32("a", 0).i32("b", 0).i32("c", 0).i32("d", 0).count16(1).i16("code", 0).i16("type", 0);
             f.i32("v", 0).end();
         },
         "PRCL pp type 0"},
        {"negative point count", "PRCL",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             // As a signed 32-bit number this count is -2147483648. It has to end in an error, not
             // be taken as an empty list.
             f.level(1).i32("interp_kind", 0).i16("value_type", 1).count32(0x80000000u).end();
         },
         "Unexpected end of data"},
        {"negative pp count", "CTRL",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(3).i32("interp_kind", 0).count32(1).i32("a", 0).i32("b", 0).i32("c", 0).raw({1});
             // 0x8000 is -32768 as a signed 16-bit count and is rejected in the same way as the
             // negative point count.
             f.i32("d", 0).i32("e", 0).count16(0x8000).end();
         },
         "Unexpected end of data"},
        {"sequence count beyond the payload", "SEQU",
         [](Fixture& f) {
             componentLevel(f);
             // The count asks for about 16 GiB of references while 5 bytes are left. Multiplying
             // it by 4 in 32 bits would wrap, so the bound has to hold without such an overflow.
             f.level(3).count32(0xFFFFFFFF).count32(1).end();
         },
         "Unexpected end of data"},
        {"marker where a Sequence ends", "SEQU",
         [](Fixture& f) {
             componentLevel(f);
             f.level(3).refs("components", {1}).raw({0x01, 0x01});
         },
         "Unexpected tag 1, expected 3"},
        {"Sequence level version 1 after a component without texts", "SEQU",
         [](Fixture& f) {
             componentLevel(f, false, "");
             f.level(1).refs("components", {1, 2}).end();
         },
         "Unexpected tag 1, expected 3"},
        {"sequence count beyond the payload after a component without texts", "SEQU",
         [](Fixture& f) {
             componentLevel(f, false, "");
             // Two references need 8 bytes, but only one reference and the end byte follow, 5
             // bytes in all.
             f.level(3).count32(2).count32(1).end();
         },
         "Unexpected end of data"},
        {"marker where a Sequence ends after a component without texts", "SEQU",
         [](Fixture& f) {
             componentLevel(f, false, "");
             f.level(3).refs("components", {1}).raw({0x01, 0x01});
         },
         "Unexpected tag 1, expected 3"},
        {"marker where a Timecode ends", "TCCP",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(1).i32("flags", 0).u16("fps", 25).data("unused6", {0, 0, 0, 0, 0, 0}).i32("start", 0);
             f.raw({0x01});
         },
         "Unexpected tag 1, expected 3"},
        {"marker where an Edgecode ends", "ECCP",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(1).data("header", {0, 0, 0, 0, 0, 0, 0, 0}).byte("a", 0).byte("b", 0).u16("c", 0);
             f.i32("d", 0).i32("e", 0).raw({0x01});
         },
         "Unexpected tag 1, expected 3"},
        {"marker where a Track Ref ends", "TRKR",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(1).i16("a", 0).i16("b", 0).raw({0x01});
         },
         "Unexpected tag 1, expected 3"},
        {"marker where a Control Clip ends", "CTRL",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.level(3).i32("interp_kind", 0).count32(0).raw({0x01});
         },
         "Unexpected tag 1, expected 3"},
        {"marker where a Filler ends", "FILL",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             f.raw({0x02, 0x01, 0x01});
         },
         "Unexpected tag 1, expected 3"},
        {"marker after the Clip length", "SCLP",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
             // The Clip level takes no blocks, so the decoder expects the 02 of the next level
             // straight after the length.
             f.raw({0x01, 0x01});
         },
         "Unexpected tag 1, expected 2"},
        {"foreign code after the Component level", "Sclp",
         [](Fixture& f) {
             componentLevel(f);
             clipLevel(f);
         },
         "Cannot encode class Sclp"},
        {"foreign code with a broken Component level", "XXXX",
         [](Fixture& f) {
             // The Component level is read before the class code is judged, so a bad version is
             // reported ahead of the unknown class.
             f.raw({0x02, 0x09});
         },
         "Unexpected tag 9, expected 3"},
    };
    test::expectDecodeErrors(cases, decodeComponentFamily);
}

AVBBytes encodeMap(std::string_view classId, const AVBPropertyMap& map, AVBByteOrder order = AVBByteOrder::big) {
    return encodeComponentFamily(classId, map, order);
}

AVBPropertyMap decodeBytes(std::string_view classId, const AVBBytes& bytes, AVBByteOrder order = AVBByteOrder::big) {
    return decodeComponentFamily(classId, AVBData(bytes), order);
}

// The Component level of an empty map as the encoder writes it, in a big-endian file.
AVBBytes componentOf(const AVBPropertyMap& map) {
    AVBWriter w(AVBByteOrder::big);
    AVBFieldWriter out(w, map, "COMP");
    codecs::encodeComponentLevel(out);
    return w.take();
}

TEST(ComponentCodecTest, ObjectsEndWhereTheirLastLevelEnds) {
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        SCOPED_TRACE(test::orderName(order));
        for (const auto* classId : {"COMP", "CLIP", "SEQU", "SCLP"}) {
            SCOPED_TRACE(classId);
            const auto& cases = componentCases();
            // The iterator is used without a check against the end, so each class code in the loop
            // above needs at least one case in the table.
            const auto it =
                std::find_if(cases.begin(), cases.end(), [&](const CodecCase& c) { return c.classId == classId; });
            Fixture f(order);
            it->build(f);
            AVBBytes padded = f.bytes();
            // The padding starts with 03 because a 01 right after a COMP would be read as the
            // start of a block. For SEQU and SCLP it follows their own end byte. None of it may
            // reach the map or the encoded bytes.
            padded.insert(padded.end(), {0x03, 0x99, 0x01});
            const AVBPropertyMap map = decodeComponentFamily(classId, AVBData(padded), order);
            EXPECT_EQ(map, f.map());
            const AVBBytes encoded = encodeComponentFamily(classId, map, order);
            EXPECT_EQ(toHex(encoded), toHex(f.bytes()));
        }
    }
    // COMP and CLIP carry no end byte of their own.
    const AVBBytes comp = encodeMap("COMP", {});
    // Four bytes print as 11 characters, two digits each with spaces between, so this compares the
    // last reference, precomputed, and shows that no 03 follows it.
    EXPECT_EQ(toHex(comp).substr(toHex(comp).size() - 11), "00 00 00 00");
    const AVBBytes clip = encodeMap("CLIP", {});
    EXPECT_EQ(clip.size(), comp.size() + 6);
}

TEST(ComponentCodecTest, EmptyNamesAreWrittenBackWithTheirStoredCount) {
    // A name stored with count 0 reads as the empty text of form null and is
    // written back with the count it had.
    const auto zero = hex("02 03 00000000 00000000 0000 00000019 0000 0000 0000 00000000 00000000 00000000");
    const AVBPropertyMap map = decodeBytes("COMP", zero);
    // The value equals one made with form null even though it remembers a stored count of 0, so
    // equality has to ignore that detail. Two equal maps can therefore encode to different bytes.
    EXPECT_EQ(*map.find("name"), AVBValue::string("", AVBStringForm::null));
    EXPECT_EQ(*map.find("effect_id"), AVBValue::string("", AVBStringForm::null));
    EXPECT_EQ(toHex(encodeMap("COMP", map)), toHex(zero));
    // An empty text the user sets, of any form, is written as null.
    const auto null = hex("02 03 00000000 00000000 0000 00000019 0000 FFFF FFFF 00000000 00000000 00000000");
    AVBPropertyMap edited = map;
    // Setting a property replaces the whole value, and the remembered count goes with it. That is
    // why the same empty text now produces FFFF instead of 0000.
    edited.set("name", AVBValue::string("", AVBStringForm::macRoman));
    edited.set("effect_id", AVBValue::string("", AVBStringForm::null));
    EXPECT_EQ(toHex(encodeMap("COMP", edited)), toHex(null));
}

TEST(ComponentCodecTest, EachTextReadsAsStoredWhateverTheOtherHolds) {
    // The name and the effect id, each empty (count 0 or FFFF) or not, in
    // every pairing: each reads as stored, the refs after them are read from
    // where the texts end, and the level is written back unchanged.
    struct Case {
        const char* texts;
        std::string_view name, effectId;
        // zeroCount marks an empty text stored with count 0; normal stands for the rest, both
        // count FFFF and texts that are not empty.
        AVBEmptyText nameStored, effectIdStored;
    };
    const Case cases[] = {
        {"0000 FFFF", "", "", AVBEmptyText::zeroCount, AVBEmptyText::normal},
        {"FFFF 0000", "", "", AVBEmptyText::normal, AVBEmptyText::zeroCount},
        {"0003 414243 FFFF", "ABC", "", AVBEmptyText::normal, AVBEmptyText::normal},
        {"0000 0002 4142", "", "AB", AVBEmptyText::zeroCount, AVBEmptyText::normal},
        {"0001 41 0001 42", "A", "B", AVBEmptyText::normal, AVBEmptyText::normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts);
        const auto bytes =
            hex(std::string("02 03 00000000 00000000 0000 00000019 0000 ") + c.texts + " 00000007 00000008 00000009");
        const AVBPropertyMap map = decodeBytes("COMP", bytes);
        EXPECT_EQ(map.find("name")->stringValue(), c.name);
        EXPECT_EQ(map.find("name")->emptyText(), c.nameStored);
        EXPECT_EQ(map.find("effect_id")->stringValue(), c.effectId);
        EXPECT_EQ(map.find("effect_id")->emptyText(), c.effectIdStored);
        // The references are 7, 8 and 9, so a text read one byte too long or too short would shift
        // them and give different numbers. The middle one is covered by the byte comparison below.
        EXPECT_EQ(*map.find("attributes"), AVBValue::ref(7));
        EXPECT_EQ(*map.find("precomputed"), AVBValue::ref(9));
        EXPECT_EQ(toHex(encodeMap("COMP", map)), toHex(bytes));
    }
}

TEST(ComponentCodecTest, EditRateIsWrittenFromItsRawPartsFirst) {
    AVBPropertyMap both;
    both.set("edit_rate_mantissa", AVBValue::int_(2997));
    both.set("edit_rate_exp10", AVBValue::int_(-2));
    // This rate disagrees with the parts on purpose. The parts win: 2997 times 10 to the power -2
    // decodes as 29.97, and 25.0 is not written.
    both.set("edit_rate", AVBValue::double_(25.0));
    const AVBPropertyMap decoded = decodeBytes("COMP", encodeMap("COMP", both));
    EXPECT_EQ(*decoded.find("edit_rate_mantissa"), AVBValue::int_(2997));
    EXPECT_EQ(*decoded.find("edit_rate_exp10"), AVBValue::int_(-2));
    EXPECT_EQ(*decoded.find("edit_rate"), AVBValue::double_(29.97));

    AVBPropertyMap onlyRate;
    onlyRate.set("edit_rate", AVBValue::double_(25.0));
    onlyRate.set("edit_rate_mantissa", AVBValue::int_(2997));  // without its exponent it is not used
    EXPECT_EQ(*decodeBytes("COMP", encodeMap("COMP", onlyRate)).find("edit_rate"), AVBValue::double_(25.0));
    // With no rate property at all the encoder falls back to 25, so an empty map still gives a
    // usable rate.
    EXPECT_EQ(*decodeBytes("COMP", encodeMap("COMP", {})).find("edit_rate"), AVBValue::double_(25.0));

    // Exponents outside 16 bits are clamped; a mantissa of 0xFFFFFFFF reads as -1.
    AVBPropertyMap clamped;
    clamped.set("edit_rate_mantissa", AVBValue::int_(-1));
    clamped.set("edit_rate_exp10", AVBValue::int_(-40000));
    const AVBPropertyMap back = decodeBytes("COMP", encodeMap("COMP", clamped));
    EXPECT_EQ(*back.find("edit_rate_exp10"), AVBValue::int_(-32768));
    EXPECT_EQ(*back.find("edit_rate_mantissa"), AVBValue::int_(-1));
    // Each byte takes three characters of the hex text. Skipping 12 bytes passes the start byte,
    // the version, two references and media_kind_id; the next 6 are the mantissa and the exponent,
    // where 80 00 is -32768.
    EXPECT_EQ(toHex(encodeMap("COMP", clamped)).substr(3 * 12, 3 * 6 - 1), "FF FF FF FF 80 00");
}

TEST(ComponentCodecTest, EncoderDefaultsAndFixedSizes) {
    // "param_list" of another case still writes its block, with 0.
    AVBPropertyMap paramList;
    paramList.set("param_list", AVBValue::int_(5));
    const AVBBytes withBlock = encodeMap("COMP", paramList);
    EXPECT_EQ(toHex(withBlock), toHex(componentOf({})) + " 01 01 48 00 00 00 00");

    // Fixed-size data of the wrong size becomes zeros; "fps" keeps its low 16 bits.
    AVBPropertyMap timecode;
    timecode.set("unused6", AVBValue::data(AVBData(hex("01 02 03 04 05"))));
    // 65560 is cut to 24 without an error, while signed 16-bit fields such as track_id are refused
    // when out of range. The two kinds of field must not be given the same handling.
    timecode.set("fps", AVBValue::int_(65536 + 24));
    const AVBPropertyMap tc = decodeBytes("TCCP", encodeMap("TCCP", timecode));
    EXPECT_EQ(*tc.find("unused6"), AVBValue::data(AVBData(hex("00 00 00 00 00 00"))));
    EXPECT_EQ(*tc.find("fps"), AVBValue::int_(24));
    AVBPropertyMap edgecode;
    // Nine bytes are one too many; the result is eight zeros and not the first eight bytes, so
    // wrong-sized data is never partly kept.
    edgecode.set("header", AVBValue::data(AVBData(hex("01 02 03 04 05 06 07 08 09"))));
    EXPECT_EQ(*decodeBytes("ECCP", encodeMap("ECCP", edgecode)).find("header"),
              AVBValue::data(AVBData(hex("00 00 00 00 00 00 00 00"))));

    // A Source Clip with "mob_id" alone writes no MobID block.
    AVBPropertyMap sourceClip;
    sourceClip.set("mob_id", AVBValue::string("smpte:00", AVBStringForm::macRoman));
    const AVBBytes sclp = encodeMap("SCLP", sourceClip);
    EXPECT_FALSE(decodeBytes("SCLP", sclp).contains("mob_id"));

    // The Control Clip's flag byte is always written as 1.
    Fixture f(AVBByteOrder::big);
    componentLevel(f);
    clipLevel(f);
    f.level(3).i32("interp_kind", 0).count32(1).i32("a", 0).i32("b", 0).i32("c", 0).raw({0x00});
    f.i32("d", 0).i32("e", 0).count16(0).end();
    AVBBytes stored = f.bytes();
    const AVBPropertyMap control = decodeBytes("CTRL", stored);
    AVBBytes expected = stored;
    // After the flag come two integers, the pp count and the end byte, 4 + 4 + 2 + 1 = 11 bytes,
    // which puts the flag 12 bytes from the end. A stored 0 is thus the one byte here that changes
    // when the object is written back.
    expected[expected.size() - 12] = 0x01;
    EXPECT_EQ(toHex(encodeMap("CTRL", control)), toHex(expected));

    // A pp row of type 1 whose value is a double writes 0.
    AVBPropertyMap row;
    row.set("type", AVBValue::int_(1));
    row.set("code", AVBValue::int_(2));
    // The row's type decides the layout, so the value is written as a four-byte integer. A double
    // is not rounded to 3 but replaced by 0.
    row.set("value", AVBValue::double_(3.5));
    AVBPropertyMap point;
    point.set("pp", AVBValue::list({row}));
    AVBPropertyMap param;
    param.set("value_type", AVBValue::int_(1));
    param.set("control_points", AVBValue::list({point}));
    const AVBPropertyMap prcl = decodeBytes("PRCL", encodeMap("PRCL", param));
    const auto& ppRow = (*prcl.find("control_points")->asList())[0].find("pp")->asList()->at(0);
    EXPECT_EQ(*ppRow.find("value"), AVBValue::int_(0));
}

// Each case edits a map and names the text expected in the refusal, mostly the property at fault.
// The limits are those of the stored widths: 32767 is the highest signed 16-bit value, so 32768 is
// refused, and 2^32 is one more than an unsigned 32-bit field can hold.
TEST(ComponentCodecTest, EncoderRefusesWhatItsDecoderWouldReject) {
    const std::vector<test::EncodeRefusal> cases = {
        {"track_id 40000", "SCLP", [](AVBPropertyMap& m) { m.set("track_id", AVBValue::int_(40000)); }, "track_id"},
        {"media_kind_id -40000", "COMP", [](AVBPropertyMap& m) { m.set("media_kind_id", AVBValue::int_(-40000)); },
         "media_kind_id"},
        {"relative_track 32768", "TRKR", [](AVBPropertyMap& m) { m.set("relative_track", AVBValue::int_(32768)); },
         "relative_track"},
        {"mob_id_hi 2^32", "SCLP", [](AVBPropertyMap& m) { m.set("mob_id_hi", AVBValue::uint(1ull << 32)); },
         "mob_id_hi"},
        {"mob_id_data of ten bytes", "SCLP",
         [](AVBPropertyMap& m) { m.set("mob_id_data", AVBValue::data(AVBData(hex("41 00 00 00 0C 00 00 00 00 00")))); },
         "mob_id_data"},
        {"mob_id_data as an int", "SCLP", [](AVBPropertyMap& m) { m.set("mob_id_data", AVBValue::int_(1)); },
         "mob_id_data"},
        {"value type 3 with a point", "PRCL",
         [](AVBPropertyMap& m) {
             m.set("value_type", AVBValue::int_(3));
             m.set("control_points", AVBValue::list({AVBPropertyMap{}}));
         },
         "PRCL value_type 3"},
        {"pp row without a type", "PRCL",
         [](AVBPropertyMap& m) {
             AVBPropertyMap point;
             // The inner map has no type, which counts as type 0, the same type the decoder
             // rejects.
             point.set("pp", AVBValue::list({AVBPropertyMap{}}));
             m.set("value_type", AVBValue::int_(2));
             m.set("control_points", AVBValue::list({point}));
         },
         "PRCL pp type 0"},
        {"32768 pp rows", "CTRL",
         [](AVBPropertyMap& m) {
             AVBPropertyMap point;
             // The decoder takes the pp count as signed 16 bits, so 32768 rows would be read back
             // as -32768 and fail there.
             point.set("pp", AVBValue::list(std::vector<AVBPropertyMap>(32768)));
             m.set("control_points", AVBValue::list({point}));
         },
         "pp"},
        {"name of 65535 bytes", "COMP",
         [](AVBPropertyMap& m) { m.set("name", AVBValue::string(std::string(65535, 'a'), AVBStringForm::macRoman)); },
         "name"},
    };
    test::expectEncodeRefusals(cases, encodeComponentFamily);
    // PRCL value type 3 without points encodes.
    AVBPropertyMap noPoints;
    // A missing control_points list counts as no points, which makes value type 3 acceptable, as
    // in the decoder.
    noPoints.set("value_type", AVBValue::int_(3));
    EXPECT_NO_THROW(encodeMap("PRCL", noPoints));

    auto foreign = errorOf([] { encodeMap("comp", {}); });
    // ASSERT leaves the test here if nothing was thrown, so the next line does not dereference an
    // empty result.
    ASSERT_TRUE(foreign);
    EXPECT_STREQ(foreign->what(), "Cannot encode class comp");
}

TEST(ComponentCodecTest, HostileBytesFailCleanly) {
    // Uses the same table as the round-trip test, so a case added there is also covered here.
    test::expectHostileInputSafe(componentCases(), decodeComponentFamily, encodeComponentFamily);
}

}  // namespace

// Defined outside the unnamed namespace so that other test sources can link to it. It returns a
// reference to the static table, not a copy, and the table is built on first use whichever caller
// comes first.
const std::vector<test::CodecCase>& test::componentCodecCases() {
    return componentCases();
}

}  // namespace tovrin::avb
