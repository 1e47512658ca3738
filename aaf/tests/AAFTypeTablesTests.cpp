// The type tables and typed values: each source of a property's type (the
// registered tables, a file's MetaDictionary, the guess), the display text
// of each kind of type, and typed edits with their refusals.
#include <gtest/gtest.h>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFTypeDictionary.hpp"
#include "aaf/AAFTypeTables.hpp"
#include "aaf/AAFTypedValues.hpp"
#include "aaf/tests/MobGraphFixture.hpp"
#include "platform/FileIO.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

using mobgraphtest::Bytes;
using mobgraphtest::DocumentBuilder;

// Takes the digits in label order, as the registers print them. An id as an AAF file stores it
// needs auidOfUL on top.
AAFAuid ul(std::string_view hex) {
    return AAFAuid::fromHex(hex);
}

// The id an AAF file stores for a class, built from its register row. Byte 5 is set while the id
// is still in label order: auidOfUL trades the halves, so the same byte sits at index 13
// afterwards.
AAFAuid storedClass(std::string_view name) {
    const AAFClassRow* row = AAFTypeTables::classByName(name);
    EXPECT_NE(row, nullptr) << name;
    AAFAuid id = AAFTypeTables::ulOf(row->ul);
    id.bytes[5] = 0x06;  // as AAF files write class labels
    return AAFTypeTables::auidOfUL(id);
}

// Gives "-" for a pid without a type, so that kNone is never used as an index into the dictionary
// and a missing type shows up as a plain text mismatch.
std::string typeNameOfPid(const AAFTypeDictionary& dictionary, std::uint16_t pid) {
    const AAFPropertyType type = dictionary.typeForPid(pid);
    return type.type == AAFTypeDef::kNone ? std::string("-") : dictionary.type(type.type).name;
}

// Uses a dictionary built without a file, so each answer here comes from the registered tables
// alone.
TEST(AAFTypeTablesTest, RegisteredPropertiesClassesAndLabels) {
    const AAFTypeDictionary baseline;
    const struct {
        std::uint16_t pid;
        const char* type;
    } cases[] = {{0x4B01, "Rational"},    {0x4801, "UInt32"},
                 {0x1502, "UInt16"},      {0x1503, "Boolean"},
                 {0x0202, "LengthType"},  {0x4401, "PackageIDType"},
                 {0x3B02, "TimeStamp"},   {0x3B05, "VersionType"},
                 {0x4402, "UTF16String"}, {0x1001, "ComponentStrongReferenceVector"}};
    for (const auto& c : cases) {
        EXPECT_EQ(typeNameOfPid(baseline, c.pid), c.type) << std::hex << c.pid;
        EXPECT_EQ(baseline.typeForPid(c.pid).source, AAFTypeSource::baseline);
    }
    // 0xFFD0 is not a registered pid, so it has no type here; FileDictionary below declares it and
    // then it has one. Pid 0 must not match a row either, since items with dynamic tags have no
    // fixed pid to be found by.
    EXPECT_EQ(baseline.typeForPid(0xFFD0).type, AAFTypeDef::kNone);
    EXPECT_EQ(baseline.typeForPid(0).type, AAFTypeDef::kNone);

    // An AAF class id is its UL with the halves traded and Data1..3 little-endian.
    const AAFAuid compositionUL = ul("060e2b34020601010d01010101013500");
    // Traced: the halves 060e2b3402060101 and 0d01010101013500 change places, then Data1 0d010101
    // is stored as 01 01 01 0d, Data2 stays 01 01 and Data3 3500 becomes 00 35. The stored id is
    // 0101010d 0101 0035 060e2b34 02060101, and ulOfAuid undoes both steps.
    EXPECT_EQ(AAFTypeTables::auidOfUL(compositionUL), AAFClassIDs::compositionMob);
    EXPECT_EQ(AAFTypeTables::ulOfAuid(AAFClassIDs::compositionMob), compositionUL);
    // The registers use the MXF names of the AAF classes.
    EXPECT_EQ(baseline.className(AAFClassIDs::compositionMob).value_or(""), "CompositionPackage");
    EXPECT_EQ(baseline.className(storedClass("ContentStorage")).value_or(""), "ContentStorage");
    // The label is spelled out here, so this check does not lean on the table row that storedClass
    // reads for the line above.
    EXPECT_EQ(baseline.className(AAFTypeTables::auidOfUL(ul("060e2b34020601010d01010101011800"))).value_or(""),
              "ContentStorage");
    EXPECT_EQ(baseline.className(AAFTypeTables::auidOfUL(ul("060e2b34020601010d01010101012200"))).value_or(""),
              "Dictionary");
    // MXF keys (set coding 0x53, any version) find the same class and property.
    EXPECT_EQ(AAFTypeTables::classByUL(ul("060e2b34025301010d01010101013500"))->name, "CompositionPackage");
    // The same property that the cases above reach by pid 0x4B01, now looked up by its label; both
    // ways must end at Rational.
    const AAFPropertyType editRate = baseline.typeForUL(ul("060e2b34010101020530040500000000"));
    EXPECT_EQ(editRate.name, "EditRate");
    EXPECT_EQ(baseline.type(editRate.type).name, "Rational");
    // Dynamic-tag items are found by UL alone.
    EXPECT_EQ(AAFTypeTables::propertyByPid(0), nullptr);
}

