/*
 * Exercises reading an MXF file's header metadata into a map of objects keyed by path, changing
 * those objects, and writing the result back over the same bytes. load turns bytes into a layout,
 * a primer and objects; a test edits the object map; save reads the layout again from the original
 * bytes and hands both to rebuild. A successful edit keeps the file's length, because fill packets
 * in the header region take up the growth or the shrinkage, and what follows the region must not
 * move. The later tests cover damaged input, the packet limit and the backend that wraps these
 * steps.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "aaf/AAFError.hpp"
#include "aaf/AAFKLV.hpp"
#include "aaf/AAFKLVBackend.hpp"
#include "aaf/AAFMXF.hpp"
#include "aaf/tests/AAFTestPrinters.hpp"
#include "aaf/tests/MXFBuilder.hpp"
#include "testing/Bytes.hpp"

namespace tovrin::aaf {
namespace {

using namespace testing;
using testing::Bytes;

// The pointer that fromBytes returns is a temporary which ends with the return statement, so
// whatever the tests later read from Loaded has to stay valid without this handle.
AAFMXF::Loaded load(const Bytes& bytes) {
    return AAFMXF::makeObjects(*MXFSource::fromBytes(bytes));
}

// The layout is read afresh from source instead of being taken from an earlier load. Callers
// therefore pass just the edited map, and source must be the same bytes that map was loaded from,
// or the paths and packets would not correspond.
Bytes save(const Bytes& source, const AAFObjectMap& objects) {
    auto src = MXFSource::fromBytes(source);
    return AAFMXF::rebuild(src, AAFMXF::readLayout(*src), objects).materialize();
}

// Fills in both the big-endian bytes and the matching typed value, so that a property set by a
// test compares equal to the one decoded again after a save.
AAFProperty textItem(std::uint16_t tag, const std::string& text) {
    Bytes bytes = utf16be(text);
    return AAFProperty(tag, AAFStoredForm::data, AAFBytes(bytes), AAFValue::utf16String(text));
}

TEST(MXFHeaderMetadataTest, DecodesPrimers) {
    const AAFAuid label = key("060e2b34010101010101150200000000");
    struct Case {
        const char* name;
        Bytes value;
        std::size_t entries;
    };
    // The header announces three items but two follow, which shows that the bytes present limit
    // the result as well as the count.
    Bytes declaredThree = primerValue({{1, label}, {2, label}}, 18, 3);
    // An item is a two-byte tag and a 16-byte label, so 18 bytes is the least usable item length.
    // At 20 the extra two bytes are stepped over, at 16 nothing can be read. A count of 0xFFFFFFF0
    // times 18 does not fit in 32 bits, yet the one item present must still be found.
    const Case cases[] = {
        {"two items", primerValue({{1, label}, {2, label}}), 2},
        {"items of 20 bytes", primerValue({{1, label}, {2, label}, {3, label}}, 20), 3},
        {"count above the items", declaredThree, 2},
        {"item length below 18", primerValue({}, 16, 2), 0},
        {"shorter than its header", Bytes{0, 0, 0, 1}, 0},
        {"huge count", primerValue({{1, label}}, 18, 0xFFFFFFF0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AAFMXF::decodePrimer(c.value).tagToUL.size(), c.entries);
    }
    // With 20-byte items the label has to be taken from the 16 bytes after the tag, leaving out
    // the two bytes of padding at the end.
    auto primer = AAFMXF::decodePrimer(primerValue({{0x3C0A, label}}, 20));
    EXPECT_EQ(primer.tagToUL.at(0x3C0A), label);
    EXPECT_TRUE(AAFMXF::isPrimerKey(primerKey));
    EXPECT_FALSE(AAFMXF::isPrimerKey(headerPartitionKey));
    EXPECT_EQ(AAFMXF::primerPackKey, primerKey);
}

TEST(MXFHeaderMetadataTest, DecodesLocalSetsBigEndianAndKeepsItemOrder) {
    Bytes value = localSet({{0x3C0A, Bytes(16, 0x11)}, {0x0102, {0, 0, 0, 1}}, {0x3C02, utf16be("ABC")}});
    // An item begins with a two-byte tag and a two-byte length, so three bytes cannot hold one.
    // The tag here repeats 0x0102: were the fragment taken as an item, it would replace the value
    // checked below.
    testing::append(value, {0x01, 0x02, 0x00});  // a cut-off fragment
    AAFPropertyMap items = AAFMXF::decodeLocalSet(value);
    ASSERT_EQ(items.size(), 3u);
    // Bytes 0, 0, 0, 1 give 1 when read big-endian, and 1 becomes a bool. Read little-endian they
    // would give 16777216 and a uint32 instead.
    EXPECT_EQ(items.at(0x0102).value, AAFValue::bool_(true));
    EXPECT_EQ(items.at(0x3C02).value, AAFValue::utf16String("ABC"));
    EXPECT_EQ(items.at(0x3C0A).form, AAFStoredForm::data);
    EXPECT_EQ(AAFMXF::decodeLocalSet(localSet({{0x0001, {0, 0, 0, 7}}})).at(1).value, AAFValue::uint32(7));
    // The property map sorts by tag and so loses the stored order. localSetItemOrder reads it from
    // the raw value, and encodeLocalSet needs it to put the items back where they were.
    EXPECT_EQ(AAFMXF::localSetItemOrder(value), (std::vector<std::uint16_t>{0x3C0A, 0x0102, 0x3C02}));

    // Items in their stored order, then new ones by tag; no fragment.
    Bytes expected = localSet({{0x3C0A, Bytes(16, 0x11)}, {0x0102, {0, 0, 0, 1}}, {0x3C02, utf16be("ABC")}});
    auto order = AAFMXF::localSetItemOrder(value);
    EXPECT_EQ(AAFMXF::encodeLocalSet(items, order), expected);
    // Tag 0x0001 is lower than the others but is not in the recorded order, so it has to come out
    // last and not first.
    items.set(textItem(0x0001, "Z"));
    testing::append(expected, localSet({{0x0001, utf16be("Z")}}));
    EXPECT_EQ(AAFMXF::encodeLocalSet(items, order), expected);
    // When no order is passed the items come out by rising tag: 0x3C0A, 0x0102 goes in and 0x0102,
    // 0x3C0A comes out.
    EXPECT_EQ(AAFMXF::encodeLocalSet(AAFMXF::decodeLocalSet(localSet({{0x3C0A, {1}}, {0x0102, {2}}}))),
              localSet({{0x0102, {2}}, {0x3C0A, {1}}}));

    AAFPropertyMap tooLong;
    // One byte more than a two-byte length can state. The encoder must throw, since the length
    // field would otherwise wrap to 0.
    tooLong.set(AAFProperty(0x3C02, AAFStoredForm::data, AAFBytes(Bytes(65536, 0x41)), AAFValue()));
    EXPECT_THROW(AAFMXF::encodeLocalSet(tooLong), AAFError);
}

TEST(MXFHeaderMetadataTest, MakesObjectsFromTheRegionOnly) {
    SmallMXF file = smallMXF();
    auto loaded = load(file.bytes);
    EXPECT_EQ(loaded.layout.regionStart, file.regionStart);
    EXPECT_EQ(loaded.layout.regionEnd, file.regionEnd);
    // Primer, Identification, fill, ContentStorage, index segment, fill.
    ASSERT_EQ(loaded.layout.packets.size(), 6u);

    const auto& objects = loaded.objects;
    // Six packets give four objects: the root, the Primer and two sets. The fills and the index
    // segment get no object, and the fill between the sets does not use up a number, so
    // ContentStorage is /Set-0002.
    ASSERT_EQ(objects.size(), 4u);
    const AAFObject& root = objects.at("/");
    EXPECT_EQ(root.classID, headerPartitionKey);
    EXPECT_EQ(root.childPaths, (std::vector<std::string>{"/Primer", "/Set-0001", "/Set-0002"}));
    // The root carries the partition pack's whole value as property 1, and the Primer object keeps
    // its value under the same number. The pack states the region's length, which is why the
    // expected bytes are built from regionEnd - regionStart.
    EXPECT_EQ(root.properties.at(1).data, AAFBytes(partitionValue(file.regionEnd - file.regionStart)));
    EXPECT_EQ(objects.at("/Primer").classID, primerKey);
    EXPECT_EQ(loaded.primer.tagToUL.size(), 2u);
    const AAFObject& identification = objects.at("/Set-0001");
    EXPECT_EQ(identification.classID, identificationKey);
    EXPECT_EQ(identification.properties.at(0x3C02).value, AAFValue::utf16String("Tovrin test writer"));
    EXPECT_EQ(identification.properties.size(), 6u);
    EXPECT_EQ(objects.at("/Set-0002").classID, contentStorageKey);
}

TEST(MXFHeaderMetadataTest, UneditedSaveIsTheSourceByteForByte) {
    // Without a HeaderByteCount the end of the region has to be found from the packets themselves,
    // so the copy is checked both ways.
    for (bool counted : {true, false}) {
        SCOPED_TRACE(counted ? "counted header" : "no HeaderByteCount");
        SmallMXF file = smallMXF(120, counted);
        auto loaded = load(file.bytes);
        auto src = MXFSource::fromBytes(file.bytes);
        auto plan = AAFMXF::rebuild(src, loaded.layout, loaded.objects);
        // Equal bytes alone would not tell a straight copy from a re-encoding that happens to
        // match, so the plan is asked as well.
        EXPECT_TRUE(plan.isUnchangedCopy());
        EXPECT_BYTES_EQ(file.bytes, plan.materialize());
    }
}

TEST(MXFHeaderMetadataTest, EditedSetIsReencodedAndTheLastFillAbsorbsTheChange) {
    SmallMXF file = smallMXF(120);
    auto loaded = load(file.bytes);
    loaded.objects.at("/Set-0001").properties.set(textItem(0x3C02, "A much longer product name"));
    Bytes saved = save(file.bytes, loaded.objects);

    ASSERT_EQ(saved.size(), file.bytes.size());
    // Everything outside the region, and the region's first packet, as it was.
    EXPECT_TRUE(
        std::equal(file.bytes.begin(), file.bytes.begin() + static_cast<long>(file.regionStart) + 40, saved.begin()));
    EXPECT_TRUE(std::equal(file.bytes.begin() + static_cast<long>(file.regionEnd), file.bytes.end(),
                           saved.begin() + static_cast<long>(file.regionEnd)));

    auto reloaded = load(saved);
    const AAFObject& identification = reloaded.objects.at("/Set-0001");
    EXPECT_EQ(identification.properties.at(0x3C02).value, AAFValue::utf16String("A much longer product name"));
    // Compares the whole property map, so the items that were not edited must also survive the
    // re-encoding, form and bytes included.
    EXPECT_EQ(identification.properties, loaded.objects.at("/Set-0001").properties);
    EXPECT_EQ(reloaded.objects.at("/Set-0002").properties, loaded.objects.at("/Set-0002").properties);
    // Item order and the 4-byte BER width of the edited set are kept.
    const auto& packets = reloaded.layout.packets;
    EXPECT_EQ(packets[1].packet.lengthSize, 4u);
    EXPECT_EQ(AAFMXF::localSetItemOrder(packets[1].value), AAFMXF::localSetItemOrder(identificationValue()));
    // The first fill is untouched; the last one shrank by the growth.
    EXPECT_EQ(packets[2].packet.totalSize(), 30u);
    // The name goes from 18 to 26 characters of two bytes, so the set grows by 16 bytes and the
    // last fill goes from 120 to 104.
    std::uint64_t growth = 2 * (26 - 18);
    EXPECT_EQ(packets[5].packet.totalSize(), 120u - growth);
    EXPECT_TRUE(AAFKLV::isFillKey(packets[5].packet.key));
}

TEST(MXFHeaderMetadataTest, FillRoomDecidesWhetherAnEditCanBeSaved) {
    struct Case {
        const char* name;
        std::uint64_t trailingFill;
        bool middleFill;
        std::string text;
        bool saves;
    };
    // The product name has 18 characters; every character is two bytes.
    const std::string name = "Tovrin test writer";
    // A fill needs a 16-byte key and at least one length byte, so 17 bytes is the smallest
    // remainder, and 0 means the packet is dropped. From a 40-byte fill, 11 more characters leave
    // 18, 12 leave 16 and fail, 20 leave 0, and 30 ask for 60 bytes. "Tvr" frees 30 bytes, enough
    // for a new fill, while dropping one character frees 2. Where a trailing fill is too small,
    // the middle one does not help out.
    const Case cases[] = {
        {"growth that leaves 18 bytes of fill", 40, true, name + std::string(11, '+'), true},
        {"growth that leaves 16 bytes fails", 40, true, name + std::string(12, '+'), false},
        {"growth that eats the fill exactly drops it", 40, true, name + std::string(20, '+'), true},
        {"growth past the fill fails", 40, true, name + std::string(30, '+'), false},
        {"shrinking grows the fill", 40, true, "Tvr", true},
        {"without a trailing fill the middle one takes the change", 0, true, name + "+++++", true},
        {"without any fill, growth fails", 0, false, name + "+", false},
        {"without any fill, a shrink of 17 or more adds one", 0, false, "Tvr", true},
        {"without any fill, a small shrink fails", 0, false, "Tovrin test write", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallMXF file = smallMXF(c.trailingFill, true, c.middleFill);
        auto loaded = load(file.bytes);
        loaded.objects.at("/Set-0001").properties.set(textItem(0x3C02, c.text));
        if (!c.saves) {
            // A plain EXPECT_THROW could not look at the error, so it is caught here to check its
            // case and its text. Reaching ADD_FAILURE means that the save went through.
            try {
                save(file.bytes, loaded.objects);
                ADD_FAILURE() << "saved";
            } catch (const AAFError& error) {
                EXPECT_EQ(error.errorCase(), AAFError::Case::saveFailed);
                // rfind with a start position of 0 can match at the beginning alone, so this tests
                // for the prefix and leaves the rest of the message free.
                EXPECT_EQ(std::string(error.what()).rfind("Save failed: the header metadata", 0), 0u) << error.what();
            }
            continue;
        }
        Bytes saved = save(file.bytes, loaded.objects);
        ASSERT_EQ(saved.size(), file.bytes.size());
        auto reloaded = load(saved);
        EXPECT_EQ(reloaded.objects.at("/Set-0001").properties.at(0x3C02).value, AAFValue::utf16String(c.text));
        EXPECT_EQ(reloaded.layout.regionEnd, file.regionEnd);
        EXPECT_TRUE(std::equal(file.bytes.begin() + static_cast<long>(file.regionEnd), file.bytes.end(),
                               saved.begin() + static_cast<long>(file.regionEnd)));
    }
}

TEST(MXFHeaderMetadataTest, RefusesChangesItCannotWrite) {
    SmallMXF file = smallMXF();
    struct Case {
        const char* name;
        std::function<void(AAFObjectMap&)> edit;
    };
    // Property 1 of the root is the partition pack, which may be neither changed nor removed. The
    // root and the Primer have no place to store a second property, and a set's item is bound by
    // its two-byte length.
    const Case cases[] = {
        {"partition pack bytes", [](AAFObjectMap& o) { o.at("/").properties.set(textItem(1, "x")); }},
        {"partition pack property removed", [](AAFObjectMap& o) { o.at("/").properties.erase(1); }},
        {"property added to the root", [](AAFObjectMap& o) { o.at("/").properties.set(textItem(2, "x")); }},
        {"property added to the Primer", [](AAFObjectMap& o) { o.at("/Primer").properties.set(textItem(2, "x")); }},
        {"item over 65535 bytes",
         [](AAFObjectMap& o) {
             o.at("/Set-0002")
                 .properties.set(AAFProperty(0x1901, AAFStoredForm::data, AAFBytes(Bytes(70000, 0)), AAFValue()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Loads again for each case so that one refused edit is not still in the map when the next
        // is tried.
        auto loaded = load(file.bytes);
        c.edit(loaded.objects);
        EXPECT_THROW(save(file.bytes, loaded.objects), AAFError);
    }
}

TEST(MXFHeaderMetadataTest, SetsWithRepeatedTagsOrFragmentsSaveUnchangedUntilEdited) {
    // The region's first set repeats tag 0x3C01 and ends in a 3-byte fragment.
    Bytes odd = localSet({{0x3C01, utf16be("Old")}, {0x3C0A, Bytes(16, 1)}, {0x3C01, utf16be("New")}});
    // A tag and half a length: too short for an item, so it survives a save just as long as the
    // set's raw bytes are copied.
    testing::append(odd, {0x3C, 0x02, 0x00});
    Bytes region = klv(primerKey, primerValue({}));
    testing::append(region, klv(identificationKey, odd));
    testing::append(region, klv(fillKey, Bytes(60, 0)));
    // The pack states the region's size, so the region has to be complete before the pack is
    // built.
    Bytes bytes = klv(headerPartitionKey, partitionValue(region.size()));
    testing::append(bytes, region);

    auto loaded = load(bytes);
    EXPECT_EQ(loaded.objects.at("/Set-0001").properties.at(0x3C01).value, AAFValue::utf16String("New"));
    // Re-encoding would lose the repeated item and the fragment, so equality here shows that an
    // unedited set is written from its stored bytes.
    EXPECT_EQ(save(bytes, loaded.objects), bytes);

    loaded.objects.at("/Set-0001").properties.set(textItem(0x3C01, "Newer"));
    auto reloaded = load(save(bytes, loaded.objects));
    // Once edited, the set holds each tag once. 0x3C01 keeps the place of its first occurrence,
    // before 0x3C0A, with the new text; the fragment is gone and the fill of 60 bytes takes the
    // difference.
    EXPECT_EQ(reloaded.layout.packets[1].value, localSet({{0x3C01, utf16be("Newer")}, {0x3C0A, Bytes(16, 1)}}));
}

TEST(MXFHeaderMetadataTest, PrimerEditsAndMissingObjects) {
    SmallMXF file = smallMXF();
    auto loaded = load(file.bytes);
    // Objects the map no longer holds are written as they were read.
    loaded.objects.erase("/Set-0002");
    // Erasing a path from the map is thus no way to delete a set from the file.
    EXPECT_EQ(save(file.bytes, loaded.objects), file.bytes);

    auto primerValueWithThree = primerValue({{1, primerKey}, {2, primerKey}, {3, primerKey}});
    // Unlike the root's, the Primer's property 1 may be replaced: its value goes from two items to
    // three and the fill gives up the room.
    loaded.objects.at("/Primer").properties.set(
        AAFProperty(1, AAFStoredForm::data, AAFBytes(primerValueWithThree), AAFValue()));
    auto reloaded = load(save(file.bytes, loaded.objects));
    EXPECT_EQ(reloaded.primer.tagToUL.size(), 3u);

    // Removing the property keeps the Primer packet in its place with a value of length 0, where
    // the same edit on the root is refused.
    loaded.objects.at("/Primer").properties.erase(1);
    auto emptied = load(save(file.bytes, loaded.objects));
    EXPECT_EQ(emptied.layout.packets[0].packet.valueLength, 0u);
}

TEST(MXFHeaderMetadataTest, OpensWhatTheHeaderNeedsAndNoMore) {
    SmallMXF file = smallMXF();
    // A damaged packet after the header metadata (a growing file's tail)
    // does not stop the open, and the save copies it as it is.
    Bytes cut = file.bytes;
    // Cuts the file 100 bytes past bodyOffset and adds the first five bytes of a key that never
    // completes.
    cut.resize(file.bodyOffset + 100);
    testing::append(cut, Bytes{0x06, 0x0E, 0x2B, 0x34, 0x01});
    auto loaded = load(cut);
    EXPECT_EQ(loaded.objects.size(), 4u);
    EXPECT_EQ(save(cut, loaded.objects), cut);

    // A HeaderByteCount too large by the body partition, or one that ends
    // inside the last set, ends the region before that packet.
    struct CountCase {
        const char* name;
        std::int64_t change;
        std::uint64_t regionEnd;
        std::size_t objects;
    };
    const std::uint64_t lastFillStart = file.regionEnd - 120;
    // The change is added to the true count. Adding 200 reaches past the region, which still ends
    // at its real end. Subtracting 1 stops inside the last fill, so the region ends where that
    // fill starts, 120 bytes earlier. The third case leaves a count of 20, too short for the
    // Primer, so the region is empty and the root is the one object.
    const CountCase counts[] = {
        {"into the body partition", 200, file.regionEnd, 4},
        {"inside the last fill", -1, lastFillStart, 4},
        {"inside the Primer", -static_cast<std::int64_t>(file.regionEnd - file.regionStart - 20), file.regionStart, 1},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.name);
        Bytes bytes = file.bytes;
        // Casting a negative change to an unsigned type wraps, and the addition wraps back, so -1
        // does lower the count by one.
        Bytes pack = partitionValue(file.regionEnd - file.regionStart + static_cast<std::uint64_t>(c.change));
        // The pack's value starts at offset 20, after its 16-byte key and 4-byte length. The new
        // value has the same length, so nothing after it moves.
        std::copy(pack.begin(), pack.end(), bytes.begin() + 20);
        auto counted = load(bytes);
        EXPECT_EQ(counted.layout.regionEnd, c.regionEnd);
        EXPECT_EQ(counted.objects.size(), c.objects);
        EXPECT_EQ(save(bytes, counted.objects), bytes);
    }

    // A header whose region passes the end of the file is truncated.
    Bytes shortFile(file.bytes.begin(), file.bytes.begin() + static_cast<long>(file.regionEnd) - 1);
    // Here the count is right and the last byte of the region is missing, which is refused; damage
    // after the region, as above, is not.
    EXPECT_THROW(load(shortFile), AAFError);

    struct Case {
        const char* name;
        Bytes bytes;
        AAFError::Case error;
    };
    Bytes primerFirst = klv(primerKey, primerValue({}));
    testing::append(primerFirst, Bytes(20, 0));
    Bytes packOnly = klv(headerPartitionKey, partitionValue(0));
    Bytes packCut(packOnly.begin(), packOnly.end() - 1);
    // A key and a 4-byte length take 20 bytes, so 19 cannot be recognised as MXF at all. A pack
    // that is recognised but lacks its last value byte is reported as truncated instead.
    const Case errors[] = {
        {"19 bytes", Bytes(file.bytes.begin(), file.bytes.begin() + 19), AAFError::Case::notMXFFile},
        {"Primer first", primerFirst, AAFError::Case::notMXFFile},
        {"partition pack cut short", packCut, AAFError::Case::truncated},
    };
    for (const auto& c : errors) {
        SCOPED_TRACE(c.name);
        try {
            load(c.bytes);
            ADD_FAILURE() << "opened";
        } catch (const AAFError& error) {
            EXPECT_EQ(error.errorCase(), c.error);
        }
    }
    // A partition pack with nothing after it has no header metadata.
    auto bare = load(packOnly);
    EXPECT_EQ(bare.objects.size(), 1u);
    EXPECT_TRUE(bare.objects.at("/").childPaths.empty());
    EXPECT_EQ(save(packOnly, bare.objects), packOnly);
}

TEST(MXFHeaderMetadataTest, RegionPacketsAreBoundedAndOverflowIsKeptVerbatim) {
    // More sets than the limit: the rest of the region is carried along as it is.
    Bytes region = klv(primerKey, primerValue({}));
    Bytes oneSet = klv(identificationKey, localSet({{0x3C0A, {1}}}));
    // With the Primer in front, the region holds six packets more than the limit.
    for (std::size_t i = 0; i < AAFMXF::maxRegionPackets + 5; ++i) testing::append(region, oneSet);
    Bytes bytes = klv(headerPartitionKey, partitionValue(region.size()));
    testing::append(bytes, region);
    auto loaded = load(bytes);
    EXPECT_EQ(loaded.layout.packets.size(), AAFMXF::maxRegionPackets);
    // The Primer takes one of the places, so with a limit of 50000 packets the last set read is
    // number 49999. Its path simply grows past four digits.
    EXPECT_EQ(loaded.objects.count("/Set-49999"), 1u);
    // The six packets past the limit have no objects, yet they must come back in the saved file.
    EXPECT_EQ(save(bytes, loaded.objects), bytes);
}

TEST(MXFHeaderMetadataTest, BackendLoadsAndSerializes) {
    SmallMXF file = smallMXF();
    EXPECT_THROW(AAFKLVBackend(Bytes(file.bytes.begin(), file.bytes.begin() + 19)), AAFError);
    // Long enough for a key and a length, so it is the key that makes the constructor refuse it.
    EXPECT_THROW(AAFKLVBackend(Bytes(40, 0x06)), AAFError);
    AAFKLVBackend backend(file.bytes);
    EXPECT_EQ(backend.format(), AAFStoredFormat::klvMXF);
    // Building the backend does not read the layout; loadObjects does, and a serialize without it
    // has to fetch the layout itself, as tested below.
    EXPECT_FALSE(backend.layout());
    auto objects = backend.loadObjects();
    EXPECT_TRUE(backend.layout());
    EXPECT_EQ(backend.serialize(objects), file.bytes);

    // A backend that never loaded reads the layout when it first saves.
    AAFKLVBackend fresh(file.bytes);
    // The map comes from the other backend. That works because both were built from the same
    // bytes.
    objects.at("/Set-0002").properties.erase(0x1901);
    auto saved = fresh.serialize(objects);
    EXPECT_EQ(saved.size(), file.bytes.size());
    EXPECT_FALSE(AAFKLVBackend(saved).loadObjects().at("/Set-0002").properties.contains(0x1901));
}

}  // namespace
}  // namespace tovrin::aaf
