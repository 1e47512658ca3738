// The resolver over real AAF files: every clip of every top-level
// composition resolves, and the facts the samples' makers assert hold.
#include <gtest/gtest.h>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFClassNames.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/tests/MobGraphSampleSupport.hpp"

namespace tovrin::aaf {
namespace {

using mobgraphtest::pathsOfClass;
using mobgraphtest::topLevelCompositions;

// Checks what the mob graph finds in real AAF files, first with rules that must hold for whatever
// files the sample folder has, then with exact values for samples picked by name. The exact checks
// on clips share one path: topLevelCompositions gives the composition, slotSegment its segment for
// a SlotID, clipsInOrder the clips beneath it, and mediaOfSlot asks clipMedia about each in turn.
// The helpers hand on paths and look the objects up again where they need them. The last test
// compares class names and uses no graph.
TEST(MobGraphSamples, EveryClipResolves) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    for (const auto& file : samples.files) {
        SCOPED_TRACE(file.string());
        const std::unique_ptr<Ostrel> doc = Ostrel::openURL(file);
        AAFMobGraph graph(*doc);
        const std::vector<std::string> clips = pathsOfClass(*doc, {AAFClassIDs::sourceClip});
        for (const std::string& composition : topLevelCompositions(*doc)) {
            for (const std::string& path : clips) {
                // The added slash keeps to objects inside this composition: without it a
                // composition at /A would also claim the clips below /A0, whose path starts with
                // the same characters.
                if (!path.starts_with(composition + "/")) continue;
                SCOPED_TRACE(path);
                const AAFObject& clip = *doc->findObject(path);
                const AAFProperty* sourceID = property(clip, AAFPropertyPID::sourceID);
                // False both when the clip has no sourceID and when no mob is found for it; the
                // status has to be fail in either case.
                const bool resolves = sourceID && graph.findMob(sourceID->data);
                const auto media = graph.clipMedia(clip, editRate(clip));
                // The two checks together pin down the status: ok goes with a media path, fail
                // with a mob that was not found. A clip whose mob is found but yields no media
                // path must therefore get a status that is neither.
                EXPECT_EQ(media.status == AAFMobGraph::SegmentStatus::ok, media.mediaPath.has_value());
                EXPECT_EQ(media.status == AAFMobGraph::SegmentStatus::fail, !resolves);
                const AAFProperty* slot = property(clip, AAFPropertyPID::sourceMobSlotID);
                // Fewer than four bytes can't hold a 32-bit slot ID, so such a property is passed
                // on as nullopt, just as a missing one is.
                const auto hops = graph.sourceClipHops(
                    clip, slot && slot->data.size() >= 4
                              ? std::optional<std::int32_t>(int32Property(clip, AAFPropertyPID::sourceMobSlotID))
                              : std::nullopt);
                // Steps count from 0 without a hole, so three hops must carry 0, 1 and 2; an empty
                // list passes.
                for (std::size_t i = 0; i < hops.size(); ++i) EXPECT_EQ(hops[i].step, static_cast<std::int64_t>(i));
            }
        }
        // No values are compared here: the calls need only return for each mob of the three
        // classes, since an exception would fail the test.
        for (const std::string& path :
             pathsOfClass(*doc, {AAFClassIDs::masterMob, AAFClassIDs::sourceMob, AAFClassIDs::compositionMob})) {
            const AAFObject& mob = *doc->findObject(path);
            (void)graph.findMediaPath(mob);
            (void)graph.fileUMID(mob);
            (void)graph.mediaDuration(mob);
            (void)graph.mediaSampleRate(mob);
        }
    }
}

// The SourceClips of a track in timeline order, through sequences, nested
// scopes and operation groups.
std::vector<std::string> clipsInOrder(AAFMobGraph& graph, const std::string& path) {
    // A path that names no object gives an empty list, not a failure, so it is the callers'
    // comparisons that notice.
    const AAFObject* object = graph.doc().findObject(path);
    if (!object) return {};
    if (AAFClassIDs::matches(*object, AAFClassIDs::sourceClip)) return {path};
    std::vector<std::string> clips;
    // Goes depth first: everything below one child is listed before the next child is entered. All
    // slots of a scope and all inputs of a group are visited, so clips that overlap in time follow
    // one another in the list. Children held under other properties are not visited.
    for (std::uint16_t pid :
         {AAFPropertyPID::components, AAFPropertyPID::nestedScopeSlots, AAFPropertyPID::inputSegments}) {
        for (const std::string& child : graph.childPaths(path, pid)) {
            for (std::string& clip : clipsInOrder(graph, child)) clips.push_back(std::move(clip));
        }
    }
    return clips;
}

// The segment of the composition's slot with that SlotID.
std::string slotSegment(AAFMobGraph& graph, const std::string& composition, std::uint32_t slotID) {
    for (const std::string& slot : graph.childPaths(composition, AAFPropertyPID::slots)) {
        const AAFObject* object = graph.doc().findObject(slot);
        if (object && int32Property(*object, AAFPropertyPID::slotID) == static_cast<std::int32_t>(slotID)) {
            // The first slot with the ID decides: if it has no segment the answer is empty, and
            // later slots are not tried.
            return graph.slotSegmentPath(slot).value_or("");
        }
    }
    return "";
}

std::vector<AAFMobGraph::ClipMedia> mediaOfSlot(AAFMobGraph& graph, const Ostrel& doc, std::uint32_t slotID) {
    const auto compositions = topLevelCompositions(doc);
    // ASSERT_EQ can't be used in a function that returns a value, so a wrong count is only
    // recorded here, and the empty case needs its own way out before compositions[0] is read.
    EXPECT_EQ(compositions.size(), 1u);
    std::vector<AAFMobGraph::ClipMedia> media;
    if (compositions.empty()) return media;
    for (const std::string& clip : clipsInOrder(graph, slotSegment(graph, compositions[0], slotID))) {
        media.push_back(graph.clipMedia(*doc.findObject(clip), 24.0));
    }
    return media;
}

TEST(MobGraphSamples, SimpleClipsAndTheirMedia) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    TOVRIN_AAF_SAMPLE_OR_SKIP(doc, samples, "simple.aaf");
    AAFMobGraph graph(*doc);
    const auto media = mediaOfSlot(graph, *doc, 9);
    const std::vector<std::string> names{"tech.fux (loop)-HD.mp4", "t-hawk (loop)-HD.mp4", "out-b (loop)-HD.mp4",
                                         "KOLL-HD.mp4", "brokchrd (loop)-HD.mp4"};
    // Fatal, because the loop indexes both lists by the same i.
    ASSERT_EQ(media.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(media[i].name, names[i]);
        EXPECT_EQ(media[i].status, AAFMobGraph::SegmentStatus::ok);
        EXPECT_TRUE(media[i].materialUMID);
        EXPECT_EQ(media[i].sourceStartFrames, 0);
        // Asserted: file:// and the master's "UNC Path" user comment; the
        // locator names the volume it was on as its first folder (/reverb).
        EXPECT_EQ(media[i].mediaPath, "/Users/joshm/Desktop/DemoClips/" + names[i]);
    }
}

