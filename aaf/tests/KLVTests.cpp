/*
 * Checks the reading of MXF packets from the smallest piece upwards: BER lengths, single packets,
 * runs of packets, key classes and finally whether bytes or a file look like MXF. Packets are put
 * together by the test builders, while the length encoder is held against fixed bytes and against
 * the decoder. The layers report failure differently: decoding and packet reading throw AAFError,
 * encoding into an unfit width returns no value, and the sniffing functions answer false. Each
 * test builds its own buffers, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "aaf/AAFError.hpp"
#include "aaf/AAFKLV.hpp"
#include "aaf/tests/MXFBuilder.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

using testing::Bytes;

// One decoding attempt that starts at index. The expected pair is the decoded length and the size
// of the whole length field, including its first byte.
struct BERCase {
    const char* name;
    Bytes bytes;
    std::size_t index;
    std::optional<AAFKLV::BERLength> expected;  // none: truncated
};

TEST(KLVTest, DecodesBERLengthsBoundedByTheBuffer) {
    // A first byte below 0x80 is the length itself; 0x81 to 0x88 tell how many big-endian bytes
    // follow. So 83 00 00 58 is 88 in a field of 4 bytes. 0x80 announces no bytes and 0x89 more
    // than 64 bits can hold, so both are refused even though bytes follow them.
    const BERCase cases[] = {
        {"short form", {0x7F}, 0, AAFKLV::BERLength{127, 1}},
        {"zero", {0x00}, 0, AAFKLV::BERLength{0, 1}},
        {"one long byte", {0x81, 0x80}, 0, AAFKLV::BERLength{128, 2}},
        {"leading zeros", {0x83, 0x00, 0x00, 0x58}, 0, AAFKLV::BERLength{88, 4}},
        {"eight bytes",
         {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         0,
         AAFKLV::BERLength{0xFFFFFFFFFFFFFFFFull, 9}},
        {"index inside", {0xAA, 0x05}, 1, AAFKLV::BERLength{5, 1}},
        {"0x80 alone", {0x80, 0x01}, 0, std::nullopt},
        {"nine bytes", {0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, std::nullopt},
        {"field cut short", {0x84, 0x01, 0x02}, 0, std::nullopt},
        {"index past the end", {0x01}, 1, std::nullopt},
        {"empty", {}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(AAFKLV::decodeBERLength(c.bytes, c.index), *c.expected);
        } else {
            EXPECT_THROW(AAFKLV::decodeBERLength(c.bytes, c.index), AAFError);
        }
    }
}

// Without a width the shortest form is chosen: 300 is 1 * 256 + 44, hence 82 01 2C. A given width
// counts the whole field, so width 4 leaves three bytes for the value, and widths outside 1 to 9
// give no result.
TEST(KLVTest, EncodesBERLengthsShortestOrInAGivenWidth) {
    EXPECT_EQ(AAFKLV::encodeBERLength(0), (Bytes{0x00}));
    EXPECT_EQ(AAFKLV::encodeBERLength(127), (Bytes{0x7F}));
    EXPECT_EQ(AAFKLV::encodeBERLength(200), (Bytes{0x81, 0xC8}));
    EXPECT_EQ(AAFKLV::encodeBERLength(300), (Bytes{0x82, 0x01, 0x2C}));
    EXPECT_EQ(AAFKLV::encodeBERLength(65535), (Bytes{0x82, 0xFF, 0xFF}));
    EXPECT_EQ(AAFKLV::encodeBERLength(0xFFFFFFFFFFFFFFFFull).size(), 9u);

    EXPECT_EQ(AAFKLV::encodeBERLength(88, 4), (Bytes{0x83, 0x00, 0x00, 0x58}));
    EXPECT_EQ(AAFKLV::encodeBERLength(88, 1), (Bytes{0x58}));
    EXPECT_EQ(AAFKLV::encodeBERLength(128, 1), std::nullopt);
    // Width 2 has one byte left for the value, so 255 is the largest length it can hold.
    EXPECT_EQ(AAFKLV::encodeBERLength(256, 2), std::nullopt);
    EXPECT_EQ(AAFKLV::encodeBERLength(1, 0), std::nullopt);
    EXPECT_EQ(AAFKLV::encodeBERLength(1, 10), std::nullopt);
    for (std::uint64_t length : {0ull, 1ull, 127ull, 128ull, 70000ull, 1ull << 40}) {
        for (std::uint8_t width = 1; width <= 9; ++width) {
            auto field = AAFKLV::encodeBERLength(length, width);
            // Pairs that do not fit are skipped: 70000 needs three value bytes and is first
            // encoded at width 4. The pairs that do fit must decode to the same length and use
            // exactly the given width.
            if (!field) continue;
            SCOPED_TRACE(std::to_string(length) + " in " + std::to_string(width));
            EXPECT_EQ(AAFKLV::decodeBERLength(*field, 0), (AAFKLV::BERLength{length, width}));
        }
    }
}

TEST(KLVTest, ReadsPacketsAsOffsets) {
    Bytes bytes{0xFF, 0xFF, 0xFF};
    testing::append(bytes, testing::klv(testing::primerKey, Bytes(5, 0x42), 4));
    auto read = AAFKLV::readPacket(bytes, 3);
    EXPECT_EQ(read.packet.key, testing::primerKey);
    EXPECT_EQ(read.packet.fileOffset, 3u);
    EXPECT_EQ(read.packet.lengthSize, 4u);
    // Offset 3 plus 16 bytes of key and 4 of length. The packet holds offsets only, so valueIn has
    // to be given the same buffer it was read from.
    EXPECT_EQ(read.packet.valueOffset(), 23u);
    EXPECT_EQ(read.end, bytes.size());
    EXPECT_EQ(Bytes(read.packet.valueIn(bytes).begin(), read.packet.valueIn(bytes).end()), Bytes(5, 0x42));

    Bytes cut(bytes.begin(), bytes.end() - 1);
    EXPECT_THROW(AAFKLV::readPacket(cut, 3), AAFError);
    // A length too large to add to the offset is past the end, not a wrap.
    Bytes huge(testing::primerKey.bytes.begin(), testing::primerKey.bytes.end());
    // Key and length field take 25 bytes, and 25 added to this length would wrap around to 9,
    // which lies inside the buffer.
    testing::append(huge, {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0});
    EXPECT_THROW(AAFKLV::readPacket(huge, 0), AAFError);
    EXPECT_THROW(AAFKLV::readPacket(bytes, bytes.size() + 1), AAFError);
}

TEST(KLVTest, ScansPacketsStepsOverStrayBytesAndStops) {
    using testing::klv;
    // The last two stray bytes look like the start of a key, so the scan must not settle on a
    // partial match; the first packet begins at offset 3.
    Bytes two{0x01, 0x06, 0x0E};
    testing::append(two, klv(testing::primerKey, Bytes(3, 1)));
    testing::append(two, klv(testing::fillKey, Bytes(200, 0)));
    auto packets = AAFKLV::parsePackets(two, 0, 50000, false);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].fileOffset, 3u);
    EXPECT_EQ(packets[1].lengthSize, 2u);

    // Fewer bytes than one 16-byte key give an empty result and no error.
    EXPECT_TRUE(AAFKLV::parsePackets(Bytes(15, 0x06), 0, 50000, false).empty());
    EXPECT_EQ(AAFKLV::parsePackets(two, 0, 1, false).size(), 1u);

    Bytes damaged = two;
    // The last packet now ends one byte past the data. Unlike stray bytes before a packet, this is
    // an error and the packet is not silently dropped.
    damaged.pop_back();
    EXPECT_THROW(AAFKLV::parsePackets(damaged, 0, 50000, false), AAFError);

    Bytes partitions;
    testing::append(partitions, klv(testing::headerPartitionKey, Bytes(4, 0)));
    testing::append(partitions, klv(testing::identificationKey, Bytes(4, 0)));
    testing::append(partitions, klv(testing::contentStorageKey, Bytes(4, 0)));
    testing::append(partitions, klv(testing::bodyPartitionKey, Bytes(4, 0)));
    // With the last argument true the scan ends before the second partition pack. The pack at the
    // start does not end it and is counted, which leaves three of the four packets.
    EXPECT_EQ(AAFKLV::parsePackets(partitions, 0, 50000, true).size(), 3u);
    EXPECT_EQ(AAFKLV::parsePackets(partitions, 0, 50000, false).size(), 4u);
}

TEST(KLVTest, RecognisesKeys) {
    using testing::key;
    struct Case {
        const char* hex;
        bool partition, fill, localSet, index;
    };
    // Byte 13, counted from 0, separates the partition packs (02 and 04 here) from the Primer
    // (05), while the random index pack (11) counts as a partition. Byte 7 may vary, as the ff row
    // and the two fill keys show. An index segment is also a local set.
    const Case cases[] = {
        {"060e2b34020501010d01020101020400", true, false, false, false},   // header partition
        {"060e2b34020501010d01020101040400", true, false, false, false},   // footer partition
        {"060e2b34020501ff0d01020101020400", true, false, false, false},   // other registry version
        {"060e2b34020501010d01020101050100", false, false, false, false},  // Primer
        {"060e2b34020501010d01020101110100", true, false, false, false},   // random index pack
        {"060e2b34010101020301021001000000", false, true, false, false},   // fill
        {"060e2b34010101010301021001000000", false, true, false, false},   // legacy fill
        {"060e2b34025301010d01010101013000", false, false, true, false},   // Identification
        {"060e2b34025301010d01020101100100", false, false, true, true},    // index segment
        {"060e2b34010201010d01030115010501", false, false, false, false},  // essence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(AAFKLV::isPartitionKey(key(c.hex)), c.partition);
        EXPECT_EQ(AAFKLV::isFillKey(key(c.hex)), c.fill);
        EXPECT_EQ(AAFKLV::isLocalSetKey(key(c.hex)), c.localSet);
        EXPECT_EQ(AAFKLV::isIndexSegmentKey(key(c.hex)), c.index);
    }
}

TEST(KLVTest, SniffsMXFDataAndFiles) {
    Bytes head(testing::headerPartitionKey.bytes.begin(), testing::headerPartitionKey.bytes.end());
    // 16 bytes of key and 3 more are still too short; the twentieth byte makes the difference. The
    // Primer further down has the 20 bytes but not a partition key.
    head.resize(19);
    EXPECT_FALSE(AAFKLV::isMXFData(head));
    head.push_back(0);
    EXPECT_TRUE(AAFKLV::isMXFData(head));
    Bytes primer(testing::primerKey.bytes.begin(), testing::primerKey.bytes.end());
    primer.resize(20);
    EXPECT_FALSE(AAFKLV::isMXFData(primer));

    const tovrin::testing::TempDir dir;
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the file is examined.
    std::ofstream(dir / "a.mxf", std::ios::binary).write(reinterpret_cast<const char*>(head.data()), 20);
    std::ofstream(dir / "short.mxf", std::ios::binary).write(reinterpret_cast<const char*>(head.data()), 19);
    EXPECT_TRUE(AAFKLV::isMXFFile(dir / "a.mxf"));
    EXPECT_FALSE(AAFKLV::isMXFFile(dir / "short.mxf"));
    EXPECT_FALSE(AAFKLV::isMXFFile(dir / "missing.mxf"));
    EXPECT_FALSE(AAFKLV::isMXFFile(dir.path()));
}

}  // namespace
}  // namespace tovrin::aaf
