#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>

#include "aaf/AAFCompoundFile.hpp"
#include "aaf/tests/CompoundFileFixtures.hpp"

namespace tovrin::aaf {
namespace {

using namespace testing;

AAFCFBError::Case errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AAFCFBError& e) {
        return e.errorCase();
    }
    ADD_FAILURE() << "no AAFCFBError thrown";
    return AAFCFBError::Case::fileTooLarge;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Root (sid 0) → storage S (sid 1) → the entries from sid 2 on, which the
// caller puts in directory sector 1 (32 slots).
RawCompoundFile storageSFile() {
    RawCompoundFile raw(4096);
    raw.addFat({kFatSect, kEnd});
    raw.addSector();
    put32(raw.header, 48, 1);
    raw.putEntry(1, 0, {u"Root Entry", 5, kNone, kNone, 1});
    raw.putEntry(1, 1, {u"S", 1, kNone, kNone, 2});
    return raw;
}

// Root → storage A (sid 1) with a "properties" stream (sid 2) and stream x
// (sid 3); A → storage B, which lives in a second directory sector.
BasicFile treeFile() {
    BasicFile f;
    f.entry(1, {u"A", 1, kNone, kNone, 2, 0, 0, 0xAA});
    f.entry(2, {u"properties", 2, kNone, 3, kNone, 0, 10, 0});
    f.entry(3, {u"x", 2, kNone, kNone, kNone, 1, 3, 0});
    f.root.child = 1;
    std::uint32_t dir2 = f.file.addSector();
    f.fat.resize(5, kEnd);
    f.fat[f.dir] = dir2;
    f.file.putEntry(dir2, 0, {u"B", 1, kNone, kNone, kNone, 0, 0, 0xBB});
    // B (sid 4) sits to the left of "properties" in A's tree.
    put32(f.file.sectors[f.dir], 2 * 128 + 68, 4);
    f.miniLinks({kEnd, kEnd});
    auto& mini = f.file.sectors[f.mini];
    for (int i = 0; i < 10; ++i) mini[i] = static_cast<std::uint8_t>('0' + i);
    mini[64] = 'x';
    mini[65] = 'y';
    mini[66] = 'z';
    return f;
}

TEST(CompoundFileReader, HeaderChecksFailInFieldOrder) {
    RawCompoundFile good;
    auto withHeader = [&](const std::function<void(std::vector<std::uint8_t>&)>& change) {
        std::vector<std::uint8_t> bytes = good.bytes();
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        AAFCFBError expected;
    };
    std::vector<Case> cases = {
        {"seven bytes", std::vector<std::uint8_t>(good.header.begin(), good.header.begin() + 7),
         AAFCFBError::truncated()},
        {"wrong signature", withHeader([](auto& b) { b[0] = 0; }), AAFCFBError::invalidMagic()},
        {"byte order FF FE", withHeader([](auto& b) { b[28] = 0xFF, b[29] = 0xFE; }),
         AAFCFBError::unsupportedByteOrder()},
        {"sector shift 10", withHeader([](auto& b) { put16(b, 30, 10); }), AAFCFBError::unsupportedSectorSize(1024)},
        {"sector shift 70", withHeader([](auto& b) { put16(b, 30, 70); }), AAFCFBError::unsupportedSectorSize(0)},
        {"mini shift 7", withHeader([](auto& b) { put16(b, 32, 7); }), AAFCFBError::unsupportedMiniSectorSize(128)},
        {"ends before byte 512", std::vector<std::uint8_t>(good.header.begin(), good.header.begin() + 300),
         AAFCFBError::truncated()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            AAFCompoundFile file(c.bytes);
            ADD_FAILURE() << "opened";
        } catch (const AAFCFBError& e) {
            EXPECT_EQ(e, c.expected) << "got: " << e.what();
        }
    }
}

TEST(CompoundFileReader, AFileWithoutARootStorageIsRefused) {
    // Nothing in it could be listed or read: refused at once, not on first use.
    RawCompoundFile raw;
    put32(raw.header, 48, 0);
    std::vector<std::uint8_t> bytes = raw.bytes();
    bytes.resize(600, 0);
    EXPECT_EQ(errorOf([&] { AAFCompoundFile file(bytes); }), AAFCFBError::Case::corruptDirectory);

    BasicFile f;
    f.root.type = 2;  // the first entry is a stream
    EXPECT_EQ(errorOf([&] { AAFCompoundFile file(f.bytes()); }), AAFCFBError::Case::corruptDirectory);
}

// Bytes 1, 2 and 5 are storage, stream and root; every other byte is an
// empty slot, whose links lead nowhere, whatever they hold. The root slot
// must hold a storage or the root.
TEST(CompoundFileReader, EveryTypeByteReadsAsItsKind) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const auto type = static_cast<std::uint8_t>(byte);
        AAFDirEntryType kind = AAFDirEntryType::empty;
        if (byte == 1) kind = AAFDirEntryType::storage;
        if (byte == 2) kind = AAFDirEntryType::stream;
        if (byte == 5) kind = AAFDirEntryType::root;

        BasicFile f;
        f.root.child = 1;
        f.entry(1, {u"x", type, kNone, 2});
        f.entry(2, {u"y", 2});
        AAFCompoundFile file(f.bytes());
        EXPECT_EQ(file.entryType(1), kind);
        const std::vector<std::uint32_t> listed(file.childSids(0).begin(), file.childSids(0).end());
        const bool entry = kind != AAFDirEntryType::empty;
        const std::vector<std::uint32_t> expected =
            entry ? std::vector<std::uint32_t>{1, 2} : std::vector<std::uint32_t>{};
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(file.damage().linksSkipped, entry ? 0u : 1u);
        EXPECT_EQ(file.storages().size(), kind == AAFDirEntryType::storage ? 1u : 0u);

        BasicFile g;
        g.root.type = type;
        if (byte == 1 || byte == 5) {
            EXPECT_NO_THROW({ AAFCompoundFile opened(g.bytes()); });
        } else {
            EXPECT_EQ(errorOf([&] { AAFCompoundFile other(g.bytes()); }), AAFCFBError::Case::corruptDirectory);
        }
    }
}

TEST(CompoundFileReader, VersionDoesNotDecideTheSectorSize) {
    for (int sectorSize : {512, 4096}) {
        SCOPED_TRACE(sectorSize);
        RawCompoundFile raw(sectorSize);
        put16(raw.header, 26, sectorSize == 512 ? 4 : 3);
        std::uint32_t dir = raw.addSector();
        raw.addFat({kEnd, kFatSect});
        put32(raw.header, 48, dir);
        raw.putEntry(dir, 0, {u"Root Entry", 5});
        AAFCompoundFile file(raw.bytes());
        EXPECT_EQ(file.sectorSize(), sectorSize);
        ASSERT_TRUE(file.entryForPath("/"));
        EXPECT_EQ(file.entryForPath("/")->name, "Root Entry");
    }
}

