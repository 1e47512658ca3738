// The resolver over documents built in memory: reference paths, mobs by
// MobID, the bounded walks, the media lookups, the search through
// compositions and the clip media chain.
#include <gtest/gtest.h>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

namespace tovrin::aaf {
namespace {

using mobgraphtest::Bytes;
using mobgraphtest::DocumentBuilder;
using mobgraphtest::indirect;
using mobgraphtest::le32;
using mobgraphtest::le64;
using mobgraphtest::mobID;
using mobgraphtest::utf16;
using Status = AAFMobGraph::SegmentStatus;

// The two data definitions the fixtures put on slots and segments. Several lookups treat picture
// and sound slots differently, so which of the two a test passes often decides the expected
// result.
const AAFAuid& picture = AAFClassIDs::pictureDataDef;
const AAFAuid& sound = AAFClassIDs::soundDataDef;

// Flattens each hop to "step:label:detail", such as "1:indexed:MasterMob", so a single comparison
// checks the numbering, the wording and the order of a whole chain.
std::vector<std::string> labels(const std::vector<AAFMobGraph::Hop>& hops) {
    std::vector<std::string> out;
    for (const auto& hop : hops) out.push_back(std::to_string(hop.step) + ":" + hop.label + ":" + hop.detail);
    return out;
}

// The children are added out of order on purpose. The number in braces counts as hexadecimal: {a}
// is 10 and {10} is 16, so {a} comes between {2} and {10}. A child matches when its name begins
// with the stored name, which lets "Slots-4403x{1}" in and keeps "Other-0001{0}" out. The bare
// name has no number and goes last.
TEST(MobGraphReferences, ChildPathsInElementOrder) {
    DocumentBuilder b;
    const std::string mob = b.add("/", "M", AAFClassIDs::compositionMob);
    b.set(mob, AAFPropertyPID::slots, utf16("Slots-4403"), AAFStoredForm::strongObjectReferenceVector);
    for (const char* name :
         {"Slots-4403{a}", "Slots-4403{2}", "Other-0001{0}", "Slots-4403", "Slots-4403{10}", "Slots-4403x{1}"}) {
        b.add(mob, name, AAFClassIDs::timelineMobSlot);
    }
    AAFMobGraph graph(b.doc());
    EXPECT_EQ(graph.childPaths(mob, AAFPropertyPID::slots),
              (std::vector<std::string>{mob + "/Slots-4403x{1}", mob + "/Slots-4403{2}", mob + "/Slots-4403{a}",
                                        mob + "/Slots-4403{10}", mob + "/Slots-4403"}));
    // A property the mob doesn't have and a path that isn't in the document both give an empty
    // list, so callers can loop over the result without checking first.
    EXPECT_TRUE(graph.childPaths(mob, 0x7777).empty());
    EXPECT_TRUE(graph.childPaths("/nothing", AAFPropertyPID::slots).empty());

    // An empty storage name keeps every element-like child, in stored order.
    b.set(mob, AAFPropertyPID::components, Bytes{0, 0}, AAFStoredForm::strongObjectReferenceVector);
    // The document has changed since the first graph was built, so a new graph is made for it. The
    // other tests do the same after a change and don't rely on an older graph seeing it.
    AAFMobGraph again(b.doc());
    // Without a name to match, "Other-0001{0}" is kept and the bare "Slots-4403" drops out for
    // lack of braces. There is no sorting here: {a} stays ahead of {2}.
    EXPECT_EQ(again.childPaths(mob, AAFPropertyPID::components),
              (std::vector<std::string>{mob + "/Slots-4403{a}", mob + "/Slots-4403{2}", mob + "/Other-0001{0}",
                                        mob + "/Slots-4403{10}", mob + "/Slots-4403x{1}"}));
}

// Covers references to a single child: a slot's segment, a selector's choice and an essence
// group's choice. In each group the document grows step by step, and a new graph shows which
// candidate wins once a better one is there.
TEST(MobGraphReferences, SlotSegmentsAndChoices) {
    DocumentBuilder b;
    const std::string slot = b.add("/", "Slots-4403{0}", AAFClassIDs::timelineMobSlot);
    AAFMobGraph none(b.doc());
    EXPECT_EQ(none.slotSegmentPath(slot), std::nullopt);

    // The stored name points to no child, while a child with another name exists. The lookup must
    // still come back with that child, so a stale reference doesn't end the search.
    b.set(slot, AAFPropertyPID::segment, utf16("Missing-4803"), AAFStoredForm::strongObjectReference);
    b.add(slot, "Segment-4803", AAFClassIDs::sequence);
    AAFMobGraph fallback(b.doc());
    EXPECT_EQ(fallback.slotSegmentPath(slot), slot + "/Segment-4803");

    // Under the root the candidate is "/" and the name, never "//".
    b.set("/", AAFPropertyPID::segment, utf16("Seg"), AAFStoredForm::strongObjectReference);
    b.add("/", "Seg", AAFClassIDs::filler);
    AAFMobGraph root(b.doc());
    EXPECT_EQ(root.slotSegmentPath("/"), "/Seg");

    // With no selected property set, the selector falls back to its alternate.
    const std::string selector = b.add("/", "Sel", AAFClassIDs::selector);
    const std::string alternate =
        b.element(selector, AAFPropertyPID::alternates, "Alternates", AAFClassIDs::sourceClip);
    AAFMobGraph alternates(b.doc());
    EXPECT_EQ(alternates.selectorChoice(selector), alternate);
    b.set(selector, AAFPropertyPID::selected, utf16("Gone"), AAFStoredForm::strongObjectReference);
    // The stored name "Gone" has no child, but "Selected-f01" is now present and is chosen over
    // the alternate from the step before. The selected segment thus outranks the alternates even
    // when its stored name misses.
    const std::string stored = b.add(selector, "Selected-f01", AAFClassIDs::sourceClip);
    AAFMobGraph selected(b.doc());
    EXPECT_EQ(selected.selectorChoice(selector), stored);

    const std::string group = b.add("/", "EG", AAFClassIDs::essenceGroup);
    const std::string choice = b.element(group, AAFPropertyPID::choices, "Choices", AAFClassIDs::sourceClip);
    AAFMobGraph choices(b.doc());
    EXPECT_EQ(choices.essenceGroupChoice(group), choice);
    // The still frame is added after the choice and still replaces it as the result, so the
    // preference depends on the property and not on the order of adding.
    const std::string still = b.child(group, AAFPropertyPID::stillFrame, "StillFrame-0502", AAFClassIDs::sourceClip);
    AAFMobGraph stills(b.doc());
    EXPECT_EQ(stills.essenceGroupChoice(group), still);
    EXPECT_EQ(stills.selectorChoice("/nothing"), std::nullopt);
}

// Five tagged values go in and two come out. The one with an empty name and the one whose bytes
// can't be decoded are skipped without spoiling the rest, the number 7 comes out as the text "7",
// and the second "Note" replaces the first.
TEST(MobGraphReferences, TaggedValuesLaterWins) {
    DocumentBuilder b;
    const std::string holder = b.add("/", "C", AAFClassIDs::sourceClip);
    // Adds one more element to the holder's user comments per call, so the order of the calls
    // below is the element order that decides which duplicate wins.
    auto tagged = [&](std::string_view name, const Bytes& value) {
        const std::string path = b.element(holder, AAFPropertyPID::userComments, "UserComments", AAFAuid{});
        b.setText(path, AAFPropertyPID::taggedValueName, name);
        b.set(path, AAFPropertyPID::taggedValueValue, value);
    };
    tagged("Note", indirect(utf16("first")));
    tagged("Count", indirect(le32(7)));
    tagged("", indirect(utf16("nameless")));
    // These two bytes are stored without the indirect wrapper that the other values get, so there
    // is no typed value to read from them.
    tagged("Broken", Bytes{1, 2});
    tagged("Note", indirect(utf16("second")));
    AAFMobGraph graph(b.doc());
    EXPECT_EQ(graph.taggedValues(holder, AAFPropertyPID::userComments),
              (std::map<std::string, std::string>{{"Count", "7"}, {"Note", "second"}}));
}

// Several mobs carry the same MobID, and the index has to settle on one of them in a repeatable
// way. The composition is added first and the master last, so neither "first added wins" nor the
// order of the source mobs can explain the results by accident.
TEST(MobGraphIndex, FindMobPrefersMasterThenSourceThenSmallerPath) {
    DocumentBuilder b;
    const Bytes shared = mobID(1);
    const std::string composition = b.composition("C", shared);
    const std::string sourceB = b.source("S2", shared);
    const std::string sourceA = b.source("S1", shared);
    AAFMobGraph graph(b.doc());
    const AAFObject* found = graph.findMob(shared);
    ASSERT_NE(found, nullptr);
    // The two source mobs tie on kind, so the smaller path decides. std::min compares the paths as
    // plain strings, which keeps the test free of assumptions about how the builder numbers its
    // mobs.
    EXPECT_EQ(found->path, std::min(sourceA, sourceB));
    const std::string master = b.master("M", shared);
    AAFMobGraph withMaster(b.doc());
    EXPECT_EQ(withMaster.findMob(shared)->path, master);
    EXPECT_EQ(withMaster.findMob(mobID(2)), nullptr);
    // An ID that is one byte short must miss. The index compares whole IDs, not prefixes.
    EXPECT_EQ(withMaster.findMob(Bytes(shared.begin(), shared.end() - 1)), nullptr);
    (void)composition;
}

// Checks the locator search: what it skips, the order it works in and the two limits that stop it
// on large documents.
TEST(MobGraphWalks, LocatorSearchBounds) {
    // Adds a network locator named after the number of children the parent already has, so the
    // first is "Loc0" and names under one parent don't collide. Returns its path so that another
    // locator can be nested below it.
    auto locatorUnder = [](DocumentBuilder& b, const std::string& parent, std::string_view url) {
        const std::string path =
            b.add(parent, "Loc" + std::to_string(b.at(parent).childPaths.size()), AAFClassIDs::networkLocator);
        b.setText(path, AAFPropertyPID::urlString, url);
        return path;
    };
    {
        DocumentBuilder b;
        const std::string start = b.add("/", "Start", AAFClassIDs::networkLocator);
        b.setText(start, AAFPropertyPID::urlString, "file:///start");
        const std::string empty = locatorUnder(b, start, "");
        locatorUnder(b, empty, "file:///found");
        AAFMobGraph graph(b.doc());
        // The start is itself a locator with a URL, yet its own URL isn't the answer: the search
        // looks only below it. The child's empty URL doesn't count as a hit either, and the walk
        // goes on to the grandchild.
        EXPECT_EQ(graph.findLocatorURL(start), "file:///found");
    }
    // The children of the start are taken last first: the first child is the
    // n-th path examined.
    auto walk = [&](int siblings, bool nested) {
        DocumentBuilder b;
        const std::string start = b.add("/", "Start", AAFClassIDs::sourceMob);
        const std::string first = nested ? b.add(start, "First", AAFClassIDs::filler) : std::string();
        if (nested)
            locatorUnder(b, first, "file:///deep");
        else
            locatorUnder(b, start, "file:///first");
        for (int i = 1; i < siblings; ++i) b.add(start, "F" + std::to_string(i), AAFClassIDs::filler);
        AAFMobGraph graph(b.doc());
        return graph.findLocatorURL(start);
    };
    // 255 fillers are examined and then the locator as the 256th path, the last one allowed. One
    // filler more puts it at 257, and the search ends without a result.
    EXPECT_EQ(walk(256, false), "file:///first");
    EXPECT_EQ(walk(257, false), std::nullopt);
    EXPECT_EQ(walk(199, true), "file:///deep");  // the 199th examined still pushes
    EXPECT_EQ(walk(200, true), std::nullopt);    // the 200th does not
}

// Only plausible frame rates are accepted, and both ends of the window are open: 1 and 120 are
// refused, 2 passes. This keeps audio rates such as 48000 from being taken for a frame rate. A
// zero denominator gives no rate instead of an infinite one.
TEST(MobGraphWalks, SampleRateWindow) {
    const std::vector<std::pair<std::pair<int, int>, std::optional<double>>> rates{
        {{48000, 1}, std::nullopt},      {{120, 1}, std::nullopt}, {{1, 1}, std::nullopt}, {{2, 1}, 2.0},
        {{30000, 1001}, 30000.0 / 1001}, {{25, 0}, std::nullopt},
    };
    for (const auto& [rate, expected] : rates) {
        DocumentBuilder b;
        const std::string start = b.add("/", "Start", AAFClassIDs::sourceMob);
        // The rate sits on a child of the start, so the search has to go down a level to find it.
        const std::string descriptor = b.add(start, "D", AAFClassIDs::filler);
        b.set(descriptor, AAFPropertyPID::sampleRate, mobgraphtest::rational(rate.first, rate.second));
        AAFMobGraph graph(b.doc());
        EXPECT_EQ(graph.searchSampleRate(start), expected) << rate.first << "/" << rate.second;
    }
}

// The master holds no locator or frame rate of its own. Path, rate and file UMID are all reached
// by taking the clip in its slot and resolving the MobID it names to the source mob.
TEST(MobGraphMediaLookups, FollowsClipsToTheSourceMob) {
    DocumentBuilder b;
    const std::string source = b.fileSource("Src", mobID(10), "file://Media/clips/A001C003.mov", {{25, 1}}, 250);
    b.fileSource("Audio", mobID(11), "file:///Volumes/A/a.wav", {{48000, 1}});
    const std::string master = b.masterOf("Clip A", mobID(20), mobID(10));
    const std::string audioMaster = b.master("Audio master", mobID(21));
    b.clipSlot(audioMaster, 2, sound, 50, mobID(11));
    AAFMobGraph graph(b.doc());
    EXPECT_EQ(graph.findMediaPath(b.at(master)), "//Media/clips/A001C003.mov");  // a share on host Media
    EXPECT_EQ(graph.mediaSampleRate(b.at(master)), 25.0);
    EXPECT_EQ(graph.mediaSampleRate(b.at(audioMaster)), std::nullopt);  // 48000 is no frame rate
    EXPECT_EQ(graph.fileUMID(b.at(master)), AAFMobGraph::umidText(mobID(10)));
    // Asked about the source mob itself, the lookup answers with that mob's own ID, so callers may
    // pass either end of the chain.
    EXPECT_EQ(graph.fileUMID(b.at(source)), AAFMobGraph::umidText(mobID(10)));
    EXPECT_EQ(graph.sourceMobOfMob(b.at(master))->path, source);
    EXPECT_EQ(graph.fileSourceMob(b.at(master))->path, source);
    // The source was built with a length of 250, so the 100 shows that the duration is taken from
    // the master's own slot and not from the file behind it.
    EXPECT_EQ(graph.mediaDuration(b.at(master)), 100);
}

// The picture slot names a mob that isn't in the document, and only the sound slot leads anywhere.
// This separates the lookups that go on to other slots from those that stop at picture.
TEST(MobGraphMediaLookups, SecondPassAndDurations) {
    DocumentBuilder b;
    b.fileSource("Src", mobID(10), std::nullopt, std::nullopt);
    const std::string master = b.master("M", mobID(20));
    b.clipSlot(master, 1, picture, -1, mobID(99));  // does not resolve
    b.clipSlot(master, 2, sound, 0, mobID(10));
    AAFMobGraph graph(b.doc());
    // The picture slot yields nothing, so the sound slot supplies the file's ID.
    EXPECT_EQ(graph.fileUMID(b.at(master)), AAFMobGraph::umidText(mobID(10)));
    EXPECT_EQ(graph.fileSourceMob(b.at(master)), nullptr);  // picture slots only
    // The two slots have lengths -1 and 0. Neither is a usable duration, so the result is empty
    // and not zero.
    EXPECT_EQ(graph.mediaDuration(b.at(master)), std::nullopt);

    // Builds a master with one picture clip and overwrites the clip's length with raw bytes, so
    // that both the width and the value of the stored number can be varied. The clip names no mob,
    // which leaves its own length as the only source.
    auto durationWith = [](const Bytes& length) {
        DocumentBuilder d;
        const std::string m = d.master("M", mobID(1));
        const std::string clip = d.clipSlot(m, 1, picture, 5, std::nullopt);
        d.set(clip, AAFPropertyPID::length, length);
        AAFMobGraph g(d.doc());
        return g.mediaDuration(d.at(m));
    };
    // Four bytes of 0xFF read as a signed 32-bit -1, which is no duration.
    EXPECT_EQ(durationWith(Bytes{0xFF, 0xFF, 0xFF, 0xFF}), std::nullopt);
    // 2^40 doesn't fit the 32-bit result and is capped at its maximum. Plain truncation would keep
    // the low 32 bits, which are 0. The negative counterpart is refused and not capped.
    EXPECT_EQ(durationWith(le64(std::int64_t{1} << 40)), 2147483647);
    EXPECT_EQ(durationWith(le64(-(std::int64_t{1} << 40))), std::nullopt);
    EXPECT_EQ(durationWith(le32(7)), 7);
}

// The walk has a limit on steps, and a clip that repeats an already visited mob still uses one up.
// With 62 repeats the locator is reached; one more repeat of the same mob puts it out of reach.
TEST(MobGraphMediaLookups, MobReferenceWalkCountsEveryPop) {
    // M's first slot names the mob with the locator; 62 or 63 more clips
    // name one mob without, whose repeats are popped first.
    auto mediaPath = [](int repeats) {
        DocumentBuilder b;
        b.fileSource("L", mobID(1), "file:///Volumes/V/l.mov", std::nullopt);
        b.master("X", mobID(2));
        const std::string m = b.composition("M", mobID(3));
        b.clipSlot(m, 1, picture, 1, mobID(1));
        // The inner loop advances `done`, in runs of up to 31 clips per sequence. Slot IDs
        // therefore start at 2 and jump to 33 and 64: 62 repeats fill two sequences, and the 63rd
        // goes into a third one alone.
        for (int done = 0; done < repeats;) {
            const std::string sequence =
                b.segment(b.slot(m, 2 + static_cast<std::uint32_t>(done)), AAFClassIDs::sequence, picture, 1);
            for (int i = 0; i < 31 && done < repeats; ++i, ++done) b.sourceClip(sequence, 1, mobID(2));
        }
        AAFMobGraph graph(b.doc());
        return graph.findMediaPath(b.at(m));
    };
    EXPECT_EQ(mediaPath(62), "/Volumes/V/l.mov");
    EXPECT_EQ(mediaPath(63), std::nullopt);
}

// Two slots of a composition: sound clips first, picture clips second.
struct SoundThenPicture {
    DocumentBuilder b;
    std::string composition, soundMaster, pictureMaster;
    // The sound slot gets ID 1 and comes first, so a result of `pictureMaster` can only come from
    // a preference for picture and not from slot order.
    SoundThenPicture() {
        soundMaster = b.master("Sound", mobID(1));
        pictureMaster = b.master("Picture", mobID(2));
        composition = b.composition("C", mobID(3));
        b.clipSlot(composition, 1, sound, 10, mobID(1));
        b.clipSlot(composition, 2, picture, 10, mobID(2));
    }
};

// Shows how the wanted slot ID and the picture-first flag work together when a composition is
// searched for the mob behind it.
TEST(MobGraphSourceSearch, PictureSlotsFirstAndSlotIDs) {
    SoundThenPicture f;
    AAFMobGraph graph(f.b.doc());
    const AAFObject& composition = f.b.at(f.composition);
    // With the flag set, the picture slot wins although it is second. With it cleared, the slots
    // are taken as stored and the sound master comes first.
    EXPECT_EQ(graph.searchCompositionForSource(composition, std::nullopt, true, 0)->path, f.pictureMaster);
    EXPECT_EQ(graph.searchCompositionForSource(composition, std::nullopt, false, 0)->path, f.soundMaster);
    EXPECT_EQ(graph.followMob(composition, std::nullopt, 0)->path, f.pictureMaster);
    // A wanted slot ID overrides the preference for picture: slot 1 is the sound slot, and that is
    // the one followed.
    EXPECT_EQ(graph.followMob(composition, 1, 0)->path, f.soundMaster);
    // No slot has ID 7, so there is no result. The search doesn't fall back to some other slot.
    EXPECT_EQ(graph.searchCompositionForSource(composition, 7, false, 0), nullptr);

    // A slot without SlotID passes for a wanted 0 only.
    f.b.remove(f.b.at(f.composition).childPaths[0], AAFPropertyPID::slotID);
    AAFMobGraph unnumbered(f.b.doc());
    EXPECT_EQ(unnumbered.searchCompositionForSource(f.b.at(f.composition), 0, false, 0)->path, f.soundMaster);
    EXPECT_EQ(unnumbered.searchCompositionForSource(f.b.at(f.composition), 1, false, 0), nullptr);
}

// Compositions may name themselves or form long chains, so following them has to end on its own.
// The two functions end differently: the search returns null, while followMob settles for the mob
// it has reached.
TEST(MobGraphSourceSearch, SelfReferenceAndChains) {
    DocumentBuilder b;
    const std::string self = b.composition("Self", mobID(1));
    b.clipSlot(self, 1, picture, 10, mobID(1));
    AAFMobGraph graph(b.doc());
    EXPECT_EQ(graph.searchCompositionForSource(b.at(self), std::nullopt, false, 0), nullptr);
    // The only clip points back to its own composition. followMob therefore returns the mob it
    // started from, where the search above reports nothing.
    EXPECT_EQ(graph.followMob(b.at(self), std::nullopt, 0)->path, self);

    // C1 -> C2 -> ... -> C8 -> master: from C1 the sixth stands.
    DocumentBuilder chain;
    std::vector<std::string> compositions;
    for (std::uint32_t i = 1; i <= 8; ++i) compositions.push_back(chain.composition("C", mobID(i)));
    chain.master("M", mobID(100));
    // All mobs exist before the clips are added, so each composition can name the next by ID. The
    // eighth names the master.
    for (std::uint32_t i = 1; i <= 8; ++i) {
        chain.clipSlot(compositions[i - 1], 1, picture, 10, i < 8 ? mobID(i + 1) : mobID(100));
    }
    AAFMobGraph chained(chain.doc());
    // Five references lead from C1 to C6, and there the following stops, with C6 as the answer
    // even though it is a composition.
    EXPECT_EQ(chained.followMob(chain.at(compositions[0]), std::nullopt, 0)->path, compositions[5]);
    // C4 also gets five references, through C5 to C8 and on to the master. The master was added
    // ninth, hence index 8 in its path.
    EXPECT_EQ(chained.followMob(chain.at(compositions[3]), std::nullopt, 0)->path, "/" + std::string("Mobs-1901{8}"));
    // Starting at depth 6 is already past the limit, and then there is no mob to settle for: the
    // result is null.
    EXPECT_EQ(chained.followMob(chain.at(compositions[0]), std::nullopt, 6), nullptr);
}

// A Sequence [Filler 10, clip A 20 (StartTime 7), clip B 5 (StartTime 100)],
// both clips naming a master.
struct FillerThenTwoClips {
    DocumentBuilder b;
    std::string sequence, a, bClip;
    // On the sequence's own time line the filler covers 0 to 9, clip `a` 10 to 29 and `bClip` 30
    // to 34, which adds up to the 35 given to the sequence.
    FillerThenTwoClips() {
        b.master("M", mobID(1));
        const std::string composition = b.composition("C", mobID(2));
        sequence = b.segment(b.slot(composition, 1), AAFClassIDs::sequence, picture, 35);
        b.filler(sequence, 10);
        a = b.sourceClip(sequence, 20, mobID(1), 7);
        bClip = b.sourceClip(sequence, 5, mobID(1), 100);
    }
};

// Maps an offset in a sequence to a clip and to a frame in that clip's source. Offsets outside the
// clips are moved to the nearest sensible place instead of failing.
TEST(MobGraphSourceSearch, ClipAndStartAtAnOffset) {
    FillerThenTwoClips f;
    AAFMobGraph graph(f.b.doc());
    EXPECT_EQ(graph.sourceClipAt(f.sequence, 12, 0), f.a);
    // Offset 40 lies past the end at 35, so the last clip stands in.
    EXPECT_EQ(graph.sourceClipAt(f.sequence, 40, 0), f.bClip);
    // Offset 5 falls into the filler, which has no source, so the clip after it is taken.
    EXPECT_EQ(graph.sourceClipAt(f.sequence, 5, 0), f.a);
    // Clip `a` begins at 10, so offset 12 is 2 frames into it and its StartTime 7 gives 9.
    EXPECT_EQ(graph.sourceStartAt(f.sequence, 12, 0), 7 + 2);
    // Past the end the last frame of the last clip is used: 100 + (5 - 1) = 104, not 100 + 10.
    EXPECT_EQ(graph.sourceStartAt(f.sequence, 40, 0), 104);
    // A negative offset counts as 0, so the clip's StartTime comes back unchanged.
    EXPECT_EQ(graph.sourceStartAt(f.a, -3, 0), 7);
    EXPECT_EQ(graph.sourceStartAt(f.sequence, 12, 14), 12);  // too deep: the offset comes back
    EXPECT_EQ(graph.firstSourceClip(f.sequence, 0), f.a);
    // The first-clip search has a depth limit too, but it reports it with an empty result, where
    // sourceStartAt hands back the offset it was given.
    EXPECT_EQ(graph.firstSourceClip(f.sequence, 24), std::nullopt);

    // A component of length 0 where the offset lies covers it.
    DocumentBuilder z;
    const std::string sequence = z.add("/", "Seq", AAFClassIDs::sequence);
    const std::string first = z.sourceClip(sequence, 10, std::nullopt);
    const std::string empty = z.sourceClip(sequence, 0, std::nullopt);
    z.sourceClip(sequence, 10, std::nullopt);
    AAFMobGraph zeros(z.doc());
    // The first clip covers 0 to 9, so both the empty clip and the one after it begin at 10. The
    // empty one comes first and is chosen, while offset 9 still belongs to the first clip.
    EXPECT_EQ(zeros.sourceClipAt(sequence, 10, 0), empty);
    EXPECT_EQ(zeros.sourceClipAt(sequence, 9, 0), first);
}

// A transition between two clips makes them overlap. The second clip starts at 71 - 48 = 23, but
// the picture changes only at the cut point, 23 + 24 = 47. The second clip ends at 23 + 71 = 94,
// where the third begins.
TEST(MobGraphSourceSearch, TransitionsOverlapTheirNeighbours) {
    // [SourceClip 71 StartTime 0, Transition 48 CutPoint 24, SourceClip 71
    // StartTime 14, SourceClip 226]: at 50 the second clip (visible 47...94)
    // is entered at 50 - 23.
    DocumentBuilder b;
    b.master("M", mobID(1));
    const std::string sequence = b.add("/", "Seq", AAFClassIDs::sequence);
    const std::string first = b.sourceClip(sequence, 71, mobID(1), 0);
    b.transition(sequence, 48, 24);
    const std::string second = b.sourceClip(sequence, 71, mobID(1), 14);
    const std::string third = b.sourceClip(sequence, 226, mobID(1), 0);
    AAFMobGraph graph(b.doc());
    EXPECT_EQ(graph.sourceClipAt(sequence, 50, 0), second);
    // The clip is 50 - 23 = 27 frames in, counted from where the overlap starts and not from the
    // cut at 47. With StartTime 14 that makes 41.
    EXPECT_EQ(graph.sourceStartAt(sequence, 50, 0), 41);
    // Frame 46 is the last one before the cut. Both clips cover it, and the outgoing one is used.
    EXPECT_EQ(graph.sourceClipAt(sequence, 46, 0), first);
    EXPECT_EQ(graph.sourceStartAt(sequence, 46, 0), 46);
    EXPECT_EQ(graph.sourceClipAt(sequence, 94, 0), third);
    EXPECT_EQ(graph.sourceStartAt(sequence, 94, 0), 0);
    // The last clip has 226 frames starting at 0, so its last frame is 225.
    EXPECT_EQ(graph.sourceStartAt(sequence, 400, 0), 225);  // past the end: the last frame of the last clip

    // A transition first or last, or after another, takes no time.
    DocumentBuilder edges;
    edges.master("M", mobID(1));
    const std::string seq = edges.add("/", "Seq", AAFClassIDs::sequence);
    edges.transition(seq, 5, 2);
    const std::string a = edges.sourceClip(seq, 10, mobID(1), 0);
    // Neither of these two has a clip on both sides, so there is no overlap and the next clip
    // starts at 10. A single transition here would start it at 6 with the cut at 8, and offset 9
    // would then belong to the second clip.
    edges.transition(seq, 4, 2);
    edges.transition(seq, 4, 2);
    const std::string c = edges.sourceClip(seq, 10, mobID(1), 100);
    edges.transition(seq, 5, 2);
    AAFMobGraph plain(edges.doc());
    EXPECT_EQ(plain.sourceClipAt(seq, 9, 0), a);
    EXPECT_EQ(plain.sourceClipAt(seq, 10, 0), c);
    // 100 + (12 - 10): the second clip counts from 10, untouched by the transitions around it.
    EXPECT_EQ(plain.sourceStartAt(seq, 12, 0), 102);
}

// A master with a name, a media file and a picture slot that names a
// source mob; its SourceClip names the master by slot 1.
struct MasterWithMedia {
    DocumentBuilder b;
    std::string source, master, composition, clip;
    // The defaults describe a complete chain. Tests pass std::nullopt for a name, the URL or the
    // rate to see which fallback takes over when that one piece is absent.
    MasterWithMedia(
        std::optional<std::string_view> masterName = "Interview",
        std::optional<std::string_view> url = "file:///Volumes/Media/A001C003.mov",
        std::optional<std::pair<std::int64_t, std::int64_t>> rate = std::pair<std::int64_t, std::int64_t>{50, 1},
        std::optional<std::string_view> sourceName = "A001C003") {
        source = b.fileSource(sourceName, mobID(10), url, rate, 300);
        master = b.masterOf(masterName, mobID(20), mobID(10), 300);
        composition = b.composition("Cut", mobID(30));
        const std::string sequence = b.segment(b.slot(composition, 1), AAFClassIDs::sequence, picture, 20);
        // 20 frames, entered at StartTime 100 and naming slot 1 of the master. The expected source
        // starts in the tests below are worked out from this 100.
        clip = b.sourceClip(sequence, 20, mobID(20), 100, 1);
    }
};

// The complete case: each link resolves, so the status is ok, and the only note records which slot
// was followed.
TEST(MobGraphClipMedia, MasterWithMediaFile) {
    MasterWithMedia f;
    AAFMobGraph graph(f.b.doc());
    const auto media = graph.clipMedia(f.b.at(f.clip), 25.0);
    EXPECT_EQ(media.name, "Interview");
    EXPECT_EQ(media.status, Status::ok);
    EXPECT_EQ(media.notes, std::vector<std::string>{"followed SourceMobSlotID=1"});
    EXPECT_EQ(media.masterPath, f.master);
    EXPECT_EQ(media.sourcePath, f.source);
    EXPECT_EQ(media.mediaPath, "/Volumes/Media/A001C003.mov");
    // The material UMID is the master's ID and the file UMID that of the source mob behind it, so
    // the two differ whenever a master stands in between.
    EXPECT_EQ(media.materialUMID, AAFMobGraph::umidText(mobID(20)));
    EXPECT_EQ(media.fileUMID, AAFMobGraph::umidText(mobID(10)));
    EXPECT_EQ(media.mediaDurationFrames, 300);
    // The clip's length stays in edit-rate frames. Only the start is converted to the rate of the
    // source, so the two numbers are in different units here.
    EXPECT_EQ(media.durationFrames, 20);
    EXPECT_EQ(media.sourceFps, 50.0);
    EXPECT_EQ(media.sourceStartFrames, 200);  // 100 at 25 is 200 at 50
    EXPECT_EQ(labels(graph.sourceClipHops(f.b.at(f.clip), 1)),
              (std::vector<std::string>{"0:SourceClip:" + f.clip, "1:indexed:MasterMob", "2:slot_id:SourceMobSlotID=1",
                                        "3:path:/Volumes/Media/A001C003.mov"}));
}

// The start is scaled by source rate over edit rate: 100 * 50 / 25 = 200 and 100 * 1.5 / 2 = 75.
// An edit rate of zero or below can't be used as a divisor, so the stored 100 is kept.
TEST(MobGraphClipMedia, RateConversion) {
    const std::vector<std::tuple<std::pair<std::int64_t, std::int64_t>, double, std::int32_t>> cases{
        {{50, 1}, 25.0, 200}, {{239765, 10000}, 23.976, 100},  // 0.0005 apart: the same rate
        {{50, 1}, 0.0, 100},  {{50, 1}, -25.0, 100},          {{3, 2}, 2.0, 75},
    };
    for (const auto& [rate, editRate, start] : cases) {
        MasterWithMedia f("M", "file:///Volumes/V/a.mov", rate);
        AAFMobGraph graph(f.b.doc());
        const auto media = graph.clipMedia(f.b.at(f.clip), editRate);
        EXPECT_EQ(media.sourceStartFrames, start) << rate.first << "/" << rate.second << " at " << editRate;
        // The source rate is reported as the stored fraction, whether or not the start could be
        // converted with it.
        EXPECT_EQ(media.sourceFps, static_cast<double>(rate.first) / static_cast<double>(rate.second));
    }
    // Saturated, never wrapped.
    MasterWithMedia big("M", "file:///Volumes/V/a.mov", std::pair<std::int64_t, std::int64_t>{119, 1});
    // 2000000000 * 119 / 2 is far beyond 32 bits, so the result stops at the largest value.
    big.b.setInt64(big.clip, AAFPropertyPID::startTime, 2000000000);
    AAFMobGraph graph(big.b.doc());
    EXPECT_EQ(graph.clipMedia(big.b.at(big.clip), 2.0).sourceStartFrames, 2147483647);
}

// Walks down the fallbacks for the name, from master to source mob to media file, and then the
// cases where only an ID is left or not even that.
TEST(MobGraphClipMedia, NamesAndNotes) {
    MasterWithMedia unnamedMaster(std::nullopt);
    AAFMobGraph graph(unnamedMaster.b.doc());
    const auto fromSource = graph.clipMedia(unnamedMaster.b.at(unnamedMaster.clip), 25.0);
    // The source mob's name equals the file's name without its extension, so the note below is
    // what tells that it came from the mob.
    EXPECT_EQ(fromSource.name, "A001C003");
    EXPECT_EQ(fromSource.notes,
              (std::vector<std::string>{"Master.Name empty \u2192 SourceMob.Name", "followed SourceMobSlotID=1"}));

    // Neither mob has a name now, so only the URL can supply one: its last part without ".mov".
    MasterWithMedia unnamed(std::nullopt, "file:///Volumes/Media/A001C003.mov", std::nullopt, std::nullopt);
    AAFMobGraph byFile(unnamed.b.doc());
    const auto fromFile = byFile.clipMedia(unnamed.b.at(unnamed.clip), 25.0);
    EXPECT_EQ(fromFile.name, "A001C003");
    EXPECT_EQ(fromFile.sourceFps, std::nullopt);
    // Without a source rate there is nothing to convert to, and the start stays at the stored 100.
    EXPECT_EQ(fromFile.sourceStartFrames, 100);

    MasterWithMedia relink("M", std::nullopt, std::nullopt, std::nullopt);
    // Without a slot ID the note about following a slot goes away as well, which leaves the relink
    // note alone in the list.
    relink.b.remove(relink.clip, AAFPropertyPID::sourceMobSlotID);
    AAFMobGraph relinkGraph(relink.b.doc());
    const auto umidOnly = relinkGraph.clipMedia(relink.b.at(relink.clip), 25.0);
    EXPECT_EQ(umidOnly.notes, std::vector<std::string>{"UMID-only (Relink)"});
    // The master is found, so this is only a warning. Status fail is seen below, where the
    // SourceID leads to no mob.
    EXPECT_EQ(umidOnly.status, Status::warn);
    EXPECT_EQ(umidOnly.name, "M");

    DocumentBuilder b;
    const std::string composition = b.composition("C", mobID(1));
    const std::string sequence = b.segment(b.slot(composition, 1), AAFClassIDs::sequence, picture, 20);
    const std::string lost = b.sourceClip(sequence, 20, mobID(77), 12);
    const std::string bare = b.sourceClip(sequence, 20, std::nullopt, 12);
    AAFMobGraph lostGraph(b.doc());
    // A MobID that isn't in the document and a clip with no SourceID at all must look the same to
    // the caller. Name and notes take fixed texts, while start and length still come from the clip
    // itself.
    for (const std::string& clip : {lost, bare}) {
        const auto media = lostGraph.clipMedia(b.at(clip), 25.0);
        EXPECT_EQ(media.name, "SourceClip");
        EXPECT_EQ(media.status, Status::fail);
        EXPECT_EQ(media.notes, std::vector<std::string>{"SourceID not resolved"});
        EXPECT_EQ(media.sourceStartFrames, 12);
        EXPECT_EQ(media.durationFrames, 20);
        EXPECT_EQ(labels(lostGraph.sourceClipHops(b.at(clip), std::nullopt)),
                  (std::vector<std::string>{"0:SourceClip:" + clip, "1:SourceID:unresolved"}));
    }
}

// Here the mob that the clip names is a composition, so the start has to be carried through its
// sequence before it refers to the master.
TEST(MobGraphClipMedia, ThroughAnotherComposition) {
    // The clip names a composition by slot 1; that slot's first picture clip
    // names the master, 30 frames into it.
    MasterWithMedia f;
    const std::string subclip = f.b.composition("Sub", mobID(40), false);
    const std::string sequence = f.b.segment(f.b.slot(subclip, 1), AAFClassIDs::sequence, picture, 60);
    f.b.filler(sequence, 5);
    f.b.sourceClip(sequence, 60, mobID(20), 30, 1);
    const std::string cut = f.b.segment(f.b.slot(f.composition, 2), AAFClassIDs::sequence, picture, 10);
    const std::string clip = f.b.sourceClip(cut, 10, mobID(40), 8, 1);
    AAFMobGraph graph(f.b.doc());
    // The edit rate equals the source rate of 50, so no conversion mixes with the offsets being
    // checked.
    const auto media = graph.clipMedia(f.b.at(clip), 50.0);
    EXPECT_EQ(media.masterPath, f.master);
    EXPECT_EQ(media.name, "Interview");
    EXPECT_EQ(media.sourceStartFrames, 30 + 8 - 5);  // frame 8 of the sequence is frame 3 of its clip
    // The master gets a step of its own here, between the slot and the path. When the clip names a
    // master directly, that step is absent and the path is step 3.
    EXPECT_EQ(
        labels(graph.sourceClipHops(f.b.at(clip), 1)),
        (std::vector<std::string>{"0:SourceClip:" + clip, "1:indexed:CompositionMob", "2:slot_id:SourceMobSlotID=1",
                                  "3:MasterMob:Interview", "4:path:/Volumes/Media/A001C003.mov"}));

    // A composition that leads nowhere stands for itself.
    DocumentBuilder b;
    const std::string empty = b.composition("Empty", mobID(1), false);
    const std::string emptySequence = b.segment(b.slot(empty, 1), AAFClassIDs::sequence, picture, 10);
    // This clip has no SourceID, so the chain ends inside the composition.
    b.sourceClip(emptySequence, 10, std::nullopt, 3);
    const std::string top = b.composition("Top", mobID(2));
    const std::string topClip = b.clipSlot(top, 1, picture, 10, mobID(1));
    b.setInt64(topClip, AAFPropertyPID::startTime, 4);
    AAFMobGraph nowhere(b.doc());
    const auto itself = nowhere.clipMedia(b.at(topClip), 25.0);
    // The composition takes the place of the master and lends its name, but its ID isn't reported
    // as a material UMID.
    EXPECT_EQ(itself.masterPath, empty);
    EXPECT_EQ(itself.materialUMID, std::nullopt);
    EXPECT_EQ(itself.fileUMID, std::nullopt);
    EXPECT_EQ(itself.sourcePath, std::nullopt);
    EXPECT_EQ(itself.name, "Empty");
    EXPECT_EQ(itself.sourceStartFrames, 7);  // 4 + the empty clip's StartTime 3
    EXPECT_EQ(itself.notes, std::vector<std::string>{"no path / no File UMID"});
}

// The picture slot holds only filler, and the file is reachable through the sound slot alone. The
// source mob lookup keeps to picture and finds none, while path and file UMID go on to the sound
// slot, so sourcePath can be empty although the other two are set.
TEST(MobGraphClipMedia, PictureSlotFillerGivesNoFileSource) {
    DocumentBuilder b;
    b.fileSource("S", mobID(1), "file:///Volumes/V/s.mov", std::nullopt);
    const std::string master = b.master("M", mobID(2));
    b.segment(b.slot(master, 1), AAFClassIDs::filler, picture, 10);
    b.clipSlot(master, 2, sound, 10, mobID(1));
    const std::string top = b.composition("T", mobID(3));
    const std::string clip = b.clipSlot(top, 1, picture, 10, mobID(2));
    AAFMobGraph graph(b.doc());
    EXPECT_EQ(graph.fileSourceMob(b.at(master)), nullptr);
    const auto media = graph.clipMedia(b.at(clip), 25.0);
    EXPECT_EQ(media.sourcePath, std::nullopt);
    EXPECT_EQ(media.fileUMID, AAFMobGraph::umidText(mobID(1)));
    EXPECT_EQ(media.mediaPath, "/Volumes/V/s.mov");
}

}  // namespace
}  // namespace tovrin::aaf
