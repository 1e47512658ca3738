#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "aaf/AAFProperty.hpp"

namespace tovrin::aaf {
class Ostrel;
}

namespace tovrin {

// The toolkit operations the AAF browser calls, reduced to what it shows,
// so tests can count them or make one fail.
struct AAFBrowseToolkit {
    struct Composition {
        std::string path;
        std::string name;
        friend bool operator==(const Composition&, const Composition&) = default;
    };
    struct Track {
        std::int64_t index = 0;
        std::string segmentPath;
        std::string name;
        std::string kind;
        std::int64_t segmentCount = 0;
        friend bool operator==(const Track&, const Track&) = default;
    };

    // The top-level compositions, in the companion timeline's order.
    std::function<std::vector<Composition>(const aaf::Ostrel&)> listCompositions;
    // The composition's picture and sound tracks; throws when they cannot be
    // listed.
    std::function<std::vector<Track>(const aaf::Ostrel&, const std::string&)> listTracks;
    std::function<std::int64_t(const aaf::Ostrel&, const std::string&)> captionCount;
    // The markers of the composition's marker export, on its first "Video"
    // track (else its first); throws when no context can be built.
    std::function<std::size_t(const aaf::Ostrel&, const std::string&)> markerCount;
    // One undoable step; throws the toolkit's error.
    std::function<void(aaf::Ostrel&, const std::string&, aaf::AAFProperty)> setProperty;

    static AAFBrowseToolkit toolkits();
};

}  // namespace tovrin
