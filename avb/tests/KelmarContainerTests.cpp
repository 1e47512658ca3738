/*
 * Exercises reading and writing of bins through parse, load, serialize and save, mostly on small
 * synthetic files made by BinBuilder. sampleBin supplies eight objects that cover decodable,
 * opaque and undecodable payloads, and the tests reach into a parsed document through
 * KelmarTestAccess to edit properties or header fields. The usual path is build, parse, edit and
 * mark dirty, write, then parse again and compare payload bytes. Objects are numbered from 1 in
 * chunk(n) and chunk.index but from 0 in chunks()[i], so chunk(2) and chunks()[1] are the same
 * object.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "TestSupport.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"
#include "avb/tests/KelmarTestAccess.hpp"
#include "platform/FileIO.hpp"
#include "platform/PlatformError.hpp"

namespace tovrin::avb {
namespace {

using test::thrownError;

using test::BinBuilder;
using test::hex;
using test::toHex;

namespace fs = std::filesystem;

// ATTR with its entries stored out of key order (b, a), which an encode must
// keep.
std::vector<std::uint8_t> unsortedAttributes(AVBByteOrder order) {
    AVBWriter w(order);
    // Written by hand so that the entry order is fixed here: the pair 02 01, a count, the entries,
    // then a closing 03. The count of 2 has to match the number of keys in the loop below.
    w.writeData(hex("02 01"));
    w.writeUInt32(2);
    for (const char* key : {"b", "a"}) {
        w.writeUInt32(2);
        w.writeString(key, AVBStringForm::macRoman);
        w.writeString("value", AVBStringForm::macRoman);
    }
    w.writeUInt8(0x03);
    return w.take();
}

// The tests rely on the order of the add calls, because it sets the object numbers: 1 ATTR, 2
// PRLS, 3 TMCS, 4 ABIN (the root), 5 BINF, 6 XYZW, 7 CMPO, 8 the refused ATTR. Inserting or moving
// an object shifts the hard-coded indexes, the count of 8 and the decodeFailed check for index 7
// and up.
BinBuilder sampleBin(AVBByteOrder order) {
    BinBuilder bin;
    bin.order = order;
    bin.rootIndex = 4;
    AVBPropertyMap prls;
    prls.set("items", AVBValue::refs({1, 0, 6}));
    AVBPropertyMap tmcs;
    tmcs.set("items", AVBValue::refs({2}));
    AVBPropertyMap abin;
    abin.set("attributes", AVBValue::ref(1));
    AVBPropertyMap row;
    row.set("mob", AVBValue::ref(2));
    abin.set("items", AVBValue::list({row}));
    bin.add("ATTR", unsortedAttributes(order))
        .add("PRLS", AVBCodecs::encodeParameterList(prls, order))
        .add("TMCS", AVBCodecs::encodeTimeCrumbList(tmcs, order))
        .add("ABIN", AVBCodecs::encodeBin("ABIN", abin, order))
        .add("BINF", AVBCodecs::encodeBin("BINF", {}, order))
        .add("XYZW", hex("01 02 03"))
        .add("CMPO", hex("02 01 00"))   // undecodable whether or not its codec is built
        .add("ATTR", hex("02 09 00"));  // a payload its codec refuses
    return bin;
}

// Gives a test its own directory and removes it with everything inside when the test ends, even
// when a fatal assertion returns early. The random suffix keeps test processes running at the same
// time apart.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("avb-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing a filesystem error, which
        // matters in a destructor: an exception escaping from here would end the test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // Binary mode prevents newline translation on platforms that do it, which would alter payload
    // bytes. The stream flushes and closes when it goes out of scope, so the file can be read as
    // soon as this returns.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(KelmarContainerTest, SignatureTable) {
    // The first two bytes and the last four must agree on byte order: the code is stored reversed
    // in the little-endian row, and mixing one order's mark with the other's code fails. The "no
    // Domain" row differs from a valid one in a single byte, 4E for 6E, so the match is
    // case-sensitive.
    const struct {
        const char* name;
        const char* bytes;
        bool passes;
    } cases[] = {
        {"little", "06 00 44 6F 6D 61 69 6E 44 4A 42 4F", true},
        {"big", "00 06 44 6F 6D 61 69 6E 4F 42 4A 44", true},
        {"little mark, big code", "06 00 44 6F 6D 61 69 6E 4F 42 4A 44", false},
        {"big mark, little code", "00 06 44 6F 6D 61 69 6E 44 4A 42 4F", false},
        {"11-byte prefix", "06 00 44 6F 6D 61 69 6E 44 4A 42", false},
        {"other mark", "06 06 44 6F 6D 61 69 6E 44 4A 42 4F", false},
        {"no Domain", "06 00 44 6F 6D 61 69 4E 44 4A 42 4F", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Kelmar::isAVBData(hex(c.bytes)), c.passes);
        if (!c.passes) {
            EXPECT_EQ(thrownError([&] { Kelmar::parse(hex(c.bytes)); }), AVBError::notAVBFile());
        }
    }
    // The twelve signature bytes alone are enough to be recognised, so the failure moves on from
    // notAVBFile to truncated once the parser wants the rest of the header.
    EXPECT_EQ(thrownError([] { Kelmar::parse(hex("06 00 44 6F 6D 61 69 6E 44 4A 42 4F")); }), AVBError::truncated());
}

TEST(KelmarContainerTest, FileSignatureAndLoad) {
    TempDir dir;
    const auto bin = sampleBin(AVBByteOrder::little).build();
    writeFile(dir / "a.avb", bin);
    writeFile(dir / "short", hex("06 00 44 6F 6D 61 69 6E 44 4A 42"));
    writeFile(dir / "text.avb", std::vector<std::uint8_t>(100, 'x'));
    EXPECT_TRUE(Kelmar::isAVBFile(dir / "a.avb"));
    EXPECT_FALSE(Kelmar::isAVBFile(dir / "short"));
    // The probe answers false for a missing path or a directory instead of throwing. load keeps
    // the cases apart: wrong content gives an AVBError, while an unreadable path gives the
    // platform's error.
    EXPECT_FALSE(Kelmar::isAVBFile(dir / "missing"));
    EXPECT_FALSE(Kelmar::isAVBFile(dir.path()));
    EXPECT_EQ(Kelmar::load(dir / "a.avb")->header().numObjects, 8u);
    EXPECT_EQ(thrownError([&] { Kelmar::load(dir / "text.avb"); }), AVBError::notAVBFile());
    EXPECT_THROW(Kelmar::load(dir / "missing"), platform::PlatformError);
}

TEST(KelmarContainerTest, HeaderFields) {
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        SCOPED_TRACE(test::orderName(order));
        BinBuilder builder = sampleBin(order);
        builder.creator = "Media Composer 18.12.15";
        auto doc = Kelmar::parse(builder.build());
        const AVBHeader& h = doc->header();
        EXPECT_EQ(h.byteOrder, order);
        EXPECT_EQ(h.lastSaveString, "2024/03/05 14:07:09");
        // 1709647629 is 2024-03-05 14:07:09 UTC, the same moment as the text above, but the file
        // stores the two separately.
        EXPECT_EQ(h.lastSave, platform::TimePoint(std::chrono::seconds(1709647629)));
        EXPECT_EQ(h.lastSaveExtra, 7u);
        EXPECT_EQ(h.numObjects, 8u);
        EXPECT_EQ(h.rootIndex, 4u);
        EXPECT_EQ(h.creatorVersion, "Media Composer 18.12.15       ");  // the padding stays
        // fileOffset points at the payload, not at the object's class code. With a 19-character
        // save text the creator field starts at 71; its length word, 30 characters and 16 bytes
        // bring the first object to 119, and its 4-byte code and 4-byte size bring the payload to
        // 127.
        EXPECT_EQ(doc->chunks()[0].fileOffset, 127u);
        // The payload is a view that shares ownership of the buffer that was parsed, not a
        // separate copy.
        EXPECT_EQ(doc->payload(doc->chunks()[0]).owner(), doc->sourceData());
    }
}

TEST(KelmarContainerTest, IgnoredHeaderFieldsAndOtherCreatorCounts) {
    auto bytes = sampleBin(AVBByteOrder::little).build();
    // "IIII" → "MMMM" (offset 24 + 19 + 8), the class codes and the zero bytes.
    for (std::size_t i = 51; i < 55; ++i) bytes[i] = 'M';
    for (std::size_t i = 63; i < 71; ++i) bytes[i] = 'Z';
    for (std::size_t i = 103; i < 119; ++i) bytes[i] = 0xEE;
    auto doc = Kelmar::parse(bytes);
    // The order still comes out as little after its word was overwritten, because it is taken from
    // the signature and not from that word.
    EXPECT_EQ(KelmarTestAccess::header(*doc).byteOrder, AVBByteOrder::little);
    EXPECT_EQ(doc->chunks().size(), 8u);

    // A creator field of 5 bytes reads as it is; the writer brings it to 30.
    AVBWriter w(AVBByteOrder::big);
    BinBuilder small;
    small.order = AVBByteOrder::big;
    small.add("XYZW", hex("AA"));
    auto header = small.header();
    // The terms are the offset of the save text's length word, that word, the 19-character text
    // and the 28 fixed bytes after it, which gives 71. Everything from there on is replaced by
    // hand, since the builder's own creator field does not have the short length wanted here.
    const std::size_t creatorAt = 22 + 2 + 19 + 28;
    std::vector<std::uint8_t> edited(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(creatorAt));
    edited.insert(edited.end(), {0x00, 0x05, 'M', 'C', ' ', '1', '8'});
    edited.insert(edited.end(), 16, 0);
    edited.insert(edited.end(), {'X', 'Y', 'Z', 'W', 0, 0, 0, 1, 0xAA});
    auto doc2 = Kelmar::parse(edited);
    EXPECT_EQ(doc2->header().creatorVersion, "MC 18");
    EXPECT_EQ(toHex(doc2->payload(doc2->chunks()[0]).bytes()), "AA");
    const auto out = doc2->serialize();
    // The 25 extra bytes are the creator field growing from 5 characters to 30; the rest keeps its
    // size.
    EXPECT_EQ(out.size(), edited.size() + 25);
}

TEST(KelmarContainerTest, UneditedSerializeKeepsEveryByteInBothOrders) {
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        SCOPED_TRACE(test::orderName(order));
        const auto bytes = sampleBin(order).build();
        auto doc = Kelmar::parse(bytes);
        EXPECT_EQ(toHex(doc->serialize()), toHex(bytes));
        // Every chunk was decoded on open; the two that failed hold the fallback map.
        for (const auto& chunk : doc->chunks()) {
            SCOPED_TRACE(chunk.classId + " #" + std::to_string(chunk.index));
            EXPECT_TRUE(chunk.isDecoded);
            EXPECT_FALSE(chunk.isDirty);
            // Objects 7 and 8 are the two payloads that cannot be decoded. Object 6 has an unknown
            // class, which is not a failure: it counts as decoded and carries a "_note" instead.
            EXPECT_EQ(chunk.decodeFailed, chunk.index >= 7);
        }
        EXPECT_TRUE(doc->chunks()[6].properties.contains("_decode_error"));
        // The text follows from the payload 02 09 00: the leading 02 is accepted, then 9 stands
        // where the ATTR codec wants 1.
        EXPECT_EQ(*doc->chunks()[7].properties.find("_decode_error"),
                  AVBValue::string("unexpectedTag(got: 9, expected: 1)"));
        EXPECT_EQ(doc->chunks()[7].properties.size(), 2u);
        EXPECT_TRUE(doc->chunks()[5].properties.contains("_note"));
    }
}

TEST(KelmarContainerTest, ObjectsOfOneClassShareTheirKeysButNotTheirEdits) {
    BinBuilder bin;
    AVBPropertyMap prls;
    prls.set("items", AVBValue::refs({1}));
    bin.add("PRLS", AVBCodecs::encodeParameterList(prls, bin.order));
    prls.set("items", AVBValue::refs({2}));
    bin.add("PRLS", AVBCodecs::encodeParameterList(prls, bin.order));
    auto doc = Kelmar::parse(bin.build());
    EXPECT_EQ(doc->chunks()[0].properties.keyList(), doc->chunks()[1].properties.keyList());
    // Adding a key to one object must give that object a key list of its own; changing a shared
    // list in place would make "extra" appear in the other object too.
    KelmarTestAccess::chunks(*doc)[1].properties.set("extra", AVBValue::int_(1));
    EXPECT_FALSE(doc->chunks()[0].properties.contains("extra"));
    EXPECT_EQ(*doc->chunks()[0].properties.find("items"), AVBValue::refs({1}));
}

TEST(KelmarContainerTest, AnEditReencodesThatObjectOnly) {
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        SCOPED_TRACE(test::orderName(order));
        const auto bytes = sampleBin(order).build();
        auto doc = Kelmar::parse(bytes);
        AVBChunk& prls = KelmarTestAccess::chunks(*doc)[1];
        prls.properties.set("items", AVBValue::refs({3}));
        // The flag sits on the chunk, beside the property map, so code that edits the map directly
        // has to set it. It is what makes the writer encode the properties again instead of
        // copying the stored payload.
        prls.isDirty = true;
        // Dirty but undecodable or opaque chunks are written from their bytes.
        KelmarTestAccess::chunks(*doc)[5].isDirty = true;
        KelmarTestAccess::chunks(*doc)[6].isDirty = true;
        KelmarTestAccess::chunks(*doc)[7].isDirty = true;

        const auto out = doc->serialize();
        auto reread = Kelmar::parse(out);
        EXPECT_EQ(*reread->chunk(2).properties.find("items"), AVBValue::refs({3}));
        for (std::uint32_t k = 1; k <= 8; ++k) {
            if (k == 2) continue;
            SCOPED_TRACE(k);
            EXPECT_EQ(toHex(reread->payload(reread->chunks()[k - 1]).bytes()),
                      toHex(doc->payload(doc->chunks()[k - 1]).bytes()));
        }
        // Serializing changed nothing in the document.
        EXPECT_TRUE(doc->chunks()[1].isDirty);
        // A fresh parse supplies the payload as first read, showing that serialize did not store
        // the re-encoded bytes in the document. Only a successful save does that.
        const auto fresh = Kelmar::parse(bytes);
        EXPECT_EQ(toHex(doc->payload(doc->chunks()[1]).bytes()), toHex(fresh->payload(fresh->chunks()[1]).bytes()));
    }
}

TEST(KelmarContainerTest, NonAsciiClassCodesKeepTheirBytes) {
    BinBuilder bin;
    bin.add("XYZW", hex("01"));
    auto bytes = bin.build();
    // The single object takes the last nine bytes of the file: four of class code, four of size
    // and one of payload. Size minus 9 is therefore the first byte of the code.
    const std::size_t codeAt = bytes.size() - 9;
    bytes[codeAt] = 0xC3;  // little-endian: the last letter of the code
    auto doc = Kelmar::parse(bytes);
    EXPECT_EQ(doc->chunks()[0].classId, "????");
    KelmarTestAccess::chunks(*doc)[0].isDirty = true;
    EXPECT_EQ(doc->serialize(), bytes);
}

TEST(KelmarContainerTest, EmptyBinAndZeroSizedObjects) {
    BinBuilder empty;
    auto doc = Kelmar::parse(empty.build());
    EXPECT_TRUE(doc->chunks().empty());
    EXPECT_EQ(doc->serialize(), empty.build());

    BinBuilder zero;
    zero.add("XYZW", {});
    auto doc2 = Kelmar::parse(zero.build());
    EXPECT_EQ(doc2->chunks()[0].size, 0u);
    EXPECT_TRUE(doc2->payload(doc2->chunks()[0]).empty());
}

TEST(KelmarContainerTest, HostileHeadersAndFraming) {
    const auto good = sampleBin(AVBByteOrder::big).build();
    // Every strict prefix fails with the toolkit's error, never anything else.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<std::uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        const AVBError error = thrownError([&] { Kelmar::parse(prefix); });
        EXPECT_TRUE(error == AVBError::truncated() || error == AVBError::notAVBFile()) << error.diagnostic();
    }

    BinBuilder huge;
    // The header promises about four billion objects while one is present, so the count cannot be
    // believed before the objects are actually read.
    huge.claimedObjects = 0xFFFFFFFFu;
    huge.add("XYZW", hex("01"));
    EXPECT_EQ(thrownError([&] { Kelmar::parse(huge.build()); }), AVBError::truncated());

    BinBuilder pastEnd;
    pastEnd.add("XYZW", hex("01 02 03"));
    auto bytes = pastEnd.build();
    // The object still declares three payload bytes but only two remain.
    bytes.resize(bytes.size() - 1);
    EXPECT_EQ(thrownError([&] { Kelmar::parse(bytes); }), AVBError::truncated());

    auto wrongText = good;
    // Offset 14 lies beyond the 12-byte signature, so this input passes the signature check and is
    // turned down by a later header check that reports the same error.
    wrongText[14] = 'B';
    EXPECT_EQ(thrownError([&] { Kelmar::parse(wrongText); }), AVBError::notAVBFile());
    auto version3 = good;
    version3[21] = 3;
    EXPECT_STREQ(thrownError([&] { Kelmar::parse(version3); }).what(), "Unexpected tag 3, expected 4");

    // With eight objects, none of these values names one, yet parsing succeeds and keeps the
    // number. Code that follows the root index cannot take a successful parse as proof that the
    // object exists.
    for (std::uint32_t root : {0u, 9u, 0xFFFFFFFFu}) {
        BinBuilder bin = sampleBin(AVBByteOrder::little);
        bin.rootIndex = root;
        EXPECT_EQ(Kelmar::parse(bin.build())->rootIndex(), root);
    }
}

TEST(KelmarContainerTest, DecodeAllAndSerializeNameTheFirstMissingChunk) {
    auto doc = Kelmar::parse(sampleBin(AVBByteOrder::little).build());
    std::vector<AVBChunk> two(doc->chunks().begin(), doc->chunks().begin() + 2);
    // The copied chunks arrive already decoded, so their state is reset to make decodeAll do real
    // work that the checks below can see.
    for (auto& c : two) {
        c.isDecoded = false;
        c.properties.clear();
    }
    AVBHeader header = doc->header();
    header.numObjects = 5;
    // The copies find their payloads by position in the original buffer, so the same source data
    // has to be handed over with them. The header claims five objects and two are supplied, which
    // makes number 3 the first gap.
    auto owned = KelmarTestAccess::make(header, two, doc->sourceData());
    Kelmar& gap = *owned;
    EXPECT_STREQ(thrownError([&] { gap.decodeAll(); }).what(), "Missing chunk #3");
    // Decoding runs in object order and keeps what it finished: the objects before the gap stay
    // decoded although the call throws.
    EXPECT_TRUE(gap.chunks()[0].isDecoded);
    EXPECT_TRUE(gap.chunks()[1].isDecoded);
    EXPECT_EQ(thrownError([&] { gap.serialize(); }), AVBError::missingChunk(3));
}

platform::Clock fixedClock(std::int64_t seconds) {
    // The extra 700 ms shows that the stamp is cut to whole seconds: 1700000000.7 is saved as
    // 1700000000, where rounding would give 1700000001.
    return [seconds] { return platform::TimePoint(std::chrono::seconds(seconds)) + std::chrono::milliseconds(700); };
}

TEST(KelmarContainerTest, SaveStampsTheTimeOfItsOwnWrite) {
    TempDir dir;
    auto doc = Kelmar::parse(sampleBin(AVBByteOrder::little).build());
    const auto zone = platform::TimeZone::fixed(0);
    doc->save(dir / "bin.avb", fixedClock(1700000000), zone);
    auto first = Kelmar::load(dir / "bin.avb");
    EXPECT_EQ(first->header().lastSaveString, "2023/11/14 22:13:20");
    EXPECT_EQ(first->header().lastSave, platform::TimePoint(std::chrono::seconds(1700000000)));
    // A successful save also updates the open document, so its header matches what a fresh load of
    // the file returns.
    EXPECT_EQ(doc->header(), first->header());

    // A second save without edits writes the same objects.
    doc->save(dir / "again.avb", fixedClock(1700000100), zone);
    auto second = Kelmar::load(dir / "again.avb");
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(second->payload(second->chunks()[i]).toVector(), first->payload(first->chunks()[i]).toVector()) << i;
    EXPECT_EQ(second->header().lastSaveString, "2023/11/14 22:15:00");
}

TEST(KelmarContainerTest, EditSaveEditSaveKeepsBothEdits) {
    TempDir dir;
    auto doc = Kelmar::parse(sampleBin(AVBByteOrder::big).build());
    KelmarTestAccess::chunks(*doc)[1].properties.set("items", AVBValue::refs({5}));
    KelmarTestAccess::chunks(*doc)[1].isDirty = true;
    doc->save(dir / "bin.avb");
    EXPECT_FALSE(doc->chunks()[1].isDirty);
    // The re-encoded payload is set aside; unchanged ones stay in the buffer read.
    EXPECT_EQ(doc->payload(doc->chunks()[1]).owner(), KelmarTestAccess::asideData(*doc));
    EXPECT_EQ(doc->payload(doc->chunks()[0]).owner(), doc->sourceData());
    // The size follows the new payload, which holds one reference where the sample had three.
    EXPECT_EQ(doc->chunks()[1].size, 11u);

    KelmarTestAccess::chunks(*doc)[2].properties.set("items", AVBValue::refs({7, 7}));
    KelmarTestAccess::chunks(*doc)[2].isDirty = true;
    // Object 2 is no longer dirty at this point, so its bytes must come from the payload set aside
    // by the first save. Taking them from the buffer originally read would silently undo the first
    // edit.
    doc->save(dir / "bin.avb");
    auto reread = Kelmar::load(dir / "bin.avb");
    EXPECT_EQ(*reread->chunk(2).properties.find("items"), AVBValue::refs({5}));
    EXPECT_EQ(*reread->chunk(3).properties.find("items"), AVBValue::refs({7, 7}));
    for (const auto& chunk : doc->chunks()) {
        SCOPED_TRACE(chunk.index);
        EXPECT_EQ(toHex(doc->payload(chunk).bytes()),
                  toHex(reread->payload(reread->chunks()[chunk.index - 1]).bytes()));
    }
}

TEST(KelmarContainerTest, FailingSaveLeavesFileAndDocumentUntouched) {
    TempDir dir;
    const auto bytes = sampleBin(AVBByteOrder::little).build();
    writeFile(dir / "bin.avb", bytes);
    auto doc = Kelmar::load(dir / "bin.avb");
    AVBChunk& bin = KelmarTestAccess::chunks(*doc)[3];
    auto rows = *listValue(bin.properties, "items");
    // 40000 is a value that encoding refuses for this property, so the save fails before it has a
    // complete file to write.
    rows[0].set("x", AVBValue::int_(40000));
    bin.properties.set("items", AVBValue::list(rows));
    bin.isDirty = true;
    const AVBHeader headerBefore = doc->header();
    const auto sourceBefore = doc->sourceData();

    EXPECT_EQ(thrownError([&] { doc->save(dir / "bin.avb", fixedClock(1700000000)); }).errorCase(),
              AVBError::Case::invalidPropertyValue);
    EXPECT_EQ(platform::readFile(dir / "bin.avb"), bytes);
    EXPECT_EQ(doc->header(), headerBefore);
    EXPECT_EQ(doc->sourceData(), sourceBefore);
    EXPECT_TRUE(bin.isDirty);
    // Exactly one directory entry means that the failed save left no temporary file beside the
    // original.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A file that cannot be written: the platform's error, nothing changed.
    bin.properties.set("items", AVBValue::list({}));
    EXPECT_THROW(doc->save(dir / "no-such-folder" / "bin.avb"), platform::PlatformError);
    EXPECT_EQ(doc->header(), headerBefore);
    EXPECT_TRUE(bin.isDirty);
}

TEST(KelmarContainerTest, UnrepresentableHeaderFieldsAreRefused) {
    auto doc = Kelmar::parse(sampleBin(AVBByteOrder::little).build());
    // The save time is stored in 32 unsigned bits, so -1 and 4294967296 (2 to the power 32) fall
    // just outside either end of the range.
    KelmarTestAccess::header(*doc).lastSave = platform::TimePoint(std::chrono::seconds(-1));
    EXPECT_EQ(thrownError([&] { doc->serialize(); }).errorCase(), AVBError::Case::invalidPropertyValue);
    KelmarTestAccess::header(*doc).lastSave = platform::TimePoint(std::chrono::seconds(4294967296LL));
    EXPECT_EQ(thrownError([&] { doc->serialize(); }).errorCase(), AVBError::Case::invalidPropertyValue);
    KelmarTestAccess::header(*doc).lastSave = {};
    // A text of 65535 characters would need the length word 0xFFFF, which on reading stands for an
    // empty string, so it is refused although the number fits in 16 bits.
    KelmarTestAccess::header(*doc).lastSaveString = std::string(65535, 'x');
    EXPECT_EQ(thrownError([&] { doc->serialize(); }).errorCase(), AVBError::Case::invalidPropertyValue);
    // The earlier bad values are put right first, so that the creator text is the only unusual
    // field left. Unlike the others it is not refused: the unmappable character is dropped and the
    // field padded to its full width.
    KelmarTestAccess::header(*doc).lastSaveString = "ok";
    KelmarTestAccess::header(*doc).creatorVersion = "\xE4\xB8\x80";  // no MacRoman byte: thirty spaces
    const auto out = doc->serialize();
    EXPECT_EQ(Kelmar::parse(out)->header().creatorVersion, std::string(30, ' '));
}

}  // namespace
}  // namespace tovrin::avb
