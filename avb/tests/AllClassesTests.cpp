// Whole bins through the codec registry: one object of every class of the
// class table in one synthetic bin, and the descriptor and locator objects of
// every sample bin.
#include <gtest/gtest.h>

#include <algorithm>

#include "MediaDescriptorFixtures.hpp"
#include "TestSupport.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/Kelmar.hpp"
#include "avb/codecs/AVBCodecFamilies.hpp"
#include "testing/FuzzSeeds.hpp"
#include "testing/Samples.hpp"

namespace tovrin::avb {
namespace {

using test::BinBuilder;
using test::orderName;
using test::toHex;

constexpr std::string_view kClassTable[] = {
    "ATTR", "PRLS", "TMCS", "ABIN", "BINF", "ASET", "BVst", "COMP", "SEQU", "CLIP", "SCLP", "TCCP", "ECCP",
    "TRKR", "PRCL", "CTRL", "FILL", "TRKG", "CMPO", "TKFX", "TNFX", "PVOL", "WARP", "MASK", "STRB", "SPED",
    "REPT", "RSET", "SLCT", "FILE", "WINF", "UNXL", "WINL", "MSML", "URLL", "PRIT", "GRFX", "CCFX", "SHLP",
    "RLED", "MCBR", "MCMR", "TMBC", "TKMN", "TKDS", "TKPS", "TKDA", "TKPA", "FXPS", "AVUP", "ASPI", "EQMB",
    "APOS", "ABOB", "DIDP", "MPGP", "MDES", "mdes", "MDTP", "MDFM", "MDNG", "MDFL", "MULD", "WAVE", "WAVD",
    "AIFC", "PCMA", "MPGA", "DIDD", "CDCI", "MPGI", "JPED", "RGBA", "DATD", "ANCD",
};

bool inOwnFamilies(std::string_view classId) {
    for (const auto& family : codecs::codecFamilies()) {
        if (family.name != "locator" && family.name != "media-descriptor") continue;
        if (std::find(family.classIds.begin(), family.classIds.end(), classId) != family.classIds.end()) return true;
    }
    return false;
}

// A few fields set, so the objects are more than defaults; keys a class does
// not have are ignored by its encoder.
AVBPropertyMap sampleProperties(std::string_view classId) {
    using test::media::mapOf;
    if (classId == "PRLS" || classId == "TMCS") return mapOf({{"items", AVBValue::refs({2})}});
    if (!inOwnFamilies(classId)) return {};
    return mapOf({{"mob_kind", AVBValue::int_(1)},
                  {"uuid", AVBValue::string("01234567-89AB-CDEF-0011-223344556677")},
                  {"wchar_string", AVBValue::string("n\xC3\xA4me")},
                  {"path", AVBValue::string("/media/a.mxf")},
                  {"name", AVBValue::string("Bin View")},
                  {"line_map", test::media::rows({mapOf({{"value", AVBValue::int_(21)}})})},
                  {"pixel_layout", test::media::rows({mapOf({{"code", AVBValue::int_(82)}})})},
                  {"tracker_data", AVBValue::refs({1})},
                  {"summary", AVBValue::data(AVBData(test::hex("66 6D 74 20")))},
                  {"color", test::media::rows({mapOf({{"value", AVBValue::int_(65535)}})})}});
}

// One object per class of the table, each encoded by its own codec and then
// once more from what it decodes to (so that texts written with count 0 take
// the null count they read back as); the bin object is the root.
BinBuilder allClassesBin(AVBByteOrder order) {
    BinBuilder bin;
    bin.order = order;
    for (std::size_t i = 0; i < std::size(kClassTable); ++i) {
        const std::string_view code = kClassTable[i];
        if (code == "ABIN") bin.rootIndex = static_cast<std::uint32_t>(i + 1);
        const AVBData first = AVBCodecs::encode(code, sampleProperties(code), order, {});
        const AVBData settled = AVBCodecs::encode(code, AVBCodecs::decode(code, first, order), order, first);
        bin.add(std::string(code), settled.toVector());
    }
    return bin;
}

TEST(AllClassesTest, EveryClassOfTheTableHasACodec) {
    EXPECT_EQ(std::size(kClassTable), 75u);
    for (auto code : kClassTable) EXPECT_TRUE(AVBCodecs::hasCodec(code)) << code;
}

TEST(AllClassesTest, ABinWithOneObjectOfEachClassDecodesWithoutError) {
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        SCOPED_TRACE(orderName(order));
        BinBuilder builder;
        ASSERT_NO_THROW(builder = allClassesBin(order));
        const auto doc = Kelmar::parse(builder.build());
        ASSERT_EQ(doc->chunks().size(), std::size(kClassTable));
        for (const AVBChunk& chunk : doc->chunks()) {
            SCOPED_TRACE("#" + std::to_string(chunk.index) + " " + chunk.classId);
            EXPECT_EQ(chunk.classId, kClassTable[chunk.index - 1]);
            ASSERT_FALSE(chunk.decodeFailed) << chunk.properties.find("_decode_error")->displayText();
            EXPECT_FALSE(chunk.properties.contains("_note"));
            // What decodes encodes back to the object's own bytes.
            const AVBData again = AVBCodecs::encode(chunk.classId, chunk.properties, order, doc->payload(chunk));
            EXPECT_EQ(toHex(again.bytes()), toHex(doc->payload(chunk).bytes()));
        }
        EXPECT_EQ(doc->serialize(), builder.build());
    }
}

// Every strict prefix of the whole bin opens or is refused with the toolkit's error.
TEST(AllClassesTest, EveryPrefixOfTheBinOpensOrFailsCleanly) {
    const auto bytes = allClassesBin(AVBByteOrder::big).build();
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        try {
            Kelmar::parse(std::span(bytes).subspan(0, n));
        } catch (const AVBError&) {
        }
    }
}

// A property map that a descriptor or locator decoder gave reads back the
// same after an encode: nothing the decoder keeps is lost by the encoder.
TEST(AllClassesSamples, SampleDescriptorsAndLocatorsReEncodeToTheSameProperties) {
    TOVRIN_SAMPLES_OR_SKIP(bins, "avb", testing::withExtension({".avb"}));
    std::size_t checked = 0;
    for (const auto& path : bins.files) {
        SCOPED_TRACE(path.filename().string());
        std::unique_ptr<Kelmar> doc;
        ASSERT_NO_THROW(doc = Kelmar::load(path));
        const AVBByteOrder order = doc->header().byteOrder;
        for (const AVBChunk& chunk : doc->chunks()) {
            if (!inOwnFamilies(chunk.classId)) continue;
            SCOPED_TRACE("#" + std::to_string(chunk.index) + " " + chunk.classId);
            ASSERT_FALSE(chunk.decodeFailed) << chunk.properties.find("_decode_error")->displayText();
            const AVBData encoded = AVBCodecs::encode(chunk.classId, chunk.properties, order, doc->payload(chunk));
            EXPECT_EQ(AVBCodecs::decode(chunk.classId, encoded, order), chunk.properties);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
}

TOVRIN_FUZZ_SEEDS(avb_bin, media_all_classes) {
    std::vector<testing::FuzzSeed> seeds;
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        const std::string suffix = order == AVBByteOrder::little ? "_le" : "_be";
        seeds.push_back({"media_all_classes" + suffix, allClassesBin(order).build()});
        seeds.push_back({"media_new_bin" + suffix, Kelmar::newBin(order)->sourceData()->toVector()});
    }
    return seeds;
}

}  // namespace
}  // namespace tovrin::avb