TEST(CompoundFileReader, LooksUpPathsCaseInsensitively) {
    BasicFile f = treeFile();
    f.entry(1, {u"Header-2", 1, kNone, kNone, 2, 0, 0, 0xAA});
    AAFCompoundFile file(f.bytes());
    for (const char* path : {"header-2", "HEADER-2", "/Header-2/", "/Header-2//B"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(file.entryForPath(path));
    }
    EXPECT_EQ(file.entryForPath("HEADER-2")->name, "Header-2");
    EXPECT_FALSE(file.entryForPath("Header-2x"));
    EXPECT_FALSE(file.entryForPath("/Header-2/Missing"));
    EXPECT_EQ(file.entryForPath("")->sid, 0u);
    EXPECT_EQ(file.parentOf(), (std::map<std::uint32_t, std::uint32_t>{{1, 0}}));
}

TEST(CompoundFileReader, ChildrenAndStreamsByPath) {
    AAFCompoundFile file(treeFile().bytes());
    std::vector<std::string> names;
    for (const AAFDirEntry& e : file.children("/A")) names.push_back(e.name);
    // Each entry, then its right subtree, then its left subtree.
    EXPECT_EQ(names, (std::vector<std::string>{"properties", "x", "B"}));
    EXPECT_EQ(file.streamData("/A/x"), bytesOf("xyz"));
    EXPECT_EQ(file.streamData("/a/PROPERTIES"), bytesOf("0123456789"));
}

TEST(CompoundFileReader, LookupFailures) {
    AAFCompoundFile file(treeFile().bytes());
    EXPECT_EQ(AAFCFBError::pathNotFound("Q"), [&] {
        try {
            file.children("/Q/");
        } catch (const AAFCFBError& e) {
            return e;
        }
        return AAFCFBError::truncated();
    }());
    EXPECT_EQ(errorOf([&] { file.children("/A/x"); }), AAFCFBError::Case::notAStorage);
    EXPECT_EQ(errorOf([&] { file.streamData("/A"); }), AAFCFBError::Case::notAStream);
    EXPECT_EQ(errorOf([&] { file.streamData("/A/nothing"); }), AAFCFBError::Case::pathNotFound);
}

TEST(CompoundFileReader, ListsStoragesInPreOrder) {
    AAFCompoundFile file(treeFile().bytes());
    auto records = file.listStorages(false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path, "/A");
    EXPECT_EQ(records[0].classID.bytes[0], 0xAA);
    EXPECT_EQ(records[0].properties, bytesOf("0123456789"));
    EXPECT_TRUE(records[0].streams.empty());
    EXPECT_EQ(records[1].path, "/A/B");
    EXPECT_FALSE(records[1].properties);

    auto withStreams = file.listStorages(true);
    EXPECT_EQ(withStreams[0].streams, (std::map<std::string, std::vector<std::uint8_t>>{{"x", bytesOf("xyz")}}));
}

// Short lists of children are searched in list order, long ones through a
// sorted copy that a sibling tree kept in name order gives without sorting:
// whatever the path, a lookup finds the first listed entry whose name matches
// (character count and upper-cased form), and names one path cannot tell
// apart are noticed.
TEST(CompoundFileReader, LookupsFindTheFirstListedMatchWhateverTheListsShape) {
    const std::vector<std::u16string> pool = {u"a",       u"B",         u"cc",         u"Dd",      u"eee",
                                              u"Mobs{1}", u"Mobs{2}",   u"Mobs{10}",   u"mobs{3}", u"properties",
                                              u"Zeta",    u"zz",        u"Slots{0}",   u"Slots{1}", u"Slots-4403 index",
                                              u"Q",       u"alpha",     u"Header-2",   u"Mobs{11}", u"beta",
                                              u"Mobs{a}", u"Segment-1", u"Segment-10", u"x"};
    auto utf8 = [](const std::u16string& name) { return std::string(name.begin(), name.end()); };
    auto key = [&](const std::u16string& name) {
        std::string upper = utf8(name);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return std::make_pair(name.size(), upper);
    };
    enum class Order { sorted, reversed, shuffled };
    enum class Shape { rightChain, leftChain };
    for (std::size_t count : {3u, 8u, 9u, 20u}) {
        for (Order order : {Order::sorted, Order::reversed, Order::shuffled}) {
            for (Shape shape : {Shape::rightChain, Shape::leftChain}) {
                for (bool twin : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << count << " entries, order " << int(order) << ", shape "
                                                    << int(shape) << (twin ? ", with a twin" : ""));
                    std::vector<std::u16string> names(pool.begin(), pool.begin() + count);
                    // A second "Zeta" in another case (or a plain name when there is no room for it).
                    if (twin) names.back() = count > 10 ? u"ZETA" : u"A";
                    std::sort(names.begin(), names.end(), [&](const auto& x, const auto& y) { return key(x) < key(y); });
                    if (order == Order::reversed) std::reverse(names.begin(), names.end());
                    if (order == Order::shuffled) {
                        for (std::size_t i = 0; i < names.size(); ++i) std::swap(names[i], names[(i * 7 + 3) % names.size()]);
                    }
                    // The names (sids 2…), linked in a chain.
                    RawCompoundFile raw = storageSFile();
                    for (std::size_t i = 0; i < names.size(); ++i) {
                        RawEntry e{names[i], 1};
                        std::uint32_t next = i + 1 < names.size() ? static_cast<std::uint32_t>(i + 3) : kNone;
                        (shape == Shape::rightChain ? e.right : e.left) = next;
                        raw.putEntry(1, static_cast<int>(i + 2), e);
                    }
                    AAFCompoundFile file(raw.bytes());
                    const std::vector<AAFDirEntry> listed = file.children("/S");
                    ASSERT_EQ(listed.size(), names.size());
                    bool twins = false;
                    for (std::size_t i = 0; i < listed.size(); ++i) {
                        for (std::size_t j = i + 1; j < listed.size(); ++j) {
                            std::u16string x(listed[i].name.begin(), listed[i].name.end());
                            std::u16string y(listed[j].name.begin(), listed[j].name.end());
                            twins = twins || key(x) == key(y);
                        }
                    }
                    EXPECT_EQ(file.hasAmbiguousNames(), twins);
                    std::vector<std::string> probes = {"missing", "", "MOBS{4}", "Zet", "zetaa"};
                    for (const auto& name : pool) {
                        std::string text = utf8(name);
                        probes.push_back(text);
                        std::string flipped = text;
                        for (char& c : flipped) c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
                        probes.push_back(flipped);
                    }
                    for (const std::string& probe : probes) {
                        SCOPED_TRACE(probe);
                        std::optional<std::uint32_t> expected;
                        for (const AAFDirEntry& e : listed) {
                            std::u16string x(e.name.begin(), e.name.end());
                            if (key(x) == key(std::u16string(probe.begin(), probe.end()))) {
                                expected = e.sid;
                                break;
                            }
                        }
                        EXPECT_EQ(file.childSid(1, probe), expected);
                    }
                }
            }
        }
    }
}

