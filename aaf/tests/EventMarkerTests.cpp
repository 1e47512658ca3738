// Event markers of a composition and their provenance texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/exports/AAFDravis/EventMarkers.hpp"
#include "aaf/tests/MobGraphFixture.hpp"

namespace tovrin::aaf {
namespace {

using AAFDravis::Marker;
using mobgraphtest::Bytes;
using mobgraphtest::DocumentBuilder;
using mobgraphtest::le32;
using mobgraphtest::mobID;
using mobgraphtest::utf16;

// JSON string escaping as the writer does it, "/" included.
std::string escaped(std::string_view text) {
    // Quotes, backslashes and slashes are the characters handled here; a control character would
    // pass through as it is. Text that is already escaped grows again: 01\/02 becomes 01\\\/02, as
    // happens to the date in the nested description below.
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '/') out += '\\';
        out += c;
    }
    return out;
}

// A fragment without outer braces or commas, so the expected texts add the comma on either side.
// It sits between the Comment keys and DescribedSlots because the keys of the description come in
// alphabetical order.
const std::string kDataDefinition =
    R"("DataDefinition":{"ClassName":"DataDef","Description":"Descriptive metadata",)"
    R"("Identification":"01030201-1000-0000-060e-2b3404010101","Name":"DataDef_DescriptiveMetadata"})";

// A composition with a picture track and one event slot (SlotID 1000) whose
// sequence the markers go into.
struct MarkerComposition {
    DocumentBuilder b;
    // Paths of the objects inside the builder's document. Tests pass them back to the builder to
    // change an object after it was made.
    std::string composition, eventSlot, events;
    // The picture slot is added first, so it is childPaths[0] of the composition, and it has
    // SlotID 3. AttributesCommentsAndSlots relies on both, so a slot added before it would break
    // that test.
    MarkerComposition() {
        composition = b.composition("C", mobID(1));
        b.clipSlot(composition, 3, AAFClassIDs::pictureDataDef, 100, std::nullopt);
        eventSlot = b.slot(composition, 1000, 25, 1, AAFClassIDs::eventMobSlot);
        events = b.segment(eventSlot, AAFClassIDs::sequence, AAFAuid{}, std::nullopt);
    }
    // Without a position the property is left out altogether instead of being written as 0. The
    // returned path is what the other helpers need to add properties to this marker.
    std::string marker(const AAFAuid& classID, std::optional<std::int64_t> position) {
        const std::string path = b.component(events, classID, AAFAuid{}, std::nullopt);
        if (position) b.setInt64(path, AAFPropertyPID::eventPosition, *position);
        return path;
    }
    // Adds one more name and value pair to the list stored under pid. Any pid other than
    // userComments gets the element name "Attributes", so a test can also fill a list at a pid of
    // its own, such as 0xFFD4.
    void tagged(const std::string& marker, std::uint16_t pid, std::string_view name, std::string_view value) {
        const std::string element =
            b.element(marker, pid, pid == AAFPropertyPID::userComments ? "UserComments" : "Attributes", AAFAuid{});
        b.setText(element, AAFPropertyPID::taggedValueName, name);
        b.set(element, AAFPropertyPID::taggedValueValue, mobgraphtest::indirectText(value));
    }
    void attribute(const std::string& marker, std::string_view name, std::string_view value) {
        tagged(marker, AAFPropertyPID::commentMarkerAttributes, name, value);
    }
    // Collects afresh on each call, so a test can change a property and read the markers again
    // from the same composition.
    std::vector<Marker> markers() const { return AAFDravis::collectEventMarkers(b.doc(), composition); }
};

