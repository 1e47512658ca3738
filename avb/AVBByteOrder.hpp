#pragma once

namespace tovrin::avb {

// The byte order of one bin file; every multi-byte number of the file follows it.
enum class AVBByteOrder { little, big };

}  // namespace tovrin::avb
