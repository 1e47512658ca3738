#include <gtest/gtest.h>

#include "avb/AVBError.hpp"
#include "avb/AVBUndoStack.hpp"

namespace tovrin::avb {
namespace {

AVBPropertyPatch patch(std::uint32_t index) {
    return AVBPropertyPatch{index, "name", AVBValue::string("a"), AVBValue::string("b")};
}

void commitOne(AVBUndoStack& stack, std::uint32_t index) {
    stack.begin("step " + std::to_string(index));
    stack.record(patch(index));
    stack.commit();
}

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
    EXPECT_THROW(stack.takeActive(), AVBError);
    stack.begin("first");
    stack.record(patch(1));
    try {
        stack.begin("second");
        ADD_FAILURE();
    } catch (const AVBError& error) {
        EXPECT_EQ(error, AVBError::transactionAlreadyActive());
    }
    ASSERT_TRUE(stack.hasActive());
    EXPECT_EQ(stack.active()->name, "first");
    EXPECT_EQ(stack.active()->patches.size(), 1u);
    const AVBTransaction taken = stack.takeActive();
    EXPECT_EQ(taken.patches, std::vector<AVBPropertyPatch>{patch(1)});
    EXPECT_FALSE(stack.canUndo());
}

TEST(AVBUndoStackTest, RecordOrCommitAndStepOrder) {
    AVBUndoStack stack;
    stack.recordOrCommit(patch(4));
    ASSERT_EQ(stack.undoStack().size(), 1u);
    EXPECT_EQ(stack.undoStack()[0].name, "");

    stack.begin("mixed");
    stack.record(patch(1));
    stack.record(AVBChunkSnapshot{2, {}, {}});
    stack.recordOrCommit(patch(3));
    const AVBTransaction t = stack.commit();
    using K = AVBTransaction::StepKind;
    EXPECT_EQ(t.order, (std::vector<K>{K::patch, K::removal, K::patch}));
    EXPECT_EQ(t.patches.size(), 2u);
    EXPECT_EQ(t.removedChunks.size(), 1u);
    EXPECT_EQ(AVBPropertyPatch({1, "k", std::nullopt, AVBValue::int_(1)}),
              AVBPropertyPatch({1, "k", std::nullopt, AVBValue::int_(1)}));
    EXPECT_FALSE(AVBPropertyPatch({1, "k", std::nullopt, AVBValue::int_(1)}) ==
                 AVBPropertyPatch({1, "k", AVBValue::int_(0), AVBValue::int_(1)}));
}

}  // namespace
}  // namespace tovrin::avb