// Pins the defaults of a marker that has no properties of its own: frame 0, length 1, colour Blue
// and empty texts. With neither an id attribute nor a DatabaseID comment, the id is made from the
// object's path.
TEST(EventMarkers, BareCommentMarker) {
    MarkerComposition c;
    const std::string path = c.marker(AAFClassIDs::commentMarker, std::nullopt);
    const auto markers = c.markers();
    ASSERT_EQ(markers.size(), 1u);
    const Marker& m = markers[0];
    EXPECT_EQ(m.id, path + "#0");
    EXPECT_EQ(m.frameIn, 0);
    EXPECT_EQ(m.length, 1);
    EXPECT_EQ(m.name, "");
    EXPECT_EQ(m.comment, "");
    EXPECT_EQ(m.color, "Blue");
    EXPECT_EQ(m.kind, AAFDravis::MarkerKind::locator);
    ASSERT_TRUE(m.provenance);
    EXPECT_EQ(m.provenance->className, "CommentMarker");
    EXPECT_EQ(m.provenance->originalColor, "Blue");
    EXPECT_EQ(m.provenance->attachedSlotID, std::nullopt);
    EXPECT_EQ(m.provenance->attachedPhysicalTrackNumber, 1);
    // The description is compared as text, so key order and spacing count. Missing values differ
    // in form: Length is the string "<null>", DescribedSlots the string "[]", while AttachedSlotID
    // and CommentMarkerColor are left out. Name holds the class name although the marker's own
    // name is empty.
    const std::string inner = R"({"AttachedPhysicalTrackNumber":1,"ClassName":"CommentMarker","Comment":"",)"
                              R"("CommentMarkerAttributeList":{},)" +
                              kDataDefinition +
                              R"(,"DescribedSlots":"[]","Length":"<null>","MediaKind":"DescriptiveMetadata",)"
                              R"("Name":"CommentMarker","Position":0})";
    // The description is embedded as a string, not as a nested object, which is why it has to be
    // escaped once more. A path-based id does not show up here as externalId.
    EXPECT_EQ(m.provenance->encodeJSON(), R"({"originalColor":"Blue","source":"avid","trackLabel":"V1",)"
                                          R"("vendorNamespaces":{"AAF":")" +
                                              escaped(inner) + R"("}})");
}

// Fills nearly every source of a marker at once, with values that differ wherever two sources
// compete, so that each expectation shows which source won.
TEST(EventMarkers, AttributesCommentsAndSlots) {
    MarkerComposition c;
    // The event slot gets track number 4 and the picture slot 2, so the result tells which of them
    // was used.
    c.b.setInt32(c.eventSlot, AAFPropertyPID::physicalTrackNumber, 4);
    c.b.setInt32(c.b.at(c.composition).childPaths[0], AAFPropertyPID::physicalTrackNumber, 2);
    const std::string path = c.marker(AAFClassIDs::descriptiveMarker, 240);
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"_ATN_CRM_COLOR", "Red"},
                                                          {"_ATN_CRM_COM", "note"},
                                                          {"_ATN_CRM_ID", "ID1"},
                                                          {"_ATN_CRM_LENGTH", "12"},
                                                          {"_ATN_CRM_TRK", "V2"},
                                                          {"_ATN_CRM_USER", "ed"},
                                                          {"_ATN_CRM_DATE", "01/02/2024"}}) {
        c.attribute(path, name, value);
    }
    c.tagged(path, AAFPropertyPID::userComments, "Comment", "uc");
    // Two little-endian 32-bit slot ids, 3 and 5. The first one becomes the attached slot; the
    // composition has no slot 5, yet the description still lists it.
    c.b.set(path, AAFPropertyPID::describedSlots, Bytes{3, 0, 0, 0, 5, 0, 0, 0});
    c.b.setText(path, AAFPropertyPID::commentMarkerDate, "2024-01-02");
    // Three little-endian 16-bit values: red 1, green 2, blue 3. They reach the description, but
    // the marker's colour still comes from the _ATN_CRM_COLOR attribute.
    c.b.set(path, AAFPropertyPID::commentMarkerColor, Bytes{1, 0, 2, 0, 3, 0});
    const auto markers = c.markers();
    ASSERT_EQ(markers.size(), 1u);
    const Marker& m = markers[0];
    EXPECT_EQ(m.id, "ID1");
    EXPECT_EQ(m.frameIn, 240);
    EXPECT_EQ(m.length, 12);
    EXPECT_EQ(m.comment, "note");
    EXPECT_EQ(m.color, "Red");
    EXPECT_EQ(m.provenance->attachedSlotID, 3);
    // The number comes from slot 3, which the marker describes, and not from the event slot that
    // holds it.
    EXPECT_EQ(m.provenance->attachedPhysicalTrackNumber, 2);
    // The date property wins over the attribute _ATN_CRM_DATE, which says 01/02/2024 and stays
    // unchanged in the attribute list.
    EXPECT_EQ(m.provenance->date, "2024-01-02");
    EXPECT_EQ(m.provenance->crm.at("_ATN_CRM_LENGTH"), "12");
    // The length attribute appears here as the number 12, while crm keeps the text "12". The
    // attributes come out sorted by name, not in the order they were added.
    const std::string inner =
        R"({"AttachedPhysicalTrackNumber":2,"AttachedSlotID":3,"ClassName":"DescriptiveMarker","Comment":"note",)"
        R"("CommentMarkerAttributeList":{"_ATN_CRM_COLOR":"Red","_ATN_CRM_COM":"note","_ATN_CRM_DATE":"01\/02\/2024",)"
        R"("_ATN_CRM_ID":"ID1","_ATN_CRM_LENGTH":12,"_ATN_CRM_TRK":"V2","_ATN_CRM_USER":"ed"},)"
        R"("CommentMarkerColor":{"blue":3,"green":2,"red":1},"CommentMarkerDate":"2024-01-02",)"
        R"("CommentMarkerUser":"ed",)" +
        kDataDefinition +
        R"(,"DescribedSlots":"[3, 5]","Length":"<null>","MediaKind":"DescriptiveMetadata",)"
        R"("Name":"DescriptiveMarker","Position":240,"UserComments":{"Comment":"uc"}})";
    EXPECT_EQ(m.provenance->encodeJSON(),
              R"({"date":"2024-01-02","externalId":"ID1","originalColor":"Red","source":"avid","trackLabel":"V2",)"
              R"("user":"ed","vendorNamespaces":{"AAF":")" +
                  escaped(inner) + R"("}})");
    // Two parses undo the two layers of escaping: the first yields the description as a string,
    // the second turns that string into an object whose Position is a number.
    const auto outer = nlohmann::json::parse(m.provenance->encodeJSON());
    EXPECT_EQ(nlohmann::json::parse(outer["vendorNamespaces"]["AAF"].get<std::string>())["Position"], 240);

    // Without DescribedSlots: the event slot's own track number.
    c.b.remove(path, AAFPropertyPID::describedSlots);
    // Taken as a copy, because the vector returned by markers() is gone at the end of this
    // statement.
    const Marker unattached = c.markers().at(0);
    EXPECT_EQ(unattached.provenance->attachedSlotID, std::nullopt);
    EXPECT_EQ(unattached.provenance->attachedPhysicalTrackNumber, 4);
    EXPECT_EQ(unattached.provenance->aafDescription()["DescribedSlots"], "[]");
    EXPECT_FALSE(unattached.provenance->aafDescription().contains("AttachedSlotID"));
}

