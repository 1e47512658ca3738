#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edl/EDLString.hpp"

using tovrin::edl::EDLString;

// Texts on both sides of the in-place limit keep their bytes through every
// copy, move and assignment, and copies never share storage.
TEST(EDLString, KeepsTextsInPlaceAndOnTheHeap) {
    const std::string texts[] = {"", "001", std::string(15, 'a'), std::string(16, 'b'),
                                 std::string("a\0b", 3) + std::string(40, 'c')};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        EDLString s(text);
        EXPECT_EQ(s.view(), text);
        EXPECT_EQ(s.size(), text.size());

        EDLString copy(s);
        EXPECT_EQ(copy, s);
        if (!text.empty()) {
            EXPECT_NE(copy.data(), s.data());
        }

        EDLString moved(std::move(copy));
        EXPECT_EQ(moved, text);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from string is empty

        EDLString assigned("x");
        assigned = s;
        EXPECT_EQ(assigned, text);
        const EDLString& alias = assigned;
        assigned = alias;  // assigning a string to itself keeps the text
        EXPECT_EQ(assigned, text);
        assigned = std::string(20, 'z');
        EXPECT_EQ(assigned, std::string(20, 'z'));
        assigned = std::move(moved);
        EXPECT_EQ(assigned, text);
    }
    EXPECT_LT(EDLString("a"), EDLString("b"));
    EXPECT_EQ(sizeof(EDLString), 16u);
}

// A borrowed text views its bytes and never frees them; a copy owns its own,
// so it outlives the storage, and a move keeps the view.
TEST(EDLString, BorrowedTextsAreViewedAndCopiedOut) {
    for (const std::size_t size : {std::size_t{3}, std::size_t{15}, std::size_t{16}, std::size_t{300}}) {
        SCOPED_TRACE(size);
        auto storage = std::make_unique<std::string>(size, 'q');
        EDLString borrowed = EDLString::borrowed(*storage);
        EXPECT_EQ(borrowed, *storage);
        // Only a text too long to be held in place is viewed where it lies.
        EXPECT_EQ(borrowed.data() == storage->data(), size > EDLString::inlineCapacity);
        const EDLString copy(borrowed);
        EDLString assigned("x");
        assigned = borrowed;
        const EDLString moved(std::move(borrowed));
        EXPECT_EQ(moved.data() == storage->data(), size > EDLString::inlineCapacity);
        const std::string expected = *storage;
        storage.reset();  // under ASan, a copy still viewing it would fail here
        EXPECT_EQ(copy, expected);
        EXPECT_EQ(assigned, expected);
    }
}

// Short texts of every length are held in place byte for byte, through
// every way of making them.
TEST(EDLString, ShortTextsOfEveryLengthKeepTheirBytes) {
    const std::string source = "0123456789abcdefXYZ";
    for (std::size_t size = 0; size <= EDLString::inlineCapacity + 1; ++size) {
        const std::string text = source.substr(0, size);
        EXPECT_EQ(EDLString(text), text);
        EXPECT_EQ(EDLString::borrowed(text), text);
        EDLString assigned("previous text, long enough for the heap");
        assigned = std::string_view(text);
        EXPECT_EQ(assigned, text);
    }
}

