// Decoded maps keep their values in slabs shared by many maps. A map may
// outlive the document and the arena that made it, move to another thread and
// be copied and released there while other threads release its neighbours:
// each slab must then be freed exactly once, after its last block
// (AddressSanitizer sees a use after free or a leak; ThreadSanitizer a race).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "avb/AVBPropertyMap.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin::avb {
namespace {

// Enough maps to fill several slabs, each with texts and nested rows that
// hold shared blocks of their own.
std::vector<AVBPropertyMap> keyedInArena(int count) {
    std::vector<AVBPropertyMap> maps;
    AVBValueArena arena;
    for (int i = 0; i < count; ++i) {
        AVBFields row;
        row.set("index", AVBValue::int_(i));
        AVBFields fields;
        fields.set("name", AVBValue::string("object " + std::to_string(i) + " with a name past the small size"));
        fields.set("index", AVBValue::int_(i));
        fields.set("rows", AVBValue::list({row.take()}));
        fields.set("refs", AVBValue::refs({1, 2, static_cast<std::uint32_t>(i)}));
        maps.push_back(fields.take());
    }
    return maps;
}

bool holds(const AVBPropertyMap& map, int i) {
    const AVBValue* index = map.find("index");
    const AVBValue* name = map.find("name");
    return index && index->asInt() == i && name &&
           name->stringValue() == "object " + std::to_string(i) + " with a name past the small size";
}

TEST(DecodedValueLifetime, MapsOutliveTheirArenaAcrossThreads) {
    auto maps = keyedInArena(20000);
    // Each thread takes every fourth map: it copies it, checks both, changes
    // the copy and releases the original, so neighbours in one slab are
    // released on different threads.
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&maps, &wrong, t] {
            for (std::size_t i = static_cast<std::size_t>(t); i < maps.size(); i += 4) {
                AVBPropertyMap copy = maps[i];
                if (!holds(copy, static_cast<int>(i)) || !(copy == maps[i])) ++wrong[static_cast<std::size_t>(t)];
                copy.set("extra", AVBValue::bool_(true));
                maps[i] = AVBPropertyMap();
                if (!holds(copy, static_cast<int>(i))) ++wrong[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(DecodedValueLifetime, DocumentReleasedOnAnotherThreadWhileItsMapsLiveOn) {
    std::shared_ptr<const Kelmar> doc = Kelmar::newBin(AVBByteOrder::little);
    std::vector<AVBPropertyMap> kept;
    for (const auto& chunk : doc->chunks()) kept.push_back(chunk.properties);
    // The readers hold the document; the last of them to finish frees it.
    std::vector<std::thread> readers;
    std::vector<int> wrong(3, 0);
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([held = doc, &kept, &wrong, t]() mutable {
            for (std::size_t k = 0; k < kept.size(); ++k)
                if (!(AVBPropertyMap(held->chunks()[k].properties) == kept[k])) ++wrong[static_cast<std::size_t>(t)];
            held.reset();
        });
    }
    doc.reset();
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong, std::vector<int>(3, 0));
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const AVBPropertyMap& map) { return map.size() > 3; }));
}

}  // namespace
}  // namespace tovrin::avb
