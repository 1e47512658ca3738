#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "aaf/AAFObject.hpp"
#include "aaf/AAFObjectMap.hpp"
#include "aaf/AAFStoredFormat.hpp"

namespace tovrin::aaf {

// What stands between a document and its container format: it turns the
// bytes of a file into objects, and objects back into the bytes of a whole
// file, taking from the file it was built over whatever the objects do not
// hold. A document keeps one, which after every save reads as the file
// written.
class AAFStoredBackend {
public:
    virtual ~AAFStoredBackend() = default;
    AAFStoredBackend(const AAFStoredBackend&) = delete;
    AAFStoredBackend& operator=(const AAFStoredBackend&) = delete;

    AAFStoredFormat format() const noexcept { return format_; }

    // Throws the errors of the format's parser; a failed load yields nothing.
    virtual AAFObjectMap loadObjects() = 0;
    // The bytes of a complete file. Throws and writes nothing on failure.
    virtual std::vector<std::uint8_t> serialize(const AAFObjectMap& objects) = 0;
    // The bytes of a stream that an object's storage holds beside its
    // properties (the index of a reference vector or set), read when asked
    // for; none when the format has no such streams or the stream is missing
    // or unreadable.
    virtual std::optional<std::vector<std::uint8_t>> objectStream(std::string_view objectPath,
                                                                  std::string_view name) const {
        (void)objectPath;
        (void)name;
        return std::nullopt;
    }

protected:
    explicit AAFStoredBackend(AAFStoredFormat format) noexcept : format_(format) {}

private:
    AAFStoredFormat format_;
};

}  // namespace tovrin::aaf
