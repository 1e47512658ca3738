#pragma once

#include <cstdint>

namespace tovrin::xmeml {

// An xmeml rate element: a whole timebase and the NTSC flag.
struct FCPRate {
    std::int64_t timebase = 25;
    bool ntsc = false;

    // Frames per second: 25.0 for a timebase of 0 or below; otherwise the
    // timebase, times 1000.0 / 1001.0 when NTSC (multiplied first).
    double fps() const noexcept {
        if (timebase <= 0) {
            return 25.0;
        }
        const double base = static_cast<double>(timebase);
        return ntsc ? base * 1000.0 / 1001.0 : base;
    }

    friend bool operator==(const FCPRate&, const FCPRate&) = default;
};

}  // namespace tovrin::xmeml
