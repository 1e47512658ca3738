// A user's edit is set only once the object, encoded with it and read back,
// holds what the property pane then shows: a value its field cannot hold is
// refused with the field's range, an edit of a key that another key stores
// is written through to it, and a key no encoder writes is never edited.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ComponentTestSupport.hpp"
#include "TestSupport.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/AVBDerivedKeys.hpp"
#include "avb/AVBPropertySchema.hpp"
#include "avb/Kelmar.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::avb {
namespace {

using test::thrownError;

// The cast narrows to 32 bits, so a number above 2147483647 would wrap. Such values go through U
// instead.
AVBValue I(std::int64_t v) {
    return AVBValue::int_(static_cast<std::int32_t>(v));
}
AVBValue U(std::uint64_t v) {
    return AVBValue::uint(v);
}
AVBValue S(std::string text) {
    return AVBValue::string(std::move(text), AVBStringForm::macRoman);
}

// Entries are taken by value so that each value can be moved into the map.
AVBPropertyMap M(std::vector<std::pair<std::string, AVBValue>> entries) {
    AVBPropertyMap map;
    for (auto& [key, value] : entries) map.set(AVBKey::copy(key), std::move(value));
    return map;
}

// A bin of one object (its root), written through the class's codec.
struct OneObject {
    // Declared before the document, so the buffer is destroyed after the document parsed from it.
    AVBBytes bytes;
    std::unique_ptr<Kelmar> doc;

    // The properties are encoded by the class's codec, placed in a bin of the same byte order and
    // parsed again. What object() then shows is the result of reading, which can hold derived keys
    // that were never passed in, so tests compare against object() and not against their own
    // input.
    OneObject(const std::string& classId, const AVBPropertyMap& properties, AVBByteOrder order) {
        test::BinBuilder builder;
        builder.order = order;
        builder.add(classId, AVBCodecs::encode(classId, properties, order, {}).toVector());
        bytes = builder.build();
        doc = Kelmar::parse(bytes);
    }
    // Looks the chunk up on each call, so it shows the state after any edit or undo. Its number,
    // 1, is the one the edits in these tests use.
    const AVBChunk& object() { return doc->chunk(1); }
    // The object as a saved file holds it, read again.
    std::unique_ptr<Kelmar> saved(const testing::TempDir& dir) {
        // The same path serves every call with one directory, so callers finish comparing one
        // saved copy before they write the next.
        const auto path = dir.path() / "saved.avb";
        doc->save(path);
        return Kelmar::load(path);
    }
};

// Nothing recorded, nothing to save, the object as it was read.
void expectUntouched(OneObject& bin, const AVBPropertyMap& read) {
    // The map in `read` has to be copied before the refused edit. A reference to the live
    // properties would compare the object with itself and hide a change.
    EXPECT_FALSE(bin.doc->hasUnsavedChanges());
    EXPECT_TRUE(bin.doc->undoStack().undoStack().empty());
    EXPECT_FALSE(bin.object().isDirty);
    EXPECT_EQ(bin.object().properties, read);
}

// The first and last bytes in which two payloads of one size differ; none
// when they are equal.
std::optional<std::pair<std::size_t, std::size_t>> differingSpan(std::span<const std::uint8_t> a,
                                                                 std::span<const std::uint8_t> b) {
    // Both ends are inclusive: 1 2 3 4 against 1 9 3 8 gives {1, 3}. Bytes past the end of the
    // shorter input are not compared, so callers check first that the sizes are equal.
    std::optional<std::pair<std::size_t, std::size_t>> span;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) span = std::pair{span ? span->first : i, i};
    return span;
}

// The row also carries lock_number, which the narrow cases edit under these same flags.
AVBPropertyMap trackRow(std::int32_t index) {
    // Flags 0x005: the row stores "index" and "component".
    return M({{"flags", I(0x005)}, {"index", I(index)}, {"component", AVBValue::ref(0)}, {"lock_number", I(1)}});
}

// One narrow field: the object it sits in, its key (in track row `row` when
// given) and the whole numbers it holds; `unsigned32` for a `uint` key.
struct NarrowCase {
    std::string classId;
    AVBPropertyMap properties;
    std::string key;
    // Both bounds are inclusive: the test stores min and max themselves and expects a refusal one
    // step outside.
    std::int64_t min;
    std::int64_t max;
    std::optional<std::int64_t> row = std::nullopt;
    bool unsigned32 = false;
};

