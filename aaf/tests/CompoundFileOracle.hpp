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
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aaf/AAFCompoundFile.hpp"
#include "testing/SourceTree.hpp"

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

// The listing of `reader` ("olefile", "gsf" or "olefile-classes"), or the
// failure it printed. Streams are hashed with FNV-1a, as ourListing does, or
// with "blake2b", which is much faster where two outside listings are compared.
inline std::string oracleListing(const std::string& reader, const std::filesystem::path& file,
                                 const std::string& digest = "fnv") {
    auto script = tovrin::testing::sourcePath("aaf/tests/CompoundFileOracle.py");
    return runCommand("/usr/bin/python3 '" + script.string() + "' " + reader + " '" + file.string() + "' " + digest +
                      " 2>&1");
}

// The listings of many files from one run of `reader`, by file: for corpus
// walks, where starting the reader once per file would cost more than reading.
inline std::map<std::filesystem::path, std::string> oracleListings(const std::string& reader,
                                                                   const std::vector<std::filesystem::path>& files,
                                                                   const std::string& digest) {
    auto script = tovrin::testing::sourcePath("aaf/tests/CompoundFileOracle.py");
    std::string command = "/usr/bin/python3 '" + script.string() + "' --each " + reader + " " + digest;
    for (const auto& file : files) command += " '" + file.string() + "'";
    std::string output = runCommand(command + " 2>&1");
    std::map<std::filesystem::path, std::string> listings;
    std::string* current = nullptr;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("== ", 0) == 0) {
            current = &listings[line.substr(3)];
        } else if (current) {
            *current += (current->empty() ? "" : "\n") + line;
        }
    }
    return listings;
}

// A class ID as olefile writes it: the first three fields as little-endian
// numbers, then eight bytes; empty when all sixteen bytes are zero.
inline std::string classIDText(const AAFAuid& id) {
    if (id == AAFAuid::zero()) return "";
    const auto& b = id.bytes;
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3], b[2],
                  b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// "C / CLSID" for the root entry and "C /path CLSID" per storage, sorted, as
// olefile-classes lists them.
inline std::string ourClassListing(const AAFCompoundFile& file) {
    std::vector<std::string> lines{"C / " + classIDText(file.rootEntryClassID())};
    for (const auto& record : file.listStorages(false))
        lines.push_back("C " + record.path + " " + classIDText(record.classID));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// mediainfo's name for the file's format ("AAF" for an AAF file).
inline std::string mediainfoFormat(const std::filesystem::path& file) {
    return runCommand("mediainfo --Inform='General;%Format%' '" + file.string() + "' 2>&1");
}

}  // namespace tovrin::aaf::testing
