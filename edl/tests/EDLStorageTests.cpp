#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edl/EDLStorage.hpp"

using tovrin::edl::EDLArena;
using tovrin::edl::EDLArenaAllocator;
using tovrin::edl::EDLStorage;

namespace {

struct Request {
    std::size_t bytes;
    std::size_t alignment;
};
using Blocks = std::vector<std::pair<unsigned char*, std::size_t>>;

// Checks that `taken` is aligned as asked, then fills it with a byte of its
// own and records it.
void fill(Blocks& blocks, void* taken, const Request& request) {
    auto* block = static_cast<unsigned char*>(taken);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % request.alignment, 0u) << request.bytes;
    std::memset(block, static_cast<int>(blocks.size() % 251), request.bytes);
    blocks.emplace_back(block, request.bytes);
}

// Every block still holds its own byte: none overlapped another.
void expectIntact(const Blocks& blocks) {
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t k = 0; k < blocks[i].second; ++k)
            ASSERT_EQ(blocks[i].first[k], static_cast<unsigned char>(i % 251)) << "block " << i;
}

}  // namespace

// Blocks of every size and alignment, across many slabs and beside blocks
// too large to share one, are aligned as asked and never overlap: each is
// filled with its own byte and read back after all were handed out.
TEST(EDLStorage, ArenaBlocksAreAlignedAndApart) {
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
    Blocks blocks;
    for (int round = 0; round < 60; ++round) {
        for (const Request& request : kinds) {
            ASSERT_NO_FATAL_FAILURE(fill(blocks, arena.allocate(request.bytes, request.alignment), request));
        }
    }
    expectIntact(blocks);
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

// Blocks taken inline between unaligned kept texts, past a slab's end and
// above the largest shared size, are aligned as asked and never overlap the
// texts or each other.
TEST(EDLStorage, TakenBlocksAreAlignedBetweenKeptTexts) {
    const std::vector<Request> kinds = {
        {0, 1}, {1, 1}, {48, 8}, {16, 16}, {EDLArena::largestShared, 8}, {EDLArena::largestShared + 1, 8}};
    EDLStorage storage;
    Blocks blocks;
    std::vector<std::pair<std::string_view, std::string>> kept;
    for (int round = 0; round < 40; ++round) {
        for (const Request& request : kinds) {
            const std::string text(1 + round % 29, static_cast<char>('a' + round % 26));
            kept.emplace_back(storage.keep(text), text);
            ASSERT_NO_FATAL_FAILURE(fill(blocks, storage.arena().take(request.bytes, request.alignment), request));
        }
    }
    expectIntact(blocks);
    for (const auto& [view, text] : kept) ASSERT_EQ(view, text);
}

// A list in an arena grows there; a copy of it owns heap memory and outlives
// the arena; a moved list keeps the arena, and assigning keeps the target's
// own memory, as polymorphic allocators do.
TEST(EDLStorage, ArenaListsCopyToTheHeapAndMoveWithTheirArena) {
    using List = std::vector<std::string, EDLArenaAllocator<std::string>>;
    List copy;
    List assigned;
    std::vector<std::string> expected;
    {
        EDLStorage storage;
        EDLArena* const arena = &storage.arena();
        List list{EDLArenaAllocator<std::string>(arena)};
        for (int i = 0; i < 5000; ++i) {
            list.push_back(std::string(20 + i % 40, static_cast<char>('a' + i % 26)));
            expected.push_back(list.back());
        }
        EXPECT_EQ(list.get_allocator().arena(), arena);
        List moved(std::move(list));
        EXPECT_EQ(moved.get_allocator().arena(), arena);
        copy = List(moved);
        EXPECT_EQ(List(moved).get_allocator().arena(), nullptr);
        assigned = moved;
        EXPECT_EQ(assigned.get_allocator().arena(), nullptr);
        List other{EDLArenaAllocator<std::string>(arena)};
        other = std::move(copy);
        EXPECT_EQ(other.get_allocator().arena(), arena);
        copy = other;
        EXPECT_FALSE(EDLArenaAllocator<int>(arena) == EDLArenaAllocator<int>());
    }
    EXPECT_EQ(copy.get_allocator().arena(), nullptr);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), expected.begin(), expected.end()));
    EXPECT_TRUE(std::equal(assigned.begin(), assigned.end(), expected.begin(), expected.end()));
}
