#pragma once
// Files of every kind the model opens, written by the tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tovrin::test {

// An xmeml document with `sequences` empty sequences.
std::string xmemlText(int sequences);
void writeText(const std::filesystem::path& path, const std::string& text);
// A new AAF file saved by the toolkit.
void writeEmptyAAF(const std::filesystem::path& path);
// An MXF file made by ffmpeg; false when ffmpeg is missing or fails.
bool makeMXF(const std::filesystem::path& path);

}  // namespace tovrin::test
