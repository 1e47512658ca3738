#pragma once
// The documents the mob-graph sheet is shown over in the window tests and
// the screenshots: a bin and an AAF file whose composition "Cut" has two
// picture tracks and a sound track, its clips found through a master mob and
// a source mob. First include: the AAF builder names a property "slots",
// which Qt makes a keyword.
#include "aaf/tests/MobGraphFixture.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/MobGraphBins.hpp"
#include "aaf/AAFClassIDs.hpp"
#include "avb/AVBValue.hpp"
#include "platform/FileIO.hpp"

namespace tovrin::test::mobgraphwindow {

// The bin: "Cut" (mob type 1) with tracks V1, V2 and A1 (`clips` clips on
// V1; more than 39 are left for the user to dig), each clip naming the
// master mob, whose clip names the source mob.
struct CutBin {
    MobGraphBin bin;
    std::uint32_t composition = 0, master = 0, source = 0, firstClip = 0, root = 0;

    void setMobID(std::uint32_t object, std::uint32_t hi) {
        bin.at(object).set("mob_id_hi", avb::AVBValue::uint(hi));
        bin.at(object).set("mob_id_lo", avb::AVBValue::uint(1));
    }
    std::uint32_t clipOf(std::uint32_t mobHi, std::int32_t kind = 1) {
        const std::uint32_t clip = bin.clip(24, kind);
        setMobID(clip, mobHi);
        bin.at(clip).set("track_id", avb::AVBValue::int_(1));
        return clip;
    }

    explicit CutBin(int clips = 3) {
        source = bin.composition({bin.clip(24)}, avb::AVBValue::int_(3), "A001C003.mov");
        setMobID(source, 0x200);
        master = bin.composition({clipOf(0x200)}, avb::AVBValue::int_(2), "A001C003");
        setMobID(master, 0x100);
        std::vector<std::uint32_t> picture;
        for (int i = 0; i < clips; ++i) picture.push_back(clipOf(0x100));
        firstClip = picture.front();
        const std::uint32_t v1 = bin.sequence(picture);
        const std::uint32_t v2 = bin.sequence({clipOf(0x100)});
        const std::uint32_t a1 = bin.sequence({clipOf(0x100, 2)}, 2);
        composition = bin.composition({v1, v2, a1}, avb::AVBValue::int_(1), "Cut");
        setMobID(composition, 0x300);
        root = bin.root();
    }
    std::filesystem::path write(const std::filesystem::path& path) const {
        writeFile(path, bin.bytes());
        return path;
    }
};

// An AAF file whose composition "Cut" has two picture slots and a sound
// slot; the first picture clip leads through a master mob to a file.
struct CutAAF {
    aaf::mobgraphtest::DocumentBuilder b;
    std::string composition, master;

    CutAAF() {
        using aaf::mobgraphtest::mobID;
        namespace ids = aaf::AAFClassIDs;
        b.fileSource("A001C003.mov", mobID(3), "file:///media/day%201/A001C003.mov", std::make_pair(25, 1));
        master = b.masterOf("A001C003", mobID(2), mobID(3));
        composition = b.composition("Cut", mobID(1));
        b.clipSlot(composition, 1, ids::pictureDataDef, 100, mobID(2), 1);
        b.clipSlot(composition, 2, ids::pictureDataDef, 50, mobID(2), 1);
        b.clipSlot(composition, 3, ids::soundDataDef, 100, std::nullopt);
    }
    std::filesystem::path write(const std::filesystem::path& path) {
        platform::writeFileAtomically(path, b.bytes());
        return path;
    }
};

}  // namespace tovrin::test::mobgraphwindow
