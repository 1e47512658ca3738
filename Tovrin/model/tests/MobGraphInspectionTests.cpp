// What the mob-graph sheet first shows for a selection: one table per
// document kind, each row a selection and the answer or listing it gives.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include "Tovrin/model/MobGraphInspection.hpp"
#include "Tovrin/testsupport/MobGraphBins.hpp"
#include "avb/AVBError.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin::test {

namespace {

using avb::AVBValue;
using avb::TreeSelection;

// What a row expects: an answer, or a listing of this many segments.
struct Expected {
    std::string unavailable;  // empty: a listing
    // Compared for listings only, like the fields below; an answer is judged by its text alone.
    std::size_t segments = 0;
    // The indices of the track choices in their listed order, not slot ids; empty when the
    // selection is not part of a composition's listing.
    std::vector<std::int64_t> tracks;
    std::int64_t selectedTrack = 0;
    bool composition = false;  // the listing carries the composition
    // Unset means the case makes no claim about the media kind, which differs from expecting 0.
    std::optional<std::int32_t> mediaKindId;
    std::string mediaKindLabel;   // AAF
    bool resolvedAtOnce = false;  // a master or source inspected on its own
};

// The other fields keep their defaults, and expectBuild returns before it would look at them.
Expected answer(std::string text) {
    Expected e;
    e.unavailable = std::move(text);
    return e;
}
// The defaults describe a component inspected on its own: no track choices and no composition.
// Cases about a composition pass all four arguments.
Expected listing(std::size_t segments, std::vector<std::int64_t> tracks = {}, std::int64_t selected = 0,
                 bool composition = false) {
    Expected e;
    e.segments = segments;
    e.tracks = std::move(tracks);
    e.selectedTrack = selected;
    e.composition = composition;
    return e;
}
// A master or source gives one segment that is already resolved, without track choices and without
// a composition to go back to.
Expected inspected() {
    Expected e = listing(1);
    e.resolvedAtOnce = true;
    return e;
}
// Takes and returns the value, so it can be wrapped around listing() inside the tables.
Expected ofKind(Expected e, std::int32_t kind) {
    e.mediaKindId = kind;
    return e;
}
Expected labelled(Expected e, std::string label) {
    e.mediaKindLabel = std::move(label);
    return e;
}

// Serves both document kinds. The two payloads share the segments, track choices and selected
// track, and differ in how they name the composition and the media kind.
template <typename Build>
void expectBuild(const Build& build, const Expected& e) {
    if (!e.unavailable.empty()) {
        // A failed ASSERT leaves this helper but not the test that called it, so the remaining
        // cases of the table still run.
        ASSERT_TRUE(build.asUnavailable());
        EXPECT_EQ(*build.asUnavailable(), e.unavailable);
        return;
    }
    // On failure the text of the unexpected answer is printed, which tells why there was no
    // listing.
    ASSERT_TRUE(build.asResolved()) << *build.asUnavailable();
    const auto& payload = *build.asResolved();
    EXPECT_EQ(payload.resolve.segments.size(), e.segments);
    std::vector<std::int64_t> tracks;
    for (const auto& choice : payload.tracks) tracks.push_back(choice.index);
    EXPECT_EQ(tracks, e.tracks);
    EXPECT_EQ(payload.selectedTrack, e.selectedTrack);
    // Other segments, such as the filler in the plain sequence, are counted above but not asked
    // whether they are resolved. decltype picks the enum of the payload at hand.
    for (const auto& segment : payload.resolve.segments)
        if (segment.kind == decltype(segment.kind)::clip) {
            EXPECT_EQ(segment.mediaResolved, e.resolvedAtOnce);
        }
    // The payload type depends on the template argument, so the branch not taken is never
    // instantiated. Each payload therefore needs just its own member, compositionIndex or
    // compositionPath.
    if constexpr (requires { payload.compositionIndex; }) {
        EXPECT_EQ(payload.compositionIndex.has_value(), e.composition);
        if (e.mediaKindId) {
            EXPECT_EQ(payload.resolve.mediaKindId, *e.mediaKindId);
        }
    } else {
        EXPECT_EQ(payload.compositionPath.has_value(), e.composition);
        if (!e.mediaKindLabel.empty()) {
            EXPECT_EQ(payload.resolve.mediaKindLabel, e.mediaKindLabel);
        }
    }
}

}  // namespace

