// The program on a real X server (run under xvfb-run by CTest): the real
// binary starts and keeps running with real files, key events reach the
// shortcuts and focus as real input does, and screenshots for review.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MXFBuilder.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include "Tovrin/app/tests/xcb/XcbRig.hpp"
#include "Tovrin/model/BrowserLevelModel.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/FCPBrowse.hpp"
#include "Tovrin/model/PropertyRowsModel.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/ExportCommands.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/PropertyEditorRow.hpp"
#include "Tovrin/ui/QtServices.hpp"
#include "Tovrin/ui/TovrinApp.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "Tovrin/ui/ValueViewerSheet.hpp"
#include "aaf/AAFClassIDs.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/Kelmar.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;
using avb::TreeSelection;

namespace {

// The name matters to callers: EditsUndoAndSaveFromTheKeyboard counts backups that start with
// "Reel 3_old_" and expects the prompt to name "Reel 3.avb".
fs::path reelFile(const tovrin::testing::TempDir& dir) {
    writeFile(dir / "Reel 3.avb", binBytes(reelObjects(), reelRoot));
    return dir / "Reel 3.avb";
}

// multitrack.avb from the samples when they are there, else the test bin.
fs::path showcaseBin(const tovrin::testing::TempDir& dir) {
    // The sample is returned at its own path, not copied into `dir`, so a test using this bin must
    // not save it. When the search yields no files the loop does nothing and the test bin is
    // written instead.
    auto samples = tovrin::testing::findSamples("avb", tovrin::testing::withExtension({".avb"}));
    for (const auto& file : samples.files)
        if (file.filename() == "multitrack.avb") return file;
    return reelFile(dir);
}

// premiere_example.xml from the samples when they are there, else a small cut.
fs::path showcaseXmeml(const tovrin::testing::TempDir& dir) {
    auto samples = tovrin::testing::findSamples("xmeml", tovrin::testing::withExtension({".xml"}));
    for (const auto& file : samples.files)
        if (file.filename() == "premiere_example.xml") return file;
    // The nesting is what the tests need: a sequence, a track in it, a clip in that. The marker
    // gives the clip an entry of its own, without which WindowTextScreenshots could not browse
    // down to a clip's level.
    writeText(dir / "cut.xml",
              "<?xml version=\"1.0\"?>\n<xmeml version=\"5\"><sequence id=\"s\"><name>Cut</name>"
              "<duration>100</duration><rate><timebase>25</timebase></rate><media><video><track>"
              "<clipitem id=\"c\"><name>Shot</name><start>0</start><end>100</end>"
              "<marker><name>Flash</name><in>10</in></marker></clipitem></track></video></media></sequence></xmeml>\n");
    return dir / "cut.xml";
}

// Builds a complete dark look from a few colours, so the dark pictures do not depend on the
// desktop theme.
QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2a, 0x2b, 0x2e), base(0x1e, 0x1f, 0x22), text(0xe8, 0xe8, 0xea);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x6b, 0xb3));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    // The two-argument setColor above sets a role for the active, inactive and disabled groups
    // alike. The grey for disabled text therefore has to come after it, or it would be
    // overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x84));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x84));
    return p;
}

}  // namespace

// Guards the rest of the suite: on a platform such as offscreen the other tests could pass without
// touching an X server.
TEST(Xcb, RunsOnTheXcbPlatform) {
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
}

// Starts the built binary as a separate process, once per file, and counts it as running if it is
// still alive after three seconds. Without TOVRIN_SAMPLES in the environment that is the test bin
// alone; with it, one sample of each of the four kinds replaces the bin.
TEST(Xcb, TheProgramKeepsRunningWithEachKindOfFile) {
    tovrin::testing::TempDir dir;
    std::vector<fs::path> files{reelFile(dir)};
    if (std::getenv("TOVRIN_SAMPLES")) {
        files.clear();
        // Each pair is the kind passed to findSamples and the extension its files must have.
        const std::pair<const char*, const char*> kinds[] = {
            {"avb", ".avb"}, {"aaf", ".aaf"}, {"mxf", ".mxf"}, {"xmeml", ".xml"}};
        for (const auto& [kind, extension] : kinds) {
            auto set = tovrin::testing::findSamples(kind, tovrin::testing::withExtension({extension}));
            // With TOVRIN_SAMPLES set, a kind without samples fails the test rather than being
            // skipped. The check also stands before front(), which must not be called on an empty
            // list.
            ASSERT_EQ(set.status, tovrin::testing::SampleSet::Status::found) << set.message();
            fs::path chosen = set.files.front();
            // Prefers multitrack.avb over the first file found. The name can match in the "avb"
            // round alone, as the other rounds filter on different extensions.
            for (const auto& f : set.files)
                if (f.filename() == "multitrack.avb") chosen = f;
            files.push_back(chosen);
        }
    }
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        QProcess program;
        // setProcessEnvironment replaces the child's whole environment, so it starts as a copy of
        // this process's own. Otherwise the child would lose DISPLAY and could not reach the X
        // server.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(environment);
        // The child's error output goes straight to this test's own, so a message printed before a
        // crash shows up in the test log.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QString::fromUtf8(TOVRIN_BINARY), {QString::fromStdString(file.string())});
        ASSERT_TRUE(program.waitForStarted(10000));
        // Here the timeout is the good outcome: false means the program did not end within 3000
        // ms.
        EXPECT_FALSE(program.waitForFinished(3000)) << "exit code " << program.exitCode();
        // waitForFinished also returns false for a process that had already ended, so the state is
        // checked as well.
        EXPECT_EQ(program.state(), QProcess::Running);
        program.terminate();
        // A polite request to quit comes first, then a kill if the program has not gone after five
        // seconds. Either way this round's process is dealt with before the next file is opened.
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(5000);
        }
    }
}

