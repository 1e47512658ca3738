/*
 * Pins down the value types of the AAF model with tables of inputs and expected results. Values
 * are checked for their display text, stored bytes, equality and hash, and properties for how pid
 * and value together give the shown text. The remaining tests cover stored form numbers, error
 * messages and object names. Most tables run in a loop under SCOPED_TRACE, so a failure names its
 * row.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFObject.hpp"
#include "aaf/AAFProperty.hpp"
#include "aaf/AAFStoredForm.hpp"
#include "aaf/AAFStoredFormat.hpp"
#include "aaf/AAFValue.hpp"
#include "aaf/tests/AAFTestPrinters.hpp"

namespace tovrin::aaf {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(AAFValue, Describe) {
    struct Case {
        const char* name;
        AAFValue value;
        std::string expected;
    };
    // Bytes(40, 1) needs its parentheses: it makes forty bytes of value 1, where braces would make
    // two bytes. The number 3000000000 lies above the signed 32-bit range and would show as
    // -1294967296 if read as signed. An unknown value shows the short name of its stored form and
    // its byte count.
    const std::vector<Case> cases = {
        {"empty data", AAFValue::data({}), "<0 bytes>"},
        {"data", AAFValue::data(Bytes(40, 1)), "<40 bytes>"},
        {"text", AAFValue::utf16String("Reel 1"), "Reel 1"},
        {"int32", AAFValue::int32(-5), "-5"},
        {"int64", AAFValue::int64(-9000000000), "-9000000000"},
        {"uint32", AAFValue::uint32(3000000000u), "3000000000"},
        {"true", AAFValue::bool_(true), "true"},
        {"false", AAFValue::bool_(false), "false"},
        {"auid", AAFValue::auid(AAFClassIDs::sourceClip), "0101010d01010011060e2b3402060101"},
        {"strongRef", AAFValue::strongRef("Slots-4403"), "\u2192 Slots-4403"},
        {"weakRef", AAFValue::weakRef("SourceClip"), "\u219D SourceClip"},
        {"refVector", AAFValue::refVector({"/a", "/b", "/c"}), "[3 refs]"},
        {"unknown", AAFValue::unknown(AAFStoredForm::strongObjectReferenceVector, Bytes(24)), "StrongRefVector<24>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.describe(), c.expected);
    }
}

TEST(AAFValue, Encode) {
    struct Case {
        const char* name;
        AAFValue value;
        AAFByteOrder order;
        Bytes expected;
    };
    const auto little = AAFByteOrder::little;
    // Text is stored as UTF-16 with a two-byte zero at the end, so "A" takes four bytes, and
    // single references use the same layout. A reference vector differs: one byte per character
    // here, with a zero between names and none after the last. Integers follow the byte order, so
    // 0x01020304 gives 4 3 2 1 or 1 2 3 4, and -2 is stored in two's complement. In big-endian
    // text the two bytes of each unit swap, giving 0 0x41 for "A".
    const std::vector<Case> cases = {
        {"text A", AAFValue::utf16String("A"), little, {0x41, 0, 0, 0}},
        {"empty text", AAFValue::utf16String(""), little, {0, 0}},
        {"int32 1", AAFValue::int32(1), little, {1, 0, 0, 0}},
        {"int32 -2", AAFValue::int32(-2), little, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"uint32", AAFValue::uint32(0x01020304), little, {4, 3, 2, 1}},
        {"int64", AAFValue::int64(-1), little, Bytes(8, 0xFF)},
        {"true", AAFValue::bool_(true), little, {1}},
        {"false", AAFValue::bool_(false), little, {0}},
        {"auid",
         AAFValue::auid(AAFAuid::fromHex("000102030405060708090a0b0c0d0e0f")),
         little,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"strongRef", AAFValue::strongRef("S"), little, {0x53, 0, 0, 0}},
        {"weakRef", AAFValue::weakRef("W"), little, {0x57, 0, 0, 0}},
        {"refVector", AAFValue::refVector({"ab", "c"}), little, {'a', 'b', 0, 'c'}},
        {"empty refVector", AAFValue::refVector({}), little, {}},
        {"data", AAFValue::data({7, 8}), little, {7, 8}},
        {"unknown", AAFValue::unknown(AAFStoredForm::weakObjectReferenceSet, {9}), little, {9}},
        // The same values for a big-endian container.
        {"uint32 big", AAFValue::uint32(0x01020304), AAFByteOrder::big, {1, 2, 3, 4}},
        {"text big", AAFValue::utf16String("A"), AAFByteOrder::big, {0, 0x41, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.encode(c.order).toVector(), c.expected);
    }
}

TEST(AAFValue, EqualityAndHashFollowCaseAndPayload) {
    // Rows are chosen to collide if equality looked at the payload alone: the number 1 comes as
    // int32, int64 and uint32, the text "x" as string, strong and weak reference, and the same
    // unknown byte under two stored forms.
    const std::vector<AAFValue> distinct = {
        AAFValue::data({1}),
        AAFValue::data({2}),
        AAFValue::utf16String("x"),
        AAFValue::strongRef("x"),  // same text, other case
        AAFValue::weakRef("x"),
        AAFValue::int32(1),
        AAFValue::int64(1),
        AAFValue::uint32(1),
        AAFValue::bool_(true),
        AAFValue::auid(AAFAuid::zero()),
        AAFValue::refVector({"x"}),
        AAFValue::refVector({"x", "y"}),
        AAFValue::unknown(AAFStoredForm::strongObjectReferenceSet, {1}),
        AAFValue::unknown(AAFStoredForm::strongObjectReferenceVector, {1}),
    };
    // Runs over both orders of each pair and over each value against itself, so equality is also
    // checked to be symmetric and reflexive.
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        for (std::size_t j = 0; j < distinct.size(); ++j) {
            SCOPED_TRACE(distinct[i].describe() + " vs " + distinct[j].describe());
            EXPECT_EQ(distinct[i] == distinct[j], i == j);
        }
    }
    // The two inserts repeat values already in the set. The size stays at 14 only if equal values
    // also hash alike; otherwise the set could keep both.
    std::unordered_set<AAFValue> set(distinct.begin(), distinct.end());
    set.insert(AAFValue::refVector({"x", "y"}));
    set.insert(AAFValue::data({2}));
    EXPECT_EQ(set.size(), distinct.size());
    EXPECT_EQ(std::hash<AAFValue>{}(AAFValue::utf16String("abc")), std::hash<AAFValue>{}(AAFValue::utf16String("abc")));

    // A default value counts as data. The typed getters do not convert: an int32 of 1 gives
    // nothing when asked for as uint32, though the number would fit.
    EXPECT_EQ(AAFValue().valueCase(), AAFValue::Case::data);
    EXPECT_FALSE(AAFValue::int32(1).asUInt32());
    EXPECT_EQ(AAFValue::uint32(7).asUInt32(), 7u);
    EXPECT_EQ(AAFValue::bool_(false).asBool(), false);
}

TEST(AAFProperty, DisplayNameAndValueApplyEnumerations) {
    struct Case {
        const char* name;
        std::uint16_t pid;
        AAFValue value;
        std::string expected;
    };
    // The pid picks the enumeration, so 1 reads "Drop (1)" under 0x1503 and plain "1" under
    // 0x4B01. A number without an entry shows as it is. The large rows guard against narrowing
    // before the lookup: 4294967297 is 2^32 + 1 and would become 1 in 32 bits, and 2147483647 and
    // 2147483648 sit on either side of the int32 limit. A boolean is not looked up, even under a
    // pid whose enumeration has a 1.
    const std::vector<Case> cases = {
        {"drop int32", 0x1503, AAFValue::int32(1), "Drop (1)"},
        {"drop large uint32", 0x1503, AAFValue::uint32(3000000000u), "3000000000"},
        {"drop uint32 0", 0x1503, AAFValue::uint32(0), "NonDrop (0)"},
        {"drop uint32 2^31-1", 0x1503, AAFValue::uint32(2147483647u), "2147483647"},
        {"drop uint32 2^31", 0x1503, AAFValue::uint32(2147483648u), "2147483648"},
        {"drop int64 -5", 0x1503, AAFValue::int64(-5), "-5"},
        {"layout int64", 0x320C, AAFValue::int64(4), "SegmentedFrame (4)"},
        {"layout int64 outside int32", 0x320C, AAFValue::int64(4294967297), "4294967297"},
        {"drop bool", 0x1503, AAFValue::bool_(true), "true"},
        {"other pid", 0x4B01, AAFValue::int32(1), "1"},
        {"text", 0x4402, AAFValue::utf16String("Seq"), "Seq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored bytes are left empty because the shown text comes from the value.
        AAFProperty property(c.pid, AAFStoredForm::data, {}, c.value);
        EXPECT_EQ(property.displayValue(), c.expected);
    }
    EXPECT_EQ(AAFProperty(0x4402, AAFStoredForm::data, {}, {}).displayName(), "Mob.Name");
    // A pid without a known name shows as 0x and four upper-case hex digits.
    EXPECT_EQ(AAFProperty(0xFFD9, AAFStoredForm::data, {}, {}).displayName(), "0xFFD9");
}

TEST(AAFProperty, EqualityCoversEveryFieldAndTheStoredFormNumber) {
    const AAFProperty base(0x4402, AAFStoredForm::data, {1, 2}, AAFValue::data({1, 2}));
    AAFProperty same = base;
    EXPECT_EQ(base, same);
    // Every copy from here on changes one field of the base, so a comparison that left that field
    // out would fail on exactly that copy.
    AAFProperty otherPid = base;
    otherPid.pid = 0x4403;
    AAFProperty otherForm = base;
    otherForm.form = AAFStoredForm::dataSet;
    AAFProperty otherData = base;
    otherData.data = AAFBytes{1, 3};
    AAFProperty otherValue = base;
    otherValue.value = AAFValue::uint32(2);
    AAFProperty unknownNumber = base;
    unknownNumber.unknownForm = 0x77;
    for (const AAFProperty* other : {&otherPid, &otherForm, &otherData, &otherValue, &unknownNumber}) {
        EXPECT_NE(base, *other);
    }
    // The unknown number takes precedence over the form, which is still data with the number 0x82.
    // A form read from a file under an unlisted number can thus be written back unchanged.
    EXPECT_EQ(unknownNumber.storedFormRaw(), 0x77);
    // A form set to a known one afterwards is what gets written.
    unknownNumber.form = AAFStoredForm::dataVector;
    // The test does not reset the unknown number itself, yet the form assigned last decides, and
    // 0xD2 is the number of dataVector.
    EXPECT_EQ(unknownNumber.storedFormRaw(), 0xD2);
}

TEST(AAFStoredForm, RawValuesAndShortNames) {
    struct Case {
        std::uint16_t raw;
        AAFStoredForm form;
        const char* shortName;
    };
    const std::vector<Case> cases = {
        {0x02, AAFStoredForm::weakObjectReference, "WeakRef"},
        {0x12, AAFStoredForm::weakObjectReferenceVector, "WeakRefVector"},
        {0x1A, AAFStoredForm::weakObjectReferenceSet, "WeakRefSet"},
        {0x22, AAFStoredForm::strongObjectReference, "StrongRef"},
        {0x32, AAFStoredForm::strongObjectReferenceVector, "StrongRefVector"},
        {0x3A, AAFStoredForm::strongObjectReferenceSet, "StrongRefSet"},
        {0x40, AAFStoredForm::opaqueStream, "OpaqueStream"},
        {0x42, AAFStoredForm::dataStream, "DataStream"},
        {0x82, AAFStoredForm::data, "Data"},
        {0x86, AAFStoredForm::uniqueObjectID, "UniqueID"},
        {0xD2, AAFStoredForm::dataVector, "DataVector"},
        {0xDA, AAFStoredForm::dataSet, "DataSet"},
    };
    // Goes both ways, from number to form and back, so a number swapped in one direction alone is
    // caught.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortName);
        EXPECT_EQ(storedFormFromRaw(c.raw), c.form);
        EXPECT_EQ(rawValue(c.form), c.raw);
        EXPECT_EQ(getShortName(c.form), c.shortName);
    }
    // Unlisted numbers must give no form instead of the nearest one. 0x84 lies between two listed
    // numbers, and 0x0182 has the low byte of data, so a lookup that cut the number to eight bits
    // would accept it.
    for (std::uint16_t raw : {0x00, 0x77, 0x84, 0x0182, 0xFFFF}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(storedFormFromRaw(raw));
    }

    EXPECT_EQ(storedFormatFromRaw("structuredStorage"), AAFStoredFormat::structuredStorage);
    EXPECT_EQ(storedFormatFromRaw("klvMXF"), AAFStoredFormat::klvMXF);
    // Format names match by exact case.
    EXPECT_FALSE(storedFormatFromRaw("KLVMXF"));
    EXPECT_EQ(rawValue(AAFStoredFormat::klvMXF), "klvMXF");
}

TEST(AAFError, TheMessages) {
    struct Case {
        AAFError error;
        const char* expected;
    };
    // The pid is written in upper-case hex and padded to four digits, so 255 becomes 0x00FF.
    // Errors with a text append it after a fixed prefix and a colon.
    const std::vector<Case> cases = {
        {AAFError::corruptProperties("expected LE marker 0x4C"), "Corrupt properties: expected LE marker 0x4C"},
        {AAFError::objectNotFound("/x"), "Object not found: /x"},
        {AAFError::propertyNotFound(255), "Property 0x00FF not found"},
        {AAFError::propertyNotFound(0xFFD3), "Property 0xFFD3 not found"},
        {AAFError::saveFailed("disk full"), "Save failed: disk full"},
        {AAFError::notAAFFile(), "Not an AAF Structured Storage file"},
        {AAFError::notMXFFile(), "Not an MXF/KLV file"},
        {AAFError::unsupportedFormat(), "Unsupported AAF container"},
        {AAFError::truncated(), "Truncated data"},
        {AAFError::transactionAlreadyActive(), "Transaction already active"},
        {AAFError::noActiveTransaction(), "No active transaction"},
        {AAFError::readOnly(), "Document is read-only"},
        {AAFError::cancelled(), "Cancelled"},
        {AAFError::noTracks(), "No picture or sound tracks in this composition"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Compares characters, since what() returns a C string and comparing pointers would say
        // nothing about the text.
        EXPECT_STREQ(c.error.what(), c.expected);
        EXPECT_EQ(c.error.description(), c.expected);
    }
    // The getters hand back the argument as it was given: 255 as a number, and the path without
    // the message prefix.
    EXPECT_EQ(AAFError::propertyNotFound(255).pid(), 255);
    EXPECT_EQ(AAFError::objectNotFound("/x").text(), "/x");
    EXPECT_EQ(AAFError::cancelled().errorCase(), AAFError::Case::cancelled);
}

TEST(AAFError, EqualityIsCaseAndPayload) {
    EXPECT_NE(AAFError::notAAFFile(), AAFError::readOnly());
    EXPECT_EQ(AAFError::readOnly(), AAFError::readOnly());
    EXPECT_NE(AAFError::corruptProperties("a"), AAFError::corruptProperties("b"));
    EXPECT_EQ(AAFError::corruptProperties("a"), AAFError::corruptProperties("a"));
    // The same text under two cases must not compare equal, so the payload alone is not enough.
    EXPECT_NE(AAFError::objectNotFound("a"), AAFError::saveFailed("a"));
    EXPECT_NE(AAFError::propertyNotFound(1), AAFError::propertyNotFound(2));
    // These four take an argument and the two they are compared with take none, so the difference
    // has to come from the case.
    for (const AAFError& payloadCase : {AAFError::corruptProperties(""), AAFError::objectNotFound(""),
                                        AAFError::propertyNotFound(0), AAFError::saveFailed("")}) {
        EXPECT_NE(payloadCase, AAFError::notAAFFile());
        EXPECT_NE(payloadCase, AAFError::readOnly());
    }
}

TEST(AAFObject, DisplayNames) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // The name is the last path segment that isn't empty. "/Header-2/Content-3b03/" therefore
    // ignores its closing slash, "//" has no such segment and falls back to Root, and a path
    // without a slash is used whole.
    const std::vector<Case> cases = {
        {"", "Root"},
        {"/", "Root"},
        {"//", "Root"},
        {"/Header-2", "Header-2"},
        {"/Header-2/Content-3b03", "Content-3b03"},
        {"/Header-2/Content-3b03/", "Content-3b03"},
        {"Mobs{10}", "Mobs{10}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The other arguments are the same for every row, so the differing names come from the
        // path.
        AAFObject object(c.path, AAFAuid::zero(), {}, {}, {});
        EXPECT_EQ(object.getDisplayName(), c.expected);
    }
}

}  // namespace
}  // namespace tovrin::aaf
