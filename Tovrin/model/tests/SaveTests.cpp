// Save with a dated backup, Save As, the unsaved-changes state, and what
// every failure leaves behind.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MXFBuilder.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/DocumentSummary.hpp"
#include "Tovrin/model/PropertyEditTarget.hpp"
#include "Tovrin/model/SaveBackup.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/tests/CompoundFileDamage.hpp"
#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// 2026-03-03 14:05:09 UTC.
constexpr std::int64_t stampSeconds = 1772546709;
// The same instant as backup names carry it, two digits each for year, month and day, then the
// time: 14:05:09 becomes 140509. It is the UTC time.
const std::string stampText = "260303-140509";

// Gives each test a directory of its own and a model whose clock stands still, so that backup
// names are known in advance and repeated saves fall within one second.
class SaveTest : public ::testing::Test {
protected:
    // The clock reads now_ through this at each call. That member is declared before the rig and
    // so already has its value while the rig is being built.
    SaveTest()
        : rig_([this](Services& services) {
              services.clock.now = [this] { return platform::TimePoint(std::chrono::seconds(now_)); };
          }) {
        // Some tests open another file over unsaved changes; this standing answer lets them go on.
        rig_.prompt->answer = Prompt::Answer::discard;
    }

    DocumentModel& m() { return *rig_; }
    // Writes a fresh bin each time, replacing one of the same name.
    fs::path reel(const std::string& name = "Reel 3.avb") {
        const fs::path path = dir_ / name;
        writeFile(path, binBytes(reelObjects(), reelRoot));
        return path;
    }
    // A bin is open as soon as openFile returns. A failed assertion leaves only this helper, not
    // the test that called it.
    void openBin(const fs::path& path) {
        m().openFile(path);
        ASSERT_TRUE(m().document());
    }
    // AAF and MXF files are read by a queued job that the fake holds back, so the document is
    // there only after the job is released. The assertion on one pending job catches an openFile
    // that queued nothing.
    void openAAF(const fs::path& path) {
        m().openFile(path);
        ASSERT_EQ(rig_.jobs->pending(), 1u);
        rig_.jobs->releaseNext();
        ASSERT_TRUE(m().aafDocument()) << m().statusMessage().toStdString();
    }
    void edit(const std::string& name = "Edited") { m().setObjectProperty(reelComposition, "name", text(name)); }
    // Empty both when there is no banner and when the last one has no message.
    QString lastBanner() { return m().toasts().empty() ? QString() : m().toasts().back().message.value_or(QString()); }
    // Directory order is unspecified, so the names are sorted to make them comparable.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_.path())) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::int64_t now_ = stampSeconds;
    tovrin::testing::TempDir dir_;
    ModelRig rig_;
};

}  // namespace

TEST_F(SaveTest, BackupsAreDatedAndCountedWithinOneSecond) {
    const fs::path path = reel();
    // Read before the save, as afterwards these bytes should be found only under the backup's
    // name.
    const Bytes original = platform::readFile(path);
    openBin(path);
    edit();
    ASSERT_TRUE(m().hasUnsavedChanges());
    ASSERT_TRUE(m().save());
    EXPECT_EQ(m().statusMessage(), "Saved Reel 3.avb");
    EXPECT_EQ(m().toasts().back().title, "Bin saved");
    EXPECT_EQ(lastBanner(), "Reel 3.avb \u00B7 backup Reel 3_old_" + QString::fromStdString(stampText) + ".avb");
    EXPECT_DOUBLE_EQ(m().toasts().back().lifetime, 3.2);
    EXPECT_FALSE(m().hasUnsavedChanges());
    EXPECT_EQ(platform::readFile(dir_ / ("Reel 3_old_" + stampText + ".avb")), original);

    // The clock has not moved, so the plain stamp is taken: this save's backup gets "-2" and the
    // next one "-3".
    edit("Second");
    ASSERT_TRUE(m().save());
    edit("Third");
    ASSERT_TRUE(m().save());
    EXPECT_EQ(lastBanner(), "Reel 3.avb \u00B7 backup Reel 3_old_" + QString::fromStdString(stampText) + "-3.avb");
    // The plain name comes last because "-" sorts before ".".
    EXPECT_EQ(names(),
              (std::vector<std::string>{"Reel 3.avb", "Reel 3_old_" + stampText + "-2.avb",
                                        "Reel 3_old_" + stampText + "-3.avb", "Reel 3_old_" + stampText + ".avb"}));
    // Loaded afresh from disk, so it shows what was written, not what the open model holds.
    EXPECT_EQ(avb::Kelmar::load(path)->chunk(reelComposition).properties.find("name")->stringValue(), "Third");

    // A file deleted meanwhile is simply written, with no backup, though
    // nothing is unsaved.
    fs::remove(path);
    ASSERT_TRUE(m().save());
    EXPECT_EQ(lastBanner(), "Reel 3.avb");
}