// Drives one program through new, open, browse, back and quit with simulated keys and clicks,
// checking after each step both the model and which widget holds the keyboard.
TEST(Xcb, KeysActAsRealInput) {
    tovrin::testing::TempDir dir;
    RealApp real;
    TovrinApp& app = real.app;
    ContentView* window = app.window();
    // Shortcuts work in the active window, so nothing below means anything until the window is
    // shown and active. The window handle is also taken after this, since a widget has none before
    // its native window exists.
    ASSERT_TRUE(showActive(app));
    QWindow* handle = window->windowHandle();

    // Keys are sent to the QWindow and not to a chosen widget, so Qt itself decides between a
    // shortcut and the focused widget, as it does for a key typed by a user.
    QTest::keyClick(handle, Qt::Key_N, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(app.model()->document());
    EXPECT_EQ(app.model()->statusMessage(), "New empty bin");

    // Ctrl+O asks for a file; Cancel changes nothing.
    real.dialogs->answer = FakeFileDialogs::cancel;
    // Kept to compare afterwards: a cancelled open that swapped in another empty bin would leave
    // the same status message but a different document.
    const auto document = app.model()->document();
    QTest::keyClick(handle, Qt::Key_O, Qt::ControlModifier);
    settle();
    // Proves that the shortcut reached the file dialog. Without this, the unchanged document below
    // could just mean that the key was lost.
    EXPECT_EQ(real.dialogs->asked, 1);
    EXPECT_EQ(app.model()->document(), document);
    EXPECT_EQ(app.model()->statusMessage(), "New empty bin");

    // A double-click enters a level and Back returns; the list keeps the keyboard.
    app.requestOpen(reelFile(dir));
    settle();
    QListView* list = window->treePane()->list();
    // Looks the row up afresh on each call, because the level model and the row positions can
    // change as the list is browsed. visualRect gives viewport coordinates, which is why the
    // clicks go to the viewport and not to the list.
    auto rowCentre = [&](const std::string& id) {
        const auto* level = window->treePane()->levelModel();
        return list->visualRect(level->index(level->rowOf(*avb::AVBBrowsePath::decode(id)))).center();
    };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre("c:12"));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre("c:12"));
    settle(400);
    EXPECT_EQ(app.model()->browsePath().size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), list);
    QTest::mouseClick(window->treePane()->backButton(), Qt::LeftButton);
    settle(400);
    EXPECT_TRUE(app.model()->browsePath().empty());
    // The click on Back must not leave the keyboard with the button, or arrow keys would stop
    // moving through the list.
    EXPECT_EQ(QApplication::focusWidget(), list);

    // Ctrl+Q closes the window.
    QTest::keyClick(handle, Qt::Key_Q, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(window->isVisible());
}

