// Deleting objects and properties, property edits and the First Bin
// conversion, with their reports and their undo steps.
#include <gtest/gtest.h>

#include <algorithm>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/FirstBinConversion.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/MobGraphBins.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/AVBError.hpp"
#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;
using avb::AVBValue;
using avb::TreeSelection;

namespace {

// Gives selections a short text that reads well in failures: "c:7" for object 7, "t:7:0" for its
// first track row, "none" when nothing is selected.
std::string encoded(const OptionalSelection& selection) {
    return selection ? avb::AVBBrowsePath::encode(*selection) : "none";
}

// Root #8 ABIN lists the composition #7, whose two track rows hold the
// clips #2 and #3 (reachable only through it); #1, #4, #5 and #6 hang off the
// root's attributes.
std::vector<FixtureObject> deletionObjects(bool unreadable = false) {
    auto row = [](std::int32_t index, std::uint32_t component) {
        return props({{"component", AVBValue::ref(component)},
                      {"flags", AVBValue::int_(0x005)},
                      {"index", AVBValue::int_(index)}});
    };
    // An object's number is its place in this list, starting at 1, and the references are written
    // against those numbers. Inserting or moving an entry means updating the references and the
    // root passed to open().
    std::vector<FixtureObject> objects = {
        object("ATTR", props({{"_A", AVBValue::ref(4)}})),              // 1
        object("SCLP", props({{"media_kind_id", AVBValue::int_(1)}})),  // 2
        object("SCLP", props({{"media_kind_id", AVBValue::int_(2)}})),  // 3
        object("ATTR", props({{"_B", AVBValue::ref(5)}})),              // 4
        object("ATTR", props({{"_C", AVBValue::ref(6)}})),              // 5
        unreadable ? rawObject("ZZZZ", {1, 2, 3}) : object("ATTR"),     // 6
        object("CMPO", props({{"mob_type_id", AVBValue::int_(2)},
                              {"name", text("Cut")},
                              {"tracks", AVBValue::list({row(1, 2), row(2, 3)})}})),  // 7
        object("ABIN", props({{"attributes", AVBValue::ref(1)},
                              {"items", AVBValue::list({props({{"mob", AVBValue::ref(7)}})})}})),  // 8
    };
    return objects;
}

class EditTest : public ::testing::Test {
protected:
    // Some tests open another file while the current one has unsaved edits. Answering "discard"
    // lets that open go ahead instead of leaving the old document in place.
    EditTest() { rig_.prompt->answer = Prompt::Answer::discard; }
    DocumentModel& m() { return *rig_; }
    // A failed ASSERT returns from this helper only, not from the test that called it, so the test
    // would run on without the document it asked for. ASSERT also requires the helper to return
    // void.
    void open(const std::vector<FixtureObject>& objects, std::uint32_t root) {
        writeFile(dir_ / "Reel 3.avb", binBytes(objects, root));
        m().openFile(dir_ / "Reel 3.avb");
        ASSERT_TRUE(m().document());
    }
    // The newest banner, which is the one the last action raised. There must be at least one,
    // since back() on an empty list is undefined.
    const ToastItem& banner() { return m().toasts().back(); }

    // Members are destroyed in reverse order, so the model goes away before the folder that holds
    // its file.
    tovrin::testing::TempDir dir_;
    ModelRig rig_;
};

}  // namespace

TEST_F(EditTest, DeletingAnObjectTakesItsOrphansAndOneUndoBringsAllBack) {
    open(deletionObjects(), 8);
    m().browseInto(TreeSelection::chunk(8));
    m().setSelection(TreeSelection::chunk(7));
    ASSERT_TRUE(m().canDelete());
    // Taken before the delete, because the checks below are about change: the focus token must
    // stay the same and the tree revision must rise by exactly one.
    const auto token = m().browserFocusToken();
    const auto revision = m().treeRevision();
    m().deleteSelection();
    // Three objects go: the composition #7 and the clips #2 and #3, which nothing else refers to.
    // That leaves 8 - 3 = 5.
    EXPECT_EQ(m().statusMessage(), "Deleted #7 CMPO (\u22123 objs)");
    EXPECT_EQ(banner().kind, ToastKind::success);
    EXPECT_EQ(banner().title, "Deleted");
    EXPECT_EQ(banner().message, "#7 CMPO \u00B7 \u22123 \u00B7 items scrubbed");
    EXPECT_DOUBLE_EQ(banner().lifetime, 3.2);
    EXPECT_EQ(m().document()->header().numObjects, 5u);
    // Read again because the delete renumbers: with #2, #3 and #7 gone, the old root #8 becomes
    // #5. The attributes object #1 lies below them all and keeps its number.
    const std::uint32_t root = m().document()->header().rootIndex;
    // The root's level stays, its attributes now on the deleted row's place:
    // no slide, and Delete can be pressed again.
    ASSERT_EQ(m().browsePath().size(), 1u);
    EXPECT_EQ(encoded(m().browsePath().front()), "c:" + std::to_string(root));
    EXPECT_EQ(encoded(m().selection()), "c:1");
    EXPECT_EQ(m().browserFocusToken(), token);
    EXPECT_EQ(m().treeRevision(), revision + 1);
    EXPECT_TRUE(m().canDelete());

    // A single undo must restore the objects, their numbers and the saved state together, so the
    // document no longer counts as changed.
    m().undo();
    EXPECT_EQ(m().document()->header().numObjects, 8u);
    EXPECT_EQ(m().document()->chunk(7).classId, "CMPO");
    EXPECT_FALSE(m().hasUnsavedChanges());
}

