/*
 * Presents an MXF file's header metadata as an object map and turns an edited map back into file
 * bytes. Loading keeps the layout that plan() later needs; plan() reads it itself when nothing was
 * loaded, and serialize() is plan() put in memory.
 */
#include "aaf/AAFKLVBackend.hpp"

#include "aaf/AAFError.hpp"
#include "aaf/AAFKLV.hpp"

namespace tovrin::aaf {

AAFKLVBackend::AAFKLVBackend(std::shared_ptr<const MXFSource> source)
    : AAFStoredBackend(AAFStoredFormat::klvMXF), source_(std::move(source)) {
    // Tests source_, as the parameter has been moved from.
    if (!source_ || !AAFKLV::isMXFData(source_->readUpTo(0, 20))) throw AAFError::notMXFFile();
}

AAFKLVBackend::AAFKLVBackend(std::vector<std::uint8_t> data) : AAFKLVBackend(MXFSource::fromBytes(std::move(data))) {}

AAFObjectMap AAFKLVBackend::loadObjects() {
    AAFMXF::Loaded loaded = AAFMXF::makeObjects(*source_);
    layout_ = std::move(loaded.layout);
    return std::move(loaded.objects);
}

std::vector<std::uint8_t> AAFKLVBackend::serialize(const AAFObjectMap& objects) {
    return plan(objects).materialize();
}

AAFMXF::WritePlan AAFKLVBackend::plan(const AAFObjectMap& objects) {
    if (!layout_) layout_ = AAFMXF::readLayout(*source_);
    return AAFMXF::rebuild(source_, *layout_, objects);
}

}  // namespace tovrin::aaf
