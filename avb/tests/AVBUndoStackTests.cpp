/*
 * Checks the undo history as a state machine: begin opens a transaction, record fills it, and
 * commit or cancel closes it. A committed step moves between the undo and redo stacks as it is
 * popped, and both keep their newest entry at the back. The tests also cover the size cap, the
 * errors for calls out of order, and the serial that identifies the step on top of the undo stack.
 */
#include <gtest/gtest.h>

#include <set>

#include "avb/AVBError.hpp"
#include "avb/AVBUndoStack.hpp"

namespace tovrin::avb {
namespace {

AVBPropertyPatch patch(std::uint32_t index) {
    return AVBPropertyPatch{index, "name", AVBValue::string("a"), AVBValue::string("b")};
}

// Runs one whole begin, record, commit cycle. The step is named after its index, so later checks
// can tell which steps survived.
void commitOne(AVBUndoStack& stack, std::uint32_t index) {
    stack.begin("step " + std::to_string(index));
    stack.record(patch(index));
    stack.commit();
}

// The undone step gives redo something to lose. A commit without patches still returns its
// transaction, but it neither enters the undo stack nor clears redo.
TEST(AVBUndoStackTest, EmptyCommitKeepsNothingAndLeavesRedo) {
    AVBUndoStack stack;
    commitOne(stack, 1);
    ASSERT_TRUE(stack.popUndo());
    stack.begin("empty");
    const AVBTransaction empty = stack.commit();
    EXPECT_EQ(empty.name, "empty");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(stack.canUndo());
    EXPECT_TRUE(stack.canRedo());
}

// The 101st commit pushes out the oldest entry, "step 1". Undoing the remaining hundred moves
// "step 2" last, so it ends at the back of redo and is the first to be redone.
TEST(AVBUndoStackTest, HistoriesAreCappedAtOneHundred) {
    AVBUndoStack stack;
    for (std::uint32_t i = 1; i <= 101; ++i) commitOne(stack, i);
    ASSERT_EQ(stack.undoStack().size(), 100u);
    EXPECT_EQ(stack.undoStack().front().name, "step 2");
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(stack.popUndo());
    EXPECT_FALSE(stack.popUndo());
    EXPECT_EQ(stack.redoStack().size(), 100u);
    EXPECT_EQ(stack.redoStack().back().name, "step 2");
    ASSERT_TRUE(stack.popRedo());
    EXPECT_EQ(stack.undoStack().back().name, "step 2");
}

TEST(AVBUndoStackTest, NewCommitClearsRedo) {
    AVBUndoStack stack;
    commitOne(stack, 1);
    commitOne(stack, 2);
    ASSERT_TRUE(stack.popUndo());
    commitOne(stack, 3);
    EXPECT_FALSE(stack.canRedo());
    EXPECT_FALSE(stack.popRedo());
}

TEST(AVBUndoStackTest, TransactionStateErrors) {
    AVBUndoStack stack;
    EXPECT_THROW(stack.record(patch(1)), AVBError);
    EXPECT_THROW(stack.commit(), AVBError);
    EXPECT_THROW(stack.cancel(), AVBError);
    stack.begin("first");
    stack.record(patch(1));
    // A try block is used because the exact error is compared, not just its type. The refused
    // begin must leave the first transaction and its patch in place.
    try {
        stack.begin("second");
        ADD_FAILURE();
    } catch (const AVBError& error) {
        EXPECT_EQ(error, AVBError::transactionAlreadyActive());
    }
    ASSERT_TRUE(stack.hasActive());
    EXPECT_EQ(stack.active()->name, "first");
    EXPECT_EQ(stack.active()->patches.size(), 1u);
    // Cancel hands the recorded patches to the caller and adds nothing to the undo history.
    const AVBTransaction taken = stack.cancel();
    EXPECT_EQ(taken.patches, std::vector<AVBPropertyPatch>{patch(1)});
    EXPECT_FALSE(stack.canUndo());
}

TEST(AVBUndoStackTest, RecordOrCommitAndStepOrder) {
    AVBUndoStack stack;
    // With no transaction open, the patch becomes a step of its own with an empty name; inside
    // one, as further down, it just joins the open step.
    stack.recordOrCommit(patch(4));
    ASSERT_EQ(stack.undoStack().size(), 1u);
    EXPECT_EQ(stack.undoStack()[0].name, "");

    stack.begin("mixed");
    stack.record(patch(1));
    stack.record(AVBChunkSnapshot{2, {}, {}, {}});
    stack.recordOrCommit(patch(3));
    const AVBTransaction t = stack.commit();
    using K = AVBTransaction::StepKind;
    // Patches and removals sit in separate lists, so order is what keeps their sequence: patch 1,
    // removal 2, patch 3.
    EXPECT_EQ(t.order, (std::vector<K>{K::patch, K::removal, K::patch}));
    EXPECT_EQ(t.patches.size(), 2u);
    EXPECT_EQ(t.removedChunks.size(), 1u);
    EXPECT_EQ(AVBPropertyPatch({1, "k", std::nullopt, AVBValue::int_(1)}),
              AVBPropertyPatch({1, "k", std::nullopt, AVBValue::int_(1)}));
    // A missing value is not the same as a stored 0.
    EXPECT_FALSE(AVBPropertyPatch({1, "k", std::nullopt, AVBValue::int_(1)}) ==
                 AVBPropertyPatch({1, "k", AVBValue::int_(0), AVBValue::int_(1)}));
}

}  // namespace
}  // namespace tovrin::avb

namespace tovrin::avb {
namespace {

TEST(AVBUndoStackTest, SerialsAreNeverReusedAndTravelWithTheirStep) {
    AVBUndoStack stack;
    // Zero means the undo stack is empty, so no step may have it as its serial.
    EXPECT_EQ(stack.headSerial(), 0u);
    commitOne(stack, 1);
    commitOne(stack, 2);
    const std::uint64_t first = stack.headSerial();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(stack.popUndo());
    const std::uint64_t below = stack.headSerial();
    EXPECT_NE(below, first);
    EXPECT_NE(below, 0u);
    // Redo brings the step back with its own serial.
    ASSERT_TRUE(stack.popRedo());
    EXPECT_EQ(stack.headSerial(), first);

    // An empty commit gives no serial; a new step after an undo gets a fresh one.
    stack.begin("empty");
    stack.commit();
    EXPECT_EQ(stack.headSerial(), first);
    ASSERT_TRUE(stack.popUndo());
    commitOne(stack, 3);
    // The new step replaced the undone one at the same depth, yet must not take over its serial.
    EXPECT_NE(stack.headSerial(), first);
    EXPECT_NE(stack.headSerial(), below);
    ASSERT_TRUE(stack.popUndo());
    ASSERT_TRUE(stack.popUndo());
    EXPECT_EQ(stack.headSerial(), 0u);

    // Past the history limit and after clearing, serials still never repeat.
    std::set<std::uint64_t> seen = {first, below};
    stack.clear();
    // Going five past the limit matters because a serial taken from the stack's size would start
    // to repeat once old steps drop out.
    for (std::uint32_t i = 0; i < AVBUndoStack::historyLimit + 5; ++i) {
        commitOne(stack, i);
        EXPECT_TRUE(seen.insert(stack.headSerial()).second) << i;
    }
}

}  // namespace
}  // namespace tovrin::avb
