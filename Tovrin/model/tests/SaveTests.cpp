// Save with a dated backup, Save As, and what every failure leaves behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/SaveBackup.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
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
const std::string stampText = "260303-140509";

class SaveTest : public ::testing::Test {
protected:
    SaveTest()
        : rig_([this](Services& services) {
              services.clock.now = [this] { return platform::TimePoint(std::chrono::seconds(now_)); };
          }) {
        rig_.prompt->answer = Prompt::Answer::discard;
    }

    DocumentModel& m() { return *rig_; }
    fs::path reel(const std::string& name = "Reel 3.avb") {
        const fs::path path = dir_ / name;
        writeFile(path, binBytes(reelObjects(), reelRoot));
        return path;
    }
    void openBin(const fs::path& path) {
        m().openFile(path);
        ASSERT_TRUE(m().document());
    }
    void openAAF(const fs::path& path) {
        m().openFile(path);
        ASSERT_EQ(rig_.jobs->pending(), 1u);
        rig_.jobs->releaseNext();
        ASSERT_TRUE(m().aafDocument()) << m().statusMessage().toStdString();
    }
    void edit() { m().setObjectProperty(reelComposition, "name", text("Edited")); }
    QString lastBanner() { return m().toasts().empty() ? QString() : m().toasts().back().message.value_or(QString()); }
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

    ASSERT_TRUE(m().save());
    ASSERT_TRUE(m().save());
    EXPECT_EQ(lastBanner(), "Reel 3.avb \u00B7 backup Reel 3_old_" + QString::fromStdString(stampText) + "-3.avb");
    EXPECT_EQ(names(),
              (std::vector<std::string>{"Reel 3.avb", "Reel 3_old_" + stampText + "-2.avb",
                                        "Reel 3_old_" + stampText + "-3.avb", "Reel 3_old_" + stampText + ".avb"}));
    EXPECT_EQ(avb::Kelmar::load(path)->chunk(reelComposition).properties.find("name")->stringValue(), "Edited");

    // A file deleted meanwhile is simply written, with no backup.
    fs::remove(path);
    ASSERT_TRUE(m().save());
    EXPECT_EQ(lastBanner(), "Reel 3.avb");
}

