#pragma once

#include <exception>
#include <string>

namespace tovrin::platform {

// The one error of the platform layer. `what()` is a sentence for the user;
// file errors carry the path and the system's own text for errno.
class PlatformError : public std::exception {
public:
    enum class Kind {
        io,           // a file could not be read, written, moved or synced
        exists,       // a move aside found its destination already taken
        encoding,     // text that is not valid in the encoding asked for
        json,         // text that is not strict JSON, or a value the writer cannot write
        unavailable,  // a system service failed (random source, converter)
    };

    PlatformError(Kind kind, std::string message, int systemError = 0)
        : kind_(kind), message_(std::move(message)), systemError_(systemError) {}

    Kind kind() const noexcept { return kind_; }
    // The errno behind a file error (EFBIG, ENOSPC, EACCES...), so a caller
    // can tell a full disk from a missing folder; 0 when there is none.
    int systemError() const noexcept { return systemError_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    std::string message_;
    int systemError_;
};

}  // namespace tovrin::platform
