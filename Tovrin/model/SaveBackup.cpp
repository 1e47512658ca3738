/*
 * Moves the file a save would replace to a dated name beside it, and moves it back when asked. The
 * path from resolve goes to moveAside together with a stamp text; the Placement that comes back is
 * all restore needs. Apart from the time zone kept for the process, no state lasts between calls.
 */
#include "Tovrin/model/SaveBackup.hpp"

#include <cstring>
#include <mutex>
#include <system_error>

#include "platform/FileIO.hpp"
#include "platform/PlatformError.hpp"

namespace tovrin::SaveBackup {

namespace fs = std::filesystem;

// `extension` comes without its dot, which is added here.
std::string backupName(const std::string& base, const std::string& stamp, int counter, const std::string& extension) {
    std::string name = base + "_old_" + stamp;
    if (counter > 1) name += "-" + std::to_string(counter);
    return name + "." + extension;
}

std::string stamp(const platform::Clock& clock, const platform::TimeZone& zone) {
    // A backup name must not jump when the machine's zone changes while the
    // program runs, so the zone of the first stamp is kept for the process.
    static std::once_flag once;
    // Empty until call_once fills it; threads racing on the first stamp wait there, so the
    // dereference below finds a value.
    static std::optional<platform::TimeZone> processZone;
    std::call_once(once, [&] { processZone = zone; });
    return platform::formatTime(clock(), "%y%m%d-%H%M%S", *processZone);
}

fs::path resolve(const fs::path& target) {
    const std::string name = target.filename().string();
    std::error_code error;
    fs::path file = target;
    // symlink_status looks at the link itself, so a dangling link is still seen as one and then
    // fails in canonical.
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        file = fs::canonical(target, error);
        if (error) throw SaveError("The link leads to no file: " + name);
    }
    // A path where nothing exists yet passes, as for a first save.
    const fs::file_status status = fs::symlink_status(file, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) throw SaveError("Not a regular file: " + name);
    return file;
}

Placement moveAside(const fs::path& file, const std::string& kindExtension, const std::string& stampText,
                    const std::function<void(const fs::path& candidate)>& beforeMove) {
    Placement placement{file, std::nullopt};
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (!fs::exists(status)) return placement;
    const std::string name = file.filename().string();
    if (!fs::is_regular_file(status)) throw SaveError("Not a regular file: " + name);

    const std::string base = file.stem().string();
    std::string extension = file.extension().string();
    // The stem keeps earlier dots: "Reel.3.avb" splits into "Reel.3" and "avb", while "Reel" takes
    // `kindExtension`.
    extension = extension.empty() ? kindExtension : extension.substr(1);
    for (int counter = 1; counter <= maxBackupCounter; ++counter) {
        const fs::path candidate = file.parent_path() / backupName(base, stampText, counter, extension);
        // A name taken now, or by a file that appears before the move, is passed over.
        if (fs::exists(fs::symlink_status(candidate, error))) continue;
        if (beforeMove) beforeMove(candidate);
        try {
            platform::moveAside(file, candidate);
        } catch (const platform::PlatformError& moveError) {
            // Only a taken name is worth another counter; any other failure ends the save.
            if (moveError.kind() == platform::PlatformError::Kind::exists) continue;
            throw SaveError("Cannot move " + name + " aside: " + std::strerror(moveError.systemError()));
        }
        // Set only after the move succeeded, so restore acts on nothing that stayed in place.
        placement.backup = candidate;
        return placement;
    }
    throw SaveError("No free backup name for " + name);
}

// Does nothing without a backup. A partly written file still at `placement.file` makes the move
// fail, since a taken name is refused.
void restore(const Placement& placement) {
    if (placement.backup) platform::moveAside(*placement.backup, placement.file);
}

}  // namespace tovrin::SaveBackup
