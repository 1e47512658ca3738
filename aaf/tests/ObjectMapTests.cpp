#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "aaf/AAFObjectMap.hpp"

namespace tovrin::aaf {
namespace {

// The map against a reference of the same operations: every lookup agrees,
// iteration lists the live objects in the order they were first added, and
// the path index survives growth and erasure in the middle of probe runs
// (few distinct paths, many operations, so runs form and break up). Batches
// of new paths also come as a load adds them, appended unindexed into room
// reserved beyond them, then indexed at once.
TEST(ObjectMap, AgreesWithAReferenceThroughRandomOperations) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        AAFObjectMap map;
        std::map<std::string, int> reference;  // path → the mark of its object
        std::vector<std::string> order;        // live paths, in the order added
        auto pathOf = [](std::uint32_t n) { return "/Mobs{" + std::to_string(n) + "}"; };
        auto markOf = [](const AAFObject& object) { return static_cast<int>(object.classID.bytes[0]); };
        auto withMark = [](int mark) {
            AAFObject object;
            object.classID.bytes[0] = static_cast<std::uint8_t>(mark);
            return object;
        };
        for (int step = 0; step < 4000; ++step) {
            const std::string path = pathOf(random() % 300);
            const int mark = 1 + static_cast<int>(random() % 200);
            const bool present = reference.count(path) > 0;
            switch (random() % 5) {
            case 0: {
                auto [it, added] = map.emplace(path, withMark(mark));
                ASSERT_EQ(added, !present);
                if (added) {
                    reference[path] = mark;
                    order.push_back(path);
                }
                EXPECT_EQ(it->first, path);
                break;
            }
            case 1: {
                auto [it, added] = map.insert_or_assign(path, withMark(mark));
                ASSERT_EQ(added, !present);
                if (added) order.push_back(path);
                reference[path] = mark;
                EXPECT_EQ(markOf(it->second), mark);
                break;
            }
            case 2: {
                auto [it, added] = map.try_emplace(path);
                ASSERT_EQ(added, !present);
                if (added) {
                    reference[path] = 0;
                    order.push_back(path);
                }
                EXPECT_EQ(it->second.path, path);
                break;
            }
            case 3: {
                std::vector<std::string> batch;
                for (std::uint32_t n = random() % 300, left = random() % 40; left > 0; --left, n = (n + 7) % 300) {
                    if (!reference.count(pathOf(n)) && std::find(batch.begin(), batch.end(), pathOf(n)) == batch.end())
                        batch.push_back(pathOf(n));
                }
                map.reserve(map.size() + batch.size() + random() % 20);
                for (const std::string& added : batch) {
                    AAFObject& object = map.appendUnique(added);
                    EXPECT_EQ(object.path, added);
                    object.classID.bytes[0] = static_cast<std::uint8_t>(mark);
                    reference[added] = mark;
                    order.push_back(added);
                }
                map.indexAppended();
                break;
            }
            default:
                ASSERT_EQ(map.erase(path), present ? 1u : 0u);
                if (present) {
                    reference.erase(path);
                    std::erase(order, path);
                }
            }
        }
        ASSERT_EQ(map.size(), reference.size());
        for (std::uint32_t n = 0; n < 300; ++n) {
            const std::string path = pathOf(n);
            auto found = map.find(path);
            auto expected = reference.find(path);
            ASSERT_EQ(found == map.end(), expected == reference.end()) << path;
            if (expected != reference.end()) {
                EXPECT_EQ(markOf(found->second), expected->second) << path;
            }
        }
        std::vector<std::string> listed;
        for (const auto& [path, object] : std::as_const(map)) {
            EXPECT_EQ(path, object.path);
            listed.push_back(path);
        }
        EXPECT_EQ(listed, order);
    }
}

TEST(ObjectMap, ObjectsStayInPlaceAndCopiesStandAlone) {
    AAFObjectMap map;
    AAFObject& first = map.try_emplace("/").first->second;
    first.childPaths.push_back("/A");
    for (int i = 0; i < 1000; ++i) map.try_emplace("/A" + std::to_string(i));
    EXPECT_EQ(&map.at("/"), &first) << "adding objects moved one";
    EXPECT_THROW(map.at("/missing"), std::out_of_range);
    EXPECT_EQ(map.count("/A999"), 1u);

    AAFObjectMap copy = map;
    copy.at("/").childPaths.clear();
    copy.erase("/A0");
    EXPECT_EQ(map.at("/").childPaths, std::vector<std::string>{"/A"});
    EXPECT_EQ(map.size(), 1001u);
    EXPECT_EQ(copy.size(), 1000u);
    EXPECT_TRUE(map.contains("/A0"));
    EXPECT_FALSE(copy.contains("/A0"));
}

// The map makes its objects in place in blocks it allocates; an object it
// adds holds its path and nothing else, even where the memory held filled
// objects of a map that is gone.
TEST(ObjectMap, AddedObjectsAreEmptyButForTheirPath) {
    const std::vector<std::string> paths = {"/A", "/Header-2/Content-3b03/Mobs-1901{1a}/Slots-4403{0}", "/B",
                                            "/Header-2/Conte", "/Header-2/Conten"};
    for (bool appended : {false, true}) {
        SCOPED_TRACE(appended);
        for (int round = 0; round < 2; ++round) {
            AAFObjectMap map;
            map.reserve(paths.size());
            for (const std::string& path : paths) {
                AAFObject& object = appended ? map.appendUnique(path) : map.try_emplace(path).first->second;
                EXPECT_EQ(object.path, path);
                EXPECT_EQ(object.classID, AAFAuid());
                EXPECT_TRUE(object.properties.empty());
                EXPECT_TRUE(object.streams.empty());
                EXPECT_TRUE(object.childPaths.empty());
                // Filled, so that the next round's blocks may come from this memory.
                object.classID.bytes.fill(0xA5);
                object.streams.emplace("data", std::vector<std::uint8_t>(40, 1));
                const std::string child = path + "/child-with-a-long-name";
                object.childPaths = {child, child, child};
            }
            if (appended) map.indexAppended();
            for (const std::string& path : paths) EXPECT_EQ(map.at(path).path, path);
        }
    }
}

}  // namespace
}  // namespace tovrin::aaf
