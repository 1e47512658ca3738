// No test waits on a question: the tests' prompt and panels answer what the
// test says, and anything that would wait for a click fails the test at once
// and is cancelled.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QMenu>
#include <QTest>
#include <QWidget>

#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/ui/QtServices.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;

// Runs the real prompt, panels and menu on a visible window. Each would block in a loop of its
// own, so each must report a failure and come back cancelled.
TEST(TestQuestions, ARealQuestionFailsTheTestAndIsCancelled) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QtPrompt prompt(&window);
    QtFileDialogs panels(&window);
    bool cancelled = false;
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"the question \"Save changes to \"Reel 3.avb\"?",
         [&] { cancelled = prompt.unsavedChanges("Reel 3.avb") == Prompt::Answer::cancel; }},
        {"the Open panel", [&] { cancelled = !panels.chooseFileToOpen(); }},
        {"the Save As panel",
         [&] { cancelled = !panels.chooseSaveTarget(fs::temp_directory_path(), "Cut.otio", "otio"); }},
        {"a menu (Delete, Reveal)",
         [&] {
             QMenu menu(&window);
             menu.addAction("Delete");
             menu.addAction("Reveal");
             cancelled = menu.exec(window.mapToGlobal(QPoint(10, 10))) == nullptr;
         }},
    };
    for (const auto& [what, ask] : cases) {
        SCOPED_TRACE(what);
        // Reset each time, or a case that never answered would pass on the cancel of the one
        // before.
        cancelled = false;
        // The macro catches the failure so that it does not count against this test, and wants
        // exactly one containing these words; a silent cancel fails here.
        EXPECT_NONFATAL_FAILURE(ask(), "A test waited on " + what);
        EXPECT_TRUE(cancelled);
    }

    // A sheet shown without a loop of its own is the test's to look at.
    auto box = QtPrompt::makeUnsavedChangesBox("Reel 3.avb", &window);
    box->show();
    // Runs the event loop for a moment, so that anything about to cancel the box gets its chance
    // before the check.
    QTest::qWait(20);
    EXPECT_TRUE(box->isVisible());
}

TEST(TestQuestions, TheFakesAnswerWhatTheTestSaysAndFailAtAnUnexpectedQuestion) {
    FakePrompt prompt;
    FakeFileDialogs panels;
    // Checks two things at once: a wrong return value would make the inner comparison fail too,
    // and the macro accepts one failure, not two.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(prompt.unsavedChanges("Reel 3.avb"), Prompt::Answer::cancel),
                            "Asked with no answer given: Save changes to \"Reel 3.avb\"?");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(panels.chooseFileToOpen(), std::nullopt),
                            "The Open panel was shown with no answer given");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(panels.chooseSaveTarget("/media", "Cut.otio", "otio"), std::nullopt),
                            "The Save As panel was shown with no answer given: \"Cut.otio\" (*.otio) in \"/media\"");

    prompt.answer = Prompt::Answer::discard;
    EXPECT_EQ(prompt.unsavedChanges("Reel 3.avb"), Prompt::Answer::discard);
    // An explicit cancel is an answer, so this returns nothing without a failure, unlike the unset
    // answer above.
    panels.answer = FakeFileDialogs::cancel;
    EXPECT_EQ(panels.chooseFileToOpen(), std::nullopt);
    panels.saveAnswer = fs::path("/media/Cut.otio");
    EXPECT_EQ(panels.chooseSaveTarget("/media", "Cut.otio", "otio"), fs::path("/media/Cut.otio"));
    // Two each: the question that failed for want of an answer counts as well as the answered one.
    EXPECT_EQ(prompt.asked, 2);
    EXPECT_EQ(panels.asked, 2);
    EXPECT_EQ(panels.saveAsked, 2);
}

}  // namespace tovrin::test
