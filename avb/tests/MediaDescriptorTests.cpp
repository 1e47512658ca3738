/*
 * Tests the media-descriptor codecs at two depths: whole objects through the family's decode and
 * encode functions, and single levels through their own functions. An object is a chain of levels
 * beginning with MDES; most classes add MDFL, picture classes then DIDD, and CDCI, MPGI and JPED a
 * CDCI level as well, before any level of their own. mediaDescriptorCases() lists payloads with
 * their expected maps and feeds the round-trip, damaged-input, fuzz-seed and registry tests. The
 * other tests fix exact bytes, defaults and errors, often by offsets that add up the default sizes
 * of the levels in front.
 */
#include <gtest/gtest.h>

#include "MediaDescriptorFixtures.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/codecs/DIDDescriptorLevel.hpp"
#include "avb/codecs/PictureDescriptorLevels.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using namespace test::media;
using codecs::decodeMediaDescriptorFamily;
using codecs::encodeMediaDescriptorFamily;

constexpr auto kLittle = AVBByteOrder::little;
constexpr auto kBig = AVBByteOrder::big;

AVBPropertyMap decodeMD(std::string_view code, const std::vector<std::uint8_t>& bytes, AVBByteOrder order) {
    return decodeMediaDescriptorFamily(code, AVBData(bytes), order);
}
std::vector<std::uint8_t> encodeMD(std::string_view code, const AVBPropertyMap& map, AVBByteOrder order) {
    return encodeMediaDescriptorFamily(code, map, order);
}

// A class level on the plain MDES and MDFL levels of the given code.
CodecCase onFileDescriptor(std::string name, std::string code, std::function<void(Fixture&)> level) {
    // The level function is captured by value because the returned case is run long after this
    // call has ended.
    return {std::move(name), std::move(code), [level](Fixture& f) {
                mdesLevel(f, false, false);
                mdflLevel(f, false);
                level(f);
            }};
}

// The fixed fields take 70 bytes after 02 01, with peak_of_peaks_offset starting 58 bytes in.
// Tests below depend on both numbers, so a change of layout here must be carried over to them.
void pcmaLevel(Fixture& f, bool blocks) {
    f.level(1).u16("channels", 2).u16("quantization_bits", 24);
    sampleRate(f, 48000, 0);
    f.boolean("locked", true).i16("audio_ref_level", -20).i32("electro_spatial_formulation", 1);
    // 65535 does not fit a signed 16-bit number, so this case shows that dial_norm is read as
    // unsigned.
    f.u16("dial_norm", 65535).i32("coding_format", 3).i32("block_align", 6).u16("sequence_offset", 4);
    f.i32("average_bps", 288000).boolean("has_peak_envelope_data", true).i32("peak_envelope_version", 1);
    f.i32("peak_envelope_format", 2).i32("points_per_peak_value", 3).i32("peak_envelope_block_size", 256);
    // The halves differ, 1 above and 2 below, so swapped 32-bit words would be noticed.
    f.i32("peak_channel_count", 2).i32("peak_frame_count", 900).u64("peak_of_peaks_offset", 0x100000002ull);
    f.i32("peak_envelope_timestamp", -1);
    if (blocks) {
        f.ext(0x01, 0x4D).u64("ebu_timestamp", 0xFFFFFFFFFFFFFFFFull);
        // The ids go from 0x01 to 0x03; the decoder reports 0x02 as unknown in this level.
        f.ext(0x03, 0x4C).string("timecode_framerate", "25");
    }
    f.end();
}

// Without blocks and end byte the level is 36 bytes: 02 02, three four-byte fields, the two-byte
// siting, three more four-byte fields and an eight-byte offset.
void cdciLevel(Fixture& f, bool final, bool blocks) {
    f.level(2).i32("horizontal_subsampling", 2).i32("vertical_subsampling", 2).i32("component_width", 10);
    // One stored field is decoded under two keys, so it is written once by hand and both keys are
    // set beside it.
    f.writer().writeInt16(-2);
    f.set("color_siting", AVBValue::int_(-2)).set("color_sitting", AVBValue::int_(-2));
    f.i32("black_ref_level", 64).i32("white_ref_level", 940).i32("color_range", 897);
    f.u64("frame_index_offset", 0x100000002ull);
    if (blocks) {
        f.ext(0x01, 0x48).i32("alpha_sampled_width", 1920);
        f.ext(0x02, 0x48).i32("ignore_bw", 1);
    }
    if (final) f.end();
}

// The levels that picture classes share, left open so that a class level can follow.
void pictureBase(Fixture& f) {
    mdesLevel(f, false, false);
    mdflLevel(f, false);
    diddLevel(f, false, false);
}

