#pragma once
// The AAF twin of the bins of avb/tests/MediaPathBins.hpp: a composition
// that plays one clip of a master kept as Media Composer keeps a mixdown, its
// file source mob locating the MXF file, the master holding, as asked, the
// file its media was imported from (a locator in its "_IMPORTSETTING") and
// the editor's "UNC Path" comment. Header-only, so the application's tests
// build the same documents.
#include <string>

#include "aaf/tests/MobGraphFixture.hpp"

namespace tovrin::aaf::mobgraphtest {

struct MediaPathHeld {
    bool importSource = false;
    bool editorComment = false;
    // The file source mob's clip names the source it was made from, which
    // locates a file of its own.
    bool fileNamesItsSource = false;
    // The clip names a composition that plays the master and keeps the
    // master's comments and import settings in its place, as some writers
    // store a master clip.
    bool throughComposition = false;
};

struct MediaPathDocument {
    DocumentBuilder b;
    std::string composition;
    std::string master;
    std::string clip;  // the composition's clip
};

inline constexpr const char* kFileURL = "file:///C%3A/Avid%20MediaFiles/MXF/1/NAME_Vi48896FA0V.mxf";
inline constexpr const char* kFilePath = "C:/Avid MediaFiles/MXF/1/NAME_Vi48896FA0V.mxf";
inline constexpr const char* kImportURL = "file:///C%3A/Program%20Files/Avid/Avid%20Media%20Composer/Imports/NAME.mov";
inline constexpr const char* kImportPath = "C:/Program Files/Avid/Avid Media Composer/Imports/NAME.mov";
inline constexpr const char* kEditorPath = "/Users/ed/Media/NAME.mov";

inline MediaPathDocument mediaPathDocument(MediaPathHeld held) {
    MediaPathDocument m;
    DocumentBuilder& b = m.b;
    // The pids the file's meta-dictionary gives the attribute lists.
    constexpr std::uint16_t kMobAttributes = 0xFFF9, kNestedAttributes = 0xFFC8;
    b.defineProperty("MobAttributeList", kMobAttributes);
    b.defineProperty("TaggedValueAttributeList", kNestedAttributes);

    const std::string file = b.fileSource(std::nullopt, mobID(10), kFileURL, {{25, 1}}, 1000);
    if (held.fileNamesItsSource) {
        b.fileSource("Signature Source Mob", mobID(11), "file:///C%3A/Signatures/NAME.sig", std::nullopt, 1000);
        b.clipRefersTo(file + "/Slots-4403{0}/Segment-4803", mobID(11), 0, 1);
    }
    m.master = b.masterOf("NAME,Video Mixdown,5", mobID(20), mobID(10), 1000);

    std::string holder = m.master;
    Bytes named = mobID(20);
    if (held.throughComposition) {
        holder = b.composition("NAME", mobID(30), false);
        b.clipSlot(holder, 1, pictureKind(), 1000, mobID(20), 1);
        named = mobID(30);
    }
    const auto tagged = [&](const std::string& parent, std::uint16_t pid, std::string_view property,
                            std::string_view name) {
        const std::string element = b.element(parent, pid, property, AAFAuid{});
        b.setText(element, AAFPropertyPID::taggedValueName, name);
        return element;
    };
    if (held.importSource) {
        const std::string setting = tagged(holder, kMobAttributes, "MobAttributeList", "_IMPORTSETTING");
        const std::string source = tagged(setting, kNestedAttributes, "TaggedValueAttributeList", "_SRCFILE");
        // A locator as the value: the value names the object's kind.
        b.set(source, AAFPropertyPID::taggedValueValue, indirectText("__PortableObject"));
        const std::string locator = b.child(source, 0xFFC6, "PortableObject-ffc6", AAFClassIDs::networkLocator);
        b.setText(locator, AAFPropertyPID::urlString, kImportURL);
    }
    if (held.editorComment) {
        const std::string comment = tagged(holder, AAFPropertyPID::mobUserComments, "UserComments", "UNC Path");
        b.set(comment, AAFPropertyPID::taggedValueValue, indirectText(kEditorPath));
    }

    m.composition = b.composition("Cut", mobID(1));
    const std::string sequence = b.segment(b.slot(m.composition, 1), AAFClassIDs::sequence, pictureKind(), 10);
    m.clip = b.sourceClip(sequence, 10, named, 5, 1);
    return m;
}

}  // namespace tovrin::aaf::mobgraphtest
