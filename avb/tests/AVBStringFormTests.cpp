/*
 * Checks how stored string bytes are sorted into a form and turned into UTF-8 text, and how text
 * and a form become counted bytes again. Bytes and results are written as hex, so each table row
 * shows the exact layout. The detection rows go through the plain decoder and then, behind a
 * two-byte count, through the reader, and both must agree. Later tests pin the writer's bytes and
 * then join writer and reader, where the form read back can differ from the form asked for.
 */
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "avb/AVBReader.hpp"
#include "avb/AVBStringForm.hpp"
#include "avb/AVBWriter.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::avb {
namespace {

using test::hex;
using test::toHex;

// Marks rows whose expected text is whatever decodeMacRoman makes of that row's own bytes. It is
// compared by content, so no row may expect this sentence as real text.
const std::string kMacRomanOfStored = "(the MacRoman reading of the stored bytes)";

// The rows fix which reading wins. A leading 00 00 marks prefixed UTF-8 only when a byte follows
// and the rest is valid: 00 00 FF 41 falls back to MacRoman, where FF is a caron. Inverted bytes
// are each subtracted from FF, so B7 9A 93 93 90 gives 48 65 6C 6C 6F, "Hello". The same bytes
// stay MacRoman when inversion is not allowed, and so does the four-byte B7 9A 93 93 even when it
// is.
TEST(AVBStringFormTest, DetectionTable) {
    const struct {
        const char* stored;
        bool allowInverted;
        std::string text;
        AVBStringForm form;
    } cases[] = {
        {"", false, "", AVBStringForm::macRoman},
        {"00 00 41 42", false, "AB", AVBStringForm::utf8Prefixed},
        {"00 00", false, "", AVBStringForm::macRoman},
        {"41 00 00", false, "A", AVBStringForm::macRoman},
        {"C3 A9", false, "\xC3\xA9", AVBStringForm::utf8},
        {"8E", false, "\xC3\xA9", AVBStringForm::macRoman},
        {"B7 9A 93 93 90", true, "Hello", AVBStringForm::utf8Inverted},
        {"B7 9A 93 93 90", false, kMacRomanOfStored, AVBStringForm::macRoman},
        {"B7 9A 93 93", true, kMacRomanOfStored, AVBStringForm::macRoman},
        {"9C 9E 99 71 DE", true, "caf\xC3\xA9!", AVBStringForm::macRomanInverted},
        {"00 00 FF 41", false,
         "\xCB\x87"
         "A",
         AVBStringForm::macRoman},
        // Longer than a word, so a high byte is sought a word at a time and
        // in the bytes after the last whole word.
        {"00 00 41 42 43 44 45 46 47 48 49 00", false, "ABCDEFGHI", AVBStringForm::utf8Prefixed},
        {"00 41 42 43 44 45 46 47 48 49 00 00", false, "ABCDEFGHI", AVBStringForm::macRoman},
        {"41 42 43 44 45 46 47 48 C3 A9", false, "ABCDEFGH\xC3\xA9", AVBStringForm::utf8},
        {"41 42 43 44 45 46 47 C3 A9 41 42 43 44 45 46 47", false, "ABCDEFG\xC3\xA9" "ABCDEFG", AVBStringForm::utf8},
        {"41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 8E", false, "ABCDEFGHIJKLMNO\xC3\xA9", AVBStringForm::macRoman},
        {"00 00 41 42 43 44 45 46 C3 A9", false, "ABCDEF\xC3\xA9", AVBStringForm::utf8Prefixed},
        // The high byte only in the last word, which overlaps the one before.
        {"41 42 43 44 45 46 47 8E", false, "ABCDEFG\xC3\xA9", AVBStringForm::macRoman},
        {"41 42 43 44 45 46 47 48 8E", false, "ABCDEFGH\xC3\xA9", AVBStringForm::macRoman},
        {"41 42 43 44 45 46 47 48", false, "ABCDEFGH", AVBStringForm::macRoman},
        {"00 00 00", false, "", AVBStringForm::utf8Prefixed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.allowInverted ? " inverted allowed" : ""));
        const auto stored = hex(c.stored);
        const std::string text = c.text == kMacRomanOfStored ? platform::decodeMacRoman(stored) : c.text;
        const auto decoded = AVBStringForms::decode(stored, c.allowInverted);
        EXPECT_EQ(decoded.text, text);
        // Raw values are compared instead of the enumerators, so a mismatch prints readable names.
        EXPECT_EQ(AVBStringForms::rawValue(decoded.form), AVBStringForms::rawValue(c.form));
        // A counted text read as a value takes its own way for plain bytes
        // and must still agree with the detection.
        if (stored.empty()) continue;
        // Puts a big-endian count before the bytes, so C3 A9 becomes 00 02 C3 A9. The high byte is
        // fixed at zero, which limits a row to 255 stored bytes.
        std::vector<std::uint8_t> counted = {0x00, static_cast<std::uint8_t>(stored.size())};
        counted.insert(counted.end(), stored.begin(), stored.end());
        AVBReader r(std::span<const std::uint8_t>(counted), AVBByteOrder::big);
        const AVBValue value = r.readStringValue(c.allowInverted);
        EXPECT_EQ(value.stringValue(), text);
        EXPECT_EQ(value.stringForm(), c.form);
        // The reader must stop right after the text; a position short or past it would misplace
        // the next field.
        EXPECT_EQ(r.position(), static_cast<std::int64_t>(counted.size()));
    }
}

