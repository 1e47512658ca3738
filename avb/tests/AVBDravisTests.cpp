// The companion timeline's records, the composition list, SubCap captions and
// the marker provenance text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AvidExportTestSupport.hpp"
#include "avb/exports/AVBDravis.hpp"
#include "avb/exports/AVBSubCap.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::avb {
namespace {

using namespace test;
using AVBDravis::CompositionChoice;

// Joins name and index so that one comparison checks the filtering, the sort order and which chunk
// each entry stands for.
std::vector<std::string> names(const std::vector<CompositionChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& choice : choices) out.push_back(choice.name + "#" + std::to_string(choice.index));
    return out;
}

AVBPropertyMap composition(std::optional<AVBValue> type, std::optional<AVBValue> usage, std::optional<AVBValue> name) {
    AVBPropertyMap map = M({{"tracks", Rows({})}});
    // An absent argument leaves the property out altogether, which is a different case from a
    // property holding zero or an empty text.
    if (type) map.set("mob_type_id", *type);
    if (usage) map.set("usage_code", *usage);
    if (name) map.set("name", *name);
    return map;
}

TEST(AVBDravis, CompositionListFiltersAndSorts) {
    // Chunks are numbered from 1 in the order they are added, and the expected list below relies
    // on it. A new row belongs at the end, or the later numbers change.
    MobBin bin;
    bin.add("CMPO", composition(I(1), I(0), S("edit b")));  // 1
    bin.add("CMPO", composition(I(2), I(0), S("master")));  // 2: a master mob
    bin.add("CMPO", composition(I(1), I(4), S("group")));   // 3: a group
    bin.add("CMPO", composition(I(1), std::nullopt, S("no usage")));
    // The kind of the value matters as well as its number: an unsigned 1 or the text "1" does not
    // pass for the signed 1.
    bin.add("CMPO", composition(U(1), I(0), S("uint type")));
    bin.add("CMPO", composition(I(1), U(0), S("uint usage")));
    bin.add("CMPO", composition(S("1"), I(0), S("string type")));
    bin.add("CMPO", composition(I(1), I(0), S("Edit B")));   // 8: same name but for case
    bin.add("CMPO", composition(I(1), I(0), S("")));         // 9: empty name
    bin.add("CMPO", composition(I(1), I(0), S(" ")));        // 10: a space is a name
    bin.add("CMPO", composition(I(1), I(0), std::nullopt));  // 11
    bin.add("SEQU", composition(I(1), I(0), S("not a mob")));
    bin.add("CMPO", composition(I(1), I(0), S("Alpha")));  // 13
    const auto doc = bin.document();
    // Sorting ignores case, so "edit b" stays ahead of "Edit B", which plain byte order would
    // reverse. A missing or empty name becomes "CMPO #" with the index, and these are sorted as
    // text, which puts 11 before 9.
    EXPECT_EQ(names(AVBDravis::listCompositions(*doc)),
              (std::vector<std::string>{" #10", "Alpha#13", "CMPO #11#11", "CMPO #9#9", "edit b#1", "Edit B#8"}));
    EXPECT_EQ((CompositionChoice{7, "Edit"}).label(), "Edit \u00B7 #7");

    MobBin empty;
    // When nothing passes the filter the result is an empty list and not an error.
    empty.add("CMPO", composition(I(1), std::nullopt, S("no usage")));
    EXPECT_TRUE(AVBDravis::listCompositions(*empty.document()).empty());
}

