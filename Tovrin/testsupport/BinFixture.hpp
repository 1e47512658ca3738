#pragma once
// Small synthetic bins for the model's tests: objects given by class code and
// properties, encoded by the toolkit's codecs and framed behind the header of
// a new bin, so each test shows exactly the structure it needs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBValue.hpp"

namespace tovrin::test {

struct FixtureObject {
    std::string classId;
    avb::AVBPropertyMap properties;
    // Written as the payload instead of encoding `properties` when set
    // (classes without a codec, broken payloads).
    std::vector<std::uint8_t> payload;
    bool raw = false;
};

FixtureObject object(std::string classId, avb::AVBPropertyMap properties = {});
FixtureObject rawObject(std::string classId, std::vector<std::uint8_t> payload);

// A little-endian bin file holding the objects (numbered from 1) with `root` as root.
std::vector<std::uint8_t> binBytes(const std::vector<FixtureObject>& objects, std::uint32_t root);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

avb::AVBPropertyMap props(std::vector<std::pair<std::string, avb::AVBValue>> entries);
avb::AVBValue text(const std::string& value);

// The reference bin of the tests: twelve objects, root #12 (an ABIN). #9 is
// the composition "Reel 3 cut" with three markers and two track rows; row 0
// holds the sequence #7 of two source clips, row 1 the clip #8 again (a child
// shared by two parents); #10 points back at the root (a cycle).
std::vector<FixtureObject> reelObjects();
constexpr std::uint32_t reelRoot = 12;
constexpr std::uint32_t reelComposition = 9;

// A bin with one composition the exporters list: "Edit" (#12, mob type 1)
// at 25 from 01:00:00:00, its picture track a 100-frame filler and a
// 50-frame clip, and three markers "first", "second" and "third" in the
// list its attributes hold; root #13 (an ABIN).
std::vector<FixtureObject> editObjects();
constexpr std::uint32_t editRoot = 13;
constexpr std::uint32_t editComposition = 12;

}  // namespace tovrin::test