// Each entry has a display name, a class code and a builder. The same class can appear several
// times, with and without its optional blocks. Lower-case "mdes" is listed as a code in its own
// right; the family does not fold case, as the test with "Mdes" shows.
std::vector<CodecCase> mediaDescriptorCases() {
    return {
        {"MDES without blocks", "MDES", [](Fixture& f) { mdesLevel(f, true, false); }},
        {"MDES with every block", "MDES", [](Fixture& f) { mdesLevel(f, true, true); }},
        {"mdes", "mdes", [](Fixture& f) { mdesLevel(f, true, true); }},
        {"MDTP", "MDTP",
         [](Fixture& f) {
             mdesLevel(f, false, true);
             // -3 checks that cframe is read as a signed 16-bit number.
             f.level(2).i16("cframe", -3).end();
         }},
        {"MDFM", "MDFM",
         [](Fixture& f) {
             mdesLevel(f, false, false);
             // The class level is its start byte and version with no fields, followed directly by
             // the end byte.
             f.raw({0x02, 0x01, 0x03});
         }},
        {"MDNG", "MDNG",
         [](Fixture& f) {
             mdesLevel(f, false, false);
             f.raw({0x02, 0x01, 0x03});
         }},
        {"MDFL", "MDFL",
         [](Fixture& f) {
             mdesLevel(f, false, true);
             mdflLevel(f, true);
         }},
        onFileDescriptor("MULD", "MULD",
                         [](Fixture& f) {
                             // The 0 among the references must stay in the list, so that the
                             // entries after it keep their positions.
                             f.level(1).refs("descriptors", {3, 0, 5}).end();
                         }),
        onFileDescriptor("MULD empty", "MULD", [](Fixture& f) { f.level(1).refs("descriptors", {}).end(); }),
        onFileDescriptor("WAVE", "WAVE",
                         [](Fixture& f) {
                             f.level(1);
                             ascii(f, "RIFF");
                             // The size is little-endian even in a big-endian file, so it bypasses
                             // count32(), which follows the file's order.
                             f.writer().writeUInt32LE(5);
                             f.data("summary", {'f', 'm', 't', ' ', 0}).end();
                         }),
        onFileDescriptor("WAVD", "WAVD",
                         [](Fixture& f) {
                             f.level(1);
                             ascii(f, "RIFF");
                             f.writer().writeUInt32LE(0);
                             f.data("summary", {}).end();
                         }),
        onFileDescriptor("AIFC", "AIFC",
                         [](Fixture& f) {
                             f.level(1);
                             ascii(f, "FORM");
                             // Here the size is big-endian in both file orders, the reverse of the
                             // WAVE level.
                             f.writer().writeUInt32BE(3);
                             f.data("summary", {'C', 'O', 'M'}).ext(0x01, 0x47).i32("data_pos", -77).end();
                         }),
        onFileDescriptor("PCMA", "PCMA", [](Fixture& f) { pcmaLevel(f, true); }),
        onFileDescriptor("PCMA without blocks", "PCMA", [](Fixture& f) { pcmaLevel(f, false); }),
        onFileDescriptor("PCMA null frame rate", "PCMA",
                         [](Fixture& f) {
                             f.level(1).u16("channels", 1).u16("quantization_bits", 16);
                             // 441 with exponent 2 is 44100. A nonzero exponent checks that the
                             // two parts are kept as stored instead of being worked out again from
                             // the double.
                             sampleRate(f, 441, 2);
                             f.boolean("locked", false).i16("audio_ref_level", 0).i32("electro_spatial_formulation", 0);
                             f.u16("dial_norm", 0).i32("coding_format", 0).i32("block_align", 0);
                             f.u16("sequence_offset", 0).i32("average_bps", 0).boolean("has_peak_envelope_data", false);
                             for (const char* key :
                                  {"peak_envelope_version", "peak_envelope_format", "points_per_peak_value",
                                   "peak_envelope_block_size", "peak_channel_count", "peak_frame_count"})
                                 f.i32(key, 0);
                             f.u64("peak_of_peaks_offset", 0).i32("peak_envelope_timestamp", 0);
                             // Block 0x03 appears without block 0x01, so neither depends on the
                             // other.
                             f.ext(0x03, 0x4C).string("timecode_framerate", "").end();
                         }),
        onFileDescriptor("MPGA", "MPGA",
                         [](Fixture& f) {
                             f.level(1).u16("channels", 6).u16("quantization_bits", 0);
                             sampleRate(f, 44100, 0);
                             f.boolean("locked", false).i16("audio_ref_level", 7).i32("electro_spatial_formulation", 2);
                             f.u16("dial_norm", 31).i32("coding_format", 5).i32("bit_rate", 384000);
                             f.ext(0x01, 0x4D).u64("sub_frame_alignment", 1152);
                             // The value is 2^63, one above the largest signed 64-bit number, so
                             // it must be held as unsigned.
                             f.ext(0x02, 0x4D).u64("origin", 0x8000000000000000ull).end();
                         }),
        {"DIDD", "DIDD",
         [](Fixture& f) {
             mdesLevel(f, false, false);
             mdflLevel(f, false);
             diddLevel(f, true, false);
         }},
        {"DIDD with every block", "DIDD",
         [](Fixture& f) {
             mdesLevel(f, false, true);
             mdflLevel(f, false);
             diddLevel(f, true, true);
         }},
        {"CDCI", "CDCI",
         [](Fixture& f) {
             mdesLevel(f, false, false);
             mdflLevel(f, false);
             diddLevel(f, false, true);
             cdciLevel(f, true, true);
         }},
        {"MPGI", "MPGI",
         [](Fixture& f) {
             pictureBase(f);
             // The CDCI level stays open because the MPEG level follows, and its optional blocks
             // come before that next 02.
             cdciLevel(f, false, true);
             // 255 checks that these one-byte fields are read as unsigned.
             f.level(1).byte("mpeg_version", 2).byte("profile", 0x48).byte("gop_structure", 3).byte("stream_type", 255);
             f.boolean("random_access", true).boolean("leading_discard", false).boolean("trailing_discard", true);
             f.u16("min_gop_length", 1).u16("max_gop_length", 65535);
             bytes32(f, "sequence_hdr", {0x00, 0x00, 0x01, 0xB3});
             f.end();
         }},
        {"JPED", "JPED",
         [](Fixture& f) {
             pictureBase(f);
             cdciLevel(f, false, false);
             f.level(1).i32("jpeg_table_id", 75).u64("jpeg_frame_index_offset", 1);
             bytes32(f, "quantization_tables", {1, 2, 3});
             f.ext(0x01, 0x47).i32("image_start_align", 4096).end();
         }},
        {"RGBA", "RGBA",
         [](Fixture& f) {
             pictureBase(f);
             // The codes and the sizes are stored as two separate runs, each with its own count,
             // and not as pairs.
             f.level(1).count32(3).raw({'R', 'G', 'B'}).count32(3).raw({8, 8, 16});
             // The decoder joins the runs by position into one row per component.
             f.set("pixel_layout", rows({mapOf({{"code", AVBValue::int_('R')}, {"size", AVBValue::int_(8)}}),
                                         mapOf({{"code", AVBValue::int_('G')}, {"size", AVBValue::int_(8)}}),
                                         mapOf({{"code", AVBValue::int_('B')}, {"size", AVBValue::int_(16)}})}));
             // Three u32 values that get no key in the map. The encoder writes zeros there, so
             // zeros are needed for the round trip.
             f.count32(0).count32(0).count32(0);
             f.ext(0x01, 0x4D).u64("frame_index_offset", 0x100000002ull);
             // Block 0x02 holds four items, each with its own tag: a flag and a value for the
             // minimum, then the same for the maximum.
             f.ext(0x02, 0x42).boolean("has_comp_min_ref", true).raw({0x48}).i32("comp_min_ref", 16);
             f.raw({0x42}).boolean("has_comp_max_ref", false).raw({0x48}).i32("comp_max_ref", 235);
             f.ext(0x03, 0x48).i32("alpha_min_ref", 0).raw({0x48}).i32("alpha_max_ref", 255).end();
         }},
        {"RGBA without layout", "RGBA",
         [](Fixture& f) {
             pictureBase(f);
             // Two zero counts still give a "pixel_layout" key, holding an empty list.
             f.level(1).count32(0).count32(0).set("pixel_layout", rows({}));
             f.count32(0).count32(0).count32(0).end();
         }},
        onFileDescriptor("DATD", "DATD",
                         [](Fixture& f) {
                             f.level(1).boolean("is_offset_to_frame_indexes_valid", true);
                             f.u64("offset_to_frame_indexes", 0xFEDCBA9876543210ull).i32("first_frame_offset", 8);
                             // There is no end() here on purpose: a DATD stops after its last
                             // field without an end byte.
                             f.i32("min_sample_size", 1).i32("max_sample_size", 2);
                         }),
        onFileDescriptor("ANCD", "ANCD",
                         [](Fixture& f) {
                             f.level(1).boolean("is_offset_to_frame_indexes_valid", false);
                             f.u64("offset_to_frame_indexes", 0).i32("first_frame_offset", 0);
                             f.i32("min_sample_size", 0).i32("max_sample_size", 0);
                             // An ANCD adds its own level behind the same data fields, and that
                             // level does write the end byte.
                             f.level(1).i32("manifest_element_count", 12).end();
                         }),
    };
}

TEST(MediaDescriptorTest, EveryClassDecodesAndReEncodesInBothOrders) {
    expectRoundTrips(mediaDescriptorCases(), decodeMediaDescriptorFamily, encodeMediaDescriptorFamily);
}

TEST(MediaDescriptorTest, PrefixesAndChangedBytesFailWithTheToolkitsError) {
    expectHostileInputSafe(mediaDescriptorCases(), decodeMediaDescriptorFamily, encodeMediaDescriptorFamily);
}

TOVRIN_FUZZ_SEEDS(avb_bin, media_descriptors) {
    // The seeds come from the same table, so a class added there gets into the fuzz corpus too.
    return seedBins("media_descriptors", mediaDescriptorCases());
}

TEST(MediaDescriptorTest, EveryCodeIsRoutedByTheRegistry) {
    expectRoutedByRegistry(mediaDescriptorCases(), kBig);
}

// The class code is checked only after the MDES level has been read. That order decides which of
// two errors a caller sees when both the code and the payload are wrong.
TEST(MediaDescriptorTest, CodesOutsideTheFamilyFailAfterTheMDESLevel) {
    Fixture f(kBig);
    mdesLevel(f, true, false);
    EXPECT_EQ(decodeError(decodeMediaDescriptorFamily, "Mdes", f.bytes(), kBig), AVBError::cannotEncode("Mdes"));
    // The encoder refuses a wrong code as well. Letter case counts in the last place too.
    EXPECT_EQ(failureOf([&] { encodeMD("MDEs", {}, kBig); }), AVBError::cannotEncode("MDEs"));
    // A payload whose MDES level does not read reports that level first.
    EXPECT_EQ(decodeError(decodeMediaDescriptorFamily, "Mdes", hex("02 04"), kBig), AVBError::unexpectedTag(4, 3));
}

