#pragma once

// Lists a compound file the way the outside readers (python3-olefile and
// libgsf's `gsf`, run as programs through CompoundFileOracle.py) list it, so
// that a test can compare their view of a written file with ours.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "aaf/AAFCompoundFile.hpp"

namespace tovrin::aaf::testing {

inline std::string fnvHex(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

inline std::string streamLine(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    return "F " + path + " " + std::to_string(bytes.size()) + " " + fnvHex(bytes);
}

// "D /path" per storage and "F /path size fnv" per stream, sorted.
inline std::string ourListing(const AAFCompoundFile& file) {
    std::vector<std::string> lines;
    for (const auto& record : file.listStorages(true)) {
        lines.push_back("D " + record.path);
        if (record.properties) lines.push_back(streamLine(record.path + "/properties", *record.properties));
        for (const auto& [name, bytes] : record.streams) lines.push_back(streamLine(record.path + "/" + name, bytes));
    }
    for (const auto& [name, bytes] : file.rootStreams()) lines.push_back(streamLine("/" + name, bytes));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The lines of one listing missing from the other, "-" for lines only in
// `expected` and "+" for lines only in `actual`; empty when they agree.
inline std::string listingDiff(const std::string& expected, const std::string& actual) {
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::string> a = lines(expected);
    std::vector<std::string> b = lines(actual);
    std::vector<std::string> onlyA;
    std::vector<std::string> onlyB;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    std::string diff;
    for (const auto& line : onlyA) diff += "- " + line + "\n";
    for (const auto& line : onlyB) diff += "+ " + line + "\n";
    return diff;
}

// What a shell command prints, trailing line breaks removed.
inline std::string runCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 65536> buffer;
        std::size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
        ::pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

// The listing of `reader` ("olefile" or "gsf"), or the failure it printed.
inline std::string oracleListing(const std::string& reader, const std::filesystem::path& file) {
    auto script = std::filesystem::path(__FILE__).parent_path() / "CompoundFileOracle.py";
    return runCommand("/usr/bin/python3 '" + script.string() + "' " + reader + " '" + file.string() + "' 2>&1");
}

// mediainfo's name for the file's format ("AAF" for an AAF file).
inline std::string mediainfoFormat(const std::filesystem::path& file) {
    return runCommand("mediainfo --Inform='General;%Format%' '" + file.string() + "' 2>&1");
}

}  // namespace tovrin::aaf::testing