// Save writes only what the file does not hold yet: no write and no backup
// without unsaved changes, and a line that says so. Save As always writes.
TEST_F(SaveTest, SaveWithoutUnsavedChangesWritesNothing) {
    const fs::path path = reel();
    openBin(path);
    const auto banners = m().toasts().size();
    // Having nothing to write counts as success, so a caller that saves before going on is not
    // stopped.
    EXPECT_TRUE(m().save());
    EXPECT_EQ(m().statusMessage(), "No changes to save in Reel 3.avb");
    EXPECT_EQ(m().toasts().size(), banners);
    EXPECT_EQ(names(), std::vector<std::string>{"Reel 3.avb"});
    // An edit taken back leaves nothing to save either.
    edit();
    m().undo();
    EXPECT_TRUE(m().save());
    EXPECT_EQ(names(), std::vector<std::string>{"Reel 3.avb"});

    rig_.dialogs->saveAnswer = path;
    // Even onto the document's own unchanged file, the file there first moves to a backup.
    ASSERT_TRUE(m().saveAs());
    EXPECT_EQ(m().statusMessage(), "Saved Reel 3.avb");
    EXPECT_EQ(names(), (std::vector<std::string>{"Reel 3.avb", "Reel 3_old_" + stampText + ".avb"}));
}