TEST(CompoundFileReader, SmallStreamsFollowTheMiniFat) {
    // A 100-byte stream in mini sectors 2 → 5 (not 2 → 3): a mini stream that
    // an editing writer left fragmented.
    BasicFile f;
    f.root.child = 1;
    f.entry(1, {u"s", 2, kNone, kNone, kNone, 2, 100, 0});
    f.miniLinks({kFree, kFree, 5, kFree, kFree, kEnd});
    auto& mini = f.file.sectors[f.mini];
    for (int i = 0; i < 64; ++i) mini[2 * 64 + i] = 'a';
    for (int i = 0; i < 64; ++i) mini[3 * 64 + i] = '!';
    for (int i = 0; i < 36; ++i) mini[5 * 64 + i] = 'b';
    AAFCompoundFile file(f.bytes());
    std::vector<std::uint8_t> expected(64, 'a');
    expected.insert(expected.end(), 36, 'b');
    EXPECT_EQ(file.streamData("/s"), expected);
}

// A stream whose sectors follow each other in the file is read in place;
// every other stream is gathered sector by sector. Both give what the chain
// holds, through every way of reading it.
TEST(CompoundFileReader, StreamsReadAsTheirChainsWhereverTheSectorsLie) {
    struct Case {
        const char* name;
        std::uint32_t secondMiniSector;       // the mini stream's second sector, after sector 3
        std::vector<std::uint32_t> bigChain;  // the two sectors of the 1000-byte stream
        std::size_t fileSize = 0;             // where the end of the file cuts, if it does
        std::uint32_t smallSecond = 8;        // the mini sector after 7 in the small stream's chain
    };
    // Sector n lies at (n + 1) × 512; sector 6 ends at 3584 + 512.
    const std::vector<Case> cases = {
        {"both streams in runs", 4, {6, 7}},
        {"mini stream's sectors apart", 5, {6, 7}},
        {"big stream's sectors apart", 4, {6, 8}},
        {"big stream's sectors backwards", 4, {7, 6}},
        {"file ending with the big stream", 4, {6, 7}, 3584 + 1000},
        {"file ending a byte short of it", 4, {6, 7}, 3584 + 999},
        {"file ending inside its last sector", 4, {6, 7}, 4096 + 100},
        {"file ending inside the mini stream's second sector", 4, {6, 7}, 2560 + 32},
        {"small stream's mini sectors apart", 4, {6, 7}, 0, 9},
        {"small stream's mini sectors backwards", 4, {6, 7}, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BasicFile f;
        for (int i = 0; i < 6; ++i) f.file.addSector();  // sectors 4–9
        for (std::uint32_t n = 3; n < 10; ++n) {
            for (int i = 0; i < 512; ++i) f.file.sectors[n][i] = static_cast<std::uint8_t>(n * 37 + i * 11 + (i >> 6));
        }
        put32(f.file.header, 56, 512);  // streams of 512 bytes and more have sectors of their own
        f.fat = {kFatSect, kEnd, kEnd, c.secondMiniSector, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd};
        f.fat[c.bigChain[0]] = c.bigChain[1];
        f.root.size = 1024;
        f.root.child = 1;
        // "small": 128 bytes in mini sectors 7 → 8 (or another), across the
        // mini stream's two sectors; "big": 1000 bytes.
        f.entry(1, {u"small", 2, kNone, 2, kNone, 7, 128});
        f.entry(2, {u"big", 2, kNone, kNone, kNone, c.bigChain[0], 1000});
        std::vector<std::uint32_t> miniFat(16, kFree);
        miniFat[7] = c.smallSecond;
        miniFat[c.smallSecond] = kEnd;
        f.miniLinks(miniFat);
        std::vector<std::uint8_t> bytes = f.bytes();
        if (c.fileSize != 0) bytes.resize(c.fileSize);
        // Bytes the end of the file cuts off read as zeros, and a chain stops
        // at a sector that starts past it: either way the stream reads short.
        std::uint64_t readShort = 0;
        bool cut = false;
        auto sectorBytes = [&](std::uint32_t sector, std::size_t from, std::size_t count) {
            std::vector<std::uint8_t> out;
            if ((sector + 1) * 512 >= bytes.size()) {
                cut = true;
                return out;
            }
            for (std::size_t at = (sector + 1) * 512 + from; out.size() < count; ++at) {
                cut = cut || at >= bytes.size();
                out.push_back(at < bytes.size() ? bytes[at] : 0);
            }
            return out;
        };
        std::vector<std::uint8_t> small = sectorBytes(3, 448, 64);
        // Mini sectors 0–7 lie in sector 3, 8–15 in the mini stream's second.
        std::vector<std::uint8_t> more = c.smallSecond < 8
                                             ? sectorBytes(3, c.smallSecond * 64, 64)
                                             : sectorBytes(c.secondMiniSector, (c.smallSecond - 8) * 64, 64);
        small.insert(small.end(), more.begin(), more.end());
        readShort += cut ? 1 : 0;
        cut = false;
        std::vector<std::uint8_t> big = sectorBytes(c.bigChain[0], 0, 512);
        more = sectorBytes(c.bigChain[1], 0, 488);
        big.insert(big.end(), more.begin(), more.end());
        readShort += cut ? 1 : 0;

        AAFCompoundFile file(bytes);
        std::vector<std::uint8_t> scratch;
        for (const auto& [path, expected] : {std::pair{"/small", small}, std::pair{"/big", big}}) {
            SCOPED_TRACE(path);
            const AAFDirEntry entry = *file.entryForPath(path);
            EXPECT_EQ(file.streamData(path), expected);
            EXPECT_EQ(file.streamLength(entry.sid), expected.size());
            std::span<const std::uint8_t> read = file.readStream(entry.sid, scratch);
            EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.end()), expected);
            std::vector<std::uint8_t> copied(expected.size(), 0xEE);
            file.copyStream(entry.sid, copied);
            EXPECT_EQ(copied, expected);
        }
        EXPECT_EQ(file.damage().streamsReadShort, readShort);
    }
}

