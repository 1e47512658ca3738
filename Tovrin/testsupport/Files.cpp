/*
 * Makes small input files for the tests: xmeml text, an empty AAF saved by the toolkit, and a
 * short MXF produced by running ffmpeg.
 */
#include "Tovrin/testsupport/Files.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "aaf/Ostrel.hpp"

namespace tovrin::test {

std::string xmemlText(int sequences) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n";
    // Ids and names count from 1, "seq-1" with "Cut 1"; a count of 0 leaves a document without
    // sequences.
    for (int i = 1; i <= sequences; ++i)
        text += "  <sequence id=\"seq-" + std::to_string(i) + "\"><name>Cut " + std::to_string(i) +
                "</name><rate><timebase>25</timebase></rate></sequence>\n";
    return text + "</xmeml>\n";
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

void writeEmptyAAF(const std::filesystem::path& path) {
    aaf::Ostrel::makeEmpty()->saveToURL(path);
}

bool makeMXF(const std::filesystem::path& path) {
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
        "sine=frequency=1000:sample_rate=48000:duration=0.2 "
        "-c:a pcm_s16le -ac 1 -f mxf_opatom '" +
        path.string() + "' 2>/dev/null";
    // A shell that cannot find ffmpeg returns a nonzero status, so a missing tool gives false
    // instead of an exception.
    return std::system(command.c_str()) == 0 && std::filesystem::exists(path);
}

}  // namespace tovrin::test
