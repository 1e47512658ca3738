/*
 * Tests the reading and writing of "properties" streams, and the map and arena that hold the
 * result. A stream is a 4-byte header, a table of 6-byte entries and then the values in table
 * order; the helpers build it by hand. Decoding gives a map sorted by pid whose properties keep
 * their stored bytes beside a typed value, guessed from size and content for the data forms.
 * Encoding writes the stored bytes and ignores the typed value. Further tests compare fast or
 * shared paths, such as block reads, arena runs and in-place construction, with plain ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aaf/AAFCFBError.hpp"
#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/tests/AAFTestPrinters.hpp"

namespace tovrin::aaf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A table entry of a hand-built "properties" stream.
struct Entry {
    std::uint16_t pid;
    // Kept as the raw number and not as an AAFStoredForm, so that a table can also hold forms that
    // have no name.
    std::uint16_t form;
    Bytes value;
};

// Writes the low byte first and drops whatever lies above 16 bits, so 65536 would be written as 0.
// The streams built here stay below that.
void putU16(Bytes& out, std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Marker, version, count, the table, then the values, written by hand so that
// the encoder is checked against an independent layout.
Bytes stream(const std::vector<Entry>& entries, std::uint8_t version = 0x20, const Bytes& trailing = {}) {
    Bytes out = {0x4C, version};
    putU16(out, entries.size());
    for (const Entry& e : entries) {
        putU16(out, e.pid);
        putU16(out, e.form);
        // The table holds lengths but no offsets. A value's position is the sum of the lengths
        // before it, so the second loop must write the values in the same order as this one.
        putU16(out, e.value.size());
    }
    for (const Entry& e : entries) out.insert(out.end(), e.value.begin(), e.value.end());
    out.insert(out.end(), trailing.begin(), trailing.end());
    return out;
}

// ASCII text as UTF-16LE with its 0x0000 terminator.
Bytes utf16(const std::string& ascii, bool terminated = true) {
    Bytes out;
    // The cast to an unsigned byte keeps a char above 0x7F from being sign-extended when it is
    // widened.
    for (char c : ascii) putU16(out, static_cast<std::uint8_t>(c));
    if (terminated) putU16(out, 0);
    return out;
}

// Adds no terminator and checks nothing, so a case can place zeros and lone surrogates wherever it
// needs them.
Bytes unitsLE(const std::vector<std::uint16_t>& units) {
    Bytes out;
    for (std::uint16_t unit : units) putU16(out, unit);
    return out;
}

// Two bytes of index, two of key pid, one of key size, then the key: 21 bytes for a 16-byte key.
// The cases below damage single parts of this layout.
Bytes weakReference(std::uint16_t index, std::uint16_t keyPid, const Bytes& key) {
    Bytes out;
    putU16(out, index);
    putU16(out, keyPid);
    out.push_back(static_cast<std::uint8_t>(key.size()));
    out.insert(out.end(), key.begin(), key.end());
    return out;
}

Bytes bytesOf(const AAFAuid& id) {
    return {id.bytes.begin(), id.bytes.end()};
}

// Consecutive bytes make a swapped or shifted value easy to tell apart. sequence(32, 0xA0) runs
// from 0xA0 to 0xBF.
Bytes sequence(std::size_t n, std::uint8_t first) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

struct Expected {
    std::uint16_t pid;
    AAFStoredForm form;
    AAFValue value;
    // Set when the stream's form number has no AAFStoredForm; the form then reads as data and this
    // keeps the original number. The default lets rows with known forms leave it out.
    std::optional<std::uint16_t> unknownForm = std::nullopt;
};

// entries[i] and expected[i] describe the same property, because the test below pairs them by
// index.
struct StreamCase {
    const char* name;
    std::vector<Entry> entries;  // ascending pids, so the stream is canonical
    std::vector<Expected> expected;
};

TEST(AAFProperties, StreamsDecodeToTypedPropertiesAndEncodeBackByteForByte) {
    const Bytes sourceClipKey = bytesOf(AAFClassIDs::sourceClip);
    const Bytes unlistedKey = sequence(16, 0x40);
    const Bytes longKey = sequence(32, 0x10);
    const Bytes mobID = sequence(32, 0xA0);
    // Begins with 06 0E 2B 34, which makes a 16-byte data value read as an identifier.
    const Bytes smpteLike = {0x06, 0x0E, 0x2B, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const Bytes plain16 = sequence(16, 0x80);  // no 06 0E 2B 34, not text

    // Typed values follow from form, size and content. In a data form, four bytes are a number: 0
    // and 1 become a bool, others a uint32, so "AB" without a terminator is 0x00420041, or
    // 4325441. Eight bytes are an int64. The 16 bytes of plain16 stay data under form 0x82 but are
    // an identifier under 0x86. A weak reference of 16 bare bytes is taken as the key itself.
    const std::vector<StreamCase> cases = {
        {"empty table", {}, {}},
        {"mob: name, slots, MobID, usage code",
         {{0x4401, 0x82, mobID},
          {0x4402, 0x82, utf16("Sequence 1")},
          {0x4403, 0x32, utf16("Slots-4403")},
          {0x4408, 0x82, bytesOf(AAFClassIDs::topLevelUsage)}},
         {{0x4401, AAFStoredForm::data, AAFValue::data(mobID)},
          {0x4402, AAFStoredForm::data, AAFValue::utf16String("Sequence 1")},
          {0x4403, AAFStoredForm::strongObjectReferenceVector,
           AAFValue::unknown(AAFStoredForm::strongObjectReferenceVector, utf16("Slots-4403"))},
          {0x4408, AAFStoredForm::data, AAFValue::auid(AAFClassIDs::topLevelUsage)}}},
        {"strong reference and reference sets",
         {{0x0101, 0x12, utf16("W")},
          {0x0102, 0x1A, Bytes{1, 2, 3}},
          {0x0103, 0x3A, utf16("Mobs-1901")},
          {0x4803, 0x22, utf16("Segment-4803")}},
         {{0x0101, AAFStoredForm::weakObjectReferenceVector,
           AAFValue::unknown(AAFStoredForm::weakObjectReferenceVector, utf16("W"))},
          {0x0102, AAFStoredForm::weakObjectReferenceSet,
           AAFValue::unknown(AAFStoredForm::weakObjectReferenceSet, Bytes{1, 2, 3})},
          {0x0103, AAFStoredForm::strongObjectReferenceSet,
           AAFValue::unknown(AAFStoredForm::strongObjectReferenceSet, utf16("Mobs-1901"))},
          {0x4803, AAFStoredForm::strongObjectReference, AAFValue::strongRef("Segment-4803")}}},
        {"weak references",
         {{0x0201, 0x02, weakReference(3, 0x0005, sourceClipKey)},
          {0x0202, 0x02, weakReference(0, 0x0005, unlistedKey)},
          {0x0203, 0x02, weakReference(1, 0x0005, longKey)},
          {0x0204, 0x02, sequence(16, 0)},
          {0x0205, 0x02,
           [&] {  // 21 bytes whose key size byte says 32
               Bytes b = weakReference(1, 5, sourceClipKey);
               // Offset 4 is the key size byte, after the index and the key pid. It now promises
               // 32 bytes where 16 follow, so the value must stay unknown and not be read past its
               // end.
               b[4] = 32;
               return b;
           }()},
          {0x0206, 0x02, Bytes{1, 2, 3}}},
         {{0x0201, AAFStoredForm::weakObjectReference, AAFValue::weakRef("SourceClip")},
          {0x0202, AAFStoredForm::weakObjectReference, AAFValue::weakRef(formatHexBytes(unlistedKey))},
          {0x0203, AAFStoredForm::weakObjectReference, AAFValue::weakRef(formatHexBytes(longKey))},
          {0x0204, AAFStoredForm::weakObjectReference, AAFValue::weakRef("000102030405060708090a0b0c0d0e0f")},
          {0x0205, AAFStoredForm::weakObjectReference,
           AAFValue::unknown(AAFStoredForm::weakObjectReference,
                             [&] {
                                 Bytes b = weakReference(1, 5, sourceClipKey);
                                 b[4] = 32;
                                 return b;
                             }())},
          {0x0206, AAFStoredForm::weakObjectReference,
           AAFValue::unknown(AAFStoredForm::weakObjectReference, Bytes{1, 2, 3})}}},
        {"guessed data values",
         {{0x0001, 0x82, Bytes{0, 0, 0, 0}},
          {0x0002, 0x82, Bytes{1, 0, 0, 0}},
          {0x0003, 0x82, Bytes{2, 0, 0, 0}},
          {0x0004, 0x82, utf16("AB", false)},  // 4 bytes: a number, not text
          {0x0005, 0x82, utf16("AB")},
          {0x0006, 0x82, Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
          {0x0007, 0x82, smpteLike},
          {0x0008, 0x82, plain16},
          {0x0009, 0x82, Bytes{}},
          {0x000A, 0x82, Bytes{1}}},
         {{0x0001, AAFStoredForm::data, AAFValue::bool_(false)},
          {0x0002, AAFStoredForm::data, AAFValue::bool_(true)},
          {0x0003, AAFStoredForm::data, AAFValue::uint32(2)},
          {0x0004, AAFStoredForm::data, AAFValue::uint32(4325441)},
          {0x0005, AAFStoredForm::data, AAFValue::utf16String("AB")},
          {0x0006, AAFStoredForm::data, AAFValue::int64(-2)},
          {0x0007, AAFStoredForm::data, AAFValue::auid(AAFAuid::fromData(smpteLike))},
          {0x0008, AAFStoredForm::data, AAFValue::data(plain16)},
          {0x0009, AAFStoredForm::data, AAFValue::data({})},
          {0x000A, AAFStoredForm::data, AAFValue::data({1})}}},
        {"the other data forms",
         {{0x1001, 0x40, utf16("opaque")},
          {0x1002, 0x42, Bytes{5, 0, 0, 0}},
          {0x1003, 0x86, plain16},
          {0x1004, 0xD2, Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
          {0x1005, 0xDA, Bytes{9, 9, 9}}},
         {{0x1001, AAFStoredForm::opaqueStream, AAFValue::utf16String("opaque")},
          {0x1002, AAFStoredForm::dataStream, AAFValue::uint32(5)},
          {0x1003, AAFStoredForm::uniqueObjectID, AAFValue::auid(AAFAuid::fromData(plain16))},
          {0x1004, AAFStoredForm::dataVector, AAFValue::int64(0x0807060504030201)},
          {0x1005, AAFStoredForm::dataSet, AAFValue::data({9, 9, 9})}}},
        {"unknown stored forms keep their number",
         {{0x2001, 0x77, Bytes{1, 0, 0, 0}}, {0x2002, 0xFFFF, utf16("x1")}, {0x2003, 0x84, Bytes{}}},
         {{0x2001, AAFStoredForm::data, AAFValue::bool_(true), 0x77},
          {0x2002, AAFStoredForm::data, AAFValue::utf16String("x1"), 0xFFFF},
          {0x2003, AAFStoredForm::data, AAFValue::data({}), 0x84}}},
    };

    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = stream(c.entries);
        const AAFPropertyMap properties = AAFProperties::decode(bytes);
        ASSERT_EQ(properties.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const Expected& want = c.expected[i];
            SCOPED_TRACE("pid " + std::to_string(want.pid));
            // Looked up by pid and not by position, so a missing property fails here by its own
            // number.
            const AAFProperty* got = properties.find(want.pid);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->pid, want.pid);
            EXPECT_EQ(got->form, want.form);
            EXPECT_EQ(got->unknownForm, want.unknownForm);
            // For an unknown form this has to give back the number from the stream, such as 0x77,
            // and not the number of the data form it is treated as.
            EXPECT_EQ(got->storedFormRaw(), c.entries[i].form);
            EXPECT_EQ(got->data.toVector(), c.entries[i].value);
            EXPECT_EQ(got->value, want.value);
        }
        // Holds because the cases list their pids in rising order, the order in which the encoder
        // writes. It also shows that guessing a type loses nothing from the stored bytes.
        EXPECT_EQ(AAFProperties::encode(properties), bytes);
    }
}

TEST(AAFProperties, StreamShapesAtTheEdges) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t expectedCount;
    };
    // Fewer than four bytes cannot hold the header and decode to an empty map, even with a wrong
    // marker. The version byte does not affect the result, and neither do bytes after the last
    // value.
    const std::vector<Case> cases = {
        {"empty stream", {}, 0},
        {"3 bytes", {0x4C, 0x20, 0x00}, 0},
        {"3 bytes with a wrong marker", {0x42, 0x20, 0x00}, 0},
        {"no entries, trailing bytes", stream({}, 0x20, {1, 2, 3}), 0},
        {"other version byte", stream({{0x4402, 0x82, utf16("A")}}, 0x13), 1},
        {"bytes after the last value", stream({{0x4402, 0x82, Bytes{1, 2}}}, 0x20, {0xEE}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AAFProperties::decode(c.bytes).size(), c.expectedCount);
    }
}

TEST(AAFProperties, DamagedStreamsThrowTheirErrors) {
    Bytes wrongMarker = stream({{1, 0x82, Bytes{1}}});
    wrongMarker[0] = 0x42;
    try {
        AAFProperties::decode(wrongMarker);
        ADD_FAILURE() << "wrong marker accepted";
    } catch (const AAFError& error) {
        // A wrong marker is reported as an AAFError with this text, while a stream that runs out
        // of bytes gives an AAFCFBError, as the cases below expect.
        EXPECT_EQ(error, AAFError::corruptProperties("expected LE marker 0x4C"));
        EXPECT_STREQ(error.what(), "Corrupt properties: expected LE marker 0x4C");
    }

    // 30 bytes: a header of 4, two table entries of 6, a value of 4, and "Name" with its
    // terminator in 10.
    const Bytes whole = stream({{1, 0x82, Bytes{1, 2, 3, 4}}, {2, 0x22, utf16("Name")}});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The first case counts 65535 entries and holds one. The second keeps 4 + 6 + 3 bytes, which
    // ends halfway through the second entry. In the third, the last byte of the text is gone.
    std::vector<Case> cases = {
        {"count promises more entries than there are", {0x4C, 0x20, 0xFF, 0xFF, 1, 0, 0x82, 0, 1, 0}},
        {"table cut inside an entry", Bytes(whole.begin(), whole.begin() + 4 + 6 + 3)},
        {"last value cut short", Bytes(whole.begin(), whole.end() - 1)},
        {"value promising 65535 bytes", stream({{1, 0x82, Bytes{}}})},
    };
    // The length field of the first entry is at offsets 8 and 9, after the header, the pid and the
    // form. With 0xFFFF there it promises 65535 bytes, and none follow.
    cases.back().bytes[8] = 0xFF;
    cases.back().bytes[9] = 0xFF;
    // Every cut of a valid stream past its header throws or decodes; never
    // reads outside the buffer.
    for (std::size_t cut = 4; cut < whole.size(); ++cut) {
        // A prefix of 4 to 29 bytes still declares two entries but lacks part of the table or of
        // the values, so each one must throw. Shorter prefixes are left out because they decode to
        // an empty map.
        cases.push_back({"cut", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        EXPECT_THROW(AAFProperties::decode(c.bytes), AAFCFBError);
    }
}

TEST(AAFProperties, DuplicatePidsKeepTheLaterAndTablesAreWrittenInPidOrder) {
    const Bytes duplicated =
        stream({{0x4402, 0x82, utf16("older")}, {0x0202, 0x82, Bytes{5, 0, 0, 0}}, {0x4402, 0x82, utf16("newer")}});
    const AAFPropertyMap properties = AAFProperties::decode(duplicated);
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties.at(0x4402).value, AAFValue::utf16String("newer"));
    // The older value is gone from the table and from the values, so encoding a stream with
    // duplicates does not give the same bytes back. That is why decodesTo, tested below, matters
    // to a save.
    EXPECT_EQ(AAFProperties::encode(properties),
              stream({{0x0202, 0x82, Bytes{5, 0, 0, 0}}, {0x4402, 0x82, utf16("newer")}}));

    const Bytes unordered = stream({{0x4403, 0x32, utf16("S")}, {0x0101, 0x82, Bytes{1}}, {0x4401, 0x82, Bytes{2}}});
    EXPECT_EQ(AAFProperties::encode(AAFProperties::decode(unordered)),
              stream({{0x0101, 0x82, Bytes{1}}, {0x4401, 0x82, Bytes{2}}, {0x4403, 0x32, utf16("S")}}));
}

// A save writes a stored stream back as it is while its object still holds
// what it decodes to: whatever its order, duplicates or trailing bytes.
TEST(AAFProperties, DecodesToTellsWhetherAStreamStillHoldsTheProperties) {
    // The pids fall, 0x0101 appears twice, and two bytes trail. Encoding would change all of that,
    // yet the stream still holds what it decodes to: "Name" and the later value, 7.
    const Bytes stored =
        stream({{0x4402, 0x82, utf16("Name")}, {0x0101, 0x82, {9}}, {0x0101, 0x82, {7}}}, 0x20, {0xEE, 0xEE});
    const AAFPropertyMap decoded = AAFProperties::decode(stored);
    // Returns the decoded map with one property added or replaced. A form number without a name is
    // stored as data, with the number kept beside it, just as decoding would do.
    auto with = [&](std::uint16_t pid, Bytes bytes, std::uint16_t form = 0x82) {
        AAFPropertyMap changed = decoded;
        changed.set(AAFProperty(pid, storedFormFromRaw(form).value_or(AAFStoredForm::data), AAFBytes(bytes), {},
                                storedFormFromRaw(form) ? std::nullopt : std::optional<std::uint16_t>(form)));
        return changed;
    };
    AAFPropertyMap fewer = decoded;
    fewer.erase(0x4402);
    struct Case {
        const char* name;
        Bytes stream;
        AAFPropertyMap properties;
        bool same;
    };
    // Damaged streams answer false here where decode would throw. Dropping three bytes removes the
    // two trailing ones and the last value. A stream of two bytes counts as holding an empty map,
    // in line with decode, but four bytes with another marker do not. The same byte under another
    // stored form is a difference.
    const std::vector<Case> cases = {
        {"as decoded", stored, decoded, true},
        {"in pid order, encoded", AAFProperties::encode(decoded), decoded, true},
        {"a value changed", stored, with(0x0101, {8}), false},
        {"a value of another length", stored, with(0x0101, {7, 0}), false},
        {"the stored form changed", stored, with(0x0101, {7}, 0x02), false},
        {"a property added", stored, with(0x0202, {1}), false},
        {"a property removed", stored, fewer, false},
        {"a short stream holds none", {0x4C, 0x20}, {}, true},
        {"an empty table", stream({}), {}, true},
        {"a table cut short", Bytes(stored.begin(), stored.begin() + 8), decoded, false},
        {"the last value cut short", Bytes(stored.begin(), stored.end() - 3), decoded, false},
        {"another marker", Bytes{0x42, 0x20, 0, 0}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AAFProperties::decodesTo(c.stream, c.properties), c.same);
    }
}

TEST(AAFProperties, EncodeWritesStoredBytesAndRefusesWhatTheStreamCannotHold) {
    // The typed value is never consulted.
    AAFPropertyMap map;
    // The bytes and the typed value disagree on purpose, so the output shows which of the two was
    // written.
    map.set(AAFProperty(0x4402, AAFStoredForm::data, {1, 2}, AAFValue::utf16String("ignored")));
    EXPECT_EQ(AAFProperties::encode(map), stream({{0x4402, 0x82, Bytes{1, 2}}}));
    EXPECT_EQ(AAFProperties::encode({}), (Bytes{0x4C, 0x20, 0, 0}));

    AAFPropertyMap largest;
    // 65535 is the most that the two-byte length field can state, so this value must go through
    // and come back whole.
    largest.set(AAFProperty(0x5101, AAFStoredForm::data, Bytes(65535, 7), {}));
    const Bytes encoded = AAFProperties::encode(largest);
    EXPECT_EQ(encoded.size(), 4u + 6u + 65535u);
    EXPECT_EQ(AAFProperties::decode(encoded).at(0x5101).data, largest.at(0x5101).data);

    AAFPropertyMap tooLong;
    tooLong.set(AAFProperty(0x4402, AAFStoredForm::data, Bytes(65536, 7), {}));
    try {
        AAFProperties::encode(tooLong);
        ADD_FAILURE() << "a 65536-byte value was encoded";
    } catch (const AAFError& error) {
        EXPECT_EQ(error.errorCase(), AAFError::Case::saveFailed);
        // The message gives the property by its listed name, and both the size found and the
        // limit.
        EXPECT_STREQ(error.what(),
                     "Save failed: the property Mob.Name holds 65536 bytes, more than the 65535 a properties "
                     "stream can store");
    }

    AAFPropertyMap everyPid;
    // The counter is wider than a pid because a 16-bit one would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (std::uint32_t pid = 0; pid <= 0xFFFF; ++pid) {
        everyPid.set(AAFProperty(static_cast<std::uint16_t>(pid), AAFStoredForm::data, {}, {}));
    }
    ASSERT_EQ(everyPid.size(), 65536u);
    // The count field also has two bytes, so 65536 entries would be written as 0. With one
    // removed, the 65535 left just fit, at six table bytes each and no value bytes.
    EXPECT_THROW(AAFProperties::encode(everyPid), AAFError);
    everyPid.erase(0);
    EXPECT_EQ(AAFProperties::encode(everyPid).size(), 4u + 6u * 65535u);
}

TEST(AAFProperties, UTF16Texts) {
    struct DecodeCase {
        const char* name;
        Bytes bytes;
        std::string expected;
    };
    // The pair D83D DE00 joins to U+1F600. A surrogate without its partner becomes U+FFFD, and the
    // unit after a lone high one is still read by itself, which leaves the A in place. Text ends
    // at the first zero unit or where whole units run out.
    const std::vector<DecodeCase> decodes = {
        {"empty", {}, ""},
        {"one byte", {0x41}, ""},
        {"stops at the terminator", {0x41, 0, 0, 0, 0x42, 0}, "A"},
        {"no terminator", {0x41, 0, 0x42, 0}, "AB"},
        {"odd trailing byte dropped", {0x41, 0, 0x42}, "A"},
        {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE, 0, 0}, "\U0001F600"},
        {"lone high surrogate", {0x3D, 0xD8, 0x41, 0}, "\uFFFDA"},
        {"lone low surrogate", {0x00, 0xDE}, "\uFFFD"},
        {"high surrogate at the end", {0x41, 0, 0x3D, 0xD8}, "A\uFFFD"},
        {"non-ASCII", {0xE9, 0x00, 0xAC, 0x20}, "\u00E9\u20AC"},
    };
    for (const DecodeCase& c : decodes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AAFProperties::decodeUTF16String(c.bytes), c.expected);
        // The same units stored big-endian read alike (a leading ASCII run
        // takes each unit's other byte).
        Bytes swapped = c.bytes;
        // The bound i + 1 < size leaves the last byte of an odd value where it is, and it guards
        // the empty value too.
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
        EXPECT_EQ(AAFProperties::decodeUTF16String(swapped, AAFByteOrder::big), c.expected);
    }

    struct EncodeCase {
        const char* name;
        std::string text;
        Bytes expected;
    };
    // A terminator is added even to empty text. Each invalid byte becomes its own U+FFFD: two for
    // the cut sequence, three for the encoded surrogate. "\xFF" and "A" are separate literals
    // because A is a hex digit and would otherwise join the escape.
    const std::vector<EncodeCase> encodes = {
        {"empty", "", {0, 0}},
        {"ASCII", "AB", {0x41, 0, 0x42, 0, 0, 0}},
        {"beyond U+FFFF", "\U0001F600", {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
        {"two-byte UTF-8", "\u00E9", {0xE9, 0, 0, 0}},
        {"invalid UTF-8",
         "\xFF"
         "A",
         {0xFD, 0xFF, 0x41, 0, 0, 0}},
        {"cut UTF-8", "A\xE2\x82", {0x41, 0, 0xFD, 0xFF, 0xFD, 0xFF, 0, 0}},
        {"encoded surrogate", "\xED\xA0\x80", {0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF, 0, 0}},
    };
    for (const EncodeCase& c : encodes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AAFProperties::encodeUTF16String(c.text), c.expected);
    }
    // Goes there and back through the default byte order; the terminator added by the encoder must
    // not show up in the text.
    for (const char* text : {"", "Sequence 1", "\u00C5ngstr\u00F6m \U0001F3AC"}) {
        EXPECT_EQ(AAFProperties::decodeUTF16String(AAFProperties::encodeUTF16String(text)), text);
    }
}

// Leading ASCII is read several units at a time: runs of every length up to
// a few blocks, stopped or not at each place by a unit that ends the text,
// leaves ASCII or sits just inside it, in both byte orders.
TEST(AAFProperties, UTF16TextsOfEveryLengthReadUpToTheirFirstStop) {
    // 0x7F is the last ASCII unit and 0x80 the first beyond it. 0x4100 has a zero low byte, so
    // testing one byte of a unit would mistake it for a terminator, and reading it in the wrong
    // order would give an A.
    const struct {
        std::uint16_t unit;
        const char* utf8;  // null: the text ends there
    } stops[] = {{0x0000, nullptr}, {0x007F, "\x7F"}, {0x0080, "\xC2\x80"}, {0x00E9, "\u00E9"}, {0x4100, "\u4100"}};
    for (AAFByteOrder order : {AAFByteOrder::little, AAFByteOrder::big}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            std::string ascii;
            // Stays within '!' to '~'. Since 7 and 94 share no factor, the characters of one run
            // are all different, so a block that is copied twice or shifted changes the text.
            for (std::size_t i = 0; i < length; ++i) ascii += static_cast<char>('!' + (i * 7) % 94);
            for (const auto& stop : stops) {
                // place == length puts no stop in the text, so the plain run is also covered.
                for (std::size_t place = 0; place <= length; ++place) {
                    Bytes bytes;
                    std::string expected;
                    for (std::size_t i = 0; i < length; ++i) {
                        const std::uint16_t unit = i == place ? stop.unit : static_cast<std::uint8_t>(ascii[i]);
                        bytes.push_back(static_cast<std::uint8_t>(order == AAFByteOrder::little ? unit : unit >> 8));
                        bytes.push_back(static_cast<std::uint8_t>(order == AAFByteOrder::little ? unit >> 8 : unit));
                    }
                    if (place == length) {
                        expected = ascii;
                    } else if (stop.utf8) {
                        // The stop replaces one character and reading goes on, so the ASCII after
                        // it must follow unharmed.
                        expected = ascii.substr(0, place) + stop.utf8 + ascii.substr(place + 1);
                    } else {
                        expected = ascii.substr(0, place);
                    }
                    SCOPED_TRACE(testing::Message() << "length " << length << ", unit " << stop.unit << " at "
                                                    << place << ", big " << (order == AAFByteOrder::big));
                    EXPECT_EQ(AAFProperties::decodeUTF16String(bytes, order), expected);
                    // A strong reference reads its name the same way.
                    EXPECT_EQ(AAFProperties::decodeValue(AAFStoredForm::strongObjectReference, bytes, order),
                              AAFValue::strongRef(expected));
                    // An odd byte after the units is never read.
                    bytes.push_back(0x41);
                    // The extra byte would be half of an A, so a reader that rounded the size up
                    // would add a character or read past the end.
                    EXPECT_EQ(AAFProperties::decodeUTF16String(bytes, order), expected);
                }
            }
        }
    }
}

TEST(AAFProperties, LooksLikeUTF16) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool expected;
    };
    // A value counts as text if it has an even size of at least four bytes and, before the first
    // zero unit, holds something printable and no unit such as 0xD800, 0xE000 or 0xFFFF. Tab and
    // carriage return count as printable, 0x7F does not, and letters beyond ASCII are allowed but
    // do not suffice alone. Units past the terminator have no say, whether they would help or
    // harm.
    const std::vector<Case> cases = {
        {"too short", {0x41, 0}, false},
        {"odd length", {0x41, 0, 0x42, 0, 0}, false},
        {"two letters", {0x41, 0, 0x42, 0}, true},
        {"tab and digits", {0x09, 0, 0x31, 0}, true},
        {"only non-printables", {0x01, 0, 0x02, 0}, false},
        {"accented then letter", {0xE9, 0, 0x41, 0}, true},
        {"accented only", {0xE9, 0, 0xE8, 0}, false},
        {"surrogate unit", {0x41, 0, 0x3D, 0xD8}, false},
        {"private-use unit", {0x41, 0, 0x00, 0xE0}, false},
        {"terminator first", {0, 0, 0x41, 0}, false},
        {"unit past the terminator ignored", {0x41, 0, 0, 0, 0x00, 0xD8, 0, 0}, true},
        // Long values are read eight units at a time, then unit by unit.
        {"letters over two blocks", unitsLE(std::vector<std::uint16_t>(16, 0x41)), true},
        {"printable only in the second block", unitsLE({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x0D}), true},
        {"printable only in the tail", unitsLE({1, 1, 1, 1, 1, 1, 1, 1, 0x7E}), true},
        {"nothing printable over two blocks", unitsLE({0x1F, 0x7F, 0x80, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x0B, 0x0C, 0x0E, 0xD7FF}), false},
        {"surrogate as a block's last unit", unitsLE({0x41, 1, 1, 1, 1, 1, 1, 0xD800}), false},
        {"surrogate in the second block", unitsLE({0x41, 1, 1, 1, 1, 1, 1, 1, 1, 0xFFFF, 1, 1, 1, 1, 1, 1}), false},
        {"surrogate in the tail", unitsLE({0x41, 1, 1, 1, 1, 1, 1, 1, 0xDC00}), false},
        {"terminator as a block's last unit", unitsLE({0x41, 1, 1, 1, 1, 1, 1, 0, 0xD800, 1, 1, 1, 1, 1, 1, 1}), true},
        {"terminator before the only printable", unitsLE({1, 1, 1, 0, 0x41, 1, 1, 1, 1}), false},
        {"terminator in the second block", unitsLE({1, 1, 1, 1, 1, 1, 1, 1, 0x20, 0, 0xD800, 1, 1, 1, 1, 1}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AAFProperties::looksLikeUTF16(c.bytes), c.expected);
        // The same units stored big-endian.
        Bytes swapped = c.bytes;
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
        EXPECT_EQ(AAFProperties::looksLikeUTF16(swapped, AAFByteOrder::big), c.expected);
    }
}

// A guessed value is text exactly when looksLikeUTF16 says so, and then its
// text is what decodeUTF16String makes of it, however the units fall across
// blocks of eight and whether or not they are all ASCII.
TEST(AAFProperties, GuessedTextsReadAsTheirUnitsDecode) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> units;
        std::optional<std::string> text;  // none: the value stays data
    };
    // Widens each ASCII character to one unit. The terminator is optional so that the same name
    // can be tried with an explicit end and with the end of the value.
    const auto letters = [](std::string_view text, bool terminated) {
        std::vector<std::uint16_t> units(text.begin(), text.end());
        if (terminated) units.push_back(0);
        return units;
    };
    // None of these values takes 4 or 8 bytes, since those sizes are read as numbers before text
    // is considered. Where the text is none, the bytes must come back unchanged as data.
    const std::vector<Case> cases = {
        {"short name", {'V', '1', 0}, "V1"},
        {"name in one block", {'C', 'l', 'i', 'p', ' ', '7', 0}, "Clip 7"},
        {"no terminator, into the tail", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'}, "ABCDEFGHI"},
        {"terminator in the second block", {'S', 'e', 'g', 'm', 'e', 'n', 't', '-', '4', '8', 0, 0xD800}, "Segment-48"},
        {"tab and line breaks", {0x09, 'a', 0x0D, 0x0A, 0x01, 0}, "\ta\r\n\x01"},
        {"name of 32 letters", letters("Segment-4803 of the second slot!", true), "Segment-4803 of the second slot!"},
        {"name of 33 letters", letters("Segment-4803 of the second slot!!", false), "Segment-4803 of the second slot!!"},
        {"accented letter after ASCII", {'A', 0xE9, 0}, "A\u00E9"},
        {"accented letter in the second block", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x3042, 0}, "abcdefgh\u3042"},
        {"non-ASCII only past the terminator", {'A', 'B', 0, 0xE9, 0xFFFF}, "AB"},
        {"controls only", {0x01, 0x1F, 0x7F, 0x0B, 0}, std::nullopt},
        {"printable only past the terminator", {0x01, 0x02, 0, 'A', 'B'}, std::nullopt},
        {"surrogate after letters", {'A', 'B', 'C', 0xD800, 0}, std::nullopt},
        {"private use in the second block", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xE000, 0}, std::nullopt},
        {"accented letter then surrogate", {'A', 0xE9, 0xDC00, 'B', 0}, std::nullopt},
        {"terminator first", {0, 'A', 'B'}, std::nullopt},
    };
    for (const Case& c : cases) {
        for (AAFByteOrder order : {AAFByteOrder::little, AAFByteOrder::big}) {
            SCOPED_TRACE(testing::Message() << c.name << ", big " << (order == AAFByteOrder::big));
            Bytes bytes = unitsLE(c.units);
            if (order == AAFByteOrder::big) {
                for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
            }
            const AAFValue guessed = AAFProperties::guessValue(bytes, AAFStoredForm::data, order);
            // The three calls have to agree: the guess, the yes or no of looksLikeUTF16, and the
            // text itself, which is compared just for values that are text.
            EXPECT_EQ(guessed, c.text ? AAFValue::utf16String(*c.text) : AAFValue::dataOf(bytes));
            EXPECT_EQ(AAFProperties::looksLikeUTF16(bytes, order), c.text.has_value());
            if (c.text) {
                EXPECT_EQ(AAFProperties::decodeUTF16String(bytes, order), *c.text);
            }
        }
    }
    // Names of every length, on both sides of those kept in a string's own
    // room and of those gathered on the stack, with and without a terminator.
    for (AAFByteOrder order : {AAFByteOrder::little, AAFByteOrder::big}) {
        for (std::size_t length = 2; length <= 34; ++length) {
            std::string text;
            // Steps of 5 through 26 letters keep neighbours different, so a letter lost or moved
            // at a block's edge is noticed.
            for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + (i * 5) % 26);
            for (bool terminated : {true, false}) {
                SCOPED_TRACE(testing::Message() << "length " << length << ", terminated " << terminated << ", big "
                                                << (order == AAFByteOrder::big));
                Bytes bytes = unitsLE(letters(text, terminated));
                // Happens for two or four letters without a terminator, and for three with one.
                // Seven letters with a terminator take 16 bytes, the size of an identifier, but
                // lack the prefix bytes and stay text.
                if (bytes.size() == 4 || bytes.size() == 8) continue;  // read as numbers
                if (order == AAFByteOrder::big) {
                    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
                }
                EXPECT_EQ(AAFProperties::guessValue(bytes, AAFStoredForm::data, order), AAFValue::utf16String(text));
            }
        }
    }
}

TEST(AAFProperties, WeakReferenceParsing) {
    const Bytes key = bytesOf(AAFClassIDs::masterMob);
    auto parsed = AAFProperties::parseWeakObjectReference(weakReference(7, 0x0005, key));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (AAFProperties::WeakObjectReference{7, 0x0005, key}));
    EXPECT_EQ(AAFProperties::weakReferenceValue(weakReference(7, 0x0005, key)), AAFValue::weakRef("MasterMob"));

    // Too short for the size byte; a size byte of 16 with no key; keys of 15 and 17 bytes whose
    // size byte is right; and a good reference with one byte too many. The length has to match
    // exactly, and the key size itself must be one that is accepted, such as 16 or 32.
    for (const Bytes& bad : {Bytes{}, Bytes{1, 2, 3, 4}, Bytes{1, 2, 3, 4, 16}, weakReference(1, 1, Bytes(15)),
                             weakReference(1, 1, Bytes(17)), [&] {
                                 Bytes b = weakReference(1, 1, key);
                                 b.push_back(0);
                                 return b;
                             }()}) {
        SCOPED_TRACE(bad.size());
        EXPECT_FALSE(AAFProperties::parseWeakObjectReference(bad));
    }
}

TEST(AAFProperties, GuessingTakesTheByteOrder) {
    const AAFStoredForm data = AAFStoredForm::data;
    // The order decides the type as well as the number. Big-endian, these bytes are 1 and so a
    // bool; in the default little-endian order they are 16777216 and a uint32.
    EXPECT_EQ(AAFProperties::guessValue(Bytes{0, 0, 0, 1}, data, AAFByteOrder::big), AAFValue::bool_(true));
    EXPECT_EQ(AAFProperties::guessValue(Bytes{0, 0, 0, 1}, data), AAFValue::uint32(16777216));
    EXPECT_EQ(AAFProperties::guessValue(Bytes{0, 0, 0, 0, 0, 0, 1, 0}, data, AAFByteOrder::big), AAFValue::int64(256));
    EXPECT_EQ(AAFProperties::guessValue(Bytes{0, 0x41, 0, 0x42, 0, 0}, data, AAFByteOrder::big),
              AAFValue::utf16String("AB"));
    EXPECT_EQ(AAFProperties::decodeValue(AAFStoredForm::strongObjectReference, Bytes{0, 0x53, 0, 0}, AAFByteOrder::big),
              AAFValue::strongRef("S"));
}

// A 16-byte value of a guessed form reads as an identifier when each of the
// bytes 06 0E 2B 34 shows somewhere in it, in any order and place; missing
// any one of them, or in a value of another size, it stays data.
TEST(AAFProperties, SixteenByteValuesHoldingThePrefixBytesReadAsIdentifiers) {
    // Filled with 0xFF so that no value reads as text.
    auto valueWith = [](std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> placed) {
        Bytes b(size, 0xFF);
        // Overwrites single offsets. What is not named keeps 0xFF, which is none of the four
        // prefix bytes.
        for (const auto& [at, byte] : placed) b[at] = byte;
        return b;
    };
    // The cases that lack one prefix byte hold its neighbour in the last place, such as 07 for 06
    // or 2A for 2B, so the search must compare exactly. The values of 18 and 14 bytes hold all
    // four, which leaves the size as the one reason to refuse them.
    const struct {
        const char* name;
        Bytes bytes;
        bool identifier;
    } cases[] = {
        {"in prefix order at the start", valueWith(16, {{0, 0x06}, {1, 0x0E}, {2, 0x2B}, {3, 0x34}}), true},
        {"reversed, at the end", valueWith(16, {{12, 0x34}, {13, 0x2B}, {14, 0x0E}, {15, 0x06}}), true},
        {"scattered, first and last byte", valueWith(16, {{0, 0x2B}, {5, 0x06}, {9, 0x34}, {15, 0x0E}}), true},
        {"repeated", valueWith(16, {{1, 0x06}, {2, 0x06}, {7, 0x0E}, {8, 0x2B}, {10, 0x2B}, {11, 0x34}}), true},
        {"no 06", valueWith(16, {{1, 0x0E}, {2, 0x2B}, {3, 0x34}, {15, 0x07}}), false},
        {"no 0E", valueWith(16, {{0, 0x06}, {2, 0x2B}, {3, 0x34}, {15, 0x0F}}), false},
        {"no 2B", valueWith(16, {{0, 0x06}, {1, 0x0E}, {3, 0x34}, {15, 0x2A}}), false},
        {"no 34", valueWith(16, {{0, 0x06}, {1, 0x0E}, {2, 0x2B}, {15, 0x35}}), false},
        {"none", valueWith(16, {}), false},
        {"all four in 18 bytes", valueWith(18, {{0, 0x06}, {1, 0x0E}, {2, 0x2B}, {3, 0x34}}), false},
        {"all four in 14 bytes", valueWith(14, {{0, 0x06}, {1, 0x0E}, {2, 0x2B}, {3, 0x34}}), false},
    };
    // The identifier takes its bytes as they are stored, so the expected value does not depend on
    // the order.
    for (AAFByteOrder order : {AAFByteOrder::little, AAFByteOrder::big}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", big " << (order == AAFByteOrder::big));
            const AAFValue expected =
                c.identifier ? AAFValue::auid(AAFAuid::fromData(c.bytes)) : AAFValue::data(c.bytes);
            EXPECT_EQ(AAFProperties::guessValue(c.bytes, AAFStoredForm::data, order), expected);
            EXPECT_EQ(AAFProperties::decodeValue(AAFStoredForm::dataVector, c.bytes, order), expected);
        }
    }
}

// Four- and eight-byte values are read as numbers ahead of the other tests,
// but only for the forms whose reading is guessed: a reference form keeps its
// own reading whatever its size.
TEST(AAFProperties, FixedSizeValuesReadAsNumbersOnlyInDataForms) {
    // Several of these could pass for text, such as 'A', 0, 'B', 0, so they show that the size is
    // looked at first. All have 4 or 8 bytes, which the branches below rely on.
    const Bytes values[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {2, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF},
                            {'A', 0, 'B', 0},  {0, 0, 0, 0, 0, 0, 0, 0},   {1, 2, 3, 4, 5, 6, 7, 8},
                            {'A', 0, 'B', 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                            {2, 0, 1, 0, 4, 0, 0, 0}};
    // number marks the forms whose reading is guessed. Vectors and sets of references are kept as
    // unknown bytes, and the two single reference forms have readings of their own.
    const struct {
        AAFStoredForm form;
        bool number;
    } forms[] = {
        {AAFStoredForm::weakObjectReference, false},         {AAFStoredForm::weakObjectReferenceVector, false},
        {AAFStoredForm::weakObjectReferenceSet, false},      {AAFStoredForm::strongObjectReference, false},
        {AAFStoredForm::strongObjectReferenceVector, false}, {AAFStoredForm::strongObjectReferenceSet, false},
        {AAFStoredForm::opaqueStream, true},                 {AAFStoredForm::dataStream, true},
        {AAFStoredForm::data, true},                         {AAFStoredForm::uniqueObjectID, true},
        {AAFStoredForm::dataVector, true},                   {AAFStoredForm::dataSet, true},
    };
    for (AAFByteOrder order : {AAFByteOrder::little, AAFByteOrder::big}) {
        for (const auto& f : forms) {
            for (const Bytes& b : values) {
                SCOPED_TRACE(testing::Message() << "form 0x" << std::hex << rawValue(f.form) << std::dec << ", "
                                                << b.size() << " bytes, big " << (order == AAFByteOrder::big));
                const AAFValue decoded = AAFProperties::decodeValue(f.form, b, order);
                AAFValue expected;
                if (f.number && b.size() == 4) {
                    // Puts the number together by hand, apart from the code under test. The bytes
                    // are widened to unsigned before the shift, because a byte shifted by 24 as an
                    // int could reach the sign bit.
                    const std::uint32_t v = order == AAFByteOrder::little
                                                ? std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                                      std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24
                                                : std::uint32_t{b[3]} | std::uint32_t{b[2]} << 8 |
                                                      std::uint32_t{b[1]} << 16 | std::uint32_t{b[0]} << 24;
                    expected = v <= 1 ? AAFValue::bool_(v == 1) : AAFValue::uint32(v);
                } else if (f.number) {
                    std::uint64_t v = 0;
                    for (int i = 0; i < 8; ++i) {
                        // i counts from the lowest byte, so little-endian takes b[i] and
                        // big-endian b[7 - i]. For 1 to 8 this gives 0x0807060504030201 in the
                        // first order and 0x0102030405060708 in the second.
                        v |= std::uint64_t{b[order == AAFByteOrder::little ? i : 7 - i]} << (8 * i);
                    }
                    expected = AAFValue::int64(static_cast<std::int64_t>(v));
                } else if (f.form == AAFStoredForm::weakObjectReference) {
                    // Takes no byte order, so a weak reference has to read the same on both passes
                    // of the outer loop.
                    expected = AAFProperties::weakReferenceValue(b);
                } else if (f.form == AAFStoredForm::strongObjectReference) {
                    expected = AAFValue::strongRef(AAFProperties::decodeUTF16String(b, order));
                } else {
                    expected = AAFValue::unknown(f.form, AAFBytes(b));
                }
                EXPECT_EQ(decoded, expected);
                // Checked apart from equality, so that values which compare equal must also report
                // the same kind.
                EXPECT_EQ(decoded.valueCase(), expected.valueCase());
            }
        }
    }
}

// A value of a form whose reading is guessed decodes as guessValue reads the
// same bytes, in either byte order: texts short and long, ASCII or not,
// identifiers, numbers, data and the shapes at their edges.
TEST(AAFProperties, GuessedFormsDecodeAsGuessValueReads) {
    // The prefix bytes sit at offsets 2 to 5 and not at the start, so a test of the first four
    // bytes would miss this identifier.
    const Bytes auid{0x01, 0x02, 0x06, 0x0E, 0x2B, 0x34, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Bytes longText;
    // 40 letters and a terminator make 82 bytes, longer than several blocks of eight units.
    for (int i = 0; i < 40; ++i) longText.insert(longText.end(), {static_cast<std::uint8_t>('a' + i % 26), 0});
    longText.insert(longText.end(), {0, 0});
    // The last two values look alike but are not text for different reasons: 32 bytes of 0x20 form
    // units of 0x2020, outside ASCII, and 33 bytes are an odd size.
    const Bytes values[] = {
        {},
        {0x41},
        {0x41, 0},
        {0x41, 0, 0x42},
        {0x41, 0, 0x42, 0, 0, 0},
        {0x41, 0, 0xE9, 0, 0, 0},
        {0x41, 0, 0x00, 0xD8, 0, 0},
        {0, 0, 0x41, 0, 0x42, 0},
        {0x09, 0, 0x0A, 0, 0x0D, 0},
        {1, 2, 3, 4},
        {1, 2, 3, 4, 5, 6, 7, 8},
        auid,
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
        longText,
        Bytes(32, 0x20),
        Bytes(33, 0x41),
    };
    const AAFStoredForm forms[] = {AAFStoredForm::opaqueStream,   AAFStoredForm::dataStream, AAFStoredForm::data,
                                   AAFStoredForm::uniqueObjectID, AAFStoredForm::dataVector, AAFStoredForm::dataSet};
    for (AAFByteOrder order : {AAFByteOrder::little, AAFByteOrder::big}) {
        for (AAFStoredForm form : forms) {
            for (const Bytes& b : values) {
                SCOPED_TRACE(testing::Message() << "form 0x" << std::hex << rawValue(form) << std::dec << ", "
                                                << b.size() << " bytes, big " << (order == AAFByteOrder::big));
                // This compares two ways to the same value and not the value with a fixed answer;
                // the tables in the tests above supply those.
                const AAFValue guessed = AAFProperties::guessValue(b, form, order);
                const AAFValue decoded = AAFProperties::decodeValue(form, b, order);
                EXPECT_EQ(decoded, guessed);
                EXPECT_EQ(decoded.valueCase(), guessed.valueCase());
                EXPECT_EQ(decoded.describe(), guessed.describe());
            }
        }
    }
}

TEST(AAFPropertyMap, KeepsPidOrderAndOneEntryPerPid) {
    AAFPropertyMap map;
    map.set(AAFProperty(0x4402, AAFStoredForm::data, {1}, {}));
    map.set(AAFProperty(0x0101, AAFStoredForm::data, {2}, {}));
    map.set(AAFProperty(0xFFFF, AAFStoredForm::data, {3}, {}));
    // The key given to set wins over the property's own pid, which is changed to match: the list
    // of pids below shows 0x4402 and no 0x9999. It also replaces the first value.
    map.set(0x4402, AAFProperty(0x9999, AAFStoredForm::data, {4}, {}));  // stored under 0x4402
    std::vector<std::uint16_t> pids;
    for (const AAFProperty& p : map) pids.push_back(p.pid);
    EXPECT_EQ(pids, (std::vector<std::uint16_t>{0x0101, 0x4402, 0xFFFF}));
    EXPECT_EQ(map.at(0x4402).data, AAFBytes{4});
    EXPECT_FALSE(map.contains(0x9999));
    // erase reports whether there was something to remove, so the second call returns false and
    // the size is counted from one removal.
    EXPECT_TRUE(map.erase(0x0101));
    EXPECT_FALSE(map.erase(0x0101));
    EXPECT_EQ(map.size(), 2u);
    try {
        map.at(0x0101);
        ADD_FAILURE() << "missing pid found";
    } catch (const AAFError& error) {
        EXPECT_EQ(error, AAFError::propertyNotFound(0x0101));
    }
}

// Decoding many streams into one arena gives the maps a plain decode gives
// (duplicates, order, a damaged stream refused whole), and changing one map
// leaves the others, and every copy made before, as they were.
TEST(AAFPropertyMap, ArenaRunsReadAsOwnedMapsAndCopyOnTheirFirstChange) {
    const std::vector<Bytes> streams = {
        stream({{0x4402, 0x82, utf16("older")}, {0x0202, 0x82, Bytes{5, 0, 0, 0}}, {0x4402, 0x82, utf16("newer")}}),
        stream({}),
        stream({{0x4403, 0x32, utf16("S")}, {0x0101, 0x82, Bytes(40, 7)}, {0x4401, 0x82, Bytes{2}}}),
    };
    // One arena serves all the decodes below, so the runs of many maps lie side by side and one
    // map's change could reach its neighbours.
    auto arena = std::make_shared<AAFPropertyArena>();
    std::vector<AAFPropertyMap> maps;
    // Enough runs to fill more than one block.
    for (int i = 0; i < 3000; ++i) maps.push_back(AAFProperties::decode(streams[i % streams.size()], arena));
    Bytes cut = streams[2];
    cut.pop_back();
    // The table is whole and the last value is one byte short, so decoding fails partway. What it
    // had begun must not harm earlier runs or the next one.
    EXPECT_THROW(AAFProperties::decode(cut, arena), AAFCFBError);
    // This is number 3000, and 3000 % 3 is 0, so it is decoded from streams[0] and the loop below
    // can check it by the same rule as the others.
    maps.push_back(AAFProperties::decode(streams[0], arena));
    for (std::size_t i = 0; i < maps.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(maps[i], AAFProperties::decode(streams[i % streams.size()]));
    }

    // Copied before the change, so it must still show the three old properties afterwards. set
    // replaces 0x0101 and erase drops 0x4403, which leaves two in maps[2].
    const AAFPropertyMap before = maps[2];
    maps[2].set(AAFProperty(0x0101, AAFStoredForm::data, {9}, {}));
    EXPECT_TRUE(maps[2].erase(0x4403));
    EXPECT_EQ(maps[2].size(), 2u);
    EXPECT_EQ(maps[2].at(0x0101).data, AAFBytes{9});
    EXPECT_EQ(before, AAFProperties::decode(streams[2]));
    // Number 5 was decoded from the same stream into the same arena, but is not a copy; it must
    // not see the change either.
    EXPECT_EQ(maps[5], AAFProperties::decode(streams[2]));
    maps[0].clear();
    EXPECT_TRUE(maps[0].empty());
    EXPECT_EQ(maps[3], AAFProperties::decode(streams[0]));
}

// Whatever order a table lists its pids in (rising, falling, neither, a pid
// twice side by side or apart, more entries than fit on the stack), an arena
// run reads as a plain decode: pid order, each value with its own pid, the
// last of equal pids kept; a value cut short refuses the stream whole. The
// same properties handed to a map as a run in their listed order read alike,
// with the run cut to those the map keeps.
TEST(AAFPropertyMap, ArenaRunsInPidOrderWhateverTheListedOrder) {
    std::vector<std::uint16_t> many;
    // 7 and 30 share no factor, so the first 30 pids are all different and out of order, and the
    // last ten repeat the first ten. 40 entries thus leave 30 properties.
    for (std::uint16_t k = 0; k < 40; ++k) many.push_back(static_cast<std::uint16_t>((k * 7) % 30 + 0x0100));
    const std::vector<std::uint16_t> cases[] = {
        {0x0000, 0x0101, 0x4401, 0xFFFF},
        {0x0001},
        {0x4402, 0x0101},
        {0xFFFF, 0x4402, 0x4401, 0x0101, 0x0000},
        {0x0101, 0x4401, 0x4401, 0x4402},
        {0x4402, 0x4401, 0x4401, 0x0101},
        {0x0101, 0x4402, 0x0102, 0x4402, 0x0101},
        many,
    };
    auto arena = std::make_shared<AAFPropertyArena>();
    for (const auto& listed : cases) {
        SCOPED_TRACE(testing::PrintToString(listed));
        std::vector<Entry> entries;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // The first byte records the entry's place in the list, which later tells which of two
            // equal pids was kept. Three bytes are neither a number nor text.
            entries.push_back({listed[i], 0x82, Bytes{static_cast<std::uint8_t>(i), 0, 0}});
        }
        const Bytes bytes = stream(entries);
        const AAFPropertyMap map = AAFProperties::decode(bytes, arena);
        EXPECT_EQ(map, AAFProperties::decode(bytes));
        std::vector<AAFProperty>& run = arena->reserveRun(entries.size());
        // The vector may already hold the runs of earlier maps, so the new run is known by where
        // it starts. Room is reserved before the entries are appended one by one.
        const std::size_t begin = run.size();
        for (const Entry& e : entries) run.emplace_back(e.pid, e.form, e.value);
        // Receives the run in listed order and has to sort it and drop repeated pids itself. The
        // size check below shows that the dropped entries are taken off the end of the vector as
        // well.
        const AAFPropertyMap handed(arena, run, begin);
        EXPECT_EQ(handed, map);
        EXPECT_EQ(run.size() - begin, map.size());
        std::vector<std::uint16_t> pids;
        for (const AAFProperty& p : map) {
            pids.push_back(p.pid);
            // Searching from the back finds the last entry with this pid, and rend() - last - 1
            // turns that into an index from the front. For 0x4402 in 0101, 4402, 0102, 4402, 0101
            // this is 4 - 1 = 3.
            const auto last = std::find(listed.rbegin(), listed.rend(), p.pid);
            EXPECT_EQ(p.data, (AAFBytes{static_cast<std::uint8_t>(listed.rend() - last - 1), 0, 0})) << p.pid;
        }
        // The right order is worked out separately: sorted, with each pid once.
        std::vector<std::uint16_t> expected = listed;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(pids, expected);

        // Removes one byte of the last listed value. Both ways of decoding must refuse the stream,
        // although its other values are whole.
        const Bytes cut(bytes.begin(), bytes.end() - 1);
        EXPECT_THROW(AAFProperties::decode(cut, arena), AAFCFBError);
        EXPECT_THROW(AAFProperties::decode(cut), AAFCFBError);
    }
}

// A decoded weak reference keeps its key and makes its text when asked for:
// it reads, compares and hashes as the text itself.
TEST(AAFProperties, WeakReferencesReadAsTheirText) {
    const Bytes listed = bytesOf(AAFClassIDs::masterMob);
    // Used both as the key inside a reference and as a bare 16-byte value; the two must give the
    // same text.
    const Bytes unlisted = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Bytes longKey(32, 0xAB);
    const struct {
        Bytes bytes;
        std::string text;
    } cases[] = {
        {weakReference(7, 5, listed), "MasterMob"},
        {weakReference(7, 5, unlisted), "000102030405060708090a0b0c0d0e0f"},
        {weakReference(7, 5, longKey), formatHexBytes(longKey)},
        {unlisted, "000102030405060708090a0b0c0d0e0f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const AAFValue decoded = AAFProperties::weakReferenceValue(c.bytes);
        const AAFValue text = AAFValue::weakRef(c.text);
        EXPECT_EQ(decoded, text);
        // Values that compare equal must have equal hashes, or a hashed container would hold the
        // same reference twice, once by key and once by text.
        EXPECT_EQ(std::hash<AAFValue>{}(decoded), std::hash<AAFValue>{}(text));
        EXPECT_EQ(decoded.asWeakRef(), c.text);
        EXPECT_EQ(decoded.describe(), text.describe());
        EXPECT_EQ(decoded.encode(), text.encode());
        // Guards against a comparison that would accept any two weak references, or stop at the
        // end of the shorter text.
        EXPECT_NE(decoded, AAFValue::weakRef(c.text + "x"));
    }
}

// A stream entry built in place reads exactly as one assembled from its parts:
// same form, kept unknown form number, bytes and typed value, for each kind of
// reading decodeValue makes.
TEST(AAFProperty, EntryBuiltInPlaceMatchesOneBuiltFromItsParts) {
    const Bytes auid{0x06, 0x0E, 0x2B, 0x34, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Index 2, key pid 1 and key size 16, with the two-byte numbers low byte first. The 16 bytes
    // added next complete the reference.
    Bytes weak{0x02, 0x00, 0x01, 0x00, 16};
    weak.insert(weak.end(), auid.begin(), auid.end());
    // raw is the form number as a stream's table holds it. It goes straight to the in-place
    // constructor, while the other property is given the form already worked out.
    const struct {
        std::uint16_t raw;
        Bytes bytes;
    } cases[] = {
        {0x82, {}},                                   // empty data
        {0x82, {1, 0, 0, 0}},                         // bool
        {0x82, {7, 0, 0, 0}},                         // uint32
        {0x82, {1, 2, 3, 4, 5, 6, 7, 8}},             // int64
        {0x82, auid},                                 // auid by its prefix
        {0x82, {'V', 0, '1', 0, 0, 0}},               // UTF-16 text
        {0x82, {0x00, 0xD8, 0x41, 0x00}},             // data, not text
        {0x22, {'S', 0, 'e', 0, 'g', 0, 0, 0}},       // strong reference
        {0x32, {'M', 0, 'o', 0, 0, 0}},               // strong reference vector
        {0x02, weak},                                 // weak reference with an AUID key
        {0x02, {9, 9, 9}},                            // weak reference too short
        {0x1234, {7, 0, 0, 0}},                       // unknown form number
    };
    for (const auto& c : cases) {
        // An unknown number such as 0x1234 has no form, so its bytes are read as data and the
        // number is kept; a known number leaves unknownForm empty. The in-place constructor must
        // reach the same split on its own.
        const std::optional<AAFStoredForm> known = storedFormFromRaw(c.raw);
        const AAFStoredForm form = known.value_or(AAFStoredForm::data);
        const AAFProperty parts(0x4401, form, AAFBytes(c.bytes), AAFProperties::decodeValue(form, c.bytes),
                                known ? std::nullopt : std::optional<std::uint16_t>(c.raw));
        const AAFProperty inPlace(0x4401, c.raw, c.bytes);
        EXPECT_EQ(inPlace, parts) << "form 0x" << std::hex << c.raw << ", " << std::dec << c.bytes.size() << " bytes";
        // Compared by themselves as well, so that a mismatch in the kept number or in the kind of
        // value is reported as such.
        EXPECT_EQ(inPlace.unknownForm, parts.unknownForm);
        EXPECT_EQ(inPlace.value.valueCase(), parts.value.valueCase());
    }
}

}  // namespace
}  // namespace tovrin::aaf
