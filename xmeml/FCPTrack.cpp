/*
 * Builds a track's id from the text of its kind and its index.
 */
#include "xmeml/FCPTrack.hpp"

namespace tovrin::xmeml {

const char* rawValue(FCPTrackKind kind) noexcept {
    return kind == FCPTrackKind::video ? "video" : "audio";
}

std::string FCPTrack::id() const {
    return std::string(rawValue(kind)) + "-" + std::to_string(index);
}

}  // namespace tovrin::xmeml
