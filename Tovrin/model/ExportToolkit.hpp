#pragma once

#include <functional>
#include <string_view>

#include "import_hub/Dravis/Document.hpp"
#include "import_hub/Dravis/Options.hpp"
#include "otio/ExportResult.hpp"

namespace tovrin {

// The companion-project exporter the model calls, so tests can watch what it
// hands back (its identifiers are new on every call) or replace it with a
// form that fails or reports unusual figures.
struct ExportToolkit {
    std::function<otio::ExportResult(const hub::Dravis::Document&, std::string_view compositionID,
                                     const hub::Dravis::Options&)>
        exportOTIO;

    // The import hub's own.
    static ExportToolkit toolkits();
};

}  // namespace tovrin