// Covers values that are missing, malformed or out of range. A length that is not a whole positive
// number becomes 1, one that is too large is held at the 32-bit maximum, and the attribute's own
// text is kept in either case.
TEST(EventMarkers, FieldFallbacks) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> attributes;
        std::int32_t length;
        std::string color;
    };
    // "12a" gives 1 and not 12, so a number with trailing text is refused as a whole, while a
    // leading plus sign is accepted. In the last case the extended colour wins over the plain one.
    const std::vector<Case> cases{
        {{{"_ATN_CRM_LENGTH", "0"}}, 1, "Blue"},
        {{{"_ATN_CRM_LENGTH", "-5"}}, 1, "Blue"},
        {{{"_ATN_CRM_LENGTH", ""}}, 1, "Blue"},
        {{{"_ATN_CRM_LENGTH", "12a"}}, 1, "Blue"},
        {{{"_ATN_CRM_LENGTH", "+7"}}, 7, "Blue"},
        {{{"_ATN_CRM_LENGTH", "99999999999999999999"}}, 2147483647, "Blue"},
        {{{"_ATN_CRM_COLOR", "Red"}}, 1, "Red"},
        {{{"_ATN_CRM_COLOR", "Red"}, {"_ATN_CRM_COLOR_EXTENDED", "Rose"}}, 1, "Rose"},
    };
    for (const Case& test : cases) {
        // A new composition for each case, so that attributes of earlier cases do not pile up on
        // one marker.
        MarkerComposition c;
        const std::string path = c.marker(AAFClassIDs::descriptiveMarker, 1);
        for (const auto& [name, value] : test.attributes) c.attribute(path, name, value);
        const Marker m = c.markers().at(0);
        EXPECT_EQ(m.length, test.length) << test.attributes[0].second;
        EXPECT_EQ(m.color, test.color);
        // Checks the first attribute of each case, so the last case also shows that "Red" stays in
        // crm although "Rose" was chosen.
        EXPECT_EQ(m.provenance->crm.at(test.attributes[0].first), test.attributes[0].second);
    }
    MarkerComposition c;
    const std::string path = c.marker(AAFClassIDs::descriptiveMarker, 1);
    c.attribute(path, "_ATN_CRM_LENGTH", "12a");
    // A length that cannot be read as a number stays a string in the description instead of being
    // dropped or replaced by 1.
    EXPECT_EQ(c.markers().at(0).provenance->aafDescription()["CommentMarkerAttributeList"]["_ATN_CRM_LENGTH"], "12a");
    // 5000000000 does not fit 32 bits. The frame is held at 2147483647; plain truncation would
    // give 705032704.
    c.b.setInt64(path, AAFPropertyPID::eventPosition, 5000000000);
    EXPECT_EQ(c.markers().at(0).frameIn, 2147483647);
    // Three bytes are too few for a 64-bit position, so the frame falls back to 0 and nothing is
    // made of the partial value.
    c.b.set(path, AAFPropertyPID::eventPosition, Bytes{1, 2, 3});
    EXPECT_EQ(c.markers().at(0).frameIn, 0);

    // The id falls back to the user comment "DatabaseID".
    c.tagged(path, AAFPropertyPID::userComments, "DatabaseID", "DB7");
    EXPECT_EQ(c.markers().at(0).id, "DB7");
    EXPECT_EQ(c.markers().at(0).provenance->externalId, "DB7");
}