// The signed minimum is written as -kI16 - 1, which is -32768. The constants are 64 bits wide so
// that one past kU32, 4294967296, can still be formed.
constexpr std::int64_t kU8 = 255, kU16 = 65535, kI16 = 32767, kU32 = 4294967295;

std::vector<NarrowCase> narrowCases() {
    // These helpers build an object with just the key under test, set to 1. No range in the list
    // has 1 as an edge, so storing either edge is a real change and not an edit that does nothing.
    auto u8 = [](std::string c, std::string k) { return NarrowCase{c, M({{k, I(1)}}), k, 0, kU8}; };
    auto i8 = [](std::string c, std::string k) { return NarrowCase{c, M({{k, I(1)}}), k, -128, 127}; };
    auto u16 = [](std::string c, std::string k) { return NarrowCase{c, M({{k, I(1)}}), k, 0, kU16}; };
    auto i16 = [](std::string c, std::string k) { return NarrowCase{c, M({{k, I(1)}}), k, -kI16 - 1, kI16}; };
    auto u32 = [](std::string c, std::string k) { return NarrowCase{c, M({{k, U(1)}}), k, 0, kU32, {}, true}; };
    const AVBPropertyMap tracks = M({{"tracks", AVBValue::list({trackRow(1)})}});
    // The exponent is tested up to 32767, where the rate itself is far beyond a double. The test
    // therefore compares only the exponent key, not the rate derived from it.
    const AVBPropertyMap rate = M({{"edit_rate_mantissa", I(25)}, {"edit_rate_exp10", I(0)}});
    return {
        // Components and clips.
        i16("COMP", "media_kind_id"),
        {"COMP", rate, "edit_rate_exp10", -kI16 - 1, kI16},
        u32("SCLP", "mob_id_lo"),
        u32("SCLP", "mob_id_hi"),
        i16("SCLP", "track_id"),
        u16("TCCP", "fps"),
        u8("ECCP", "film_kind"),
        u8("ECCP", "code_format"),
        u16("ECCP", "base_perf"),
        i16("TRKR", "relative_scope"),
        i16("TRKR", "relative_track"),
        i16("PRCL", "value_type"),
        // Track groups, their rows and their class levels.
        u8("TRKG", "mc_mode"),
        {"TRKG", tracks, "index", -kI16 - 1, kI16, 0},
        {"TRKG", tracks, "lock_number", -kI16 - 1, kI16, 0},
        u8("CMPO", "mc_mode"),
        u8("CMPO", "mob_type_id"),
        u32("CMPO", "mob_id_lo"),
        u32("CMPO", "last_modified"),
        u32("CMPO", "creation_time"),
        i16("TKFX", "info_version"),
        i16("TKFX", "info_color_item"),
        i16("TKFX", "info_quality"),
        i8("TKFX", "info_is_reversed"),
        i8("TNFX", "info_is_reversed"),
        u16("SLCT", "selected"),
        // Media descriptors and their picture and sound levels.
        u8("MDES", "mob_kind"),
        i16("MDTP", "cframe"),
        i16("MDFL", "is_omfi"),
        {"MDFL", rate, "edit_rate_exp10", -kI16 - 1, kI16},
        u16("PCMA", "channels"),
        u16("PCMA", "quantization_bits"),
        u16("PCMA", "dial_norm"),
        u16("PCMA", "sequence_offset"),
        i16("PCMA", "audio_ref_level"),
        {"MPGA", M({{"sample_rate_mantissa", I(48000)}, {"sample_rate_exp10", I(0)}}), "sample_rate_exp10", -kI16 - 1,
         kI16},
        i16("DIDD", "frame_layout"),
        i16("DIDD", "frame_index_byte_order"),
        u8("DIDD", "essence_element_size_kind"),
        i16("CDCI", "color_siting"),
        u8("MPGI", "mpeg_version"),
        u8("MPGI", "profile"),
        u8("MPGI", "gop_structure"),
        u8("MPGI", "stream_type"),
        u16("MPGI", "min_gop_length"),
        u16("MPGI", "max_gop_length"),
        // Locators, references, settings, positions and the bin.
        u32("MSML", "mob_id_lo"),
        u32("MCMR", "mob_id_hi"),
        u32("TMBC", "mob_id_lo"),
        i16("ASET", "attr_count"),
        i16("BVst", "attr_type"),
        u32("APOS", "mob_id_lo"),
        i16("ABOB", "track_type"),
        i16("DIDP", "track_index"),
        i16("MPGP", "trailing_discards"),
        i16("ABIN", "display_mode"),
        i16("ABIN", "mac_font"),
        i16("BINF", "ql_image_scale"),
    };
}

