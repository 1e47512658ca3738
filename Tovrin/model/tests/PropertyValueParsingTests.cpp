// Typed text into bin property values, and the editor's hexadecimal text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Tovrin/model/PropertyValueParsing.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBPropertyMap.hpp"

namespace tovrin::test {

using avb::AVBStringForm;
using avb::AVBValue;
using namespace PropertyValueParsing;

namespace {

// Checks that typed text becomes a value of the kind the property already has, or is refused with
// a message naming the key and what it needs. One table sends the typed text, current value, key,
// hex mode and optional field rule through parsePropertyValue: a row with an expected value must
// give that value, and a row without one must throw an AVBError with the row's message. The second
// test sends integers through formatHex and back through the integer parsers, so that what the
// editor shows can be read again.
struct Case {
    const char* typed;
    // Only the kind, and for text the form, steers the parsing. None stands for a property that
    // has no value yet.
    std::optional<AVBValue> current;
    // Opens the refusal message, and can change the parsing: the mob_id rows with a number as
    // current value take 32 unsigned bits whatever the kind. "12" stays 12 there even in hex mode,
    // where another key would read 18.
    const char* key;
    // The editor's mode: when set, digits without a prefix are hexadecimal too, so "FF" gives 255.
    bool hex;
    std::optional<AVBValue> expected;  // none: refused with `message`
    const char* message;
    std::optional<avb::AVBFieldRule> rule = std::nullopt;  // of the field that stores the property
};

// The kind's number is added because an int and a uint of the same value could otherwise look
// alike in a failure.
std::string describe(const std::optional<AVBValue>& value) {
    if (!value) return "refused";
    std::string text = value->displayText();
    if (auto form = value->stringForm()) text += " (" + std::string(avb::AVBStringForms::rawValue(*form)) + ")";
    return text + " kind " + std::to_string(static_cast<int>(value->kind()));
}

}  // namespace

TEST(PropertyValueParsingTest, TypedTextByTheCurrentKind) {
    // Decimal text must fit the signed range, but prefixed hex gives the 32 bits themselves:
    // 0x80000000 is accepted as the minimum, while 2147483648 is refused. A sign before a hex
    // prefix is refused.
    const auto i = AVBValue::int_(0);
    // One past the 64-bit maximum is refused, not wrapped to 0. "-0" is accepted because its value
    // is 0; "-1" is not.
    const auto u = AVBValue::uint(0);
    // Without a current value the text is kept as text, even if it looks like a number: "12" for
    // mob_id_lo becomes the string "12".
    const auto none = std::optional<AVBValue>();
    // An edit keeps the UTF-8 form and trims the blanks around the text.
    const auto utf8 = AVBValue::string("old", AVBStringForm::utf8);
    // A null string turns into a Mac Roman one as soon as text is typed, but blanks alone trim to
    // nothing and leave it null.
    const auto nullForm = AVBValue::string("", AVBStringForm::null);
    // What each kind needs, named by the key, with the minus sign U+2212.
    const char* int32 = "k needs a whole number from \u22122147483648 to 2147483647";
    // Hex mode names the range of bit patterns, which has no negative half, so "-2147483648" is
    // refused there although it fits the kind.
    const char* intHex = "k needs a whole number from 0x0 to 0xFFFFFFFF";
    const char* uint64 = "k needs a whole number from 0 to 18446744073709551615";
    const char* uintHex = "k needs a whole number from 0x0 to 0xFFFFFFFFFFFFFFFF";
    // A counted string holds at most 65534 stored bytes, UTF-8's two leading
    // bytes among them.
    const std::string longest(65534, 'x'), tooLong(65535, 'x'), longestUTF8(65532, 'x');
    // The limit counts stored bytes. In UTF-8, 65532 letters plus the two leading bytes make 65534
    // and pass; 65534 letters would make 65536 and are refused, though the same text fits as Mac
    // Roman.
    const char* tooLongText = "k needs a text the bin can store: at most 65534 bytes";
    // A rule narrows what the kind allows: 256 fits an int but not the byte field.
    const auto byte = avb::AVBFieldRule::range(0, 255), i16 = avb::AVBFieldRule::range(-32768, 32767),
               u32 = avb::AVBFieldRule::range(0, 4294967295), code = avb::AVBFieldRule::fourCharacters(),
               uuid = avb::AVBFieldRule::uuid();
    const char* byteNeeds = "k needs a whole number from 0 to 255";
    // Hex cannot state a negative bound, so this message stays decimal even in hex mode. The value
    // is read first and tested afterwards: 0xFFFFFFFF is -1 and within the range, while 8000 in
    // hex is 32768, one too many.
    const char* i16Needs = "k needs a whole number from \u221232768 to 32767";
    // References take a number with or without "#", and "null" in lower case only; 0 and "null"
    // give the same empty reference. Doubles need the whole text to be a number with a point, so
    // "2,5" and "1.5x" are refused. Data, reference lists, lists and dictionaries cannot be typed
    // at all.
    const Case cases[] = {
        {" 42 ", i, "k", false, AVBValue::int_(42), ""},
        {"4 2", i, "k", false, std::nullopt, int32},
        {"0x7FFFFFFF", i, "k", false, AVBValue::int_(2147483647), ""},
        {"0XFFFFFFFF", i, "k", false, AVBValue::int_(-1), ""},
        {"0x80000000", i, "k", false, AVBValue::int_(std::numeric_limits<std::int32_t>::min()), ""},
        {"$10", i, "k", false, AVBValue::int_(16), ""},
        {"0x100000000", i, "k", false, std::nullopt, int32},
        {"-0x5", i, "k", false, std::nullopt, int32},
        {"0x", i, "k", false, std::nullopt, int32},
        {"$", i, "k", true, std::nullopt, intHex},
        {"-2147483648", i, "k", false, AVBValue::int_(std::numeric_limits<std::int32_t>::min()), ""},
        {"2147483648", i, "k", false, std::nullopt, int32},
        {"-2147483648", i, "k", true, std::nullopt, intHex},
        {"FF", i, "k", true, AVBValue::int_(255), ""},
        {"0xFF", i, "k", true, AVBValue::int_(255), ""},
        {"+12", i, "k", false, AVBValue::int_(12), ""},
        {"", i, "k", false, std::nullopt, int32},
        {"18446744073709551615", u, "k", false, AVBValue::uint(std::numeric_limits<std::uint64_t>::max()), ""},
        {"18446744073709551616", u, "k", false, std::nullopt, uint64},
        {"-1", u, "k", false, std::nullopt, uint64},
        {"-0", u, "k", false, AVBValue::uint(0), ""},
        {"xyz", u, "k", true, std::nullopt, uintHex},
        {"Yes", AVBValue::bool_(false), "k", false, AVBValue::bool_(true), ""},
        {"False", AVBValue::bool_(true), "k", false, AVBValue::bool_(false), ""},
        {"0", AVBValue::bool_(true), "k", false, AVBValue::bool_(false), ""},
        {"on", AVBValue::bool_(true), "k", false, std::nullopt, "k needs one of false, true"},
        {"2.5", AVBValue::double_(0), "k", false, AVBValue::double_(2.5), ""},
        {"0x1p3", AVBValue::double_(0), "k", false, AVBValue::double_(8), ""},
        {"-inf", AVBValue::double_(0), "k", false, AVBValue::double_(-HUGE_VAL), ""},
        {"2,5", AVBValue::double_(0), "k", false, std::nullopt, "k needs a number such as 23.976"},
        {"1.5x", AVBValue::double_(0), "k", false, std::nullopt, "k needs a number such as 23.976"},
        {"", AVBValue::double_(0), "k", false, std::nullopt, "k needs a number such as 23.976"},
        {"#12", AVBValue::ref(1), "k", false, AVBValue::ref(12), ""},
        {"12", AVBValue::ref(1), "k", false, AVBValue::ref(12), ""},
        {"+7", AVBValue::ref(1), "k", false, AVBValue::ref(7), ""},
        {"null", AVBValue::ref(1), "k", false, AVBValue::ref(0), ""},
        {"0", AVBValue::ref(1), "k", false, AVBValue::ref(0), ""},
        {"NULL", AVBValue::ref(1), "k", false, std::nullopt, "k needs an object number such as #12, or null"},
        {"#", AVBValue::ref(1), "k", false, std::nullopt, "k needs an object number such as #12, or null"},
        {"  new text ", utf8, "k", false, AVBValue::string("new text", AVBStringForm::utf8), ""},
        {"typed", nullForm, "k", false, AVBValue::string("typed", AVBStringForm::macRoman), ""},
        {"  ", nullForm, "k", false, AVBValue::string("", AVBStringForm::null), ""},
        {longest.c_str(), nullForm, "k", false, AVBValue::string(longest, AVBStringForm::macRoman), ""},
        {tooLong.c_str(), nullForm, "k", false, std::nullopt, tooLongText},
        {longestUTF8.c_str(), utf8, "k", false, AVBValue::string(longestUTF8, AVBStringForm::utf8), ""},
        {longest.c_str(), utf8, "k", false, std::nullopt, tooLongText},
        {"0x80000001", AVBValue::int_(0), "mob_id_lo", false, AVBValue::int_(static_cast<std::int32_t>(0x80000001u)),
         ""},
        {"12", AVBValue::int_(0), "mob_id_hi", true, AVBValue::int_(12), ""},
        {"0x80000001", AVBValue::uint(0), "mob_id_lo_hint", false, AVBValue::uint(0x80000001u), ""},
        {"zz", AVBValue::int_(0), "mob_id_hi_hint", false, std::nullopt,
         "mob_id_hi_hint needs a whole number from 0 to 4294967295, or from 0x00000000 to 0xFFFFFFFF"},
        {"12", none, "mob_id_lo", false, AVBValue::string("12"), ""},
        {" fresh ", none, "k", false, AVBValue::string("fresh", AVBStringForm::macRoman), ""},
        {"x", AVBValue::data(avb::AVBBytes{1, 2}), "k", false, std::nullopt, "k cannot be edited"},
        {"x", AVBValue::refs({1}), "k", false, std::nullopt, "k cannot be edited"},
        {"x", AVBValue::list({}), "k", false, std::nullopt, "k cannot be edited"},
        {"x", AVBValue::dict({}), "k", false, std::nullopt, "k cannot be edited"},
        // Within the range of a field narrower than the kind, which the
        // refusal names, in the editor's mode where hex can say it.
        {"255", i, "k", false, AVBValue::int_(255), "", byte},
        {"256", i, "k", false, std::nullopt, byteNeeds, byte},
        {"-1", i, "k", false, std::nullopt, byteNeeds, byte},
        {"abc", i, "k", false, std::nullopt, byteNeeds, byte},
        {"FF", i, "k", true, AVBValue::int_(255), "", byte},
        {"0x100", i, "k", true, std::nullopt, "k needs a whole number from 0x0 to 0xFF", byte},
        {"-32768", i, "k", false, AVBValue::int_(-32768), "", i16},
        {"32768", i, "k", false, std::nullopt, i16Needs, i16},
        {"0xFFFFFFFF", i, "k", true, AVBValue::int_(-1), "", i16},
        {"8000", i, "k", true, std::nullopt, i16Needs, i16},
        {"4294967295", u, "k", false, AVBValue::uint(4294967295u), "", u32},
        {"4294967296", u, "k", false, std::nullopt, "k needs a whole number from 0 to 4294967295", u32},
        {"100000000", u, "k", true, std::nullopt, "k needs a whole number from 0x0 to 0xFFFFFFFF", u32},
        {"AVHD", utf8, "k", false, AVBValue::string("AVHD", AVBStringForm::utf8), "", code},
        {"JPEG2", utf8, "k", false, std::nullopt, "k needs at most four ASCII characters, such as AVHD", code},
        {"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", utf8, "k", false,
         AVBValue::string("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", AVBStringForm::utf8), "", uuid},
        {"0a1b2c3d", utf8, "k", false, std::nullopt, "k needs a UUID such as 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
         uuid},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters because some rows type more than 65000.
        SCOPED_TRACE(std::string("typed \"") + std::string(c.typed).substr(0, 40) + "\" into " + describe(c.current) +
                     " key " + c.key + (c.hex ? " hex" : ""));
        try {
            const AVBValue got = parsePropertyValue(c.typed, c.current, c.key, c.hex, c.rule);
            // Stops the test before the next line would read an expected value that is not there.
            ASSERT_TRUE(c.expected) << "accepted as " << describe(got);
            EXPECT_EQ(got, *c.expected) << describe(got);
            // The form decides how the text is stored, so it is compared on its own instead of
            // relying on what equality covers.
            EXPECT_EQ(got.stringForm(), c.expected->stringForm());
        } catch (const avb::AVBError& error) {
            // A row that expects a value fails here with the refusal's text, which tells why it
            // was turned down.
            EXPECT_FALSE(c.expected) << "refused: " << error.what();
            EXPECT_EQ(error.errorCase(), avb::AVBError::Case::invalidPropertyValue);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(PropertyValueParsingTest, HexTextReadsBackInBothModes) {
    // The extremes and -1 show that the sign bit survives the way through unsigned hex text.
    const std::int32_t ints[] = {0, -1, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t v : ints) {
        SCOPED_TRACE(v);
        const auto hex = formatHex(AVBValue::int_(v), true);
        ASSERT_TRUE(hex);
        EXPECT_EQ(parseInt32Text(*hex, true), v);
        // The text carries its 0x prefix, so it also reads back if the editor has meanwhile left
        // hex mode.
        EXPECT_EQ(parseInt32Text(*hex, false), v);
        // Decimal text is read only in decimal mode: hex mode would refuse "-1" and take "10" for
        // 16.
        EXPECT_EQ(parseInt32Text(*formatHex(AVBValue::int_(v), false), false), v);
    }
    // The 32-bit maximum in the middle checks that a uint is not cut or sign-extended at that
    // width.
    const std::uint64_t uints[] = {0, std::numeric_limits<std::uint32_t>::max(),
                                   std::numeric_limits<std::uint64_t>::max()};
    for (std::uint64_t v : uints) {
        SCOPED_TRACE(v);
        const auto hex = formatHex(AVBValue::uint(v), true);
        ASSERT_TRUE(hex);
        EXPECT_EQ(parseUInt64Text(*hex, true), v);
        EXPECT_EQ(parseUInt64Text(*hex, false), v);
        EXPECT_EQ(parseUInt64Text(*formatHex(AVBValue::uint(v), false), false), v);
    }
    // A negative int is written as its 32 bits, hence eight digits; positive values below get no
    // leading zeros.
    EXPECT_EQ(formatHex(AVBValue::int_(-1), true), "0xFFFFFFFF");
    EXPECT_EQ(formatHex(AVBValue::int_(-1), false), "-1");
    EXPECT_EQ(formatHex(AVBValue::uint(255), true), "0xFF");
    EXPECT_EQ(formatHex(AVBValue::uint(0), true), "0x0");
    // A kind with no hex text gives nothing, which is why the loops test the result before using
    // it.
    EXPECT_EQ(formatHex(AVBValue::double_(1), true), std::nullopt);
}

}  // namespace tovrin::test
