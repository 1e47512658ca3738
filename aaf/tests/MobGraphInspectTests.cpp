// Inspection of single master and source mobs: peers, descriptor trees and
// the one segment that describes a mob's media.
#include <gtest/gtest.h>

#include <algorithm>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

namespace tovrin::aaf {
namespace {

using mobgraphtest::Bytes;
using mobgraphtest::DocumentBuilder;
using mobgraphtest::mobID;
using Status = AAFMobGraph::SegmentStatus;

// Renders each peer as class, rank and name, with "-" for a missing name. One comparison of string
// lists then checks the fields and the order together.
std::vector<std::string> describe(const std::vector<AAFMobGraph::Peer>& peers) {
    std::vector<std::string> out;
    for (const auto& p : peers) out.push_back(p.className + " " + std::to_string(p.rank) + " " + p.name.value_or("-"));
    return out;
}

TEST(MobGraphInspect, PeersByRankThenPath) {
    // Five objects carry the shared MobID: two source mobs, the master, the composition and the
    // filler. Asked from the master, the graph gives the other four, because the path passed as
    // second argument is left out.
    DocumentBuilder b;
    const Bytes shared = mobID(1);
    const std::string sourceB = b.source("Source B", shared);
    const std::string master = b.master("Master", shared);
    const std::string sourceA = b.source(std::nullopt, shared);
    b.composition("Comp", shared);
    // Not a mob at all, yet carrying the MobID is enough to make it a peer, at the lowest rank
    // seen here.
    const std::string other = b.add("/", "Other", AAFClassIDs::filler);
    b.set(other, AAFPropertyPID::mobID, shared);
    b.source("Elsewhere", mobID(2));
    AAFMobGraph graph(b.doc());
    const auto peers = graph.peers(b.at(master), master);
    // The mob lies directly under the root, so its path without the leading slash is its storage
    // name.
    const std::string unnamed = sourceA.substr(1);  // the storage name stands for the name
    // Ranks fall from 90 to 20. The two source mobs tie at 70 and are then ordered by path, so the
    // expected list depends on which of the two paths sorts first.
    EXPECT_EQ(describe(peers),
              (std::vector<std::string>{
                  "CompositionMob 90 Comp", sourceA < sourceB ? "SourceMob 70 " + unnamed : "SourceMob 70 Source B",
                  sourceA < sourceB ? "SourceMob 70 Source B" : "SourceMob 70 " + unnamed, "Filler 20 Other"}));
    EXPECT_TRUE(graph.peers(b.at("/"), "/").empty());  // no MobID
    // With no path to leave out, the master counts as well: the four peers above plus itself.
    EXPECT_EQ(graph.peersWithMobID(shared, std::nullopt).size(), 5u);
}

TEST(MobGraphInspect, DescriptorTreeRolesAndBounds) {
    DocumentBuilder b;
    // The builder gives the mob a slot with a SourceClip and a descriptor with one locator, which
    // makes four nodes; the mob it starts from is not listed.
    const std::string source = b.fileSource("S", mobID(1), "file:///Volumes/V/a.mov", {{25, 1}});
    AAFMobGraph graph(b.doc());
    std::vector<std::string> nodes;
    // Cutting the mob's own path off the front keeps its storage name out of the expected texts.
    for (const auto& node : graph.descriptorNodes(source))
        nodes.push_back(node.path.substr(source.size()) + " " + node.className + " " + node.role + " " +
                        node.detail.value_or("-"));
    // The later children first, each followed by what lies below it; a
    // locator with the path it names.
    EXPECT_EQ(nodes, (std::vector<std::string>{
                         "/Slots-4403{0} TimelineMobSlot other -",
                         "/Slots-4403{0}/Segment-4803 SourceClip other -",
                         "/EssenceDescription-4701 0101010d01010029 other -",
                         "/EssenceDescription-4701/Locator-2f01{0} NetworkLocator locator /Volumes/V/a.mov",
                     }));

    // A chain of 150 levels, each a Leaf and a Next: the walk goes down the
    // Nexts first, and the 100th taken (no longer adding children) ends the
    // descent; 28 Leafs follow before the 128th path.
    DocumentBuilder chain;
    const std::string top = chain.add("/", "Top", AAFClassIDs::sourceMob);
    std::string parent = top;
    for (int i = 0; i < 150; ++i) {
        chain.add(parent, "Leaf", DocumentBuilder::kDescriptorClass);
        parent = chain.add(parent, "Next", AAFClassIDs::filler);
    }
    // Listed nodes and expanded nodes have separate bounds here: 100 Nexts and 28 Leafs give the
    // 128.
    AAFMobGraph chainGraph(chain.doc());
    const auto walked = chainGraph.descriptorNodes(top);
    EXPECT_EQ(walked.size(), 128u);
    // The test looks at the end of the path only, since a Leaf deeper down also has Next in the
    // middle of its path.
    EXPECT_EQ(std::count_if(walked.begin(), walked.end(), [](const auto& node) { return node.path.ends_with("Next"); }),
              100);

    // The same limit for width: 200 direct children need no descent at all, and the list still
    // ends at 128.
    DocumentBuilder fan;
    const std::string start = fan.add("/", "Start", AAFClassIDs::sourceMob);
    for (int i = 0; i < 200; ++i) fan.add(start, "Child" + std::to_string(i), AAFClassIDs::filler);
    AAFMobGraph fanGraph(fan.doc());
    EXPECT_EQ(fanGraph.descriptorNodes(start).size(), 128u);

    // Roles by class name, in any letter case.
    DocumentBuilder roles;
    const std::string holder = roles.add("/", "H", AAFClassIDs::sourceMob);
    // PCM is only the storage name here. The role follows from the class, so this name has no
    // effect on it.
    roles.add(holder, "PCM", AAFAuid::fromHex("0101010d01010048060e2b3402060101"));
    AAFMobGraph rolesGraph(roles.doc());
    EXPECT_EQ(rolesGraph.descriptorNodes(holder).at(0).role, "other");  // the name table does not know it
}

// Three source mobs go through one graph: one with a path and a MobID, one with only a MobID, and
// one with neither a path nor a usable UMID. The notes and status of the single segment tell them
// apart.
TEST(MobGraphInspect, SourceMob) {
    DocumentBuilder b;
    const std::string withFile = b.fileSource("Clip A", mobID(1), "file:///Volumes/V/a.mov", {{25, 1}}, 250);
    const std::string umidOnly = b.fileSource("Clip B", mobID(2), std::nullopt, std::nullopt);
    // Without a Length the segment reports 0 frames, while the media duration stays absent, so
    // unknown and zero remain distinguishable there.
    b.remove(umidOnly, AAFPropertyPID::length);
    const std::string zero = b.fileSource(std::nullopt, Bytes(32, 0), std::nullopt, std::nullopt);
    // Shares its MobID with the first source mob only, which makes it that mob's one peer, and
    // later serves as an object of the wrong class.
    const std::string peer = b.master("M", mobID(1));
    AAFMobGraph graph(b.doc());

    const auto inspected = graph.inspectSourceMob(withFile);
    ASSERT_TRUE(inspected);
    EXPECT_EQ(inspected->mediaKindLabel, "Source");
    EXPECT_EQ(inspected->segmentPath, withFile);
    EXPECT_EQ(inspected->editFps, 25.0);
    EXPECT_EQ(inspected->peers.size(), 1u);
    EXPECT_EQ(inspected->peers[0].path, peer);
    ASSERT_EQ(inspected->segments.size(), 1u);
    const auto& segment = inspected->segments[0];
    EXPECT_EQ(segment.kind, AAFMobGraph::SegmentKind::clip);
    EXPECT_EQ(segment.lengthFrames, 250);
    EXPECT_EQ(segment.mediaDurationFrames, 250);
    EXPECT_EQ(segment.mediaPath, "/Volumes/V/a.mov");
    EXPECT_EQ(segment.fileUMID, AAFMobGraph::umidText(mobID(1)));
    // No master takes part here, so only the file UMID is filled; the mob's own MobID supplies it.
    EXPECT_EQ(segment.materialUMID, std::nullopt);
    EXPECT_EQ(segment.sourcePath, withFile);
    EXPECT_TRUE(segment.notes.empty());
    EXPECT_EQ(segment.status, Status::ok);
    // The chain is the mob itself: step 0, no path it came from, and the mob's name as detail. The
    // segment carries the same hops as the inspection result.
    EXPECT_EQ(inspected->hops, (std::vector<AAFMobGraph::Hop>{{0, "SourceMob", std::nullopt, withFile, "Clip A"}}));
    EXPECT_EQ(segment.hops, inspected->hops);

    const auto relink = graph.inspectSourceMob(umidOnly);
    ASSERT_TRUE(relink);
    // A UMID without a path is still enough to find the media again, hence a warning and not a
    // failure.
    EXPECT_EQ(relink->segments[0].notes, std::vector<std::string>{"UMID-only (Relink)"});
    EXPECT_EQ(relink->segments[0].status, Status::warn);
    EXPECT_EQ(relink->segments[0].lengthFrames, 0);
    EXPECT_EQ(relink->segments[0].mediaDurationFrames, std::nullopt);
    EXPECT_EQ(relink->segments[0].sourceFps, std::nullopt);
    // The mob has no rate, so the edit rate falls back to 24 while the segment's source rate stays
    // absent. Don't read the 24 as a property of the media.
    EXPECT_EQ(relink->editFps, 24.0);

    const auto nothing = graph.inspectSourceMob(zero);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->segments[0].notes, std::vector<std::string>{"no path / no File UMID"});

