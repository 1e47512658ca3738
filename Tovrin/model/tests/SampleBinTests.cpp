// Real bins from other programs open in the model and every level near the
// root yields its rows, crumbs and property-pane texts.
#include <gtest/gtest.h>

#include <deque>
#include <unordered_set>

#include "Tovrin/model/BrowserRows.hpp"
#include "Tovrin/model/PropertiesPaneContent.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/Kelmar.hpp"
#include "testing/Samples.hpp"

namespace tovrin::test {

// Opens each sample bin in a fresh rig, checks the status line and banner, then walks the bin
// breadth first from its top through levelSelections. Each entry must give a row with a title and
// a detail, and each level entered must have a title. The test is skipped when there are no
// samples.
TEST(SampleBins, OpenAndWalkFourLevelsDeep) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", tovrin::testing::withExtension({".avb"}));
    for (const auto& file : samples.files) {
        SCOPED_TRACE(file.string());
        ModelRig rig;
        rig->openFile(file);
        ASSERT_TRUE(rig->document());
        const auto name = QString::fromStdString(file.filename().string());
        const auto count = QString::number(rig->document()->header().numObjects);
        EXPECT_EQ(rig->statusMessage(), "Loaded " + name + " \u2014 " + count + " objects");
        EXPECT_EQ(rig->toasts().front().message, name + " \u2014 " + count + " objects");

        auto& bin = *rig->document();
        std::deque<std::pair<std::optional<avb::TreeSelection>, int>> queue{{std::nullopt, 0}};
        std::unordered_set<std::string> seen;
        while (!queue.empty()) {
            auto [level, depth] = queue.front();
            queue.pop_front();
            if (level) {
                EXPECT_FALSE(treeSelectionTitle(*level, bin).empty());
                // The result is dropped: building the texts only has to finish without throwing.
                PropertiesPaneTexts::state(&bin, *level);
            }
            for (const auto& entry : rig->levelSelections(level)) {
                const auto row = browserRow(entry, bin);
                EXPECT_FALSE(row.title.empty());
                EXPECT_FALSE(row.detail.empty());
                // Bins may share objects and hold cycles, so a row is entered once. The insertion
                // stands last: a row that is too deep or has no children must not be marked as
                // seen. Rows found at depth 4 are checked but not entered.
                if (depth < 4 && row.expandable && seen.insert(row.id()).second) queue.push_back({entry, depth + 1});
            }
        }
    }
}

}  // namespace tovrin::test
