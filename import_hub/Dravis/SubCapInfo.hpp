#pragma once

namespace tovrin::hub::Dravis {

// How many SubCap captions one composition holds.
struct SubCapInfo {
    int count = 0;
    friend bool operator==(const SubCapInfo&, const SubCapInfo&) = default;
};

}  // namespace tovrin::hub::Dravis
