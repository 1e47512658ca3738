// The AAF and MXF browser's model: rows, crumbs, titles, the property table,
// the moves between levels and text edits, over small AAF files the tests
// build with the toolkit and an MXF file made by ffmpeg.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MXFBuilder.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "Tovrin/model/AAFBrowse.hpp"
#include "Tovrin/model/AAFPathBrowser.hpp"
#include "Tovrin/model/PathLevelModel.hpp"
#include "Tovrin/model/PathPropertiesModel.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFPropertyNames.hpp"
#include "aaf/AAFTypeTables.hpp"
#include "aaf/AAFTypedValues.hpp"
#include "platform/FileIO.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin {

void PrintTo(const PathBrowserRow& row, std::ostream* os);
void PrintTo(const PathCrumb& crumb, std::ostream* os);

}  // namespace tovrin

namespace tovrin::test {

namespace {

namespace fs = std::filesystem;
namespace AAFClassIDs = aaf::AAFClassIDs;
namespace AAFPropertyPID = aaf::AAFPropertyPID;
using aaf::AAFStoredForm;
using aaf::mobgraphtest::Bytes;
using aaf::mobgraphtest::DocumentBuilder;
using aaf::mobgraphtest::mobID;
using Rows = std::vector<PathBrowserRow>;

const std::string dot = " \u00B7 ";
// Slots (0x4403), which Qt's keyword hides behind the name.
constexpr std::uint16_t slotsPid = 0x4403;
const std::string compositions = "__aaf__/compositions";
const std::string storage = "__aaf__/storage";

Bytes withIdentifier(const aaf::AAFAuid& id) {
    Bytes bytes{0xEE, 0xEE};
    bytes.insert(bytes.end(), id.bytes.begin(), id.bytes.end());
    return bytes;
}

// Makes `path` a SubCap caption of 5 frames reading `text`.
void makeSubCap(DocumentBuilder& b, const std::string& path, std::string_view text) {
    b.set(path, AAFPropertyPID::operationDefinition, withIdentifier(AAFClassIDs::subCapEffect));
    const std::string parameter = b.element(path, AAFPropertyPID::parameters, "Parameters", AAFClassIDs::constantValue);
    b.set(parameter, AAFPropertyPID::parameterDefinition, withIdentifier(AAFClassIDs::subCapTextParameter));
    b.set(parameter, AAFPropertyPID::constantValue, aaf::mobgraphtest::indirect(aaf::mobgraphtest::utf16(text)));
}

// One top-level composition "Main Cut" ("/Mobs-1901{0}") with a picture track
// (slot 1, one clip), a sound track (slot 2, one clip) and an event slot
// holding one marker; a composition that is not top-level; a master mob.
struct MainDocument {
    DocumentBuilder b;
    std::string composition, pictureSlot, picture, soundSlot, sound, master, eventSlot;
    MainDocument() {
        composition = b.composition("Main Cut", mobID(1));
        picture = b.clipSlot(composition, 1, AAFClassIDs::pictureDataDef, 100, mobID(3), 1);
        pictureSlot = picture.substr(0, picture.rfind('/'));
        sound = b.clipSlot(composition, 2, AAFClassIDs::soundDataDef, 100, mobID(3), 2);
        soundSlot = sound.substr(0, sound.rfind('/'));
        eventSlot = b.slot(composition, 1000, 25, 1, AAFClassIDs::eventMobSlot);
        const std::string events = b.segment(eventSlot, AAFClassIDs::sequence, aaf::AAFAuid{}, std::nullopt);
        const std::string marker = b.component(events, AAFClassIDs::descriptiveMarker, aaf::AAFAuid{}, std::nullopt);
        b.setInt64(marker, AAFPropertyPID::eventPosition, 10);
        b.composition("Sub", mobID(2), false);
        master = b.masterOf("Master", mobID(3), mobID(4));
    }
};

class AAFBrowseTest : public ::testing::Test {
protected:
    explicit AAFBrowseTest(std::function<void(Services&)> adjust = {}) : rig_(std::move(adjust)) {}

    void openBytes(const std::vector<std::uint8_t>& bytes, const std::string& name = "Main Cut.aaf") {
        platform::writeFileAtomically(dir_ / name, bytes);
        openFile(dir_ / name);
    }
    void openFile(const fs::path& path) {
        rig_->openFile(path);
        ASSERT_EQ(rig_.jobs->pending(), 1u);
        rig_.jobs->releaseNext();
        ASSERT_TRUE(rig_->aafDocument()) << rig_->statusMessage().toStdString();
    }
    DocumentModel& m() { return *rig_; }
    Rows rowsAt(const std::string& path) {
        browseTo(path);
        return m().aafRows();
    }
    // Moves the browser to `path` the way a click on its row does.
    void browseTo(const std::string& path) {
        if (m().aafBrowsePath() != path) m().aafOpenPath(path);
    }
    // What a level change touches.
    struct Moves {
        int slide;
        qint64 revision;
        quint64 focus;
        std::string browsePath;
        std::optional<std::string> selection;
        friend bool operator==(const Moves&, const Moves&) = default;
    };
    Moves moves() {
        return {m().browseSlide(), m().treeRevision(), m().browserFocusToken(), m().aafBrowsePath(),
                m().aafSelectionPath()};
    }