// A field in a row reads as "TRKG tracks[0].index", one on the object as "CMPO mc_mode".
std::string caseName(const NarrowCase& c) {
    return c.classId + " " + (c.row ? "tracks[" + std::to_string(*c.row) + "]." : "") + c.key;
}

TEST(KelmarCheckedEditTest, ANarrowFieldTakesItsRangeAndRefusesOnePast) {
    testing::TempDir dir;
    for (const NarrowCase& c : narrowCases()) {
        for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
            SCOPED_TRACE(caseName(c) + ", " + test::orderName(order));
            // The value must be of the kind the field reads back, since the stored value is
            // compared with it directly.
            auto valueOf = [&](std::int64_t v) { return c.unsigned32 ? U(static_cast<std::uint64_t>(v)) : I(v); };
            auto edit = [&](OneObject& bin, std::int64_t v) {
                return c.row ? bin.doc->editTrackProperty(1, *c.row, c.key, valueOf(v))
                             : bin.doc->editProperty(1, c.key, valueOf(v));
            };
            // Takes the document as an argument because it is asked about both the edited document
            // and the one loaded from the saved file.
            auto stored = [&](Kelmar& doc) {
                const AVBPropertyMap& owner = c.row ? doc.trackRow(1, *c.row) : doc.chunk(1).properties;
                return owner.find(c.key) ? std::optional<AVBValue>(*owner.find(c.key)) : std::nullopt;
            };
            // The field's size follows from its range: 0 to 255 and -128 to 127 both span 255 and
            // give 1 byte, a span of 65535 gives 2, and anything wider gives 4.
            const std::int64_t width = c.max - c.min < 256 ? 1 : c.max - c.min < 65536 ? 2 : 4;
            {
                OneObject bin(c.classId, c.properties, order);
                const auto rule = c.row ? bin.doc->trackFieldRule(1, *c.row, c.key) : bin.doc->fieldRule(1, c.key);
                EXPECT_EQ(rule, AVBFieldRule::range(c.min, c.max));
            }
            for (std::int64_t edge : {c.min, c.max}) {
                // A new bin for each edge, so the undo count of 1 and the byte comparison belong
                // to this edit alone.
                OneObject bin(c.classId, c.properties, order);
                // Taken before the edit, as the baseline for the bytes in the saved file.
                const AVBData before = bin.doc->payload(bin.object());
                ASSERT_TRUE(edit(bin, edge)) << edge;
                EXPECT_EQ(stored(*bin.doc), valueOf(edge));
                EXPECT_EQ(bin.doc->undoStack().undoStack().size(), 1u);
                const auto saved = bin.saved(dir);
                EXPECT_EQ(stored(*saved), valueOf(edge)) << "read back from the saved file";
                // Only the field's own bytes change.
                const AVBData after = saved->payload(saved->chunk(1));
                // Equal sizes come first, because differingSpan stops at the shorter payload and
                // would miss added bytes.
                ASSERT_EQ(after.size(), before.size());
                const auto span = differingSpan(before.bytes(), after.bytes());
                ASSERT_TRUE(span);
                // Both ends of the span are inclusive, so a changed field of 2 bytes gives a
                // distance of at most 1. A field in which only one byte changes gives 0.
                EXPECT_LT(span->second - span->first, static_cast<std::size_t>(width));
            }
            for (std::int64_t past : {c.min - 1, c.max + 1}) {
                // Cast to unsigned, -1 would become 18446744073709551615, a different number from
                // the one under test. For these fields only the step above the maximum is tried.
                if (c.unsigned32 && past < 0) continue;
                OneObject bin(c.classId, c.properties, order);
                const AVBPropertyMap read = bin.object().properties;
                const AVBError error = thrownError([&] { edit(bin, past); });
                EXPECT_EQ(error.errorCase(), AVBError::Case::invalidPropertyValue);
                // The message names the bare key even for a track row, for example "index needs a
                // whole number from" followed by the bounds.
                EXPECT_EQ(error.text(), c.key + " " + AVBFieldRule::range(c.min, c.max).needs()) << past;
                expectUntouched(bin, read);
            }
        }
    }
}

