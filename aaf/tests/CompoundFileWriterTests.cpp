#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "aaf/AAFCompoundFile.hpp"
#include "aaf/AAFCompoundFileEncoder.hpp"
#include "aaf/AAFCompoundFileText.hpp"
#include "aaf/tests/CompoundFileDamage.hpp"
#include "aaf/tests/CompoundFileFixtures.hpp"
#include "aaf/tests/CompoundFileOracle.hpp"
#include "platform/FileIO.hpp"
#include "platform/TextEncoding.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

using namespace testing;

AAFCFBNode node(std::string name, std::vector<AAFCFBNode> children = {}, Streams streams = {}) {
    return AAFCFBNode{std::move(name), classOf(0x11), std::move(children), std::move(streams), {}, {}};
}

std::vector<std::uint8_t> encode(const std::vector<AAFCFBNode>& roots, const Streams& rootStreams = {},
                                 int sectorSize = 512) {
    return AAFCompoundFile::encodeNodes(AAFAuid::zero(), roots, sectorSize, rootStreams);
}

std::size_t slotOffset(int sectorSize, std::uint32_t sector, std::uint32_t sid) {
    return (sector + 1) * static_cast<std::size_t>(sectorSize) + sid * 128;
}

TEST(CompoundFileWriter, EmptyFileLayout) {
    for (int sectorSize : {512, 4096}) {
        SCOPED_TRACE(sectorSize);
        std::vector<std::uint8_t> b = encode({}, {}, sectorSize);
        ASSERT_EQ(b.size(), sectorSize == 512 ? 1536u : 12288u);
        EXPECT_EQ(get16(b, 26), sectorSize == 512 ? 3 : 4);
        EXPECT_EQ(get32(b, 40), sectorSize == 512 ? 0u : 1u);
        EXPECT_EQ(get32(b, 44), 1u);
        EXPECT_EQ(get32(b, 48), 0u);
        EXPECT_EQ(get32(b, 56), 4096u);
        EXPECT_EQ(get32(b, 60), kFree);
        EXPECT_EQ(get32(b, 64), 0u);
        EXPECT_EQ(get32(b, 68), kFree);
        EXPECT_EQ(get32(b, 72), 0u);
        EXPECT_EQ(get32(b, 76), 1u);
        for (int i = 1; i < 109; ++i) EXPECT_EQ(get32(b, 76 + 4 * i), kFree);
        std::size_t root = slotOffset(sectorSize, 0, 0);
        EXPECT_EQ(get32(b, root + 76), kNone);
        EXPECT_EQ(get32(b, root + 116), kFree);
        EXPECT_EQ(get32(b, root + 120), 0u);
        std::size_t freeSlot = slotOffset(sectorSize, 0, 1);
        EXPECT_EQ(get32(b, freeSlot + 68), kNone);
        EXPECT_EQ(get16(b, freeSlot + 64), 0);
        std::size_t fat = (2) * static_cast<std::size_t>(sectorSize);
        EXPECT_EQ(get32(b, fat), kEnd);
        EXPECT_EQ(get32(b, fat + 4), kFatSect);
        EXPECT_EQ(get32(b, fat + 8), kFree);
    }
}

TEST(CompoundFileWriter, SiblingTreesAreBalancedByLengthThenUpperCase) {
    std::vector<std::uint8_t> b = encode({node("A"), node("BB"), node("C"), node("DD"), node("E")});
    AAFCompoundFile file(b);
    auto sid = [&](const char* name) { return file.entryForPath(name)->sid; };
    auto slot = [&](std::uint32_t s) { return slotOffset(512, file.dirChain()[s / 4], s % 4); };
    auto link = [&](std::uint32_t s, int offset) { return get32(b, slot(s) + offset); };
    EXPECT_EQ(link(0, 76), sid("E"));
    EXPECT_EQ(link(sid("E"), 68), sid("C"));
    EXPECT_EQ(link(sid("E"), 72), sid("DD"));
    EXPECT_EQ(link(sid("C"), 68), sid("A"));
    EXPECT_EQ(link(sid("DD"), 68), sid("BB"));
    for (const char* leaf : {"A", "BB"}) {
        SCOPED_TRACE(leaf);
        EXPECT_EQ(link(sid(leaf), 68), kNone);
        EXPECT_EQ(link(sid(leaf), 72), kNone);
        // The deepest level of a tree that is not perfect is red, so that
        // every path holds as many black entries.
        EXPECT_EQ(b[slot(sid(leaf)) + 67], 0);
    }
    EXPECT_EQ(link(sid("C"), 72), kNone);
    EXPECT_EQ(b[slot(sid("E")) + 67], 1);
    EXPECT_EQ(b[slot(sid("C")) + 67], 1);
}

// The names of storages written side by side, in the order of their sibling tree.
std::vector<std::string> siblingTreeOrder(const std::vector<std::string>& names) {
    std::vector<AAFCFBNode> roots;
    for (const std::string& name : names) roots.push_back(node(name));
    std::vector<std::uint8_t> b = encode(roots);
    AAFCompoundFile file(b);
    auto slot = [&](std::uint32_t s) { return slotOffset(512, file.dirChain()[s / 4], s % 4); };
    std::vector<std::string> inOrder;
    std::function<void(std::uint32_t)> walk = [&](std::uint32_t s) {
        if (s == kNone) return;
        walk(get32(b, slot(s) + 68));
        inOrder.emplace_back(file.entryName(s));
        walk(get32(b, slot(s) + 72));
    };
    walk(get32(b, slot(0) + 76));
    return inOrder;
}

// The same names by the sibling order: UTF-16 length, then upper-cased canonical names.
std::vector<std::string> sortedSiblingOrder(std::vector<std::string> names) {
    auto key = [](const std::string& name) {
        std::size_t units = platform::encodeUtf16(name, platform::Endian::little).size() / 2;
        return std::make_pair(units, cfbtext::canonicalName(cfbtext::upperName(name)));
    };
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& x, const std::string& y) { return key(x) < key(y); });
    return names;
}

