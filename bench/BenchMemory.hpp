#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// The process's resident high-water mark, reset before each case through
// /proc/self/clear_refs so every case reports its own peak.
namespace tovrin::bench {

inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline std::uint64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // kB
    }
    return 0;
}

inline double peakMemoryMB() { return static_cast<double>(peakResidentBytes()) / (1024.0 * 1024.0); }

}  // namespace tovrin::bench