TEST(KelmarCheckedEditTest, RangeTextsSayTheBoundsAsAReaderWritesThem) {
    EXPECT_EQ(AVBFieldRule::range(0, 255).needs(), "needs a whole number from 0 to 255");
    // The minus sign is the character U+2212, not the ASCII hyphen, so a comparison with "-32768"
    // would fail.
    EXPECT_EQ(AVBFieldRule::range(-32768, 32767).needs(), "needs a whole number from \u221232768 to 32767");
    // The upper bound itself is accepted and the next number, 4294967296, is not.
    EXPECT_TRUE(AVBFieldRule::range(0, 4294967295).holds(U(4294967295)));
    EXPECT_FALSE(AVBFieldRule::range(0, 4294967295).holds(U(4294967296)));
    EXPECT_FALSE(AVBFieldRule::range(1, 5).holds(U(0)));
    // Text made of digits is not a whole number to the rule.
    EXPECT_FALSE(AVBFieldRule::range(0, 255).holds(S("1")));
}

TEST(KelmarCheckedEditTest, TrackFlagsOutsideTheKnownBitsAreRefusedByTheirRange) {
    OneObject bin("CMPO", M({{"tracks", AVBValue::list({trackRow(1)})}}), AVBByteOrder::little);
    const AVBPropertyMap read = bin.object().properties;
    // 1023 is ten bits set, 0x3FF. The value 1024 refused below is the first with a bit outside
    // them.
    EXPECT_EQ(bin.doc->trackFieldRule(1, 0, "flags"), AVBFieldRule::range(0, 1023));
    EXPECT_EQ(thrownError([&] { bin.doc->editTrackProperty(1, 0, "flags", I(1024)); }).text(),
              "flags needs a whole number from 0 to 1023");
    expectUntouched(bin, read);
    // The flags value 1 is within range in this call and the next, so the errors come from the
    // missing object and the missing row. The group has a single row, number 0.
    EXPECT_EQ(thrownError([&] { bin.doc->editTrackProperty(3, 0, "flags", I(1)); }).errorCase(),
              AVBError::Case::missingChunk);
    EXPECT_EQ(thrownError([&] { bin.doc->editTrackProperty(1, 1, "flags", I(1)); }).text(), "track 1 missing on #1");
}