TEST(CompoundFileWriter, LargeSiblingGroupsAreOrderedLikeSmallOnes) {
    // Names that differ only past their 16th byte, only by case, or hold
    // characters beyond ASCII, among many.
    std::vector<std::string> names{"Zeta",
                                   "alpha",
                                   "ALPHB",
                                   "Ärger",
                                   "Öl",
                                   "ol",
                                   "Mobs-1901{a}",
                                   "Mobs-1901{B}",
                                   "Mobs-1901{10}",
                                   "EssenceDescription-2f01",
                                   "EssenceDescription-2F02",
                                   "EssenceDescription-2e99",
                                   "ComponentAttributeList-4a4f",
                                   "x",
                                   "Y",
                                   "é"};
    for (int i = 0; i < 30; ++i) names.push_back("Slots-4403{" + std::to_string(i * 7 % 30) + "}");
    EXPECT_EQ(siblingTreeOrder(names), sortedSiblingOrder(names));
}

// Names of one length sort by their upper-cased bytes, whether their first
// difference is one of case only or decides, in the first words (with
// their last bytes alike), in the last bytes that share a word with seen
// ones, or byte by byte.
TEST(CompoundFileWriter, SmallSiblingGroupsAreOrderedByUpperCasedNames) {
    const std::vector<std::vector<std::string>> groups{
        {"xA1", "Xa0", "XB0"},
        {"abcdefgh_", "ABCDEFGH^"},
        {"Ac-Clip-0001", "ab-Clip-0001"},
        {"xB-Clip-0001", "Xa-Clip-0001"},
        {"Mobs-1901{b}", "Mobs-1901{a}", "Mobs-1901{C}"},
        {"Slots-4403{a1}", "Slots-4403{A0}", "SLOTS-4403{b0}"},
        {"EssenceData-2f01", "EssenceData-2F00", "EssenceData-2e02"},
        {"ComponentAttributeList-4a4f", "ComponentAttributeList-4A4e", "ComponentAttributeList-4b4d"},
        {"ComponentAttributeList-4a4fz", "componentAttributeList-4a4fy", "ComponentAttributeLisT-4a4fX"},
    };
    for (const std::vector<std::string>& names : groups) {
        SCOPED_TRACE(names.front());
        EXPECT_EQ(siblingTreeOrder(names), sortedSiblingOrder(names));
    }
}

