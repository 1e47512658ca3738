// The unsaved-changes question before an open, a drop, New Bin, an open
// request and quitting: when it is asked, and what each answer does.
#include <gtest/gtest.h>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;
using Answer = Prompt::Answer;

namespace {

// Plays every pairing of an action that would replace or close the document with a reply to the
// question, once with unsaved changes and once without. Each combination gets its own temporary
// folder and model, so the counters start afresh and no file is left from an earlier run. The
// helper sets up the document, scripts the fake prompt and dialogs before acting, and returns what
// happened; the first test compares that with rules computed from the same three inputs. The
// second test follows a single model through a change of document kind.
enum class Action { openDialog, dropThree, newBin, openRequest, quit };
enum class Reply { saveSucceeds, saveFails, saveAsCancelledForNewBin, discard, cancel };

const char* name(Action action) {
    switch (action) {
        case Action::openDialog:
            return "Open dialog";
        case Action::dropThree:
            return "drop of three files";
        case Action::newBin:
            return "New Bin";
        case Action::openRequest:
            return "open request";
        case Action::quit:
            return "quit";
    }
    return "";
}

const char* name(Reply reply) {
    switch (reply) {
        case Reply::saveSucceeds:
            return "Save (succeeds)";
        case Reply::saveFails:
            return "Save (fails)";
        case Reply::saveAsCancelledForNewBin:
            return "Save As cancelled for a new bin";
        case Reply::discard:
            return "Discard";
        case Reply::cancel:
            return "Cancel";
    }
    return "";
}

// What one combination produced. Whether the action went on is measured per action: by the open
// counter and the resulting file for opens, by the returned answer for quitting.
struct Outcome {
    int asked = 0;
    bool wentOn = false;
    bool written = false;  // the document's own file changed, beside a backup
};

Outcome run(Action action, Reply reply, bool modified) {
    tovrin::testing::TempDir dir;
    ModelRig rig;
    DocumentModel& m = *rig;
    const fs::path reel = dir / "Reel 3.avb";
    writeFile(reel, binBytes(reelObjects(), reelRoot));
    // Kept to tell later whether a save rewrote the file.
    const auto original = platform::readFile(reel);
    // These bins have the same bytes as the reel, so only the file URL tells which one is open.
    for (const char* other : {"Other 1.avb", "Other 2.avb", "Other 3.avb"})
        writeFile(dir / other, binBytes(reelObjects(), reelRoot));

    // Concerns the document the run starts with, not the action under test; the two can coincide.
    const bool newBin = reply == Reply::saveAsCancelledForNewBin;
    if (newBin)
        m.newBin();
    else
        m.openFile(reel);
    if (modified) {
        // Track flags the encoder refuses make the save fail after the question.
        if (reply == Reply::saveFails)
            m.setTrackProperty(reelComposition, 0, "flags", avb::AVBValue::int_(1024));
        else
            m.setObjectProperty(m.document()->header().rootIndex, "my_note", text("changed"));
        // Guards the setup: if the edit didn't register, the missing question would look like a
        // fault of the action.
        EXPECT_TRUE(m.hasUnsavedChanges());
    }
    // The three save replies give the prompt the same answer. They differ only in the setup: a
    // plain edit, a track value that can't be encoded, or a bin without a file.
    rig.prompt->answer = reply == Reply::discard  ? Answer::discard
                         : reply == Reply::cancel ? Answer::cancel
                                                  : Answer::save;
    // A new bin has no file yet: Save asks where, and the user cancels.
    if (newBin) rig.dialogs->saveAnswer = FakeFileDialogs::cancel;
    // Read after the edit and before the action, so a difference later can only come from the
    // action.
    const QString status = m.statusMessage();

    // Taken after the setup's own open, so that one isn't counted.
    const quint64 opens = m.openCounter();
    Outcome outcome;
    switch (action) {
        case Action::openDialog:
            rig.dialogs->answer = dir / "Other 1.avb";
            m.openWithPanel();
            outcome.wentOn = m.openCounter() == opens + 1 && m.fileURL() == dir / "Other 1.avb";
            break;
        case Action::dropThree:
            m.handleDrop({QUrl::fromLocalFile(QString::fromStdString((dir / "Other 1.avb").string())),
                          QUrl::fromLocalFile(QString::fromStdString((dir / "Other 2.avb").string())),
                          QUrl::fromLocalFile(QString::fromStdString((dir / "Other 3.avb").string()))});
            // Three opens but, as the test expects, a single question for the whole drop; the last
            // file ends up open.
            outcome.wentOn = m.openCounter() == opens + 3 && m.fileURL() == dir / "Other 3.avb";
            break;
        case Action::newBin:
            m.newBin();
            // The counter is needed here because a run that starts on a new bin has no file URL
            // even when nothing happens.
            outcome.wentOn = m.openCounter() == opens + 1 && !m.fileURL();
            break;
        case Action::openRequest:
            m.openFile(dir / "Other 2.avb");
            outcome.wentOn = m.openCounter() == opens + 1 && m.fileURL() == dir / "Other 2.avb";
            break;
        case Action::quit:
            outcome.wentOn = m.confirmDiscardingChanges();
            break;
    }
    outcome.asked = rig.prompt->asked;
    outcome.written = platform::readFile(reel) != original;
    const auto entries = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    // The reel and the three others make 4 entries; a successful save adds its backup, giving 5.
    EXPECT_EQ(entries, outcome.written ? 5 : 4) << "a backup beside every write, and nothing else";
    // The message checks need a modified document, since otherwise no question is asked and the
    // reply has no effect.
    if (reply == Reply::cancel && modified) {
        EXPECT_EQ(m.statusMessage(), status) << "Cancel reports nothing";
    }
    if (reply == Reply::saveFails && modified) {
        EXPECT_TRUE(m.statusMessage().startsWith("Save failed: "));
    }
    if (newBin && modified) {
        EXPECT_EQ(rig.dialogs->saveAsked, 1);
        EXPECT_EQ(rig.dialogs->proposedName, "Untitled.avb");
        EXPECT_EQ(rig.prompt->documentName, "Untitled.avb");
    } else if (modified) {
        EXPECT_EQ(rig.prompt->documentName, "Reel 3.avb");
    }
    return outcome;
}

}  // namespace