    tovrin::testing::TempDir dir_;
    ModelRig rig_;
};

}  // namespace

TEST_F(AAFBrowseTest, RootRows) {
    MainDocument d;
    openBytes(d.b.bytes());
    EXPECT_EQ(m().aafRows(), (Rows{{compositions, "Compositions", "1 top-level", true},
                                   {storage, "Storage", "CFB / object tree", true}}));
    // An empty document: no composition, and still a folder to enter.
    openBytes(DocumentBuilder().bytes(), "Empty.aaf");
    EXPECT_EQ(m().aafRows(), (Rows{{compositions, "Compositions", "0 top-level", true},
                                   {storage, "Storage", "CFB / object tree", false}}));
    EXPECT_EQ(rowsAt(compositions), Rows{});
    EXPECT_EQ(rowsAt(storage), Rows{});
}

TEST_F(AAFBrowseTest, CompositionsTracksAndChildren) {
    MainDocument d;
    openBytes(d.b.bytes());
    EXPECT_EQ(rowsAt(compositions), (Rows{{d.composition, "Main Cut", "CompositionMob" + dot + "2 tracks", true}}));
    EXPECT_EQ(rowsAt(d.composition), (Rows{{d.picture, "V1", "Video" + dot + "1 segs" + dot + "track 0", false},
                                           {d.sound, "A1", "Audio" + dot + "1 segs" + dot + "track 1", false},
                                           {d.pictureSlot, "Slots-4403{0}", "TimelineMobSlot" + dot + "3 props", true},
                                           {d.soundSlot, "Slots-4403{1}", "TimelineMobSlot" + dot + "3 props", true},
                                           {d.eventSlot, "Slots-4403{2}", "EventMobSlot" + dot + "3 props", true}}));
    // The Storage folder lists the root's children, titled by mob name.
    const Rows stored = rowsAt(storage);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0], (PathBrowserRow{d.composition, "Main Cut", "CompositionMob" + dot + "4 props", true}));
    EXPECT_EQ(stored[2].title, "Master");
    // A leaf opened by path lists itself.
    EXPECT_EQ(rowsAt(d.picture), (Rows{{d.picture, "Segment-4803", "SourceClip", false}}));
    EXPECT_EQ(rowsAt("/nothing/here"), Rows{});

    // SubCaps are counted in the folder row, "SubCap" for every count.
    DocumentBuilder b;
    const std::string captioned = b.composition("Captions", mobID(9));
    const std::string slot = b.slot(captioned, 1);
    const std::string sequence = b.segment(slot, AAFClassIDs::sequence, AAFClassIDs::pictureDataDef, 10);
    for (const char* text : {"one", "two"})
        makeSubCap(b, b.component(sequence, AAFClassIDs::operationGroup, AAFClassIDs::pictureDataDef, 5), text);
    openBytes(b.bytes(), "Captions.aaf");
    EXPECT_EQ(rowsAt(compositions),
              (Rows{{captioned, "Captions", "CompositionMob" + dot + "1 tracks" + dot + "2 SubCap", true}}));
}

// The members of a set or vector are listed in the order of their index
// ({9} before {a} before {10}), each property's together where its first
// member stood; every other child keeps the document's order. The row
// lookups, and so the selection, follow the same order.
TEST_F(AAFBrowseTest, IndexedChildrenComeInTheOrderOfTheirIndex) {
    DocumentBuilder b;
    const std::string composition = b.composition("Cut", mobID(1));
    const std::string slot = b.slot(composition, 1);
    const std::string sequence = b.segment(slot, AAFClassIDs::sequence, AAFClassIDs::pictureDataDef, 100);
    b.child(sequence, 0x7001, "A-7001", AAFClassIDs::filler);
    std::vector<std::string> components, alternates;
    for (int i = 0; i < 0x12; ++i) components.push_back(b.filler(sequence, 1));
    for (int i = 0; i < 0x0b; ++i) alternates.push_back(b.element(sequence, 0x7002, "Alt", AAFClassIDs::filler));
    b.child(sequence, 0x7003, "Z-7003", AAFClassIDs::filler);
    openBytes(b.bytes());

    const Rows rows = rowsAt(sequence);
    std::vector<std::string> paths;
    for (const auto& row : rows) paths.push_back(row.path);
    ASSERT_EQ(paths.size(), components.size() + alternates.size() + 2);
    // Today's text order would put {10} right after {1}, {a} after {9}.
    const auto run = [&](const std::vector<std::string>& members) {
        const auto first = std::find(paths.begin(), paths.end(), members.front());
        EXPECT_TRUE(first != paths.end() && std::equal(members.begin(), members.end(), first))
            << members.front() << " and the rest are not in index order";
    };
    run(components);
    run(alternates);
    // The others as the document holds them.
    std::vector<std::string> stored, shownOthers;
    for (std::string_view child : m().aafDocument()->listChildPaths(sequence))
        if (child.find('{') == std::string_view::npos) stored.emplace_back(child);
    for (const auto& path : paths)
        if (path.find('{') == std::string::npos) shownOthers.push_back(path);
    EXPECT_EQ(shownOthers, stored);

    AAFPathBrowser browser(&m());
    PathLevelModel level(&browser);
    EXPECT_EQ(level.rowAt(level.rowOf(components[0x10])).path, components[0x10]);
    EXPECT_EQ(level.rowOf(components[0x10]) - level.rowOf(components[0x0f]), 1);
}

