#include "import_hub/otio/OTIOPathProbe.hpp"

#include <cerrno>

#include <sys/stat.h>

namespace tovrin::hub {

OTIOPathProbe::OTIOPathProbe(std::filesystem::path root) : root_(root.string()) {
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

bool OTIOPathProbe::isAbsent(const std::string& posixPath) {
    if (auto found = absent_.find(posixPath); found != absent_.end()) return found->second;
    bool absent = false;
    // A text holding NUL names no path the system could test.
    if (posixPath.find('\0') == std::string::npos) {
        ++testCount_;
        const std::string full = root_ + posixPath;
        struct stat status {};
        // stat follows links, as a file manager's existence test does: a
        // dangling link counts as absent.
        if (::stat(full.c_str(), &status) != 0) absent = errno == ENOENT || errno == ENOTDIR;
    }
    absent_.emplace(posixPath, absent);
    return absent;
}

}  // namespace tovrin::hub
