#pragma once

#include <memory>
#include <string_view>

#include "import_hub/Dravis/Document.hpp"
#include "import_hub/Dravis/LoadResult.hpp"
#include "import_hub/Dravis/Options.hpp"
#include "import_hub/Dravis/ProgressReporter.hpp"
#include "import_hub/DravisModel.hpp"

// Loading one track of one composition as the shared timeline. Stages with a
// reporter: "Resolving composition" 0/4, "Flattening track" 1/4, the AVB and
// AAF toolkits' own, "Mapping timeline" 4/4; for OTIO "Loading OTIO" 0/1 and
// 1/1. The AVB, AAF and xmeml toolkits' errors pass unchanged, except their
// cancelled errors, which become Error::cancelled().
namespace tovrin::hub::Dravis {

// Through the owning toolkit and the mapping into the shared model. An OTIO
// document throws Error::unsupportedFile (it has no toolkit of its own).
DravisModel::Timeline loadToolkitTimeline(const Document& document, std::string_view compositionID,
                                          const Options& options,
                                          const std::shared_ptr<ProgressReporter>& reporter = nullptr);

// Any kind. An OTIO document with `openAsProject` on throws
// Error::otioProjectLoadRequiresPayload: loadResult gives the project.
DravisModel::Timeline loadTimeline(const Document& document, std::string_view compositionID, const Options& options,
                                   const std::shared_ptr<ProgressReporter>& reporter = nullptr);

// As loadTimeline, except that an OTIO document with `openAsProject` on comes
// back as a project payload, whether or not it is a companion project.
LoadResult loadResult(const Document& document, std::string_view compositionID, const Options& options,
                      const std::shared_ptr<ProgressReporter>& reporter = nullptr);

}  // namespace tovrin::hub::Dravis