TEST_F(AAFBrowseTest, ParentsAndGoingUp) {
    MainDocument d;
    openBytes(d.b.bytes());
    struct Case {
        std::string path;
        std::optional<std::string> parent;
    };
    const Case cases[] = {
        {"/", std::nullopt},
        {compositions, "/"},
        {storage, "/"},
        {d.composition, compositions},  // a "Mobs-" composition, however it was reached
        {d.master, "/"},                // a child of the root goes to the root, not Storage
        {d.pictureSlot, d.composition},
        {"/missing/deeper", "/missing"},
        {"plain", "/"},
        {"/x", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(m().aafParentPath(c.path), c.parent);
    }

    // Reached through Storage, a composition still goes up to Compositions.
    browseTo(storage);
    browseTo(d.composition);
    m().aafGoUp();
    EXPECT_EQ(m().aafBrowsePath(), compositions);
    EXPECT_EQ(m().aafSelectionPath(), compositions);
    EXPECT_EQ(m().browseSlide(), -1);
    m().aafGoUp();
    m().aafGoUp();
    ASSERT_EQ(m().aafBrowsePath(), "/");
    // The root selects a row of its own: the one of the level left, else the first.
    EXPECT_EQ(m().aafSelectionPath(), compositions);
    m().aafOpenPath(storage);
    m().aafGoUp();
    EXPECT_EQ(m().aafSelectionPath(), storage);
    m().aafOpenPath(d.master);
    m().aafGoUp();
    EXPECT_EQ(m().aafBrowsePath(), "/");
    EXPECT_EQ(m().aafSelectionPath(), compositions);
    m().aafOpenPath(storage);
    m().aafOpenPath(d.pictureSlot);
    m().aafGoToBreadcrumb(0);
    EXPECT_EQ(m().aafBrowsePath(), "/");
    EXPECT_EQ(m().aafSelectionPath(), compositions);
    // Going up at the root changes nothing at all.
    m().aafOpenPath(compositions);
    m().aafGoUp();
    const Moves before = moves();
    m().aafGoUp();
    EXPECT_EQ(moves(), before);
    // Marker leaves are never entered.
    m().aafOpenPath(d.composition + "#markers");
    EXPECT_EQ(moves(), before);
}

TEST_F(AAFBrowseTest, Breadcrumbs) {
    MainDocument d;
    std::string deep = "/";
    for (int i = 0; i < 70; ++i) deep = d.b.add(deep, "L" + std::to_string(i), AAFClassIDs::sequence);
    openBytes(d.b.bytes());
    browseTo(d.pictureSlot);
    EXPECT_EQ(m().aafBreadcrumbs(), (std::vector<PathCrumb>{{"Main Cut", "/"},
                                                            {"Compositions", compositions},
                                                            {"Main Cut", d.composition},
                                                            {"Slots-4403{0}", d.pictureSlot}}));
    // The current crumb does nothing; any other slides back.
    const Moves before = moves();
    m().aafGoToBreadcrumb(3);
    m().aafGoToBreadcrumb(4);
    m().aafGoToBreadcrumb(-1);
    EXPECT_EQ(moves(), before);
    m().aafGoToBreadcrumb(1);
    EXPECT_EQ(m().aafBrowsePath(), compositions);
    EXPECT_EQ(m().browseSlide(), -1);
    EXPECT_EQ(m().browserFocusToken(), before.focus + 1);

    browseTo(deep);
    const auto crumbs = m().aafBreadcrumbs();
    ASSERT_EQ(crumbs.size(), 64u);
    EXPECT_EQ(crumbs.back().path, deep);
    EXPECT_NE(crumbs.front().path, "/");
    // Without a file, the root crumb is "Document"; a missing object goes by its last component.
    ModelRig bare;
    EXPECT_EQ(bare->aafTitle("/"), "Document");
    EXPECT_EQ(bare->aafTitle("/a/b"), "b");
}

TEST_F(AAFBrowseTest, TitlesSubtitlesAndOpening) {
    MainDocument d;
    openBytes(d.b.bytes());
    const std::string objects = std::to_string(m().aafDocument()->objects().size());
    struct Case {
        std::string path;
        std::string title;
        std::string subtitle;
        bool composition;
    };
    const Case cases[] = {
        {"/", "AAF", objects + " objs", false},
        {compositions, "Compositions", "1 top-level", false},
        {storage, "Storage", "CFB / object tree", false},
        {"/missing", "Properties", "/missing", false},
        {d.composition, "Main Cut", "CompositionMob" + dot + "4 props" + dot + "2 tracks" + dot + "1 marker", true},
        {d.master, "Master", "MasterMob" + dot + "3 props", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        m().setAafSelectionPath(c.path);
        EXPECT_EQ(m().aafSelectionTitle(), c.title);
        EXPECT_EQ(m().aafSelectionSubtitle(), c.subtitle);
        EXPECT_EQ(m().isAAFCompositionSelected(), c.composition);
    }

    struct Open {
        std::string browse;
        std::optional<std::string> selection;
        bool canOpen;
    };
    const Open opens[] = {
        {"/", std::nullopt, false},
        {"/", std::string("/"), false},  // the level itself
        {"/", compositions, true},
        {"/", storage, true},
        {compositions, d.composition, true},
        {compositions, d.composition + "#markers", false},
        {d.composition, d.pictureSlot, true},  // has children
        {d.composition, d.picture, false},     // a leaf clip
        {d.composition, std::string("/missing"), false},
    };
    for (const auto& c : opens) {
        SCOPED_TRACE(c.browse + " -> " + c.selection.value_or("none"));
        browseTo(c.browse);
        m().setAafSelectionPath(c.selection);
        EXPECT_EQ(m().aafCanOpenSelection(), c.canOpen);
    }
    // A composition is opened even without children.
    DocumentBuilder bare;
    const std::string empty = bare.composition("Empty", mobID(1));
    openBytes(bare.bytes(), "Bare.aaf");
    m().setAafSelectionPath(empty);
    EXPECT_TRUE(m().aafCanOpenSelection());
    // Without a document nothing opens and the subtitle of "/" is empty.
    ModelRig none;
    none->setAafSelectionPath(compositions);
    EXPECT_FALSE(none->aafCanOpenSelection());
    EXPECT_EQ(none->aafRows(), Rows{});
    none->setAafSelectionPath("/");
    EXPECT_EQ(none->aafSelectionTitle(), "AAF");
    EXPECT_EQ(none->aafSelectionSubtitle(), "");
}

TEST_F(AAFBrowseTest, PropertyTable) {
    MainDocument d;
    d.b.set(d.master, 0xFFF0, aaf::mobgraphtest::le32(-1));
    openBytes(d.b.bytes());
    // What the fixture's file cannot carry: streams, and a drop flag read as
    // a signed number (out of place here, but labelled all the same).
    aaf::AAFObject& master = aaf::OstrelTestAccess::objects(*m().aafDocument()).at(d.master);
    master.streams["stream"] = std::vector<std::uint8_t>(1234, 0);
    master.streams["a-first"] = {};
    master.properties.set(aaf::AAFProperty(0x1503, AAFStoredForm::data, aaf::AAFBytes(aaf::mobgraphtest::le32(1)),
                                           aaf::AAFValue::int32(1)));
    for (const std::string& path : {std::string("/"), compositions, storage, std::string("/missing")}) {
        m().setAafSelectionPath(path);
        EXPECT_EQ(m().aafPropertyRows(), std::nullopt) << path;
    }
    m().setAafSelectionPath(d.master);
    const auto rows = m().aafPropertyRows();
    ASSERT_TRUE(rows);
    std::vector<std::string> keys, types, values;
    for (const auto& row : *rows) {
        keys.push_back(row.key);
        types.push_back(row.type);
        values.push_back(row.value);
        EXPECT_EQ(row.editable, row.key == aaf::AAFPropertyNames::describe(AAFPropertyPID::mobName)) << row.key;
    }
    // Properties in pid order, then streams by name.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        aaf::AAFPropertyNames::describe(0x1503), aaf::AAFPropertyNames::describe(AAFPropertyPID::mobID),
                        aaf::AAFPropertyNames::describe(AAFPropertyPID::mobName),
                        aaf::AAFPropertyNames::describe(slotsPid), "0xFFF0", "a-first", "stream"}));
    EXPECT_EQ(values[0], "Drop (1)");
    EXPECT_EQ(values[2], "Master");
    EXPECT_EQ(values[4], "4294967295");
    EXPECT_EQ(values[5], "0 bytes");
    EXPECT_EQ(values[6], "1234 bytes");
    EXPECT_EQ(types[6], "stream");
    // Declared types name the type; a value its type cannot read (a 4-byte
    // Drop where a Boolean is one byte) keeps the guess and its stored form.
    EXPECT_EQ(types[0], "Data");
    EXPECT_EQ(types[1], "PackageIDType");
    EXPECT_EQ(types[2], "UTF16String");
    EXPECT_EQ(rows->at(2).tag, AAFPropertyPID::mobName);
}

