#pragma once

// A bin whose cut plays one clip of a master as Media Composer keeps a
// mixdown: the master's file mob locates its MXF file by a Windows locator
// (its drive's colon stored as a slash), and the master holds, as asked, the
// file its media was imported from and the editor's "UNC Path" comment.
// Header-only, so the application's tests build the same bins.

#include <cstdint>
#include <string>

#include "avb/tests/MobGraphTestSupport.hpp"

namespace tovrin::avb::test {

struct MediaPathHeld {
    bool importSource = false;
    bool editorComment = false;
    // The file mob's clip names the source it was made from, an AMA source
    // that locates nothing.
    bool fileNamesItsSource = false;
};

struct MediaPathBin {
    MobBin bin;
    std::uint32_t master = 0;
    std::uint32_t composition = 0;
    std::uint32_t clip = 0;  // the cut's clip of the master
};

// What each place holds, and the path this system sees for it.
inline constexpr const char* kFileLocator = "C//Avid MediaFiles/MXF/1/NAME_Vi48896FA0V.mxf";
inline constexpr const char* kFilePath = "C:/Avid MediaFiles/MXF/1/NAME_Vi48896FA0V.mxf";
inline constexpr const char* kImportLocator = "C//Program Files/Avid/Avid Media Composer/Imports/NAME.mov";
inline constexpr const char* kImportPath = "C:/Program Files/Avid/Avid Media Composer/Imports/NAME.mov";
inline constexpr const char* kEditorPath = "/Users/ed/Media/NAME.mov";

inline MediaPathBin mediaPathBin(MediaPathHeld held) {
    MediaPathBin m;
    MobBin& bin = m.bin;
    const Words fileWords{0x4F, 1}, masterWords{0x4D, 2};

    const auto locator = bin.add("WINF", M({{"path", S(kFileLocator)}, {"path_utf8", S(kFileLocator)}}));
    const auto descriptor = bin.add("CDCI", M({{"mob_kind", I(1)}, {"locator", R(locator)}}));
    std::vector<AVBPropertyMap> fileTracks;
    if (held.fileNamesItsSource) {
        const Words signature{0x53, 3};
        const auto amaDescriptor = bin.add("MDES", M({{"mob_kind", I(5)}}));
        auto source = bin.mob(3, signature, {}, "Signature Source Mob");
        bin.at(source).set("descriptor", R(amaDescriptor));
        fileTracks.push_back(Track(bin.clip(1000, 0, signature), 1));
    }
    const auto file = bin.mob(3, fileWords, std::move(fileTracks));
    bin.at(file).set("descriptor", R(descriptor));

    m.master = bin.mob(2, masterWords, {Track(bin.clip(1000, 0, fileWords), 1)}, "NAME,Video Mixdown,5");
    std::vector<std::pair<std::string, AVBValue>> attributes;
    if (held.importSource) {
        const auto imported = bin.add("WINF", M({{"path", S(kImportLocator)}, {"path_utf8", S(kImportLocator)}}));
        attributes.emplace_back("_IMPORTSETTING", R(bin.add("ATTR", M({{"_SRCFILE", R(imported)}}))));
    }
    if (held.editorComment) attributes.emplace_back("_USER", R(bin.add("ATTR", M({{"UNC Path", S(kEditorPath)}}))));
    if (!attributes.empty()) {
        const auto list = bin.add("ATTR", M(std::move(attributes)));
        bin.at(m.master).set("attributes", R(list));
    }

    m.clip = bin.clip(10, 5, masterWords, 1);
    m.composition = bin.mob(1, std::nullopt, {Track(bin.sequence({m.clip}), 1)}, "Cut");
    bin.at(m.composition).set("usage_code", I(0));
    return m;
}

}  // namespace tovrin::avb::test