TEST(MobGraphSamples, TrimsSourceStarts) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    TOVRIN_AAF_SAMPLE_OR_SKIP(doc, samples, "trims.aaf");
    AAFMobGraph graph(*doc);
    std::vector<std::int32_t> starts;
    // Comparing whole lists also checks the number of clips. The second start, 121, stands for an
    // asserted 86521, as 86521 - 86400 = 121.
    for (const auto& media : mediaOfSlot(graph, *doc, 9)) starts.push_back(media.sourceStartFrames);
    // The asserted starts less the sources' timecode 86400, except the fourth.
    EXPECT_EQ(starts, (std::vector<std::int32_t>{0, 121, 123, 0, 69}));
}

TEST(MobGraphSamples, CompositeMediaPaths) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    TOVRIN_AAF_SAMPLE_OR_SKIP(doc, samples, "composite.aaf");
    AAFMobGraph graph(*doc);
    const auto picture = mediaOfSlot(graph, *doc, 1);
    ASSERT_EQ(picture.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        // Asserted: file:////animation/root/work/editorial/jburnell/700/<n>.aaf,
        // the master's "UNC Path" user comment; the locator names another
        // host of the share (win.dreamworks.com).
        EXPECT_EQ(picture[i].mediaPath, "//animation/root/work/editorial/jburnell/700/" + std::to_string(i + 1) + ".aaf");
    }
    EXPECT_EQ(picture[3].mediaPath, "C:/Avid MediaFiles/MXF/1/700.Exported.03_Vi48896FA0V.mxf");
    const auto sound = mediaOfSlot(graph, *doc, 4);
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(sound[0].mediaPath, "C:/OMFI MediaFiles/700.ExportA01.5D8A14612890A.aif");
}

TEST(MobGraphSamples, MediaDurationOfMultipleTimecodeObjects) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    TOVRIN_AAF_SAMPLE_OR_SKIP(doc, samples, "multiple_timecode_objects.aaf");
    AAFMobGraph graph(*doc);
    const auto masters = pathsOfClass(*doc, {AAFClassIDs::masterMob});
    ASSERT_EQ(masters.size(), 1u);
    EXPECT_EQ(graph.mediaDuration(*doc->findObject(masters[0])), 1981);
}

// The class names the toolkit shows are the names every file's own
// meta-dictionary gives those class identifiers.
TEST(MobGraphSamples, ClassNamesAgreeWithEveryFilesMetaDictionary) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", ::tovrin::testing::withExtension({".aaf"}));
    constexpr std::uint16_t identification = 0x0005, name = 0x0006;
    for (const auto& file : samples.files) {
        SCOPED_TRACE(file.string());
        const std::unique_ptr<Ostrel> doc = Ostrel::openURL(file);
        for (const auto& [path, object] : doc->objects()) {
            const AAFProperty* id = property(object, identification);
            const AAFProperty* defined = property(object, name);
            // Objects are tried whatever their class; only one with both properties and an
            // identifier of 16 bytes, the size of an AUID, goes on to be compared.
            if (!id || !defined || id->data.size() != 16) continue;
            const auto ours = AAFClassNames::name(AAFAuid::fromData(id->data.span()));
            // A class the toolkit has no name for is passed over, so the test finds wrong names
            // but not absent ones.
            if (!ours) continue;
            EXPECT_EQ(*ours, AAFProperties::decodeUTF16String(defined->data)) << path;
        }
    }
}

}  // namespace
}  // namespace tovrin::aaf
