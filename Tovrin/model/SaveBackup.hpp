#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/DateText.hpp"

// Moving the file a save replaces aside under a dated name in its folder
// ("Reel 3_old_260303-140509.avb", then "-2" up to "-999" within one second),
// and moving it back when the write fails. Nothing is ever replaced or
// deleted: every move refuses a name that is taken.
namespace tovrin::SaveBackup {

// A save refused or failed before anything was written; `what()` is the
// description the status line shows.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int maxBackupCounter = 999;

// base + "_old_" + stamp (+ "-" + counter from 2) + "." + extension.
std::string backupName(const std::string& base, const std::string& stamp, int counter, const std::string& extension);

// "yyMMdd-HHmmss" of `clock`'s time in the zone the process's first stamp
// used; `zone` is taken only by that first call.
std::string stamp(const platform::Clock& clock, const platform::TimeZone& zone);

struct Placement {
    // The file to write: the target, or the file a link at the target leads to.
    std::filesystem::path file;
    // Where the old file went; none when there was none.
    std::optional<std::filesystem::path> backup;
};

// Settles where a save of `target` writes: a link is followed to its end (a
// dangling one is refused); an existing target that is not a regular file
// is refused. Nothing moves.
std::filesystem::path resolve(const std::filesystem::path& target);

// Moves the regular file at `file`, if any, aside. `kindExtension` names
// the backup of a file without an extension ("avb", "aaf", "mxf").
// `beforeMove` runs between the test of a candidate name and the move to it
// (tests race the move with it).
Placement moveAside(const std::filesystem::path& file, const std::string& kindExtension, const std::string& stampText,
                    const std::function<void(const std::filesystem::path& candidate)>& beforeMove = {});

// Puts the backup back at the file after a failed write. Throws
// platform::PlatformError when it cannot.
void restore(const Placement& placement);

}  // namespace tovrin::SaveBackup