// Two compositions under the root; deleting the first renumbers the second.
// Undo and redo keep the browser on the same objects, whatever their numbers.
TEST_F(EditTest, UndoAndRedoKeepThePlaceByTheObjectsIdentity) {
    MobGraphBin bin;
    const auto a = bin.composition({bin.clips(3)}, std::nullopt, "A");
    const auto b = bin.composition({bin.clips(3)}, std::nullopt, "B");
    const auto root = bin.root();
    writeFile(dir_ / "Two.avb", bin.bytes());
    m().openFile(dir_ / "Two.avb");
    ASSERT_TRUE(m().document());
    // Writes the browsed levels followed by the selection in brackets, such as "c:12 / [c:5]", so
    // one comparison covers both.
    const auto place = [&] {
        std::string text;
        for (const auto& level : m().browsePath()) text += encoded(level) + " / ";
        return text + "[" + encoded(m().selection()) + "]";
    };
    const auto c = [](std::uint32_t n) { return "c:" + std::to_string(n); };
    const auto t = [](std::uint32_t n) { return "t:" + std::to_string(n) + ":0"; };
    // B and the root, once A and its four orphans are gone.
    const std::uint32_t b2 = b - 5, root2 = root - 5;

    m().browseInto(TreeSelection::chunk(root));
    m().setSelection(TreeSelection::chunk(a));
    m().deleteSelection();
    ASSERT_EQ(place(), c(root2) + " / [" + c(b2) + "]");
    // The delete kept the level on show, but the undo moves the selection back to A, and that must
    // raise the focus token by one.
    const auto token = m().browserFocusToken();
    // Straight back: where the user stood, A selected again.
    m().undo();
    EXPECT_EQ(place(), c(root) + " / [" + c(a) + "]");
    EXPECT_EQ(m().browserFocusToken(), token + 1);
    m().redo();
    EXPECT_EQ(place(), c(root2) + " / [" + c(b2) + "]");

    // After moving on, the place is the same objects renumbered.
    m().browseInto(TreeSelection::chunk(b2));
    ASSERT_EQ(place(), c(root2) + " / " + c(b2) + " / [" + t(b2) + "]");
    m().undo();
    EXPECT_EQ(place(), c(root) + " / " + c(b) + " / [" + t(b) + "]");
    m().redo();
    EXPECT_EQ(place(), c(root2) + " / " + c(b2) + " / [" + t(b2) + "]");

    // A level whose object a redo removes gives way to the nearest one left.
    m().undo();
    m().goUp();
    m().browseInto(TreeSelection::chunk(a));
    ASSERT_EQ(place(), c(root) + " / " + c(a) + " / [" + t(a) + "]");
    m().redo();
    EXPECT_EQ(place(), c(root2) + " / [" + c(b2) + "]");

    // Edits that renumber nothing leave the place alone.
    m().browseInto(TreeSelection::chunk(b2));
    // A property edit moves no object, so undo and redo must return exactly this text, selection
    // included.
    const auto before = place();
    m().setObjectProperty(b2, "name", text("B2"));
    m().undo();
    EXPECT_EQ(place(), before);
    m().redo();
    EXPECT_EQ(place(), before);
}