// Every recorded step marks the document, and the window's title with it;
// undo or redo back to the saved state clears the mark, and a save makes
// the state it wrote the saved one.
TEST_F(SaveTest, EveryStepMarksTheDocumentUntilTheSavedStateIsBack) {
    using avb::AVBValue;
    using avb::TreeSelection;
    // One kind of change: the bin it starts from and the action, which must record exactly one
    // undo step.
    struct Step {
        const char* name;
        std::vector<FixtureObject> objects;
        std::uint32_t root;
        std::function<void(DocumentModel&)> take;
        // What the saved file holds first, where the step needs it.
        std::function<void(DocumentModel&)> prepare = {};
    };
    // Objects are numbered from 1 in list order, so the BINF is object 3, the root given in the
    // conversion row.
    const std::vector<FixtureObject> firstBin = {
        object("ATTR"), object("ATTR"),
        object("BINF", props({{"attributes", AVBValue::ref(2)},
                              {"binf_attributes", AVBValue::ref(1)},
                              {"items", AVBValue::list({props({{"mob", AVBValue::ref(2)}})})}}))};
    const Step steps[] = {
        {"edit", reelObjects(), reelRoot, [](DocumentModel& m) { m.setObjectProperty(9, "name", text("Edited")); }},
        {"track edit", reelObjects(), reelRoot,
         [](DocumentModel& m) { m.setTrackProperty(9, 0, "index", AVBValue::int_(5)); }},
        {"property removal", reelObjects(), reelRoot,
         [](DocumentModel& m) { m.deleteProperty(PropertyEditTarget::chunk(9), "my_note", "CMPO"); },
         [](DocumentModel& m) {
             m.setObjectProperty(9, "my_note", text("x"));
             m.save();
         }},
        {"deletion", reelObjects(), reelRoot,
         [](DocumentModel& m) {
             m.setSelection(TreeSelection::chunk(9));
             m.deleteSelection();
         }},
        {"conversion", firstBin, 3,
         [](DocumentModel& m) {
             m.setSelection(TreeSelection::chunk(3));
             m.convertBINFToABIN();
         }},
    };
    // The bin is written anew for each row, because the row before saved its change into the same
    // file.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        writeFile(dir_ / "Reel 3.avb", binBytes(step.objects, step.root));
        openBin(dir_ / "Reel 3.avb");
        if (step.prepare) step.prepare(m());
        // Qt replaces "[*]" in a window title with the modified mark, or with nothing. The raw
        // title therefore stays the same and only the shown one changes.
        EXPECT_EQ(windowTitle(m()), "Reel 3[*]");
        EXPECT_EQ(shownWindowTitle(m()), "Reel 3");
        // Counted after the preparation, which may leave steps of its own on the stack.
        const auto undoSteps = m().document()->undoStack().undoStack().size();
        step.take(m());
        // With more than one recorded step, the single undo below would not get back to the saved
        // state.
        ASSERT_EQ(m().document()->undoStack().undoStack().size(), undoSteps + 1) << m().statusMessage().toStdString();
        EXPECT_TRUE(m().hasUnsavedChanges());
        EXPECT_EQ(shownWindowTitle(m()), "Reel 3*");
        m().undo();
        EXPECT_FALSE(m().hasUnsavedChanges());
        m().redo();
        EXPECT_TRUE(m().hasUnsavedChanges());
        ASSERT_TRUE(m().save());
        EXPECT_FALSE(m().hasUnsavedChanges());
        EXPECT_EQ(shownWindowTitle(m()), "Reel 3");
        // The saved state is now the step's: undo leaves it, redo returns.
        m().undo();
        EXPECT_TRUE(m().hasUnsavedChanges());
        m().redo();
        EXPECT_FALSE(m().hasUnsavedChanges());
    }

    // An undo past the saved state and a new step: the saved state can no
    // longer be reached, by undo or by redo.
    openBin(reel());
    edit("A");
    ASSERT_TRUE(m().save());
    m().undo();
    // This edit leaves the history one step deep, just as it was when "A" was saved. Comparing
    // depths alone would take "B" for the saved state.
    edit("B");
    EXPECT_TRUE(m().hasUnsavedChanges());
    m().undo();
    EXPECT_TRUE(m().hasUnsavedChanges());
    m().redo();
    EXPECT_TRUE(m().hasUnsavedChanges());

    // An AAF edit alike; a "[*]" of the file's name stays text in the title.
    aaf::mobgraphtest::DocumentBuilder builder;
    const std::string composition = builder.composition("Cut", aaf::mobgraphtest::mobID(1));
    writeFile(dir_ / "Cut [*].aaf", builder.bytes());
    openAAF(dir_ / "Cut [*].aaf");
    // Qt shows a doubled "[*]" as plain text, so the one in the file's name is written twice and
    // the third is the real mark.
    EXPECT_EQ(windowTitle(m()), "Cut [*][*][*]");
    m().aafSetProperty(composition, aaf::AAFPropertyPID::mobName, "Cut 2");
    EXPECT_TRUE(m().hasUnsavedChanges());
    EXPECT_EQ(shownWindowTitle(m()), "Cut [*]*");
    m().undo();
    EXPECT_FALSE(m().hasUnsavedChanges());
}

