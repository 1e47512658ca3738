/*
 * Builds small compound files in memory, opens them with AAFCFBBackend, and checks what a load
 * gives and what a save writes. Many tests take the same path: open the bytes, call loadObjects
 * for a map from path to object, edit a copy of the map, serialize it, and reopen the result as an
 * AAFCompoundFile to compare streams. The backend measures a save against the source it was opened
 * from; serialize leaves that base alone, while savedAs moves it on to the plan just written. Each
 * test makes its own backend, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "aaf/AAFCFBBackend.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/tests/CompoundFileFixtures.hpp"
#include "aaf/tests/CompoundFileOracle.hpp"

namespace tovrin::aaf {
namespace {

using namespace testing;

// A properties stream written by hand: pid, form, bytes per entry, in the
// order given (not necessarily pid order).
std::vector<std::uint8_t> propertiesStream(
    const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& entries) {
    // The count's high byte is fixed at 0, so a table made here can hold at most 255 entries. One
    // entry 0x0101 with the value 9 gives 4C 20 01 00, then 01 01 82 00 01 00, then 09.
    std::vector<std::uint8_t> out{0x4C, 0x20, static_cast<std::uint8_t>(entries.size()), 0};
    for (const auto& [pid, bytes] : entries) {
        for (std::uint16_t v : {pid, std::uint16_t{0x82}, static_cast<std::uint16_t>(bytes.size())}) {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    // Values follow the whole table in the same order as their entries. No offsets are stored, so
    // a reader finds a value by adding up the sizes before it, and the two loops must keep one
    // order.
    for (const auto& [pid, bytes] : entries) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Gives every storage the same class ID, classOf(0x22), which the tests later expect to find again
// after a load or a save.
AAFCFBNode storage(std::string name, Streams streams = {}, std::vector<AAFCFBNode> children = {}) {
    return AAFCFBNode{std::move(name), classOf(0x22), std::move(children), std::move(streams), {}, {}};
}

// Root (properties, "extra") → Empty (a table of no properties), B
// (properties out of pid order, "data", "more"), A (a 0-byte properties
// stream) → Mobs{10}, Mobs{2} → Slot (a large stream).
std::vector<std::uint8_t> sourceFile(int sectorSize = 512) {
    // The stream sizes are chosen for where a compound file puts them: 300 bytes is under the
    // 4096-byte cutoff and goes to the mini stream, 5000 is over it, and 70000 needs a chain of
    // 137 sectors at 512 bytes or 18 at 4096. The storages are given out of name order on purpose.
    std::vector<AAFCFBNode> roots;
    roots.push_back(storage("Empty", {{"properties", propertiesStream({})}}));
    roots.push_back(storage("B", {{"properties", propertiesStream({{0x0202, {1, 2, 3, 4}}, {0x0101, {9}}})},
                                  {"data", pattern(300, 1)},
                                  {"more", pattern(5000, 2)}}));
    roots.push_back(storage(
        "A", {{"properties", {}}},
        {storage("Mobs{2}", {{"properties", propertiesStream({{0x4401, pattern(32, 3)}})}},
                 {storage("Slot", {{"properties", propertiesStream({{1, {7}}})}, {"Essence", pattern(70000, 4)}})}),
         storage("Mobs{10}", {{"properties", propertiesStream({{0x4402, {'n', 0, 0, 0}}})}})}));
    return AAFCompoundFile::encodeNodes(
        kAAFSS, roots, sectorSize,
        {{"properties", propertiesStream({{0x0001, {5, 5, 5, 5, 5}}})}, {"extra", pattern(10, 5)}});
}

// Copies the list into a plain vector, which can be compared with a literal, reversed, and
// assigned back to an object.
std::vector<std::string> childPathsOf(const AAFObjectMap& objects, const std::string& path) {
    const AAFChildPaths& paths = objects.at(path).childPaths;
    return {paths.begin(), paths.end()};
}

TEST(CFBBackend, LoadsOneObjectPerStorage) {
    AAFCFBBackend backend(sourceFile());
    EXPECT_EQ(backend.format(), AAFStoredFormat::structuredStorage);
    AAFObjectMap objects = backend.loadObjects();
    // The root counts as an object too: /, /Empty, /B, /A, /A/Mobs{2}, /A/Mobs{2}/Slot and
    // /A/Mobs{10}.
    EXPECT_EQ(objects.size(), 7u);
    EXPECT_EQ(childPathsOf(objects, "/"), (std::vector<std::string>{"/A", "/B", "/Empty"}));
    // Name order compares characters, not numbers: '1' sorts before '2', so Mobs{10} comes first,
    // although the shorter Mobs{2} is first in the compound file's own lookup order.
    EXPECT_EQ(childPathsOf(objects, "/A"), (std::vector<std::string>{"/A/Mobs{10}", "/A/Mobs{2}"}));
    EXPECT_EQ(childPathsOf(objects, "/A/Mobs{2}"), (std::vector<std::string>{"/A/Mobs{2}/Slot"}));

    const AAFObject& root = objects.at("/");
    EXPECT_EQ(root.classID, kAAFSS) << "the header's class ID, not the root entry's";
    // The source root has two streams, but "properties" is parsed into the property map and is not
    // listed among the streams as well.
    EXPECT_EQ(root.streams.size(), 1u);
    EXPECT_EQ(root.streams.at("extra"), pattern(10, 5));
    EXPECT_EQ(root.properties.size(), 1u);

    // A properties stream of 0 bytes, with no marker or count, loads as an object without
    // properties and is not an error.
    EXPECT_TRUE(objects.at("/A").properties.empty());
    EXPECT_EQ(objects.at("/A").classID, classOf(0x22));
    EXPECT_TRUE(objects.at("/B").streams.empty()) << "only the root holds streams";
    ASSERT_EQ(objects.at("/B").properties.size(), 2u);
    EXPECT_EQ(objects.at("/B").properties.at(0x0202).data, (AAFBytes{1, 2, 3, 4}));
}

// A storage of more than eight entries comes from the compound file in
// lookup order (character count, then upper-cased name), which is seldom
// name order throughout: a load lists the children in name order all the
// same, and a save finds each child's storage whatever order its path is in.
TEST(CFBBackend, ManyChildrenListInNameOrder) {
    std::vector<std::string> lengths;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        // Hexadecimal numbers run from Mobs{0} to Mobs{27}, 16 names with one digit and 24 with
        // two. Lookup order puts Mobs{f} before Mobs{10}; name order puts Mobs{10} before Mobs{2}.
        std::snprintf(name, sizeof name, "Mobs{%x}", i);
        lengths.push_back(name);
    }
    // Case that alternates along the lookup order breaks name order at
    // nearly every other name.
    std::vector<std::string> alternating;
    for (char first : {'p', 'Q', 'r'}) {
        // Gives pa, pB, pc, pD and so on, all of two characters, so lookup order rests on the
        // upper-cased name alone. Plain name order puts capitals first, so pB comes before pa.
        for (char k = 0; k < 26; ++k) alternating.push_back({first, static_cast<char>((k % 2 ? 'A' : 'a') + k)});
    }
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"names of several lengths", lengths},
        {"case, punctuation and other scripts",
         {"Ab", "aC", "_x", "~", "b_", "Zz", "\u00e9", "\u00c9a", "\u0434\u0414", "\u20ac1", "0", "{a}", "{B}"}},
        {"case alternating", alternating},
    };
    for (const auto& [what, names] : cases) {
        SCOPED_TRACE(what);
        std::vector<AAFCFBNode> children;
        std::vector<std::string> expected;
        for (const std::string& name : names) {
            // The value is the length of the name in bytes, so a stream that ends up in a storage
            // whose name has another length shows up in the comparison below.
            children.push_back(storage(
                name, {{"properties", propertiesStream({{0x4401, {static_cast<std::uint8_t>(name.size())}}})}}));
            expected.push_back("/P/" + name);
        }
        // std::string compares bytes as unsigned, so the names outside ASCII sort after "~". The
        // shared "/P/" in front changes nothing.
        std::sort(expected.begin(), expected.end());
        AAFCFBBackend backend(AAFCompoundFile::encodeNodes(kAAFSS, {storage("P", {}, std::move(children))}, 512, {}));
        const AAFObjectMap objects = backend.loadObjects();
        EXPECT_EQ(childPathsOf(objects, "/P"), expected);

        AAFObjectMap reversed = objects;
        std::vector<std::string> backwards = childPathsOf(objects, "/P");
        std::reverse(backwards.begin(), backwards.end());
        reversed.at("/P").childPaths = backwards;
        // The cast gives both pointers one type, without which the braced list could not be
        // deduced. The second map lists the children backwards, so a save that only walked both
        // lists side by side would pair the wrong storages.
        for (const AAFObjectMap* saving : {&objects, static_cast<const AAFObjectMap*>(&reversed)}) {
            AAFCompoundFile saved(backend.serialize(*saving));
            // P was made without a properties stream and the save must not add one, so its entries
            // are the child storages and nothing else.
            EXPECT_EQ(saved.children("/P").size(), names.size());
            for (const std::string& path : expected) {
                EXPECT_EQ(saved.streamData(path + "/properties"), backend.compound().streamData(path + "/properties"))
                    << path;
            }
        }
    }
}

TEST(CFBBackend, UneditedSaveCopiesEveryStream) {
    for (int sectorSize : {512, 4096}) {
        SCOPED_TRACE(sectorSize);
        AAFCFBBackend backend(sourceFile(sectorSize));
        AAFObjectMap objects = backend.loadObjects();
        std::vector<std::uint8_t> saved = backend.serialize(objects);
        AAFCompoundFile file(saved);
        // The save takes its sector size from the source, as nothing in the object map carries it.
        EXPECT_EQ(file.sectorSize(), sectorSize);
        EXPECT_EQ(file.rootClassID(), kAAFSS);
        EXPECT_EQ(file.streamData("/B/data"), pattern(300, 1));
        EXPECT_EQ(file.streamData("/B/more"), pattern(5000, 2));
        EXPECT_EQ(file.streamData("/A/Mobs{2}/Slot/Essence"), pattern(70000, 4));
        EXPECT_EQ(file.streamData("/extra"), pattern(10, 5));
        // Unchanged properties keep their stored bytes, out of pid order as they are.
        EXPECT_EQ(file.streamData("/B/properties"), propertiesStream({{0x0202, {1, 2, 3, 4}}, {0x0101, {9}}}));
        ASSERT_TRUE(file.entryForPath("/A/properties")) << "an unchanged 0-byte properties stream is kept";
        EXPECT_TRUE(file.streamData("/A/properties").empty());
        EXPECT_EQ(file.streamData("/Empty/properties"), propertiesStream({}));

        AAFObjectMap reloaded = AAFCFBBackend(saved).loadObjects();
        ASSERT_EQ(reloaded.size(), objects.size());
        for (const auto& [path, object] : objects) {
            SCOPED_TRACE(path);
            EXPECT_EQ(reloaded.at(path).properties, object.properties);
            EXPECT_EQ(reloaded.at(path).childPaths, object.childPaths);
            EXPECT_EQ(reloaded.at(path).classID, object.classID);
        }

        // The file is also read from disk by olefile and gsf, so the check does not rest on
        // AAFCompoundFile reading back its own output. An empty difference means the listings
        // agree.
        const tovrin::testing::TempDir dir;
        auto path = writeTemp(dir, saved, "backend-" + std::to_string(sectorSize) + ".aaf");
        EXPECT_EQ(listingDiff(ourListing(file), oracleListing("olefile", path)), "");
        EXPECT_EQ(listingDiff(ourListing(file), oracleListing("gsf", path)), "");
    }
}

TEST(CFBBackend, OnlyChangedObjectsAreEncoded) {
    AAFCFBBackend backend(sourceFile());
    const AAFCompoundFile& source = backend.compound();
    const AAFObjectMap objects = backend.loadObjects();
    AAFObjectMap changed = objects;
    // Replaces the value 9 of 0x0101 and leaves 0x0202 alone. The source stream has 0x0202 first,
    // so the new order in the saved stream shows that the whole table was encoded again.
    changed.at("/B").properties.set(AAFProperty(0x0101, AAFStoredForm::data, AAFBytes({7}), AAFValue::data({7})));
    AAFCompoundFile file(backend.serialize(changed));
    EXPECT_EQ(file.streamData("/B/properties"), propertiesStream({{0x0101, {7}}, {0x0202, {1, 2, 3, 4}}}))
        << "encoded, in pid order";
    for (const char* path : {"/properties", "/Empty/properties", "/A/properties", "/A/Mobs{2}/properties",
                             "/A/Mobs{2}/Slot/properties", "/A/Mobs{10}/properties"}) {
        EXPECT_EQ(file.streamData(path), source.streamData(path)) << path;
    }

    // An edit taken back leaves what the stream holds: its bytes come back.
    changed.at("/B").properties.set(objects.at("/B").properties.at(0x0101));
    // What counts is whether the properties equal those in the stream, not whether set was called.
    // The saved bytes have 0x0202 first again, where a fresh encoding would put 0x0101 first.
    EXPECT_EQ(AAFCompoundFile(backend.serialize(changed)).streamData("/B/properties"),
              source.streamData("/B/properties"));

    // Another storage's properties, as loaded and never changed, are still a
    // change for this one: its stream is encoded from them, not kept.
    AAFObjectMap swapped = objects;
    // Each of the two tables holds a single property, so encoding it again gives the very bytes of
    // the other storage's stream, and the streams can be compared crosswise.
    swapped.at("/A/Mobs{10}").properties = objects.at("/A/Mobs{2}").properties;
    swapped.at("/A/Mobs{2}").properties = objects.at("/A/Mobs{10}").properties;
    AAFCompoundFile swappedFile(backend.serialize(swapped));
    EXPECT_EQ(swappedFile.streamData("/A/Mobs{10}/properties"), source.streamData("/A/Mobs{2}/properties"));
    EXPECT_EQ(swappedFile.streamData("/A/Mobs{2}/properties"), source.streamData("/A/Mobs{10}/properties"));
}

TEST(CFBBackend, AfterASaveReadsAsTheFileWritten) {
    AAFCFBBackend backend(sourceFile());
    const AAFObjectMap objects = backend.loadObjects();
    AAFObjectMap changed = objects;
    changed.at("/B").properties.set(AAFProperty(0x0101, AAFStoredForm::data, AAFBytes({7}), AAFValue::data({7})));
    changed.at("/A").properties.set(AAFProperty(0x0101, AAFStoredForm::data, AAFBytes({8}), AAFValue::data({8})));
    AAFObjectMap other = changed;
    // Differs from the saved state in one more object, so the loop below also covers a new edit
    // made after a save.
    other.at("/A/Mobs{2}").properties = AAFPropertyMap{};

    // The order of calls matters: savedAs takes the plan over, so its bytes and size must be read
    // first. After savedAs, later saves are measured against what this plan wrote.
    AAFCFBBackend::SavePlan plan = backend.plan(changed);
    const std::vector<std::uint8_t> written = plan.bytes();
    EXPECT_EQ(written.size(), plan.size());
    backend.savedAs(std::move(plan));
    // Opened from the written bytes, this backend sets the standard that the first one must match.
    // It serializes without a loadObjects call of its own; the maps come from the other backend.
    AAFCFBBackend fromWritten(written);
    // Taking the edits back encodes /B in pid order and gives /A an empty
    // table, as the written file has them, instead of the source's bytes.
    for (const AAFObjectMap* next : {&std::as_const(changed), &objects, &std::as_const(other)}) {
        EXPECT_EQ(backend.serialize(*next), fromWritten.serialize(*next));
    }
    // Guards against a savedAs that does nothing. A backend still based on the source would give
    // back /B with 0x0202 first and /A with 0 bytes, and the two results would be equal.
    EXPECT_NE(backend.serialize(objects), AAFCFBBackend(sourceFile()).serialize(objects));
}

// A plan told which objects were edited since the load walks the source's
// storages and looks only at those objects; it must write what the walk of
// every object writes, whatever was edited and whatever the last save wrote.
TEST(CFBBackend, TheWalkOfTheSourceSavesWhatTheWalkOfTheObjectsSaves) {
    std::vector<AAFCFBNode> many;
    for (int i = 0; i < 40; ++i) {
        // The names start M39, m38, M37, so the order in which the storages are given matches
        // neither name order nor lookup order.
        std::string name = (i % 2 ? "m" : "M") + std::to_string(39 - i);
        Streams streams{{"properties", propertiesStream({{0x4401, {static_cast<std::uint8_t>(i)}}})}};
        // Storages 0, 7, 14, 21, 28 and 35 get a second stream, so the walk meets children both
        // with and without streams beyond their properties. The Leaf below each child has no
        // stream at all.
        if (i % 7 == 0) streams.emplace("other", pattern(20 + i, 6));
        many.push_back(storage(std::move(name), std::move(streams), {storage("Leaf")}));
    }
    const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
        {"512", sourceFile(512)},
        {"4096", sourceFile(4096)},
        {"many children", AAFCompoundFile::encodeNodes(kAAFSS, {storage("P", {}, std::move(many))}, 512, {})},
    };
    const AAFProperty edit(0x0101, AAFStoredForm::data, AAFBytes({7}), AAFValue::data({7}));
    // Each case edits these paths; "gone" removes every property instead.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"nothing", {}},
        {"a storage with other streams", {"/B"}},
        {"an empty properties stream", {"/A"}},
        {"an empty table", {"/Empty"}},
        {"a deep storage, gone", {"/A/Mobs{2}/Slot"}},
        {"the root", {"/"}},
        {"several", {"/A/Mobs{10}", "/P/M10", "/P/m9", "/P/M10/Leaf"}},
    };
    for (const auto& [file, bytes] : files) {
        for (const auto& [what, paths] : cases) {
            SCOPED_TRACE(std::string(file) + ": " + what);
            AAFCFBBackend backend(bytes);
            const AAFObjectMap loaded = backend.loadObjects();
            AAFObjectMap objects = loaded;
            AAFCFBBackend::EditedPaths edited;
            for (const std::string& path : paths) {
                // Each case runs on all three files, and a path the file does not hold is skipped.
                // "/B", for example, is absent from the file with many children, where that case
                // saves unedited objects.
                if (objects.find(path) == objects.end()) continue;
                edited.insert(path);
                // The label is part of the logic: one ending in "gone" empties the property map,
                // any other sets the shared edit. Rewording a label can change what its case
                // tests.
                if (std::string(what).ends_with("gone")) {
                    objects.at(path).properties = AAFPropertyMap{};
                } else {
                    objects.at(path).properties.set(edit);
                }
            }
            // Then as saved, with the edits kept and with them taken back.
            const AAFObjectMap* saves[] = {&objects, &objects, &loaded};
            // The first round saves over the source, the second saves the same objects over that
            // result, and the third goes back to the loaded objects.
            for (const AAFObjectMap* next : saves) {
                // The same set of edited paths is passed in each round. In the third round the
                // objects are as loaded but differ from the last save, so their paths must still
                // be listed for the plan to look at them.
                AAFCFBBackend::SavePlan plan = backend.plan(*next, &edited);
                const std::vector<std::uint8_t> written = plan.bytes();
                // Without the set, the plan walks every object. It is made before savedAs, so both
                // plans start from the same base and their bytes can be compared.
                EXPECT_EQ(written, backend.plan(*next).bytes());
                backend.savedAs(std::move(plan));
            }
        }
    }
}

TEST(CFBBackend, EveryClassIDComesFromTheSource) {
    const AAFAuid rootEntry = classOf(0x5A);
    // The last argument sets the class ID of the root directory entry, which is separate from the
    // one in the file header. Giving them different values shows that a save does not mix them up.
    AAFCFBBackend backend(AAFCompoundFile::encodeNodes(kAAFSS, {storage("A", {}, {storage("B")})}, 512, {}, rootEntry));
    AAFCompoundFile saved(backend.serialize(backend.loadObjects()));
    EXPECT_EQ(saved.rootClassID(), kAAFSS);
    EXPECT_EQ(saved.rootEntryClassID(), rootEntry);
    EXPECT_EQ(saved.entryForPath("/A")->classID, classOf(0x22));
    EXPECT_EQ(saved.entryForPath("/A/B")->classID, classOf(0x22));

    // A file made from nothing gets the root entry class ID of AAF files,
    // {B3B398A5-1C90-11D4-8053-080036210804}.
    std::vector<std::uint8_t> fresh = AAFCompoundFile::encodeNodes(kAAFSS, {}, 512, {});
    // The text gives the bytes as stored, with the first three groups little-endian: B3B398A5 is
    // a5 98 b3 b3, 1C90 is 90 1c and 11D4 is d4 11. The last eight bytes read straight through.
    EXPECT_EQ(AAFCompoundFile(fresh).rootEntryClassID(), AAFAuid::fromHex("a598b3b3901cd4118053080036210804"));
    const tovrin::testing::TempDir dir;
    auto path = writeTemp(dir, fresh, "fresh.aaf");
    EXPECT_EQ(oracleListing("olefile-classes", path), "C / B3B398A5-1C90-11D4-8053-080036210804");
}

TEST(CFBBackend, SavesWhatTheObjectsHold) {
    AAFCFBBackend backend(sourceFile());
    AAFObjectMap objects = backend.loadObjects();
    objects.at("/").properties.clear();
    objects.at("/").classID = classOf(0x77);
    // After a load /B has no streams in its object, and a save would copy them from the source.
    // Once the object holds any, they stand for the full set: "data" is written as given and
    // "more" is dropped.
    objects.at("/B").streams["data"] = {1, 1};  // holds one of its three streams
    // No object exists at this path. A child path alone does not create a storage, so the save
    // passes over it.
    objects.at("/A").childPaths.push_back("/A/Ghost");
    // /A still lists the erased path, and the object for Slot stays in the map. With its parent
    // gone nothing leads to Slot any more, so it is not written either.
    objects.erase("/A/Mobs{2}");

    AAFCompoundFile file(backend.serialize(objects));
    // The root's last property removed: an empty table, not the source's.
    EXPECT_EQ(file.streamData("/properties"), propertiesStream({}));
    // The class ID set on the root object above has no effect: the header keeps the one from the
    // source.
    EXPECT_EQ(file.rootClassID(), kAAFSS);
    EXPECT_EQ(file.streamData("/extra"), pattern(10, 5));
    EXPECT_EQ(file.streamData("/B/data"), (std::vector<std::uint8_t>{1, 1}));
    EXPECT_FALSE(file.entryForPath("/B/more"));
    EXPECT_FALSE(file.entryForPath("/A/Ghost"));
    EXPECT_FALSE(file.entryForPath("/A/Mobs{2}"));
    EXPECT_FALSE(file.entryForPath("/A/Mobs{2}/Slot"));
    EXPECT_TRUE(file.entryForPath("/A/Mobs{10}"));
}

// A save pairs objects with source storages by the order a load adds them
// in; maps in other orders must save the same bytes all the same.
TEST(CFBBackend, SavesTheSameWhateverOrderTheMapHoldsItsObjectsIn) {
    for (int sectorSize : {512, 4096}) {
        AAFCFBBackend backend(sourceFile(sectorSize));
        const AAFObjectMap loaded = backend.loadObjects();
        const std::vector<std::uint8_t> unedited = backend.serialize(loaded);
        // The pointers stay good because loaded is const and outlives them.
        std::vector<const AAFObject*> inLoadOrder;
        for (const auto& [path, object] : loaded) inLoadOrder.push_back(&object);

        AAFObjectMap reversed;
        for (auto it = inLoadOrder.rbegin(); it != inLoadOrder.rend(); ++it) reversed.emplace((*it)->path, **it);
        AAFObjectMap movedToTheEnd = loaded;
        // Erasing and adding again puts the object at the end of the map. The copy comes from
        // loaded, as the map's own entry is gone by then.
        movedToTheEnd.erase("/A/Mobs{10}");
        movedToTheEnd.emplace("/A/Mobs{10}", loaded.at("/A/Mobs{10}"));
        AAFObjectMap rootLast = loaded;
        rootLast.erase("/");
        rootLast.emplace("/", loaded.at("/"));

        const std::pair<const char*, const AAFObjectMap*> cases[] = {
            {"reversed", &reversed}, {"one object moved to the end", &movedToTheEnd}, {"root last", &rootLast}};
        for (const auto& [name, objects] : cases) {
            SCOPED_TRACE(std::string(name) + ", sector size " + std::to_string(sectorSize));
            EXPECT_EQ(backend.serialize(*objects), unedited);
        }
    }
}

TEST(CFBBackend, RootStreamsTheObjectsDropComeBack) {
    AAFCFBBackend backend(sourceFile());
    AAFObjectMap objects = backend.loadObjects();
    // An empty stream list on the root does not mean "remove them": the source's "extra" is
    // written all the same.
    objects.at("/").streams.clear();
    AAFCompoundFile file(backend.serialize(objects));
    EXPECT_EQ(file.streamData("/extra"), pattern(10, 5));

    // With no root object there is no list of children to start from, so /A, /B and /Empty are
    // left out and only "properties" and "extra" remain. The properties keep their source bytes,
    // unlike those of a root object whose map was cleared, which become an empty table.
    objects.erase("/");
    AAFCompoundFile withoutRoot(backend.serialize(objects));
    EXPECT_EQ(withoutRoot.children("/").size(), 2u) << "no root object: only the source's root streams";
    EXPECT_EQ(withoutRoot.streamData("/properties"), propertiesStream({{0x0001, {5, 5, 5, 5, 5}}}));
}

TEST(CFBBackend, ChildPathLoopsAreWrittenOnce) {
    AAFCFBBackend backend(sourceFile());
    AAFObjectMap objects = backend.loadObjects();
    // The list names the storage's parent, the storage itself and the root, and following any of
    // them would never end. /B then lists the same storage twice although it lies elsewhere.
    objects.at("/A/Mobs{10}").childPaths = {"/A", "/A/Mobs{10}", "/"};
    objects.at("/B").childPaths = {"/A/Mobs{10}", "/A/Mobs{10}"};
    AAFCompoundFile file(backend.serialize(objects));
    EXPECT_EQ(file.children("/A/Mobs{10}").size(), 1u) << "its properties stream alone";
    EXPECT_EQ(file.children("/B").size(), 3u) << "its three streams: Mobs{10} is written once, under /A";
}

// A path below a storage but not directly below it, listed among its
// children, is written there under its last name with the streams of the
// source storage at that path.
TEST(CFBBackend, ADeeperChildPathIsWrittenUnderItsLastName) {
    AAFCFBBackend backend(sourceFile());
    AAFObjectMap objects = backend.loadObjects();
    objects.at("/A").childPaths.push_back("/A/Mobs{2}/Slot");
    // Leaves /A as the only storage that lists Slot. Its streams are looked up at the source path
    // /A/Mobs{2}/Slot but written at /A/Slot.
    objects.at("/A/Mobs{2}").childPaths.clear();
    AAFCompoundFile file(backend.serialize(objects));
    EXPECT_FALSE(file.entryForPath("/A/Mobs{2}/Slot"));
    EXPECT_EQ(file.streamData("/A/Slot/Essence"), pattern(70000, 4));
    EXPECT_EQ(file.streamData("/A/Slot/properties"), propertiesStream({{1, {7}}}));
}

TEST(CFBBackend, DamagedPropertiesFailTheLoad) {
    std::vector<std::uint8_t> bytes =
        AAFCompoundFile::encodeNodes(kAAFSS, {storage("X", {{"properties", {0x42, 0x20, 0, 0}}})}, 512, {});
    // Stands outside the try block because opening the file must succeed: the properties are
    // parsed only by loadObjects, and the error has to come from there.
    AAFCFBBackend backend(bytes);
    try {
        backend.loadObjects();
        ADD_FAILURE() << "loaded";
    } catch (const AAFError& e) {
        EXPECT_EQ(e, AAFError::corruptProperties("expected LE marker 0x4C"));
    }
    // The marker and count are right, but the one entry announces 9 bytes of value and the stream
    // ends after the table: 4 + 6 = 10 bytes where 19 are needed. This gives an AAFCFBError, not
    // the AAFError of a wrong marker.
    std::vector<std::uint8_t> cut = AAFCompoundFile::encodeNodes(
        kAAFSS, {storage("X", {{"properties", {0x4C, 0x20, 1, 0, 1, 0, 0x82, 0, 9, 0}}})}, 512, {});
    try {
        AAFCFBBackend(cut).loadObjects();
        ADD_FAILURE() << "loaded";
    } catch (const AAFCFBError& e) {
        EXPECT_EQ(e.errorCase(), AAFCFBError::Case::truncated);
    }
}

// Only a stream named exactly "properties" holds its storage's properties:
// a name of the same length that differs in one place, one a character short
// or one that runs on is just another stream.
TEST(CFBBackend, OnlyTheStreamNamedPropertiesHoldsTheProperties) {
    const std::vector<std::uint8_t> stream = propertiesStream({{0x4401, {1, 2, 3, 4, 5}}});
    const std::string names[] = {"properties", "Properties",  "propertieS",  "propertiez", "PROPERTIES",
                                 "propertie",  "properties_", "xproperties", "properties "};
    std::vector<AAFCFBNode> roots;
    // Each name gets a storage of its own, since names that differ only in case, such as
    // "properties" and "PROPERTIES", count as equal within one storage. Only S0 has the exact
    // name.
    for (std::size_t i = 0; i < std::size(names); ++i) {
        roots.push_back(storage("S" + std::to_string(i), {{names[i], stream}}));
    }
    AAFCFBBackend backend(AAFCompoundFile::encodeNodes(kAAFSS, std::move(roots), 512, {}));
    const AAFObjectMap objects = backend.loadObjects();
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const AAFPropertyMap& properties = objects.at("/S" + std::to_string(i)).properties;
        if (i == 0) {
            ASSERT_EQ(properties.size(), 1u);
            EXPECT_EQ(properties.at(0x4401).data, (AAFBytes{1, 2, 3, 4, 5}));
        } else {
            EXPECT_TRUE(properties.empty()) << '"' << names[i] << '"';
        }
    }
}

TEST(CFBBackend, RefusesStoragesThatPathsCannotTellApart) {
    // "Ab" and "AB" are one name in the compound file's upper-cased lookup, "a/b" would read as a
    // storage b inside a, and an empty name would give a path ending in a slash.
    const std::vector<std::pair<const char*, std::vector<AAFCFBNode>>> cases = {
        {"names equal but for case", {storage("Ab"), storage("AB")}},
        {"a name holding a slash", {storage("a/b")}},
        {"an empty name", {storage("X", {}, {storage("")})}},
    };
    for (const auto& [what, roots] : cases) {
        SCOPED_TRACE(what);
        // The file can be built and opened with such names; it is loadObjects, which turns names
        // into paths, that must refuse them.
        AAFCFBBackend backend(AAFCompoundFile::encodeNodes(kAAFSS, roots, 512, {}));
        try {
            backend.loadObjects();
            ADD_FAILURE() << "loaded";
        } catch (const AAFCFBError& e) {
            EXPECT_EQ(e.errorCase(), AAFCFBError::Case::corruptDirectory);
        }
    }
}

TEST(CFBBackend, ReadSourceStreamsLeavesOutProperties) {
    // No loadObjects call comes first: the streams are read from the source by path. They include
    // those of /B, which a load leaves out of its object.
    AAFCFBBackend backend(sourceFile());
    EXPECT_EQ(backend.readSourceStreams("/B"), (Streams{{"data", pattern(300, 1)}, {"more", pattern(5000, 2)}}));
    EXPECT_EQ(backend.readSourceStreams("/"), (Streams{{"extra", pattern(10, 5)}}));
    try {
        backend.readSourceStreams("/Nowhere");
        ADD_FAILURE() << "read";
    } catch (const AAFCFBError& e) {
        // The error names the path without its leading slash.
        EXPECT_EQ(e, AAFCFBError::pathNotFound("Nowhere"));
    }
}

}  // namespace
}  // namespace tovrin::aaf