// Each Delete selects the row that took the deleted one's place, the last
// row when the deleted one was last, and the level itself once it is empty.
TEST_F(EditTest, DeleteSelectsTheRowThatTookItsPlace) {
    MobGraphBin bin;
    for (const char* name : {"A", "B", "C"}) bin.composition({bin.clips(1)}, std::nullopt, name);
    writeFile(dir_ / "Three.avb", bin.bytes());
    m().openFile(dir_ / "Three.avb");
    ASSERT_TRUE(m().document());
    const TreeSelection root = TreeSelection::chunk(bin.root());
    m().browseInto(root);
    // Looks the name up through the selection, since the numbers shift with each delete. Where no
    // object is selected or it has no name, the encoded selection is returned, so a failure shows
    // where the browser ended up.
    const auto selectedName = [&]() -> std::string {
        const auto* chunk = m().selection() ? m().selection()->asChunk() : nullptr;
        if (!chunk) return encoded(m().selection());
        const auto* name = m().document()->chunk(chunk->index).properties.find("name");
        const auto value = name ? name->stringValue() : std::nullopt;
        return value ? std::string(*value) : encoded(m().selection());
    };
    ASSERT_EQ(m().levelSelections(root).size(), 3u);
    // Starts in the middle: deleting B puts C on row 1, deleting C leaves A as the last row, and
    // deleting A empties the level.
    m().setSelection(m().levelSelections(root)[1]);
    ASSERT_EQ(selectedName(), "B");
    m().deleteSelection();
    EXPECT_EQ(selectedName(), "C");
    ASSERT_TRUE(m().canDelete());
    m().deleteSelection();
    EXPECT_EQ(selectedName(), "A");
    m().deleteSelection();
    // The root's number has dropped with each delete, so the selection made from its old number no
    // longer fits and a new one is built.
    const TreeSelection emptied = TreeSelection::chunk(m().document()->header().rootIndex);
    EXPECT_EQ(m().browsePath(), SelectionPath{emptied});
    EXPECT_EQ(m().selection(), emptied);
    // The selection is now the root itself, which cannot be deleted.
    EXPECT_FALSE(m().canDelete());
    // Undo comes back to each deleted row in turn.
    m().undo();
    EXPECT_EQ(selectedName(), "A");
    m().undo();
    EXPECT_EQ(selectedName(), "C");
}

// A level reached only through the deleted object goes with it: the browser
// steps back to the nearest level left.
TEST_F(EditTest, DeletingTheWayToALevelStepsBackToOneThatIsLeft) {
    // #1 and #2 refer to each other, so each still has a reference after the root's link is gone.
    // Both must be removed all the same, because what counts is being reachable from the root.
    open({object("ATTR", props({{"_A", AVBValue::ref(2)}})),           // 1, reached only from the root
          object("ATTR", props({{"_B", AVBValue::ref(1)}})),           // 2, reached only through 1
          object("ABIN", props({{"attributes", AVBValue::ref(1)}}))},  // 3
         3);
    // Walks root, #1, #2, and the last step selects #1 again as the target of #2. The object about
    // to be deleted is therefore also a level in the path.
    m().browseInto(TreeSelection::chunk(3));
    m().browseInto(TreeSelection::chunk(1));
    m().browseInto(TreeSelection::chunk(2));
    ASSERT_EQ(m().selection(), TreeSelection::chunk(1));
    const auto token = m().browserFocusToken();
    m().deleteSelection();
    ASSERT_EQ(m().document()->header().numObjects, 1u);
    // Number 1 is the old root here, renumbered from 3 after both others went, and not the object
    // that was deleted.
    EXPECT_EQ(m().browsePath(), SelectionPath{TreeSelection::chunk(1)});
    EXPECT_EQ(m().selection(), TreeSelection::chunk(1));
    // Unlike a delete that stays on its level, this one moves the browser back, so it slides
    // backwards and the focus token rises.
    EXPECT_EQ(m().browseSlide(), -1);
    EXPECT_EQ(m().browserFocusToken(), token + 1);
}