// The event comment takes precedence over the _ATN_CRM_COM attribute, and an empty one counts as
// absent. "0" is a real comment and stays text, also in the description.
TEST(EventMarkers, EventCommentIsTheComment) {
    MarkerComposition c;
    const std::string path = c.marker(AAFClassIDs::descriptiveMarker, 1);
    c.attribute(path, "_ATN_CRM_COM", "48");
    c.b.setText(path, AAFPropertyPID::eventComment, "0");
    const Marker m = c.markers().at(0);
    EXPECT_EQ(m.comment, "0");
    EXPECT_EQ(m.provenance->aafDescription()["Comment"], "0");
    EXPECT_EQ(m.provenance->crm.at("_ATN_CRM_COM"), "48");
    c.b.setText(path, AAFPropertyPID::eventComment, "");
    EXPECT_EQ(c.markers().at(0).comment, "48");
}

TEST(EventMarkers, PropertiesByTheFilesDictionary) {
    // Without a dictionary the usual pids hold: the date property wins over
    // the attribute, an empty one does not.
    {
        MarkerComposition c;
        const std::string path = c.marker(AAFClassIDs::commentMarker, 1);
        c.attribute(path, "_ATN_CRM_DATE", "from attribute");
        c.b.setText(path, AAFPropertyPID::commentMarkerDate, "from property");
        c.b.setText(path, AAFPropertyPID::commentMarkerUser, "user");
        EXPECT_EQ(c.markers().at(0).provenance->date, "from property");
        EXPECT_EQ(c.markers().at(0).provenance->user, "user");
        c.b.setText(path, AAFPropertyPID::commentMarkerDate, "");
        EXPECT_EQ(c.markers().at(0).provenance->date, "from attribute");
    }
    // Avid's own layout: the attributes at 0xFFD4, the date at 0xFFD9, the
    // user at 0xFFDA (named "USer"), the colour at 0xFFDB; time and extended
    // colour not defined, so not read.
    MarkerComposition c;
    c.b.defineProperty("CommentMarkerAttributeList", 0xFFD4);
    // The time is defined at 0xFFD8 and read from there, as the expectation of 17:13 below shows.
    // The extended colour gets no definition in this test and therefore stays empty.
    c.b.defineProperty("CommentMarkerTime", 0xFFD8);
    c.b.defineProperty("CommentMarkerDate", 0xFFD9);
    c.b.defineProperty("CommentMarkerUSer", 0xFFDA);
    c.b.defineProperty("CommentMarkerColor", 0xFFDB);
    const std::string path = c.marker(AAFClassIDs::descriptiveMarker, 50);
    c.tagged(path, 0xFFD4, "_ATN_CRM_COLOR", "Red");
    c.attribute(path, "_ATN_CRM_COLOR", "Green");  // at 0xFFD3, which this file does not use
    c.b.setText(path, 0xFFD8, "17:13");
    c.b.setText(path, 0xFFD9, "04/01/2022");
    c.b.setText(path, 0xFFDA, "m1");
    // Little-endian again: FF FF is red 65535, followed by zero for green and blue.
    c.b.set(path, 0xFFDB, Bytes{0xFF, 0xFF, 0, 0, 0, 0});
    const Marker m = c.markers().at(0);
    EXPECT_EQ(m.color, "Red");
    EXPECT_EQ(m.provenance->user, "m1");
    EXPECT_EQ(m.provenance->date, "04/01/2022");
    EXPECT_EQ(m.provenance->time, "17:13");
    EXPECT_EQ(m.provenance->commentMarkerColorRGB, (AAFDravis::RGB{65535, 0, 0}));
    EXPECT_EQ(m.provenance->commentMarkerColorExtendedRGB, std::nullopt);
}

