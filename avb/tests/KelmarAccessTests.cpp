/*
 * Checks read access to a document held in memory: comparing class codes, looking up chunks, and
 * following track rows, references and mob matches. Most tests hand chunks that are already
 * decoded to documentOf, so the accessors run on known property maps. Two tests start from
 * undecoded chunks to see which calls trigger decoding and what a failed decode leaves behind.
 * Chunk numbers count from 1, whereas positions in chunks() and track rows count from 0.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"
#include "avb/tests/KelmarTestAccess.hpp"

namespace tovrin::avb {
namespace {

using test::thrownError;

using test::decoded;

// A document of decoded chunks 1…n; chunk i is `chunks[i - 1]`.
std::unique_ptr<Kelmar> documentOf(std::vector<AVBChunk> chunks) {
    AVBHeader header;
    // The count must be read before the vector is moved from on the next line, or the header could
    // announce no objects.
    header.numObjects = static_cast<std::uint32_t>(chunks.size());
    return KelmarTestAccess::make(header, std::move(chunks));
}

AVBPropertyMap rowWith(std::string_view key, AVBValue value) {
    AVBPropertyMap row;
    row.set(AVBKey::copy(key), std::move(value));
    return row;
}

TEST(KelmarAccessTest, ClassCodesReadAsTextAndKeepTheirBytes) {
    const AVBClassId cmpo("CMPO");
    EXPECT_TRUE(cmpo == "CMPO");
    EXPECT_TRUE(cmpo == std::string("CMPO"));
    EXPECT_TRUE(cmpo == std::string_view("CMPO"));
    EXPECT_FALSE(cmpo == "SEQU");
    EXPECT_EQ(cmpo.text(), "CMPO");
    EXPECT_EQ("#1 " + cmpo, "#1 CMPO");
    std::ostringstream printed;
    printed << cmpo;
    EXPECT_EQ(printed.str(), "CMPO");
    // A code shorter than four characters is filled up with spaces, so "AB" is stored as A, B,
    // space, space.
    EXPECT_EQ(AVBClassId("AB").bytes(), (std::array<std::uint8_t, 4>{'A', 'B', ' ', ' '}));
    const AVBClassId high(std::array<std::uint8_t, 4>{'X', 'Y', 'Z', 0xC3});
    EXPECT_EQ(high.view(), "????");
    EXPECT_FALSE(high == AVBClassId("????"));
}

// Codec tables match codes as one word: two codes must match exactly when
// their bytes do, whichever byte differs and whatever its value.
TEST(KelmarAccessTest, ClassCodesMatchExactlyWhenTheirBytesDo) {
    // CMPP, CMQO, CNPO and DMPO each differ from CMPO in a single byte, from the last to the
    // first. The others add bytes with the high bit set and texts of three, five and no
    // characters, which must not match a four-character code they share a start with.
    const std::string_view codes[] = {"CMPO", "CMPP", "CMQO", "CNPO", "DMPO", "\xC3" "MPO", "\xC3" "MPP",
                                      "\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF\xFE", "\x7F\xFF\xFF\xFF", "CMP", "CMPOS", ""};
    // Plain text equality is the reference for all 169 ordered pairs, including each code with
    // itself.
    for (auto a : codes)
        for (auto b : codes) EXPECT_EQ(sameClassCode(a, b), a == b) << a << " / " << b;
    static_assert(sameClassCode("SEQU", "SEQU") && !sameClassCode("SEQU", "SEQV"));
}

TEST(KelmarAccessTest, ChunkLookupDecodesOnceAndKeepsFailures) {
    std::vector<AVBChunk> chunks(3);
    std::vector<AVBBytes> payloads;
    for (std::uint32_t i = 0; i < 3; ++i) {
        chunks[i].index = i + 1;
        chunks[i].classId = "ATTR";
        // Chunk 2 ends with tag 01 where 03 closes the list; chunks 1 and 3 are well-formed lists
        // with a count of zero.
        payloads.push_back(test::hex(i == 1 ? "02 01 00 00 00 00 01" : "02 01 00 00 00 00 03"));
    }
    AVBHeader header;
    header.numObjects = 3;
    auto doc = KelmarTestAccess::makeWithPayloads(header, std::move(chunks), payloads);
    // With three chunks the valid numbers are 1 to 3, so both 0 and 4 must throw.
    EXPECT_EQ(thrownError([&] { doc->chunk(0); }), AVBError::missingChunk(0));
    EXPECT_STREQ(thrownError([&] { doc->chunk(4); }).what(), "Missing chunk #4");

    // A payload that fails to decode does not throw here. The chunk counts as decoded and clean,
    // and its two properties are the raw payload and the text of the error.
    const AVBChunk& bad = doc->chunk(2);
    EXPECT_TRUE(bad.isDecoded);
    EXPECT_FALSE(bad.isDirty);
    ASSERT_EQ(bad.properties.size(), 2u);
    EXPECT_EQ(*bad.properties.find("_raw"), AVBValue::data(doc->payload(bad)));
    EXPECT_EQ(*bad.properties.find("_decode_error"), AVBValue::string("unexpectedTag(got: 1, expected: 3)"));
    // Both lookups return the same stored chunk, not a copy.
    EXPECT_EQ(&doc->decodedChunk(2), &bad);
    EXPECT_FALSE(doc->chunks()[0].isDecoded);  // only what was asked for
    EXPECT_TRUE(doc->chunk(1).properties.empty());
}

TEST(KelmarAccessTest, TrackRowsAndTreeChildren) {
    AVBPropertyMap group;
    // Three kinds of row: a component, a null component (ref 0) and no component at all.
    group.set("tracks", AVBValue::list({rowWith("component", AVBValue::ref(9)), rowWith("component", AVBValue::ref(0)),
                                        rowWith("x", AVBValue::int_(1))}));
    group.set("a", AVBValue::refs({3, 7}));
    group.set("b", AVBValue::ref(7));
    auto doc = documentOf({decoded(1, "CMPO", group), decoded(2, "SCLP", {})});

    // Every row is listed, even without a component, and rows come before chunks. Refs 3 and 7
    // come from "a"; the second 7, from "b", is dropped. Chunk 9 is missing here because it
    // belongs under its track.
    std::vector<TreeChild> expected = {TreeChild::track(1, 0), TreeChild::track(1, 1), TreeChild::track(1, 2),
                                       TreeChild::chunk(3), TreeChild::chunk(7)};
    EXPECT_EQ(doc->treeChildren(1), expected);
    EXPECT_EQ(doc->trackTreeChildren(1, 0), std::vector<TreeChild>{TreeChild::chunk(9)});
    EXPECT_TRUE(doc->trackTreeChildren(1, 1).empty());
    EXPECT_EQ(*doc->trackRow(1, 2).find("x"), AVBValue::int_(1));
    // Row -1 lies before the first, row 3 is one past the last of rows 0 to 2, and chunk 2 has no
    // tracks at all.
    for (const auto& [chunk, row] : {std::pair<std::uint32_t, std::int64_t>{1, -1}, {1, 3}, {2, 0}}) {
        // Copies for the lambdas below: Clang 14 cannot capture structured bindings.
        const std::uint32_t index = chunk;
        const std::int64_t track = row;
        SCOPED_TRACE(track);
        EXPECT_EQ(thrownError([&] { doc->trackRow(index, track); }).text(),
                  "track " + std::to_string(track) + " missing on #" + std::to_string(index));
    }
    EXPECT_EQ(thrownError([&] { doc->trackTreeChildren(1, -1); }).text(), "track -1 missing on #1");
    EXPECT_EQ(thrownError([&] { doc->treeChildren(5); }), AVBError::missingChunk(5));
}

TEST(KelmarAccessTest, PropertyRefsByValueCase) {
    AVBPropertyMap props;
    props.set("refs", AVBValue::refs({4, 0, 4}));
    props.set("none", AVBValue::ref(0));
    props.set("dict", AVBValue::dict(rowWith("r", AVBValue::ref(3))));
    props.set("rows", AVBValue::list({rowWith("a", AVBValue::ref(9)), rowWith("b", AVBValue::refs({2, 9}))}));
    props.set("tracks", AVBValue::list({rowWith("component", AVBValue::ref(6))}));
    auto doc = documentOf({decoded(1, "CMPO", props)});
    const auto owner = TreeSelection::chunk(1);
    // For a list of refs the null ref goes but the repeated 4 stays.
    EXPECT_EQ(doc->propertyRefs(owner, "refs"), (std::vector<std::uint32_t>{4, 4}));
    EXPECT_TRUE(doc->propertyRefs(owner, "none").empty());
    // Refs inside a dict are not collected, whereas those inside the rows of a list are.
    EXPECT_TRUE(doc->propertyRefs(owner, "dict").empty());
    // Across rows a repeat is dropped: 9 from the first row, then 2, and the second 9 is left out.
    EXPECT_EQ(doc->propertyRefs(owner, "rows"), (std::vector<std::uint32_t>{9, 2}));
    EXPECT_TRUE(doc->propertyRefs(owner, "missing").empty());
    EXPECT_EQ(doc->propertyRefs(TreeSelection::track(1, 0), "component"), std::vector<std::uint32_t>{6});
    // A missing row or chunk yields an empty result here, where trackRow would throw.
    EXPECT_TRUE(doc->propertyRefs(TreeSelection::track(1, 5), "component").empty());
    EXPECT_TRUE(doc->propertyRefs(TreeSelection::chunk(8), "refs").empty());
    EXPECT_TRUE(doc->propertyRefs(TreeSelection::mobMatches("k"), "refs").empty());
    EXPECT_TRUE(doc->propertyRefs(TreeSelection::propertyRefs(owner, "rows"), "refs").empty());
}

TEST(KelmarAccessTest, MobMatchesAreOrderedByRankThenIndex) {
    auto mob = [](std::optional<int> type) {
        AVBPropertyMap m;
        m.set("mob_id_hi", AVBValue::uint(1));
        m.set("mob_id_lo", AVBValue::uint(2));
        if (type) m.set("mob_type_id", AVBValue::int_(*type));
        return m;
    };
    std::vector<AVBChunk> chunks;
    for (std::uint32_t i = 1; i <= 13; ++i) chunks.push_back(decoded(i, "SCLP", {}));
    chunks[2] = decoded(3, "MSML", mob(std::nullopt));
    chunks[7] = decoded(8, "CMPO", mob(1));
    chunks[11] = decoded(12, "CMPO", mob(2));
    // The vector is copied, not moved, because it is changed and used again below.
    auto doc = documentOf(chunks);
    // Type 2 ranks before type 1, and chunk 3, which has no type, comes last despite its lower
    // index.
    EXPECT_EQ(doc->mobMatches("00000001-00000002"), (std::vector<std::uint32_t>{12, 8, 3}));
    // The second argument leaves out one chunk, here the one the search started from.
    EXPECT_EQ(doc->mobMatches("00000001-00000002", 12), (std::vector<std::uint32_t>{8, 3}));
    EXPECT_EQ(doc->mobMatchesOfProperties(mob(std::nullopt), 3), (std::vector<std::uint32_t>{12, 8}));
    EXPECT_TRUE(doc->mobMatchesOfProperties({}).empty());

    // Types 7 and 9 share a rank below types 1 and 2, so index decides between them: 2 before 5.
    // Both still precede chunk 3.
    chunks[4] = decoded(5, "CMPO", mob(7));
    chunks[1] = decoded(2, "CMPO", mob(9));
    EXPECT_EQ(documentOf(chunks)->mobMatches("00000001-00000002"), (std::vector<std::uint32_t>{12, 8, 2, 5, 3}));

    // An empty key decodes nothing.
    std::vector<AVBChunk> raw(2);
    raw[0].index = 1;
    raw[1].index = 2;
    auto lazy = documentOf(raw);
    EXPECT_TRUE(lazy->mobMatches("").empty());
    EXPECT_FALSE(lazy->chunks()[0].isDecoded);
    // A key that is not empty has to decode chunks to compare them, even when nothing matches.
    EXPECT_TRUE(lazy->mobMatches("x").empty());
    EXPECT_TRUE(lazy->chunks()[0].isDecoded);
}

TEST(KelmarAccessTest, ReferencedIndicesAreUnique) {
    AVBPropertyMap props;
    props.set("a", AVBValue::refs({5, 3, 5}));
    props.set("b", AVBValue::list({rowWith("r", AVBValue::ref(3)), rowWith("r", AVBValue::ref(8))}));
    auto doc = documentOf({decoded(1, "CMPO", props)});
    // Repeats are dropped in order of first appearance, while references() on the chunk keeps
    // them.
    EXPECT_EQ(doc->referencedIndices(1), (std::vector<std::uint32_t>{5, 3, 8}));
    EXPECT_EQ(doc->chunks()[0].references(), (std::vector<std::uint32_t>{5, 3, 5, 3, 8}));
}

}  // namespace
}  // namespace tovrin::avb