TEST_F(SaveTest, ABackupNameTakenBetweenTestAndMoveIsPassedOver) {
    const fs::path path = reel();
    const Bytes original = platform::readFile(path);
    const fs::path first = dir_ / ("Reel 3_old_" + stampText + ".avb");
    const auto placement = SaveBackup::moveAside(path, "avb", stampText, [&](const fs::path& candidate) {
        if (candidate == first) writeFile(candidate, {1, 2, 3});
    });
    EXPECT_EQ(platform::readFile(first), (Bytes{1, 2, 3}));
    ASSERT_TRUE(placement.backup);
    EXPECT_EQ(placement.backup->filename(), "Reel 3_old_" + stampText + "-2.avb");
    EXPECT_EQ(platform::readFile(*placement.backup), original);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SaveTest, AFileWithoutExtensionIsBackedUpUnderItsKind) {
    const fs::path bin = dir_ / "bin" / "Reel";
    fs::create_directories(bin.parent_path());
    writeFile(bin, binBytes(reelObjects(), reelRoot));
    openBin(bin);
    ASSERT_TRUE(m().save());
    EXPECT_TRUE(fs::exists(dir_ / "bin" / ("Reel_old_" + stampText + ".avb")));

    const fs::path aaf = dir_ / "aaf" / "Reel";
    fs::create_directories(aaf.parent_path());
    writeEmptyAAF(aaf);
    openAAF(aaf);
    ASSERT_TRUE(m().save()) << m().statusMessage().toStdString();
    EXPECT_EQ(m().toasts().back().title, "AAF saved");
    EXPECT_TRUE(fs::exists(dir_ / "aaf" / ("Reel_old_" + stampText + ".aaf")));

    const fs::path mxf = dir_ / "mxf" / "Reel";
    fs::create_directories(mxf.parent_path());
    if (!makeMXF(mxf)) GTEST_SKIP() << "ffmpeg could not make an MXF file";
    openAAF(mxf);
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
    EXPECT_DOUBLE_EQ(m().toasts().back().lifetime, 5.0);
    EXPECT_TRUE(fs::is_directory(dir_ / "Folder.avb"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Folder.avb", "Reel 3.avb"}));
    EXPECT_EQ(m().fileURL(), dir_ / "Reel 3.avb");
    EXPECT_TRUE(m().hasUnsavedChanges());

    ASSERT_EQ(::mkfifo((dir_ / "Pipe.avb").c_str(), 0600), 0);
    rig_.dialogs->saveAnswer = dir_ / "Pipe.avb";
    EXPECT_FALSE(m().saveAs());
    EXPECT_EQ(m().statusMessage(), "Save As failed: Not a regular file: Pipe.avb");

    fs::create_symlink(dir_ / "nowhere.avb", dir_ / "Dangling.avb");
    rig_.dialogs->saveAnswer = dir_ / "Dangling.avb";
    EXPECT_FALSE(m().saveAs());
    EXPECT_EQ(m().statusMessage(), "Save As failed: The link leads to no file: Dangling.avb");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere.avb"));
}

TEST_F(SaveTest, ALinkIsSavedThroughAndStays) {
    const fs::path real = reel();
    fs::create_directory(dir_ / "links");
    const fs::path link = dir_ / "links" / "Link.avb";
    fs::create_symlink(real, link);
    openBin(link);
    edit();
    ASSERT_TRUE(m().save()) << m().statusMessage().toStdString();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
    EXPECT_TRUE(fs::exists(dir_ / ("Reel 3_old_" + stampText + ".avb")));
    EXPECT_EQ(lastBanner(), "Link.avb \u00B7 backup Reel 3_old_" + QString::fromStdString(stampText) + ".avb");
    EXPECT_EQ(avb::Kelmar::load(real)->chunk(reelComposition).properties.find("name")->stringValue(), "Edited");
}

TEST_F(SaveTest, NineHundredNinetyNineTakenNamesStopTheSave) {
    const fs::path path = reel();
    const Bytes original = platform::readFile(path);
    for (int n = 1; n <= SaveBackup::maxBackupCounter; ++n)
        writeFile(dir_ / SaveBackup::backupName("Reel 3", stampText, n, "avb"), {});
    openBin(path);
    edit();
    EXPECT_FALSE(m().save());
    EXPECT_EQ(m().statusMessage(), "Save failed: No free backup name for Reel 3.avb");
    EXPECT_EQ(platform::readFile(path), original);
    EXPECT_TRUE(m().hasUnsavedChanges());
}

TEST_F(SaveTest, TheStampKeepsTheZoneOfTheFirstBackup) {
    openBin(reel());
    ASSERT_TRUE(m().save());
    // Another model whose zone is an hour east: the process's stamps stay in
    // the zone of the first backup.
    ModelRig east([](Services& services) {
        services.clock.now = [] { return platform::TimePoint(std::chrono::seconds(stampSeconds)); };
        services.clock.zone = platform::TimeZone::fixed(3600);
    });
    east->openFile(dir_ / "Reel 3.avb");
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
    ASSERT_EQ(m().statusMessage(), "Edited track[0].flags");
    const qint64 revision = m().treeRevision();
    EXPECT_FALSE(m().save());
    EXPECT_TRUE(m().statusMessage().startsWith("Save failed: ")) << m().statusMessage().toStdString();
    EXPECT_GT(m().statusMessage().size(), QString("Save failed: ").size());
    EXPECT_EQ(platform::readFile(path), original);
    EXPECT_EQ(names(), std::vector<std::string>{"Reel 3.avb"});
    EXPECT_TRUE(m().hasUnsavedChanges());
    EXPECT_EQ(m().treeRevision(), revision);
    EXPECT_EQ(m().document()->trackRow(reelComposition, 0).find("flags")->asInt(), 1024);
}

TEST_F(SaveTest, SaveAsProposesANameAndTakesTheKindsExtension) {
    m().newBin();
    EXPECT_FALSE(m().canSave());
    EXPECT_TRUE(m().canSaveAs());
    EXPECT_FALSE(m().hasUnsavedChanges());

    // A cancelled panel changes nothing.
    rig_.dialogs->saveAnswer = FakeFileDialogs::cancel;
    EXPECT_FALSE(m().saveAs());
    EXPECT_EQ(rig_.dialogs->proposedName, "Untitled.avb");
    EXPECT_EQ(rig_.dialogs->extension, "avb");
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
    EXPECT_EQ(rig_.dialogs->proposedName, "Typed.avb");
    EXPECT_EQ(lastBanner(), "Other.avb \u00B7 backup Other_old_" + QString::fromStdString(stampText) + ".avb");
    EXPECT_EQ(m().fileURL(), other);

    writeEmptyAAF(dir_ / "a.aaf");
    openAAF(dir_ / "a.aaf");
    rig_.dialogs->saveAnswer = FakeFileDialogs::cancel;
    m().saveAs();
    EXPECT_EQ(rig_.dialogs->proposedName, "a.aaf");
    EXPECT_EQ(rig_.dialogs->extension, "aaf");
    rig_.dialogs->saveAnswer = dir_ / "b";
    ASSERT_TRUE(m().saveAs());
    EXPECT_EQ(m().fileURL(), dir_ / "b.aaf");

    if (!makeMXF(dir_ / "c.mxf")) GTEST_SKIP() << "ffmpeg could not make an MXF file";
    openAAF(dir_ / "c.mxf");
    rig_.dialogs->saveAnswer = dir_ / "d";
    ASSERT_TRUE(m().saveAs());
    EXPECT_EQ(rig_.dialogs->extension, "mxf");
    EXPECT_EQ(m().fileURL(), dir_ / "d.mxf");
}

TEST_F(SaveTest, ADamagedAAFFileIsNeverSavedOverItself) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "aaf", [](const fs::path& path) { return path.filename() == "simple.aaf"; });
    const Bytes damaged = aaf::test::withLoopingRootProperties(platform::readFile(samples.files.front()));
    const fs::path path = dir_ / "simple.aaf";
    writeFile(path, damaged);
    openAAF(path);
    ASSERT_GT(m().aafDocument()->damagedStreamCount(), 0u);
    EXPECT_FALSE(m().save());
    EXPECT_TRUE(m().statusMessage().startsWith("Save failed: this file was damaged when it was read"))
        << m().statusMessage().toStdString();
    EXPECT_EQ(names(), std::vector<std::string>{"simple.aaf"});
    EXPECT_EQ(platform::readFile(path), damaged);

    rig_.dialogs->saveAnswer = dir_ / "copy.aaf";
    ASSERT_TRUE(m().saveAs()) << m().statusMessage().toStdString();
    EXPECT_TRUE(aaf::Ostrel::isAAFFile(dir_ / "copy.aaf"));
}