// Describes bytes as a registered type named by `type`. "(none)" stands for no reading, which
// keeps a refusal apart from a value whose text is empty.
std::string show(const AAFTypeDictionary& d, std::string_view type, const Bytes& bytes,
                 AAFByteOrder order = AAFByteOrder::little) {
    const AAFTypeRow* row = AAFTypeTables::typeByName(type);
    EXPECT_NE(row, nullptr) << type;
    return AAFTypedValues::describe(d, AAFTypeTables::rowOf(*row), bytes, order).value_or("(none)");
}

TEST(AAFTypeTablesTest, DisplayTextByKind) {
    const AAFTypeDictionary d;
    // The same fraction is read in both byte orders: each half is a four-byte integer, so 24 is 18
    // 00 00 00 in a little-endian file and 00 00 00 18 in a big-endian one.
    EXPECT_EQ(show(d, "Rational", mobgraphtest::rational(24, 1)), "24/1");
    EXPECT_EQ(show(d, "Rational", {0, 0, 0, 24, 0, 0, 0, 1}, AAFByteOrder::big), "24/1");
    EXPECT_EQ(show(d, "UInt32", {1, 0, 0, 0}), "1");
    // The same four FF bytes give -1 as Int32 and 4294967295 as UInt32, so the sign comes from the
    // declared type and not from the bytes.
    EXPECT_EQ(show(d, "Int32", {0xFF, 0xFF, 0xFF, 0xFF}), "-1");
    EXPECT_EQ(show(d, "UInt32", {0xFF, 0xFF, 0xFF, 0xFF}), "4294967295");
    EXPECT_EQ(show(d, "Int64", mobgraphtest::le64(-5)), "-5");
    EXPECT_EQ(show(d, "UInt16", {24, 0}), "24");
    EXPECT_EQ(show(d, "Boolean", {1}), "true");
    EXPECT_EQ(show(d, "VersionType", {1, 3}), "1.3");
    // The year is the two-byte number 0x07E2 = 2018, followed by one byte each for month, day,
    // hour, minute and second. The last byte, a fraction of a second, is not shown.
    EXPECT_EQ(show(d, "TimeStamp", {0xE2, 0x07, 11, 7, 1, 14, 9, 0}), "2018-11-07 01:14:09");
    // An AUID whose stored bytes hold a label is shown in label order, with the trade of halves
    // undone. The next case holds a plain UUID: its halves stay put and only the first three
    // fields are turned round, so 44 33 22 11 reads 11223344.
    EXPECT_EQ(
        show(d, "AUID", Bytes(AAFClassIDs::compositionMob.bytes.begin(), AAFClassIDs::compositionMob.bytes.end())),
        "urn:smpte:ul:060e2b34.02060101.0d010101.01013500");
    EXPECT_EQ(show(d, "AUID",
                   {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00}),
              "urn:uuid:11223344-5566-7788-99aa-bbccddeeff00");
    // Only the first 33 characters are compared, which is the prefix up to the end of the second
    // group; the rest depends on the number given to mobID.
    EXPECT_EQ(show(d, "PackageIDType", mobgraphtest::mobID(7)).substr(0, 33), "urn:smpte:umid:060a2b34.01010101.");
    EXPECT_EQ(show(d, "UInt8Array", Bytes(5, 0)), "<5 bytes>");
    EXPECT_EQ(show(d, "UTF16String", mobgraphtest::utf16("Clip")), "Clip");
    // The wrong size for a fixed-size type is no reading at all.
    EXPECT_EQ(show(d, "Rational", {1, 2, 3}), "(none)");
    EXPECT_EQ(show(d, "UInt32", {1, 0}), "(none)");
}