TEST_F(SaveTest, ABackupNameTakenBetweenTestAndMoveIsPassedOver) {
    const fs::path path = reel();
    const Bytes original = platform::readFile(path);
    const fs::path first = dir_ / ("Reel 3_old_" + stampText + ".avb");
    // The callback runs once a candidate name has been found free and before the file moves there.
    // Writing a file at that moment plays another program taking the name; the move must leave
    // that file alone and go on to "-2".
    const auto placement = SaveBackup::moveAside(path, "avb", stampText, [&](const fs::path& candidate) {
        if (candidate == first) writeFile(candidate, {1, 2, 3});
    });
    EXPECT_EQ(platform::readFile(first), (Bytes{1, 2, 3}));
    ASSERT_TRUE(placement.backup);
    EXPECT_EQ(placement.backup->filename(), "Reel 3_old_" + stampText + "-2.avb");
    EXPECT_EQ(platform::readFile(*placement.backup), original);
    // The original is moved, not copied: until the caller writes the new file, nothing is left
    // under the old name.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SaveTest, AFileWithoutExtensionIsBackedUpUnderItsKind) {
    // Each kind gets its own folder since all three files are called Reel. With no extension in
    // the name, the backup takes the one of the document's kind.
    const fs::path bin = dir_ / "bin" / "Reel";
    fs::create_directories(bin.parent_path());
    writeFile(bin, binBytes(reelObjects(), reelRoot));
    openBin(bin);
    edit();
    ASSERT_TRUE(m().save());
    EXPECT_TRUE(fs::exists(dir_ / "bin" / ("Reel_old_" + stampText + ".avb")));

    const fs::path aaf = dir_ / "aaf" / "Reel";
    fs::create_directories(aaf.parent_path());
    // The local path named aaf does not hide the namespace here: a name before "::" is looked up
    // among namespaces and types only.
    aaf::mobgraphtest::DocumentBuilder builder;
    const std::string composition = builder.composition("Cut", aaf::mobgraphtest::mobID(1));
    writeFile(aaf, builder.bytes());
    openAAF(aaf);
    m().aafSetProperty(composition, aaf::AAFPropertyPID::mobName, "Cut 2");
    ASSERT_TRUE(m().save()) << m().statusMessage().toStdString();
    EXPECT_EQ(m().toasts().back().title, "AAF saved");
    EXPECT_TRUE(fs::exists(dir_ / "aaf" / ("Reel_old_" + stampText + ".aaf")));

    const fs::path mxf = dir_ / "mxf" / "Reel";
    fs::create_directories(mxf.parent_path());
    writeFile(mxf, aaf::testing::typedMXF());
    // MXF files open into the same document type and are edited by the same call, yet their backup
    // must end in .mxf, not .aaf.
    openAAF(mxf);
    m().aafSetProperty("/Set-0002", 0x8001, "25/1");
    ASSERT_TRUE(m().save()) << m().statusMessage().toStdString();
    EXPECT_TRUE(fs::exists(dir_ / "mxf" / ("Reel_old_" + stampText + ".mxf")));
}

TEST_F(SaveTest, TargetsThatAreNotRegularFilesAreRefusedBeforeAnythingMoves) {
    openBin(reel());
    edit();
    fs::create_directory(dir_ / "Folder.avb");
    rig_.dialogs->saveAnswer = dir_ / "Folder.avb";
    EXPECT_FALSE(m().saveAs());
    EXPECT_EQ(m().statusMessage(), "Save As failed: Not a regular file: Folder.avb");
    EXPECT_EQ(lastBanner(), "Could not save: Not a regular file: Folder.avb");
    EXPECT_EQ(m().toasts().back().kind, ToastKind::error);
    // An error stays up longer than the 3.2 of a successful save.
    EXPECT_DOUBLE_EQ(m().toasts().back().lifetime, 5.0);
    EXPECT_TRUE(fs::is_directory(dir_ / "Folder.avb"));
    // The folder was not moved to a backup name, and the document's own file was not touched.
    EXPECT_EQ(names(), (std::vector<std::string>{"Folder.avb", "Reel 3.avb"}));
    // A failed Save As leaves the document with its old file and its unsaved mark.
    EXPECT_EQ(m().fileURL(), dir_ / "Reel 3.avb");
    EXPECT_TRUE(m().hasUnsavedChanges());

    // Opening a pipe for writing blocks until somebody reads from it, so the target's type has to
    // be known before it is opened.
    ASSERT_EQ(::mkfifo((dir_ / "Pipe.avb").c_str(), 0600), 0);
    rig_.dialogs->saveAnswer = dir_ / "Pipe.avb";
    EXPECT_FALSE(m().saveAs());
    EXPECT_EQ(m().statusMessage(), "Save As failed: Not a regular file: Pipe.avb");

    // Writing through this link would create nowhere.avb, a file the user never named; the refusal
    // must not leave it behind.
    fs::create_symlink(dir_ / "nowhere.avb", dir_ / "Dangling.avb");
    rig_.dialogs->saveAnswer = dir_ / "Dangling.avb";
    EXPECT_FALSE(m().saveAs());
    EXPECT_EQ(m().statusMessage(), "Save As failed: The link leads to no file: Dangling.avb");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere.avb"));
}