TEST_F(SaveTest, RealFilesSavedUneditedKeepTheirBytes) {
    TOVRIN_SAMPLES_OR_SKIP(bins, "avb", [](const fs::path& path) { return path.filename() == "multitrack.avb"; });
    TOVRIN_SAMPLES_OR_SKIP(mxfs, "mxf", ::tovrin::testing::withExtension({".mxf"}));

    const Bytes bin = platform::readFile(bins.files.front());
    writeFile(dir_ / "multitrack.avb", bin);
    openBin(dir_ / "multitrack.avb");
    ASSERT_TRUE(m().save()) << m().statusMessage().toStdString();
    EXPECT_EQ(platform::readFile(dir_ / ("multitrack_old_" + stampText + ".avb")), bin);

    const Bytes mxf = platform::readFile(mxfs.files.front());
    writeFile(dir_ / "media.mxf", mxf);
    openAAF(dir_ / "media.mxf");
    ASSERT_TRUE(m().save()) << m().statusMessage().toStdString();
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
    const auto afterEdit = m().toasts().size();
    m().undo();
    EXPECT_EQ(m().statusMessage(), "Undo");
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
    m().undo();
    m().redo();
    EXPECT_EQ(m().treeRevision(), aafRevision);
    EXPECT_EQ(m().statusMessage(), status);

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