// A plain MDES reads its end byte along with its fields; a level whose bytes
// start wrongly, or a level that another follows, fails where reading it byte
// by byte would.
TEST(MediaDescriptorTest, MDESLevelFailsAtItsFirstWrongByte) {
    // Each payload is the 12-byte MDES level, with its fields all zero, and in most rows one byte
    // more. A final 01 opens a block whose id is missing, hence truncated, while a final 02 is a
    // wrong byte where 03 is due. In the MDFL row the 03 comes where the next level's 02 must be.
    const struct {
        const char* name;
        const char* code;
        const char* bytes;
        AVBError expected;
    } cases[] = {
        {"version before an end byte", "MDES", "02 04 00 00 00 00 00 00 00 00 00 00 03", AVBError::unexpectedTag(4, 3)},
        {"start byte before an end byte", "MDES", "03 03 00 00 00 00 00 00 00 00 00 00 03",
         AVBError::unexpectedTag(3, 2)},
        {"block marker instead of the end byte", "MDES", "02 03 00 00 00 00 00 00 00 00 00 00 01",
         AVBError::truncated()},
        {"level byte instead of the end byte", "MDES", "02 03 00 00 00 00 00 00 00 00 00 00 02",
         AVBError::unexpectedTag(2, 3)},
        {"no end byte", "MDES", "02 03 00 00 00 00 00 00 00 00 00 00", AVBError::truncated()},
        {"end byte where the MDFL level starts", "MDFL", "02 03 00 00 00 00 00 00 00 00 00 00 03",
         AVBError::unexpectedTag(3, 2)},
    };
    // The same hex serves both orders because every multi-byte field in it is zero.
    for (auto order : {kLittle, kBig}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " (" + orderName(order) + ")");
            EXPECT_EQ(decodeError(decodeMediaDescriptorFamily, c.code, hex(c.bytes), order), c.expected);
        }
    }
}

// An unknown block id is reported with the code of the level it was found in, which may differ
// from the object's class: id 4 in the MDES level of a PCMA names MDES. Levels that take no blocks
// treat the 01 as a wrong byte where the end byte 03 is due.
TEST(MediaDescriptorTest, ExtensionIdsAreReportedWithTheirLevelsCode) {
    struct Case {
        const char* name;
        const char* code;
        std::function<void(Fixture&)> build;
        AVBError expected;
    };
    const std::vector<Case> cases = {
        {"MDES level of a PCMA", "PCMA",
         [](Fixture& f) {
             // Ten zero bytes for the MDES fields, then the marker 1 and the unknown id 4.
             f.level(3).raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4});
         },
         AVBError::unknownExtTag(4, "MDES")},
        {"AIFC", "AIFC",
         [](Fixture& f) {
             mdflLevel(f, false);
             f.level(1);
             ascii(f, "FORM");
             f.count32(0).raw({0x01, 0x02});
         },
         AVBError::unknownExtTag(2, "AIFC")},
        {"PCMA", "PCMA",
         [](Fixture& f) {
             mdflLevel(f, false);
             f.level(1);
             // 70 zero bytes stand for the fixed PCMA fields. With any other number the marker
             // would not be read as one.
             f.writer().writeData(std::vector<std::uint8_t>(70, 0));
             f.raw({0x01, 0x02});
         },
         AVBError::unknownExtTag(2, "PCMA")},
        {"MPGA", "MPGA",
         [](Fixture& f) {
             mdflLevel(f, false);
             f.level(1);
             // The fixed MPGA fields take 27 bytes: 23 up to and including coding_format, then
             // four for the bit rate.
             f.writer().writeData(std::vector<std::uint8_t>(27, 0));
             f.raw({0x01, 0x03});
         },
         AVBError::unknownExtTag(3, "MPGA")},
        {"DIDD level of a CDCI", "CDCI",
         [](Fixture& f) {
             mdflLevel(f, false);
             diddLevel(f, false, false);
             f.raw({0x01, 0x07});
         },
         AVBError::unknownExtTag(7, "DIDD")},
        {"CDCI level of a JPED", "JPED",
         [](Fixture& f) {
             mdflLevel(f, false);
             diddLevel(f, false, false);
             cdciLevel(f, false, false);
             f.raw({0x01, 0x03});
         },
         AVBError::unknownExtTag(3, "CDCI")},
        {"JPED", "JPED",
         [](Fixture& f) {
             mdflLevel(f, false);
             diddLevel(f, false, false);
             cdciLevel(f, false, false);
             // Only the field widths matter here. The keys go into the fixture's own map, which
             // this test does not look at.
             f.level(1).i32("id", 0).u64("offset", 0).count32(0).raw({0x01, 0x02});
         },
         AVBError::unknownExtTag(2, "JPED")},
        {"RGBA", "RGBA",
         [](Fixture& f) {
             mdflLevel(f, false);
             diddLevel(f, false, false);
             // Five zero words: the two run counts of the pixel layout and the three u32 values
             // after them.
             f.level(1).count32(0).count32(0).count32(0).count32(0).count32(0).raw({0x01, 0x04});
         },
         AVBError::unknownExtTag(4, "RGBA")},
        {"no blocks in MDFL", "MDFL",
         [](Fixture& f) {
             mdflLevel(f, false);
             f.raw({0x01, 0x01});
         },
         AVBError::unexpectedTag(1, 3)},
        {"no blocks in WAVE", "WAVE",
         [](Fixture& f) {
             mdflLevel(f, false);
             f.level(1);
             ascii(f, "RIFF");
             f.writer().writeUInt32LE(0);
             f.raw({0x01, 0x01});
         },
         AVBError::unexpectedTag(1, 3)},
        {"no marker after sequence_hdr", "MPGI",
         [](Fixture& f) {
             mdflLevel(f, false);
             diddLevel(f, false, false);
             cdciLevel(f, false, false);
             // Eleven zero bytes cover the four byte fields, three booleans and two 16-bit
             // lengths, and the zero count after them is an empty sequence header.
             f.level(1).raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).count32(0).raw({0x01, 0x01});
         },
         AVBError::unexpectedTag(1, 3)},
        {"MDTP version", "MDTP", [](Fixture& f) { f.level(1); }, AVBError::unexpectedTag(1, 2)},
    };
    for (const auto& c : cases) {
        for (auto order : {kLittle, kBig}) {
            SCOPED_TRACE(std::string(c.name) + " (" + orderName(order) + ")");
            Fixture f(order);
            // The case name steers the set-up: a name starting with "MDES" means that the case
            // writes its own MDES level. For other names the level is put in front here, so take
            // care when renaming or adding rows.
            if (std::string_view(c.name).starts_with("MDES")) {
                c.build(f);
            } else {
                mdesLevel(f, false, false);
                c.build(f);
            }
            EXPECT_EQ(decodeError(decodeMediaDescriptorFamily, c.code, f.bytes(), order), c.expected)
                << toHex(f.bytes());
        }
    }
}

