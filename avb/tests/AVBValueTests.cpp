#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "avb/AVBError.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBValue.hpp"
#include "avb/TreeSelection.hpp"

namespace tovrin::avb {
namespace {

TEST(AVBValueTest, DisplayTextOfEveryCase) {
    AVBPropertyMap row;
    row.set("a", AVBValue::int_(1));
    const struct {
        const char* name;
        AVBValue value;
        std::string expected;
    } cases[] = {
        {"negative int", AVBValue::int_(-3), "-3"},
        {"uint", AVBValue::uint(18446744073709551615ull), "18446744073709551615"},
        {"string keeps text only", AVBValue::string("abc", AVBStringForm::utf8Inverted), "abc"},
        {"bool", AVBValue::bool_(false), "false"},
        {"data", AVBValue::data(AVBBytes(12)), "<12 bytes>"},
        {"empty data", AVBValue::data(AVBBytes{}), "<0 bytes>"},
        {"whole double", AVBValue::double_(25.0), "25.0"},
        {"rate", AVBValue::double_(29.97), "29.97"},
        {"ref 0", AVBValue::ref(0), "null"},
        {"ref", AVBValue::ref(5), "#5"},
        {"refs", AVBValue::refs({0, 5, 5}), "[null, #5, #5]"},
        {"empty refs", AVBValue::refs({}), "[]"},
        {"list", AVBValue::list({row, row}), "list(2)"},
        {"empty list", AVBValue::list({}), "list(0)"},
        {"empty dict", AVBValue::dict({}), "dict(0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.displayText(), c.expected);
    }
}

// Shortest round-trip text, switching to the exponent form below 1e-4 and from 2^54.
TEST(AVBValueTest, DoubleDisplayTable) {
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {9007199254740992.0, "9007199254740992.0"},       // 2^53
        {18014398509481984.0, "1.8014398509481984e+16"},  // 2^54
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {23.976, "23.976"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(AVBValue::double_(c.value).displayText(), c.expected);
    }
}

TEST(AVBValueTest, EqualityRules) {
    EXPECT_NE(AVBValue::string("abc", AVBStringForm::macRoman), AVBValue::string("abc", AVBStringForm::utf8));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(AVBValue::double_(nan), AVBValue::double_(nan));
    EXPECT_EQ(AVBValue::double_(-0.0), AVBValue::double_(0.0));
    EXPECT_EQ(AVBValue::double_(-0.0).hashValue(), AVBValue::double_(0.0).hashValue());
    EXPECT_NE(AVBValue::int_(5), AVBValue::ref(5));
    EXPECT_NE(AVBValue::int_(1), AVBValue::bool_(true));
    EXPECT_EQ(AVBValue::refs({0, 3}), AVBValue::refs({0, 3}));
    EXPECT_NE(AVBValue::refs({0, 3}), AVBValue::refs({3, 0}));
    EXPECT_EQ(AVBValue::data(AVBBytes{1, 2}),
              AVBValue::data(AVBData(std::make_shared<const AVBBytes>(AVBBytes{9, 1, 2}), 1, 2)));
}

// The case, a text's form, how an empty text was stored and the small
// payloads share one word: extreme payloads must not spill into the other
// fields, and copies and moves must carry all of them.
TEST(AVBValueTest, CaseFormAndPayloadSurviveCopiesAndMoves) {
    using Kind = AVBValue::Kind;
    const struct {
        const char* name;
        AVBValue value;
        Kind kind;
        std::string text;
        std::optional<AVBStringForm> form;
        AVBEmptyText empty;
    } cases[] = {
        {"lowest int", AVBValue::int_(std::numeric_limits<std::int32_t>::min()), Kind::int_, "-2147483648",
         std::nullopt, AVBEmptyText::normal},
        {"int -1", AVBValue::int_(-1), Kind::int_, "-1", std::nullopt, AVBEmptyText::normal},
        {"largest uint", AVBValue::uint(18446744073709551615ull), Kind::uint, "18446744073709551615", std::nullopt,
         AVBEmptyText::normal},
        {"largest ref", AVBValue::ref(0xFFFFFFFFu), Kind::ref, "#4294967295", std::nullopt, AVBEmptyText::normal},
        {"true", AVBValue::bool_(true), Kind::bool_, "true", std::nullopt, AVBEmptyText::normal},
        {"negative double", AVBValue::double_(-1.5), Kind::double_, "-1.5", std::nullopt, AVBEmptyText::normal},
        {"text", AVBValue::string("abc", AVBStringForm::macRomanInverted), Kind::string, "abc",
         AVBStringForm::macRomanInverted, AVBEmptyText::normal},
        {"empty text of a null count",
         AVBValue::storedEmptyString(AVBStringForm::utf8Inverted, AVBEmptyText::nullCount), Kind::string, "",
         AVBStringForm::utf8Inverted, AVBEmptyText::nullCount},
        {"empty text of a zero count", AVBValue::storedEmptyString(AVBStringForm::null, AVBEmptyText::zeroCount),
         Kind::string, "", AVBStringForm::null, AVBEmptyText::zeroCount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AVBValue copied(c.value);
        AVBValue source(c.value);
        AVBValue moved(std::move(source));
        AVBValue assigned = AVBValue::int_(7);
        AVBValue assignedFrom(c.value);
        assigned = std::move(assignedFrom);
        for (const AVBValue* v : std::initializer_list<const AVBValue*>{&c.value, &copied, &moved, &assigned}) {
            EXPECT_EQ(v->kind(), c.kind);
            EXPECT_EQ(v->displayText(), c.text);
            EXPECT_EQ(v->stringForm(), c.form);
            EXPECT_EQ(v->emptyText(), c.empty);
            EXPECT_EQ(*v, c.value);
            EXPECT_EQ(v->hashValue(), c.value.hashValue());
        }
    }
}

TEST(AVBValueTest, CanonicallyEquivalentTextsAreEqualAndHashAlike) {
    const AVBValue composed = AVBValue::string("caf\xC3\xA9", AVBStringForm::utf8);
    const AVBValue decomposed = AVBValue::string("cafe\xCC\x81", AVBStringForm::utf8);
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(composed.hashValue(), decomposed.hashValue());
    EXPECT_NE(composed, AVBValue::string("cafe", AVBStringForm::utf8));
}

TEST(AVBValueTest, MapsCompareAndHashByContentNotInsertionOrder) {
    AVBPropertyMap a, b;
    a.set("x", AVBValue::int_(1));
    a.set("a", AVBValue::ref(2));
    b.set("a", AVBValue::ref(2));
    b.set("x", AVBValue::int_(1));
    EXPECT_EQ(a, b);
    EXPECT_EQ(AVBValue::dict(a).hashValue(), AVBValue::dict(b).hashValue());
    EXPECT_EQ(AVBValue::list({a}), AVBValue::list({b}));
    b.set("x", AVBValue::int_(2));
    EXPECT_NE(AVBValue::dict(a), AVBValue::dict(b));
}

TEST(AVBPropertyMapTest, KeysStaySortedByBytesAndLastDuplicateWins) {
    auto map = AVBPropertyMap::fromEntries({{AVBKey::copy("b"), AVBValue::int_(1)},
                                            {AVBKey("_x"), AVBValue::int_(2)},
                                            {AVBKey("B"), AVBValue::int_(3)},
                                            {AVBKey::copy("b"), AVBValue::int_(4)}});
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.emplace_back(key.view());
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "_x", "b"}));
    EXPECT_EQ(*map.find("b"), AVBValue::int_(4));
    EXPECT_TRUE(map.erase("B"));
    EXPECT_FALSE(map.contains("B"));
    AVBPropertyMap copy = map;  // owned keys are copied, not shared
    map.clear();
    EXPECT_EQ(*copy.find("b"), AVBValue::int_(4));
}

TEST(AVBPropertyMapTest, SharedKeyListsAreCopiedBeforeAChange) {
    AVBPropertyMap a;
    a.set("x", AVBValue::int_(1));
    a.set("y", AVBValue::int_(2));
    AVBPropertyMap b;
    b.set("y", AVBValue::int_(20));
    b.set("x", AVBValue::int_(10));
    ASSERT_TRUE(b.shareKeys(a.keyList()));
    EXPECT_EQ(a.keyList(), b.keyList());
    AVBPropertyMap other;
    other.set("x", AVBValue::int_(1));
    EXPECT_FALSE(other.shareKeys(a.keyList()));

    b.set("z", AVBValue::int_(30));
    b.erase("x");
    b.set("y", AVBValue::int_(21));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(*a.find("x"), AVBValue::int_(1));
    EXPECT_EQ(*a.find("y"), AVBValue::int_(2));
    EXPECT_FALSE(a.contains("z"));
    EXPECT_EQ(*b.find("y"), AVBValue::int_(21));
    EXPECT_EQ(*b.find("z"), AVBValue::int_(30));
    EXPECT_FALSE(b.contains("x"));
}

// A document skips sharing and shrinking for a settled map, so only a map
// left with nothing to share or give back may be one.
TEST(AVBPropertyMapTest, OnlyAnExactMapWithASharedKeyListIsSettled) {
    EXPECT_TRUE(AVBPropertyMap().isSettled());
    AVBValueArena arena;
    AVBPropertyMap a, b, lone;
    for (AVBPropertyMap* map : {&a, &b, &lone}) {
        map->set("x", AVBValue::int_(1));
        map->set("y", AVBValue::int_(2));
        EXPECT_FALSE(map->isSettled());  // room left for growing
    }
    ASSERT_TRUE(b.shareKeys(a.keyList()));
    for (AVBPropertyMap* map : {&a, &b, &lone}) map->shrinkToFit();
    EXPECT_TRUE(a.isSettled());
    EXPECT_TRUE(b.isSettled());
    EXPECT_FALSE(lone.isSettled());  // its key list may still be shared with another
    const auto* keys = a.keyList().get();
    a.shrinkToFit();
    EXPECT_EQ(a.keyList().get(), keys);
    EXPECT_EQ(*b.find("y"), AVBValue::int_(2));
}

// Takes the map of `fields` and checks it against `expected`, made by
// inserting the same fields one by one, key order included.
void expectTakenAs(AVBFields& fields, const AVBPropertyMap& expected) {
    const AVBPropertyMap map = fields.take();
    EXPECT_TRUE(fields.empty());
    EXPECT_EQ(map, expected);
    std::vector<std::string> keys, expectedKeys;
    for (const auto& [key, value] : map) keys.emplace_back(key.view());
    for (const auto& [key, value] : expected) expectedKeys.emplace_back(key.view());
    EXPECT_EQ(keys, expectedKeys);
}

// Collected fields are keyed as the map that inserts them one by one: key
// order, the last of equal keys, file keys beside literals, erased keys gone,
// and the dropped and taken values each released once (the texts are shared
// blocks, so a value released twice or never shows under the sanitizers).
TEST(AVBFieldsTest, TakeKeysFieldsAsInsertingThemOneByOne) {
    struct Field {
        const char* key;
        bool literal;
    };
    const auto literals = [](std::string_view text) -> AVBKey {
        for (AVBKey key : {AVBKey("a"), AVBKey("b"), AVBKey("c"), AVBKey("d"), AVBKey("_z")})
            if (key.view() == text) return key;
        return AVBKey::copy(text);
    };
    const struct Case {
        std::string name;
        std::vector<Field> fields;
        std::string erased;
        std::size_t repeat = 1;  // the sequence set this many times over
    } cases[] = {
        {"in key order", {{"_z", true}, {"a", true}, {"b", true}}, ""},
        {"out of order", {{"c", true}, {"a", true}, {"b", true}}, ""},
        {"equal keys, last wins", {{"b", true}, {"a", true}, {"b", true}, {"a", true}, {"c", true}}, ""},
        {"file keys and literals", {{"b", false}, {"a", true}, {"b", false}, {"a", false}}, ""},
        {"erased key", {{"b", true}, {"a", true}, {"b", true}, {"c", true}}, "b"},
        {"erased file key", {{"x", false}, {"a", true}, {"x", false}}, "x"},
        {"past the room first given", {{"c", true}, {"a", true}, {"b", true}, {"a", true}}, "", 20},
        // Pairs whose first, middle and last keys agree, so the kept keying
        // of the one is tried for the other and refused partway.
        {"kept shape differs inside", {{"c", true}, {"a", true}, {"b", true}, {"_z", true}}, ""},
        {"differs inside a kept shape", {{"c", true}, {"d", true}, {"b", true}, {"_z", true}}, ""},
        {"kept shape with a repeat differs", {{"a", true}, {"b", true}, {"c", true}, {"_z", true}, {"a", true}}, ""},
        {"differs inside a kept shape with a repeat", {{"a", true}, {"_z", true}, {"c", true}, {"b", true}, {"a", true}}, ""},
        {"longer than a kept shape", {{"c", true}, {"b", true}, {"a", true}}, "", 100},
        {"file keys, longer than a kept shape", {{"c", false}, {"a", true}, {"b", false}}, "", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice: the second time the sequence's keying is the one kept.
        for (int pass = 0; pass < 2; ++pass) {
            AVBFields fields;
            AVBPropertyMap expected;
            int n = 0;
            for (std::size_t r = 0; r < c.repeat; ++r) {
                for (const auto& field : c.fields) {
                    const AVBValue value = AVBValue::string("text " + std::to_string(++n));
                    AVBKey key = field.literal ? literals(field.key) : AVBKey::copy(field.key);
                    ASSERT_EQ(key.isLiteral(), field.literal);
                    expected.set(key, value);
                    if (n % 2) {
                        fields.set(key, value);
                    } else {
                        fields.set(std::move(key), value);
                    }
                }
            }
            if (!c.erased.empty()) {
                fields.erase(c.erased);
                expected.erase(c.erased);
            }
            AVBFields moved = std::move(fields);
            EXPECT_TRUE(fields.empty());
            expectTakenAs(moved, expected);
        }
    }
    // Fields left when a decoder gives up are released with the collection.
    AVBFields abandoned;
    abandoned.set("a", AVBValue::string("kept until the end"));
    abandoned.set(AVBKey::copy("file key"), AVBValue::refs({1, 2}));
}

// A collection made with a hint puts each value in its place while the
// fields follow the sequence last keyed under the hint, and goes back to
// collecting at the first field that does not: wherever that happens, the map
// is the one inserting the fields one by one gives. Erasing, moving or
// abandoning a collection while it places, and keying other sequences
// meanwhile (which must leave the shape it places by alone) or before it
// starts (which may replace the shape its hint names), are covered
// too; values are shared texts, so one released twice or never shows under
// the sanitizers.
TEST(AVBFieldsTest, HintedCollectionsKeyFieldsAsPlainOnes) {
    // One letter a key: a literal, or an upper-case one read from a file.
    static const AVBKey kLiterals[] = {"a", "b", "c", "d", "_z", "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7",
                                           "k8", "k9", "kA", "kB", "kC", "kD", "kE", "kF", "kG", "kH", "kI", "kJ"};
    const std::string letters = "abcdz0123456789ABCDEFGHIJ";
    const auto keyOf = [&](char c) -> AVBKey {
        if (c >= 'V' && c <= 'Y') return AVBKey::copy(std::string(1, static_cast<char>(c - 'V' + 'w')));
        return kLiterals[letters.find(c)];
    };
    enum class Action { none, erase, move, abandon, others, othersFirst };
    const struct Case {
        std::string name;
        std::string primed;  // the sequence the hint was last given
        std::string fields;
        Action action = Action::none;
        std::size_t at = 0;  // the action comes after this many fields
    } cases[] = {
        {"the primed sequence", "cab", "cab"},
        {"differs at the first field", "cab", "acb"},
        {"differs inside", "cabd", "cadb"},
        {"differs at the last field", "cabd", "cabz"},
        {"fewer fields", "cabd", "cab"},
        {"more fields", "cab", "cabd"},
        {"a key set again", "cab", "caba"},
        {"a file key", "cab", "cWb"},
        {"primed with a key set again", "caba", "caba"},
        {"no fields", "cab", ""},
        {"more fields than the inline room", "0123456789ABCDEFGHIJabcdz", "0123456789ABCDEFGHIJabcdz"},
        {"erased while placing", "cabd", "cabd", Action::erase, 2},
        {"moved while placing", "cabd", "cabd", Action::move, 2},
        {"moved before any field", "cabd", "cabd", Action::move, 0},
        {"abandoned while placing", "cabd", "cabd", Action::abandon, 3},
        {"other sequences keyed while placing", "cabd", "cabd", Action::others, 2},
        {"other sequences keyed, then a different field", "cabd", "cazd", Action::others, 2},
        {"other sequences keyed before it starts", "cabd", "cabd", Action::othersFirst},
        {"other sequences keyed before it starts, then a key set again", "cab", "caba", Action::othersFirst},
        {"primed with a key set again, other sequences keyed before it starts", "caba", "caba",
         Action::othersFirst},
    };
    const auto keyAll = [&](AVBFields& fields, AVBPropertyMap& expected, std::string_view sequence, int& n) {
        for (char c : sequence) {
            const AVBValue value = AVBValue::string("text " + std::to_string(++n));
            AVBKey key = keyOf(c);
            expected.set(key, value);
            if (n % 2) {
                fields.set(key, value);
            } else {
                fields.set(std::move(key), value);
            }
        }
    };
    // Every sequence of one to four of the first five letters, each keyed on
    // its own and checked: enough to meet the placed shape's cache slots.
    const auto keyOthers = [&] {
        for (std::size_t length = 1; length <= 4; ++length) {
            std::size_t total = 1;
            for (std::size_t i = 0; i < length; ++i) total *= 5;
            for (std::size_t code = 0; code < total; ++code) {
                std::string sequence;
                for (std::size_t i = 0, rest = code; i < length; ++i, rest /= 5) sequence += letters[rest % 5];
                AVBFields fields;
                AVBPropertyMap expected;
                int n = 0;
                keyAll(fields, expected, sequence, n);
                ASSERT_EQ(fields.take(), expected) << sequence;
            }
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AVBFieldHint hint;
        for (int pass = 0; pass < 2; ++pass) {
            AVBFields primed(hint);
            AVBPropertyMap expected;
            int n = 0;
            keyAll(primed, expected, c.primed, n);
            ASSERT_EQ(primed.take(), expected);
        }
        // Twice: the second time the hint names this sequence.
        for (int pass = 0; pass < 2; ++pass) {
            if (c.action == Action::othersFirst) keyOthers();
            AVBFields fields(hint);
            AVBPropertyMap expected;
            int n = 0;
            const std::string_view all = c.fields;
            keyAll(fields, expected, all.substr(0, c.at), n);
            switch (c.action) {
                case Action::none:
                case Action::othersFirst:
                    break;
                case Action::erase:
                    fields.erase(keyOf(c.fields[0]).view());
                    expected.erase(keyOf(c.fields[0]).view());
                    break;
                case Action::move: {
                    AVBFields moved = std::move(fields);
                    EXPECT_TRUE(fields.empty());
                    fields = std::move(moved);
                    break;
                }
                case Action::abandon:
                    continue;
                case Action::others:
                    keyOthers();
                    break;
            }
            EXPECT_EQ(fields.empty(), expected.empty());
            keyAll(fields, expected, all.substr(c.at), n);
            expectTakenAs(fields, expected);
        }
    }
}

// A map keyed as it was read, in an open arena, with no value that holds a
// block, is released without destroying its values one by one; a value it
// gains later in place must still be released. Each row keys its fields twice
// (the second time placing them by the shape learned), in an arena and
// without one, against the map set field by field, and watches the bytes its
// data views share: once the maps are gone nothing may hold them.
TEST(AVBFieldsTest, PlacedMapsReleaseEveryValueTheyHoldOrGain) {
    static const AVBKey kKeys[] = {"a", "b", "c", "d"};
    enum class Change { none, set, transform, copy };
    const struct Case {
        std::string name;
        std::string values;  // one letter a field, in the order set
        Change change = Change::none;
    } cases[] = {
        {"numbers only", "irui"},
        {"numbers and empty texts", "ieie"},
        {"a data view among numbers", "idri"},
        {"a data view last", "ieid"},
        {"a text among numbers", "itri"},
        {"numbers, then one value set to a data view", "irui", Change::set},
        {"empty texts, then every value transformed to a data view", "eiei", Change::transform},
        {"numbers, then a copy given a data view", "irui", Change::copy},
    };
    const auto owner = std::make_shared<const AVBBytes>(AVBBytes{1, 2, 3, 4});
    const auto valueOf = [&](char c) {
        switch (c) {
            case 'i':
                return AVBValue::int_(-7);
            case 'r':
                return AVBValue::ref(3);
            case 'u':
                return AVBValue::uint(9);
            case 'e':
                return AVBValue::storedEmptyString(AVBStringForm::macRoman, AVBEmptyText::normal);
            case 't':
                return AVBValue::string("a text longer than any inline room");
            default:
                return AVBValue::data(AVBData(owner, 1, 2));
        }
    };
    const auto change = [&](Change how, AVBPropertyMap& map) {
        switch (how) {
            case Change::none:
            case Change::copy:
                break;
            case Change::set:
                map.set(kKeys[1], valueOf('d'));
                break;
            case Change::transform:
                map.transformValues([&](const AVBValue&) { return std::optional<AVBValue>(valueOf('d')); });
                break;
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool inArena : {true, false}) {
            AVBFieldHint hint;
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(pass);
                {
                    std::optional<AVBValueArena> arena;
                    if (inArena) arena.emplace();
                    AVBFields fields(hint);
                    AVBPropertyMap expected;
                    for (std::size_t i = 0; i < c.values.size(); ++i) {
                        fields.set(kKeys[i], valueOf(c.values[i]));
                        expected.set(kKeys[i], valueOf(c.values[i]));
                    }
                    AVBPropertyMap map = fields.take();
                    change(c.change, map);
                    change(c.change, expected);
                    EXPECT_EQ(map, expected);
                    if (c.change == Change::copy) {
                        AVBPropertyMap copy = map;
                        copy.set(kKeys[2], valueOf('d'));
                        map = std::move(copy);
                    }
                }
                EXPECT_EQ(owner.use_count(), 1);
            }
        }
    }
}

TEST(AVBValueTest, ReferencesOfValuesAndMaps) {
    EXPECT_TRUE(AVBValue::ref(0).references().empty());
    EXPECT_EQ(AVBValue::refs({0, 5, 5}).references(), (std::vector<std::uint32_t>{5, 5}));
    AVBPropertyMap row;
    row.set("component", AVBValue::ref(9));
    row.set("inner", AVBValue::dict([] {
                AVBPropertyMap m;
                m.set("r", AVBValue::refs({4}));
                return m;
            }()));
    EXPECT_EQ(AVBValue::list({row}).references(), (std::vector<std::uint32_t>{9, 4}));

    AVBPropertyMap map;
    map.set("r", AVBValue::refs({0, 5, 5}));
    EXPECT_EQ(referencesInProperties(map), (std::vector<std::uint32_t>{5}));

    AVBPropertyMap ab;
    ab.set("b", AVBValue::ref(7));
    ab.set("a", AVBValue::refs({7, 3}));
    EXPECT_EQ(referencesInProperties(ab), (std::vector<std::uint32_t>{7, 3}));
    EXPECT_TRUE(referencesInProperties(ab, {"a", "b"}).empty());
    EXPECT_TRUE(referencesInProperties({}).empty());
    EXPECT_EQ(referencesInProperties(ab, {"a"}), (std::vector<std::uint32_t>{7}));
}

TEST(AVBErrorTest, MessagesAndDiagnostics) {
    const struct {
        AVBError error;
        const char* message;
        const char* diagnostic;
    } cases[] = {
        {AVBError::unexpectedTag(1, 2), "Unexpected tag 1, expected 2", "unexpectedTag(got: 1, expected: 2)"},
        {AVBError::unknownAttrType(9), "Unknown ATTR type 9", "unknownAttrType(9)"},
        {AVBError::missingChunk(3), "Missing chunk #3", "missingChunk(3)"},
        {AVBError::cannotEncode("SCLP"), "Cannot encode class SCLP", "cannotEncode(\"SCLP\")"},
        {AVBError::invalidPropertyValue("bad"), "bad", "invalidPropertyValue(\"bad\")"},
        {AVBError::unknownExtTag(10, "CMPO"), "Unknown ext 0xa in CMPO", "unknownExtTag(id: 10, classId: \"CMPO\")"},
        {AVBError::unknownTrackFlags(1024), "Unknown track flags 0x400", "unknownTrackFlags(1024)"},
        {AVBError::notAVBFile(), "Not a valid AVB file (expected Domain/OBJD signature)", "notAVBFile"},
        {AVBError::truncated(), "Unexpected end of data", "truncated"},
        {AVBError::noActiveTransaction(), "No active transaction", "noActiveTransaction"},
        {AVBError::transactionAlreadyActive(), "Transaction already active", "transactionAlreadyActive"},
        {AVBError::cancelled(), "Cancelled", "cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_STREQ(c.error.what(), c.message);
        EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
    }
    EXPECT_EQ(AVBError::missingChunk(3), AVBError::missingChunk(3));
    EXPECT_FALSE(AVBError::missingChunk(3) == AVBError::missingChunk(4));
}

TEST(TreeSelectionTest, EqualityAndHashFollowCaseAndPayload) {
    const auto a = TreeSelection::propertyRefs(TreeSelection::chunk(4), "items");
    const auto b = TreeSelection::propertyRefs(TreeSelection::chunk(4), "items");
    const auto c = TreeSelection::propertyRefs(TreeSelection::chunk(5), "items");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hashValue(), b.hashValue());
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(TreeSelection::chunk(1) == TreeSelection::track(1, 0));
    EXPECT_EQ(TreeSelection::fromChild(TreeChild::track(3, 2)), TreeSelection::track(3, 2));
    EXPECT_EQ(TreeSelection::fromChild(TreeChild::chunk(7)), TreeSelection::chunk(7));
    EXPECT_EQ(TreeChild::track(3, 2).hashValue(), TreeChild::track(3, 2).hashValue());
    EXPECT_EQ(TreeSelection::mobMatches("K"), TreeSelection::mobMatches("K"));
}

}  // namespace
}  // namespace tovrin::avb