TEST(CompoundFileReader, StreamSizesAndBrokenChains) {
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint64_t size;
        std::size_t expectedLength;
    };
    // Sectors 4 and 5 hold a FAT chain of two sectors; sector 6 links to
    // itself, sectors 8 and 9 to each other, and 7 and 10 lead into those loops.
    const std::vector<Case> cases = {
        {"size 0 whatever the start", 4, 0, 0},
        {"no start sector: zeros", kFree, 10, 10},
        {"no start sector, size past the file", kFree, 1u << 20, 0},
        {"chain shorter than the size", 4, 5000, 1024},
        {"2^63 bytes declared", 4, std::uint64_t{1} << 63, 1024},
        {"chain looping on itself", 6, 5000, 0},
        {"chain into a loop", 7, 5000, 0},
        {"chain looping through two sectors", 8, 5000, 0},
        {"chain into a loop of two sectors", 10, 5000, 0},
        {"start past the FAT", 900, 5000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BasicFile f;
        put16(f.file.header, 26, 4);  // all 64 bits of the size count
        f.root.child = 1;
        f.entry(1, {u"s", 2, kNone, kNone, kNone, c.start, c.size, 0});
        for (int i = 0; i < 7; ++i) f.file.addSector();  // sectors 4–10
        f.fat = {kFatSect, kEnd, kEnd, kEnd, 5, kEnd, 6, 6, 9, 8, 8};
        f.file.sectors[4].assign(512, 'p');
        AAFCompoundFile file(f.bytes());
        std::vector<std::uint8_t> bytes = file.streamData("/s");
        EXPECT_EQ(bytes.size(), c.expectedLength);
        EXPECT_EQ(file.streamLength(*file.entryForPath("/s")), c.expectedLength);
        if (c.expectedLength == 10) {
            EXPECT_EQ(bytes, std::vector<std::uint8_t>(10, 0));
        }
        if (c.expectedLength == 1024) {
            EXPECT_EQ(bytes[511], 'p');
        }
    }
}

TEST(CompoundFileReader, Version3IgnoresTheHighHalfOfStreamSizes) {
    for (std::uint16_t major : {3, 4}) {
        SCOPED_TRACE(major);
        BasicFile f;
        put16(f.file.header, 26, major);
        f.root.child = 1;
        f.entry(1, {u"s", 2, kNone, kNone, kNone, 0, 0xDEADBEEF00000003ull, 0});
        f.miniLinks({kEnd});
        f.file.sectors[f.mini][0] = 'q';
        AAFCompoundFile file(f.bytes());
        auto entry = file.entryForPath("/s");
        if (major == 3) {
            EXPECT_EQ(entry->byteSize, 3u);
            EXPECT_EQ(file.streamData("/s").size(), 3u);
        } else {
            // Version 4 takes all 64 bits; the chain cuts the read short.
            EXPECT_EQ(entry->byteSize, 0xDEADBEEF00000003ull);
            EXPECT_LE(file.streamData("/s").size(), f.bytes().size());
        }
    }
}

TEST(CompoundFileReader, ReadsLongNamesAsTheirFirst32Units) {
    BasicFile f;
    f.root.child = 1;
    f.entry(1, {std::u16string(40, u'n'), 1});
    AAFCompoundFile file(f.bytes());
    EXPECT_EQ(file.entries().at(1).name, std::string(32, 'n'));
}

TEST(CompoundFileReader, NamesCloseToPropertiesReadAsTheirFieldsSay) {
    struct Case {
        std::u16string field;  // the units stored, as they are
        std::uint16_t length;  // the stored length in bytes
        std::string name;
        bool matchesProperties;  // a lookup of "PROPERTIES" finds it
    };
    const std::vector<Case> cases = {
        {std::u16string(u"properties\0", 11), 22, "properties", true},
        {std::u16string(u"properties\0\0", 12), 24, "properties", true},
        {u"properties", 20, "properties", true},
        {std::u16string(u"properties\0junk", 15), 22, "properties", true},
        {u"propertiesx", 22, "propertiesx", false},
        {std::u16string(u"propertie\0s", 11), 22, "propertie", false},
        {std::u16string(u"Properties\0", 11), 22, "Properties", true},
        {std::u16string(u"propertieS\0", 11), 22, "propertieS", true},
        {std::u16string(u"propertiez\0", 11), 22, "propertiez", false},
        {std::u16string(u"properti\u00e9s\0", 11), 22, "properti\xC3\xA9s", false},
    };
    for (const Case& c : cases) {
        for (bool twin : {false, true}) {
            SCOPED_TRACE(c.name + (twin ? " beside PROPERTIES" : ""));
            // The name (sid 2), then "PROPERTIES" (sid 3).
            RawCompoundFile raw = storageSFile();
            raw.putEntry(1, 2, {u"", 2, kNone, twin ? 3u : kNone});
            for (std::size_t i = 0; i < c.field.size(); ++i) put16(raw.sectors[1], 2 * 128 + 2 * i, c.field[i]);
            put16(raw.sectors[1], 2 * 128 + 64, c.length);
            if (twin) raw.putEntry(1, 3, {u"PROPERTIES", 2});
            AAFCompoundFile file(raw.bytes());
            EXPECT_EQ(file.entries().at(2).name, c.name);
            EXPECT_EQ(file.childSid(1, c.name), 2u);
            const std::optional<std::uint32_t> found = file.childSid(1, "properties");
            if (c.matchesProperties) {
                EXPECT_EQ(found, 2u);
            } else {
                EXPECT_EQ(found, twin ? std::optional<std::uint32_t>(3) : std::nullopt);
            }
            EXPECT_EQ(file.hasAmbiguousNames(), twin && c.matchesProperties);
        }
    }
}