// Six bytes are more than the five of the "Hello" row that was accepted as inverted, so length is
// not what rules inversion out here.
TEST(AVBStringFormTest, InvertedBytesWithoutALetterFallThrough) {
    // Complements of "12.34": digits and punctuation only, not valid UTF-8 either way.
    std::vector<std::uint8_t> stored;
    // Each byte is the complement of the character: '1' is 31 and is stored as CE, and A5 is
    // stored as 5A.
    for (char c : std::string("12.34\xA5"))
        stored.push_back(static_cast<std::uint8_t>(0xFF - static_cast<unsigned char>(c)));
    const auto decoded = AVBStringForms::decode(stored, true);
    EXPECT_EQ(decoded.form, AVBStringForm::macRoman);
}

TEST(AVBStringFormTest, RawValues) {
    // The list is written by hand, so a new form is covered only once it is added here.
    for (auto form : {AVBStringForm::null, AVBStringForm::macRoman, AVBStringForm::utf8, AVBStringForm::utf8Prefixed,
                      AVBStringForm::utf8Inverted, AVBStringForm::macRomanInverted}) {
        EXPECT_EQ(AVBStringForms::fromRawValue(AVBStringForms::rawValue(form)), form);
    }
    EXPECT_EQ(AVBStringForms::rawValue(AVBStringForm::null), "null");
    // An unknown spelling gives no value instead of some default form; the match is exact.
    EXPECT_EQ(AVBStringForms::fromRawValue("utf8prefixed"), std::nullopt);
}

// With a 00 00 prefix only those two bytes go, so a third NUL stays in the text. Without the
// prefix, NULs are trimmed from both ends. Invalid UTF-8 gives an empty text, and trimming leaves
// inner NULs alone. The expected strings carry a length because a plain literal would end at its
// first NUL.
TEST(AVBStringFormTest, DecodeUTF8StringAndTrim) {
    EXPECT_EQ(decodeUTF8String(hex("00 00 00 41")), std::string("\0A", 2));
    EXPECT_EQ(decodeUTF8String(hex("00 41 00")), "A");
    EXPECT_EQ(decodeUTF8String(hex("FF FE")), "");
    EXPECT_EQ(trimNulCharacters(std::string("\0a\0b\0\0", 6)), std::string("a\0b", 3));
}

