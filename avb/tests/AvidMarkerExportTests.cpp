/*
 * Builds small bins in memory with MobBin, takes a document from each, and checks the markers that
 * makeContext collects from a composition: their frame, name, colour, length, id and track label.
 * The usual path is to add the chunks, call document(), build the context, and then inspect its
 * fields or pass it to the text and XML renderers. One test also runs its document through the two
 * OTIO exports, so that the track named for a marker can be compared between them. Generated ids
 * come from countingRandom, which makes them repeatable enough to compare with literal strings.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "AvidExportTestSupport.hpp"
#include "avb/exports/AVBAvidMarkerExport.hpp"
#include "avb/exports/AVBOTIOAvidExport.hpp"
#include "avb/exports/AVBOTIOExport.hpp"
#include "platform/JsonReader.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using namespace AVBAvidMarkerExport;

// A composition starting at 01:00:00:00 at 25: a 100-frame filler, then a
// 50-frame clip that holds a marker list.
struct MarkedComposition {
    MobBin bin;
    // Both numbers refer to chunks inside bin, so they mean nothing for another bin. 0 stands for
    // "no reference", as in addMarker(b, 0, 12), which makes a marker without attributes.
    std::uint32_t clip = 0;
    std::uint32_t composition = 0;

    // Markers are passed as a function, not as finished chunk numbers, because they must be
    // created in this object's own bin, which does not exist until construction. A plain function
    // pointer accepts only lambdas without captures.
    explicit MarkedComposition(std::vector<std::uint32_t> (*markers)(MobBin&), std::int32_t fps = 25,
                               std::int32_t start = 90000, std::int32_t flags = 0) {
        // The bin takes the start before the rate, the reverse of this constructor's parameters.
        // The default start is one hour: 3600 s * 25 = 90000 frames.
        const auto timecode = bin.timecode(start, fps, flags);
        const auto fill = bin.fill(100);
        clip = bin.clip(50, 0, std::nullopt);
        holdMarkers(bin, clip, addMarkerList(bin, markers(bin)));
        composition = bin.mob(1, std::nullopt, {Track(timecode), Track(bin.sequence({fill, clip}))}, "Edit");
    }

    // Takes a new document and a new countingRandom on each call, so repeated calls generate the
    // same ids. The document is gone when this returns, so callers work with the returned Context
    // alone.
    Context context() const {
        const auto doc = bin.document();
        return makeContext(*doc, composition, countingRandom());
    }
};

TEST(AvidMarkerCollection, Placement) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> (*markers)(MobBin&);
        std::int32_t frameIn;
    };
    // Without a usable timecode attribute the frame is the enclosing component's start plus the
    // marker's offset, here 100 + 12 = 112. The sum is 32-bit and wraps: 2147483647 + 100 =
    // 2147483747, which less 4294967296 is -2147483549. The smallest offset stays in range:
    // -2147483647 + 100 = -2147483547.
    const Case cases[] = {
        {"offset plus the enclosing clip's start", [](MobBin& b) { return std::vector{addMarker(b, 0, 12)}; }, 112},
        {"timecode attribute wins over the offset",
         [](MobBin& b) {
             // 01:00:10:00 is 3610 s * 25 = 90250 frames, and less the start of 90000 that gives
             // 250. The offset of 12 plays no part.
             return std::vector{addMarker(b, addAttributes(b, {{"_ATN_CRM_TC", S("01:00:10:00")}}), 12)};
         },
         250},
        {"three fields fall back to the component rule",
         [](MobBin& b) {
             return std::vector{addMarker(b, addAttributes(b, {{"_ATN_CRM_TC", S("01:00:10")}}), 12)};
         },
         112},
        {"twenty-digit fields fall back",
         [](MobBin& b) {
             // Twenty nines do not fit even in 64 bits, so the text has the right four fields but
             // no usable value, and the result is 100 + 3 = 103.
             return std::vector{
                 addMarker(b, addAttributes(b, {{"_ATN_CRM_TC", S("99999999999999999999:00:00:00")}}), 3)};
         },
         103},
        {"the largest offset wraps", [](MobBin& b) { return std::vector{addMarker(b, 0, 2147483647)}; }, -2147483549},
        {"the smallest offset", [](MobBin& b) { return std::vector{addMarker(b, 0, -2147483647)}; }, -2147483547},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Context context = MarkedComposition(c.markers).context();
        // Has to be an ASSERT: with an empty list, reading markers[0] below would be undefined
        // behaviour.
        ASSERT_EQ(context.markers.size(), 1u);
        EXPECT_EQ(context.markers[0].frameIn, c.frameIn);
    }
}

TEST(AvidMarkerCollection, DefaultsAttributesAndLevels) {
    const Context context = MarkedComposition([](MobBin& b) { return std::vector{addMarker(b, 0, 12)}; }).context();
    EXPECT_EQ(context.compositionName, "Edit");
    EXPECT_EQ(context.fps, 25);
    EXPECT_EQ(context.startFrames, 90000);
    EXPECT_FALSE(context.drop);
    AVBCompositionMarker expected;
    expected.frameIn = 112;
    expected.length = 1;
    expected.name = "Marker";
    expected.colorExtended = "Blue";
    expected.colorBasic = "Blue";
    // The counting bytes 00 to 0F laid out as a version 4 UUID. The version bits turn byte 6 from
    // 06 into 46, and the variant bits turn byte 8 from 08 into 88.
    expected.id = "00010203-0405-4607-8809-0A0B0C0D0E0F";
    ASSERT_EQ(context.markers.size(), 1u);
    EXPECT_EQ(context.markers[0], expected);

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, AVBValue>> attributes;
        // Optional, so that a marker with no levels at all stays distinct from one with the wrong
        // number of them, such as the two-row case.
        std::optional<std::vector<std::int32_t>> levels;
        std::string name, comment, extended, basic;
        std::int32_t length;
    };
    // Levels decide the colour when the colour attribute is absent or says Blue, which is also the
    // default; another stored colour, such as Red, wins over them. An extended colour without a
    // basic one gets a basic match, Mint giving Green. Lengths that are negative or too large for
    // 32 signed bits become 1: 1 << 31 is 2147483648, one above the maximum.
    const Case cases[] = {
        {"levels 200 200 50", {}, std::vector{200, 200, 50}, "Marker", "", "Yellow", "Yellow", 1},
        {"levels 0 0 0", {}, std::vector{0, 0, 0}, "Marker", "", "Black", "Black", 1},
        {"levels 10 20 200", {}, std::vector{10, 20, 200}, "Marker", "", "Blue", "Blue", 1},
        {"levels 200 20 10", {}, std::vector{200, 20, 10}, "Marker", "", "Red", "Red", 1},
        {"two rows are no levels", {}, std::vector{30, 20}, "Marker", "", "Blue", "Blue", 1},
        {"an attribute Blue takes the levels",
         {{"_ATN_CRM_COLOR", S("Blue")}},
         std::vector{0, 200, 10},
         "Marker",
         "",
         "Green",
         "Green",
         1},
        {"Red stays Red", {{"_ATN_CRM_COLOR", S("Red")}}, std::vector{0, 0, 90}, "Marker", "", "Red", "Red", 1},
        {"comment is name and comment",
         {{"_ATN_CRM_COM", S("c")}, {"_ATN_CRM_LENGTH", I(-4)}},
         std::nullopt,
         "c",
         "c",
         "Blue",
         "Blue",
         1},
        {"extended only",
         {{"_ATN_CRM_COLOR_EXTENDED", S("Mint")}, {"_ATN_CRM_LENGTH", I(12)}},
         std::nullopt,
         "Marker",
         "",
         "Mint",
         "Green",
         12},
        {"a large uint length counts as 1",
         {{"_ATN_CRM_LENGTH", U(1ull << 31)}},
         std::nullopt,
         "Marker",
         "",
         "Blue",
         "Blue",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MobBin bin;
        // Rows without attributes pass 0 and not an empty attribute list, so they exercise a
        // marker that has no attribute reference.
        const auto attributes = c.attributes.empty() ? 0 : addAttributes(bin, c.attributes);
        const auto marker = addMarker(bin, attributes, 0, c.levels);
        // The marker list is itself the track's component here, with no sequence or clip around
        // it.
        const auto composition = bin.mob(1, std::nullopt, {Track(addMarkerList(bin, {marker}))});
        const auto doc = bin.document();
        const Context context = makeContext(*doc, composition, countingRandom());
        ASSERT_EQ(context.markers.size(), 1u);
        const AVBCompositionMarker& m = context.markers[0];
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.comment, c.comment);
        EXPECT_EQ(m.colorExtended, c.extended);
        EXPECT_EQ(m.colorBasic, c.basic);
        EXPECT_EQ(m.length, c.length);
    }
}

TEST(AvidMarkerCollection, DedupeOrderAndTimecodeTrack) {
    // Listed twice and reached again by reference: one marker each.
    MobBin bin;
    // The timecode attribute is written as a bare number, which is read as a frame count. The
    // composition has no timecode track, so the start is 0 and "300" gives frame 300. The offset
    // of 0 would put the markers on frame 0 if the attribute were ignored.
    const auto withId = [&](const char* id, std::int32_t frame, const char* name) {
        return addMarker(bin,
                         addAttributes(bin, {{"_ATN_CRM_ID", S(id)},
                                             {"_ATN_CRM_MARKNAME", S(name)},
                                             {"_ATN_CRM_TC", S(std::to_string(frame))}}),
                         0);
    };
    const auto a = withId("A", 300, "x");
    const auto b = withId("A", 300, "x");  // same id, frame and name
    const auto c = withId("A", 100, "x");  // same id, another frame
    const auto d = withId("D", 200, "y");
    const auto list = addMarkerList(bin, {a, b, c, d, a, a});
    const auto composition = bin.mob(1, std::nullopt, {Track(list), Track(addMarkerList(bin, {d}))});
    const auto doc = bin.document();
    const Context context = makeContext(*doc, composition, countingRandom());
    std::vector<std::int32_t> frames;
    for (const auto& m : context.markers) frames.push_back(m.frameIn);
    // Of the four markers, b falls away because id, frame and name all equal those of a, while c
    // survives with the same id on another frame. List order would be 300, 100, 200, so this also
    // pins the sort by frame.
    EXPECT_EQ(frames, (std::vector<std::int32_t>{100, 200, 300}));

    // Timecode tracks: fps 0 gives 1, flags give drop, none gives 25 and 0.
    struct Case {
        const char* what;
        std::vector<AVBPropertyMap> (*tracks)(MobBin&);
        int fps;
        std::int32_t start;
        bool drop;
    };
    const Case cases[] = {
        {"fps 0", [](MobBin& b) { return std::vector{Track(b.timecode(5, 0))}; }, 1, 5, false},
        {"flags 1", [](MobBin& b) { return std::vector{Track(b.timecode(0, 30, 1))}; }, 30, 0, true},
        {"none", [](MobBin&) { return std::vector<AVBPropertyMap>{}; }, 25, 0, false},
        {"the first of two",
         [](MobBin& b) {
             return std::vector{Track(b.timecode(10, 24)), Track(b.timecode(20, 30))};
         },
         24, 10, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        MobBin b;
        const auto root = b.mob(1, std::nullopt, t.tracks(b));
        const auto d2 = b.document();
        const Context ctx = makeContext(*d2, root, countingRandom());
        EXPECT_EQ(ctx.fps, t.fps);
        EXPECT_EQ(ctx.startFrames, t.start);
        EXPECT_EQ(ctx.drop, t.drop);
        // These mobs are built without a name, so the name is made from the chunk type and number.
        EXPECT_EQ(ctx.compositionName, "CMPO #" + std::to_string(root));
    }
}

// Drop-frame counting at 30 skips two numbers a minute except in every tenth minute, so one hour
// is 108000 - 2 * 54 = 107892 frames. Less the start of 107891, that leaves frame 1. Counted
// without drop it would be 108000 - 107891 = 109.
TEST(AvidMarkerCollection, DropFrameTimecodes) {
    // A marker at frame 1 of a drop-frame composition starting at 107891.
    const Context context =
        MarkedComposition(
            [](MobBin& b) {
                return std::vector{addMarker(b, addAttributes(b, {{"_ATN_CRM_TC", S("01:00:00;00")}}), 0)};
            },
            30, 107891, 1)
            .context();
    ASSERT_EQ(context.markers.size(), 1u);
    EXPECT_EQ(context.markers[0].frameIn, 1);
    // The first 19 characters are the 6-letter user, a tab, the 11-character timecode and a tab.
    // The semicolon shows that the drop flag reaches the renderer, and the timecode comes back as
    // it was stored.
    EXPECT_EQ(renderAvidText(context).substr(0, 19), "kelmar\t01:00:00;00\t");
}

TEST(AvidMarkerCollection, Errors) {
    MobBin bin;
    const auto clip = bin.clip(10, 0, std::nullopt);
    const auto doc = bin.document();
    // A chunk that exists but is not a composition is refused by type. Only the end of the message
    // is compared, so text in front of it may change.
    EXPECT_EQ(thrownError([&] { makeContext(*doc, clip); }).errorDescription().ends_with("Expected CMPO, got SCLP"),
              true);
    EXPECT_EQ(thrownError([&] { makeContext(*doc, 99); }).errorCase(), AVBError::Case::missingChunk);
}

TEST(AvidMarkerCollection, HostileListsStayLinear) {
    // One marker without an id listed 10,000 times: read once.
    MobBin bin;
    // With no stored id, the repeats cannot be matched by one, unlike in the test above; the count
    // of 1 depends on recognising the same reference again.
    const auto marker = addMarker(bin, 0, 5);
    const auto list = addMarkerList(bin, std::vector<std::uint32_t>(10000, marker));
    const auto composition = bin.mob(1, std::nullopt, {Track(list)});
    const auto doc = bin.document();
    EXPECT_EQ(makeContext(*doc, composition, countingRandom()).markers.size(), 1u);
}

// A marker without "_ATN_CRM_TRK" belongs to the track its component lies
// on, in the marker files, the companion's provenance and the Avid OTIO
// export alike.
TEST(MarkerTracks, EveryCollectionNamesTheTrackAMarkerLiesOn) {
    MobBin bin;
    // The comment doubles as the id, which keeps the markers from being merged as duplicates. No
    // name is stored, so the comment also becomes the marker's name, and the maps below can use it
    // as a key. Comments must therefore stay distinct.
    const auto described = [&](std::string comment, std::optional<std::string> track, std::int32_t offset) {
        std::vector<std::pair<std::string, AVBValue>> attributes = {{"_ATN_CRM_COM", S(comment)},
                                                                    {"_ATN_CRM_ID", S(comment)}};
        if (track) attributes.emplace_back("_ATN_CRM_TRK", S(*track));
        return addMarker(bin, addAttributes(bin, std::move(attributes)), offset);
    };
    const auto timecode = bin.timecode(0, 25);
    holdMarkers(bin, timecode, addMarkerList(bin, {described("on TC1", std::nullopt, 30)}));
    const auto v1Clip = bin.clip(40, 0, std::nullopt);
    // The last marker has no attributes, so it appears under the default name "Marker". A stored
    // label such as V9 is kept even though the composition has no such track.
    holdMarkers(bin, v1Clip,
                addMarkerList(
                    bin, {described("on V1", std::nullopt, 5), described("stored V9", "V9", 6), addMarker(bin, 0, 7)}));
    const auto v2Fill = bin.fill(40);
    // A label of spaces counts as no label, so "blank" takes V2 from its track.
    holdMarkers(bin, v2Fill, addMarkerList(bin, {described("on V2", std::nullopt, 20), described("blank", "  ", 21)}));
    // The 2 given to both the fill and its sequence is what makes this an A track; the same calls
    // without it produce V tracks.
    const auto a1Fill = bin.fill(40, 2);
    holdMarkers(bin, a1Fill, addMarkerList(bin, {described("on A1", std::nullopt, 10)}));
    // Its track is added without an index below, so no label can be formed and the result is
    // nullopt.
    const auto unnumbered = bin.fill(40);
    holdMarkers(bin, unnumbered, addMarkerList(bin, {described("no index", std::nullopt, 11)}));
    const auto composition =
        bin.mob(1, std::nullopt,
                {Track(timecode, 1), Track(bin.sequence({v1Clip}), 1), Track(bin.sequence({v2Fill}), 2),
                 Track(bin.sequence({a1Fill}, 2), 1), Track(bin.sequence({unnumbered}))},
                "Edit");
    bin.at(composition).set("usage_code", I(0));
    // Held by the composition itself and not by a component on a track, so there is no track to
    // name.
    holdMarkers(bin, composition, addMarkerList(bin, {described("on the sequence", std::nullopt, 12)}));
    const auto doc = bin.document();

    const std::map<std::string, std::optional<std::string>> expected = {{"on TC1", "TC1"},
                                                                        {"on V1", "V1"},
                                                                        {"stored V9", "V9"},
                                                                        {"on V2", "V2"},
                                                                        {"blank", "V2"},
                                                                        {"on A1", "A1"},
                                                                        {"Marker", "V1"},
                                                                        {"no index", std::nullopt},
                                                                        {"on the sequence", std::nullopt}};
    std::map<std::string, std::optional<std::string>> files;
    // The loop reads a data member of a temporary, which keeps the whole Context alive until the
    // loop ends. Going through an accessor function that returns a reference would not give that
    // guarantee before C++23.
    for (const auto& marker : makeContext(*doc, composition, countingRandom()).markers)
        files[marker.name] = marker.trackLabel;
    EXPECT_EQ(files, expected);
    const std::string text = renderAvidText(makeContext(*doc, composition, countingRandom()));
    // Offset 30 at 25 frames a second is one second and five frames.
    EXPECT_NE(text.find("\t00:00:01:05\tTC1\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\t00:00:00:11\tV1\t"), std::string::npos) << "unknown tracks keep the default\n" << text;

    // The companion keeps "V1" for a described marker whose track is unknown;
    // a marker without attributes has no provenance.
    std::map<std::string, std::optional<std::string>> provenance;
    for (const auto& marker :
         AVBOTIOExport::buildTimeline(*doc, composition, {}, {}, {}, countingRandom()).track.markers)
        if (marker.provenance) provenance[marker.comment] = marker.provenance->trackLabel;
    std::map<std::string, std::optional<std::string>> companion = expected;
    companion.erase("Marker");
    companion["no index"] = companion["on the sequence"] = "V1";
    EXPECT_EQ(provenance, companion);

    // The Avid export puts each marker on its own picture track, the rest on
    // the first, attached to that track's slot.
    const nlohmann::json root =
        platform::readJson(AVBOTIOAvidExport::export_(*doc, composition, countingRandom()).json);
    // The track index counts from 0 and the slot from 1, so the second picture track is {1, 2}.
    std::map<std::string, std::pair<std::size_t, std::int64_t>> placed;  // comment: (track, attached slot)
    const auto& tracks = root["tracks"]["children"];
    for (std::size_t t = 0; t < tracks.size(); ++t)
        for (const auto& item : tracks[t]["children"])
            for (const auto& marker : item["markers"])
                placed[marker["metadata"]["AAF"]["Comment"]] = {
                    t, marker["metadata"]["AAF"]["AttachedSlotID"].get<std::int64_t>()};
    // Only V1 and V2 exist as picture tracks, so V9, A1, TC1 and the unlabelled markers land on
    // the first. The empty key is the marker without attributes, whose comment is empty.
    EXPECT_EQ(placed, (std::map<std::string, std::pair<std::size_t, std::int64_t>>{{"on TC1", {0, 1}},
                                                                                   {"on V1", {0, 1}},
                                                                                   {"stored V9", {0, 1}},
                                                                                   {"", {0, 1}},
                                                                                   {"on V2", {1, 2}},
                                                                                   {"blank", {1, 2}},
                                                                                   {"on A1", {0, 1}},
                                                                                   {"no index", {0, 1}},
                                                                                   {"on the sequence", {0, 1}}}));
}

TEST(AvidMarkerFiles, RenderedWithTheToolkitsFlavour) {
    const Context context = MarkedComposition([](MobBin& b) { return std::vector{addMarker(b, 0, 12)}; }).context();
    // Frame 112 is 4 * 25 + 12, which on top of the one-hour start reads 01:00:04:12. The track
    // has no index, so V1 is the default, and the empty column is the empty comment.
    EXPECT_EQ(renderAvidText(context), "kelmar\t01:00:04:12\tV1\tBlue\t\t1\tMarker\tBlue\n");
    // After the first group come the same sixteen counting bytes as in a UUID, 46 and 88 included,
    // but in lower case and split into 7, 8 and 1 bytes.
    EXPECT_EQ(makeMarkerId(countingRandom()), "060a2b34010101-00010203040546-0788090a0b0c0d0e-0f");
    // 14 + 14 + 16 + 2 hex digits and three dashes make 49.
    EXPECT_EQ(makeMarkerId(countingRandom()).size(), 49u);
    const platform::Clock clock = [] { return platform::TimePoint(std::chrono::seconds(1772870730)); };
    AVBCompositionMarker blank = context.markers[0];
    // The collected marker already carries a generated UUID. Clearing it makes makeProps create an
    // id in the toolkit's form, which is the first property.
    blank.id = "";
    const auto props = makeProps(blank, 25, 0, false, {clock(), platform::TimeZone::fixed(0)}, countingRandom());
    EXPECT_EQ(props[0].value, "060a2b34010101-00010203040546-0788090a0b0c0d0e-0f");
    // The fixed clock makes the time predictable: its seconds since the epoch must appear
    // unchanged as a property value.
    const std::string xml = renderStreamItemsXML(context, clock, platform::TimeZone::fixed(0), countingRandom());
    EXPECT_NE(xml.find(">1772870730</AvProp>"), std::string::npos);
    EXPECT_NE(xml.find(">kelmar</AvProp>"), std::string::npos);
}

}  // namespace
}  // namespace tovrin::avb