TEST_F(EditTest, DeleteNeedsAnObjectOtherThanTheRoot) {
    open(deletionObjects(), 8);
    struct Case {
        OptionalSelection selection;
        const char* message;
    };
    // A track row and a property's references belong to object 7, but selecting them does not
    // count as selecting the object.
    const Case cases[] = {
        {TreeSelection::track(7, 0), "Select an object"},
        {TreeSelection::propertyRefs(TreeSelection::chunk(7), "tracks"), "Select an object"},
        {std::nullopt, "Select an object"},
        {TreeSelection::chunk(8), "Cannot delete the root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(encoded(c.selection));
        m().setSelection(c.selection);
        // Saved after the selection is set, so the comparison below shows that the refused delete
        // speaks through the banner and leaves the status line alone.
        const QString status = m().statusMessage();
        EXPECT_FALSE(m().canDelete());
        m().deleteSelection();
        EXPECT_EQ(banner().kind, ToastKind::warning);
        EXPECT_EQ(banner().title, "Delete");
        EXPECT_EQ(banner().message, c.message);
        EXPECT_DOUBLE_EQ(banner().lifetime, 6.0);
        EXPECT_EQ(m().statusMessage(), status);
        EXPECT_EQ(m().document()->header().numObjects, 8u);
    }
    // There are only 8 objects. A number past the end must answer false rather than fail on the
    // lookup.
    m().setSelection(TreeSelection::chunk(99));
    EXPECT_FALSE(m().canDelete());
}

TEST_F(EditTest, AnUnreadableObjectBlocksDeletion) {
    // The unreadable object is #6, which hangs off the root's attributes and has nothing to do
    // with #7; it blocks the delete even so.
    open(deletionObjects(true), 8);
    m().setSelection(TreeSelection::chunk(7));
    m().deleteSelection();
    EXPECT_TRUE(m().statusMessage().startsWith("Delete failed: Cannot remove objects while 1 object "))
        << m().statusMessage().toStdString();
    EXPECT_EQ(banner().kind, ToastKind::error);
    EXPECT_EQ(banner().title, "Error");
    EXPECT_DOUBLE_EQ(banner().lifetime, 5.0);
    EXPECT_EQ(m().document()->header().numObjects, 8u);
    // A refused delete leaves no trace: same count, same selection and no undo step.
    EXPECT_EQ(encoded(m().selection()), "c:7");
    EXPECT_FALSE(m().canUndo());
}

TEST_F(EditTest, PropertyEditsReportAndRecordRealChangesOnly) {
    open(reelObjects(), reelRoot);
    const auto revision = m().treeRevision();
    m().setObjectProperty(reelComposition, "name", text("New"));
    EXPECT_EQ(m().statusMessage(), "Edited name");
    EXPECT_EQ(m().treeRevision(), revision + 1);
    EXPECT_EQ(m().document()->undoStack().undoStack().size(), 1u);

    // The 1 in the call is the position of the track row counted from 0, while "index" is a
    // property stored in that row.
    m().setTrackProperty(reelComposition, 1, "index", AVBValue::int_(5));
    EXPECT_EQ(m().statusMessage(), "Edited track[1].index");
    EXPECT_EQ(m().document()->trackRow(reelComposition, 1).find("index")->asInt(), 5);
    EXPECT_EQ(m().document()->undoStack().undoStack().size(), 2u);

    // The same value again: no step and no word.
    m().setObjectProperty(reelComposition, "name", text("New"));
    m().setTrackProperty(reelComposition, 1, "index", AVBValue::int_(5));
    EXPECT_EQ(m().statusMessage(), "Edited track[1].index");
    // The revision is two above the start, one for each real edit, so neither repeat above
    // refreshed the tree.
    EXPECT_EQ(m().treeRevision(), revision + 2);
    EXPECT_EQ(m().document()->undoStack().undoStack().size(), 2u);

    // The composition has no track row 7. The banner carries the bare reason, and mid() strips the
    // status line's prefix so the two can be compared.
    m().setTrackProperty(reelComposition, 7, "index", AVBValue::int_(5));
    EXPECT_TRUE(m().statusMessage().startsWith("Edit failed: ")) << m().statusMessage().toStdString();
    EXPECT_EQ(banner().kind, ToastKind::error);
    EXPECT_EQ(banner().title, "Error");
    EXPECT_EQ(banner().message, m().statusMessage().mid(QString("Edit failed: ").size()));
    EXPECT_DOUBLE_EQ(banner().lifetime, 5.0);
    EXPECT_EQ(m().document()->undoStack().undoStack().size(), 2u);
}

// Typed text that reads as the value held, however it is written, records
// no step, marks nothing unsaved and says nothing; a text that does not read
// is refused once, with what the property needs.
TEST_F(EditTest, TypedTextOfTheValueHeldIsNoEdit) {
    open(reelObjects(), reelRoot);
    const QString status = m().statusMessage();
    const auto toasts = m().toasts().size();
    const auto revision = m().treeRevision();
    const auto row = PropertyEditTarget::track(reelComposition, 0);
    const auto composition = PropertyEditTarget::chunk(reelComposition);
    // Spaces around the number, a 0x prefix outside hex mode and a leading plus sign are all
    // accepted, and each text is compared by the value it reads as, not by its spelling.
    const struct {
        PropertyEditTarget target;
        std::string key, text;
        AVBValue current;
        bool hex;
    } cases[] = {
        {row, "index", "1", AVBValue::int_(1), false},
        {row, "index", " 0x1 ", AVBValue::int_(1), false},
        {row, "index", "1", AVBValue::int_(1), true},
        {composition, "name", "Reel 3 cut", text("Reel 3 cut"), false},
        {composition, "mob_type_id", "+2", AVBValue::int_(2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.text);
        EXPECT_EQ(m().commitPropertyText(c.target, c.key, c.text, c.current, c.hex).kind,
                  PropertyEditOutcome::Kind::unchanged);
    }
    EXPECT_FALSE(m().canUndo());
    EXPECT_FALSE(m().hasUnsavedChanges());
    EXPECT_EQ(m().treeRevision(), revision);
    EXPECT_EQ(m().statusMessage(), status);
    EXPECT_EQ(m().toasts().size(), toasts);

    // Text that is no number raises exactly one banner, and the reason in the outcome, the banner
    // and the status line agree.
    const auto refused = m().commitPropertyText(composition, "mob_type_id", "abc", AVBValue::int_(2), false);
    EXPECT_EQ(refused.kind, PropertyEditOutcome::Kind::refused);
    // A byte in the file: its range, not the kind's.
    const QString needs = "mob_type_id needs a whole number from 0 to 255";
    EXPECT_EQ(refused.reason, needs);
    EXPECT_EQ(m().statusMessage(), "Edit failed: " + needs);
    EXPECT_EQ(m().toasts().size(), toasts + 1);
    EXPECT_EQ(banner().message, needs);
    EXPECT_FALSE(m().hasUnsavedChanges());
    // The same property takes a number within its range, so the refusal above left it open to
    // edits.
    EXPECT_EQ(m().commitPropertyText(composition, "mob_type_id", "3", AVBValue::int_(2), false).kind,
              PropertyEditOutcome::Kind::set);
    EXPECT_TRUE(m().hasUnsavedChanges());
}

// A value its field cannot hold is refused at once, with the field's range
// in the editor's mode, once, and nothing recorded; at the range's edges the
// value is set, saved and read back as typed.
TEST_F(EditTest, AValueItsFieldCannotHoldIsRefusedWithTheFieldsRange) {
    open(reelObjects(), reelRoot);
    const auto composition = PropertyEditTarget::chunk(reelComposition);
    const auto row = PropertyEditTarget::track(reelComposition, 0);
    const auto clip = PropertyEditTarget::chunk(6);
    // Returns a copy on purpose: the value is kept from before an edit and compared afterwards,
    // and a reference would follow the document. The property has to exist, since the result of
    // find() is dereferenced.
    auto stored = [&](const PropertyEditTarget& target, const std::string& key) {
        const avb::AVBPropertyMap& owner = target.isTrack() ? m().document()->trackRow(target.index, target.trackIndex)
                                                            : m().document()->chunk(target.index).properties;
        return *owner.find(key);
    };
    const auto file = platform::readFile(dir_ / "Reel 3.avb");
    const QString byte = "mc_mode needs a whole number from 0 to 255";
    const QString index = "index needs a whole number from \u221232768 to 32767";
    // Each number lies outside its field: 300 and hex 100 (256) exceed 255, 40000 and hex 8000
    // (32768) exceed 32767, and -32769 is one below the lowest. In hex mode the byte's range is
    // written in hex, while the signed range stays decimal.
    const struct {
        PropertyEditTarget target;
        std::string key, text;
        bool hex;
        QString needs;
    } refusals[] = {
        {composition, "mc_mode", "300", false, byte},
        {composition, "mc_mode", "abc", false, byte},
        {composition, "mc_mode", "100", true, "mc_mode needs a whole number from 0x0 to 0xFF"},
        {row, "index", "40000", false, index},
        {row, "index", "8000", true, index},
        {clip, "track_id", "-32769", false, "track_id needs a whole number from \u221232768 to 32767"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.key + " " + c.text);
        const AVBValue before = stored(c.target, c.key);
        const auto outcome = m().commitPropertyText(c.target, c.key, c.text, before, c.hex);
        EXPECT_EQ(outcome.kind, PropertyEditOutcome::Kind::refused);
        EXPECT_EQ(outcome.reason, c.needs);
        EXPECT_EQ(m().statusMessage(), "Edit failed: " + c.needs);
        EXPECT_EQ(banner().message, c.needs);
        // The document must still hold the old value, with no undo step and nothing unsaved,
        // before the next case runs.
        EXPECT_EQ(stored(c.target, c.key), before);
        EXPECT_FALSE(m().canUndo());
        EXPECT_FALSE(m().hasUnsavedChanges());
    }
    // A picker's value is held to the same range.
    const auto picked = m().commitPropertyValue(composition, "mob_type_id", AVBValue::int_(300));
    EXPECT_EQ(picked.reason, "mob_type_id needs a whole number from 0 to 255");
    EXPECT_FALSE(m().hasUnsavedChanges());
    // Nothing to save: the file stays as it was.
    m().save();
    EXPECT_EQ(platform::readFile(dir_ / "Reel 3.avb"), file);

    // Both edits sit on the edge of their range: hex FF is 255, the top of a byte, and -32768 is
    // the bottom of the signed field.
    EXPECT_EQ(m().commitPropertyText(composition, "mc_mode", "FF", stored(composition, "mc_mode"), true).kind,
              PropertyEditOutcome::Kind::set);
    EXPECT_EQ(m().commitPropertyText(row, "index", "-32768", stored(row, "index"), false).kind,
              PropertyEditOutcome::Kind::set);
    ASSERT_TRUE(m().save());
    // Loaded afresh from disk, so the check covers writing and reading, not just the values held
    // in memory.
    const auto saved = avb::Kelmar::load(dir_ / "Reel 3.avb");
    EXPECT_EQ(*saved->chunk(reelComposition).properties.find("mc_mode"), AVBValue::int_(255));
    EXPECT_EQ(*saved->trackRow(reelComposition, 0).find("index"), AVBValue::int_(-32768));
}

// The edit rate a user types is stored through the mantissa and exponent
// that the bin holds it as: one step, saved and read back as typed.
TEST_F(EditTest, AnEditRateIsStoredThroughItsMantissaAndExponent) {
    open(reelObjects(), reelRoot);
    const auto clip = PropertyEditTarget::chunk(6);
    // A copy, so it still holds the original properties when the last undo is compared with it.
    const avb::AVBPropertyMap before = m().document()->chunk(6).properties;
    ASSERT_EQ(*before.find("edit_rate"), AVBValue::double_(25.0));
    EXPECT_EQ(m().commitPropertyText(clip, "edit_rate", "29.97", *before.find("edit_rate"), false).kind,
              PropertyEditOutcome::Kind::set);
    EXPECT_EQ(m().statusMessage(), "Edited edit_rate");
    EXPECT_EQ(m().document()->undoStack().undoStack().size(), 1u);
    const auto& edited = m().document()->chunk(6).properties;
    // 29.97 is split into 2997 and a power of ten of -2, as 2997 / 100 = 29.97. The user edits a
    // single property, so its stored parts change within a single undo step.
    EXPECT_EQ(*edited.find("edit_rate_mantissa"), AVBValue::int_(2997));
    EXPECT_EQ(*edited.find("edit_rate_exp10"), AVBValue::int_(-2));
    ASSERT_TRUE(m().save());
    const auto saved = avb::Kelmar::load(dir_ / "Reel 3.avb");
    EXPECT_EQ(*saved->chunk(6).properties.find("edit_rate"), AVBValue::double_(29.97));
    EXPECT_EQ(saved->chunk(6).properties, edited);

    // This rate breaks both limits named in the message: it has 8 decimals, and without the point
    // it is 2997002997, above 2147483647.
    const auto refused = m().commitPropertyText(clip, "edit_rate", "29.97002997", *edited.find("edit_rate"), false);
    EXPECT_EQ(refused.reason,
              "edit_rate needs a number such as 23.976 that the bin can store: at most 6 decimals, and no more than "
              "2147483647 with the decimal point left out");
    // The edit before it was saved, so the document counts as unchanged unless the refusal altered
    // something.
    EXPECT_FALSE(m().hasUnsavedChanges());
    // Saving does not clear the undo steps: the edit can still be taken back, and the rate returns
    // together with its mantissa and exponent.
    m().undo();
    EXPECT_EQ(m().document()->chunk(6).properties, before);
}

TEST_F(EditTest, OnlyPropertiesOutsideTheSchemaCanBeDeleted) {
    open(reelObjects(), reelRoot);
    // The class id in the last argument says which schema to check, and "name" belongs to that of
    // a CMPO.
    m().deleteProperty(PropertyEditTarget::chunk(reelComposition), "name", "CMPO");
    EXPECT_EQ(m().statusMessage(), "Cannot delete schema property name");
    EXPECT_EQ(banner().kind, ToastKind::warning);
    EXPECT_EQ(banner().title, "Cannot delete");
    EXPECT_EQ(banner().message, "Schema property name");
    EXPECT_DOUBLE_EQ(banner().lifetime, 6.0);
    EXPECT_FALSE(m().canUndo());

    // Setting a name the schema does not know adds the property, which is then one that may be
    // deleted.
    m().setObjectProperty(reelComposition, "my_note", text("x"));
    // Counted after the property was added, so the one extra step expected below is the deletion's
    // own.
    const auto steps = m().document()->undoStack().undoStack().size();
    const auto revision = m().treeRevision();
    m().deleteProperty(PropertyEditTarget::chunk(reelComposition), "my_note", "CMPO");
    EXPECT_EQ(m().statusMessage(), "Deleted my_note");
    EXPECT_EQ(m().treeRevision(), revision + 1);
    EXPECT_EQ(m().document()->undoStack().undoStack().size(), steps + 1);
    EXPECT_FALSE(m().document()->chunk(reelComposition).properties.contains("my_note"));
    m().undo();
    EXPECT_TRUE(m().document()->chunk(reelComposition).properties.contains("my_note"));

    // Track rows follow the same rule, and the report names the row by its position counted from
    // 0.
    m().setTrackProperty(reelComposition, 1, "my_note", text("y"));
    m().deleteProperty(PropertyEditTarget::track(reelComposition, 1), "my_note", "CMPO");
    EXPECT_EQ(m().statusMessage(), "Deleted track[1].my_note");
    EXPECT_FALSE(m().document()->trackRow(reelComposition, 1).contains("my_note"));

    // A target for a track differs from one for the object itself even where the object number is
    // the same. Track 0 is the risky case, as it must not hash like having no track.
    EXPECT_EQ(PropertyEditTarget::track(1, 2), PropertyEditTarget::track(1, 2));
    EXPECT_NE(PropertyEditTarget::track(1, 2), PropertyEditTarget::chunk(1));
    EXPECT_NE(std::hash<PropertyEditTarget>()(PropertyEditTarget::track(1, 0)),
              std::hash<PropertyEditTarget>()(PropertyEditTarget::chunk(1)));
}

namespace {

// #3 BINF root with `items` rows, "binf_attributes" #1 and "attributes" #2;
// then `orphans` ATTRs reachable from nothing. Without the link the
// attributes are null and the rows name #1, so #1 stays reachable.
std::vector<FixtureObject> firstBin(std::size_t items, int orphans, bool linkAttributes = true) {
    // With the link, the rows and "attributes" both name #2, so #1 is held by "binf_attributes"
    // alone and becomes an orphan once the conversion drops that property.
    std::vector<avb::AVBPropertyMap> rows(items, props({{"mob", AVBValue::ref(linkAttributes ? 2 : 1)}}));
    std::vector<FixtureObject> objects = {
        object("ATTR"),
        object("ATTR"),
        object("BINF", props({{"attributes", AVBValue::ref(2)},
                              {"binf_attributes", AVBValue::ref(linkAttributes ? 1 : 0)},
                              {"items", AVBValue::list(std::move(rows))}})),
    };
    for (int i = 0; i < orphans; ++i) objects.push_back(object("ATTR"));
    return objects;
}

// Lists the property keys changed by the latest undo step. It needs at least one step, and a key
// appears once for each patch that touches it.
std::vector<std::string> patchedKeys(const avb::Kelmar& bin) {
    std::vector<std::string> keys;
    for (const auto& patch : bin.undoStack().undoStack().back().patches) keys.push_back(patch.key);
    return keys;
}

}  // namespace

TEST_F(EditTest, ConvertingAFirstBinIsOneStepWithItsOrphans) {
    // Five objects in all. The conversion removes three of them: the two loose ones, #4 and #5,
    // and #1, which loses its only link.
    open(firstBin(2, 2), 3);
    ASSERT_EQ(m().selectedBINFIndex(), 3u);
    m().browseInto(TreeSelection::chunk(3));
    m().setSelection(TreeSelection::chunk(3));
    const auto token = m().browserFocusToken();
    const auto slide = m().browseSlide();
    m().convertBINFToABIN();
    EXPECT_EQ(m().statusMessage(), "Converted BINF \u2192 ABIN");
    EXPECT_EQ(banner().title, "BINF \u2192 ABIN");
    EXPECT_EQ(banner().message, "Save \u00B7 \u22123 orphan objs");
    EXPECT_DOUBLE_EQ(banner().lifetime, 3.2);
    // The browse path is cleared and the new root selected, yet the focus token and the slide must
    // stay as they were.
    EXPECT_TRUE(m().browsePath().empty());
    const std::uint32_t root = m().document()->header().rootIndex;
    EXPECT_EQ(encoded(m().selection()), "c:" + std::to_string(root));
    EXPECT_EQ(m().document()->chunk(root).classId, "ABIN");
    EXPECT_EQ(m().browserFocusToken(), token);
    EXPECT_EQ(m().browseSlide(), slide);
    EXPECT_EQ(m().document()->undoStack().undoStack().back().name, firstBinConversionName);
    EXPECT_TRUE(m().hasUnsavedChanges());

    // The class, the dropped link and the three removed objects all come back with one undo, as
    // they were recorded as one step.
    m().undo();
    EXPECT_EQ(m().document()->header().numObjects, 5u);
    EXPECT_EQ(m().document()->chunk(3).classId, "BINF");
    EXPECT_EQ(m().document()->chunk(3).properties.find("binf_attributes")->asRef(), 1u);
    EXPECT_FALSE(m().hasUnsavedChanges());

    // Without orphans the message is "Save" alone.
    open(firstBin(1, 0, false), 3);
    m().convertBINFToABIN();
    EXPECT_EQ(banner().message, "Save");
}

TEST_F(EditTest, ConvertNeedsASelectedFirstBin) {
    open(reelObjects(), reelRoot);
    for (const auto& selection : {TreeSelection::chunk(reelRoot), TreeSelection::track(reelComposition, 0)}) {
        m().setSelection(selection);
        EXPECT_EQ(m().selectedBINFIndex(), std::nullopt);
        m().convertBINFToABIN();
        EXPECT_EQ(banner().kind, ToastKind::warning);
        EXPECT_EQ(banner().title, "Convert");
        EXPECT_EQ(banner().message, "Select a BINF object");
        EXPECT_DOUBLE_EQ(banner().lifetime, 6.0);
    }
    EXPECT_FALSE(m().canUndo());

    // A call with another object, and an open transaction, are refused.
    try {
        // Calls the conversion directly, past the model's check of the selection, to reach the
        // class check inside it. ADD_FAILURE on the next line runs only if nothing was thrown.
        convertFirstBinToBin(*m().document(), reelComposition);
        ADD_FAILURE() << "converted a CMPO";
    } catch (const avb::AVBError& error) {
        EXPECT_EQ(std::string(error.what()), "Chunk #9 is CMPO, not BINF");
    }
    open(firstBin(1, 1), 3);
    // Left open on purpose so that the conversion cannot start its own step. The root must keep
    // its class, and all four objects, the loose one included, must stay.
    m().document()->beginTransaction("open");
    m().convertBINFToABIN();
    EXPECT_TRUE(m().statusMessage().startsWith("Convert failed: ")) << m().statusMessage().toStdString();
    EXPECT_EQ(banner().kind, ToastKind::error);
    EXPECT_EQ(m().document()->chunk(3).classId, "BINF");
    EXPECT_EQ(m().document()->header().numObjects, 4u);
}

TEST_F(EditTest, LargeBinIsSetPastSixtyFiveThousandFiveHundredThirtyFiveItems) {
    struct Case {
        std::size_t items;
        bool largeBefore;
        bool patched;
    };
    // 65535 is the largest count that fits in 16 bits, so 65536 is the first that needs the flag.
    // At 70000 the flag is already set, and no patch may be recorded for a value that does not
    // change.
    const Case cases[] = {{65535, false, false}, {65536, false, true}, {70000, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        // From the second case on, the previous document still has unsaved changes, and the
        // fixture's "discard" answer lets this open go through.
        open(firstBin(1, 0), 3);
        // The rows go in as an edit, so "large_bin" holds what the case says.
        std::vector<avb::AVBPropertyMap> rows(c.items, props({{"mob", AVBValue::ref(2)}}));
        m().setObjectProperty(3, "items", AVBValue::list(std::move(rows)));
        m().setObjectProperty(3, "large_bin", AVBValue::bool_(c.largeBefore));
        // The two edits above are undo steps of their own. patchedKeys() reads the last step only,
        // so setting "large_bin" by hand is not mistaken for a patch by the conversion.
        convertFirstBinToBin(*m().document());
        const auto keys = patchedKeys(*m().document());
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "large_bin"), c.patched ? 1 : 0);
        // The root's number is looked up again, because dropping "binf_attributes" orphans #1 and
        // the root moves down from #3.
        const auto& converted = m().document()->chunk(m().document()->header().rootIndex);
        EXPECT_EQ(converted.classId, "ABIN");
        // Whichever way it got there, the flag ends up true for more than 65535 rows and stays
        // false at exactly that number.
        EXPECT_EQ(converted.properties.find("large_bin")->asBool(), c.patched || c.largeBefore);
        EXPECT_FALSE(converted.properties.contains("binf_attributes"));
    }
}

}  // namespace tovrin::test
