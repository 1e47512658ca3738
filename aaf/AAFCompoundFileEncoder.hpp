#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "aaf/AAFCompoundFile.hpp"

// The compound-file writer behind AAFCompoundFile::encode, with the format's
// size limits as parameters so that tests can reach them with small files.
namespace tovrin::aaf::cfbencoder {

struct Limits {
    // The largest file the version allows, in bytes.
    std::uint64_t maxFileBytes = 0;
    // The sector that covers the range-lock bytes at 0x7FFFFF00; it is left
    // out of every chain and marked end-of-chain when the file reaches it.
    std::optional<std::uint64_t> rangeLockSector;

    static Limits forSectorSize(int sectorSize);
};

// Sector sizes other than 4096 mean 512. Throws AAFCFBError::invalidName for
// a name of more than 31 UTF-16 units and AAFCFBError::fileTooLarge past the
// limits.
std::vector<std::uint8_t> encode(const AAFAuid& rootClassID, const std::vector<AAFCFBNode>& roots, int sectorSize,
                                 const std::map<std::string, std::vector<std::uint8_t>>& rootStreams,
                                 const Limits& limits);

}  // namespace tovrin::aaf::cfbencoder
