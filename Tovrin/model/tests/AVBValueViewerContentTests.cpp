// What the value viewer shows of a property: its text, bounded, and its subtitle.
#include <gtest/gtest.h>

#include "Tovrin/model/AVBValueViewerContent.hpp"
#include "avb/AVBPropertyMap.hpp"

namespace tovrin::test {

using avb::AVBValue;

namespace {

// One property is enough to stand for a whole list row, since the cases differ only in the kind of
// value the row holds.
avb::AVBPropertyMap row(const char* key, AVBValue value) {
    avb::AVBPropertyMap map;
    map.set(avb::AVBKey::copy(key), std::move(value));
    return map;
}

// The size test has to come first: the subtraction is unsigned, so a shorter text would wrap to a
// huge position and compare() would throw.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TEST(AVBValueViewerContentTest, ContentBySizeAndKind) {
    struct Case {
        const char* name;
        AVBValue value;
        bool shown;
        std::string subtitle;
    };
    // 262144 bytes is the largest data shown whole, so its subtitle says "hex"; 300000 is past the
    // cap and names it instead. A list gets a viewer only while its rows hold no references,
    // whether single or in a nested list.
    const Case cases[] = {
        {"300000 bytes", AVBValue::data(avb::AVBBytes(300000, 0x41)), true, "300000 bytes \u00B7 showing first 262144"},
        {"262144 bytes", AVBValue::data(avb::AVBBytes(262144, 0x41)), true, "262144 bytes \u00B7 hex"},
        {"no bytes", AVBValue::data(avb::AVBBytes()), true, "0 bytes \u00B7 hex"},
        {"an empty dict", AVBValue::dict({}), true, "structure"},
        {"a list of numbers", AVBValue::list({row("a", AVBValue::int_(1))}), true, "structure"},
        {"a list of references", AVBValue::list({row("a", AVBValue::ref(3))}), false, ""},
        {"a list of nested references", AVBValue::list({row("a", AVBValue::refs({0, 4}))}), false, ""},
        {"an int", AVBValue::int_(1), false, ""},
        {"a ref", AVBValue::ref(1), false, ""},
        {"a string", AVBValue::string("x"), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = AVBValueViewerContent::forValue(c.value);
        ASSERT_EQ(content.has_value(), c.shown);
        // Kinds without a viewer have no subtitle to read, so their empty string in the table is
        // never compared.
        if (content) {
            EXPECT_EQ(content->subtitle(), c.subtitle);
        }
    }

    // The tail counts what the cap cut off: 300000 - 262144 = 37856. At exactly 262144 nothing is
    // cut and no tail may appear.
    const auto big = AVBValueViewerContent::forValue(AVBValue::data(avb::AVBBytes(300000, 0x41)));
    EXPECT_TRUE(endsWith(big->text(), "(37856 more bytes)")) << big->text().substr(big->text().size() - 80);
    EXPECT_FALSE(
        endsWith(AVBValueViewerContent::forValue(AVBValue::data(avb::AVBBytes(262144, 0x41)))->text(), "more bytes)"));
    EXPECT_EQ(AVBValueViewerContent::forValue(AVBValue::data(avb::AVBBytes()))->text(), "(empty)");
    EXPECT_EQ(AVBValueViewerContent::forValue(AVBValue::dict({}))->text(), "dict(0)");
    EXPECT_EQ(AVBValueViewerContent::outline("").text(), "(empty)");
    EXPECT_EQ(AVBValueViewerContent::hex(avb::AVBData(avb::AVBBytes{1, 2})),
              AVBValueViewerContent::hex(avb::AVBData(avb::AVBBytes{1, 2})));
    // Contents built apart from equal bytes compare equal, while one differing byte must give
    // another id.
    EXPECT_NE(AVBValueViewerContent::hex(avb::AVBData(avb::AVBBytes{1, 2})).id(),
              AVBValueViewerContent::hex(avb::AVBData(avb::AVBBytes{1, 3})).id());
}

TEST(AVBValueViewerContentTest, AnOutlinePastTheCapShowsItsFirstLines) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
    const auto content = AVBValueViewerContent::outline(text);
    EXPECT_EQ(content.subtitle(), "structure \u00B7 showing first 16384 lines");
    EXPECT_TRUE(endsWith(content.text(), "line 16383\n\u2026 (3616 more lines)"));
    const auto whole = AVBValueViewerContent::outline("a\nb");
    EXPECT_EQ(whole.text(), "a\nb");
    EXPECT_EQ(whole.subtitle(), "structure");
}

}  // namespace tovrin::test