TEST(CompoundFileReader, NameFieldsAlikeButForLengthOrTailReadApart) {
    // Fields that share their bytes up to a point, each met twice, so that
    // a name read before is at hand when the next one comes.
    const std::u16string longPrefix(16, u'n');
    struct Case {
        std::u16string field;  // the units stored, as they are
        std::uint16_t length;  // the stored length in bytes
        std::string name;
    };
    const std::vector<Case> cases = {
        {std::u16string(u"Segments\0", 9), 18, "Segments"},
        {std::u16string(u"Segments\0", 9), 16, "Segments"},
        {std::u16string(u"Segments\0", 9), 14, "Segment"},
        {std::u16string(u"Segment\0xyz", 11), 22, "Segment"},
        {std::u16string(u"Segment\0abc", 11), 22, "Segment"},
        {std::u16string(u"Seg/ment\0", 9), 18, "Seg/ment"},
        {std::u16string(u"\0", 1), 2, ""},
        {longPrefix + u"A" + std::u16string(14, u'm') + u'\0', 64, "nnnnnnnnnnnnnnnnAmmmmmmmmmmmmmm"},
        {longPrefix + u"B" + std::u16string(14, u'm') + u'\0', 64, "nnnnnnnnnnnnnnnnBmmmmmmmmmmmmmm"},
        {longPrefix + u"A" + std::u16string(15, u'm'), 64, "nnnnnnnnnnnnnnnnAmmmmmmmmmmmmmmm"},
        {longPrefix + u"A" + std::u16string(15, u'm'), 62, "nnnnnnnnnnnnnnnnAmmmmmmmmmmmmmm"},
    };
    // The storage S holds the entries from sid 2 on, linked in a chain.
    RawCompoundFile raw = storageSFile();
    const std::size_t count = 2 * cases.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Case& c = cases[i % cases.size()];
        const int sid = static_cast<int>(i + 2);
        raw.putEntry(1, sid, {u"", 1, kNone, i + 1 < count ? static_cast<std::uint32_t>(sid + 1) : kNone});
        for (std::size_t at = 0; at < c.field.size(); ++at) put16(raw.sectors[1], sid * 128 + 2 * at, c.field[at]);
        put16(raw.sectors[1], sid * 128 + 64, c.length);
    }
    AAFCompoundFile file(raw.bytes());
    for (std::size_t i = 0; i < count; ++i) {
        const Case& c = cases[i % cases.size()];
        const auto sid = static_cast<std::uint32_t>(i + 2);
        SCOPED_TRACE(::testing::Message() << "sid " << sid);
        EXPECT_EQ(file.entryName(sid), c.name);
        EXPECT_EQ(file.entries().at(sid).name, c.name);
    }
    // Lookups match the upper-cased copies: each finds the first entry of its name.
    EXPECT_EQ(file.childSid(1, "SEGMENTS"), 2u);
    EXPECT_EQ(file.childSid(1, "segment"), 4u);
    EXPECT_EQ(file.childSid(1, "seg/MENT"), 7u);
    EXPECT_EQ(file.childSid(1, "nnnnnnnnnnnnnnnnAmmmmmmmmmmmmmm"), 9u);
    EXPECT_EQ(file.childSid(1, "NNNNNNNNNNNNNNNNBMMMMMMMMMMMMMM"), 10u);
    EXPECT_EQ(file.childSid(1, "nnnnnnnnnnnnnnnnammmmmmmmmmmmmmm"), 11u);
    EXPECT_TRUE(file.hasAmbiguousNames());
}

// Adds a DIFAT sector that lists one FAT sector at `location` (none for
// kFree) and links on to itself or to nothing, and points the header at it.
void addDifatSector(BasicFile& f, std::uint32_t location, bool loops, std::uint32_t count) {
    const std::uint32_t difat = f.file.addSector();
    f.fat.resize(difat + 1, kEnd);
    f.fat[difat] = AAFCompoundFile::kDifSect;
    put32(f.file.sectors[difat], 0, location);
    for (int i = 1; i < 127; ++i) put32(f.file.sectors[difat], 4 * i, kFree);
    put32(f.file.sectors[difat], 4 * 127, loops ? difat : kEnd);
    put32(f.file.header, 68, difat);
    put32(f.file.header, 72, count);
}

