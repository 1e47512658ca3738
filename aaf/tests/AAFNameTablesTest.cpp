/*
 * Checks the tables that turn class ids, property ids and enum values into readable text, together
 * with the constants that stand for those ids. The tests walk lists of inputs and expected names.
 * describe returns text for an unlisted input too, falling back to hex digits or a plain number,
 * while name comes back empty, so the two are tested separately. The constants are checked through
 * the same tables, which means that a wrong byte or number in either place shows up as a wrong
 * name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFClassNames.hpp"
#include "aaf/AAFEnums.hpp"
#include "aaf/AAFObject.hpp"
#include "aaf/AAFPropertyNames.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/tests/AAFTestPrinters.hpp"

namespace tovrin::aaf {
namespace {

TEST(AAFClassNames, NamesKnownIdsAndShortensOthers) {
    struct Case {
        const char* hex;
        const char* expected;
    };
    // Ids are matched whatever the case of the hex digits, as the Dictionary row shows. An unknown
    // id is shortened to its first eight bytes, written as 16 lower-case digits.
    const std::vector<Case> cases = {
        {"0101010d01010011060e2b3402060101", "SourceClip"},
        {"414146420d004f4d060e2b34010101ff", "AAF-SS"},
        {"0102010d00020000060e2b3403020101", "AAF-SS-4K"},
        {"4d5846420d004f4d060e2b34010101ff", "MXF-SS"},
        {"0101010d0101001c060e2b3402060101", "OperationDefinition"},
        {"0101010d0101003f060e2b3402060101", "TaggedValue"},
        {"0101010D01010022060E2B3402060101", "Dictionary"},
        {"0101010d01010018060e2b3402060101", "ContentStorage"},
        // Unknown: first 16 hex digits, lower-case.
        {"ABCDEF0123456789ffeeddccbbaa9988", "abcdef0123456789"},
        {"00000000000000000000000000000000", "0000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(AAFClassNames::describe(AAFAuid::fromHex(c.hex)), c.expected);
    }
    // describe gave sixteen zeros for this id above, so the empty name is what tells a caller that
    // the id is not listed.
    EXPECT_FALSE(AAFClassNames::name(AAFAuid::zero()));
}

TEST(AAFClassIDs, ConstantsMatchTheirNamesAndObjectsByteForByte) {
    struct Case {
        AAFAuid id;
        const char* name;
    };
    // A constant with a wrong byte would miss its row and be described by hex digits, or find
    // another class's name; either fails here.
    const std::vector<Case> cases = {
        {AAFClassIDs::compositionMob, "CompositionMob"},
        {AAFClassIDs::masterMob, "MasterMob"},
        {AAFClassIDs::sourceMob, "SourceMob"},
        {AAFClassIDs::timelineMobSlot, "TimelineMobSlot"},
        {AAFClassIDs::eventMobSlot, "EventMobSlot"},
        {AAFClassIDs::sequence, "Sequence"},
        {AAFClassIDs::sourceClip, "SourceClip"},
        {AAFClassIDs::filler, "Filler"},
        {AAFClassIDs::timecode, "Timecode"},
        {AAFClassIDs::networkLocator, "NetworkLocator"},
        {AAFClassIDs::descriptiveMarker, "DescriptiveMarker"},
        {AAFClassIDs::commentMarker, "CommentMarker"},
        {AAFClassIDs::nestedScope, "NestedScope"},
        {AAFClassIDs::operationGroup, "OperationGroup"},
        {AAFClassIDs::selector, "Selector"},
        {AAFClassIDs::essenceGroup, "EssenceGroup"},
        {AAFClassIDs::constantValue, "ConstantValue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AAFClassNames::describe(c.id), c.name);
    }
    // The register's class labels 0d010101.01010e00 and .01010500, in stored
    // order; 0d010101.01010d00 is ScopeReference.
    EXPECT_EQ(AAFClassIDs::selector.formatHex(), "0101010d0101000e060e2b3402060101");
    EXPECT_EQ(AAFClassIDs::essenceGroup.formatHex(), "0101010d01010005060e2b3402060101");
    EXPECT_EQ(AAFClassNames::describe(AAFAuid::fromHex("0101010d0101000d060e2b3402060101")), "ScopeReference");
    // These two are compared digit by digit, without going through the name table.
    EXPECT_EQ(AAFClassIDs::subCapEffect.formatHex(), "0a52fee415b87f44a9692d5e1c5f6c14");
    EXPECT_EQ(AAFClassIDs::topLevelUsage.formatHex(), "0201010d01010007060e2b3404010101");

    AAFObject clip;
    clip.classID = AAFClassIDs::sourceClip;
    EXPECT_TRUE(AAFClassIDs::matches(clip, AAFClassIDs::sourceClip));
    EXPECT_FALSE(AAFClassIDs::matches(clip, AAFClassIDs::filler));
    // Flips the lowest bit of the last byte. The other 15 bytes still agree, so a match on a
    // prefix would wrongly succeed.
    clip.classID.bytes[15] ^= 1;  // last byte differs
    EXPECT_FALSE(AAFClassIDs::matches(clip, AAFClassIDs::sourceClip));
}

TEST(AAFPropertyNames, NamesListedPidsAndFormatsOthers) {
    struct Case {
        std::uint16_t pid;
        const char* expected;
    };
    // Names are not unique: 0x0011 and 0x0012 share one, as do 0x3B02 and 0x4404, so a name cannot
    // be turned back into a pid. Some names carry a class prefix and others do not. An unlisted
    // pid is written as 0x and four upper-case digits, with leading zeros, so 1 gives 0x0001.
    const std::vector<Case> cases = {
        {0x4401, "MobID"},
        {0x0003, "ClassDefinitions"},  // first row
        {0x000A, "IsConcrete"},
        {0x0011, "ReferencedType"},
        {0x0012, "ReferencedType"},
        {0x3B02, "LastModified"},
        {0x4404, "LastModified"},
        {0x6102, "DescribedSlots"},  // last row
        {AAFPropertyPID::length, "Component.Length"},
        {AAFPropertyPID::mobName, "Mob.Name"},
        {0xFFD3, "0xFFD3"},
        {0x8001, "0x8001"},
        {0x0001, "0x0001"},
        {0x0000, "0x0000"},
        {0xFFFF, "0xFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(AAFPropertyNames::describe(c.pid), c.expected);
    }
    // Having a constant does not mean having a name: this pid has the first and not the second.
    EXPECT_FALSE(AAFPropertyNames::name(AAFPropertyPID::commentMarkerUser));
}

TEST(AAFPropertyPID, ListedPidsCarryTheirTableNames) {
    struct Case {
        std::uint16_t pid;
        const char* name;
    };
    const std::vector<Case> cases = {
        {AAFPropertyPID::dataDefinition, "Component.DataDefinition"},
        {AAFPropertyPID::timecodeStart, "Start"},
        {AAFPropertyPID::segment, "MobSlot.Segment"},
        {AAFPropertyPID::editRate, "EditRate"},
        {AAFPropertyPID::parameterDefinition, "Definition"},
        {AAFPropertyPID::describedSlots, "DescribedSlots"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // name can be empty, and an empty result differs from the expected text, so a pid dropped
        // from the table fails as well.
        EXPECT_EQ(AAFPropertyNames::name(c.pid), c.name);
    }
}

TEST(AAFEnums, NamesDropAndFrameLayoutOnly) {
    struct Case {
        std::uint16_t pid;
        std::int32_t value;
        const char* expected;
    };
    // The pid chooses the list of names and the value picks from it. 0x1503 names 0 and 1, 0x320C
    // names 0 to 4. Values just outside, negative ones, and values of a pid without names such as
    // 0x4B01 come out as the bare number.
    const std::vector<Case> cases = {
        {0x1503, 0, "NonDrop (0)"},
        {0x1503, 1, "Drop (1)"},
        {0x1503, 2, "2"},
        {0x1503, -1, "-1"},
        {0x320C, 0, "FullFrame (0)"},
        {0x320C, 1, "SeparateFields (1)"},
        {0x320C, 2, "OneField (2)"},
        {0x320C, 3, "MixedFields (3)"},
        {0x320C, 4, "SegmentedFrame (4)"},
        {0x320C, 5, "5"},
        {0x320C, -1, "-1"},
        {0x4B01, 1, "1"},
        {0x4B01, -3, "-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(AAFEnums::describe(c.pid, c.value), c.expected);
    }
}

}  // namespace
}  // namespace tovrin::aaf
