/*
 * Moves a bounds-checked cursor over borrowed bytes; each method here checks the bytes left before
 * it moves offset_, so a throw leaves the cursor in place.
 */
#include "aaf/AAFReader.hpp"

#include "aaf/AAFCFBError.hpp"

namespace tovrin::aaf {

void AAFReader::throwTruncated() {
    throw AAFCFBError::truncated();
}

std::span<const std::uint8_t> AAFReader::readSpan(std::size_t count) {
    require(count);
    auto view = data_.subspan(offset_, count);
    offset_ += count;
    return view;
}

std::vector<std::uint8_t> AAFReader::readBytes(std::size_t count) {
    auto view = readSpan(count);
    return {view.begin(), view.end()};
}

// Takes the 16 bytes as they are stored; byteOrder_ plays no part here.
AAFAuid AAFReader::readAuid() {
    return AAFAuid::fromData(readSpan(16));
}

void AAFReader::seek(std::size_t target) {
    if (target > data_.size()) throw AAFCFBError::truncated();
    offset_ = target;
}

}  // namespace tovrin::aaf