    // A mob of another class and a path that leads to no object both give no result.
    EXPECT_EQ(graph.inspectSourceMob(peer), std::nullopt);
    EXPECT_EQ(graph.inspectSourceMob("/nothing"), std::nullopt);
}

TEST(MobGraphInspect, MasterMob) {
    DocumentBuilder b;
    const std::string source = b.fileSource("S", mobID(1), "file:///Volumes/V/a.mov", {{25, 1}}, 250);
    // The lengths differ on purpose, 240 here against 250 in the source, so that the checks show
    // which mob a number came from.
    const std::string master = b.masterOf("Interview", mobID(2), mobID(1), 240);
    const std::string composition = b.composition("C", mobID(2));
    const std::string lonely = b.master("Lonely", mobID(3));
    // This master's only slot holds a filler, so no source mob can be reached. The 17 is stored on
    // the mob itself and is what the segment reports as its length.
    b.setInt64(lonely, AAFPropertyPID::length, 17);
    b.segment(b.slot(lonely, 1), AAFClassIDs::filler, AAFClassIDs::pictureDataDef, 0);
    AAFMobGraph graph(b.doc());

    const auto inspected = graph.inspectMasterMob(master);
    ASSERT_TRUE(inspected);
    EXPECT_EQ(inspected->mediaKindLabel, "Master");
    const auto& segment = inspected->segments.at(0);
    EXPECT_EQ(segment.lengthFrames, 240);
    // The master's 240, not the 250 of the source mob it leads to.
    EXPECT_EQ(segment.mediaDurationFrames, 240);
    // The two UMIDs come from different mobs: the material UMID from the master's MobID, the file
    // UMID from the source mob's.
    EXPECT_EQ(segment.materialUMID, AAFMobGraph::umidText(mobID(2)));
    EXPECT_EQ(segment.fileUMID, AAFMobGraph::umidText(mobID(1)));
    EXPECT_EQ(segment.masterPath, master);
    EXPECT_EQ(segment.sourcePath, source);
    EXPECT_EQ(segment.mediaPath, "/Volumes/V/a.mov");
    EXPECT_EQ(segment.status, Status::ok);
    EXPECT_EQ(inspected->hops.at(0).label, "MasterMob");
    EXPECT_EQ(inspected->hops.at(0).detail, "Interview");
    // The descriptor tree is that of the source mob reached through the clip, not of the master.
    EXPECT_EQ(inspected->descriptors, graph.descriptorNodes(source));
    // Peers share a MobID. The source mob is linked by reference but has its own MobID, so only
    // the composition counts.
    ASSERT_EQ(inspected->peers.size(), 1u);
    EXPECT_EQ(inspected->peers[0].path, composition);

    const auto alone = graph.inspectMasterMob(lonely);
    ASSERT_TRUE(alone);
    EXPECT_TRUE(alone->descriptors.empty());
    EXPECT_EQ(alone->segments[0].sourcePath, std::nullopt);
    EXPECT_EQ(alone->segments[0].lengthFrames, 17);
    EXPECT_EQ(alone->segments[0].notes, std::vector<std::string>{"no path / no File UMID"});
    // Inspection goes strictly by class: neither a composition nor a source mob passes as a
    // master.
    EXPECT_EQ(graph.inspectMasterMob(composition), std::nullopt);
    EXPECT_EQ(graph.inspectMasterMob(source), std::nullopt);
}

}  // namespace
}  // namespace tovrin::aaf
