/*
 * Checks the conversions between UTF-8 and UTF-16, MacRoman and Latin-1, and ASCII case folding,
 * at the edges of what each accepts. Text is held as UTF-8 strings and the other encodings as byte
 * vectors. Bad input is met in different ways: decodeUtf16, encodeMacRoman and encodeLatin1 return
 * an empty result, encodeUtf16 throws, and sanitizeUtf8 puts in replacement characters.
 */
#include <gtest/gtest.h>

#include "platform/PlatformError.hpp"
#include "platform/TextEncoding.hpp"

using namespace tovrin::platform;

namespace {
// Each value is cut to its low eight bits, so the literals have to stay within 0 to 0xFF.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}
}  // namespace

TEST(Utf8, StrictValidity) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // C1 BF would be a two-byte spelling of U+007F, which fits one byte, so C2 80 is the lowest
    // pair allowed. ED A0 80 would be the surrogate U+D800, and F4 90 80 80 is U+110000, one past
    // the last code point. The literal "\xD0" "A" is split because the hex escape would otherwise
    // take the A as another digit.
    const Case cases[] = {
        {"ascii", "Hello", true},
        {"two-byte", "\xC3\xA9", true},
        {"lowest two-byte", "a\xC2\x80", true},
        {"highest two-byte", "\xDF\xBF", true},
        {"overlong two-byte", "\xC1\xBF", false},
        {"two-byte lead before ASCII", "\xD0" "A", false},
        {"two-byte lead at the end", "a\xD0", false},
        {"two-byte lead before a lead", "\xD0\xD0\x96", false},
        {"four-byte", "\xF0\x9F\x8E\xAC", true},
        {"nul kept", std::string("a\0b", 3), true},
        {"leading BOM kept", "\xEF\xBB\xBFx", true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut sequence", "\xE2\x82", false},
        {"stray continuation", "\x80", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUtf8(c.text), c.valid);
        EXPECT_EQ(decodeUtf8(c.text).has_value(), c.valid);
    }
    // The decoder keeps a leading byte-order mark as a character of the text.
    EXPECT_EQ(*decodeUtf8("\xEF\xBB\xBFx"), U"\uFEFFx");
}

TEST(Utf8, SanitizeReplacesEachBadByte) {
    EXPECT_EQ(sanitizeUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    // One U+FFFD (EF BF BD) stands for each bad byte, not for each bad sequence, so both C0 AF and
    // the cut E2 82 give two.
    EXPECT_EQ(sanitizeUtf8("a\xC0\xAF" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(sanitizeUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf16, DecodesBothOrdersAndRejectsBrokenInput) {
    EXPECT_EQ(decodeUtf16(bytes({0x48, 0, 0xE9, 0}), Endian::little), "H\xC3\xA9");
    EXPECT_EQ(decodeUtf16(bytes({0, 0x48, 0, 0xE9}), Endian::big), "H\xC3\xA9");
    // U+1F3AC less 0x10000 is 0xF3AC. Its upper ten bits, 0x3C, give D83C and its lower ten,
    // 0x3AC, give DFAC; each unit is stored low byte first.
    EXPECT_EQ(decodeUtf16(bytes({0x3C, 0xD8, 0xAC, 0xDF}), Endian::little), "\xF0\x9F\x8E\xAC");
    EXPECT_FALSE(decodeUtf16(bytes({0x48}), Endian::little));                 // odd length
    EXPECT_FALSE(decodeUtf16(bytes({0x3C, 0xD8}), Endian::little));           // lone high
    EXPECT_FALSE(decodeUtf16(bytes({0xAC, 0xDF, 0x48, 0}), Endian::little));  // lone low
    EXPECT_FALSE(decodeUtf16(bytes({0x3C, 0xD8, 0x48, 0}), Endian::little));  // high then BMP
}

TEST(Utf16, EncodesWithSurrogatesAndRefusesInvalidUtf8) {
    EXPECT_EQ(encodeUtf16("A\xF0\x9F\x8E\xAC", Endian::big), bytes({0, 0x41, 0xD8, 0x3C, 0xDF, 0xAC}));
    EXPECT_EQ(encodeUtf16("A", Endian::little), bytes({0x41, 0}));
    EXPECT_THROW(encodeUtf16("\xC0\xAF", Endian::little), PlatformError);
}

TEST(MacRoman, MatchesThePlatformTable) {
    // Single entries are pinned because the round trip below would still pass if two entries of
    // the table were swapped.
    EXPECT_EQ(macRomanCodePoint(0xDB), U'\u20AC');
    EXPECT_EQ(macRomanCodePoint(0xC6), U'\u2206');
    EXPECT_EQ(macRomanCodePoint(0xF0), U'\uF8FF');
    EXPECT_EQ(macRomanCodePoint(0x8E), U'\u00E9');
    EXPECT_EQ(macRomanCodePoint(0xBD), U'\u03A9');
    EXPECT_EQ(macRomanCodePoint(0xFF), U'\u02C7');
}

TEST(MacRoman, DecodeThenEncodeIsIdentityOnAllBytes) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // The round trip works just if no two bytes share a code point and each one has a way back.
    auto text = decodeMacRoman(all);
    EXPECT_TRUE(isValidUtf8(text));
    EXPECT_EQ(encodeMacRoman(text), all);
}

TEST(MacRoman, RefusesUnmappableText) {
    EXPECT_FALSE(encodeMacRoman("\xE2\x82\xBD"));  // U+20BD has no MacRoman byte
    EXPECT_FALSE(encodeMacRoman("\xC0\xAF"));
    EXPECT_EQ(encodeMacRoman("\xE2\x82\xAC"), bytes({0xDB}));
}

TEST(Latin1, RoundTripsAndRefusesBeyondFF) {
    std::vector<std::uint8_t> all(256);
    // A Latin-1 byte is its own code point, so bytes from 0x80 up become two UTF-8 bytes and must
    // shrink to one again.
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(encodeLatin1(decodeLatin1(all)), all);
    EXPECT_FALSE(encodeLatin1("\xE2\x82\xAC"));
}

TEST(AsciiCase, OnlyASCIILettersFold) {
    EXPECT_EQ(asciiLower("DataDef_Sound \xC3\x89"), "datadef_sound \xC3\x89");  // É stays
    EXPECT_TRUE(equalsIgnoringASCIICase("LocalHost", "localhost"));
    // These are É and é, which differ in case but lie outside ASCII, so they count as different.
    EXPECT_FALSE(equalsIgnoringASCIICase("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(equalsIgnoringASCIICase("local", "localhost"));
}