// Lengths, counts and markers that promise more than the payload holds must all end in the
// truncated error, for both byte orders.
TEST(MediaDescriptorTest, MalformedBytesAreTruncated) {
    // A complete MDES level with zero fields and no end byte, so that an extension block can come
    // next.
    auto mdesFields = [](Fixture& f) { f.level(3).raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); };
    auto fileBase = [](Fixture& f) {
        mdesLevel(f, false, false);
        mdflLevel(f, false);
    };
    struct Case {
        const char* name;
        const char* code;
        std::function<void(Fixture&)> build;
    };
    const std::vector<Case> cases = {
        {"UUID item of 15 bytes", "MDES",
         [&](Fixture& f) {
             mdesFields(f);
             f.ext(0x01, 0x41).count32(15);
             // Sixteen bytes do follow, so the error is due to the stated length of 15 and not to
             // a lack of data.
             f.writer().writeData(std::vector<std::uint8_t>(16, 0));
             f.end();
         }},
        {"negative name length", "MDES",
         [&](Fixture& f) {
             mdesFields(f);
             // Read as a signed number this length is -1.
             f.ext(0x02, 0x41).count32(0xFFFFFFFF).end();
         }},
        {"name longer than the payload", "MDES",
         [&](Fixture& f) {
             mdesFields(f);
             // The largest positive signed length, which gets past a test for negative values and
             // must fail against the bytes that are left.
             f.ext(0x02, 0x41).count32(0x7FFFFFFF).end();
         }},
        {"extension marker at the end", "MDES",
         [&](Fixture& f) {
             mdesFields(f);
             // The payload stops right after the marker, where the block id should be.
             f.raw({0x01});
         }},
        {"MULD count beyond the payload", "MULD",
         [&](Fixture& f) {
             fileBase(f);
             // Promises 4294967295 references and supplies one.
             f.level(1).count32(0xFFFFFFFF).count32(1).end();
         }},
        {"summary beyond the payload", "WAVE",
         [&](Fixture& f) {
             fileBase(f);
             f.level(1);
             ascii(f, "RIFF");
             // So close to the top of the 32-bit range that adding it to an offset in 32 bits
             // would wrap around to a small number.
             f.writer().writeUInt32LE(0xFFFFFFF0u);
             f.end();
         }},
        {"JPEG tables beyond the payload", "JPED",
         [&](Fixture& f) {
             fileBase(f);
             diddLevel(f, false, false);
             cdciLevel(f, false, false);
             // The id, the offset and the table length of the JPED level. The length is far beyond
             // the single end byte that follows.
             f.level(1).i32("id", 0).u64("offset", 0).count32(0x7FFFFFFF).end();
         }},
    };
    for (auto order : {kLittle, kBig}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " (" + orderName(order) + ")");
            Fixture f(order);
            c.build(f);
            EXPECT_EQ(decodeError(decodeMediaDescriptorFamily, c.code, f.bytes(), order), AVBError::truncated());
        }
    }
}

// The WAVE and AIFC sizes copy their chunk formats' byte order, whatever the file's.
TEST(MediaDescriptorTest, SummarySizesKeepTheirOwnByteOrder) {
    const std::vector<std::uint8_t> summary = hex("00 01 02 03 04 05 06 07 08 09");
    // The map has no entry for the magic or the size; the encoder supplies the first and counts
    // the second.
    const AVBPropertyMap map = mapOf({{"summary", AVBValue::data(AVBData(summary))}});
    for (auto order : {kLittle, kBig}) {
        SCOPED_TRACE(orderName(order));
        AVBWriter w(order);
        AVBFieldWriter out(w, map, "WAVE");
        // The level function is called directly, so the output starts at the class level with no
        // MDES or MDFL in front.
        codecs::encodeWAVELevel(out);
        // Ten bytes give the size 0A 00 00 00 after RIFF in both file orders. The AIFC output
        // below has 00 00 00 0A after FORM.
        EXPECT_EQ(toHex(w.take()), "02 01 52 49 46 46 0A 00 00 00 00 01 02 03 04 05 06 07 08 09 03");
        AVBWriter a(order);
        AVBFieldWriter aifc(a, map, "AIFC");
        codecs::encodeAIFCLevel(aifc);
        EXPECT_EQ(toHex(a.take()), "02 01 46 4F 52 4D 00 00 00 0A 00 01 02 03 04 05 06 07 08 09 03");

        const auto wave = hex("02 01 52 49 46 46 0A 00 00 00 00 01 02 03 04 05 06 07 08 09 03");
        AVBReader r(AVBData(wave), order);
        AVBFields decoded;
        codecs::decodeWAVELevel(r, decoded);
        EXPECT_EQ(decoded.take(), map);
        // The level decoder also consumes the end byte, so nothing may be left.
        EXPECT_TRUE(r.atEnd());
    }
    AVBFields decoded;
    // The fourth magic byte is 58 instead of 46. A wrong magic is reported as truncated, not as an
    // unexpected tag.
    const auto wrongMagic = hex("02 01 52 49 46 58 00 00 00 00 03");
    AVBReader r(AVBData(wrongMagic), kBig);
    EXPECT_EQ(failureOf([&] { codecs::decodeWAVELevel(r, decoded); }), AVBError::truncated());
    // The size FF FF FF FF reads the same in either order, and one byte follows it.
    const auto hugeSize = hex("02 01 46 4F 52 4D FF FF FF FF 03");
    AVBReader h(AVBData(hugeSize), kLittle);
    EXPECT_EQ(failureOf([&] { codecs::decodeAIFCLevel(h, decoded); }), AVBError::truncated());
}

TEST(MediaDescriptorTest, NameTextIgnoresTheMarkForItsByteOrder) {
    struct Case {
        const char* bytes;
        AVBByteOrder order;
        std::optional<std::string> text;
    };
    // A leading mark is dropped but does not change how the text is read. FF FE 41 00 in a
    // big-endian file gives 41 00 as one unit, U+4100. No text at all is returned for an odd byte
    // count or an unpaired surrogate, while the last row joins D83D and DE00 into U+1F600.
    const std::vector<Case> cases = {
        {"FF FE 41 00", kLittle, "A"},
        {"FF FE 41 00", kBig, "\xE4\x84\x80"},  // U+4100: the mark does not choose the order
        {"FE FF 00 41", kBig, "A"},
        {"", kLittle, ""},
        {"FF FE", kBig, ""},
        {"41 00 42", kLittle, std::nullopt},  // odd byte count
        {"00 DC", kLittle, std::nullopt},     // unpaired surrogate
        {"3D D8 00 DE", kLittle, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes) + " " + orderName(c.order));
        EXPECT_EQ(codecs::decodeWcharString(hex(c.bytes), c.order), c.text);
    }

    // Decoded through the level, the bytes are kept as read, mark included.
    Fixture f(kLittle);
    f.level(3).raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ext(0x02, 0x41).count32(4).raw({0xFF, 0xFE, 0x41, 0x00});
    // The later block replaces the earlier one completely. Its single byte is no UTF-16 text, so
    // "wchar" holds 41 and the "A" from the first block must not linger under "wchar_string".
    f.ext(0x02, 0x41).count32(1).raw({0x41}).end();  // a repeated block that does not decode
    const auto map = decodeMD("MDES", f.bytes(), kLittle);
    EXPECT_EQ(*map.find("wchar"), AVBValue::data(AVBData(hex("41"))));
    EXPECT_FALSE(map.contains("wchar_string"));

    // The same first block on its own, to show that the text is there when no second block removes
    // it.
    AVBPropertyMap once =
        decodeMD("MDES", hex("02 03 00 00000000 00 00000000 01 02 41 04000000 FF FE 41 00 03"), kLittle);
    EXPECT_EQ(*once.find("wchar_string"), AVBValue::string("A"));
    // The kept bytes are written back, so the mark survives although the decoded text does not
    // contain it.
    EXPECT_EQ(toHex(encodeMD("MDES", once, kLittle)),
              "02 03 00 00 00 00 00 00 00 00 00 00 01 02 41 04 00 00 00 FF FE 41 00 03");
}