TEST_F(AAFBrowseTest, TextEditsInAAF) {
    MainDocument d;
    openBytes(d.b.bytes());
    auto& document = *m().aafDocument();
    const qint64 revision = m().treeRevision();
    const std::size_t steps = document.undoStack().undoStack().size();
    m().aafSetProperty(d.composition, AAFPropertyPID::mobName, "Cut 2");
    const aaf::AAFProperty* name = document.findObject(d.composition)->properties.find(AAFPropertyPID::mobName);
    EXPECT_EQ(name->value, aaf::AAFValue::utf16String("Cut 2"));
    EXPECT_EQ(std::vector<std::uint8_t>(name->data.span().begin(), name->data.span().end()),
              (std::vector<std::uint8_t>{'C', 0, 'u', 0, 't', 0, ' ', 0, '2', 0, 0, 0}));
    EXPECT_EQ(name->form, AAFStoredForm::data);
    EXPECT_EQ(document.undoStack().undoStack().size(), steps + 1);
    EXPECT_EQ(m().treeRevision(), revision + 1);
    EXPECT_TRUE(m().toasts().empty() || m().toasts().back().title != "Edit failed");
    // The new name shows at once; undoing the one step restores the old, and redo repeats it.
    EXPECT_EQ(rowsAt(compositions).front().title, "Cut 2");
    ASSERT_TRUE(m().canUndo());
    m().undo();
    EXPECT_EQ(document.findObject(d.composition)->properties.find(AAFPropertyPID::mobName)->value,
              aaf::AAFValue::utf16String("Main Cut"));
    EXPECT_EQ(rowsAt(compositions).front().title, "Main Cut");
    EXPECT_EQ(document.undoStack().undoStack().size(), steps);
    m().redo();
    EXPECT_EQ(rowsAt(compositions).front().title, "Cut 2");
    // No document, no object or no such property: nothing, and no message.
    const QString status = m().statusMessage();
    m().aafSetProperty("/missing", AAFPropertyPID::mobName, "x");
    m().aafSetProperty(d.composition, 0x7777, "x");
    EXPECT_EQ(m().statusMessage(), status);
}

