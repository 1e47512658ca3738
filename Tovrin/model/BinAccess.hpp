#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avb/AVBChunk.hpp"
#include "avb/Kelmar.hpp"
#include "avb/TreeSelection.hpp"

// The application's one door into a bin's objects. Reads go through the
// toolkit's public read operations only; every failure becomes "absent".
namespace tovrin::BinAccess {

// Object n, or null when the bin holds no such object.
const avb::AVBChunk* object(const avb::Kelmar& bin, std::uint32_t index);
// The four-character class code as text.
std::string classCode(const avb::AVBChunk& object);
// Row `trackIndex` of the object's "tracks" list, or null.
const avb::AVBPropertyMap* trackRow(const avb::Kelmar& bin, std::uint32_t parent, std::int64_t trackIndex);
// The objects a track row refers to: keys in order, references collected
// recursively, none and repeats dropped. Empty for a missing row.
std::vector<std::uint32_t> trackChildren(const avb::Kelmar& bin, std::uint32_t parent, std::int64_t trackIndex);
// The tree children of object n; empty when it cannot be read.
std::vector<avb::TreeChild> objectChildren(avb::Kelmar& bin, std::uint32_t index);

}  // namespace tovrin::BinAccess