TEST_F(SaveTest, ALinkIsSavedThroughAndStays) {
    const fs::path real = reel();
    // A separate folder for the link shows where the backup goes: beside the real file, not beside
    // the link.
    fs::create_directory(dir_ / "links");
    const fs::path link = dir_ / "links" / "Link.avb";
    fs::create_symlink(real, link);
    openBin(link);
    edit();
    ASSERT_TRUE(m().save()) << m().statusMessage().toStdString();
    // Moving the path itself aside would have renamed the link and put a plain file in its place.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
    EXPECT_TRUE(fs::exists(dir_ / ("Reel 3_old_" + stampText + ".avb")));
    // The banner names the file as it was opened, the backup as it lies on disk.
    EXPECT_EQ(lastBanner(), "Link.avb \u00B7 backup Reel 3_old_" + QString::fromStdString(stampText) + ".avb");
    EXPECT_EQ(avb::Kelmar::load(real)->chunk(reelComposition).properties.find("name")->stringValue(), "Edited");
}

TEST_F(SaveTest, NineHundredNinetyNineTakenNamesStopTheSave) {
    const fs::path path = reel();
    const Bytes original = platform::readFile(path);
    // Counter 1 is the name without a number, so the loop takes every name the save could try.
    for (int n = 1; n <= SaveBackup::maxBackupCounter; ++n)
        writeFile(dir_ / SaveBackup::backupName("Reel 3", stampText, n, "avb"), {});
    openBin(path);
    edit();
    EXPECT_FALSE(m().save());
    EXPECT_EQ(m().statusMessage(), "Save failed: No free backup name for Reel 3.avb");
    // The search for a name ends before anything moves, so the file keeps its bytes.
    EXPECT_EQ(platform::readFile(path), original);
    EXPECT_TRUE(m().hasUnsavedChanges());
}

TEST_F(SaveTest, TheStampKeepsTheZoneOfTheFirstBackup) {
    openBin(reel());
    edit();
    ASSERT_TRUE(m().save());
    // Another model whose zone is an hour east: the process's stamps stay in
    // the zone of the first backup.
    ModelRig east([](Services& services) {
        services.clock.now = [] { return platform::TimePoint(std::chrono::seconds(stampSeconds)); };
        // In this zone the same instant would read 150509. The stamp must still say 140509, and as
        // the first save took that name, the backup gets "-2".
        services.clock.zone = platform::TimeZone::fixed(3600);
    });
    east->openFile(dir_ / "Reel 3.avb");
    east->setObjectProperty(reelComposition, "name", text("East"));
    ASSERT_TRUE(east->save());
    EXPECT_EQ(east->toasts().back().message,
              "Reel 3.avb \u00B7 backup Reel 3_old_" + QString::fromStdString(stampText) + "-2.avb");
}

TEST_F(SaveTest, AWriteThatFailsAfterTheMovePutsTheOldFileBack) {
    const fs::path path = reel();
    const Bytes original = platform::readFile(path);
    openBin(path);
    // Flags the encoder refuses: the write fails once the old file has moved.
    m().setTrackProperty(reelComposition, 0, "flags", avb::AVBValue::int_(1024));
    // The model accepts the value; only encoding refuses it. That places the failure inside the
    // save.
    ASSERT_EQ(m().statusMessage(), "Edited track[0].flags");
    const qint64 revision = m().treeRevision();
    EXPECT_FALSE(m().save());
    EXPECT_TRUE(m().statusMessage().startsWith("Save failed: ")) << m().statusMessage().toStdString();
    // The message must go on after the prefix and give a reason.
    EXPECT_GT(m().statusMessage().size(), QString("Save failed: ").size());
    EXPECT_EQ(platform::readFile(path), original);
    // Neither the backup nor a half-written file may remain.
    EXPECT_EQ(names(), std::vector<std::string>{"Reel 3.avb"});
    EXPECT_TRUE(m().hasUnsavedChanges());
    // A failed save leaves the document alone: same tree revision, and the refused value still
    // there for the user to change.
    EXPECT_EQ(m().treeRevision(), revision);
    EXPECT_EQ(m().document()->trackRow(reelComposition, 0).find("flags")->asInt(), 1024);
}

