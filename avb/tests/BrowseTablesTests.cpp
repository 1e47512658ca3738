/*
 * Checks the lookup tables and text helpers behind browsing an AVB document: which property keys
 * belong to a class, the display names of enumerated values and parameter identifiers, the text
 * form of tree selections, hex dumps, value outlines and the counts shown for compositions. Most
 * tests walk a local table of inputs and expected results. Those that need a document build one in
 * memory from hand-written chunks, while two load files from disk through Kelmar::load. References
 * between objects are plain object numbers starting at 1, so a chunk's place in a hand-written
 * list has to match the number given to it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <set>

#include "TestSupport.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/AVBEnumerations.hpp"
#include "avb/AVBHexDump.hpp"
#include "avb/AVBPropertySchema.hpp"
#include "avb/Kelmar.hpp"
#include "avb/tests/KelmarTestAccess.hpp"
#include "platform/FileIO.hpp"
#include "testing/Samples.hpp"
#include "testing/SourceTree.hpp"

namespace tovrin::avb {
namespace {

using test::decoded;

// Takes the entries by value so that each AVBValue can be moved into the map; the keys are copied,
// so the result does not depend on the strings passed in.
AVBPropertyMap mapOf(std::vector<std::pair<std::string, AVBValue>> entries) {
    AVBPropertyMap map;
    for (auto& [key, value] : entries) map.set(AVBKey::copy(key), std::move(value));
    return map;
}

// The object count is read before the vector is moved away. The root is always object 1, so the
// first chunk passed in is the root.
std::unique_ptr<Kelmar> documentOf(std::vector<AVBChunk> chunks) {
    AVBHeader header;
    header.numObjects = static_cast<std::uint32_t>(chunks.size());
    header.rootIndex = 1;
    return KelmarTestAccess::make(header, std::move(chunks));
}

// Whether a key is schema or extra depends on three things together: the key, the class, and
// whether the key sits on the object itself or on one row of its track list.
TEST(AVBPropertySchemaTest, Kinds) {
    using AVBPropertySchema::Kind;
    struct Case {
        const char* key;
        const char* classId;
        bool trackRow;
        Kind expected;
    };
    // The same key can change kind with its surroundings: "lock_number" on CMPO is schema inside a
    // track row but extra on the object, and "length" is schema on CLIP and extra on COMP. "_raw"
    // is schema even on the unknown class ZZZZ, while "name" is extra there.
    const Case cases[] = {
        {"_raw", "ZZZZ", false, Kind::schema},
        {"__class_id", "SCLP", false, Kind::schema},
        {"name", "ZZZZ", false, Kind::extra},
        {"lock_number", "CMPO", true, Kind::schema},
        {"lock_number", "CMPO", false, Kind::extra},
        {"name", "CMPO", true, Kind::extra},
        {"binf_attributes", "BINF", false, Kind::schema},
        {"binf_attributes", "ABIN", false, Kind::extra},
        {"length", "CLIP", false, Kind::schema},
        {"length", "FILL", false, Kind::schema},
        {"length", "TRKG", false, Kind::schema},
        {"length", "MDFL", false, Kind::schema},
        {"length", "APOS", false, Kind::schema},
        {"length", "COMP", false, Kind::extra},
        {"color_sitting", "MPGI", false, Kind::schema},
        {"color_siting", "JPED", false, Kind::schema},
        {"color_sitting", "RGBA", false, Kind::extra},
        {"data_pos", "WAVD", false, Kind::schema},
        {"items", "PRLS", false, Kind::schema},
        {"items", "TMCS", false, Kind::schema},
        {"items", "SEQU", false, Kind::extra},
        // The real fields of bins, bin views and markers are never extra.
        {"items", "ABIN", false, Kind::schema},
        {"uid", "BINF", false, Kind::schema},
        {"view_setting", "ABIN", false, Kind::schema},
        {"large_bin", "ABIN", false, Kind::schema},
        {"display_mask", "ABIN", false, Kind::schema},
        {"display_mode", "ABIN", false, Kind::schema},
        {"sifted", "ABIN", false, Kind::schema},
        {"attr_count", "BVst", false, Kind::schema},
        {"columns", "BVst", false, Kind::schema},
        {"mob_id", "TMBC", false, Kind::schema},
        {"position", "TMBC", false, Kind::schema},
        {"comp_offset", "TMBC", false, Kind::schema},
        {"cutpoint", "TNFX", false, Kind::schema},
        {"cutpoint", "TKFX", false, Kind::extra},
        {"manifest_element_count", "ANCD", false, Kind::schema},
    };
    for (const auto& c : cases) {
        // The expectation does not stop the loop, so the trace is what tells which row of the
        // table failed.
        SCOPED_TRACE(std::string(c.key) + " on " + c.classId + (c.trackRow ? " (track row)" : ""));
        EXPECT_EQ(AVBPropertySchema::kind(c.key, c.classId, c.trackRow), c.expected);
    }
    // Class ids that differ in letter case, and the pair RLED and DIDD, must give equal key sets.
    // An unknown class gives an empty set, not an error.
    EXPECT_EQ(AVBPropertySchema::knownKeys("mdes"), AVBPropertySchema::knownKeys("MDES"));
    EXPECT_EQ(AVBPropertySchema::knownKeys("RLED"), AVBPropertySchema::knownKeys("DIDD"));
    EXPECT_TRUE(AVBPropertySchema::knownKeys("ZZZZ").empty());
    EXPECT_EQ(AVBPropertySchema::trackRowKeys().size(), 12u);
    // Internal keys are a separate notion from schema keys: "_raw" counts as schema in the table
    // above, yet it is not internal.
    EXPECT_TRUE(AVBPropertySchema::isInternalKey("__key_forms"));
    EXPECT_FALSE(AVBPropertySchema::isInternalKey("_raw"));
}

// Every key that the codecs give a decoded object is in its class's schema
// (attribute lists excepted: their keys are the users' own).
TEST(AVBPropertySchemaTest, DecodedKeysAreSchema) {
    std::vector<std::filesystem::path> files;
    // The corpus folder in the source tree supplies files on every run; an empty list fails the
    // test further down, so it cannot pass without having looked at anything.
    for (const auto& entry : std::filesystem::directory_iterator(tovrin::testing::sourcePath("fuzz/corpus/avb_bin")))
        files.push_back(entry.path());
    const auto samples = testing::findSamples("avb", [](const auto& path) { return Kelmar::isAVBFile(path); });
    // With no sample folder set, the test goes on with the corpus alone. Once one is set, any
    // status other than found is a failure, not a silent fallback.
    if (samples.status != testing::SampleSet::Status::unset) {
        ASSERT_EQ(samples.status, testing::SampleSet::Status::found) << samples.message();
        files.insert(files.end(), samples.files.begin(), samples.files.end());
    }
    ASSERT_FALSE(files.empty());
    // Gathers offenders as "class.key", or "class.tracks.key" for track rows, across all files. A
    // key that turns up in many objects is listed once.
    std::set<std::string> extra;
    for (const auto& file : files) {
        auto doc = Kelmar::load(file);
        for (const auto& chunk : doc->chunks()) {
            if (chunk.classId == "ATTR") continue;
            for (const auto& [key, value] : chunk.properties) {
                // The last argument is false here because these keys sit on the object itself; the
                // rows of "tracks" are judged separately below with true.
                if (AVBPropertySchema::kind(key.view(), chunk.classId, false) == AVBPropertySchema::Kind::extra)
                    extra.insert(chunk.classId + "." + std::string(key.view()));
                // Only a "tracks" value that really holds a list is opened; asList gives null for
                // other values, and the check keeps the loop below from dereferencing it.
                if (key.view() != "tracks" || !value.asList()) continue;
                for (const auto& row : *value.asList())
                    for (const auto& [rowKey, rowValue] : row)
                        if (AVBPropertySchema::kind(rowKey.view(), chunk.classId, true) ==
                            AVBPropertySchema::Kind::extra)
                            extra.insert(chunk.classId + ".tracks." + std::string(rowKey.view()));
            }
        }
    }
    // Comparing with an empty set, rather than testing for emptiness, makes a failure print every
    // offending key at once.
    EXPECT_EQ(extra, std::set<std::string>{});
}

// A label is looked up by key and number. A number without a name, such as 8 for "media_kind_id",
// and a key that is not an enumeration, such as "name", both give no value.
TEST(AVBEnumerationsTest, LabelsCasesAndChoices) {
    EXPECT_EQ(AVBPropertyEnum::label("media_kind_id", 16), "DataEssenceTrack");
    EXPECT_EQ(AVBPropertyEnum::label("media_kind_id", 8), std::nullopt);
    EXPECT_EQ(AVBPropertyEnum::label("track_type", 1), "picture");
    EXPECT_EQ(AVBPropertyEnum::label("color_sitting", 255), "UnknownSiting");
    EXPECT_EQ(AVBPropertyEnum::label("usage_code", 5), "groupoofter");
    EXPECT_EQ(AVBPropertyEnum::label("name", 0), std::nullopt);
    // "flags" means different things in different classes, so it has cases only when the class is
    // given: TCCP has two, while CMPO or no class at all gives none.
    EXPECT_EQ(AVBPropertyEnum::cases("flags", "TCCP"), (std::vector<AVBEnumCase>{{0, "NonDrop"}, {1, "Drop"}}));
    EXPECT_EQ(AVBPropertyEnum::cases("flags", "CMPO"), std::nullopt);
    EXPECT_EQ(AVBPropertyEnum::cases("flags"), std::nullopt);
    EXPECT_EQ(AVBPropertyEnum::label("flags", 1, "TCCP"), "Drop");
    // The order of the cases matters here, since the entry with value 15 must come last.
    EXPECT_EQ(AVBPropertyEnum::cases("electro_spatial_formulation")->back(), (AVBEnumCase{15, "EsMultiChannelMode"}));
    EXPECT_EQ((AVBEnumCase{5, "groupoofter"}).displayLabel(), "groupoofter (5)");
    EXPECT_EQ((AVBEnumCase{-1, "x"}).displayLabel(), "x (-1)");
    // Equal cases must hash alike, or they could not serve as keys in unordered containers.
    EXPECT_EQ(std::hash<AVBEnumCase>{}({2, "sound"}), std::hash<AVBEnumCase>{}({2, "sound"}));
    // Some properties hold a string rather than a number; their choices come from a separate call,
    // which gives no value for keys without a fixed list.
    EXPECT_EQ(AVBPropertyEnum::stringChoices("compress_method"), (std::vector<std::string>{"AVHD", "PRLE", "NONE"}));
    EXPECT_EQ(AVBPropertyEnum::stringChoices("mob_kind"), std::nullopt);
}

TEST(AVBEnumerationsTest, ParameterNames) {
    struct Case {
        const char* identifier;
        std::optional<std::string> expected;
    };
    // Lookup ignores letter case, whitespace around the whole text, and enclosing braces, even
    // doubled ones. It does not repair the rest: an identifier without hyphens, or with spaces
    // inside the braces, has no name.
    const Case cases[] = {
        {"{0082B859-87F0-426D-85DE-FF14E5C9080B}", "Blue"},
        {" 0082b859-87f0-426d-85de-ff14e5c9080b\r\n", "Blue"},
        {"0082b859-87f0-426d-85de-ff14e5c9080b", "Blue"},
        {"{{024dec42-0502-443f-b01d-2072afffe645}}", "Display Label"},
        {"fde432b4-d1f6-3a38-9c02-0aa820963f76", "AFX_YCKEY_FILTERLIST"},
        // Named by the dictionaries of Media Composer's AAF files; where two
        // writers disagree, the name most files give.
        {"{72559A80-24D7-11D3-8A50-0050040EF7D2}", "SpeedRatio"},
        {"1c5a02d5-e503-4ca6-8617-d7914bb8ac03", "AvidMotionInputFormat"},
        {"0a40d0ad-235a-3b1b-9fce-57fcb9f8c5d5", "X"},
        // Media Composer writes these definitions with an empty name.
        {"0e10568c-bef0-44ed-9c8b-6e19d62d06db", std::nullopt},
        {"0082b85987f0426d85deff14e5c9080b", std::nullopt},
        {"{ 0082b859-87f0-426d-85de-ff14e5c9080b }", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(AVBParameterNames::name(c.identifier), c.expected);
    }
    // The name is found through the "uuid" property, which must hold a string; raw bytes under the
    // same key, or an empty map, give no name.
    const auto named = mapOf({{"uuid", AVBValue::string("{0082b859-87f0-426d-85de-ff14e5c9080b}")}});
    EXPECT_EQ(AVBParameterNames::nameForProperties(named), "Blue");
    EXPECT_EQ(AVBParameterNames::nameForProperties(mapOf({{"uuid", AVBValue::data(AVBBytes{1, 2})}})), std::nullopt);
    EXPECT_EQ(AVBParameterNames::nameForProperties({}), std::nullopt);
    auto doc = documentOf({decoded(1, "PRIT", named)});
    EXPECT_EQ(AVBParameterNames::nameForChunk(1, *doc), "Blue");
    // The document holds a single object, so number 2 is out of range and must give no value.
    EXPECT_EQ(AVBParameterNames::nameForChunk(2, *doc), std::nullopt);
}

// The share of the distinct parameter identifiers of the sample bins' effect
// parameters that have a display name.
TEST(ParameterNamesSamples, MostParameterIdsOfTheSampleBinsHaveNames) {
    TOVRIN_SAMPLES_OR_SKIP(bins, "avb", testing::withExtension({".avb"}));
    // Sets make the share count distinct identifiers, however often the bins repeat them. They
    // hold the text as it was read, so two spellings of one identifier would count separately.
    std::set<std::string> named;
    std::set<std::string> unnamed;
    for (const auto& path : bins.files) {
        SCOPED_TRACE(path.string());
        auto doc = Kelmar::load(path);
        // Object numbers run from 1 to the number of chunks inclusive, so the loop starts at 1 and
        // uses <=.
        for (std::uint32_t k = 1; k <= doc->chunks().size(); ++k) {
            const AVBChunk& chunk = doc->chunk(k);
            if (chunk.classId != "PRIT") continue;
            const AVBValue* uuid = chunk.properties.find("uuid");
            const auto text = uuid ? uuid->stringValue() : std::nullopt;
            // This has to be a fatal check, because the next statement dereferences the text. A
            // PRIT object without a string "uuid" therefore ends the test.
            ASSERT_TRUE(text) << "object #" << k << " has no parameter identifier";
            (AVBParameterNames::nameForProperties(chunk.properties) ? named : unnamed).emplace(*text);
        }
    }
    const std::size_t total = named.size() + unnamed.size();
    // Without this skip, the division below would be zero by zero when the bins hold no effect
    // parameters.
    if (total == 0) GTEST_SKIP() << "no effect parameters in " << bins.folder;
    const double share = static_cast<double>(named.size()) / static_cast<double>(total);
    std::cout << "Effect parameter names: " << named.size() << " of " << total << " distinct identifiers named ("
              << std::fixed << std::setprecision(1) << 100 * share << "%)\n";
    // Lists the unnamed identifiers even when the test passes, so the names still to be added can
    // be read from the output.
    for (const auto& id : unnamed) std::cout << "  no name: " << id << "\n";
    // The bar is nine in ten: 9 named of 10 passes, while 8 of 9 is about 0.889 and fails.
    EXPECT_GE(share, 0.9);
}

// The text forms are "c:" with an object number, "t:" with an object number and a track, "r:" with
// a nested selection, a bar and a key, and "m:" with base64 of a mob key.
TEST(AVBBrowsePathTest, EncodeAndDecode) {
    const auto chunk4 = TreeSelection::chunk(4);
    struct Case {
        std::string text;
        std::optional<TreeSelection> selection;
    };
    // Object numbers must fit 32 bits, so 4294967295 decodes and 4294967296 does not. A track may
    // be negative, an object number may not. In "r:r:c:4|items|a" the last bar belongs to the
    // outermost "r:", leaving "r:c:4|items" as its parent. Base64 is accepted with or without
    // padding, but empty parts, bad characters and trailing fields are refused.
    const Case cases[] = {
        {"c:12", TreeSelection::chunk(12)},
        {"c:4294967295", TreeSelection::chunk(4294967295u)},
        {"c:4294967296", std::nullopt},
        {"c:", std::nullopt},
        {"c:x", std::nullopt},
        {"c:-1", std::nullopt},
        {"x:1", std::nullopt},
        {"", std::nullopt},
        {"t:7:2", TreeSelection::track(7, 2)},
        {"t:7:-2", TreeSelection::track(7, -2)},
        {"t:7", std::nullopt},
        {"t:7:", std::nullopt},
        {"t::2", std::nullopt},
        {"t:1:2:3", std::nullopt},
        {"r:c:4|items", TreeSelection::propertyRefs(chunk4, "items")},
        {"r:r:c:4|items|a", TreeSelection::propertyRefs(TreeSelection::propertyRefs(chunk4, "items"), "a")},
        {"r:t:4:1|x", TreeSelection::propertyRefs(TreeSelection::track(4, 1), "x")},
        {"r:c:4|", std::nullopt},
        {"r:c:x|items", std::nullopt},
        {"r:c:4", std::nullopt},
        {"m:MDAwMA==", TreeSelection::mobMatches("0000")},
        {"m:MDAwMA", TreeSelection::mobMatches("0000")},
        {"m:", std::nullopt},
        {"m:!!!!", std::nullopt},
        {"m:_w", std::nullopt},  // the byte ff is no UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AVBBrowsePath::decode(c.text), c.selection);
    }
    // Keys whose base64 holds "+" and "/" travel as "-" and "_".
    const auto awkward = TreeSelection::mobMatches("~~~???");
    // Plain base64 of these six bytes is "fn5+Pz8/"; the two swapped characters give the text
    // expected below. Six bytes fill two groups of four, so no padding arises.
    const std::string encoded = AVBBrowsePath::encode(awkward);
    EXPECT_EQ(encoded, "m:fn5-Pz8_");
    EXPECT_EQ(AVBBrowsePath::decode(encoded), awkward);
    // An empty mob key can be written but not read back, since decode refuses "m:".
    EXPECT_EQ(AVBBrowsePath::encode(TreeSelection::mobMatches("")), "m:");
    EXPECT_EQ(AVBBrowsePath::encode(TreeSelection::propertyRefs(TreeSelection::propertyRefs(chunk4, "items"), "a")),
              "r:r:c:4|items|a");
    // A bar inside a key does not survive.
    EXPECT_EQ(AVBBrowsePath::encode(TreeSelection::propertyRefs(chunk4, "a|b")), "r:c:4|a|b");
    // The single "r:" takes "b" after the last bar as its key, which leaves "c:4|a", and that is
    // not a valid object number.
    EXPECT_EQ(AVBBrowsePath::decode("r:c:4|a|b"), std::nullopt);
    // Covers round trips the table leaves out: object 0, a negative track, a key with non-ASCII
    // text, and a mob key nested inside a property reference.
    for (const auto& selection :
         {TreeSelection::chunk(0), TreeSelection::track(3, -7), TreeSelection::mobMatches("060a2b34 ü"),
          TreeSelection::propertyRefs(TreeSelection::mobMatches("k"), "refs")}) {
        SCOPED_TRACE(AVBBrowsePath::encode(selection));
        EXPECT_EQ(AVBBrowsePath::decode(AVBBrowsePath::encode(selection)), selection);
    }
    // Nesting from outside is bounded: no deep recursion on free or compare.
    std::string deep;
    // Builds a well-formed text nested 100000 levels deep, so only a limit on depth can be the
    // reason for refusing it.
    for (int i = 0; i < 100000; ++i) deep += "r:";
    deep += "c:1";
    for (int i = 0; i < 100000; ++i) deep += "|k";
    EXPECT_EQ(AVBBrowsePath::decode(deep), std::nullopt);
}

TEST(AVBBrowsePathTest, Breadcrumbs) {
    using S = TreeSelection;
    // A selection already in the trail cuts it there: going to chunk 9 keeps the first three
    // entries and drops chunk 12. One that is not in the trail is added at the end.
    const std::vector<S> path = {S::chunk(4), S::track(4, 0), S::chunk(9), S::chunk(12)};
    EXPECT_EQ(AVBBrowsePath::appending(path, S::chunk(9)), (std::vector<S>{S::chunk(4), S::track(4, 0), S::chunk(9)}));
    auto longer = path;
    longer.push_back(S::chunk(13));
    EXPECT_EQ(AVBBrowsePath::appending(path, S::chunk(13)), longer);

    // The five calls show the order of preference. The remembered selection wins if the third
    // argument lists it; otherwise an entry of that list is taken, here chunk 7. With that list
    // empty, the last entry of the second argument is used, here chunk 5, and after that the
    // fallback, which may itself be absent.
    EXPECT_EQ(AVBBrowsePath::restoredSelection(S::chunk(9), {}, {S::chunk(7), S::chunk(9)}, std::nullopt), S::chunk(9));
    EXPECT_EQ(AVBBrowsePath::restoredSelection(S::chunk(9), {S::chunk(4)}, {S::chunk(7)}, std::nullopt), S::chunk(7));
    EXPECT_EQ(AVBBrowsePath::restoredSelection(S::chunk(9), {S::chunk(4), S::chunk(5)}, {}, S::chunk(1)), S::chunk(5));
    EXPECT_EQ(AVBBrowsePath::restoredSelection(std::nullopt, {}, {}, S::chunk(1)), S::chunk(1));
    EXPECT_EQ(AVBBrowsePath::restoredSelection(std::nullopt, {}, {}, std::nullopt), std::nullopt);
}

TEST(AVBHexDumpTest, Dumps) {
    // The bytes are chosen for the text column: 0x41 and 0x7e print as themselves, while 0x00,
    // 0x7f and the low control values must show as dots. The seventeenth byte forces a second,
    // short row.
    const std::vector<std::uint8_t> seventeen = {0x41, 0x00, 0x7f, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x7e};
    const std::string full =
        "00000000  41 00 7f 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  |A" + std::string(15, '.') + "|";
    // A short row is padded so that its text column starts where that of a full row does; the
    // offset is in hexadecimal, so the second row begins at 00000010.
    const std::string last = "00000010  7e                                                |~|";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t width, max;
        bool unlimited;
        std::string expected;
    };
    // In "cut", 17 bytes with a limit of 16 leave one full row and a note of 1 more byte; the
    // unlimited flag overrides the same limit. A width of zero or less gives an empty text. In
    // "narrow", the column for a missing second byte is still filled with spaces.
    const Case cases[] = {
        {"empty", {}, 16, 262144, false, ""},
        {"seventeen", seventeen, 16, 262144, false, full + "\n" + last},
        {"cut", seventeen, 16, 16, false, full + "\n\xE2\x80\xA6 (1 more bytes)"},
        {"unlimited", seventeen, 16, 16, true, full + "\n" + last},
        {"zero width", seventeen, 0, 262144, false, ""},
        {"negative width", seventeen, -4, 262144, false, ""},
        {"narrow", {0x41, 0x42, 0x43}, 2, 262144, false, "00000000  41 42  |AB|\n00000002  43     |C|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AVBHexDump::dump(c.bytes, c.width, c.max, c.unlimited), c.expected);
    }
    // The second argument is a row number, so row 1 at width 16 starts at byte 16. Rows past the
    // end, negative rows and a zero width give nothing. The largest row number times 16 does not
    // fit 64 bits, so the range must be checked without relying on that product.
    EXPECT_EQ(AVBHexDump::lines(seventeen, 1, 16), last);
    EXPECT_EQ(AVBHexDump::lines(seventeen, 2, 16), "");
    EXPECT_EQ(AVBHexDump::lines(seventeen, -1, 16), "");
    EXPECT_EQ(AVBHexDump::lines(seventeen, 0, 0), "");
    EXPECT_EQ(AVBHexDump::lines(seventeen, INT64_MAX, 16), "");

    // The limit leaves 300000 - 262144 = 37856 bytes unshown. The 16384 shown rows have 16383 line
    // breaks between them, plus one before the closing note. Uncut, 18750 rows have 18749 breaks
    // and none at the end. The filler byte is a space, so it adds no breaks of its own.
    const std::vector<std::uint8_t> large(300000, 0x20);
    const std::string cut = AVBHexDump::dump(large, AVBHexDump::defaultBytesPerLine, 262144, false);
    EXPECT_TRUE(cut.ends_with("\n\xE2\x80\xA6 (37856 more bytes)"));
    EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 262144 / 16);
    const std::string all = AVBHexDump::dump(large, 16, 262144, true);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 300000 / 16 - 1);
}

TEST(AVBHexDumpTest, Outlines) {
    struct Case {
        const char* name;
        AVBValue value;
        std::string expected;
    };
    // Keys print in sorted order, not in the order they were set: "b" goes in first, yet "a" comes
    // first. Scalars, references and byte counts stay on the key's line, while a nested list
    // starts on a line of its own, indented one level further.
    const Case cases[] = {
        {"dict", AVBValue::dict(mapOf({{"b", AVBValue::int_(2)}, {"a", AVBValue::refs({3})}})),
         "dict(2)\n  a: [#3]\n  b: 2"},
        {"list", AVBValue::list({mapOf({{"x", AVBValue::int_(1)}})}), "list(1)\n[0]\n  x: 1"},
        {"empty dict", AVBValue::dict({}), "dict(0)"},
        {"empty list", AVBValue::list({}), "list(0)"},
        {"nested",
         AVBValue::dict(mapOf(
             {{"d", AVBValue::data(AVBBytes{1, 2, 3})}, {"l", AVBValue::list({mapOf({{"r", AVBValue::ref(5)}})})}})),
         "dict(2)\n  d: <3 bytes>\n  l:\n    list(1)\n    [0]\n      r: #5"},
        {"scalar", AVBValue::bool_(true), "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AVBHexDump::describe(0, c.value), c.expected);
    }
    // Each level indents by two spaces, so level 2 gives four. describeEntry returns separate
    // lines rather than one joined text.
    EXPECT_EQ(AVBHexDump::describe(2, AVBValue::int_(7)), "    7");
    EXPECT_EQ(AVBHexDump::describeEntry("k", AVBValue::int_(7), 1), std::vector<std::string>{"  k: 7"});
}

// Makes one track row per component number. The numbers are not checked, so the tests can point a
// track at 0 or at an object the document does not have.
AVBValue tracksOf(std::vector<std::uint32_t> components) {
    std::vector<AVBPropertyMap> rows;
    for (auto c : components) rows.push_back(mapOf({{"component", AVBValue::ref(c)}}));
    return AVBValue::list(std::move(rows));
}

TEST(AVBInspectCountsTest, MarkersSegmentsAndKinds) {
    // 1 CMPO: tracks → 2 (SEQU of 3, 4, 5) and 6 (TKFX without tracks);
    // 7 TMCS lists markers 8 and 9; 9 is also referenced by 1.
    auto doc = documentOf({
        decoded(1, "CMPO", mapOf({{"tracks", tracksOf({2, 6, 7, 99})}, {"marker", AVBValue::ref(9)}})),
        decoded(2, "SEQU", mapOf({{"components", AVBValue::refs({3, 4, 5})}, {"media_kind_id", AVBValue::int_(2)}})),
        decoded(3, "SCLP", {}),
        decoded(4, "SCLP", {}),
        decoded(5, "TCCP", {}),
        decoded(6, "TKFX", mapOf({{"media_kind_id", AVBValue::int_(99)}})),
        decoded(7, "TMCS", mapOf({{"items", AVBValue::refs({8, 9, 0, 3})}})),
        decoded(8, "TMBC", {}),
        decoded(9, "TMBC", {}),
        decoded(10, "SEQU", mapOf({{"components", AVBValue::refs({0, 0})}})),
        decoded(11, "SEQU", mapOf({{"components", AVBValue::refs({11, 11, 3})}})),
        decoded(12, "PVOL", mapOf({{"tracks", tracksOf({0, 12, 2})}})),
        // 13 CMPO: as an editor's sequence, with zero-length fillers at its
        // ends and a transition; a self-listing sequence; a missing one.
        decoded(13, "CMPO", mapOf({{"tracks", tracksOf({14, 11, 5, 12, 6, 98})}})),
        decoded(14, "SEQU", mapOf({{"components", AVBValue::refs({15, 16, 17, 18, 15})}})),
        decoded(15, "FILL", mapOf({{"length", AVBValue::int_(0)}})),
        decoded(16, "SCLP", mapOf({{"length", AVBValue::int_(10)}})),
        decoded(17, "TNFX", mapOf({{"length", AVBValue::int_(2)}})),
        decoded(18, "SCLP", mapOf({{"length", AVBValue::int_(10)}})),
    });
    // Object 1 reaches marker 9 twice, directly and through the list in 7, but it counts once
    // beside 8. The entries 0 and 3 in that list are not markers and add nothing. A marker asked
    // about itself counts as 1, and an object number outside the document gives 0.
    EXPECT_EQ(AVBInspectCounts::markerCount(*doc, 1), 2u);
    EXPECT_EQ(AVBInspectCounts::markerCount(*doc, 8), 1u);
    EXPECT_EQ(AVBInspectCounts::markerCount(*doc, 3), 0u);
    EXPECT_EQ(AVBInspectCounts::markerCount(*doc, 50), 0u);
    // Tracks are numbered from 0, so track 2 is the one whose component is object 7, the list of
    // markers 8 and 9. Track 9 is past the end and gives 0.
    EXPECT_EQ(AVBInspectCounts::trackMarkerCount(*doc, 1, 2), 2u);
    EXPECT_EQ(AVBInspectCounts::trackMarkerCount(*doc, 1, 0), 0u);
    EXPECT_EQ(AVBInspectCounts::trackMarkerCount(*doc, 1, 9), 0u);

    // A track counts the segments its mob-graph listing holds: transitions,
    // empty components and unwalkable trees count nothing.
    struct Case {
        std::uint32_t composition;
        std::int64_t track;
        std::uint64_t expected;
    };
    // Track 0 of 13 holds two zero-length fillers, two clips and a transition, so it counts 2.
    // Clips 3 and 4 have no length at all and still count. Track 1 of 13 is object 11, which lists
    // itself, so even its clip 3 is not counted; track 3 fails likewise through object 12. Track 2
    // is a lone component and counts 1. Track 5 names the absent object 98, and track 6 is past
    // the end.
    const Case segments[] = {{1, 0, 3},  {1, 1, 0},  {1, 5, 0},  {13, 0, 2}, {13, 1, 0},
                             {13, 2, 1}, {13, 3, 0}, {13, 4, 0}, {13, 5, 0}, {13, 6, 0}};
    for (const auto& c : segments) {
        SCOPED_TRACE(std::to_string(c.composition) + " track " + std::to_string(c.track));
        EXPECT_EQ(AVBInspectCounts::trackSegmentCount(*doc, c.composition, c.track), c.expected);
    }
    // The label comes from the track's component. Kind 2 has a name; 99 has none and falls back to
    // the key and number. A component without the property, or one that does not exist, gives no
    // label.
    EXPECT_EQ(AVBInspectCounts::trackMediaKindLabel(*doc, 1, 0), "sound");
    EXPECT_EQ(AVBInspectCounts::trackMediaKindLabel(*doc, 1, 1), "media_kind_id 99");
    EXPECT_EQ(AVBInspectCounts::trackMediaKindLabel(*doc, 1, 2), std::nullopt);
    EXPECT_EQ(AVBInspectCounts::trackMediaKindLabel(*doc, 1, 3), std::nullopt);
}

// A sequence that lists itself 64 times at every level would take 64^31
// steps to walk; the count gives up at once instead (the CTest timeout
// guards), and a track beside it still counts.
TEST(AVBInspectCountsTest, SelfReferencingSequencesEndAtOnce) {
    std::vector<AVBChunk> chunks;
    for (std::uint32_t i = 1; i <= 40; ++i) {
        // Each sequence holds 66 entries: itself 64 times, then the next sequence, with 40 leading
        // back to 1, then clip 41. That real clip means a walk that merely skipped the loops would
        // give a count above 0.
        std::vector<std::uint32_t> children(64, i);
        children.push_back(i + 1 <= 40 ? i + 1 : 1);
        children.push_back(41);
        chunks.push_back(decoded(i, "SEQU", mapOf({{"components", AVBValue::refs(children)}})));
    }
    chunks.push_back(decoded(41, "SCLP", {}));
    // Track 0 enters the looping sequences at object 1, while track 1 points straight at the clip.
    // The two results show that giving up on one track does not affect the other.
    chunks.push_back(decoded(42, "CMPO", mapOf({{"tracks", tracksOf({1, 41})}})));
    auto doc = documentOf(std::move(chunks));
    EXPECT_EQ(AVBInspectCounts::trackSegmentCount(*doc, 42, 0), 0u);
    EXPECT_EQ(AVBInspectCounts::trackSegmentCount(*doc, 42, 1), 1u);
}

}  // namespace
}  // namespace tovrin::avb
