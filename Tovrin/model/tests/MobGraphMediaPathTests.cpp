// The composition's sheet and the master's sheet show one media path for one
// clip, in a bin and in an AAF file: the editor's "UNC Path" comment before
// the import source and the file's locator, which stay listed as facts of
// their own.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MediaPathFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "Tovrin/model/AAFMobGraphSheet.hpp"
#include "Tovrin/model/AVBMobGraphSheet.hpp"
#include "Tovrin/model/MobGraphInspection.hpp"
#include "avb/tests/MediaPathBins.hpp"

namespace tovrin::test {
namespace {

template <typename Hop>
bool listsHop(const std::vector<Hop>& hops, std::string_view label, std::string_view detail) {
    return std::any_of(hops.begin(), hops.end(),
                       [&](const Hop& hop) { return hop.label == label && hop.detail == detail; });
}

TEST(MobGraphMediaPath, BothSheetsOfABinClip) {
    namespace bins = avb::test;
    const auto m = bins::mediaPathBin({.importSource = true, .editorComment = true});
    const auto doc = m.bin.document();

    // The composition's sheet lists the clip, then resolves it when chosen.
    const auto listed = inspectAVBMobGraph(*doc, avb::TreeSelection::chunk(m.composition));
    ASSERT_TRUE(listed.asResolved());
    const auto& resolve = listed.asResolved()->resolve;
    ASSERT_EQ(resolve.segments.size(), 1u);
    const auto clip = avb::AVBMobGraph(*doc).enrichSegment(resolve.segments[0], resolve.mediaKindId);
    EXPECT_EQ(AVBMobGraphSheet::detail(clip).path.value, bins::kEditorPath);
    EXPECT_TRUE(listsHop(clip.hops, "path", bins::kFilePath));
    EXPECT_TRUE(listsHop(clip.hops, "UNC Path", bins::kEditorPath));

    const auto master = inspectAVBMobGraph(*doc, avb::TreeSelection::chunk(m.master));
    ASSERT_TRUE(master.asResolved());
    const auto& inspected = master.asResolved()->resolve.segments.at(0);
    EXPECT_EQ(AVBMobGraphSheet::detail(inspected).path.value, bins::kEditorPath);
    EXPECT_TRUE(listsHop(inspected.hops, "path", bins::kFilePath));
    EXPECT_TRUE(listsHop(inspected.hops, "UNC Path", bins::kEditorPath));
}

TEST(MobGraphMediaPath, BothSheetsOfAnAAFClip) {
    namespace fixture = aaf::mobgraphtest;
    const auto m = fixture::mediaPathDocument({.importSource = true, .editorComment = true});
    const aaf::Ostrel& doc = m.b.doc();

    const auto listed = inspectAAFMobGraph(doc, m.composition);
    ASSERT_TRUE(listed.asResolved());
    const auto& resolve = listed.asResolved()->resolve;
    ASSERT_EQ(resolve.segments.size(), 1u);
    const auto clip = aaf::AAFMobGraph(doc).enrichSegment(resolve.segments[0], resolve.editFps);
    EXPECT_EQ(AAFMobGraphSheet::detail(clip).path.value, fixture::kEditorPath);
    EXPECT_TRUE(listsHop(clip.hops, "UNC Path", fixture::kEditorPath));

    const auto master = inspectAAFMobGraph(doc, m.master);
    ASSERT_TRUE(master.asResolved());
    const auto& inspected = master.asResolved()->resolve;
    EXPECT_EQ(AAFMobGraphSheet::detail(inspected.segments.at(0)).path.value, fixture::kEditorPath);
    // The file's locator, in the master's descriptor list with its path.
    const auto locator = std::find_if(inspected.descriptors.begin(), inspected.descriptors.end(),
                                      [](const auto& node) { return node.role == "locator"; });
    ASSERT_NE(locator, inspected.descriptors.end());
    EXPECT_EQ(AAFMobGraphSheet::descriptorRow(*locator).cells.at(3).text, fixture::kFilePath);
}

}  // namespace
}  // namespace tovrin::test