TEST_F(SaveTest, SaveAsProposesANameAndTakesTheKindsExtension) {
    m().newBin();
    EXPECT_TRUE(m().canSaveAs());
    // A new bin is not marked as changed although no file holds it, so Save cannot go by the mark
    // alone.
    EXPECT_FALSE(m().hasUnsavedChanges());

    // A new bin has no file that holds it: Save asks for one, as Save As
    // does, and a cancelled panel changes nothing.
    rig_.dialogs->saveAnswer = FakeFileDialogs::cancel;
    EXPECT_TRUE(m().canSave());
    EXPECT_FALSE(m().save());
    EXPECT_EQ(rig_.dialogs->saveAsked, 1);
    EXPECT_EQ(rig_.dialogs->proposedName, "Untitled.avb");
    EXPECT_FALSE(m().saveAs());
    EXPECT_EQ(rig_.dialogs->proposedName, "Untitled.avb");
    EXPECT_EQ(rig_.dialogs->extension, "avb");
    // Cancelling leaves the bin without a file and the status line as it was.
    EXPECT_EQ(m().fileURL(), std::nullopt);
    EXPECT_EQ(m().statusMessage(), "New empty bin");

    // A name typed without the extension gains it.
    rig_.dialogs->saveAnswer = dir_ / "Typed";
    ASSERT_TRUE(m().saveAs());
    EXPECT_EQ(m().fileURL(), dir_ / "Typed.avb");
    EXPECT_TRUE(m().canSave());
    EXPECT_EQ(m().statusMessage(), "Saved Typed.avb");
    EXPECT_EQ(lastBanner(), "Typed.avb");
    EXPECT_TRUE(avb::Kelmar::isAVBFile(dir_ / "Typed.avb"));

    // Onto an existing file: that file moves to its backup.
    const fs::path other = reel("Other.avb");
    rig_.dialogs->saveAnswer = other;
    ASSERT_TRUE(m().saveAs());
    // The proposal is the name the document had before this save, not the one just chosen.
    EXPECT_EQ(rig_.dialogs->proposedName, "Typed.avb");
    EXPECT_EQ(lastBanner(), "Other.avb \u00B7 backup Other_old_" + QString::fromStdString(stampText) + ".avb");
    EXPECT_EQ(m().fileURL(), other);

    writeEmptyAAF(dir_ / "a.aaf");
    openAAF(dir_ / "a.aaf");
    rig_.dialogs->saveAnswer = FakeFileDialogs::cancel;
    // Only the name and extension offered matter here, so the result of the cancelled save is not
    // looked at.
    m().saveAs();
    EXPECT_EQ(rig_.dialogs->proposedName, "a.aaf");
    EXPECT_EQ(rig_.dialogs->extension, "aaf");
    rig_.dialogs->saveAnswer = dir_ / "b";
    ASSERT_TRUE(m().saveAs());
    EXPECT_EQ(m().fileURL(), dir_ / "b.aaf");

    // Skipping ends the test here; the bin and AAF checks above have already run.
    if (!makeMXF(dir_ / "c.mxf")) GTEST_SKIP() << "ffmpeg could not make an MXF file";
    openAAF(dir_ / "c.mxf");
    rig_.dialogs->saveAnswer = dir_ / "d";
    ASSERT_TRUE(m().saveAs());
    EXPECT_EQ(rig_.dialogs->extension, "mxf");
    EXPECT_EQ(m().fileURL(), dir_ / "d.mxf");
}

TEST_F(SaveTest, ADamagedAAFFileIsNeverSavedOverItself) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", [](const fs::path& path) { return path.filename() == "simple.aaf"; });
    // The damage is made in memory and written to the test's directory, so the sample itself stays
    // as it is.
    const Bytes damaged = aaf::test::withLoopingRootProperties(platform::readFile(samples.files.front()));
    const fs::path path = dir_ / "simple.aaf";
    writeFile(path, damaged);
    openAAF(path);
    // Without this the rest would prove nothing: the reader must have noticed the damage.
    ASSERT_GT(m().aafDocument()->damagedStreamCount(), 0u);
    // Unchanged, it is not written at all; over itself, it is refused.
    EXPECT_TRUE(m().save());
    EXPECT_EQ(m().statusMessage(), "No changes to save in simple.aaf");
    rig_.dialogs->saveAnswer = path;
    EXPECT_FALSE(m().saveAs());
    EXPECT_TRUE(m().statusMessage().startsWith("Save As failed: this file was damaged when it was read"))
        << m().statusMessage().toStdString();
    // The refusal comes before the move, so there is no backup either.
    EXPECT_EQ(names(), std::vector<std::string>{"simple.aaf"});
    EXPECT_EQ(platform::readFile(path), damaged);

    // Another name is allowed, since the damaged original stays where it is.
    rig_.dialogs->saveAnswer = dir_ / "copy.aaf";
    ASSERT_TRUE(m().saveAs()) << m().statusMessage().toStdString();
    EXPECT_TRUE(aaf::Ostrel::isAAFFile(dir_ / "copy.aaf"));
}

