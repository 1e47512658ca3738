#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edl/EDLEvent.hpp"

namespace tovrin::edl {

// Where a parsed document keeps its events' comments and their texts: one
// growing arena instead of a few allocations per event, released at once with
// the document. It is storage, not content: copies start empty (a copied
// event owns its comments) and any two compare equal. Moving hands the arena
// over, so the events moved with it keep their memory.
class EDLStorage {
public:
    EDLStorage() = default;
    EDLStorage(const EDLStorage&) noexcept {}
    EDLStorage(EDLStorage&&) noexcept = default;
    EDLStorage& operator=(const EDLStorage&) noexcept { return *this; }
    // The arenas are exchanged: the events this document held until now are
    // released after it, while this arena still lives in `other`.
    EDLStorage& operator=(EDLStorage&& other) noexcept {
        arena_.swap(other.arena_);
        return *this;
    }

    // Made at first use.
    std::pmr::memory_resource* resource() {
        if (!arena_) arena_ = std::make_unique<std::pmr::monotonic_buffer_resource>(firstBlockSize);
        return arena_.get();
    }
    // `text` copied into the arena.
    std::string_view keep(std::string_view text) {
        if (text.empty()) return {};
        char* bytes = static_cast<char*>(resource()->allocate(text.size(), 1));
        std::memcpy(bytes, text.data(), text.size());
        return {bytes, text.size()};
    }

    friend bool operator==(const EDLStorage&, const EDLStorage&) noexcept { return true; }

private:
    static constexpr std::size_t firstBlockSize = 4096;
    std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_;
};

// A parsed edit decision list.
struct EDLDocument {
    // First, so that it is released after the events that use it.
    EDLStorage storage;
    std::optional<std::string> title;  // the last "TITLE:" line; may be empty
    std::optional<bool> isDropFrame;   // the last "FCM:" line naming a mode
    std::optional<double> fpsHint;     // never set by the parser
    std::vector<EDLEvent> events;      // in file order
    std::optional<std::filesystem::path> fileURL;

    friend bool operator==(const EDLDocument&, const EDLDocument&) = default;
};

}  // namespace tovrin::edl
