#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edl/EDLStorage.hpp"

using tovrin::edl::EDLArena;
using tovrin::edl::EDLStorage;

// Blocks of every size and alignment, across many slabs and beside blocks
// too large to share one, are aligned as asked and never overlap: each is
// filled with its own byte and read back after all were handed out.
TEST(EDLStorage, ArenaBlocksAreAlignedAndApart) {
    struct Request {
        std::size_t bytes;
        std::size_t alignment;
    };
    const std::vector<Request> kinds = {{0, 1},
                                        {1, 1},
                                        {3, 2},
                                        {24, 8},
                                        {40, 8},
                                        {7, 16},
                                        {8000, 8},
                                        {8300, 16},
                                        {70000, 8},
                                        {200000, 1},
                                        {65000, 1},
                                        {65472, 8},
                                        {1, alignof(std::max_align_t)}};
    EDLArena arena;
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (int round = 0; round < 60; ++round) {
        for (const Request& request : kinds) {
            auto* block = static_cast<unsigned char*>(arena.allocate(request.bytes, request.alignment));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % request.alignment, 0u) << request.bytes;
            std::memset(block, static_cast<int>(blocks.size() % 251), request.bytes);
            blocks.emplace_back(block, request.bytes);
        }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t k = 0; k < blocks[i].second; ++k)
            ASSERT_EQ(blocks[i].first[k], static_cast<unsigned char>(i % 251)) << "block " << i;
}

// Kept texts are copies that live as long as the storage and move with it.
TEST(EDLStorage, KeptTextsMoveWithTheStorage) {
    EDLStorage storage;
    std::string line(100, 'x');
    const std::string_view kept = storage.keep(line);
    line.assign(100, 'y');
    EXPECT_TRUE(storage.keep("").empty());
    EDLStorage moved(std::move(storage));
    EDLStorage target;
    target = std::move(moved);
    EXPECT_EQ(kept, std::string(100, 'x'));
}

// Kept texts are taken from the open slab inline and from new slabs or
// blocks of their own past it, between blocks of other alignments: each
// keeps its bytes while the storage lives.
TEST(EDLStorage, KeptTextsOfEverySizeKeepTheirBytes) {
    EDLStorage storage;
    std::vector<std::pair<std::string_view, std::string>> kept;
    // Short texts are copied in overlapping pieces: every size around the
    // pieces' and bytes that differ by place show a piece put wrong.
    const std::size_t sizes[] = {1, 2, 4, 7, 8, 15, 16, 17, 31, 32, 33, 100, 8183, 8184, 8185, 20'000, 65'000, 3};
    for (int round = 0; round < 40; ++round) {
        for (const std::size_t size : sizes) {
            std::string text(size, ' ');
            for (std::size_t k = 0; k < size; ++k) text[k] = static_cast<char>('a' + (kept.size() + k) % 26);
            kept.emplace_back(storage.keep(text), text);
            std::memset(storage.resource()->allocate(24, 8), 0xEE, 24);
        }
    }
    for (const auto& [view, text] : kept) ASSERT_EQ(view, text);
}