TEST(CompoundFileReader, HostileFilesFailCleanly) {
    struct Case {
        const char* name;
        std::function<void(BasicFile&)> damage;
        std::optional<AAFCFBError::Case> openError;  // none: opens, and every read is bounded
    };
    const std::vector<Case> cases = {
        {"FAT sector past the end", [](BasicFile& f) { put32(f.file.header, 80, 50); }, AAFCFBError::Case::truncated},
        {"FAT sector listed 109 times",
         [](BasicFile& f) {
             for (int i = 0; i < 109; ++i) put32(f.file.header, 76 + 4 * i, 0);
         },
         AAFCFBError::Case::truncated},
        {"DIFAT looping with a huge count",
         [](BasicFile& f) { addDifatSector(f, kFree, true, 0xFFFFFFFF); },
         AAFCFBError::Case::cyclicFatChain},
        {"DIFAT count past its chain",
         [](BasicFile& f) {
             put32(f.file.header, 68, kEnd);
             put32(f.file.header, 72, 3);
         },
         AAFCFBError::Case::truncated},
        {"MiniFAT sector past the end", [](BasicFile& f) { f.fat[f.minifat] = 40; }, AAFCFBError::Case::truncated},
        {"DIFAT sector past the end",
         [](BasicFile& f) {
             put32(f.file.header, 68, 500);
             put32(f.file.header, 72, 1);
         },
         AAFCFBError::Case::truncated},
        {"DIFAT listing a FAT sector past the end",
         [](BasicFile& f) { addDifatSector(f, 0x00FFFFF0, false, 1); },
         AAFCFBError::Case::truncated},
        {"directory chain through the FAT sector and back",
         [](BasicFile& f) {
             f.fat[f.dir] = 0;
             f.fat[0] = f.dir;
         },
         AAFCFBError::Case::corruptDirectory},
        {"FAT self-loop on the directory", [](BasicFile& f) { f.fat[f.dir] = f.dir; },
         AAFCFBError::Case::corruptDirectory},
        {"root sibling cycle",
         [](BasicFile& f) {
             f.root.child = 1;
             f.entry(1, {u"A", 1, kNone, 2});
             f.entry(2, {u"B", 1, kNone, 1});
         },
         AAFCFBError::Case::corruptDirectory},
        {"root child is the root", [](BasicFile& f) { f.root.child = 0; }, AAFCFBError::Case::corruptDirectory},
        {"sibling cycle one level down",
         [](BasicFile& f) {
             f.root.child = 1;
             f.entry(1, {u"A", 1, kNone, kNone, 2});
             f.entry(2, {u"B", 1, 3});
             f.entry(3, {u"C", 1, kNone, 2});
         },
         std::nullopt},
        {"child link to an ancestor",
         [](BasicFile& f) {
             f.root.child = 1;
             f.entry(1, {u"A", 1, kNone, kNone, 2});
             f.entry(2, {u"B", 1, kNone, kNone, 1});
         },
         std::nullopt},
        {"child link to the root",
         [](BasicFile& f) {
             f.root.child = 1;
             f.entry(1, {u"A", 1, kNone, kNone, 0});
         },
         std::nullopt},
        {"stream with a 2^63 size and a looping chain",
         [](BasicFile& f) {
             put16(f.file.header, 26, 4);
             f.root.child = 1;
             f.entry(1, {u"s", 2, kNone, kNone, kNone, 0, std::uint64_t{1} << 63});
         },
         std::nullopt},
        {"mini stream chain looping",
         [](BasicFile& f) {
             f.fat[f.mini] = f.mini;
             f.root.child = 1;
             f.entry(1, {u"s", 2, kNone, kNone, kNone, 0, 100});
             f.miniLinks({1, kEnd});
         },
         std::nullopt},
        // Neither the root nor a storage claims sectors as a stream does:
        // a read of its entry must still stop where its chain loops.
        {"root with a 2^40 size and a looping chain",
         [](BasicFile& f) {
             put16(f.file.header, 26, 4);
             f.fat[f.mini] = f.mini;
             f.root.size = std::uint64_t{1} << 40;
         },
         std::nullopt},
        {"storage with a 2^40 size and a looping chain",
         [](BasicFile& f) {
             put16(f.file.header, 26, 4);
             f.fat[f.mini] = f.mini;
             f.root.child = 1;
             f.entry(1, {u"A", 1, kNone, kNone, kNone, f.mini, std::uint64_t{1} << 40});
         },
         std::nullopt},
        {"name length odd", [](BasicFile& f) { put16(f.file.sectors[f.dir], 64, 7); }, std::nullopt},
        {"MiniFAT chain looping", [](BasicFile& f) { f.fat[f.minifat] = f.minifat; }, std::nullopt},
        {"stream on the FAT sector, which links to itself",
         [](BasicFile& f) {
             f.fat[0] = 0;
             f.root.child = 1;
             f.entry(1, {u"s", 2, kNone, kNone, kNone, 0, 5000});
         },
         std::nullopt},
        {"stream chain into sectors past the end",
         [](BasicFile& f) {
             f.root.child = 1;
             f.entry(1, {u"s", 2, kNone, kNone, kNone, 4, 5000});
             f.file.addSector();
             f.fat.push_back(100);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BasicFile f;
        c.damage(f);
        std::vector<std::uint8_t> bytes = f.bytes();
        if (c.openError) {
            EXPECT_EQ(errorOf([&] { AAFCompoundFile file(bytes); }), *c.openError);
            continue;
        }
        AAFCompoundFile file(bytes);
        EXPECT_LE(file.checkStreams().total(), 2u);
        // Every query is bounded and none fails: what opens can be listed and read.
        auto storages = file.listStorages(true);
        for (const auto& record : storages) EXPECT_LE(record.path.size(), 16u);
        for (const auto& [sid, entry] : file.entries()) {
            EXPECT_LE(file.readStream(entry).size(), bytes.size());
        }
        EXPECT_NO_THROW(file.rootStreams());
        for (const auto& record : storages) EXPECT_NO_THROW(file.children(record.path)) << record.path;
    }
}

// A stream of the FAT has its chain walked when it is first read, not at
// the open: damage in it (embedded media, which the open never reads) is
// counted then, or when checkStreams walks every chain before a save.
TEST(CompoundFileReader, FATChainsAreWalkedWhenFirstRead) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> fat;  // sectors 4–9 hold "e" (2000 bytes from sector 4) and "f" (600 from 8)
        std::size_t read;                // what "e" reads
    };
    const std::vector<Case> cases = {
        {"sound", {kFatSect, kEnd, kEnd, kEnd, 5, 6, 7, kEnd, 9, kEnd}, 2000},
        {"looping on itself", {kFatSect, kEnd, kEnd, kEnd, 5, 5, 7, kEnd, 9, kEnd}, 0},
        {"looping back to its start", {kFatSect, kEnd, kEnd, kEnd, 5, 6, 4, kEnd, 9, kEnd}, 0},
        {"through the FAT sector", {kEnd, kEnd, kEnd, kEnd, 5, 0, 7, kEnd, 9, kEnd}, 3 * 512},
        {"into the FAT sector, which links to itself", {0, kEnd, kEnd, kEnd, 5, 0, 7, kEnd, 9, kEnd}, 0},
        {"cut short", {kFatSect, kEnd, kEnd, kEnd, 5, kEnd, 7, kEnd, 9, kEnd}, 2 * 512},
        {"into the mini stream's sector", {kFatSect, kEnd, kEnd, kEnd, 3, kEnd, 7, kEnd, 9, kEnd}, 512},
        {"into another stream's sectors", {kFatSect, kEnd, kEnd, kEnd, 5, 8, 7, kEnd, 9, kEnd}, 2 * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool readFirst : {true, false}) {
            SCOPED_TRACE(readFirst ? "read" : "checked");
            BasicFile f;
            put32(f.file.header, 56, 512);  // streams of 512 bytes on in the FAT
            f.root.child = 1;
            f.entry(1, {u"e", 2, kNone, 2, kNone, 4, 2000});
            f.entry(2, {u"f", 2, kNone, kNone, kNone, 8, 600});
            for (int i = 0; i < 6; ++i) f.file.addSector();
            f.fat = c.fat;
            AAFCompoundFile file(f.bytes());
            EXPECT_EQ(file.damage(), AAFCFBDamage{}) << "nothing of the FAT's streams is read at the open";
            // The other stream, read first, keeps its sectors.
            std::vector<std::uint8_t> scratch;
            EXPECT_EQ(file.readStream(2u, scratch).size(), 600u);
            const std::uint64_t damaged = c.read < 2000 ? 1 : 0;
            if (readFirst) {
                EXPECT_EQ(file.readStream(1u, scratch).size(), c.read);
                EXPECT_EQ(file.damage().streamsReadShort, damaged);
            }
            EXPECT_EQ(file.checkStreams(), (AAFCFBDamage{damaged, 0, 0}));
            EXPECT_EQ(file.readStream(1u, scratch).size(), c.read);
            EXPECT_EQ(file.streamLength(1u), c.read);
        }
    }
}

// A stream no storage lists, its chain walked first, still leaves a listed
// stream its sectors.
TEST(CompoundFileReader, AnUnlistedFATStreamReadFirstLeavesTheListedOnesTheirSectors) {
    BasicFile f;
    put32(f.file.header, 56, 512);  // streams of 512 bytes on in the FAT
    f.root.child = 1;
    f.entry(1, {u"e", 2, kNone, kNone, kNone, 4, 1024});
    f.entry(3, {u"u", 2, kNone, kNone, kNone, 4, 1024});
    f.file.addSector();
    f.file.addSector();
    f.fat = {kFatSect, kEnd, kEnd, kEnd, 5, kEnd};
    AAFCompoundFile file(f.bytes());
    std::vector<std::uint8_t> scratch;
    EXPECT_EQ(file.readStream(3u, scratch).size(), 0u);
    EXPECT_EQ(file.readStream(1u, scratch).size(), 1024u);
    EXPECT_EQ(file.checkStreams(), AAFCFBDamage{});
}

