// Every text the AVB browser rows and the properties pane show, as tables.
#include <gtest/gtest.h>

#include "Tovrin/model/BrowserRows.hpp"
#include "Tovrin/model/PropertiesPaneContent.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin::test {

using avb::AVBValue;
using avb::TreeSelection;

namespace {

// Builds one small bin in memory and checks the exact strings, row ids and edit targets that the
// browser and the properties pane derive from it. Most checks are tables: each case pairs a
// selection with its expected texts, and a loop passes both to the text functions. The bin is
// built anew for each test that needs one, so no state carries over between tests. Expected values
// follow from object numbers in the fixture, and this constant is the number of the composition
// most cases select.
constexpr std::uint32_t cut = 12;

// Three markers under the composition #12, two of them under its track 1;
// the clips #6 and #9 share its MobID.
std::unique_ptr<avb::Kelmar> textsBin() {
    // Appends the same two halves of a MobID to whatever fields it is given. Objects 6, 9 and 12
    // go through it, which is why a search for 00000010-00000020 finds three matches; composition
    // 15 is built without it and stays out of that count.
    auto mob = [](std::vector<std::pair<std::string, AVBValue>> more) {
        more.push_back({"mob_id_hi", AVBValue::uint(0x10)});
        more.push_back({"mob_id_lo", AVBValue::uint(0x20)});
        return props(std::move(more));
    };
    // Builds one track. The flags have to agree with the fields passed: 1 goes with index, 2 with
    // attributes and 4 with component, so the track holding all three has 1 + 2 + 4 = 7 and the
    // one with only an index has 1.
    auto row = [](std::int32_t flags, std::vector<std::pair<std::string, AVBValue>> fields) {
        fields.push_back({"flags", AVBValue::int_(flags)});
        return props(std::move(fields));
    };
    // An object's number is its position in this list, counted from 1, and the refs use those
    // numbers. Inserting or moving an entry shifts the refs, the root passed to the parser, the
    // composition constant and the numbers in the expected strings. Marker counts come from a
    // chain: attributes 5 leads to 4 with three items, attributes 11 to 10 with two.
    const std::vector<FixtureObject> objects = {
        object("TMBC"),                                                                                         // 1
        object("TMBC"),                                                                                         // 2
        object("TMBC"),                                                                                         // 3
        object("TMCS", props({{"items", AVBValue::refs({1, 2, 3})}})),                                          // 4
        object("ATTR", props({{"_TMP_CRM", AVBValue::ref(4)}})),                                                // 5
        object("SCLP", mob({{"media_kind_id", AVBValue::int_(1)}})),                                            // 6
        object("MCMR"),                                                                                         // 7
        object("SEQU", props({{"components", AVBValue::refs({6, 9})}, {"media_kind_id", AVBValue::int_(2)}})),  // 8
        object("SCLP", mob({{"media_kind_id", AVBValue::int_(2)}})),                                            // 9
        object("TMCS", props({{"items", AVBValue::refs({2, 3})}})),                                             // 10
        object("ATTR", props({{"_TMP_CRM", AVBValue::ref(10)}})),                                               // 11
        object("CMPO",
               mob({{"attributes", AVBValue::ref(5)},
                    {"mob_type_id", AVBValue::int_(9)},
                    {"usage_code", AVBValue::int_(2)},
                    {"name", text("Cut")},
                    {"tracks", AVBValue::list({row(5, {{"index", AVBValue::int_(1)}, {"component", AVBValue::ref(6)}}),
                                               row(7, {{"index", AVBValue::int_(2)},
                                                       {"attributes", AVBValue::ref(11)},
                                                       {"component", AVBValue::ref(8)}}),
                                               row(1, {{"index", AVBValue::int_(5)}})})}})),        // 12
        object("ABIN", props({{"items", AVBValue::list({props({{"mob", AVBValue::ref(12)}})})}})),  // 13
        object("WINF", props({{"path", text("/media/a.mxf")}})),                                    // 14
        object(
            "CMPO",
            props({{"mob_type_id", AVBValue::int_(2)}, {"usage_code", AVBValue::int_(77)}, {"name", text("")}})),  // 15
    };
    // Object 13 is the root, and its items name only composition 12. Objects 7, 14 and 15 hang
    // from nothing, so the tests reach them by number alone.
    return avb::Kelmar::parse(binBytes(objects, 13));
}

// Labels a failing table case with its encoded selection.
std::string id(const TreeSelection& s) {
    return avb::AVBBrowsePath::encode(s);
}

}  // namespace

