/*
 * Exercises editing of an in-memory document of numbered objects: property, class-code and
 * track-row changes, the undo history, reference rewriting, and removal of objects and orphans.
 * Objects are numbered from 1 without gaps, so object k sits at chunks()[k - 1], and a removal
 * renumbers those above it. Tests build a document from decoded chunks, or serialize and parse one
 * when dirty flags or stored bytes matter. The usual path is to capture stateOf, edit, check the
 * result, then undo or roll back and compare with the captured state. KelmarTestAccess exposes the
 * inner steps, so that a combined operation can be held against its parts.
 */
#include <gtest/gtest.h>

#include <map>

#include "TestSupport.hpp"
#include "avb/AVBRenumbering.hpp"
#include "avb/Kelmar.hpp"
#include "avb/tests/KelmarTestAccess.hpp"
#include "platform/FileIO.hpp"
#include "testing/FuzzSeeds.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::avb {
namespace {

using test::decoded;
using test::thrownError;

// The root is passed through unchecked, which lets tests build documents whose root names no
// object.
std::unique_ptr<Kelmar> documentOf(std::vector<AVBChunk> chunks, std::uint32_t root = 1) {
    AVBHeader header;
    // The count must be taken before the vector is moved away on the return line.
    header.numObjects = static_cast<std::uint32_t>(chunks.size());
    header.rootIndex = root;
    return KelmarTestAccess::make(header, std::move(chunks));
}

// The list is taken by value so the values can be moved out of it; the key strings die with it on
// return, so the map gets copied keys.
AVBPropertyMap mapOf(std::vector<std::pair<std::string, AVBValue>> entries) {
    AVBPropertyMap map;
    for (auto& [key, value] : entries) map.set(AVBKey::copy(key), std::move(value));
    return map;
}

// What a user sees of a document: counts, root, class codes and properties.
struct State {
    std::uint32_t numObjects = 0;
    std::uint32_t root = 0;
    std::vector<std::pair<std::string, AVBPropertyMap>> chunks;
    friend bool operator==(const State&, const State&) = default;
};

// Copies the properties, so a state captured before an edit stays as it was. Dirty flags are left
// out: an object that was edited and undone still compares equal here, and tests that care about
// flags compare chunks() instead.
State stateOf(const Kelmar& doc) {
    State state{doc.header().numObjects, doc.header().rootIndex, {}};
    for (const auto& chunk : doc.chunks()) state.chunks.emplace_back(chunk.classId, chunk.properties);
    return state;
}

// Ten SEQU objects named "obj1"…"obj10"; chunk 7 holds ref(5) and chunk 9
// refs [4, 5, 6, 10]; the root is 8.
std::unique_ptr<Kelmar> tenChunks() {
    std::vector<AVBChunk> chunks;
    for (std::uint32_t i = 1; i <= 10; ++i) {
        auto map = mapOf({{"name", AVBValue::string("obj" + std::to_string(i))}});
        if (i == 7) map.set("target", AVBValue::ref(5));
        if (i == 9) map.set("components", AVBValue::refs({4, 5, 6, 10}));
        // Root 8 reaches 7 and 9, and through them 4, 5, 6 and 10. Objects 1, 2 and 3 are referred
        // to by nothing, so they are orphans; tests on this document delete with orphans only
        // where a refusal is expected.
        if (i == 8) map.set("components", AVBValue::refs({7, 9}));
        chunks.push_back(decoded(i, "SEQU", map));
    }
    return documentOf(std::move(chunks), 8);
}

TEST(KelmarEditingTest, SettersRecordOnlyRealChanges) {
    auto doc = tenChunks();
    // Neither writing the value already held nor removing an absent key (nullopt means remove) may
    // add an undo step or mark the object for saving.
    doc->setProperty(1, "name", AVBValue::string("obj1"));
    doc->setProperty(1, "missing", std::nullopt);
    EXPECT_FALSE(doc->undoStack().canUndo());
    EXPECT_FALSE(doc->chunks()[0].isDirty);

    // The same text in another string form is a change.
    doc->setProperty(1, "name", AVBValue::string("obj1", AVBStringForm::utf8));
    ASSERT_EQ(doc->undoStack().undoStack().size(), 1u);
    // An edit made outside a transaction becomes a step of its own, with an empty name.
    EXPECT_EQ(doc->undoStack().undoStack()[0].name, "");
    EXPECT_TRUE(doc->chunks()[0].isDirty);

    // Patches within one transaction are not merged. The two writes to "a" stay apart, the second
    // with old value 1 and new value 2, and the removal of "name" on object 3 is the third patch.
    doc->beginTransaction("three");
    doc->setProperty(2, "a", AVBValue::int_(1));
    doc->setProperty(2, "a", AVBValue::int_(2));
    doc->setProperty(3, "name", std::nullopt);
    doc->commitTransaction();
    ASSERT_EQ(doc->undoStack().undoStack().size(), 2u);
    const auto& step = doc->undoStack().undoStack()[1];
    EXPECT_EQ(step.name, "three");
    ASSERT_EQ(step.patches.size(), 3u);
    EXPECT_EQ(step.patches[1], (AVBPropertyPatch{2, "a", AVBValue::int_(1), AVBValue::int_(2)}));

    // The document holds ten objects, so 11 is the first number past the end.
    EXPECT_EQ(thrownError([&] { doc->setProperty(11, "a", AVBValue::int_(1)); }), AVBError::missingChunk(11));
    EXPECT_EQ(thrownError([&] {
                  doc->beginTransaction("x");
                  doc->beginTransaction("y");
              }),
              AVBError::transactionAlreadyActive());
    // The lambda above threw at its second begin and left "x" open. It has to be closed here, or
    // the next two checks would find an active transaction instead of none.
    doc->rollbackTransaction();
    EXPECT_EQ(thrownError([&] { doc->commitTransaction(); }), AVBError::noActiveTransaction());
    EXPECT_EQ(thrownError([&] { doc->rollbackTransaction(); }), AVBError::noActiveTransaction());
}

TEST(KelmarEditingTest, HistoryKeepsTheNewestHundredSteps) {
    auto doc = tenChunks();
    // The 101 edits are one more than the history holds, so the oldest step, from absent to 1,
    // falls out.
    for (int i = 1; i <= 101; ++i) doc->setProperty(1, "n", AVBValue::int_(i));
    // A hundred undos walk the value from 101 back to 1, and the next undo has nothing left to
    // revert.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(doc->undo()) << i;
    EXPECT_FALSE(doc->undo());
    // The first step is gone, so its value stays.
    EXPECT_EQ(doc->chunks()[0].properties.find("n")->asInt(), 1);
    // Redo reapplies the step undone last, which took the value from 1 to 2.
    EXPECT_TRUE(doc->redo());
    EXPECT_EQ(doc->chunks()[0].properties.find("n")->asInt(), 2);
}

TEST(KelmarEditingTest, RollbackRevertsToTheStateBeforeBegin) {
    auto doc = tenChunks();
    const State before = stateOf(*doc);
    doc->setProperty(1, "x", AVBValue::int_(1));  // a step the rollback must keep
    doc->undo();
    // The undone step now waits for redo. Opening a transaction, editing in it and rolling it back
    // must leave that step available, as checked below.
    ASSERT_TRUE(doc->undoStack().canRedo());
    const State afterUndo = stateOf(*doc);
    EXPECT_EQ(afterUndo, before);

    // Patches and a removal interleaved: the patch after the removal names
    // the renumbered chunk, so only an exact reverse order restores the bin.
    doc->beginTransaction("mixed");
    doc->setProperty(9, "x", AVBValue::int_(1));
    doc->setProperty(9, "x", AVBValue::int_(2));
    // Old object 9 is number 8 from here on. Going back, the patch on 8 must be reverted first,
    // then object 5 put back, and only then do the two patches on 9 find their object again.
    KelmarTestAccess::removeChunk(*doc, 5);
    doc->setProperty(8, "x", AVBValue::int_(3));  // old chunk 9
    // Object 2 is already a SEQU, so this adds nothing to the transaction.
    doc->setClassId(2, "SEQU");
    doc->rollbackTransaction();
    EXPECT_EQ(stateOf(*doc), before);
    EXPECT_TRUE(doc->undoStack().canRedo());
    EXPECT_FALSE(doc->undoStack().canUndo());

    // The same step undone and redone.
    doc->beginTransaction("mixed");
    doc->setProperty(9, "x", AVBValue::int_(1));
    KelmarTestAccess::removeChunk(*doc, 5);
    doc->setProperty(8, "x", AVBValue::int_(3));
    doc->commitTransaction();
    const State after = stateOf(*doc);
    // Index 7 holds object 8, the old 9, whose "x" went from 1 to 3 across the renumbering.
    EXPECT_EQ(after.chunks[7].second.find("x")->asInt(), 3);
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(stateOf(*doc), before);
    ASSERT_TRUE(doc->redo());
    EXPECT_EQ(stateOf(*doc), after);
    // The earlier undone edit of object 1 is gone as well: committing a new step drops what was
    // waiting for redo, while the rollback above kept it.
    EXPECT_FALSE(doc->redo());
}

// A class change is recorded as a patch under the reserved key "__class_id", which is why the
// property setters must refuse that key. The change is allowed between ABIN and BINF, but not from
// SCLP to CMPO.
TEST(KelmarEditingTest, ClassCodeChangesOnlyBetweenClassesStoredAlike) {
    auto doc = documentOf({decoded(1, "ABIN", mapOf({{"items", AVBValue::list({})}})),
                           decoded(2, "SCLP", mapOf({{"length", AVBValue::int_(4)}}))});
    EXPECT_STREQ(thrownError([&] { doc->setProperty(2, "__class_id", AVBValue::string("CMPO")); }).what(),
                 "__class_id is not a property; the class code changes only on its own");
    EXPECT_EQ(thrownError([&] { doc->setTrackProperty(2, 0, "__class_id", AVBValue::string("CMPO")); }).errorCase(),
              AVBError::Case::invalidPropertyValue);
    EXPECT_STREQ(thrownError([&] { doc->setClassId(2, "CMPO"); }).what(),
                 "Cannot change #2 from SCLP to CMPO: the two classes are stored differently");
    // Setting the class an object already has is no change, so no step is recorded.
    doc->setClassId(2, "SCLP");
    EXPECT_FALSE(doc->undoStack().canUndo());

    // This is a copy, not a reference, so the comparison after the class change really sets old
    // properties against new ones.
    const auto properties = doc->chunks()[0].properties;
    doc->setClassId(1, "BINF");
    EXPECT_EQ(doc->chunks()[0].classId, "BINF");
    EXPECT_EQ(doc->chunks()[0].properties, properties);
    EXPECT_TRUE(doc->chunks()[0].isDirty);
    // Old and new class codes are stored as string values, so undo can write the old code back
    // from the same kind of patch that properties use.
    EXPECT_EQ(doc->undoStack().undoStack().back().patches[0],
              (AVBPropertyPatch{1, "__class_id", AVBValue::string("ABIN"), AVBValue::string("BINF")}));
    doc->undo();
    EXPECT_EQ(doc->chunks()[0].classId, "ABIN");

    // A class patch that is not text changes nothing; a missing chunk is skipped.
    KelmarTestAccess::apply(*doc, {1, "__class_id", std::nullopt, AVBValue::int_(3)});
    KelmarTestAccess::apply(*doc, {9, "x", std::nullopt, AVBValue::int_(3)});
    EXPECT_EQ(doc->chunks()[0].classId, "ABIN");
}

// Track rows live in one list under "tracks" and are addressed from 0. Editing a field of one row
// records a patch that holds the whole old list, so undo puts the list back in one go.
TEST(KelmarEditingTest, TrackRowEditsAreWholeListPatches) {
    const auto rows = AVBValue::list({mapOf({{"index", AVBValue::int_(1)}}), mapOf({{"index", AVBValue::int_(2)}})});
    auto doc = documentOf({decoded(1, "CMPO", mapOf({{"tracks", rows}}))});
    // With two rows, only 0 and 1 are valid. Both 2 and -1 are reported as missing, so a negative
    // track number must not wrap to a large unsigned one.
    EXPECT_STREQ(thrownError([&] { doc->setTrackProperty(1, 2, "index", AVBValue::int_(5)); }).what(),
                 "track 2 missing on #1");
    EXPECT_STREQ(thrownError([&] { doc->setTrackProperty(1, -1, "index", AVBValue::int_(5)); }).what(),
                 "track -1 missing on #1");
    // Row 1 already has index 2, so the equal list must not be recorded as a change.
    doc->setTrackProperty(1, 1, "index", AVBValue::int_(2));
    EXPECT_FALSE(doc->undoStack().canUndo());

    doc->setTrackProperty(1, 1, "lock_number", AVBValue::int_(7));
    // This refers into the undo history, so it is read only before the undo below changes that
    // history.
    const auto& patch = doc->undoStack().undoStack().back().patches.at(0);
    EXPECT_EQ(patch.key, "tracks");
    EXPECT_EQ(patch.oldValue, rows);
    EXPECT_EQ(doc->trackRow(1, 1).find("lock_number")->asInt(), 7);
    // The sibling row must not pick up the new field, although the list is patched as a whole.
    EXPECT_EQ(doc->trackRow(1, 0).find("lock_number"), nullptr);
    doc->undo();
    EXPECT_EQ(*doc->chunks()[0].properties.find("tracks"), rows);
}

TEST(KelmarEditingTest, UnreadableObjectsAreNeverEdited) {
    AVBChunk failed = decoded(2, "SCLP", mapOf({{"_decode_error", AVBValue::string("truncated")}}));
    // The flag is set by hand here, which makes object 2 count as unreadable although its class is
    // a known one.
    failed.decodeFailed = true;
    auto doc =
        documentOf({decoded(1, "ABIN", {}), failed, decoded(3, "ZQZQ", mapOf({{"_note", AVBValue::string("x")}}))});
    EXPECT_STREQ(thrownError([&] { doc->setProperty(2, "length", AVBValue::int_(1)); }).what(),
                 "Cannot edit #2 (SCLP): its contents could not be read");
    // Object 3 has no flag set by the test. Its class ZQZQ with only a "_note" makes it unreadable
    // too, and a class change is refused just like a property edit.
    EXPECT_EQ(thrownError([&] { doc->setClassId(3, "ABIN"); }).errorCase(), AVBError::Case::invalidPropertyValue);
    EXPECT_FALSE(doc->undoStack().canUndo());
    EXPECT_FALSE(doc->chunks()[1].isDirty);
}

// Shifting up by 3 makes room for an object inserted at 3: references of 3 and above grow by one.
// Shifting down follows the removal of 3: a reference to 3 becomes 0 and higher ones drop by one.
// So {0, 2, 3, 7} turns into {0, 2, 4, 8} or {0, 2, 0, 6}. Null references stay 0, lists and
// dictionaries are walked inside, and plain integers are left alone even when they equal a
// reference.
TEST(KelmarRenumberingTest, ReferenceTransforms) {
    struct Case {
        const char* name;
        AVBValue value;
        AVBValue up3;
        AVBValue down3;
    };
    const Case cases[] = {
        {"refs", AVBValue::refs({0, 2, 3, 7}), AVBValue::refs({0, 2, 4, 8}), AVBValue::refs({0, 2, 0, 6})},
        {"ref", AVBValue::ref(3), AVBValue::ref(4), AVBValue::ref(0)},
        {"null ref", AVBValue::ref(0), AVBValue::ref(0), AVBValue::ref(0)},
        {"list", AVBValue::list({mapOf({{"c", AVBValue::ref(5)}, {"n", AVBValue::int_(5)}})}),
         AVBValue::list({mapOf({{"c", AVBValue::ref(6)}, {"n", AVBValue::int_(5)}})}),
         AVBValue::list({mapOf({{"c", AVBValue::ref(4)}, {"n", AVBValue::int_(5)}})})},
        {"dict", AVBValue::dict(mapOf({{"r", AVBValue::refs({1, 3})}})),
         AVBValue::dict(mapOf({{"r", AVBValue::refs({1, 4})}})),
         AVBValue::dict(mapOf({{"r", AVBValue::refs({1, 0})}}))},
        {"int", AVBValue::int_(3), AVBValue::int_(3), AVBValue::int_(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shiftRefsUp(c.value, 3), c.up3);
        EXPECT_EQ(shiftRefsDown(c.value, 3), c.down3);
    }
    // With 2 and 5 removed, 7 has two gaps below it and becomes 5; 5 itself has no new number; 1
    // lies below both and keeps its own.
    EXPECT_EQ(renumberedIndex(7, {2, 5}), 5u);
    EXPECT_EQ(renumberedIndex(5, {2, 5}), std::nullopt);
    EXPECT_EQ(renumberedIndex(1, {2, 5}), 1u);
}

TEST(KelmarRenumberingTest, DetachAndRestoreRewriteReferences) {
    auto doc = tenChunks();
    const State before = stateOf(*doc);
    doc->decodeAll();
    // The snapshot is assembled by hand, with the properties of all other objects as peers.
    // deleteChunk keeps fewer; see the peer count in DeleteUndoRedo.
    AVBChunkSnapshot snapshot = KelmarTestAccess::snapshotOf(*doc, 5);
    for (const auto& chunk : doc->chunks())
        if (chunk.index != 5) snapshot.peersBefore.emplace(chunk.index, chunk.properties);

    KelmarTestAccess::detachChunk(*doc, 5);
    EXPECT_EQ(doc->header().numObjects, 9u);
    // Root 8 lies above the removed 5, so it must move down with its object.
    EXPECT_EQ(doc->rootIndex(), 7u);
    // Old object 7 is now number 6. Its target was the removed object, so the reference is nulled
    // rather than left pointing at the old 6.
    EXPECT_EQ(*doc->chunks()[5].properties.find("target"), AVBValue::ref(0));
    // Old object 9 at its new place: 4 stays, 5 becomes 0, 6 and 10 become 5 and 9. The nulled
    // entry keeps its slot, so the list length does not change.
    EXPECT_EQ(*doc->chunks()[7].properties.find("components"), AVBValue::refs({4, 0, 5, 9}));
    EXPECT_EQ(*doc->chunks()[6].properties.find("components"), AVBValue::refs({6, 8}));
    for (std::uint32_t i = 1; i <= 9; ++i) EXPECT_EQ(doc->chunks()[i - 1].index, i);
    // Only the objects whose references changed are re-encoded on save.
    std::vector<bool> dirty;
    for (const auto& chunk : doc->chunks()) dirty.push_back(chunk.isDirty);
    // The three dirty ones are old 7, 8 and 9. Old 6 and 10 got new numbers too but hold no
    // references, so their contents are unchanged and they stay clean.
    EXPECT_EQ(dirty, (std::vector<bool>{false, false, false, false, false, true, true, true, false}));

    // Nine objects are left, so 0 and 10 both lie outside the range and must be ignored rather
    // than throw.
    KelmarTestAccess::detachChunk(*doc, 0);
    KelmarTestAccess::detachChunk(*doc, 10);
    EXPECT_EQ(doc->header().numObjects, 9u);

    KelmarTestAccess::restoreChunk(*doc, snapshot);
    EXPECT_EQ(stateOf(*doc), before);
    // With ten objects back, putting one in at 13 would leave a gap in the numbering, so the call
    // must do nothing.
    KelmarTestAccess::restoreChunk(*doc, AVBChunkSnapshot{13, {}, {}, {}});
    EXPECT_EQ(stateOf(*doc), before);
}

TEST(KelmarDeletionTest, DeleteUndoRedo) {
    auto doc = tenChunks();
    const State before = stateOf(*doc);
    // The result lists the removed numbers in order of removal; without orphan removal that is
    // just the one asked for.
    EXPECT_EQ(doc->deleteChunk(5, false), std::vector<std::uint32_t>{5});
    const State after = stateOf(*doc);
    EXPECT_EQ(after.numObjects, 9u);
    EXPECT_EQ(after.root, 7u);
    EXPECT_EQ(*after.chunks[7].second.find("components"), AVBValue::refs({4, 0, 5, 9}));
    ASSERT_EQ(doc->undoStack().undoStack().size(), 1u);
    EXPECT_EQ(doc->undoStack().undoStack()[0].name, "delete #5");
    // Only the objects that referred to the removed one are kept for undo.
    const auto& snapshot = doc->undoStack().undoStack()[0].removedChunks.at(0);
    EXPECT_EQ(snapshot.index, 5u);
    // These are 7 and 9, which referred to 5. Object 8 changed as well, from {7, 9} to {6, 8}, but
    // shifting up recovers that; a reference turned into 0 cannot be told from one that was null
    // before, so only those need a copy.
    EXPECT_EQ(snapshot.peersBefore.size(), 2u);

    EXPECT_TRUE(doc->undo());
    EXPECT_EQ(stateOf(*doc), before);
    EXPECT_TRUE(doc->redo());
    EXPECT_EQ(stateOf(*doc), after);
    EXPECT_TRUE(doc->undo());
    EXPECT_FALSE(doc->undo());
    EXPECT_EQ(stateOf(*doc), before);
}

TEST(KelmarDeletionTest, UndoAfterSaveBringsBackTheStoredBytes) {
    // An undecodable object can only come back from its stored bytes, which
    // the buffer read no longer holds once a save has replaced the file.
    AVBHeader header;
    header.numObjects = 3;
    header.rootIndex = 1;
    std::vector<AVBChunk> chunks = {decoded(1, "SEQU", mapOf({{"components", AVBValue::refs({2})}})),
                                    decoded(2, "SEQU", mapOf({{"name", AVBValue::string("kept")}})),
                                    decoded(3, "SEQU", mapOf({{"name", AVBValue::string("orphan")}}))};
    // Saving encodes only dirty objects from their properties, so the ones built by hand are
    // marked to get real bytes.
    for (auto& chunk : chunks) chunk.isDirty = true;
    const AVBBytes original = KelmarTestAccess::make(header, std::move(chunks))->serialize();
    testing::TempDir dir;
    auto doc = Kelmar::parse(original);
    // Object 3 is an orphan, as 1 refers only to 2, so its removal nulls no reference.
    EXPECT_EQ(doc->deleteChunk(3, false), std::vector<std::uint32_t>{3});
    // This save writes the file without object 3. The second save, after a further edit, puts the
    // document another step away from the bytes it was parsed from.
    doc->save(dir / "bin.avb");
    doc->setProperty(2, "name", AVBValue::string("edited"));
    doc->save(dir / "bin.avb");
    // The first undo reverts the rename of object 2, the second brings object 3 back.
    ASSERT_TRUE(doc->undo());
    ASSERT_TRUE(doc->undo());
    doc->save(dir / "bin.avb");
    const auto saved = Kelmar::load(dir / "bin.avb");
    ASSERT_EQ(saved->chunks().size(), 3u);
    for (std::uint32_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        // Raw payloads are compared between the live document and the reloaded file, and decoded
        // properties against the original bytes, so a loss on either side shows.
        EXPECT_EQ(test::toHex(doc->payload(doc->chunks()[k - 1]).bytes()),
                  test::toHex(saved->payload(saved->chunks()[k - 1]).bytes()));
        EXPECT_EQ(saved->chunk(k).properties, Kelmar::parse(original)->chunk(k).properties);
    }
}

TEST(KelmarDeletionTest, RefusalsChangeNothing) {
    auto doc = tenChunks();
    doc->setProperty(1, "x", AVBValue::int_(1));
    // This leaves a step waiting for redo, so a refused deletion that touched the history would be
    // noticed.
    doc->undo();
    const State before = stateOf(*doc);
    struct Case {
        const char* name;
        std::uint32_t index;
        AVBError error;
    };
    const Case cases[] = {
        {"root", 8, AVBError::invalidPropertyValue("Cannot delete root chunk #8")},
        {"zero", 0, AVBError::missingChunk(0)},
        {"past the end", 11, AVBError::missingChunk(11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Asking for orphans too makes no difference: the refusal comes before anything is removed
        // or a transaction is left open.
        EXPECT_EQ(thrownError([&] { doc->deleteChunk(c.index, true); }), c.error);
        EXPECT_EQ(stateOf(*doc), before);
        EXPECT_FALSE(doc->undoStack().canUndo());
        EXPECT_TRUE(doc->undoStack().canRedo());
        EXPECT_FALSE(doc->undoStack().hasActive());
    }

    // Inside a caller's transaction the failure leaves the transaction as is.
    doc->beginTransaction("caller");
    doc->setProperty(2, "x", AVBValue::int_(1));
    EXPECT_EQ(thrownError([&] { doc->deleteChunk(8, false); }).errorCase(), AVBError::Case::invalidPropertyValue);
    ASSERT_TRUE(doc->undoStack().hasActive());
    // The caller's own patch is still there. The failed deletion must neither close nor roll back
    // a transaction it did not open.
    EXPECT_EQ(doc->undoStack().active()->patches.size(), 1u);
    doc->rollbackTransaction();
}

// References inside an unreadable object cannot be rewritten after renumbering, so a single one
// blocks removal, even of an object it has nothing to do with.
TEST(KelmarDeletionTest, UnreadableObjectsBlockRemoval) {
    for (int unreadable : {1, 2}) {
        SCOPED_TRACE(unreadable);
        std::vector<AVBChunk> chunks = {decoded(1, "SEQU", mapOf({{"components", AVBValue::refs({2})}})),
                                        decoded(2, "SEQU", {}), decoded(3, "SEQU", {}),
                                        decoded(4, "ZQZQ", mapOf({{"_note", AVBValue::string("opaque")}}))};
        // Object 3 joins the ZQZQ object 4, which makes two unreadable objects and calls for the
        // plural message.
        if (unreadable == 2) chunks[2].decodeFailed = true;
        auto doc = documentOf(std::move(chunks));
        const State before = stateOf(*doc);
        const std::string expected =
            unreadable == 1
                ? "Cannot remove objects while 1 object of this bin cannot be read: references inside it would break"
                : "Cannot remove objects while 2 objects of this bin cannot be read: references inside them would "
                  "break";
        EXPECT_EQ(thrownError([&] { doc->deleteChunk(2, true); }).text(), expected);
        EXPECT_EQ(thrownError([&] { doc->purgeOrphans(); }).text(), expected);
        EXPECT_EQ(stateOf(*doc), before);
        EXPECT_FALSE(doc->undoStack().canUndo());
        EXPECT_FALSE(doc->undoStack().hasActive());
    }
}

// With three objects, neither 0 nor 4 names a root. Without one, everything would look
// unreachable, and a purge would empty the document.
TEST(KelmarDeletionTest, OrphanFunctionsNeedARealRoot) {
    for (std::uint32_t root : {0u, 4u}) {
        SCOPED_TRACE(root);
        auto doc = documentOf({decoded(1, "SEQU", {}), decoded(2, "SEQU", {}), decoded(3, "SEQU", {})}, root);
        EXPECT_EQ(thrownError([&] { doc->orphanIndices(); }), AVBError::missingChunk(root));
        EXPECT_EQ(thrownError([&] { doc->purgeOrphans(); }), AVBError::missingChunk(root));
        EXPECT_EQ(thrownError([&] { doc->reachableChunks(); }), AVBError::missingChunk(root));
        // The plain part of the deletion must not go through either: the count below is still 3.
        EXPECT_EQ(thrownError([&] { doc->deleteChunk(2, true); }), AVBError::missingChunk(root));
        // This query answers false where the others throw.
        EXPECT_FALSE(doc->isOrphan(2));
        EXPECT_EQ(doc->header().numObjects, 3u);
        EXPECT_FALSE(doc->undoStack().canUndo());
    }
    // A document with no objects needs no root, so root 0 is accepted and there is nothing to
    // purge.
    auto empty = documentOf({}, 0);
    EXPECT_TRUE(empty->orphanIndices().empty());
    EXPECT_TRUE(empty->purgeOrphans().empty());
}

TEST(KelmarDeletionTest, ReachabilityAndOrphans) {
    // 1 → 2 → 3 → 2 (a cycle); 4 → 5; 6 alone.
    auto doc = documentOf(
        {decoded(1, "SEQU", mapOf({{"components", AVBValue::refs({2, 0, 9})}})),
         decoded(2, "SEQU", mapOf({{"c", AVBValue::ref(3)}})), decoded(3, "SEQU", mapOf({{"c", AVBValue::ref(2)}})),
         decoded(4, "SEQU", mapOf({{"c", AVBValue::ref(5)}})), decoded(5, "SEQU", {}), decoded(6, "SEQU", {})});
    // The null reference and the 9 past the end in object 1 are skipped, and the cycle between 2
    // and 3 does not keep the walk from ending.
    EXPECT_EQ(doc->reachableChunks(), (std::unordered_set<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(doc->reachableChunks(4), (std::unordered_set<std::uint32_t>{4, 5}));
    // Starting from a number past the end gives an empty set, not an error.
    EXPECT_TRUE(doc->reachableChunks(7).empty());
    EXPECT_EQ(doc->orphanIndices(), (std::vector<std::uint32_t>{4, 5, 6}));
    EXPECT_TRUE(doc->isOrphan(5));
    EXPECT_FALSE(doc->isOrphan(1));
    // Number 0 names no object, so it is not an orphan.
    EXPECT_FALSE(doc->isOrphan(0));
    EXPECT_FALSE(doc->isOrphan(3));

    const State before = stateOf(*doc);
    // Removing the highest first leaves the lower orphans' numbers unchanged, so the returned
    // numbers are also those held before the purge.
    EXPECT_EQ(doc->purgeOrphans(), (std::vector<std::uint32_t>{6, 5, 4}));
    EXPECT_EQ(doc->header().numObjects, 3u);
    EXPECT_EQ(doc->undoStack().undoStack().back().name, "purge orphans");
    EXPECT_TRUE(doc->purgeOrphans().empty());
    // A purge that finds nothing must not add an empty step to the history.
    EXPECT_EQ(doc->undoStack().undoStack().size(), 1u);
    doc->undo();
    EXPECT_EQ(stateOf(*doc), before);
}

TEST(KelmarDeletionTest, DeleteWithOrphansAndBinRows) {
    auto row = [](AVBValue mob) { return mapOf({{"mob", std::move(mob)}, {"x", AVBValue::int_(1)}}); };
    // The rows cover a reference to the object to delete, a null one, one to an object that stays,
    // a row without "mob", and a "mob" that is the plain integer 2.
    const auto items = AVBValue::list({row(AVBValue::ref(2)), row(AVBValue::ref(0)), row(AVBValue::ref(5)),
                                       mapOf({{"x", AVBValue::int_(2)}}), row(AVBValue::int_(2))});
    // The bin (1) shows 2 and 5; 2 alone refers to 3 and 4; 4 refers to 6.
    auto doc = documentOf({decoded(1, "ABIN", mapOf({{"items", items}})),
                           decoded(2, "SEQU", mapOf({{"components", AVBValue::refs({3, 4})}})), decoded(3, "SCLP", {}),
                           decoded(4, "SEQU", mapOf({{"components", AVBValue::refs({6})}})), decoded(5, "SEQU", {}),
                           decoded(6, "SCLP", {}),
                           decoded(7, "ABIN", mapOf({{"items", AVBValue::list({row(AVBValue::ref(5))})}}))});
    // The added row makes object 7 reachable from the root. Without it, 7 would be an orphan and
    // go with the others. It also leaves an earlier step in the history, which the undo below must
    // not touch.
    doc->setProperty(
        1, "items",
        AVBValue::list({row(AVBValue::ref(2)), row(AVBValue::ref(0)), row(AVBValue::ref(5)),
                        mapOf({{"x", AVBValue::int_(2)}}), row(AVBValue::int_(2)), row(AVBValue::ref(7))}));
    const State before = stateOf(*doc);

    // Removing 2 orphans old 3, 4 and 6, now numbered 2, 3 and 5: removed
    // highest first.
    EXPECT_EQ(doc->deleteChunk(2, true), (std::vector<std::uint32_t>{2, 5, 3, 2}));
    const auto& step = doc->undoStack().undoStack().back();
    EXPECT_EQ(step.name, "delete #2 + orphans");
    // The one patch is the rewritten item list of the root bin; the four removals are kept as
    // snapshots beside it.
    EXPECT_EQ(step.patches.size(), 1u);
    EXPECT_EQ(step.removedChunks.size(), 4u);
    ASSERT_EQ(doc->header().numObjects, 3u);
    // The row showing 2 is dropped, and so is the row that was null from the start. The integer 2
    // is no reference, so its row stays. The rows for old 5 and 7 now point at 2 and 3.
    const AVBValue expectedItems = AVBValue::list(
        {row(AVBValue::ref(2)), mapOf({{"x", AVBValue::int_(2)}}), row(AVBValue::int_(2)), row(AVBValue::ref(3))});
    EXPECT_EQ(*doc->chunks()[0].properties.find("items"), expectedItems);
    EXPECT_EQ(doc->chunks()[1].classId, "SEQU");  // old 5
    EXPECT_EQ(doc->chunks()[2].classId, "ABIN");  // old 7, shown by the root bin
    const State after = stateOf(*doc);

    doc->undo();
    EXPECT_EQ(stateOf(*doc), before);
    doc->redo();
    EXPECT_EQ(stateOf(*doc), after);
}

TEST(KelmarDeletionTest, ChainLeavesAnOrphanWithoutScrubbing) {
    auto make = [] {
        return documentOf({decoded(1, "SEQU", mapOf({{"c", AVBValue::ref(2)}})),
                           decoded(2, "SEQU", mapOf({{"c", AVBValue::ref(3)}})), decoded(3, "SEQU", {})});
    };
    auto plain = make();
    EXPECT_EQ(plain->deleteChunk(2, false), std::vector<std::uint32_t>{2});
    // Object 3 lost its only referrer and is now number 2, still in the document because no purge
    // was asked for.
    EXPECT_EQ(plain->orphanIndices(), std::vector<std::uint32_t>{2});
    auto scrubbed = make();
    // Both entries are 2: the second is old object 3, which took that number once the first was
    // gone.
    EXPECT_EQ(scrubbed->deleteChunk(2, true), (std::vector<std::uint32_t>{2, 2}));
    EXPECT_EQ(scrubbed->header().numObjects, 1u);
}

// A bin of `n` objects with chains, shared children and cycles: object i
// refers to a few others chosen by a fixed rule; the root is 1.
std::vector<AVBChunk> graphChunks(std::uint32_t n) {
    std::vector<AVBChunk> chunks;
    // A fixed seed and a generator written out here give the same graph on each call, so two
    // documents can be built from separate calls and compared.
    std::uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The upper 31 bits are used because the low bits of such a generator repeat after short
        // periods, and the remainders taken below depend on them.
        return static_cast<std::uint32_t>(state >> 33);
    };
    for (std::uint32_t i = 1; i <= n; ++i) {
        std::vector<std::uint32_t> refs;
        const std::uint32_t count = next() % 3;
        // Targets run from 1 to n, so no reference starts out null, but duplicates and references
        // to the object itself can occur.
        for (std::uint32_t j = 0; j < count; ++j) refs.push_back(1 + next() % n);
        // An object that refers only to itself must still count as an orphan, so some are made on
        // purpose.
        if (i % 7 == 0) refs.push_back(i);  // self reference
        auto map = mapOf(
            {{"name", AVBValue::string("obj" + std::to_string(i))}, {"components", AVBValue::refs(std::move(refs))}});
        AVBChunk chunk = decoded(i, "SEQU", map);
        chunk.isDirty = true;
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// The names an object refers to, by name: what must survive renumbering.
std::map<std::string, std::vector<std::string>> namedGraph(Kelmar& doc) {
    // Names stay with an object while its number changes, so two graphs can be compared across
    // deletions. This works only for objects that have both "name" and "components", as those from
    // graphChunks do; the lookups are dereferenced unchecked.
    std::map<std::string, std::vector<std::string>> graph;
    for (std::uint32_t i = 1; i <= doc.header().numObjects; ++i) {
        const auto& chunk = doc.chunk(i);
        std::vector<std::string> targets;
        for (auto r : *chunk.properties.find("components")->asRefs())
            targets.push_back(r == 0 ? "-" : std::string(*doc.chunk(r).properties.find("name")->stringValue()));
        graph.emplace(std::string(*chunk.properties.find("name")->stringValue()), targets);
    }
    return graph;
}

TEST(KelmarDeletionTest, ReferencesSurviveDeleteSaveAndReopen) {
    for (bool withOrphans : {false, true}) {
        SCOPED_TRACE(withOrphans);
        AVBHeader header;
        header.numObjects = 60;
        header.rootIndex = 1;
        auto doc = Kelmar::parse(KelmarTestAccess::make(header, graphChunks(60))->serialize());
        const auto original = namedGraph(*doc);
        const State before = stateOf(*doc);
        // Delete a few objects; every reference to a deleted one becomes 0.
        std::vector<std::string> deleted;
        // These are numbers at the time of each deletion, not original ones. Without orphan
        // removal, 45 is the object first numbered 47, since 30 and 12 are already gone.
        for (std::uint32_t k : {30u, 12u, 45u}) {
            // Orphan removal can shrink the document below the next number.
            if (k > doc->header().numObjects) continue;
            deleted.emplace_back(*doc->chunk(k).properties.find("name")->stringValue());
            doc->deleteChunk(k, withOrphans);
        }
        auto reopened = Kelmar::parse(doc->serialize());
        const auto graph = namedGraph(*reopened);
        for (const auto& [name, targets] : graph) {
            const auto& was = original.at(name);
            // A lost reference is nulled in place, so the lists must keep their lengths and can be
            // compared entry by entry.
            ASSERT_EQ(targets.size(), was.size()) << name;
            for (std::size_t i = 0; i < targets.size(); ++i) {
                if (targets[i] == "-") {
                    // A target may read "-" only if its object is no longer in the document;
                    // losing a reference to a surviving object fails here.
                    EXPECT_TRUE(was[i] == "-" || !graph.contains(was[i])) << name << " lost " << was[i];
                } else {
                    EXPECT_EQ(targets[i], was[i]) << name;
                }
            }
        }
        // Plain deletion may well leave orphans behind, so this holds only for the other mode.
        if (withOrphans) {
            EXPECT_TRUE(reopened->orphanIndices().empty());
        }
        // Undoes the whole history; the deletions are the only steps in it.
        while (doc->undo()) {
        }
        EXPECT_EQ(stateOf(*doc), before);
        EXPECT_EQ(namedGraph(*Kelmar::parse(doc->serialize())), original);
    }
}

TEST(KelmarDeletionTest, PurgeMatchesRemovingOrphansOneByOne) {
    // The one-pass purge against the plain loop: recompute, remove the highest.
    auto fast = documentOf(graphChunks(200));
    auto slow = documentOf(graphChunks(200));
    // Both sides work inside an open transaction, so the snapshots they record can be compared
    // below before either is committed.
    fast->beginTransaction("t");
    slow->beginTransaction("t");
    const auto removed = KelmarTestAccess::purgeOrphanLoop(*fast);
    std::vector<std::uint32_t> slowRemoved;
    // The indices come in ascending order, so the last is the highest. They are computed again
    // after each removal.
    for (auto orphans = slow->orphanIndices(); !orphans.empty(); orphans = slow->orphanIndices()) {
        KelmarTestAccess::removeChunk(*slow, orphans.back());
        slowRemoved.push_back(orphans.back());
    }
    // Guards against a comparison that passes because hardly anything was removed.
    ASSERT_GT(removed.size(), 10u);
    EXPECT_EQ(removed, slowRemoved);
    EXPECT_EQ(stateOf(*fast), stateOf(*slow));
    EXPECT_EQ(fast->chunks(), slow->chunks());
    // Equal documents are not enough: undo relies on these snapshots, so the fast path must record
    // the same ones in the same order.
    EXPECT_EQ(fast->undoStack().active()->removedChunks, slow->undoStack().active()->removedChunks);
    fast->rollbackTransaction();
    EXPECT_EQ(stateOf(*fast), stateOf(*documentOf(graphChunks(200))));
}

TEST(KelmarDeletionTest, DeleteWithOrphansMatchesRemovalThenPurge) {
    // Every removal path against its steps: delete with orphans (in one pass,
    // or in two when the header counts fewer objects than the chunks held)
    // and the plain purge (index 0), each against removal then purge and
    // against removing the orphans one by one, the highest first. On bins
    // read from bytes (so no chunk starts dirty and the flags tell), with the
    // root below, above and at the far end from the deleted object.
    struct Case {
        std::uint32_t root;
        std::uint32_t index;
        bool countsOneFewer;
    };
    for (const Case c : {Case{1, 3, false}, Case{120, 7, false}, Case{60, 150, false}, Case{200, 1, false},
                         Case{1, 3, true}, Case{120, 150, true}, Case{1, 0, false}, Case{120, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.root) + " " + std::to_string(c.index) + (c.countsOneFewer ? " fewer" : ""));
        const AVBBytes bytes = documentOf(graphChunks(200), c.root)->serialize();
        const auto read = [&] {
            auto doc = Kelmar::parse(bytes);
            // The header now says 199 while 200 chunks are held.
            if (c.countsOneFewer) --KelmarTestAccess::header(*doc).numObjects;
            return doc;
        };
        auto fast = read();
        // Index 0 selects the plain purge in this table; it is never passed to deleteChunk.
        const auto removed = c.index != 0 ? fast->deleteChunk(c.index, true) : fast->purgeOrphans();
        auto twoSteps = read();
        auto oneByOne = read();
        std::vector<std::uint32_t> twoStepsRemoved, oneByOneRemoved;
        for (auto* slow : {twoSteps.get(), oneByOne.get()}) {
            slow->beginTransaction("t");
            if (c.index == 0) continue;
            // Bin rows go first, while the index still names the object. Once it is removed,
            // references to it are 0 and its number belongs to the next object.
            KelmarTestAccess::removeBinItems(*slow, c.index);
            KelmarTestAccess::removeChunk(*slow, c.index);
        }
        // The requested object leads the list, as deleteChunk reports it before the orphans.
        if (c.index != 0) twoStepsRemoved = oneByOneRemoved = {c.index};
        const auto orphans = KelmarTestAccess::purgeOrphanLoop(*twoSteps);
        twoStepsRemoved.insert(twoStepsRemoved.end(), orphans.begin(), orphans.end());
        for (auto left = oneByOne->orphanIndices(); !left.empty(); left = oneByOne->orphanIndices()) {
            KelmarTestAccess::removeChunk(*oneByOne, left.back());
            oneByOneRemoved.push_back(left.back());
        }
        ASSERT_GT(removed.size(), 5u);
        EXPECT_EQ(removed, twoStepsRemoved);
        EXPECT_EQ(removed, oneByOneRemoved);
        for (const auto* slow : {twoSteps.get(), oneByOne.get()}) {
            EXPECT_EQ(fast->header(), slow->header());
            EXPECT_EQ(fast->chunks(), slow->chunks());
            // The fast path has committed its step, while the slow ones are still open, so one is
            // read from the history and the other from the active transaction.
            EXPECT_EQ(fast->undoStack().undoStack().back().removedChunks, slow->undoStack().active()->removedChunks);
        }
        const auto deleted = fast->chunks();
        ASSERT_TRUE(fast->undo());
        // The reference document gets the same lowered count through read(), or the object counts
        // would differ.
        EXPECT_EQ(stateOf(*fast), stateOf(*read()));
        ASSERT_TRUE(fast->redo());
        EXPECT_EQ(fast->chunks(), deleted);
    }
}

TEST(KelmarDeletionTest, UndoInOnePassMatchesPuttingBackOneByOne) {
    // Read from bytes, so no chunk starts dirty and the flags tell.
    const AVBBytes bytes = documentOf(graphChunks(200))->serialize();
    auto batch = Kelmar::parse(bytes);
    auto single = Kelmar::parse(bytes);
    const auto removed = batch->deleteChunk(3, true);
    single->deleteChunk(3, true);
    ASSERT_GT(removed.size(), 10u);
    const auto& step = single->undoStack().undoStack().back();
    ASSERT_EQ(step.removedChunks.size(), removed.size());
    const auto deleted = batch->chunks();

    ASSERT_TRUE(batch->undo());
    // A snapshot's index is the number its object had when it was removed, after the earlier
    // removals. Only putting them back last to first makes those numbers right again.
    for (auto snapshot = step.removedChunks.rbegin(); snapshot != step.removedChunks.rend(); ++snapshot)
        KelmarTestAccess::restoreChunk(*single, *snapshot);
    // Comparing whole chunks also checks the dirty flags, which stateOf leaves out.
    EXPECT_EQ(batch->chunks(), single->chunks());
    EXPECT_EQ(stateOf(*batch), stateOf(*Kelmar::parse(bytes)));

    ASSERT_TRUE(batch->redo());
    EXPECT_EQ(batch->chunks(), deleted);
}

// Seeds for the bin fuzzer that reach deletion, orphan purge, undo and redo:
// a bin whose items show some objects of a graph with chains and cycles.
TOVRIN_FUZZ_SEEDS(avb_bin, edit_graph) {
    std::vector<testing::FuzzSeed> seeds;
    for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
        auto chunks = graphChunks(24);
        // The list is built afresh for each byte order, since it is moved into the bin below.
        std::vector<AVBPropertyMap> items;
        // The 0 gives a row with a null reference, next to three rows that show real objects.
        for (std::uint32_t mob : {2u, 5u, 0u, 9u}) items.push_back(mapOf({{"mob", AVBValue::ref(mob)}}));
        // Object 1 is the root, so turning it into a bin replaces its own references: only objects
        // reached from the rows survive a purge.
        chunks[0].classId = "ABIN";
        chunks[0].properties = mapOf({{"items", AVBValue::list(std::move(items))}});
        AVBHeader header;
        header.byteOrder = order;
        header.numObjects = 24;
        header.rootIndex = 1;
        const auto bytes = KelmarTestAccess::make(header, std::move(chunks))->serialize();
        seeds.push_back({std::string("edit_graph_") + (order == AVBByteOrder::little ? "le" : "be"), bytes});
    }
    return seeds;
}

TEST(KelmarDeletionTest, NewBinFromTheDocument) {
    auto bin = Kelmar::newBin(AVBByteOrder::big);
    EXPECT_EQ(bin->header().byteOrder, AVBByteOrder::big);
    // A new bin must have a root that names a real object, or the orphan query below would throw.
    EXPECT_EQ(bin->chunk(bin->rootIndex()).classId, "ABIN");
    EXPECT_TRUE(bin->orphanIndices().empty());
    EXPECT_EQ(Kelmar::defaultBinColumns().size(), 17u);
}

}  // namespace
}  // namespace tovrin::avb
