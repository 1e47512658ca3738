/*
 * Checks the codecs of the track group family by describing each payload once and using it for
 * both directions. A Fixture takes each field as a call and builds from it the bytes of the
 * payload and the property map they should decode to. Small functions write the levels that the
 * classes share, and the case table puts them together in file order, the base levels before those
 * of the class itself. Further tests pin exact bytes, broken payloads with their error texts, and
 * what the encoder cuts, defaults or refuses.
 */
#include <gtest/gtest.h>

#include "ComponentTestSupport.hpp"
#include "avb/codecs/ComponentCodec.hpp"
#include "avb/codecs/TrackGroupCodec.hpp"

namespace tovrin::avb {
namespace {

using codecs::decodeTrackGroupFamily;
using codecs::encodeTrackGroupFamily;
using test::CodecCase;
using test::errorOf;
using test::Fixture;
using test::hex;
using test::toHex;

// The version is a parameter so that the error cases can write a level that is right but for its
// version byte. The decoder accepts 3 here.
void componentLevelOfVersion(Fixture& f, std::uint8_t version) {
    f.level(version).ref("left_bob", 0).ref("right_bob", 0).i16("media_kind_id", 1).rate(25, 0);
    f.string("name", "Sequence").string("effect_id", "EFF_BLEND").ref("attributes", 2);
    f.ref("session_attrs", 0).ref("precomputed", 0);
}

void componentLevel(Fixture& f) {
    componentLevelOfVersion(f, 3);
}

// Tracks: flags 0x0206, 0x0001 (index -1), 0x03FF (every field), 0x0004;
// with `locks`, one lock-number block.
void trackGroupLevel(Fixture& f, bool tracks = true, bool locks = false) {
    // These calls set the byte layout: the level start, three fixed fields and then the track
    // count, which has to stand in front of the rows.
    f.level(8).byte("mc_mode", 2).i32("length", 500).i32("num_scalars", -1);
    if (!tracks) {
        // The count 0 still leaves an empty "tracks" list in the map, so a group without tracks is
        // not the same as a missing property.
        f.count32(0).list("tracks", {});
        return;
    }
    f.count32(4);
    Fixture a = f.row();
    // The flags tell which fields follow. From the rows here 0x0001 stands for index and 0x0004
    // for component, which leaves 0x0002 and 0x0200 in 0x0206 for attributes and session_attr.
    a.u16("flags", 0x0206).ref("attributes", 3).ref("session_attr", 4).ref("component", 5);
    Fixture b = f.row();
    b.u16("flags", 0x0001).i16("index", -1);
    Fixture c = f.row();
    // The ten bits of 0x03FF bring ten fields, written in this fixed order.
    c.u16("flags", 0x03FF).i16("index", 2).ref("attributes", 6).ref("session_attr", 7).ref("component", 8);
    c.ref("filler_proxy", 9).ref("bob_data", 10).i16("control_code", -3).i16("control_sub_code", 4);
    c.i32("start_pos", -100).boolean("read_only", true);
    Fixture d = f.row();
    d.u16("flags", 0x0004).ref("component", 11);
    if (locks) {
        // The lock numbers do not stand in the rows. One block after the last track holds an item
        // for each track in order, so the decoder has to go back to rows it has already read.
        f.raw({0x01, 0x01});
        a.raw({0x45}).i16("lock_number", 1);
        b.raw({0x45}).i16("lock_number", 0);
        c.raw({0x45}).i16("lock_number", -2);
        // The values run from -2 to 32767, the top of a signed 16-bit number, to check sign and
        // width.
        d.raw({0x45}).i16("lock_number", 32767);
    }
    // Adds the rows to the map at the end, because with locks each row gains its lock_number only
    // after the last track is written.
    f.list("tracks", {a, b, c, d});
}

// More tracks than a group keeps on the stack while it reads them.
void nineTracks(Fixture& f) {
    f.level(8).byte("mc_mode", 0).i32("length", 9).i32("num_scalars", 0).count32(9);
    std::vector<Fixture> rows;
    for (std::int16_t i = 1; i <= 9; ++i) {
        Fixture row = f.row();
        // 0x0005 announces index and component. Each row gets its own values, 1 and 21 up to 9 and
        // 29, so a row that is lost or swapped shows up.
        row.u16("flags", 0x0005).i16("index", i).ref("component", 20u + static_cast<std::uint32_t>(i));
        rows.push_back(row);
    }
    f.list("tracks", rows);
}

// The fields that TKFX, PVOL and TNFX share. The -10 and the signed byte -1 check that signs
// survive.
void effectInfo(Fixture& f) {
    f.i32("left_length", 10).i32("right_length", -10).i16("info_version", 1).i32("info_current", 2);
    f.i32("info_smooth", 3).i16("info_color_item", 4).i16("info_quality", 5).signedByte("info_is_reversed", -1);
    f.boolean("info_aspect_on", true).ref("keyframes", 12).boolean("info_force_software", false);
    f.boolean("info_never_hardware", true);
}

// The two levels at the start of nearly all class cases below. It ends without an end byte, since
// the level of the class follows directly.
void base(Fixture& f) {
    componentLevel(f);
    trackGroupLevel(f);
}

// Adds the level that WARP has in common with MASK, STRB, SPED and REPT. The classes other than
// WARP put one more level behind it.
void timeWarp(Fixture& f) {
    base(f);
    f.level(2).i32("phase_offset", -7);
}

const std::vector<CodecCase>& trackGroupCases() {
    // Built on first use and kept for the whole run, so the returned reference stays valid. The
    // big-endian test below picks cases 8 and 14 by position, TNFX and REPT, so new cases belong
    // at the end.
    static const std::vector<CodecCase> cases = {
        {"TRKG", "TRKG", base},
        {"TRKG without tracks", "TRKG",
         [](Fixture& f) {
             componentLevel(f);
             trackGroupLevel(f, false);
         }},
        {"TRKG with lock numbers", "TRKG",
         [](Fixture& f) {
             componentLevel(f);
             trackGroupLevel(f, true, true);
         }},
        {"CMPO", "CMPO",
         [](Fixture& f) {
             base(f);
             // Both words lie above the largest signed 32-bit value, so reading them as signed
             // would change them.
             f.level(2).u32("mob_id_lo", 0xFFFFFFFF).u32("mob_id_hi", 0x80000001).u32("last_modified", 1709647629);
             f.byte("mob_type_id", 1).i32("usage_code", -2).ref("descriptor", 0).end();
         }},
        {"CMPO with both blocks", "CMPO",
         [](Fixture& f) {
             componentLevel(f);
             trackGroupLevel(f, true, true);
             f.level(2).u32("mob_id_lo", 1).u32("mob_id_hi", 2).u32("last_modified", 3);
             f.byte("mob_type_id", 2).i32("usage_code", 0).ref("descriptor", 13);
             // The creation time 4000000000 again needs an unsigned field. The MobID block is
             // opened with raw bytes, 01 and its number 2, and mobID then writes the items inside
             // it.
             f.ext(0x01, 0x47).u32("creation_time", 4000000000u).raw({0x01, 0x02}).mobID(0x22).end();
         }},
        {"TKFX", "TKFX",
         [](Fixture& f) {
             base(f);
             f.level(6);
             effectInfo(f);
             f.end();
         }},
        {"TKFX with trackman", "TKFX",
         [](Fixture& f) {
             base(f);
             f.level(6);
             effectInfo(f);
             f.ext(0x02, 0x48).ref("trackman", 14).end();
         }},
        {"PVOL", "PVOL",
         [](Fixture& f) {
             base(f);
             f.level(6);
             effectInfo(f);
             // No end byte comes between the Track Effect part and the level of PVOL: the decoder
             // must see from the next byte whether another block or a new level begins.
             f.ext(0x02, 0x48).ref("trackman", 15);
             f.level(5).i32("level", -3000).i32("pan", 50).boolean("suppress_validation", false);
             f.boolean("level_set", true).boolean("pan_set", true);
             f.ext(0x01, 0x47).i32("supports_seperate_gain", 1).ext(0x02, 0x47).i32("is_trim_gain_effect", 0).end();
         }},
        {"TNFX", "TNFX",
         [](Fixture& f) {
             base(f);
             // A TNFX has two levels behind the base, the cutpoint and then the effect fields. Its
             // trackman block has number 1, where TKFX and PVOL use 2.
             f.level(1).i32("cutpoint", 12).level(5);
             effectInfo(f);
             f.ext(0x01, 0x48).ref("trackman", 7).end();
         }},
        {"WARP", "WARP", timeWarp},
        {"MASK", "MASK",
         [](Fixture& f) {
             timeWarp(f);
             f.level(1).boolean("is_double", true).i32("mask_bits", 0x55).end();
         }},
        {"STRB", "STRB",
         [](Fixture& f) {
             timeWarp(f);
             f.level(1).i32("strobe_value", 4).end();
         }},
        {"SPED", "SPED",
         [](Fixture& f) {
             timeWarp(f);
             // Three blocks with items of different types: a double, a reference and a boolean.
             // Each is optional, as the next case without blocks shows.
             f.level(3).i32("speed_num", 50).i32("speed_den", 100);
             f.ext(0x01, 0x4B).float64("offset_adjust", -0.5).ext(0x02, 0x48).ref("source_param_list", 16);
             f.ext(0x03, 0x42).boolean("new_source_calculation", true).end();
         }},
        {"SPED without blocks", "SPED",
         [](Fixture& f) {
             timeWarp(f);
             f.level(3).i32("speed_num", -1).i32("speed_den", 1).end();
         }},
        {"REPT", "REPT",
         [](Fixture& f) {
             timeWarp(f);
             // A level that opens and closes with nothing between: 02 01 starts version 1 and 03
             // ends it.
             f.raw({0x02, 0x01, 0x03});
         }},
        {"RSET", "RSET",
         [](Fixture& f) {
             base(f);
             f.level(1).ext(0x01, 0x47).i32("rep_set_type", 3).end();
         }},
        {"RSET without blocks", "RSET",
         [](Fixture& f) {
             base(f);
             // The same three bytes as for REPT, but straight on the base: an RSET has no Time
             // Warp level before them.
             f.raw({0x02, 0x01, 0x03});
         }},
        {"SLCT", "SLCT",
         [](Fixture& f) {
             base(f);
             // 65535 is the largest value of the unsigned 16-bit field; read as signed it would
             // come out as -1.
             f.level(1).boolean("is_ganged", true).u16("selected", 65535).end();
         }},
        {"CMPO with nine tracks", "CMPO",
         [](Fixture& f) {
             componentLevel(f);
             nineTracks(f);
             f.level(2).u32("mob_id_lo", 5).u32("mob_id_hi", 6).u32("last_modified", 7);
             f.byte("mob_type_id", 1).i32("usage_code", 0).ref("descriptor", 0).end();
         }},
        {"TRKG whose component has empty texts and a param_list", "TRKG",
         [](Fixture& f) {
             f.level(3).ref("left_bob", 1).ref("right_bob", 2).i16("media_kind_id", 0).rate(24, 0);
             f.string("name", "").string("effect_id", "").ref("attributes", 0);
             // The Component level may carry a block of its own, and the Track Group level starts
             // right after it without an end byte between.
             f.ref("session_attrs", 0).ref("precomputed", 0).ext(0x01, 0x48).ref("param_list", 9);
             trackGroupLevel(f);
         }},
    };
    return cases;
}

TEST(TrackGroupCodecTest, CanonicalPayloadsRoundTripInBothByteOrders) {
    test::expectRoundTrips(trackGroupCases(), decodeTrackGroupFamily, encodeTrackGroupFamily);
}

// Runs the description on a fresh fixture and keeps the bytes alone, for tests that compare or
// alter a payload.
AVBBytes build(AVBByteOrder order, const std::function<void(Fixture&)>& f) {
    Fixture fixture(order);
    f(fixture);
    return fixture.bytes();
}

// Big-endian is the default because hex literals then read in the order of the numbers they stand
// for.
AVBPropertyMap decodeBytes(std::string_view classId, const AVBBytes& bytes, AVBByteOrder order = AVBByteOrder::big) {
    return decodeTrackGroupFamily(classId, AVBData(bytes), order);
}
AVBBytes encodeMap(std::string_view classId, const AVBPropertyMap& map, AVBByteOrder order = AVBByteOrder::big) {
    return encodeTrackGroupFamily(classId, map, order);
}

// The bytes of the shared levels of an empty map, to find where a class level starts.
std::size_t baseSize(const AVBPropertyMap& map) {
    // A TRKG ends with its Track Group level and writes no end byte, so its size is exactly what
    // comes before a class level.
    return encodeMap("TRKG", map).size();
}

TEST(TrackGroupCodecTest, PinnedTrackRecordsInBigEndian) {
    // The Component level comes from the fixture; the bytes below, written by hand, pin the Track
    // Group level alone.
    const AVBBytes prefix = build(AVBByteOrder::big, componentLevel);
    // One track, flags 0x0206: attributes, session_attr, component in that order.
    AVBBytes bytes = prefix;
    // Read in order: 02 08 opens version 8, mc_mode is 2, length 000001F4 is 500, num_scalars is
    // -1 and the count is 1. Then come the flags 0206 and three references.
    const auto level = hex("02 08 02 000001F4 FFFFFFFF 00000001 0206 00000003 00000004 00000005");
    bytes.insert(bytes.end(), level.begin(), level.end());
    const AVBPropertyMap map = decodeBytes("TRKG", bytes);
    const auto& row = map.find("tracks")->asList()->at(0);
    EXPECT_EQ(*row.find("attributes"), AVBValue::ref(3));
    EXPECT_EQ(*row.find("session_attr"), AVBValue::ref(4));
    EXPECT_EQ(*row.find("component"), AVBValue::ref(5));
    // The flags and the three fields they announce: fields whose bit is clear are left out of the
    // map and not set to 0.
    EXPECT_EQ(row.size(), 4u);
    EXPECT_EQ(toHex(encodeMap("TRKG", map)), toHex(bytes));

    // A TNFX with "trackman" 7 ends its last level with 01 01 48, the reference, 03.
    const AVBBytes tnfx = build(AVBByteOrder::big, trackGroupCases()[8].build);
    EXPECT_EQ(toHex(AVBBytes(tnfx.end() - 8, tnfx.end())), "01 01 48 00 00 00 07 03");
    // A REPT ends 02 02, "phase_offset", 02 01 03.
    const AVBBytes rept = build(AVBByteOrder::big, trackGroupCases()[14].build);
    // The phase offset -7 is FFFFFFF9 as a signed 32-bit number.
    EXPECT_EQ(toHex(AVBBytes(rept.end() - 9, rept.end())), "02 02 FF FF FF F9 02 01 03");
}

TEST(TrackGroupCodecTest, DecodeErrorsNameTheLevelAndTheBytes) {
    // Each payload is right up to the spot that must fail, so the message shows which check
    // stopped the decoder. Field names such as "m" or "a" do not matter, since names are not part
    // of the bytes.
    const std::vector<test::DecodeErrorCase> cases = {
        {"track flags 0x400", "TRKG",
         [](Fixture& f) {
             componentLevel(f);
             // 0x0400 is the lowest bit above 0x03FF, the ten known ones. A decoder that skipped
             // it could not know how many bytes the unknown field takes.
             f.level(8).byte("m", 0).i32("l", 0).i32("n", 0).count32(1).count16(0x0400).count32(0);
         },
         "Unknown track flags 0x400"},
        {"track flags 0xffff", "CMPO",
         [](Fixture& f) {
             componentLevel(f);
             f.level(8).byte("m", 0).i32("l", 0).i32("n", 0).count32(1).count16(0xFFFF);
         },
         "Unknown track flags 0xffff"},
        {"Track Group version 7", "TRKG",
         [](Fixture& f) {
             componentLevel(f);
             f.level(7);
         },
         "Unexpected tag 7, expected 8"},
        // Each level's start in a group that is otherwise one run.
        {"Component level version 4 in a CMPO", "CMPO",
         [](Fixture& f) {
             componentLevelOfVersion(f, 4);
             trackGroupLevel(f);
         },
         "Unexpected tag 4, expected 3"},
        {"Track Group version 7 in a whole TRKG", "TRKG",
         [](Fixture& f) {
             componentLevel(f);
             f.level(7).byte("m", 0).i32("l", 0).i32("n", 0).count32(0);
         },
         "Unexpected tag 7, expected 8"},
        {"Composition level starting 0x05", "CMPO",
         [](Fixture& f) {
             base(f);
             // Here the first byte of the level is wrong and not its version: 05 stands where 02
             // has to open it.
             f.raw({0x05, 0x02}).u32("a", 0).u32("b", 0).u32("c", 0).byte("d", 0).i32("e", 0).ref("f", 0).end();
         },
         "Unexpected tag 5, expected 2"},
        {"negative track count", "TRKG",
         [](Fixture& f) {
             componentLevel(f);
             // As a signed number this count is the lowest 32-bit value. It is refused and not
             // treated as a group without tracks.
             f.level(8).byte("m", 0).i32("l", 0).i32("n", 0).count32(0x80000000u).count32(0);
         },
         "Unexpected end of data"},
        {"track count beyond the payload", "TRKG",
         [](Fixture& f) {
             componentLevel(f);
             // The four bytes that follow can hold two rows without fields at most, far short of
             // 0x7FFFFFFF, so the data runs out.
             f.level(8).byte("m", 0).i32("l", 0).i32("n", 0).count32(0x7FFFFFFF).count16(0).count16(0);
         },
         "Unexpected end of data"},
        {"lock block id 2 in a CMPO", "CMPO",
         [](Fixture& f) {
             componentLevel(f);
             trackGroupLevel(f);
             // The message names TRKG although the object is a CMPO, because the block belongs to
             // the Track Group level.
             f.raw({0x01, 0x02});
         },
         "Unknown ext 0x2 in TRKG"},
        {"lock item of type G", "TRKG",
         [](Fixture& f) {
             componentLevel(f);
             trackGroupLevel(f);
             // The item type 0x47 is 71 in decimal, and a lock number has to be of type 0x45,
             // which is 69.
             f.raw({0x01, 0x01, 0x47, 0x00, 0x00});
         },
         "Unexpected tag 71, expected 69"},
        {"Track Effect block 1 in a PVOL", "PVOL",
         [](Fixture& f) {
             base(f);
             f.level(6);
             effectInfo(f);
             // Block 1 exists in a TNFX but not here. The error names TKFX, the level that a PVOL
             // shares.
             f.ext(0x01, 0x48);
         },
         "Unknown ext 0x1 in TKFX"},
        {"Composition block 3", "CMPO",
         [](Fixture& f) {
             base(f);
             f.level(2).u32("a", 0).u32("b", 0).u32("c", 0).byte("d", 0).i32("e", 0).ref("f", 0).raw({0x01, 0x03});
         },
         "Unknown ext 0x3 in CMPO"},
        {"creation time of type H", "CMPO",
         [](Fixture& f) {
             base(f);
             f.level(2).u32("a", 0).u32("b", 0).u32("c", 0).byte("d", 0).i32("e", 0).ref("f", 0).ext(0x01, 0x48);
         },
         "Unexpected tag 72, expected 71"},
        {"Pan Volume block 3", "PVOL",
         [](Fixture& f) {
             base(f);
             f.level(6);
             effectInfo(f);
             // The three zero bytes are the booleans of the level, so that block 3 stands where
             // blocks are allowed.
             f.level(5).i32("a", 0).i32("b", 0).raw({0, 0, 0}).ext(0x03, 0x47);
         },
         "Unknown ext 0x3 in PVOL"},
        {"Transition Effect block 2", "TNFX",
         [](Fixture& f) {
             base(f);
             f.level(1).i32("cutpoint", 0).level(5);
             effectInfo(f);
             f.ext(0x02, 0x48);
         },
         "Unknown ext 0x2 in TNFX"},
        {"Transition Effect version 6", "TNFX",
         [](Fixture& f) {
             base(f);
             // The level with the effect fields has version 5 in a TNFX, while TKFX uses 6; one
             // must not be accepted for the other.
             f.level(1).i32("cutpoint", 0).level(6);
         },
         "Unexpected tag 6, expected 5"},
        {"Motion Effect block 4", "SPED",
         [](Fixture& f) {
             timeWarp(f);
             f.level(3).i32("a", 0).i32("b", 0).ext(0x04, 0x42);
         },
         "Unknown ext 0x4 in SPED"},
        {"Motion Effect B item without its byte", "SPED",
         [](Fixture& f) {
             timeWarp(f);
             // Marker, number and type are there, but the data ends before the boolean itself.
             f.level(3).i32("a", 0).i32("b", 0).ext(0x03, 0x42);
         },
         "Unexpected end of data"},
        {"Essence Group block 2", "RSET",
         [](Fixture& f) {
             base(f);
             f.level(1).ext(0x02, 0x47);
         },
         "Unknown ext 0x2 in RSET"},
        {"extension in a Capture Mask", "MASK",
         [](Fixture& f) {
             timeWarp(f);
             // A Capture Mask has no blocks, so after its fields only the end byte 03 may follow
             // and the marker 01 is reported as a wrong tag.
             f.level(1).boolean("a", false).i32("b", 0).ext(0x01, 0x47);
         },
         "Unexpected tag 1, expected 3"},
        {"marker where the Selector ends", "SLCT",
         [](Fixture& f) {
             base(f);
             f.level(1).boolean("a", false).u16("b", 0).raw({0x01});
         },
         "Unexpected tag 1, expected 3"},
        {"marker after the Time Warp level", "STRB",
         [](Fixture& f) {
             timeWarp(f);
             // After the Time Warp level a STRB must open its own level with 02; no block is
             // accepted between the two.
             f.raw({0x01, 0x01});
         },
         "Unexpected tag 1, expected 2"},
        {"Time Warp version 1", "WARP",
         [](Fixture& f) {
             base(f);
             f.level(1);
         },
         "Unexpected tag 1, expected 2"},
        {"marker as the last byte", "TRKG",
         [](Fixture& f) {
             base(f);
             // A 01 after the tracks opens a lock block, whose number is missing here. A stray 03
             // in the same place is ignored, as the next test shows.
             f.raw({0x01});
         },
         "Unexpected end of data"},
        {"code in another letter case", "Trkg", base, "Cannot encode class Trkg"},
    };
    test::expectDecodeErrors(cases, decodeTrackGroupFamily);
}

TEST(TrackGroupCodecTest, ObjectsWithoutEndByteIgnoreWhatFollows) {
    for (const auto* classId : {"TRKG", "WARP"}) {
        SCOPED_TRACE(classId);
        Fixture f(AVBByteOrder::little);
        if (std::string_view(classId) == "TRKG")
            base(f);
        else
            timeWarp(f);
        AVBBytes padded = f.bytes();
        // TRKG and WARP have no end byte, so an 03 behind them is not part of the object. It must
        // not change the map, and encoding the map again must not bring it back.
        padded.push_back(0x03);
        const AVBPropertyMap map = decodeTrackGroupFamily(classId, AVBData(padded), AVBByteOrder::little);
        EXPECT_EQ(map, f.map());
        EXPECT_EQ(toHex(encodeTrackGroupFamily(classId, map, AVBByteOrder::little)), toHex(f.bytes()));
    }
    // No tracks, then an empty lock-number block.
    Fixture f(AVBByteOrder::big);
    componentLevel(f);
    trackGroupLevel(f, false);
    // With no tracks the block holds no items, so the marker and its number are the whole of it.
    // It leaves no trace in the map.
    f.raw({0x01, 0x01});
    EXPECT_EQ(decodeBytes("TRKG", f.bytes()), f.map());
}

// The flags decide what is written, not the fields that happen to be in the row.
TEST(TrackGroupCodecTest, TrackRowsAreWrittenByTheirFlags) {
    AVBPropertyMap noFlags;
    noFlags.set("component", AVBValue::ref(9));
    AVBPropertyMap componentOnly;
    componentOnly.set("flags", AVBValue::int_(0x0004));
    AVBPropertyMap wrongCase;
    // The flags are stored as a uint and not as an int, the form the decoder gives. The encoder
    // takes them as 0, so the component is not written either.
    wrongCase.set("flags", AVBValue::uint(4));
    wrongCase.set("component", AVBValue::ref(9));
    AVBPropertyMap map;
    // The three rows in order: a field without flags, flags without the field, and flags of the
    // wrong kind.
    map.set("tracks", AVBValue::list({noFlags, componentOnly, wrongCase}));
    const AVBBytes bytes = encodeMap("TRKG", map);
    // Count 3; flags 0 and no field; flags 4 and the reference 0; flags 0 again.
    EXPECT_EQ(toHex(AVBBytes(bytes.end() - 14, bytes.end())), "00 00 00 03 00 00 00 04 00 00 00 00 00 00");

    // "lock_number" on one row of three writes one block with three items.
    AVBPropertyMap locked;
    locked.set("flags", AVBValue::int_(0));
    locked.set("lock_number", AVBValue::int_(-5));
    AVBPropertyMap plain;
    plain.set("flags", AVBValue::int_(0));
    AVBPropertyMap three;
    three.set("tracks", AVBValue::list({plain, locked, plain}));
    const AVBBytes lockBytes = encodeMap("TRKG", three);
    // Marker and number, then three items of type 45: 0, -5 as FFFB, and 0. The rows without a
    // lock number get 0, since the block needs one item for each track.
    EXPECT_EQ(toHex(AVBBytes(lockBytes.end() - 11, lockBytes.end())), "01 01 45 00 00 45 FF FB 45 00 00");
    const AVBPropertyMap lockMap = decodeBytes("TRKG", lockBytes);
    const auto& rows = *lockMap.find("tracks")->asList();
    ASSERT_EQ(rows.size(), 3u);
    // The filled-in 0 comes back as a real property, so a row that had no lock number has one
    // after a round trip.
    EXPECT_EQ(*rows[0].find("lock_number"), AVBValue::int_(0));
    EXPECT_EQ(*rows[1].find("lock_number"), AVBValue::int_(-5));

    // A second lock-number block replaces the first.
    AVBBytes twice = lockBytes;
    for (auto b : hex("01 01 45 00 01 45 00 02 45 00 03")) twice.push_back(b);
    const AVBPropertyMap twiceMap = decodeBytes("TRKG", twice);
    const auto& again = *twiceMap.find("tracks")->asList();
    EXPECT_EQ(*again[0].find("lock_number"), AVBValue::int_(1));
    EXPECT_EQ(*again[2].find("lock_number"), AVBValue::int_(3));
    // Encoding writes one block again, so the size falls back to that of the payload before the
    // second block was added.
    EXPECT_EQ(encodeMap("TRKG", decodeBytes("TRKG", twice)).size(), lockBytes.size());
}

TEST(TrackGroupCodecTest, EveryTrackRowKeepsItsFieldsAndLockNumber) {
    // Groups of a few tracks and of many, every field present, each row's
    // values and lock number its own; a lock number read after all the rows
    // must land on the row it belongs to.
    for (const int count : {1, 3, 12, 40}) {
        for (const auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
            std::vector<AVBPropertyMap> rows;
            for (int i = 0; i < count; ++i) {
                AVBPropertyMap row;
                // Rows alternate between all ten fields and the four of 0x207: index, attributes,
                // session_attr and component. Neighbouring rows thus differ in length, and one
                // wrong length would shift the rows behind it.
                row.set("flags", AVBValue::int_(i % 2 ? 0x3FF : 0x207));
                row.set("index", AVBValue::int_(i + 1));
                row.set("attributes", AVBValue::ref(100 + i));
                row.set("session_attr", AVBValue::ref(200 + i));
                row.set("component", AVBValue::ref(300 + i));
                if (i % 2) {
                    row.set("filler_proxy", AVBValue::ref(400 + i));
                    row.set("bob_data", AVBValue::ref(500 + i));
                    row.set("control_code", AVBValue::int_(-i));
                    row.set("control_sub_code", AVBValue::int_(i * 7));
                    // Needs the full 32 bits: for row 39 the value is -3900000.
                    row.set("start_pos", AVBValue::int_(-100000 * i));
                    // True for rows 1, 5, 9 and false for 3, 7, 11, so both values occur among the
                    // rows that have the field.
                    row.set("read_only", AVBValue::bool_(i % 4 == 1));
                }
                // Counts down while the row number goes up, so a lock number placed on the wrong
                // row cannot match by chance.
                row.set("lock_number", AVBValue::int_(1000 - i));
                rows.push_back(row);
            }
            AVBPropertyMap map;
            map.set("tracks", AVBValue::list(rows));
            const AVBBytes bytes = encodeMap("TRKG", map, order);
            const AVBPropertyMap decoded = decodeBytes("TRKG", bytes, order);
            const auto* got = decoded.find("tracks")->asList();
            ASSERT_NE(got, nullptr);
            // Compares whole rows, so a field too many fails just as a missing or changed one
            // does.
            EXPECT_EQ(*got, rows) << count << " rows";
        }
    }
}

TEST(TrackGroupCodecTest, EncoderNormalisesAndRefuses) {
    // mc_mode and mob_type_id keep their low 8 bits; selected its low 16 bits.
    AVBPropertyMap map;
    // 300 is 0x12C, and its low 8 bits 0x2C are 44. These fields are cut without an error, unlike
    // the ones in the refusal list below.
    map.set("mc_mode", AVBValue::int_(300));
    map.set("mob_type_id", AVBValue::int_(300));
    EXPECT_EQ(*decodeBytes("CMPO", encodeMap("CMPO", map)).find("mc_mode"), AVBValue::int_(44));
    EXPECT_EQ(*decodeBytes("CMPO", encodeMap("CMPO", map)).find("mob_type_id"), AVBValue::int_(44));
    AVBPropertyMap selector;
    // 65537 is 0x10001, so 1 is left of its low 16 bits.
    selector.set("selected", AVBValue::int_(65537));
    EXPECT_EQ(*decodeBytes("SLCT", encodeMap("SLCT", selector)).find("selected"), AVBValue::int_(1));

    // Blocks in a fixed order, whatever the file's order: CMPO 2 before 1.
    Fixture f(AVBByteOrder::big);
    base(f);
    f.level(2).u32("mob_id_lo", 1).u32("mob_id_hi", 2).u32("last_modified", 3).byte("mob_type_id", 2);
    // Writes the MobID block before the creation time, the reverse of the encoder's order, to show
    // that the decoder takes them either way round.
    f.i32("usage_code", 0).ref("descriptor", 13).raw({0x01, 0x02}).mobID().ext(0x01, 0x47).u32("creation_time", 9);
    f.end();
    const AVBPropertyMap swapped = decodeBytes("CMPO", f.bytes());
    EXPECT_EQ(swapped, f.map());
    const AVBBytes reordered = encodeMap("CMPO", swapped);
    EXPECT_EQ(reordered.size(), f.bytes().size());
    // Counted from the end: one end byte, 49 bytes of MobID items, two for the marker and number
    // of block 2, and seven for the creation time block, which are 01 01 47 and four bytes of
    // value. That leaves the offset where the first block starts.
    const std::size_t blocks = reordered.size() - 1 - 49 - 2 - 7;
    EXPECT_EQ(toHex(AVBBytes(reordered.begin() + static_cast<std::ptrdiff_t>(blocks),
                             reordered.begin() + static_cast<std::ptrdiff_t>(blocks) + 9)),
              "01 01 47 00 00 00 09 01 02");

    // "mob_id" without "mob_id_data" writes no MobID block.
    AVBPropertyMap mobIDText;
    mobIDText.set("mob_id", AVBValue::string("smpte:00", AVBStringForm::macRoman));
    // The text alone is not turned back into bytes: the result equals that of an empty map.
    EXPECT_EQ(encodeMap("CMPO", mobIDText), encodeMap("CMPO", {}));

    // SPED: only "new_source_calculation" writes 01 03 42 01 before the end
    // byte; "offset_adjust" of another case writes 0.0; a B byte of 2 is false.
    AVBPropertyMap speed;
    speed.set("new_source_calculation", AVBValue::bool_(true));
    const AVBBytes sped = encodeMap("SPED", speed);
    EXPECT_EQ(toHex(AVBBytes(sped.end() - 5, sped.end())), "01 03 42 01 03");
    AVBBytes two = sped;
    // The last byte is the end byte 03, so the one before it is the boolean.
    two[two.size() - 2] = 0x02;
    EXPECT_EQ(*decodeBytes("SPED", two).find("new_source_calculation"), AVBValue::bool_(false));
    AVBPropertyMap offset;
    // An int where a double is expected still causes the block to be written, but its value 3 is
    // not converted.
    offset.set("offset_adjust", AVBValue::int_(3));
    EXPECT_EQ(*decodeBytes("SPED", encodeMap("SPED", offset)).find("offset_adjust"), AVBValue::double_(0.0));

    // An RSET without blocks is 02 01 03 after the Track Group level and has no "phase_offset".
    const AVBBytes rset = encodeMap("RSET", {});
    // Three bytes more than the shared levels, just 02 01 03.
    EXPECT_EQ(rset.size(), baseSize({}) + 3);
    EXPECT_FALSE(decodeBytes("RSET", rset).contains("phase_offset"));

    auto trackWithFlags = [](std::int32_t flags) {
        AVBPropertyMap row;
        row.set("flags", AVBValue::int_(flags));
        return AVBValue::list({row});
    };
    // Each value lies just outside its field: 2^32 for 32 unsigned bits, 32768 and -32769 for 16
    // signed ones. Flags of 0x400 and 65535 fit their 16 bits but hold unknown bits, so the
    // message shows their value, while -1 does not fit and the field is named.
    const std::vector<test::EncodeRefusal> refusals = {
        {"track flags 0x400", "TRKG", [&](AVBPropertyMap& m) { m.set("tracks", trackWithFlags(0x400)); }, "0x400"},
        {"track flags 65535", "CMPO", [&](AVBPropertyMap& m) { m.set("tracks", trackWithFlags(65535)); }, "0xffff"},
        {"track flags -1", "TRKG", [&](AVBPropertyMap& m) { m.set("tracks", trackWithFlags(-1)); }, "flags"},
        {"last_modified 2^32", "CMPO", [](AVBPropertyMap& m) { m.set("last_modified", AVBValue::uint(1ull << 32)); },
         "last_modified"},
        {"creation_time 2^32", "CMPO", [](AVBPropertyMap& m) { m.set("creation_time", AVBValue::uint(1ull << 32)); },
         "creation_time"},
        {"mob_id_data of the other byte order", "CMPO",
         [](AVBPropertyMap& m) {
             m.set("mob_id_data", AVBValue::data(AVBData(test::mobIDItemBytes(AVBByteOrder::little, 1))));
         },
         "mob_id_data"},
        {"index 32768", "TRKG",
         [](AVBPropertyMap& m) {
             AVBPropertyMap row;
             row.set("flags", AVBValue::int_(1));
             row.set("index", AVBValue::int_(32768));
             m.set("tracks", AVBValue::list({row}));
         },
         "index"},
        {"lock_number -32769", "TRKG",
         [](AVBPropertyMap& m) {
             AVBPropertyMap row;
             // The row has no flags, yet its lock number is still encoded, and so checked, because
             // the block does not depend on them.
             row.set("lock_number", AVBValue::int_(-32769));
             m.set("tracks", AVBValue::list({row}));
         },
         "lock_number"},
        {"info_quality 40000", "TKFX", [](AVBPropertyMap& m) { m.set("info_quality", AVBValue::int_(40000)); },
         "info_quality"},
    };
    test::expectEncodeRefusals(refusals, encodeTrackGroupFamily);
    AVBPropertyMap allFlags;
    allFlags.set("tracks", trackWithFlags(0x3FF));
    const AVBPropertyMap allMap = decodeBytes("TRKG", encodeMap("TRKG", allFlags));
    const auto& row = allMap.find("tracks")->asList()->at(0);
    // The flags and ten fields: those announced by 0x3FF but missing in the row are written with
    // default values and come back as properties.
    EXPECT_EQ(row.size(), 11u);

    auto foreign = errorOf([] { encodeMap("Cmpo", {}); });
    // Stops here when nothing was thrown, since the next line reads the error.
    ASSERT_TRUE(foreign);
    EXPECT_STREQ(foreign->what(), "Cannot encode class Cmpo");
}

TEST(TrackGroupCodecTest, HostileBytesFailCleanly) {
    test::expectHostileInputSafe(trackGroupCases(), decodeTrackGroupFamily, encodeTrackGroupFamily);
}

}  // namespace

// Stands outside the unnamed namespace so that other test sources can link to it; the table itself
// is visible only in here.
const std::vector<test::CodecCase>& test::trackGroupCodecCases() {
    return trackGroupCases();
}

}  // namespace tovrin::avb
