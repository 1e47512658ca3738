#pragma once

#include <memory>
#include <string_view>

#include "import_hub/Dravis/Document.hpp"
#include "import_hub/Dravis/Options.hpp"
#include "import_hub/Dravis/ProgressReporter.hpp"
#include "import_hub/DravisModel.hpp"

namespace tovrin::hub::Dravis {

// One composition of an AVB, AAF or xmeml document as the companion OTIO
// project, written by that toolkit's own exporter; its bytes and counts pass
// through untouched. Stages with a reporter: "Loading timeline" 0/2 first,
// "Writing OTIO" 2/2 last, the AVB and AAF exporters' own between. Throws
// Error::unsupportedFile for an OTIO or EDL document, compositionNotFound for
// an AVB id that is not a number, cancelled (the toolkits' cancelled errors
// too); every other error of the toolkits and of the JSON writer unchanged.
DravisModel::OTIOResult exportOTIO(const Document& document, std::string_view compositionID, const Options& options,
                                   const std::shared_ptr<ProgressReporter>& reporter = nullptr);

}  // namespace tovrin::hub::Dravis
