/*
 * Drives the undo stack through begin, record and commit or cancel, then through popUndo and
 * popRedo, and checks the two histories and the open transaction along the way. Patches are built
 * from a number, so a test can make an equal one again and compare by value. Both histories are
 * read with the newest entry at the back, which is the end that popping takes from.
 */
#include <gtest/gtest.h>

#include <string>

#include "aaf/AAFError.hpp"
#include "aaf/AAFUndoStack.hpp"
#include "aaf/tests/AAFTestPrinters.hpp"

namespace tovrin::aaf {
namespace {

// Equal numbers give equal patches, which the comparisons below rely on. The old side is absent,
// as when a property is added. The stored byte keeps just the low eight bits of n, but path and
// value carry the whole number.
AAFPropertyPatch patch(int n) {
    AAFProperty after(0x4402, AAFStoredForm::data, {static_cast<std::uint8_t>(n)}, AAFValue::int32(n));
    return AAFPropertyPatch("/obj" + std::to_string(n), 0x4402, std::nullopt, after);
}

// The one recorded patch matters, because a commit without patches is not pushed. No transaction
// may be open on entry, or begin throws.
void commitOne(AAFUndoStack& stack, int n) {
    stack.begin("t" + std::to_string(n));
    stack.record(patch(n));
    stack.commit();
}

// ADD_FAILURE does not throw, so a call that returns normally is reported and the test goes on. An
// exception of another type passes through to the test framework.
template <typename Call>
void expectError(Call call, const AAFError& expected) {
    try {
        call();
        ADD_FAILURE() << "expected " << expected.what();
    } catch (const AAFError& error) {
        EXPECT_EQ(error, expected);
    }
}

TEST(AAFUndoStack, MisuseOfTheActiveSlotThrowsAndChangesNothing) {
    AAFUndoStack stack;
    expectError([&] { stack.record(patch(1)); }, AAFError::noActiveTransaction());
    expectError([&] { stack.commit(); }, AAFError::noActiveTransaction());
    expectError([&] { stack.cancel(); }, AAFError::noActiveTransaction());
    EXPECT_FALSE(stack.active());

    // The refused begin must leave the first transaction in place with its name and its patch.
    stack.begin("first");
    stack.record(patch(1));
    expectError([&] { stack.begin("second"); }, AAFError::transactionAlreadyActive());
    ASSERT_TRUE(stack.active());
    EXPECT_EQ(stack.active()->name, "first");
    EXPECT_EQ(stack.active()->patches, std::vector{patch(1)});
}

TEST(AAFUndoStack, CommitPushesClearsRedoAndEmptyCommitKeepsBoth) {
    AAFUndoStack stack;
    commitOne(stack, 1);
    commitOne(stack, 2);
    // The undo leaves t1 on one side and t2 on the other, so a change to either history would show
    // in the sizes below.
    ASSERT_TRUE(stack.popUndo());
    ASSERT_EQ(stack.redoStack().size(), 1u);

    // Empty commit: returned, nothing pushed, redo kept.
    stack.begin("empty");
    AAFTransaction empty = stack.commit();
    EXPECT_EQ(empty.name, "empty");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(stack.undoStack().size(), 1u);
    EXPECT_EQ(stack.redoStack().size(), 1u);

    // A commit with a patch after an undo empties the redo history.
    stack.begin("edit");
    stack.record(patch(3));
    AAFTransaction committed = stack.commit();
    EXPECT_EQ(committed.patches.size(), 1u);
    EXPECT_FALSE(stack.active());
    // The two entries are t1 and the edit; t2 was waiting for redo and can't come back.
    EXPECT_EQ(stack.undoStack().size(), 2u);
    EXPECT_EQ(stack.undoStack().back(), committed);
    EXPECT_TRUE(stack.redoStack().empty());
}

TEST(AAFUndoStack, HistoriesKeepTheNewestHundred) {
    AAFUndoStack stack;
    // One commit more than the limit of 100, so the oldest entry drops off the front.
    for (int i = 1; i <= 101; ++i) commitOne(stack, i);
    ASSERT_EQ(stack.undoStack().size(), 100u);
    EXPECT_EQ(stack.undoStack().front().name, "t2");  // t1 is gone
    EXPECT_EQ(stack.undoStack().back().name, "t101");

    for (int i = 0; i < 100; ++i) ASSERT_TRUE(stack.popUndo());
    EXPECT_TRUE(stack.undoStack().empty());
    ASSERT_EQ(stack.redoStack().size(), 100u);
    // Undo takes t101 first and t2 last, so t2 ends at the back of the redo history as the next to
    // be redone.
    EXPECT_EQ(stack.redoStack().back().name, "t2");
    EXPECT_FALSE(stack.popUndo());

    // Redo moves them all back, newest last again.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(stack.popRedo());
    EXPECT_EQ(stack.undoStack().size(), 100u);
    EXPECT_EQ(stack.undoStack().back().name, "t101");
    EXPECT_FALSE(stack.popRedo());
}

TEST(AAFUndoStack, UndoThenRedoRestoresBothHistories) {
    AAFUndoStack stack;
    commitOne(stack, 1);
    commitOne(stack, 2);
    commitOne(stack, 3);
    // Leaves t3 in the redo history, so the comparison below covers a history that isn't empty on
    // either side.
    stack.popUndo();
    // Plain auto makes copies; references would follow the pops below and compare the histories
    // with themselves.
    const auto undoBefore = stack.undoStack();
    const auto redoBefore = stack.redoStack();

    auto undone = stack.popUndo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->name, "t2");
    auto redone = stack.popRedo();
    ASSERT_TRUE(redone);
    EXPECT_EQ(*redone, *undone);
    EXPECT_EQ(stack.undoStack(), undoBefore);
    EXPECT_EQ(stack.redoStack(), redoBefore);

    // Popping works while a transaction is open and leaves it alone.
    stack.begin("open");
    EXPECT_TRUE(stack.popUndo());
    EXPECT_EQ(stack.active()->name, "open");
}

TEST(AAFUndoStack, CancelReturnsTheOpenTransactionAndClearEmptiesAll) {
    AAFUndoStack stack;
    commitOne(stack, 1);
    stack.begin("cancelled");
    stack.record(patch(2));
    stack.record(patch(3));
    AAFTransaction cancelled = stack.cancel();
    EXPECT_EQ(cancelled.name, "cancelled");
    EXPECT_EQ(cancelled.patches, (std::vector{patch(2), patch(3)}));
    EXPECT_FALSE(stack.active());
    EXPECT_EQ(stack.undoStack().size(), 1u);
    EXPECT_TRUE(stack.redoStack().empty());

    // Moves t1 to the redo side, and begin then fills the open slot, so clear has both to empty.
    stack.popUndo();
    stack.begin("open");
    stack.clear();
    EXPECT_TRUE(stack.undoStack().empty());
    EXPECT_TRUE(stack.redoStack().empty());
    EXPECT_FALSE(stack.active());
}

TEST(AAFPropertyPatch, EqualityTreatsAbsentAndPresentApart) {
    AAFPropertyPatch a = patch(1);
    AAFPropertyPatch b = patch(1);
    EXPECT_EQ(a, b);
    // The patches now differ in the old side alone, absent in one and present in the other.
    b.oldProperty = b.newProperty;
    EXPECT_NE(a, b);
    AAFPropertyPatch removed("/obj1", 0x4402, std::nullopt, std::nullopt);
    EXPECT_EQ(removed, AAFPropertyPatch("/obj1", 0x4402, std::nullopt, std::nullopt));
    EXPECT_NE(removed, a);
}

}  // namespace
}  // namespace tovrin::aaf
