// SubCap captions of a composition: where the walk finds them, their
// positions, lengths and texts.
#include <gtest/gtest.h>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/exports/AAFSubCap.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

namespace tovrin::aaf {
namespace {

using AAFSubCap::Caption;
using mobgraphtest::Bytes;
using mobgraphtest::DocumentBuilder;
using mobgraphtest::indirect;
using mobgraphtest::mobID;
using mobgraphtest::utf16;

const AAFAuid& picture = AAFClassIDs::pictureDataDef;

// Puts two other bytes before the identifier, so it starts at offset 2 of the stored value. The
// tests built on this pass only if the identifier is found away from the start of the property.
Bytes withIdentifier(const AAFAuid& id) {
    Bytes bytes{0xEE, 0xEE};
    bytes.insert(bytes.end(), id.bytes.begin(), id.bytes.end());
    return bytes;
}

// Makes `path` a SubCap OperationGroup of `length` whose text parameter holds
// `text` (a UTF-16 indirect value) when given.
void makeSubCap(DocumentBuilder& b, const std::string& path, std::optional<std::int64_t> length,
                std::optional<std::string_view> text) {
    // The group counts as a SubCap effect through this property alone; its class is the plain
    // operation group that the caller created.
    b.set(path, AAFPropertyPID::operationDefinition, withIdentifier(AAFClassIDs::subCapEffect));
    // Without a length the property is removed rather than left as it was, so a length stored when
    // the component was built cannot remain.
    if (length)
        b.setInt64(path, AAFPropertyPID::length, *length);
    else
        b.remove(path, AAFPropertyPID::length);
    // The group is then still a SubCap effect, only one without a text parameter.
    if (!text) return;
    const std::string parameter = b.element(path, AAFPropertyPID::parameters, "Parameters", AAFClassIDs::constantValue);
    b.set(parameter, AAFPropertyPID::parameterDefinition, withIdentifier(AAFClassIDs::subCapTextParameter));
    b.set(parameter, AAFPropertyPID::constantValue, indirect(utf16(*text)));
}

// A top-level composition whose one slot holds `build`'s segment.
struct Composition {
    // One builder per composition, so what a test stores in its document cannot reach another
    // test. The slot is made under `path`, which is why the path is filled first.
    DocumentBuilder b;
    std::string path, slot;
    Composition() {
        path = b.composition("C", mobID(1));
        slot = b.slot(path, 1);
    }
    // Extracts anew on each call, so a test can change the document between two calls and compare
    // the results.
    std::vector<Caption> captions() { return AAFSubCap::extractCaptions(b.doc(), path); }
};

// A group without a length gives a caption of length 1 but does not move the position, so the
// 48-frame caption also starts at 0. The group with length 0 and empty text gives no caption.
TEST(SubCap, LengthsAndTexts) {
    Composition c;
    const std::string sequence = c.b.segment(c.slot, AAFClassIDs::sequence, picture, 100);
    const std::string unknown = c.b.component(sequence, AAFClassIDs::operationGroup, picture, std::nullopt);
    // Covers three line endings at once: CR LF becomes one "\n", a lone CR becomes "\n", and the
    // "\n" at the end is kept.
    makeSubCap(c.b, unknown, std::nullopt, "A\r\nB\rC\n");
    const std::string empty = c.b.component(sequence, AAFClassIDs::operationGroup, picture, 0);
    makeSubCap(c.b, empty, 0, "");
    const std::string long48 = c.b.component(sequence, AAFClassIDs::operationGroup, picture, 48);
    makeSubCap(c.b, long48, 48, "Hello \xE2\x80\x94 world");
    EXPECT_EQ(c.captions(), (std::vector<Caption>{{0, 1, "A\nB\nC\n"}, {0, 48, "Hello \xE2\x80\x94 world"}}));
    EXPECT_EQ(AAFSubCap::captionCount(c.b.doc(), c.path), 2);
    // Asked for directly, the empty text comes back as an empty string, although the extraction
    // lists no caption for it.
    EXPECT_EQ(AAFSubCap::captionText(c.b.doc(), empty), "");
}

// The first caption starts at 10 + 0 + 20 = 30. It ends at 35, the transition takes back its 4,
// and the second caption starts at 31.
TEST(SubCap, PositionsInSequences) {
    Composition c;
    const std::string sequence = c.b.segment(c.slot, AAFClassIDs::sequence, picture, 100);
    c.b.filler(sequence, 10);
    c.b.component(sequence, AAFClassIDs::filler, picture, std::nullopt);  // no Length: does not move
    c.b.sourceClip(sequence, 20, std::nullopt);
    makeSubCap(c.b, c.b.component(sequence, AAFClassIDs::operationGroup, picture, 5), 5, "after 30");
    c.b.transition(sequence, 4, 2);  // back by 4
    makeSubCap(c.b, c.b.component(sequence, AAFClassIDs::operationGroup, picture, 5), 5, "after 31");
    c.b.transition(sequence, 3, 1);  // last: no time
    EXPECT_EQ(c.captions(), (std::vector<Caption>{{30, 5, "after 30"}, {31, 5, "after 31"}}));
}

TEST(SubCap, WhereTheWalkGoes) {
    Composition c;
    // A nested scope over a selector whose selected segment and alternate
    // each hold a caption, and an effect that hides one in its inputs.
    const std::string scope = c.b.segment(c.slot, AAFClassIDs::nestedScope, picture, 50);
    const std::string inner = c.b.scopeSlot(scope, AAFClassIDs::sequence, picture, 50);
    // Moves the selector to frame 7, so the expected positions also show that offsets inside the
    // scope are carried down.
    c.b.filler(inner, 7);
    const std::string selector = c.b.component(inner, AAFClassIDs::selector, picture, 10);
    makeSubCap(c.b, c.b.child(selector, AAFPropertyPID::selected, "Selected-f01", AAFClassIDs::operationGroup), 10,
               "selected");
    const std::string alternates =
        c.b.element(selector, AAFPropertyPID::alternates, "Alternates", AAFClassIDs::sequence);
    // The alternate sits at 0 in its own sequence, which starts where the selector does, so it is
    // expected at 7 like the selected segment and not after it.
    makeSubCap(c.b, c.b.component(alternates, AAFClassIDs::operationGroup, picture, 10), 10, "alternate");
    // This group is given no SubCap identifier. Its input is a complete SubCap effect, yet the
    // expected list leaves it out: the walk does not enter an effect's inputs.
    const std::string effect = c.b.component(inner, AAFClassIDs::operationGroup, picture, 10);
    makeSubCap(c.b, c.b.input(effect, AAFClassIDs::operationGroup, picture, 10), 10, "hidden");
    EXPECT_EQ(c.captions(), (std::vector<Caption>{{7, 10, "selected"}, {7, 10, "alternate"}}));

    // A second slot's caption at the same frame comes after the first slot's.
    // Its Segment property names a storage that is not there: the walk
    // falls back to "Segment-4803".
    const std::string second = c.b.slot(c.path, 2);
    const std::string other = c.b.child(second, AAFPropertyPID::segment, "Segment-4803", AAFClassIDs::sequence);
    c.b.filler(other, 7);
    makeSubCap(c.b, c.b.component(other, AAFClassIDs::operationGroup, picture, 3), 3, "second slot");
    // Set after the child exists, so this is the reference that the walk reads.
    c.b.set(second, AAFPropertyPID::segment, utf16("Missing-4803"), AAFStoredForm::strongObjectReference);
    const auto captions = c.captions();
    // An assertion that ends the test, because captions[2] below would read past the end of a
    // shorter list.
    ASSERT_EQ(captions.size(), 3u);
    EXPECT_EQ(captions[2], (Caption{7, 3, "second slot"}));
}

TEST(SubCap, Bounds) {
    // `depth` counts the nested sequences, and the caption's group lies one level below the last
    // of them. The slot's own segment is the first, so the loop adds depth - 1 more.
    auto captionAtDepth = [](int depth) {
        Composition c;
        std::string path = c.b.segment(c.slot, AAFClassIDs::sequence, picture, 10);
        for (int i = 1; i < depth; ++i) path = c.b.component(path, AAFClassIDs::sequence, picture, 10);
        makeSubCap(c.b, c.b.component(path, AAFClassIDs::operationGroup, picture, 10), 10, "deep");
        return c.captions().size();
    };
    // With 63 sequences the group is on level 64 and is found; with 64 it is on level 65 and is
    // not.
    EXPECT_EQ(captionAtDepth(63), 1u);
    EXPECT_EQ(captionAtDepth(64), 0u);

    Composition c;
    const std::string selector = c.b.segment(c.slot, AAFClassIDs::selector, picture, 10);
    // Six alternates more than the 64 that are expected back. The last one must be "c63", so they
    // are taken by the number in braces: sorted as text, {10} would come before {2}.
    for (int i = 0; i < 70; ++i) {
        const std::string child =
            c.b.add(selector, "Alternates-0f02{" + std::to_string(i) + "}", AAFClassIDs::operationGroup);
        makeSubCap(c.b, child, 1, "c" + std::to_string(i));
    }
    EXPECT_EQ(c.captions().size(), 64u);
    EXPECT_EQ(c.captions().back().text, "c63");
}

TEST(SubCap, EffectAndTextTests) {
    DocumentBuilder b;
    const std::string group = b.add("/", "OG", AAFClassIDs::operationGroup);
    EXPECT_FALSE(AAFSubCap::isSubCapEffect(b.at(group)));
    // The identifier is stored under the input segments here, not under the operation definition,
    // and the group is still recognised.
    b.set(group, AAFPropertyPID::inputSegments, withIdentifier(AAFClassIDs::subCapEffect));
    EXPECT_TRUE(AAFSubCap::isSubCapEffect(b.at(group)));

    // A matching parameter without text gives way to the next one; a tagged
    // blob is read before an indirect value.
    const std::string silent = b.element(group, AAFPropertyPID::parameters, "Parameters", AAFClassIDs::constantValue);
    b.set(silent, AAFPropertyPID::parameterDefinition, withIdentifier(AAFClassIDs::subCapTextParameter));
    b.set(silent, AAFPropertyPID::constantValue, Bytes{1, 2, 3});
    const std::string other = b.element(group, AAFPropertyPID::parameters, "Parameters", AAFClassIDs::constantValue);
    // Has readable text but no parameter definition, so its text must not be returned.
    b.set(other, AAFPropertyPID::constantValue, indirect(utf16("not the text")));
    const std::string blob = b.element(group, AAFPropertyPID::parameters, "Parameters", AAFClassIDs::constantValue);
    b.set(blob, AAFPropertyPID::parameterDefinition, withIdentifier(AAFClassIDs::subCapTextParameter));
    Bytes tagged{0x50, 0x55, 0x56, 0x41};
    // Pads the value to 36 bytes; with the four bytes that follow, the characters start at byte
    // 40.
    tagged.resize(36, 0);
    tagged.insert(tagged.end(), {2, 0, 0, 0, 'O', 'K'});
    b.set(blob, AAFPropertyPID::constantValue, tagged);
    EXPECT_EQ(AAFSubCap::captionText(b.doc(), group), "OK");

    EXPECT_TRUE(AAFSubCap::extractCaptions(b.doc(), "/nothing").empty());
    // The path leads to a SubCap effect with a text, but not to a composition, so nothing is
    // counted.
    EXPECT_EQ(AAFSubCap::captionCount(b.doc(), group), 0);
}

}  // namespace
}  // namespace tovrin::aaf
