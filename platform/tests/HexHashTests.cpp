/*
 * Pins the exact text of the hex formatters and the properties of the hashing helpers. Hex results
 * are held against literal strings, while hash results are largely compared with each other, so
 * that just the two FNV-1a constants fix actual hash values. The hashOf lambda gives each feeding
 * step its own new Hasher, so no state carries from one side of a comparison to the other.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Hash.hpp"
#include "platform/Hex.hpp"

using namespace tovrin::platform;

TEST(Hex, BytesAndNumbers) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x0A, 0xBC, 0xFF};
    EXPECT_EQ(hexBytes(bytes), "000ABCFF");
    EXPECT_EQ(hexBytes(bytes, HexCase::lower, " "), "00 0a bc ff");
    EXPECT_EQ(hexBytes({}, HexCase::upper, " "), "");

    struct Case {
        std::uint64_t value;
        int minDigits;
        HexCase letterCase;
        const char* text;
    };
    // minDigits pads but does not cut: 0x1F at 4 gives "001f", 0x12345 at 2 keeps its five digits,
    // and 0xAB at 0 is still printed in full.
    const Case cases[] = {
        {0, 1, HexCase::upper, "0"},           {0, 4, HexCase::upper, "0000"},
        {0xFFD3, 4, HexCase::upper, "FFD3"},   {0x1F, 4, HexCase::lower, "001f"},
        {0x12345, 2, HexCase::upper, "12345"}, {0xFFFFFFFFFFFFFFFFull, 1, HexCase::lower, "ffffffffffffffff"},
        {0xAB, 0, HexCase::upper, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hexNumber(c.value, c.minDigits, c.letterCase), c.text);
    }
    std::string out = "0x";
    appendHexNumber(out, 0xBEEF, 8);
    EXPECT_EQ(out, "0x0000BEEF");
}

TEST(Hash, HasherHashesByContent) {
    const auto hashOf = [](auto feed) {
        Hasher hasher;
        feed(hasher);
        return hasher.result();
    };
    // FNV-1a's published values: the empty input and "a".
    EXPECT_EQ(hashOf([](Hasher&) {}), static_cast<std::size_t>(0xCBF29CE484222325ull));
    EXPECT_EQ(hashOf([](Hasher& h) { h.feed("a", 1); }), static_cast<std::size_t>(0xAF63DC4C8601EC8Cull));

    // Text is delimited by its length; integers of any width hash alike.
    EXPECT_NE(hashOf([](Hasher& h) { h.feedText("ab"), h.feedText("c"); }),
              hashOf([](Hasher& h) { h.feedText("a"), h.feedText("bc"); }));
    EXPECT_EQ(hashOf([](Hasher& h) { h.feedInteger(std::uint8_t{7}); }),
              hashOf([](Hasher& h) { h.feedInteger(std::uint64_t{7}); }));
    // 0.0 and -0.0 compare equal but differ in their sign bit, so hashing their raw bytes would
    // give equal values different hashes.
    EXPECT_EQ(hashOf([](Hasher& h) { h.feedPlain(0.0); }), hashOf([](Hasher& h) { h.feedPlain(-0.0); }));
    EXPECT_NE(hashOf([](Hasher& h) { h.feedPlain(1.0); }), hashOf([](Hasher& h) { h.feedPlain(2.0); }));
}

TEST(Hash, CombineDependsOnOrderAndEveryValue) {
    EXPECT_EQ(hashValues(1, std::string("a")), hashValues(1, std::string("a")));
    EXPECT_NE(hashValues(1, 2), hashValues(2, 1));
    EXPECT_NE(hashValues(1, 2), hashValues(1, 3));
    // hashValues must give what folding the same values into a zero seed from left to right gives.
    std::size_t seed = 0;
    hashCombine(seed, 1);
    hashCombine(seed, 2);
    EXPECT_EQ(seed, hashValues(1, 2));
}