// A count of 0 and a count of FFFF both read as the null form, and the 41 behind them stays unread
// for the next field.
TEST(AVBStringFormTest, NullCountsConsumeOnlyTheCount) {
    for (const char* bytes : {"00 00 41", "FF FF 41"}) {
        SCOPED_TRACE(bytes);
        AVBReader r(test::dataOf(bytes), AVBByteOrder::big);
        EXPECT_EQ(r.readStringWithForm(true), (AVBDecodedString{"", AVBStringForm::null}));
        EXPECT_EQ(r.position(), 2);
    }
}

// The count covers stored bytes, prefix included: "AB" as utf8 takes 4, and the six UTF-8 bytes of
// the accented word take 5 in inverted MacRoman. Both UTF-8 forms write the prefix even for an
// empty text. The null form writes FF FF and drops the text.
TEST(AVBStringFormTest, WriterTable) {
    const struct {
        const char* text;
        AVBStringForm form;
        const char* bytes;
    } cases[] = {
        {"", AVBStringForm::macRoman, "00 00"},
        {"", AVBStringForm::utf8, "00 02 00 00"},
        {"", AVBStringForm::utf8Prefixed, "00 02 00 00"},
        {"", AVBStringForm::null, "FF FF"},
        {"", AVBStringForm::utf8Inverted, "FF FF"},
        {"", AVBStringForm::macRomanInverted, "FF FF"},
        {"AB", AVBStringForm::utf8, "00 04 00 00 41 42"},
        {"AB", AVBStringForm::utf8Inverted, "00 02 BE BD"},
        {"AB", AVBStringForm::macRoman, "00 02 41 42"},
        {"AB", AVBStringForm::null, "FF FF"},
        {"caf\xC3\xA9!", AVBStringForm::macRomanInverted, "00 05 9C 9E 99 71 DE"},
        {"\xE2\x82\xAC", AVBStringForm::macRoman, "00 01 DB"},
        {"\xE4\xB8\x80", AVBStringForm::macRoman, "00 03 E4 B8 80"},  // no MacRoman byte: UTF-8, no prefix
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as " + std::string(AVBStringForms::rawValue(c.form)));
        AVBWriter w(AVBByteOrder::big);
        w.writeString(c.text, c.form);
        EXPECT_EQ(toHex(w.data()), c.bytes);
    }
    AVBWriter orNull(AVBByteOrder::big);
    // The same empty MacRoman text gives 00 00 through writeString but FF FF here.
    orNull.writeStringOrNull("", AVBStringForm::macRoman);
    // A value that is not a string is written as a zero count.
    orNull.writeStringValue(AVBValue::int_(3));
    orNull.writeCountedStringOrNull("", AVBTextEncoding::utf8);
    EXPECT_EQ(toHex(orNull.data()), "FF FF 00 00 FF FF");
}

// Two rows come back in another form. Text written as utf8 gains the 00 00 prefix and so reads as
// utf8Prefixed, and an empty MacRoman text is a bare zero count, which reads as null.
TEST(AVBStringFormTest, FormsRoundTripThroughTheirWriters) {
    const struct {
        const char* text;
        AVBStringForm written;
        bool allowInverted;
        AVBStringForm readBack;
    } cases[] = {
        {"Hello", AVBStringForm::macRoman, false, AVBStringForm::macRoman},
        {"caf\xC3\xA9", AVBStringForm::macRoman, false, AVBStringForm::macRoman},
        {"caf\xC3\xA9", AVBStringForm::utf8, false, AVBStringForm::utf8Prefixed},
        {"Eyjafjallaj\xC3\xB6kull", AVBStringForm::utf8Inverted, true, AVBStringForm::utf8Inverted},
        {"", AVBStringForm::macRoman, false, AVBStringForm::null},
    };
    // Writer and reader must share the order, since the count depends on it: a 5 read the wrong
    // way round would be 1280.
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " " + test::orderName(order));
            AVBWriter w(order);
            w.writeString(c.text, c.written);
            AVBReader r(w.data(), order);
            EXPECT_EQ(r.readStringWithForm(c.allowInverted), (AVBDecodedString{c.text, c.readBack}));
        }
    }
}

}  // namespace
}  // namespace tovrin::avb
