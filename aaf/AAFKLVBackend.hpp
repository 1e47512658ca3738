#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "aaf/AAFMXF.hpp"
#include "aaf/AAFStoredBackend.hpp"
#include "aaf/MXFSource.hpp"

namespace tovrin::aaf {

// The backend of MXF files: the header metadata as objects (AAFMXF), the
// rest of the file never read. The layout of the header is read on the first
// load or save and reused afterwards; a backend built over the bytes of a
// save reads it again on its first use.
class AAFKLVBackend final : public AAFStoredBackend {
public:
    // Throws AAFError::notMXFFile unless the source holds at least 20 bytes
    // and starts with a partition pack key.
    explicit AAFKLVBackend(std::shared_ptr<const MXFSource> source);
    explicit AAFKLVBackend(std::vector<std::uint8_t> data);

    const std::shared_ptr<const MXFSource>& source() const noexcept { return source_; }
    // The header's layout as the last load or save read it; none before.
    const std::optional<AAFMXF::Layout>& layout() const noexcept { return layout_; }

    // Errors of AAFMXF::makeObjects; a failure leaves the layout as it was.
    AAFObjectMap loadObjects() override;
    // The whole new file in memory. Saves to disk use plan() instead, which
    // copies the unchanged rest of the file without holding it.
    std::vector<std::uint8_t> serialize(const AAFObjectMap& objects) override;
    // What a save of `objects` writes (AAFMXF::rebuild).
    AAFMXF::WritePlan plan(const AAFObjectMap& objects);

private:
    std::shared_ptr<const MXFSource> source_;
    std::optional<AAFMXF::Layout> layout_;
};

}  // namespace tovrin::aaf
