#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace tovrin::hub {

// The existence tests behind media-path normalisation: whether anything
// exists at a POSIX path, read below a root folder ("/" on the machine itself,
// a test's folder otherwise). Each distinct path is tested once per probe; a
// conversion uses one probe throughout.
class OTIOPathProbe {
public:
    explicit OTIOPathProbe(std::filesystem::path root = "/");

    // True only when the system reports no such entry (ENOENT, ENOTDIR). Any
    // other failure (no permission, a name too long) leaves the question
    // open, and is answered false.
    bool isAbsent(const std::string& posixPath);

    // How many paths were tested on the file system.
    std::size_t testCount() const { return testCount_; }

private:
    std::string root_;  // without a trailing "/"; empty for the machine's own root
    std::unordered_map<std::string, bool> absent_;
    std::size_t testCount_ = 0;
};

}  // namespace tovrin::hub
