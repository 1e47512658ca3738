// Walking a bin level by level: entries, entering, going back, crumbs.
#include <gtest/gtest.h>

#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/Kelmar.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

using avb::TreeSelection;

namespace {

// Checks how the model walks a bin one level at a time: what a level lists, where entering and
// going back leave the path and the selection, and how the slide direction and focus token report
// a move. The fixture writes a small bin into a temporary directory and opens it; the tests then
// drive the model with browseInto, goUp and goToBreadcrumb and read its state back. Selections are
// compared as encoded text, so "c:12" is chunk 12 and "t:9:0" is track 0 of chunk 9. The last
// crumb is the open level, and an empty path means the top of the bin.
std::vector<std::string> texts(const std::vector<TreeSelection>& selections) {
    std::vector<std::string> out;
    for (const auto& s : selections) out.push_back(avb::AVBBrowsePath::encode(s));
    return out;
}
std::string text(const OptionalSelection& selection) {
    return selection ? avb::AVBBrowsePath::encode(*selection) : "none";
}

class NavigationTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can count on an open
    // document.
    void SetUp() override {
        writeFile(dir_ / "Reel 3.avb", binBytes(reelObjects(), reelRoot));
        rig_->openFile(dir_ / "Reel 3.avb");
        ASSERT_TRUE(rig_->document());
    }
    DocumentModel& m() { return *rig_; }

    // Declared before the rig, so it is destroyed after it and outlasts the model that opened a
    // file in it.
    tovrin::testing::TempDir dir_;
    ModelRig rig_;
};

const TreeSelection root = TreeSelection::chunk(reelRoot);
const TreeSelection composition = TreeSelection::chunk(reelComposition);

}  // namespace

TEST_F(NavigationTest, LevelsListTheToolkitsChildren) {
    struct Case {
        OptionalSelection level;
        std::vector<std::string> entries;
    };
    // Track 7 and chunk 99 do not exist and give an empty level, not an error. Chunk 8 is reached
    // both through track 1 and through chunk 7.
    const Case cases[] = {
        {std::nullopt, {"c:12"}},
        {root, {"c:10", "c:9"}},
        {composition, {"t:9:0", "t:9:1", "c:5"}},
        {TreeSelection::track(reelComposition, 0), {"c:7"}},
        {TreeSelection::track(reelComposition, 1), {"c:8"}},  // shared with the sequence
        {TreeSelection::track(reelComposition, 7), {}},
        {TreeSelection::chunk(7), {"c:6", "c:8"}},
        {TreeSelection::chunk(10), {"c:12"}},  // back to the root: a cycle
        {TreeSelection::chunk(6), {}},
        {TreeSelection::chunk(99), {}},
        {TreeSelection::propertyRefs(composition, "tracks"), {"c:7", "c:8"}},
        {TreeSelection::propertyRefs(TreeSelection::track(reelComposition, 0), "component"), {"c:7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.level));
        EXPECT_EQ(texts(m().levelSelections(c.level)), c.entries);
        // The top level has no selection to ask about, so only the others are checked for
        // agreement: children exist exactly when the level has entries, and the first child is the
        // first entry.
        if (c.level) {
            EXPECT_EQ(m().selectionHasChildren(*c.level), !c.entries.empty());
            EXPECT_EQ(text(m().firstChildSelection(*c.level)), c.entries.empty() ? "none" : c.entries.front());
        }
    }
}

TEST_F(NavigationTest, EnteringAndGoingBackReselectTheLevelLeft) {
    const auto token = m().browserFocusToken();
    EXPECT_TRUE(m().canOpenSelection());
    m().browseInto(root);
    EXPECT_EQ(texts(m().browsePath()), (std::vector<std::string>{"c:12"}));
    EXPECT_EQ(text(m().selection()), "c:10");
    EXPECT_EQ(m().browseSlide(), 1);
    EXPECT_EQ(m().browserFocusToken(), token + 1);

    m().browseInto(composition);
    m().browseInto(TreeSelection::track(reelComposition, 0));
    EXPECT_EQ(text(m().selection()), "c:7");
    m().goUp();
    EXPECT_EQ(texts(m().browsePath()), (std::vector<std::string>{"c:12", "c:9"}));
    EXPECT_EQ(text(m().selection()), "t:9:0");
    EXPECT_EQ(m().browseSlide(), -1);
    // Three entries and one step back, each adding one to the token.
    EXPECT_EQ(m().browserFocusToken(), token + 4);

    // The argument is the number of crumbs to keep. With 0, the path c:12, c:9 empties and c:12 is
    // selected, the crumb just below the level returned to, not the deepest one left.
    m().goToBreadcrumb(0);
    EXPECT_TRUE(m().browsePath().empty());
    EXPECT_EQ(text(m().selection()), "c:12");
    m().goUp();  // at the root: nothing
    EXPECT_EQ(m().browserFocusToken(), token + 5);
}

TEST_F(NavigationTest, CrumbCountsOutsideThePathAreClamped) {
    m().browseInto(root);
    m().browseInto(composition);
    const auto token = m().browserFocusToken();
    const auto selection = m().selection();
    m().goToBreadcrumb(2);
    // The path holds two crumbs, so 7 is cut to 2, which is already the open level: no move, no
    // new token.
    m().goToBreadcrumb(7);
    EXPECT_EQ(m().browsePath().size(), 2u);
    EXPECT_EQ(m().selection(), selection);
    EXPECT_EQ(m().browserFocusToken(), token);
    EXPECT_EQ(m().browseSlide(), 1);

    m().goToBreadcrumb(-3);
    EXPECT_TRUE(m().browsePath().empty());
    EXPECT_EQ(text(m().selection()), "c:12");
    EXPECT_EQ(m().browserFocusToken(), token + 1);
}

TEST_F(NavigationTest, AnEmptyLevelSelectsItself) {
    const auto leaf = TreeSelection::chunk(6);
    // The comma operator sets the selection before the question is asked.
    EXPECT_FALSE((m().setSelection(leaf), m().canOpenSelection()));
    m().browseInto(leaf);
    EXPECT_EQ(text(m().selection()), "c:6");
    // Chunk 8 is not listed under chunk 6; browseInto appends the level it is given without asking
    // for that.
    m().browseInto(TreeSelection::chunk(8));
    m().goUp();  // back to the leaf's level, which lists nothing
    EXPECT_EQ(texts(m().browsePath()), (std::vector<std::string>{"c:6"}));
    EXPECT_EQ(text(m().selection()), "c:6");
    EXPECT_FALSE(m().canOpenSelection());  // that level is already open
}

TEST_F(NavigationTest, EnteringTheOpenLevelKeepsThePath) {
    m().browseInto(root);
    m().browseInto(composition);
    m().goUp();
    ASSERT_EQ(m().browseSlide(), -1);
    const auto path = m().browsePath();
    // Going up had selected c:9. Entering the open level again adds no crumb and no slide, but
    // selection returns to the first entry, c:10.
    m().browseInto(root);
    EXPECT_EQ(m().browsePath(), path);
    EXPECT_EQ(m().browseSlide(), -1);
    EXPECT_EQ(text(m().selection()), "c:10");
}

TEST(Navigation, NothingOpensWithoutABin) {
    ModelRig rig;
    EXPECT_TRUE(rig->levelSelections(std::nullopt).empty());
    EXPECT_FALSE(rig->canOpenSelection());
    rig->setSelection(TreeSelection::chunk(1));
    EXPECT_FALSE(rig->canOpenSelection());
    EXPECT_FALSE(rig->firstChildSelection(TreeSelection::chunk(1)));
}

}  // namespace tovrin::test