// Every size of sibling group, perfect trees and the sizes around them
// included, is written as a valid red-black tree over its sorted names:
// black root, no red entry below a red one, as many black entries on every
// path, and the names in order.
TEST(CompoundFileWriter, SiblingGroupsOfEverySizeAreRedBlackTrees) {
    for (int count = 1; count <= 70; ++count) {
        SCOPED_TRACE(count);
        std::vector<AAFCFBNode> roots;
        for (int i = 0; i < count; ++i) roots.push_back(node("N" + std::to_string(1000 + i * 37 % 997)));
        std::vector<std::uint8_t> b = encode(roots);
        AAFCompoundFile file(b);
        auto slot = [&](std::uint32_t s) { return slotOffset(512, file.dirChain()[s / 4], s % 4); };
        auto red = [&](std::uint32_t s) { return b[slot(s) + 67] == 0; };
        std::vector<std::string> inOrder;
        std::vector<int> blackHeights;
        std::function<void(std::uint32_t, bool, int)> walk = [&](std::uint32_t s, bool parentRed, int blacks) {
            if (s == kNone) {
                blackHeights.push_back(blacks);
                return;
            }
            EXPECT_FALSE(parentRed && red(s)) << file.entryName(s);
            walk(get32(b, slot(s) + 68), red(s), blacks + (red(s) ? 0 : 1));
            inOrder.emplace_back(file.entryName(s));
            walk(get32(b, slot(s) + 72), red(s), blacks + (red(s) ? 0 : 1));
        };
        const std::uint32_t top = get32(b, slot(0) + 76);
        ASSERT_NE(top, kNone);
        EXPECT_FALSE(red(top));
        walk(top, false, 0);
        EXPECT_TRUE(std::is_sorted(inOrder.begin(), inOrder.end()));
        EXPECT_EQ(inOrder.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(std::count(blackHeights.begin(), blackHeights.end(), blackHeights.front()),
                  static_cast<std::ptrdiff_t>(blackHeights.size()));
    }
}

// Each sibling tree splits its sorted entries at the middle, its deepest
// level red unless it is perfect: groups of one size share that shape,
// whatever other groups the file holds around them.
TEST(CompoundFileWriter, SiblingTreesSplitAtTheMiddleInEveryGroup) {
    const std::vector<int> sizes{3, 4, 1, 5, 7, 8, 3, 2, 15, 16, 17, 31, 32, 33, 4, 40, 33, 64, 40, 5};
    std::vector<AAFCFBNode> roots;
    for (std::size_t g = 0; g < sizes.size(); ++g) {
        std::vector<AAFCFBNode> children;
        for (int i = 0; i < sizes[g]; ++i) children.push_back(node("N" + std::to_string(1000 + i * 37 % 997)));
        roots.push_back(node("G" + std::to_string(100 + g), std::move(children)));
    }
    const std::vector<std::uint8_t> b = encode(roots);
    AAFCompoundFile file(b);
    auto slot = [&](std::uint32_t s) { return slotOffset(512, file.dirChain()[s / 4], s % 4); };
    for (std::size_t g = 0; g < sizes.size(); ++g) {
        SCOPED_TRACE(g);
        std::vector<std::string> names;
        for (int i = 0; i < sizes[g]; ++i) names.push_back("N" + std::to_string(1000 + i * 37 % 997));
        std::sort(names.begin(), names.end());  // one length, digits: the sibling order
        const int deepest = static_cast<int>(std::bit_width(names.size())) - 1;
        const bool perfect = names.size() + 1 == (std::size_t{1} << (deepest + 1));
        std::function<void(std::uint32_t, std::size_t, std::size_t, int)> check = [&](std::uint32_t s, std::size_t lo,
                                                                                      std::size_t hi, int depth) {
            if (lo >= hi) {
                EXPECT_EQ(s, kNone);
                return;
            }
            ASSERT_NE(s, kNone);
            const std::size_t mid = lo + (hi - lo) / 2;
            EXPECT_EQ(file.entryName(s), names[mid]);
            EXPECT_EQ(b[slot(s) + 67] == 0, !perfect && depth == deepest) << names[mid];
            check(get32(b, slot(s) + 68), lo, mid, depth + 1);
            check(get32(b, slot(s) + 72), mid + 1, hi, depth + 1);
        };
        const std::uint32_t group = file.entryForPath("/G" + std::to_string(100 + g))->sid;
        check(get32(b, slot(group) + 76), 0, names.size(), 0);
    }
}

TEST(CompoundFileWriter, StreamIdsFollowTextOrderAndTreesFollowLength) {
    std::vector<std::uint8_t> b = encode({node("S", {}, {{"alpha", {1}}, {"Zeta", {2}}})});
    AAFCompoundFile file(b);
    auto zeta = file.entryForPath("/S/Zeta")->sid;
    auto alpha = file.entryForPath("/S/alpha")->sid;
    EXPECT_LT(zeta, alpha);
    std::vector<std::string> names;
    for (const auto& e : file.children("/S")) names.push_back(e.name);
    // Two entries: the second is the root and the first its left child.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Zeta"}));
}

TEST(CompoundFileWriter, PlacesStreamsByTheCutoff) {
    std::vector<std::uint8_t> b = encode({}, {{"big", pattern(4096, 1)}, {"small", pattern(4095, 2)}});
    AAFCompoundFile file(b);
    auto big = *file.entryForPath("/big");
    auto small = *file.entryForPath("/small");
    // The directory (0), the FAT (1), the mini stream (2-9) and the MiniFAT
    // (10) come first, so that a reader finds them before any large stream.
    EXPECT_EQ(big.sectorStart, 11u);
    EXPECT_EQ(file.miniStreamChain().front(), 2u);
    ASSERT_GE(file.minifat().size(), 64u);
    for (std::uint32_t m = 0; m < 63; ++m) EXPECT_EQ(file.minifat()[m], m + 1);
    EXPECT_EQ(file.minifat()[63], kEnd);
    EXPECT_EQ(small.sectorStart, 0u);
    EXPECT_EQ(file.entryForPath("/")->byteSize, 4096u);
    for (std::uint32_t s = 11; s < 18; ++s) EXPECT_EQ(file.fatLink(s), s + 1);
    EXPECT_EQ(file.fatLink(18), kEnd);
    EXPECT_EQ(file.streamData("/big"), pattern(4096, 1));
    EXPECT_EQ(file.streamData("/small"), pattern(4095, 2));
}

TEST(CompoundFileWriter, MiniFatLinksSmallStreamsInIdOrder) {
    std::vector<std::uint8_t> b = encode({}, {{"a", pattern(100, 1)}, {"b", pattern(10, 2)}});
    AAFCompoundFile file(b);
    EXPECT_EQ(file.entryForPath("/a")->sectorStart, 0u);
    EXPECT_EQ(file.entryForPath("/b")->sectorStart, 2u);
    ASSERT_EQ(file.minifat().size(), 128u);
    EXPECT_EQ(file.minifat()[0], 1u);
    EXPECT_EQ(file.minifat()[1], kEnd);
    EXPECT_EQ(file.minifat()[2], kEnd);
    EXPECT_EQ(file.minifat()[3], kFree);
    EXPECT_EQ(file.entryForPath("/")->byteSize, 192u);
}

// A name is often a view of the start of a longer text (a parsed file keeps
// each name just before its upper-cased form): its field holds the name's
// own bytes, widened, and zeros after them, whatever its length.
TEST(CompoundFileWriter, NameFieldsHoldTheNameAloneAtEveryLength) {
    const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    cfbencoder::Tree tree(AAFCompoundFile::kRootEntryClassID);
    for (std::size_t n = 1; n <= 31; ++n) {
        tree.addStorage(cfbencoder::Tree::root, std::string_view(text).substr(0, n), classOf(0x11));
    }
    const std::vector<std::uint8_t> b = cfbencoder::encode(kAAFSS, tree, 512, cfbencoder::Limits::forSectorSize(512));
    const AAFCompoundFile file(b);
    for (std::uint32_t sid = 1; sid <= 31; ++sid) {
        SCOPED_TRACE(sid);
        const std::size_t slot = slotOffset(512, file.dirChain()[sid / 4], sid % 4);
        EXPECT_EQ(get16(b, slot + 64), 2 * sid + 2);
        for (std::size_t i = 0; i < 32; ++i) {
            EXPECT_EQ(get16(b, slot + 2 * i), i < sid ? static_cast<unsigned char>(text[i]) : 0) << i;
        }
    }
}

TEST(CompoundFileWriter, RefusesNamesThatDoNotFit) {
    std::string name31(31, 'n');
    std::vector<std::uint8_t> b = encode({node(name31)});
    EXPECT_EQ(get16(b, slotOffset(512, 0, 1) + 64), 64);
    EXPECT_EQ(get16(b, slotOffset(512, 0, 1) + 62), 0) << "terminating NUL";
    EXPECT_EQ(AAFCompoundFile(b).entries().at(1).name, name31);
    std::string emoji15;
    for (int i = 0; i < 15; ++i) emoji15 += "\xF0\x9F\x98\x80";  // 30 units
    EXPECT_TRUE(AAFCompoundFile(encode({node(emoji15)})).entryForPath(emoji15));

    struct Case {
        const char* what;
        std::vector<AAFCFBNode> roots;
        Streams streams;
    };
    std::vector<Case> cases;
    cases.push_back({"storage of 40 units", {node(std::string(40, 'n'))}, {}});
    cases.push_back({"stream of 32 units", {node("S", {}, {{std::string(32, 's'), {}}})}, {}});
    cases.push_back({"root stream of 32 units", {}, {{std::string(32, 'r'), {1}}}});
    std::string emoji16;
    for (int i = 0; i < 16; ++i) emoji16 += "\xF0\x9F\x98\x80";  // U+1F600: two units each
    cases.push_back({"16 characters outside the basic plane", {node(emoji16)}, {}});
    cases.push_back({"bytes that are not UTF-8", {node("\xF0\xF0")}, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            encode(c.roots, c.streams);
            ADD_FAILURE() << "encoded";
        } catch (const AAFCFBError& e) {
            EXPECT_EQ(e.errorCase(), AAFCFBError::Case::invalidName);
        }
    }
}

TEST(CompoundFileWriter, SectorSizeComesFromTheSource) {
    for (int sectorSize : {512, 4096}) {
        SCOPED_TRACE(sectorSize);
        AAFCompoundFile source(
            AAFCompoundFile::encodeNodes(kAAFSS, {}, sectorSize, {{"properties", {0x4C, 0x20, 0, 0}}}));
        std::vector<std::uint8_t> b = source.encode({node("X")});
        EXPECT_EQ(get16(b, 30), sectorSize == 4096 ? 12 : 9);
        EXPECT_EQ(get16(b, 26), sectorSize == 4096 ? 4 : 3);
        AAFCompoundFile reread(b);
        EXPECT_EQ(reread.rootClassID(), kAAFSS);
        EXPECT_EQ(reread.rootStreams(), (Streams{{"properties", {0x4C, 0x20, 0, 0}}}));
    }
}

// A tree with nested storages, small, large and empty streams, and names
// that need the case rules; read back whole.
std::vector<AAFCFBNode> sampleTree() {
    std::vector<AAFCFBNode> mobs;
    for (int i = 0; i < 12; ++i) {
        mobs.push_back(node("Mobs{" + std::to_string(i) + "}", {node("Slots{0}", {}, {{"properties", pattern(90, i)}})},
                            {{"properties", pattern(40 + i, i)}}));
    }
    std::vector<AAFCFBNode> roots;
    roots.push_back(node(
        "Header", {node("Content", std::move(mobs), {{"properties", pattern(30, 9)}})},
        {{"properties", pattern(200, 3)}, {"Essence", pattern(9000, 4)}, {"empty", {}}, {"Ünïcode", pattern(5, 5)}}));
    roots.push_back(node("MetaDictionary", {}, {{"properties", pattern(4096, 6)}}));
    return roots;
}

void expectTree(const AAFCompoundFile& file, const AAFCFBNode& n, const std::string& parent) {
    std::string path = parent + "/" + n.name;
    SCOPED_TRACE(path);
    auto entry = file.entryForPath(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type, AAFDirEntryType::storage);
    EXPECT_EQ(entry->classID, n.classID);
    for (const auto& [name, bytes] : n.streams) EXPECT_EQ(file.streamData(path + "/" + name), bytes) << name;
    EXPECT_EQ(file.children(path).size(), n.streams.size() + n.children.size());
    for (const auto& child : n.children) expectTree(file, child, path);
}

TEST(CompoundFileWriter, ReadsBackEveryStorageAndStream) {
    for (int sectorSize : {512, 4096}) {
        SCOPED_TRACE(sectorSize);
        auto roots = sampleTree();
        Streams rootStreams{{"properties", pattern(20, 7)}, {"z", pattern(5000, 8)}};
        std::vector<std::uint8_t> b = AAFCompoundFile::encodeNodes(kAAFSS, roots, sectorSize, rootStreams);
        EXPECT_EQ(b, AAFCompoundFile::encodeNodes(kAAFSS, roots, sectorSize, rootStreams)) << "deterministic";
        AAFCompoundFile file(b);
        EXPECT_EQ(file.rootStreams(), rootStreams);
        for (const auto& root : roots) expectTree(file, root, "");
        EXPECT_EQ(file.listStorages(false).size(), 27u);
    }
}

TEST(CompoundFileWriter, OutsideReadersSeeTheSameTree) {
    const tovrin::testing::TempDir dir;
    for (int sectorSize : {512, 4096}) {
        SCOPED_TRACE(sectorSize);
        std::vector<std::uint8_t> b =
            AAFCompoundFile::encodeNodes(kAAFSS, sampleTree(), sectorSize, {{"properties", pattern(20, 7)}});
        auto path = writeTemp(dir, b, "tree-" + std::to_string(sectorSize) + ".aaf");
        std::string ours = ourListing(AAFCompoundFile(b));
        EXPECT_NE(ours.find("D /Header/Content/Mobs{11}/Slots{0}"), std::string::npos);
        EXPECT_EQ(listingDiff(ours, oracleListing("olefile", path)), "");
        EXPECT_EQ(listingDiff(ours, oracleListing("gsf", path)), "");
    }
}

TEST(CompoundFileWriter, CopiesSourceStreamsWithoutHoldingThem) {
    AAFCompoundFile source(AAFCompoundFile::encodeNodes(kAAFSS, sampleTree(), 512, {}));
    AAFCFBNode copy = node("Copy");
    for (const char* name : {"Essence", "properties", "empty"}) {
        copy.sourceStreams[name] = {&source, *source.entryForPath(std::string("/Header/") + name)};
    }
    copy.streams["properties"] = {9, 9};  // held bytes win over the source
    AAFCompoundFile file(source.encode({copy}));
    EXPECT_EQ(file.streamData("/Copy/Essence"), pattern(9000, 4));
    EXPECT_EQ(file.streamData("/Copy/properties"), (std::vector<std::uint8_t>{9, 9}));
    EXPECT_TRUE(file.streamData("/Copy/empty").empty());
}

TEST(CompoundFileWriter, ManyFatSectorsGetDifatSectors) {
    // More than 13952 sectors need more than 109 FAT sectors of 128 entries.
    std::vector<std::uint8_t> big = pattern(13900 * 512, 3);
    std::vector<std::uint8_t> b = encode({}, {{"big", big}});
    EXPECT_EQ(get32(b, 44), 110u);
    EXPECT_EQ(get32(b, 72), 1u);
    std::uint32_t difat = get32(b, 68);
    EXPECT_NE(difat, kFree);
    std::size_t at = (difat + 1) * 512;
    EXPECT_NE(get32(b, at), kFree) << "the 110th FAT sector";
    EXPECT_EQ(get32(b, at + 4), kFree);
    EXPECT_EQ(get32(b, at + 127 * 4), kEnd);
    AAFCompoundFile file(b);
    EXPECT_EQ(file.streamData("/big"), big);
}

TEST(CompoundFileWriter, RefusesFilesPastTheSizeLimit) {
    cfbencoder::Limits limits{8 * 512, std::nullopt};
    EXPECT_NO_THROW(cfbencoder::encode(kAAFSS, {}, 512, {{"s", pattern(4096, 1)}}, {(12 + 1) * 512, std::nullopt}));
    try {
        cfbencoder::encode(kAAFSS, {}, 512, {{"s", pattern(4096, 1)}}, limits);
        ADD_FAILURE() << "encoded";
    } catch (const AAFCFBError& e) {
        EXPECT_EQ(e.errorCase(), AAFCFBError::Case::fileTooLarge);
        EXPECT_EQ(e.number(), 11 * 512) << "header, directory, FAT and 8 stream sectors";
    }
    EXPECT_EQ(cfbencoder::Limits::forSectorSize(512).maxFileBytes, 0x7FFFFE00u);
    EXPECT_EQ(cfbencoder::Limits::forSectorSize(4096).rangeLockSector, 524286u);
}

TEST(CompoundFileWriter, LeavesTheRangeLockSectorOutOfEveryChain) {
    cfbencoder::Limits limits = cfbencoder::Limits::forSectorSize(4096);
    limits.rangeLockSector = 4;
    std::vector<std::uint8_t> big = pattern(6 * 4096, 5);
    std::vector<std::uint8_t> b = cfbencoder::encode(kAAFSS, {}, 4096, {{"big", big}}, limits);
    AAFCompoundFile file(b);
    EXPECT_EQ(file.fatLink(4), kEnd);
    EXPECT_EQ(file.fatLink(3), 5u);
    EXPECT_EQ(file.streamData("/big"), big);
    for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(b[5 * 4096 + i], 0) << i;
}

TEST(CompoundFileWriter, SmallStreamsGoAroundTheRangeLockSector) {
    cfbencoder::Limits limits = cfbencoder::Limits::forSectorSize(4096);
    limits.rangeLockSector = 4;
    // 40 small streams of 1100 bytes (1152 in mini sectors) fill the mini
    // stream from sector 2 on; sector 4 is left out, and the stream at 8064
    // lies on both sides of it.
    Streams streams;
    for (std::uint32_t i = 0; i < 40; ++i) streams["s" + std::to_string(100 + i)] = pattern(1100, i);
    std::vector<std::uint8_t> b = cfbencoder::encode(kAAFSS, {}, 4096, streams, limits);
    AAFCompoundFile file(b);
    EXPECT_EQ(file.fatLink(4), kEnd);
    for (const auto& [name, bytes] : streams) EXPECT_EQ(file.streamData("/" + name), bytes) << name;
    for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(b[5 * 4096 + i], 0) << i;
}

TEST(CompoundFileWriter, WritesTheSameBytesPieceByPiece) {
    Streams streams{{"big", pattern(70000, 1)}, {"small", pattern(700, 2)}};
    for (int sectorSize : {512, 4096}) {
        SCOPED_TRACE(sectorSize);
        cfbencoder::Tree tree(AAFCompoundFile::kRootEntryClassID);
        std::uint32_t a = tree.addStorage(cfbencoder::Tree::root, "A", classOf(0x11));
        std::vector<cfbencoder::Tree::Stream> own{{"big", cfbencoder::StreamSource{streams.at("big")}},
                                                  {"small", cfbencoder::StreamSource{streams.at("small")}}};
        tree.addStreams(a, own);
        // Enough small streams that the directory and the mini stream's
        // table take several sectors, the last directory sector part-filled.
        std::deque<std::vector<std::uint8_t>> held;
        std::vector<std::string> names;
        std::vector<cfbencoder::Tree::Stream> many;
        for (std::uint32_t i = 0; i < 150; ++i) names.push_back("m" + std::to_string(1000 + i));
        for (std::uint32_t i = 0; i < 150; ++i) {
            many.push_back({names[i], cfbencoder::StreamSource{held.emplace_back(pattern(1000 + 20 * i, i))}});
        }
        tree.addStreams(tree.addStorage(cfbencoder::Tree::root, "M", classOf(0x12)), many);
        cfbencoder::Layout layout(kAAFSS, tree, sectorSize, cfbencoder::Limits::forSectorSize(sectorSize));
        const std::vector<std::uint8_t> whole = layout.bytes();
        EXPECT_EQ(whole.size(), layout.fileBytes());
        // A buffer smaller than the large stream, which then passes by it.
        std::vector<std::uint8_t> pieces;
        std::size_t calls = 0;
        layout.write(
            [&](std::span<const std::uint8_t> piece) {
                pieces.insert(pieces.end(), piece.begin(), piece.end());
                ++calls;
            },
            8192);
        EXPECT_EQ(pieces, whole);
        EXPECT_GT(calls, 2u);
        const AAFCompoundFile file(whole);
        EXPECT_EQ(file.streamData("/A/big"), streams.at("big"));
        EXPECT_GT(file.minifat().size(), static_cast<std::size_t>(sectorSize / 4));
        EXPECT_GT(file.dirChain().size(), 1u);
        for (std::uint32_t i = 0; i < 150; ++i) EXPECT_EQ(file.streamData("/M/" + names[i]), held[i]) << names[i];
    }
}

// An order of a storage's entries handed to the layout as a hint.
using OrderHint = std::function<std::span<const std::uint32_t>(std::uint32_t storageSid)>;

// The file's tree written again, every stream taken from the file, or with
// `held` from what a read of it gives (kept in `reads`); each storage with
// the order `hint` gives for it, if any.
cfbencoder::Tree copyTree(const AAFCompoundFile& file, bool held, std::deque<std::vector<std::uint8_t>>& reads,
                          const OrderHint& hint = {}) {
    cfbencoder::Tree tree(file.rootEntryClassID());
    auto streamsOf = [&](std::uint32_t sid) {
        std::vector<cfbencoder::Tree::Stream> streams;
        for (std::uint32_t child : file.childSids(sid)) {
            if (file.entryType(child) != AAFDirEntryType::stream) continue;
            cfbencoder::StreamSource source;
            if (held) {
                source.bytes = reads.emplace_back(file.readStream(file.entryAt(child)));
            } else {
                source.file = &file;
                source.sid = child;
            }
            streams.push_back({file.entryName(child), source});
        }
        return streams;
    };
    std::function<void(std::uint32_t, std::uint32_t)> addChildren = [&](std::uint32_t sid, std::uint32_t id) {
        for (std::uint32_t child : file.childSids(sid)) {
            if (file.entryType(child) != AAFDirEntryType::storage) continue;
            std::uint32_t childID = tree.addStorage(id, file.entryName(child), file.entryClassID(child), child);
            if (hint) tree.orderLike(childID, file, hint(child));
            auto streams = streamsOf(child);
            tree.addStreams(childID, streams);
            addChildren(child, childID);
        }
    };
    addChildren(AAFCompoundFile::rootSID, cfbencoder::Tree::root);
    auto rootStreams = streamsOf(AAFCompoundFile::rootSID);
    tree.addStreams(cfbencoder::Tree::root, rootStreams);
    return tree;
}

// Generated streams, made a buffer at a time as the writer reaches them,
// give the file that the same bytes held give, at every offset the buffer
// cuts them at.
TEST(CompoundFileWriter, GeneratedStreamsWriteAsHeldOnes) {
    auto byteAt = [](std::uint64_t i) { return static_cast<std::uint8_t>(i * 13 + (i >> 9)); };
    auto generated = [&](std::uint64_t length) {
        return AAFCFBGeneratedStream{length, [=](std::uint64_t offset, std::span<std::uint8_t> out) {
                                         for (std::size_t i = 0; i < out.size(); ++i) out[i] = byteAt(offset + i);
                                     }};
    };
    auto held = [&](std::uint64_t length) {
        std::vector<std::uint8_t> bytes(length);
        for (std::uint64_t i = 0; i < length; ++i) bytes[i] = byteAt(i);
        return bytes;
    };
    for (int sectorSize : {512, 4096}) {
        SCOPED_TRACE(sectorSize);
        AAFCFBNode made = node("A");
        made.generatedStreams["big"] = generated(70001);
        made.generatedStreams["small"] = generated(700);
        made.generatedStreams["properties"] = generated(9);
        made.streams["properties"] = {1, 2};  // held bytes win
        AAFCFBNode expected = node("A", {}, {{"big", held(70001)}, {"small", held(700)}, {"properties", {1, 2}}});
        std::vector<std::uint8_t> pieces;
        cfbencoder::write(
            kAAFSS, {made}, sectorSize, {}, cfbencoder::Limits::forSectorSize(sectorSize),
            AAFCompoundFile::kRootEntryClassID,
            [&](std::span<const std::uint8_t> piece) { pieces.insert(pieces.end(), piece.begin(), piece.end()); },
            8192);
        EXPECT_EQ(pieces, AAFCompoundFile::encodeNodes(kAAFSS, {expected}, sectorSize, {}));
    }
}

// A save of a file read in place copies each stream's runs of sectors that
// follow each other in the source from file to file, one copy for each
// long run; short runs and the rest of the file pass through the buffer.
TEST(CompoundFileWriter, CopiesRunsOfASourceReadInPlaceFromFileToFile) {
    constexpr std::uint32_t kSectors = 300;
    std::vector<std::uint8_t> b =
        encode({node("A", {}, {{"big", pattern(kSectors * 512 - 100, 3)}})}, {{"small", pattern(300, 4)}});
    // The stream's 151st and 152nd sectors change places, in its chain and
    // on disk: its reads give the same bytes, in four runs.
    {
        const AAFCompoundFile parsed(b);
        const std::uint32_t first = *parsed.entryForPath("/A/big")->sectorStart;
        ASSERT_EQ(parsed.fatLink(first + 150), first + 151);
        // Each FAT sector holds 128 links; the header lists the first 109.
        auto fatEntry = [&](std::uint32_t sector) {
            return (get32(b, 76 + 4 * std::size_t{sector / 128}) + 1) * 512 + 4 * std::size_t{sector % 128};
        };
        put32(b, fatEntry(first + 149), first + 151);
        put32(b, fatEntry(first + 151), first + 150);
        put32(b, fatEntry(first + 150), first + 152);
        std::swap_ranges(b.begin() + (first + 151) * 512, b.begin() + (first + 152) * 512,
                         b.begin() + (first + 152) * 512);
    }
    tovrin::testing::TempDir dir("tovrin-cfb-copy");
    const AAFCompoundFile source(platform::OpenFile::open(writeTemp(dir, b, "source.aaf")));
    ASSERT_EQ(source.damage().total(), 0u);
    std::deque<std::vector<std::uint8_t>> reads;
    cfbencoder::Tree tree = copyTree(source, false, reads);
    cfbencoder::Layout layout(kAAFSS, tree, 512, cfbencoder::Limits::forSectorSize(512));
    std::vector<std::uint8_t> written;
    std::vector<std::uint64_t> copies;
    layout.write(
        [&](std::span<const std::uint8_t> piece) { written.insert(written.end(), piece.begin(), piece.end()); }, 4096,
        [&](const platform::OpenFile& from, std::uint64_t offset, std::uint64_t count) {
            EXPECT_EQ(&from, source.sourceFile().get());
            copies.push_back(count);
            const std::size_t at = written.size();
            written.resize(at + count);
            from.readAt(offset, {written.data() + at, static_cast<std::size_t>(count)});
        });
    EXPECT_EQ(copies, (std::vector<std::uint64_t>{150 * 512, 148 * 512 - 100}));
    EXPECT_EQ(written, layout.bytes());
    const AAFCompoundFile copy(written);
    EXPECT_EQ(copy.streamData("/A/big"), pattern(kSectors * 512 - 100, 3));
    EXPECT_EQ(copy.streamData("/small"), pattern(300, 4));
}

// Small streams copied from a source file are written from its mini sectors
// directly, in runs where they lie as they are written; whatever the source's
// layout, the bytes are those of the same streams held in memory.
TEST(CompoundFileWriter, CopiesSmallSourceStreamsAsTheirReadsGiveThem) {
    std::vector<AAFCFBNode> storages;
    for (std::uint8_t i = 0; i < 6; ++i) {
        Streams streams;
        for (std::size_t size : {1, 63, 64, 65, 130, 700, 4095, 5000}) {
            streams["s" + std::to_string(size)] = pattern(size, static_cast<std::uint8_t>(i * 16 + size));
        }
        storages.push_back(node("S" + std::to_string(i), {node("Inner", {}, {{"properties", pattern(90, i)}})},
                                std::move(streams)));
    }
    const std::vector<std::uint8_t> canonical =
        AAFCompoundFile::encodeNodes(kAAFSS, storages, 512, {{"properties", pattern(200, 9)}});
    const test::Layout layout(canonical);
    const AAFCompoundFile& original = layout.file();
    auto startOf = [&](const std::string& path) { return *original.entryForPath(path)->sectorStart; };
    auto miniSectorAt = [&](std::uint32_t miniSector) {
        std::uint64_t position = std::uint64_t{miniSector} * 64;
        return (std::uint64_t{original.miniStreamChain().at(position / 512)} + 1) * 512 + position % 512;
    };

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sources{{"as written", canonical}};
    // A byte that is not zero after a stream's end in its last mini sector.
    std::vector<std::uint8_t> padded = canonical;
    padded.at(miniSectorAt(startOf("/S2/s1")) + 1) = 0xA5;
    padded.at(miniSectorAt(test::Layout::lastOf(original.minifat(), startOf("/S3/s700"))) + 63) = 0x5A;
    // The last byte of slack that is longer than a word but not a whole number of words.
    padded.at(miniSectorAt(test::Layout::lastOf(original.minifat(), startOf("/S4/s130"))) + 63) = 0x3C;
    sources.emplace_back("bytes after a stream's end", padded);
    // Two streams of one mini sector each that trade places.
    std::vector<std::uint8_t> swapped = canonical;
    auto startField = [&](const std::string& path) {
        return layout.directoryEntry(original.entryForPath(path)->sid) + 116;
    };
    test::put32(swapped, startField("/S1/s63"), startOf("/S4/s64"));
    test::put32(swapped, startField("/S4/s64"), startOf("/S1/s63"));
    sources.emplace_back("streams out of order", swapped);
    // Two streams of three mini sectors that trade their last two: each
    // chain jumps.
    std::vector<std::uint8_t> crossed = canonical;
    const std::uint32_t a = startOf("/S0/s130");
    const std::uint32_t b = startOf("/S5/s130");
    test::put32(crossed, layout.miniFatEntry(a), original.minifat().at(b));
    test::put32(crossed, layout.miniFatEntry(b), original.minifat().at(a));
    sources.emplace_back("chains that jump", crossed);
    // The mini stream's second and third sectors trade places in the file
    // and in its chain: every stream reads as before, but those that run
    // into, out of or across them no longer lie as they are written.
    std::vector<std::uint8_t> reordered = canonical;
    const std::vector<std::uint32_t>& chain = original.miniStreamChain();
    ASSERT_GE(chain.size(), 4u);
    auto sectorAt = [&](std::uint32_t sector) { return reordered.begin() + (std::int64_t{sector} + 1) * 512; };
    std::swap_ranges(sectorAt(chain[1]), sectorAt(chain[1] + 1), sectorAt(chain[2]));
    test::put32(reordered, layout.fatEntry(chain[0]), chain[2]);
    test::put32(reordered, layout.fatEntry(chain[2]), chain[1]);
    test::put32(reordered, layout.fatEntry(chain[1]), chain[3]);
    sources.emplace_back("mini stream sectors out of file order", reordered);
    sources.emplace_back("a stream that reads short", test::withLoopingRootProperties(canonical));

    for (const auto& [what, bytes] : sources) {
        SCOPED_TRACE(what);
        AAFCompoundFile file(bytes);
        EXPECT_EQ(file.damage().streamsReadShort != 0, what == "a stream that reads short");
        std::deque<std::vector<std::uint8_t>> reads;
        cfbencoder::Tree fromFile = copyTree(file, false, reads);
        cfbencoder::Tree fromReads = copyTree(file, true, reads);
        const auto limits = cfbencoder::Limits::forSectorSize(512);
        cfbencoder::Layout copied(kAAFSS, fromFile, 512, limits);
        const std::vector<std::uint8_t> expected = cfbencoder::Layout(kAAFSS, fromReads, 512, limits).bytes();
        EXPECT_EQ(copied.bytes(), expected);
        // Through a small buffer, which runs of streams pass by.
        std::vector<std::uint8_t> pieces;
        copied.write([&](std::span<const std::uint8_t> piece) { pieces.insert(pieces.end(), piece.begin(), piece.end()); },
                     4096);
        EXPECT_EQ(pieces, expected);
    }
}

// A storage added with its one stream in a single call is laid out as the
// two calls lay it out: the same ids, sibling trees, sectors and bytes, for
// streams on either side of the mini stream's cutoff and names of either kind.
TEST(CompoundFileWriter, StorageWithItsStreamInOneCallWritesTheSameBytes) {
    Streams streams;
    std::vector<AAFCFBNode> storages;
    const std::vector<std::size_t> sizes{0, 1, 64, 65, 4095, 4096, 5000};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::string name =
            i % 2 == 0 ? "Mobs-1901{" + std::to_string(i) + "}" : "\xC3\xA9t\xC3\xA9" + std::to_string(i);
        storages.push_back(node(name, {node("Inner", {}, {{"properties", pattern(sizes[i], 7)}})},
                                {{"properties", pattern(sizes[i], static_cast<std::uint8_t>(i))}}));
    }
    const AAFCompoundFile file(encode({node("Top", std::move(storages))}));
    const auto limits = cfbencoder::Limits::forSectorSize(512);
    std::vector<std::uint8_t> results[2];
    for (bool oneCall : {false, true}) {
        cfbencoder::Tree tree(file.rootEntryClassID());
        std::function<void(std::uint32_t, std::uint32_t)> addChildren = [&](std::uint32_t sid, std::uint32_t id) {
            for (std::uint32_t child : file.childSids(sid)) {
                if (file.entryType(child) != AAFDirEntryType::storage) continue;
                const std::uint32_t stream = file.childSid(child, "properties").value_or(AAFCompoundFile::kNoStream);
                std::uint32_t childID;
                if (stream == AAFCompoundFile::kNoStream) {
                    childID = tree.addStorage(id, file.entryName(child), file.entryClassID(child), child);
                } else if (oneCall) {
                    childID = tree.addStorageWithStream(id, file.entryName(child), file.entryClassID(child), child,
                                                        "properties", file, stream, file.entryByteSize(stream));
                } else {
                    childID = tree.addStorage(id, file.entryName(child), file.entryClassID(child), child);
                    cfbencoder::StreamSource from;
                    from.file = &file;
                    from.sid = stream;
                    tree.addPlainStream(childID, {"properties", from});
                }
                addChildren(child, childID);
            }
        };
        addChildren(AAFCompoundFile::rootSID, cfbencoder::Tree::root);
        results[oneCall] = cfbencoder::encode(kAAFSS, tree, 512, limits);
    }
    EXPECT_EQ(results[1], results[0]);
    const AAFCompoundFile written(results[1]);
    EXPECT_EQ(written.streamData("/Top/Mobs-1901{6}/properties"), pattern(5000, 6));
    EXPECT_EQ(written.streamData("/Top/\xC3\xA9t\xC3\xA9"
                                 "5/Inner/properties"),
              pattern(4096, 7));
}