TEST(UnsavedChangesQuestionTest, AskedOnlyForUnsavedChangesAndAnswered) {
    const Action actions[] = {Action::openDialog, Action::dropThree, Action::newBin, Action::openRequest, Action::quit};
    const Reply replies[] = {Reply::saveSucceeds, Reply::saveFails, Reply::saveAsCancelledForNewBin, Reply::discard,
                             Reply::cancel};
    for (Action action : actions) {
        for (Reply reply : replies) {
            // The unmodified pass proves that the scripted reply is ignored: even a failing save
            // or Cancel lets the action go on, with nothing asked.
            for (bool modified : {false, true}) {
                SCOPED_TRACE(std::string(name(action)) + ", " + name(reply) + (modified ? ", modified" : ", clean"));
                const Outcome got = run(action, reply, modified);
                EXPECT_EQ(got.asked, modified ? 1 : 0);
                // With changes, only a completed save or Discard continues; a failed save, a
                // cancelled Save As and Cancel all keep the document. Discard goes on without
                // writing, which is why the last check is narrower than this one.
                const bool goesOn = !modified || reply == Reply::saveSucceeds || reply == Reply::discard;
                EXPECT_EQ(got.wentOn, goesOn);
                EXPECT_EQ(got.written, modified && reply == Reply::saveSucceeds);
            }
        }
    }
}

TEST(UnsavedChangesQuestionTest, XmemlDocumentsAndUnsupportedFilesNeverAsk) {
    tovrin::testing::TempDir dir;
    ModelRig rig;
    writeFile(dir / "Reel 3.avb", binBytes(reelObjects(), reelRoot));
    rig->openFile(dir / "Reel 3.avb");
    rig->setObjectProperty(reelComposition, "name", text("changed"));
    writeText(dir / "notes.txt", "plain text");
    // The edit is still pending at this point, so a count of 0 shows that the file kind is settled
    // before any question. The edit also survives the refused open, since the next open does ask.
    rig->openFile(dir / "notes.txt");
    EXPECT_EQ(rig.prompt->asked, 0) << "an unsupported file never asks";

    rig.prompt->answer = Answer::discard;
    writeText(dir / "a.xml", xmemlText(1));
    rig->openFile(dir / "a.xml");
    EXPECT_EQ(rig.prompt->asked, 1);
    ASSERT_TRUE(rig->fcpDocument());
    // With the XML document loaded, confirming returns true at once and New Bin proceeds; the
    // count still at 1 below covers both.
    EXPECT_TRUE(rig->confirmDiscardingChanges());
    rig->newBin();
    EXPECT_EQ(rig.prompt->asked, 1);
}

}  // namespace tovrin::test
