// The mob graph of the samples README's multitrack files (3 video and 2
// audio tracks), opened through the model as Space opens it.
#include <gtest/gtest.h>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/MobGraphInspection.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "aaf/AAFClassIDs.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "avb/Kelmar.hpp"
#include "testing/Samples.hpp"

namespace tovrin::test {

namespace {

// Matches on the file name alone, so the folder a sample lies in does not matter. The returned
// predicate keeps the pointer and not a copy of the text, which suits the string literals passed
// here.
auto named(const char* name) {
    return [name](const std::filesystem::path& path) { return path.filename() == name; };
}

}  // namespace

TEST(MobGraphSampleJobs, MultitrackBin) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", named("multitrack.avb"));
    ModelRig rig;
    DocumentModel& m = *rig;
    m.openFile(samples.files.front());
    ASSERT_TRUE(m.document());
    // The composition with the most tracks.
    std::optional<std::uint32_t> composition;
    // Only a strictly larger count replaces the choice, so the first of several equal compositions
    // wins. One without tracks is not chosen, because zero does not exceed the starting value.
    std::size_t most = 0;
    for (const auto& chunk : m.document()->chunks()) {
        if (chunk.classId != "CMPO" || mobTypeId(m.document()->chunk(chunk.index)) != 1) continue;
        const auto choices = avb::AVBMobGraph(*m.document()).trackChoices(chunk.index);
        if (choices.size() > most) {
            most = choices.size();
            composition = chunk.index;
        }
    }
    ASSERT_TRUE(composition);
    m.setSelection(avb::TreeSelection::chunk(*composition));
    m.openMobGraph();
    // This one release is enough for the resolve value and its track choices to exist. The
    // segments are only checked for resolved media after the loop below has drained the remaining
    // jobs.
    rig.jobs->releaseNext();
    ASSERT_TRUE(m.mobGraphResolveValue()) << m.statusMessage().toStdString();
    const auto choices = m.mobGraphTrackChoices();
    const auto count = [&](std::int32_t kind) {
        return std::count_if(choices.begin(), choices.end(), [&](const auto& c) { return c.mediaKindId == kind; });
    };
    EXPECT_EQ(count(1), 3);
    EXPECT_EQ(count(2), 2);
    const auto firstPicture =
        std::find_if(choices.begin(), choices.end(), [](const auto& c) { return c.mediaKindId == 1; });
    // The sheet starts on the first picture track. The comparison uses the choice's own index
    // field, not its position in the list, and the resolve must agree with the model on it.
    EXPECT_EQ(m.mobGraphTrackIndex(), firstPicture->index);
    EXPECT_EQ(m.mobGraphResolveValue()->trackIndex, firstPicture->index);
    while (rig.jobs->pending()) rig.jobs->releaseNext();
    for (const auto& segment : m.mobGraphResolveValue()->segments) EXPECT_TRUE(segment.mediaResolved);
    EXPECT_TRUE(m.statusMessage().endsWith(" resolved")) << m.statusMessage().toStdString();
}

TEST(MobGraphSampleJobs, MultitrackAAF) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", named("multitrack.aaf"));
    ModelRig rig;
    DocumentModel& m = *rig;
    m.openFile(samples.files.front());
    // Opening an AAF file queues a job, so the document is there only after a release. The bin
    // test above needs no such step before it reads its document.
    rig.jobs->releaseNext();
    ASSERT_TRUE(m.aafDocument());
    // Each match overwrites the last, so the final matching path in the order of objects() is the
    // one opened. Track counts play no part here.
    std::optional<std::string> composition;
    for (const auto& [path, object] : m.aafDocument()->objects())
        if (aaf::AAFClassIDs::matches(object, aaf::AAFClassIDs::compositionMob) && aaf::isTopLevelComposition(object))
            composition = path;
    ASSERT_TRUE(composition);
    m.setAafSelectionPath(composition);
    m.openMobGraph();
    rig.jobs->releaseNext();
    ASSERT_TRUE(m.aafMobGraphResolveValue()) << m.statusMessage().toStdString();
    const auto choices = m.aafMobGraphTrackChoices();
    const auto count = [&](const std::string& kind) {
        return std::count_if(choices.begin(), choices.end(), [&](const auto& c) { return c.kind == kind; });
    };
    EXPECT_EQ(count("Video"), 3);
    EXPECT_EQ(count("Audio"), 2);
    EXPECT_EQ(m.aafMobGraphResolveValue()->mediaKindLabel, "Video");
}

}  // namespace tovrin::test

namespace tovrin::test {

// A composition of Media Composer's, as the user lists it from the
// Compositions folder: the sheet bears its name, and a jump to a segment's
// object lands on a level that lists that object, selected.
TEST(MobGraphSampleJobs, AAFSheetNamesAndJumps) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", named("time_warp_test.avid_media_composer.aaf"));
    ModelRig rig;
    DocumentModel& m = *rig;
    m.openFile(samples.files.front());
    rig.jobs->releaseNext();
    ASSERT_TRUE(m.aafDocument());
    m.aafOpenPath("__aaf__/compositions");
    const auto rows = m.aafRows();
    ASSERT_FALSE(rows.empty());
    m.setAafSelectionPath(rows.front().path);
    m.openMobGraph();
    // The title is checked before any job is released and again after all have run: the name must
    // be there while the sheet loads and must survive the resolve.
    EXPECT_EQ(m.mobGraphTitle().toStdString(), rows.front().title);
    while (rig.jobs->pending()) rig.jobs->releaseNext();
    const auto* resolve = m.aafMobGraphResolveValue();
    ASSERT_TRUE(resolve) << m.statusMessage().toStdString();
    EXPECT_EQ(m.mobGraphTitle().toStdString(), rows.front().title);

    // Up to three paths are copied out as strings, so the loop below does not read through the
    // resolve pointer once the sheet is closed.
    std::vector<std::string> atoms;
    for (const auto& segment : resolve->segments)
        if (!segment.atomPath.empty() && atoms.size() < 3) atoms.push_back(segment.atomPath);
    ASSERT_FALSE(atoms.empty());
    m.closeMobGraph();
    for (const auto& atom : atoms) {
        SCOPED_TRACE(atom);
        m.selectAAFMobGraphPath(atom, true);
        EXPECT_EQ(m.aafSelectionPath(), atom);
        const auto level = m.aafRows();
        EXPECT_TRUE(std::any_of(level.begin(), level.end(), [&](const auto& row) { return row.path == atom; }))
            << "level " << m.aafBrowsePath() << " of " << level.size() << " rows";
        // Leaves the level just reached, so the next jump does not start from the place where this
        // one landed.
        m.aafGoUp();
    }
}

}  // namespace tovrin::test