TEST(KelmarCheckedEditTest, CodesAndUUIDsTakeWhatTheirFieldsHold) {
    testing::TempDir dir;
    struct Case {
        std::string name, classId, key, typed;
        std::optional<std::string> kept;  // none: refused
    };
    const std::string uuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    // A code may be shorter than four characters but not longer, and must be ASCII. A UUID is
    // accepted in either letter case and kept in capitals, the form in which it reads back.
    const Case cases[] = {
        {"a code of four", "DIDD", "compress_method", "JPEG", "JPEG"},
        {"a short code is padded as stored", "DIDD", "compress_method", "AB", "AB  "},
        {"a code of five", "DIDD", "compress_method", "ABCDE", std::nullopt},
        {"a code beyond ASCII", "DIDD", "compress_method", "\u00C9T\u00C9", std::nullopt},
        {"a UUID", "MDES", "uuid", uuid, uuid},
        {"a UUID in small letters is stored as it reads back", "PRIT", "uuid", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9",
         uuid},
        {"not a UUID", "AVUP", "uuid", "0a1b2c3d", std::nullopt},
        {"a UUID block", "DIDD", "transfer_characteristic", "not one", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One starting text serves every case, whatever its key. The refused cases compare with
        // what was read back, so the form this text takes in a code field does not matter.
        OneObject bin(c.classId, M({{c.key, S("00000000-0000-0000-0000-000000000000")}}), AVBByteOrder::big);
        const AVBPropertyMap read = bin.object().properties;
        if (!c.kept) {
            const AVBError error = thrownError([&] { bin.doc->editProperty(1, c.key, S(c.typed)); });
            // The expected text is taken from the field's own rule, so each refused key in the
            // table must have one: the optional is dereferenced unchecked.
            EXPECT_EQ(error.text(), c.key + " " + bin.doc->fieldRule(1, c.key)->needs());
            expectUntouched(bin, read);
            continue;
        }
        EXPECT_TRUE(bin.doc->editProperty(1, c.key, S(c.typed)));
        // The padded or capitalised form must show at once in the edited object, not only after
        // saving and loading.
        EXPECT_EQ(bin.object().properties.find(c.key)->stringValue(), *c.kept);
        EXPECT_EQ(bin.saved(dir)->chunk(1).properties.find(c.key)->stringValue(), *c.kept);
    }
    // A UUID typed in small letters over the same UUID is no change.
    OneObject same("MDES", M({{"uuid", S(uuid)}}), AVBByteOrder::little);
    // The typed text is brought to its stored form before it is compared, so a difference in
    // letter case alone returns false and records no undo step.
    EXPECT_FALSE(same.doc->editProperty(1, "uuid", S("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9")));
    EXPECT_TRUE(same.doc->undoStack().undoStack().empty());
}

// An edit of a key that another key stores reaches the file through it, as
// one undo step; what the pane shows is what the saved file reads back.
TEST(KelmarCheckedEditTest, AKeyStoredThroughAnotherIsWrittenThroughIt) {
    testing::TempDir dir;
    struct Case {
        std::string name, classId;
        AVBPropertyMap properties;
        std::string key;
        AVBValue typed;
        // Each pair must hold both in the edited document and in the saved file. It lists the
        // typed key together with those that change with it.
        std::vector<std::pair<std::string, AVBValue>> expected;
        std::size_t fieldBytes = 0;  // the stored field's size, when the edit keeps the object's
    };
    const AVBBytes wide = {0xFF, 0xFE, 'A', 0, 'B', 0};
    // A rate is its mantissa times ten to the power of exp10: 29.97 becomes 2997 and -2, 23.976
    // becomes 23976 and -3, and 44100 keeps the exponent 0. Setting a rate may touch six bytes,
    // four of mantissa and two of exponent. Setting just one part moves the rate instead: 300 with
    // exponent -1 reads as 30. Those expected rates are computed with std::pow, because the
    // doubles are compared exactly.
    const Case cases[] = {
        {"an edit rate",
         "SCLP",
         M({{"edit_rate_mantissa", I(25)}, {"edit_rate_exp10", I(0)}}),
         "edit_rate",
         AVBValue::double_(29.97),
         {{"edit_rate", AVBValue::double_(29.97)}, {"edit_rate_mantissa", I(2997)}, {"edit_rate_exp10", I(-2)}},
         6},
        {"a descriptor's edit rate",
         "CDCI",
         M({{"edit_rate_mantissa", I(25)}, {"edit_rate_exp10", I(0)}}),
         "edit_rate",
         AVBValue::double_(23.976),
         {{"edit_rate", AVBValue::double_(23.976)}, {"edit_rate_mantissa", I(23976)}, {"edit_rate_exp10", I(-3)}},
         6},
        {"a sample rate",
         "PCMA",
         M({{"sample_rate_mantissa", I(48000)}, {"sample_rate_exp10", I(0)}}),
         "sample_rate",
         AVBValue::double_(44100),
         {{"sample_rate", AVBValue::double_(44100)}, {"sample_rate_mantissa", I(44100)}, {"sample_rate_exp10", I(0)}},
         6},
        {"a mantissa",
         "CMPO",
         M({{"edit_rate_mantissa", I(25)}, {"edit_rate_exp10", I(-1)}}),
         "edit_rate_mantissa",
         I(300),
         {{"edit_rate", AVBValue::double_(std::pow(10.0, -1) * 300)},
          {"edit_rate_mantissa", I(300)},
          {"edit_rate_exp10", I(-1)}},
         4},
        {"an exponent",
         "MDFL",
         M({{"edit_rate_mantissa", I(2997)}, {"edit_rate_exp10", I(0)}}),
         "edit_rate_exp10",
         I(-2),
         {{"edit_rate", AVBValue::double_(std::pow(10.0, -2) * 2997)},
          {"edit_rate_mantissa", I(2997)},
          {"edit_rate_exp10", I(-2)}},
         2},
        {"the siting under its second spelling",
         "CDCI",
         M({{"color_siting", I(4)}}),
         "color_sitting",
         I(1),
         {{"color_siting", I(1)}, {"color_sitting", I(1)}},
         2},
        {"a descriptor's name",
         "MDES",
         M({{"wchar", AVBValue::data(wide)}}),
         "wchar_string",
         S("Cl\u00EDp \U0001F3AC"),
         {{"wchar_string", S("Cl\u00EDp \U0001F3AC")}}},
    };
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + ", " + test::orderName(order));
            OneObject bin(c.classId, c.properties, order);
            const AVBPropertyMap read = bin.object().properties;
            // The payload has to be taken before the edit, as it is what the saved bytes are
            // compared with.
            const AVBData before = bin.doc->payload(bin.object());
            ASSERT_TRUE(bin.doc->editProperty(1, c.key, c.typed));
            EXPECT_EQ(bin.doc->undoStack().undoStack().size(), 1u);
            const auto saved = bin.saved(dir);
            // Zero means the edit may change the object's size, as the new name does, so the bytes
            // cannot be compared position by position.
            if (c.fieldBytes) {
                const AVBData after = saved->payload(saved->chunk(1));
                ASSERT_EQ(after.size(), before.size());
                const auto span = differingSpan(before.bytes(), after.bytes());
                ASSERT_TRUE(span);
                EXPECT_LT(span->second - span->first, c.fieldBytes) << "only the field's bytes change";
            }
            for (const auto& [key, value] : c.expected) {
                // The pointer from find is dereferenced directly, so every expected key must be
                // present in both documents.
                EXPECT_EQ(*bin.object().properties.find(key), value) << key;
                EXPECT_EQ(*saved->chunk(1).properties.find(key), value) << key << " read back";
            }
            // Comparing the whole maps also catches a change in a key that the case does not list.
            EXPECT_EQ(saved->chunk(1).properties, bin.object().properties);
            // One undo must bring back the typed key and every key written with it, which is why
            // the full map is compared.
            ASSERT_TRUE(bin.doc->undo());
            EXPECT_EQ(bin.object().properties, read);
        }
    }
}

