/*
 * Checks how a four-character class code selects a codec and how display names are found for
 * classes and effects. The codec tests send payloads through decode and encode and cover three
 * outcomes: a real codec runs, an unknown code is carried as opaque bytes, or a known code without
 * a codec is refused. A decoder looked up once per code must agree with the full dispatch in both
 * result and error. The name tests go from fixed lookups, to property maps, to chunks that refer
 * to each other in a document.
 */
#include <gtest/gtest.h>

#include <optional>

#include "TestSupport.hpp"
#include "avb/AVBClassNames.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"
#include "avb/tests/KelmarTestAccess.hpp"

namespace tovrin::avb {
namespace {

using test::dataOf;
using test::hex;
using test::thrownError;

TEST(AVBCodecsTest, UnknownClassesAreOpaqueBothWays) {
    const AVBData payload = dataOf("01 02 03");
    // Codes are matched by case: "Mdes" is unknown although both "MDES" and "mdes" are known
    // classes.
    for (const char* code : {"XYZW", "Mdes", "????"}) {
        SCOPED_TRACE(code);
        const AVBPropertyMap map = AVBCodecs::decode(code, payload, AVBByteOrder::big);
        EXPECT_EQ(map.size(), 2u);
        EXPECT_EQ(*map.find("_raw"), AVBValue::data(payload));
        EXPECT_EQ(*map.find("_note"), AVBValue::string("opaque payload; class " + std::string(code)));
        // An edit to _raw has no effect: the map holds the single byte 9, yet encode returns the
        // original payload 01 02 03 passed as its last argument.
        AVBPropertyMap edited;
        edited.set("_raw", AVBValue::data(AVBBytes{9}));
        EXPECT_EQ(AVBCodecs::encode(code, edited, AVBByteOrder::big, payload), payload);
        EXPECT_FALSE(AVBCodecs::isKnownClass(code));
    }
}

TEST(AVBCodecsTest, CoreCodesDispatchToTheirCodecs) {
    // An empty map is enough here, because the bin encoder fills in defaults for whatever is
    // missing.
    const AVBData bin(AVBCodecs::encodeBin("BINF", {}, AVBByteOrder::little));
    EXPECT_TRUE(AVBCodecs::decode("BINF", bin, AVBByteOrder::little).contains("binf_attributes"));
    EXPECT_THROW(AVBCodecs::decode("ABIN", bin, AVBByteOrder::little), AVBError);  // no BINF level expected
    // The ATTR bytes are the opening 02 01, a four-byte count of zero and the closing 03. TMCS
    // differs in having a two-byte count.
    EXPECT_TRUE(AVBCodecs::decode("ATTR", dataOf("02 01 00 00 00 00 03"), AVBByteOrder::big).empty());
    EXPECT_TRUE(AVBCodecs::decode("TMCS", dataOf("02 01 00 00 03"), AVBByteOrder::big).contains("items"));
    AVBPropertyMap prls;
    prls.set("items", AVBValue::refs({1}));
    // The 11 bytes are 2 for the opening, 4 for the count, 4 for the one reference and 1 for the
    // closing byte.
    EXPECT_EQ(AVBCodecs::encode("PRLS", prls, AVBByteOrder::big, {}).size(), 11u);
    for (const char* code : {"ATTR", "PRLS", "TMCS", "ABIN", "BINF"}) EXPECT_TRUE(AVBCodecs::hasCodec(code)) << code;
}

// Classes of the table whose family codec is not in this build yet keep their
// bytes: decoding reports it, encoding refuses rather than invent a payload.
TEST(AVBCodecsTest, FamilyCodesWithoutACodecFailInsteadOfPretending) {
    for (const char* code : {"CMPO", "SCLP", "MDES", "mdes", "FILE", "FXPS", "APOS", "BVst"}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(AVBCodecs::isKnownClass(code));
        // A code that has gained a codec leaves the test here, so the list needs no change when a
        // family is added.
        if (AVBCodecs::hasCodec(code)) continue;
        EXPECT_EQ(AVBCodecs::supportedClassIds().count(code), 0u);
        try {
            AVBCodecs::decode(code, dataOf("02 03"), AVBByteOrder::big);
            ADD_FAILURE() << "decoded without a codec";
        } catch (const AVBError& error) {
            // Decoding reports the same cannotEncode error, carrying the class code, that names a
            // codec missing for either direction.
            EXPECT_EQ(error, AVBError::cannotEncode(code));
        }
        // The original payload is on hand and is still not returned, unlike for an unknown class,
        // whose bytes come back as they were.
        EXPECT_THROW(AVBCodecs::encode(code, {}, AVBByteOrder::big, dataOf("02 03")), AVBError);
    }
}

// The decoder a document finds once per class code, reading a payload in
// place inside a larger buffer, gives what decoding the payload alone gives:
// the same map, or the same error.
TEST(AVBCodecsTest, DecodersFoundOnceDecodeAsTheDispatch) {
    const AVBBytes bin = AVBCodecs::encodeBin("BINF", {}, AVBByteOrder::big);
    // The table mixes payloads that decode with ones that fail, such as the second TMCS, whose
    // count of 1 is followed by a single byte instead of a four-byte reference.
    const struct {
        const char* code;
        AVBBytes payload;
    } cases[] = {
        {"XYZW", hex("01 02 03")},
        {"????", {}},
        {"ATTR", hex("02 01 00 00 00 00 03")},
        {"TMCS", hex("02 01 00 00 03")},
        {"TMCS", hex("02 01 00 01 00")},
        {"BINF", bin},
        {"ABIN", bin},
        {"CMPO", hex("02 03 00")},
        {"SCLP", hex("02")},
        {"MDES", hex("02 03")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The EE bytes on both sides show up a decoder that starts at the wrong offset or reads
        // beyond its payload.
        AVBBytes framed = hex("EE EE");
        framed.insert(framed.end(), c.payload.begin(), c.payload.end());
        framed.push_back(0xEE);
        const AVBData whole(std::move(framed));
        const AVBData payload = whole.slice(2, c.payload.size());
        // The reader is limited to the payload by offset 2 and its length, though it works on the
        // whole buffer. The slice above gives the dispatch the same bytes.
        AVBReader reader(whole, 2, c.payload.size(), AVBByteOrder::big);
        const AVBCodecs::Decoder decoder = AVBCodecs::decoderOf(c.code);
        std::optional<AVBPropertyMap> expected;
        std::optional<AVBError> expectedError;
        try {
            expected = AVBCodecs::decode(c.code, payload, AVBByteOrder::big);
        } catch (const AVBError& error) {
            expectedError = error;
        }
        // Exactly one of the two optionals is set by now, so the decoder is held either to the
        // same map or to the same error.
        if (expected)
            EXPECT_EQ(decoder(c.code, reader), *expected);
        else
            EXPECT_EQ(thrownError([&] { decoder(c.code, reader); }), *expectedError);
    }
}

TEST(AVBClassNamesTest, Names) {
    // Case separates these two names, so folding the code before the lookup would merge two
    // different classes.
    EXPECT_EQ(AVBClassNames::name("mdes"), "Media Descriptor (OMF2)");
    EXPECT_EQ(AVBClassNames::name("MDES"), "Media Descriptor");
    EXPECT_EQ(AVBClassNames::name("Mdes"), "Unknown");
    EXPECT_EQ(AVBClassNames::name("????"), "Unknown");
    EXPECT_EQ(AVBClassNames::name("WAVE"), "WAVE Descriptor");
    EXPECT_EQ(AVBClassNames::name("WAVD"), "WAVE Descriptor");
    EXPECT_EQ(AVBClassNames::name("BVst"), "Bin View Setting");
    EXPECT_EQ(AVBClassNames::name("ANCD"), "ANC Data Descriptor");
}

TEST(AVBClassNamesTest, EffectNamesFromProperties) {
    AVBPropertyMap blankPlugin;
    blankPlugin.set("_EFFECT_PLUGIN_NAME", AVBValue::string(" \t\n"));
    AVBPropertyMap plugin;
    plugin.set("_EFFECT_PLUGIN_NAME", AVBValue::string("  Blur \n"));
    AVBPropertyMap notText;
    notText.set("_EFFECT_PLUGIN_NAME", AVBValue::int_(3));
    AVBPropertyMap effect;
    effect.set("effect_id", AVBValue::string(" EFF_DISSOLVE "));
    AVBPropertyMap emptyEffect;
    emptyEffect.set("effect_id", AVBValue::string("  "));
    // A plug-in name found in the attributes comes before the effect id, and text is trimmed
    // before it is judged blank. "  Blur \n" therefore gives "Blur", while " \t\n" counts as
    // absent and lets the effect id through.
    const struct {
        const char* name;
        const char* classId;
        AVBPropertyMap properties, attributes;
        std::optional<std::string> expected;
    } cases[] = {
        {"blank plug-in, effect id", "TKFX", effect, blankPlugin, "EFF_DISSOLVE"},
        {"plug-in wins", "TNFX", effect, plugin, "Blur"},
        {"plug-in on any class", "SCLP", {}, plugin, "Blur"},
        {"effect id only for TKFX/TNFX", "SCLP", effect, {}, std::nullopt},
        {"non-text plug-in", "TKFX", {}, notText, std::nullopt},
        {"blank effect id", "TNFX", emptyEffect, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AVBClassNames::effectNameFromProperties(c.classId, c.properties, c.attributes), c.expected);
    }
}

TEST(AVBClassNamesTest, EffectNameOfAChunkFollowsItsAttributes) {
    AVBHeader header;
    header.numObjects = 3;
    const auto chunk = test::decoded;
    AVBPropertyMap attrs;
    attrs.set("_EFFECT_PLUGIN_NAME", AVBValue::string("Plug"));
    AVBPropertyMap tkfx;
    tkfx.set("attributes", AVBValue::ref(2));
    tkfx.set("effect_id", AVBValue::string("ID"));
    AVBPropertyMap pointsAtNonAttr = tkfx;
    // Chunk 3 refers to itself, a TKFX and not an ATTR, so it yields no plug-in name and falls
    // back to its own effect id.
    pointsAtNonAttr.set("attributes", AVBValue::ref(3));
    auto owned = KelmarTestAccess::make(
        header, {chunk(1, "TKFX", tkfx), chunk(2, "ATTR", attrs), chunk(3, "TKFX", pointsAtNonAttr)});
    Kelmar& doc = *owned;
    EXPECT_EQ(AVBClassNames::effectName(doc, 1), "Plug");
    EXPECT_EQ(AVBClassNames::attributePluginName(doc, 1), "Plug");
    EXPECT_EQ(AVBClassNames::effectName(doc, 3), "ID");
    EXPECT_EQ(AVBClassNames::attributePluginName(doc, 3), std::nullopt);
    // Index 9 lies beyond the three objects and gives no name instead of an error.
    EXPECT_EQ(AVBClassNames::effectName(doc, 9), std::nullopt);
}

}  // namespace
}  // namespace tovrin::avb
