#pragma once

#include <memory>
#include <vector>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/Kelmar.hpp"
#include "platform/DateText.hpp"
#include "platform/Random.hpp"

// A new empty bin: two empty attribute lists, a bin view with the default
// columns and the bin itself as the root, read back from its own bytes so
// that it is exactly what a file holding them reads as.
namespace tovrin::avb::KelmarNewBin {

// The clock, zone and random source stamp the save time and the bin's uid;
// tests pass fixed ones.
std::unique_ptr<Kelmar> newBin(AVBByteOrder order, const platform::Clock& clock = platform::systemClock(),
                               const platform::TimeZone& zone = platform::TimeZone::local(),
                               const platform::RandomSource& random = platform::systemRandom());

// The 17 columns of a new bin view: "title", "format", "type", "hidden".
std::vector<AVBPropertyMap> defaultBinColumns();

}  // namespace tovrin::avb::KelmarNewBin