TEST_F(AAFBrowseTest, EditsOfOtherValuesAreRefused) {
    MainDocument d;
    d.b.set(d.master, 0x4409, Bytes(16, 0x11), AAFStoredForm::uniqueObjectID);
    openBytes(d.b.bytes());
    auto& document = *m().aafDocument();
    struct Case {
        std::string what;
        std::string path;
        std::uint16_t pid;
        aaf::AAFValue::Case kind;
        std::string reason;  // empty: "<name> is not a text value"
    };
    // Values of a declared type are refused as that type; the rest are not text.
    const std::string slotRange = "SlotID needs a whole number from 0 to 4294967295";
    const Case cases[] = {
        {"number", d.soundSlot, AAFPropertyPID::slotID, aaf::AAFValue::Case::uint32, slotRange},
        {"identifier", d.master, 0x4409, aaf::AAFValue::Case::auid, ""},
        {"boolean", d.pictureSlot, AAFPropertyPID::slotID, aaf::AAFValue::Case::bool_, slotRange},
        {"strong reference", d.pictureSlot, AAFPropertyPID::segment, aaf::AAFValue::Case::strongRef,
         "MobSlot.Segment cannot be edited"},
        {"weak reference", d.picture, AAFPropertyPID::dataDefinition, aaf::AAFValue::Case::weakRef,
         "Component.DataDefinition cannot be edited"},
        {"vector", d.composition, slotsPid, aaf::AAFValue::Case::unknown, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const aaf::AAFProperty before = *document.findObject(c.path)->properties.find(c.pid);
        ASSERT_EQ(before.value.valueCase(), c.kind);
        const std::size_t steps = document.undoStack().undoStack().size();
        const qint64 revision = m().treeRevision();
        m().aafSetProperty(c.path, c.pid, "typed");
        EXPECT_EQ(*document.findObject(c.path)->properties.find(c.pid), before);
        EXPECT_EQ(document.undoStack().undoStack().size(), steps);
        EXPECT_EQ(m().treeRevision(), revision);
        const QString reason = QString::fromStdString(
            c.reason.empty() ? aaf::AAFPropertyNames::describe(c.pid) + " is not a text value" : c.reason);
        EXPECT_EQ(m().statusMessage(), "Edit failed: " + reason);
        ASSERT_FALSE(m().toasts().empty());
        EXPECT_EQ(m().toasts().back().kind, ToastKind::error);
        EXPECT_EQ(m().toasts().back().title, "Edit failed");
        EXPECT_EQ(m().toasts().back().message, reason);
    }
}

// A property the file's MetaDictionary defines, as Avid writes its own
// ("MobAttributeList" at 0xFFF9): its name and pid, typed as `type`.
void defineFileProperty(DocumentBuilder& b, std::string_view name, std::uint16_t pid, std::string_view type) {
    auto stored = [](const aaf::AAFULBytes& bytes, bool isClass) {
        aaf::AAFAuid id = aaf::AAFTypeTables::ulOf(bytes);
        if (isClass) id.bytes[5] = 0x06;  // as AAF files write class labels
        return aaf::AAFTypeTables::auidOfUL(id);
    };
    const aaf::AAFAuid definitionClass = stored(aaf::AAFTypeTables::classByName("PropertyDefinition")->ul, true);
    const aaf::AAFAuid typeID = stored(aaf::AAFTypeTables::typeByName(type)->ul, false);
    const std::string path = b.add("/", "Definition" + std::to_string(pid), definitionClass);
    Bytes identification(16, static_cast<std::uint8_t>(pid));
    identification[8] = 0x80;  // a UUID, not a label
    b.set(path, 0x0005, identification);
    b.setText(path, 0x0006, name);
    b.set(path, 0x000B, Bytes(typeID.bytes.begin(), typeID.bytes.end()));
    b.set(path, 0x000D, Bytes{static_cast<std::uint8_t>(pid), static_cast<std::uint8_t>(pid >> 8)});
}

// The pane and a refusal name a property alike: the toolkit's name, else the
// file's dictionary's, else the pid.
TEST_F(AAFBrowseTest, APropertyHasOneNameWhereverItShows) {
    MainDocument d;
    defineFileProperty(d.b, "MobAttributeList", 0xFFF9, "Int32");
    d.b.setInt32(d.master, 0xFFF9, 7);
    d.b.setInt32(d.master, 0xFFF0, 8);
    openBytes(d.b.bytes());
    m().setAafSelectionPath(d.master);
    std::map<std::uint32_t, std::string> keys;
    for (const auto& row : m().aafPropertyRows().value_or(std::vector<PathPropertyRow>{})) keys[row.tag] = row.key;
    EXPECT_EQ(keys[0xFFF9], "MobAttributeList");
    EXPECT_EQ(keys[0xFFF0], "0xFFF0");
    EXPECT_EQ(keys[AAFPropertyPID::mobName], "Mob.Name");
    m().aafSetProperty(d.master, 0xFFF9, "many");
    EXPECT_EQ(m().statusMessage(),
              "Edit failed: MobAttributeList needs a whole number from \u22122147483648 to 2147483647");
    m().aafSetProperty(d.pictureSlot, AAFPropertyPID::editRate, "fast");
    EXPECT_EQ(m().statusMessage(), "Edit failed: EditRate needs a rational such as 25/1");
}

// Typing the value a property holds, as it shows or another way of writing
// it, records no step, marks nothing unsaved and says nothing.
TEST_F(AAFBrowseTest, AnEditToTheValueHeldIsNoEdit) {
    MainDocument d;
    openBytes(d.b.bytes());
    const auto& document = *m().aafDocument();
    const QString status = m().statusMessage();
    const auto toasts = m().toasts().size();
    const qint64 revision = m().treeRevision();
    const struct {
        std::string path;
        std::uint16_t pid;
        std::string text;
    } cases[] = {
        {d.composition, AAFPropertyPID::mobName, "Main Cut"},
        {d.pictureSlot, AAFPropertyPID::editRate, "25/1"},
        {d.pictureSlot, AAFPropertyPID::editRate, " 25 "},
        {d.pictureSlot, AAFPropertyPID::slotID, "+1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(m().aafSetProperty(c.path, c.pid, c.text).kind, PropertyEditOutcome::Kind::unchanged);
    }
    EXPECT_TRUE(document.undoStack().undoStack().empty());
    EXPECT_FALSE(m().hasUnsavedChanges());
    EXPECT_EQ(m().treeRevision(), revision);
    EXPECT_EQ(m().statusMessage(), status);
    EXPECT_EQ(m().toasts().size(), toasts);
    // A real change is one step, and typing the old value back is another.
    EXPECT_EQ(m().aafSetProperty(d.pictureSlot, AAFPropertyPID::editRate, "30/1").kind, PropertyEditOutcome::Kind::set);
    EXPECT_EQ(m().aafSetProperty(d.pictureSlot, AAFPropertyPID::editRate, "30").kind,
              PropertyEditOutcome::Kind::unchanged);
    EXPECT_EQ(document.undoStack().undoStack().size(), 1u);
    const auto refused = m().aafSetProperty(d.pictureSlot, AAFPropertyPID::editRate, "abc");
    EXPECT_EQ(refused.kind, PropertyEditOutcome::Kind::refused);
    EXPECT_EQ(refused.reason, "EditRate needs a rational such as 25/1");

    // MXF alike.
    m().undo();
    platform::writeFileAtomically(dir_ / "typed.mxf", aaf::testing::typedMXF());
    openFile(dir_ / "typed.mxf");
    EXPECT_EQ(m().aafSetProperty("/Set-0002", 0x8001, "24000/1001").kind, PropertyEditOutcome::Kind::unchanged);
    EXPECT_EQ(m().aafSetProperty("/Set-0002", 0x4802, "Picture").kind, PropertyEditOutcome::Kind::unchanged);
    EXPECT_TRUE(m().aafDocument()->undoStack().undoStack().empty());
    EXPECT_FALSE(m().hasUnsavedChanges());
}

class AAFFailingEditTest : public AAFBrowseTest {
protected:
    AAFFailingEditTest()
        : AAFBrowseTest([](Services& services) {
              services.aafBrowse.setProperty = [](aaf::Ostrel&, const std::string&, aaf::AAFProperty) {
                  throw aaf::AAFError::readOnly();
              };
          }) {}
};

TEST_F(AAFFailingEditTest, ToolkitFailureShowsTheBanner) {
    MainDocument d;
    openBytes(d.b.bytes());
    browseTo(d.composition);
    m().setAafSelectionPath(d.picture);
    const Moves before = moves();
    const std::string error = aaf::AAFError::readOnly().what();
    m().aafSetProperty(d.composition, AAFPropertyPID::mobName, "Other");
    EXPECT_EQ(moves(), before);
    EXPECT_EQ(m().statusMessage().toStdString(), "Edit failed: " + error);
    ASSERT_FALSE(m().toasts().empty());
    const ToastItem banner = m().toasts().back();
    EXPECT_EQ(banner.kind, ToastKind::error);
    EXPECT_EQ(banner.title, "Edit failed");
    EXPECT_EQ(banner.message, QString::fromStdString(error));
    EXPECT_EQ(banner.lifetime, 5.0);
    rig_.scheduler->advance(4.9);
    EXPECT_EQ(m().toasts().back().id, banner.id);
    rig_.scheduler->advance(0.2);
    EXPECT_TRUE(m().toasts().empty() || m().toasts().back().id != banner.id);
}

TEST_F(AAFBrowseTest, TextEditInMXFIsBigEndianAndSaves) {
    const fs::path mxf = dir_ / "clip.mxf";
    ASSERT_TRUE(makeMXF(mxf)) << "ffmpeg could not make an MXF file";
    openFile(mxf);
    auto& document = *m().aafDocument();
    // The first string item of the header metadata.
    std::string path;
    const aaf::AAFProperty* text = nullptr;
    for (const auto& [objectPath, object] : document.objects()) {
        if (text) break;
        m().setAafSelectionPath(objectPath);
        for (const auto& row : m().aafPropertyRows().value_or(std::vector<PathPropertyRow>{}))
            if (row.editable && row.type.find("String") != std::string::npos && !row.value.empty()) {
                path = objectPath, text = object.properties.find(static_cast<std::uint16_t>(row.tag));
                break;
            }
    }
    ASSERT_TRUE(text);
    const std::uint16_t pid = text->pid;
    const std::string replacement(text->value.asUTF16String()->size(), 'Z');
    const std::size_t steps = document.undoStack().undoStack().size();
    m().aafSetProperty(path, pid, replacement);
    const aaf::AAFProperty* edited = document.findObject(path)->properties.find(pid);
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < replacement.size(); ++i) expected.insert(expected.end(), {0, 'Z'});
    EXPECT_EQ(std::vector<std::uint8_t>(edited->data.span().begin(), edited->data.span().end()), expected);
    EXPECT_EQ(document.undoStack().undoStack().size(), steps + 1);
    ASSERT_TRUE(m().save()) << m().statusMessage().toStdString();
    auto reopened = aaf::Ostrel::openURL(mxf);
    EXPECT_EQ(*reopened->findObject(path)->properties.find(pid)->value.asUTF16String(), replacement);

    // A text the header's fill cannot hold fails at Save and leaves the file as it was.
    const auto saved = platform::readFile(mxf);
    m().aafSetProperty(path, pid, std::string(20000, 'L'));
    EXPECT_FALSE(m().save());
    EXPECT_TRUE(m().statusMessage().startsWith("Save failed: ")) << m().statusMessage().toStdString();
    EXPECT_EQ(platform::readFile(mxf), saved);
}

// An MXF document says MXF and KLV, titles its sets by their registered
// class with their place in the header beside it, shows each item as its
// registered type and edits it as that type.
TEST_F(AAFBrowseTest, MXFIsNamedAsMXFAndTyped) {
    platform::writeFileAtomically(dir_ / "typed.mxf", aaf::testing::typedMXF());
    rig_->openFile(dir_ / "typed.mxf");
    EXPECT_EQ(m().toasts().back().title, "Opening MXF");
    rig_.jobs->releaseNext();
    ASSERT_TRUE(m().aafDocument());
    EXPECT_EQ(m().toasts().back().title, "MXF opened");
    EXPECT_EQ(m().aafRows()[1], (PathBrowserRow{storage, "Storage", "KLV / header metadata", true}));
    m().setAafSelectionPath("/");
    EXPECT_EQ(m().aafSelectionTitle(), "MXF");
    // An MXF file keeps no composition: the hint names what it holds.
    EXPECT_EQ(AAFPathBrowser(&m()).selectionDetails().placeholderDetail,
              "Open Storage for the KLV header sets: 1 Material Package.");
    m().setAafSelectionPath(storage);
    EXPECT_EQ(m().aafSelectionSubtitle(), "KLV / header metadata");
    EXPECT_EQ(rowsAt(storage), (Rows{{"/Primer", "Primer Pack", "Primer" + dot + "1 props", false},
                                     {"/Set-0001", "Material Package", "Set-0001" + dot + "5 props", false},
                                     {"/Set-0002", "Timeline Track", "Set-0002" + dot + "8 props", false},
                                     {"/Set-0003", "Timecode", "Set-0003" + dot + "2 props", false},
                                     {"/Set-0004", "Dark Set", "Set-0004" + dot + "2 props", false}}));
    m().setAafSelectionPath("/Set-0002");
    EXPECT_EQ(m().aafSelectionTitle(), "Timeline Track");
    EXPECT_EQ(m().aafSelectionSubtitle(), "Set-0002" + dot + "8 props");
    EXPECT_EQ(m().aafBreadcrumbs().back().title, "Storage");
    const auto rows = *m().aafPropertyRows();
    const auto row = [&](const std::string& key) {
        for (const auto& r : rows)
            if (r.key == key) return r;
        ADD_FAILURE() << "no row " << key;
        return PathPropertyRow{};
    };
    EXPECT_EQ(row("EditRate"), (PathPropertyRow{"EditRate", "Rational", "24000/1001", true, 0x8001}));
    EXPECT_EQ(row("TrackName"), (PathPropertyRow{"TrackName", "UTF16String", "Picture", true, 0x4802}));
    EXPECT_FALSE(row("0x8002").editable);
    EXPECT_EQ(row("0x8002").value.find("looks"), std::string::npos);
    // The Primer's one item is its table of local tags.
    m().setAafSelectionPath("/Primer");
    EXPECT_EQ(*m().aafPropertyRows(),
              (std::vector<PathPropertyRow>{{"LocalTagEntries", "LocalTagEntryBatch", "[12 items]", false, 1}}));
    m().setAafSelectionPath("/Set-0002");

    m().aafSetProperty("/Set-0002", 0x8001, "fast");
    EXPECT_EQ(m().statusMessage(), "Edit failed: EditRate needs a rational such as 25/1");
    EXPECT_TRUE(m().aafDocument()->undoStack().undoStack().empty());
    m().aafSetProperty("/Set-0002", 0x8001, "25/1");
    EXPECT_EQ(m().aafDocument()->undoStack().undoStack().size(), 1u);
    ASSERT_TRUE(m().save()) << m().statusMessage().toStdString();
    EXPECT_EQ(m().toasts().back().title, "MXF saved");
    auto reopened = aaf::Ostrel::openURL(dir_ / "typed.mxf");
    EXPECT_EQ(aaf::AAFTypedValues::propertyText(*reopened, *reopened->findObject("/Set-0002"),
                                                *reopened->findObject("/Set-0002")->properties.find(0x8001))
                  .text,
              "25/1");
}

// The pane shows a string ending in " (…)" whole and an edit writes what was
// typed, whole; an ISO7 language shows and is written as 8-bit text.
TEST_F(AAFBrowseTest, MXFStringsAreShownAndEditedWhole) {
    openBytes(aaf::testing::valuesMXF(), "values.mxf");
    const auto row = [&](const std::string& path, const std::string& key) {
        m().setAafSelectionPath(path);
        const auto rows = m().aafPropertyRows().value_or(std::vector<PathPropertyRow>{});
        for (const auto& r : rows)
            if (r.key == key) return r;
        ADD_FAILURE() << "no row " << key;
        return PathPropertyRow{};
    };
    EXPECT_EQ(row("/Set-0001", "ApplicationPlatform"),
              (PathPropertyRow{"ApplicationPlatform", "UTF16String", "Lavf (linux)", true, 0x3C08}));
    EXPECT_EQ(row("/Set-0004", "RFC5646SpokenLanguage"),
              (PathPropertyRow{"RFC5646SpokenLanguage", "ISO7", "en-GB", true, 0x8001}));
    m().aafSetProperty("/Set-0001", 0x3C02, "Audio Mixdown (2)");
    m().aafSetProperty("/Set-0004", 0x8001, "fr-CA");
    EXPECT_EQ(row("/Set-0001", "ApplicationName").value, "Audio Mixdown (2)");
    EXPECT_EQ(row("/Set-0004", "RFC5646SpokenLanguage").value, "fr-CA");
    const auto& document = *m().aafDocument();
    EXPECT_EQ(document.findObject("/Set-0001")->properties.find(0x3C02)->data,
              aaf::AAFBytes(aaf::testing::utf16be("Audio Mixdown (2)")));
    EXPECT_EQ(document.findObject("/Set-0004")->properties.find(0x8001)->data,
              aaf::AAFBytes(aaf::testing::bytesOf("fr-CA")));
}

TEST_F(AAFBrowseTest, AnMXFFileWithoutPackagesSaysSo) {
    platform::writeFileAtomically(dir_ / "small.mxf", aaf::testing::smallMXF().bytes);
    openFile(dir_ / "small.mxf");
    m().setAafSelectionPath("/");
    EXPECT_EQ(AAFPathBrowser(&m()).selectionDetails().placeholderDetail,
              "Open Storage for the KLV header sets; the file holds no package.");
}

TEST_F(AAFBrowseTest, ComputedOnlyOnChange) {
    MainDocument d;
    openBytes(d.b.bytes());
    AAFPathBrowser browser(&m());
    PathLevelModel level(&browser);
    PathPropertiesModel details(&browser);
    browseTo(compositions);
    ASSERT_EQ(level.rowCount(), 1);
    m().setAafSelectionPath(d.composition);
    const auto counters = m().aafCacheCounters();
    const auto levels = level.levelsBuilt();
    const auto built = details.detailsBuilt();
    EXPECT_EQ(counters.trackListings, 1u);  // the folder row and the subtitle share it
    EXPECT_EQ(counters.markerContexts, 1u);

    // Banners and the status line recompute nothing.
    m().showToast(ToastKind::info, "Hello", std::nullopt, 2.5);
    rig_.scheduler->advance(3);
    EXPECT_EQ(level.levelsBuilt(), levels);
    EXPECT_EQ(details.detailsBuilt(), built);
    // Moving between levels keeps what the toolkit listed for this revision.
    m().aafGoUp();
    m().aafOpenPath(compositions);
    m().setAafSelectionPath(d.composition);
    (void)m().aafSelectionSubtitle();
    EXPECT_GT(level.levelsBuilt(), levels);
    EXPECT_EQ(m().aafCacheCounters().trackListings, counters.trackListings);
    EXPECT_EQ(m().aafCacheCounters().captionCounts, counters.captionCounts);
    EXPECT_EQ(m().aafCacheCounters().markerContexts, counters.markerContexts);
    EXPECT_EQ(m().aafCacheCounters().compositionListings, counters.compositionListings);
    // An edit changes the document: listed once again.
    m().aafSetProperty(d.composition, AAFPropertyPID::mobName, "Renamed");
    EXPECT_EQ(level.rowAt(0).title, "Renamed");
    EXPECT_EQ(m().aafCacheCounters().trackListings, counters.trackListings + 1);
}

class AAFUnlistableTracksTest : public AAFBrowseTest {
protected:
    AAFUnlistableTracksTest()
        : AAFBrowseTest([](Services& services) {
              services.aafBrowse.listTracks = [](const aaf::Ostrel&,
                                                 const std::string& path) -> std::vector<AAFBrowseToolkit::Track> {
                  throw aaf::AAFError::objectNotFound(path);
              };
          }) {}
};

TEST_F(AAFUnlistableTracksTest, NeitherTracksNorMarkers) {
    MainDocument d;
    openBytes(d.b.bytes());
    EXPECT_EQ(rowsAt(compositions), (Rows{{d.composition, "Main Cut", "CompositionMob" + dot + "0 tracks", true}}));
    m().setAafSelectionPath(d.composition);
    EXPECT_EQ(m().aafSelectionSubtitle(), "CompositionMob" + dot + "4 props");
    const Rows rows = rowsAt(d.composition);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.front().path, d.pictureSlot);
}