// With no usable bytes under "wchar", the block is made from the text: UTF-16 in the file's order,
// without a byte-order mark.
TEST(MediaDescriptorTest, NameTextIsWrittenInTheFilesOrderWhenTheBytesAreGone) {
    AVBPropertyMap map = mapOf({{"wchar_string", AVBValue::string("AB")}});
    // Two letters take two bytes each, hence the length 4.
    EXPECT_EQ(toHex(encodeMD("MDES", map, kBig)),
              "02 03 00 00 00 00 00 00 00 00 00 00 01 02 41 00 00 00 04 00 41 00 42 03");
    EXPECT_EQ(toHex(encodeMD("MDES", map, kLittle)),
              "02 03 00 00 00 00 00 00 00 00 00 00 01 02 41 04 00 00 00 41 00 42 00 03");
    map.set("wchar", AVBValue::int_(3));  // present but not bytes: the text is written
    EXPECT_EQ(toHex(encodeMD("MDES", map, kBig)),
              "02 03 00 00 00 00 00 00 00 00 00 00 01 02 41 00 00 00 04 00 41 00 42 03");
    // An invalid UTF-8 text has no UTF-16 form: the block holds no bytes.
    map = mapOf({{"wchar_string", AVBValue::string("\xFF")}});
    EXPECT_EQ(toHex(encodeMD("MDES", map, kBig)), "02 03 00 00 00 00 00 00 00 00 00 00 01 02 41 00 00 00 00 03");
    // A UUID text that is not a UUID writes zeros.
    map = mapOf({{"uuid", AVBValue::int_(7)}});
    // The length stays 16 and zeros fill the item. A block of another length could not be read
    // back.
    EXPECT_EQ(toHex(encodeMD("MDES", map, kBig)),
              "02 03 00 00 00 00 00 00 00 00 00 00 01 01 41 00 00 00 10 "
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03");
}

// A rate is stored as a mantissa and a power of ten. The encoder takes the raw parts when the map
// has them, otherwise derives them from the double, and otherwise uses a default, so editing only
// the double has no effect while the raw parts are still present.
TEST(MediaDescriptorTest, RatesFollowTheirRawPartsThenTheDoubleThenTheDefault) {
    struct Case {
        const char* name;
        const char* code;
        AVBPropertyMap map;
        const char* rateBytes;  // big-endian mantissa and exponent
    };
    // 2997 is 0B B5, and the exponent -2 is FF FE. 12.5 turns into 125 with exponent -1, written
    // as 7D and FF FF. The default is 25 with exponent 0. An exponent of 40000 is brought down to
    // 32767, 7F FF, instead of being refused.
    const std::vector<Case> cases = {
        {"raw parts win", "MDFL",
         mapOf({{"edit_rate_mantissa", AVBValue::int_(2997)},
                {"edit_rate_exp10", AVBValue::int_(-2)},
                {"edit_rate", AVBValue::double_(25.0)}}),
         "00 00 0B B5 FF FE"},
        {"edited double", "MDFL", mapOf({{"edit_rate", AVBValue::double_(12.5)}}), "00 00 00 7D FF FF"},
        {"default edit rate", "MDFL", {}, "00 00 00 19 00 00"},
        {"clamped exponent", "MDFL",
         mapOf({{"edit_rate_mantissa", AVBValue::int_(1)}, {"edit_rate_exp10", AVBValue::int_(40000)}}),
         "00 00 00 01 7F FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = encodeMD(c.code, c.map, kBig);
        // MDES level (12 bytes), then 02 03 and the rate.
        EXPECT_EQ(toHex(std::span(bytes).subspan(14, 6)), toHex(hex(c.rateBytes)));
    }
    // The whole default object: 12 bytes of MDES, 18 of MDFL and the end byte. The rate is its
    // only nonzero field.
    EXPECT_EQ(toHex(encodeMD("MDFL", {}, kBig)),
              "02 03 00 00 00 00 00 00 00 00 00 00 02 03 00 00 00 19 00 00 00 00 00 00 00 00 00 00 00 00 03");

    // Both audio classes begin with the same fields, so one offset serves for the two.
    for (const char* code : {"PCMA", "MPGA"}) {
        SCOPED_TRACE(code);
        // With no rate in the map the default is 48000, which is BB 80, with exponent 0.
        const auto empty = encodeMD(code, {}, kBig);
        // MDES (12), MDFL (18), 02 01, two u16, then the sample rate.
        EXPECT_EQ(toHex(std::span(empty).subspan(36, 6)), "00 00 BB 80 00 00");
        const auto clamped = encodeMD(
            code, mapOf({{"sample_rate_mantissa", AVBValue::int_(5)}, {"sample_rate_exp10", AVBValue::int_(40000)}}),
            kBig);
        EXPECT_EQ(toHex(std::span(clamped).subspan(36, 6)), "00 00 00 05 7F FF");
    }
    // NaN has no mantissa and exponent, so it is refused and does not fall back to the default
    // rate.
    EXPECT_EQ(failureOf([] {
                  encodeMD("MDFL", mapOf({{"edit_rate", AVBValue::double_(NAN)}}), kBig);
              })->errorCase(),
              AVBError::Case::invalidPropertyValue);
}

// Two rules apply side by side. The unsigned fields tried here keep their low bits, whereas the
// signed 16-bit fields raise an error for a value they cannot hold.
TEST(MediaDescriptorTest, NumbersAreWrittenFromTheirLowBitsOrRefusedOutOfRange) {
    const auto decoded =
        decodeMD("MDFL", hex("02 03 00 00000000 00 00000000 02 03 00000019 0000 FFFFFFFF FFFF 00000000 03"), kBig);
    // FFFF is read as the signed number -1 and is written back as FFFF below.
    EXPECT_EQ(*decoded.find("is_omfi"), AVBValue::int_(-1));
    EXPECT_EQ(*decoded.find("length"), AVBValue::int_(-1));
    EXPECT_EQ(toHex(encodeMD("MDFL", decoded, kBig)),
              "02 03 00 00 00 00 00 00 00 00 00 00 02 03 00 00 00 19 00 00 FF FF FF FF FF FF 00 00 00 00 03");

    // 65537 is 0x10001 and leaves 1 in 16 bits; 258 is 0x102 and leaves 2 in one byte.
    const auto pcma =
        encodeMD("PCMA", mapOf({{"channels", AVBValue::int_(65537)}, {"mob_kind", AVBValue::int_(258)}}), kBig);
    // Index 2 is the first byte after the MDES level's 02 03.
    EXPECT_EQ(pcma[2], 2);                                      // mob_kind's low byte
    // Offset 32 follows the 12 bytes of MDES, the 18 of MDFL and the PCMA level's 02 01.
    EXPECT_EQ(toHex(std::span(pcma).subspan(32, 2)), "00 01");  // channels' low 16 bits

    for (const auto& [classCode, field] : std::vector<std::pair<const char*, const char*>>{
             {"MDFL", "is_omfi"}, {"MDTP", "cframe"}, {"PCMA", "audio_ref_level"}, {"MPGA", "audio_ref_level"}}) {
        // Copies for the lambda below: Clang 14 cannot capture structured bindings.
        const char* code = classCode;
        const char* key = field;
        SCOPED_TRACE(key);
        // 40000 is above 32767, the largest value of a signed 16-bit field.
        const auto error = failureOf([&] { encodeMD(code, mapOf({{key, AVBValue::int_(40000)}}), kBig); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), AVBError::Case::invalidPropertyValue);
        // The message has to contain both the key and the class code, so that a user can find the
        // property at fault.
        EXPECT_NE(error->text().find(key), std::string::npos) << error->text();
        EXPECT_NE(error->text().find(code), std::string::npos) << error->text();
    }
}

TEST(MediaDescriptorTest, SixtyFourBitFieldsFollowTheFilesByteOrder) {
    const AVBPropertyMap map = mapOf({{"peak_of_peaks_offset", AVBValue::uint(0x100000002ull)}});
    const std::size_t offset = 12 + 18 + 2 + 58;  // MDES, MDFL, 02 01, PCMA fields before the offset
    const auto big = encodeMD("PCMA", map, kBig);
    const auto little = encodeMD("PCMA", map, kLittle);
    // In a big-endian file the high word comes first. In a little-endian file all eight bytes are
    // reversed as one number, not word by word.
    EXPECT_EQ(toHex(std::span(big).subspan(offset, 8)), "00 00 00 01 00 00 00 02");
    EXPECT_EQ(toHex(std::span(little).subspan(offset, 8)), "02 00 00 00 01 00 00 00");
}

// A DATD ends with its last field. The decoder stops there, so an end byte or other bytes behind
// it are ignored, and encoding the decoded map leaves them out.
TEST(MediaDescriptorTest, DataDescriptorsEndWithoutAnEndByte) {
    const auto datd = encodeMD("DATD", {}, kBig);
    // The last 21 bytes are one boolean, an eight-byte offset and three four-byte numbers.
    EXPECT_EQ(datd.size(), 12u + 18u + 2u + 21u);
    // The last field defaults to zero, so a 03 here could only be an end byte.
    EXPECT_NE(datd.back(), 0x03);
    auto withEnd = datd;
    withEnd.push_back(0x03);
    withEnd.push_back(0x99);
    EXPECT_EQ(decodeMD("DATD", withEnd, kBig), decodeMD("DATD", datd, kBig));
    // The two extra bytes are lost on the way through the map, which makes the output equal to the
    // plain default again.
    EXPECT_EQ(encodeMD("DATD", decodeMD("DATD", withEnd, kBig), kBig), datd);
    EXPECT_EQ(encodeMD("ANCD", {}, kBig).back(), 0x03);
}

// DID descriptor level.

TEST(DIDDescriptorTest, AnEmptyMapIsTheEightyTwoByteDefault) {
    const AVBPropertyMap empty;
    for (auto order : {kLittle, kBig}) {
        SCOPED_TRACE(orderName(order));
        AVBWriter w(order);
        AVBFieldWriter out(w, empty, "DIDD");
        // The final flag makes the level write its end byte, which is the last of the 82 bytes.
        codecs::encodeDIDDLevel(out, true);
        const auto bytes = w.take();
        // 02 02, ten zero u32, frame_layout 0, aspect 16:9, an empty line map,
        // alpha, uniformness, image size, next descriptor, "AVHD", two zero u32, 03.
        AVBWriter expected(order);
        // The expected bytes are put together with plain writes, so the check does not lean on the
        // encoder's own field functions.
        expected.writeData(hex("02 02"));
        for (int i = 0; i < 10; ++i) expected.writeUInt32(0);
        expected.writeUInt16(0);
        expected.writeUInt32(16);
        expected.writeUInt32(9);
        expected.writeUInt32(0);
        expected.writeUInt32(0);
        expected.writeUInt8(0);
        expected.writeUInt32(0);
        expected.writeUInt32(0);
        // The four characters are stored as one 32-bit value, so they appear reversed in a
        // little-endian file.
        expected.writeData(hex(order == kBig ? "41 56 48 44" : "44 48 56 41"));
        expected.writeUInt32(0);
        expected.writeUInt32(0);
        expected.writeUInt8(3);
        EXPECT_EQ(bytes.size(), 82u);
        EXPECT_EQ(toHex(bytes), toHex(expected.data()));

        AVBReader r(AVBData(bytes), order);
        AVBFields fields;
        codecs::decodeDIDDLevel(r, fields, true);
        const AVBPropertyMap decoded = fields.take();
        // Ten picture dimensions and eleven other fields. No optional block adds a key.
        EXPECT_EQ(decoded.size(), 21u);
        EXPECT_EQ(*decoded.find("line_map"), rows({}));
        EXPECT_EQ(*decoded.find("compress_method"), AVBValue::string("AVHD"));
        EXPECT_EQ(*decoded.find("aspect_num"), AVBValue::int_(16));
    }
}

// The DIDD level of a big-endian DIDD object, from its first byte.
std::vector<std::uint8_t> diddBytes(const AVBPropertyMap& map) {
    AVBWriter w(kBig);
    AVBFieldWriter out(w, map, "DIDD");
    codecs::encodeDIDDLevel(out, true);
    return w.take();
}

AVBPropertyMap decodeDIDD(const std::vector<std::uint8_t>& bytes) {
    AVBReader r(AVBData(bytes), kBig);
    AVBFields map;
    codecs::decodeDIDDLevel(r, map, true);
    return map.take();
}

// 52 bytes lie before the line map's size: the start byte and version, ten four-byte fields,
// frame_layout and the two aspect numbers.
constexpr std::size_t kLineMapOffset = 2 + 40 + 2 + 8;
// Includes the end byte, so optional blocks begin at offset 81.
constexpr std::size_t kDefaultDIDDBytes = 82;

TEST(DIDDescriptorTest, LineMapSizeReadsWholeValuesOnly) {
    const auto base = diddBytes({});
    struct Case {
        // A byte count as stored in the file, not a number of values.
        std::uint32_t size;
        std::size_t extraBytes;  // bytes inserted after the size
        std::vector<std::int32_t> values;
    };
    // With size 6 the two bytes after the one value begin "alpha_transparency".
    const std::vector<Case> cases = {
        {6, 4, {0x01020304}}, {3, 0, {}}, {0, 0, {}}, {0x80000000u, 0, {}}, {0xFFFFFFFCu, 0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Each payload is spliced together: the default level up to the line map's size, then the
        // size under test, then the rest of the default level. Sizes with the top bit set must
        // give an empty map here, as negative lengths do, and size 3 has no whole value.
        std::vector<std::uint8_t> bytes(base.begin(), base.begin() + kLineMapOffset);
        AVBWriter w(kBig);
        w.writeUInt32(c.size);
        if (c.extraBytes) w.writeUInt32(0x01020304);
        bytes.insert(bytes.end(), w.data().begin(), w.data().end());
        // Skips the four bytes of the default's own size, which the new one replaces.
        bytes.insert(bytes.end(), base.begin() + kLineMapOffset + 4, base.end());
        const auto map = decodeDIDD(bytes);
        std::vector<AVBPropertyMap> expected;
        for (auto v : c.values) expected.push_back(mapOf({{"value", AVBValue::int_(v)}}));
        EXPECT_EQ(*map.find("line_map"), AVBValue::list(expected));
    }
    // A size whose values cannot follow fails before any room is reserved.
    std::vector<std::uint8_t> hostile(base.begin(), base.begin() + kLineMapOffset);
    // 0x7FFFFFFC is the largest signed 32-bit size made of whole values. It promises 536870911 of
    // them and none follows.
    for (auto b : {0x7F, 0xFF, 0xFF, 0xFC}) hostile.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(failureOf([&] { decodeDIDD(hostile); }), AVBError::truncated());

    const auto written = diddBytes(mapOf(
        {{"line_map", rows({mapOf({{"value", AVBValue::int_(1)}}), mapOf({{"value", AVBValue::int_(2)}}), {}})}}));
    // Three rows make 12 bytes, so the size is 0C. The empty third row is written as 0 and is not
    // left out.
    EXPECT_EQ(toHex(std::span(written).subspan(kLineMapOffset, 16)), "00 00 00 0C 00 00 00 01 00 00 00 02 00 00 00 00");
}

// The format has room for exactly four points per box, so the encoder fills up short lists with
// zero points and drops what is beyond the fourth.
TEST(DIDDescriptorTest, BoxesAlwaysHoldFourPoints) {
    const AVBPropertyMap two = mapOf({{"x", AVBValue::int_(1)}, {"y", AVBValue::int_(2)}});
    // One list too short, one too long and one value that is no list at all, to cover the three
    // ways a box can be wrong.
    const AVBPropertyMap map = mapOf({{"valid_box", rows({two, two})},
                                      {"essence_box", rows({two, two, two, two, two})},
                                      {"source_box", AVBValue::int_(3)}});
    const auto bytes = diddBytes(map);
    // The block adds its marker and id and three boxes of 40 bytes.
    ASSERT_EQ(bytes.size(), kDefaultDIDDBytes + 2 + 120);
    // Starts one byte before the default size, because the block takes the place where the end
    // byte stood.
    const auto block = std::span(bytes).subspan(kDefaultDIDDBytes - 1, 2 + 120);
    EXPECT_EQ(toHex(block.subspan(0, 2 + 40)),
              "01 08 47 00 00 00 01 47 00 00 00 02 47 00 00 00 01 47 00 00 00 02 "
              "47 00 00 00 00 47 00 00 00 00 47 00 00 00 00 47 00 00 00 00");
    const auto decoded = decodeDIDD(bytes);
    const AVBPropertyMap origin = mapOf({{"x", AVBValue::int_(0)}, {"y", AVBValue::int_(0)}});
    EXPECT_EQ(*decoded.find("valid_box"), rows({two, two, origin, origin}));
    EXPECT_EQ(*decoded.find("essence_box"), rows({two, two, two, two}));
    // A value that is not a list counts as an empty one and gives four zero points. Since the key
    // is present, the block is still written.
    EXPECT_EQ(*decoded.find("source_box"), rows({origin, origin, origin, origin}));

    // Blocks 0x04, 0x08, 0x09 and 0x0B need all their keys.
    const auto partial = diddBytes(mapOf({{"valid_box", rows({two})},
                                          {"essence_box", rows({two})},
                                          {"client_fill_end", AVBValue::int_(1)},
                                          {"framing_box", rows({})},
                                          {"coding_equations", AVBValue::string("")}}));
    // Each of the four blocks lacks at least one key: source_box, client_fill_start,
    // reformatting_option and color_primaries. So no block is written and the default size
    // remains.
    EXPECT_EQ(partial.size(), kDefaultDIDDBytes);
}

TEST(DIDDescriptorTest, BlockItemsFollowTheirOwnRules) {
    // Values that are out of range or of the wrong kind are put in on purpose. They are written as
    // a cut or neutral value, not refused: 300 keeps its low byte, 300 - 256 = 44.
    const auto bytes = diddBytes(mapOf({{"essence_element_size_kind", AVBValue::int_(300)},
                                        {"transfer_characteristic", AVBValue::string("not a uuid")},
                                        {"essence_compression", AVBValue::int_(1)},
                                        {"next_did_desc", AVBValue::int_(5)},
                                        {"frame_checked_with_mapper", AVBValue::int_(1)}}));
    const auto decoded = decodeDIDD(bytes);
    EXPECT_EQ(*decoded.find("essence_element_size_kind"), AVBValue::int_(44));
    EXPECT_EQ(*decoded.find("transfer_characteristic"), AVBValue::string("00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(*decoded.find("essence_compression"), AVBValue::string("00000000-0000-0000-0000-000000000000"));
    // The plain integer 5 is not a reference, so the null reference 0 is stored.
    EXPECT_EQ(*decoded.find("next_did_desc"), AVBValue::ref(0));
    EXPECT_EQ(*decoded.find("frame_checked_with_mapper"), AVBValue::bool_(false));

    auto withTwo = diddBytes(mapOf({{"frame_checked_with_mapper", AVBValue::bool_(true)}}));
    // The byte before the end byte is the boolean itself. A stored 2 decodes as false, so only 1
    // counts as true.
    withTwo[withTwo.size() - 2] = 2;
    EXPECT_EQ(*decodeDIDD(withTwo).find("frame_checked_with_mapper"), AVBValue::bool_(false));

    // The two signed 16-bit fields checked here do raise an error. 40000 is too large and -40000
    // too small for the range from -32768 to 32767.
    const auto error = failureOf([] { diddBytes(mapOf({{"frame_layout", AVBValue::int_(40000)}})); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), AVBError::Case::invalidPropertyValue);
    EXPECT_EQ(failureOf([] {
                  diddBytes(mapOf({{"frame_index_byte_order", AVBValue::int_(-40000)}}));
              })->errorCase(),
              AVBError::Case::invalidPropertyValue);
}

// Blocks carry ids, so the decoder takes them in any order, but the map does not remember it.
// Encoding therefore sorts a file's blocks by id, and a round trip may change the bytes while the
// map stays the same.
TEST(DIDDescriptorTest, BlocksDecodeInAnyOrderAndEncodeInIdOrder) {
    auto base = diddBytes({});
    // Removes the end byte so that blocks can be appended. What is left fails to decode until a 03
    // is added again.
    base.pop_back();
    auto reordered = base;
    // Block 0x0F with a true boolean, then block 0x01 with FF FE, which is -2, then the end byte.
    for (auto b : {0x01, 0x0F, 0x42, 0x01, 0x01, 0x01, 0x45, 0xFF, 0xFE, 0x03})
        reordered.push_back(static_cast<std::uint8_t>(b));
    const auto map = decodeDIDD(reordered);
    EXPECT_EQ(*map.find("frame_index_byte_order"), AVBValue::int_(-2));
    auto ordered = base;
    for (auto b : {0x01, 0x01, 0x45, 0xFF, 0xFE, 0x01, 0x0F, 0x42, 0x01, 0x03})
        ordered.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(diddBytes(map), ordered);
    // Both arrangements decode to equal maps.
    EXPECT_EQ(decodeDIDD(ordered), map);

    // One id below the known range, the two gaps inside it and one above it.
    for (std::uint8_t id : {0x00, 0x07, 0x0D, 0x10}) {
        auto unknown = base;
        unknown.push_back(0x01);
        unknown.push_back(id);
        EXPECT_EQ(failureOf([&] { decodeDIDD(unknown); }), AVBError::unknownExtTag(id, "DIDD"));
    }
    auto wrongItem = base;
    // The x of the first point is complete, and the tag before its y is 48 instead of 47. Tags are
    // checked for each coordinate, not once per block.
    for (auto b : {0x01, 0x08, 0x47, 0, 0, 0, 0, 0x48}) wrongItem.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(failureOf([&] { decodeDIDD(wrongItem); }), AVBError::unexpectedTag(0x48, 0x47));
    auto cutBox = base;
    // The first coordinate has two of its four bytes.
    for (auto b : {0x01, 0x08, 0x47, 0, 0}) cutBox.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(failureOf([&] { decodeDIDD(cutBox); }), AVBError::truncated());
    // With the final flag on, the end byte must follow the blocks.
    EXPECT_EQ(failureOf([&] { decodeDIDD(base); }), AVBError::truncated());
    // A 02 would open another level, but the final flag allows only the end byte at this point.
    base.push_back(0x02);
    EXPECT_EQ(failureOf([&] { decodeDIDD(base); }), AVBError::unexpectedTag(2, 3));
}

// Picture descriptor levels.

std::vector<std::uint8_t> encodeLevel(void (*encode)(AVBFieldWriter&, bool), const AVBPropertyMap& map, bool final,
                                      AVBByteOrder order = kBig) {
    AVBWriter w(order);
    // The class code is fixed to CDCI, so errors from a level encoded here carry that name,
    // whichever encoder is passed in.
    AVBFieldWriter out(w, map, "CDCI");
    encode(out, final);
    return w.take();
}

// The level stores one siting value and the map offers two spellings of its key. The encoder takes
// "color_siting" if it holds an integer, then "color_sitting", then the default 4.
TEST(PictureDescriptorTest, ColourSitingIsOneFieldUnderTwoKeys) {
    struct Case {
        const char* name;
        AVBPropertyMap map;
        const char* siting;
    };
    // In the second row "color_siting" is a string, so it is passed over as if absent. With both
    // integers present, 3 wins over 5.
    const std::vector<Case> cases = {
        {"neither", {}, "00 04"},
        {"misspelt key alone", mapOf({{"color_siting", AVBValue::string("x")}, {"color_sitting", AVBValue::int_(5)}}),
         "00 05"},
        {"both", mapOf({{"color_siting", AVBValue::int_(3)}, {"color_sitting", AVBValue::int_(5)}}), "00 03"},
        {"negative", mapOf({{"color_siting", AVBValue::int_(-2)}}), "FF FE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = encodeLevel(codecs::encodeCDCILevel, c.map, true);
        // Offset 14 lies behind 02 02 and three four-byte fields.
        EXPECT_EQ(toHex(std::span(bytes).subspan(14, 2)), c.siting);
    }
    // A value out of range under the first key is an error, although the second key holds a valid
    // one. Only a wrong kind of value leads on to the second key.
    const auto error = failureOf([] {
        encodeLevel(codecs::encodeCDCILevel,
                    mapOf({{"color_siting", AVBValue::int_(40000)}, {"color_sitting", AVBValue::int_(1)}}), true);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), AVBError::Case::invalidPropertyValue);

    // The defaults in order: subsampling 2 and 1, component width 8, siting 4, black level 16,
    // white level 235, range 255 and a zero offset, then the end byte.
    EXPECT_EQ(toHex(encodeLevel(codecs::encodeCDCILevel, {}, true)),
              "02 02 00 00 00 02 00 00 00 01 00 00 00 08 00 04 00 00 00 10 00 00 00 EB 00 00 00 FF "
              "00 00 00 00 00 00 00 00 03");
    // Without the final flag the end byte is missing, leaving 36 of the 37 bytes.
    EXPECT_EQ(encodeLevel(codecs::encodeCDCILevel, {}, false).size(), 36u);
    const auto frameIndex = encodeLevel(
        codecs::encodeCDCILevel, mapOf({{"frame_index_offset", AVBValue::uint(0x100000002ull)}}), false, kLittle);
    // The eight-byte offset is the level's last fixed field and starts at byte 28.
    EXPECT_EQ(toHex(std::span(frameIndex).subspan(28, 8)), "02 00 00 00 01 00 00 00");
}

// Writes default MDES, MDFL and DIDD levels, lets the caller append the rest by hand, and decodes
// the result as a whole object. It can thus produce payloads that the encoder would never write.
// The three levels stay open, so the caller has to supply the end byte.
AVBPropertyMap decodeFromMDES(std::string_view code, const std::function<void(AVBWriter&)>& level) {
    AVBPropertyMap base;
    AVBWriter w(kBig);
    AVBFieldWriter out(w, base, code);
    codecs::encodeMDESLevel(out, false);
    codecs::encodeMDFLLevel(out, false);
    codecs::encodeDIDDLevel(out, false);
    level(w);
    return decodeMD(code, w.take(), kBig);
}

TEST(PictureDescriptorTest, MPEGFieldsAreWrittenFromTheirLowBits) {
    const auto empty = encodeMD("MPGI", {}, kBig);
    // The level's last 18 bytes: 02 01, four one-byte fields, three booleans, two 16-bit lengths,
    // a four-byte header length and the end byte.
    EXPECT_EQ(toHex(std::span(empty).subspan(empty.size() - 18)),
              "02 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03");
    // 70000 - 65536 = 4464 and -1 becomes 65535, since these fields keep their low bits and raise
    // no error.
    const auto bytes = encodeMD("MPGI",
                                mapOf({{"mpeg_version", AVBValue::int_(258)},
                                       {"min_gop_length", AVBValue::int_(70000)},
                                       {"max_gop_length", AVBValue::int_(-1)}}),
                                kBig);
    const auto decoded = decodeMD("MPGI", bytes, kBig);
    EXPECT_EQ(*decoded.find("mpeg_version"), AVBValue::int_(2));
    EXPECT_EQ(*decoded.find("min_gop_length"), AVBValue::int_(4464));
    EXPECT_EQ(*decoded.find("max_gop_length"), AVBValue::int_(65535));

    // A sequence header length of 2^31 or more is a negative length.
    const auto negative = failureOf([&] {
        decodeFromMDES("MPGI", [](AVBWriter& w) {
            AVBPropertyMap none;
            AVBFieldWriter out(w, none, "MPGI");
            // The shared set-up stops after the DIDD level, so the CDCI level has to be added
            // before the MPEG bytes.
            codecs::encodeCDCILevel(out, false);
            // Eleven zero bytes of fields come first, then the length 80 00 00 00.
            w.writeData(hex("02 01 00 00 00 00 00 00 00 00 00 00 00 80 00 00 00 03"));
        });
    });
    EXPECT_EQ(negative, AVBError::truncated());
}

// The codes and sizes are paired by position up to the shorter run. When encoding, both runs get
// one entry per row, so their counts become equal.
TEST(PictureDescriptorTest, PixelLayoutPairsTheTwoRuns) {
    const auto decoded = decodeFromMDES("RGBA", [](AVBWriter& w) {
        // Three codes but two sizes, so B has no partner and is dropped. The three words 1, 2 and
        // 3 after them get no key.
        w.writeData(hex("02 01 00000003 52 47 42 00000002 08 08 00000001 00000002 00000003 03"));
    });
    const auto expected = rows({mapOf({{"code", AVBValue::int_('R')}, {"size", AVBValue::int_(8)}}),
                                mapOf({{"code", AVBValue::int_('G')}, {"size", AVBValue::int_(8)}})});
    EXPECT_EQ(*decoded.find("pixel_layout"), expected);
    const auto encoded = encodeMD("RGBA", decoded, kBig);
    // The output has two codes and two sizes, and zeros where the input had 1, 2 and 3: this
    // object does not keep its bytes through a round trip.
    EXPECT_EQ(toHex(std::span(encoded).subspan(encoded.size() - 27)),
              "02 01 00 00 00 02 52 47 00 00 00 02 08 08 00 00 00 00 00 00 00 00 00 00 00 00 03");

    const auto noSizes = encodeMD("RGBA",
                                  mapOf({{"pixel_layout", rows({mapOf({{"code", AVBValue::int_(0x141)}})})},
                                         {"has_comp_max_ref", AVBValue::bool_(true)},
                                         {"alpha_max_ref", AVBValue::int_(9)}}),
                                  kBig);
    // The code 0x141 keeps its low byte 41 and the missing size is written as 0. Neither
    // has_comp_max_ref nor alpha_max_ref alone brings its block into the output, so the end byte
    // follows the three zero words.
    EXPECT_EQ(toHex(std::span(noSizes).subspan(noSizes.size() - 25)),
              "02 01 00 00 00 01 41 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 03");

    // The code count is far beyond the two bytes that follow it.
    EXPECT_EQ(failureOf([] { decodeFromMDES("RGBA", [](AVBWriter& w) { w.writeData(hex("02 01 FFFFFFFF 00 03")); }); }),
              AVBError::truncated());
}

}  // namespace
}  // namespace tovrin::avb
