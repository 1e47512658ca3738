#pragma once

#include "otio/ExportResult.hpp"

// What the AVB toolkit's OTIO exports hand back (the Avid-flavoured document
// and the companion project alike): the JSON bytes and the figures the caller
// reports.
namespace tovrin::avb::AVBOTIOExport {

using Result = otio::ExportResult;

}  // namespace tovrin::avb::AVBOTIOExport
