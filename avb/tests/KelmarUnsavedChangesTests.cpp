/*
 * Checks when a bin reports unsaved changes, by driving a real file in a temporary folder through
 * edits, undo, redo, saves and rollbacks. A table lists the steps, run() carries out one step, and
 * the mark is compared after each, so a wrong mark in the middle of a sequence is caught too. A
 * second test covers a new bin whose undo history overflows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "avb/Kelmar.hpp"
#include "avb/tests/KelmarTestAccess.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::avb {
namespace {

// Steps a user takes on a bin, each followed by the mark it must leave.
enum class Step { edit, editAgain, editEqual, undo, redo, save, failedSave, rollback, undoNothing };

struct Row {
    const char* name;
    std::vector<std::pair<Step, bool>> steps;  // step, then whether changes are unsaved
};

// Saves a one-object bin and loads it again, so the returned document comes from the file at path
// and its content matches what is stored there.
std::unique_ptr<Kelmar> savedBin(const std::filesystem::path& path) {
    AVBHeader header;
    header.numObjects = 1;
    header.rootIndex = 1;
    AVBPropertyMap map;
    map.set("name", AVBValue::string("first"));
    std::vector<AVBChunk> chunks = {test::decoded(1, "SEQU", map)};
    chunks[0].isDirty = true;
    KelmarTestAccess::make(header, std::move(chunks))->save(path);
    return Kelmar::load(path);
}

// The steps address chunk 1, the sole object that savedBin() makes.
void run(Kelmar& bin, Step step, const std::filesystem::path& path) {
    switch (step) {
        case Step::edit:
            bin.setProperty(1, "name", AVBValue::string("second"));
            break;
        case Step::editAgain:
            bin.setProperty(1, "name", AVBValue::string("third"));
            break;
        case Step::editEqual:
            // Sets the value the property already has, whatever earlier steps made it, so nothing
            // changes.
            bin.setProperty(1, "name", *bin.chunk(1).properties.find("name"));
            break;
        case Step::undo:
            bin.undo();
            break;
        case Step::redo:
            bin.redo();
            break;
        case Step::save:
            bin.save(path);
            break;
        case Step::failedSave:
            // The parent folder does not exist, so the save has to throw, and the earlier mark
            // must survive it.
            EXPECT_ANY_THROW(bin.save(path.parent_path() / "missing folder" / "bin.avb"));
            break;
        case Step::rollback:
            bin.beginTransaction("t");
            bin.setProperty(1, "name", AVBValue::string("rolled back"));
            bin.rollbackTransaction();
            break;
        case Step::undoNothing:
            EXPECT_FALSE(bin.undo());
            break;
    }
}

TEST(KelmarUnsavedChangesTest, TheMarkFollowsTheSavedStep) {
    using S = Step;
    // In the row that edits after undoing past the save, the file holds "second". The new edit
    // replaces the redo step that led there, so undoing it gives "first", which is still unsaved
    // until the next save.
    const std::vector<Row> rows = {
        {"edit", {{S::edit, true}}},
        {"edit then undo", {{S::edit, true}, {S::undo, false}}},
        {"undo then redo", {{S::edit, true}, {S::undo, false}, {S::redo, true}}},
        {"save", {{S::edit, true}, {S::save, false}}},
        {"failed save", {{S::edit, true}, {S::failedSave, true}}},
        {"undo past the saved step, then undo back to it",
         {{S::edit, true}, {S::save, false}, {S::undo, true}, {S::redo, false}}},
        {"undo past the saved step then edit",
         {{S::edit, true}, {S::save, false}, {S::undo, true}, {S::editAgain, true}, {S::undo, true}, {S::save, false}}},
        {"equal value", {{S::editEqual, false}}},
        {"equal value after an edit", {{S::edit, true}, {S::save, false}, {S::editEqual, false}}},
        {"rollback on a saved state", {{S::rollback, false}}},
        {"rollback on unsaved changes", {{S::edit, true}, {S::rollback, true}}},
        {"nothing to undo", {{S::undoNothing, false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder and bin for each row keep one row's saves out of the next.
        testing::TempDir dir;
        const auto path = dir / "bin.avb";
        auto bin = savedBin(path);
        EXPECT_FALSE(bin->hasUnsavedChanges()) << "opened";
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            run(*bin, row.steps[i].first, path);
            EXPECT_EQ(bin->hasUnsavedChanges(), row.steps[i].second) << "after step " << i;
        }
    }
}

TEST(KelmarUnsavedChangesTest, NewBinStartsCleanAndStepsDroppedPastTheLimitStayUnsaved) {
    auto bin = Kelmar::newBin(AVBByteOrder::little);
    EXPECT_FALSE(bin->hasUnsavedChanges());

    // Once the oldest step has fallen off the history, undoing everything
    // left is no longer the state the bin was made in.
    const std::uint32_t root = bin->rootIndex();
    // The bound is inclusive, so this makes historyLimit + 1 edits, one more than the history
    // holds. Each value differs from the last, so no edit is an equal one.
    for (std::size_t i = 0; i <= AVBUndoStack::historyLimit; ++i)
        bin->setProperty(root, "test_counter", AVBValue::int_(static_cast<std::int32_t>(i)));
    // Runs until undo() returns false. The first edit can no longer be undone, so the counter
    // stays at 0 instead of disappearing.
    while (bin->undo()) {
    }
    EXPECT_TRUE(bin->hasUnsavedChanges());
}

}  // namespace
}  // namespace tovrin::avb
