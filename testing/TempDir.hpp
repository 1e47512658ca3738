#pragma once
#include <filesystem>
#include <string_view>

namespace tovrin::testing {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes (mode bits are restored first, so a test may
// leave a folder it made unreadable).
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "tovrin-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace tovrin::testing
