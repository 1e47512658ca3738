/*
 * Checks the byte-level layer: a bounded reader with a movable cursor, a growing writer, the
 * 16-byte identifier and a byte container that keeps short values inline. The reader tests pin
 * down one contract above all, that a failed read throws the truncation error and leaves the
 * cursor where it stood; expectTruncatedInPlace holds that check for them. Writer and reader are
 * first tested against literal bytes and then against each other in both byte orders, so a mistake
 * they shared would still show in the literal cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>
#include <vector>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFBytes.hpp"
#include "aaf/AAFCFBError.hpp"
#include "aaf/AAFReader.hpp"
#include "aaf/AAFWriter.hpp"
#include "aaf/tests/AAFTestPrinters.hpp"

namespace tovrin::aaf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Expects AAFCFBError::truncated() from `read` and the cursor left where it was.
template <typename Read>
void expectTruncatedInPlace(AAFReader& reader, Read read) {
    std::size_t before = reader.offset();
    try {
        read(reader);
        // Reached only if the read returned. An exception of another type is not caught here and
        // fails the test by itself.
        ADD_FAILURE() << "read past the end did not throw";
    } catch (const AAFCFBError& error) {
        EXPECT_EQ(error, AAFCFBError::truncated());
    }
    // Runs whether or not the read threw, so a cursor that moved is reported in both cases.
    EXPECT_EQ(reader.offset(), before);
}

TEST(AAFReader, EveryReadIsBoundedAndLeavesTheCursorOnFailure) {
    struct Case {
        const char* name;
        std::size_t width;  // bytes the call needs
        // False for require, which checks the bound but consumes nothing.
        bool advances;
        std::function<void(AAFReader&)> read;
    };
    const std::vector<Case> cases = {
        {"readUInt8", 1, true, [](AAFReader& r) { r.readUInt8(); }},
        {"readUInt16", 2, true, [](AAFReader& r) { r.readUInt16(); }},
        {"readUInt32", 4, true, [](AAFReader& r) { r.readUInt32(); }},
        {"readInt64", 8, true, [](AAFReader& r) { r.readInt64(); }},
        {"readAuid", 16, true, [](AAFReader& r) { r.readAuid(); }},
        {"readBytes(5)", 5, true, [](AAFReader& r) { r.readBytes(5); }},
        {"readSpan(5)", 5, true, [](AAFReader& r) { r.readSpan(5); }},
        {"require(3)", 3, false, [](AAFReader& r) { r.require(3); }},
    };
    // The widest case takes 16 bytes and the short span below needs one more, so 20 covers them
    // all.
    const Bytes data(20, 0xAB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly enough left: succeeds and ends at the end.
        AAFReader exact{std::span(data).subspan(0, c.width)};
        c.read(exact);
        EXPECT_EQ(exact.remaining(), c.advances ? 0u : c.width);
        // Two bytes in, one byte short: throws and the cursor stays at 2.
        AAFReader cut{std::span(data).subspan(0, c.width + 1)};
        // Taking two bytes from width + 1 leaves width - 1: none for readUInt8, 15 for readAuid.
        // Starting at 2 also tells a cursor left in place from one reset to 0.
        cut.readUInt16();
        expectTruncatedInPlace(cut, c.read);
        EXPECT_EQ(cut.offset(), 2u);
    }
}

TEST(AAFReader, FourBytesLeftReadAsUInt32ThreeThrow) {
    const Bytes data = {9, 9, 1, 2, 3, 4};
    AAFReader reader(data);
    reader.seek(2);
    // The two leading nines would show up in the result if seek had not moved the cursor.
    EXPECT_EQ(reader.readUInt32(), 0x04030201u);
    EXPECT_EQ(reader.remaining(), 0u);

    AAFReader three(data);
    three.seek(3);
    expectTruncatedInPlace(three, [](AAFReader& r) { r.readUInt32(); });
    EXPECT_EQ(three.offset(), 3u);
}

TEST(AAFReader, IntegerAssemblyInBothOrders) {
    const Bytes four = {0x00, 0x00, 0x01, 0x02};
    // Big-endian 00 00 01 02 is 1 * 256 + 2 = 258; the same bytes from the low end give
    // 0x02010000.
    EXPECT_EQ(AAFReader(four, AAFByteOrder::big).readUInt32(), 258u);
    EXPECT_EQ(AAFReader(four, AAFByteOrder::little).readUInt32(), 0x02010000u);

    const Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(AAFReader(eight, AAFByteOrder::little).readInt64(), 0x0807060504030201);
    EXPECT_EQ(AAFReader(eight, AAFByteOrder::big).readInt64(), 0x0102030405060708);

    const Bytes negative = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Only the lowest byte differs from FF, so this fails if the sign is lost or the bytes are
    // taken in the wrong order.
    EXPECT_EQ(AAFReader(negative, AAFByteOrder::little).readInt64(), -2);

    const Bytes two = {0x12, 0x34};
    EXPECT_EQ(AAFReader(two, AAFByteOrder::big).readUInt16(), 0x1234);
    EXPECT_EQ(AAFReader(two, AAFByteOrder::little).readUInt16(), 0x3412);

    // The order may change between reads.
    const Bytes pairs = {0x12, 0x34, 0x12, 0x34};
    AAFReader mixed(pairs);
    // With no order given the reader is little-endian, so 12 34 reads as 0x3412; the same pair
    // after the switch reads as 0x1234.
    EXPECT_EQ(mixed.readUInt16(), 0x3412);
    mixed.setByteOrder(AAFByteOrder::big);
    EXPECT_EQ(mixed.readUInt16(), 0x1234);
}

TEST(AAFReader, BytesSpansAuidsAndSeek) {
    Bytes data(20);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    AAFReader reader(data);
    EXPECT_EQ(reader.readBytes(2), (Bytes{0, 1}));
    auto view = reader.readSpan(2);
    // Since the span points into the source, it is valid only as long as that buffer is.
    EXPECT_EQ(view.data(), data.data() + 2);  // a view, not a copy
    AAFAuid id = reader.readAuid();
    EXPECT_EQ(id.bytes[0], 4);
    EXPECT_EQ(id.bytes[15], 19);
    EXPECT_EQ(reader.remaining(), 0u);
    // A read of nothing succeeds even with the cursor at the end.
    EXPECT_TRUE(reader.readBytes(0).empty());

    // The end itself is a valid position, and only 21, one beyond it, is refused below.
    reader.seek(20);
    EXPECT_EQ(reader.remaining(), 0u);
    reader.seek(0);
    EXPECT_EQ(reader.readUInt8(), 0);
    expectTruncatedInPlace(reader, [](AAFReader& r) { r.seek(21); });
    // A huge count does not wrap around the bound.
    expectTruncatedInPlace(reader, [](AAFReader& r) { r.readSpan(SIZE_MAX); });
}

TEST(AAFWriter, WritesInBothOrdersAndPads) {
    AAFWriter big(0, AAFByteOrder::big);
    big.writeUInt16(0x1234);
    EXPECT_EQ(big.buffer(), (Bytes{0x12, 0x34}));
    AAFWriter little;
    little.writeUInt16(0x1234);
    EXPECT_EQ(little.buffer(), (Bytes{0x34, 0x12}));

    // The first argument adds nothing to the content: with 8 here and 0 above, the buffer holds
    // just what was written.
    AAFWriter le64(8, AAFByteOrder::little);
    le64.writeUInt64(0x0807060504030201);
    EXPECT_EQ(le64.buffer(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    AAFWriter be64(8, AAFByteOrder::big);
    be64.writeUInt64(0x0102030405060708);
    EXPECT_EQ(be64.buffer(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

    // Only the multi-byte integer depends on the byte order; single bytes, appended runs and zeros
    // go in as given.
    AAFWriter mixed(0, AAFByteOrder::big);
    mixed.writeUInt8(0xAA);
    mixed.writeUInt32(0x01020304);
    mixed.append(Bytes{5, 6});
    mixed.appendBytes({7});
    mixed.writeZeros(2);
    EXPECT_EQ(mixed.buffer(), (Bytes{0xAA, 1, 2, 3, 4, 5, 6, 7, 0, 0}));

    AAFWriter empty;
    // Zero is already a multiple of 512, so an empty writer does not gain a block.
    empty.padToMultiple(512);
    EXPECT_EQ(empty.size(), 0u);
    AAFWriter one;
    one.writeUInt8(1);
    one.padToMultiple(512);
    EXPECT_EQ(one.size(), 512u);
    EXPECT_EQ(one.buffer()[511], 0);
    // Padding again at an exact multiple adds nothing.
    one.padToMultiple(512);
    EXPECT_EQ(one.size(), 512u);
    // A multiple of zero has no meaning and is refused with an exception.
    EXPECT_THROW(one.padToMultiple(0), std::invalid_argument);
}

TEST(AAFWriter, RoundTripsWhatTheReaderReads) {
    for (AAFByteOrder order : {AAFByteOrder::little, AAFByteOrder::big}) {
        AAFWriter writer(0, order);
        writer.writeUInt16(0xBEEF);
        writer.writeUInt32(0xDEADBEEF);
        // The top and bottom bits are both set, so the value is negative as an int64 and not the
        // same when its bytes are reversed. The cast back below compares the bits without regard
        // to sign.
        writer.writeUInt64(0x8000000000000001ull);
        AAFReader reader(writer.buffer(), order);
        EXPECT_EQ(reader.readUInt16(), 0xBEEF);
        EXPECT_EQ(reader.readUInt32(), 0xDEADBEEFu);
        EXPECT_EQ(static_cast<std::uint64_t>(reader.readInt64()), 0x8000000000000001ull);
    }
}

TEST(AAFAuid, TextFormsEqualityAndHashing) {
    EXPECT_EQ(AAFAuid::zero().formatHex(), std::string(32, '0'));

    const char* text = "0101010d01010011060e2b3402060101";
    AAFAuid id = AAFAuid::fromHex(text);
    EXPECT_EQ(id.formatHex(), text);
    EXPECT_EQ(AAFAuid::parseHex("0101010D01010011060E2B3402060101"), id);  // either case
    // In turn: empty, 31 digits, 33 digits, then two texts of the right length with one character
    // that is not a hex digit.
    for (const char* bad : {"", "0101010d01010011060e2b340206010", "0101010d01010011060e2b34020601011",
                            "0101010d01010011060e2b340206010g", "0101010d-1010011060e2b3402060101"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(AAFAuid::parseHex(bad));
    }

    // Same bytes from different buffers: equal and hash alike.
    Bytes first(20, 0);
    Bytes second(16, 0);
    for (std::size_t i = 0; i < 16; ++i) first[i] = second[i] = static_cast<std::uint8_t>(0xF0 + i);
    AAFAuid a = AAFAuid::fromData(first);  // bytes 16..19 ignored
    AAFAuid b = AAFAuid::fromData(second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<AAFAuid>{}(a), std::hash<AAFAuid>{}(b));
    EXPECT_NE(a, AAFAuid::zero());
    // Equal values must collapse in the set, leaving one entry for a and b and one for zero.
    std::unordered_set<AAFAuid> set{a, b, AAFAuid::zero()};
    EXPECT_EQ(set.size(), 2u);

    // Longer input is cut to 16 bytes, as above, but shorter input throws.
    EXPECT_THROW(AAFAuid::fromData(Bytes(15)), std::invalid_argument);
}

TEST(AAFBytes, InlineAndHeapValuesCopyMoveAndCompare) {
    // The sizes sit on both sides of inlineCapacity, where storage changes from inline to heap,
    // with the empty value and a large one at the ends.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, AAFBytes::inlineCapacity, AAFBytes::inlineCapacity + 1, std::size_t{70000}}) {
        SCOPED_TRACE(size);
        Bytes source(size);
        // The step of 7 wraps at 256 and repeats only after 256 bytes, so shifted or swapped
        // content is noticed.
        for (std::size_t i = 0; i < size; ++i) source[i] = static_cast<std::uint8_t>(i * 7);
        AAFBytes bytes(source);
        EXPECT_EQ(bytes.size(), size);
        EXPECT_EQ(bytes.toVector(), source);

        AAFBytes copy = bytes;
        EXPECT_EQ(copy, bytes);
        AAFBytes moved = std::move(copy);
        EXPECT_EQ(moved, bytes);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from value is empty

        AAFBytes assigned{9, 9, 9};
        assigned = bytes;
        EXPECT_EQ(assigned, bytes);
        // Gives the target a different size and content first, so the move below has to replace an
        // existing value.
        assigned = AAFBytes(Bytes(100, 1));
        EXPECT_EQ(assigned.size(), 100u);
        assigned = std::move(moved);
        EXPECT_EQ(assigned, bytes);
        AAFBytes& self = assigned;
        // Assigning a value to itself through a reference must not release the bytes before they
        // are copied.
        assigned = self;
        EXPECT_EQ(assigned, bytes);
        EXPECT_EQ(std::hash<AAFBytes>{}(assigned), std::hash<AAFBytes>{}(bytes));
    }
    EXPECT_NE(AAFBytes({1, 2}), AAFBytes({1, 3}));
    // The length is part of the value: a trailing zero makes two values differ.
    EXPECT_NE(AAFBytes({1, 2}), AAFBytes({1, 2, 0}));
}

// A value made from a span copies short values in overlapping pieces: every
// length, across each piece's edges, holds what the copy from a vector holds.
TEST(AAFBytes, ValuesFromASpanHoldEveryByteAtEveryLength) {
    // Goes two past inlineCapacity, so the first heap-stored lengths are covered as well.
    for (std::size_t size = 0; size <= AAFBytes::inlineCapacity + 2; ++size) {
        SCOPED_TRACE(size);
        Bytes source(size);
        // The + 1 makes the first byte 1, so even a one-byte value shows a byte left at zero.
        for (std::size_t i = 0; i < size; ++i) source[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const AAFBytes fromSpan(std::span<const std::uint8_t>(source.data(), source.size()));
        EXPECT_EQ(fromSpan.toVector(), source);
        EXPECT_EQ(fromSpan, AAFBytes(source));
    }
}

}  // namespace
}  // namespace tovrin::aaf
