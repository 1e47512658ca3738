/*
 * Tests the codec for the effect classes FXPS, AVUP, ASPI and EQMB, whose payloads are built by
 * the small functions at the top. ASPI and EQMB share one base payload and add their own level
 * after it. The resulting case table feeds the round-trip and damaged-input checks and is also
 * exposed through the accessor at the end. The tests in between use hand-made bytes or maps for
 * what a round trip cannot show: values the encoder replaces, pads, cuts or refuses, the order in
 * which it writes blocks, and exact error texts.
 */
#include <gtest/gtest.h>

#include "ComponentTestSupport.hpp"
#include "avb/codecs/EffectParameterCodec.hpp"

namespace tovrin::avb {
namespace {

using codecs::decodeEffectFamily;
using codecs::encodeEffectFamily;
using test::CodecCase;
using test::errorOf;
using test::Fixture;
using test::hex;
using test::toHex;

Fixture valueRow(Fixture& f, std::int32_t v) {
    Fixture r = f.row();
    r.i32("value", v);
    return r;
}

// The seed varies both values and sizes. Seed 2 numbers the fourteen leading words 2 to 15, then
// gives two colours, 6 user bytes and "selected" false; seed 1 gives one colour, 3 user bytes and
// true.
Fixture keyframe(Fixture& f, int seed) {
    Fixture k = f.row();
    int n = seed;
    for (const char* key : {"percent_time", "level", "pos_x", "floor_x", "ceil_x", "pos_y", "floor_y", "ceil_y",
                            "scale_x", "scale_y", "crop_left", "crop_right", "crop_top", "crop_bottom"})
        k.i32(key, n++);
    std::vector<Fixture> box;
    // The box has exactly four words and no count in front, unlike the colours further down.
    for (std::int32_t v : {-1, 0, 100, 200}) box.push_back(valueRow(k, v));
    k.list("box", box);
    k.boolean("box_xscale", true).boolean("box_yscale", false).boolean("box_xpos", true).boolean("box_ypos", false);
    k.i32("border_width", 3).i32("border_soft", -4);
    k.i16("splill_gain2", -32768).i16("splill_gain", 32767).i16("splill_soft2", 1).i16("splill_soft", 2);
    k.signedByte("enable_key_flags", -1);
    k.count32(static_cast<std::uint32_t>(seed));
    std::vector<Fixture> colours;
    for (int i = 0; i < seed; ++i) colours.push_back(valueRow(k, 0x00FF0000 + i));
    k.list("colors", colours);
    const std::vector<std::uint8_t> user(static_cast<std::size_t>(seed) * 3, 0xAB);
    k.count32(static_cast<std::uint32_t>(user.size())).data("user_param", user);
    k.boolean("selected", seed % 2 == 1);
    return k;
}

void fxps(Fixture& f, int keyframes) {
    f.level(0x12).i32("orig_length", 100).i32("window_offset", -5).count32(static_cast<std::uint32_t>(keyframes));
    // Stays 0x94 although the frames differ in length with their seeds, so a decoder has to step
    // by the fields it reads and not by this size. It also sits between the count and the first
    // row.
    f.i32("keyframe_size", 0x94);
    std::vector<Fixture> frames;
    for (int i = 0; i < keyframes; ++i) frames.push_back(keyframe(f, i + 1));
    f.list("parameters", frames).end();
}

// Writes the levels 3, 8 and 6 that ASPI and EQMB have in common. No end byte follows: the caller
// goes on with its own level and closes the payload. The last item is a block, so a reader still
// expects more blocks of this part when the caller's next byte arrives.
void effectBase(Fixture& f) {
    f.level(3).ref("left_bob", 0).ref("right_bob", 0).i16("media_kind_id", 2).rate(48000, 0);
    f.string("name", "Plug-in").string("effect_id", "").ref("attributes", 0).ref("session_attrs", 0);
    f.ref("precomputed", 0);
    f.level(8).byte("mc_mode", 0).i32("length", 48000).i32("num_scalars", 0).count32(1);
    Fixture t = f.row();
    t.u16("flags", 0x0005).i16("index", 1).ref("component", 3);
    f.list("tracks", {t});
    f.level(6).i32("left_length", 0).i32("right_length", 0).i16("info_version", 0).i32("info_current", 0);
    f.i32("info_smooth", 0).i16("info_color_item", 0).i16("info_quality", 0).signedByte("info_is_reversed", 0);
    f.boolean("info_aspect_on", false).ref("keyframes", 0).boolean("info_force_software", false);
    f.boolean("info_never_hardware", false).ext(0x02, 0x48).ref("trackman", 4);
}

Fixture plugin(Fixture& f, int chunks) {
    Fixture p = f.row();
    p.string("name", "EQ III").i32("manufacturer_id", 0x44696769).i32("product_id", 5).i32("plugin_id", -6);
    p.count32(static_cast<std::uint32_t>(chunks));
    std::vector<Fixture> rows;
    for (int i = 0; i < chunks; ++i) {
        Fixture c = p.row();
        // Chunk 0 has no data and an empty name; chunk 1 has five bytes of 0x01 and a name. The
        // data length opens the chunk and the data closes it, with six fields in between.
        const std::vector<std::uint8_t> data(static_cast<std::size_t>(i) * 5, static_cast<std::uint8_t>(i));
        c.count32(static_cast<std::uint32_t>(data.size())).i32("version", 1).i32("manufacturer_id", 2);
        c.i32("product_id", 3).i32("plugin_id", 4).i32("chunk_id", 5 + i).string("name", i ? "Chunk" : "");
        c.data("data", data);
        rows.push_back(c);
    }
    p.list("chunks", rows);
    return p;
}

void aspi(Fixture& f, bool blocks) {
    effectBase(f);
    f.level(1).count32(2);
    Fixture a = plugin(f, 2);
    Fixture b = plugin(f, 0);
    f.list("plugins", {a, b});
    if (blocks) {
        // Block 1 holds two tagged words, with 0x47 before each. The blocks are written here in
        // the encoder's own order, 1, 8, 2 to 6, then 9, because the round trip compares bytes.
        f.raw({0x01, 0x01, 0x47}).i32("mob_id_lo_hint", -1).raw({0x47}).i32("mob_id_hi_hint", 9);
        // No type byte is written for this block, since the item that follows starts with its own
        // tag 0x41.
        f.raw({0x01, 0x08}).mobID(0x44);
        // This value is above the largest signed 64-bit number, so it has to be read as unsigned.
        f.ext(0x02, 0x4D).u64("mark_in", 0xFFFFFFFF00000001ull).ext(0x03, 0x4D).u64("mark_out", 12);
        f.ext(0x04, 0x48).i32("tracks_to_affect", 3).ext(0x05, 0x47).i32("rendering_mode", 1);
        f.ext(0x06, 0x47).i32("padding_secs", 2);
        f.ext(0x09, 0x48).count32(4).raw({0x41}).count32(4).data("preset_path", {'/', 'a', '/', 'b'});
    }
    f.end();
}

// The function-local static is built on the first call, so the returned reference stays valid and
// can be asked for from another source file even during static initialization.
const std::vector<CodecCase>& effectCases() {
    static const std::vector<CodecCase> cases = {
        {"FXPS without keyframes", "FXPS", [](Fixture& f) { fxps(f, 0); }},
        {"FXPS with two keyframes", "FXPS", [](Fixture& f) { fxps(f, 2); }},
        {"AVUP", "AVUP",
         [](Fixture& f) {
             // Two equal bytes, so the 16-bit value is 0x4949 = 18761 in both orders.
             f.level(1).raw({0x49, 0x49}).set("byte_order", AVBValue::int_(18761));
             f.writer().writeUUID("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
             f.set("uuid", AVBValue::string("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", AVBStringForm::macRoman));
             // The first count covers the second one as well: 4 + 10 data bytes = 14.
             f.count32(14).count32(10).data("data", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}).end();
         }},
        {"ASPI", "ASPI", [](Fixture& f) { aspi(f, false); }},
        {"ASPI with every block", "ASPI", [](Fixture& f) { aspi(f, true); }},
        {"EQMB", "EQMB",
         [](Fixture& f) {
             effectBase(f);
             f.level(5).count32(2);
             Fixture a = f.row();
             a.i32("type", 1).i32("freq", 1000).i32("gain", -6).i32("q", 7).boolean("enable", true);
             Fixture b = f.row();
             b.i32("type", 2).i32("freq", 8000).i32("gain", 3).i32("q", 1).boolean("enable", false);
             f.list("bands", {a, b}).boolean("effect_enable", true).string("filter_name", "Low cut").end();
         }},
        {"EQMB without bands", "EQMB",
         [](Fixture& f) {
             effectBase(f);
             f.level(5).count32(0).list("bands", {}).boolean("effect_enable", false).string("filter_name", "").end();
         }},
    };
    return cases;
}

AVBPropertyMap decodeBytes(std::string_view classId, const AVBBytes& bytes, AVBByteOrder order = AVBByteOrder::big) {
    return decodeEffectFamily(classId, AVBData(bytes), order);
}
AVBBytes encodeMap(std::string_view classId, const AVBPropertyMap& map, AVBByteOrder order = AVBByteOrder::big) {
    return encodeEffectFamily(classId, map, order);
}
TEST(EffectParameterCodecTest, CanonicalPayloadsRoundTripInBothByteOrders) {
    test::expectRoundTrips(effectCases(), decodeEffectFamily, encodeEffectFamily);
}

TEST(EffectParameterCodecTest, FXPSKeyframeFields) {
    // 02 12, four header words, no keyframes, 03; a trailing byte is ignored.
    const auto empty = hex("02 12 00000001 00000002 00000000 00000004 03 FF");
    const AVBPropertyMap map = decodeBytes("FXPS", empty);
    // The keys are the two leading words, the keyframe size and an empty "parameters" list; the
    // count is not a key of its own.
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(toHex(encodeMap("FXPS", map)), toHex(AVBBytes(empty.begin(), empty.end() - 1)));

    // A box of two rows writes two zero words after them; six rows write four.
    auto boxOf = [](std::size_t rows) {
        std::vector<AVBPropertyMap> box;
        for (std::size_t i = 0; i < rows; ++i) {
            AVBPropertyMap row;
            row.set("value", AVBValue::int_(static_cast<std::int32_t>(i + 1)));
            box.push_back(row);
        }
        // Only the keys under test are set. The encoder has to write the absent fields too, which
        // keeps the box at a fixed offset.
        AVBPropertyMap frame;
        frame.set("box", AVBValue::list(box));
        frame.set("enable_key_flags", AVBValue::int_(0x1FF));
        AVBPropertyMap fx;
        fx.set("parameters", AVBValue::list({frame}));
        return encodeMap("FXPS", fx);
    };
    // Tag and version, four header words, then the fourteen words ahead of the box: 2 + 16 + 56 =
    // 74.
    const std::size_t boxAt = 2 + 16 + 14 * 4;
    const AVBBytes two = boxOf(2);
    EXPECT_EQ(toHex(AVBBytes(two.begin() + boxAt, two.begin() + boxAt + 16)),
              "00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 00");
    const AVBBytes six = boxOf(6);
    // Equal sizes show that rows past the fourth are dropped and not written after the box.
    EXPECT_EQ(six.size(), two.size());
    EXPECT_EQ(toHex(AVBBytes(six.begin() + boxAt, six.begin() + boxAt + 16)),
              "00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04");
    // "enable_key_flags" keeps its low 8 bits: 0x1FF writes FF, read back as -1.
    const AVBPropertyMap back = decodeBytes("FXPS", two);
    EXPECT_EQ(*back.find("parameters")->asList()->at(0).find("enable_key_flags"), AVBValue::int_(-1));

    AVBPropertyMap frame;
    // A value outside −32768 to 32767 is refused for this 16-bit field, whereas "enable_key_flags"
    // above is cut to its low bits.
    frame.set("splill_soft", AVBValue::int_(-40000));
    AVBPropertyMap fx;
    fx.set("parameters", AVBValue::list({frame}));
    auto error = errorOf([&] { encodeMap("FXPS", fx); });
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(error->what()).find("splill_soft"), std::string::npos);
}

// Decoding reports the payload's own byte-order word and accepts a wrong outer size. Encoding puts
// back 0x4949, even though the map says 0, and a size computed from the data.
TEST(EffectParameterCodecTest, AVUPRewritesItsConstants) {
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        SCOPED_TRACE(test::orderName(order));
        Fixture f(order);
        f.level(1).raw({0x00, 0x00});
        f.writer().writeUUID("not a uuid");
        f.count32(99).count32(10).raw({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}).end();
        const AVBPropertyMap map = decodeEffectFamily("AVUP", AVBData(f.bytes()), order);
        EXPECT_EQ(*map.find("byte_order"), AVBValue::int_(0));
        EXPECT_EQ(*map.find("uuid"), AVBValue::string("00000000-0000-0000-0000-000000000000", AVBStringForm::macRoman));
        AVBBytes expected = f.bytes();
        expected[2] = expected[3] = 0x49;
        AVBWriter sizes(order);
        sizes.writeUInt32(14);
        // The outer size sits at 2 + 2 + 16 = 20, after the level, byte-order and UUID bytes. It
        // goes through a writer because its bytes depend on the order.
        std::copy(sizes.data().begin(), sizes.data().end(), expected.begin() + 20);
        EXPECT_EQ(toHex(encodeEffectFamily("AVUP", map, order)), toHex(expected));
    }
    // Another case under "uuid" writes zeros.
    AVBPropertyMap map;
    map.set("uuid", AVBValue::int_(1));
    EXPECT_EQ(toHex(encodeMap("AVUP", map)), toHex(hex("02 01 4949 00000000000000000000000000000000 00000004 "
                                                       "00000000 03")));
}

