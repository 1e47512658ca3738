/*
 * Checks when a document reports unsaved changes, by running short scripts of user steps and
 * comparing the mark after each one. The mark follows the content: it clears when undo or redo
 * returns to the saved state. The dirty flag is a different thing, set by an edit even if nothing
 * changes and left set by undo, and the last test keeps the two apart. Each script starts from a
 * newly saved and reopened empty document, and its steps work on one property of the root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "aaf/AAFProperties.hpp"
#include "aaf/Ostrel.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

namespace fs = std::filesystem;

// Steps a user takes on an AAF document, each followed by the mark it must leave.
enum class Step { edit, editAgain, editEqual, undo, redo, save, failedSave, rollback, equalTransaction };

// One script, with the expected mark stored beside each step so that a wrong state in the middle
// is caught, not just one at the end.
struct Row {
    const char* name;
    std::vector<std::pair<Step, bool>> steps;  // step, then whether changes are unsaved
};

// Shared by the steps, so a later edit replaces the value of an earlier one. The empty document
// starts without it.
constexpr std::uint16_t pid = 0x4402;

AAFProperty bytesProperty(std::uint8_t value) {
    const std::vector<std::uint8_t> bytes = {value};
    return AAFProperty(pid, AAFStoredForm::data, AAFBytes(bytes),
                       AAFProperties::guessValue(bytes, AAFStoredForm::data));
}

void run(Ostrel& document, Step step, const fs::path& path) {
    const AAFObject* root = document.findObject("/");
    ASSERT_NE(root, nullptr);
    switch (step) {
        case Step::edit:
            document.setProperty("/", pid, bytesProperty(1));
            break;
        case Step::editAgain:
            document.setProperty("/", pid, bytesProperty(2));
            break;
        // Writes back what is there. If the property is absent, this becomes the removal of an
        // absent property, which must count as no change too.
        case Step::editEqual: {
            const AAFProperty* current = root->properties.find(pid);
            document.setProperty("/", pid, current ? std::optional<AAFProperty>(*current) : std::nullopt);
            break;
        }
        case Step::undo:
            document.undo();
            break;
        case Step::redo:
            document.redo();
            break;
        case Step::save:
            document.saveToURL(path);
            break;
        case Step::failedSave:
            // The parent folder does not exist, so the save fails before it can reach the
            // document's own file.
            EXPECT_ANY_THROW(document.saveToURL(path.parent_path() / "missing folder" / "a.aaf"));
            break;
        case Step::rollback:
            document.beginTransaction("t");
            // The value 9 is used nowhere else, so a rollback that left it behind would differ
            // from each saved or edited state.
            document.setProperty("/", pid, bytesProperty(9));
            document.rollbackTransaction();
            break;
        case Step::equalTransaction: {
            const AAFProperty* current = root->properties.find(pid);
            const std::optional<AAFProperty> same = current ? std::optional<AAFProperty>(*current) : std::nullopt;
            document.beginTransaction("t");
            document.setProperty("/", pid, same);
            document.commitTransaction();
            break;
        }
    }
}

TEST(OstrelUnsavedChangesTest, TheMarkFollowsTheSavedStep) {
    using S = Step;
    // The row that edits after undoing past a save is the subtle one. Value 1 is saved with one
    // step in the history; undo and a new edit give one step again, but the value is now 2.
    // Comparing the number of steps would wrongly report no changes. The next undo removes the
    // property, which still differs from the saved 1, so just the save clears the mark.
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
        {"equal value in a transaction", {{S::equalTransaction, false}}},
        {"equal value on unsaved changes", {{S::edit, true}, {S::editEqual, true}}},
        {"rollback on a saved state", {{S::rollback, false}}},
        {"rollback on unsaved changes", {{S::edit, true}, {S::rollback, true}}},
        {"nothing to undo", {{S::undo, false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::TempDir dir;
        const fs::path path = dir / "a.aaf";
        // Saved and opened again, so that the script begins with a document that has a file and an
        // empty history.
        Ostrel::makeEmpty()->saveToURL(path);
        auto document = Ostrel::openURL(path);
        EXPECT_FALSE(document->hasUnsavedChanges()) << "opened";
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            run(*document, row.steps[i].first, path);
            EXPECT_EQ(document->hasUnsavedChanges(), row.steps[i].second) << "after step " << i;
        }
    }
}

TEST(OstrelUnsavedChangesTest, DirtyKeepsItsOwnRules) {
    // An equal value still makes the document dirty, and undo does not clean it.
    auto document = Ostrel::makeEmpty();
    EXPECT_FALSE(document->hasUnsavedChanges());
    // Removes a property that was never there: dirty is set, yet the content equals that of the
    // new document.
    document->setProperty("/", pid, std::nullopt);
    EXPECT_TRUE(document->dirty());
    EXPECT_FALSE(document->hasUnsavedChanges());
    document->setProperty("/", pid, bytesProperty(1));
    // Takes back the one real change. The removal before it stays in the history without making
    // the content differ.
    document->undo();
    EXPECT_TRUE(document->dirty());
    EXPECT_FALSE(document->hasUnsavedChanges());
}

}  // namespace
}  // namespace tovrin::aaf