TEST(AVBDravis, RecordsAndKinds) {
    using AVBDravis::Marker;
    using AVBDravis::MarkerKind;
    // A locator of length 1 marks a point and gets duration 0, while a caption must be visible and
    // gets at least 1, even from -3. Longer lengths are passed on unchanged for both kinds.
    const struct {
        std::int32_t length;
        MarkerKind kind;
        std::int32_t expected;
    } durations[] = {
        {1, MarkerKind::locator, 0}, {1, MarkerKind::subCap, 1},  {2, MarkerKind::locator, 2},
        {5, MarkerKind::subCap, 5},  {0, MarkerKind::locator, 0}, {-3, MarkerKind::subCap, 1},
    };
    for (const auto& d : durations) {
        Marker marker;
        marker.length = d.length;
        marker.kind = d.kind;
        EXPECT_EQ(marker.otioDurationFrames(), d.expected) << d.length;
    }
    EXPECT_EQ(AVBDravis::rawValue(AVBDravis::SegmentKind::gap), "gap");
    EXPECT_EQ(AVBDravis::segmentKindFromRaw("clip"), AVBDravis::SegmentKind::clip);
    // Raw names are matched exactly, case included, and anything else gives no value instead of a
    // default kind.
    EXPECT_EQ(AVBDravis::segmentKindFromRaw("Clip"), std::nullopt);
    EXPECT_EQ(AVBDravis::rawValue(MarkerKind::subCap), "subCap");
    EXPECT_EQ(AVBDravis::markerKindFromRaw("locator"), MarkerKind::locator);
    EXPECT_EQ(AVBDravis::markerKindFromRaw("subcap"), std::nullopt);

    const auto gap = AVBDravis::Segment::makeGap("Filler", 12, std::nullopt);
    EXPECT_EQ(gap.kind, AVBDravis::SegmentKind::gap);
    EXPECT_EQ(gap.sourceStartFrames, 0);
    EXPECT_EQ(gap.mediaPath, std::nullopt);
    auto other = gap;
    // The note alone must make two segments differ, both in comparison and in hash.
    other.note = "x";
    EXPECT_NE(gap, other);
    EXPECT_NE(std::hash<AVBDravis::Segment>{}(gap), std::hash<AVBDravis::Segment>{}(other));
}

// --- SubCap captions ---

constexpr const char* kCaptionParameter = "31021a96-5b33-4551-95e0-317fddf547df";

// A SubCap effect whose caption parameter holds `bytes`.
std::uint32_t subCap(MobBin& bin, std::optional<std::int32_t> length, const std::string& bytes,
                     const std::string& effectID = "e4fe520a-b815-447f-a969-2d5e1c5f6c14") {
    const auto data = bin.add("CTRL", M({{"data", AVBValue::data(AVBData::copyOf(platform::bytesOf(bytes)))}}));
    const auto other = bin.add("PARM", M({{"uuid", S("00000000-0000-0000-0000-000000000000")}, {"value", R(data)}}));
    const auto item = bin.add("PARM", M({{"uuid", S(kCaptionParameter)}, {"value", R(data)}}));
    // The caption parameter comes last, after a null reference and a parameter with another uuid,
    // so the search has to pass over entries that do not match.
    const auto list = bin.add("PRLS", M({{"items", Refs({0, other, item})}}));
    AVBPropertyMap map = M({{"effect_id", S(effectID)}, {"param_list", R(list)}});
    // Without a length the property is missing entirely, which the caption code has to treat
    // differently from a stored number.
    if (length) map.set("length", I(*length));
    return bin.add("TKFX", std::move(map));
}

// Writes each caption as start+length and text, so "100+50 Hello" starts at frame 100 and lasts 50
// frames.
std::vector<std::string> captionTexts(const std::vector<AVBSubCap::Caption>& captions) {
    std::vector<std::string> out;
    for (const auto& c : captions)
        out.push_back(std::to_string(c.frameIn) + "+" + std::to_string(c.length) + " " + c.text);
    return out;
}