TEST(EffectParameterCodecTest, ASPIBlocksAreWrittenInTheirOrder) {
    const std::size_t baseSize = encodeMap("ASPI", {}).size() - 1;  // everything up to the end byte
    // Cuts out the bytes between the base and the end byte. This works only while the map sets
    // block keys alone: a key that changed the length of the base would shift the cut.
    auto blocksOf = [&](const AVBPropertyMap& map) {
        const AVBBytes bytes = encodeMap("ASPI", map);
        return toHex(AVBBytes(bytes.begin() + static_cast<std::ptrdiff_t>(baseSize), bytes.end() - 1));
    };
    // "mob_id_lo" alone writes no hint block.
    AVBPropertyMap lo;
    lo.set("mob_id_lo", AVBValue::uint(5));
    EXPECT_EQ(blocksOf(lo), "");
    // A low hint without a high hint takes the high word from "mob_id_hi".
    AVBPropertyMap hint;
    hint.set("mob_id_lo_hint", AVBValue::int_(5));
    // Only the low 32 bits are used: 0x100000007 gives 00 00 00 07.
    hint.set("mob_id_hi", AVBValue::uint(0x100000007ull));
    EXPECT_EQ(blocksOf(hint), "01 01 47 00 00 00 05 47 00 00 00 07");
    // An empty preset path writes its count 0 and no 'A' item, and reads back empty.
    AVBPropertyMap preset;
    preset.set("preset_path", AVBValue::data(AVBData()));
    EXPECT_EQ(blocksOf(preset), "01 09 48 00 00 00 00");
    EXPECT_EQ(*decodeBytes("ASPI", encodeMap("ASPI", preset)).find("preset_path"), AVBValue::data(AVBData()));
    // Blocks come out as 1, 8, 2, 3, 4, 5, 6, 9 whatever the file's order.
    AVBPropertyMap all;
    for (const char* key : {"tracks_to_affect", "rendering_mode", "padding_secs", "mob_id_lo_hint"})
        all.set(AVBKey::copy(key), AVBValue::int_(1));
    all.set("mark_in", AVBValue::uint(2));
    all.set("mark_out", AVBValue::uint(3));
    all.set("mob_id_data", AVBValue::data(AVBData(test::mobIDItemBytes(AVBByteOrder::big, 1))));
    const std::string blocks = blocksOf(all);
    std::vector<std::size_t> at;
    for (const char* id : {"01 01 47", "01 08 41", "01 02 4D", "01 03 4D", "01 04 48", "01 05 47", "01 06 47"})
        at.push_back(blocks.find(id));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << blocks;
    // With no preset path in the map, block 9 is left out altogether, unlike the empty path above,
    // which still writes its count.
    EXPECT_EQ(blocks.find("01 09"), std::string::npos);
}