TEST(Texts, BrowserRowsTitlesDetailsAndCrumbs) {
    auto bin = textsBin();
    const auto mobKey = std::string("00000010-00000020");
    struct Case {
        TreeSelection selection;
        std::string title, detail, crumb;
    };
    // The cases pair known values with their fallbacks. Usage 2 reads as subclip while 77 is shown
    // as a number, and mob type 2 has a name while 9 does not. An empty name drops the separator
    // from the title. Track 0 points straight at a clip and counts 1 segment, track 1 points at a
    // sequence of two components and counts 2, and track 2 has no component, so it shows neither a
    // media kind nor any segment. Object 99 and track 9 don't exist but still get texts.
    const Case cases[] = {
        {TreeSelection::chunk(cut), "Composition \u00B7 Cut", "#12 \u00B7 CMPO \u00B7 mob_type 9 \u00B7 subclip",
         "Cut"},
        {TreeSelection::chunk(15), "Composition", "#15 \u00B7 CMPO \u00B7 MasterMob \u00B7 usage 77", "Composition"},
        {TreeSelection::chunk(7), "Mob Ref", "#7 \u00B7 MCMR", "Mob Ref"},
        {TreeSelection::chunk(14), "Win File Locator \u00B7 /media/a.mxf", "#14 \u00B7 WINF", "Win File Locator"},
        {TreeSelection::chunk(99), "Unknown", "#99", "#99"},
        {TreeSelection::track(cut, 0), "Track 0 \u00B7 index=1", "#12 \u00B7 Track 0 \u00B7 picture \u00B7 1 seg",
         "Track 0"},
        {TreeSelection::track(cut, 1), "Track 1 \u00B7 index=2", "#12 \u00B7 Track 1 \u00B7 sound \u00B7 2 segs",
         "Track 1"},
        {TreeSelection::track(cut, 2), "Track 2 \u00B7 index=5", "#12 \u00B7 Track 2 \u00B7 0 segs", "Track 2"},
        {TreeSelection::track(cut, 9), "Track 9", "#12 \u00B7 Track 9 \u00B7 0 segs", "Track 9"},
        {TreeSelection::propertyRefs(TreeSelection::chunk(cut), "attributes"), "attributes",
         "1 references \u00B7 attributes", "attributes"},
        {TreeSelection::propertyRefs(TreeSelection::chunk(cut), "tracks"), "tracks", "3 references \u00B7 tracks",
         "tracks"},
        {TreeSelection::mobMatches(mobKey), "MobID matches", "3 \u00B7 " + mobKey, "MobID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(id(c.selection));
        EXPECT_EQ(browserRowTitle(c.selection, *bin), c.title);
        EXPECT_EQ(browserRowDetail(c.selection, *bin), c.detail);
        EXPECT_EQ(treeSelectionTitle(c.selection, *bin), c.crumb);
    }
    // A row expands only when something lies below it: track 1 has a component and attributes,
    // track 2 has neither, object 7 holds no refs and object 99 doesn't exist.
    EXPECT_TRUE(browserRowExpandable(TreeSelection::track(cut, 1), *bin));
    EXPECT_FALSE(browserRowExpandable(TreeSelection::track(cut, 2), *bin));
    EXPECT_FALSE(browserRowExpandable(TreeSelection::chunk(7), *bin));
    EXPECT_FALSE(browserRowExpandable(TreeSelection::chunk(99), *bin));

    const auto rows = browserRows(TreeSelection::chunk(cut), *bin);
    // Stops the test here on a wrong count, since the lines below index up to row 3.
    ASSERT_EQ(rows.size(), 4u);  // the three track rows, then the attributes
    EXPECT_EQ(rows[0].id(), "t:12:0");
    EXPECT_EQ(rows[3].id(), "c:5");
    EXPECT_EQ(rows[3].detail, "#5 \u00B7 ATTR");
}

TEST(Texts, MobIDKeysAreCutAfterTwentyFiveCharacters) {
    const std::string e = "e\xCC\x81";  // two code points, one character
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string key, shown;
    };
    // Keys of up to 28 characters stay whole; at 29 the first 25 are kept and an ellipsis follows.
    // The accented pairs repeat both sides of that limit with three bytes per character, so
    // counting bytes or code points instead of characters would fail them, as would a cut between
    // the letter and its accent.
    const Case cases[] = {
        {repeat("A", 28), repeat("A", 28)},
        {repeat("A", 29), repeat("A", 25) + "\u2026"},
        {repeat(e, 28), repeat(e, 28)},
        {repeat(e, 29), repeat(e, 25) + "\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortMobKey(c.key), c.shown) << c.key;
    auto bin = textsBin();
    // The row detail shortens the key in the same way. No mob in the bin has this key, so the
    // count is 0.
    EXPECT_EQ(browserRowDetail(TreeSelection::mobMatches(repeat(e, 29)), *bin), "0 \u00B7 " + repeat(e, 25) + "\u2026");
}

TEST(Texts, PropertiesPaneTitlesSummariesAndContent) {
    auto bin = textsBin();
    const std::string mobKey = "00000010-00000020";
    struct Case {
        std::optional<TreeSelection> selection;
        std::string title, subtitle;
        // Empty when the selection yields no pane content, in which case only the title and
        // subtitle are compared.
        std::optional<std::string> classId;
        bool isTrackRow = false;
    };
    // A missing object or track falls back to the title Properties without content, though the
    // subtitle still says where the selection points. A refs selection is different: it keeps its
    // content even when its owner 99 is missing, with "refs" in place of the owner's class. Track
    // 1 takes its class from the composition and its 2 markers from its own attributes, not the
    // composition's 3.
    const Case cases[] = {
        {std::nullopt, "Properties", "Select a node", std::nullopt},
        {TreeSelection::chunk(cut), "Composition", "#12 \u00B7 CMPO \u00B7 3 markers", "CMPO"},
        {TreeSelection::chunk(15), "Composition", "#15 \u00B7 CMPO \u00B7 0 markers", "CMPO"},
        {TreeSelection::chunk(7), "Mob Ref", "#7 \u00B7 MCMR", "MCMR"},
        {TreeSelection::chunk(99), "Properties", "#99", std::nullopt},
        {TreeSelection::track(cut, 1), "Track", "#12 \u00B7 Track 1 \u00B7 2 markers", "CMPO", true},
        {TreeSelection::track(cut, 9), "Properties", "#12 \u00B7 Track 9 \u00B7 0 markers", std::nullopt},
        {TreeSelection::propertyRefs(TreeSelection::chunk(cut), "attributes"), "attributes", "refs \u00B7 attributes",
         "CMPO"},
        {TreeSelection::propertyRefs(TreeSelection::chunk(99), "items"), "items", "refs \u00B7 items", "refs"},
        {TreeSelection::mobMatches(mobKey), "MobID", "3 matches", "MobID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection ? id(*c.selection) : "none");
        const auto state = PropertiesPaneTexts::state(bin.get(), c.selection);
        EXPECT_EQ(state.title, c.title);
        EXPECT_EQ(state.subtitle, c.subtitle);
        // Has to be fatal, because the lines below dereference both optionals.
        ASSERT_EQ(state.content.has_value(), c.classId.has_value());
        if (!state.content) continue;
        EXPECT_EQ(state.content->classId, *c.classId);
        EXPECT_EQ(state.content->isTrackRow, c.isTrackRow);
    }
    // With no bin loaded, a selection reads the same as no selection.
    EXPECT_EQ(PropertiesPaneTexts::state(nullptr, TreeSelection::chunk(1)).subtitle, "Select a node");

    const auto refs = PropertiesPaneTexts::paneContent(bin.get(), TreeSelection::mobMatches(mobKey));
    ASSERT_EQ(refs->rows.size(), 3u);
    EXPECT_EQ(refs->rows[0].key, "[0]");
    // Matches aren't listed by object number: the composition 12 comes first, ahead of the clips 6
    // and 9.
    EXPECT_EQ(refs->rows[0].value, AVBValue::ref(12));
    EXPECT_EQ(refs->rows[2].key, "[2]");
    // Matches have no single owner, so the edit target is the root object 13.
    EXPECT_EQ(refs->target, PropertyEditTarget::chunk(13));
    const auto track = PropertiesPaneTexts::paneContent(bin.get(), TreeSelection::track(cut, 1));
    EXPECT_EQ(track->target, PropertyEditTarget::track(cut, 1));
    const auto owned = PropertiesPaneTexts::paneContent(
        bin.get(), TreeSelection::propertyRefs(TreeSelection::track(cut, 1), "attributes"));
    // Refs held by a track property are edited through that track, not through the composition or
    // the referenced object 11. The single row is that one ref.
    EXPECT_EQ(owned->target, PropertyEditTarget::track(cut, 1));
    EXPECT_EQ(owned->rows.size(), 1u);
}

TEST(Texts, MarkersAndListedKeys) {
    EXPECT_EQ(PropertiesPaneTexts::markerText(0), "0 markers");
    EXPECT_EQ(PropertiesPaneTexts::markerText(1), "1 marker");
    EXPECT_EQ(PropertiesPaneTexts::markerText(2), "2 markers");
    // Six properties go in and four come out: the two keys starting with a double underscore are
    // left out, while those with a single underscore stay.
    const auto rows = PropertiesPaneTexts::listedRows(props({{"alpha", AVBValue::int_(1)},
                                                             {"__class_id", text("CMPO")},
                                                             {"Zeta", AVBValue::int_(2)},
                                                             {"_raw", AVBValue::int_(3)},
                                                             {"__key_forms", AVBValue::int_(4)},
                                                             {"_decode_error", text("bad")}}));
    std::vector<std::string> keys;
    for (const auto& r : rows) keys.push_back(r.key);
    // The order is by character code, not alphabetical: Z is 0x5A, the underscore 0x5F and a 0x61,
    // so the capital sorts first and the underscored keys fall between it and the lower-case one.
    EXPECT_EQ(keys, (std::vector<std::string>{"Zeta", "_decode_error", "_raw", "alpha"}));
}

}  // namespace tovrin::test