TEST(MobGraphInspection, BinSelections) {
    MobGraphBin bin;
    const auto picture = bin.clips(3);
    const auto sound = bin.clips(2, 2);
    const auto noType = bin.composition({picture});
    // The unsigned 2 is the counterpart of the int 2 given to the master below: the same number in
    // another value type leaves this one a composition with its three clips.
    const auto uintType = bin.composition({picture}, AVBValue::uint(2));
    // The picture comes last, so choosing the first track and choosing the first picture track
    // give different results: index 2 with three segments, against two segments for either sound
    // track.
    const auto soundFirst = bin.composition({sound, sound, picture}, AVBValue::int_(1));
    const auto soundOnly = bin.composition({sound, sound});
    const auto empty = bin.composition({});
    // No tracks here either, as in the composition above, but type 3 makes it a source. It gives
    // one resolved segment where the composition answers that it has no tracks.
    const auto source = bin.composition({}, AVBValue::int_(3));
    const auto master = bin.composition({picture}, AVBValue::int_(2), "Master");
    // The filler between the clips counts as a segment, which makes three. The filler selected on
    // its own, further down, gets an answer and no listing.
    const auto plainSequence = bin.sequence({bin.clip(4), bin.fill(2), bin.clip(4)}, std::nullopt);
    const auto soundSequence = bin.sequence({bin.clip(4, 2)}, 2);
    const auto filler = bin.fill(5);
    // Kept in a variable because a second document is parsed from the same bytes at the end of the
    // test.
    const auto bytes = bin.bytes();
    const auto document = avb::Kelmar::parse(bytes);

    struct Case {
        const char* name;
        TreeSelection selection;
        Expected expected;
    };
    const Case cases[] = {
        {"no mob_type_id: a composition", TreeSelection::chunk(noType), listing(3, {0}, 0, true)},
        {"a uint mob_type_id: a composition", TreeSelection::chunk(uintType), listing(3, {0}, 0, true)},
        {"picture first, after sound", TreeSelection::chunk(soundFirst), listing(3, {0, 1, 2}, 2, true)},
        {"only sound: the first track", TreeSelection::chunk(soundOnly), listing(2, {0, 1}, 0, true)},
        {"a track row", TreeSelection::track(soundFirst, 1), listing(2, {0, 1, 2}, 1, true)},
        {"no tracks", TreeSelection::chunk(empty), answer("Composition has no tracks")},
        {"a source mob", TreeSelection::chunk(source), inspected()},
        {"a master mob", TreeSelection::chunk(master), inspected()},
        {"a sequence", TreeSelection::chunk(plainSequence), ofKind(listing(3), 0)},
        {"a sound sequence", TreeSelection::chunk(soundSequence), ofKind(listing(1), 2)},
        {"a filler", TreeSelection::chunk(filler), answer("Select a CMPO track, composition, or sequence component")},
        // Answered before any object is read: the owner does not exist.
        {"property references", TreeSelection::propertyRefs(TreeSelection::chunk(4242), "items"),
         answer("Select a track or composition (not a folder)")},
        {"MobID matches", TreeSelection::mobMatches("00000001-00000002"),
         answer("Select a track or composition (not a folder)")},
    };
    // All cases read one document in turn, so no inspection may leave it in a state that changes
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectBuild(inspectAVBMobGraph(*document, c.selection), c.expected);
    }
    // Selecting a missing object throws, while the property references of the same 4242 were
    // answered in the table, where the owner is never looked up.
    EXPECT_THROW(inspectAVBMobGraph(*document, TreeSelection::chunk(4242)), avb::AVBError);
    // The inspection decodes into the resolver, never into the bin.
    const auto undecoded = avb::Kelmar::parse(bytes);
    // Repeats the first case on a document that no other inspection has touched, so the listing
    // cannot depend on objects the earlier cases read.
    expectBuild(inspectAVBMobGraph(*undecoded, TreeSelection::chunk(noType)), listing(3, {0}, 0, true));
}