// Entries belong below storages: one added below a stream is refused, not
// taken as the stream's own.
TEST(CompoundFileWriter, RefusesEntriesBelowAStream) {
    const std::vector<std::uint8_t> bytes = pattern(100, 1);
    cfbencoder::Tree tree(AAFCompoundFile::kRootEntryClassID);
    const std::uint32_t storage = tree.addStorage(cfbencoder::Tree::root, "S", classOf(0x11));
    tree.addPlainStream(storage, {"s", cfbencoder::StreamSource{bytes}});
    const std::uint32_t stream = storage + 1;
    EXPECT_THROW(tree.addStorage(stream, "T", classOf(0x12)), std::logic_error);
    EXPECT_THROW(tree.addPlainStream(stream, {"t", cfbencoder::StreamSource{bytes}}), std::logic_error);
}

// A storage copied whole can be laid out in its source's own sorted order
// instead of sorting its entries again: that order, when it is right, and
// any other, which the sort must replace, give the bytes the sort gives.
TEST(CompoundFileWriter, SiblingOrderFromTheSourceGivesTheSortedTree) {
    // Names whose order differs between bytes and upper-cased bytes, in
    // lengths around a word, and names beyond ASCII.
    Streams streams;
    std::vector<AAFCFBNode> children;
    for (const char* name :
         {"a_", "A", "Z", "b", "_c", "Mobs-1901{ab}", "Mobs-1901{AC}", "Mobs-1901{a}", "mobs-1901{b}",
          "LongerThanEight", "longerthaneighT0", "\xC3\xA9t\xC3\xA9", "\xCE\xA9", "x\xF0\x9F\x8E\xAC"}) {
        children.push_back(node(name, {}, {{"properties", pattern(20, 1)}}));
        streams[std::string("s") + name] = pattern(30, 2);
    }
    const AAFCompoundFile file(encode({node("Big", std::move(children), std::move(streams))}));
    const std::uint32_t big = file.entryForPath("/Big")->sid;
    ASSERT_GT(file.sortedChildSids(big).size(), 8u);

    std::deque<std::vector<std::uint8_t>> reads;
    const auto limits = cfbencoder::Limits::forSectorSize(512);
    cfbencoder::Tree sortedTree = copyTree(file, false, reads);
    const std::vector<std::uint8_t> expected = cfbencoder::Layout(kAAFSS, sortedTree, 512, limits).bytes();

    const std::vector<std::uint32_t> own(file.sortedChildSids(big).begin(), file.sortedChildSids(big).end());
    std::vector<std::uint32_t> reversed(own.rbegin(), own.rend());
    std::vector<std::uint32_t> swapped = own;
    std::swap(swapped[3], swapped[4]);
    std::vector<std::uint32_t> missing(own.begin() + 1, own.end());
    std::vector<std::uint32_t> repeated = own;
    repeated[1] = repeated[0];
    const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> hints{{"the source's order", own},
                                                                                {"reversed", reversed},
                                                                                {"two swapped", swapped},
                                                                                {"one entry short", missing},
                                                                                {"one entry twice", repeated}};
    for (const auto& hinted : hints) {
        SCOPED_TRACE(hinted.first);
        const std::vector<std::uint32_t>& order = hinted.second;
        for (bool held : {false, true}) {
            // Held streams are not the file's: the hint cannot place them.
            cfbencoder::Tree tree = copyTree(file, held, reads, [&](std::uint32_t sid) {
                return sid == big ? std::span<const std::uint32_t>(order) : file.sortedChildSids(sid);
            });
            EXPECT_EQ(cfbencoder::Layout(kAAFSS, tree, 512, limits).bytes(), expected);
        }
    }
}

}  // namespace
}  // namespace tovrin::aaf