TEST(CompoundFileReader, StreamsSharingSectorsReadThemOnce) {
    // Three entries on one two-sector chain, and three unbacked streams: a
    // few hundred bytes of directory must not read as many times the file.
    for (bool backed : {true, false}) {
        SCOPED_TRACE(backed ? "one chain" : "no sectors");
        BasicFile f;
        f.root.child = 1;
        std::uint32_t start = backed ? 4 : kFree;
        std::uint64_t size = backed ? 5000 : 2000;
        f.entry(1, {u"a", 2, kNone, 2, kNone, start, size});
        f.entry(2, {u"b", 2, kNone, 3, kNone, start, size});
        f.entry(3, {u"c", 2, kNone, kNone, kNone, start, size});
        f.file.addSector();
        f.file.addSector();
        f.fat = {kFatSect, kEnd, kEnd, kEnd, 5, kEnd};
        std::vector<std::uint8_t> bytes = f.bytes();
        AAFCompoundFile file(bytes);
        auto streams = file.rootStreams();
        EXPECT_EQ(streams.at("a").size(), backed ? 1024u : 2000u) << "the first in tree order reads in full";
        std::size_t total = 0;
        for (const auto& [name, data] : streams) total += data.size();
        EXPECT_LE(total, bytes.size());
    }
}

