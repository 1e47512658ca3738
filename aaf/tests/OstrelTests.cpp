/*
 * Checks Ostrel documents from opening to saving: telling formats apart by content, editing with
 * undo and transactions, dropping caches, and above all what a save may do to the file a document
 * came from. Inputs are built in memory, then handed to initWithData or written to a temporary
 * directory and opened with openURL, which ties the document to that file. Edits go in through
 * setProperty or setPropertyData. The results are read back from the document, from a second
 * document opened on the saved file, or from the raw bytes on disk. Expected refusals pass through
 * errorCaseOf or saveFailureText, which turn an AAFError into a comparable value.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFCompoundFile.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFKLVBackend.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/tests/AAFTestPrinters.hpp"
#include "aaf/tests/CompoundFileDamage.hpp"
#include "aaf/tests/MXFBuilder.hpp"
#include "aaf/tests/OstrelTestAccess.hpp"
#include "platform/FileIO.hpp"
#include "platform/PlatformError.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::aaf {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// GoogleTest builds a new fixture for each test, so each one starts with its own directory. Tests
// rely on this when they count directory entries to show that a failed save left nothing behind.
class OstrelTest : public ::testing::Test {
protected:
    // A second write under the same name truncates the existing file and fills it again, so loops
    // can reuse one name for several cases.
    fs::path write(const std::string& name, const Bytes& bytes) {
        fs::path path = dir_ / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // returned path can be opened at once.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Must stay above dir_, because members are initialised in the order of declaration and dir_
    // takes its value from this one.
    const tovrin::testing::TempDir temp_;
    const fs::path dir_ = temp_.path();
};

// Returns the case of the AAFError the action throws. If nothing is thrown, the test is marked as
// failed and the value returned is a mere filler. An exception of an unrelated type is not caught
// here and fails the test by itself.
AAFError::Case errorCaseOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AAFError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no AAFError";
    return AAFError::Case::cancelled;
}

// Builds just the start of a compound file: 8 bytes of signature, 16 bytes of class ID, then zeros
// up to the size. The default of 24 is exactly those two parts; a smaller size cuts into the class
// ID.
Bytes withClassID(const AAFAuid& classID, std::size_t size = 24) {
    Bytes bytes(Ostrel::compoundFileSignature.begin(), Ostrel::compoundFileSignature.end());
    bytes.insert(bytes.end(), classID.bytes.begin(), classID.bytes.end());
    bytes.resize(size, 0);
    return bytes;
}

// The value is guessed from the same bytes that are stored, so data and value agree when whole
// properties are compared.
AAFProperty data(std::uint16_t pid, const Bytes& bytes) {
    return AAFProperty(pid, AAFStoredForm::data, AAFBytes(bytes),
                       AAFProperties::guessValue(bytes, AAFStoredForm::data));
}

// An AAF file whose root holds two mobs with MobIDs, written by the toolkit's
// own compound-file writer.
Bytes aafWithMobs() {
    // Gives a mob a 32-byte MobID under 0x4401, where findObjectByMobID looks for it, and the text
    // "M" under 0x4402 as little-endian UTF-16 with a two-byte terminator.
    auto storage = [](const std::string& name, const AAFAuid& classID, const Bytes& mobID) {
        AAFCFBNode node;
        node.name = name;
        node.classID = classID;
        AAFPropertyMap properties;
        properties.set(data(0x4401, mobID));
        properties.set(data(0x4402, {'M', 0, 0, 0}));
        node.streams["properties"] = AAFProperties::encode(properties);
        return node;
    };
    // The storage names become paths, so the tests find these objects at "/A" and "/B". The MobIDs
    // are one repeated byte each, which makes them easy to rebuild in a lookup.
    std::vector<AAFCFBNode> roots{storage("A", AAFClassIDs::masterMob, Bytes(32, 0xA1)),
                                  storage("B", AAFClassIDs::compositionMob, Bytes(32, 0xB2))};
    // The root gets a "properties" stream of its own, even though it holds no property. With those
    // of A and B, the file has three such streams, the number the damage test counts.
    return AAFCompoundFile::encodeNodes(Ostrel::aafSS, roots, 512,
                                        {{"properties", AAFProperties::encode(AAFPropertyMap{})}});
}

// Each row is checked twice, as bytes and as a file, since the two routes must give the same
// verdict. The table pins the shortest input that is recognised: 24 bytes for AAF and 20 for MXF,
// with one byte less refused in both.
TEST_F(OstrelTest, TellsFormatsApartByContent) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool aaf, openable;
    };
    Bytes mxf = testing::smallMXF().bytes;
    Bytes mxf20(mxf.begin(), mxf.begin() + 20);
    Bytes mxf19(mxf.begin(), mxf.begin() + 19);
    Bytes text{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', ' ',
               'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
    const Case cases[] = {
        {"AAF-SS", withClassID(Ostrel::aafSS), true, true},
        {"AAF-SS-4K", withClassID(Ostrel::aafSS4K), true, true},
        {"MXF-SS", withClassID(Ostrel::mxfSS), true, true},
        {"AAF-SS cut to 23 bytes", withClassID(Ostrel::aafSS, 23), false, false},
        {"compound file of another class", withClassID(AAFAuid::zero()), false, false},
        {"MXF, 20 bytes", mxf20, false, true},
        {"MXF, 19 bytes", mxf19, false, false},
        {"text", text, false, false},
        {"empty", {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ostrel::isAAFData(c.bytes), c.aaf);
        EXPECT_EQ(Ostrel::canOpenData(c.bytes), c.openable);
        // The name ends in .aaf for each row, text and MXF included, so a verdict based on the
        // extension would fail here.
        fs::path file = write("renamed.aaf", c.bytes);
        EXPECT_EQ(Ostrel::isAAFFile(file), c.aaf);
        EXPECT_EQ(Ostrel::canOpenFile(file), c.openable);
        // Rows marked openable are not opened, because they hold just the first bytes of a file.
        // The check reads the start and says nothing about the rest.
        if (!c.openable) {
            EXPECT_EQ(errorCaseOf([&] { Ostrel::initWithData(c.bytes); }), AAFError::Case::unsupportedFormat);
            EXPECT_EQ(errorCaseOf([&] { Ostrel::openURL(file); }), AAFError::Case::unsupportedFormat);
        }
    }
    // The two questions answer false for a missing file or a directory, while openURL on a missing
    // file throws a platform error rather than unsupportedFormat.
    EXPECT_FALSE(Ostrel::isAAFFile(dir_ / "missing"));
    EXPECT_FALSE(Ostrel::canOpenFile(dir_));
    EXPECT_THROW(Ostrel::openURL(dir_ / "missing"), platform::PlatformError);

    // Both names mislead on purpose: AAF content under .bin and MXF content under .aaf. The format
    // must still follow the content.
    auto aaf = Ostrel::openURL(write("real.bin", aafWithMobs()));
    EXPECT_EQ(aaf->format(), AAFStoredFormat::structuredStorage);
    auto opened = Ostrel::openURL(write("real.aaf", mxf));
    EXPECT_EQ(opened->format(), AAFStoredFormat::klvMXF);
    EXPECT_EQ(opened->listChildPaths("/").size(), 3u);
}

TEST_F(OstrelTest, MakesAnEmptyDocument) {
    auto document = Ostrel::makeEmpty();
    EXPECT_EQ(document->format(), AAFStoredFormat::structuredStorage);
    ASSERT_EQ(document->objects().size(), 1u);
    const AAFObject* root = document->findObject("/");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->classID, Ostrel::aafSS);
    EXPECT_TRUE(root->properties.empty());
    EXPECT_TRUE(document->listChildPaths("/").empty());
    // Listing the children of a path that does not exist gives an empty list, not an error.
    EXPECT_TRUE(document->listChildPaths("/nothing").empty());
    EXPECT_FALSE(document->dirty());
    EXPECT_EQ(document->valueByteOrder(), AAFByteOrder::little);
    // Text for this format is little-endian UTF-16 with a terminator, so one letter takes four
    // bytes.
    EXPECT_EQ(document->encodeText("A"), (Bytes{0x41, 0x00, 0x00, 0x00}));
}

TEST_F(OstrelTest, EditsAreOneUndoableStepEach) {
    auto document = Ostrel::initWithData(aafWithMobs());
    // An edit refused for a missing object must leave no trace: the document stays clean and no
    // step is recorded.
    EXPECT_EQ(errorCaseOf([&] { document->setProperty("/Z", 1, std::nullopt); }), AAFError::Case::objectNotFound);
    EXPECT_FALSE(document->dirty());
    EXPECT_TRUE(document->undoStack().undoStack().empty());

    // Removing an absent property still counts as an edit.
    document->setProperty("/A", 0x7777, std::nullopt);
    EXPECT_TRUE(document->dirty());
    ASSERT_EQ(document->undoStack().undoStack().size(), 1u);
    EXPECT_EQ(document->undoStack().undoStack().back().name, "setProperty");

    // Together with the removal above this makes 102 steps, and the history keeps 100, so the two
    // oldest fall away. The last value written is 100, which one undo turns back to 99.
    for (int i = 0; i < 101; ++i) document->setProperty("/A", 0x4402, data(0x4402, {static_cast<std::uint8_t>(i)}));
    EXPECT_EQ(document->undoStack().undoStack().size(), 100u);
    EXPECT_TRUE(document->undoStack().redoStack().empty());
    EXPECT_EQ(document->findObject("/A")->properties.at(0x4402).data, AAFBytes({100}));

    document->undo();
    EXPECT_EQ(document->findObject("/A")->properties.at(0x4402).data, AAFBytes({99}));
    document->redo();
    EXPECT_EQ(document->findObject("/A")->properties.at(0x4402).data, AAFBytes({100}));

    // A property stored under another pid is stored under the pid asked for.
    document->setProperty("/B", 0x0101, data(0x9999, {1, 2}));
    EXPECT_EQ(document->findObject("/B")->properties.at(0x0101).pid, 0x0101);
    EXPECT_FALSE(document->findObject("/B")->properties.contains(0x9999));
}

// Undo with an empty history returns before it touches anything. The index built first shows this,
// because an undo that does apply a step drops it.
TEST_F(OstrelTest, UndoAndRedoWithoutHistoryChangeNothing) {
    auto document = Ostrel::initWithData(aafWithMobs());
    document->buildMobIDIndex();
    document->undo();
    document->redo();
    EXPECT_FALSE(document->dirty());
    EXPECT_TRUE(document->mobIDIndex().has_value());
}

TEST_F(OstrelTest, SetPropertyDataKeepsTheFormAndDerivesTheValueInTheFileByteOrder) {
    auto aaf = Ostrel::initWithData(aafWithMobs());
    // A missing object is reported as propertyNotFound here, the same as a missing property,
    // whereas setProperty reports objectNotFound.
    EXPECT_EQ(errorCaseOf([&] { aaf->setPropertyData("/Z", 0x4401, AAFBytes({1})); }),
              AAFError::Case::propertyNotFound);
    EXPECT_EQ(errorCaseOf([&] { aaf->setPropertyData("/A", 0x1234, AAFBytes({1})); }),
              AAFError::Case::propertyNotFound);
    // The bytes 05 00 00 00 are read in little-endian order, which gives 5.
    aaf->setPropertyData("/A", 0x4402, AAFBytes({0x05, 0, 0, 0}));
    EXPECT_EQ(aaf->findObject("/A")->properties.at(0x4402).value, AAFValue::uint32(5));

    auto mxf = Ostrel::initWithData(testing::smallMXF().bytes);
    EXPECT_EQ(mxf->valueByteOrder(), AAFByteOrder::big);
    // The same number in a big-endian file is 00 00 00 05. Read in the wrong order it would come
    // out as 83886080, so this line tells the two orders apart.
    mxf->setPropertyData("/Set-0001", 0x3C06, AAFBytes({0, 0, 0, 5}));
    EXPECT_EQ(mxf->findObject("/Set-0001")->properties.at(0x3C06).value, AAFValue::uint32(5));
    mxf->setPropertyData("/Set-0001", 0x3C02, AAFBytes(mxf->encodeText("Tv\u00e9")));
    const AAFProperty& name = mxf->findObject("/Set-0001")->properties.at(0x3C02);
    // Three characters take six bytes, high byte first, and no terminator follows, unlike the text
    // of an AAF document. The accented letter U+00E9 becomes 00 E9.
    EXPECT_EQ(name.data, AAFBytes({0x00, 'T', 0x00, 'v', 0x00, 0xE9}));
    EXPECT_EQ(name.value, AAFValue::utf16String("Tv\u00e9"));
    EXPECT_EQ(name.form, AAFStoredForm::data);
}

TEST_F(OstrelTest, TransactionsGroupRollBackAndRefuseMisuse) {
    auto document = Ostrel::initWithData(aafWithMobs());
    // Commit and rollback both need an open transaction and throw without one. Transactions do not
    // nest either, as the second begin below shows.
    EXPECT_EQ(errorCaseOf([&] { document->commitTransaction(); }), AAFError::Case::noActiveTransaction);
    EXPECT_EQ(errorCaseOf([&] { document->rollbackTransaction(); }), AAFError::Case::noActiveTransaction);

    // A copy, not a reference: the edits below change the stored property, and a reference would
    // follow them and make the later comparison meaningless.
    const AAFProperty before = document->findObject("/A")->properties.at(0x4402);
    document->beginTransaction("rename");
    EXPECT_EQ(errorCaseOf([&] { document->beginTransaction("other"); }), AAFError::Case::transactionAlreadyActive);
    // Two edits of one property and one new property test the order of the rollback. It must
    // return to the value before the first edit, not to the 1 in between, and must remove 0x5555
    // altogether.
    document->setProperty("/A", 0x4402, data(0x4402, {1}));
    document->setProperty("/A", 0x4402, data(0x4402, {2}));
    document->setProperty("/A", 0x5555, data(0x5555, {3}));
    // Edits inside an open transaction are held back from the undo history until the commit.
    EXPECT_TRUE(document->undoStack().undoStack().empty());
    document->rollbackTransaction();
    EXPECT_EQ(document->findObject("/A")->properties.at(0x4402), before);
    EXPECT_FALSE(document->findObject("/A")->properties.contains(0x5555));
    EXPECT_TRUE(document->undoStack().undoStack().empty());
    EXPECT_FALSE(document->undoStack().active());
    // The document was clean when the transaction began, so the rollback makes it clean again.
    EXPECT_FALSE(document->dirty());

    document->beginTransaction("two edits");
    document->setProperty("/A", 0x4402, data(0x4402, {7}));
    document->setProperty("/B", 0x4402, data(0x4402, {8}));
    document->commitTransaction();
    ASSERT_EQ(document->undoStack().undoStack().size(), 1u);
    // Two edits on two objects become one step with two patches, and the single undo below reverts
    // both.
    EXPECT_EQ(document->undoStack().undoStack().back().patches.size(), 2u);
    document->undo();
    EXPECT_EQ(document->findObject("/A")->properties.at(0x4402), before);
    // Undo restores the old value but does not clear the dirty flag.
    EXPECT_TRUE(document->dirty());

    // An empty commit leaves the redo history in place.
    document->beginTransaction("nothing");
    document->commitTransaction();
    EXPECT_EQ(document->undoStack().redoStack().size(), 1u);

    // A rollback after earlier committed edits leaves the document dirty.
    document->redo();
    document->beginTransaction("again");
    document->setProperty("/A", 0x4402, data(0x4402, {9}));
    document->rollbackTransaction();
    EXPECT_TRUE(document->dirty());
}

TEST_F(OstrelTest, PatchesForMissingObjectsAreSkipped) {
    auto document = Ostrel::initWithData(aafWithMobs());
    document->setProperty("/A", 0x4402, data(0x4402, {1}));
    // The step recorded above still names "/A", so undo and redo now carry a patch with no object
    // to apply it to.
    OstrelTestAccess::objects(*document).erase("/A");
    document->undo();
    document->redo();
    // Neither call creates the object anew. The step itself still moves between the two stacks, so
    // it ends on the undo side where it began.
    EXPECT_EQ(document->findObject("/A"), nullptr);
    EXPECT_EQ(document->undoStack().undoStack().size(), 1u);
}

TEST_F(OstrelTest, CachesAreFilledOnDemandAndDroppedByEveryChange) {
    auto document = Ostrel::initWithData(aafWithMobs());
    // Opening does not build the index; the first lookup by MobID does. An unknown MobID gives
    // null, and the index then holds one entry for each of the two mobs.
    EXPECT_FALSE(document->mobIDIndex());
    const AAFObject* master = document->findObjectByMobID(Bytes(32, 0xA1));
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->path, "/A");
    EXPECT_EQ(document->findObjectByMobID(Bytes(32, 0xB2))->path, "/B");
    EXPECT_EQ(document->findObjectByMobID(Bytes(32, 0xC3)), nullptr);
    EXPECT_EQ(document->mobIDIndex()->size(), 2u);

    // Counts how often the cache has to compute. An empty result is a cached answer too, so the
    // second request for "/A" must not call this again.
    int calls = 0;
    auto none = [&]() -> std::optional<double> {
        ++calls;
        return std::nullopt;
    };
    EXPECT_EQ(document->cachedMediaSampleRate("/A", none), std::nullopt);
    EXPECT_EQ(document->cachedMediaSampleRate("/A", none), std::nullopt);
    EXPECT_EQ(calls, 1);

    // Gives A a new MobID. An index left over from before would still find A under the old one, so
    // the edit has to drop it and the next lookup has to build it afresh.
    document->setProperty("/A", 0x4401, data(0x4401, Bytes(32, 0xC3)));
    EXPECT_FALSE(document->mobIDIndex());
    EXPECT_TRUE(document->mediaSampleRateCache().empty());
    EXPECT_EQ(document->findObjectByMobID(Bytes(32, 0xC3))->path, "/A");
    EXPECT_EQ(document->findObjectByMobID(Bytes(32, 0xA1)), nullptr);

    // The order matters: undo needs the MobID edit above as its step, and redo needs the step that
    // undo has just taken back.
    const std::vector<std::function<void()>> changes{[&] { document->undo(); }, [&] { document->redo(); },
                                                     [&] {
                                                         document->beginTransaction("t");
                                                         document->setProperty("/B", 1, std::nullopt);
                                                         document->rollbackTransaction();
                                                     }};
    for (const auto& change : changes) {
        // Both caches are filled again before each change. Without this, the passes after the
        // first would find them empty already and prove nothing.
        document->buildMobIDIndex();
        document->cachedMediaSampleRate("/B", none);
        change();
        EXPECT_FALSE(document->mobIDIndex());
        EXPECT_TRUE(document->mediaSampleRateCache().empty());
    }
}

TEST_F(OstrelTest, SavesAAFFiles) {
    auto document = Ostrel::initWithData(aafWithMobs());
    document->setProperty("/B", 0x4402, data(0x4402, {'N', 0, 0, 0}));
    fs::path target = dir_ / "saved.aaf";
    document->saveToURL(target);
    EXPECT_FALSE(document->dirty());
    // Saving clears the dirty flag but keeps the history, so an edit can still be undone after it
    // has been saved.
    EXPECT_EQ(document->undoStack().undoStack().size(), 1u);
    auto reopened = Ostrel::openURL(target);
    EXPECT_EQ(reopened->findObject("/B")->properties, document->findObject("/B")->properties);
    EXPECT_EQ(reopened->findObject("/A")->properties, document->findObject("/A")->properties);
    // serialize and saveToURL must give the same bytes for the same state.
    EXPECT_EQ(document->serialize(), platform::readFile(target));
}

TEST_F(OstrelTest, ADamagedFileOpensButIsNeverSavedOverItself) {
    // The mini stream's chain made to loop: every small stream, each object's
    // "properties" among them, reads as nothing.
    Bytes bytes = aafWithMobs();
    AAFCompoundFile file(bytes);
    // In a compound file the root entry's start sector is where the mini stream begins. The loop
    // below follows its links to the last sector, whose link is then changed.
    std::uint32_t start = *file.entryForPath("/")->sectorStart;
    std::uint32_t last = start;
    while (file.fatLink(last) != AAFCompoundFile::kEndOfChain) last = file.fatLink(last);
    const std::size_t fatSector = 1;  // where the toolkit's writer puts the first FAT sector
    // Sector n starts at (n + 1) * 512, since the header fills the first 512 bytes, and each link
    // takes 4 bytes. With fatSector 1 and last 5, the link lies at 1024 + 20 = 1044. Writing start
    // there, low byte first, turns the end of the chain into a loop.
    for (int i = 0; i < 4; ++i)
        bytes[(fatSector + 1) * 512 + 4 * last + i] = static_cast<std::uint8_t>(start >> (8 * i));
    fs::path path = write("damaged.aaf", bytes);

    auto document = Ostrel::openURL(path);
    EXPECT_EQ(document->damagedStreamCount(), 3u) << "the root's, A's and B's properties";
    EXPECT_TRUE(document->findObject("/A")->properties.empty());
    document->setProperty("/A", 0x4402, data(0x4402, {'N', 0, 0, 0}));
    try {
        // A plain try block rather than errorCaseOf, because the wording shown to the user, with
        // its count of streams, is what is checked.
        document->saveToURL(path);
        ADD_FAILURE() << "saved over the damaged file";
    } catch (const AAFError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Save failed: this file was damaged when it was read (3 streams could not be read whole); saving "
                  "it here would lose their data. Use Save As to write a copy.");
    }
    // The refusal comes before any write: the file keeps its bytes and the edit stays pending.
    EXPECT_EQ(platform::readFile(path), bytes);
    EXPECT_TRUE(document->dirty());

    fs::path copy = dir_ / "copy.aaf";
    document->saveToURL(copy);
    EXPECT_EQ(Ostrel::openURL(copy)->findObject("/A")->properties.at(0x4402).data, AAFBytes({'N', 0, 0, 0}));
    EXPECT_THROW(document->saveToURL(path), AAFError) << "the damaged file stays protected after a Save As";
    // A document made from bytes has no file of its own to protect.
    EXPECT_NO_THROW(Ostrel::initWithData(bytes)->saveToURL(path));
}

TEST_F(OstrelTest, SavesMXFFilesInPlaceAgainAndAgain) {
    testing::SmallMXF file = testing::smallMXF();
    fs::path path = write("clip.mxf", file.bytes);
    auto document = Ostrel::openURL(path);
    // Saving without an edit must reproduce the file byte for byte.
    document->saveToURL(path);
    EXPECT_EQ(platform::readFile(path), file.bytes);

    // Two rounds, the second with a longer name. The second save starts from the file the first
    // one wrote, so a document still tied to the old content would show up here.
    for (std::string name : {"Second", "A third and longer name"}) {
        SCOPED_TRACE(name);
        document->setPropertyData("/Set-0001", 0x3C02, AAFBytes(document->encodeText(name)));
        EXPECT_TRUE(document->dirty());
        document->saveToURL(path);
        EXPECT_FALSE(document->dirty());
        // The backend now reads the file just written.
        const auto& backend = dynamic_cast<const AAFKLVBackend&>(document->backend());
        // The length stays that of the original file although the names differ in length, so the
        // changed header must not push the body along.
        EXPECT_EQ(backend.source()->size(), file.bytes.size());
        auto reopened = Ostrel::openURL(path);
        EXPECT_EQ(reopened->findObject("/Set-0001")->properties.at(0x3C02).value, AAFValue::utf16String(name));
        EXPECT_EQ(document->serialize(), platform::readFile(path));
    }
}

TEST_F(OstrelTest, AFailedSaveLeavesTheFileAndTheDocumentAsTheyWere) {
    // The arguments give a file that cannot take the name set below, which needs 80 bytes for its
    // 40 characters.
    testing::SmallMXF file = testing::smallMXF(20, true, false);
    fs::path path = write("full.mxf", file.bytes);
    auto document = Ostrel::openURL(path);
    // Kept to compare addresses later: a successful save moves the document on to the new file, so
    // a failed one must leave the same backend in place.
    const AAFStoredBackend* backend = &document->backend();
    document->setPropertyData("/Set-0001", 0x3C02, AAFBytes(document->encodeText(std::string(40, 'x'))));
    EXPECT_EQ(errorCaseOf([&] { document->saveToURL(path); }), AAFError::Case::saveFailed);
    EXPECT_EQ(platform::readFile(path), file.bytes);
    EXPECT_TRUE(document->dirty());
    EXPECT_EQ(&document->backend(), backend);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    // Undoing the edit makes the document saveable again.
    document->undo();
    fs::path other = dir_ / "other.mxf";
    document->saveToURL(other);
    EXPECT_EQ(platform::readFile(other), file.bytes);
}

TEST_F(OstrelTest, AnAAFSaveThatFailsHalfWayLeavesTheFileAndTheDocumentAsTheyWere) {
    // More than one piece of the streamed write, so that the disk fills after
    // a part of the file has been written.
    Bytes original = AAFCompoundFile::encodeNodes(
        Ostrel::aafSS, {}, 512,
        {{"properties", AAFProperties::encode(AAFPropertyMap{})}, {"essence", Bytes(3 << 20, 0x5A)}});
    fs::path path = write("full.aaf", original);
    auto document = Ostrel::openURL(path);
    document->setProperty("/", 0x0002, data(0x0002, {'N', 0, 0, 0}));
    {
        // Stands in for a full disk. The process may not write a file past 1 MiB, while the
        // essence alone is 3 MiB, so the write breaks off part of the way through.
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default this signal ends the process when the limit is hit. Ignored, it lets the
        // write return an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lowered = saved;
        // Lowers just the soft limit, which an ordinary process may raise again up to the hard
        // limit once the save has failed.
        lowered.rlim_cur = 1 << 20;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
        // The failure comes from the system, so it arrives as a PlatformError and not as
        // AAFError's saveFailed.
        EXPECT_THROW(document->saveToURL(path), platform::PlatformError);
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    EXPECT_EQ(platform::readFile(path), original);
    EXPECT_TRUE(document->dirty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file left";

    // The document still reads as the file it came from: with the edit
    // undone, a save gives what saving the file as read gives.
    document->undo();
    document->saveToURL(dir_ / "undone.aaf");
    EXPECT_EQ(platform::readFile(dir_ / "undone.aaf"), Ostrel::initWithData(original)->serialize());
}

TEST_F(OstrelTest, MXFFilesAreReadOnlyAsFarAsTheirHeader) {
    testing::SmallMXF file = testing::smallMXF();
    // A tail cut short in the middle of a packet, as a file still being written.
    Bytes growing = file.bytes;
    // Leaves 50 bytes after the start of the body. The metadata lies before that point, so the
    // document still has its root and three children.
    growing.resize(file.bodyOffset + 50);
    fs::path path = write("growing.mxf", growing);
    auto document = Ostrel::openURL(path);
    EXPECT_EQ(document->objects().size(), 4u);
    fs::path copy = dir_ / "copy.mxf";
    document->saveToURL(copy);
    // The body is copied as it stands, with its unfinished last packet, and not parsed or
    // completed.
    EXPECT_EQ(platform::readFile(copy), growing);

    // A source (since the save, the copy) that shrinks behind the document's
    // back fails the next save; the target is never created.
    fs::resize_file(copy, file.bodyOffset + 10);
    fs::path other = dir_ / "other.mxf";
    EXPECT_EQ(errorCaseOf([&] { document->saveToURL(other); }), AAFError::Case::saveFailed);
    EXPECT_FALSE(fs::exists(other));
}

// An AAF file with one object holding an essence stream of 64 KiB, which
// a read in place leaves in the file.
Bytes aafWithEssence(std::uint8_t fill) {
    AAFCFBNode node;
    node.name = "EssenceData-1";
    node.classID = AAFClassIDs::masterMob;
    node.streams["properties"] = AAFProperties::encode(AAFPropertyMap{});
    // A compound file keeps streams below 4096 bytes in its mini stream. This one is far larger,
    // so it has a sector chain of its own, which the damage test can break alone.
    Bytes essence(64 * 1024);
    // Two fill values give different bytes at each position, so essence copied from the wrong file
    // cannot pass for the right one.
    for (std::size_t i = 0; i < essence.size(); ++i) essence[i] = static_cast<std::uint8_t>(i * 7 + fill);
    node.streams["Data-2702"] = essence;
    return AAFCompoundFile::encodeNodes(Ostrel::aafSS, {node}, 512,
                                        {{"properties", AAFProperties::encode(AAFPropertyMap{})}});
}

// Parses the file on disk directly, without a document in between. Tests compare the essence
// alone, because a rewritten file need not have the layout of the first.
Bytes essenceOf(const fs::path& path) {
    return AAFCompoundFile(platform::readFile(path)).streamData("/EssenceData-1/Data-2702");
}

// Returns the error text, or "saved" when nothing is thrown, so that a table can hold either
// outcome as one string.
std::string saveFailureText(const std::function<void()>& action) {
    try {
        action();
    } catch (const AAFError& error) {
        return error.what();
    }
    return "saved";
}

TEST_F(OstrelTest, StreamsStayInTheKeptFileAndAreCopiedFromIt) {
    const Bytes original = aafWithEssence(1);
    const fs::path path = write("media.aaf", original);
    auto document = Ostrel::openURL(path);
    // Saved over itself, twice: the second save checks against the file the
    // first wrote, and both copy the essence from the file first read.
    document->saveToURL(path);
    document->saveToURL(path);
    // The expected value goes through the same reader, from an untouched copy of the original
    // bytes.
    EXPECT_EQ(essenceOf(path), essenceOf(write("expected.aaf", original)));
    const fs::path copy = dir_ / "copy.aaf";
    document->saveToURL(copy);
    EXPECT_EQ(essenceOf(copy), essenceOf(dir_ / "expected.aaf"));
}

TEST_F(OstrelTest, ASourceChangedOnDiskSinceTheOpenIsNeverWrittenOver) {
    // Two refusals with different advice. The first is for saving over the changed file, when a
    // copy elsewhere is the suggestion. The second is for a copy that can no longer be made,
    // because the bytes it needs are no longer intact.
    const std::string overIt =
        "Save failed: media.aaf changed on disk since it was opened; use Save As to write a copy";
    const std::string lost =
        "Save failed: media.aaf changed on disk since it was opened, so its data can no longer be "
        "copied; open it again to save a copy";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::string saveOver;
        std::string saveAs;  // "saved" when Save As writes the copy
    };
    const Bytes original = aafWithEssence(1);
    const Bytes other = aafWithEssence(2);
    const std::vector<Case> cases{
        {"changed in place",
         [&](const fs::path& path) {
             // Opening for both reading and writing does not truncate, so one byte changes inside
             // the same file and its size stays as it was.
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(static_cast<std::streamoff>(original.size() - 10));
             file.put('x');
             file.close();
             // Moves the modification time clearly forward. A write so soon after the open could
             // otherwise carry the same time on a file system with coarse timestamps.
             fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
         },
         overIt, lost},
        {"replaced by rename",
         [&](const fs::path& path) {
             const fs::path replacement = write("replacement.aaf", other);
             // The name now leads to a new file, while the old one lives on through the document's
             // open descriptor. That is why Save As still works in this case and not in the other
             // two.
             fs::rename(replacement, path);
         },
         overIt, "saved"},
        {"truncated", [&](const fs::path& path) { fs::resize_file(path, original.size() / 2); }, overIt, lost},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path path = write("media.aaf", original);
        auto document = Ostrel::openURL(path);
        test.change(path);
        // Taken after the change, since the refused save must preserve what someone else wrote,
        // not the original.
        const Bytes changed = platform::readFile(path);
        EXPECT_EQ(saveFailureText([&] { document->saveToURL(path); }), test.saveOver);
        const fs::path copy = dir_ / "copy.aaf";
        EXPECT_EQ(saveFailureText([&] { document->saveToURL(copy); }), test.saveAs);
        // The file on disk is as the change left it.
        EXPECT_EQ(platform::readFile(path), changed);
        if (test.saveAs == "saved") {
            // The old bytes, read through the kept descriptor.
            EXPECT_EQ(essenceOf(copy), essenceOf(write("expected.aaf", original)));
        } else {
            EXPECT_FALSE(fs::exists(copy));
        }
        // Clears the way for the next case, which may check that no copy exists. Removing a file
        // that is not there does no harm.
        fs::remove(copy);
    }
}

// The open reads no chain of embedded media: damage there is found before a
// save writes anything, which keeps the save off the file it is in.
TEST_F(OstrelTest, DamageInEssenceFoundAtTheSaveKeepsItOffTheSource) {
    const Bytes original = aafWithEssence(1);
    const test::Layout layout(original);
    // The sector where the essence begins. Pointing its link at itself makes a chain that never
    // ends, while the "properties" streams stay readable.
    const std::uint32_t start = *layout.file().entryForPath("/EssenceData-1/Data-2702")->sectorStart;
    Bytes damaged = original;
    // The chain's first sector links back to itself.
    test::put32(damaged, layout.fatEntry(start), start);
    const fs::path path = write("media.aaf", damaged);

    auto document = Ostrel::openURL(path);
    EXPECT_EQ(document->damagedStreamCount(), 0u) << "the essence is not read at the open";
    const std::string refusal =
        "Save failed: this file was damaged when it was read (1 streams could not be read whole); saving it here "
        "would lose their data. Use Save As to write a copy.";
    // The check alone, with no save, already finds the damage and gives the same refusal. The
    // count has gone from 0 at the open to 1, which is the essence.
    EXPECT_EQ(saveFailureText([&] { document->checkCanSaveTo(path); }), refusal);
    EXPECT_EQ(saveFailureText([&] { document->saveToURL(path); }), refusal);
    EXPECT_EQ(platform::readFile(path), damaged);
    // Save As takes what could be read.
    const fs::path copy = dir_ / "copy.aaf";
    EXPECT_EQ(saveFailureText([&] { document->saveToURL(copy); }), "saved");
    // The copy has sound chains throughout, since it is written anew from what could be read. An
    // empty damage record is the expected result.
    EXPECT_EQ(AAFCompoundFile(platform::readFile(copy)).checkStreams(), AAFCFBDamage{});
    EXPECT_EQ(platform::readFile(path), damaged);
}

}  // namespace
}  // namespace tovrin::aaf