TEST(KelmarCheckedEditTest, ARateTheBinCannotStoreIsRefused) {
    const std::string needs =
        "edit_rate needs a number such as 23.976 that the bin can store: at most 6 decimals, and no more than "
        "2147483647 with the decimal point left out";
    // 29.97002997 has eight decimals, 3e9 exceeds 2147483647 even without a decimal point, and NaN
    // and infinity have no decimal digits to store.
    for (double typed : {29.97002997, 1234567.89, 3e9, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(typed);
        OneObject bin("SEQU", M({{"edit_rate_mantissa", I(25)}, {"edit_rate_exp10", I(0)}}), AVBByteOrder::little);
        const AVBPropertyMap read = bin.object().properties;
        EXPECT_EQ(thrownError([&] { bin.doc->editProperty(1, "edit_rate", AVBValue::double_(typed)); }).text(), needs);
        expectUntouched(bin, read);
    }
    OneObject sound("MPGA", M({{"sample_rate_mantissa", I(48000)}, {"sample_rate_exp10", I(0)}}), AVBByteOrder::big);
    // 0.0000001 needs seven decimals. The example in the message depends on the key: 48000 for a
    // sample rate, 23.976 for an edit rate.
    EXPECT_EQ(thrownError([&] { sound.doc->editProperty(1, "sample_rate", AVBValue::double_(0.0000001)); }).text(),
              "sample_rate needs a number such as 48000 that the bin can store: at most 6 decimals, and no more than "
              "2147483647 with the decimal point left out");
}

// The keys that no encoder writes from are shown read-only; were one edited
// all the same, reading the object back finds the edit gone and refuses it.
TEST(KelmarCheckedEditTest, AKeyNoEncoderWritesIsReadOnlyAndItsEditRefused) {
    struct Case {
        std::string classId;
        AVBPropertyMap properties;
        std::string key;
        AVBValue typed;
    };
    const AVBValue mobID = AVBValue::data(AVBData(test::mobIDItemBytes(AVBByteOrder::little, 1)));
    // None of these cases passes in the key it edits. The key appears when the object is read,
    // derived from other data such as mob_id_data or fields, or present even when no properties
    // are given.
    const Case cases[] = {
        {"SCLP", M({{"mob_id_data", mobID}}), "mob_id", S("smpte:00")},
        {"CMPO", M({{"mob_id_data", mobID}}), "mob_id", S("another")},
        {"MSML", M({{"mob_id_data", mobID}}), "mob_id", S("")},
        {"MPGP", M({{"fields", AVBValue::list({M({{"picture_type", I(1)}, {"length", I(9)}})})}}), "leader_length",
         I(5)},
        {"AVUP", {}, "byte_order", I(0x4D4D)},
        {"URLL", {}, "empty", AVBValue::bool_(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classId + " " + c.key);
        // The last argument tells whether the key sits in a track row rather than on the object
        // itself.
        EXPECT_TRUE(AVBDerivedKeys::isReadOnly(c.key, c.classId, false));
        OneObject bin(c.classId, c.properties, AVBByteOrder::little);
        // Without this check a key that was never read could be refused for another reason and the
        // case would prove nothing.
        ASSERT_TRUE(bin.object().properties.contains(c.key));
        const AVBPropertyMap read = bin.object().properties;
        EXPECT_EQ(thrownError([&] { bin.doc->editProperty(1, c.key, c.typed); }).text(),
                  c.key + " cannot be edited: the bin does not store it on its own");
        expectUntouched(bin, read);
    }
    // Being read-only depends on the key, the class and the place: mob_id_data is what the bin
    // stores, "empty" is fixed for URLL but not for FILE, and "index" in a track row can be
    // edited.
    EXPECT_FALSE(AVBDerivedKeys::isReadOnly("mob_id_data", "SCLP", false));
    EXPECT_FALSE(AVBDerivedKeys::isReadOnly("empty", "FILE", false));
    EXPECT_FALSE(AVBDerivedKeys::isReadOnly("index", "CMPO", true));
}

// What no field rule knows, reading the object back still finds: a value
// that comes back otherwise, or one that changes what another key reads.
TEST(KelmarCheckedEditTest, ReadingTheObjectBackRefusesWhatNoRuleKnows) {
    AVBPropertyMap large;
    // 65536 items are one more than a 16-bit count can hold, so clearing large_bin cannot survive
    // the read back.
    large.set("items", AVBValue::list(std::vector<AVBPropertyMap>(65536, M({{"mob", AVBValue::ref(0)}}))));
    OneObject bin("ABIN", large, AVBByteOrder::little);
    const AVBPropertyMap read = bin.object().properties;
    EXPECT_EQ(thrownError([&] { bin.doc->editProperty(1, "large_bin", AVBValue::bool_(false)); }).text(),
              "large_bin cannot be false: the bin would read it back as true");
    expectUntouched(bin, read);

    // Flags that select a field the row lacks would add it.
    OneObject group("TRKG", M({{"tracks", AVBValue::list({trackRow(1)})}}), AVBByteOrder::big);
    const AVBPropertyMap groupRead = group.object().properties;
    // 0x085 is 0x005 with bit 0x080 added, 133 in decimal. It lies within the range 0 to 1023, so
    // the flags rule lets it pass. Only reading the object back shows that the row would gain a
    // start_pos of 0.
    EXPECT_EQ(thrownError([&] { group.doc->editTrackProperty(1, 0, "flags", I(0x085)); }).text(),
              "flags cannot be 133: the bin would then read tracks[0].start_pos as 0");
    expectUntouched(group, groupRead);

    // A value type that reads the values otherwise.
    OneObject item("PRIT", M({{"value_type", I(1)}, {"value", I(7)}}), AVBByteOrder::little);
    // The number 2 is acceptable to the field itself, but under it the stored value would no
    // longer read as 7. An edit may not alter a key the user did not touch.
    EXPECT_EQ(thrownError([&] { item.doc->editProperty(1, "value_type", I(2)); }).text(),
              "value_type cannot be 2: the bin would then read value as 0.0");

    // The class code is no property.
    EXPECT_EQ(thrownError([&] { item.doc->editProperty(1, "__class_id", S("ABIN")); }).errorCase(),
              AVBError::Case::invalidPropertyValue);
}

// A key that the document alone holds (added by hand, stored by no encoder)
// stays editable as before, and other such keys never stand in the way.
TEST(KelmarCheckedEditTest, KeysTheDocumentAloneHoldsStayAsTheyWere) {
    OneObject bin("CMPO", M({{"mc_mode", I(3)}}), AVBByteOrder::little);
    // setProperty plants the key without the checks of editProperty, which is how the document
    // comes to hold a key the codec does not store.
    bin.doc->setProperty(1, "my_note", S("x"));
    EXPECT_TRUE(bin.doc->editProperty(1, "my_note", S("y")));
    // The note is lost when the object is encoded and read back, yet that loss must not count
    // against an edit of mc_mode.
    EXPECT_TRUE(bin.doc->editProperty(1, "mc_mode", I(4)));
    EXPECT_EQ(*bin.object().properties.find("my_note"), S("y"));
    EXPECT_EQ(*bin.object().properties.find("mc_mode"), I(4));
    // Setting the value already held returns false.
    EXPECT_FALSE(bin.doc->editProperty(1, "mc_mode", I(4)));
    // No rule means that there is no range or shape to announce for the key, not that it is
    // read-only: my_note was edited above.
    EXPECT_EQ(bin.doc->fieldRule(1, "my_note"), std::nullopt);
    EXPECT_EQ(bin.doc->fieldRule(1, "name"), std::nullopt);
}

// A value that changes a property's bytes: another number, text or flag.
std::optional<AVBValue> changed(const AVBValue& value) {
    switch (value.kind()) {
        case AVBValue::Kind::int_:
            // Flipping the lowest bit turns 4 into 5 and 5 into 4. The result stays inside any
            // range that starts on an even number and ends on an odd one, such as 0 to 255 or
            // -32768 to 32767.
            return I(*value.asInt() ^ 1);
        case AVBValue::Kind::uint:
            return U(*value.asUInt() ^ 1);
        case AVBValue::Kind::bool_:
            return AVBValue::bool_(!*value.asBool());
        case AVBValue::Kind::double_:
            // Adding 1 to infinity or NaN would leave it as it was, so those become 1.0.
            return AVBValue::double_(std::isfinite(*value.asDouble()) ? *value.asDouble() + 1 : 1.0);
        case AVBValue::Kind::ref:
            // The new number may name no object at all; that is enough here, since the object is
            // only encoded and never followed.
            return AVBValue::ref(*value.asRef() ^ 1);
        case AVBValue::Kind::string: {
            // The first character changed keeps a code or a UUID of its shape.
            std::string text(*value.stringValue());
            if (text.empty()) return S("x");
            // Both replacements are digits, which are valid in a UUID as well as in an ASCII code.
            // A text that already starts with 1 gets 2, so the result always differs.
            text[0] = text[0] == '1' ? '2' : '1';
            return AVBValue::string(text, *value.stringForm());
        }
        default:
            // Kinds without a simple change, such as lists, give no value and the caller passes
            // over them.
            return std::nullopt;
    }
}

// Every key the property pane offers for editing in every object of every
// sample bin reaches the file: a changed value changes the encoded object.
TEST(KelmarCheckedEditTest, EveryKeyOfferedForEditingInTheSamplesIsStored) {
    TOVRIN_SAMPLES_OR_SKIP(bins, "avb", tovrin::testing::withExtension({".avb"}));
    for (const auto& path : bins.files) {
        SCOPED_TRACE(path.string());
        const auto doc = Kelmar::load(path);
        const AVBByteOrder order = doc->header().byteOrder;
        for (const AVBChunk& chunk : doc->chunks()) {
            // An unreadable chunk has no properly decoded properties to edit and encode again.
            if (Kelmar::isUnreadable(chunk)) continue;
            // The baseline is the unedited object encoded again, not its bytes in the file. A
            // difference below can then come only from the edit, not from a codec that writes the
            // same content in another way.
            const AVBBytes original = AVBCodecs::encode(chunk.classId, chunk.properties, order, {}).toVector();
            auto check = [&](const AVBPropertyMap& owner, std::optional<std::size_t> row) {
                for (const auto& entry : owner) {
                    const std::string key(entry.first.view());
                    // Leaves out the keys that are internal or read-only, since the pane does not
                    // offer them for editing.
                    if (AVBPropertySchema::isInternalKey(key) ||
                        AVBDerivedKeys::isReadOnly(key, chunk.classId, row.has_value()))
                        continue;
                    const auto value = changed(entry.second);
                    if (!value) continue;
                    // Each key is changed on a fresh copy, so edits do not add up and the loaded
                    // document stays as it was while its maps are being walked.
                    AVBPropertyMap edited = chunk.properties;
                    try {
                        if (row) {
                            // A row lives inside the value of "tracks", so the list is copied, one
                            // row is changed and the whole list is set again.
                            std::vector<AVBPropertyMap> rows = *chunk.properties.find("tracks")->asList();
                            rows[*row].set(AVBKey::copy(key), *value);
                            edited.set("tracks", AVBValue::list(std::move(rows)));
                        } else {
                            // Updates the keys that the edit is stored through as well. Setting
                            // only a derived key such as edit_rate would leave the encoded bytes
                            // unchanged and fail the check below.
                            AVBDerivedKeys::setWithDerived(edited, key, *value, order);
                        }
                        const AVBBytes encoded = AVBCodecs::encode(chunk.classId, edited, order, {}).toVector();
                        // Only a difference is required; whether the new value also reads back
                        // correctly is covered by the tests above.
                        EXPECT_NE(encoded, original) << "#" << chunk.index << " " << chunk.classId << " "
                                                     << (row ? "tracks[" + std::to_string(*row) + "]." : "") << key;
                    } catch (const AVBError&) {
                        // Refused by the rate's or the field's rule: no silent loss either.
                    }
                }
            };
            check(chunk.properties, std::nullopt);
            // Two checks in one: the object may have no "tracks", and asList gives null when the
            // value is not a list. The pointer stays valid through the loop because check changes
            // copies only.
            if (const auto* rows =
                    chunk.properties.find("tracks") ? chunk.properties.find("tracks")->asList() : nullptr)
                for (std::size_t i = 0; i < rows->size(); ++i) check((*rows)[i], i);
        }
    }
}

}  // namespace
}  // namespace tovrin::avb
