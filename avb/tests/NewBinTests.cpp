/*
 * Pins down the bin that Kelmar::newBin makes: its header bytes, its four objects, its default
 * columns and its uid, then a save and a reload. makeBin passes in a fixed clock, a time zone at
 * offset 0 and a random source that repeats one byte, so each run gives the same bytes and the
 * tests can compare them with literals. Three of the tests go through both byte orders. The save
 * test needs the same clock again, because the save date is part of the header.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "TestSupport.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::avb {
namespace {

using test::hex;
using test::toHex;

// 1709647629 is 2024/03/05 14:07:09 UTC. The extra 700 ms must be cut off and not rounded, so a
// header that says 14:07:10 fails the tests.
const platform::TimePoint kCreated =
    platform::TimePoint(std::chrono::seconds(1709647629)) + std::chrono::milliseconds(700);

platform::Clock fixedClock() {
    return [] { return kCreated; };
}

// Fills the whole span it is given, whatever its length. The byte is captured by value because the
// returned source outlives this call.
platform::RandomSource fixedRandom(std::uint8_t byte) {
    return [byte](std::span<std::uint8_t> out) {
        for (auto& b : out) b = byte;
    };
}

// Offset 0 makes the date text equal to the UTC time of kCreated on any machine. With 0x5A in all
// eight bytes, the uid has the same value in both byte orders.
std::unique_ptr<Kelmar> makeBin(AVBByteOrder order, std::uint8_t randomByte = 0x5A) {
    return Kelmar::newBin(order, fixedClock(), platform::TimeZone::fixed(0), fixedRandom(randomByte));
}

TEST(NewBinTest, HeaderBytesInBothOrders) {
    struct Case {
        AVBByteOrder order;
        const char* head;
        const char* firstClass;
    };
    // The 24 bytes before the date are 2 + 6 for the counted text "Domain", 4 for the code OBJD, 2
    // + 7 for the counted "AObjDoc", 1 for the 04 and 2 for the date's length, 0x13 = 19.
    // Little-endian order also turns four-letter codes round: OBJD is stored as DJBO and ATTR as
    // RTTA.
    const std::vector<Case> cases = {
        {AVBByteOrder::little, "06 00 44 6F 6D 61 69 6E 44 4A 42 4F 07 00 41 4F 62 6A 44 6F 63 04 13 00",
         "52 54 54 41"},
        {AVBByteOrder::big, "00 06 44 6F 6D 61 69 6E 4F 42 4A 44 00 07 41 4F 62 6A 44 6F 63 04 00 13", "41 54 54 52"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::orderName(c.order));
        const auto doc = makeBin(c.order);
        const auto& bytes = *doc->sourceData();
        EXPECT_EQ(toHex(std::span(bytes).subspan(0, 24)), toHex(hex(c.head)));
        EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 43), "2024/03/05 14:07:09");
        // The objects start right after the 119 header bytes.
        EXPECT_EQ(toHex(std::span(bytes).subspan(119, 4)), toHex(hex(c.firstClass)));
        // The first object's four-letter code and four more bytes come before its payload: 119 + 4
        // + 4 = 127.
        EXPECT_EQ(doc->chunks()[0].fileOffset, 127u);

        const AVBHeader& header = doc->header();
        EXPECT_EQ(header.byteOrder, c.order);
        EXPECT_EQ(header.numObjects, 4u);
        // Object numbers start at 1, so root 4 is the last chunk, chunks()[3].
        EXPECT_EQ(header.rootIndex, 4u);
        EXPECT_EQ(header.lastSaveString, "2024/03/05 14:07:09");
        EXPECT_EQ(header.lastSave, std::chrono::floor<std::chrono::seconds>(kCreated));
        EXPECT_EQ(header.lastSaveExtra, 0u);
        // The text is padded with spaces to 30 characters, 6 + 24.
        EXPECT_EQ(header.creatorVersion, "kelmar" + std::string(24, ' '));
    }
}

TEST(NewBinTest, ObjectsAreTheDefaultBin) {
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        SCOPED_TRACE(test::orderName(order));
        const auto doc = makeBin(order);
        // Stops the test here if a chunk is missing, since the indexes below are not checked.
        ASSERT_EQ(doc->chunks().size(), 4u);
        const char* codes[] = {"ATTR", "BVst", "ATTR", "ABIN"};
        for (std::size_t i = 0; i < 4; ++i) {
            const AVBChunk& chunk = doc->chunks()[i];
            EXPECT_EQ(chunk.classId, codes[i]);
            EXPECT_TRUE(chunk.isDecoded);
            EXPECT_FALSE(chunk.isDirty);
            // The streamed part runs only when the check fails, so the missing "_decode_error" of
            // a good chunk is not dereferenced.
            EXPECT_FALSE(chunk.decodeFailed) << chunk.properties.find("_decode_error")->displayText();
        }
        // Filling in the defaults must not leave an undo step behind.
        EXPECT_FALSE(doc->undoStack().canUndo());
        EXPECT_TRUE(doc->chunks()[0].properties.empty());

        const AVBPropertyMap& view = doc->chunks()[1].properties;
        EXPECT_EQ(*view.find("name"), AVBValue::string("Untitled"));
        EXPECT_EQ(*view.find("kind"), AVBValue::string("Bin View"));
        EXPECT_EQ(*view.find("attr_count"), AVBValue::int_(1));
        EXPECT_EQ(*view.find("attr_type"), AVBValue::int_(20));
        // A reference holds an object number, one more than the chunk's index: 1 is the empty ATTR
        // in chunks()[0].
        EXPECT_EQ(*view.find("attributes"), AVBValue::ref(1));
        EXPECT_EQ(*view.find("columns"), AVBValue::list(Kelmar::defaultBinColumns()));
        EXPECT_EQ(*view.find("format_descriptors"), AVBValue::list({}));
        // The empty descriptor block is written, then the end byte.
        const AVBData stored = doc->payload(doc->chunks()[1]);
        const auto payload = stored.bytes();
        EXPECT_EQ(toHex(payload.subspan(payload.size() - 6)), "01 01 45 00 00 03");

        const AVBPropertyMap& bin = doc->chunks()[3].properties;
        // By the same count, 2 is the BVst in chunks()[1] and 3 the second ATTR in chunks()[2].
        EXPECT_EQ(*bin.find("view_setting"), AVBValue::ref(2));
        EXPECT_EQ(*bin.find("attributes"), AVBValue::ref(3));
        EXPECT_EQ(*bin.find("uid"), AVBValue::uint(0x5A5A5A5A5A5A5A5Aull));
        EXPECT_EQ(*bin.find("display_mask"), AVBValue::int_(98999));
        EXPECT_EQ(bin.find("sifted_settings")->asList()->size(), 6u);
        EXPECT_EQ(*bin.find("home_rect")->asDict()->find("right"), AVBValue::int_(600));
        EXPECT_EQ(*bin.find("background_color")->asDict()->find("g"), AVBValue::int_(45568));
        EXPECT_EQ(*bin.find("foreground_color")->asDict()->find("b"), AVBValue::int_(3328));
        EXPECT_EQ(*bin.find("ql_image_scale"), AVBValue::int_(6));
    }
}

TEST(NewBinTest, DefaultColumns) {
    const auto columns = Kelmar::defaultBinColumns();
    ASSERT_EQ(columns.size(), 17u);
    struct Row {
        std::size_t index;
        const char* title;
        int format;
        int type;
    };
    // Samples five of the 17 columns, the first and the last among them. The title of column 1 is
    // three spaces, not an empty text.
    for (const Row& row : {Row{0, "Color", 105, 51}, Row{1, "   ", 0, 200}, Row{2, "Name", 20, 201},
                           Row{13, "Plug-in", 2, 133}, Row{16, "Comments", 2, 40}}) {
        SCOPED_TRACE(row.title);
        const AVBPropertyMap& column = columns[row.index];
        EXPECT_EQ(column.size(), 4u);
        EXPECT_EQ(*column.find("title"), AVBValue::string(row.title));
        EXPECT_EQ(*column.find("format"), AVBValue::int_(row.format));
        EXPECT_EQ(*column.find("type"), AVBValue::int_(row.type));
        EXPECT_EQ(*column.find("hidden"), AVBValue::bool_(false));
    }
}

// The first two bins use newBin's own random source. a and b point into the documents, so first
// and second must live until the last use of them.
TEST(NewBinTest, UidIsRandomAndNeverZero) {
    const auto first = Kelmar::newBin(AVBByteOrder::little);
    const auto second = Kelmar::newBin(AVBByteOrder::little);
    const AVBValue* a = first->chunks()[3].properties.find("uid");
    const AVBValue* b = second->chunks()[3].properties.find("uid");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->asUInt().value_or(0), 0u);
    // Compares the values; the pointers would differ in any case.
    EXPECT_NE(*a, *b);
    // A source that only gives zeros still yields a usable uid.
    EXPECT_EQ(*makeBin(AVBByteOrder::big, 0)->chunks()[3].properties.find("uid"), AVBValue::uint(1));
}

TEST(NewBinTest, SavesAndReadsBackByteForByte) {
    const testing::TempDir folder;
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        SCOPED_TRACE(test::orderName(order));
        const auto doc = makeBin(order);
        const auto path = folder / (std::string(test::orderName(order)) + ".avb");
        // Any other instant or zone would change the date text in the header and so the file.
        doc->save(path, fixedClock(), platform::TimeZone::fixed(0));
        const auto written = platform::readFile(path);
        // Saved at the same instant, the file is the bytes the bin was read from.
        EXPECT_EQ(written, doc->sourceData()->toVector());
        const auto reread = Kelmar::load(path);
        // serialize is given no clock here and must write the date that was read.
        EXPECT_EQ(reread->serialize(), written);
        ASSERT_EQ(reread->chunks().size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(reread->chunks()[i].properties, doc->chunks()[i].properties);
    }
}

}  // namespace
}  // namespace tovrin::avb
