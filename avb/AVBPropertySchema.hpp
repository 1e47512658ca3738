#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

// Which property keys a class's format defines (schema) and which were added
// some other way (extra); only extra keys may be deleted by a user.
namespace tovrin::avb::AVBPropertySchema {

enum class Kind { schema, extra };

using KeySet = std::set<std::string, std::less<>>;

// Keys beginning with "_" are the toolkit's own and always schema; a key of a
// "tracks" row is judged by the track-row set, any other by the class's set.
Kind kind(std::string_view key, std::string_view classId, bool isTrackRow);
// The keys a decoded object of the class may hold; empty for an unknown code.
const KeySet& knownKeys(std::string_view classId);
const KeySet& trackRowKeys();
bool isInternalKey(std::string_view key);

inline std::size_t hashValue(Kind kind) noexcept {
    return static_cast<std::size_t>(kind);
}

}  // namespace tovrin::avb::AVBPropertySchema
