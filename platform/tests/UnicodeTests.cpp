/*
 * Pins down the Unicode helpers with small literal cases: canonical equivalence, case mapping, two
 * kinds of ordering, grapheme clusters, character classes and code page decoding. Non-ASCII text
 * is mostly spelled as UTF-8 byte escapes, so the expected bytes do not depend on how this source
 * is encoded. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

using namespace tovrin::platform;

TEST(Unicode, CanonicalEquivalenceComparesNfcForms) {
    EXPECT_TRUE(canonicallyEqual("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_EQ(toNFC("cafe\xCC\x81"), "caf\xC3\xA9");
    EXPECT_FALSE(canonicallyEqual("cafe", "caf\xC3\xA9"));
}

TEST(Unicode, FullCaseMapping) {
    // One letter becomes two here, so the result can have more characters than the input. The
    // literal is split because a hex escape takes in every hex digit after it, and the final "e"
    // would join \x9F.
    EXPECT_EQ(toUpper("stra\xC3\x9F"
                      "e"),
              "STRASSE");
    EXPECT_EQ(toLower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}

TEST(Unicode, LocalizedStandardOrderIsNumericAndCaseInsensitive) {
    EXPECT_LT(localizedStandardCompare("Clip 2", "Clip 10"), 0);
    EXPECT_LT(localizedStandardCompare("apple", "Banana"), 0);
    EXPECT_GT(localizedStandardCompare("file10", "file9"), 0);
    EXPECT_NE(localizedStandardCompare("a", "A"), 0);  // still a fixed order
    EXPECT_EQ(localizedStandardCompare("same", "same"), 0);
}

TEST(Unicode, LocalizedCaseInsensitiveOrderLeavesTiesToTheCaller) {
    EXPECT_EQ(localizedCaseInsensitiveCompare("Edit", "EDIT"), 0);
    EXPECT_LT(localizedCaseInsensitiveCompare("apple", "Banana"), 0);
    // '1' sorts before '2', which settles it before the length of the number matters; the numeric
    // order above puts "Clip 2" before "Clip 10".
    EXPECT_LT(localizedCaseInsensitiveCompare("V10", "V2"), 0);  // digits one by one
    EXPECT_LT(localizedCaseInsensitiveCompare("CMPO #12", "Edit"), 0);
    EXPECT_NE(localizedCaseInsensitiveCompare("resume", "r\xC3\xA9sum\xC3\xA9"), 0);  // accents still count
}

TEST(Unicode, GraphemesTrimAndAlphabetic) {
    EXPECT_EQ(graphemeCount("e\xCC\x81x"), 2u);
    EXPECT_EQ(graphemeCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1u);  // emoji with skin tone
    // The trimmed ends include two-byte characters, U+00A0 and U+0085, while the inner space
    // stays.
    EXPECT_EQ(trimWhitespace(" \t\xC2\xA0x y\xC2\x85\n"), "x y");
    EXPECT_TRUE(isAlphabetic(U'\u00E9'));
    EXPECT_FALSE(isAlphabetic(U'\u2020'));
    EXPECT_TRUE(isSpaceSeparator(U'\u00A0'));
    EXPECT_FALSE(isSpaceSeparator(U'\t'));
    EXPECT_TRUE(hasNumericType(U'\u0663'));  // Arabic-Indic three
    EXPECT_FALSE(hasNumericType(U'x'));
}

TEST(Unicode, GraphemePrefixCutsBetweenClusters) {
    const std::string accented = "e\xCC\x81";                      // e + combining acute: one cluster
    const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // emoji with skin tone
    struct Case {
        std::string text;
        std::size_t count;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 2, "ab"},
        {"abc", 3, "abc"},
        {"abc", 9, "abc"},
        {"abc", 0, ""},
        {"", 4, ""},
        {accented + accented + "x", 1, accented},
        {accented + accented + "x", 2, accented + accented},
        {thumb + "z", 1, thumb},
        {"a\r\nb", 2, "a\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.count));
        EXPECT_EQ(graphemePrefix(c.text, c.count), c.expected);
        // Asking for too many clusters yields the whole text: "abc" with 9 gives min(9, 3) = 3.
        EXPECT_EQ(graphemeCount(graphemePrefix(c.text, c.count)), std::min(c.count, graphemeCount(c.text)));
    }
}

TEST(Unicode, CodePagesThroughIcu) {
    const std::uint8_t cp1251[] = {0xCF, 0xF0, 0xE8};  // "При"
    EXPECT_EQ(decodeCodePage(cp1251, "windows-1251"), "\xD0\x9F\xD1\x80\xD0\xB8");
    const std::uint8_t cp866[] = {0x8F, 0xE0, 0xA8};
    EXPECT_EQ(decodeCodePage(cp866, "ibm-866"), "\xD0\x9F\xD1\x80\xD0\xB8");
    const std::uint8_t macCyrillicEuro[] = {0xFF};
    EXPECT_EQ(decodeCodePage(macCyrillicEuro, "macos-7_3-10.2"), "\xE2\x82\xAC");
    // 0x80 lies outside ASCII, so the whole decode must fail although 0x41 is valid.
    const std::uint8_t notAscii[] = {0x41, 0x80};
    EXPECT_FALSE(decodeCodePage(notAscii, "US-ASCII"));
    EXPECT_FALSE(decodeCodePage(cp1251, "no-such-converter"));
}