TEST_F(SaveTest, RealFilesSavedUneditedKeepTheirBytes) {
    TOVRIN_SAMPLES_OR_SKIP(bins, "avb", [](const fs::path& path) { return path.filename() == "multitrack.avb"; });
    TOVRIN_SAMPLES_OR_SKIP(mxfs, "mxf", ::tovrin::testing::withExtension({".mxf"}));

    // Save As writes also what has no unsaved changes.
    const Bytes bin = platform::readFile(bins.files.front());
    writeFile(dir_ / "multitrack.avb", bin);
    openBin(dir_ / "multitrack.avb");
    // The chosen target is the open file itself, so the save has to move its own source aside
    // first.
    rig_.dialogs->saveAnswer = dir_ / "multitrack.avb";
    ASSERT_TRUE(m().saveAs()) << m().statusMessage().toStdString();
    EXPECT_EQ(platform::readFile(dir_ / ("multitrack_old_" + stampText + ".avb")), bin);

    const Bytes mxf = platform::readFile(mxfs.files.front());
    writeFile(dir_ / "media.mxf", mxf);
    openAAF(dir_ / "media.mxf");
    rig_.dialogs->saveAnswer = dir_ / "media.mxf";
    ASSERT_TRUE(m().saveAs()) << m().statusMessage().toStdString();
    // The move alone makes the backup, so it must match the file byte for byte.
    EXPECT_EQ(platform::readFile(dir_ / ("media_old_" + stampText + ".mxf")), mxf);
    // The open document read its tail from the file that moved aside.
    EXPECT_EQ(platform::readFile(dir_ / "media.mxf"), mxf);
}

TEST_F(SaveTest, UndoAndRedoReportWithoutBanners) {
    openBin(reel());
    const auto banners = m().toasts().size();
    const qint64 revision = m().treeRevision();
    m().undo();  // an empty history changes nothing
    EXPECT_EQ(m().treeRevision(), revision);
    EXPECT_TRUE(m().statusMessage().startsWith("Loaded "));
    EXPECT_FALSE(m().canUndo());
    edit();
    EXPECT_TRUE(m().canUndo());
    EXPECT_FALSE(m().canRedo());
    // Counted after the edit, which may raise a banner of its own; undo and redo must add none to
    // this number.
    const auto afterEdit = m().toasts().size();
    m().undo();
    EXPECT_EQ(m().statusMessage(), "Undo");
    // One revision for the edit and one for the undo: going back counts as a change of the tree,
    // too.
    EXPECT_EQ(m().treeRevision(), revision + 2);
    EXPECT_FALSE(m().hasUnsavedChanges());
    EXPECT_TRUE(m().canRedo());
    m().redo();
    EXPECT_EQ(m().statusMessage(), "Redo");
    EXPECT_TRUE(m().hasUnsavedChanges());
    EXPECT_EQ(m().toasts().size(), afterEdit);
    EXPECT_GE(afterEdit, banners);

    writeEmptyAAF(dir_ / "a.aaf");
    openAAF(dir_ / "a.aaf");
    const qint64 aafRevision = m().treeRevision();
    const QString status = m().statusMessage();
    // With no edits made, both calls must leave the revision and the status line as they were.
    m().undo();
    m().redo();
    EXPECT_EQ(m().treeRevision(), aafRevision);
    EXPECT_EQ(m().statusMessage(), status);

    // A document of this kind opens without a queued job and offers neither undo nor saving, so it
    // never counts as changed.
    writeText(dir_ / "a.xml", xmemlText(1));
    m().openFile(dir_ / "a.xml");
    ASSERT_TRUE(m().fcpDocument());
    EXPECT_FALSE(m().canUndo());
    EXPECT_FALSE(m().canRedo());
    EXPECT_FALSE(m().canSave());
    EXPECT_FALSE(m().canSaveAs());
    EXPECT_FALSE(m().hasUnsavedChanges());
}

}  // namespace tovrin::test