TEST(MobGraphInspection, MobTypeAndMediaKindAreIntsOnly) {
    // Passing nullopt leaves the property out altogether, which is a different input from a value
    // of the wrong type.
    const auto chunk = [](std::optional<AVBValue> value) {
        avb::AVBChunk c;
        if (value) c.properties.set("mob_type_id", *value);
        return c;
    };
    // Anything but an int falls back to 0: the unsigned 3, the text "3" and a missing property all
    // read as 0, and none of them as a source.
    EXPECT_EQ(mobTypeId(chunk(AVBValue::int_(3))), 3);
    EXPECT_EQ(mobTypeId(chunk(AVBValue::uint(3))), 0);
    EXPECT_EQ(mobTypeId(chunk(text("3"))), 0);
    EXPECT_EQ(mobTypeId(chunk(std::nullopt)), 0);

    const auto component = [](std::optional<AVBValue> value) {
        avb::AVBChunk c;
        c.classId = "SEQU";
        if (value) c.properties.set("media_kind_id", *value);
        return c;
    };
    // The fallback here is 1, not 0. A stored int 0 is therefore kept as 0, while the unsigned 2
    // and the missing property both become 1.
    EXPECT_EQ(componentMediaKind(component(AVBValue::int_(2))), 2);
    EXPECT_EQ(componentMediaKind(component(AVBValue::int_(0))), 0);
    EXPECT_EQ(componentMediaKind(component(AVBValue::uint(2))), 1);
    EXPECT_EQ(componentMediaKind(component(std::nullopt)), 1);
}

TEST(MobGraphInspection, AAFPaths) {
    using aaf::mobgraphtest::mobID;
    namespace ids = aaf::AAFClassIDs;
    aaf::mobgraphtest::DocumentBuilder b;
    // A data definition that is neither picture nor sound.
    constexpr auto otherKind = aaf::AAFAuid::fromHex("0102030405060708090a0b0c0d0e0f10");
    const auto cut = b.composition("Cut", mobID(1));
    // Slot ids start at 1 here, but track choices count from 0: the sound in slot 1 is choice 0
    // and the picture in slot 2 is choice 1, the one selected.
    const auto soundClip = b.clipSlot(cut, 1, ids::soundDataDef, 50, mobID(9));
    const auto pictureClip = b.clipSlot(cut, 2, ids::pictureDataDef, 50, mobID(9));
    const auto soundOnly = b.composition("Sound", mobID(2));
    b.clipSlot(soundOnly, 1, ids::soundDataDef, 50, mobID(9));
    b.clipSlot(soundOnly, 2, ids::soundDataDef, 50, mobID(9));
    const auto events = b.composition("Events", mobID(3));
    // Neither this event slot nor the clip of other data below counts as a track, so the
    // composition has slots and still answers that it has no Picture/Sound tracks.
    b.slot(events, 1000, 25, 1, ids::eventMobSlot);
    // Selected by itself this clip is listed all the same, and labelled "Video", the label for
    // data that is not sound.
    const auto otherData = b.clipSlot(events, 5, otherKind, 50, mobID(9));
    const auto file = b.fileSource("File", mobID(9), "file:///media/a.mov", std::make_pair(25, 1));
    const auto master = b.masterOf("Master", mobID(8), mobID(9));
    // The builder's document is inspected directly, without being written and read back, so the
    // paths returned above select in it as they are.
    const auto& document = b.doc();

    struct Case {
        const char* name;
        std::string path;
        Expected expected;
    };
    const Case cases[] = {
        {"picture first, after sound", cut, listing(1, {0, 1}, 1, true)},
        {"only sound: the first track", soundOnly, listing(1, {0, 1}, 0, true)},
        {"no picture or sound track", events, answer("Composition has no Picture/Sound tracks")},
        {"a source clip of sound", soundClip, labelled(listing(1), "Audio")},
        {"a source clip of picture", pictureClip, labelled(listing(1), "Video")},
        {"a source clip of other data", otherData, labelled(listing(1), "Video")},
        {"a source mob", file, inspected()},
        {"a master mob", master, inspected()},
        {"no object", "/Mobs-1901{99}", answer("Object not found")},
        {"the root", "/", answer("Select a Composition, Master, Source, or timeline segment")},
    };
    // Unlike the bin, a path that leads to no object gives an answer and does not throw.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectBuild(inspectAAFMobGraph(document, c.path), c.expected);
    }
}

}  // namespace tovrin::test