// A view is assigned in place into a string owning no heap bytes, and
// through a copy made aside otherwise: into every form a string takes
// (empty, in place, owned, borrowed) a text of each length gives that text,
// and so does a view of the string's own bytes (whole, a prefix, a suffix).
TEST(EDLString, ViewsAssignedIntoEveryFormGiveTheirText) {
    const std::string borrowedBytes(40, 'b');
    const auto forms = [&] {
        std::vector<EDLString> strings;
        strings.emplace_back();
        strings.emplace_back("in place");
        strings.emplace_back("fifteen, inline");
        strings.emplace_back(std::string(30, 'o'));
        strings.push_back(EDLString::borrowed(borrowedBytes));
        return strings;
    };
    const std::string source = "0123456789abcdefghijXYZ";
    for (std::size_t size = 0; size <= source.size(); ++size) {
        for (EDLString& target : forms()) {
            target = std::string_view(source).substr(0, size);
            EXPECT_EQ(target, source.substr(0, size));
        }
    }
    // Borrowed in place into every form: what the string owned is freed, a
    // long text is viewed where it lies.
    for (std::size_t size = 0; size <= source.size(); ++size) {
        for (EDLString& target : forms()) {
            const std::string_view text = std::string_view(source).substr(0, size);
            target.assignBorrowed(text);
            EXPECT_EQ(target, text);
            EXPECT_EQ(target.data() == text.data(), size > EDLString::inlineCapacity);
        }
    }
    for (EDLString& target : forms()) {
        const std::string before = target.str();
        for (std::size_t from = 0; from <= before.size(); ++from) {
            for (const bool prefix : {false, true}) {
                EDLString copy = target;  // owns its bytes in every form
                const std::string_view own = copy.view();
                const std::string expected = prefix ? before.substr(0, before.size() - from) : before.substr(from);
                copy = prefix ? own.substr(0, own.size() - from) : own.substr(from);
                EXPECT_EQ(copy, expected) << before << " " << from << " " << prefix;
            }
        }
        EDLString borrowed = EDLString::borrowed(borrowedBytes);
        borrowed = borrowed.view().substr(30);
        EXPECT_EQ(borrowed, std::string(10, 'b'));
    }
}

// A text assigned from readable memory gives that text whatever follows it
// there (fewer bytes than a block, so the copy is sized to the text, or
// more) and whatever form the string had; the memory ends exactly where it
// is said to, so a read past it fails under ASan.
TEST(EDLString, TextsAssignedWithinReadableMemoryGiveTheirText) {
    const std::string source = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
    const std::string borrowedBytes(40, 'b');
    for (std::size_t size = 0; size <= EDLString::inlineCapacity + 2; ++size) {
        for (const std::size_t after : {0, 1, 8, 15, 16, 20}) {
            const std::vector<char> readable(source.begin(),
                                             source.begin() + static_cast<std::ptrdiff_t>(size + after));
            const std::string_view text(readable.data(), size);
            std::vector<EDLString> targets;
            targets.emplace_back();
            targets.emplace_back("in place");
            targets.emplace_back(std::string(30, 'o'));
            targets.push_back(EDLString::borrowed(borrowedBytes));
            for (EDLString& target : targets) {
                target.assignWithin(text, readable.data() + readable.size());
                EXPECT_EQ(target, source.substr(0, size)) << size << " " << after;
                EXPECT_EQ(EDLString(target), target);
            }
        }
    }
}

// A string made forOverwrite lies on whatever bytes were there before,
// including ones that read as a heap text; its first write must not look at
// them: a block, or startEmpty and then any text (a long one is allocated).
TEST(EDLString, StringsMadeForOverwriteTakeTheirFirstWriteWhateverLayThere) {
    const std::string source = std::string(15, 'a') + std::string(30, 'z');
    for (const unsigned char leftover : {0x00, 0x0f, 0x80, 0x81, 0xff}) {
        for (const std::size_t size : {0, 3, 15, 16, 40}) {
            SCOPED_TRACE(testing::Message() << int{leftover} << " " << size);
            const std::string_view text(source.data(), size);
            alignas(EDLString) unsigned char room[sizeof(EDLString)];
            std::memset(room, leftover, sizeof room);
            EDLString* string = ::new (room) EDLString(EDLString::forOverwrite);
            if (size <= EDLString::inlineCapacity) {
                string->assignBlock(text);
            } else {
                string->startEmpty();
                string->assignWithin(text, source.data() + source.size());
            }
            EXPECT_EQ(*string, text);
            EXPECT_EQ(EDLString(*string), text);
            string->~EDLString();
        }
    }
}