// The full message is compared, so a case has to fail at the intended byte. Class codes must match
// exactly, letter case included, and are checked before the payload: "fxps" fails on its code
// although its bytes are a well-formed FXPS.
TEST(EffectParameterCodecTest, DecodeErrors) {
    const std::vector<test::DecodeErrorCase> cases = {
        {"ASPI block 7", "ASPI",
         [](Fixture& f) {
             effectBase(f);
             f.level(1).count32(0).raw({0x01, 0x07});
         },
         "Unknown ext 0x7 in ASPI"},
        {"ASPI mark_in of type G", "ASPI",
         [](Fixture& f) {
             effectBase(f);
             // The id is right but the type byte is not: 0x47 is 71, where 0x4D, 77, is due.
             f.level(1).count32(0).raw({0x01, 0x02, 0x47});
         },
         "Unexpected tag 71, expected 77"},
        {"ASPI type byte missing", "ASPI",
         [](Fixture& f) {
             effectBase(f);
             f.level(1).count32(0).raw({0x01, 0x04});
         },
         "Unexpected end of data"},
        {"unknown Track Effect block in an EQMB", "EQMB",
         [](Fixture& f) {
             effectBase(f);
             // The base's blocks are still being read at this point, so the error names TKFX and
             // not EQMB.
             f.raw({0x01, 0x01});
         },
         "Unknown ext 0x1 in TKFX"},
        {"negative keyframe count", "FXPS",
         [](Fixture& f) { f.level(0x12).i32("a", 0).i32("b", 0).count32(0x80000000u).i32("c", 0).end(); },
         "Unexpected end of data"},
        {"negative plug-in count", "ASPI",
         [](Fixture& f) {
             effectBase(f);
             // This is −1 as a signed 32-bit number. It must end in an error and not pass for an
             // empty list.
             f.level(1).count32(0xFFFFFFFF).end();
         },
         "Unexpected end of data"},
        {"negative band count", "EQMB",
         [](Fixture& f) {
             effectBase(f);
             f.level(5).count32(0x80000000u).end();
         },
         "Unexpected end of data"},
        {"negative AVUP size", "AVUP",
         [](Fixture& f) {
             f.level(1).raw({0x49, 0x49});
             f.writer().writeUUID("");
             f.count32(0).count32(0xFFFFFFFF).end();
         },
         "Unexpected end of data"},
        {"FXPS version 17", "FXPS", [](Fixture& f) { f.level(0x11); }, "Unexpected tag 17, expected 18"},
        {"lower-case code", "fxps", [](Fixture& f) { fxps(f, 0); }, "Cannot encode class fxps"},
        {"foreign code before any byte", "COMP", [](Fixture& f) { f.raw({0x09}); }, "Cannot encode class COMP"},
    };
    test::expectDecodeErrors(cases, decodeEffectFamily);
    // The encoder holds to the same exact class codes, even for an empty map.
    auto foreign = errorOf([] { encodeMap("eqmb", {}); });
    ASSERT_TRUE(foreign);
    EXPECT_STREQ(foreign->what(), "Cannot encode class eqmb");
}

TEST(EffectParameterCodecTest, HostileBytesFailCleanly) {
    test::expectHostileInputSafe(effectCases(), decodeEffectFamily, encodeEffectFamily);
}

}  // namespace

// The table sits behind a function in the unnamed namespace, which other source files cannot name;
// this definition gives them a way to reach it.
const std::vector<test::CodecCase>& test::effectParameterCodecCases() {
    return effectCases();
}

}  // namespace tovrin::avb