// Follows one deletion through undo, redo, save and a further undo, using the object count as the
// evidence: 12 before the deletion, fewer after it. The last undo leaves unsaved changes, which
// the prompt checks need.
TEST(Xcb, EditsUndoAndSaveFromTheKeyboard) {
    tovrin::testing::TempDir dir;
    RealApp real;
    TovrinApp& app = real.app;
    ContentView* window = app.window();
    ASSERT_TRUE(showActive(app));
    QWindow* handle = window->windowHandle();
    DocumentModel& model = *app.model();

    app.requestOpen(reelFile(dir));
    settle();
    model.browseInto(TreeSelection::chunk(reelRoot));
    model.setSelection(TreeSelection::chunk(reelComposition));
    settle();
    // Delete has to act on the composition selected in the browser, so the list gets the keyboard
    // first and the assertion below confirms that it has it.
    window->treePane()->list()->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), window->treePane()->list());

    QTest::keyClick(handle, Qt::Key_Delete);
    settle();
    // Deleting the composition may take other objects with it, so the test asks just for fewer
    // than 12 and keeps the exact count. Redo and the saved file must both match that count.
    const std::uint32_t afterDelete = model.document()->header().numObjects;
    EXPECT_LT(afterDelete, 12u);
    QTest::keyClick(handle, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(model.document()->header().numObjects, 12u);
    QTest::keyClick(handle, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(model.document()->header().numObjects, afterDelete);

    QTest::keyClick(handle, Qt::Key_S, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(model.hasUnsavedChanges());
    // The directory belongs to this test alone, so the count starts from none and the single save
    // must leave exactly one backup beside the bin.
    int backups = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("Reel 3_old_")) ++backups;
    EXPECT_EQ(backups, 1);
    // Read back from disk, not from the model, to show that the save wrote the bin as it stood
    // after the deletion.
    EXPECT_EQ(avb::Kelmar::load(dir / "Reel 3.avb")->header().numObjects, afterDelete);

    // Unsaved changes again: New Bin and closing the window ask; Cancel keeps the bin.
    QTest::keyClick(handle, Qt::Key_Z, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(model.hasUnsavedChanges());
    const auto bin = model.document();
    real.prompt->answer = Prompt::Answer::cancel;
    QTest::keyClick(handle, Qt::Key_N, Qt::ControlModifier);
    settle();
    EXPECT_EQ(real.prompt->asked, 1);
    EXPECT_EQ(real.prompt->documentName, "Reel 3.avb");
    EXPECT_EQ(model.document(), bin);

    // close() returns false when the window refuses the close event, which is what Cancel must
    // bring about. The prompt's counter runs on from the Ctrl+N question, hence 2 below.
    EXPECT_FALSE(window->close());
    settle();
    EXPECT_EQ(real.prompt->asked, 2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(model.document(), bin);

    // The question as the program puts it, shown here without waiting on it.
    auto box = QtPrompt::makeUnsavedChangesBox(real.prompt->documentName, window);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    screenshot(*box, "unsaved-changes-question");
    box->hide();
}

// Runs `shoot` in the light look and then the dark one, each time with a new
// program whose window is shown at 1280 × 760.
void inEachLook(const std::function<void(RealApp&, const std::string& look)>& shoot) {
    // Copied before the first change so that the light round and the final restore both use the
    // palette the test process started with.
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        // The palette is set before the program is built, so its widgets are created in the right
        // look. A new RealApp per round also means that edits, prompt counts and banners from the
        // light round do not reach the dark one.
        QApplication::setPalette(dark ? darkPalette() : light);
        RealApp real;
        real.app.show();
        real.app.window()->resize(1280, 760);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(real.app.window()));
        // A failed ASSERT inside `shoot` returns from that function alone, so the other look is
        // still shot and the palette below is still restored.
        shoot(real, dark ? "dark" : "light");
    }
    QApplication::setPalette(light);
}

// Opens `file` and lets the open's banners time out, as a user who looks at
// the document would.
void openAndSettle(TovrinApp& app, const fs::path& file) {
    app.requestOpen(file);
    settle();
    // Banners are dismissed after settling, so that those raised while the open is being handled
    // go too. The function returns no result, so callers check the document themselves.
    dismissToasts(*app.model());
}

// Shoots the empty window, the bin's root and a level two steps down, in both looks.
TEST(Xcb, Screenshots) {
    tovrin::testing::TempDir dir;
    const fs::path bin = showcaseBin(dir);
    inEachLook([&](RealApp& real, const std::string& look) {
        TovrinApp& app = real.app;
        ContentView* window = app.window();
        screenshot(*window, "nothing-open-" + look);

        openAndSettle(app, bin);
        ASSERT_TRUE(app.model()->document());
        screenshot(*window, "bin-root-" + look);

        // Into the root, then into its entry with the most entries of its own.
        app.model()->browseInto(*app.model()->selection());
        std::optional<TreeSelection> richest;
        std::size_t most = 0;
        for (const auto& entry : app.model()->levelSelections(app.model()->currentLevel())) {
            const auto count = app.model()->levelSelections(entry).size();
            // The strict comparison keeps the first of equals and ignores entries with nothing
            // inside. With counts 0, 3, 3 the second entry wins; with all zero `richest` stays
            // empty and the assertion below fails.
            if (count > most) most = count, richest = entry;
        }
        ASSERT_TRUE(richest);
        app.model()->browseInto(*richest);
        // openAndSettle has dismissed the banners of the real open, so one is raised by hand to
        // appear in the picture.
        app.model()->showToast(ToastKind::success, "Bin opened", QString("multitrack.avb \u2014 485 objects"), 3.2);
        screenshot(*window, "bin-two-levels-" + look);
        EXPECT_EQ(app.model()->browsePath().size(), 2u);
    });
}

// The first object property whose value `fits`, as (object, key).
std::optional<std::pair<std::uint32_t, std::string>> findProperty(
    avb::Kelmar& bin, const std::function<bool(const avb::AVBValue&)>& fits) {
    // Objects are numbered from 1 and the last number is included: with three objects it tries 1,
    // 2 and 3. Callers rely on this when they use 0 for "none found".
    for (std::uint32_t n = 1; n <= bin.header().numObjects; ++n) {
        // An object that throws when read is passed over, so one unreadable object does not end
        // the search.
        try {
            for (const auto& [key, value] : bin.chunk(n).properties)
                if (!key.view().starts_with("__") && fits(value)) return std::pair{n, std::string(key.view())};
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// Selects the object, opens the value viewer of its property, shoots the
// viewer and closes it.
void shootViewer(ContentView& window, DocumentModel& model, const std::pair<std::uint32_t, std::string>& property,
                 const std::string& name) {
    // The order matters: selecting the object fills the properties pane, and the row can be looked
    // up by its key after that. A failed ASSERT here ends this helper but not the test function
    // that called it.
    model.setSelection(TreeSelection::chunk(property.first));
    PropertyEditorRow* row = propertyRow(window, property.second);
    ASSERT_TRUE(row) << property.second;
    // The viewer opens without blocking, so the code can go on to shoot it and then close it with
    // accept().
    row->activate();
    ValueViewerSheet* viewer = window.propertiesPane()->viewer();
    ASSERT_TRUE(viewer);
    screenshot(*viewer, name);
    viewer->accept();
    settle();
}

TEST(Xcb, PropertyRowScreenshots) {
    tovrin::testing::TempDir dir;
    const fs::path bin = showcaseBin(dir);
    inEachLook([&](RealApp& real, const std::string& look) {
        TovrinApp& app = real.app;
        ContentView* window = app.window();
        DocumentModel& model = *app.model();
        openAndSettle(app, bin);
        ASSERT_TRUE(model.document());
        avb::Kelmar& document = *model.document();
        // The composition with the most tracks.
        std::uint32_t cmpo = 0;
        std::size_t most = 0;
        for (std::uint32_t n = 1; n <= document.header().numObjects; ++n) {
            try {
                const auto& object = document.chunk(n);
                const avb::AVBValue* tracks = object.properties.find("tracks");
                // A missing "tracks" property and one that is not a list both fail the test before
                // size() is reached. As `most` starts at 0, a composition with no tracks never
                // qualifies, so track 0, selected further down, exists.
                if (object.classId == "CMPO" && tracks && tracks->asList() && tracks->asList()->size() > most)
                    cmpo = n, most = tracks->asList()->size();
            } catch (const std::exception&) {
            }
        }
        ASSERT_NE(cmpo, 0u);

        model.setSelection(TreeSelection::chunk(cmpo));
        screenshot(*window, "bin-composition-properties-" + look);

        // The first number that shows in hex, in hex.
        for (const auto& [key, value] : document.chunk(cmpo).properties) {
            PropertyEditorRow* row =
                key.view().starts_with("__") ? nullptr : propertyRow(*window, std::string(key.view()));
            // A row with an empty type help has no hex form to switch to, so the search goes on to
            // the next property. If none qualifies, the picture simply shows the rows unchanged.
            if (!row || row->typeHelp().isEmpty()) continue;
            row->activate();
            break;
        }
        screenshot(*window, "bin-row-hex-mode-" + look);

        model.setSelection(TreeSelection::track(cmpo, 0));
        screenshot(*window, "bin-track-row-" + look);

        model.setSelection(TreeSelection::propertyRefs(TreeSelection::chunk(document.header().rootIndex), "items"));
        screenshot(*window, "bin-reference-level-" + look);

        // Bytes, then a structure without references, each in its viewer;
        // the composition is given one where the bin has none.
        const std::pair<const char*, std::function<bool(const avb::AVBValue&)>> viewers[] = {
            {"bin-hex-viewer-", [](const avb::AVBValue& v) { return v.asData() && v.asData()->size() > 0; }},
            {"bin-outline-viewer-",
             [](const avb::AVBValue& v) {
                 // Empty containers are ruled out by their display text, "list(0)" or "dict(0)",
                 // as they would give an outline with nothing in it. Values holding references are
                 // left out too.
                 return (v.asDict() || v.asList()) && v.references().empty() && v.displayText() != "list(0)" &&
                        v.displayText() != "dict(0)";
             }},
        };
        for (const auto& [name, fits] : viewers) {
            auto found = findProperty(document, fits);
            if (!found) {
                const avb::AVBValue value =
                    std::string(name) == "bin-hex-viewer-"
                        ? avb::AVBValue::data(avb::AVBBytes{0x41, 0x56, 0x42, 0x00, 0x10, 0x20, 0x30, 0x40, 0xFF})
                        : avb::AVBValue::dict(
                              props({{"rate", avb::AVBValue::double_(25.0)}, {"name", text("Reel 3")}}));
                // The key starts with one underscore, not two, as rows and searches here skip keys
                // starting with "__". If the bin lacks both kinds, the same key serves twice: the
                // bytes have been shot before the dictionary replaces them.
                model.setObjectProperty(cmpo, "_note", value);
                found = std::pair{cmpo, std::string("_note")};
            }
            shootViewer(*window, model, *found, name + look);
        }
    });
}

TEST(Xcb, XmemlScreenshots) {
    tovrin::testing::TempDir dir;
    const fs::path file = showcaseXmeml(dir);
    inEachLook([&](RealApp& real, const std::string& look) {
        TovrinApp& app = real.app;
        ContentView* window = app.window();
        openAndSettle(app, file);
        DocumentModel& model = *app.model();
        ASSERT_TRUE(model.fcpDocument());

        // The first sequence's level, that sequence examined.
        const auto sequences = model.fcpRows();
        ASSERT_FALSE(sequences.empty());
        model.fcpOpenPath(sequences.front().path);
        screenshot(*window, "xmeml-sequence-" + look);

        // Into its first track with clips, the first clip selected.
        for (const auto& row : model.fcpRows()) {
            // "Sequence markers" also has entries but is not a track, and rows without children
            // have no clips to show. The first row left is opened and the loop ends there, since
            // the level it walks is no longer the current one.
            if (!row.hasChildren || row.title == "Sequence markers") continue;
            model.fcpOpenPath(row.path);
            break;
        }
        const auto clips = model.fcpRows();
        ASSERT_FALSE(clips.empty());
        model.setFcpSelectionPath(clips.front().path);
        screenshot(*window, "xmeml-clip-" + look);
        // The path holds the sequence and the track. Selecting the clip examines it without
        // entering it, so it adds no third component.
        EXPECT_EQ(FCPBrowse::components(model.fcpBrowsePath()).size(), 2u);
    });
}

// multitrack.aaf from the samples when they are there, else a small cut.
fs::path showcaseAAF(const tovrin::testing::TempDir& dir) {
    auto samples = tovrin::testing::findSamples("aaf", tovrin::testing::withExtension({".aaf"}));
    for (const auto& file : samples.files)
        if (file.filename() == "multitrack.aaf") return file;
    // A composition with two slots, numbered 1 for picture and 2 for sound, each of length 100, is
    // enough for the compositions, tracks and slot pictures.
    aaf::mobgraphtest::DocumentBuilder b;
    const std::string cut = b.composition("Cut", aaf::mobgraphtest::mobID(1));
    b.clipSlot(cut, 1, aaf::AAFClassIDs::pictureDataDef, 100, std::nullopt);
    b.clipSlot(cut, 2, aaf::AAFClassIDs::soundDataDef, 100, std::nullopt);
    writeFile(dir / "cut.aaf", b.bytes());
    return dir / "cut.aaf";
}

// Opens an AAF or MXF file, which loads in the background.
bool openAAFAndSettle(TovrinApp& app, const fs::path& file) {
    app.requestOpen(file);
    // qWaitFor keeps the event loop running while it waits, so the background load can deliver its
    // document. It gives up after 20000 ms, and the result tells the caller whether a document
    // arrived.
    const bool opened = QTest::qWaitFor([&] { return app.model()->aafDocument() != nullptr; }, 20000);
    settle();
    dismissToasts(*app.model());
    return opened;
}

TEST(Xcb, AAFScreenshots) {
    tovrin::testing::TempDir dir;
    const fs::path file = showcaseAAF(dir);
    const fs::path mxf = dir / "clip.mxf";
    const bool haveMXF = makeMXF(mxf);
    // Expected, not asserted: without ffmpeg the test is marked as failed, but the AAF pictures
    // are still taken and the MXF part is left out further down.
    EXPECT_TRUE(haveMXF) << "ffmpeg could not make an MXF file";
    inEachLook([&](RealApp& real, const std::string& look) {
        TovrinApp& app = real.app;
        ContentView* window = app.window();
        ASSERT_TRUE(openAAFAndSettle(app, file));
        DocumentModel& model = *app.model();
        screenshot(*window, "aaf-root-" + look);

        model.aafOpenPath("__aaf__/compositions");
        const auto compositions = model.aafRows();
        ASSERT_FALSE(compositions.empty());
        model.setAafSelectionPath(compositions.front().path);
        screenshot(*window, "aaf-compositions-" + look);

        // The composition's tracks, the composition examined: a text field for its name.
        model.aafOpenPath(compositions.front().path);
        screenshot(*window, "aaf-tracks-" + look);

        // A timeline slot's properties, each shown as its declared type reads it.
        std::string slot;
        // Takes the slot with the smallest path, so the picture shows the same slot whatever order
        // objects() yields. Paths compare as text, so a name ending in 10 sorts before one ending
        // in 2.
        for (const auto& [path, object] : model.aafDocument()->objects())
            if (aaf::AAFClassIDs::matches(object, aaf::AAFClassIDs::timelineMobSlot) && (slot.empty() || path < slot))
                slot = std::string(path);
        ASSERT_FALSE(slot.empty());
        // Opens the slot's parent: "/a/b" gives "/a". For "/a" the last slash is at 0, and the
        // minimum length of 1 keeps "/" instead of an empty path.
        model.aafOpenPath(slot.substr(0, std::max<std::size_t>(1, slot.rfind('/'))));
        model.setAafSelectionPath(slot);
        const auto slotRows = model.aafPropertyRows();
        ASSERT_TRUE(slotRows);
        for (const auto& row : *slotRows) {
            // Keys are matched by their ending, so a prefix does not matter. An edit rate must
            // read as a fraction, with a slash, and a slot number must carry its declared type.
            if (row.key.ends_with("EditRate")) {
                EXPECT_NE(row.value.find('/'), std::string::npos) << row.value;
            }
            if (row.key.ends_with("SlotID")) {
                EXPECT_EQ(row.type, "UInt32");
            }
        }
        screenshot(*window, look == "light" ? std::string("aaf-slot-typed") : "aaf-slot-typed-" + look);

        if (!haveMXF) return;
        ASSERT_TRUE(openAAFAndSettle(app, mxf));
        model.aafOpenPath("__aaf__/storage");
        // The first header set that holds a text property.
        for (const auto& row : model.aafRows()) {
            // Each row is selected in turn because aafPropertyRows describes the current
            // selection. The loop stops at the first set with an editable value and leaves it
            // selected for the picture; if there is none, the last row stays selected.
            model.setAafSelectionPath(row.path);
            const auto rows = model.aafPropertyRows();
            if (rows && std::any_of(rows->begin(), rows->end(), [](const auto& r) { return r.editable; })) break;
        }
        screenshot(*window, "mxf-header-set-" + look);
    });
}

// An MXF file with a picture descriptor: a sample's when there is one, else
// the typed header fixture.
fs::path showcaseMXF(const tovrin::testing::TempDir& dir) {
    auto samples = tovrin::testing::findSamples("mxf", tovrin::testing::withExtension({".mxf"}));
    for (const auto& file : samples.files)
        if (file.filename() == "ffmpeg_op1a_dnxhd36_1080p25.mxf") return file;
    writeFile(dir / "typed.mxf", aaf::testing::typedMXF());
    return dir / "typed.mxf";
}

// An MXF document's root, and its picture descriptor's items by type.
TEST(Xcb, MXFScreenshots) {
    tovrin::testing::TempDir dir;
    const fs::path file = showcaseMXF(dir);
    inEachLook([&](RealApp& real, const std::string& look) {
        TovrinApp& app = real.app;
        // The light pictures take no suffix here, so the pair is "mxf-document" and
        // "mxf-document-dark".
        const std::string suffix = look == "light" ? "" : "-" + look;
        ContentView* window = app.window();
        ASSERT_TRUE(openAAFAndSettle(app, file));
        DocumentModel& model = *app.model();
        screenshot(*window, "mxf-document" + suffix);
        model.aafOpenPath("__aaf__/storage");
        // Held in a variable because `chosen` is an iterator into it and is used until the end of
        // the round.
        const auto rows = model.aafRows();
        auto chosen = std::find_if(rows.begin(), rows.end(),
                                   [](const auto& row) { return row.title.find("Descriptor") != std::string::npos; });
        if (chosen == rows.end())
            chosen =
                std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.title == "Timeline Track"; });
        // Both searches can come up empty, and the end iterator must not be dereferenced below.
        ASSERT_NE(chosen, rows.end());
        model.setAafSelectionPath(chosen->path);
        screenshot(*window, "mxf-descriptor-typed" + suffix);
    });
}

// The texts of a user's first minutes: the empty window, each refusal with
// its banner and then its status line alone, and, in an 800-pixel window,
// the bin's property table, a deep xmeml path and the value viewer of a key
// with underscores.
TEST(Xcb, WindowTextScreenshots) {
    tovrin::testing::TempDir dir;
    const fs::path bin = showcaseBin(dir);
    const fs::path xmeml = showcaseXmeml(dir);
    fs::create_directory(dir / "Clips");
    // Together with the folder, the text file and a "missing.avb" that is not created, this gives
    // four different reasons to refuse an open.
    writeFile(dir / "empty.avb", {});
    writeText(dir / "notes.txt", "nothing to see\n");
    inEachLook([&](RealApp& real, const std::string& look) {
        TovrinApp& app = real.app;
        ContentView* window = app.window();
        DocumentModel& model = *app.model();
        screenshot(*window, "empty-window-" + look);

        openAndSettle(app, bin);
        ASSERT_TRUE(model.document());
        // The four are requested without settling in between, so their banners stand together in
        // one picture. The count of 4 below holds because openAndSettle has already dismissed the
        // bin's own banners.
        for (const fs::path& refused : {dir / "missing.avb", dir / "Clips", dir / "empty.avb", dir / "notes.txt"})
            app.requestOpen(refused);
        settle();
        EXPECT_EQ(model.toasts().size(), 4u);
        screenshot(*window, "refusals-" + look);
        dismissToasts(model);
        screenshot(*window, "refusal-status-line-" + look);
        EXPECT_TRUE(model.statusMessage().startsWith("Open failed: "));

        window->resize(800, 600);
        settle();
        // A window whose minimum width is over 800 would stay wider than asked, and the pictures
        // that follow would not show the narrow layout.
        EXPECT_EQ(window->width(), 800);
        avb::Kelmar& document = *model.document();
        std::uint32_t cmpo = 0;
        // Stops at the first composition, as `!cmpo` ends the loop once a number is set; its
        // number of tracks does not matter for this picture.
        for (std::uint32_t n = 1; n <= document.header().numObjects && !cmpo; ++n) {
            try {
                if (document.chunk(n).classId == "CMPO") cmpo = n;
            } catch (const std::exception&) {
            }
        }
        ASSERT_NE(cmpo, 0u);
        model.setSelection(TreeSelection::chunk(cmpo));
        screenshot(*window, "window-800-properties-" + look);

        // A key with underscores in the viewer's header.
        auto found = findProperty(document, [](const avb::AVBValue& v) { return v.asData() && v.asData()->size(); });
        // True when the bin has no bytes to show or their key has no underscore, for example
        // "data". A key is then added to the composition, which leaves the bin with unsaved
        // changes, so the flag also decides how many prompts to expect below.
        const bool edited = !found || found->second.find('_') == std::string::npos;
        if (edited) {
            model.setObjectProperty(cmpo, "mob_id_data", avb::AVBValue::data(avb::AVBBytes{0x06, 0x0A, 0x2B, 0x34}));
            found = std::pair{cmpo, std::string("mob_id_data")};
        }
        shootViewer(*window, model, *found, "value-viewer-" + look);

        // The deepest level of the xmeml file: a clip's markers, through a
        // track rather than the sequence's own markers. A bin given a key
        // above is let go.
        real.prompt->answer = Prompt::Answer::discard;
        openAndSettle(app, xmeml);
        // Opening another file asks about unsaved changes, so there is one question if the key was
        // added and none otherwise. The counter starts at 0 in each look because the program is
        // new.
        EXPECT_EQ(real.prompt->asked, edited ? 1 : 0);
        ASSERT_TRUE(model.fcpDocument());
        std::vector<std::string> deepest{"/"};
        // A depth-first search that backs out of dead ends, such as a track without clips. The
        // lambda receives itself as `self` because it cannot refer to its own name.
        const auto search = [&](const auto& self, const std::vector<std::string>& trail) -> bool {
            // Four entries are "/", the sequence, the track and the clip. The first call's `trail`
            // is `deepest` itself, but each caller returns as soon as it gets true, so none reads
            // its trail after this assignment.
            if (trail.size() == 4) return deepest = trail, true;
            for (const auto& row : FCPBrowse::rows(model.fcpDocument(), trail.back())) {
                if (!row.hasChildren || row.title == "Sequence markers") continue;
                // Extends a copy, so that when this row leads nowhere the next one starts again
                // from the unchanged trail.
                auto longer = trail;
                longer.push_back(row.path);
                if (self(self, longer)) return true;
            }
            return false;
        };
        ASSERT_TRUE(search(search, deepest));
        // Starts at 1 because entry 0 is the root, already shown after opening. The three
        // remaining levels are entered one by one, which gives the three components expected
        // below.
        for (std::size_t i = 1; i < deepest.size(); ++i) model.fcpOpenPath(deepest[i]);
        EXPECT_EQ(FCPBrowse::components(model.fcpBrowsePath()).size(), 3u);
        screenshot(*window, "window-800-xmeml-path-" + look);
    });
}

}  // namespace tovrin::test

namespace tovrin::test {

namespace {

// The bin of the export screenshots: multitrack.avb from the samples, else
// the test bin with its composition one the exports list.
fs::path exportBin(const tovrin::testing::TempDir& dir) {
    const fs::path sample = showcaseBin(dir);
    if (sample.filename() == "multitrack.avb") return sample;
    auto objects = reelObjects();
    // Objects are numbered from 1 but the vector counts from 0, hence the subtraction. The change
    // is made before the bin is written, and the file replaces the one showcaseBin has just put at
    // the same path.
    objects[reelComposition - 1].properties.set("mob_type_id", avb::AVBValue::int_(1));
    writeFile(dir / "Reel 3.avb", binBytes(objects, reelRoot));
    return dir / "Reel 3.avb";
}

// The bin's first composition, selected as the browser would.
bool selectFirstComposition(DocumentModel& model) {
    avb::Kelmar& bin = *model.document();
    for (std::uint32_t i = 1; i <= bin.header().numObjects; ++i) {
        if (bin.chunk(i).classId != "CMPO") continue;
        model.setSelection(TreeSelection::chunk(i));
        // The first "CMPO" object decides: if the model does not accept it as a composition the
        // result is false, and later ones are not tried.
        return model.isCompositionSelected();
    }
    return false;
}

// Shoots the export sheet the model has been asked to show, then closes it.
void shootSheet(TovrinApp& app, const std::string& name) {
    settle();
    // The sheet is found by its object name, so renaming it would break each picture taken here.
    // If it did not appear, the failure prints the status message, which may say why.
    auto* sheet = app.window()->findChild<QDialog*>("exportSheet");
    ASSERT_TRUE(sheet && sheet->isVisible()) << app.model()->statusMessage().toStdString();
    screenshot(*sheet, name);
    // The sheet is closed through the model's flag, the same one for timeline and marker exports,
    // so the next export starts with no sheet showing.
    app.model()->setShowDravisExport(false);
    settle();
}

}  // namespace

// Opens a bin, an AAF file and an xmeml file in turn in one program and triggers an export on
// each, then shoots the About dialog. `model` and `exports` are taken once and serve all three
// documents.
TEST(Xcb, ExportScreenshots) {
    tovrin::testing::TempDir dir;
    const fs::path bin = exportBin(dir);
    const fs::path aafFile = showcaseAAF(dir);
    const fs::path xmeml = showcaseXmeml(dir);
    inEachLook([&](RealApp& real, const std::string& look) {
        TovrinApp& app = real.app;
        DocumentModel& model = *app.model();
        ExportCommands& exports = *app.exportCommands();

        openAndSettle(app, bin);
        ASSERT_TRUE(selectFirstComposition(model));
        settle();
        // File > Export as it opens, a composition selected.
        QMenu* file = app.window()->menuBar()->findChild<QMenu*>("menu.file");
        QMenu* submenu = app.window()->menuBar()->findChild<QMenu*>("menu.export");
        ASSERT_TRUE(file && submenu);
        // popup() returns at once, unlike exec(), so both menus can stay open for the picture. The
        // File menu has to be laid out first, as the submenu is placed at its top right corner.
        file->popup(app.window()->mapToGlobal(QPoint(20, 30)));
        settle();
        submenu->popup(file->geometry().topRight());
        screenshot(*submenu, "export-submenu-" + look);
        submenu->hide();
        file->hide();

        exports.otioDravisAction()->trigger();
        shootSheet(app, "export-sheet-bin-" + look);

        ASSERT_TRUE(openAAFAndSettle(app, aafFile));
        exports.markersTXTAction()->trigger();
        shootSheet(app, "export-sheet-aaf-markers-" + look);

        openAndSettle(app, xmeml);
        ASSERT_TRUE(model.fcpDocument());
        exports.otioDravisAction()->trigger();
        shootSheet(app, "export-sheet-xmeml-" + look);

        app.aboutAction()->trigger();
        settle();
        auto* about = app.window()->findChild<QDialog*>("about");
        ASSERT_TRUE(about && about->isVisible());
        screenshot(*about, "about-" + look);
        model.setShowAbout(false);
        settle();
        // The pointer is read after closing, so this relies on the dialog being hidden and not
        // deleted when the flag is cleared.
        EXPECT_FALSE(about->isVisible());
    });
}

}  // namespace tovrin::test