// Takes a view and not a C string, so a caller that gives the length can pass text with a NUL
// inside it, such as {"deu\0junk\xff", 9}.
Bytes textBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Values by their declared type as AAF (little-endian) and MXF (big-endian)
// store them: 8-bit text by its character set, version records, empty
// batches whatever item size their header gives, arrays of strings and the
// Primer's local tags.
TEST(AAFTypeTablesTest, ValuesByTheirDeclaredType) {
    const AAFTypeDictionary d;
    constexpr auto big = AAFByteOrder::big;
    // A batch header with count 2 and item size 18, then two items of a two-byte tag and a
    // sixteen-byte label: 8 + 2 * 18 = 44 bytes, all big-endian.
    const Bytes localTags = {0,    0,    0, 2, 0, 0,    0, 18,   0x3C, 0x0A, 0x06, 0x0E, 0x2B, 0x34, 1,
                             1,    1,    1, 1, 1, 0x15, 2, 0,    0,    0,    0,    0x80, 0x01, 0x06, 0x0E,
                             0x2B, 0x34, 1, 1, 1, 2,    5, 0x30, 4,    5,    0,    0,    0,    0};
    // Text ends at the first NUL or at the end of the bytes, so the 0xFF after "deu" does no harm,
    // while 0xE9 inside an ISO7 text and a UTF-8 sequence cut short after 0xC3 make the whole
    // value unreadable. A product version is five two-byte numbers, but the nine-byte form with a
    // one-byte last number is read too; four bytes are not enough.
    const struct {
        const char* type;
        Bytes bytes;
        AAFByteOrder order;
        std::string expected;
    } cases[] = {
        {"ISO7", textBytes({"en-GB\0", 6}), big, "en-GB"},
        {"ISO7", textBytes("en-GB"), big, "en-GB"},
        {"ISO639", textBytes({"deu\0junk\xff", 9}), big, "deu"},
        {"ISO7", textBytes("caf\xe9"), big, "(none)"},
        {"UTF8String", textBytes("Gr\u00fc\u00dfe \u65e5\u672c"), big, "Gr\u00fc\u00dfe \u65e5\u672c"},
        {"UTF8String", textBytes("a\xc3"), big, "(none)"},
        {"UTF16String", mobgraphtest::utf16("Lavf (linux)"), AAFByteOrder::little, "Lavf (linux)"},
        {"ProductVersionType", {0, 59, 0, 27, 0, 100, 0, 0, 0, 0}, big, "59.27.100.0.0"},
        {"ProductVersionType", {18, 0, 12, 0, 0, 0, 0, 0, 1}, AAFByteOrder::little, "18.12.0.0.1"},
        {"ProductVersionType", {0, 59, 0, 27}, big, "(none)"},
        {"AUIDSet", Bytes(8, 0), big, "[]"},
        {"AUIDSet", {0, 0, 0, 0, 0, 0, 0, 16}, big, "[]"},
        {"Int32Array", Bytes(8, 0), big, "[]"},
        {"UTF16StringArray", mobgraphtest::utf16("False"), AAFByteOrder::little, "[False]"},
        {"UTF16StringArray",
         [] {
             // A string array has no count or item size in front, unlike the batches above. The
             // terminator that utf16() puts after each string is all that separates the items.
             Bytes names = mobgraphtest::utf16("False");
             const Bytes more = mobgraphtest::utf16("True");
             names.insert(names.end(), more.begin(), more.end());
             return names;
         }(),
         AAFByteOrder::little, "[False, True]"},
        {"LocalTagEntryBatch", localTags, big,
         "[0x3C0A \u2192 urn:smpte:ul:060e2b34.01010101.01011502.00000000, "
         "0x8001 \u2192 urn:smpte:ul:060e2b34.01010102.05300405.00000000]"},
    };
    // The order must come from the case: the ten-byte product version read the wrong way round
    // would start with 15104 (0x3B00) and not 59.
    for (const auto& c : cases) EXPECT_EQ(show(d, c.type, c.bytes, c.order), c.expected) << c.type;
}