// Where two streams claim one sector, the one the tree lists first keeps it,
// whichever of them comes first in the directory.
TEST(CompoundFileReader, SharedSectorsGoToTheStreamListedFirstWhateverItsSlot) {
    struct Case {
        const char* name;
        std::uint32_t firstStart;  // "y", slot 2, listed first
        std::uint32_t laterStart;  // "x", slot 1, listed after it
        std::uint64_t size;        // of each
        std::size_t laterRead;     // what "x" reads; "y" reads in full
    };
    // Mini sectors 0 → 1 → 2 and 3 → 4.
    const std::vector<Case> cases = {
        {"apart", 0, 3, 100, 100},
        {"on one first sector", 0, 0, 100, 0},
        {"meeting within a chain", 0, 1, 100, 0},
        // The file is 2560 bytes: zeros no sector backs are rationed too.
        {"without sectors", kFree, kFree, 2000, 560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BasicFile f;
        f.root.child = 2;
        f.entry(1, {u"x", 2, kNone, kNone, kNone, c.laterStart, c.size});
        f.entry(2, {u"y", 2, kNone, 1, kNone, c.firstStart, c.size});
        f.miniLinks({1, 2, kEnd, 4, kEnd});
        AAFCompoundFile file(f.bytes());
        const std::vector<std::uint32_t> listed(file.childSids(0).begin(), file.childSids(0).end());
        ASSERT_EQ(listed, (std::vector<std::uint32_t>{2, 1}));
        std::vector<std::uint8_t> scratch;
        EXPECT_EQ(file.readStream(2u, scratch).size(), c.size);
        EXPECT_EQ(file.readStream(1u, scratch).size(), c.laterRead);
        EXPECT_EQ(file.damage().streamsReadShort, c.laterRead < c.size ? 1u : 0u);
    }
}

// Streams that no storage lists (left over in the directory, or below a
// storage a loop cut off) read only the sectors the tree left them, after
// every listed stream has taken its own; their loss is not counted.
TEST(CompoundFileReader, StreamsNoStorageListsReadWhatTheTreeLeaves) {
    struct Case {
        const char* name;
        RawEntry unlisted;  // put in slot 3, which no tree reaches
        std::size_t offset;  // where its bytes start in the mini stream
        std::size_t size;    // how many it reads
    };
    const std::vector<Case> cases = {
        {"on sectors of its own", {u"c", 2, kNone, kNone, kNone, 3, 70}, 3 * 64, 70},
        {"on a listed stream's chain", {u"c", 2, kNone, kNone, kNone, 0, 100}, 0, 0},
        {"on the middle of a listed stream's chain", {u"c", 2, kNone, kNone, kNone, 1, 30}, 0, 0},
        {"without sectors", {u"c", 2, kNone, kNone, kNone, kFree, 30}, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root → "a" (100 bytes in mini sectors 0–1) and "b" (10 bytes in mini
        // sector 2); mini sectors 3–4 are a chain no listed stream takes.
        BasicFile f;
        f.root.child = 1;
        f.entry(1, {u"a", 2, kNone, 2, kNone, 0, 100});
        f.entry(2, {u"b", 2, kNone, kNone, kNone, 2, 10});
        f.entry(3, c.unlisted);
        f.miniLinks({1, kEnd, kEnd, 4, kEnd});
        auto& mini = f.file.sectors[f.mini];
        for (std::size_t i = 0; i < mini.size(); ++i) mini[i] = static_cast<std::uint8_t>(i * 7 + 1);
        AAFCompoundFile file(f.bytes());
        EXPECT_EQ(file.damage(), AAFCFBDamage{});
        std::vector<std::uint8_t> scratch;
        const auto listed = file.readStream(1u, scratch);
        EXPECT_TRUE(std::equal(listed.begin(), listed.end(), mini.begin(), mini.begin() + 100));
        EXPECT_EQ(listed.size(), 100u) << "a listed stream keeps its sectors";
        const auto read = file.readStream(3u, scratch);
        ASSERT_EQ(read.size(), c.size);
        if (c.unlisted.start == kFree) {
            EXPECT_TRUE(std::all_of(read.begin(), read.end(), [](std::uint8_t b) { return b == 0; }));
        } else {
            EXPECT_TRUE(std::equal(read.begin(), read.end(), mini.begin() + c.offset));
        }
    }
}

// Storages claim their lists last listed first, so on a damaged file the
// later storage keeps an entry two lists share; the list of storages stays in
// pre-order all the same, each with its parent's place in it.
TEST(CompoundFileReader, ListsNestedStoragesInPreOrderWhicheverClaimsFirst) {
    struct Case {
        const char* name;
        std::uint32_t childOfC;
        std::vector<std::string> paths;
        std::vector<std::uint32_t> parents;
        AAFCFBDamage damage;
    };
    constexpr std::uint32_t kTop = AAFCompoundFile::kNoStream;
    const std::vector<Case> cases = {
        {"sound", 7, {"/A", "/A/B", "/A/B/D", "/A/C", "/A/C/F", "/E"}, {kTop, 0, 1, 0, 3, kTop}, {}},
        // B and C both list D: C claims first, so B is the storage cut.
        {"shared entry", 6, {"/A", "/A/B", "/A/C", "/A/C/D", "/E"}, {kTop, 0, 0, 2, kTop}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root lists A (1), E (5); A lists B (2), p (4), C (3); B lists D (6);
        // C lists F (7) or D.
        BasicFile f;
        f.root.child = 1;
        f.entry(1, {u"A", 1, 5, kNone, 2});
        f.entry(2, {u"B", 1, 3, 4, 6});
        f.entry(3, {u"C", 1, kNone, kNone, c.childOfC});
        const std::uint32_t dir2 = f.file.addSector();
        f.fat.resize(5, kEnd);
        f.fat[f.dir] = dir2;
        f.file.putEntry(dir2, 0, {u"p", 2});
        f.file.putEntry(dir2, 1, {u"E", 1});
        f.file.putEntry(dir2, 2, {u"D", 1});
        f.file.putEntry(dir2, 3, {u"F", 1});
        AAFCompoundFile file(f.bytes());
        std::vector<std::string> paths;
        for (const AAFCFBStorageRecord& record : file.listStorages(false)) paths.push_back(record.path);
        EXPECT_EQ(paths, c.paths);
        std::vector<std::uint32_t> parents;
        for (const AAFCompoundFile::StorageRef& storage : file.storages()) parents.push_back(storage.parent);
        EXPECT_EQ(parents, c.parents);
        EXPECT_EQ(file.damage(), c.damage);
    }
}

TEST(CompoundFileReader, LoopOneLevelDownSpoilsOnlyThatStorage) {
    BasicFile f;
    f.root.child = 1;
    f.entry(1, {u"A", 1, kNone, kNone, 2});
    f.entry(2, {u"properties", 2, kNone, 2, kNone, 0, 10});
    f.miniLinks({kEnd});
    AAFCompoundFile file(f.bytes());
    EXPECT_TRUE(file.children("/A").empty());
    EXPECT_FALSE(file.entryForPath("/A/properties"));
    auto records = file.listStorages(false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].path, "/A");
    EXPECT_FALSE(records[0].properties);
    EXPECT_EQ(file.damage(), (AAFCFBDamage{0, 0, 1}));
}

// What a lenient read loses is counted, so that a caller can tell a whole
// file from one read in part; a sound file counts nothing.
// A storage whose sibling tree loops lists nothing, so its streams claim
// only what the tree leaves, after every listed stream, even when its list
// is taken first.
TEST(CompoundFileReader, StreamsOfACutStorageClaimAfterTheListedOnes) {
    // The root lists B (1), then A (2); lists are taken last listed first, so
    // A's, which loops at "s", comes before B's "t". Both streams lie on mini
    // sectors 0–1.
    BasicFile f;
    f.root.child = 1;
    f.entry(1, {u"B", 1, kNone, 2, 4});
    f.entry(2, {u"A", 1, kNone, kNone, 3});
    f.entry(3, {u"s", 2, kNone, 3, kNone, 0, 100});
    const std::uint32_t dir2 = f.file.addSector();
    f.fat.resize(5, kEnd);
    f.fat[f.dir] = dir2;
    f.file.putEntry(dir2, 0, {u"t", 2, kNone, kNone, kNone, 0, 100});
    f.miniLinks({1, kEnd});
    AAFCompoundFile file(f.bytes());
    EXPECT_EQ(file.damage(), (AAFCFBDamage{0, 0, 1}));
    std::vector<std::uint8_t> scratch;
    EXPECT_EQ(file.readStream(4u, scratch).size(), 100u);
    EXPECT_EQ(file.readStream(3u, scratch).size(), 0u);
}

TEST(CompoundFileReader, CountsWhatDamageLoses) {
    struct Case {
        const char* name;
        std::function<void(BasicFile&)> damage;
        AAFCFBDamage expected;
    };
    // Root → "a" (100 bytes in mini sectors 0–1) and "b" (10 bytes in mini sector 2).
    auto sound = [](BasicFile& f) {
        f.root.child = 1;
        f.entry(1, {u"a", 2, kNone, 2, kNone, 0, 100});
        f.entry(2, {u"b", 2, kNone, kNone, kNone, 2, 10});
        f.miniLinks({1, kEnd, kEnd});
    };
    const std::vector<Case> cases = {
        {"sound", [](BasicFile&) {}, {}},
        {"mini stream chain looping", [](BasicFile& f) { f.fat[f.mini] = f.mini; }, {2, 0, 0}},
        {"MiniFAT chain looping",
         [](BasicFile& f) {
             f.miniLinks({1, 0, kEnd});
         },
         {1, 0, 0}},
        {"MiniFAT chain cut",
         [](BasicFile& f) {
             f.miniLinks({kEnd, kEnd, kEnd});
         },
         {1, 0, 0}},
        {"two streams on one chain",
         [](BasicFile& f) {
             f.entry(2, {u"b", 2, kNone, kNone, kNone, 0, 10});
         },
         {1, 0, 0}},
        {"sibling link to nothing", [](BasicFile& f) { put32(f.file.sectors[f.dir], 2 * 128 + 68, 40); }, {0, 1, 0}},
        {"child link out of range", [](BasicFile& f) { f.root.child = 0x7FFF; }, {0, 1, 0}},
        {"sizes without sectors",
         [](BasicFile& f) {
             f.entry(2, {u"b", 2, kNone, kNone, kNone, kFree, 10});
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BasicFile f;
        sound(f);
        c.damage(f);
        AAFCompoundFile file(f.bytes());
        EXPECT_EQ(file.damage(), c.expected);
    }
}

TEST(CompoundFileReader, RefusesStoragesNestedTooDeep) {
    // A chain of nested storages, each the only child of the one before,
    // spread over enough directory sectors.
    for (int depth : {AAFCompoundFile::kMaxStorageDepth, AAFCompoundFile::kMaxStorageDepth + 1}) {
        SCOPED_TRACE(depth);
        RawCompoundFile raw;
        int slots = depth + 1;
        int dirSectors = (slots + 3) / 4;
        std::vector<std::uint32_t> fat{kFatSect};
        std::vector<std::uint32_t> dirs;
        for (int i = 0; i < dirSectors; ++i) {
            dirs.push_back(static_cast<std::uint32_t>(i + 1));
            fat.push_back(i + 1 < dirSectors ? static_cast<std::uint32_t>(i + 2) : kEnd);
        }
        raw.addFat(fat);
        for (int i = 0; i < dirSectors; ++i) raw.addSector();
        put32(raw.header, 48, 1);
        for (int sid = 0; sid < slots; ++sid) {
            RawEntry e{sid == 0 ? u"Root Entry" : u"S", static_cast<std::uint8_t>(sid == 0 ? 5 : 1)};
            if (sid + 1 < slots) e.child = static_cast<std::uint32_t>(sid + 1);
            raw.putEntry(dirs[sid / 4], sid % 4, e);
        }
        if (depth > AAFCompoundFile::kMaxStorageDepth) {
            EXPECT_EQ(errorOf([&] { AAFCompoundFile file(raw.bytes()); }), AAFCFBError::Case::corruptDirectory);
        } else {
            AAFCompoundFile file(raw.bytes());
            EXPECT_EQ(file.listStorages(false).size(), static_cast<std::size_t>(depth));
        }
    }
}

}  // namespace
}  // namespace tovrin::aaf