// A marker may be a component of the slot's sequence or the slot's segment itself. Fillers and a
// slot without a segment yield nothing and raise no error, and neither does an unknown composition
// path.
TEST(EventMarkers, WhereMarkersAreFound) {
    MarkerComposition c;
    c.marker(AAFClassIDs::descriptiveMarker, 9);
    c.b.filler(c.events, 5);
    const std::string second = c.b.slot(c.composition, 1001, 25, 1, AAFClassIDs::eventMobSlot);
    const std::string lone = c.b.segment(second, AAFClassIDs::descriptiveMarker, AAFAuid{}, std::nullopt);
    c.b.setInt64(lone, AAFPropertyPID::eventPosition, 9);
    c.b.slot(c.composition, 1002, 25, 1, AAFClassIDs::eventMobSlot);  // no segment
    const auto markers = c.markers();
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_TRUE(markers[0].id.starts_with(c.events));  // slot order at the same frame
    EXPECT_EQ(markers[1].id, lone + "#0");

    MarkerComposition fillers;
    fillers.b.filler(fillers.events, 5);
    EXPECT_TRUE(fillers.markers().empty());
    EXPECT_TRUE(AAFDravis::collectEventMarkers(c.b.doc(), "/nothing").empty());
}

// Exercises the helpers on their own. Whether an attribute's value becomes a number depends on its
// name: the digits of _ATN_CRM_LONG_MOD_DATE do, those of _ATN_CRM_TC stay text.
TEST(EventMarkers, RecordHelpers) {
    EXPECT_EQ(AAFDravis::attributeValue("_ATN_CRM_LONG_MOD_DATE", "1700000000"), 1700000000);
    EXPECT_EQ(AAFDravis::attributeValue("_ATN_CRM_TC", "12"), "12");
    DocumentBuilder b;
    const std::string o = b.add("/", "O", AAFClassIDs::commentMarker);
    EXPECT_EQ(AAFDravis::readStringProperty(b.at(o), 0xFFD9), std::nullopt);
    b.setText(o, 0xFFD9, "");
    EXPECT_EQ(AAFDravis::readStringProperty(b.at(o), 0xFFD9), std::nullopt);
    // Five bytes, one short of the three 16-bit values a colour needs, so no colour is read.
    b.set(o, 0xFFDA, Bytes{1, 0, 2, 0, 3});
    EXPECT_EQ(AAFDravis::readColorRGB(b.at(o), 0xFFDA), std::nullopt);
    EXPECT_EQ(AAFDravis::rawValue(AAFDravis::MarkerKind::subCap), "subCap");
    EXPECT_EQ(AAFDravis::markerKindFromRaw("locator"), AAFDravis::MarkerKind::locator);
    EXPECT_EQ(AAFDravis::markerKindFromRaw("Locator"), std::nullopt);

    AAFDravis::MarkerProvenance a;
    a.commentMarkerColorRGB = AAFDravis::RGB{1, 2, 3};
    AAFDravis::MarkerProvenance other = a;
    other.commentMarkerColorRGB = AAFDravis::RGB{1, 2, 4};
    EXPECT_NE(a, other);  // colours count for equality, not for the hash
    EXPECT_EQ(std::hash<AAFDravis::MarkerProvenance>{}(a), std::hash<AAFDravis::MarkerProvenance>{}(other));
    // Starting again from an equal copy leaves position as the one difference, which shows that
    // the position takes part in the hash.
    other = a;
    other.position = 1;
    EXPECT_NE(std::hash<AAFDravis::MarkerProvenance>{}(a), std::hash<AAFDravis::MarkerProvenance>{}(other));
}

}  // namespace
}  // namespace tovrin::aaf