// Only an enumeration's edit text drops its number; a string, whatever it
// ends in, is its own edit text.
TEST(AAFTypeTablesTest, EditTextDropsOnlyAnEnumerationsNumber) {
    const AAFTypeDictionary d;
    // An unnamed enumeration value is shown as its bare number, so "7" has nothing to drop. The
    // strings ending in "(1)" or "(linux)" look just like a name with its number, which is why the
    // type has to decide and not the text.
    const struct {
        const char* type;
        const char* shown;
        const char* editText;
    } cases[] = {
        {"LayoutType", "FullFrame (0)", "FullFrame"},
        {"LayoutType", "7", "7"},
        {"Boolean", "true", "true"},
        {"UTF16String", "Lavf (linux)", "Lavf (linux)"},
        {"UTF16String", "Audio Mixdown (1)", "Audio Mixdown (1)"},
        {"ISO7", "en (GB)", "en (GB)"},
        {"Rational", "24/1", "24/1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AAFTypedValues::editTextOf(d, AAFTypeTables::rowOf(*AAFTypeTables::typeByName(c.type)), c.shown),
                  c.editText)
            << c.type << " " << c.shown;
}

TEST(AAFTypeTablesTest, TypedEditsParseOrRefuseWithTheReason) {
    const AAFTypeDictionary d;
    // Returns the parsed bytes as hex or, on a refusal, the message, so that one table can hold
    // both outcomes. `size` is the length of the value being replaced; a string may outgrow it, as
    // "A (1)" does with 12 bytes against 4.
    auto parse = [&](std::string_view type, std::string_view name, std::string_view text, std::size_t size,
                     AAFByteOrder order = AAFByteOrder::little) -> std::string {
        try {
            const Bytes bytes = AAFTypedValues::parse(d, AAFTypeTables::rowOf(*AAFTypeTables::typeByName(type)), name,
                                                      text, order, size);
            return formatHexBytes(bytes);
        } catch (const AAFError& error) {
            // A refusal must carry this case and not just any AAFError, or a caller could not tell
            // bad input from a broken file.
            EXPECT_EQ(error.errorCase(), AAFError::Case::editRefused);
            return error.what();
        }
    };
    // Traced: 30000 is 0x7530 and 1001 is 0x03E9, so the little-endian bytes are 30750000
    // e9030000. Spaces around a number are dropped, and a lone 25 gets the denominator 1. The
    // integer cases sit at the edges of their ranges: 4294967296 is one too many for UInt32, and
    // -32768 still fits Int16 as 00 80. An enumeration takes its name in either letter case, with
    // or without the number. Strings are written with their terminator.
    const struct {
        const char* type;
        const char* name;
        const char* text;
        std::size_t size;
        std::string expected;
    } cases[] = {
        {"Rational", "EditRate", "30000/1001", 8, "30750000e9030000"},
        {"Rational", "EditRate", " 25 ", 8, "1900000001000000"},
        {"Rational", "EditRate", "fast", 8, "EditRate needs a rational such as 25/1"},
        {"UInt32", "SlotID", "7", 4, "07000000"},
        {"UInt32", "SlotID", "-1", 4, "SlotID needs a whole number from 0 to 4294967295"},
        {"UInt32", "SlotID", "4294967296", 4, "SlotID needs a whole number from 0 to 4294967295"},
        {"Int16", "Level", "-32768", 2, "0080"},
        {"Int16", "Level", "32768", 2, "Level needs a whole number from \u221232768 to 32767"},
        {"Boolean", "Drop", "true", 1, "01"},
        {"Boolean", "Drop", "False (0)", 1, "00"},
        {"Boolean", "Drop", "maybe", 1, "Drop needs one of False, True"},
        {"TimeStamp", "LastModified", "2018-11-07 01:14:09", 8, "e2070b07010e0900"},
        {"TimeStamp", "LastModified", "2018-13-07 01:14:09", 8,
         "LastModified needs a date and time such as 2018-11-07 01:14:09"},
        {"UTF16String", "Name", "A (1)", 4, "410020002800310029000000"},
        {"ISO7", "RFC5646SpokenLanguage", "en-GB", 6, "656e2d474200"},
        {"ISO7", "RFC5646SpokenLanguage", "fran\u00e7ais", 6, "RFC5646SpokenLanguage needs ASCII text"},
        {"UTF8String", "UTF8TextData", "\u00e9", 3, "c3a900"},
        {"AUID", "DataDefinition", "x", 16, "DataDefinition cannot be edited"},
        {"UInt8Array", "Blob", "x", 3, "Blob cannot be edited"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.type, c.name, c.text, c.size), c.expected) << c.name << " " << c.text;
    // The byte order applies to writing as it does to reading: the 7 that was 07000000 above now
    // has its low byte last.
    EXPECT_EQ(parse("UInt32", "SlotID", "7", 4, AAFByteOrder::big), "00000007");
}

// A MetaDictionary with an extension property of a registered type, an
// enumeration of the file's own, a rename circle, and a try at a registered pid.
struct FileDictionary {
    DocumentBuilder builder;
    static AAFAuid key(std::uint8_t n) {
        // Sixteen copies of `n`, except for byte 8, so ids with different numbers never clash. The
        // fixture uses small numbers for types and the low byte of the pid for properties; a new
        // definition needs a number not yet taken.
        AAFAuid id;
        id.bytes.fill(n);
        id.bytes[8] = 0x80;  // a UUID, not a label
        return id;
    }
    // Adds one definition object directly below the root. `name` becomes its path, so "P1" is
    // found as "/P1", while `label` is the name the dictionary reports. `more` is called with that
    // path to write what only this kind of definition has, and may be left out.
    void definition(std::string_view name, std::string_view className, const AAFAuid& id, std::string_view label,
                    const std::function<void(const std::string&)>& more = {}) {
        const std::string path = builder.add("/", name, storedClass(className));
        builder.set(path, 0x0005, Bytes(id.bytes.begin(), id.bytes.end()));
        builder.setText(path, 0x0006, label);
        if (more) more(path);
    }
    // Declares `pid` with the given type. The pid is written low byte first, so 0xFFD0 becomes D0
    // FF, and the type is named by its plain sixteen-byte id and not by a weak reference as in the
    // type definitions below.
    void property(std::string_view name, std::uint16_t pid, const AAFAuid& type, std::string_view label) {
        definition(name, "PropertyDefinition", key(static_cast<std::uint8_t>(pid)), label, [&](const std::string& p) {
            builder.set(p, 0x000D, {static_cast<std::uint8_t>(pid), static_cast<std::uint8_t>(pid >> 8)});
            builder.set(p, 0x000B, Bytes(type.bytes.begin(), type.bytes.end()));
        });
    }
    FileDictionary() {
        // The registers give these types as labels, but a definition holds ids in stored form, so
        // both are converted before they are written.
        const AAFAuid uint32Type = AAFTypeTables::auidOfUL(ul("060e2b34010401010101030000000000"));
        const AAFAuid uint8Type = AAFTypeTables::auidOfUL(ul("060e2b34010401010101010000000000"));
        property("P1", 0xFFD0, uint32Type, "TakeCount");
        // Names and values are matched by position: Calm is 0 and Bold is 1. The values are stored
        // as eight bytes each although the element type is UInt8, so a property of this type is
        // still a single byte.
        definition("T1", "TypeDefinitionEnumeration", key(2), "Mood", [&](const std::string& p) {
            builder.set(p, 0x0014, mobgraphtest::weakReference(uint8Type));
            Bytes names = mobgraphtest::utf16("Calm");
            const Bytes more = mobgraphtest::utf16("Bold");
            names.insert(names.end(), more.begin(), more.end());
            builder.set(p, 0x0015, names);
            Bytes values = mobgraphtest::le64(0);
            const Bytes one = mobgraphtest::le64(1);
            values.insert(values.end(), one.begin(), one.end());
            builder.set(p, 0x0016, values);
        });
        property("P2", 0xFFD1, key(2), "Mood");
        // Types 3 and 4 each rename the other, so following the renames never reaches a real type.
        // P3 uses one of them to bring the circle into a lookup.
        definition("T3", "TypeDefinitionRename", key(3), "Loop",
                   [&](const std::string& p) { builder.set(p, 0x001E, mobgraphtest::weakReference(key(4))); });
        definition("T4", "TypeDefinitionRename", key(4), "Loop2",
                   [&](const std::string& p) { builder.set(p, 0x001E, mobgraphtest::weakReference(key(3))); });
        property("P3", 0xFFD2, key(3), "Circular");
        property("P4", 0x4801, key(2), "SlotID");  // a registered pid keeps its type
        // A Dictionary definition weak references name.
        const std::string def = builder.add("/", "D1", storedClass("DataDefinition"));
        const AAFAuid picture = key(9);
        builder.set(def, 0x1B01, Bytes(picture.bytes.begin(), picture.bytes.end()));
        builder.setText(def, 0x1B02, "Picture");
    }
};

TEST(AAFTypeTablesTest, FileDictionaryAddsTypesAndNamesButNeverOverrides) {
    FileDictionary file;
    const AAFTypeDictionary& d = file.builder.doc().typeDictionary();
    EXPECT_EQ(typeNameOfPid(d, 0xFFD0), "UInt32");
    EXPECT_EQ(d.typeForPid(0xFFD0).source, AAFTypeSource::fileDictionary);
    EXPECT_EQ(d.typeForPid(0xFFD0).name, "TakeCount");
    const AAFPropertyType mood = d.typeForPid(0xFFD1);
    ASSERT_NE(mood.type, AAFTypeDef::kNone);
    // A value with a name shows both, and 7, which the file does not name, shows as the number
    // alone.
    EXPECT_EQ(AAFTypedValues::describe(d, mood.type, Bytes{1}, AAFByteOrder::little).value_or(""), "Bold (1)");
    EXPECT_EQ(AAFTypedValues::describe(d, mood.type, Bytes{7}, AAFByteOrder::little).value_or(""), "7");
    // A rename circle is no type; a registered pid keeps its registered type.
    const AAFPropertyType circular = d.typeForPid(0xFFD2);
    // Either outcome will do: no type at all, or a type that does not resolve. What matters is the
    // next check, that describing a value of it comes back with nothing and does not follow the
    // circle for ever.
    EXPECT_TRUE(circular.type == AAFTypeDef::kNone || !d.resolved(circular.type));
    EXPECT_EQ(AAFTypedValues::describe(d, circular.type, Bytes{1}, AAFByteOrder::little), std::nullopt);
    EXPECT_EQ(typeNameOfPid(d, 0x4801), "UInt32");
    EXPECT_EQ(d.typeForPid(0x4801).source, AAFTypeSource::baseline);
    EXPECT_EQ(d.definitionName(FileDictionary::key(2)).value_or(""), "Mood");
    EXPECT_EQ(d.definitionName(FileDictionary::key(9)).value_or(""), "Picture");
    const AAFTypeRow* weak = AAFTypeTables::typeByName("DataDefinitionWeakReference");
    // Must stop the test when the row is missing, since the next statement dereferences it.
    ASSERT_NE(weak, nullptr);
    // The reference holds only the id; the text comes from looking that id up among the file's
    // definitions, where key(9) is Picture.
    EXPECT_EQ(AAFTypedValues::describe(d, AAFTypeTables::rowOf(*weak),
                                       mobgraphtest::weakReference(FileDictionary::key(9)), AAFByteOrder::little)
                  .value_or(""),
              "↝ Picture");
}

// A property is named by the toolkit's table, else by the file's dictionary
// (also when the type it gives cannot be read), else by its pid.
TEST(AAFTypeTablesTest, APropertyIsNamedByTheTableThenTheFileThenItsPid) {
    FileDictionary file;
    const Ostrel& document = file.builder.doc();
    const AAFObject& root = *document.findObject("/");
    EXPECT_EQ(AAFTypedValues::propertyName(document, root, 0xFFD0), "TakeCount");
    // The type of this property is the rename circle, yet its name is still usable: a name must
    // not depend on the type being readable.
    EXPECT_EQ(AAFTypedValues::propertyName(document, root, 0xFFD2), "Circular");
    EXPECT_EQ(AAFTypedValues::propertyName(document, root, 0x4801), "SlotID");
    EXPECT_EQ(AAFTypedValues::propertyName(document, root, 0x4B01), "EditRate");
    EXPECT_EQ(AAFTypedValues::propertyName(document, root, 0xFFEE), "0xFFEE");
}

// Records whose members are records of thousands of members each: a
// reading of such a type gives up within bounded work instead of walking
// every path through them.
TEST(AAFTypeTablesTest, NestedWideRecordsAreReadInBoundedWork) {
    FileDictionary file;
    constexpr std::size_t kMembers = 4096;
    const AAFAuid uint8Type = AAFTypeTables::auidOfUL(ul("060e2b34010401010101010000000000"));
    // Record 20 holds kMembers UInt8 values; records 21 and 22 hold kMembers
    // of the record after them.
    for (std::uint8_t n = 20; n <= 22; ++n) {
        // Record 20 is the bottom level; 21 is made of 20 and 22 is made of 21. Walking every path
        // from record 22 would visit 4096 * 4096 * 4096, about 68.7 billion, bytes.
        const AAFAuid member = n == 20 ? uint8Type : FileDictionary::key(static_cast<std::uint8_t>(n - 1));
        file.definition("R" + std::to_string(n), "TypeDefinitionRecord", FileDictionary::key(n), "Wide",
                        [&](const std::string& p) {
                            // One terminated name per member. All are "m", since members are
                            // matched by position and a repeated name is no obstacle.
                            Bytes names;
                            for (std::size_t i = 0; i < kMembers; ++i) {
                                const Bytes name = mobgraphtest::utf16("m");
                                names.insert(names.end(), name.begin(), name.end());
                            }
                            file.builder.set(p, 0x001D, names);
                            // The property holds only the name of the reference set; the
                            // references themselves are in a separate stream called by that name
                            // plus " index".
                            file.builder.set(p, 0x001C, mobgraphtest::utf16("Members"));
                            // The index starts with a four-byte count, then the pid of the key,
                            // 0x0005, where definition() stores the id, and the key size 16. The
                            // member ids follow, one for each name, so the count, the names and
                            // the ids must stay equal in number.
                            Bytes index = mobgraphtest::le32(static_cast<std::int64_t>(kMembers));
                            index.insert(index.end(), {0x05, 0x00, 16});
                            for (std::size_t i = 0; i < kMembers; ++i)
                                index.insert(index.end(), member.bytes.begin(), member.bytes.end());
                            // Put into the object's streams directly, because set() writes
                            // properties and this is a stream beside them.
                            file.builder.at(p).streams["Members index"] = index;
                        });
    }
    file.property("P5", 0xFFD3, FileDictionary::key(22), "Nested");
    const AAFTypeDictionary& d = file.builder.doc().typeDictionary();
    const AAFPropertyType nested = d.typeForPid(0xFFD3);
    ASSERT_NE(nested.type, AAFTypeDef::kNone);
    // The type itself loads with all its members, so it is the reading of a value that gives up
    // and not the loading of the dictionary.
    EXPECT_EQ(d.type(nested.type).members.size(), kMembers);
    EXPECT_EQ(AAFTypedValues::describe(d, nested.type, Bytes(64, 0), AAFByteOrder::little), std::nullopt);
    // One level of them still reads.
    const auto flat = d.typeIndexByID(AAFTypeTables::ulOfAuid(FileDictionary::key(20)));
    // typeIndexByID looks types up by label, so the stored id is turned back first. The result
    // must be checked before it is dereferenced below.
    ASSERT_TRUE(flat);
    // One byte for each member is exactly the size this record needs. Only the first two members
    // are compared, as the full text would run to thousands of them.
    EXPECT_EQ(AAFTypedValues::describe(d, *flat, Bytes(kMembers, 0), AAFByteOrder::little).value_or("").substr(0, 10),
              "{m=0, m=0,");
}

TEST(AAFTypeTablesTest, PropertyTextFallsBackToTheGuess) {
    FileDictionary file;
    // Three values on one object, each known to a different source: 0xFFE0 to neither table nor
    // file, 0xFFD0 to the file only, 0x4B01 to the registered table. The object is itself a
    // definition, which makes no difference to how its properties are shown.
    file.builder.set("/P1", 0xFFE0, mobgraphtest::le32(5));
    // The value is 1 because the guess would read it as a boolean; any other number could pass
    // without the file's type being used.
    file.builder.set("/P1", 0xFFD0, mobgraphtest::le32(1));
    file.builder.set("/P1", 0x4B01, mobgraphtest::rational(24, 1));
    const Ostrel& doc = file.builder.doc();
    const AAFObject& object = *doc.findObject("/P1");
    const AAFTypedText guessed = AAFTypedValues::propertyText(doc, object, *object.properties.find(0xFFE0));
    EXPECT_EQ(guessed.source, AAFTypeSource::guess);
    EXPECT_EQ(guessed.text, "5");
    const AAFTypedText fromFile = AAFTypedValues::propertyText(doc, object, *object.properties.find(0xFFD0));
    EXPECT_EQ(fromFile.source, AAFTypeSource::fileDictionary);
    EXPECT_EQ(fromFile.text, "1");  // not the guess's "true"
    EXPECT_EQ(fromFile.typeName, "UInt32");
    const AAFTypedText rate = AAFTypedValues::propertyText(doc, object, *object.properties.find(0x4B01));
    EXPECT_EQ(rate.source, AAFTypeSource::baseline);
    EXPECT_EQ(rate.text, "24/1");
    EXPECT_TRUE(rate.editable);
}

TEST(AAFTypeTablesTest, TypedEditsSurviveSaveAndReopenAndRefusalsChangeNothing) {
    DocumentBuilder builder;
    const std::string cut = builder.composition("Audio Mixdown (1)", mobgraphtest::mobID(1));
    builder.clipSlot(cut, 1, AAFClassIDs::pictureDataDef, 100, std::nullopt);
    const testing::TempDir dir;
    const auto file = dir.path() / "cut.aaf";
    platform::writeFileAtomically(file, builder.bytes());
    // Kept to show later that refused edits left the file on disk as it was.
    const auto original = platform::readFile(file);

    auto document = Ostrel::openURL(file);
    std::string slot;
    // The slot's path is found by its class and kept as a copy, since it is used again after edits
    // and in the reopened document.
    for (const auto& [path, object] : document->objects())
        if (AAFClassIDs::matches(object, AAFClassIDs::timelineMobSlot)) slot = std::string(path);
    ASSERT_FALSE(slot.empty());
    // The object is looked up afresh for each edit. editedProperty parses the text and throws
    // before setProperty is called, so a refused edit never reaches the document or its undo
    // history.
    auto edit = [&](std::uint16_t pid, std::string_view text) {
        const AAFObject& object = *document->findObject(slot);
        document->setProperty(slot, pid,
                              AAFTypedValues::editedProperty(*document, object, *object.properties.find(pid), text));
    };
    // Takes the document as a parameter so that the same reading serves both the edited document
    // and the one reopened from disk.
    auto shown = [&](Ostrel& doc, std::uint16_t pid) {
        const AAFObject& object = *doc.findObject(slot);
        return AAFTypedValues::propertyText(doc, object, *object.properties.find(pid)).text;
    };
    ASSERT_EQ(shown(*document, 0x4B01), "25/1");
    // Refused: nothing changes, in the document or on disk.
    for (auto [pid, text, reason] :
         {std::tuple<std::uint16_t, const char*, const char*>{0x4B01, "fast", "EditRate needs a rational such as 25/1"},
          {0x4801, "-3", "SlotID needs a whole number from 0 to 4294967295"},
          {0x4803, "x", "MobSlot.Segment cannot be edited"}}) {
        try {
            edit(pid, text);
            // Reached only when the edit did not throw.
            ADD_FAILURE() << "accepted " << text;
        } catch (const AAFError& error) {
            EXPECT_EQ(std::string(error.what()), reason);
        }
    }
    EXPECT_FALSE(document->hasUnsavedChanges());
    EXPECT_EQ(platform::readFile(file), original);

    // A name is its own edit text, and an edit writes it whole.
    const auto nameOf = [&](Ostrel& doc) {
        const AAFObject& mob = *doc.findObject(cut);
        return AAFTypedValues::propertyText(doc, mob, *mob.properties.find(0x4402));
    };
    EXPECT_EQ(nameOf(*document).editText, "Audio Mixdown (1)");
    const AAFObject& mob = *document->findObject(cut);
    // The new name also ends in a number in brackets, which must be written as part of the text
    // and not dropped as an enumeration's would be.
    document->setProperty(cut, 0x4402,
                          AAFTypedValues::editedProperty(*document, mob, *mob.properties.find(0x4402), "Mixdown (2)"));

    edit(0x4B01, "30000/1001");
    edit(0x4801, "7");
    EXPECT_EQ(shown(*document, 0x4B01), "30000/1001");
    // The typed 7 is still stored as a four-byte UInt32 and not in the fewest bytes that hold it.
    EXPECT_EQ(document->findObject(slot)->properties.find(0x4801)->data.size(), 4u);
    // Takes back only the last edit, the slot ID; redo brings it back before the save, so the file
    // should hold all three edits.
    document->undo();
    EXPECT_EQ(shown(*document, 0x4801), "1");  // one undo step per edit
    document->redo();
    document->saveToURL(file);

    // A new document read from the saved file, so these checks see what was written and not what
    // the edited document still holds in memory.
    auto reopened = Ostrel::openURL(file);
    EXPECT_EQ(shown(*reopened, 0x4B01), "30000/1001");
    EXPECT_EQ(shown(*reopened, 0x4801), "7");
    EXPECT_EQ(nameOf(*reopened).text, "Mixdown (2)");
    EXPECT_EQ(nameOf(*reopened).editText, "Mixdown (2)");
}

}  // namespace
}  // namespace tovrin::aaf