TEST(AVBSubCap, CaptionsAlongTracks) {
    // The track is a function because chunks can only be built once the case has its bin. It
    // returns the index of the chunk that the composition's track will point to.
    struct Case {
        const char* label;
        std::function<std::uint32_t(MobBin&)> track;
        std::vector<std::string> expected;
    };
    // Texts with a zero byte are built with an explicit length, because a plain literal would end
    // at the zero. In the line break case \r\n, \r and \n each become one \n, so a pair must not
    // count twice.
    const Case cases[] = {
        {"after a filler",
         [](MobBin& b) {
             return b.sequence({b.fill(100), subCap(b, 50, "Hello")});
         },
         {"100+50 Hello"}},
        // A transition between two members overlaps them: the caption starts
        // the transition's length earlier.
        {"after a transition",
         [](MobBin& b) {
             // The filler ends at 100 and the transition takes 10 back, which puts the caption at
             // 90.
             return b.sequence({b.fill(100), b.transition(10, std::nullopt), subCap(b, 50, "Hi")});
         },
         {"90+50 Hi"}},
        {"a transition at the end takes its length",
         [](MobBin& b) {
             // Nothing comes before this transition that it could overlap, so it moves the
             // position forward by 10 instead.
             return b.sequence({b.transition(10, std::nullopt), subCap(b, 50, "Hi")});
         },
         {"10+50 Hi"}},
        {"length 0, 1 or none",
         [](MobBin& b) {
             // The shown length and the advance are separate. Caption "a" is shown for 1 frame but
             // moves the position by 0, so "b" starts at 0 too; "b" advances by 1 and "c" starts
             // at 1. A missing length is also shown as 1.
             return b.sequence({subCap(b, 0, "a"), subCap(b, 1, "b"), subCap(b, std::nullopt, "c")});
         },
         {"0+1 a", "0+1 b", "1+1 c"}},
        {"cut at a zero byte", [](MobBin& b) { return subCap(b, 5, std::string("ab\0cd", 5)); }, {"0+5 ab"}},
        {"a leading zero byte is no caption", [](MobBin& b) { return subCap(b, 5, std::string("\0ab", 3)); }, {}},
        {"not UTF-8 is Latin 1", [](MobBin& b) { return subCap(b, 5, "caf\xE9"); }, {"0+5 caf\xC3\xA9"}},
        {"line breaks", [](MobBin& b) { return subCap(b, 5, "a\r\nb\rc\nd"); }, {"0+5 a\nb\nc\nd"}},
        {"upper-case effect id",
         [](MobBin& b) { return subCap(b, 5, "x", "E4FE520A-B815-447F-A969-2D5E1C5F6C14"); },
         {"0+5 x"}},
        {"another effect's tracks are walked",
         [](MobBin& b) {
             const auto inner = subCap(b, 4, "inner");
             // With a foreign effect id the outer effect gives no caption itself, but the walk
             // still goes down into its tracks.
             const auto outer = subCap(b, 5, "", "11111111-2222-3333-4444-555555555555");
             b.at(outer).set("tracks", Rows({Track(inner)}));
             return outer;
         },
         {"0+4 inner"}},
        {"a SubCap effect's own tracks are walked too",
         [](MobBin& b) {
             const auto inner = subCap(b, 4, "inner");
             const auto outer = subCap(b, 8, "outer");
             b.at(outer).set("tracks", Rows({Track(inner)}));
             // Both captions start at 3, after the filler: nested tracks begin where their effect
             // begins. The outer caption is reported before the inner one.
             return b.sequence({b.fill(3), outer});
         },
         {"3+8 outer", "3+4 inner"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a new bin, so no chunks from an earlier case can be picked up.
        MobBin bin;
        const auto track = c.track(bin);
        const auto comp = bin.mob(1, std::nullopt, {Track(track)});
        EXPECT_EQ(captionTexts(AVBSubCap::extractCaptions(*bin.document(), comp)), c.expected);
    }
}

TEST(AVBSubCap, TracksOrderDepthAndErrors) {
    MobBin bin;
    const auto never = subCap(bin, 5, "never");
    const auto tc = bin.timecode(0, 25);
    // A caption is hung below the timecode on purpose: it would show up in the result if the walk
    // went into that track.
    bin.at(tc).set("tracks", Rows({Track(never)}));  // a timecode track is never walked
    const auto picture = bin.sequence({subCap(bin, 3, "v1"), subCap(bin, 3, "v2")});
    // The filler has length 0, so "a1" starts at frame 0 together with "v1" of the picture track.
    const auto sound = bin.sequence({bin.fill(0, 2), subCap(bin, 3, "a1")}, 2);
    // 70 levels of effects, a caption at the bottom: cut off without an error.
    std::uint32_t deep = subCap(bin, 2, "deep");
    // Each round wraps the previous effect in a new one, which puts the caption beyond the depth
    // the walk will follow.
    for (int i = 0; i < 70; ++i) deep = bin.add("TKFX", M({{"tracks", Rows({Track(deep)})}}));
    const auto comp = bin.mob(1, std::nullopt, {Track(tc), Track(picture), Track(sound), Track(deep)});
    const auto notComp = bin.fill(3);
    const auto doc = bin.document();
    // Captions from all tracks are merged by start frame, and equal starts keep track order: "v1"
    // and "a1" at 0, then "v2" at 3.
    EXPECT_EQ(captionTexts(AVBSubCap::extractCaptions(*doc, comp)),
              (std::vector<std::string>{"0+3 v1", "0+3 a1", "3+3 v2"}));
    // The starting chunk has to be a composition, and the error names both the expected class and
    // the one found.
    EXPECT_EQ(thrownError([&] { AVBSubCap::extractCaptions(*doc, notComp); }).text(), "Expected CMPO, got FILL");
    EXPECT_EQ(thrownError([&] { AVBSubCap::extractCaptions(*doc, 999); }), AVBError::missingChunk(999));

    MobBin broken;
    // A track that refers to a chunk not in the document is an error, whereas excessive depth is
    // passed over quietly.
    const auto missingTrack = broken.mob(1, std::nullopt, {Track(77)});
    EXPECT_EQ(thrownError([&] { AVBSubCap::extractCaptions(*broken.document(), missingTrack); }),
              AVBError::missingChunk(77));

    MobBin none;
    // A composition without a tracks property simply has no captions.
    const auto noTracks = none.add("CMPO", M({{"mob_type_id", I(1)}}));
    EXPECT_TRUE(AVBSubCap::extractCaptions(*none.document(), noTracks).empty());

    EXPECT_EQ(AVBSubCap::decodeCaptionText({}), std::nullopt);
    // E9 alone is an unfinished UTF-8 sequence, so it is read as Latin 1 and becomes the two bytes
    // C3 A9.
    const std::uint8_t e9[] = {0xE9};
    EXPECT_EQ(AVBSubCap::decodeCaptionText(e9), "\xC3\xA9");
}

// --- Marker provenance ---

AVBDravis::MarkerProvenance provenance() {
    // Only the label and the source are set, so the optional fields stay at their defaults. Tests
    // add what they need to this copy.
    AVBDravis::MarkerProvenance p;
    p.trackLabel = "V1";
    p.source = "avid";
    return p;
}

nlohmann::json parsed(const std::string& text) {
    // Malformed JSON makes parse throw, which fails the calling test.
    return nlohmann::json::parse(text);
}

TEST(AVBDravisProvenance, ExactTexts) {
    // The quotes are escaped because this whole object is stored as a string inside another JSON
    // object. Keys are in alphabetical order, and absent values still appear, as empty texts,
    // position 0 or the text "<null>".
    const std::string description =
        R"({\"AttachedPhysicalTrackNumber\":1,\"AttachedSlotID\":1,\"ClassName\":\"DescriptiveMarker\",)"
        R"(\"Comment\":\"\",\"CommentMarkerAttributeList\":{},\"DataDefinition\":{\"ClassName\":\"DataDef\",)"
        R"(\"Description\":\"Descriptive metadata\",\"Identification\":\"01030201-1000-0000-060e-2b3404010101\",)"
        R"(\"Name\":\"DataDef_DescriptiveMetadata\"},\"DescribedSlots\":\"[1]\",\"Length\":\"<null>\",)"
        R"(\"MediaKind\":\"DescriptiveMetadata\",\"Name\":\"DescriptiveMarker\",\"Position\":0,)"
        R"(\"UserComments\":{\"Comment\":\"\",\"DatabaseID\":\"\"}})";
    // The comparison is on the exact text, so key order and the lack of spaces count too. Fields
    // that were not set, such as user and date, are left out of the outer object.
    EXPECT_EQ(provenance().encodeJSON(),
              R"({"source":"avid","trackLabel":"V1","vendorNamespaces":{"AAF":")" + description + R"("}})");

    auto full = provenance();
    full.externalId = "ID-1";
    full.originalColor = "Red";
    full.user = "ed";
    full.date = "2024/01/02";
    full.position = 250;
    full.rgb = std::array<std::int32_t, 3>{255, 0, 0};
    full.crm = {{"_ATN_CRM_COM", "hello"}, {"_ATN_CRM_LENGTH", "12"}, {"_ATN_CRM_TC", "12"}};
    const auto outer = parsed(full.encodeJSON());
    EXPECT_EQ(outer["externalId"], "ID-1");
    EXPECT_EQ(outer["originalColor"], "Red");
    EXPECT_EQ(outer["user"], "ed");
    EXPECT_EQ(outer["date"], "2024/01/02");
    ASSERT_TRUE(outer["vendorNamespaces"]["AAF"].is_string()) << "the description is a JSON text";
    // The description needs a second parse, since the first one only yields it as a string.
    const auto inner = parsed(outer["vendorNamespaces"]["AAF"].get<std::string>());
    // The comment is taken from the _ATN_CRM_COM attribute and appears both here and under
    // UserComments, where the external id becomes the DatabaseID.
    EXPECT_EQ(inner["Comment"], "hello");
    EXPECT_EQ(inner["UserComments"], (nlohmann::json{{"Comment", "hello"}, {"DatabaseID", "ID-1"}}));
    EXPECT_EQ(inner["Position"], 250);
    EXPECT_EQ(inner["CommentMarkerUser"], "ed");
    EXPECT_EQ(inner["CommentMarkerDate"], "2024/01/02");
    EXPECT_EQ(inner["CommentMarkerColor"].dump(), R"({"blue":0,"green":0,"red":255})");
    EXPECT_EQ(inner["CommentMarkerColorExtended"], inner["CommentMarkerColor"]);
    // Both attributes hold "12", but only _ATN_CRM_LENGTH is turned into a number; _ATN_CRM_TC
    // stays text.
    EXPECT_EQ(inner["CommentMarkerAttributeList"],
              (nlohmann::json{{"_ATN_CRM_COM", "hello"}, {"_ATN_CRM_LENGTH", 12}, {"_ATN_CRM_TC", "12"}}));
}

TEST(AVBDravisProvenance, IntegerAttributes) {
    // A value becomes a number only if the whole text is an integer, with an optional sign. A
    // leading space, trailing letters, a lone sign or an empty text keep it as text, and so do
    // twenty nines, which exceed even an unsigned 64-bit integer.
    const std::pair<std::string, nlohmann::json> cases[] = {
        {"12", 12},     {"+12", 12}, {"-3", -3}, {" 12", " 12"},
        {"12a", "12a"}, {"-", "-"},  {"", ""},   {"99999999999999999999", "99999999999999999999"},
    };
    for (const auto& [value, expected] : cases) {
        // The same conversion must hold for each of these attribute names.
        for (const char* name : {"_ATN_CRM_LENGTH", "_ATN_CRM_LONG_CREATE_DATE", "_ATN_CRM_LONG_MOD_DATE"}) {
            auto p = provenance();
            p.crm = {{name, value}};
            const auto inner = parsed(parsed(p.encodeJSON())["vendorNamespaces"]["AAF"].get<std::string>());
            EXPECT_EQ(inner["CommentMarkerAttributeList"][name], expected) << name << " " << value;
        }
    }
    // Text that is not UTF-8 is mended, never dropped.
    auto p = provenance();
    // FF can never occur in UTF-8. It is replaced by the character U+FFFD, bytes EF BF BD, so the
    // rest of the label is kept and the output remains valid JSON.
    p.trackLabel = "V\xFF";
    EXPECT_EQ(parsed(p.encodeJSON())["trackLabel"], "V\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tovrin::avb
