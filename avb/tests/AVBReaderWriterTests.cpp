/*
 * Tests AVBReader and AVBWriter against each other and against hand-written bytes, in little- and
 * big-endian order. The usual path writes values into an AVBWriter, reads its data with an
 * AVBReader of the same order and compares; tables of fixed bytes pin the layout, since a round
 * trip alone would miss a mistake shared by both sides. Failure cases check the AVBError and often
 * what is left behind, such as the writer's bytes or the reader's position. The last tests read
 * from shared buffers, where results are views on the owner's bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

#include "TestSupport.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBReader.hpp"
#include "avb/AVBWriter.hpp"

namespace tovrin::avb {
namespace {

using test::thrownError;

using test::hex;
using test::toHex;

constexpr AVBByteOrder kOrders[] = {AVBByteOrder::little, AVBByteOrder::big};

// These fields carry no tags, so the reads must repeat the writes in the same sequence. A read of
// the wrong width shifts the values after it, and atEnd confirms that nothing is left over.
TEST(AVBReaderWriterTest, EveryPrimitiveRoundTripsInBothOrders) {
    for (auto order : kOrders) {
        SCOPED_TRACE(test::orderName(order));
        AVBWriter w(order);
        w.writeUInt8(0xAB);
        w.writeBool(true);
        w.writeUInt16(0xBEEF);
        w.writeInt16(-2);
        w.writeUInt32(0xDEADBEEF);
        w.writeInt32(-5);
        w.writeUInt32LE(0x01020304);
        w.writeUInt32BE(0x01020304);
        w.writeUInt64(0x0102030405060708ull);
        w.writeDouble(29.97);
        w.writeExp10(23.976);
        w.writeFourCC("CMPO");
        w.writeUUID("11223344-5566-7788-99AA-BBCCDDEEFF00");
        w.writeDate(platform::TimePoint(std::chrono::seconds(4294967295u)));
        w.writeString("caf\xC3\xA9", AVBStringForm::utf8Prefixed);
        w.writeCountedString("Hello", AVBTextEncoding::macRoman);

        AVBReader r(w.data(), order);
        EXPECT_EQ(r.readUInt8(), 0xAB);
        EXPECT_TRUE(r.readBool());
        EXPECT_EQ(r.readUInt16(), 0xBEEF);
        EXPECT_EQ(r.readInt16(), -2);
        EXPECT_EQ(r.readUInt32(), 0xDEADBEEFu);
        EXPECT_EQ(r.readInt32(), -5);
        EXPECT_EQ(r.readUInt32LE(), 0x01020304u);
        EXPECT_EQ(r.readUInt32BE(), 0x01020304u);
        EXPECT_EQ(r.readUInt64(), 0x0102030405060708ull);
        EXPECT_EQ(r.readDouble(), 29.97);
        EXPECT_EQ(r.readExp10(), 23.976);
        EXPECT_EQ(r.readFourCC(), "CMPO");
        EXPECT_EQ(r.readUUID(), "11223344-5566-7788-99AA-BBCCDDEEFF00");
        EXPECT_EQ(r.readDate(), platform::TimePoint(std::chrono::seconds(4294967295u)));
        EXPECT_EQ(r.readStringWithForm(false), (AVBDecodedString{"caf\xC3\xA9", AVBStringForm::utf8Prefixed}));
        EXPECT_EQ(r.readString(AVBTextEncoding::macRoman), "Hello");
        EXPECT_TRUE(r.atEnd());
    }
}

// The LE and BE calls ignore the writer's order, so their eight bytes are the same in both
// expected strings.
TEST(AVBReaderWriterTest, ByteLayoutOfEachOrder) {
    AVBWriter little(AVBByteOrder::little), big(AVBByteOrder::big);
    for (auto* w : {&little, &big}) {
        w->writeUInt32(0x01020304);
        w->writeUInt64(0x0102030405060708ull);
        w->writeUInt32LE(0x0A0B0C0D);
        w->writeUInt32BE(0x0A0B0C0D);
    }
    EXPECT_EQ(toHex(little.data()), "04 03 02 01 08 07 06 05 04 03 02 01 0D 0C 0B 0A 0A 0B 0C 0D");
    EXPECT_EQ(toHex(big.data()), "01 02 03 04 01 02 03 04 05 06 07 08 0D 0C 0B 0A 0A 0B 0C 0D");
}

TEST(AVBReaderWriterTest, BoolReadsTrueOnlyForOne) {
    AVBReader r(test::dataOf("01 02 FF 00"), AVBByteOrder::big);
    EXPECT_TRUE(r.readBool());
    EXPECT_FALSE(r.readBool());
    EXPECT_FALSE(r.readBool());
    EXPECT_FALSE(r.readBool());
}

// Decimals beyond the sixth are cut, not rounded: 30000.0 / 1001 is 29.97002997..., stored as
// 29970029 with -6, where rounding would give 29970030. The mantissa must also stay within int32:
// one decimal of 2147483647.5 would need 21474836475, so the .5 is dropped.
TEST(AVBReaderWriterTest, Exp10Table) {
    const struct {
        double value;
        std::int32_t mantissa;
        std::int16_t exponent;
    } cases[] = {
        {25, 25, 0},
        {0.5, 5, -1},
        {12.5, 125, -1},
        {29.97, 2997, -2},
        {59.94, 5994, -2},
        {23.976, 23976, -3},
        {-0.25, -25, -2},
        {1.0 / 3, 333333, -6},
        {30000.0 / 1001, 29970029, -6},
        {2147483647.5, 2147483647, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        AVBWriter w(AVBByteOrder::little);
        w.writeExp10(c.value);
        AVBReader r(w.data(), AVBByteOrder::little);
        auto [mantissa, exponent] = r.readExp10Parts();
        EXPECT_EQ(static_cast<std::int32_t>(mantissa), c.mantissa);
        EXPECT_EQ(static_cast<std::int16_t>(exponent), c.exponent);
    }
}

TEST(AVBReaderWriterTest, RefusedWritesAppendNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    AVBPropertyMap wideRect;
    wideRect.set("left", AVBValue::int_(40000));
    // The limits come from the stored fields: an int32 mantissa, int16 rectangle sides and
    // unsigned 32-bit seconds. A text count of 65535 is refused, and FF FF reads back as an empty
    // text; the utf8 case gets there with 65533 characters plus two more bytes.
    const struct {
        const char* name;
        std::function<void(AVBWriter&)> write;
    } cases[] = {
        {"exp10 3e9", [](AVBWriter& w) { w.writeExp10(3000000000.0); }},
        {"exp10 inf", [&](AVBWriter& w) { w.writeExp10(inf); }},
        {"exp10 nan", [&](AVBWriter& w) { w.writeExp10(nan); }},
        {"rect 40000", [&](AVBWriter& w) { w.writeRect(wideRect); }},
        {"date 2^32", [](AVBWriter& w) { w.writeDate(platform::TimePoint(std::chrono::seconds(4294967296LL))); }},
        {"date -1", [](AVBWriter& w) { w.writeDate(platform::TimePoint(std::chrono::seconds(-1))); }},
        {"string 65535", [](AVBWriter& w) { w.writeString(std::string(65535, 'a'), AVBStringForm::macRoman); }},
        {"utf8 65533+2", [](AVBWriter& w) { w.writeString(std::string(65533, 'a'), AVBStringForm::utf8); }},
        {"inverted 65535", [](AVBWriter& w) { w.writeString(std::string(65535, 'a'), AVBStringForm::utf8Inverted); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AVBWriter w(AVBByteOrder::big);
        // This byte stands for earlier output: after the refused write it must still be there,
        // with nothing behind it.
        w.writeUInt8(0x77);
        const AVBError error = thrownError([&] { c.write(w); });
        EXPECT_EQ(error.errorCase(), AVBError::Case::invalidPropertyValue);
        EXPECT_EQ(toHex(w.data()), "77");
    }
    // The largest counted string and a date just before 1970 + 2^32 s still fit.
    AVBWriter w(AVBByteOrder::big);
    w.writeString(std::string(65534, 'a'), AVBStringForm::macRoman);
    EXPECT_EQ(w.size(), 65536u);
    AVBWriter d(AVBByteOrder::big);
    // A fraction of a second before 1970 is cut toward zero and stored as 0, while the whole
    // second -1 is refused above.
    d.writeDate(platform::TimePoint(std::chrono::milliseconds(-999)));
    EXPECT_EQ(toHex(d.data()), "00 00 00 00");
}

// Short codes are padded with blanks (0x20) and long ones cut to four characters before the byte
// order is applied, so little-endian AB starts with its padding.
TEST(AVBReaderWriterTest, FourCCPaddingTruncationAndOrder) {
    const struct {
        const char* text;
        AVBByteOrder order;
        const char* bytes;
    } cases[] = {
        {"AB", AVBByteOrder::big, "41 42 20 20"},
        {"AB", AVBByteOrder::little, "20 20 42 41"},
        {"ABCDE", AVBByteOrder::big, "41 42 43 44"},
        {"ABCDE", AVBByteOrder::little, "44 43 42 41"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + test::orderName(c.order));
        AVBWriter w(c.order);
        w.writeFourCC(c.text);
        EXPECT_EQ(toHex(w.data()), c.bytes);
    }
    EXPECT_EQ(AVBReader(test::dataOf("4F 50 4D 43"), AVBByteOrder::little).readFourCC(), "CMPO");
    // One byte outside ASCII replaces the whole code, not just its own character.
    EXPECT_EQ(AVBReader(test::dataOf("41 80 42 43"), AVBByteOrder::big).readFourCC(), "????");
}

// Only the first three groups (4, 2 and 2 bytes) follow the byte order; the last eight bytes are
// stored alike in both. Text that is not a UUID does not throw but is written as zeros.
TEST(AVBReaderWriterTest, UUIDByteSwapInLittleEndianFiles) {
    const auto stored = hex("11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00");
    EXPECT_EQ(AVBReader(stored, AVBByteOrder::big).readUUID(), "11223344-5566-7788-99AA-BBCCDDEEFF00");
    EXPECT_EQ(AVBReader(stored, AVBByteOrder::little).readUUID(), "44332211-6655-8877-99AA-BBCCDDEEFF00");
    AVBWriter w(AVBByteOrder::little);
    w.writeUUID("44332211-6655-8877-99aa-bbccDDEEFF00");
    EXPECT_EQ(w.data(), stored);
    AVBWriter bad(AVBByteOrder::big);
    bad.writeUUID("not a uuid");
    EXPECT_EQ(AVBReader(bad.data(), AVBByteOrder::big).readUUID(), "00000000-0000-0000-0000-000000000000");
}

// The first word of a rectangle is not kept: 7 is read without an error and 1 is written back.
TEST(AVBReaderWriterTest, RectAndRGB) {
    AVBReader r(test::dataOf("00 07 FF FF 00 02 00 03 00 04"), AVBByteOrder::big);
    const AVBPropertyMap rect = r.readRect();
    EXPECT_EQ(*rect.find("top"), AVBValue::int_(-1));
    EXPECT_EQ(*rect.find("right"), AVBValue::int_(4));
    AVBWriter w(AVBByteOrder::big);
    w.writeRect(rect);
    EXPECT_EQ(toHex(w.data()), "00 01 FF FF 00 02 00 03 00 04");

    AVBPropertyMap rgb;
    // Colour parts keep their low 16 bits, so 70000 (0x11170) gives 11 70, and a mistyped or
    // missing part becomes 0. writeRect, in contrast, refuses a side of 40000.
    rgb.set("r", AVBValue::int_(70000));
    rgb.set("g", AVBValue::string("x"));
    AVBWriter c(AVBByteOrder::big);
    c.writeRGB(rgb);
    EXPECT_EQ(toHex(c.data()), "00 01 11 70 00 00 00 00");
}

TEST(AVBReaderWriterTest, CursorMovesAndExtensionTags) {
    AVBReader r(test::dataOf("01 02 03"), AVBByteOrder::big);
    // The cursor may move back as well as forward, but not before 0 or past the size, and a
    // refused move leaves it in place.
    r.skip(2);
    r.skip(-2);
    EXPECT_EQ(r.position(), 0);
    EXPECT_EQ(thrownError([&] { r.skip(-1); }), AVBError::truncated());
    EXPECT_EQ(thrownError([&] { r.skip(4); }), AVBError::truncated());
    EXPECT_EQ(thrownError([&] { r.seek(4); }), AVBError::truncated());
    EXPECT_EQ(r.position(), 0);
    // Takes the pair 01 02 and returns 2. The next byte is not the 01 marker, so the second call
    // returns nothing and consumes nothing, which leaves the end byte to the caller.
    EXPECT_EQ(r.readExtensionTag(), std::optional<std::uint8_t>(2));
    EXPECT_EQ(r.readExtensionTag(), std::nullopt);  // 0x03 stays unread
    EXPECT_EQ(r.readUInt8(), 3);
    EXPECT_EQ(r.readExtensionTag(), std::nullopt);  // at the end
    EXPECT_EQ(thrownError([&] { r.peekUInt8(); }), AVBError::truncated());

    AVBReader last(test::dataOf("01"), AVBByteOrder::big);
    EXPECT_EQ(thrownError([&] { last.readExtensionTag(); }), AVBError::truncated());

    AVBReader short32(test::dataOf("01 02 03"), AVBByteOrder::big);
    EXPECT_EQ(thrownError([&] { short32.readUInt32(); }), AVBError::truncated());
    EXPECT_EQ(short32.position(), 0);
    EXPECT_EQ(thrownError([&] { short32.readBytes(-1); }), AVBError::truncated());

    AVBReader tag(test::dataOf("05"), AVBByteOrder::big);
    EXPECT_EQ(thrownError([&] { tag.expectTag(2); }), AVBError::unexpectedTag(5, 2));
    // Unlike the short u32 read above, which leaves the cursor at 0, a wrong tag has been consumed
    // by the time the error is thrown.
    EXPECT_EQ(tag.position(), 1);
}

// A run of fixed-size fields read through readFixed gives what reading them
// one by one gives: the same values when the bytes are all there, and the same
// first error (a wrong tag, or the bytes running out) at every cut.
TEST(AVBReaderWriterTest, FixedRunsReadAndFailAsFieldByFieldReads) {
    // Tags 02 03, u8, bool, u16, i32, an exp10 pair, i16, u32: 22 bytes.
    constexpr std::size_t kRun = 22;
    // The 23rd byte, AA, lies behind the run and shows whether a reader takes more than its 22
    // bytes.
    const AVBBytes full = hex("02 03 FE 01 12 34 89 AB CD EF 00 00 01 00 FF FE 80 7F 01 02 03 04 AA");
    // Generic over the reader type, so the same calls run on an AVBReader and on whatever
    // readFixed and readRunInOrder pass to their callback. int64_t holds both the signed and the
    // unsigned 32-bit values unchanged.
    const auto readAll = [](auto& in, std::vector<std::int64_t>& got) {
        in.expectTag(0x02);
        in.expectTag(0x03);
        got.push_back(in.readUInt8());
        got.push_back(in.readBool());
        got.push_back(in.readUInt16());
        got.push_back(in.readInt32());
        const auto [mantissa, exponent] = in.readExp10Parts();
        got.push_back(mantissa);
        got.push_back(exponent);
        got.push_back(in.readInt16());
        got.push_back(in.readUInt32());
    };
    // What a read gives: its values and where the reader stands, or its error.
    const auto outcome = [](auto&& read) -> std::string {
        // Values read before a throw are dropped, so failing reads are compared by their
        // diagnostic alone, not by where the cursor stopped.
        try {
            std::vector<std::int64_t> got;
            const std::int64_t at = read(got);
            std::string text;
            for (auto v : got) text += std::to_string(v) + ",";
            return text + "@" + std::to_string(at);
        } catch (const AVBError& e) {
            return e.diagnostic();
        }
    };
    for (auto order : kOrders) {
        for (std::size_t wrongTag = 0; wrongTag < 3; ++wrongTag) {
            AVBBytes bytes = full;
            if (wrongTag > 0) bytes[wrongTag - 1] = 0x05;
            for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
                SCOPED_TRACE("order " + std::to_string(int(order)) + " tag " + std::to_string(wrongTag) + " cut " +
                             std::to_string(cut));
                // Holds just the first cut bytes. With the first tag spoiled and 5 bytes kept, the
                // wrong tag must be reported although the run is 17 bytes short, so readFixed
                // cannot answer truncated for a short run without looking at the tags.
                const AVBData data(AVBBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
                const std::string one = outcome([&](std::vector<std::int64_t>& got) {
                    AVBReader r(data, order);
                    readAll(r, got);
                    return r.position();
                });
                const std::string run = outcome([&](std::vector<std::int64_t>& got) {
                    AVBReader r(data, order);
                    readFixed(r, kRun, [&](auto& in) { readAll(in, got); });
                    return r.position();
                });
                EXPECT_EQ(run, one);
                if (wrongTag == 0 && cut >= kRun) {
                    EXPECT_TRUE(run.ends_with("@22")) << run;
                }
                // A run whose order is fixed when compiling, over bytes known
                // to be there, reads and fails as the reader does.
                if (cut >= kRun) {
                    const std::string ordered = outcome([&](std::vector<std::int64_t>& got) {
                        AVBReader r(data, order);
                        // takeRun moves the cursor over all 22 bytes before anything is decoded.
                        // The pointer it gives carries no length, which is why this branch needs
                        // cut >= kRun.
                        const std::uint8_t* at = r.takeRun(kRun);
                        readRunInOrder(at, order, [&](auto& in) { readAll(in, got); });
                        return r.position();
                    });
                    EXPECT_EQ(ordered, one);
                }
            }
        }
    }
}

// An empty text keeps the count it was stored with; a count beyond the end
// fails at the count, whichever reader takes the text.
TEST(AVBReaderWriterTest, CountedTextsKeepTheirEmptyCountAndFailAtTheCount) {
    // What an empty count means depends on the reader: FF FF is the normal empty text for
    // readStringValue but nullCount for readUTF8TextValue, while 00 00 is zeroCount for both.
    struct Case {
        const char* bytes;
        bool utf8;
        AVBStringForm form;
        AVBEmptyText empty;
    };
    const Case empties[] = {
        {"00 00", false, AVBStringForm::null, AVBEmptyText::zeroCount},
        {"FF FF", false, AVBStringForm::null, AVBEmptyText::normal},
        {"00 00", true, AVBStringForm::utf8Prefixed, AVBEmptyText::zeroCount},
        {"FF FF", true, AVBStringForm::utf8Prefixed, AVBEmptyText::nullCount},
    };
    for (const auto& c : empties) {
        SCOPED_TRACE(std::string(c.bytes) + (c.utf8 ? " utf8" : ""));
        AVBReader r(test::dataOf(c.bytes), AVBByteOrder::big);
        const AVBValue v = c.utf8 ? r.readUTF8TextValue() : r.readStringValue(false);
        EXPECT_EQ(v.stringValue(), std::optional<std::string_view>(""));
        EXPECT_EQ(v.stringForm(), c.form);
        EXPECT_EQ(v.emptyText(), c.empty);
        EXPECT_EQ(r.position(), 2);
    }

    const std::function<void(AVBReader&)> readers[] = {
        [](AVBReader& r) { r.readStringValue(true); },
        [](AVBReader& r) { r.readUTF8TextValue(); },
        [](AVBReader& r) { r.readStringWithForm(true); },
    };
    for (const auto& read : readers) {
        AVBReader r(test::dataOf("01 00 03 41 42"), AVBByteOrder::big);
        // Starting at 1 tells a cursor left on the count from one reset to 0. The count of 3 has
        // only two bytes behind it.
        r.skip(1);
        EXPECT_EQ(thrownError([&] { read(r); }), AVBError::truncated());
        EXPECT_EQ(r.position(), 1);
    }
}

TEST(AVBReaderWriterTest, HugeCountsAreRefusedBeforeAnyAllocation) {
    AVBReader r(test::dataOf("00 01 02 03 04 05 06 07 08 09"), AVBByteOrder::big);
    EXPECT_EQ(thrownError([&] { r.requireElements(0xFFFFFFFFu, 1); }), AVBError::truncated());
    // The count times 8 does not fit in 64 bits and must still be refused. Below, ten elements of
    // one byte match the ten bytes exactly and pass.
    EXPECT_EQ(thrownError([&] { r.requireElements(0xFFFFFFFFFFFFFFFFull, 8); }), AVBError::truncated());
    r.requireElements(10, 1);
    EXPECT_EQ(thrownError([&] { r.readData(0xFFFFFFFFLL); }), AVBError::truncated());
}

// Builds a 49-byte item whose two length fields can be set wrong: the label stays 12 bytes and the
// tail 8, whatever is passed. The lengths follow the writer's order, but the numbers in between
// are raw bytes, so 11 22 33 44 reads as 44332211 in little-endian order.
std::vector<std::uint8_t> mobIDItem(std::uint32_t labelLength, std::uint32_t materialLength, AVBByteOrder order) {
    AVBWriter w(order);
    w.writeUInt8(0x41);
    w.writeUInt32(labelLength);
    w.writeData(hex("06 0A 2B 34 01 01 01 05 01 01 0F 20"));
    for (std::uint8_t b : {19, 0, 0, 0}) {
        w.writeUInt8(0x44);
        w.writeUInt8(b);
    }
    w.writeUInt8(0x48);
    w.writeData(hex("11 22 33 44"));
    w.writeUInt8(0x46);
    w.writeData(hex("55 66"));
    w.writeUInt8(0x46);
    w.writeData(hex("77 88"));
    w.writeUInt8(0x41);
    w.writeUInt32(materialLength);
    w.writeData(hex("99 AA BB CC DD EE FF 00"));
    return w.take();
}

TEST(AVBReaderWriterTest, MobIDItem) {
    const auto big = mobIDItem(12, 8, AVBByteOrder::big);
    EXPECT_EQ(big.size(), 49u);
    EXPECT_EQ(AVBReader(big, AVBByteOrder::big).readMobID(),
              "smpte:060A2B340101010501010F20 len:19 inst:0.0.0 material:11223344-5566-7788-99AA-BBCCDDEEFF00");
    const auto little = mobIDItem(12, 8, AVBByteOrder::little);
    EXPECT_EQ(AVBReader(little, AVBByteOrder::little).readMobID(),
              "smpte:060A2B340101010501010F20 len:19 inst:0.0.0 material:44332211-6655-8877-99AA-BBCCDDEEFF00");
    AVBReader data(AVBData(big), AVBByteOrder::big);
    EXPECT_EQ(data.readMobIDData().toVector(), big);

    // A label length of 13 is reported as truncated, but the second length is checked like a tag,
    // so 9 in place of 8 gives unexpectedTag(9, 8).
    EXPECT_EQ(
        thrownError([&] { AVBReader(AVBData(mobIDItem(13, 8, AVBByteOrder::big)), AVBByteOrder::big).readMobID(); }),
        AVBError::truncated());
    EXPECT_EQ(
        thrownError([&] { AVBReader(AVBData(mobIDItem(12, 9, AVBByteOrder::big)), AVBByteOrder::big).readMobID(); }),
        AVBError::unexpectedTag(9, 8));
}

TEST(AVBReaderWriterTest, ReadDataOfASharedBufferIsAView) {
    const AVBData whole(hex("00 01 02 03 04"));
    // The third argument is the start offset, so three bytes from 1 are 01 02 03. An equal owner
    // shows that the slice refers to the same buffer.
    AVBReader r(whole, AVBByteOrder::big, 1);
    const AVBData slice = r.readData(3);
    EXPECT_EQ(slice.owner(), whole.owner());
    EXPECT_EQ(toHex(slice.bytes()), "01 02 03");
}

// A document reads each object through a reader over the object's range of
// the file's buffer: it must read as a reader over that range's own slice,
// with the same positions and views (an empty view included) and nothing of
// the bytes around the range.
TEST(AVBReaderWriterTest, ReaderOverARangeReadsAsOneOverItsSlice) {
    // Two EE bytes lie before the range and one behind it, so a reader that strays outside gives
    // different data. size is taken before the last EE is added and before bytes is moved away: 4
    // bytes plus the 49-byte item make 53.
    AVBBytes bytes = hex("EE EE 05 00 01 02");
    const auto item = mobIDItem(12, 8, AVBByteOrder::big);
    bytes.insert(bytes.end(), item.begin(), item.end());
    const std::size_t size = bytes.size() - 2;
    bytes.push_back(0xEE);
    const AVBData whole(std::move(bytes));
    const AVBData slice = whole.slice(2, size);
    AVBReader range(whole, 2, size, AVBByteOrder::big);
    AVBReader own(slice, AVBByteOrder::big);
    // The entries depend on their sequence, since they share one cursor per reader. Together they
    // use up the 53 bytes as 2, 1, 1 and 49, with empty reads at the start, in between and at the
    // very end.
    const std::function<AVBData(AVBReader&)> reads[] = {
        [](AVBReader& r) { return r.readData(0); },
        [](AVBReader& r) { return r.readData(2); },
        [](AVBReader& r) { return r.readData(0); },
        [](AVBReader& r) {
            r.readUInt8();
            return AVBData();
        },
        [](AVBReader& r) { return r.readData(1); },
        [](AVBReader& r) { return r.readMobIDData(); },
        [](AVBReader& r) { return r.readData(0); },
    };
    for (std::size_t i = 0; i < std::size(reads); ++i) {
        SCOPED_TRACE(i);
        const AVBData a = reads[i](range), b = reads[i](own);
        EXPECT_EQ(a.owner(), b.owner());
        // Equal owner and offset mean that both views name the same place in the shared buffer,
        // which the bytes alone could not show for an empty view.
        EXPECT_EQ(a.offset(), b.offset());
        EXPECT_EQ(toHex(a.bytes()), toHex(b.bytes()));
        EXPECT_EQ(range.position(), own.position());
    }
    EXPECT_TRUE(range.atEnd());
    EXPECT_EQ(thrownError([&] { range.readUInt8(); }), AVBError::truncated());
    // Positions count from the start of the range, so 0 leads to 05 00 and not to the EE EE in
    // front of it.
    range.seek(0);
    EXPECT_EQ(range.readUInt16(), 0x0500);
}

}  // namespace
}  // namespace tovrin::avb