// Every AAF and MXF file of the samples opens in the model, and a walk from
// "/" to depth 4 builds every level's rows, crumbs, header and table.
TEST(AAFBrowseSamples, EveryLevelToDepthFour) {
    TOVRIN_SAMPLES_OR_SKIP(aafs, "aaf", tovrin::testing::withExtension({".aaf"}));
    TOVRIN_SAMPLES_OR_SKIP(mxfs, "mxf", tovrin::testing::withExtension({".mxf"}));
    std::vector<fs::path> files = aafs.files;
    files.insert(files.end(), mxfs.files.begin(), mxfs.files.end());
    bool sawMultitrack = false;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        ModelRig rig;
        rig->openFile(file);
        if (rig.jobs->pending() == 0) continue;  // refused by content: not this browser's
        rig.jobs->releaseNext();
        if (!rig->aafDocument()) {
            // Refused with the toolkit's own error, never a crash.
            EXPECT_TRUE(rig->statusMessage().startsWith("Open failed: ")) << rig->statusMessage().toStdString();
            continue;
        }
        std::deque<std::pair<std::string, int>> levels{{"/", 0}};
        while (!levels.empty()) {
            const auto [path, depth] = levels.front();
            levels.pop_front();
            rig->aafOpenPath(path);
            const auto crumbs = rig->aafBreadcrumbs();
            ASSERT_FALSE(crumbs.empty());
            EXPECT_EQ(crumbs.back().path, path);
            if (crumbs.size() < 64) {
                EXPECT_EQ(crumbs.front().path, "/");
            }
            for (const auto& row : rig->aafRows()) {
                rig->setAafSelectionPath(row.path);
                EXPECT_FALSE(rig->aafSelectionTitle().empty());
                (void)rig->aafSelectionSubtitle();
                (void)rig->aafPropertyRows();
                (void)rig->aafCanOpenSelection();
                if (row.hasChildren && depth < 4) levels.push_back({row.path, depth + 1});
            }
        }
        if (file.filename() == "multitrack.aaf") {
            sawMultitrack = true;
            rig->aafOpenPath(compositions);
            const auto top = rig->aafRows();
            ASSERT_EQ(top.size(), 1u);
            rig->aafOpenPath(top.front().path);
            int video = 0, audio = 0;
            for (const auto& row : rig->aafRows()) {
                if (row.subtitle.starts_with("Video" + dot)) ++video;
                if (row.subtitle.starts_with("Audio" + dot)) ++audio;
            }
            EXPECT_EQ(video, 3);
            EXPECT_EQ(audio, 2);
        }
    }
    EXPECT_TRUE(sawMultitrack);
}

}  // namespace tovrin::test
